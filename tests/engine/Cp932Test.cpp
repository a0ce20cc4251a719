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

// The code of one unit is what the codec writes for it, also where several units share one.
TEST(Cp932, CodeOfOneUnit) {
  const std::pair<char16_t, uint16_t> cases[] = {
      {u'A', 0x41},           {u'\n', 0x0A},          {0x0000, 0x00},         {u'あ', 0x82A0},
      {u'ｱ', 0xB1},           {0x301C, 0x8160},       {0xFF5E, 0x8160},       {0x00A5, 0x5C},
      {0x0080, 0x80},         {0xF8F0, 0xA0},         {0xF8F3, 0xFF},         {u'髙', 0xFBFC},
      {0x20AC, kNoCp932Code}, {0xD800, kNoCp932Code}, {0x00E9, kNoCp932Code},
  };
  for (const auto& [unit, code] : cases) {
    EXPECT_EQ(Cp932CodeOf(unit), code) << std::hex << int(unit);
  }
  // Every double-byte code that decodes to a unit is written back as a code of that unit.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const char16_t u =
          Cp932DoubleByteUnit(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (u == 0) continue;
      const uint16_t back = Cp932CodeOf(u);
      ASSERT_NE(back, kNoCp932Code) << std::hex << lead << trail;
      EXPECT_EQ(Cp932DoubleByteUnit(static_cast<unsigned char>(back >> 8),
                                    static_cast<unsigned char>(back & 0xFF)),
                u)
          << std::hex << lead << trail;
    }
  }
}

TEST(Cp932, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
  }
}

}  // namespace
}  // namespace corvela
