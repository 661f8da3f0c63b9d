#!/usr/bin/python3
"""Recomputes the worked vectors of docs/protocol.md from that document alone, with
python3-spake2 for the password exchange and python3-nacl for XChaCha20-Poly1305.

Usage: protocol_vectors.py PATH/TO/protocol.md. Prints what differs and exits 1, or exits 0.
"""

import base64
import hashlib
import hmac
import json
import re
import sys

from nacl import bindings
from spake2 import SPAKE2_A, SPAKE2_B
from spake2.parameters.ed25519 import ParamsEd25519

L = 2**252 + 27742317777372353535851937790883648493


def hkdf_extract(salt, ikm):
    return hmac.new(salt or bytes(32), ikm, hashlib.sha256).digest()


def hkdf_expand(prk, info, n):
    out, block, i = b"", b"", 1
    while len(out) < n:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out, i = out + block, i + 1
    return out[:n]


def b64(data):
    return base64.b64encode(data).decode()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def seal(plaintext, nonce, key):
    body = bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, None, nonce, key)
    return {"nonce": b64(nonce), "body": b64(body)}


def main():
    doc = open(sys.argv[1], encoding="utf-8").read()
    texts = {}
    for role, size, text, hexed in re.findall(r"^\| ([^|]+?) \| (\d+) \| `([^`]+)` \| ([0-9a-f]+) \|$", doc, re.M):
        assert len(text) == int(size) and text.encode().hex() == hexed, role
        texts[role] = text.encode()
    block = doc.split("## Worked vectors", 1)[1].split("```text\n", 1)[1].split("```", 1)[0]
    v = dict(line.split(": ", 1) for line in block.strip().split("\n"))
    h = lambda k: bytes.fromhex(v[k])
    points = dict(re.findall(r"^  - ([MN]) = ([0-9a-f]{64})$", doc, re.M))
    failures = []

    def check(name, got, want):
        if got != want:
            failures.append(f"{name}: computed {got}, the document says {want}")

    check("M", ParamsEd25519.M.to_bytes().hex(), points["M"])
    check("N", ParamsEd25519.N.to_bytes().hex(), points["N"])

    code = v["code"].encode()
    id_a, id_b = texts["judge identity (SPAKE2 identity A)"], texts["host identity (SPAKE2 identity B)"]
    pw = int.from_bytes(hkdf_expand(hkdf_extract(b"", code), b"SPAKE2 pw", 48), "big") % L
    check("password scalar", pw.to_bytes(32, "little").hex(), v["password scalar"])

    x = int.from_bytes(h("judge random"), "little") % L
    y = int.from_bytes(h("host random"), "little") % L
    check("judge scalar", x.to_bytes(32, "little").hex(), v["judge scalar"])
    check("host scalar", y.to_bytes(32, "little").hex(), v["host scalar"])
    judge = SPAKE2_A(code, idA=id_a, idB=id_b, entropy_f=lambda n: x.to_bytes(n, "big"))
    host = SPAKE2_B(code, idA=id_a, idB=id_b, entropy_f=lambda n: y.to_bytes(n, "big"))
    judge_message, host_message = judge.start(), host.start()
    check("judge message", judge_message.hex(), v["judge message"])
    check("host message", host_message.hex(), v["host message"])
    check("knock", compact({"pairing": "knock", "pake": b64(judge_message)}), v["knock"])
    shared = judge.finish(host_message)
    check("shared key (host)", host.finish(judge_message).hex(), shared.hex())
    check("shared key", shared.hex(), v["shared key"])

    number = h("number")
    commitment = hashlib.sha256(texts["commitment label"] + host_message + number).digest()
    check("commitment", commitment.hex(), v["commitment"])
    salt = hashlib.sha256(texts["transcript label"] + judge_message + host_message + commitment).digest()
    check("salt", salt.hex(), v["salt"])
    prk = hkdf_extract(salt, shared)
    infos = {"to_host": "info of the judge-to-host key", "to_judge": "info of the host-to-judge key",
             "six_key": "info of the six-digit key", "proof": "info of the host's proof",
             "seat": "info of the seat key"}
    keys = {name: hkdf_expand(prk, texts[role], 32) for name, role in infos.items()}
    for name, key in keys.items():
        check(name, key.hex(), v[name])

    exchange = json.loads(v["answered"])["exchange"]
    check("answered", compact({"paired": "answered", "exchange": exchange, "pake": b64(host_message),
                               "commitment": b64(commitment), "proof": b64(keys["proof"])}), v["answered"])

    nonce = h("judge nonce")
    request = json.loads(v["request"])
    check("request nonce field", request["nonce"], b64(nonce))
    check("request written compactly", compact(request), v["request"])
    offer = {"pairing": "offer", "exchange": exchange,
             "sealed": seal(v["request"].encode(), h("request nonce"), keys["to_host"])}
    check("offer", compact(offer), v["offer"])
    body = base64.b64decode(json.loads(v["offer"])["sealed"]["body"])
    opened = bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(body, None, h("request nonce"), keys["to_host"])
    check("offer opened", opened.decode(), v["request"])

    check("reveal", compact({"nonce": b64(number)}), v["reveal"])
    showing = {"paired": "showing", "sealed": seal(v["reveal"].encode(), h("reveal nonce"), keys["to_judge"])}
    check("showing", compact(showing), v["showing"])

    decision = v["decision"].encode()
    ikm = len(decision).to_bytes(8, "big") + decision + nonce + number
    eight = hkdf_expand(hkdf_extract(keys["six_key"], ikm), texts["six-digit info"], 8)
    check("digits", "%06d" % (int.from_bytes(eight, "big") % 1000000), v["digits"])

    counted = '{"counter":%s,"message":%s}' % (v["ask counter"], v["ask"])
    check("ask sealed", compact(seal(counted.encode(), h("ask nonce"), keys["to_host"])), v["ask sealed"])

    proof = hkdf_expand(hkdf_extract(keys["seat"], h("earlier seat")), texts["returning-judge info"], 32)
    check("returning proof", b64(proof), v["returning proof"])

    # Channels between two machines, and the handle.
    block = doc.split("## Channels between two machines", 1)[1].split("```text\n", 1)[1].split("```", 1)[0]
    p = dict(line.split(": ", 1) for line in block.strip().split("\n"))
    ph = lambda k: bytes.fromhex(p[k])
    asking = bindings.crypto_scalarmult_base(ph("asking secret"))
    serving = bindings.crypto_scalarmult_base(ph("serving secret"))
    check("asking public", asking.hex(), p["asking public"])
    check("serving public", serving.hex(), p["serving public"])
    agreement = bindings.crypto_scalarmult(ph("asking secret"), serving)
    check("agreement (serving side)", bindings.crypto_scalarmult(ph("serving secret"), asking).hex(), agreement.hex())
    check("agreement", agreement.hex(), p["agreement"])
    peer_salt = hashlib.sha256(texts["peer-channel label"] + asking + serving).digest()
    check("peer salt", peer_salt.hex(), p["peer salt"])
    peer_prk = hkdf_extract(peer_salt, agreement + ph("peer secret"))
    check("first key", hkdf_expand(peer_prk, texts[infos["to_host"]], 32).hex(), p["first key"])
    check("second key", hkdf_expand(peer_prk, texts[infos["to_judge"]], 32).hex(), p["second key"])
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for key, handle in p.items():
        if key.startswith("handle of "):
            ident = json.loads(key[len("handle of "):]).encode()
            digest = hashlib.sha256(texts["handle label"] + len(ident).to_bytes(8, "big") + ident).digest()
            check(key, "".join(alphabet[b % 36] for b in digest[:8]), handle)

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
