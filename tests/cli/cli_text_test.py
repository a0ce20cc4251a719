#!/usr/bin/env python3
"""`corvela search --text` and `scan --text`: each hit's line decoded from its own encoding with
its line number, context with -C, colour with --color and NO_COLOR (also on a terminal), the
JSON line fields, byte lists, and the walk order with many scanning threads.

Usage: cli_text_test.py CORVELA
"""
import json
import os
import pty
import subprocess
import sys
import tempfile

corvela = sys.argv[1]
failures = []

RED = b"\x1b[01;31m"
END = b"\x1b[m"


def run(*args, env=None):
    p = subprocess.run([corvela, *args], capture_output=True, timeout=120,
                       env=dict(os.environ, **(env or {})))
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def run_on_terminal(*args, env):
    """Standard output on a pseudo-terminal: what the program wrote there."""
    master, slave = pty.openpty()
    whole = dict(os.environ)
    whole.pop("NO_COLOR", None)
    whole.update(env)
    p = subprocess.Popen([corvela, *args], stdout=slave, stderr=subprocess.DEVNULL, env=whole)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal is closed once the program has ended
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    code = p.wait(timeout=120)
    return code, out.replace(b"\r\n", b"\n")


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


with tempfile.TemporaryDirectory(prefix="corvela-text-") as tmp:
    # Lines with every kind of break in each encoding; the hit on lines 4 and 5 (U+2028 is a
    # break only where the encoding is Unicode).
    lines = os.path.join(tmp, "lines")
    os.mkdir(lines)
    text = "一行目\r\n二行目\r三行目\nこんにちは、\r\n前 こんにちは\u2028後\r\n"
    codecs = {"a-sjis.txt": "cp932", "b-utf8.txt": "utf-8", "c-le.txt": "utf-16-le",
              "d-be.txt": "utf-16-be", "e-euc.txt": "euc_jp", "f-jis.txt": "iso2022_jp"}
    for name, codec in codecs.items():
        unicode = codec.startswith("utf")
        with open(os.path.join(lines, name), "wb") as f:
            f.write((text if unicode else text.replace("\u2028", "|")).encode(codec))

    def want_text(name, every=True):
        path = os.path.join(lines, name).encode()
        unicode = codecs[name].startswith("utf")
        fifth = "前 こんにちは" if unicode else "前 こんにちは|後"
        rows = [path + b":4:" + "こんにちは、".encode(), path + b":5:" + fifth.encode()]
        return rows if every else rows[:1]

    code, out, err = run("search", "--text", "--all", "--threads", "4", "-e", "こんにちは", lines)
    want = [row for name in sorted(codecs) for row in want_text(name)]
    check("text in six encodings", (code, out.splitlines(), err), (0, want, ""))
    code, out, _ = run("search", "--text", "-e", "こんにちは", lines)
    check("text, first hits", out.splitlines(), [r for n in sorted(codecs) for r in want_text(n, False)])
    code, out, _ = run("scan", "--text", "--all", "-e", "こんにちは",
                       os.path.join(lines, "c-le.txt"), os.path.join(lines, "a-sjis.txt"))
    check("scan --text", out.splitlines(), want_text("c-le.txt") + want_text("a-sjis.txt"))

    # JSON: the line number and the line, in UTF-8, as --text reads them.
    code, out, _ = run("search", "--json", "--all", "-e", "こんにちは", lines)
    rows = [json.loads(r)["data"] for r in out.decode().splitlines()]
    got = [(os.path.basename(r["path"]["text"]), r["line_number"], r["line"]) for r in rows]
    want = [(os.path.basename(p.decode().split(":")[0]), int(p.split(b":")[1]),
             p.split(b":", 2)[2].decode()) for n in sorted(codecs) for p in want_text(n)]
    check("json lines", (code, got), (0, want))
    code, out, _ = run("search", "--json", "-e", "こんにちは", os.path.join(lines))
    check("json first hits", [json.loads(r)["data"]["line_number"] for r in out.splitlines()],
          [4] * len(codecs))

    # Context: groups apart are separated by "--", touching ones are not, and lines already shown
    # are not shown again; the separator goes between files too.
    ctx = os.path.join(tmp, "ctx")
    os.mkdir(ctx)
    numbered = [f"line {i}" for i in range(1, 13)]
    for i in (2, 5, 6, 11):
        numbered[i - 1] += " hit"
    with open(os.path.join(ctx, "a.txt"), "w") as f:
        f.write("\n".join(numbered) + "\n")
    with open(os.path.join(ctx, "b.txt"), "w") as f:
        f.write("hit\n")
    a = os.path.join(ctx, "a.txt")
    b = os.path.join(ctx, "b.txt")
    code, out, _ = run("search", "--text", "--all", "-C", "1", "-e", "hit", ctx)
    want = [f"{a}-1-line 1", f"{a}:2:line 2 hit", f"{a}-3-line 3", f"{a}-4-line 4",
            f"{a}:5:line 5 hit", f"{a}:6:line 6 hit", f"{a}-7-line 7", "--",
            f"{a}-10-line 10", f"{a}:11:line 11 hit", f"{a}-12-line 12", "--", f"{b}:1:hit"]
    check("context", (code, out.decode().splitlines()), (0, want))
    code, out, _ = run("scan", "--text", "--all", "-C2", "-e", "hit", a)
    check("context -C2 joins the groups", "--" in out.decode().splitlines(), False)
    code, out, _ = run("search", "--text", "--all", "-C", "0", "-e", "hit", ctx)
    check("context 0", out.decode().splitlines(),
          [f"{a}:{n}:line {n} hit" for n in (2, 5, 6, 11)] + [f"{b}:1:hit"])
    # Context in UTF-16: its lines are read in units.
    code, out, _ = run("scan", "--text", "-C", "1", "-e", "こんにちは",
                       os.path.join(lines, "d-be.txt"))
    be = os.path.join(lines, "d-be.txt")
    check("context utf-16be", out.decode().splitlines(),
          [f"{be}-3-三行目", f"{be}:4:こんにちは、", f"{be}-5-前 こんにちは"])

    # Colour: always and never; auto colours a terminal unless NO_COLOR is set or TERM is dumb,
    # and never a pipe.
    one = os.path.join(lines, "a-sjis.txt")
    marked = RED + "こんにちは".encode() + END
    code, out, _ = run("scan", "--text", "--color=always", "-e", "こんにちは", one)
    check("color always", marked in out and b"\x1b[35m" + one.encode() in out, True)
    code, out, _ = run("scan", "--text", "--color", "never", "-e", "こんにちは", one)
    check("color never", out, one.encode() + b":4:" + "こんにちは、".encode() + b"\n")
    code, out, _ = run("search", "--text", "-e", "こんにちは", lines)
    check("color auto on a pipe", b"\x1b" in out, False)
    code, out, _ = run("scan", "--text", "--color=always", "-e", "こんにちは", one,
                       env={"NO_COLOR": "1"})
    check("color always beats NO_COLOR", marked in out, True)
    for env, coloured in [({"TERM": "xterm"}, True), ({"TERM": "xterm", "NO_COLOR": "1"}, False),
                          ({"TERM": "dumb"}, False), ({"TERM": "xterm", "NO_COLOR": ""}, True)]:
        code, out = run_on_terminal("scan", "--text", "-e", "こんにちは", one, env=env)
        check(f"color auto on a terminal {env}", (code, marked in out, b"\x1b" in out),
              (0, coloured, coloured))

    # An ASCII content matches as CP932 anywhere; on a line of UTF-8 text (UTF-8 searched too)
    # the line reads as UTF-8, and a long one's cut drops the characters it broke. A CP932 line
    # stays CP932, and so does every line when CP932 alone was searched.
    mixed = os.path.join(tmp, "mixed")
    os.mkdir(mixed)
    with open(os.path.join(mixed, "a-utf8.txt"), "wb") as f:
        f.write("日本語 XyzzyQuokka42 テスト\n".encode() + ("あ" * 2000 + "hit" + "い" * 2000).encode())
    with open(os.path.join(mixed, "b-sjis.txt"), "wb") as f:
        f.write("日本語 XyzzyQuokka42 テスト\n".encode("cp932"))
    code, out, _ = run("search", "--text", "-e", "XyzzyQuokka42", mixed)
    check("ascii hit, utf-8 line", out.decode().splitlines(),
          [f"{mixed}/a-utf8.txt:1:日本語 XyzzyQuokka42 テスト", f"{mixed}/b-sjis.txt:1:日本語 XyzzyQuokka42 テスト"])
    code, out, _ = run("search", "--json", "-e", "hit", mixed)
    line = json.loads(out)["data"]["line"]
    check("utf-8 line cut whole", line, "あ" * 341 + "hit" + "い" * 341)
    code, out, _ = run("search", "--text", "--encoding", "cp932", "-e", "XyzzyQuokka42", mixed)
    check("cp932 alone", "日本語" in out.decode("utf-8", "replace").splitlines()[0], False)

    # A byte-order mark is no text of the first line, in the line's encoding.
    marked_files = []
    for name, text, codec in [("bom8.txt", "\ufeffこんにちは\n二行目\n", "utf-8"),
                              ("bom16.txt", "\ufeffこんにちは\r\n二行目\r\n", "utf-16-le"),
                              ("bom16be.txt", "\ufeff一行目\r\nこんにちは\r\n", "utf-16-be")]:
        marked_files.append(os.path.join(tmp, name))
        with open(marked_files[-1], "wb") as f:
            f.write(text.encode(codec))
    code, out, _ = run("scan", "--text", "-C", "1", "-e", "こんにちは", *marked_files)
    check("byte-order marks", out.decode().splitlines(),
          [f"{marked_files[0]}:1:こんにちは", f"{marked_files[0]}-2-二行目", "--",
           f"{marked_files[1]}:1:こんにちは", f"{marked_files[1]}-2-二行目", "--",
           f"{marked_files[2]}-1-一行目", f"{marked_files[2]}:2:こんにちは"])

    # Control characters never reach the terminal as they are.
    odd = os.path.join(tmp, "odd.txt")
    with open(odd, "wb") as f:
        f.write(b"a\x1b[2Jhit\x07\x7f end\n")
    code, out, _ = run("scan", "--text", "-e", "hit", odd)
    check("control characters", out, odd.encode() + b":1:a?[2Jhit?? end\n")

    # Byte lists: a line that reads as CP932 text is shown so, other bytes in hexadecimal around
    # the hit, marked in brackets.
    os.mkdir(os.path.join(tmp, "raw"))
    raw = os.path.join(tmp, "raw", "raw.bin")
    with open(raw, "wb") as f:
        f.write(b"text ab\n\x00\x01\x02ab\xff\n")
    code, out, _ = run("scan", "--text", "--all", "--color=never", "-e", "0x61,0x62", raw)
    check("byte list", out.decode().splitlines(),
          [f"{raw}:1:text ab", f"{raw}:2:00 01 02 [61 62] FF"])
    code, out, _ = run("search", "--json", "--all", "-e", "0x61,0x62", os.path.dirname(raw))
    rows = [json.loads(r)["data"] for r in out.splitlines()]
    check("byte list json", [(r["line"], r.get("line_hex", False)) for r in rows],
          [("text ab", False), ("00 01 02 61 62 FF", True)])

    # A line longer than the window is cut around the hit and says so in JSON.
    os.mkdir(os.path.join(tmp, "long"))
    long = os.path.join(tmp, "long", "long.txt")
    with open(long, "wb") as f:
        f.write(b"x" * 5000 + b"hit" + b"y" * 5000 + b"\n")
    code, out, _ = run("search", "--json", "-e", "hit", os.path.dirname(long))
    row = json.loads(out)["data"]
    check("long line", (row["line_number"], len(row["line"]), row.get("line_cut")),
          (1, 1024 + 3 + 1024, True))

    # Walk order with many scanning threads, every hit written on them, as with one thread; a
    # file whose lines are too many to keep is written by the main thread in its place.
    tree = os.path.join(tmp, "tree")
    for d in range(6):
        os.makedirs(os.path.join(tree, f"d{d}", "sub"))
        for i in range(15):
            with open(os.path.join(tree, f"d{d}", "sub" if i % 2 else "", f"f{i:02}.txt"), "w") as f:
                f.write("".join(f"row {k} {'hit' if (k + i) % 3 == 0 else ''}\n" for k in range(20)))
    with open(os.path.join(tree, "d3", "big.txt"), "w") as f:
        f.write("hit\n" * 120000)  # its lines take more than the 4 MiB a file may keep
    outs = {}
    for threads in ("1", "8"):
        for mode in (["--all"], ["--all", "--text", "-C", "1"], ["--all", "--json"]):
            code, out, err = run("search", "--threads", threads, *mode, "-e", "hit", tree)
            outs[(threads, tuple(mode))] = (code, out, err)
    for mode in (["--all"], ["--all", "--text", "-C", "1"], ["--all", "--json"]):
        check(f"walk order {mode}", outs[("8", tuple(mode))], outs[("1", tuple(mode))])
    code, out, _ = outs[("8", ("--all",))]
    big = [r for r in out.splitlines() if r.startswith(os.path.join(tree, "d3", "big.txt").encode())]
    check("big file", [int(r.rsplit(b"=", 1)[1]) for r in big], [4 * k for k in range(120000)])

    for args, message in [
        (["--text", "--json"], "only one of --text, --json and --null"),
        (["-C", "1"], "-C needs --text"),
        (["--text", "-C", "x"], "-C wants"),
        (["--text", "--color=sometimes"], "--color wants"),
    ]:
        code, out, err = run("search", *args, "-e", "x", tmp)
        check(f"refused {args}", (code, out, message in err), (2, b"", True))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("cli text: all checks passed")
