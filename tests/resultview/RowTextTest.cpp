// Texts of a result row read from the file: the content column in its modes, the date and the
// size text read back for sorting.
#include "resultview/RowText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/Cp932.h"
#include "engine/DocumentFixtures.h"
#include "engine/RtfText.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::TempFolder;
using testing_support::WriteBytes;

// "日本語" in CP932 and UTF-16LE.
const std::string kNihongo = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kNihongoWide = std::string("\xe5\x65\x2c\x67\x9e\x8a", 6);

TEST(ContentText, TakesUpTo64BytesFromTheHitInTheFilesForm) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "0123456789" + kNihongo + std::string("\0tail", 5));
  WriteBytes(dir / "long.txt", std::string(30, 'x') + std::string(100, 'y'));
  WriteBytes(dir / "w.doc", "\xff\xfe" + kNihongoWide + std::string("\0\0zz", 4));
  WriteBytes(dir / "plain.DOC", "ABC" + kNihongoWide);
  WriteBytes(dir / "u.txt", std::string("\xef\xbb\xbf") + "h\xc3\xa9\xe6\x97\xa5" + '\0' + "x");
  WriteBytes(dir / "odd.txt", std::string("A\0B", 3));  // an odd last byte is a unit too
  WriteBytes(dir / "empty.txt", "");
  WriteBytes(dir / "s.rtf", "{\\rtf1\\ansi \\'93\\'fa\\'96\\'7b text}");

  ContentContext text;
  ContentContext doc;  // a .doc searched for a Japanese word
  ContentContext alnumDoc;
  alnumDoc.allAlnum = true;
  ContentContext utf16;
  utf16.searchUtf16 = true;
  ContentContext utf8;
  utf8.convertedUtf8 = true;

  struct Case {
    const char* file;
    int64_t offset;
    const ContentContext& context;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", 10, text, kNihongo},  // up to the first zero byte
      {"a.txt", 0, text, "0123456789" + kNihongo},
      {"a.txt", 17, text, "tail"},
      {"a.txt", 500, text, ""},  // beyond the end
      {"a.txt", -1, text, ""},   // a file without the content
      {"long.txt", 20, text, std::string(10, 'x') + std::string(54, 'y')},
      {"w.doc", 0, doc, kNihongo},                       // wide text, the byte-order mark skipped
      {"w.doc", 2, doc, kNihongo},                       //
      {"plain.DOC", 0, alnumDoc, "ABC" + kNihongoWide},  // letters and digits: the bytes
      {"odd.txt", 0, utf16, "AB"},
      {"odd.txt", 2, utf16, "B"},
      {"u.txt", 0, utf8, "h \x93\xfa"},  // é has no CP932 form: a blank
      {"empty.txt", 0, text, ""},
      {"missing.txt", 0, text, ""},
      {"s.rtf", 1, text, "\x93\xfa\x96\x7b text"},  // offsets count in the plain text
      {"s.rtf", 5, text, " text"},
      {"s.rtf", 10, text, ""},  // at the end of the plain text
      {"s.rtf", 99, text, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContentTextAt(dir / c.file, c.offset, c.context), c.expected)
        << c.file << " at " << c.offset;
  }
}

// The 64 bytes from the hit may end inside a character: the text then ends before it, in every
// form a row can be read in.
TEST(ContentText, EndsOnACharacterBoundaryInEveryForm) {
  TempFolder dir;
  const std::string a63(63, 'a');
  const std::string a62(62, 'a');
  std::string wideA31;
  for (int i = 0; i < 31; ++i) wideA31 += std::string("a\0", 2);
  const std::string wideBeA31 = std::string(1, '\0') + wideA31.substr(0, wideA31.size() - 1);
  WriteBytes(dir / "s.txt", a63 + kNihongo);        // a lead byte at 63
  WriteBytes(dir / "whole.txt", a62 + kNihongo);    // 日 whole at 62
  WriteBytes(dir / "u.txt", a62 + "\xe6\x97\xa5");  // 日 cut after two bytes
  WriteBytes(dir / "le.txt", wideA31 + std::string("\x3d\xd8\x00\xde", 4));  // U+1F600
  WriteBytes(dir / "be.txt", wideBeA31 + std::string("\xd8\x3d\xde\x00", 4));
  WriteBytes(dir / "s.rtf", "{\\rtf1 " + a63 + "\\'93\\'fa\\'96\\'7b}");
  WriteBytes(dir / "w.doc", wideA31 + std::string("\x3d\xd8\x00\xde", 4));

  ContentContext text;
  ContentContext doc;
  ContentContext utf8;
  utf8.convertedUtf8 = true;
  ContentContext fromHits;
  fromHits.forms = ContentContext::Forms::FromHits;
  const std::string a31(31, 'a');

  struct Case {
    const char* file;
    int64_t offset;
    TextForm hitForm;
    const ContentContext& context;
    std::string expected;
  };
  // The plain text of the RTF file begins with the blank after its header.
  const Case cases[] = {
      {"s.txt", 0, TextForm::Cp932, text, a63},
      {"whole.txt", 0, TextForm::Cp932, text, a62 + kNihongo.substr(0, 2)},
      {"s.rtf", 1, TextForm::Cp932, text, a63},
      {"u.txt", 0, TextForm::Cp932, utf8, a62},  // a search given as UTF-8 bytes
      {"w.doc", 0, TextForm::Cp932, doc, a31},   // wide text, the pair cut after its first half
      {"s.txt", 0, TextForm::Cp932, fromHits, a63},
      {"s.rtf", 1, TextForm::Cp932, fromHits, a63},
      {"u.txt", 0, TextForm::Utf8, fromHits, a62},
      {"le.txt", 0, TextForm::Utf16Le, fromHits, a31},
      {"be.txt", 0, TextForm::Utf16Be, fromHits, a31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HitTextAt(dir / c.file, c.offset, c.hitForm, c.context).content, c.expected)
        << c.file << " in form " << int(c.hitForm);
  }
}

TEST(ContentText, ReadsALargeRtfFileWithBoundedMemoryAndTheSameText) {
  TempFolder dir;
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 200000; ++i) rtf += "\\par w" + std::to_string(i % 10) + "\\'82\\'a0";
  rtf += "}";
  WriteBytes(dir / "big.rtf", rtf);
  const std::string whole = RtfToText(rtf);
  for (int64_t offset :
       {int64_t(0), int64_t(65535), int64_t(whole.size() / 2), int64_t(whole.size() - 10)}) {
    std::string expected = whole.substr(size_t(offset), 64);
    // Every fourth byte of the text starts "あ"; one cut by the 64 bytes is left out.
    if (expected.size() == 64 && expected.back() == '\x82') expected.pop_back();
    EXPECT_EQ(ContentTextAt(dir / "big.rtf", offset, {}), expected) << offset;
  }
}

TEST(ContentText, NeverOpensSpecialFiles) {
  TempFolder dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading without a writer would block this test.
  EXPECT_EQ(ContentTextAt(fifo, 0, {}), "");
  EXPECT_EQ(ByteTextAt(fifo, 0, 0), "");
  EXPECT_EQ(ContentTextAt(dir.path(), 0, {}), "");
}

TEST(ByteText, ShowsTheBytesAtTheHitInEitherDisplay) {
  TempFolder dir;
  WriteBytes(dir / "b.bin", std::string("xx\x64\x26\xf5\x00\x7e\x7f", 8));
  EXPECT_EQ(ByteTextAt(dir / "b.bin", 2, 0), "64,26,F5,00,7E,7F");
  EXPECT_EQ(ByteTextAt(dir / "b.bin", 2, 1), "d&..~.");
  EXPECT_EQ(ByteTextAt(dir / "b.bin", 2, 2), "");
  EXPECT_EQ(ByteTextAt(dir / "b.bin", 8, 0), "");  // nothing left to read
  EXPECT_EQ(ByteTextAt(dir / "b.bin", -1, 0), "");
  WriteBytes(dir / "big.bin", std::string(100, '\x0a'));
  EXPECT_EQ(ByteTextAt(dir / "big.bin", 0, 0).size(), 64u * 3 - 1);
}

TEST(ContentColumn, ShowsBytesOnlyForAByteListContent) {
  TempFolder dir;
  WriteBytes(dir / "f.txt", "d&x");
  ContentContext bytes;
  bytes.byteListShown = true;
  EXPECT_EQ(ContentColumnText(dir / "f.txt", 0, bytes), "64,26,78");
  bytes.byteDisplay = 1;
  EXPECT_EQ(ContentColumnText(dir / "f.txt", 0, bytes), "d&x");
  ContentContext comma = bytes;
  comma.byteDisplay = 0;
  comma.commaIsText = true;  // the comma is part of the text: shown as text
  EXPECT_EQ(ContentColumnText(dir / "f.txt", 1, comma), "&x");
}

// With forms shown, the text at the hit is read in the hit's form, or in the form found again
// at the offset (a history); where none is found the text is as without forms.
TEST(HitText, DecodesInTheFormOfTheHitOrTheOneFoundAgain) {
  TempFolder dir;
  // "日本語" in each form; the UTF-8 line is cut by the 64 bytes inside its last character.
  const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  const std::string be = std::string("\x65\xe5\x67\x2c\x8a\x9e", 6);
  WriteBytes(dir / "s.txt", "--" + kNihongo);
  WriteBytes(dir / "u.txt", "-" + utf8);
  WriteBytes(dir / "cut.txt", std::string(62, 'a') + utf8);
  WriteBytes(dir / "le.txt", "--" + kNihongoWide);
  WriteBytes(dir / "be.txt", "--" + be);
  WriteBytes(dir / "odd.doc", "-" + be);  // UTF-16 at an odd offset counts in a .doc file
  WriteBytes(dir / "odd.txt", "-" + be);  // and nowhere else
  WriteBytes(dir / "e.txt", "--\xC6\xFC\xCB\xDC\xB8\xEC");  // EUC-JP
  // ISO-2022-JP: the hit lies inside a kanji run; its bytes alone read as ASCII.
  WriteBytes(dir / "j.eml", "ab\x1B$BF|K\\8l\x1B(B.");

  ContentContext fromHits;
  fromHits.forms = ContentContext::Forms::FromHits;
  ContentContext findAgain;
  findAgain.forms = ContentContext::Forms::FindAgain;
  findAgain.formFinder = FormFinder::ForContent(kNihongo, false);
  ASSERT_NE(findAgain.formFinder, nullptr);
  EXPECT_EQ(FormFinder::ForContent(",0x41,0x42", false), nullptr);  // a byte list has no form

  struct Case {
    const char* file;
    int64_t offset;
    TextForm hitForm;
    const ContentContext& context;
    std::string text;
    std::optional<TextForm> form;
  };
  const Case cases[] = {
      {"s.txt", 2, TextForm::Cp932, fromHits, kNihongo, TextForm::Cp932},
      {"u.txt", 1, TextForm::Utf8, fromHits, kNihongo, TextForm::Utf8},
      {"cut.txt", 0, TextForm::Utf8, fromHits, std::string(62, 'a'), TextForm::Utf8},
      {"le.txt", 2, TextForm::Utf16Le, fromHits, kNihongo, TextForm::Utf16Le},
      {"be.txt", 2, TextForm::Utf16Be, fromHits, kNihongo, TextForm::Utf16Be},
      {"e.txt", 2, TextForm::EucJp, fromHits, kNihongo, TextForm::EucJp},
      {"j.eml", 5, TextForm::Iso2022Jp, fromHits, kNihongo + ".", TextForm::Iso2022Jp},
      // Found again: the form stored with the hit does not count.
      {"s.txt", 2, TextForm::Utf8, findAgain, kNihongo, TextForm::Cp932},
      {"u.txt", 1, TextForm::Cp932, findAgain, kNihongo, TextForm::Utf8},
      {"le.txt", 2, TextForm::Cp932, findAgain, kNihongo, TextForm::Utf16Le},
      {"be.txt", 2, TextForm::Cp932, findAgain, kNihongo, TextForm::Utf16Be},
      {"odd.doc", 1, TextForm::Cp932, findAgain, kNihongo, TextForm::Utf16Be},
      {"e.txt", 2, TextForm::Cp932, findAgain, kNihongo, TextForm::EucJp},
      {"j.eml", 5, TextForm::Cp932, findAgain, kNihongo + ".", TextForm::Iso2022Jp},
      {"odd.txt", 1, TextForm::Cp932, findAgain, be, std::nullopt},
      // The file has changed since: no form, the bytes as without forms.
      {"s.txt", 0, TextForm::Cp932, findAgain, "--" + kNihongo, std::nullopt},
      {"s.txt", -1, TextForm::Cp932, fromHits, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const HitText got = HitTextAt(dir / c.file, c.offset, c.hitForm, c.context);
    EXPECT_EQ(got.content, c.text) << c.file << " at " << c.offset;
    EXPECT_EQ(got.form, c.form) << c.file << " at " << c.offset;
  }
}

TEST(RowDate, IsLocalTimeToTheMinute) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  EXPECT_EQ(FormatRowDate(0), "1970/01/01 09:00");
  EXPECT_EQ(FormatRowDate(1700000000), "2023/11/15 07:13");
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(SizeText, ReadsBackTheUnitForSorting) {
  struct Case {
    const char* text;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"900B", 900},
      {"1KB", 1024},
      {"1000B", 1000},
      {"12MB", 12ull << 20},
      {"3GB", 3ull << 30},
      {"2TB", 2ull << 40},
      {"", 0},
      {"KB", 0},
      {"1 KB", 0},  // the number is read whole
      {"99999999999999999999TB", UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSizeText(c.text), c.bytes) << c.text;
  EXPECT_GT(ParseSizeText("1KB"), ParseSizeText("900B"));
}

}  // namespace
}  // namespace corvela

namespace corvela {
namespace {

TEST(ContentText, DocumentsShowTheirTextAtTheHit) {
  TempFolder dir;
  const std::string word = dir / "w.docx";
  testing_support::WriteZip(
      word, testing_support::Docx(testing_support::Paragraph({"前置き"}) +
                                  testing_support::Paragraph({"本文の", "日本語です"})));
  ContentContext context;
  context.documents = true;
  // "前置き" and its line break come first: the hit lies 7 bytes into the text.
  EXPECT_EQ(ContentColumnText(word, 7, context), Utf8ToCp932("本文の日本語です\n").value());
  const HitText hit = HitTextAt(word, 13, TextForm::Utf8, [&] {
    ContentContext c = context;
    c.forms = ContentContext::Forms::FromHits;
    return c;
  }());
  EXPECT_EQ(hit.content, Utf8ToCp932("日本語です\n").value());
  EXPECT_EQ(hit.form, TextForm::Cp932);
  // Searched as bytes, the offset is one of the file's bytes.
  context.documents = false;
  EXPECT_NE(ContentColumnText(word, 7, context), Utf8ToCp932("本文の日本語です\n").value());
}

}  // namespace
}  // namespace corvela
