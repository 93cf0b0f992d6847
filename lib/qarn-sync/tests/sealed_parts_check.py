#!/usr/bin/env python3
"""Opens the sealed parts of an upload with python3-nacl, away from the code
that made them: the test program uploads a recording into a sync folder and
leaves its parts, complete.json, key and blob id in a folder; each part must
open as XChaCha20-Poly1305 with the associated data "<blob id>/<k>", carry
the nonce derived from the key, blob id, index and plain part, and the parts
must rejoin to the original file whose sealed digest complete.json holds."""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt as open_part

NONCE_LABEL = b"corvane-blob-nonce1"
TEST = "BlobFolderUpload.PartsLieInTheFolderBesideTheirDigest"


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="sealed-parts-") as out:
        env = dict(os.environ, QARN_BLOB_PARTS_OUT=out)
        subprocess.run([program, "--gtest_filter=" + TEST], env=env, check=True, stdout=subprocess.DEVNULL)
        read = lambda name: open(os.path.join(out, name), "rb").read()
        key, blob_id, original = read("key"), read("blob_id").decode(), read("mic.flac")
        complete = json.loads(read("complete.json"))
        parts = [read(f"{k}.part") for k in range(complete["parts"])]
        assert [len(p) for p in parts] == [65576, 65576, 18968], [len(p) for p in parts]
        joined = b""
        for k, sealed in enumerate(parts):
            plain = open_part(sealed[24:], f"{blob_id}/{k}".encode(), sealed[:24], key)
            seed = NONCE_LABEL + key + blob_id.encode() + struct.pack(">I", k) + hashlib.sha256(plain).digest()
            assert sealed[:24] == hashlib.sha256(seed).digest()[:24], f"part {k} has another nonce"
            joined += plain
        assert joined == original, "the parts do not rejoin to the recording"
        assert complete["sha256"] == hashlib.sha256(b"".join(parts)).hexdigest()
        assert complete["bytes"] == sum(len(p) for p in parts)
    print("sealed parts: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
