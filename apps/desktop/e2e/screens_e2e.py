#!/usr/bin/env python3
"""The decision screens in the real window: four candidates on the cards screen, judged on
the A/B screen with the keyboard until the ranking screen shows a total order, one
judgement taken back with Ctrl-Z and seen undone on the history screen. Keeps a
screenshot of each screen in the artifacts folder."""

import sys

from harness import Failed, click, expect, expect_eq, invoke, run, screenshot, type_into, wait_text

SHOTS = {}
TITLES = ["Ash", "Beech", "Cedar", "Douglas fir"]
ARROW_LEFT, ARROW_RIGHT, CONTROL = "\ue012", "\ue014", "\ue009"


def shot(driver, name):
    screenshot(driver, SHOTS.get("folder"), name)


def button(driver, text, what=None):
    return wait_text(driver, "button", text, what or f"the button {text!r}")


def keys(driver, *strokes):
    """Presses each stroke (a key, or a tuple of keys held together) on the window."""
    actions = []
    for stroke in strokes:
        held = stroke if isinstance(stroke, tuple) else (stroke,)
        actions += [{"type": "keyDown", "value": k} for k in held]
        actions += [{"type": "keyUp", "value": k} for k in reversed(held)]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    driver.call("DELETE", "/actions")


def text_of(driver, css):
    return [driver.call("GET", f"/element/{el}/text") for el in driver.find(css)]


def tab(driver, label):
    click(driver, wait_text(driver, "[role=tab]", label, f"the {label} tab"))


def open_decision(driver):
    """Past naming, into a new comparison's cards screen; answers the decision's id."""
    field = driver.wait_for("the naming screen", lambda: driver.find("input[name=name]"))[0]
    type_into(driver, field, "Ada Lovelace")
    click(driver, button(driver, "Continue"))
    click(driver, button(driver, "+ New comparison"))
    name = driver.wait_for("the new-comparison field",
                           lambda: driver.find('input[placeholder="What are you comparing?"]'))[0]
    type_into(driver, name, "Timber\ue007")
    wait_text(driver, "button.decision-name", "Timber", "the cards screen of the new comparison")
    rows = invoke(driver, "list_decisions").get("ok") or []
    expect_eq([r["name"] for r in rows], ["Timber"], "one comparison made")
    return rows[0]["id"]


def check_cards(driver, root):
    decision = open_decision(driver)
    SHOTS["decision"] = decision
    for title in TITLES:
        answer = invoke(driver, "add_candidate", {"decision": decision, "title": title})
        expect("ok" in answer, f"add_candidate {title!r} answered {answer}")
    # The page reads the decision afresh on loading, as it does at every start.
    driver.call("POST", "/refresh", {})
    wait_text(driver, ".toolbar .muted", "4 candidates", "the count of four candidates")
    expect_eq(sorted(text_of(driver, ".card h3")), TITLES, "the four cards")
    shot(driver, "01-cards")


def status_line(driver):
    lines = text_of(driver, ".status-line")
    return lines[0] if lines else None


def check_judged_to_a_total_order(driver, root):
    tab(driver, "A/B")
    wait_text(driver, "h2", "Which would you choose?", "the first question")
    shot(driver, "02-ab")
    # Always the title first in the alphabet, so the answers agree with one order and no
    # cross-check can find a contradiction.
    for n in range(12):
        if driver.find(".ab-done"):
            break
        before = status_line(driver)
        a, b = text_of(driver, ".side-card h3")[:2]
        keys(driver, ARROW_LEFT if a < b else ARROW_RIGHT)
        driver.wait_for(f"answer {n + 1} to land",
                        lambda: driver.find(".ab-done") or status_line(driver) != before)
    wait_text(driver, ".ab-done h2", "The ranking is complete.", "the end screen")
    shot(driver, "03-ab-done")
    tab(driver, "Rank")
    wait_text(driver, ".rank-toolbar span", "Complete", "the total order's status")
    expect_eq(text_of(driver, ".rank-label"), ["1", "2", "3", "4"], "four settled positions")
    expect_eq(text_of(driver, ".rank-member .member-name"), TITLES, "the order the answers gave")
    shot(driver, "04-rank")


def check_undo_seen_in_history(driver, root):
    view = invoke(driver, "decision_view", {"decision": SHOTS["decision"]}).get("ok") or {}
    direct = view.get("ranking", {}).get("stats", {}).get("direct_relations")
    keys(driver, (CONTROL, "z"))
    driver.wait_for("the undo to land", lambda: "Complete" not in text_of(driver, ".rank-toolbar span"))
    after = invoke(driver, "decision_view", {"decision": SHOTS["decision"]}).get("ok") or {}
    expect_eq(after.get("ranking", {}).get("stats", {}).get("direct_relations"), direct - 1,
              "one judgement fewer")
    shot(driver, "05-rank-after-undo")
    tab(driver, "History")
    state = wait_text(driver, ".history-entry .history-state", "undone", "the undone step")
    expect(state, "an undone mark")
    marks = text_of(driver, ".history-entry .history-state")
    expect_eq(marks, ["undone"], "exactly one step undone")
    newest = driver.find(".history-entry")[0]
    expect("undone" in driver.call("GET", f"/element/{newest}/property/className"),
           "the newest step is the undone one")
    shot(driver, "06-history")


CHECKS = [
    ("four candidates are on the cards screen", check_cards),
    ("the A/B keys judge them to a total order on the ranking screen", check_judged_to_a_total_order),
    ("Ctrl-Z takes one judgement back and the history shows it undone", check_undo_seen_in_history),
]


def main():
    for i, arg in enumerate(sys.argv):
        if arg == "--artifacts" and i + 1 < len(sys.argv):
            SHOTS["folder"] = sys.argv[i + 1]
    return run(CHECKS)


if __name__ == "__main__":
    sys.exit(main())
