#!/usr/bin/env python3
"""A decision of 10,000 imported files judged in the real window: the folder of empty files
imports, the A/B screen shows a pair, an answer to it is recorded and the next pair is shown,
and the page's own timers (a frame counter and an interval) keep ticking while the answer
is worked out. Keeps a screenshot of the pair before and after in the artifacts folder."""

import os
import sys

from harness import answered, artifacts, click_text, expect, invoke, run, screenshot

FILES = 10_000
NAME = "Ten thousand files"
DECISION = {}


# The import is started from the page and only its count comes back, so the view it
# answers (megabytes) never crosses WebDriver.
START_IMPORT = """
const [name, path] = arguments;
const w = window.__large = { done: null };
window.__PARIMONDE__.invoke("create_decision", { name }).then((made) => {
  w.decision = made.id;
  return window.__PARIMONDE__.invoke("ingest_folder", {
    decision: made.id, path, plan: { layout: "flat", text: "candidates" }, ocrImages: false,
  });
}).then((ok) => { w.done = { created: ok.report.created }; },
        (e) => { w.done = { error: e.sentence || String(e) }; });
"""

# Counters the page advances on its own: one each frame drawn, one each 20 ms.
START_TIMERS = """
const t = window.__ticks = { frames: 0, interval: 0, on: true };
const frame = () => { if (!t.on) return; t.frames += 1; requestAnimationFrame(frame); };
requestAnimationFrame(frame);
t.timer = setInterval(() => { t.interval += 1; }, 20);
"""

TICKS = "return { frames: window.__ticks.frames, interval: window.__ticks.interval };"

PAIR = """
return [...document.querySelectorAll('.ab .side-card h3')].map((h) => h.textContent.trim());
"""


def check_import(driver, root):
    folder = os.path.join(root, "material", "files")
    os.makedirs(folder)
    for k in range(FILES):
        open(os.path.join(folder, f"file {k:05}.txt"), "wb").close()
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "name_this_instance")
    driver.script(START_IMPORT, NAME, folder)
    done = driver.wait_for("the import's answer", lambda: driver.script("return window.__large.done;"),
                           timeout=180)
    expect("created" in done, f"the import: {done}")
    expect(done["created"] == FILES, f"candidates made: {done}")
    DECISION["id"] = driver.script("return window.__large.decision;")


def shown_pair(driver):
    pair = driver.script(PAIR)
    return pair if len(pair) == 2 and all(pair) else None


def check_an_answer_shows_the_next_pair(driver, root):
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", NAME)
    click_text(driver, "button", "A/B")
    first = driver.wait_for("a pair on the A/B screen", lambda: shown_pair(driver), timeout=120)
    screenshot(driver, artifacts(), "pair-before")
    driver.script(START_TIMERS)
    before = driver.wait_for("the page's timers to start",
                             lambda: (lambda t: t if t["frames"] > 0 and t["interval"] > 0 else None)(
                                 driver.script(TICKS)))
    click_text(driver, "button", "Choose A")
    # The answer is recorded and the view worked out while the page goes on drawing.
    driver.wait_for("the next pair", lambda: (lambda p: p if p and p != first else None)(shown_pair(driver)),
                    timeout=120)
    after = driver.wait_for("the page's timers to tick on", lambda: (
        lambda t: t if t["frames"] > before["frames"] and t["interval"] > before["interval"] else None)(
        driver.script(TICKS)))
    driver.script("window.__ticks.on = false; clearInterval(window.__ticks.timer);")
    expect(after["frames"] > before["frames"] and after["interval"] > before["interval"],
           f"the page's timers stood still: {before} then {after}")
    recorded = answered(driver.run_async(
        "window.__PARIMONDE__.invoke('decision_history', { decision: arguments[0] })"
        ".then((h) => done({ ok: h.length }), (e) => done({ error: e.sentence }));",
        DECISION["id"]), "the history")
    expect(recorded >= 1, f"the answer in the history: {recorded}")
    screenshot(driver, artifacts(), "pair-after")


if __name__ == "__main__":
    sys.exit(run([
        ("a folder of 10,000 empty files imports", check_import),
        ("an answer on the pair screen shows the next pair while the page ticks",
         check_an_answer_shows_the_next_pair),
    ]))
