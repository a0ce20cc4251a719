#include "engine/Cp932.h"

#include <gtest/gtest.h>

namespace corvela {
namespace {

TEST(Cp932, RoundTripsJapaneseAndAscii) {
  const std::string sjis = "abc\x93\xfa\x96\x7b\x83\x5c";  // abc日本ソ (ソ's second byte is 5C)
  auto wide = Cp932ToUtf16(sjis);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, u"abc日本ソ");
  auto back = Utf16ToCp932(*wide);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sjis);
}

TEST(Cp932, RefusesWhatHasNoForm) {
  EXPECT_FALSE(Cp932ToUtf16("\x82"));                     // a lead byte at the end
  EXPECT_FALSE(Utf16ToCp932(u"\U0001F600"));              // no CP932 form
  EXPECT_FALSE(Utf8ToCp932("\xff"));                      // not UTF-8
  EXPECT_EQ(Utf16ToCp932Lossy(u"a\U0001F600b"), "a  b");  // one space a unit
}

TEST(Cp932, Utf8AndUtf16) {
  auto u = Utf8ToUtf16("a\xe3\x81\x82\xf0\x9f\x98\x80");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, u"aあ\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(*u), "a\xe3\x81\x82\xf0\x9f\x98\x80");
  EXPECT_FALSE(Utf8ToUtf16("\xc0\x80"));  // overlong
  EXPECT_FALSE(Utf8ToUtf16("\xe3\x81"));  // cut short
}

TEST(Cp932, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
  }
}

}  // namespace
}  // namespace corvela
