#!/usr/bin/python3
"""One judge of a hosted decision, driven line by line, on the conformance judge's own
pairing and sealed asks (network/host/testing/conformance.py).

Usage: judge.py PORT CODE DECISION JUDGE_ID IDENTITY
It pairs on 127.0.0.1, prints "digits EXCHANGE DIGITS" once the host shows its request and
"admitted TOKEN" (or "refused SENTENCE") once the host's user has answered. On the line
"judge" it asks for its next pair, fetches the left candidate's evidence and its first file,
checks the file's hash, answers LEFT and prints "judged LEASE". On the line "again" it asks
"next" and "listing" once more and prints each answer as "next JSON" and "listing JSON".
Anything unexpected prints "fail WHAT" and ends it with status 1.
"""

import base64
import hashlib
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "..", "network", "host", "testing"))
import conformance  # noqa: E402
from conformance import Fail, compact, expect, unseal  # noqa: E402


def say(*words):
    print(*words, flush=True)


def pair(judge, decision, judge_id, identity):
    exchange, keys, digits = judge.offer(decision, judge_id, identity)
    say("digits", exchange, digits)
    until = time.monotonic() + 60
    while True:
        awaited = judge.step({"pairing": "await", "exchange": exchange})
        if awaited.get("paired") != "waiting":
            break
        if time.monotonic() > until:
            raise Fail("nobody answered the request")
        time.sleep(0.05)
    if awaited.get("paired") == "refused":
        say("refused", awaited["because"])
        return None, keys
    expect("await", awaited.get("paired"), "admitted")
    joined = json.loads(unseal(awaited["sealed"], keys["to_judge"]))
    expect("admission", joined.get("reply"), "joined")
    say("admitted", joined["token"])
    return joined["token"], keys


def judge_one(judge, token, keys, decision, judge_id, counter):
    comparison = judge.answer(token, keys, counter, {"ask": "next", "decision": decision,
                                                      "judge": judge_id, "slice": ["TEXT"]})
    expect("next", comparison.get("reply"), "comparison")
    lease = comparison["lease"]
    evidence = judge.answer(token, keys, counter + 1, {"ask": "evidence", "lease": lease["id"],
                                                        "candidate": lease["left"]})
    expect("evidence", evidence.get("reply"), "evidence")
    if not evidence["holdings"]:
        raise Fail(f"no file to fetch in {evidence}")
    wanted = evidence["holdings"][0]["hash"]
    blob = judge.answer(token, keys, counter + 2, {"ask": "blob", "lease": lease["id"],
                                                    "hash": wanted})
    expect("blob", blob.get("reply"), "blob")
    expect("blob's hash", hashlib.sha256(base64.b64decode(blob["base64"])).hexdigest(), wanted)
    recorded = judge.answer(token, keys, counter + 3,
                            {"ask": "judge", "decision": decision,
                             "judgement": {"lease": lease["id"], "verdict": "LEFT",
                                           "because": None}})
    expect("judge", recorded.get("reply"), "recorded")
    say("judged", lease["id"])


def main():
    port, code, decision, judge_id, identity = sys.argv[1:6]
    judge = conformance.Judge(int(port), code)
    try:
        token, keys = pair(judge, decision, judge_id, identity)
        if token is None:
            return 0
        counter = 1
        for line in sys.stdin:
            line = line.strip()
            if line == "judge":
                judge_one(judge, token, keys, decision, judge_id, counter)
                counter += 4
            elif line == "again":
                nothing = judge.answer(token, keys, counter,
                                       {"ask": "next", "decision": decision, "judge": judge_id,
                                        "slice": ["TEXT"]})
                say("next", compact(nothing))
                listing = judge.answer(
                    token, keys, counter + 1,
                    {"ask": "listing", "decision": decision,
                     "manifest": {"machine": {"name": identity, "id": judge_id},
                                  "root": "/nowhere", "entries": []}})
                say("listing", compact(listing))
                counter += 2
    except (Fail, OSError, KeyError, ValueError) as fault:
        say("fail", fault)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
