#include "engine/Matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/Cp932.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"

namespace corvela {
namespace {

using testing::GuardedBytes;
using testing::Hex;
using testing::Options;

std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value();
}

Match At(std::string_view data, size_t s, std::string_view pattern, const MatchOptions& o,
         bool wide = false) {
  GuardedBytes bytes(data);
  return CompareAt(bytes.data(), bytes.size(), s, pattern, wide, o);
}

Match VariantAt(std::string_view data, size_t s, std::string_view variant, const MatchOptions& o,
                bool wide = false) {
  GuardedBytes bytes(data);
  return CompareVariantAt(bytes.data(), bytes.size(), s, variant, wide, o);
}

struct CompareCase {
  const char* name;
  std::string data;
  size_t s;
  std::string pattern;
  MatchOptions options;
  bool wide;
  bool matched;
  int spanAdjust;
};

TEST(CompareAtTest, FoldsCaseSkipsLineBreaksAndStaysInsideTheData) {
  const MatchOptions folding = Options(false, false, true, false);
  const MatchOptions caseBoxOnly = Options(false, true, true, false);
  const MatchOptions exact = Options(true, true, true, false);
  const MatchOptions skipping = Options(false, false, true, true);
  const MatchOptions byteList = Options(false, false, true, true, true);
  const CompareCase cases[] = {
      {"folds when options are off", "xabc", 1, "ABC", folding, false, true, 0},
      {"case box alone is not in force", "abc", 0, "ABC", caseBoxOnly, false, true, 0},
      {"exact with options and case box", "abc", 0, "ABC", exact, false, false, 0},
      {"exact still matches same case", "ABC", 0, "ABC", exact, false, true, 0},
      {"byte list never folds", "abc", 0, "ABC", byteList, false, false, 0},
      {"folds trail bytes: a vs di", Sjis("ヂ"), 0, Sjis("ア"), folding, false, true, 0},
      {"folds nothing but A-Z", "[", 0, "{", folding, false, false, 0},
      {"one CR LF skipped", "abc\r\ndef", 0, "abcdef", skipping, false, true, 2},
      {"two CR LF not skipped", "abc\r\n\r\ndef", 0, "abcdef", skipping, false, false, 0},
      {"a break before every byte", "a\r\nb\r\nc", 0, "abc", skipping, false, true, 4},
      {"no skipping when the box is off", "abc\r\ndef", 0, "abcdef", folding, false, false, 0},
      {"never before the first byte", "\r\nabc", 0, "abc", skipping, false, false, 0},
      {"byte list does not skip", "ab\r\nc", 0, "abc", byteList, false, false, 0},
      {"wide data skip 0D 00", Hex("61 00 0D 00 62 00"), 0, Hex("61 00 62 00"), skipping, true,
       true, 2},
      {"wide data keeps 0D 0A", Hex("61 00 0D 0A 62 00"), 0, Hex("61 00 62 00"), skipping, true,
       false, 0},
      {"narrow data keeps 0D 00", Hex("61 0D 00 62"), 0, Hex("61 62"), skipping, false, false, 0},
      {"lone CR is compared", "ab\rc", 0, "ab\rc", skipping, false, true, 0},
      {"pattern runs past the end", "xab", 1, "abc", folding, false, false, 0},
      {"CR as the last byte", "ab\r", 0, "abc", skipping, false, false, 0},
      {"CR LF at the very end", "ab\r\n", 0, "abc", skipping, false, false, 0},
      {"empty pattern matches", "abc", 2, "", exact, false, true, 0},
  };
  for (const CompareCase& c : cases) {
    const Match m = At(c.data, c.s, c.pattern, c.options, c.wide);
    EXPECT_EQ(m.matched, c.matched) << c.name;
    if (c.matched) {
      EXPECT_EQ(m.SpanAdjust, c.spanAdjust) << c.name;
    }
  }
}

TEST(CompareVariantAtTest, HalfWidthDataStandsForFullWidthVariantBytes) {
  const MatchOptions folding = Options(true, false, false, false);
  const MatchOptions caseOn = Options(true, true, false, false);
  const MatchOptions skipping = Options(true, false, false, true);
  const std::string hira = Sjis("ａｂｃかな");
  const CompareCase cases[] = {
      {"same full-width bytes", Sjis("ａｂｃかな"), 0, hira, folding, false, true, 0},
      {"half-width letters", Sjis("abcかな"), 0, hira, folding, false, true, -3},
      {"half-width capitals", Sjis("ABCかな"), 0, hira, folding, false, true, -3},
      {"full-width capitals", Sjis("ＡＢＣかな"), 0, hira, folding, false, true, 0},
      {"mixed widths", Sjis("aｂcかな"), 0, hira, folding, false, true, -2},
      {"capital then small", Sjis("Ａｂcかな"), 0, hira, folding, false, true, -1},
      {"case box: no folding", Sjis("abcかな"), 0, hira, caseOn, false, false, 0},
      {"case box: full-width capital", Sjis("ＡＢＣかな"), 0, hira, caseOn, false, false, 0},
      {"line break between letters", Sjis("ab\r\ncかな"), 0, hira, skipping, false, true, -1},
      {"digits", "12", 0, Sjis("１２"), folding, false, true, -2},
      {"ideographic space and bang", " !", 0, Sjis("　！"), folding, false, true, -2},
      {"long vowel mark", Sjis("ｰ"), 0, Sjis("ー"), folding, false, true, -1},
      {"katakana is not folded", Sjis("かな"), 0, Sjis("カナ"), folding, false, false, 0},
      {"letter cut by the end", "ab", 0, Sjis("ａｂｃ"), folding, false, false, 0},
      {"lead byte as the last data byte", Hex("82"), 0, Sjis("ａ"), folding, false, false, 0},
      {"variant cut after a lead byte", "a", 0, Hex("82"), folding, false, false, 0},
  };
  for (const CompareCase& c : cases) {
    const Match m = VariantAt(c.data, c.s, c.pattern, c.options, c.wide);
    EXPECT_EQ(m.matched, c.matched) << c.name;
    if (c.matched) {
      EXPECT_EQ(m.SpanAdjust, c.spanAdjust) << c.name;
    }
  }
}

// A full-width capital's second byte only counts as such where the variant holds a second
// byte: after «ｂ» (82 82) the data byte «c» (63) must still stand for «ｃ».
TEST(CompareVariantAtTest, CapitalRuleOnlyAtTheVariantsSecondBytes) {
  const MatchOptions folding = Options(true, false, false, false);
  EXPECT_TRUE(VariantAt(Sjis("aｂcカナ"), 0, Sjis("ａｂｃカナ"), folding).matched);
  EXPECT_TRUE(VariantAt(Sjis("ｂc"), 0, Sjis("ｂｃ"), folding).matched);
  // At a second byte the rule still decides: Ｂ (82 61) is ｂ (82 82), not ａ.
  EXPECT_TRUE(VariantAt(Sjis("Ｂ"), 0, Sjis("ｂ"), folding).matched);
  EXPECT_FALSE(VariantAt(Sjis("Ｂ"), 0, Sjis("ａ"), folding).matched);
}

TEST(CompareTest, NeverReadsBeforeTheStart) {
  const MatchOptions folding = Options(true, false, false, true);
  const std::pair<std::string, std::string> cases[] = {
      {Sjis("ｂc"), Sjis("ｂｃ")}, {Hex("61 0D 0A 62"), "ab"}, {Sjis("Ａb"), Sjis("ａｂ")}};
  for (const auto& [data, form] : cases) {
    GuardedBytes front(data, /*atFront=*/true);
    EXPECT_TRUE(CompareVariantAt(front.data(), front.size(), 0, form, false, folding).matched);
    EXPECT_EQ(CompareAt(front.data(), front.size(), 0, form, false, folding).matched, form == "ab");
  }
}

TEST(MatchOptionsTest, TakesTheRunsOptionsBoxAndTheBoxesOfTheMoment) {
  CompiledPattern pattern;
  pattern.ByteListMode = true;
  pattern.VariantsBuilt = true;
  SearchRequest request;
  request.OptionsApplied = true;
  request.Boxes.caseSensitive = true;  // the run's boxes are not the ones read
  OptionBoxes now;
  now.caseSensitive = false;
  now.distinguishWidthKana = false;
  now.skipLineBreaks = true;
  const MatchOptions o = MakeMatchOptions(pattern, request, now);
  EXPECT_TRUE(o.ByteListMode);
  EXPECT_TRUE(o.OptionsApplied);
  EXPECT_FALSE(o.caseSensitive);
  EXPECT_FALSE(o.distinguishWidthKana);
  EXPECT_TRUE(o.SkipLineBreaks);
  EXPECT_TRUE(o.VariantsBuilt);
  EXPECT_TRUE(o.Exact());
  EXPECT_FALSE(o.UseVariants());
}

// The listed consequences for «abcカナ» with widths, kana and case not told apart.
TEST(ConsequenceTest, AbcKanaMatchesItsFormsButNotMixedKana) {
  OptionBoxes boxes;
  boxes.optionsOn = true;
  boxes.distinguishWidthKana = false;
  CompiledPattern pattern;
  ASSERT_TRUE(CompileSearchContent(Sjis("abcカナ"), "", boxes, ConverterState{}, pattern).ok());
  SearchRequest request;
  request.OptionsApplied = true;
  request.Boxes = boxes;
  const MatchOptions o = MakeMatchOptions(pattern, request, boxes);
  const Searcher searcher = Searcher::ForFile(pattern, o, "txt");
  auto found = [&](const char* text) {
    const std::string data = testing::Cat({"--", Sjis(text), "--"});
    GuardedBytes bytes(data);
    return searcher.Find(bytes.data(), bytes.size(), 0, bytes.size());
  };
  for (const char* yes : {"abcｶﾅ", "ABCｶﾅ", "ａｂｃかな", "ＡＢＣかな", "abcかな", "aｂcカナ"}) {
    EXPECT_EQ(found(yes), std::optional<size_t>(2)) << yes;
  }
  for (const char* no : {"abcｶな", "abcかナ"}) EXPECT_EQ(found(no), std::nullopt) << no;
}

}  // namespace
}  // namespace corvela
