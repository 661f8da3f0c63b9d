#!/usr/bin/env python3
"""The exports in the real window: a PDF of the report rendered, saved where the save dialog
said and read back by pdfinfo; the available originals of a decision with one file gone,
confirmed, saved and read back as a ZIP; a history of one step saved from the history
screen. The test build answers the save and confirmation dialogs (answer_next_dialog).
Keeps a screenshot of each step in the artifacts folder."""

import json
import os
import struct
import subprocess
import sys
import zipfile
import zlib

from harness import Failed, artifacts, expect, expect_eq, invoke, run, screenshot, wait_text

STATE = {}


def shot(driver, name):
    screenshot(driver, artifacts(), name)


def answered(result, what):
    if "error" in result:
        raise Failed(f"{what}: {result['error']}")
    return result["ok"]


def png(path, rgb):
    """A 4x4 picture of one colour."""
    raw = b"".join(b"\x00" + bytes(rgb) * 4 for _ in range(4))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


CLICK_TEXT = """
const [css, text, prefix] = arguments;
const el = [...document.querySelectorAll(css)].find((e) =>
  prefix ? e.textContent.trim().startsWith(text) : e.textContent.trim() === text);
if (!el || el.disabled) return false;
el.click();
return true;
"""


def click_text(driver, css, text, prefix=False):
    driver.wait_for(f"{text!r} in {css}", lambda: driver.script(CLICK_TEXT, css, text, prefix))


def answer_next(driver, service, answer):
    answered(invoke(driver, "answer_next_dialog", {"service": service, "answer": json.dumps(answer)}),
             f"queueing the answer of {service}")


def notice(driver, want, what):
    return wait_text(driver, "p.notice", want, what, timeout=120)


def open_decision(driver, name):
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", name, prefix=True)


def check_setup(driver, root):
    material = os.path.join(root, "chairs")
    os.makedirs(material)
    png(os.path.join(material, "Oak.png"), (200, 120, 40))
    png(os.path.join(material, "Elm.png"), (40, 120, 200))
    out = os.path.join(root, "saved")
    os.makedirs(out)
    STATE.update(material=material, out=out)
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "naming")
    made = answered(invoke(driver, "create_decision", {"name": "Chairs"}), "create_decision")
    decision = made["id"]
    answered(invoke(driver, "ingest_folder", {
        "decision": decision, "path": material,
        "plan": {"layout": "flat", "text": "candidates"}, "ocrImages": False}), "ingest_folder")
    view = answered(invoke(driver, "decision_view", {"decision": decision}), "the view")
    ids = {c["title"]: c["id"] for c in view["candidates"]}
    answered(invoke(driver, "record_choice", {
        "decision": decision, "left": ids["Oak"], "right": ids["Elm"], "winner": ids["Oak"],
        "blind": False, "inPlace": False}), "a judgement")
    single = answered(invoke(driver, "create_decision", {"name": "Single"}), "create_decision")
    answered(invoke(driver, "add_candidate", {"decision": single["id"], "title": "Only"}), "add")
    STATE.update(decision=decision)


def check_pdf(driver, root):
    open_decision(driver, "Chairs")
    click_text(driver, "[role=tab]", "Rank")
    wait_text(driver, ".export-bar button", "PDF", "the export group")
    shot(driver, "01-rank-export-group")
    pdf = os.path.join(STATE["out"], "Chairs.pdf")
    answer_next(driver, "save_dialog", pdf)
    click_text(driver, ".export-bar button", "PDF")
    notice(driver, f"Exported to {pdf}", "the PDF's notice")
    shot(driver, "02-pdf-exported")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, timeout=30)
    expect(info.returncode == 0, f"pdfinfo read the PDF: {info.stderr}")
    expect("Pages:" in info.stdout, f"pdfinfo counts pages: {info.stdout}")
    waiting = os.path.join(root, "cache", "com.parimonde.desktop", "exports")
    expect_eq(os.listdir(waiting), [], "nothing left waiting")


def check_originals(driver, root):
    os.remove(os.path.join(STATE["material"], "Elm.png"))
    archive = os.path.join(STATE["out"], "Chairs originals.zip")
    answer_next(driver, "confirm_dialog", True)
    answer_next(driver, "save_dialog", archive)
    click_text(driver, ".export-bar button", "Available originals")
    notice(driver, f"Packed 1 of 2 available original files into {archive}; 1 omitted",
           "the archive's notice")
    shot(driver, "03-originals-exported")
    with zipfile.ZipFile(archive) as z:
        expect_eq(z.namelist(), ["01 Oak.png"], "the one file there")
        expect(z.testzip() is None, "every entry reads back")


def check_history(driver, root):
    open_decision(driver, "Single")
    click_text(driver, "[role=tab]", "History")
    driver.wait_for("the history's one step", lambda: len(driver.find(".history-entry")) == 1)
    path = os.path.join(STATE["out"], "Single history.csv")
    answer_next(driver, "save_dialog", path)
    click_text(driver, ".history-toolbar button", "Export")
    notice(driver, f"Wrote 1 step to {path}", "the history's notice")
    shot(driver, "04-history-exported")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    expect_eq(len(lines), 2, "the header and one step")
    expect(lines[0].startswith("step,when,state,action"), "the header")


def main():
    return run([
        ("a decision to export", check_setup),
        ("a PDF rendered, saved and read by pdfinfo", check_pdf),
        ("the available originals confirmed, saved and read back", check_originals),
        ("a history of one step saved from the history screen", check_history),
    ])


if __name__ == "__main__":
    sys.exit(main())
