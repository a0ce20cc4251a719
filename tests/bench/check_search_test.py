#!/usr/bin/env python3
"""The benchmark's result check passes a correct search and fails each kind of wrong one.

    check_search_test.py CHECK_SEARCH_PY

Builds a small tree with its manifest of first byte offsets (as the corpus generator writes
them) in a temporary folder, then runs the check over outputs that are right and outputs with
one fault each.
"""
import json
import os
import subprocess
import sys
import tempfile

NEEDLE = b"XyzzyQuokka42"

# File -> content. The manifest's engine entries are the needle's first byte offset; a search
# never starts on a character's second byte, so the check must move or drop some of them.
FILES = {
    "a.txt": b"plain " + NEEDLE,
    # 0x82 is a lead byte: the first occurrence is its second byte; the next one starts a line.
    "moved.txt": b"\x82" + NEEDLE + b"\r\n" + NEEDLE,
    # Two lead bytes before it: the first is a whole character, so the needle starts one.
    "even-run.txt": b"\x82\x82" + NEEDLE,
    # Only a second-byte occurrence: no hit.
    "dropped.txt": b"\x82" + NEEDLE,
    # RTF offsets count in the plain text the search reads, not in the file's bytes.
    "letter.rtf": b"{\\rtf1 \\pard " + NEEDLE + b"\\par}",
    "sub/b.txt": NEEDLE,
    "sub/zz/c.txt": b"\xe0" + b"\x40" + NEEDLE,
    # A NUL byte makes a file binary: searched byte for byte, its entry stands.
    "image.bin": b"\0\x82" + NEEDLE,
    # A NUL byte past the first MiB does not: the only occurrence is a second byte.
    "late-nul.txt": b"\x82" + NEEDLE + b"x" * (1 << 20) + b"\0",
}
ENGINE = {
    "a.txt": 6,
    "moved.txt": 1,
    "even-run.txt": 2,
    "dropped.txt": 1,
    "letter.rtf": 0,
    "sub/b.txt": 0,
    "sub/zz/c.txt": 2,
    "image.bin": 2,
    "late-nul.txt": 1,
}
# What a correct search prints, in walk order (a folder's files by name bytes, then its folders).
RIGHT = [
    ("a.txt", 6),
    ("even-run.txt", 2),
    ("image.bin", 2),
    ("letter.rtf", 0),
    ("moved.txt", 16),
    ("sub/b.txt", 0),
    ("sub/zz/c.txt", 2),
]


def with_offset(lines, name, offset):
    return [(n, offset if n == name else o) for n, o in lines]


CASES = [
    ("right", RIGHT, 0),
    ("a hit missing", [x for x in RIGHT if x[0] != "sub/b.txt"], 1),
    ("a hit on a second byte", RIGHT[:1] + [("dropped.txt", 1)] + RIGHT[1:], 1),
    ("a binary file's hit missing", [x for x in RIGHT if x[0] != "image.bin"], 1),
    ("a hit on a second byte before a NUL past the first MiB",
     RIGHT[:3] + [("late-nul.txt", 1)] + RIGHT[3:], 1),
    ("the second-byte offset left unmoved", with_offset(RIGHT, "moved.txt", 1), 1),
    ("an RTF offset in the file's bytes", with_offset(RIGHT, "letter.rtf", 12), 1),
    ("a wrong offset", with_offset(RIGHT, "a.txt", 7), 1),
    ("out of walk order", [RIGHT[4]] + RIGHT[:4] + RIGHT[5:], 1),
    ("a file listed twice", RIGHT + [RIGHT[0]], 1),
]


def main():
    check = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        corpus = os.path.join(work, "corpus")
        for rel, data in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(corpus, rel)), exist_ok=True)
            with open(os.path.join(corpus, rel), "wb") as f:
                f.write(data)
        manifest = os.path.join(work, "corpus.manifest.json")
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump({"needles": {"ascii": {"hex": NEEDLE.hex()}},
                       "engine": {"ascii": ENGINE}}, f)
        for name, lines, want in CASES:
            output = os.path.join(work, "out")
            with open(output, "wb") as f:
                for rel, offset in lines:
                    f.write(os.fsencode(os.path.join(corpus, rel)) + b"=%d\n" % offset)
            run = subprocess.run([sys.executable, check, manifest, corpus, "ascii", output],
                                 capture_output=True, text=True, timeout=60)
            if run.returncode != want:
                failures += 1
                print("FAIL %s: exit %d, expected %d\n%s%s" % (name, run.returncode, want,
                                                              run.stdout, run.stderr))
    print("%d of %d cases as expected" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
