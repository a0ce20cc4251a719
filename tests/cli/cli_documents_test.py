#!/usr/bin/env python3
"""`corvela search` and `scan` with and without --documents: a Word file found at the offset of
its text, a damaged one, a password-protected one and a fake PDF named on standard error with
their reasons (and searched as bytes), the other files still found.

Usage: cli_documents_test.py CORVELA FIXTURES

FIXTURES/locked.docx is a password-protected Office file's container: an OLE2 compound file
holding the streams EncryptionInfo and EncryptedPackage (200 bytes), written by libgsf's
gsf_outfile_msole_new (the tests' WriteCompoundFile with EncryptedPackage("") cut to 200 bytes).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

corvela = sys.argv[1]
fixtures = sys.argv[2]
failures = []


def run(*args):
    p = subprocess.run([corvela, *args], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


CT = ('<Types><Override PartName="/word/document.xml" ContentType="application/'
      'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
DOC = ('<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
       '<w:p><w:r><w:t>前置き</w:t></w:r></w:p><w:p><w:r><w:t>極秘</w:t></w:r><w:r><w:t>資料</w:t>'
       '</w:r></w:p></w:body></w:document>')

with tempfile.TemporaryDirectory(prefix="corvela-docs-") as tree:
    good = os.path.join(tree, "a-good.docx")
    with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("word/document.xml", DOC)
    with open(good, "rb") as f:
        whole = f.read()
    with open(os.path.join(tree, "b-cut.docx"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    with open(os.path.join(tree, "c-fake.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n" + "極秘資料".encode("cp932"))
    with open(os.path.join(tree, "d-plain.txt"), "wb") as f:
        f.write("text 極秘資料".encode("cp932"))
    locked = os.path.join(tree, "e-locked.docx")
    shutil.copyfile(os.path.join(fixtures, "locked.docx"), locked)

    code, out, err = run("search", "-e", "極秘資料", "--threads", "1", tree)
    # "前置き" and its line break, 7 bytes of CP932 text, come before the phrase; the fake PDF's
    # bytes still hold it.
    check("search: hits", out.splitlines(),
          [f"{tree}/a-good.docx=7", f"{tree}/c-fake.pdf=9", f"{tree}/d-plain.txt=5"])
    check("search: the cut file is named", [l for l in err.splitlines() if "b-cut.docx" in l],
          [f"corvela search: {tree}/b-cut.docx: damaged document: its bytes searched, not its text"])
    check("search: the locked file is named", [l for l in err.splitlines() if "e-locked" in l],
          [f"corvela search: {locked}: encrypted document: its bytes searched, not its text"])
    # Its bytes were searched: named, but no error.
    check("search: exit", code, 0)

    code, out, err = run("search", "--no-documents", "-e", "極秘資料", "--threads", "1", tree)
    check("search --no-documents: hits", out.splitlines(),
          [f"{tree}/c-fake.pdf=9", f"{tree}/d-plain.txt=5"])
    check("search --no-documents: nothing to say", (code, err), (0, ""))

    code, out, err = run("scan", "-e", "極秘資料", good, os.path.join(tree, "b-cut.docx"), locked)
    check("scan: lines", out.splitlines(), [f"{good}=7", f"{tree}/b-cut.docx=-1", f"{locked}=-1"])
    check("scan: reasons", err.splitlines(),
          [f"corvela scan: {tree}/b-cut.docx: damaged document: its bytes searched, not its text",
           f"corvela scan: {locked}: encrypted document: its bytes searched, not its text"])
    check("scan: exit", code, 0)

    # --all: every hit in the document's text, one line each.
    two = os.path.join(tree, "two")
    os.mkdir(two)
    twice = os.path.join(two, "e-two.docx")
    with zipfile.ZipFile(twice, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("word/document.xml",
                   DOC.replace("</w:body>", "<w:p><w:r><w:t>極秘資料</w:t></w:r></w:p></w:body>"))
    code, out, err = run("scan", "--all", "-e", "極秘資料", twice)
    check("scan --all: document", (code, out.splitlines(), err), (0, [f"{twice}=7", f"{twice}=16"], ""))
    code, out, err = run("search", "--all", "-e", "極秘資料", two)
    check("search --all: document", (code, out.splitlines(), err),
          (0, [f"{twice}=7", f"{twice}=16"], ""))

    # The lines of a document's text, and the sheet and cell a hit lies in.
    code, out, err = run("search", "--all", "--text", "-e", "極秘資料", two)
    check("search --all --text: document", (code, out.splitlines(), err),
          (0, [f"{twice}:2:極秘資料", f"{twice}:3:極秘資料"], ""))
    book = os.path.join(tree, "book")
    os.mkdir(book)
    xlsx = os.path.join(book, "b.xlsx")
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    kind = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    with zipfile.ZipFile(xlsx, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   f'<Types><Override PartName="/xl/workbook.xml" ContentType="{kind}sheet.main+xml"/>'
                   f'<Override PartName="/xl/sharedStrings.xml" ContentType="{kind}sharedStrings+xml"/>'
                   f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{kind}worksheet+xml"/>'
                   f'<Override PartName="/xl/worksheets/sheet2.xml" ContentType="{kind}worksheet+xml"/>'
                   "</Types>")
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                   '<sheet name="一覧" sheetId="1" r:id="rId1"/><sheet name="集計" sheetId="2" r:id="rId2"/>'
                   "</sheets></workbook>")
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{rel}/worksheet" Target="worksheets/sheet2.xml"/>'
                   "</Relationships>")
        z.writestr("xl/sharedStrings.xml",
                   f'<sst xmlns="{main}"><si><t>見出し</t></si><si><t>前の極秘資料</t></si></sst>')
        for n, (ref, index) in enumerate([("A1", 0), ("B7", 1)], start=1):
            z.writestr(f"xl/worksheets/sheet{n}.xml",
                       f'<worksheet xmlns="{main}"><sheetData><row r="1"><c r="{ref}" t="s">'
                       f"<v>{index}</v></c></row></sheetData></worksheet>")
    code, out, err = run("search", "--all", "--json", "-e", "極秘資料", book)
    rows = [json.loads(r)["data"] for r in out.splitlines()]
    check("json: the cell's label", (code, [(r["line_number"], r["line"], r["label"]) for r in rows], err),
          (0, [(2, "前の極秘資料", {"kind": "cell", "number": 2, "sheet": "集計", "cell": "B7"})], ""))
    code, out, err = run("search", "--text", "-e", "極秘資料", book)
    check("text: the cell's label", out.splitlines(), [f"{xlsx}:2:[集計!B7] 前の極秘資料"])

    code, _, err = run("scan", "--documents", "--no-documents", "-e", "x", good)
    check("both flags: refused", code, 2)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("cli documents: all checks passed")
