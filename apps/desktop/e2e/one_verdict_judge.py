#!/usr/bin/python3
"""The hosting tests' judge (apps/desktop/hosting/testing/judge.py), giving one verdict on
the pair it is handed without fetching its files: for candidates whose evidence is their
text alone.

Usage: one_verdict_judge.py PORT CODE DECISION JUDGE_ID IDENTITY
Prints "digits EXCHANGE DIGITS" and "admitted TOKEN" as that judge does, then asks for its
next pair, answers LEFT and prints "judged LEASE"; anything unexpected prints "fail WHAT"
and ends it with status 1.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "hosting", "testing"))
import judge as hosting_judge  # noqa: E402
from conformance import Fail, Judge, expect  # noqa: E402  (on the path judge.py sets)


def main():
    port, code, decision, judge_id, identity = sys.argv[1:6]
    judge = Judge(int(port), code)
    try:
        token, keys = hosting_judge.pair(judge, decision, judge_id, identity)
        if token is None:
            return 1
        given = judge.answer(token, keys, 1, {"ask": "next", "decision": decision,
                                              "judge": judge_id, "slice": ["TEXT"]})
        expect("next", given.get("reply"), "comparison")
        lease = given["lease"]["id"]
        recorded = judge.answer(token, keys, 2, {"ask": "judge", "decision": decision,
                                                 "judgement": {"lease": lease, "verdict": "LEFT",
                                                               "because": None}})
        expect("judge", recorded.get("reply"), "recorded")
        hosting_judge.say("judged", lease)
    except (Fail, OSError, KeyError, ValueError) as fault:
        hosting_judge.say("fail", fault)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
