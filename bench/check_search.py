#!/usr/bin/env python3
"""Checks `corvela search` output (PATH=OFFSET lines) against the corpus manifest.

    check_search.py MANIFEST CORPUS NEEDLE OUTPUT     NEEDLE: a key of the manifest's "engine"
    check_search.py --names SUBSTRING CORPUS OUTPUT   every file whose name holds SUBSTRING, at 0

Prints "ok N files" or the differences; exit 0 when they agree, 1 otherwise.

The manifest's "engine" entries take every byte position as a possible start. In a text file
a text search never starts on the second byte of a double-byte character (the run of lead-range
bytes before it is odd), so each entry is moved to the needle's first occurrence from there that
starts a character, or dropped when there is none. A binary file (a NUL byte among its first
MiB, the search's first read block) is searched byte for byte, so its entries stand as they
are, as do RTF files (offsets in their plain text) and the UTF-16 search of .doc files.
"""
import json
import mmap
import os
import sys

LEAD_BYTES = frozenset(range(0x81, 0xA0)) | frozenset(range(0xE0, 0xFD))
# A NUL byte among a file's first bytes (the search's first read block) makes it binary.
BINARY_PROBE_BYTES = 1 << 20
# The bytes each engine entry searched for in 8-bit data, and whether letter case was folded.
ENGINE_NEEDLES = {"ascii": ("ascii", False), "ascii_i": ("ascii", True), "japanese": ("sjis", False)}


def read_output(path, corpus):
    prefix = os.path.join(os.path.abspath(corpus), "").encode()
    hits = {}
    order = []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if not line:
                continue
            p, _, off = line.rpartition(b"=")
            if not p.startswith(prefix):
                raise SystemExit("path outside the corpus: %r" % p)
            rel = p[len(prefix):].decode("utf-8", "surrogateescape")
            if rel in hits:
                raise SystemExit("listed twice: %s" % rel)
            hits[rel] = int(off)
            order.append(rel)
    return hits, order


def walk_ranks(corpus):
    """Each file's place in the walk: a folder's files in byte order, then its subfolders."""
    ranks = {}
    stack = [b""]
    root = os.fsencode(os.path.abspath(corpus))
    while stack:
        rel = stack.pop()
        folder = os.path.join(root, rel) if rel else root
        files, dirs = [], []
        for e in os.scandir(folder):
            (dirs if e.is_dir() else files).append(e.name)
        for name in sorted(files):
            ranks[os.path.join(rel, name).decode("utf-8", "surrogateescape")] = len(ranks)
        for name in sorted(dirs, reverse=True):
            stack.append(os.path.join(rel, name))
    return ranks


def walk_order_ok(order, corpus):
    ranks = walk_ranks(corpus)
    last = -1
    for rel in order:
        r = ranks.get(rel, -1)
        if r <= last:
            return False, rel
        last = r
    return True, None


def starts_character(data, p):
    run = 0
    while p - run > 0 and data[p - run - 1] in LEAD_BYTES:
        run += 1
    return run % 2 == 0


def is_binary(path):
    with open(path, "rb") as f:
        return b"\0" in f.read(BINARY_PROBE_BYTES)


def first_character_start(path, needle, fold, offset):
    if is_binary(path):
        return offset
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        if starts_character(data, offset):
            return offset
        hay = data[:].lower() if fold else data  # lower() folds A-Z only, no lead byte
        p = hay.find(needle, offset + 1)
        while p >= 0 and not starts_character(data, p):
            p = hay.find(needle, p + 1)
        return p if p >= 0 else None


def engine_expectation(manifest, corpus, key):
    entries = manifest["engine"][key]
    name, fold = ENGINE_NEEDLES[key]
    needle = bytes.fromhex(manifest["needles"][name]["hex"])
    if fold:
        needle = needle.lower()
    expected = {}
    for rel, offset in entries.items():
        ext = os.path.splitext(rel)[1].lower()
        if ext == ".rtf" or (ext == ".doc" and key == "japanese"):
            expected[rel] = offset
            continue
        p = first_character_start(os.path.join(corpus, rel), needle, fold, offset)
        if p is not None:
            expected[rel] = p
    return expected


def compare(expected, hits, order, corpus):
    missing = sorted(set(expected) - set(hits))
    extra = sorted(set(hits) - set(expected))
    wrong = sorted(p for p in set(expected) & set(hits) if expected[p] != hits[p])
    ok, bad = walk_order_ok(order, corpus)
    for p in missing[:10]:
        print("missing %s=%d" % (p, expected[p]))
    for p in extra[:10]:
        print("extra %s=%d" % (p, hits[p]))
    for p in wrong[:10]:
        print("offset %s: %d, expected %d" % (p, hits[p], expected[p]))
    if not ok:
        print("out of walk order at %s" % bad)
    if missing or extra or wrong or not ok:
        print("FAIL: %d missing, %d extra, %d wrong offsets" % (len(missing), len(extra),
                                                               len(wrong)))
        return 1
    print("ok %d files" % len(hits))
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "--names":
        _, sub, corpus, output = args
        expected = {}
        for folder, _dirs, files in os.walk(corpus):
            for name in files:
                if sub in name:
                    rel = os.path.relpath(os.path.join(folder, name), corpus)
                    expected[rel] = 0
        hits, order = read_output(output, corpus)
        return compare(expected, hits, order, corpus)
    if len(args) == 4:
        manifest, corpus, needle, output = args
        with open(manifest, encoding="utf-8") as f:
            expected = engine_expectation(json.load(f), corpus, needle)
        hits, order = read_output(output, corpus)
        return compare(expected, hits, order, corpus)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
