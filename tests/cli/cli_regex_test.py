#!/usr/bin/env python3
"""`corvela scan/search --regex`: every hit of an expression in files of five encodings, checked
against Python's re over the decoded text with the offsets mapped back to bytes.

Usage: cli_regex_test.py CORVELA
"""
import os
import re
import subprocess
import sys
import tempfile

corvela = sys.argv[1]
failures = []

# Shift-JIS trail bytes 0x5C (表, ソ) and 0x7C (ポ) stand beside the characters they could be
# taken for; lines end in LF, CR LF and CR.
TEXT = (
    "表示ソフト\\ 極秘の全文検索と表1\n"
    "ソフトウェア|ポート 極秘 検索\r\n"
    "表23 ABC abc 極秘x検索\r"
    "カタカナカタカナです a-b\n"
    "a\nb 終わり"
)
CODECS = {
    "cp932": "cp932",
    "utf8": "utf-8",
    "utf16le": "utf-16-le",
    "utf16be": "utf-16-be",
    "eucjp": "euc_jp",
}
# (expression, multi-line, case told apart)
CASES = [
    ("極秘[^\\s]{0,5}検索", False, False),
    ("ソ.ト", False, False),
    ("表\\d+", False, False),
    ("\\\\", False, False),
    ("\\|ポ", False, False),
    ("^表", False, False),
    ("[ァ-ヶ]{4,}", False, False),
    ("abc", False, False),
    ("abc", False, True),
    ("a.b", False, False),
    ("a.b", True, False),
    ("検索.表", True, False),
]


def lines(text):
    """(offset, line) of each line, without its break."""
    at = 0
    for m in re.finditer(r"[^\r\n]*(\r\n|\n|\r|$)", text):
        if m.start() != at or (m.group(0) == "" and at == len(text) and at != 0):
            break
        yield at, re.sub(r"(\r\n|\n|\r)$", "", m.group(0))
        at = m.end()
        if at >= len(text):
            break


def expected(expr, multi, case, text, codec):
    flags = 0 if case else re.I
    if multi:
        starts = [m.start() for m in re.finditer(expr, text, flags | re.S | re.M)]
    else:
        starts = [at + m.start() for at, line in lines(text) for m in re.finditer(expr, line, flags)]
    return [len(text[:s].encode(codec)) for s in starts if s < len(text)]


def scan(path, expr, form, multi, case):
    args = [corvela, "scan", "--all", "--regex", "--encoding", form, "-e", expr]
    if multi:
        args.append("--skip-newlines")
    if case:
        args += ["--options", "--case"]
    p = subprocess.run(args + [path], capture_output=True, timeout=60)
    out = p.stdout.decode("utf-8")
    return p.returncode, [int(line.rsplit("=", 1)[1]) for line in out.splitlines()]


with tempfile.TemporaryDirectory(prefix="corvela-regex-") as tmp:
    paths = {}
    for form, codec in CODECS.items():
        paths[form] = os.path.join(tmp, form + ".txt")
        with open(paths[form], "wb") as f:
            f.write(TEXT.encode(codec))

    for expr, multi, case in CASES:
        for form, codec in CODECS.items():
            want = expected(expr, multi, case, TEXT, codec)
            rc, got = scan(paths[form], expr, form, multi, case)
            name = f"{expr!r} multi={multi} case={case} in {form}"
            if got != want:
                failures.append(f"{name}: got {got}, want {want}")
            if rc != (0 if want else 1):
                failures.append(f"{name}: exit {rc}")

    # A search over the folder in every encoding at once finds each file where its own form's
    # first match lies; `--all` gives every hit.
    p = subprocess.run(
        [corvela, "search", "--regex", "-e", "極秘[^\\s]{0,5}検索", tmp], capture_output=True,
        timeout=60)
    got = sorted(p.stdout.decode("utf-8").splitlines())
    secret = "極秘[^\\s]{0,5}検索"
    want = sorted(f"{paths[form]}={expected(secret, False, False, TEXT, codec)[0]}"
                  for form, codec in CODECS.items())
    if got != want or p.returncode != 0:
        failures.append(f"search: got {got} (exit {p.returncode}), want {want}")
    p = subprocess.run(
        [corvela, "search", "--all", "--regex", "--encoding", "cp932", "-e", "表", tmp],
        capture_output=True, timeout=60)
    got = [line for line in p.stdout.decode("utf-8").splitlines() if line.startswith(paths["cp932"])]
    want = [f"{paths['cp932']}={o}" for o in expected("表", False, False, TEXT, "cp932")]
    if got != want:
        failures.append(f"search --all: got {got}, want {want}")

    # With --text, each line that holds a hit once, numbered as the lines split at CR LF, LF, CR.
    p = subprocess.run(
        [corvela, "search", "--all", "--text", "--regex", "--encoding", "cp932", "-e", "表\\d?",
         tmp], capture_output=True, timeout=60)
    got = [line for line in p.stdout.decode("utf-8").splitlines()
           if line.startswith(paths["cp932"] + ":")]
    want = [f"{paths['cp932']}:{n}:{line}" for n, (_, line) in enumerate(lines(TEXT), 1)
            if re.search("表\\d?", line)]
    if got != want or len(want) != 2:
        failures.append(f"--text: got {got}, want {want}")

    # A bad expression is refused before anything is searched, with Oniguruma's message.
    p = subprocess.run([corvela, "search", "--regex", "-e", "表(示", tmp], capture_output=True,
                       timeout=60)
    err = p.stderr.decode("utf-8")
    if p.returncode != 2 or "[表(示]\n正規表現に誤りがあります: end pattern with unmatched parenthesis" not in err \
            or p.stdout:
        failures.append(f"bad expression: exit {p.returncode}, out {p.stdout!r}, err {err!r}")

    # An expression that backtracks without end passes its file over and names it.
    hard = os.path.join(tmp, "hard", "many-a.txt")
    os.mkdir(os.path.dirname(hard))
    with open(hard, "wb") as f:
        f.write(b"a" * 60 + b"!\n")
    p = subprocess.run([corvela, "search", "--regex", "-e", "(a|aa)+$", os.path.dirname(hard)],
                       capture_output=True, timeout=60)
    err = p.stderr.decode("utf-8")
    if p.returncode != 2 or hard not in err or "backtracking limit" not in err or p.stdout:
        failures.append(f"retry limit: exit {p.returncode}, out {p.stdout!r}, err {err!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
