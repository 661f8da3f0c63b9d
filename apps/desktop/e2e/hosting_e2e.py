#!/usr/bin/env python3
"""Hosting in the real window: the open comparison shared with its button, the code and port
read from the screen, the hosting tests' Python judge (run by /usr/bin/python3) pairing
with them, its request shown with the digits it printed and let in, its verdict counted under
"Judges"; the local evaluator's command prepared and copied; sharing stopped. Keeps
screenshots of the first screen, the request, the judges and the evaluator panel."""

import os
import queue
import subprocess
import sys
import threading
import time

from harness import Failed, artifacts, expect, expect_eq, invoke, run, screenshot, wait_text
from screens_e2e import button, click, open_decision, tab, text_of

JUDGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "one_verdict_judge.py")
LINE_WAIT = 60  # seconds for one line of the judge's
# What another program on the window's display reads from the clipboard.
CLIPBOARD = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")
"""
STATE = {}


def shot(driver, name):
    screenshot(driver, artifacts(), name)


class Said:
    """The judge's lines as they come, each waited for with a bound."""

    def __init__(self, proc):
        self.lines = queue.Queue()
        threading.Thread(target=self.read, args=(proc,), daemon=True).start()

    def read(self, proc):
        for line in proc.stdout:
            self.lines.put(line.split())
        self.lines.put(None)

    def next(self, word):
        until = time.monotonic() + LINE_WAIT
        while True:
            try:
                line = self.lines.get(timeout=max(0, until - time.monotonic()))
            except queue.Empty:
                raise Failed(f"the judge did not say {word!r}")
            if line is None:
                raise Failed(f"the judge ended before saying {word!r}")
            if line and line[0] == "fail":
                raise Failed("the judge failed: " + " ".join(line[1:]))
            if line and line[0] == word:
                return line[1:]


def check_shared_with_its_button(driver, root):
    decision = open_decision(driver)
    STATE["decision"] = decision
    for title in ("Ash", "Oak"):
        answer = invoke(driver, "add_candidate", {"decision": decision, "title": title})
        expect("ok" in answer, f"add_candidate {title!r} answered {answer}")
    driver.call("POST", "/refresh", {})
    tab(driver, "Connect")
    share = button(driver, "Share “Timber”")
    shot(driver, "01-first-screen")
    click(driver, share)
    code = driver.wait_for("the join code", lambda: (text_of(driver, ".join-code") or [""])[0])
    where = driver.wait_for("this machine's address", lambda: (text_of(driver, ".where") or [""])[0])
    port = where.rsplit(":", 1)[1] if ":" in where else where.removeprefix("port ")
    expect(port.isdigit(), f"a port on the screen, got {where!r}")
    status = invoke(driver, "hosting_status").get("ok") or {}
    expect_eq((status.get("code"), status.get("port")), (code, int(port)), "the code and port shown")
    wait_text(driver, ".offer-name", "Timber", "the shared comparison listed")
    STATE.update(code=code, port=port)


def check_judge_let_in_and_counted(driver, root):
    proc = subprocess.Popen(["/usr/bin/python3", JUDGE, STATE["port"], STATE["code"], STATE["decision"],
                             "judge-e2e", "Conformance"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    try:
        said = Said(proc)
        digits = said.next("digits")[1]
        wait_text(driver, ".request .digits", f"{digits[:3]} {digits[3:]}", "the request with the judge's digits")
        wait_text(driver, ".request-name", "Conformance", "the judge's name on its request")
        shot(driver, "02-request")
        click(driver, button(driver, "They match, let them in"))
        said.next("admitted")
        said.next("judged")
        wait_text(driver, ".judge-name", "Conformance", "the judge under Judges")
        wait_text(driver, ".judge-work", "nothing in hand · 1 answered", "its verdict counted")
        wait_text(driver, ".desk h3", "Judging on the text", "its desk")
        expect_eq(driver.find(".request"), [], "no request left")
        shot(driver, "03-judges")
        expect_eq(proc.wait(timeout=LINE_WAIT), 0, "the judge's exit status")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=LINE_WAIT)


def check_evaluator_copied(driver, root):
    click(driver, button(driver, "Connect MCP"))
    command = driver.wait_for("the Claude Code command", lambda: (text_of(driver, ".claude-command") or [""])[0])
    expect(command.startswith("claude mcp add-json parimonde '{\"command\":\""), f"the command, got {command!r}")
    for part in (f'"PARIMONDE_MCP_CODE":"{STATE["code"]}"', '"PARIMONDE_MCP_HOST":"127.0.0.1"',
                 f'"PARIMONDE_MCP_PORT":"{STATE["port"]}"', '/parimonde-mcp"'):
        expect(part in command, f"{part} in the command {command!r}")
    expect_eq(driver.script("return window.isSecureContext;"), True, "the page is a secure context")
    click(driver, button(driver, "Copy Claude Code command"))
    wait_text(driver, ".copied", "✓ Copied", "the copied mark")
    pasted = subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD], capture_output=True, text=True,
                            timeout=LINE_WAIT, env={**os.environ, "DISPLAY": driver.display})
    expect_eq(pasted.stdout, command, "the command on the clipboard")
    shot(driver, "04-evaluator")


def check_stopped(driver, root):
    click(driver, button(driver, "Stop sharing"))
    button(driver, "Share “Timber”", "the share button back")
    expect_eq(text_of(driver, ".join-code"), [STATE["code"]], "the code stays")
    expect_eq(driver.find(".offer-name"), [], "nothing shared")


CHECKS = [
    ("the open comparison is shared with its button, its code and port shown", check_shared_with_its_button),
    ("a judge's request shows its digits, is let in, and its verdict is counted", check_judge_let_in_and_counted),
    ("the local evaluator's command is prepared and copied", check_evaluator_copied),
    ("stopping brings the share button back", check_stopped),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
