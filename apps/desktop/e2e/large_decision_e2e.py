#!/usr/bin/env python3
"""A decision of 10,000 imported files judged in the real window: the folder of empty files
imports, the A/B screen shows a pair, an answer to it is recorded and the next pair is shown,
and the page's own timers (a frame counter and an interval) keep ticking while the answer
is worked out. Then a chain of answers makes a cross-check due, and the next judgement
(with the heavier view after it) keeps the page ticking too. For each answer the wait from
the press to the first frame showing the next pair (and their median over several answers)
and the longest wait between two frames are printed, never judged against a time, and so
are the sizes of the whole view and of the answer to a judgement from a page holding it.
Keeps a screenshot of each pair before and after in the artifacts folder."""

import os
import statistics
import sys

from harness import answered, artifacts, click_text, expect, invoke, run, screenshot

FILES = 10_000
NAME = "Ten thousand files"
ANSWERS = 5  # answers after the first, each timed from the press to the next pair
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

# Counters the page advances on its own: one each frame drawn, one each 20 ms, with the
# longest wait between two frames; and one each answer of the window's own thread to a
# service asked again and again, with the longest wait for one (the page draws in its own
# process, so only this shows the window standing still).
START_TIMERS = """
const t = window.__ticks = { frames: 0, interval: 0, window: 0, on: true, last: performance.now(),
                             gap: 0, slowest: 0, clicked: null, pair: null, shown: null };
const pair = () => [...document.querySelectorAll('.ab .side-card h3')]
  .map((h) => h.textContent.trim()).join("\\n");
document.addEventListener("click", () => { t.clicked = performance.now(); t.pair = pair(); },
                          { capture: true, once: true });
const frame = (now) => {
  if (!t.on) return;
  t.frames += 1;
  t.gap = Math.max(t.gap, now - t.last);
  t.last = now;
  if (t.clicked !== null && t.shown === null) {
    const p = pair();
    if (p.includes("\\n") && p !== t.pair) t.shown = now;
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
t.timer = setInterval(() => { t.interval += 1; }, 20);
const ask = () => {
  if (!t.on) return;
  const sent = performance.now();
  window.__PARIMONDE__.service("documents_dir").finally(() => {
    t.window += 1;
    t.slowest = Math.max(t.slowest, performance.now() - sent);
    setTimeout(ask, 10);
  });
};
ask();
"""

TICKS = ("const t = window.__ticks;"
         " return { frames: t.frames, interval: t.interval, window: t.window, gap: t.gap,"
         " slowest: t.slowest, shown: t.shown === null ? null : t.shown - t.clicked };")

# Answers a chain of the first candidates (each beats the next) straight through the core,
# as many judgements would, so that the next view is due a cross-check.
CHAIN = """
const [decision, count] = arguments;
const w = window.__chain = { done: null };
window.__PARIMONDE__.invoke("decision_view", { decision }).then(async (v) => {
  const ids = v.candidates.slice(0, count + 1).map((c) => c.id);
  for (let k = 0; k < count; k += 1)
    await window.__PARIMONDE__.invoke("record_choice", {
      decision, left: ids[k], right: ids[k + 1], winner: ids[k], blind: false, inPlace: false,
    });
  const after = await window.__PARIMONDE__.invoke("decision_view", { decision });
  w.done = { relations: after.ranking.stats.direct_relations,
             reason: after.next_question && after.next_question.reason };
}).catch((e) => { w.done = { error: e.sentence || String(e) }; });
"""

# The answers' sizes, as JSON text: the whole view a page holding none is answered, then
# the answer to a judgement from a page holding that view (which names it by its revision).
SIZES = """
const decision = arguments[0];
const invoke = window.__PARIMONDE__.invoke;
invoke("decision_view", { decision, held: 0 }).then(async (v) => {
  const q = v.next_question;
  const after = await invoke("record_choice", {
    decision, left: q.left, right: q.right, winner: q.left, blind: false, inPlace: false,
    held: v.revision === undefined ? 0 : v.revision,
  });
  done({ whole: JSON.stringify(v).length, after: JSON.stringify(after).length,
         change: "since" in after });
}, (e) => done({ error: e.sentence || String(e) }));
"""

PAIR = """
return [...document.querySelectorAll('.ab .side-card h3')].map((h) => h.textContent.trim());
"""


def check_import(driver, root):
    # The waits depend on it: without one the program paints on the processor.
    gpu = os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
    print(f"a GPU render node: {'yes' if gpu else 'none'}", flush=True)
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


def judge_while_ticking(driver, shots=None):
    """Presses "Choose A" on the pair shown, waits for the next pair and for the page's timers
    and the window to have gone on, and answers the longest wait between two frames, the
    longest wait for the window, and the wait from the press to the first frame showing the
    next pair, in ms."""
    first = driver.wait_for("a pair on the A/B screen", lambda: shown_pair(driver), timeout=120)
    if shots:
        screenshot(driver, artifacts(), f"{shots}-before")
    driver.script(START_TIMERS)
    ticked = lambda t, since: all(t[k] > since[k] for k in ("frames", "interval", "window"))  # noqa: E731
    start = {"frames": 0, "interval": 0, "window": 0}
    before = driver.wait_for("the page's timers to start",
                             lambda: (lambda t: t if ticked(t, start) else None)(driver.script(TICKS)))
    click_text(driver, "button", "Choose A")
    # The answer is recorded and the view worked out while the page goes on drawing.
    driver.wait_for("the next pair", lambda: (lambda p: p if p and p != first else None)(shown_pair(driver)),
                    timeout=120)
    after = driver.wait_for("the page's timers to tick on",
                            lambda: (lambda t: t if ticked(t, before) and t["shown"] is not None
                                     else None)(driver.script(TICKS)))
    driver.script("window.__ticks.on = false; clearInterval(window.__ticks.timer);")
    expect(ticked(after, before), f"the page's timers stood still: {before} then {after}")
    if shots:
        screenshot(driver, artifacts(), f"{shots}-after")
    return after["gap"], after["slowest"], after["shown"]


def waits(what, gap, slowest, shown):
    print(f"{what}: the next pair {shown:.0f} ms after the press; longest wait between frames"
          f" {gap:.0f} ms, for the window {slowest:.0f} ms", flush=True)


def recorded_answers(driver):
    return answered(driver.run_async(
        "window.__PARIMONDE__.invoke('decision_history', { decision: arguments[0] })"
        ".then((h) => done({ ok: h.length }), (e) => done({ error: e.sentence }));",
        DECISION["id"]), "the history")


def check_an_answer_shows_the_next_pair(driver, root):
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", NAME)
    click_text(driver, "button", "A/B")
    before = recorded_answers(driver)
    waits("an answer", *judge_while_ticking(driver, "pair"))
    # A few more, for the median of the waits after an answer.
    shown = []
    for k in range(ANSWERS):
        gap, slowest, after = judge_while_ticking(driver)
        waits(f"answer {k + 2}", gap, slowest, after)
        shown.append(after)
    print(f"the next pair after an answer: median {statistics.median(shown):.0f} ms", flush=True)
    recorded = recorded_answers(driver)
    expect(recorded == before + ANSWERS + 1, f"the answers in the history: {before} then {recorded}")


CHAINED = 40


def check_an_answer_with_a_cross_check_due(driver, root):
    driver.script(CHAIN, DECISION["id"], CHAINED)
    done = driver.wait_for("the chain of answers", lambda: driver.script("return window.__chain.done;"),
                           timeout=150)
    expect("error" not in done, f"the chain: {done}")
    expect(done["reason"] == "CROSS_CHECK", f"a cross-check due after the chain: {done}")
    before = recorded_answers(driver)
    # The page learns of the answers it did not send by reading the view again.
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", NAME)
    click_text(driver, "button", "A/B")
    waits("an answer with a cross-check due", *judge_while_ticking(driver, "crosscheck"))
    expect(recorded_answers(driver) == before + 1, "the cross-check's answer in the history")


def check_the_answers_size(driver, root):
    before = recorded_answers(driver)
    sizes = driver.run_async(SIZES, DECISION["id"])
    expect("error" not in sizes, f"the answers: {sizes}")
    print(f"the view's JSON: whole {sizes['whole']} characters; after a judgement"
          f" {sizes['after']} ({'the change' if sizes['change'] else 'whole'})", flush=True)
    expect(recorded_answers(driver) == before + 1, "the judgement in the history")


if __name__ == "__main__":
    sys.exit(run([
        ("a folder of 10,000 empty files imports", check_import),
        ("an answer on the pair screen shows the next pair while the page ticks",
         check_an_answer_shows_the_next_pair),
        ("with a cross-check due, an answer shows the next pair while the page ticks",
         check_an_answer_with_a_cross_check_due),
        ("a judgement from a page holding the view is answered what changed",
         check_the_answers_size),
    ]))
