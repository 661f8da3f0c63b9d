"""The shared driver of the end-to-end tests: the real program's window under Xvfb,
through WebKitWebDriver.

`run(checks)` starts Xvfb on a display it picks itself, WebKitWebDriver on a free loopback
port, and the test build of the program (--automation) through the driver; points the XDG
folders at a fresh temporary folder; speaks plain W3C WebDriver over HTTP; runs each check
as fn(driver, root); then each check after the session as fn(Context); and cleans
everything up. An element the page draws again between being found and being read or
clicked is found afresh the same way and asked again. `run_pair(checks)` runs two programs
at once on one display, each with its own driver and its own XDG and temporary folders,
and hands each check both. Every wait is bounded. Prints one line a check and "N passed,
N failed" at the end. Each script that imports this is its own test.
"""

import argparse
import base64
import contextlib
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

IDENTIFIER = "com.parimonde.desktop"
REQUEST_TIMEOUT = 60  # seconds for one WebDriver request
START_TIMEOUT = 30  # seconds for Xvfb, the driver and the page to come up
SESSION_TIMEOUT = 45  # seconds for the program to come up under the driver
WHOLE_TIMEOUT = 220  # seconds for the whole run; with the clean-up it stays below CTest's 300


class Failed(Exception):
    pass


class Stale(Failed):
    """An element found a moment ago was drawn again before it was read."""


class OutOfTime(BaseException):
    """The whole run took too long, or the run was told to stop: no check may go on."""


def expect(cond, what):
    if not cond:
        raise Failed(what)


def expect_eq(got, want, what):
    if got != want:
        raise Failed(f"{what}: got {got!r}, want {want!r}")


# ---------------------------------------------------------------- processes


def start_xvfb(xvfb):
    """Xvfb on the first free display, which it reports through -displayfd."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        [xvfb, "-displayfd", str(w), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
        pass_fds=(w,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        start_new_session=True,
    )
    os.close(w)
    text = b""
    deadline = time.monotonic() + START_TIMEOUT
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            os.close(r)
            stop(proc)
            raise Failed("Xvfb did not report a display")
        ready, _, _ = select.select([r], [], [], left)
        if ready:
            chunk = os.read(r, 64)
            if not chunk:
                break
            text += chunk
    os.close(r)
    return proc, ":" + text.decode().strip()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc):
    """Ends a process started in its own session, with everything it started."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


# ---------------------------------------------------------------- WebDriver


class Driver:
    def __init__(self, path, env, log_path):
        self.path, self.env, self.log_path = path, env, log_path
        self.proc = None
        self.base = None
        self.session = None
        # The program's data folder, which it holds while it runs.
        self.data = os.path.join(env["XDG_DATA_HOME"], IDENTIFIER)
        # How each element handed out was found, so one drawn again before it is read or
        # clicked can be found again: element id -> a function answering its new id or None.
        self.found_by = {}

    def request(self, method, path, body=None, timeout=REQUEST_TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json; charset=utf-8")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            detail = e.read().decode(errors="replace")
            error = Stale if "stale element reference" in detail else Failed
            raise error(f"{method} {path} answered {e.code}: {detail}") from None

    def launch(self):
        """WebKitWebDriver on a free loopback port, in place of any started before (which
        ends with the program it started)."""
        self.stop()
        # The free port can be taken between finding it and the driver binding it.
        for attempt in range(3):
            port = free_port()
            with open(self.log_path, "ab") as log:
                self.proc = subprocess.Popen(
                    [self.path, f"--port={port}", "--host=local"],
                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=log, start_new_session=True)
            self.base = f"http://127.0.0.1:{port}"
            try:
                self.wait_ready(self.proc)
                return
            except Failed:
                self.stop()
                if attempt == 2:
                    raise

    def stop(self):
        stop(self.proc)
        self.proc = None

    def log_tail(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def wait_ready(self, proc):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                raise Failed("WebKitWebDriver ended before it was ready")
            try:
                value = self.request("GET", "/status", timeout=2)
                if value and value.get("ready"):
                    return
            except (OSError, Failed):
                pass
            time.sleep(0.1)
        raise Failed("WebKitWebDriver did not become ready")

    def start(self, binary):
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}
                }
            }
        }
        # The driver picks the loopback port the program's inspector listens on and then
        # starts it; when something else takes that port first, which other tests' sockets
        # can, the driver waits for the program for ever. Once more with a new driver.
        for attempt in range(2):
            try:
                value = self.request("POST", "/session", caps, timeout=SESSION_TIMEOUT)
                break
            except (OSError, Failed) as e:
                if attempt == 1:
                    raise Failed(f"the program did not come up: {e}; the driver's log ends:\n"
                                 + self.log_tail()) from None
                print(f"the program did not come up ({e}): starting the driver again", flush=True)
                self.launch()
        self.session = value["sessionId"]
        self.call("POST", "/timeouts", {"script": 15000, "pageLoad": 30000, "implicit": 0})

    def call(self, method, path, body=None):
        try:
            return self.request(method, f"/session/{self.session}{path}", body)
        except Stale:
            return self.again(method, path, body)

    def again(self, method, path, body):
        """A read or a click of an element the page has drawn again: the element is found
        afresh the way it was found before and asked again, until the time runs out."""
        parts = path.split("/")
        if len(parts) < 3 or parts[1] != "element" or parts[2] not in self.found_by:
            raise Stale(f"{method} {path}: the element was drawn again")
        refind = self.found_by[parts[2]]
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            time.sleep(0.1)
            try:
                el = refind()
                if el is None:
                    continue
                parts[2] = el
                return self.request(method, f"/session/{self.session}{'/'.join(parts)}", body)
            except Stale:
                continue
        raise Stale(f"{method} {path}: the element was drawn again and did not settle")

    def remember(self, el, refind):
        self.found_by[el] = refind
        return el

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def run_async(self, source, *args):
        """`source` ends by calling done(value); the driver's script time-out bounds it."""
        body = "const done = arguments[arguments.length - 1];\n" + source
        return self.call("POST", "/execute/async", {"script": body, "args": list(args)})

    def find(self, css):
        found = self.call("POST", "/elements", {"using": "css selector", "value": css})
        ids = [next(iter(e.values())) for e in found]

        def nth(i):
            def refind():
                now = self.call("POST", "/elements", {"using": "css selector", "value": css})
                return next(iter(now[i].values())) if i < len(now) else None
            return refind
        for i, el in enumerate(ids):
            self.remember(el, nth(i))
        return ids

    def wait_for(self, what, probe, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = probe()
            except Stale:
                value = None  # the page drew the element again between finding and reading it
            if value:
                return value
            time.sleep(0.1)
        raise Failed(f"gave up waiting for {what}")

    def end(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=15)
            except (OSError, Failed):
                pass
            self.session = None
            self.wait_let_go()

    def wait_let_go(self):
        """The driver answers once the window has closed, while the program may still be
        closing its workspace; the next program started on the same folders would find them
        held and never come up, and the workspace file is whole only after it lets go."""
        if not self.data:
            return
        path = os.path.join(self.data, "parimonde.lock")
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
            except FileNotFoundError:
                return
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                pass
            finally:
                os.close(fd)  # closing lets the lock go at once
            if time.monotonic() > deadline:
                raise Failed("the program did not let go of its data folder after its window closed")
            time.sleep(0.05)


# ---------------------------------------------------------------- page helpers

# A refusal comes as {code, sentence}: the answer holds the sentence as "error".
INVOKE = """
window.__PARIMONDE__.invoke(arguments[0], arguments[1]).then(
  (ok) => done({ ok }), (error) => done({ error: error.sentence, code: error.code }));
"""

FETCH = """
const [url, range] = arguments;
const headers = range ? { Range: range } : {};
fetch(url, { headers }).then(
  async (r) => {
    try {
      done({
        status: r.status,
        range: r.headers.get("content-range"),
        type: r.headers.get("content-type"),
        csp: r.headers.get("content-security-policy"),
        bytes: Array.from(new Uint8Array(await r.arrayBuffer())),
      });
    } catch (e) {
      done({ failed: String(e) });  // a body that cannot be read fails at once
    }
  },
  (e) => done({ failed: String(e) }));
"""


def invoke(driver, command, args=None):
    return driver.run_async(INVOKE, command, args if args is not None else {})


def fetch(driver, url, range_header=None):
    return driver.run_async(FETCH, url, range_header)


def asset(driver, path):
    return driver.script("return window.__PARIMONDE__.assetUrl(arguments[0]);", path)


def refused(result):
    """A refused file never reaches the page's bytes: 403 or a failed load."""
    return "failed" in result or result.get("status") == 403


def instance_file(root):
    with open(os.path.join(root, "config", IDENTIFIER, "instance.json"), "rb") as f:
        return f.read()



def artifacts():
    """The folder given by --artifacts, or None: where a script keeps its screenshots."""
    for i, arg in enumerate(sys.argv):
        if arg == "--artifacts" and i + 1 < len(sys.argv):
            return sys.argv[i + 1]
    return None


def screenshot(driver, folder, name):
    """Keeps a picture of the window as <folder>/<name>.png, for a person to look at."""
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    # The window paints after the document changes: wait for two frames to be drawn.
    driver.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(null)));")
    data = driver.call("GET", "/screenshot")
    with open(os.path.join(folder, f"{name}.png"), "wb") as f:
        f.write(base64.b64decode(data))


def answered(result, what):
    """The answer of an invoke, or the check's failure with the refusal's sentence."""
    if "error" in result:
        raise Failed(f"{what}: {result['error']}")
    return result["ok"]


CLICK_TEXT = """
const [css, text] = arguments;
const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim().startsWith(text));
if (!el) return false;
el.click();
return true;
"""


def click(driver, el):
    driver.call("POST", f"/element/{el}/click", {})


def type_into(driver, el, text):
    """Types into a field and answers once the field holds the text: the driver can answer
    before the page has taken every key, and a click then takes the focus from the rest.
    Text with a special key (Enter) is not waited on, as that key may empty the field; case
    is not compared, as a field may write what it takes in capitals."""
    driver.call("POST", f"/element/{el}/value", {"text": text})
    if any("\ue000" <= ch <= "\uf8ff" for ch in text):
        return
    driver.wait_for(f"the field to hold {text!r}", lambda: (
        driver.call("GET", f"/element/{el}/property/value") or "").lower().endswith(text.lower()))


def click_text(driver, css, text):
    """Clicks, from the page, the first element matching css whose text begins with text."""
    driver.wait_for(f"{text!r} in {css}", lambda: driver.script(CLICK_TEXT, css, text))


def write_png(path, rgb, w=40, h=30):
    """A picture of one colour, w by h pixels."""
    write_png_rows(path, w, h, b"".join(b"\x00" + bytes(rgb) * w for _ in range(h)))


def write_png_rows(path, w, h, raw, level=6):
    """A picture of w by h pixels from its filtered RGB rows, compressed at `level`."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def wait_text(driver, css, want, what, timeout=START_TIMEOUT):
    """Waits until some element matching css reads exactly want; answers its element."""
    def probe():
        for el in driver.find(css):
            try:
                text = driver.request("GET", f"/session/{driver.session}/element/{el}/text")
            except Stale:
                return None  # drawn again: the next probe finds it afresh
            if text == want:
                return el
        return None
    el = driver.wait_for(what, probe, timeout)
    return driver.remember(el, probe)


# ---------------------------------------------------------------- the run

def start_program(program, home, display):
    return subprocess.Popen([program], env=program_env(home, display), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)


def driver_free_wait(what, probe, pause=0.1):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if probe():
            return
        time.sleep(pause)
    raise Failed(f"gave up waiting for {what}")


def program_env(home, display):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND"))}
    env.update({
        "DISPLAY": display,
        "GDK_BACKEND": "x11",
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    # The shipped program checks for updates at start: never from a test.
    config = os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER)
    os.makedirs(config, exist_ok=True)
    if not os.path.exists(os.path.join(config, "updates.json")):
        with open(os.path.join(config, "updates.json"), "w") as f:
            f.write('{\n  "check": false\n}')
    return env



class Context:
    """What a check after the session is handed."""

    def __init__(self, opts, display, root):
        self.opts = opts
        self.display = display
        self.root = root
        self.program = os.path.abspath(opts.program) if opts.program else None
        self.test_program = os.path.abspath(opts.test_program)
        self.artifacts = opts.artifacts


def restart(driver):
    """Ends the session, which closes the program, and starts it again on the same folders."""
    driver.end()
    driver.start(driver.binary)


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--test-program", required=True, help="the build with automation")
    parser.add_argument("--program", help="the shipped program")
    parser.add_argument("--driver", default="WebKitWebDriver")
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("--artifacts", help="where screenshots are kept")
    return parser.parse_args()


def start_driver(path, env, log_path):
    """WebKitWebDriver on a free loopback port, with `env` for the programs it starts,
    ready for a session."""
    driver = Driver(path, env, log_path)
    driver.launch()
    return driver


class Tally:
    """Counts the checks as they pass and fail; a failure keeps a picture of each window."""

    def __init__(self, folder):
        self.folder = folder
        self.passed = self.failed = 0

    def check(self, name, fn, args, windows):
        """`windows` answers (prefix, driver) pairs to picture when the check fails."""
        try:
            fn(*args)
            self.passed += 1
            print(f"PASS {name}", flush=True)
        except Exception as e:  # every fault of a check is that check's failure
            self.failed += 1
            print(f"FAIL {name}: {e}", flush=True)
            for prefix, driver in windows():
                if driver and driver.session and self.folder:
                    try:
                        screenshot(driver, self.folder, prefix + name.replace(" ", "-")[:60])
                    except Exception:
                        pass

    def end(self):
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1


def bound_the_run(seconds):
    """From now on, running out of time or being told to stop raises OutOfTime."""
    def out_of_time(signum, _frame):
        raise OutOfTime(signal.Signals(signum).name)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, out_of_time)
    signal.signal(signal.SIGINT, out_of_time)
    signal.alarm(seconds)


def unbound_the_run():
    signal.alarm(0)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, signal.SIG_IGN)  # the clean-up itself is bounded


def print_log_tail(path, title=""):
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            sys.stdout.write(title + f.read()[-4000:])



@contextlib.contextmanager
def bounded(tally, whole_timeout, logs):
    """The body within `whole_timeout` seconds; a body stopped by that bound or by a failed
    set-up counts as a failure, shown with the tail of each (path, title) in `logs()`."""
    bound_the_run(whole_timeout)
    try:
        yield
    except OutOfTime as e:
        tally.failed += 1
        print(f"FAIL stopped before the end ({e})", flush=True)
    except Failed as e:
        tally.failed += 1
        print(f"FAIL setting up: {e}", flush=True)
        for path, title in logs():
            print_log_tail(path, title)
    finally:
        unbound_the_run()

def run(checks, after=(), whole_timeout=WHOLE_TIMEOUT):
    """Runs the checks in one session of the test build; answers the exit status."""
    opts = options()

    root = tempfile.mkdtemp(prefix="parimonde-e2e-")
    xvfb = None
    driver = None
    tally = Tally(opts.artifacts)
    windows = lambda: [("failed-", driver)]  # noqa: E731
    try:
        with bounded(tally, whole_timeout, lambda: [(os.path.join(root, "driver.log"), "")]):
            xvfb, display = start_xvfb(opts.xvfb)
            env = program_env(root, display)
            driver = start_driver(opts.driver, env, os.path.join(root, "driver.log"))
            driver.binary = os.path.abspath(opts.test_program)
            driver.display = display  # for a check that speaks to the X server itself
            driver.start(driver.binary)
            for name, fn in checks:
                tally.check(name, fn, (driver, root), windows)
            driver.end()
            context = Context(opts, display, root)
            for name, fn in after:
                tally.check(name, fn, (context,), windows)
    finally:
        if driver:
            with contextlib.suppress(Failed):
                driver.end()
            driver.stop()
        stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)
    return tally.end()


class End:
    """One of two programs run at once: its driver, and its own data, config, cache and
    temporary folders under `root`."""

    def __init__(self, name, root, display):
        self.name = name
        self.root = root
        self.tmp = os.path.join(root, "tmp")
        os.makedirs(self.tmp, mode=0o700, exist_ok=True)
        self.env = program_env(root, display)
        self.env["TMPDIR"] = self.tmp
        self.driver = None


def run_pair(checks, names=("host", "judge"), whole_timeout=WHOLE_TIMEOUT):
    """Runs the checks against two programs of the test build at once, on one display,
    each with its own WebKitWebDriver and folders; each check is fn(ends), ends a dict of
    End by name. Answers the exit status."""
    opts = options()
    root = tempfile.mkdtemp(prefix="parimonde-e2e-")
    xvfb = None
    ends = {}
    tally = Tally(opts.artifacts)
    windows = lambda: [(f"failed-{e.name}-", e.driver) for e in ends.values()]  # noqa: E731
    logs = lambda: [(os.path.join(e.root, "driver.log"), f"-- {e.name}\n")  # noqa: E731
                    for e in ends.values()]
    try:
        with bounded(tally, whole_timeout, logs):
            xvfb, display = start_xvfb(opts.xvfb)
            for name in names:
                end = ends[name] = End(name, os.path.join(root, name), display)
                end.driver = start_driver(opts.driver, end.env, os.path.join(end.root, "driver.log"))
                end.driver.binary = os.path.abspath(opts.test_program)
                end.driver.display = display
                end.driver.start(end.driver.binary)
            for name, fn in checks:
                tally.check(name, fn, (ends,), windows)
            for end in ends.values():
                end.driver.end()
    finally:
        for end in ends.values():
            if end.driver:
                with contextlib.suppress(Failed):
                    end.driver.end()
                end.driver.stop()
        stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)
    return tally.end()
