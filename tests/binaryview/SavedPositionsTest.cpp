// The saved positions' lines, their order and the number converter.
#include <gtest/gtest.h>

#include "binaryview/SavedPositions.h"
#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Sjis;

TEST(SavedPositionsTest, LinesCarryPageIndexLengthAndText) {
  EXPECT_EQ(SavedEntryLine(12, 0x1A, 3, "abc"), "12/1A%3=abc");
  EXPECT_EQ(SavedEntryLine(3, 0x10, 3, "41 42 43"), "3/10%3=41 42 43");
  EXPECT_EQ(SavedEntryLine(0, 5, 1, ""), "0/05%1=");
  EXPECT_EQ(SavedEntryLine(int64_t{1} << 33, 0xFF, 2, "a=b"), "8589934592/FF%2=a=b");

  struct Case {
    const char* line;
    SavedKey key;
    const char* text;
  };
  const Case cases[] = {
      {"12/1A%3=abc", {12, 0x1A, 3}, "abc"},
      {"8589934592/FF%2=a=b", {int64_t{1} << 33, 0xFF, 2}, "a=b"},
      {"x/zz%q=t", {0, 0, 0}, "t"},  // bad numbers read as 0
      {"7/0a%", {7, 10, 0}, ""},
      {"", {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseSavedKey(c.line), c.key);
    EXPECT_EQ(SavedEntryText(c.line), c.text);
    EXPECT_EQ(SavedEntryPage(c.line), c.key.page);
  }
}

TEST(SavedPositionsTest, EntriesStayOrderedByPageWithoutDuplicates) {
  SavedPositions saved;
  EXPECT_TRUE(saved.Add("7/00%1=a"));
  EXPECT_TRUE(saved.Add("2/00%1=b"));
  EXPECT_TRUE(saved.Add("10/00%1=c"));
  EXPECT_EQ(saved.Lines(), (std::vector<std::string>{"2/00%1=b", "7/00%1=a", "10/00%1=c"}));
  // Saving the same position twice, or with other letter case, adds nothing.
  EXPECT_FALSE(saved.Add("7/00%1=a"));
  EXPECT_FALSE(saved.Add("7/00%1=A"));
  EXPECT_EQ(saved.Lines().size(), 3u);
  // Entries of one page keep the order they came in.
  EXPECT_TRUE(saved.Add("7/40%1=z"));
  EXPECT_TRUE(saved.Add("7/20%1=y"));
  EXPECT_EQ(saved.Lines()[1], "7/00%1=a");
  EXPECT_EQ(saved.Lines()[2], "7/40%1=z");
  EXPECT_EQ(saved.Lines()[3], "7/20%1=y");
  // A double-byte character's second byte is no letter: ア (83 41) and ヂ (83 61) differ.
  EXPECT_TRUE(saved.Add("1/00%2=" + Sjis("ア")));
  EXPECT_TRUE(saved.Add("1/00%2=" + Sjis("ヂ")));
  EXPECT_EQ(saved.IndexOf("1/00%2=" + Sjis("ヂ")), 1);
  EXPECT_EQ(saved.IndexOf("99/00%1="), -1);
  // A key that is not a number sorts as page 0.
  EXPECT_TRUE(saved.Add("x/00%1=?"));
  EXPECT_EQ(saved.Lines().front(), "x/00%1=?");
}

TEST(SavedPositionsTest, ConverterReadsHexadecimalAfter0xElseDecimal) {
  struct Case {
    const char* text;
    const char* answer;
  };
  const Case cases[] = {
      {"0x1F", "31"},
      {"0x0100", "256"},
      {"abc", "0"},
      {"0x", "0"},
      {"", "0"},
      {"0x1G", "0"},
      {"123", "123"},
      {"-5", "-5"},
      {" 0X10 ", "16"},
      // Every address of the view converts: 64-bit.
      {"0x100000000", "4294967296"},
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"0x10000000000000000", "0"},
      {"99999999999999999999", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToDec(c.text), c.answer);
  }
}

}  // namespace
}  // namespace corvela
