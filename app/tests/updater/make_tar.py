#!/usr/bin/env python3
"""Makes a gzip-compressed tar archive for the updater's tests.

Usage: make_tar.py ARCHIVES.json

ARCHIVES.json maps each archive's path to its list of entries (one run
makes them all: the interpreter starts slowly). Entries are written in order:
  {"tree": folder, "as": name}   the folder and everything in it, named `as`
  {"name": n, "type": "file", "data": text, "mode": 0o644}
  {"name": n, "type": "dir"}
  {"name": n, "type": "symlink", "target": t}
  {"name": n, "type": "hardlink", "target": t}
  {"name": n, "type": "fifo"}
  {"name": n, "type": "files", "count": k}  k empty files named n0 .. n(k-1)
"""
import io
import json
import sys
import tarfile

KINDS = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}


def add(tar, entry):
    if "tree" in entry:
        tar.add(entry["tree"], arcname=entry["as"])
        return
    if entry["type"] == "files":
        for i in range(entry["count"]):
            tar.addfile(tarfile.TarInfo(f"{entry['name']}{i}"), io.BytesIO(b""))
        return
    info = tarfile.TarInfo(entry["name"])
    info.mode = entry.get("mode", 0o755)
    if entry["type"] == "file":
        data = entry.get("data", "").encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
        return
    info.type = KINDS[entry["type"]]
    info.linkname = entry.get("target", "")
    tar.addfile(info)


def main():
    for out, entries in json.load(open(sys.argv[1])).items():
        with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
            for entry in entries:
                add(tar, entry)


main()
