#!/usr/bin/env python3
"""Reading a document into candidates in the real window: a Markdown document dropped on the
window is read, its prune opens with one candidate a subheading, one is removed and one the
reading missed is added, the document is read into them, the cards show them, and Ctrl-Z
takes the reading back step by step. Keeps screenshots of the prune and of the cards in the
artifacts folder."""

import json
import os
import sys

from harness import (artifacts, click, Failed, expect, expect_eq, invoke, restart, run, screenshot,
                     type_into, wait_text)

DECISION = {}

SHOPS = """# Shops on the high street

Three shops we walked past last week, all open six days a week.

## Halworth

Halworth sells bread and cakes and opens late on Fridays.

## Bexmoor

Bexmoor sells fish and shuts on Sundays.

## Parking

Parking is free after six in the evening behind the church.
"""


def shot(driver, name):
    screenshot(driver, artifacts(), name)


def text_of(driver, el):
    return driver.call("GET", f"/element/{el}/text")


def inside(driver, el, css):
    found = driver.call("POST", f"/element/{el}/elements", {"using": "css selector", "value": css})
    return [next(iter(e.values())) for e in found]


def answered(result, what):
    if "error" in result:
        raise Failed(f"{what}: {result['error']}")
    return result["ok"]


def titles(driver):
    view = answered(invoke(driver, "decision_view", {"decision": DECISION["id"]}), "the view")
    return sorted(c["title"] for c in view["candidates"])


def undo(driver):
    # Ctrl-Z on the page, not in a field.
    driver.script("document.activeElement && document.activeElement.blur();")
    keys = [{"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "z"},
            {"type": "keyUp", "value": "z"}, {"type": "keyUp", "value": "\ue009"}]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": keys}]})
    driver.call("DELETE", "/actions")


def check_a_workspace_with_a_comparison(driver, root):
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "naming")
    made = answered(invoke(driver, "create_decision", {"name": "Shops"}), "a comparison")
    DECISION["id"] = made["id"]
    restart(driver)
    wait_text(driver, "[role=tab]", "Cards", "the working shell")


def check_a_dropped_document_is_pruned_and_read(driver, root):
    document = os.path.join(root, "shops.md")
    with open(document, "w") as f:
        f.write(SHOPS)
    DECISION["document"] = document
    drop = json.dumps({"type": "drop", "paths": [document]})
    answered(invoke(driver, "probe_emit", {"event": "drag_drop", "payload": drop}), "the drop")
    wait_text(driver, "[role=dialog] h2", "Add candidates", "the import dialog")
    start = wait_text(driver, "[role=dialog] button.primary", "Add candidates", "the start button")
    driver.wait_for("the start button to be enabled",
                    lambda: driver.call("GET", f"/element/{start}/enabled"))
    click(driver, start)

    wait_text(driver, ".prune h2", "3 candidates in shops.md", "the prune")
    rows = {text_of(driver, inside(driver, r, ".prune-title")[0]): r for r in driver.find(".prune-row")}
    expect_eq(sorted(rows), ["Bexmoor", "Halworth", "Parking"], "the proposed candidates")
    click(driver, inside(driver, rows["Parking"], "button")[0])
    driver.wait_for("Parking among the removed", lambda: any(
        text_of(driver, h).startswith("1 removed") for h in driver.find(".prune-group h3")))

    box = driver.find(".prune-add input")[0]
    type_into(driver, box, "Marchbank")
    click(driver, wait_text(driver, ".prune-add button", "Add", "the add button"))
    wait_text(driver, ".prune-added .prune-title", "Marchbank", "the added name")
    main = wait_text(driver, ".prune button.primary", "Read the document into 3 candidates",
                     "the main button")
    shot(driver, "01-prune")

    click(driver, main)
    wait_text(driver, ".notice", "Read 3 candidates out of the document", "the keep's notice")
    expect(not driver.find(".prune"), "the prune closed")
    driver.wait_for("the three cards", lambda: sorted(
        text_of(driver, h) for h in driver.find("article.card:not(.placeholder) h3")) ==
        ["Bexmoor", "Halworth", "Marchbank"])
    expect_eq(titles(driver), ["Bexmoor", "Halworth", "Marchbank"], "the candidates")
    blocks = answered(invoke(driver, "document_blocks", {
        "decision": DECISION["id"], "document": document}), "the blocks")
    expect(any(b["owners"] for b in blocks), f"the document's passages are held: {blocks}")
    shot(driver, "02-cards")


def check_undo_takes_the_reading_back(driver, root):
    undo(driver)
    driver.wait_for("the passages to be undone", lambda: answered(invoke(driver, "document_blocks", {
        "decision": DECISION["id"], "document": DECISION["document"]}), "the blocks") == [])
    expect_eq(titles(driver), ["Bexmoor", "Halworth", "Marchbank"], "candidates after one undo")
    undo(driver)
    driver.wait_for("the candidates to be undone", lambda: titles(driver) == [])
    driver.wait_for("the cards to go", lambda: not driver.find("article.card:not(.placeholder)"))
    shot(driver, "03-undone")


CHECKS = [
    ("a workspace with one comparison", check_a_workspace_with_a_comparison),
    ("a dropped Markdown document is pruned and read into candidates",
     check_a_dropped_document_is_pruned_and_read),
    ("Ctrl-Z takes the reading back, then the candidates", check_undo_takes_the_reading_back),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
