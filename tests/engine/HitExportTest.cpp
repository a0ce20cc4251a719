// Hits written for other programs: JSON lines and the CSV and JSON files of the export.
#include "engine/HitExport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace corvela {
namespace {

TEST(HitExport, JsonLinesNameThePathAsTextOrBytes) {
  EXPECT_EQ(HitJsonLine(Hit{"/a/\"q\"\\b.txt", 7, TextForm::Utf16Be}),
            R"({"type":"match","data":{"path":{"text":"/a/\"q\"\\b.txt"},"absolute_offset":7,)"
            R"("encoding":"utf16be"}})");
  EXPECT_EQ(JsonPath("/tab\there/日本.txt"), R"({"text":"/tab\u0009here/日本.txt"})");
  // Not UTF-8: the bytes in base64, whatever their length modulo three.
  EXPECT_EQ(JsonPath("/\xff"), R"({"bytes":"L/8="})");
  // Four bytes, 2F 61 82 A0: one is left over after a group of three, so the text ends in two
  // padding signs.
  EXPECT_EQ(JsonPath("/a\x82\xa0"), R"({"bytes":"L2GCoA=="})");
  // Five bytes leave two over, which takes one padding sign.
  EXPECT_EQ(JsonPath("/ab\x82\xa0"), R"({"bytes":"L2FigqA="})");
}

TEST(HitExport, CsvQuotesWhatNeedsItAndGivesTheBytesOfPathsThatAreNoText) {
  struct Row {
    std::string path;
    std::string field;  // as written in the file
    std::string bytes;  // the path_bytes field
  };
  // In the last row FF turns into EF BF BD in the path field, while path_bytes writes % as %25, FF
  // as %FF and the line feed as %0A. The comma stays as it is, so that field needs quotes too. A
  // valid UTF-8 path such as 100%.txt keeps its bare percent sign, and its path_bytes is empty.
  const Row rows[] = {
      {"/d/日本語.txt", "/d/日本語.txt", ""},
      {"/d/a,b.txt", "\"/d/a,b.txt\"", ""},
      {"/d/say \"hi\".txt", "\"/d/say \"\"hi\"\".txt\"", ""},
      {"/d/two\nlines", "\"/d/two\nlines\"", ""},
      {"/d/100%.txt", "/d/100%.txt", ""},
      {"/d/\x82\xa0.txt", "/d/\xEF\xBF\xBD\xEF\xBF\xBD.txt", "/d/%82%A0.txt"},
      {"/d/1%,\xff\n", "\"/d/1%,\xEF\xBF\xBD\n\"", "\"/d/1%25,%FF%0A\""},
  };
  for (const Row& r : rows) {
    const std::string csv =
        HitsCsv({ExportRow{Hit{r.path, 12, TextForm::Utf8}, 345, "2026/12/15 14:00"}});
    EXPECT_EQ(csv, "\xEF\xBB\xBFpath,offset,encoding,size,modified,path_bytes\r\n" + r.field +
                       ",12,utf8,345,2026/12/15 14:00," + r.bytes + "\r\n")
        << r.path;
  }
}

// Python's csv module reads the file back (the byte order mark as an encoding's), and every path
// is exact: "path" for UTF-8, the percent-decoded "path_bytes" otherwise.
TEST(HitExport, CsvPathsRoundTripThroughACsvReader) {
  // "/d/%41%.txt" is valid UTF-8 and must not be percent-decoded, and the last path ends inside a
  // UTF-8 sequence.
  const std::vector<std::string> paths = {
      "/d/日本語.txt",           "/d/a,b \"c\".txt",          "/d/two\r\nlines", "/d/%41%.txt",
      "/d/\x82\xa0\x95\x5c.txt", "/d/\xff\xfe%,\"\n\x7f\x01", "/\xe6\x97"};
  std::vector<ExportRow> rows;
  for (const std::string& p : paths) rows.push_back(ExportRow{Hit{p, 1, TextForm::Cp932}, 2, "x"});
  const testing_support::TempFolder dir;
  const std::string csv = dir.File("out.csv", HitsCsv(rows));
  // The script stands inside double quotes on the shell's command line, so it may use single
  // quotes only. newline='' keeps the CR LF within a path, and utf-8-sig drops the mark that would
  // otherwise become part of the first column's name.
  const std::string script =
      "import csv, sys, urllib.parse\n"
      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
      "    for r in csv.DictReader(f):\n"
      "        b = r['path_bytes']\n"
      "        p = urllib.parse.unquote_to_bytes(b) if b else r['path'].encode()\n"
      "        print(p.hex(), r['offset'], r['size'])\n";
  const std::string command = "python3 -c \"" + script + "\" " + csv;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  // Read to the end before pclose, so that the script can write all its output.
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0) << out;
  std::string expected;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const std::string& p : paths) {
    // The bytes are taken as unsigned: a negative char would index outside kHex.
    for (unsigned char c : p) expected += {kHex[c >> 4], kHex[c & 15]};
    expected += " 1 2\n";
  }
  EXPECT_EQ(out, expected);
}

TEST(HitExport, JsonFileIsOneArrayOfObjects) {
  EXPECT_EQ(HitsJson({}), "[\n]\n");
  // A comma follows the first object but not the last, and the offset -1 is written as it is.
  EXPECT_EQ(HitsJson({ExportRow{Hit{"/a", 0, TextForm::Cp932}, 1, "x"},
                      ExportRow{Hit{"/\xff", -1, TextForm::Utf16Le}, 2, "y"}}),
            "[\n"
            R"({"path":{"text":"/a"},"offset":0,"encoding":"cp932","size":1,"modified":"x"},)"
            "\n"
            R"({"path":{"bytes":"L/8="},"offset":-1,"encoding":"utf16le","size":2,"modified":"y"})"
            "\n]\n");
}

}  // namespace
}  // namespace corvela
