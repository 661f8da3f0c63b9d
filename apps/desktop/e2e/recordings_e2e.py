#!/usr/bin/env python3
"""Recordings imported through the window into a comparison that already holds pictures: a
folder of eight pictures and then a folder of four recordings (two WAV, an Ogg Vorbis and an
MP3) are dropped on the window and added. The cards then draw every recording's waveform
and load every player, which runs the measuring of all four at once beside the players'
own reads, while the pictures are drawn; the program must live through it and go on
answering. Keeps a screenshot of the cards with the pictures and of the cards with the
recordings."""

import json
import os
import subprocess
import sys

from harness import (artifacts, click, expect, expect_eq, invoke, restart, run, screenshot, wait_text,
                     write_png)

DECISION = {}
COLOURS = [(200, 80, 60), (60, 120, 200), (40, 160, 90), (220, 200, 40), (120, 60, 160),
           (30, 30, 30), (240, 240, 240), (200, 120, 180)]


def ffmpeg(*argv):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *argv], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=60)


def pictures(root):
    folder = os.path.join(root, "Pictures")
    os.makedirs(folder, exist_ok=True)
    for i, rgb in enumerate(COLOURS):
        write_png(os.path.join(folder, f"picture-{i + 1}.png"), rgb, 120, 80)
    return folder


def recordings(root):
    folder = os.path.join(root, "Recordings")
    os.makedirs(folder, exist_ok=True)
    tone = lambda hz, seconds: ["-f", "lavfi", "-i", f"sine=frequency={hz}:duration={seconds}"]
    ffmpeg(*tone(330, 6), os.path.join(folder, "first.wav"))
    ffmpeg(*tone(440, 9), "-ac", "2", os.path.join(folder, "second.wav"))
    ffmpeg(*tone(550, 7), "-c:a", "libvorbis", os.path.join(folder, "third.ogg"))
    ffmpeg(*tone(660, 8), "-c:a", "libmp3lame", os.path.join(folder, "fourth.mp3"))
    return folder


def import_by_drop(driver, folder, added):
    drop = json.dumps({"type": "drop", "paths": [folder]})
    got = invoke(driver, "probe_emit", {"event": "drag_drop", "payload": drop})
    expect("ok" in got, f"the drop: {got}")
    wait_text(driver, "[role=dialog] h2", "Add candidates", "the import dialog")
    driver.wait_for("Each file preselected", lambda: any(
        driver.call("GET", f"/element/{c}/text").startswith("Each file")
        for c in driver.find("[role=dialog] .choice[aria-pressed=true]")))
    add = wait_text(driver, "[role=dialog] button.primary", "Add candidates", "the start button")
    driver.wait_for("the start button to be enabled",
                    lambda: driver.call("GET", f"/element/{add}/enabled"))
    click(driver, add)
    wait_text(driver, ".notice", f"{added} added", "the import's notice", timeout=120)


# Every recording's waveform drawn and every player past its metadata: the measuring and
# the players' reads have all run.
SETTLED = """
const frames = [...document.querySelectorAll(".audio-frame")];
return {
  frames: frames.length,
  waves: frames.filter((f) => f.querySelector(".waveform, svg, canvas")).length,
  ready: frames.filter((f) => { const a = f.querySelector("audio"); return a && a.readyState >= 1; }).length,
};
"""


def check_a_comparison_of_pictures(driver, root):
    got = invoke(driver, "name_this_instance", {"name": "Tester"})
    expect("ok" in got, f"naming: {got}")
    made = invoke(driver, "create_decision", {"name": "Sounds and sights"})
    expect("ok" in made, f"no comparison could be made: {made}")
    DECISION["id"] = made["ok"]["id"]
    restart(driver)
    wait_text(driver, "[role=tab]", "Cards", "the working shell")
    import_by_drop(driver, pictures(root), 8)
    driver.wait_for("the eight pictures drawn", lambda: driver.script(
        "return [...document.querySelectorAll('img')].filter((i) => i.complete && i.naturalWidth > 0).length >= 8;"))
    screenshot(driver, artifacts(), "01-pictures")


def check_recordings_added_beside_them(driver, root):
    import_by_drop(driver, recordings(root), 4)
    state = driver.wait_for("every recording measured and loaded", lambda: (
        lambda s: s if s["frames"] == 4 and s["waves"] == 4 and s["ready"] == 4 else None)(
            driver.script(SETTLED)), timeout=120)
    expect_eq(state["frames"], 4, "recordings on the cards")
    # The program lives on and answers after the measuring and the players' reads.
    view = invoke(driver, "decision_view", {"decision": DECISION["id"]})
    expect("ok" in view, f"the view after the import: {view}")
    expect_eq(len(view["ok"]["candidates"]), 12, "candidates of the comparison")
    analysed = [invoke(driver, "media_analysis", {"media": m["id"]})
                for c in view["ok"]["candidates"] for m in c["media"] if m["kind"] == "AUDIO"]
    expect_eq(sum(1 for a in analysed if a.get("ok")), 4, "recordings with a measured waveform")
    screenshot(driver, artifacts(), "02-recordings")


CHECKS = [
    ("a comparison of eight pictures", check_a_comparison_of_pictures),
    ("four recordings added beside them are measured and loaded, and the program answers",
     check_recordings_added_beside_them),
]


if __name__ == "__main__":
    sys.exit(run(CHECKS))
