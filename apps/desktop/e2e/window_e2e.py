#!/usr/bin/env python3
"""The window's own end-to-end checks: the page's road to the core, the two URI schemes,
the content-security policy, refused starts and one copy a data folder (harness.py drives
the window)."""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys

from harness import (IDENTIFIER, START_TIMEOUT, Failed, artifacts, asset, driver_free_wait,
                     expect, expect_eq, fetch, instance_file, invoke, program_env, refused,
                     restart, run, screenshot, start_program, stop, type_into, wait_text)

NEWER_REFUSAL = (
    "Parimonde cannot open your workspace: this file was saved by a newer version of "
    "Parimonde (format 22; this version reads up to 21). Update Parimonde to open it.\n"
)


# ---------------------------------------------------------------- checks

# The installation id read at the first start; renaming must keep it.
FIRST = {}


def check_page_loads(driver, root):
    url = driver.wait_for("the page's address", lambda: driver.call("GET", "/url"))
    expect(url.startswith("parimonde://localhost/"), f"the page came from {url}")
    driver.wait_for("the naming field", lambda: driver.find("input[name=name]"))
    expect_eq(driver.call("GET", "/title"), "Parimonde", "title")
    page = fetch(driver, "/index.html")
    expect_eq(page.get("status"), 200, "the page's own answer")
    csp = page.get("csp") or ""
    for directive in ("script-src 'self'", "style-src 'self'", "frame-src 'none'",
                      "object-src 'none'", "connect-src 'self' ipc: http://ipc.localhost asset:"):
        expect(directive in csp, f"the HTML answer's policy lacks {directive!r}: {csp!r}")


def check_first_start_files(driver, root):
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    expect(os.path.exists(db), "workspace.parim was not created")
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
    try:
        expect_eq(con.execute("PRAGMA user_version").fetchone()[0], 21, "format")
        rows = con.execute("SELECT id, name FROM workspaces").fetchall()
        expect_eq(rows, [("ws-default", "Parimonde")], "workspace rows")
    finally:
        con.close()
    answer = invoke(driver, "this_instance")
    expect("ok" in answer, f"this_instance failed: {answer}")
    inst = answer["ok"]
    expect_eq(inst["name"], "", "first name")
    expect_eq(len(inst["id"]), 36, "id length")
    want = ('{\n  "name": "",\n  "id": "%s"\n}' % inst["id"]).encode()
    expect_eq(instance_file(root), want, "instance.json bytes")
    FIRST["id"] = inst["id"]


def check_refusals(driver, root):
    cases = [
        ("name_this_instance", {},
         "invalid args `name` for command `name_this_instance`: "
         "command name_this_instance missing required key name"),
        ("name_this_instance", {"name": 7},
         None),  # a wrong type: the frame names the key; the detail is the reader's
        ("This_instance", {}, "Command This_instance not found"),
        ("this_instance ", {}, "Command this_instance  not found"),
    ]
    for command, args, sentence in cases:
        answer = invoke(driver, command, args)
        expect("error" in answer, f"{command} {args} was not refused: {answer}")
        if sentence is None:
            prefix = "invalid args `name` for command `name_this_instance`: "
            expect(answer["error"].startswith(prefix), f"wrong-type refusal: {answer['error']!r}")
        else:
            expect_eq(answer["error"], sentence, f"refusal of {command} {args}")
    # Each refusal carries its code beside the sentence.
    for command, args, code in [("name_this_instance", {}, "invalid_argument"),
                                ("This_instance", {}, "not_found")]:
        expect_eq(invoke(driver, command, args).get("code"), code, f"code of {command} {args}")


SERVICE = """
window.__PARIMONDE__.service(arguments[0], arguments[1]).then(
  (ok) => done({ ok }), (error) => done({ error: error.sentence }));
"""


def check_window_services(driver, root):
    cases = [
        ("set_title", {"title": "Chairs"}, {"ok": None}),
        ("set_title", {},
         {"error": "invalid args `title` for service `set_title`: missing required key title"}),
        ("set_title", {"title": 3},
         {"error": "invalid args `title` for service `set_title`: "
                   "invalid type: integer `3`, expected a string"}),
        ("open_dialog", {"multiple": "yes"},
         {"error": "invalid args `multiple` for service `open_dialog`: "
                   "invalid type: string \"yes\", expected a boolean"}),
        ("no_such_service", {}, {"error": "Service no_such_service not found"}),
    ]
    for name, args, want in cases:
        expect_eq(driver.run_async(SERVICE, name, args), want, f"service {name} {args}")


def type_name(driver, text):
    field = driver.find("input[name=name]")[0]
    driver.call("POST", f"/element/{field}/clear", {})
    type_into(driver, field, text)
    button = driver.find("button[type=submit]")[0]
    return field, button


def check_naming_screen(driver, root):
    # A name made only of characters that naming drops is refused by the core, and the
    # page shows the core's sentence unchanged.
    _, button = type_name(driver, "\u200b\u200e")
    # The page's own blank test lets these through; the core's cleaning does not.
    expect(driver.call("GET", f"/element/{button}/enabled"), "the button is disabled")
    driver.call("POST", f"/element/{button}/click", {})
    wait_text(driver, "[role=alert]",
              "this installation needs a name, so a judgement can be traced back to whoever made it",
              "the refusal on the failure line")

    _, button = type_name(driver, "  Ada\u200b Lovelace ")
    driver.call("POST", f"/element/{button}/click", {})
    driver.wait_for("the naming screen to give way", lambda: not driver.find("input[name=name]"))
    want = ('{\n  "name": "Ada Lovelace",\n  "id": "%s"\n}' % FIRST.get("id")).encode()
    expect_eq(instance_file(root), want, "instance.json after naming")


def check_worker_event(driver, root):
    result = driver.run_async(
        """
        const got = {};
        const finish = () => { if ("event" in got && "answer" in got) { stop(); done(got); } };
        const stop = window.__PARIMONDE__.listen("probe_event", (p) => { got.event = p; finish(); });
        window.__PARIMONDE__.invoke("probe_emit", { event: "probe_event", payload: arguments[0] })
          .then((a) => { got.answer = a; finish(); }, (e) => { got.error = e; stop(); done(got); });
        """,
        json.dumps({"n": 7, "text": "caf\u00e9"}),
    )
    expect("error" not in result, f"probe_emit was refused: {result}")
    expect_eq(result.get("answer"), None, "probe_emit answer")
    expect_eq(result.get("event"), {"n": 7, "text": "caf\u00e9"}, "event payload")


def check_asset_channel(driver, root):
    media = os.path.join(root, "media files", "Straße")
    os.makedirs(os.path.join(media, ".hidden"))
    data = bytes(i % 251 for i in range(5000))
    clip = os.path.join(media, "clip one.bin")
    with open(clip, "wb") as f:
        f.write(data)
    secret = os.path.join(media, ".hidden", "secret.txt")
    with open(secret, "w") as f:
        f.write("hidden")
    link = os.path.join(media, "points-inside.txt")
    os.symlink(secret, link)
    nested = os.path.join(root, "config", IDENTIFIER, "exports", "kept.json")
    os.makedirs(os.path.dirname(nested))
    with open(nested, "w") as f:
        f.write("{}")

    url = asset(driver, clip)
    whole = fetch(driver, url)
    expect_eq(whole.get("status"), 200, "whole file status")
    expect_eq(bytes(whole["bytes"]), data, "whole file bytes")

    part = fetch(driver, url, "bytes=1000-1099")
    expect_eq(part.get("status"), 206, "ranged status")
    expect_eq(part.get("range"), "bytes 1000-1099/5000", "Content-Range")
    expect_eq(bytes(part["bytes"]), data[1000:1100], "ranged bytes")

    tail = fetch(driver, url, "bytes=-10")
    expect_eq((tail.get("status"), bytes(tail["bytes"])), (206, data[-10:]), "suffix range")

    several = fetch(driver, url, "bytes=0-1,10-11")
    expect_eq(several.get("status"), 206, "multipart status")
    expect((several.get("type") or "").startswith("multipart/byteranges"), "multipart type")
    expect(data[10:12] in bytes(several["bytes"]), "multipart body holds the second range")

    past = fetch(driver, url, "bytes=9000-")
    expect_eq((past.get("status"), past.get("range")), (416, "bytes */5000"), "range past the end")

    expect(refused(fetch(driver, asset(driver, secret))), "a file in a hidden folder was served")
    expect(refused(fetch(driver, asset(driver, link))), "a link into a hidden folder was served")
    config_file = os.path.join(root, "config", IDENTIFIER, "instance.json")
    expect(refused(fetch(driver, asset(driver, config_file))), "instance.json was served")
    kept = fetch(driver, asset(driver, nested))
    expect_eq(kept.get("status"), 200, "a JSON file in a subfolder of the configuration folder")

    # Only regular files: a FIFO nobody writes to must not hang the window, nor a device
    # be read.
    fifo = os.path.join(media, "pipe.bin")
    os.mkfifo(fifo)
    for path in (fifo, "/dev/zero"):
        expect_eq(fetch(driver, asset(driver, path)).get("status"), 404, f"{path} was served")
    expect("ok" in invoke(driver, "this_instance"), "the window stopped answering")


def check_unreadable_calls_are_answered(driver, root):
    deep = {}
    for _ in range(199):
        deep = {"d": deep}
    cases = [
        ("invoke", "name_this_instance", {"name": "\ud800"}, "hex escape at line 1 column"),
        ("invoke", "name_this_instance", {"name": "x", "deep": deep}, "recursion limit exceeded"),
        ("invoke", "no_such_command", {"deep": deep}, "Command no_such_command not found"),
        ("service", "set_title", {"title": "\ud800"}, "hex escape at line 1 column"),
    ]
    for road, name, args, wanted in cases:
        answer = driver.run_async(
            f"""
            window.__PARIMONDE__.{road}(arguments[0], arguments[1]).then(
              (ok) => done({{ ok }}), (error) => done({{ error: error.sentence }}));
            """, name, args)
        expect("error" in answer, f"{road} {name} was not refused: {answer}")
        expect(wanted in answer["error"], f"{road} {name} refusal: {answer['error']!r}")


def file_alone(root, query):
    """Reads the workspace file without its -wal and -shm companions: None while it is not
    yet a workspace of this format."""
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    copy = os.path.join(root, "copied-alone.parim")
    shutil.copyfile(db, copy)
    con = sqlite3.connect(f"file:{copy}?mode=ro", uri=True, timeout=5)
    try:
        if con.execute("PRAGMA user_version").fetchone()[0] != 21:
            return None
        return con.execute(query).fetchall()
    finally:
        con.close()
        os.remove(copy)


def wait_for_the_program_to_end(driver, root):
    """The next start waits for this one to be gone: a program still ending holds the data
    folder's lock, and one started meanwhile is refused as a second copy, which on a loaded
    machine left the driver's new session unanswered."""
    driver.wait_for("the program to end", lambda: program_pid(driver, root) is None)


def check_clean_close_folds_the_log(driver, root):
    """After the window closes normally the workspace file alone holds every change."""
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    driver.call("DELETE", "/window")
    rows = driver.wait_for("the workspace file to hold its log",
                           lambda: file_alone(root, "SELECT id FROM workspaces"))
    expect_eq(rows, [("ws-default",)], "rows in the file alone")
    expect(not os.path.exists(db + "-wal"), "the log outlived the program")
    wait_for_the_program_to_end(driver, root)


def program_pid(driver, root):
    """The test build the driver started on this root's folders."""
    want = ("XDG_DATA_HOME=" + os.path.join(root, "data")).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != driver.binary:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if want in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue  # ended, or not ours to read
    return None


def check_end_signal_folds_the_log(driver, root):
    """SIGTERM (logout, shut-down) ends the program as a window close does."""
    restart(driver)
    made = invoke(driver, "create_decision", {"name": "Chairs"})
    expect("ok" in made, f"create_decision failed: {made}")
    pid = driver.wait_for("the program's process", lambda: program_pid(driver, root))
    os.kill(pid, signal.SIGTERM)
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    rows = driver.wait_for(
        "the workspace file to hold the decision",
        lambda: not os.path.exists(db + "-wal") and file_alone(root, "SELECT name FROM decisions"))
    expect_eq(rows, [("Chairs",)], "decisions in the file alone")
    wait_for_the_program_to_end(driver, root)


def check_close_keys(driver, root):
    """Ctrl+W and Ctrl+Q close the window as its close button does: nothing is lost."""
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    for letter in ("w", "q"):
        restart(driver)
        name = f"Desk {letter.upper()}"
        made = invoke(driver, "create_decision", {"name": name})
        expect("ok" in made, f"create_decision failed: {made}")
        driver.script("document.activeElement && document.activeElement.blur();")
        screenshot(driver, artifacts(), f"close-ctrl-{letter}")
        # Through the X server, as a keyboard sends it: the driver's own key presses go to
        # the page alone and never reach the window's shortcuts.
        env = dict(os.environ, DISPLAY=driver.display)
        # Without a window manager the focus request may report a failure it did not have;
        # what counts is whether the window closes.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Parimonde$",
                        "windowfocus", "key", "--clearmodifiers", f"ctrl+{letter}"],
                       env=env, timeout=30, stdin=subprocess.DEVNULL, capture_output=True)
        rows = driver.wait_for(
            f"Ctrl+{letter.upper()} to close the window and fold the log",
            lambda: not os.path.exists(db + "-wal") and file_alone(
                root, "SELECT name FROM decisions ORDER BY name"))
        expect(name in [r[0] for r in rows], f"{name} in the file alone: {rows}")
        wait_for_the_program_to_end(driver, root)


def check_inline_script_blocked(driver, root):
    result = driver.run_async(
        """
        window.__inlineRan = false;
        let settled = false;
        const finish = (violation) => {
          if (settled) return;
          settled = true;
          done({ ran: window.__inlineRan, violation });
        };
        document.addEventListener("securitypolicyviolation",
          (e) => finish(e.effectiveDirective || e.violatedDirective), { once: true });
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true;";
        document.body.appendChild(s);
        if (window.__inlineRan) finish(null);
        """
    )
    expect_eq(result.get("ran"), False, "the inline script ran")
    expect((result.get("violation") or "").startswith("script-src"),
           f"no script-src violation was reported: {result}")


def check_no_navigation_away(driver, root):
    expect_eq(driver.script("return window.open('file:///etc/hostname') === null;"), True,
              "window.open gave a window")
    driver.script("window.location.href = 'file:///etc/hostname'; return null;")
    # The refused navigation leaves the page in place and still answering commands.
    answer = invoke(driver, "this_instance")
    expect("ok" in answer, f"the page stopped answering: {answer}")
    expect(driver.call("GET", "/url").startswith("parimonde://localhost/"), "the page was left")


CHECKS = [
    ("the page loads through the app scheme with its policy", check_page_loads),
    ("a first start creates the workspace and instance.json", check_first_start_files),
    ("refused arguments and unknown names answer the router's sentences", check_refusals),
    ("the naming screen shows a refusal, then the given name", check_naming_screen),
    ("the window's own services answer and refuse by the same frame", check_window_services),
    ("an event emitted from a worker thread arrives", check_worker_event),
    ("the asset channel answers ranges and refuses hidden and configuration files",
     check_asset_channel),
    ("an inline script is blocked by the content-security policy", check_inline_script_blocked),
    ("the page cannot navigate away", check_no_navigation_away),
    ("a call whose arguments cannot be read gets one refusal", check_unreadable_calls_are_answered),
    # Last: these close the window.
    ("a clean close folds the write-ahead log into the workspace file",
     check_clean_close_folds_the_log),
    ("SIGTERM folds the write-ahead log into the workspace file as a close does",
     check_end_signal_folds_the_log),
    ("Ctrl+W and Ctrl+Q close the window and the data is in the workspace file",
     check_close_keys),
]


def check_refused_starts(program, display, root):
    """The shipped program ends with status 1 on a workspace it cannot open, leaving it."""
    def newer(db):
        con = sqlite3.connect(db)
        con.execute("PRAGMA user_version = 22")
        con.close()

    def garbage(db):
        with open(db, "wb") as f:
            f.write(b"this is not a database, only words" * 200)

    cases = [
        ("newer", newer, lambda err: err.endswith(NEWER_REFUSAL)),
        ("garbage", garbage, lambda err: "Failed to setup app: database error: " in err),
    ]
    for label, make, stderr_ok in cases:
        home = os.path.join(root, label)
        data = os.path.join(home, "data", IDENTIFIER)
        os.makedirs(data)
        db = os.path.join(data, "workspace.parim")
        make(db)
        with open(db, "rb") as f:
            before = f.read()
        proc = subprocess.Popen([program], env=program_env(home, display),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = proc.communicate(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failed(f"the program did not end ({label})") from None
        finally:
            stop(proc)  # with the web view's own processes
        err = err.decode(errors="replace")
        expect_eq(proc.returncode, 1, f"exit status ({label})")
        expect(stderr_ok(err), f"standard error ({label}): {err!r}")
        with open(db, "rb") as f:
            expect(f.read() == before, f"the {label} workspace was changed")


def folder_bytes(home):
    """The program's own files in a home (the web view keeps files of its own there too)."""
    out = {}
    for path in (os.path.join(home, "data", IDENTIFIER, "workspace.parim"),
                 os.path.join(home, "data", IDENTIFIER, "workspace.parim-wal"),
                 os.path.join(home, "config", IDENTIFIER, "instance.json")):
        if os.path.exists(path):
            with open(path, "rb") as f:
                out[path] = f.read()
    return out


def refused_second(program, home, display):
    """A second start on the home's data folder: its status and standard error."""
    proc = start_program(program, home, display)
    try:
        _, err = proc.communicate(timeout=START_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failed("a second start kept running") from None
    finally:
        stop(proc)
    return proc.returncode, err.decode(errors="replace")


def check_single_instance(program, display, root):
    """A second start on the same data folder is refused; one after a kill starts."""
    home = os.path.join(root, "single")
    started = os.path.join(home, "config", IDENTIFIER, "instance.json")
    first = start_program(program, home, display)
    try:
        driver_free_wait("the first start",
                         lambda: os.path.exists(started) or first.poll() is not None)
        expect(first.poll() is None, "the first start ended")
        before = folder_bytes(home)
        status, err = refused_second(program, home, display)
        expect_eq((status, err), (1, "Parimonde is already running with this workspace\n"),
                  "a second start")
        expect(folder_bytes(home) == before, "a refused second start changed the folders")
    finally:
        if first.poll() is None:
            os.killpg(first.pid, signal.SIGKILL)
            first.wait(timeout=10)
        stop(first)
    written = os.stat(started).st_ino
    again = start_program(program, home, display)
    try:
        # Past its claim the restart rewrites instance.json (a new file), and then holds the
        # folder: a start beside it is refused in its turn.
        driver_free_wait("the start after a kill",
                         lambda: again.poll() is not None or os.stat(started).st_ino != written)
        expect(again.poll() is None, "the start after a kill ended")
        status, err = refused_second(program, home, display)
        expect_eq((status, err), (1, "Parimonde is already running with this workspace\n"),
                  "a start beside the restart")
    finally:
        stop(again)


def check_shipped_cannot_be_automated(program, test_program):
    """Only the test build links the call that lets a driver take the window."""
    def links_automation(path):
        out = subprocess.run(["nm", "-D", "--undefined-only", path], capture_output=True,
                             text=True, timeout=60, check=True).stdout
        return "webkit_web_context_set_automation_allowed" in out

    expect(links_automation(test_program), "the test build does not allow automation")
    expect(not links_automation(program), "the shipped program can allow automation")


AFTER = [
    ("a workspace that cannot be opened ends the start, untouched",
     lambda c: check_refused_starts(c.program, c.display, c.root)),
    ("one copy of the program a data folder, released when killed",
     lambda c: check_single_instance(c.program, c.display, c.root)),
    ("the shipped program cannot be automated",
     lambda c: check_shipped_cannot_be_automated(c.program, c.test_program)),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS, AFTER))
