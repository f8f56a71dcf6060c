#!/usr/bin/python3
"""Fails when a browser library needs a Qt library (directly or through another one).

Browsers load these libraries into their own process, where Qt may be absent or of
another version, so none of them may pull it in.
Usage: check_browser_libraries.py LIBRARY...
"""
import subprocess
import sys


def needed(path):
    """The shared libraries path needs, resolved the way the loader would."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def main(paths):
    problems = []
    for path in paths:
        for library in needed(path):
            if "libQt" in library:
                problems.append(f"{path} needs {library}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
