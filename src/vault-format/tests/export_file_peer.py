#!/usr/bin/python3
"""An independent reader and writer of Corvanthel export files, over PyNaCl.

  export_file_peer.py open FILE PASSPHRASE           prints the payload JSON
  export_file_peer.py seal PAYLOAD_JSON PASSPHRASE OUT [MEMKIB]

It shares no code with the application: the format is taken from its description.
"""
import base64
import json
import sys

import nacl.bindings
import nacl.pwhash
import nacl.utils

ASSOCIATED_DATA = b"corvanthel\x01"


def derive(passphrase, salt, iterations, mem_kib):
    return nacl.pwhash.argon2id.kdf(32, passphrase.encode("utf-8"), salt,
                                    opslimit=iterations, memlimit=mem_kib * 1024)


def strict_b64(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def open_file(path, passphrase):
    with open(path, "rb") as f:
        envelope = json.loads(f.read().decode("utf-8"))
    assert envelope["format"] == "corvanthel", "not a Corvanthel file"
    kdf, cipher = envelope["kdf"], envelope["cipher"]
    key = derive(passphrase, strict_b64(kdf["salt"]), kdf["iterations"], kdf["memKiB"])
    plain = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
        strict_b64(envelope["payload"]), ASSOCIATED_DATA, strict_b64(cipher["nonce"]), key)
    sys.stdout.buffer.write(plain)


def seal_file(payload_path, passphrase, out_path, mem_kib):
    with open(payload_path, "rb") as f:
        plain = f.read()
    json.loads(plain.decode("utf-8"))  # it must at least be JSON
    salt = nacl.utils.random(16)
    nonce = nacl.utils.random(24)
    key = derive(passphrase, salt, 3, mem_kib)
    sealed = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, ASSOCIATED_DATA, nonce, key)
    envelope = {
        "format": "corvanthel",
        "version": 1,
        "exportedAt": "2026-12-14T08:05:09Z",
        "device": "python peer",
        "kdf": {"algo": "argon2id", "memKiB": mem_kib, "iterations": 3, "parallelism": 1,
                "salt": base64.b64encode(salt).decode("ascii")},
        "cipher": {"algo": "xchacha20-poly1305", "nonce": base64.b64encode(nonce).decode("ascii")},
        "payload": base64.b64encode(sealed).decode("ascii"),
    }
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(envelope, f, indent=1)  # another layout than ours: readers must not care


if __name__ == "__main__":
    if sys.argv[1] == "open":
        open_file(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "seal":
        seal_file(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 8)
    else:
        sys.exit("usage: export_file_peer.py open|seal ...")
