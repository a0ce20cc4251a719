// Hits written for other programs: JSON lines and the CSV and JSON files of the export.
#include "engine/HitExport.h"

#include <gtest/gtest.h>

namespace corvela {
namespace {

TEST(HitExport, JsonLinesNameThePathAsTextOrBytes) {
  EXPECT_EQ(HitJsonLine(Hit{"/a/\"q\"\\b.txt", 7, TextForm::Utf16Be}),
            R"({"type":"match","data":{"path":{"text":"/a/\"q\"\\b.txt"},"absolute_offset":7,)"
            R"("encoding":"utf16be"}})");
  EXPECT_EQ(JsonPath("/tab\there/日本.txt"), R"({"text":"/tab\u0009here/日本.txt"})");
  // Not UTF-8: the bytes in base64, whatever their length modulo three.
  EXPECT_EQ(JsonPath("/\xff"), R"({"bytes":"L/8="})");
  EXPECT_EQ(JsonPath("/a\x82\xa0"), R"({"bytes":"L2GCoA=="})");
  EXPECT_EQ(JsonPath("/ab\x82\xa0"), R"({"bytes":"L2FigqA="})");
}

TEST(HitExport, CsvQuotesWhatNeedsItAndReplacesBytesThatAreNoText) {
  struct Row {
    std::string path;
    std::string field;  // as written in the file
  };
  const Row rows[] = {
      {"/d/日本語.txt", "/d/日本語.txt"},
      {"/d/a,b.txt", "\"/d/a,b.txt\""},
      {"/d/say \"hi\".txt", "\"/d/say \"\"hi\"\".txt\""},
      {"/d/two\nlines", "\"/d/two\nlines\""},
      {"/d/\x82\xa0.txt", "/d/\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
  };
  for (const Row& r : rows) {
    const std::string csv =
        HitsCsv({ExportRow{Hit{r.path, 12, TextForm::Utf8}, 345, "2026/12/15 14:00"}});
    EXPECT_EQ(csv, "path,offset,encoding,size,modified\r\n" + r.field +
                       ",12,utf8,345,2026/12/15 14:00\r\n")
        << r.path;
  }
}

TEST(HitExport, JsonFileIsOneArrayOfObjects) {
  EXPECT_EQ(HitsJson({}), "[\n]\n");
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
