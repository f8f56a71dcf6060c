"""Each hicolor PNG of the application icon is as large as its folder says."""
import struct
import sys
from pathlib import Path

hicolor = Path(sys.argv[1])
failures = []
sizes = []
for png in sorted(hicolor.glob("*x*/apps/corvane.png")):
    width, height = (int(n) for n in png.parts[-3].split("x"))
    header = png.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", header[16:24]) != (width, height):
        failures.append(f"{png}: not a {width}x{height} PNG")
    sizes.append(width)
if not (hicolor / "scalable/apps/corvane.svg").is_file():
    failures.append("no scalable/apps/corvane.svg")
if not sizes or min(sizes) > 16 or max(sizes) < 256:
    failures.append(f"sizes {sizes} do not span 16 to 256")
print("\n".join(failures))
sys.exit(1 if failures else 0)
