#!/usr/bin/env python3
"""Writes a tree of Office, OpenDocument and PDF files with Japanese text for bench/docs_compare.sh.

make_documents.py --out DIR [--office 2000] [--pdf 200] [--seed 1]

Office files are .docx, .xlsx, .pptx, .odt, .ods and .odp in turn (Python's zipfile, deflated),
each with some kilobytes of Japanese prose; PDF files draw the same prose with a CID font through a
ToUnicode map, a few pages each. One file in ten holds the needle 極秘検索語 (at a random place,
in docx split over two runs). Prints the number of files that hold it. Deterministic per seed.
"""
import argparse
import io
import os
import random
import zipfile

NEEDLE = "極秘検索語"
WORDS = ("本日は晴天なり 会議の資料を作成します 売上の推移を確認してください 来週の予定 東京 大阪 "
         "名古屋 報告書 見積書 請求書 議事録 担当者 部長 課長 社員 計画 予算 実績 品質 顧客 製品 "
         "開発 設計 試験 出荷 在庫 発注 納期 契約 変更 承認 申請 確認 連絡 相談 お願いします "
         "よろしくお願いいたします カタカナ テキスト データ システム サーバー ネットワーク").split()


def prose(rng, chars):
    out = []
    n = 0
    while n < chars:
        w = rng.choice(WORDS)
        out.append(w)
        n += len(w)
    return "".join(out)


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def z(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as f:
        for name, data in members:
            f.writestr(name, data)


HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CT = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>{}</Types>')
OV = '<Override PartName="{}" ContentType="{}"/>'
RELS = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{}'
        '</Relationships>')
REL = '<Relationship Id="{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{}" Target="{}"/>'
R_NS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def docx(path, paras, needle_at):
    body = []
    for i, p in enumerate(paras):
        if i == needle_at:
            runs = [p[:10], NEEDLE[:2], NEEDLE[2:], p[10:]]
        else:
            runs = [p[: len(p) // 2], p[len(p) // 2:]]
        body.append("<w:p>" + "".join('<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % esc(r) for r in runs) + "</w:p>")
    doc = (HEAD + '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
           + "".join(body) + "</w:body></w:document>")
    z(path, [("[Content_Types].xml", HEAD + CT.format(OV.format(
        "/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"))),
        ("_rels/.rels", HEAD + RELS.format(REL.format("rId1", "officeDocument", "word/document.xml"))),
        ("word/document.xml", doc)])


def xlsx(path, paras, needle_at):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' + R_NS
    cells = [p if i != needle_at else p[:8] + NEEDLE + p[8:] for i, p in enumerate(paras)]
    sst = HEAD + "<sst %s>" % ns + "".join("<si><t>%s</t></si>" % esc(c) for c in cells) + "</sst>"
    rows = "".join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>' % (i + 1, i + 1, i, i + 1, i * 7)
                   for i in range(len(cells)))
    sheet = HEAD + "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (ns, rows)
    z(path, [("[Content_Types].xml", HEAD + CT.format(
        OV.format("/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
        + OV.format("/xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml")
        + OV.format("/xl/worksheets/sheet1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"))),
        ("xl/workbook.xml", HEAD + '<workbook %s><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % ns),
        ("xl/_rels/workbook.xml.rels", HEAD + RELS.format(REL.format("rId1", "worksheet", "worksheets/sheet1.xml"))),
        ("xl/sharedStrings.xml", sst), ("xl/worksheets/sheet1.xml", sheet)])


def pptx(path, paras, needle_at):
    ns = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
          'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" ' + R_NS)
    per = 4
    slides = [paras[i:i + per] for i in range(0, len(paras), per)]
    members, ov, rels, ids = [], [], [], []
    for s, ps in enumerate(slides):
        n = s + 1
        text = "".join("<a:p><a:r><a:t>%s</a:t></a:r></a:p>" % esc(
            p if s * per + j != needle_at else p[:5] + NEEDLE + p[5:]) for j, p in enumerate(ps))
        members.append(("ppt/slides/slide%d.xml" % n, HEAD + "<p:sld %s><p:cSld><p:spTree><p:sp><p:txBody>%s"
                        "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>" % (ns, text)))
        ov.append(OV.format("/ppt/slides/slide%d.xml" % n, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"))
        rels.append(REL.format("rId%d" % n, "slide", "slides/slide%d.xml" % n))
        ids.append('<p:sldId id="%d" r:id="rId%d"/>' % (255 + n, n))
    pres = HEAD + "<p:presentation %s><p:sldIdLst>%s</p:sldIdLst></p:presentation>" % (ns, "".join(ids))
    z(path, [("[Content_Types].xml", HEAD + CT.format(OV.format(
        "/ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml") + "".join(ov))),
        ("ppt/presentation.xml", pres), ("ppt/_rels/presentation.xml.rels", HEAD + RELS.format("".join(rels)))] + members)


def odf(path, kind, paras, needle_at):
    ps = "".join("<text:p>%s</text:p>" % esc(p if i != needle_at else p[:6] + NEEDLE + p[6:]) for i, p in enumerate(paras))
    if kind == "spreadsheet":
        body = ('<office:spreadsheet><table:table table:name="表1">' + "".join(
            "<table:table-row><table:table-cell>%s</table:table-cell></table:table-row>" % c
            for c in ps.replace("</text:p>", "</text:p>\x00").split("\x00") if c) + "</table:table></office:spreadsheet>")
    elif kind == "presentation":
        body = '<office:presentation><draw:page draw:name="p1">%s</draw:page></office:presentation>' % ps
    else:
        body = "<office:text>%s</office:text>" % ps
    content = (HEAD + '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"><office:body>%s</office:body>'
               "</office:document-content>" % body)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as f:
        f.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument." + kind)
        f.writestr("content.xml", content)


def pdf(path, pages):
    cids = {}
    for page in pages:
        for line in page:
            for ch in line:
                cids.setdefault(ch, len(cids) + 1)
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n")
    items = sorted(cids.items(), key=lambda kv: kv[1])
    for i in range(0, len(items), 100):
        chunk = items[i:i + 100]
        cmap += "%d beginbfchar\n" % len(chunk) + "".join("<%04X> <%04X>\n" % (c, ord(u)) for u, c in chunk) + "endbfchar\n"
    cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n"
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (5 + 2 * p) for p in range(len(pages))), len(pages)),
            ("<< /Type /Font /Subtype /Type0 /BaseFont /BenchGothic /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
             "/Subtype /CIDFontType2 /BaseFont /BenchGothic /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
             "/DW 1000 /FontDescriptor << /Type /FontDescriptor /FontName /BenchGothic /Flags 4 /FontBBox [0 -200 1000 900] "
             "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>] /ToUnicode 4 0 R >>"),
            "<< /Length %d >>\nstream\n%sendstream" % (len(cmap), cmap)]
    for p, page in enumerate(pages):
        content = "".join("BT /F1 10 Tf 40 %d Td <%s> Tj ET\n" % (800 - 14 * i, "".join("%04X" % cids[ch] for ch in line))
                          for i, line in enumerate(page))
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                    "/Contents %d 0 R >>" % (6 + 2 * p))
        objs.append("<< /Length %d >>\nstream\n%sendstream" % (len(content), content))
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(out.tell())
        out.write(("%d 0 obj\n%s\nendobj\n" % (i + 1, o)).encode("latin-1"))
    xref = out.tell()
    out.write(("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode())
    for off in offsets:
        out.write(("%010d 00000 n \n" % off).encode())
    out.write(("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode())
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--office", type=int, default=2000)
    ap.add_argument("--pdf", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    holders = 0
    kinds = ["docx", "xlsx", "pptx", "odt", "ods", "odp"]
    for i in range(a.office):
        kind = kinds[i % len(kinds)]
        folder = os.path.join(a.out, "office", "%02d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        paras = [prose(rng, rng.randint(40, 160)) for _ in range(rng.randint(20, 60))]
        needle_at = rng.randrange(len(paras)) if rng.random() < 0.1 else -1
        holders += needle_at >= 0
        path = os.path.join(folder, "file%04d.%s" % (i, kind))
        if kind == "docx":
            docx(path, paras, needle_at)
        elif kind == "xlsx":
            xlsx(path, paras, needle_at)
        elif kind == "pptx":
            pptx(path, paras, needle_at)
        else:
            odf(path, {"odt": "text", "ods": "spreadsheet", "odp": "presentation"}[kind], paras, needle_at)
    for i in range(a.pdf):
        folder = os.path.join(a.out, "pdf", "%02d" % (i // 50))
        os.makedirs(folder, exist_ok=True)
        pages = [[prose(rng, 50) for _ in range(40)] for _ in range(rng.randint(2, 6))]
        if rng.random() < 0.1:
            p = rng.randrange(len(pages))
            pages[p][rng.randrange(40)] = prose(rng, 10) + NEEDLE
            holders += 1
        pdf(os.path.join(folder, "paper%03d.pdf" % i), pages)
    print(holders)


if __name__ == "__main__":
    main()
