#!/usr/bin/env python3
"""The evidence layers lens in the real window: two candidates judged by three judges on the
text, the images and the audio (recorded through the test build's commit row), seen as three
orderings and one disagreement; stating "More slices one way than the other" changes the
pair's composed line and adds a step that Ctrl-Z takes back. Keeps a screenshot of the lens
before and after in the artifacts folder."""

import json
import sys

from harness import artifacts, expect, expect_eq, invoke, run, screenshot, wait_text
from screens_e2e import CONTROL, button, click, keys, open_decision, tab

STATE = {}
# Ash wins on the text and the audio, Oak on the images.
JUDGED = [("Tess", "text", "Ash"), ("Ines", "image", "Oak"), ("Aude", "audio", "Ash")]


def judged(event, left, right, preferred, judge, sense):
    return json.dumps({
        "op": "record_preference", "event": event, "left": left, "right": right,
        "outcome": {"kind": "preferred", "candidate": preferred}, "source": "USER",
        "blind": False, "judged_by": {"judge": judge, "criterion_version": 1, "slice": [sense]},
    })


def content(driver, css):
    """The elements' own text, whatever the style sheet does to its case."""
    return [driver.call("GET", f"/element/{el}/property/textContent") for el in driver.find(css)]


def composed_line(driver):
    return content(driver, ".layers-composed .composed-head")


def check_three_orderings_and_one_disagreement(driver, root):
    decision = open_decision(driver)
    STATE["decision"] = decision
    for title in ("Ash", "Oak"):
        answer = invoke(driver, "add_candidate", {"decision": decision, "title": title})
        expect("ok" in answer, f"add_candidate {title!r} answered {answer}")
    view = invoke(driver, "decision_view", {"decision": decision}).get("ok") or {}
    ids = {c["title"]: c["id"] for c in view.get("candidates", [])}
    left, right = ids["Ash"], ids["Oak"]
    for n, (judge, sense, winner) in enumerate(JUDGED):
        command = judged(f"ev-layers-{n}", left, right, ids[winner], judge, sense)
        answer = invoke(driver, "probe_commit", {"decision": decision, "command": command})
        expect("ok" in answer, f"probe_commit of {judge}'s answer answered {answer}")
    driver.call("POST", "/refresh", {})
    tab(driver, "Rank")
    click(driver, button(driver, "Evidence layers"))
    wait_text(driver, ".layers .rank-toolbar span", "3 evidence layers", "the count of three layers")
    expect_eq(content(driver, ".layer-ordering h3"), ["Audio", "Images", "Text"], "one ordering a layer")
    expect_eq(len(driver.find(".layers-row")), 1, "one disagreement")
    expect_eq(composed_line(driver), ["No verdict"], "agreement settles nothing here")
    screenshot(driver, artifacts(), "01-layers-before")


def newest_step(driver):
    answer = invoke(driver, "decision_history", {"decision": STATE["decision"]})
    expect("ok" in answer and answer["ok"], f"decision_history answered {answer}")
    return answer["ok"][0]["summary"], answer["ok"][0]["state"], len(answer["ok"])


def check_majority_stated_and_undone(driver, root):
    _, _, steps = newest_step(driver)
    click(driver, driver.find("input[name=composition][value=majority]")[0])
    driver.wait_for("the majority's verdict", lambda: composed_line(driver) == ["Your rule says Ash"])
    expect_eq(newest_step(driver), ("Compose by majority", "applied", steps + 1), "one step for the rule")
    wait_text(driver, ".layers-rule p", "Recorded as your rule for this comparison. Undo takes it back.",
              "the rule recorded")
    screenshot(driver, artifacts(), "02-layers-after")
    keys(driver, (CONTROL, "z"))
    driver.wait_for("the undo to reach the lens", lambda: composed_line(driver) == ["No verdict"])
    layered = invoke(driver, "layered_view", {"decision": STATE["decision"]}).get("ok") or {}
    expect_eq(layered.get("stated"), False, "no rule stated after the undo")
    expect_eq(newest_step(driver), ("Compose by majority", "undone", steps + 1), "the step taken back")


CHECKS = [
    ("three judges on three kinds of evidence give three orderings and one disagreement",
     check_three_orderings_and_one_disagreement),
    ("the majority settles the pair, and Ctrl-Z takes the step back", check_majority_stated_and_undone),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
