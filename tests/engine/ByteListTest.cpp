#include "engine/ByteList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Hex;
using testing_support::Sjis;

using namespace std::string_literals;

TEST(ParseByteListItem, AcceptsDecimalAndPrefixedHexOnly) {
  struct Case {
    const char* item;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"100", 100},
      {"  65", 65},  // leading spaces skipped
      {"+7", 7},
      {"-1", -1},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0xF5", 0xF5},
      {"0Xf5", 0xF5},
      {"$ff", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x12345678", 0x12345678},
      {"0xFFFFFFFE", -2},  // a 32-bit pattern
      {"0x80000000", INT32_MIN},
      {" 0x41", 0x41},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"65 ", std::nullopt},   // nothing may follow, not even a space
      {"\t65", std::nullopt},  // only spaces are skipped
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"0x123456789", std::nullopt},  // nine digits
      {"-0x10", std::nullopt},        // no sign before a prefix
      {"+$10", std::nullopt},
      {"0xG", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"A", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseByteListItem(c.item), c.value) << '"' << c.item << '"';
}

// Items widened and then read as bytes, as a compile does.
std::string BytesOf(std::vector<std::string> items) {
  ExpandWideValues(items);
  size_t bad = 99;
  return ItemsToBytes(items, bad).value_or("<bad " + std::to_string(bad) + ">");
}

TEST(ByteStep, WideValuesGiveTheLowByteAndTheTopByteOfTheirRange) {
  struct Case {
    std::vector<std::string> items;
    std::string bytes;
  };
  const Case cases[] = {
      {{"100", "38", "0xF5"}, "\x64\x26\xF5"},
      {{"300"}, "\x2C\x01"},
      {{"0xFFFF"}, "\xFF\xFF"},
      {{"70000"}, "\x70\x01"},       // three-byte value: low byte and byte 2 only
      {{"0x12345678"}, "\x78\x12"},  // four-byte value: low byte and top byte only
      {{"-1"}, "\xFF"},              // a negative value keeps its low eight bits
      {{"-256"}, "\x00"s},
      {{"0xFFFFFFFE"}, "\xFE"},
      {{"256", "1"}, "\x00\x01\x01"s},  // order kept around a widened value
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(BytesOf(c.items)), Hex(c.bytes));
}

TEST(ByteStep, StopsAtTheFirstInvalidItemWhichStaysAsTyped) {
  std::vector<std::string> items = {"300", "A", "", "1"};
  ExpandWideValues(items);
  EXPECT_EQ(items, (std::vector<std::string>{"44", "1", "A", "", "1"}));
  size_t bad = 0;
  EXPECT_EQ(ItemsToBytes(items, bad), std::nullopt);
  EXPECT_EQ(items[bad], "A");
}

TEST(Converter, TheFourEncodingsOfOneCharacter) {
  const std::string a = Sjis("あ");
  EXPECT_EQ(ToByteList(a), "0x82,0xA0");
  EXPECT_EQ(ToByteList(ToUtf8(a).value()), "0xE3,0x81,0x82");
  EXPECT_EQ(ToByteList(ToUtf16(a, true).value()), "0x42,0x30");
  EXPECT_EQ(ToByteList(ToUtf16(a, false).value()), "0x30,0x42");
}

TEST(Converter, EncodesEveryUnitByItsRange) {
  // One, two and three UTF-8 bytes: A, α (U+03B1), ｱ (U+FF71).
  EXPECT_EQ(ToByteList(ToUtf8(Sjis("Aαｱ")).value()), "0x41,0xCE,0xB1,0xEF,0xBD,0xB1");
  EXPECT_EQ(ToByteList(ToUtf16(Sjis("Aα"), false).value()), "0x00,0x41,0x03,0xB1");
  EXPECT_EQ(ToByteList("\x00\x0F\xFF"s), "0x00,0x0F,0xFF");
}

TEST(Converter, EmptyAndInvalidTexts) {
  EXPECT_EQ(ToByteList(""), "");
  EXPECT_EQ(ToUtf8(""), ""s);
  EXPECT_EQ(ToUtf16("", true), ""s);
  EXPECT_EQ(ToUtf8("a\x82"), std::nullopt);            // lead byte at the end: not CP932
  EXPECT_EQ(ToUtf16("\x85\x40", true), std::nullopt);  // unassigned code
}

TEST(ToUtf16ByteList, ListsTheLittleEndianBytesUnlessAlreadyAList) {
  EXPECT_EQ(ToUtf16ByteList("Ab", false), ",0x41,0x00,0x62,0x00");
  EXPECT_EQ(ToUtf16ByteList(Sjis("あ"), false), ",0x42,0x30");
  EXPECT_EQ(ToUtf16ByteList("", false), "");
  EXPECT_EQ(ToUtf16ByteList(",65,66", false), ",65,66");                      // already a list
  EXPECT_EQ(ToUtf16ByteList("a,b", true), ",0x61,0x00,0x2C,0x00,0x62,0x00");  // comma is text
  EXPECT_EQ(ToUtf16ByteList("a\x82", false), std::nullopt);
}

}  // namespace
}  // namespace corvela
