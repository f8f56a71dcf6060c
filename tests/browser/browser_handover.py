#!/usr/bin/python3
"""End-to-end hand-over from a real browser to Corvane.

usage: browser_handover.py chromium|firefox BIN_FOLDER EXTENSION_FOLDER

The script re-runs itself in a network namespace of its own (unshare -n, else
unshare -rn; with a PID namespace where possible, so nothing it started outlives it)
and brings loopback up there. The test server, Corvane and the browser all run
inside, so the browser reaches nothing but loopback. HOME, XDG_*, CORVANE_HOME, the
browser profile and both download folders lie in a temp folder. Corvane writes the
host manifests itself (its integration runs when its window starts). Every case
starts the browser on a gate page that navigates to the link only after the
extension's background has answered.

Exit status 0 passed, 1 failed, 77 skipped (no network namespace could be made).
"""
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

SKIP = 77
INSIDE = "CORVANE_BROWSER_TEST_INSIDE"
FILE_SIZE = 300 * 1024
SESSION_COOKIE = "session=s3cret-4711"


def log(*parts):
    print(*parts, flush=True)


# ---- the namespace -----------------------------------------------------------------
def run_inside_namespace():
    """Runs this script again in a network namespace; returns its exit status."""
    env = dict(os.environ, **{INSIDE: "1"})
    # A PID namespace too where it can be had: its processes end with the script.
    for flags in (["-n", "-p", "-f", "--mount-proc"], ["-r", "-n", "-p", "-f", "--mount-proc"], ["-n"], ["-r", "-n"]):
        probe = subprocess.run(["unshare", *flags, "true"], capture_output=True)
        if probe.returncode == 0:
            return subprocess.run(["unshare", *flags, sys.executable, *sys.argv], env=env).returncode
    log("SKIP: neither `unshare -n` nor `unshare -rn` can make a network namespace here")
    return SKIP


# ---- the test server ---------------------------------------------------------------
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.files = {}  # decoded request path -> (bytes, extra headers)
        self.requests = []  # (raw path, headers dict) of every request
        self.ready = threading.Event()
        self.lock = threading.Lock()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def add(self, path, content, headers=()):
        self.files[urllib.parse.unquote(path)] = (content, dict(headers))

    def requests_for(self, path):
        """The headers of every request for path, however the client spelt its escapes."""
        with self.lock:
            return [headers for raw, headers in self.requests
                    if urllib.parse.unquote(raw) == urllib.parse.unquote(path)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        with server.lock:
            server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/gate":
            return self.gate(urllib.parse.parse_qs(parsed.query))
        if parsed.path == "/ready":
            server.ready.set()
            return self.answer(204, b"")
        if parsed.path.startswith("/protected/") and not self.authorised():
            return self.answer(403, b"no session", {"Content-Type": "text/plain"})
        found = server.files.get(urllib.parse.unquote(parsed.path))
        if found is None:
            return self.answer(404, b"not here", {"Content-Type": "text/plain"})
        content, headers = found
        self.send_file(content, headers)

    def authorised(self):
        cookie = self.headers.get("Cookie", "")
        referer = self.headers.get("Referer", "")
        return SESSION_COOKIE in cookie.split("; ") and referer.startswith(self.server.origin + "/gate")

    def gate(self, query):
        target = query.get("next", [""])[0]
        headers = {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}
        if "cookie" in query:
            headers["Set-Cookie"] = SESSION_COOKIE + "; Path=/"
        page = f"""<!doctype html><title>gate</title><body>
<a id="link" href="{target}">link</a>
<script>
const timer = setInterval(async () => {{
  if (document.documentElement.dataset.corvaneReady !== "1") return;
  clearInterval(timer);
  await fetch("/ready");
  location.href = document.getElementById("link").href;
}}, 50);
</script>"""
        self.answer(200, page.encode(), headers)

    def send_file(self, content, headers):
        first, status = 0, 200
        spec = self.headers.get("Range", "")
        if spec.startswith("bytes=") and spec[6:].endswith("-") and spec[6:-1].isdigit():
            first, status = int(spec[6:-1]), 206
        if first >= len(content) and content:
            return self.answer(416, b"", {"Content-Range": f"bytes */{len(content)}"})
        body = content[first:]
        extra = dict(headers, **{"Accept-Ranges": "bytes"})
        if status == 206:
            extra["Content-Range"] = f"bytes {first}-{len(content) - 1}/{len(content)}"
        self.answer(status, body, extra)

    def answer(self, status, body, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a browser that cancelled


# ---- the run -----------------------------------------------------------------------
class Run:
    def __init__(self, browser, bin_folder, extension_folder, temp):
        self.browser = browser
        self.bin = bin_folder
        self.extension_source = os.path.join(extension_folder, browser)
        self.temp = temp
        self.home = os.path.join(temp, "home")
        self.corvane_folder = os.path.join(temp, "corvane-downloads")
        self.browser_folder = os.path.join(temp, "browser-downloads")
        self.config = os.path.join(self.home, ".config")
        self.profile = (os.path.join(self.config, "chromium") if browser == "chromium"
                        else os.path.join(temp, "firefox-profile"))
        runtime = os.path.join(temp, "run")
        for folder in (self.home, self.corvane_folder, self.browser_folder, self.config, self.profile, runtime):
            os.makedirs(folder, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "CORVANE_HOME": os.path.join(temp, "corvane-home"),
            "QT_QPA_PLATFORM": "offscreen",
            "LANG": "C.UTF-8",
        }
        self.processes = []
        self.corvane = None

    # -- Corvane
    def corvane_command(self, *arguments):
        return subprocess.run([os.path.join(self.bin, "corvane"), *arguments], env=self.env,
                              capture_output=True, text=True, timeout=30)

    def prepare_corvane(self):
        for name, value in (("DefaultDownloadDirectory", self.corvane_folder), ("ShowSaveDialog", "false"),
                            ("ShowCompletedDialog", "false")):
            result = self.corvane_command("config", name, value)
            if result.returncode != 0:
                raise AssertionError(f"corvane config {name}: {result.stderr}")

    def start_corvane(self):
        self.corvane = subprocess.Popen([os.path.join(self.bin, "corvane")], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(self.corvane)
        manifest = self.host_manifest()
        if not wait_for(lambda: os.path.exists(manifest) and self.socket_live(), 15):
            raise AssertionError("Corvane did not start (no host manifest or socket): "
                                 + self.corvane.stderr.read1().decode(errors="replace")
                                 if self.corvane.poll() is not None else "Corvane did not start in 15 s")

    def stop_corvane(self):
        stop(self.corvane)
        self.corvane = None
        if not wait_for(lambda: not self.socket_live(), 5):
            raise AssertionError("Corvane still answers after it was stopped")

    def socket_live(self):
        import socket
        path = os.path.join(self.env["CORVANE_HOME"], "instance.socket")
        with socket.socket(socket.AF_UNIX) as probe:
            try:
                probe.connect(path)
                return True
            except OSError:
                return False

    def host_manifest(self):
        if self.browser == "chromium":
            return os.path.join(self.profile, "NativeMessagingHosts", "org.example.corvane.json")
        return os.path.join(self.home, ".mozilla", "native-messaging-hosts", "org.example.corvane.json")

    # -- the browser
    def test_extension(self):
        """The built extension plus the gate's content script (tests only)."""
        folder = os.path.join(self.temp, "extension-" + self.browser)
        if os.path.isdir(folder):
            return folder
        shutil.copytree(self.extension_source, folder)
        shutil.copy(os.path.join(os.path.dirname(__file__), "gate.js"), folder)
        path = os.path.join(folder, "manifest.json")
        with open(path) as text:
            manifest = json.load(text)
        manifest["content_scripts"] = [{"matches": ["http://127.0.0.1/*"], "js": ["gate.js"]}]
        with open(path, "w") as text:
            json.dump(manifest, text)
        return folder

    def start_browser(self, url):
        extension = self.test_extension()
        if self.browser == "chromium":
            command = ["chromium", "--headless=new", "--no-sandbox", f"--user-data-dir={self.profile}",
                       f"--load-extension={extension}", f"--disable-extensions-except={extension}",
                       "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-dev-shm-usage",
                       "--disable-features=DownloadBubble,DownloadBubbleV2", url]
            self.chromium_preferences()
        else:
            self.firefox_profile(extension)
            command = ["firefox-esr", "--headless", "--no-remote", "--profile", self.profile, url]
        browser = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        self.processes.append(browser)
        return browser

    def chromium_preferences(self):
        default = os.path.join(self.profile, "Default")
        os.makedirs(default, exist_ok=True)
        path = os.path.join(default, "Preferences")
        preferences = {}
        if os.path.exists(path):
            with open(path) as text:
                preferences = json.load(text)
        preferences.setdefault("download", {}).update(
            {"default_directory": self.browser_folder, "prompt_for_download": False, "directory_upgrade": True})
        preferences.setdefault("savefile", {})["default_directory"] = self.browser_folder
        with open(path, "w") as text:
            json.dump(preferences, text)

    def firefox_profile(self, extension):
        extensions = os.path.join(self.profile, "extensions")
        os.makedirs(extensions, exist_ok=True)
        xpi = os.path.join(extensions, "handover@corvane.xpi")
        if not os.path.exists(xpi):
            with zipfile.ZipFile(xpi, "w") as pack:
                for folder, _, names in os.walk(extension):
                    for name in names:
                        full = os.path.join(folder, name)
                        pack.write(full, os.path.relpath(full, extension))
        preferences = {
            "xpinstall.signatures.required": False,
            "extensions.autoDisableScopes": 0,
            "extensions.enabledScopes": 15,
            "extensions.startupScanScopes": 15,
            "browser.download.dir": self.browser_folder,
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.start_downloads_in_tmp_dir": False,
            "browser.download.panel.shown": True,
            "browser.helperApps.neverAsk.saveToDisk": "application/zip,application/octet-stream",
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.auto": False,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
        }
        with open(os.path.join(self.profile, "user.js"), "w") as text:
            for name, value in preferences.items():
                text.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")

    def stop_all(self):
        for process in reversed(self.processes):
            stop(process)
        # A Corvane the host started is nobody's child here; without a PID namespace
        # to end it, find it by the temp folder in its environment.
        marker = ("CORVANE_HOME=" + self.env["CORVANE_HOME"]).encode() + b"\0"
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if marker in environ.read() and int(pid) != os.getpid():
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass


def stop(process):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM) if os.getpgid(process.pid) == process.pid else process.terminate()
        process.wait(3)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(process.pid, signal.SIGKILL) if os.getpgid(process.pid) == process.pid else process.kill()
        except ProcessLookupError:
            pass
        process.wait()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def folder_files(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)
            if os.path.isfile(os.path.join(folder, name))}


def holds(folder, content):
    return any(data == content for data in folder_files(folder).values())


def digest(content):
    return hashlib.sha256(content).hexdigest()[:12]


# ---- the cases ---------------------------------------------------------------------
class Cases:
    def __init__(self, run, server):
        self.run = run
        self.server = server
        self.failures = []

    def navigate(self, path, cookie=False):
        """Starts the browser on the gate page, which opens path once the extension is ready."""
        self.server.ready.clear()
        query = {"next": path}
        if cookie:
            query["cookie"] = "1"
        browser = self.run.start_browser(self.server.origin + "/gate?" + urllib.parse.urlencode(query))
        if not self.server.ready.wait(20):
            stop(browser)
            raise AssertionError("the extension never reported that it is ready: "
                                 + browser.stderr.read1().decode(errors="replace")[-2000:])
        return browser

    def expect(self, name, path, into, not_into, cookie=False):
        content = os.urandom(FILE_SIZE)
        key = urllib.parse.unquote(path)
        self.server.files[key] = (content, self.server.files[key][1])
        browser = self.navigate(path, cookie)
        try:
            arrived = wait_for(lambda: holds(into, content), 20)
            time.sleep(0.5)  # time for a copy that should not be made
            stray = holds(not_into, content)
        finally:
            stop(browser)
        if not arrived:
            self.failures.append(f"{name}: the file ({digest(content)}) never arrived in {into}: "
                                 f"{sorted(folder_files(into))}")
        if stray:
            self.failures.append(f"{name}: the file also arrived in {not_into}")
        return arrived and not stray

    def captured_link(self):
        path = "/files/archive.zip"
        self.server.add(path, b"", {"Content-Type": "application/zip"})
        self.expect("captured link", path, self.run.corvane_folder, self.run.browser_folder)

    def link_left_to_the_browser(self):
        path = "/files/notes.dat"
        self.server.add(path, b"", {"Content-Type": "application/octet-stream",
                                    "Content-Disposition": 'attachment; filename="notes.dat"'})
        self.expect("link the rules leave alone", path, self.run.browser_folder, self.run.corvane_folder)

    def cookie_and_referer(self):
        path = "/protected/member.zip"
        self.server.add(path, b"", {"Content-Type": "application/zip"})
        if self.expect("download needing cookie and Referer", path, self.run.corvane_folder,
                       self.run.browser_folder, cookie=True):
            ranged = [h for h in self.server.requests_for(path) if "range" in h]
            if not ranged or any(SESSION_COOKIE not in h.get("cookie", "") for h in ranged):
                self.failures.append("cookie and Referer: Corvane's requests did not all carry the session")

    def odd_url(self):
        raw = "/files/" + urllib.parse.quote("a b \"q\" 'x' \u00fc\u00df\u20ac.zip", safe="'")
        self.server.add(raw, b"", {"Content-Type": "application/zip"})
        if self.expect("URL with blanks, quotes and non-ASCII", raw, self.run.corvane_folder,
                       self.run.browser_folder):
            if not any("range" in h for h in self.server.requests_for(raw)):
                self.failures.append(f"odd URL: Corvane never asked for {raw} as the browser named it")

    def missing_host(self):
        manifest = self.run.host_manifest()
        kept = manifest + ".away"
        os.rename(manifest, kept)
        try:
            path = "/files/without-host.zip"
            self.server.add(path, b"", {"Content-Type": "application/zip"})
            self.expect("missing host", path, self.run.browser_folder, self.run.corvane_folder)
        finally:
            os.rename(kept, manifest)

    def no_running_instance(self):
        self.run.stop_corvane()
        path = "/files/first-start.zip"
        self.server.add(path, b"", {"Content-Type": "application/zip"})
        self.expect("no running instance", path, self.run.corvane_folder, self.run.browser_folder)
        if not self.run.socket_live():
            self.failures.append("no running instance: the host did not leave a running Corvane")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("chromium", "firefox"):
        log(__doc__)
        return 2
    browser, bin_folder, extension_folder = sys.argv[1:]
    program = "chromium" if browser == "chromium" else "firefox-esr"
    if not shutil.which(program):
        log(f"FAIL: {program} is not installed (scripts/setup installs it)")
        return 1
    if os.environ.get(INSIDE) != "1":
        return run_inside_namespace()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="corvane-browser-") as temp:
        run = Run(browser, bin_folder, extension_folder, temp)
        server = Server()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cases = Cases(run, server)
        try:
            run.prepare_corvane()
            run.start_corvane()
            for case in (cases.captured_link, cases.link_left_to_the_browser, cases.cookie_and_referer,
                         cases.odd_url, cases.missing_host, cases.no_running_instance):
                case_start = time.monotonic()
                case()
                log(f"{browser}: {case.__name__} {time.monotonic() - case_start:.1f} s")
        except AssertionError as error:
            cases.failures.append(str(error))
        finally:
            run.stop_all()
            server.shutdown()
    log(f"{browser}: {time.monotonic() - started:.1f} s in all")
    for failure in cases.failures:
        log("FAIL:", failure)
    return 1 if cases.failures else 0


if __name__ == "__main__":
    sys.exit(main())
