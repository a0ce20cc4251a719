// The column texts of a binary page and the arithmetic between bytes and text positions.
#include <gtest/gtest.h>

#include <string>

#include "binaryview/PageLayout.h"
#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Sjis;

std::string Row(int rowIndex, const std::string& text) {
  size_t start = 0;
  for (int r = 0; r < rowIndex; ++r) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(PageLayoutTest, LastPageCountsPagesFromZero) {
  EXPECT_EQ(LastPageOf(1000), 3);
  EXPECT_EQ(LastPageOf(256), 1);  // page 1 lies wholly past the end
  EXPECT_EQ(LastPageOf(255), 0);
  EXPECT_EQ(LastPageOf(0), 0);
  EXPECT_EQ(LastPageOf(uint64_t{8} << 30), int64_t{1} << 25);
  EXPECT_EQ(PageOfOffset(1000), 3);
  EXPECT_EQ(PageOfOffset(-1), -1);
  EXPECT_EQ(PageOfOffset(int64_t{5} << 32), int64_t{5} << 24);
}

TEST(PageLayoutTest, ColumnsShowAddressesPairsAndCharacters) {
  unsigned char bytes[16 * 18] = {};
  const unsigned char row0[] = {0x41, 0x00, 0x7F, 0x80, 0x20, 0x7E};
  std::copy(std::begin(row0), std::end(row0), bytes);
  const std::string nihon = Sjis("日");
  bytes[16] = static_cast<unsigned char>(nihon[0]);
  bytes[17] = static_cast<unsigned char>(nihon[1]);

  const std::string address = AddressColumnText(1, 16);
  EXPECT_EQ(Row(0, address), " 000000000100");
  EXPECT_EQ(Row(1, address), " 000000000110");
  EXPECT_EQ(Row(0, AddressColumnText(int64_t{1} << 36, 1)), " 100000000000");

  const std::string hex = HexColumnText(bytes, 16);
  EXPECT_EQ(Row(0, hex), "41 00 7F 80 20 7E 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Row(0, hex).size(), size_t(kHexRowChars - 2));
  EXPECT_EQ(hex.size(), size_t(16 * (kHexRowChars - 1) - 1));

  const std::string chars = CharColumnText(bytes, 16);
  EXPECT_EQ(Row(0, chars), "A... ~..........");
  EXPECT_EQ(Row(1, chars).substr(0, 2), "..");  // each byte of a Shift-JIS character is a dot
  EXPECT_EQ(chars.size(), size_t(16 * (kCharRowChars - 1) - 1));

  // The extra rows: two more rows, from the next page's start.
  EXPECT_EQ(RowsShown(true), 18);
  EXPECT_EQ(Row(17, AddressColumnText(0, RowsShown(true))), " 000000000110");
}

TEST(PageLayoutTest, TextModeStopsAtTheFirstZeroByte) {
  const unsigned char page[] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(TextModeBytes(page, 5), "ab");
  const unsigned char full[] = {'a', 'b', 'c'};
  EXPECT_EQ(TextModeBytes(full, 2), "ab");
}

TEST(PageLayoutTest, HitSpansInBothColumns) {
  struct Case {
    int index, length;
    TextSpan hex, chars;
  };
  const Case cases[] = {
      // Two pairs, the line break and one more pair; three characters and one line break.
      {14, 3, {42, 9}, {14, 5}},
      {0, 1, {0, 2}, {0, 1}},
      {16, 3, {49, 8}, {18, 3}},
      // A whole row runs up to and over its line break.
      {0, 16, {0, 48}, {0, 18}},
      // From index 250 for 10 bytes: into the extra rows.
      {250, 10, {15 * 49 + 30, 30}, {15 * 18 + 10, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << "+" << c.length);
    EXPECT_EQ(HexHitSpan(c.index, c.length), c.hex);
    EXPECT_EQ(CharHitSpan(c.index, c.length), c.chars);
  }
}

TEST(PageLayoutTest, SelectionsGiveTheirBytes) {
  // The three pairs 41 42 43 at index 0x10.
  EXPECT_EQ(HexSelectionBytes(49, 8), (ByteSpan{16, 3}));
  // The last pair of a row, the line break and the first pair of the next row.
  EXPECT_EQ(HexSelectionBytes(45, 6), (ByteSpan{15, 2}));
  EXPECT_EQ(HexSelectionBytes(3, 2), (ByteSpan{1, 1}));
  // Characters: three of row 1, and two over a line break.
  EXPECT_EQ(CharSelectionBytes(20, 3), (ByteSpan{18, 3}));
  EXPECT_EQ(CharSelectionBytes(15, 4), (ByteSpan{15, 2}));
  // A click stands for the byte whose pair or character holds the caret.
  EXPECT_EQ(HexIndexAt(0), 0);
  EXPECT_EQ(HexIndexAt(44), 14);
  EXPECT_EQ(HexIndexAt(49 * 2 + 4), 33);
  EXPECT_EQ(CharIndexAt(18 * 3 + 5), 53);
}

TEST(PageLayoutTest, WidgetPositionsDropOneCharacterPerLineBreak) {
  // The hit of 3 bytes at index 14 in a widget whose rows end in one character.
  const TextSpan hex = HexHitSpan(14, 3);
  EXPECT_EQ(ToWidgetPosition(hex.start, kHexRowChars), 42);
  EXPECT_EQ(ToWidgetPosition(hex.start + hex.length, kHexRowChars), 50);
  const TextSpan chars = CharHitSpan(14, 3);
  EXPECT_EQ(ToWidgetPosition(chars.start + chars.length, kCharRowChars), 18);
  for (int rowChars : {kHexRowChars, kCharRowChars}) {
    for (int64_t widget = 0; widget < 20 * rowChars; ++widget) {
      ASSERT_EQ(ToWidgetPosition(FromWidgetPosition(widget, rowChars), rowChars), widget);
    }
  }
}

TEST(PageLayoutTest, DisplayTextMapsBytesToCharacters) {
  const std::string bytes = "a" + Sjis("日本") + "\r\nb\rc" + std::string("\xB1\x80", 2);
  const DisplayText shown = DecodeForDisplay(bytes);
  EXPECT_EQ(shown.text, u"a日本\nb\nc\uFF71\uFFFD");
  ASSERT_EQ(shown.positionOfByte.size(), bytes.size() + 1);
  EXPECT_EQ(shown.positionOfByte[1], 1);  // 日
  EXPECT_EQ(shown.positionOfByte[2], 1);  // its second byte
  EXPECT_EQ(shown.positionOfByte[3], 2);  // 本
  EXPECT_EQ(shown.positionOfByte[5], 3);  // CR LF: one break
  EXPECT_EQ(shown.positionOfByte[6], 3);
  EXPECT_EQ(shown.positionOfByte[7], 4);  // b
  EXPECT_EQ(shown.positionOfByte[bytes.size()], int64_t(shown.text.size()));
  EXPECT_EQ(ByteAtPosition(shown, 2), 3);
  EXPECT_EQ(ByteAtPosition(shown, 99), int64_t(bytes.size()));
  // A character that CP932 does not know does not shift the others.
  const DisplayText odd = DecodeForDisplay(std::string("\x81\x20x", 3));
  EXPECT_EQ(odd.text.size(), 2u);
  EXPECT_EQ(odd.text[1], u'x');
}

struct TargetCase {
  const char* typed;
  uint64_t fileSize;
  std::optional<PageTarget> expected;
};

TEST(PageLayoutTest, TypedPagesAndAddressesReachEveryPageOfABigFile) {
  constexpr uint64_t k5GiB = uint64_t{5} << 30;  // pages 0 to 20971520
  const TargetCase cases[] = {
      {"0", 1000, PageTarget{0, -1}},
      {" 3 ", 1000, PageTarget{3, -1}},
      {"4", 1000, std::nullopt},  // past the last page
      {"20971520", k5GiB, PageTarget{20971520, -1}},
      {"20971521", k5GiB, std::nullopt},
      {"0x0", 1000, PageTarget{0, 0}},
      {"0x3E7", 1000, PageTarget{3, 0xE7}},
      {"0X3e7", 1000, PageTarget{3, 0xE7}},
      {"0x3FF", 1000, PageTarget{3, 0xFF}},  // on the last page, in its zero fill
      {"0x400", 1000, std::nullopt},
      {"0x000123456789", k5GiB, PageTarget{0x1234567, 0x89}},  // as the address column shows it
      {"0x13FFFFFFF", k5GiB, PageTarget{20971519, 0xFF}},
      {"0x140000000", k5GiB, PageTarget{20971520, 0}},
      {"0x99999999999999999999", k5GiB, std::nullopt},  // would overflow
      {"99999999999999999999999", k5GiB, std::nullopt},
      {"", 1000, std::nullopt},
      {"0x", 1000, std::nullopt},
      {"1A", 1000, std::nullopt},  // hexadecimal only after 0x
      {"-1", 1000, std::nullopt},
      {"0x1G", 1000, std::nullopt},
  };
  for (const TargetCase& c : cases) {
    EXPECT_EQ(ParsePageTarget(c.typed, c.fileSize), c.expected) << "\"" << c.typed << "\"";
  }
}

}  // namespace
}  // namespace corvela
