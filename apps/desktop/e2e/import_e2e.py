#!/usr/bin/env python3
"""Importing in the real window: a folder of two pictures and a PDF dropped on the window
opens the add-candidates dialog, becomes three candidates and reports it in the notice; the
Files rail lists the PDF's passages; moving one to another candidate is undone by Ctrl-Z.
A folder of 200 pictures with text and 20 PDFs imports with the text recogniser while the
page's own timer keeps ticking and another command is answered. Keeps a screenshot of the
dialog, the report and the panel in the artifacts folder."""

import json
import os
import struct
import sys
import zlib

from harness import artifacts, click, Failed, expect, expect_eq, invoke, restart, run, screenshot, wait_text, write_png

DECISION = {}

PARAGRAPHS = [
    ["Halworth has a walled garden and a south-facing", "terrace that catches the evening light."],
    ["Bexmoor sits by the river, ten minutes from", "the station, with a new roof."],
]


def shot(driver, name):
    screenshot(driver, artifacts(), name)


def text_of(driver, el):
    return driver.call("GET", f"/element/{el}/text")


def answered(result, what):
    if "error" in result:
        raise Failed(f"{what}: {result['error']}")
    return result["ok"]


# ---------------------------------------------------------------- fixtures


# Capitals and digits, five columns by seven rows each.
GLYPHS = {
    "A": "01110100011000111111100011000110001", "B": "11110100011000111110100011000111110",
    "E": "11111100001000011110100001000011111", "H": "10001100011000111111100011000110001",
    "M": "10001110111010110001100011000110001", "N": "10001110011010110011100011000110001",
    "O": "01110100011000110001100011000101110", "R": "11110100011000111110101001001010001",
    "S": "01111100001000001110000010000111110", "T": "11111001000010000100001000010000100",
    "U": "10001100011000110001100011000101110", " ": "0" * 35,
    "0": "01110100011001110101110011000101110", "1": "00100011000010000100001000010001110",
    "2": "01110100010000100010001000100011111", "3": "11110000010000101110000010000111110",
    "4": "00010001100101010010111110001000010", "5": "11111100001111000001000011000101110",
    "6": "00110010001000011110100011000101110", "7": "11111000010001000100010000100001000",
    "8": "01110100011000101110100011000101110", "9": "01110100011000101111000010001001100",
}


def write_text_png(path, words, scale=4):
    """Black capitals on white, big enough for the recogniser to read."""
    pad = 3 * scale
    w = pad * 2 + len(words) * 6 * scale
    h = pad * 2 + 7 * scale
    rows = []
    for y in range(h):
        row = bytearray(b"\xff" * w)
        gy = (y - pad) // scale
        if 0 <= y - pad < 7 * scale:
            for i, ch in enumerate(words):
                glyph = GLYPHS[ch]
                for gx in range(5):
                    if glyph[gy * 5 + gx] == "1":
                        x0 = pad + (i * 6 + gx) * scale
                        row[x0:x0 + scale] = b"\x00" * scale
        rows.append(b"\x00" + bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def write_pdf(path, paragraphs=None):
    """One page of text in Helvetica, its paragraphs apart by a blank line's height."""
    shown, y = [], 740
    for paragraph in paragraphs or PARAGRAPHS:
        for line in paragraph:
            shown.append(f"BT /F1 12 Tf 72 {y} Td ({line}) Tj ET")
            y -= 16
        y -= 48
    content = "\n".join(shown).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def houses(root):
    folder = os.path.join(root, "Houses")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "Halworth.png"), (200, 80, 60))
    write_png(os.path.join(folder, "Bexmoor.png"), (60, 120, 200))
    write_pdf(os.path.join(folder, "Survey.pdf"))
    return folder


def stack(root):
    folder = os.path.join(root, "Stack")
    os.makedirs(folder, exist_ok=True)
    for n in range(200):
        write_text_png(os.path.join(folder, f"house-{n:03}.png"), f"HOUSE NUMBER {n} ON A STREET")
    for n in range(20):
        write_pdf(os.path.join(folder, f"survey-{n:02}.pdf"),
                  [[f"Survey {n} of the houses on the street,", "with the roof and the garden."]])
    return folder


# ---------------------------------------------------------------- checks


def check_a_workspace_with_a_comparison(driver, root):
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "naming")
    made = invoke(driver, "create_decision", {"name": "Houses"})
    if "error" in made:
        raise Failed(f"no comparison could be made: {made['error']}")
    DECISION["id"] = made["ok"]["id"]
    restart(driver)
    wait_text(driver, "[role=tab]", "Cards", "the working shell")


def check_a_dropped_folder_becomes_candidates(driver, root):
    folder = houses(root)
    drop = json.dumps({"type": "drop", "paths": [folder]})
    answered(invoke(driver, "probe_emit", {"event": "drag_drop", "payload": drop}), "the drop")
    wait_text(driver, "[role=dialog] h2", "Add candidates", "the import dialog")
    driver.wait_for("the dropped folder as the source", lambda: any(
        driver.call("GET", f"/element/{el}/property/textContent") == "Houses"
        for el in driver.find("[role=dialog] .source-name")))
    # A folder without subfolders settles its own layout: each file is a candidate.
    driver.wait_for("Each file preselected", lambda: any(
        text_of(driver, c).startswith("Each file")
        for c in driver.find("[role=dialog] .choice[aria-pressed=true]")))
    shot(driver, "01-dialog")
    add = wait_text(driver, "[role=dialog] button.primary", "Add candidates", "the start button")
    driver.wait_for("the start button to be enabled",
                    lambda: driver.call("GET", f"/element/{add}/enabled"))
    click(driver, add)
    wait_text(driver, ".notice", "3 added", "the import's notice")
    expect(not driver.find("[role=dialog]"), "the dialog closed")
    view = answered(invoke(driver, "decision_view", {"decision": DECISION["id"]}), "the view")
    expect_eq(sorted(c["title"] for c in view["candidates"]), ["Bexmoor", "Halworth", "Survey"],
              "the candidates")
    shot(driver, "02-report")


def holders_of(driver, text):
    for row in driver.find(".block-row"):
        button = driver.call("POST", f"/element/{row}/element",
                             {"using": "css selector", "value": ".block-text"})
        if text_of(driver, next(iter(button.values()))) == text:
            holders = driver.call("POST", f"/element/{row}/element",
                                  {"using": "css selector", "value": ".block-holders"})
            # Holders are listed in the order of their ids, which the import drew at random.
            return sorted(text_of(driver, next(iter(holders.values()))).split(", "))
    return None


def check_the_panel_moves_a_passage_and_undo_puts_it_back(driver, root):
    click(driver, driver.wait_for("the rail's toggle", lambda: driver.find('[title="Show files"]'))[0])
    wait_text(driver, ".document-name", "Survey.pdf", "the PDF in the documents panel")
    rows = driver.wait_for("the PDF's passages", lambda: driver.find(".block-row .block-text"))
    first = text_of(driver, rows[0])
    expect("Halworth" in first, f"the first passage reads {first!r}")
    expect_eq(holders_of(driver, first), ["Survey"], "the passage's holder after the import")
    shot(driver, "03-panel")

    click(driver, rows[0])
    head = driver.wait_for("the holder toggles",
                           lambda: driver.find(".block-row.focused .belongs-head"))[0]
    click(driver, head)
    boxes = driver.wait_for("the candidates to move it to",
                            lambda: driver.find(".block-row.focused .belongs-body label"))
    labels = {text_of(driver, b): b for b in boxes}
    click(driver, labels["Halworth"])
    driver.wait_for("Halworth to hold it too",
                    lambda: holders_of(driver, first) == ["Halworth", "Survey"])
    boxes = driver.find(".block-row.focused .belongs-body label")
    click(driver, {text_of(driver, b): b for b in boxes}["Survey"])
    driver.wait_for("the passage to move to Halworth", lambda: holders_of(driver, first) == ["Halworth"])
    shot(driver, "04-moved")

    # Ctrl-Z on the page, not in a field: the last move is undone.
    driver.script("document.activeElement && document.activeElement.blur();")
    keys = [{"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": "z"},
            {"type": "keyUp", "value": "z"}, {"type": "keyUp", "value": "\ue009"}]
    driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": keys}]})
    driver.call("DELETE", "/actions")
    driver.wait_for("the move to be undone",
                    lambda: holders_of(driver, first) == ["Halworth", "Survey"])
    blocks = answered(invoke(driver, "document_blocks", {
        "decision": DECISION["id"], "document": os.path.join(root, "Houses", "Survey.pdf")}),
        "the blocks")
    owners = [o["candidate"] for o in blocks[0]["owners"]]
    expect_eq(len(owners), 2, "holders after one undo")
    shot(driver, "05-undone")


# Started from the page; its answer, a page-side timer and a second command are watched
# from the page too, so nothing here waits on the window while the import runs.
START_IMPORT = """
const [decision, path] = arguments;
const w = window.__load = { ticks: 0, done: null, other: null };
w.timer = setInterval(() => { w.ticks += 1; }, 20);
window.__PARIMONDE__.invoke("ingest_folder", {
  decision, path, plan: { layout: "flat", text: "candidates" }, ocrImages: true,
}).then((ok) => { w.done = { ok: ok.report }; }, (e) => { w.done = { error: e.sentence }; });
window.__PARIMONDE__.invoke("decision_view", { decision }).then(
  () => { w.other = { answered: true, importDone: w.done !== null }; },
  (e) => { w.other = { error: e.sentence }; });
"""


def check_a_large_import_leaves_the_window_answering(driver, root):
    folder = stack(root)
    driver.script(START_IMPORT, DECISION["id"], folder)
    load = lambda: driver.script("return window.__load;")
    other = driver.wait_for("the second command's answer", lambda: load()["other"])
    expect(other.get("answered"), f"the second command: {other}")
    first = load()
    if first["done"] is None:
        # The page's own timer keeps ticking while the import still runs.
        driver.wait_for("the page's timer to tick on",
                        lambda: load()["ticks"] >= first["ticks"] + 10 or load()["done"])
        now = load()
        expect(now["ticks"] >= first["ticks"] + 10, f"the timer stood still: {first} then {now}")
    expect(not other["importDone"], "the second command waited for the import to end")
    done = driver.wait_for("the import's answer", lambda: load()["done"], timeout=240)
    driver.script("clearInterval(window.__load.timer);")
    expect("ok" in done, f"the import: {done}")
    expect_eq(done["ok"]["created"], 220, "candidates made of the large folder")


CHECKS = [
    ("a workspace with one comparison", check_a_workspace_with_a_comparison),
    ("a dropped folder of pictures and a PDF becomes three candidates",
     check_a_dropped_folder_becomes_candidates),
    ("the documents panel moves a passage and Ctrl-Z puts it back",
     check_the_panel_moves_a_passage_and_undo_puts_it_back),
    ("a folder of 200 pictures with text and 20 PDFs imports while the window answers",
     check_a_large_import_leaves_the_window_answering),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
