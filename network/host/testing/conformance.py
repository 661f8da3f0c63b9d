#!/usr/bin/python3
"""A judge written from docs/protocol.md alone, with python3-spake2, python3-nacl and
http.client, against a host on loopback: it knocks, asks what is offered, knocks again,
offers, compares its six digits with the ones the host lists, awaits while the host confirms,
then sends sealed asks and checks each answer's "to" and "kind".

Usage: conformance.py HOST_PROGRAM. The program prints "port N" and "code C", then
"pending EXCHANGE DIGITS" for each waiting request, and confirms them on a line "confirm".
Prints what went wrong and exits 1, or exits 0.
"""

import base64
import hashlib
import hmac
import http.client
import json
import os
import queue
import subprocess
import sys
import threading
import time

from nacl import bindings
from spake2 import SPAKE2_A

JUDGE = b"parimonde judge"
HOST = b"parimonde host"
COMMITMENT = b"parimonde commits to a number"
TRANSCRIPT = b"parimonde handshake"
INFOS = {"to_host": b"parimonde sealed to host", "to_judge": b"parimonde sealed to judge",
         "six_key": b"parimonde digits salt", "proof": b"parimonde host's proof",
         "seat": b"parimonde seat of the judge"}
SIX = b"parimonde six numbers"


def hkdf_extract(salt, ikm):
    return hmac.new(salt or bytes(32), ikm, hashlib.sha256).digest()


def hkdf_expand(prk, info, n):
    out, block, i = b"", b"", 1
    while len(out) < n:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out, i = out + block, i + 1
    return out[:n]


def six_digits(six_key, decision, nonce, number):
    """The six digits both sides show for a request to join `decision` (bytes)."""
    ikm = len(decision).to_bytes(8, "big") + decision + nonce + number
    eight = hkdf_expand(hkdf_extract(six_key, ikm), SIX, 8)
    return "%06d" % (int.from_bytes(eight, "big") % 1000000)


def b64(data):
    return base64.b64encode(data).decode()


def unb64(text):
    return base64.b64decode(text, validate=True)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def seal(plaintext, key):
    nonce = os.urandom(24)
    body = bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, None, nonce, key)
    return {"nonce": b64(nonce), "body": b64(body)}


def unseal(sealed, key):
    return bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
        unb64(sealed["body"]), None, unb64(sealed["nonce"]), key)


class Fail(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Fail(f"{what}: got {got!r}, expected {want!r}")


class Judge:
    def __init__(self, port, code):
        self.port, self.code = port, code

    def post(self, path, body, headers):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        conn.request("POST", path, body=body.encode(), headers=headers)
        answer = conn.getresponse()
        status, text = answer.status, answer.read().decode()
        conn.close()
        return status, text

    def step(self, step):
        status, text = self.post("/pair", compact(step), {"Content-Type": "application/json"})
        expect(f"status of {step['pairing']}", status, 200)
        return json.loads(text)

    def knock(self):
        side = SPAKE2_A(self.code.encode(), idA=JUDGE, idB=HOST)
        message = side.start()
        answer = self.step({"pairing": "knock", "pake": b64(message)})
        expect("knock", answer.get("paired"), "answered")
        host_message, commitment = unb64(answer["pake"]), unb64(answer["commitment"])
        shared = side.finish(host_message)
        salt = hashlib.sha256(TRANSCRIPT + message + host_message + commitment).digest()
        prk = hkdf_extract(salt, shared)
        keys = {name: hkdf_expand(prk, info, 32) for name, info in INFOS.items()}
        if not hmac.compare_digest(keys["proof"], unb64(answer["proof"])):
            raise Fail("the host's proof differs: the code is wrong")
        return answer["exchange"], keys, host_message, commitment

    def offer(self, decision, judge_id, identity):
        """Knocks and offers to judge `decision` as a text-reading program; answers the
        exchange, its keys and the six digits both sides show, once the host's revealed
        number matches its commitment."""
        exchange, keys, host_message, commitment = self.knock()
        nonce = os.urandom(32)
        request = {"decision": decision,
                   "judge": {"id": judge_id, "identity": identity, "kind": "PROGRAM",
                             "senses": ["TEXT"], "concurrency": 1},
                   "instance": None, "nonce": b64(nonce)}
        showing = self.step({"pairing": "offer", "exchange": exchange,
                             "sealed": seal(compact(request).encode(), keys["to_host"])})
        expect("offer", showing.get("paired"), "showing")
        number = unb64(json.loads(unseal(showing["sealed"], keys["to_judge"]))["nonce"])
        if hashlib.sha256(COMMITMENT + host_message + number).digest() != commitment:
            raise Fail("the host revealed a different number from the one it committed to")
        return exchange, keys, six_digits(keys["six_key"], decision.encode(), nonce, number)

    def ask(self, token, keys, counter, ask):
        counted = '{"counter":%d,"message":%s}' % (counter, compact(ask))
        body = compact(seal(counted.encode(), keys["to_host"]))
        status, text = self.post("/ask", body, {"Content-Type": "application/json",
                                                "Authorization": "Bearer " + token})
        expect(f"status of ask {counter}", status, 200)
        return json.loads(text)

    def answer(self, token, keys, counter, ask):
        sealed = self.ask(token, keys, counter, ask)
        if "nonce" not in sealed:
            raise Fail(f"ask {counter} came back unsealed: {sealed}")
        answering = json.loads(unseal(sealed, keys["to_judge"]))
        expect(f"answer {counter} to", answering["to"], counter)
        expect(f"answer {counter} kind", answering["kind"], ask["ask"])
        return answering["message"]


def line_of(lines, start, deadline=20):
    """The next line of the host's output that starts with `start`, waiting at most `deadline`."""
    until = time.monotonic() + deadline
    while True:
        try:
            line = lines.get(timeout=max(0, until - time.monotonic()))
        except queue.Empty:
            raise Fail(f"the host did not print {start!r}")
        if line is None:
            raise Fail(f"the host ended before printing {start!r}")
        if line.startswith(start + " "):
            return line.split()[1:]


def converse(host):
    lines = queue.Queue()

    def read():
        for line in host.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    port = int(line_of(lines, "port")[0])
    judge = Judge(port, line_of(lines, "code")[0])

    # What is offered; the exchange is spent by it.
    exchange, keys, _, _ = judge.knock()
    offered = judge.step({"pairing": "what_is_offered", "exchange": exchange,
                          "sealed": seal(b"{}", keys["to_host"])})
    expect("what_is_offered", offered.get("paired"), "offered")
    offers = json.loads(unseal(offered["sealed"], keys["to_judge"]))
    expect("offers", offers, [{"decision": "dec-1", "name": "Logos", "candidates": 3}])
    again = judge.step({"pairing": "offer", "exchange": exchange,
                        "sealed": seal(b"{}", keys["to_host"])})
    expect("offer on a spent exchange", again,
           {"paired": "refused", "because": "that exchange is not open, so joining has to start again"})

    # Joining on a new knock.
    exchange, keys, digits = judge.offer("dec-1", "judge-py", "Conformance")
    expect("the request the host lists", line_of(lines, "pending"), [exchange, digits])

    expect("await", judge.step({"pairing": "await", "exchange": exchange}), {"paired": "waiting"})
    host.stdin.write("confirm\n")
    host.stdin.flush()
    until = time.monotonic() + 20
    while True:
        awaited = judge.step({"pairing": "await", "exchange": exchange})
        if awaited.get("paired") != "waiting" or time.monotonic() > until:
            break
        time.sleep(0.05)
    expect("await after the confirmation", awaited.get("paired"), "admitted")
    joined = json.loads(unseal(awaited["sealed"], keys["to_judge"]))
    expect("admission", joined.get("reply"), "joined")
    secret = json.loads(unseal(awaited["peer"], keys["to_judge"]))
    expect("peer secret length", len(unb64(secret)), 32)
    token = joined["token"]

    # Sealed asks, each answered to its number and kind.
    question = judge.answer(token, keys, 1, {"ask": "the_question", "decision": "dec-1"})
    expect("the question", question,
           {"reply": "question", "criterion": "Which logo reads best?", "criterion_version": 4})
    standing = judge.answer(token, keys, 2, {"ask": "standing", "decision": "dec-1"})
    expect("standing", standing.get("reply"), "standing")
    other = judge.answer(token, keys, 3, {"ask": "standing", "decision": "dec-2"})
    expect("another decision", other,
           {"reply": "refused", "because": "this connection was admitted to a different decision"})
    expect("an ask numbered twice", judge.ask(token, keys, 2, {"ask": "standing", "decision": "dec-1"}),
           {"reply": "refused",
            "because": "that message was not sealed by the machine this connection is with"})
    large = judge.answer(token, keys, 4, {"ask": "blob", "lease": "lease-1", "hash": "0" * 64})
    expect("a large answer", (large.get("reply"), len(compact(large)) > 65536), ("blob", True))
    status, text = judge.post("/ask", compact({"ask": "standing", "decision": "dec-1"}),
                              {"Authorization": "Bearer " + token})
    expect("a plain ask", (status, json.loads(text)),
           (200, {"reply": "refused",
                  "because": "this host answers the network only over a paired connection"}))


def main():
    host = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        converse(host)
    except Fail as fault:
        print(fault)
        return 1
    finally:
        host.stdin.close()
        host.wait(timeout=20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
