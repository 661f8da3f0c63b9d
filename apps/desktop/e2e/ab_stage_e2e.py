#!/usr/bin/env python3
"""The A/B stage end to end: two pictures, two recordings and two clips, made here with
libvips and FFmpeg, compared on the A/B screen of the real window. The pictures zoom
together when linked; both players load from the file channel's loopback address and
play at once, with only A audible until the B key; each answer is recorded with what was
viewed of each side. A screenshot of each comparator is kept for a person.
"""

import json
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    IDENTIFIER,
    artifacts,
    click_text,
    expect,
    expect_eq,
    invoke,
    run,
    screenshot,
)

def make_material(root):
    """Two of each kind, each pair in its own folder; nothing is downloaded."""
    base = os.path.join(root, "material")
    pictures, sounds, clips = (os.path.join(base, k) for k in ("pictures", "sounds", "clips"))
    for d in (pictures, sounds, clips):
        os.makedirs(d)
    run_tool(["vips", "black", os.path.join(pictures, "dark.png"), "1200", "800"])
    run_tool(["vips", "xyz", os.path.join(pictures, "ramp.png"), "600", "400"])
    quiet = ["-f", "lavfi", "-i", "sine=frequency=330:duration=8:sample_rate=44100"]
    run_tool(["ffmpeg", *quiet, "-af", "volume=0.25", os.path.join(sounds, "quiet.wav")])
    run_tool(["ffmpeg", "-f", "lavfi", "-i", "sine=frequency=440:duration=8:sample_rate=44100",
              os.path.join(sounds, "loud.wav")])
    for name, size in (("wide.webm", "320x240"), ("tall.webm", "240x320")):
        run_tool(["ffmpeg", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=15:duration=8",
                  "-f", "lavfi", "-i", "sine=frequency=500:duration=8",
                  "-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis", "-shortest",
                  os.path.join(clips, name)])
    return pictures, sounds, clips


def run_tool(argv):
    argv = argv[:1] + (["-v", "error", "-y"] if argv[0] == "ffmpeg" else []) + argv[1:]
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   timeout=60)


def answered(result, what):
    if "error" in result:
        raise AssertionError(f"{what}: {result['error']}")
    return result["ok"]


def decision_of(driver, name, folder):
    made = answered(invoke(driver, "create_decision", {"name": name}), "create_decision")
    decision = made["id"] if isinstance(made, dict) and "id" in made else made
    answered(invoke(driver, "ingest_folder", {
        "decision": decision, "path": folder,
        "plan": {"layout": "flat", "text": "candidates"}, "ocrImages": False}), "ingest_folder")
    return decision


def open_on_ab(driver, name, stage_css):
    """Opens the decision from the sidebar and shows its A/B screen with the stage."""
    driver.call("POST", "/refresh", {})
    click_text(driver, ".row-open", name)
    click_text(driver, "button", "A/B")
    driver.wait_for(stage_css, lambda: driver.find(stage_css))


def provenance_rows(root):
    db = os.path.join(root, "data", IDENTIFIER, "workspace.parim")
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
    try:
        return [json.loads(r[0]) for r in con.execute(
            "SELECT payload_json FROM judgement_provenance ORDER BY recorded_at, rowid")]
    finally:
        con.close()


def choose_a(driver):
    click_text(driver, "button", "Choose A")


def check_pictures(driver, root):
    pictures, _, _ = MATERIAL[0]
    open_on_ab(driver, "Pictures", ".image-comparator img.picture")
    driver.wait_for("both pictures loaded", lambda: driver.script(
        "return [...document.querySelectorAll('img.picture')].every((i) => i.complete && i.naturalWidth > 0)"))
    click_text(driver, ".image-comparator button", "Link")
    # Ctrl with the wheel over the left pane zooms; linked, the right pane follows.
    driver.script("""
      const pane = document.querySelector('.picture-pane');
      const r = pane.getBoundingClientRect();
      pane.dispatchEvent(new WheelEvent('wheel', { deltaY: -120, ctrlKey: true, bubbles: true,
        cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
    """)
    scales = driver.wait_for("both panes zoomed", lambda: (lambda s: s if s[0] and s[0] == s[1] else None)(
        driver.script("return [...document.querySelectorAll('img.picture')].map((i) => i.style.getPropertyValue('--s'))")))
    expect(float(scales[0]) > 0, f"zoomed scale {scales}")
    screenshot(driver, artifacts(), "ab-pictures")
    before = len(provenance_rows(root))
    choose_a(driver)
    rows = driver.wait_for("the answer recorded", lambda: (lambda r: r if len(r) > before else None)(
        provenance_rows(root)))
    sides = rows[-1]["sides"]
    expect_eq([s["position"] for s in sides], ["A", "B"], "sides sent")
    for s in sides:
        expect_eq(s["coverage"], 1, f"picture coverage of side {s['position']}")
        expect_eq([(i["kind"], i["seen"]) for i in s["items"]], [("IMAGE", True)], "items")


PRESS = """
document.body.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], code: arguments[1], bubbles: true }));
"""


AUDIBLE = """
const el = document.querySelector(arguments[0]);
return el ? el.textContent.trim() : null;
"""


SIDES = """
return [...document.querySelectorAll(arguments[0])].map((side) => {
  const p = side.querySelector("audio, video");
  return p ? { src: p.getAttribute("src"), volume: p.volume, muted: p.muted, paused: p.paused,
               time: p.currentTime, ready: p.readyState, error: p.error ? p.error.code : null }
           : { failed: side.textContent.trim() };
});
"""


MEDIA_BASE = "return window.__PARIMONDE__.mediaUrl('/');"


def play_both(driver, stage_css):
    """A real click, so that the players start as from a person's hand."""
    for el in driver.find(f"{stage_css} button"):
        if driver.call("GET", f"/element/{el}/text").strip().startswith("\u25b6 Play both"):
            driver.call("POST", f"/element/{el}/click", {})
            return
    raise AssertionError("no Play both button")


def both_playing(sides):
    """Both players have data and have played past their first half second."""
    return len(sides) == 2 and all(
        "failed" not in s and not s["paused"] and s["ready"] >= 3 and s["time"] > 0.5 for s in sides)


CROSS_ORIGIN = """
const player = new Audio();
player.crossOrigin = "anonymous";
player.addEventListener("loadeddata", () => done("loaded"));
player.addEventListener("error", () => done("error " + (player.error && player.error.code)));
player.src = arguments[0];
"""


def check_players(driver, root, name, stage_css, side_css, audible_css, kind, shot):
    """Both sides load their players from the file channel's loopback address and play at
    once, A audible at full volume and B at 0 (never muted); the B key swaps which."""
    open_on_ab(driver, name, stage_css)
    base = driver.script(MEDIA_BASE)[:-len("%2F")]
    expect(base.startswith("http://127.0.0.1:") and "/asset/" in base, f"the players' address {base}")
    sides = driver.wait_for("both players loaded", lambda: (lambda ss: ss if len(ss) == 2 and all(
        "failed" in s or s["ready"] >= 1 or s["error"] for s in ss) else None)(
        driver.script(SIDES, side_css)))
    for side in sides:
        expect("failed" not in side and side["error"] is None, f"a side's player: {side}")
        expect(side["src"].startswith(base), f"a side's player loads from {side['src']}")
        expect(not side["muted"], "never muted")
    expect_eq([side["volume"] for side in sides], [1, 0], "A audible, B silent")
    expect_eq(driver.script(AUDIBLE, audible_css), "A", "the side shown audible")
    # A player raised above full volume is reloaded as a cross-origin read for the page's
    # audio graph: the road must let the page's origin read it.
    expect_eq(driver.run_async(CROSS_ORIGIN, sides[0]["src"]), "loaded", "a cross-origin load")
    play_both(driver, stage_css)
    sides = driver.wait_for("both players playing", lambda: (lambda ss: ss if both_playing(ss) else None)(
        driver.script(SIDES, side_css)))
    expect_eq([side["volume"] for side in sides], [1, 0], "while playing, A audible and B silent")
    driver.script(PRESS, "b", "KeyB")
    driver.wait_for("B audible", lambda: driver.script(AUDIBLE, audible_css) == "B")
    sides = driver.wait_for("B's player audible, A's silent", lambda: (
        lambda ss: ss if ss[0]["volume"] == 0 and ss[1]["volume"] > 0 else None)(
        driver.script(SIDES, side_css)))
    expect(not any(s["paused"] for s in sides), f"both still playing after B: {sides}")
    screenshot(driver, artifacts(), shot)
    before = len(provenance_rows(root))
    choose_a(driver)
    rows = driver.wait_for("the answer recorded", lambda: (lambda r: r if len(r) > before else None)(
        provenance_rows(root)))
    for s in rows[-1]["sides"]:
        expect_eq([(i["kind"], i["seen"]) for i in s["items"]], [(kind, True)], f"items of {s['position']}")


MATERIAL = []


def check_setup(driver, root):
    MATERIAL.append(make_material(root))
    pictures, sounds, clips = MATERIAL[0]
    answered(invoke(driver, "name_this_instance", {"name": "Tester"}), "name_this_instance")
    for name, folder in (("Pictures", pictures), ("Sounds", sounds), ("Clips", clips)):
        decision_of(driver, name, folder)


def main():
    return run([
        ("material and decisions", check_setup),
        ("two pictures zoom together when linked", check_pictures),
        ("two recordings play at once with one audible", lambda d, r: check_players(
            d, r, "Sounds", ".audio-comparator", ".audio-comparator .track", ".audio-comparator .pick.on",
            "AUDIO", "ab-sounds")),
        ("two clips play at once with one audible", lambda d, r: check_players(
            d, r, "Clips", ".video-comparator", ".video-comparator .pane",
            ".video-comparator .pane.audible .pane-label", "VIDEO", "ab-clips")),
    ])


if __name__ == "__main__":
    sys.exit(main())
