#!/usr/bin/env python3
"""The window as a first real use meets it: a table imported through the dialog says what
it added; under blind a pair of table rows shows no name; after a click on the Blind box the
left arrow still answers; the goal's help opens inside the window; a Word heading is drawn
as a heading; Blink in Zoom draws both pictures. Keeps a screenshot of each screen."""

import json
import os
import sys
import zipfile

from harness import (answered, artifacts, click, click_text, expect, expect_eq, invoke, restart, run,
                     screenshot, wait_text, write_png)

DECISION = {}
NAMES = ["Halworth", "Bexmoor", "Marchbank"]


def shot(driver, name):
    screenshot(driver, artifacts(), name)


def keys(driver, *values):
    down = [{"type": "keyDown", "value": v} for v in values]
    up = [{"type": "keyUp", "value": v} for v in reversed(values)]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": down + up}]})
    driver.call("DELETE", "/actions")


def view(driver, decision):
    return answered(invoke(driver, "decision_view", {"decision": decision}), "the view")


# ---------------------------------------------------------------- fixtures


def write_docx(path, paragraphs):
    """A Word file of (style or None, text) paragraphs."""
    def para(style, text):
        props = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
        return f"<w:p>{props}<w:r><w:t>{text}</w:t></w:r></w:p>"
    body = "".join(para(s, t) for s, t in paragraphs)
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
                   "</Relationships>")
        z.writestr("word/document.xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><w:document {ns}><w:body>{body}</w:body></w:document>')


# ---------------------------------------------------------------- checks


def check_a_workspace(driver, root):
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "naming")
    DECISION["houses"] = answered(invoke(driver, "create_decision", {"name": "Houses"}), "made")["id"]
    restart(driver)
    wait_text(driver, "[role=tab]", "Cards", "the working shell")


def check_a_table_import_says_what_it_added(driver, root):
    table = os.path.join(root, "houses.csv")
    with open(table, "w") as f:
        f.write("Name,Beds,Garden\n")
        for i, name in enumerate(NAMES):
            f.write(f"{name},{i + 2},{name} has a garden\n")
    drop = json.dumps({"type": "drop", "paths": [table]})
    answered(invoke(driver, "probe_emit", {"event": "drag_drop", "payload": drop}), "the drop")
    wait_text(driver, "[role=dialog] h2", "Add candidates", "the import dialog")
    driver.wait_for("the table's fields", lambda: driver.script(
        "const s = document.querySelector('[role=dialog] select');"
        "return !!s && [...s.options].some((o) => o.value === 'Name');"))
    # The list is chosen from by script: its native menu would hold the window's input.
    driver.script("""
      const s = document.querySelector('[role=dialog] select');
      s.value = 'Name';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    """)
    add = wait_text(driver, "[role=dialog] button.primary", "Add candidates", "the start button")
    driver.wait_for("the start button to be enabled",
                    lambda: driver.call("GET", f"/element/{add}/enabled"))
    shot(driver, "01-table-dialog")
    click(driver, add)
    wait_text(driver, ".notice", "3 added", "the table import's notice")
    titles = sorted(c["title"] for c in view(driver, DECISION["houses"])["candidates"])
    expect_eq(titles, sorted(NAMES), "the table's candidates")
    shot(driver, "02-table-notice")


SIDES = "return [...document.querySelectorAll('.side-card')].map((s) => s.innerText);"


def check_blind_table_rows_show_no_name(driver, root):
    click_text(driver, "[role=tab]", "A/B")
    driver.wait_for("the pair", lambda: len(driver.script(SIDES)) == 2)
    box = driver.find(".blind-switch input")[0]
    click(driver, box)
    driver.wait_for("blind on", lambda: driver.call("GET", f"/element/{box}/selected"))
    sides = driver.wait_for("the blind pair", lambda: (
        lambda t: t if len(t) == 2 and all("Option" in s for s in t) else None)(driver.script(SIDES)))
    for text in sides:
        for name in NAMES:
            expect(name.lower() not in text.lower(), f"a blind side shows {name!r}: {text!r}")
        expect("garden" in text, f"the material stays: {text!r}")
    shot(driver, "03-blind-table-rows")


def check_left_arrow_after_clicking_blind(driver, root):
    active = driver.script("return document.activeElement && document.activeElement.closest('.blind-switch') !== null;")
    expect(active, "the Blind box holds the focus after its click")
    before = view(driver, DECISION["houses"])["ranking"]["stats"]["direct_relations"]
    keys(driver, "\ue012")  # ArrowLeft
    driver.wait_for("the answer recorded", lambda: view(
        driver, DECISION["houses"])["ranking"]["stats"]["direct_relations"] == before + 1)
    shot(driver, "04-answered-after-blind-click")
    box = driver.find(".blind-switch input")[0]
    click(driver, box)
    driver.wait_for("blind off", lambda: not driver.call("GET", f"/element/{box}/selected"))


TIP = """
const tip = document.querySelector('[role=tooltip]');
if (!tip) return null;
const r = tip.getBoundingClientRect();
return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height,
         inner: window.innerHeight, width: window.innerWidth };
"""


def check_goal_help_inside_the_window(driver, root):
    mark = driver.wait_for("the goal's help", lambda: driver.find('[aria-label="What each goal does"]'))[0]
    click(driver, mark)
    tip = driver.wait_for("the goal's help open", lambda: driver.script(TIP))
    expect(tip["height"] > 40, f"the help has room: {tip}")
    expect(tip["top"] >= 0 and tip["bottom"] <= tip["inner"], f"the help leaves the window: {tip}")
    expect(tip["left"] >= 0 and tip["right"] <= tip["width"], f"the help leaves the window: {tip}")
    shot(driver, "05-goal-help")
    # A press anywhere else unpins it; the pointer and the focus leave the mark with it.
    bar = driver.find(".bottom-bar")[0]
    driver.call("POST", "/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "origin": {"element-6066-11e4-a52e-4f735466cecf": bar},
                     "x": 0, "y": 0},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    driver.call("DELETE", "/actions")
    driver.script("document.activeElement && document.activeElement.blur();")
    driver.wait_for("the help closed", lambda: driver.script(TIP) is None)


def check_a_word_heading_is_drawn_as_a_heading(driver, root):
    folder = os.path.join(root, "Rooms")
    os.makedirs(folder)
    write_docx(os.path.join(folder, "Survey.docx"), [
        ("Heading1", "Survey of the house"), ("Heading2", "Kitchen"),
        (None, "New units and a stone floor."), ("Heading2", "Garden"), (None, "South facing."),
    ])
    answered(invoke(driver, "ingest_folder", {
        "decision": DECISION["houses"], "path": folder,
        "plan": {"layout": "flat", "text": "candidates"}, "ocrImages": False}), "the import")
    driver.call("POST", "/refresh", {})  # the page learns of a change it did not make itself
    click_text(driver, "[role=tab]", "Cards")
    heads = driver.wait_for("the headings drawn", lambda: driver.script(
        "return [...document.querySelectorAll('.content-heading')].map((h) => h.textContent);"))
    expect("Kitchen" in heads and "Garden" in heads, f"headings drawn: {heads}")
    texts = driver.script("return [...document.querySelectorAll('.content')].map((c) => c.innerText);")
    expect(not any("#" in t for t in texts), f"a heading's marks are shown: {texts}")
    driver.script("document.querySelector('.content-heading').scrollIntoView({ block: 'center' });")
    shot(driver, "06-word-heading")


BLINKING = """
const img = document.querySelector('.picture-panes.blinking img.picture');
if (!img) return null;
const r = img.getBoundingClientRect();
return { src: img.getAttribute('src'), width: r.width, height: r.height, loaded: img.complete && img.naturalWidth > 0 };
"""


def check_blink_in_zoom_draws_both_pictures(driver, root):
    folder = os.path.join(root, "Chairs")
    os.makedirs(folder)
    write_png(os.path.join(folder, "oak.png"), (160, 110, 60), 640, 480)
    write_png(os.path.join(folder, "pine.png"), (230, 210, 150), 640, 480)
    made = answered(invoke(driver, "create_decision", {"name": "Chairs"}), "made")["id"]
    answered(invoke(driver, "ingest_folder", {
        "decision": made, "path": folder,
        "plan": {"layout": "flat", "text": "candidates"}, "ocrImages": False}), "the import")
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", "Chairs")
    click_text(driver, "[role=tab]", "A/B")
    driver.wait_for("both pictures loaded", lambda: driver.script(
        "const p = [...document.querySelectorAll('img.picture')];"
        "return p.length === 2 && p.every((i) => i.complete && i.naturalWidth > 0);"))
    click_text(driver, ".image-comparator .segmented button", "Zoom")
    click_text(driver, ".image-comparator button.steady", "Blink")
    drawn = {}

    def both_drawn():
        seen = driver.script(BLINKING)
        if seen and seen["loaded"] and seen["width"] > 0 and seen["height"] > 0:
            drawn[seen["src"]] = (seen["width"], seen["height"])
            if len(drawn) == 1:
                shot(driver, "07-blink-in-zoom")
        return len(drawn) == 2
    driver.wait_for("both pictures drawn while blinking in Zoom", both_drawn, timeout=30)
    for src, size in drawn.items():
        expect_eq(size, (640.0, 480.0), f"the size of {src} at 100%")


INSPECTOR = """
const bar = document.querySelector('.inspector-bar');
if (!bar) return null;
const title = bar.querySelector('.inspector-title').getBoundingClientRect();
const atTitle = document.elementFromPoint(title.left + 4, title.top + title.height / 2);
const buttons = [...bar.querySelectorAll('button')].map((b) => {
  const s = getComputedStyle(b);
  const r = b.getBoundingClientRect();
  return { text: b.textContent.trim(), color: s.color, background: s.backgroundColor,
           on: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b };
});
return { titleOnTop: !!atTitle && atTitle.closest('.inspector-title') !== null, left: title.left, buttons };
"""


def lightness(css, over=0.0):
    """0 for black to 1 for white, of "rgb(…)" or "rgba(…)" laid over a ground this light."""
    parts = [float(x) for x in css[css.index("(") + 1:css.index(")")].split(",")]
    alpha = parts[3] if len(parts) == 4 else 1.0
    own = sum(parts[:3]) / (3 * 255)
    return alpha * own + (1 - alpha) * over


def check_the_inspector_can_be_read(driver, root):
    click_text(driver, ".image-comparator button.steady", "Blink")  # stops it
    driver.wait_for("two panes again", lambda: len(driver.find(".picture-pane")) == 2)
    click(driver, driver.find(".picture-pane button.expand")[0])
    seen = driver.wait_for("the inspector", lambda: driver.script(INSPECTOR))
    expect(seen["titleOnTop"], f"the inspector's title is covered: {seen}")
    for b in seen["buttons"]:
        expect(b["on"], f"{b['text']} is covered: {seen}")
        text, ground = lightness(b["color"]), lightness(b["background"], over=0.1)
        expect(abs(text - ground) > 0.4, f"{b['text']} cannot be read: {b}")
    shot(driver, "08-inspector")
    click_text(driver, ".inspector-bar button", "Close")
    driver.wait_for("the inspector closed", lambda: not driver.find(".inspector"))


CHECKS = [
    ("a workspace with one comparison", check_a_workspace),
    ("a table imported through the dialog says what it added", check_a_table_import_says_what_it_added),
    ("under blind a pair of table rows shows no name", check_blind_table_rows_show_no_name),
    ("the left arrow answers after a click on the Blind box", check_left_arrow_after_clicking_blind),
    ("the goal's help opens inside the window", check_goal_help_inside_the_window),
    ("a Word heading is drawn as a heading", check_a_word_heading_is_drawn_as_a_heading),
    ("Blink in Zoom draws both pictures", check_blink_in_zoom_draws_both_pictures),
    ("the picture inspector's title and buttons can be seen and read", check_the_inspector_can_be_read),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
