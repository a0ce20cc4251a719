// Small documents made by the tests themselves: ZIP packages written with libzip (Word, Excel,
// PowerPoint, OpenDocument), OLE2 compound files written with libgsf (a Word 97 file, a
// password-protected Office file's container; the program reads them with libolecf), and PDF files
// whose Japanese text is drawn with a CID font through a ToUnicode map, written byte by byte here.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvela::testing_support {

// Builds small input files for the tests, mostly in memory. Docx, Xlsx, Pptx and Odf return lists
// of ZipMember for WriteZip to pack; EncryptedPackage returns named streams for WriteCompoundFile;
// Pdf returns the bytes of a whole file, which WriteFile can store. The three Office builders
// share ContentTypes and Rels, and each must use the same part names and relationship ids in every
// place that mentions them. Texts are pasted into the XML as they stand, so a caller must escape
// characters such as & and < itself. No state is kept between calls.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends and NUL bytes as given. The stream is a temporary that closes at
  // the end of this statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the bytes unchanged, NULs included; a file that cannot be opened gives an empty string,
// the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Callers fill this by position, as in {name, data, false, true}, so the order of the fields
// matters.
struct ZipMember {
  std::string name;
  std::string data;
  bool encrypt = false;  // with a password, as an encrypted archive holds it
  bool store = false;    // not compressed
};

// Writes the members in order; throws when libzip cannot.
inline void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open " + path);
  for (const ZipMember& m : members) {
    // The 0 leaves the buffer with the caller: libzip neither copies nor frees it, and reads it
    // only in zip_close. `members` must therefore stay alive and unchanged until then, which the
    // reference parameter ensures.
    zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
    // On success the archive owns `src`. Without an overwrite flag, a second member of the same
    // name is refused and ends in the throw below.
    const zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error("zip_file_add " + m.name);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i),
                             m.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    if (m.encrypt) {
      // AES-256 where this build of libzip can encrypt with it, otherwise the traditional ZIP
      // encryption, so a test should not count on one method. The password is the same for each
      // encrypted member.
      const zip_uint16_t method =
          zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
      if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), method, "secret") != 0) {
        throw std::runtime_error("zip_file_set_encryption");
      }
    }
  }
  // The data is compressed and written here, so most write errors appear only now. With an empty
  // list, libzip leaves no file at the path.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close " + path);
}

// An OLE2 compound file of these streams at its root, in order; throws when libgsf cannot.
inline void WriteCompoundFile(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& streams) {
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
  if (sink == nullptr) throw std::runtime_error("gsf_output_stdio_new " + path);
  // The compound file holds its own reference to the sink, so ours can be dropped at once.
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  g_object_unref(sink);
  for (const auto& [name, data] : streams) {
    // FALSE makes the child a stream and not a directory.
    GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
    const bool ok =
        gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data())) &&
        gsf_output_close(child);
    // Released before the check, so that the child is not leaked when the throw follows.
    g_object_unref(child);
    if (!ok) throw std::runtime_error("gsf_output_write " + name);
  }
  // Closing writes out the compound file's own structures, so it must come after each child has
  // been closed.
  const bool closed = gsf_output_close(reinterpret_cast<GsfOutput*>(ole));
  g_object_unref(ole);
  if (!closed) throw std::runtime_error("gsf_output_close " + path);
}

// What a password-protected Office file holds: the encryption's description and the encrypted
// package (random-looking bytes here, with `inside` among them).
inline std::vector<std::pair<std::string, std::string>> EncryptedPackage(
    const std::string& inside) {
  std::string package(4096, '\0');
  // The bytes are the same on every run: 7, 138, 18 and so on, repeating after 251. `inside` then
  // overwrites those from offset 1000 on; up to 3096 bytes of it keep the package at 4096, and a
  // longer one makes it grow.
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 131 + 7) % 251);
  package.replace(1000, inside.size(), inside);
  // The length 8 is needed because the literal holds NUL bytes; without it the string would end
  // after its first byte.
  return {{"EncryptionInfo", std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + "<encryption/>"},
          {"EncryptedPackage", package}};
}

// Must open each XML part, since nothing may stand before an XML declaration.
inline std::string XmlHead() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

inline std::string ContentTypes(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string x = XmlHead() +
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" ContentType=\"application/"
                  "vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Part names begin with a slash here, while the ZIP members of the same parts have none. A part
  // not listed falls back to the default for its extension.
  for (const auto& [part, type] : parts) {
    x += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  }
  return x + "</Types>";
}

// The relationships of one part, all of the same `type`. A target is resolved from the folder of
// the part that owns them: "slides/slide1.xml" in the presentation's list means
// ppt/slides/slide1.xml.
inline std::string Rels(const std::vector<std::pair<std::string, std::string>>& idTarget,
                        const std::string& type) {
  std::string x = XmlHead() +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                  "relationships\">";
  for (const auto& [id, target] : idTarget) {
    x += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  }
  return x + "</Relationships>";
}

// Only the common beginning; callers append the last word, such as "worksheet". As a plain pointer
// it must be wrapped in std::string before `+`.
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A Word document whose body is `body` (paragraphs of w:r runs).
inline std::vector<ZipMember> Docx(const std::string& body, const std::string& contentType =
                                                                "application/"
                                                                "vnd.openxmlformats-"
                                                                "officedocument.wordprocessingml."
                                                                "document.main+xml") {
  // `contentType` names the main part's type, so a caller can pass another one while the package
  // stays the same.
  return {{"[Content_Types].xml", ContentTypes({{"/word/document.xml", contentType}})},
          {"_rels/.rels",
           Rels({{"rId1", "word/document.xml"}}, std::string(kRelType) + "officeDocument")},
          {"word/document.xml",
           XmlHead() +
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
               "main\"><w:body>" +
               body + "</w:body></w:document>"}};
}

// One paragraph of runs.
inline std::string Paragraph(const std::vector<std::string>& runs) {
  std::string p = "<w:p>";
  // xml:space="preserve" keeps spaces at the ends of a run, which matter when one sentence is
  // split over several runs.
  for (const std::string& r : runs) p += "<w:r><w:t xml:space=\"preserve\">" + r + "</w:t></w:r>";
  return p + "</w:p>";
}

// A workbook: sheets in order, each a list of (cell reference, text); texts go to the shared
// strings, except those beginning with "=" (an inline string of the rest).
inline std::vector<ZipMember> Xlsx(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>&
        sheets) {
  const std::string ns =
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships\"";
  std::vector<std::pair<std::string, std::string>> types = {
      {"/xl/workbook.xml",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {"/xl/sharedStrings.xml",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"}};
  std::string workbook = XmlHead() + "<workbook " + ns + "><sheets>";
  std::vector<std::pair<std::string, std::string>> rels;
  std::vector<std::string> shared;
  std::vector<ZipMember> sheetParts;
  // Listed in the workbook in the given order, stored in the archive in the reverse one.
  for (size_t s = 0; s < sheets.size(); ++s) {
    const std::string id = "rId" + std::to_string(s + 10);
    // Numbers run against the workbook's order: of two sheets the first is sheet2.xml and the
    // second sheet1.xml. Only the relationship id leads from a sheet's name to its file, so a
    // reader that sorts by file name gets the wrong order.
    const std::string file = "worksheets/sheet" + std::to_string(sheets.size() - s) + ".xml";
    workbook += "<sheet name=\"" + sheets[s].first + "\" sheetId=\"" + std::to_string(s + 1) +
                "\" r:id=\"" + id + "\"/>";
    rels.push_back({id, file});
    types.push_back({"/xl/" + file,
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"});
    // All cells go into this one row, so their references should be in row 1, such as A1 and B1.
    std::string data = XmlHead() + "<worksheet " + ns + "><sheetData><row r=\"1\">";
    for (const auto& [ref, text] : sheets[s].second) {
      if (!text.empty() && text[0] == '=') {
        data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text.substr(1) + "</t></is></c>";
      } else {
        // The cell holds the index its text is about to get, so this must be written before the
        // push. Equal texts are not merged; each gets its own entry.
        data += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared.size()) + "</v></c>";
        shared.push_back(text);
      }
    }
    sheetParts.push_back({"xl/" + file, data + "</row></sheetData></worksheet>"});
  }
  std::string sst = XmlHead() + "<sst " + ns + ">";
  for (const std::string& t : shared) {
    // A run of its own for each half, and a phonetic reading that is no part of the text.
    const size_t half = t.size() / 2 / 3 * 3;
    // `half` is rounded down to a multiple of 3 so that Japanese text of three-byte UTF-8
    // characters is not cut inside one: five of them are 15 bytes, 15 / 2 / 3 * 3 = 6, giving two
    // and three characters. A text under 6 bytes has an empty first run.
    sst += "<si><r><t>" + t.substr(0, half) + "</t></r><r><t>" + t.substr(half) +
           "</t></r><rPh sb=\"0\" eb=\"1\"><t>ヨミ</t></rPh></si>";
  }
  std::vector<ZipMember> out = {
      {"[Content_Types].xml", ContentTypes(types)},
      {"xl/workbook.xml", workbook + "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", Rels(rels, std::string(kRelType) + "worksheet")},
      {"xl/sharedStrings.xml", sst + "</sst>"}};
  // `sheetParts` was filled in workbook order; walking it backwards puts sheet1.xml, the
  // workbook's last sheet, first.
  for (auto it = sheetParts.rbegin(); it != sheetParts.rend(); ++it) out.push_back(*it);
  return out;
}

// A presentation: each slide's paragraphs and its notes' text.
inline std::vector<ZipMember> Pptx(const std::vector<std::pair<std::string, std::string>>& slides) {
  const std::string ns =
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  std::vector<std::pair<std::string, std::string>> types = {
      {"/ppt/presentation.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"}};
  std::string pres = XmlHead() + "<p:presentation " + ns + "><p:sldIdLst>";
  std::vector<std::pair<std::string, std::string>> rels;
  std::vector<ZipMember> parts;
  auto shape = [&](const std::string& text) {
    return "<p:sp><p:txBody><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
  };
  for (size_t s = 0; s < slides.size(); ++s) {
    const std::string n = std::to_string(s + 1);
    // Slide ids start at 256, the lowest the format allows. The r:id must match the one pushed to
    // `rels` for the same slide.
    pres += "<p:sldId id=\"" + std::to_string(256 + s) + "\" r:id=\"rId" + n + "\"/>";
    rels.push_back({"rId" + n, "slides/slide" + n + ".xml"});
    parts.push_back({"ppt/slides/slide" + n + ".xml",
                     XmlHead() + "<p:sld " + ns + "><p:cSld><p:spTree>" + shape(slides[s].first) +
                         "</p:spTree></p:cSld></p:sld>"});
    // Relationship ids count only within their own file, so each slide can use rId9. The target
    // climbs out of ppt/slides to reach the notes.
    parts.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                     Rels({{"rId9", "../notesSlides/notesSlide" + n + ".xml"}},
                          std::string(kRelType) + "notesSlide")});
    parts.push_back({"ppt/notesSlides/notesSlide" + n + ".xml",
                     XmlHead() + "<p:notes " + ns + "><p:cSld><p:spTree>" +
                         shape(slides[s].second) + "</p:spTree></p:cSld></p:notes>"});
  }
  std::vector<ZipMember> out = {
      {"[Content_Types].xml", ContentTypes(types)},
      {"ppt/presentation.xml", pres + "</p:sldIdLst></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", Rels(rels, std::string(kRelType) + "slide")}};
  // Each slide is followed by its relationships and its notes, slide 1 first.
  out.insert(out.end(), parts.begin(), parts.end());
  return out;
}

// An OpenDocument file of this kind ("text", "spreadsheet", "presentation") whose office:body
// holds `body`.
inline std::vector<ZipMember> Odf(const std::string& kind, const std::string& body) {
  const std::string content =
      XmlHead() +
      "<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><office:body>" +
      body + "</office:body></office:document-content>";
  // OpenDocument wants the mimetype member first and uncompressed, so that the kind can be read
  // from the start of the file without unpacking. WriteZip keeps this order, and the last flag
  // turns compression off.
  return {{"mimetype", "application/vnd.oasis.opendocument." + kind, false, true},
          {"content.xml", content}};
}

// A PDF whose pages each hold text objects (BT ... ET), each a UTF-16 text drawn with one CID a
// character; each object starts where the one before ended, on one line.
inline std::string Pdf(const std::vector<std::vector<std::u16string>>& pages) {
  std::map<char16_t, unsigned> cids;
  for (const auto& page : pages) {
    for (const auto& object : page) {
      // Numbers characters from 1 in order of first appearance; emplace ignores one already known.
      // The text "aba" gives a = 1 and b = 2. CID 0 stays unused.
      for (char16_t c : object) cids.emplace(c, static_cast<unsigned>(cids.size() + 1));
    }
  }
  // Always four digits for the values used here, so 26 becomes "001A"; the codespace range and the
  // font's encoding both rely on two-byte codes.
  auto hex4 = [](unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return std::string(b);
  };
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pageCount = pages.size();
  std::string kids;
  // Objects 1 to 4 are the catalog, the page tree, the font and the ToUnicode map. Each page then
  // takes two, itself and its content: page 0 is objects 5 and 6, page 1 is 7 and 8.
  for (size_t p = 0; p < pageCount; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
      std::to_string(cids.size()) + " beginbfchar\n";
  // Maps each drawn CID back to its UTF-16 unit; this is the only place where the file tells what
  // the text says.
  for (const auto& [unit, cid] : cids) cmap += "<" + hex4(cid) + "> <" + hex4(unit) + ">\n";
  cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The pushes from here on must keep this order, because references such as "2 0 R" are written
  // as fixed numbers.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) +
                    " >>");
  // Identity-H takes each two-byte code as the CID itself. /DW 1000 makes each character one em
  // wide, which the positions of the text objects below depend on.
  objects.push_back(
      "<< /Type /Font /Subtype /Type0 /BaseFont /TestGothic /Encoding /Identity-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestGothic "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 "
      "/FontDescriptor << /Type /FontDescriptor /FontName /TestGothic /Flags 4 "
      "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
      "/StemV 80 >> >>] /ToUnicode 4 0 R >>");
  // /Length counts only the bytes between the line end after "stream" and "endstream", so it is
  // the size of `cmap` itself.
  objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                    "endstream");
  for (size_t p = 0; p < pageCount; ++p) {
    std::string content;
    unsigned x = 72;
    for (const auto& object : pages[p]) {
      content += "BT /F1 12 Tf " + std::to_string(x) + " 700 Td <";
      // The first loop has entered every character, so this lookup adds nothing to the map.
      for (char16_t c : object) content += hex4(cids[c]);
      content += "> Tj ET\n";
      // One em at size 12 is 12 points, so three characters move the next object from x = 72 to
      // 108, exactly where this one ends.
      x += 12 * static_cast<unsigned>(object.size());
    }
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(6 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so the offset points at the first digit of its "N 0
    // obj" line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // One more than the objects, for entry 0, the head of the free list: a single page gives 6
  // objects and "0 7".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, so the space before the line end is
    // needed: 10 + 1 + 5 + 1 + 1 + 2. With the closing NUL that fits the 24-byte buffer.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  // A reader starts from the end of the file: startxref gives the offset of the table, and /Root
  // names the catalog, object 1.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace corvela::testing_support
