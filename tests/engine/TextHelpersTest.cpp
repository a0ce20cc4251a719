#include "engine/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Hex;
using testing_support::Sjis;

using namespace std::string_literals;

TEST(ReplaceAllText, ReplacesOnlySeparatorsThatStartASingleByteCharacter) {
  struct Case {
    std::string source, separator, replacement, expected;
  };
  const Case cases[] = {
      {",100,38,0xF5", ",", "\r\n", "100\r\n38\r\n0xF5"},  // outer separators trimmed away
      {"100,,38", ",", "\r\n", "100\r\n\r\n38"},           // inner empty item stays
      {"a/ b", "/", "\r\n", "a\r\n b"},                    // a space after it stays
      {"xaby", "ab", "-", "x-y"},                          // separator of several bytes
      // ソ is 83 5C: its trail byte is not the backslash separator, the next byte is.
      {"\x83\x5C\x5C\x83\x5C", "\\", "/", "\x83\x5C/\x83\x5C"},
      // 表 is 95 5C: a byte run that looks like "\x5C," but starts on a trail byte.
      {"\x95\x5C,", "\x5C,", "!", "\x95\x5C,"},
      {"a\x82", ",", "\r\n", "a\x82"},         // a lead byte cut off at the end is copied
      {"  \t a b \r\n\x01", ",", ";", "a b"},  // trimmed: every byte up to the space
      {"\x81\x40x\x81\x40", ",", ";", "\x81\x40x\x81\x40"},  // the ideographic space is no blank
      {"abc", "", "x", "abc"},                               // an empty separator replaces nothing
      {"", ",", "x", ""},
      {",", ",", "\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(ReplaceAllText(c.source, c.separator, c.replacement)), Hex(c.expected))
        << "source " << Hex(c.source);
  }
}

TEST(SplitLines, BreaksAtEveryLineEndAndDropsALastEmptyLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\n", {"a", "b"}},
      {"\r\n", {""}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\n\r", {"a", ""}},  // LF then CR: two breaks, not one
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << Hex(c.text);
}

TEST(ToWide, GivesUtf16LeBytesOrNothing) {
  EXPECT_EQ(ToWide("Ab"), "A\0b\0"s);
  EXPECT_EQ(ToWide("\x82\xA0"), "\x42\x30"s);     // あ
  EXPECT_EQ(ToWide("\x83\x5C"), "\xBD\x30"s);     // ソ, trail byte 5C
  EXPECT_EQ(ToWide("\xB1"), "\x71\xFF"s);         // half-width ｱ
  EXPECT_EQ(ToWide("\x81\x60"), "\x5E\xFF"s);     // ～ as the full-width tilde
  EXPECT_EQ(ToWide(""), ""s);                     // empty text has an (empty) form
  EXPECT_EQ(ToWide("a\x82"), std::nullopt);       // lead byte at the very end
  EXPECT_EQ(ToWide("\x80"), "\x80\x00"s);         // single bytes as Windows decodes them
  EXPECT_EQ(ToWide("\xFD\x40"), "\xF1\xF8@\0"s);  // FD is no lead byte
  EXPECT_EQ(ToWide("\x85\x40"), std::nullopt);    // unassigned row
}

TEST(FormatByteSize, RoundsHalfAwayFromZeroInTheLargestUnitReached) {
  struct Case {
    uint64_t n;
    const char* text;
  };
  const Case cases[] = {
      {0, "0B"},
      {1000, "1000B"},
      {1023, "1023B"},
      {1024, "1KB"},
      {1535, "1KB"},
      {1536, "2KB"},  // 1.5 rounds up
      {2560, "3KB"},  // 2.5 rounds up too, not to the even 2
      {3072, "3KB"},
      {10 * 1024, "10KB"},
      {1048575, "1024KB"},  // just below a megabyte stays in KB
      {1048576, "1MB"},
      {(uint64_t{1} << 30) * 3 / 2, "2GB"},
      {(uint64_t{1} << 40) - 1, "1024GB"},
      {uint64_t{5} << 40, "5TB"},
      {UINT64_MAX, "16777216TB"},  // no overflow in the rounding
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.n), c.text) << c.n;
}

TEST(Utf8ToText, DecodesByTheLeadByteWithoutValidating) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xEF\xBB\xBF"
       "abc",
       "abc"},                       // byte order mark skipped
      {"a\xEF\xBB\xBF", "a "},       // only at the start; elsewhere no CP932 form
      {"\xE3\x81\x82", "\x82\xA0"},  // あ
      {"\xE3\x41\x42", "\x82\xA0"},  // following bytes not checked: still U+3042
      {"a\xE3\x82", "a\x82\xDE"},    // missing last byte counts as zero: U+3080 む
      {"\xCE\xB1", "\x83\xBF"},      // two-byte form: α
      {"\xC3\xA9x", " x"},           // é has no CP932 form
      {"ab\0cd"s, "ab"},             // up to the first zero byte
      {"a\xC3\0b"s, "a "},           // a form cut by the zero byte: U+00C0, no form
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Utf8ToText(c.bytes)), Hex(c.expected)) << Hex(c.bytes);
}

TEST(WideToText, ConvertsUnitsUpToTheFirstZeroUnit) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  const Case cases[] = {
      {u"abc", "abc"},
      {u"\xFEFF"
       u"abc",
       "abc"},
      {u"\xFFFE"
       u"abc",
       "abc"},                 // skipped, and the rest is not swapped
      {u"\xFEFF\xFEFF", " "},  // only the first unit is a byte order mark
      {u"ab\0cd"s, "ab"},
      {u"\x3042\xFF71", "\x82\xA0\xB1"},  // あｱ
      {u"a\x00E9", "a "},                 // é: no form, one space
      {u"a\U0001F600b", "a  b"},          // a surrogate pair is two units: two spaces
      {u"\xD800", " "},                   // a lone surrogate
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(WideToText(c.units)), Hex(c.expected));
}

TEST(IsAllAlnum, OnlyAsciiLettersAndDigits) {
  EXPECT_TRUE(IsAllAlnum("abc"));
  EXPECT_TRUE(IsAllAlnum("AZaz09"));
  EXPECT_FALSE(IsAllAlnum("a c"));
  EXPECT_FALSE(IsAllAlnum("a_b"));
  EXPECT_FALSE(IsAllAlnum(Sjis("あ")));
  EXPECT_FALSE(IsAllAlnum(Sjis("ＡＢ")));  // full-width letters are double-byte
  EXPECT_FALSE(IsAllAlnum(""));
}

TEST(Cp932Codec, EdgeBytes) {
  // A lead byte with nothing after it is no character, strict or lenient.
  EXPECT_EQ(Cp932ToUtf16("abc\x83"), std::nullopt);
  EXPECT_EQ(Cp932ToUtf8Lossy("a\x83"), "a?");
  // 5C after a lead byte is a trail byte, not a backslash; on its own it is the backslash.
  EXPECT_EQ(Cp932ToUtf16("\x83\x5C\x5C"), u"ソ\\");
  EXPECT_EQ(Cp932ToUtf16("\x7E"), u"~");
  EXPECT_EQ(Cp932ToUtf16("\x81\x50"), u"\xFFE3");  // ￣
  EXPECT_EQ(Cp932ToUtf16("\x81\x8F"), u"\xFFE5");  // ￥
  // Characters outside CP932 are refused strictly and replaced leniently, one per unit.
  EXPECT_EQ(Utf16ToCp932(u"é"), std::nullopt);
  EXPECT_EQ(Cp932ToUtf8Lossy("a\x85\x40"
                             "b"),
            "a?@b");
}

// The single bytes that Windows decodes but iconv refuses: 80 and A0, FD to FF, wherever a
// character starts; after a lead byte, 80 and A0 are second bytes as before.
TEST(Cp932Codec, SingleBytesThatWindowsDecodes) {
  const std::string bytes = "a\x80\xA0\xFD\xFE\xFF\x81\x80\x82\xA0";
  const std::u16string units = u"a\x0080\xF8F0\xF8F1\xF8F2\xF8F3÷あ";
  EXPECT_EQ(Cp932ToUtf16(bytes), units);
  EXPECT_EQ(Utf16ToCp932(units), bytes);
  EXPECT_EQ(Cp932ToUtf8(bytes), Utf16ToUtf8(units));
  EXPECT_EQ(Utf8ToCp932(Utf16ToUtf8(units)), bytes);
  EXPECT_EQ(Cp932ToUtf8Lossy("\xFF\x85\x40"s), "\xEF\xA3\xB3?@");
  EXPECT_EQ(Cp932ToUtf16("\xFF\x82"), std::nullopt);  // still a lead byte cut off
}

}  // namespace
}  // namespace corvela
