#!/usr/bin/env python3
"""`corvela search --encoding`, `--json` and `--null` over files in six encodings.

Usage: cli_encoding_test.py CORVELA
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

corvela = sys.argv[1]
failures = []


def run(*args):
    p = subprocess.run([corvela, "search", *args], capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def char_offset(text, at, codec):
    """The offset of the bytes of text[at] in the text's encoding: in ISO-2022-JP after the escape
    sequence that opens its set, where a hit lies."""
    whole = text[: at + 1].encode(codec)
    own = text[at].encode(codec)
    tail = 3 if whole.endswith(b"\x1b(B") else 0
    core = own[3:-3] if own.startswith(b"\x1b") else own
    return len(whole) - tail - len(core)


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


with tempfile.TemporaryDirectory(prefix="corvela-enc-") as tmp:
    tree = os.path.join(tmp, "tree")
    os.mkdir(tree)
    files = {
        "a-sjis.txt": ("前置き こんにちは", "cp932"),
        "b-utf8.txt": ("前置き こんにちは", "utf-8"),
        "c-le.txt": ("\ufeff前置き こんにちは", "utf-16-le"),
        "d-be.txt": ("前置き こんにちは", "utf-16-be"),
        "e-euc.txt": ("前置き こんにちは", "euc_jp"),
        "e-jis.eml": ("前置き こんにちは", "iso2022_jp"),
        "e-none.txt": ("こんばんは", "utf-8"),
    }
    for name, (text, codec) in files.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(text.encode(codec))
    # A name that is not UTF-8 comes out as bytes in JSON.
    odd = os.path.join(os.fsencode(tree), b"f-\xff.txt")
    with open(odd, "wb") as f:
        f.write("ｺﾝﾆﾁﾊ".encode("utf-8"))

    def offset(name):
        text, codec = files[name]
        return char_offset(text, text.index("こんにちは"), codec)

    p = lambda name: os.path.join(tree, name)  # noqa: E731

    # Every encoding unless told otherwise, as the window with a fresh settings file.
    want = "".join(f"{p(n)}={offset(n)}\n" for n in ["a-sjis.txt", "b-utf8.txt", "c-le.txt", "d-be.txt",
                                                     "e-euc.txt", "e-jis.eml"])
    for args in [[], ["--encoding", "auto"]]:
        code, out, _ = run(*args, "-e", "こんにちは", tree)
        check(f"auto {args}", (code, out), (0, want.encode()))
    # cp932 alone is the search without that box: CP932, and UTF-16LE in .doc files.
    code, out, _ = run("--encoding", "cp932", "-e", "こんにちは", tree)
    check("cp932", (code, out), (0, f"{p('a-sjis.txt')}={offset('a-sjis.txt')}\n".encode()))
    docs = os.path.join(tmp, "docs")
    os.mkdir(docs)
    with open(os.path.join(docs, "w.doc"), "wb") as f:
        f.write("前置き こんにちは".encode("utf-16-le"))
    code, out, _ = run("--encoding", "cp932", "-e", "こんにちは", docs)
    check("cp932 doc", (code, out), (0, f"{os.path.join(docs, 'w.doc')}=8\n".encode()))
    # `scan` has the same default.
    p_scan = subprocess.run([corvela, "scan", "-e", "こんにちは", p("b-utf8.txt")],
                            capture_output=True, timeout=60)
    check("scan auto", (p_scan.returncode, p_scan.stdout),
          (0, f"{p('b-utf8.txt')}={offset('b-utf8.txt')}\n".encode()))
    p_scan = subprocess.run([corvela, "scan", "--encoding", "cp932", "-e", "こんにちは", p("b-utf8.txt")],
                            capture_output=True, timeout=60)
    check("scan cp932", (p_scan.returncode, p_scan.stdout), (1, f"{p('b-utf8.txt')}=-1\n".encode()))
    # Repeated and comma-separated lists add up.
    code, out, _ = run("--encoding", "utf8", "--encoding=utf16le,utf16be", "-e", "こんにちは", tree)
    check("list", (code, out), (0, "".join(want.splitlines(True)[1:4]).encode()))
    code, out, _ = run("--encoding", "eucjp", "-e", "こんにちは", tree)
    check("eucjp", (code, out), (0, f"{p('e-euc.txt')}={offset('e-euc.txt')}\n".encode()))
    code, out, _ = run("--encoding", "iso2022jp", "-e", "こんにちは", tree)
    check("iso2022jp", (code, out), (0, f"{p('e-jis.eml')}={offset('e-jis.eml')}\n".encode()))

    # One JSON object per line, read back by the json module.
    code, out, _ = run("--json", "--encoding", "auto", "--options", "--fold-width", "-e", "コンニチハ", tree)
    check("json exit", code, 0)
    rows = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    got = []
    for row in rows:
        check("json type", row["type"], "match")
        path = row["data"]["path"]
        raw = path["text"].encode("utf-8") if "text" in path else base64.b64decode(path["bytes"])
        got.append((raw, row["data"]["absolute_offset"], row["data"]["encoding"]))
    want_rows = [(p(n).encode(), offset(n), form) for n, form in [
        ("a-sjis.txt", "cp932"), ("b-utf8.txt", "utf8"), ("c-le.txt", "utf16le"), ("d-be.txt", "utf16be"),
        ("e-euc.txt", "eucjp"), ("e-jis.eml", "iso2022jp")]]
    want_rows.append((odd, 0, "utf8"))
    check("json rows", got, want_rows)
    check("json bytes path", ["bytes" in r["data"]["path"] for r in rows], [False] * 6 + [True])

    # --null: the paths alone, each ended by NUL, for xargs -0.
    code, out, _ = run("--null", "--encoding", "utf8", "-e", "前置き", tree)
    check("null", (code, out), (0, p("b-utf8.txt").encode() + b"\0"))

    # The same text in every encoding, as Python's codecs write it: one answer for each content,
    # with and without folding, at the same character.
    same = os.path.join(tmp, "same")
    os.mkdir(same)
    text = "ログ: ABCﾌｧｲﾙｦ開く、ファイルを閉じる"
    codecs = {"cp932": "cp932", "utf8": "utf-8", "utf16le": "utf-16-le", "utf16be": "utf-16-be",
              "eucjp": "euc_jp", "iso2022jp": "iso2022_jp_ext"}
    for form, codec in codecs.items():
        with open(os.path.join(same, form + ".txt"), "wb") as f:
            f.write(text.encode(codec))
    fold = ["--options", "--fold-width"]
    for content, args, at in [
        ("ファイルを", [], text.index("ファイル")),
        ("ファイルを", fold, text.index("ﾌｧｲﾙ")),
        ("ふぁいるを", [], None),
        ("ふぁいるを", fold, text.index("ﾌｧｲﾙ")),
        ("ﾌｧｲﾙｦ開く", [], text.index("ﾌｧｲﾙ")),
        ("abcﾌｧｲﾙ", fold, text.index("ABC")),
        ("abcﾌｧｲﾙ", ["--options", "--case"], None),
    ]:
        code, out, _ = run("--json", *args, "-e", content, same)
        got = sorted((os.path.basename(json.loads(line)["data"]["path"]["text"]),
                      json.loads(line)["data"]["absolute_offset"], json.loads(line)["data"]["encoding"])
                     for line in out.decode("utf-8").splitlines())
        want_same = [] if at is None else sorted(
            (form + ".txt", char_offset(text, at, codec), form) for form, codec in codecs.items())
        check(f"same text «{content}» {args}", (code, got), (1 if at is None else 0, want_same))

    # ISO-2022-JP: a kanji run closed and opened again inside the content is one text; bytes that
    # only look like JIS pairs outside a run are none.
    jis = os.path.join(tmp, "jis")
    os.mkdir(jis)
    for name, data in [("split.eml", "ファイ".encode("iso2022_jp") + "ルを".encode("iso2022_jp")),
                       ("bare.txt", "ファイルを".encode("iso2022_jp")[3:-3]),
                       ("mixed.eml", "ABC ファイルを".encode("iso2022_jp"))]:
        with open(os.path.join(jis, name), "wb") as f:
            f.write(data)
    code, out, _ = run("--encoding", "iso2022jp", "-e", "ファイルを", jis)
    check("jis runs", (code, out),
          (0, f"{os.path.join(jis, 'mixed.eml')}=7\n{os.path.join(jis, 'split.eml')}=3\n".encode()))
    code, out, _ = run("--encoding", "iso2022jp", "-e", "C ファイル", jis)
    check("jis across escape", (code, out), (0, f"{os.path.join(jis, 'mixed.eml')}=2\n".encode()))

    # A hit never starts on the second byte of an EUC-JP pair: △ is A2 A4, inside ああ (A4 A2 A4 A2).
    euc = os.path.join(tmp, "euc")
    os.mkdir(euc)
    with open(os.path.join(euc, "aa.txt"), "wb") as f:
        f.write("ああ".encode("euc_jp"))
    assert "△".encode("euc_jp") in "ああ".encode("euc_jp")
    code, out, _ = run("--encoding", "eucjp", "-e", "△", euc)
    check("euc second byte", (code, out), (1, b""))

    # --all: every hit of each file in its own encoding, in file order, one line or object each.
    every = os.path.join(tmp, "every")
    os.mkdir(every)
    twice = "こんにちは、またこんにちはこんにちは"
    codecs = {"s.txt": "cp932", "u.txt": "utf-8", "v.txt": "utf-16-le", "w.txt": "euc_jp",
              "x.eml": "iso2022_jp"}
    for name, codec in codecs.items():
        with open(os.path.join(every, name), "wb") as f:
            f.write(twice.encode(codec))
    starts = [i for i in range(len(twice)) if twice.startswith("こんにちは", i)]
    want_lines = b"".join(
        f"{os.path.join(every, name)}={char_offset(twice, i, codec)}\n".encode()
        for name, codec in sorted(codecs.items()) for i in starts)
    code, out, _ = run("--all", "-e", "こんにちは", every)
    check("all lines", (code, out), (0, want_lines))
    code, out, _ = run("--all", "--json", "-e", "こんにちは", every)
    rows = [json.loads(line)["data"] for line in out.decode("utf-8").splitlines()]
    got = [(os.path.basename(r["path"]["text"]), r["absolute_offset"], r["encoding"]) for r in rows]
    names = {"cp932": "cp932", "utf-8": "utf8", "utf-16-le": "utf16le", "euc_jp": "eucjp",
             "iso2022_jp": "iso2022jp"}
    want_rows = [(name, char_offset(twice, i, codec), names[codec])
                 for name, codec in sorted(codecs.items()) for i in starts]
    check("all json", (code, got), (0, want_rows))
    # Without --all the first hit alone, as before.
    code, out, _ = run("-e", "こんにちは", every)
    check("first only", (code, len(out.splitlines())), (0, len(codecs)))

    for args, message in [
        (["--encoding", "latin1"], "--encoding wants"),
        (["--encoding", "utf8,"], "--encoding wants"),
        (["--json", "--null"], "either --json or --null"),
        (["--all", "--null"], "either --all or --null"),
    ]:
        code, out, err = run(*args, "-e", "x", tree)
        check(f"refused {args}", (code, out, message in err), (2, b"", True))

if failures:
    print("\n".join(failures))
    sys.exit(1)
