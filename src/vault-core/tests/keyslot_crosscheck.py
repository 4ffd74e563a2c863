#!/usr/bin/python3
"""An independent reader and writer of key-slot documents, over PyNaCl.

  keyslot_crosscheck.py unwrap SLOT PASSFILE         prints the master key in hex
  keyslot_crosscheck.py write SLOT PASSFILE MEMKIB   writes a new slot, prints its key

PASSFILE holds the passphrase bytes exactly (no trailing newline is stripped).
"""
import base64
import json
import sys

import nacl.bindings
import nacl.pwhash
import nacl.utils


def b64decode(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def b64encode(data):
    return base64.b64encode(data).decode("ascii")


def derive(passphrase, salt, iterations, mem_kib):
    return nacl.pwhash.argon2id.kdf(32, passphrase, salt, opslimit=iterations,
                                    memlimit=mem_kib * 1024)


def unwrap(slot_path, pass_path):
    with open(slot_path, encoding="utf-8") as f:
        slot = json.load(f)
    with open(pass_path, "rb") as f:
        passphrase = f.read()
    kdf = slot["kdf"]
    kek = derive(passphrase, b64decode(kdf["salt"]), kdf["iterations"], kdf["memKiB"])
    master = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
        b64decode(slot["wrappedMasterKey"]), None, b64decode(slot["wrap"]["nonce"]), kek)
    print(master.hex())


def write(slot_path, pass_path, mem_kib):
    with open(pass_path, "rb") as f:
        passphrase = f.read()
    salt = nacl.utils.random(16)
    nonce = nacl.utils.random(24)
    master = nacl.utils.random(32)
    kek = derive(passphrase, salt, 3, mem_kib)
    wrapped = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(master, None, nonce, kek)
    slot = {
        "version": 1,
        "kdf": {"algo": "argon2id", "memKiB": mem_kib, "iterations": 3, "parallelism": 1,
                "salt": b64encode(salt)},
        "wrap": {"algo": "xchacha20-poly1305", "nonce": b64encode(nonce)},
        "wrappedMasterKey": b64encode(wrapped),
        "createdAt": "2025-01-02T03:04:05Z",
    }
    with open(slot_path, "w", encoding="utf-8") as f:
        json.dump(slot, f, indent=2, sort_keys=True)
    print(master.hex())


def main(argv):
    if len(argv) == 4 and argv[1] == "unwrap":
        unwrap(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "write":
        write(argv[2], argv[3], int(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
