#include "engine/WidthMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Hex;
using testing_support::Show;
using testing_support::Sjis;

struct MapCase {
  const char* from;  // UTF-8 literals, compared as CP932
  WidthMode mode;
  const char* to;
};

void ExpectMaps(const MapCase& c) {
  std::string got = MapWidth(Sjis(c.from), c.mode);
  EXPECT_EQ(Hex(got), Hex(Sjis(c.to)))
      << c.from << " mode " << static_cast<int>(c.mode) << " gave " << Show(got);
}

constexpr auto kHalf = WidthMode::HalfKatakana;
constexpr auto kFull = WidthMode::FullKatakana;
constexpr auto kHira = WidthMode::Hiragana;
constexpr auto kKata = WidthMode::Katakana;

TEST(MapWidth, HalfWidthKatakana) {
  const MapCase cases[] = {
      {"abcカナ", kHalf, "abcｶﾅ"},
      {"ａｂｃＡＢＣ０９！＠～", kHalf, "abcABC09!@~"},
      {"　", kHalf, " "},
      {"ガギグゲゴザジズゼゾダヂヅデド", kHalf, "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ"},
      {"バビブベボパピプペポ", kHalf, "ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
      {"ヴ", kHalf, "ｳﾞ"},
      {"がぱかな", kHalf, "ｶﾞﾊﾟｶﾅ"},  // hiragana become katakana first
      {"ぁァィゥェォャュョッ", kHalf, "ｧｧｨｩｪｫｬｭｮｯ"},
      {"ヲンワ", kHalf, "ｦﾝﾜ"},
      {"「」、。・ー゛゜", kHalf, "｢｣､｡･ｰﾞﾟ"},
      {"ヮヰヱヵヶゐゑ", kHalf, "ヮヰヱヵヶヰヱ"},  // no half-width form: full-width katakana
      {"漢字ー漢", kHalf, "漢字ｰ漢"},
      {"＼￥～￣", kHalf, "\\\\~~"},  // the yen sign and overline are 5C and 7E in CP932
      {"￠￡￢", kHalf, "￠￡￢"},    // their half forms do not exist in CP932
  };
  for (const MapCase& c : cases) ExpectMaps(c);
}

TEST(MapWidth, FullWidthKatakanaJoinsVoicedMarks) {
  const MapCase cases[] = {
      {"abcｶﾅ", kFull, "ａｂｃカナ"},
      {"ｶﾞｷﾞｸﾞｹﾞｺﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ", kFull, "ガギグゲゴダヂヅデド"},
      {"ﾊﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", kFull, "バパピプペポ"},
      {"ｳﾞ", kFull, "ヴ"},
      {"ｱﾞｶﾟﾜﾞ", kFull, "ア゛カ゜ワ゛"},  // no joined form: the mark stands alone
      {"ﾞｶ", kFull, "゛カ"},
      {"ｶﾞﾞ", kFull, "ガ゛"},
      {"ｶ", kFull, "カ"},
      {"a b~\\", kFull, "ａ　ｂ～＼"},
      {"かなカナ", kFull, "カナカナ"},
      {"｢｣､｡･ｰ", kFull, "「」、。・ー"},
      {"漢\t", kFull, "漢\t"},
  };
  for (const MapCase& c : cases) ExpectMaps(c);
}

TEST(MapWidth, KanaOnlyModesKeepWidths) {
  const MapCase cases[] = {
      {"ａｂｃカナ", kHira, "ａｂｃかな"},
      {"ァアヴヵヶヽヾー", kHira, "ぁあヴヵヶゝゞー"},  // no CP932 hiragana for ヴヵヶ
      {"ｶﾅabc", kHira, "ｶﾅabc"},
      {"ａｂｃかな", kKata, "ａｂｃカナ"},
      {"ぁあゝゞ", kKata, "ァアヽヾ"},
      {"ｶﾅ漢", kKata, "ｶﾅ漢"},
  };
  for (const MapCase& c : cases) ExpectMaps(c);
}

TEST(MapWidth, Utf16FormsHaveTheirOwnPairs) {
  EXPECT_EQ(MapWidth(u"ゔゕ", kKata), u"ヴヵ");
  EXPECT_EQ(MapWidth(u"ヴヵ", kHira), u"ゔゕ");
  EXPECT_EQ(MapWidth(u"ｳﾞ", kFull), u"ヴ");
  EXPECT_EQ(MapWidth(u"ヴ", kHalf), u"ｳﾞ");
  EXPECT_EQ(MapWidth(u"\u301C\u00A5\u203E", kFull), u"\u301C\uFFE5\uFFE3");
  EXPECT_EQ(MapWidth(u"\u301C\uFFE5\uFFE3", kHalf), u"~\u00A5\u203E");
  EXPECT_EQ(MapWidth(u"", kHalf), u"");
}

TEST(MapWidth, RoundTripsThroughTheOtherWidth) {
  // Every half-width katakana and every printable ASCII byte survives full and back.
  for (int b = 0x20; b <= 0xDF; ++b) {
    if (b >= 0x7F && b <= 0xA0) continue;
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Hex(MapWidth(MapWidth(one, kFull), kHalf)), Hex(one)) << b;
  }
  // Every full-width katakana with a half-width form survives half and back (83 40 .. 83 94).
  for (int c2 = 0x40; c2 <= 0x94; ++c2) {
    if (c2 == 0x7F) continue;
    std::string k = {'\x83', static_cast<char>(c2)};
    std::string half = MapWidth(k, kHalf);
    if (half == k) continue;  // ヮ, ヰ, ヱ have none
    EXPECT_EQ(Hex(MapWidth(half, kFull)), Hex(k)) << Show(k);
    EXPECT_EQ(Hex(MapWidth(MapWidth(k, kHira), kKata)), Hex(k)) << Show(k);
  }
}

// Every CP932 character, single- or double-byte.
std::vector<std::string> AllCp932Characters() {
  std::vector<std::string> all;
  for (int b = 0; b <= 0xFF; ++b) {
    std::string one(1, static_cast<char>(b));
    if (!IsLeadByte(static_cast<unsigned char>(b)) && Cp932ToUtf16(one)) all.push_back(one);
    if (!IsLeadByte(static_cast<unsigned char>(b))) continue;
    for (int t = 0x40; t <= 0xFC; ++t) {
      std::string two = {static_cast<char>(b), static_cast<char>(t)};
      if (Cp932ToUtf16(two)) all.push_back(two);
    }
  }
  return all;
}

TEST(MapWidth, EveryCharacterMapsToCp932AndBothKanaFormsHaveOneLength) {
  const auto all = AllCp932Characters();
  ASSERT_GT(all.size(), 7000u);
  for (const std::string& c : all) {
    for (WidthMode m : {kHalf, kFull, kHira, kKata}) {
      ASSERT_TRUE(Cp932ToUtf16(MapWidth(c, m))) << Hex(c) << " mode " << static_cast<int>(m);
    }
    // The scanner compares both alternatives with one length.
    std::string full = MapWidth(c, kFull);
    EXPECT_EQ(MapWidth(full, kHira).size(), MapWidth(full, kKata).size()) << Hex(c);
    // A full-width form has no half-width katakana or printable ASCII left in it.
    for (size_t i = 0; i < full.size(); i += CharLengthAt(full, i)) {
      unsigned char b = static_cast<unsigned char>(full[i]);
      EXPECT_FALSE((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) << Hex(c);
    }
    ASSERT_TRUE(Cp932ToUtf16(LowerCaseText(std::string_view(c)))) << Hex(c);
  }
}

TEST(MapWidth, LeavesUntouchedBytesAndBadTextAlone) {
  // ∵ has two codes in CP932 (NEC 87 9A, JIS 81 E6); a character the map does not change keeps
  // its own code.
  EXPECT_EQ(Hex(MapWidth("\x87\x9A"
                         "a",
                         kFull)),
            Hex("\x87\x9A\x82\x81"));
  // Not CP932 at all: returned as it is.
  EXPECT_EQ(Hex(MapWidth("a\x82", kFull)), Hex("a\x82"));
  EXPECT_EQ(MapWidth("", kFull), "");
}

TEST(LowerCaseText, LettersOfEveryScriptCp932Has) {
  struct Case {
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"ABCxyz09", "abcxyz09"}, {"ＡＢＣＺａ", "ａｂｃｚａ"},
      {"ΑΒΓΣΩαω", "αβγσωαω"},   {"АБЯЁаё", "абяёаё"},
      {"ⅠⅡⅩ", "ⅰⅱⅹ"},           {"あアｱ漢ソ\\", "あアｱ漢ソ\\"},
  };
  for (const Case& c : cases) {
    std::string got = LowerCaseText(std::string_view(Sjis(c.from)));
    EXPECT_EQ(Hex(got), Hex(Sjis(c.to))) << c.from << " gave " << Show(got);
  }
  EXPECT_EQ(LowerCaseText(std::u16string_view(u"ÀABЁ")), u"Àabё");  // Latin-1 is not CP932
  EXPECT_EQ(Hex(LowerCaseText(std::string_view("A\x82"))), Hex("A\x82"));
}

}  // namespace
}  // namespace corvela
