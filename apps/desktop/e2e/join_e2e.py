#!/usr/bin/env python3
"""Judging another machine's comparison, two real programs at once: the host shares a
decision of four candidates (two of them pictures) from its Connect view; the judge, named
Reviewer, types the code and the address read off the host's screen, finds the host, picks
the offer and joins, asking for other files too; both windows show the same six digits and the host lets the judge in.
The judge answers the pairs it is handed, the picture pair with ArrowLeft once its pictures
are drawn, and opens the other file once, until there is nothing left to judge; the host counts the answers under Reviewer
and its history holds them. The judge leaves and its session folder is gone from its
temporary folder; the host's Corpus tab lists the decision's files. Last, a pair of
pictures of over a hundred megabytes each reaches the judge inside its answer and is drawn.
Screenshots of both ends at each step are kept."""

import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    Failed,
    artifacts,
    click,
    expect,
    expect_eq,
    invoke,
    run_pair,
    screenshot,
    type_into,
    wait_text,
    write_png,
    write_png_rows,
)
from screens_e2e import button, keys, tab, text_of  # noqa: E402

PICTURES = ("meadow.png", "harbour.png")
OTHER = "plan.sketch"  # a file the judge fetches only when it opens it
STATE = {}
ARROW_LEFT, ARROW_RIGHT = "\ue012", "\ue014"
PAIR_WAIT = 60  # seconds for the host to hand the next pair with its evidence
LARGE_SIDE = 5800  # pixels a side of a picture of random pixels: some hundred megabytes
LARGE_WAIT = 150  # seconds for a pair of such pictures to reach the judge and be drawn


def shot(ends, name):
    for end in ends.values():
        screenshot(end.driver, artifacts(), f"{name}-{end.name}")


def named(driver, name, decision):
    """Past naming as `name`, into a new comparison of its own called `decision`."""
    field = driver.wait_for("the naming screen", lambda: driver.find("input[name=name]"))[0]
    type_into(driver, field, name)
    click(driver, button(driver, "Continue"))
    click(driver, button(driver, "+ New comparison"))
    made = driver.wait_for("the new-comparison field",
                           lambda: driver.find('input[placeholder="What are you comparing?"]'))[0]
    type_into(driver, made, decision + "\ue007")
    wait_text(driver, "button.decision-name", decision, f"the cards screen of {decision!r}")
    rows = invoke(driver, "list_decisions").get("ok") or []
    return next(r["id"] for r in rows if r["name"] == decision)


def check_host_shares(ends):
    host = ends["host"].driver
    decision = named(host, "Ada Lovelace", "Timber")
    folder = os.path.join(ends["host"].root, "material")
    for name, colour in zip(PICTURES, ((40, 160, 60), (30, 60, 170))):
        os.makedirs(os.path.join(folder, name.split(".")[0]))
        write_png(os.path.join(folder, name.split(".")[0], name), colour, 320, 240)
    os.makedirs(os.path.join(folder, "ash"))
    with open(os.path.join(folder, "ash", OTHER), "wb") as f:
        f.write(b"a drawing of an ash chair\n" * 100)
    done = invoke(host, "ingest_folder", {"decision": decision, "path": folder,
                                          "plan": {"layout": "folders"}, "ocrImages": False})
    expect("ok" in done, f"ingest_folder answered {done}")
    answer = invoke(host, "add_candidate", {"decision": decision, "title": "Oak"})
    expect("ok" in answer, f"add_candidate 'Oak' answered {answer}")
    host.call("POST", "/refresh", {})
    wait_text(host, ".toolbar .muted", "4 candidates", "the four candidates")
    tab(host, "Connect")
    click(host, button(host, "Share “Timber”"))
    code = host.wait_for("the join code", lambda: (text_of(host, ".join-code") or [""])[0])
    where = host.wait_for("this machine's address", lambda: (text_of(host, ".where") or [""])[0])
    port = where.rsplit(":", 1)[-1].removeprefix("port ")
    expect(port.isdigit(), f"a port on the host's screen, got {where!r}")
    STATE.update(decision=decision, folder=folder, code=code, port=port)


def check_judge_joins(ends):
    host, judge = ends["host"].driver, ends["judge"].driver
    named(judge, "Reviewer", "Own")
    tab(judge, "Connect")
    click(judge, button(judge, "Join"))
    code = judge.wait_for("the code field", lambda: judge.find('input[aria-label="Join code"]'))[0]
    type_into(judge, code, STATE["code"].lower())
    address = judge.find('input[aria-label="Host address"]')[0]
    type_into(judge, address, f"127.0.0.1:{STATE['port']}")
    click(judge, button(judge, "Find host"))
    click(judge, wait_text(judge, ".offer-pick", "Timber 4 candidates", "the host's offer"))
    wait_text(judge, ".answering-as", "Reviewer", "the name the answers go under")
    judge.script("document.querySelectorAll('.senses input')[5].click();")  # Other files too
    click(judge, wait_text(judge, ".join-screen button", "Join", "the offer form's Join"))
    digits = judge.wait_for("the judge's digits", lambda: (text_of(judge, ".join-digits") or [""])[0])
    expect(len(digits) == 7 and digits[3] == " ", f"six digits in two groups, got {digits!r}")
    wait_text(host, ".request .digits", digits, "the same digits on the host's screen")
    wait_text(host, ".request-name", "Reviewer", "the judge's name on its request")
    shot(ends, "01-digits")
    click(host, button(host, "They match, let them in"))
    judge.wait_for("the judging screen", lambda: judge.find(".judging"))


# What is on the judge's screen now: the pair's lease-free description, or the wait.
SEEN = """
const pair = document.querySelector(".comparison");
if (!pair) {
  // Between two pairs the wait shows while the next is asked for: only the settled one counts.
  const wait = document.querySelector(".waiting");
  return wait && wait.textContent.startsWith("The host has what it needs.") ? { wait: wait.textContent } : null;
}
if (pair.querySelector("button.answer:disabled")) return null;
const drawn = (el) => el.complete && el.naturalWidth > 0;
const cards = [...pair.querySelectorAll(".side-card")].map((c) => [...c.querySelectorAll("img")].length);
const stage = [...pair.querySelectorAll("img")].filter((img) => !img.closest(".side-card"));
return {
  status: pair.querySelector(".status-line").textContent,
  cards,
  staged: stage.length,
  drawn: stage.length >= 2 && stage.every(drawn),
  sides: [...pair.querySelectorAll(".side-card")].map((c) => c.textContent),
  opens: !!pair.querySelector(".open-file button"),
};
"""


def check_pairs_answered(ends):
    judge = ends["judge"].driver
    answered, pictures = 0, False
    last = None
    for _ in range(10):  # six pairs at most among four candidates, and one opening
        seen = judge.wait_for("a pair or the wait", lambda: (lambda s: s if s and s != last else None)(
            judge.script(SEEN)), timeout=PAIR_WAIT)
        if "wait" in seen:
            break
        if seen["opens"] and not STATE.get("opened"):
            # Fetched into the session folder on opening; whether this display has an
            # application for it does not matter here.
            judge.script("document.querySelector('.open-file button').click();")
            judge.wait_for("the file fetched", lambda: glob.glob(os.path.join(
                ends["judge"].tmp, "parimonde-joined-*", "*")), timeout=PAIR_WAIT)
            judge.wait_for("the open done", lambda: judge.script(
                "const b = document.querySelector('.open-file button'); return !!b && !b.disabled;"))
            STATE["opened"] = True
            last = None
            continue
        if seen["staged"] >= 2:
            judge.wait_for("both pictures drawn on the stage",
                           lambda: judge.script(SEEN).get("drawn"), timeout=PAIR_WAIT)
            shot(ends, "02-the-pair")
            keys(judge, ARROW_LEFT)
            pictures = True
        else:
            # A picture never beats a plain candidate, so the two pictures are never
            # ordered by inference and must be asked.
            keys(judge, ARROW_RIGHT if seen["cards"][0] > 0 else ARROW_LEFT)
        answered += 1
        last = seen
        judge.wait_for("the answer taken", lambda: judge.script(SEEN) != seen, timeout=PAIR_WAIT)
    else:
        raise Failed("the host kept handing pairs")
    expect(pictures, "the picture pair was handed and answered")
    expect(STATE.get("opened"), f"{OTHER} was handed and opened")
    settled = "The host has what it needs. Nothing further is being asked."
    judge.wait_for("the wait once everything is settled", lambda: judge.script(
        "const w = document.querySelector('.waiting p'); return !!w && w.textContent.startsWith(arguments[0]);",
        settled))
    shot(ends, "03-the-wait")
    STATE["answered"] = answered


def check_host_counts_and_keeps(ends):
    host = ends["host"].driver
    wait_text(host, ".judge-name", "Reviewer", "the judge under Judges")
    want = f"· {STATE['answered']} answered"
    host.wait_for(f"{want!r} under Reviewer",
                  lambda: any(t.endswith(want) for t in text_of(host, ".judge-work")))
    shot(ends, "04-the-judges")
    # The answers are events of the host's history, each attributed to the judge who gave
    # them: the layers read from that history name Reviewer for the judge's layer.
    layered = invoke(host, "layered_view", {"decision": STATE["decision"]})
    expect("ok" in layered, f"layered_view answered {layered}")
    judged = [(l["judge_names"], l["answers"]) for l in layered["ok"]["layers"] if l["answers"] > 0]
    expect_eq(judged, [(["Reviewer"], STATE["answered"])], "the judged layer, its judges and its answers")

def check_judge_leaves(ends):
    judge, tmp = ends["judge"].driver, ends["judge"].tmp
    expect(glob.glob(os.path.join(tmp, "parimonde-joined-*")), "a session folder while joined")
    click(judge, button(judge, "Leave"))
    judge.wait_for("the code form again", lambda: judge.find('input[aria-label="Join code"]'))
    judge.wait_for("the session folder removed",
                   lambda: glob.glob(os.path.join(tmp, "parimonde-joined-*")) == [])


def check_corpus_tab(ends):
    host = ends["host"].driver
    if host.find('button[aria-label="Show files"]'):
        click(host, host.find('button[aria-label="Show files"]')[0])
    click(host, wait_text(host, "[role=tab]", "Corpus", "the Corpus tab"))
    for name in (*PICTURES, OTHER):
        wait_text(host, ".corpus .leaf-name", name, f"{name} in the corpus tab")
    shot(ends, "05-the-corpus-tab")


def check_large_pair(ends):
    host, judge = ends["host"].driver, ends["judge"].driver
    made = invoke(host, "create_decision", {"name": "Large"})
    expect("ok" in made, f"create_decision answered {made}")
    decision = made["ok"]["id"] if isinstance(made["ok"], dict) else made["ok"]
    folder = os.path.join(ends["host"].root, "large")
    for name in ("north", "south"):
        os.makedirs(os.path.join(folder, name))
        rows = b"".join(b"\x00" + os.urandom(LARGE_SIDE * 3) for _ in range(LARGE_SIDE))
        write_png_rows(os.path.join(folder, name, f"{name}.png"), LARGE_SIDE, LARGE_SIDE, rows, level=0)
    sizes = [os.path.getsize(p) for p in glob.glob(os.path.join(folder, "*", "*.png"))]
    expect(all(size > 100_000_000 for size in sizes), f"two pictures of over 100 MB, got {sizes}")
    done = invoke(host, "ingest_folder", {"decision": decision, "path": folder,
                                          "plan": {"layout": "folders"}, "ocrImages": False})
    expect("ok" in done, f"ingest_folder answered {done}")
    shared = invoke(host, "start_hosting", {"decision": decision})
    expect("ok" in shared, f"start_hosting answered {shared}")

    code = judge.wait_for("the code form", lambda: judge.find('input[aria-label="Join code"]'))[0]
    type_into(judge, code, STATE["code"])
    type_into(judge, judge.find('input[aria-label="Host address"]')[0], f"127.0.0.1:{STATE['port']}")
    click(judge, button(judge, "Find host"))
    click(judge, wait_text(judge, ".offer-pick", "Large 2 candidates", "the second offer"))
    click(judge, wait_text(judge, ".join-screen button", "Join", "the offer form's Join"))
    digits = judge.wait_for("the judge's digits", lambda: (text_of(judge, ".join-digits") or [""])[0])
    wait_text(host, ".request .digits", digits, "the same digits on the host's screen")
    click(host, button(host, "They match, let them in"))
    judge.wait_for("both large pictures drawn on the stage",
                   lambda: (judge.script(SEEN) or {}).get("drawn"), timeout=LARGE_WAIT)
    shot(ends, "06-the-large-pair")
    keys(judge, ARROW_LEFT)
    judge.wait_for("the wait once the one pair is answered", lambda: (judge.script(SEEN) or {}).get("wait"),
                   timeout=PAIR_WAIT)


CHECKS = [
    ("the host shares a decision of four from its Connect view", check_host_shares),
    ("the judge finds the host by address, joins, and both show the same digits", check_judge_joins),
    ("the judge answers its pairs, the pictures drawn, until nothing is left", check_pairs_answered),
    ("the host counts the answers under Reviewer and its history holds them", check_host_counts_and_keeps),
    ("leaving removes the judge's session folder", check_judge_leaves),
    ("the host's Corpus tab lists the decision's files", check_corpus_tab),
    ("a pair of pictures of over a hundred megabytes each reaches the judge and is drawn", check_large_pair),
]


if __name__ == "__main__":
    sys.exit(run_pair(CHECKS, whole_timeout=260))
