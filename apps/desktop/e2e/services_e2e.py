#!/usr/bin/env python3
"""The desktop services in the real window (harness.py drives it): the file channel never
serves the workspace, its journal files or instance.json, by whatever path they are
reached, nor anything of /proc or /sys, with XDG homes in a temporary folder that has no
hidden component (so that no rule about hidden folders stands in for the checks); an event
sent before the page listens is held for it; and the update commands answer through the
window without a request leaving the machine."""

import json
import os
import subprocess
import sys

from harness import IDENTIFIER, asset, expect, expect_eq, fetch, invoke, refused, run


def program_pids():
    out = subprocess.run(["pgrep", "-f", "parimonde-automation"], capture_output=True,
                         text=True).stdout
    return out.split()


def descriptors_of(db):
    """The /proc/self/fd names under which the program holds `db` (this run's only)."""
    names = []
    for pid in program_pids():
        fds = os.path.join("/proc", pid, "fd")
        try:
            for fd in os.listdir(fds):
                if os.path.realpath(os.path.join(fds, fd)) == db:
                    names.append(f"/proc/self/fd/{fd}")
        except OSError:
            pass
    return names


def check_own_files_refused(driver, root):
    driver.wait_for("the page's bridge", lambda: driver.script("return !!window.__PARIMONDE__;"))
    data = os.path.join(root, "data", IDENTIFIER)
    db = os.path.join(data, "workspace.parim")
    expect_no_hidden = [p for p in db.split(os.sep) if p.startswith(".")]
    expect(not expect_no_hidden, f"the data folder has a hidden component: {db}")
    for suffix in ("-wal", "-shm"):
        if not os.path.exists(db + suffix):
            open(db + suffix, "wb").close()
    links = os.path.join(root, "links")
    os.makedirs(links, exist_ok=True)
    paths = []
    for name in ("workspace.parim", "workspace.parim-wal", "workspace.parim-shm"):
        target = os.path.join(data, name)
        soft = os.path.join(links, name + ".soft")
        hard = os.path.join(links, name + ".hard")
        os.symlink(target, soft)
        os.link(target, hard)
        paths += [target, soft, hard]
    instance = os.path.join(root, "config", IDENTIFIER, "instance.json")
    hard_instance = os.path.join(links, "instance.hard")
    os.link(instance, hard_instance)
    paths.append(hard_instance)
    held = descriptors_of(db)
    expect(held, "the program holds no descriptor of the database")
    paths += held
    paths += ["/proc/self/environ", "/sys/kernel/notes"]
    for path in paths:
        expect(refused(fetch(driver, asset(driver, path))), f"{path} was served")
    # An ordinary file beside them is still served.
    beside = os.path.join(links, "ordinary.txt")
    with open(beside, "w") as f:
        f.write("served")
    got = fetch(driver, asset(driver, beside))
    expect_eq((got.get("status"), bytes(got.get("bytes", []))), (200, b"served"),
                "an ordinary file beside them")


def check_event_held_until_listened(driver, root):
    answer = invoke(driver, "probe_emit",
                      {"event": "probe_early", "payload": json.dumps([1, 2])})
    expect("ok" in answer, f"probe_emit was refused: {answer}")
    result = driver.run_async(
        """
        const stop = window.__PARIMONDE__.listen("probe_early", (p) => { stop(); done(p); });
        """
    )
    expect_eq(result, [1, 2], "the event sent before the page listened")


def check_update_commands(driver, root):
    updates = os.path.join(root, "config", IDENTIFIER, "updates.json")
    state = invoke(driver, "update_state")
    expect_eq(state.get("ok"), {"checking": False, "running": "1.0.3", "available": None,
                                  "notes": None, "can_open": False, "trouble": None},
                "the standing with checking off")
    # The test build's wire never leaves the machine: a check finds no answer.
    on = invoke(driver, "set_update_check", {"on": True})
    expect(on.get("ok", {}).get("checking") is True, f"switched on: {on}")
    expect(on["ok"]["trouble"] is not None, f"a check that reached nothing: {on}")
    with open(updates, "rb") as f:
        expect_eq(f.read(), b'{\n  "check": true\n}', "updates.json after switching on")
    off = invoke(driver, "set_update_check", {"on": False})
    expect_eq(off.get("ok", {}).get("trouble"), None, "switching off forgets the trouble")
    with open(updates, "rb") as f:
        expect_eq(f.read(), b'{\n  "check": false\n}', "updates.json after switching off")
    version = invoke(driver, "app_version")
    expect_eq(version.get("ok"), "1.0.3", "app_version")
    page = invoke(driver, "open_download_page")
    expect_eq(page.get("error"), "There is no download page to open.", "no download page")


CHECKS = [
    ("the workspace, its journal and instance.json are never served, by any path; nor /proc "
     "or /sys", check_own_files_refused),
    ("an event sent before the page listens is held for it", check_event_held_until_listened),
    ("the update commands answer through the window without reaching out",
     check_update_commands),
]


def main():
    return run(CHECKS)


if __name__ == "__main__":
    sys.exit(main())
