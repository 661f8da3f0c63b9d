#!/usr/bin/env python3
"""The page's frame in the real window: the naming screen of a first start, the name kept
across a restart, and a comparison made, renamed, archived and restored from the sidebar.
Keeps a screenshot of each state in the artifacts folder."""

import sys

from harness import (artifacts, click, Failed, expect, expect_eq, invoke, restart, run, screenshot,
                     type_into, wait_text)



def shot(driver, name):
    screenshot(driver, artifacts(), name)


def double_click(driver, el):
    press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    driver.call("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "origin": {"element-6066-11e4-a52e-4f735466cecf": el},
                     "x": 0, "y": 0}] + press + press,
    }]})
    driver.call("DELETE", "/actions")


def button(driver, text, what=None):
    return wait_text(driver, "button", text, what or f"the button {text!r}")


def titled(driver, title):
    return driver.wait_for(f"the element titled {title!r}",
                           lambda: driver.find(f'[title="{title}"]'))[0]


def check_first_start_asks_for_a_name(driver, root):
    wait_text(driver, "h1", "What should we call you?", "the naming screen")
    field = driver.find("input[name=name]")[0]
    expect_eq(driver.call("GET", f"/element/{field}/property/placeholder"), "Your name",
              "placeholder")
    active = driver.call("GET", "/element/active")
    expect_eq(next(iter(active.values())), field, "the field has the focus")
    shot(driver, "01-naming")
    type_into(driver, field, "  Grace Hopper ")
    click(driver, button(driver, "Continue"))
    driver.wait_for("the naming screen to give way", lambda: not driver.find("input[name=name]"))
    # A first start has no comparison yet: the empty workspace asks what is compared.
    wait_text(driver, "h1", "What are you comparing?", "the empty workspace")
    shot(driver, "02-empty-workspace")


def check_name_kept_across_a_restart(driver, root):
    restart(driver)
    # Past the opening line the frame shows the workspace (or why it could not open it),
    # never the naming screen again.
    driver.wait_for("the page past its opening line",
                    lambda: driver.find('[title="Settings"]') or driver.find("[role=alert]"))
    expect(not driver.find("input[name=name]"), "the naming screen came back")
    answer = invoke(driver, "this_instance")
    expect_eq(answer.get("ok", {}).get("name"), "Grace Hopper", "the kept name")
    shot(driver, "03-after-restart")
    if driver.find('[title="Settings"]'):
        click(driver, titled(driver, "Settings"))
        field = driver.wait_for("the name field of Settings",
                                lambda: driver.find('input[aria-label="Your name"]'))[0]
        expect_eq(driver.call("GET", f"/element/{field}/property/value"), "Grace Hopper",
                  "the name on the Settings page")
        shot(driver, "04-settings")


def row_titled(driver, name):
    return titled(driver, f"{name} (double-click to rename)")


def check_sidebar_round(driver, root):
    listed = invoke(driver, "list_decisions")
    if "error" in listed and "not found" in listed["error"]:
        print("SKIP the sidebar round: the router has no decision-list commands yet", flush=True)
        return
    click(driver, button(driver, "+ New comparison"))
    field = driver.wait_for("the new-comparison field",
                            lambda: driver.find('input[placeholder="What are you comparing?"]'))[0]
    type_into(driver, field, "Chairs\ue007")  # Enter
    row = row_titled(driver, "Chairs")
    wait_text(driver, "[role=tab]", "Cards", "the working shell")
    shot(driver, "05-new-comparison")
    answer = invoke(driver, "list_decisions")
    expect_eq([r["name"] for r in answer.get("ok", [])], ["Chairs"], "one comparison made")

    double_click(driver, row)
    rename = driver.wait_for("the rename field",
                             lambda: driver.find('input[aria-label="Rename comparison"]'))[0]
    # The field opens with its text selected, so typing replaces it (a WebDriver clear
    # would also leave the field, which commits it).
    type_into(driver, rename, "Dining chairs\ue007")
    row_titled(driver, "Dining chairs")
    shot(driver, "06-renamed")

    click(driver, titled(driver, "Put this comparison away"))
    wait_text(driver, "button", "Show archived (1)", "the archived toggle")
    wait_text(driver, "p.archived-line button", "Restore", "the archived line")
    shot(driver, "07-archived")
    click(driver, button(driver, "Restore"))
    driver.wait_for("the archived toggle to go",
                    lambda: not any(driver.call("GET", f"/element/{b}/text").startswith("Show archived")
                                    for b in driver.find("button")))
    row_titled(driver, "Dining chairs")
    answer = invoke(driver, "list_decisions")
    rows = answer.get("ok")
    if not rows:
        raise Failed(f"list_decisions answered {answer}")
    expect_eq([(r["name"], r["archived"]) for r in rows], [("Dining chairs", False)], "restored")
    shot(driver, "08-restored")


CHECKS = [
    ("a first start shows the naming screen and takes a name", check_first_start_asks_for_a_name),
    ("the name is kept across a restart", check_name_kept_across_a_restart),
    ("a comparison is made, renamed, archived and restored from the sidebar", check_sidebar_round),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
