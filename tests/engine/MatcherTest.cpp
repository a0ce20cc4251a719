/*
 * Compares patterns with data at one position and searches whole buffers, in CP932 and in two-byte
 * text. At and VariantAt hold the data in a GuardedBytes while CompareAt or CompareVariantAt looks
 * at it. FirstHit goes the whole way of a run: it compiles a content under the given boxes and
 * lets a Searcher look for it. The tests are mostly tables whose case names are printed on
 * failure. Offsets count bytes, so a full-width character before a hit adds two.
 */
#include "engine/Matcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"

namespace corvela {
namespace {

using testing_support::Cat;
using testing_support::GuardedBytes;
using testing_support::Hex;
using testing_support::Options;

// The text must have a CP932 form, since value() is taken without a test. Characters with several
// codes are written with Hex where a certain code matters.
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
  // How many bytes longer the matched data is than the pattern, negative when it is shorter. It is
  // compared only for cases that match.
  int spanAdjust;
};

TEST(CompareAtTest, FoldsCaseSkipsLineBreaksAndStaysInsideTheData) {
  const MatchOptions folding = Options(false, false, true, false);
  // The case box counts only together with the options box, the first argument, so this set still
  // folds.
  const MatchOptions caseBoxOnly = Options(false, true, true, false);
  const MatchOptions exact = Options(true, true, true, false);
  const MatchOptions skipping = Options(false, false, true, true);
  // Folding and skipping are both asked for here, and the byte list overrides them.
  const MatchOptions byteList = Options(false, false, true, true, true);
  // CompareAt folds byte by byte, with no regard to characters: ア is 83 41 and ヂ is 83 61, which
  // differ just as A and a do, so they match. A single break may stand before each pattern byte
  // but the first; "a\r\nb\nc\rd" skips 2 + 1 + 1 bytes and gives 4. A break after the last
  // pattern byte is not counted. In wide data only the pair 0D 00 is skipped.
  const CompareCase cases[] = {
      {"folds when options are off", "xabc", 1, "ABC", folding, false, true, 0},
      {"case box alone is not in force", "abc", 0, "ABC", caseBoxOnly, false, true, 0},
      {"exact with options and case box", "abc", 0, "ABC", exact, false, false, 0},
      {"exact still matches same case", "ABC", 0, "ABC", exact, false, true, 0},
      {"byte list never folds", "abc", 0, "ABC", byteList, false, false, 0},
      {"folds trail bytes: a vs di", Sjis("ヂ"), 0, Sjis("ア"), folding, false, true, 0},
      {"folds nothing but A-Z", "[", 0, "{", folding, false, false, 0},
      {"one CR LF skipped", "abc\r\ndef", 0, "abcdef", skipping, false, true, 2},
      {"one LF skipped", "abc\ndef", 0, "abcdef", skipping, false, true, 1},
      {"one CR skipped", "abc\rdef", 0, "abcdef", skipping, false, true, 1},
      {"two CR LF not skipped", "abc\r\n\r\ndef", 0, "abcdef", skipping, false, false, 0},
      {"two LF not skipped", "abc\n\ndef", 0, "abcdef", skipping, false, false, 0},
      {"LF CR is two breaks", "abc\n\rdef", 0, "abcdef", skipping, false, false, 0},
      {"CR LF LF is two breaks", "abc\r\n\ndef", 0, "abcdef", skipping, false, false, 0},
      {"a break before every byte", "a\r\nb\nc\rd", 0, "abcd", skipping, false, true, 4},
      {"no skipping when the box is off", "abc\ndef", 0, "abcdef", folding, false, false, 0},
      {"never before the first byte", "\nabc", 0, "abc", skipping, false, false, 0},
      {"never before the first byte, CR", "\rabc", 0, "abc", skipping, false, false, 0},
      {"byte list does not skip", "ab\nc", 0, "abc", byteList, false, false, 0},
      {"wide data skip 0D 00", Hex("61 00 0D 00 62 00"), 0, Hex("61 00 62 00"), skipping, true,
       true, 2},
      {"wide data keeps 0D 0A", Hex("61 00 0D 0A 62 00"), 0, Hex("61 00 62 00"), skipping, true,
       false, 0},
      {"wide data keeps 0A 00", Hex("61 00 0A 00 62 00"), 0, Hex("61 00 62 00"), skipping, true,
       false, 0},
      {"narrow data: 0D 00 is a CR, then 00", Hex("61 0D 00 62"), 0, Hex("61 62"), skipping, false,
       false, 0},
      {"pattern runs past the end", "xab", 1, "abc", folding, false, false, 0},
      {"CR as the last byte", "ab\r", 0, "abc", skipping, false, false, 0},
      {"LF as the last byte", "ab\n", 0, "abc", skipping, false, false, 0},
      {"CR LF at the very end", "ab\r\n", 0, "abc", skipping, false, false, 0},
      {"CR LF at the very end, pattern ends", "ab\r\n", 0, "ab", skipping, false, true, 0},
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

// The variant is written full-width and the data may hold either width. For ａｂｃかな, ten bytes, the
// data abcかな has seven, hence -3; a CR LF inside it adds two and gives -1.
TEST(CompareVariantAtTest, HalfWidthDataStandsForFullWidthVariantBytes) {
  const MatchOptions folding = Options(true, false, false, false);
  // With the case box ticked even the small half-width abc is refused for ａｂｃ, so such data has to
  // be found through another form of the pattern.
  const MatchOptions caseOn = Options(true, true, false, false);
  const MatchOptions skipping = Options(true, false, false, true);
  const std::string hira = Sjis("ａｂｃかな");
  // Kana are compared as they stand: かな does not match カナ, which is why a pattern carries a
  // hiragana and a katakana variant. The last three cases end the data or the variant in the
  // middle of a character or word, and the result must be no match rather than a read past the
  // end.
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
      {"lone LF between letters", Sjis("ab\ncかな"), 0, hira, skipping, false, true, -2},
      {"lone CR before a kana", Sjis("abc\rかな"), 0, hira, skipping, false, true, -2},
      {"two breaks between letters", Sjis("ab\n\ncかな"), 0, hira, skipping, false, false, 0},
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
  // The data is 82 82 63. The 82 before 63 is the second byte of ｂ, although 82 63 taken alone
  // would be Ｄ.
  EXPECT_TRUE(VariantAt(Sjis("ｂc"), 0, Sjis("ｂｃ"), folding).matched);
  // At a second byte the rule still decides: Ｂ (82 61) is ｂ (82 82), not ａ.
  EXPECT_TRUE(VariantAt(Sjis("Ｂ"), 0, Sjis("ｂ"), folding).matched);
  // 61 is also the half-width a, but it may stand for ａ only where the variant is at a first byte.
  EXPECT_FALSE(VariantAt(Sjis("Ｂ"), 0, Sjis("ａ"), folding).matched);
}

TEST(CompareTest, NeverReadsBeforeTheStart) {
  const MatchOptions folding = Options(true, false, false, true);
  // Each match starts at offset 0 and goes through a second byte or a line break, the places where
  // a comparison might look back at the byte before.
  const std::pair<std::string, std::string> cases[] = {
      {Sjis("ｂc"), Sjis("ｂｃ")}, {Hex("61 0D 0A 62"), "ab"}, {Sjis("Ａb"), Sjis("ａｂ")}};
  for (const auto& [data, form] : cases) {
    GuardedBytes front(data, /*atFront=*/true);
    EXPECT_TRUE(CompareVariantAt(front.data(), front.size(), 0, form, false, folding).matched);
    // CompareAt does not bridge widths, so of these it matches only "ab", across the skipped CR
    // LF.
    EXPECT_EQ(CompareAt(front.data(), front.size(), 0, form, false, folding).matched, form == "ab");
  }
}

TEST(MatchOptionsTest, TakesTheRunsOptionsBoxAndTheBoxesOfTheMoment) {
  CompiledPattern pattern;
  pattern.ByteListMode = true;
  pattern.VariantsBuilt = true;
  SearchOptions run;
  run.boxes.optionsOn = true;
  run.boxes.caseSensitive = true;  // the run's boxes are not the ones read
  // Its options box is left alone: that one is taken from the run, the others from here.
  OptionBoxes now;
  now.caseSensitive = false;
  now.distinguishWidthKana = false;
  now.skipLineBreaks = true;
  const MatchOptions o = MakeMatchOptions(pattern, OptionsOverResult(run, now));
  EXPECT_TRUE(o.byteListMode);
  EXPECT_TRUE(o.optionsApplied);
  EXPECT_FALSE(o.caseSensitive);
  EXPECT_FALSE(o.distinguishWidthKana);
  EXPECT_TRUE(o.skipLineBreaks);
  EXPECT_TRUE(o.variantsBuilt);
  // The byte list decides: the comparison is exact and the variants stay unused, although they are
  // built and the boxes would allow folding.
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
  SearchOptions search;
  search.boxes = boxes;
  const MatchOptions o = MakeMatchOptions(pattern, search);
  const Searcher searcher = Searcher::ForFile(pattern, o, "txt");
  auto found = [&](const char* text) {
    // The dashes put the expected hit at 2 and keep the text away from both ends of the data.
    const std::string data = testing_support::Cat({"--", Sjis(text), "--"});
    GuardedBytes bytes(data);
    return searcher.Find(bytes.data(), bytes.size(), 0, bytes.size());
  };
  // Within a full-width variant each letter may have either width, so aｂcカナ is found through
  // ａｂｃカナ.
  for (const char* yes : {"abcｶﾅ", "ABCｶﾅ", "ａｂｃかな", "ＡＢＣかな", "abcかな", "aｂcカナ"}) {
    EXPECT_EQ(found(yes), std::optional<size_t>(2)) << yes;
  }
  // Each form holds its kana in one script and width. abcかナ fits the hiragana form up to か and the
  // katakana form only before it, so no form matches as a whole.
  for (const char* no : {"abcｶな", "abcかナ"}) EXPECT_EQ(found(no), std::nullopt) << no;
}

// ---- folding never finds less than the exact search, and no hit inside a character ----------

struct Boxes {
  // Left at their defaults, the boxes fold case, width and kana and skip no line breaks.
  bool caseBox = false;
  bool widthBox = false;  // "全角と半角、カタカナとひらがなを区別"
  bool skipBreaks = false;
};

// The first hit of a CP932 content in CP932 data, compiled and compared as a run would, with
// the options box ticked.
std::optional<size_t> FirstHit(const std::string& content, const std::string& data, Boxes b) {
  OptionBoxes boxes;
  boxes.optionsOn = true;
  boxes.caseSensitive = b.caseBox;
  boxes.distinguishWidthKana = b.widthBox;
  boxes.skipLineBreaks = b.skipBreaks;
  const auto c = testing_support::CompileAsRun(content, boxes);
  // ASSERT_TRUE cannot be used in a function that returns a value. The failure is recorded here
  // and no hit is returned, so even a case that expects no hit fails when its content does not
  // compile.
  EXPECT_TRUE(c.has_value());
  if (!c) return std::nullopt;
  const Searcher searcher = Searcher::ForFile(c->pattern, c->options, "txt");
  GuardedBytes bytes(data);
  return searcher.Find(bytes.data(), bytes.size(), 0, bytes.size());
}

struct HitCase {
  const char* name;
  std::string content;
  std::string data;
  Boxes boxes;
  // The byte offset of the first hit, or nothing where no hit may be found.
  std::optional<size_t> hit;
};

void ExpectHits(const std::vector<HitCase>& cases) {
  for (const HitCase& c : cases) {
    // Contents and data may hold bytes that are no proper text, so the message shows them through
    // the lossy conversion.
    EXPECT_EQ(FirstHit(c.content, c.data, c.boxes), c.hit)
        << c.name << ": " << Cp932ToUtf8Lossy(c.content) << " in " << Cp932ToUtf8Lossy(c.data);
  }
}

const Boxes kFolded{};
const Boxes kFoldedCase{.caseBox = true};
// Only widths and kana are told apart here; the case box stays unticked.
const Boxes kExact{.widthBox = true};
const Boxes kExactCase{.caseBox = true, .widthBox = true};

// ファイルを mixes katakana with a hiragana を, so neither variant equals it, and the primary is
// half-width. Only the content as typed matches, at 6 after the three characters of これは. With the
// case box ticked, abcカナ depends on that form too, since the variants then refuse half-width
// letters.
TEST(FoldingTest, FindsWhatTheExactSearchFinds) {
  ExpectHits({
      {"katakana with a hiragana particle", Sjis("ファイルを"), Sjis("これはファイルを開く"),
       kFolded, 6},
      {"the same, case box ticked", Sjis("ファイルを"), Sjis("これはファイルを開く"), kFoldedCase,
       6},
      {"half-width ASCII beside full-width kana", Sjis("モリ使用量 (バイト"),
       Sjis("メモリ使用量 (バイト"), kFoldedCase, 2},
      {"abcカナ as typed, case box ticked", Sjis("abcカナ"), Sjis("--abcカナ"), kFoldedCase, 2},
      {"exact search finds the same", Sjis("モリ使用量 (バイト"), Sjis("メモリ使用量 (バイト"),
       kExactCase, 2},
      // The listed consequences keep holding with the case box ticked: mixed kana stay apart.
      {"mixed kana, case box ticked", Sjis("abcカナ"), Sjis("abcかナ"), kFoldedCase, std::nullopt},
  });
}

// Quotes follow the same width rule as letters, in both directions. The four bytes of "the " put
// the first hit at 4.
TEST(FoldingTest, FullWidthQuotesAcceptTheirHalfWidthBytes) {
  ExpectHits({
      {"apostrophe", Sjis("ｌｏｃａｔｉｏｎ' で"), Sjis("the location' です"), kFolded, 4},
      {"quotation mark", Sjis("ｓａｙ\"ｈｉ"), Sjis("they say\"hi\""), kFolded, 5},
      {"full-width quote in the data", Sjis("say\"hi"), Sjis("ｓａｙ＂ｈｉ"), kFolded, 0},
      {"not while widths are told apart", Sjis("ｌｏｃａｔｉｏｎ' で"), Sjis("location' で"),
       kExact, std::nullopt},
  });
}

TEST(FoldingTest, GreekCyrillicAndRomanCapitalsFoldUnlessTheCaseBoxIsTicked) {
  // The offsets add up from here: 抵抗 takes 4 bytes and " 10" takes 3, so Ω is at 7; after 、 and 第
  // the 87 54 is at 13, Я is at 19 and FA 4B at 23.
  const std::string data = Cat({Sjis("抵抗 10Ω、第"), Hex("87 54"), Sjis("章、Я、"), Hex("FA 4B"),
                                Sjis("巻")});  // Ⅰ and Ⅱ in their two codes
  // These capitals fold only with both boxes unticked; telling widths apart is enough to keep ω
  // from finding Ω.
  ExpectHits({
      {"omega", Sjis("ω"), data, kFolded, 7},
      {"ya", Sjis("я"), data, kFolded, 19},
      {"roman one, NEC code", Sjis("ⅰ章"), data, kFolded, 13},
      {"roman two, IBM code", Sjis("ⅱ巻"), data, kFolded, 23},
      {"capital content", Sjis("Ω"), Sjis("10ω"), kFolded, 2},
      {"case box ticked", Sjis("ω"), data, kFoldedCase, std::nullopt},
      {"case box ticked, roman", Sjis("ⅰ章"), data, kFoldedCase, std::nullopt},
      {"widths told apart", Sjis("ω"), data, kExact, std::nullopt},
  });
}

// Treating two codes as one character is not case folding, so it holds with the case box ticked as
// well: EE EF finds FA 40. It ends when widths are told apart, where the bytes must be the same.
// In the ￢ case the data holds two other codes of it, and the first one is the hit.
TEST(FoldingTest, TheTwoCodesOfOneCharacterCompareEqual) {
  ExpectHits({
      {"髙 IBM in NEC-selected", Hex("FB FC"), Cat({"x", Hex("EE E0")}), kFolded, 1},
      {"髙 NEC-selected in IBM", Hex("EE E0"), Cat({"x", Hex("FB FC")}), kFolded, 1},
      {"＂ two codes", Hex("FA 57"), Cat({"xy", Hex("EE FC")}), kFolded, 2},
      {"ⅰ two codes, case box ticked", Hex("EE EF"), Cat({"x", Hex("FA 40")}), kFoldedCase, 1},
      {"≒ row 13 and its duplicate", Hex("87 90"), Cat({"x", Hex("81 E0")}), kFolded, 1},
      {"￢ three codes", Hex("FA 54"), Cat({Hex("EE F9"), Hex("81 CA")}), kFolded, 0},
      {"inside a longer content", Cat({Sjis("第"), Hex("FA 4A"), Sjis("章")}),
       Cat({Sjis("第"), Hex("87 54"), Sjis("章")}), kFolded, 0},
      {"exact search keeps codes apart", Hex("FB FC"), Cat({"x", Hex("EE E0")}), kExact,
       std::nullopt},
      {"other characters stay apart", Hex("FA 40"), Hex("FA 41"), kFolded, std::nullopt},
  });
}

// A hit may not begin inside a two-byte character. In 82 6F 82 87 the 6F equals o and ｇ would
// stand for g, but 6F is the second byte of Ｐ. Whether a byte is a second byte follows from the
// run of lead bytes before it: in 82 82 60 the two pair up and 60 stands alone, in 82 82 82 60 the
// third 82 takes it. A refused place does not end the search, so the real og at 4 is found.
TEST(FoldingTest, NoTextHitStartsOnASecondByte) {
  ExpectHits({
      {"og in Ｐｇ", "og", Hex("82 6F 82 87"), kFolded, std::nullopt},
      {"half-width ﾏ in ぱ", Sjis("ﾏ"), Hex("82 CF"), kExact, std::nullopt},
      {"` in 形", "`", Sjis("形"), kExact, std::nullopt},
      {"` after 形", "`", Cat({Sjis("形"), "`"}), kExact, 2},
      {"the run of lead bytes decides", "`", Hex("82 82 60"), kExact, 2},
      {"an odd run makes a second byte", "`", Hex("82 82 82 60"), kExact, std::nullopt},
      {"ab from inside Ｂ", "ab", Hex("82 61 62"), kFolded, std::nullopt},
      {"a later hit is still found", "og", Cat({Hex("82 6F 82 87"), "og"}), kFolded, 4},
  });
  // A byte list is a plain byte search.
  CompiledPattern pattern;
  // The leading comma makes this a byte list. 形 is 8C 60, so the hit is at 1, on the second byte
  // that a text search refuses.
  ASSERT_TRUE(CompileSearchContent(",0x60", "", OptionBoxes{}, ConverterState{}, pattern).ok());
  const MatchOptions o = MakeMatchOptions(pattern, SearchOptions{});
  const std::string data = Sjis("形");
  GuardedBytes bytes(data);
  EXPECT_EQ(Searcher::ForFile(pattern, o, "txt").Find(bytes.data(), bytes.size(), 0, bytes.size()),
            std::optional<size_t>(1));
}

// ﾄﾞ is one character in two bytes, so と must not match its ﾄ and leave the mark over. The search
// goes on past it: in ﾄﾞ、ﾄ the mark and the two-byte 、 put the whole ﾄ at 4. A content typed as ﾄ
// is found at 0 all the same, through its exact form.
TEST(FoldingTest, AHalfWidthKanaDoesNotEndAMatchBeforeAVoicedMark) {
  ExpectHits({
      {"voiced mark left over", Sjis("るのと"), Sjis("ﾙﾉﾄﾞ"), kFolded, std::nullopt},
      {"semi-voiced mark left over", Sjis("は"), Sjis("ﾊﾟ"), kFolded, std::nullopt},
      {"no mark follows", Sjis("るのと"), Sjis("ﾙﾉﾄです"), kFolded, 0},
      {"the content's own mark", Sjis("るのど"), Sjis("ﾙﾉﾄﾞ"), kFolded, 0},
      {"a later whole match", Sjis("と"), Sjis("ﾄﾞ、ﾄ"), kFolded, 4},
      {"typed half-width: the exact search finds it", Sjis("ﾄ"), Sjis("ﾄﾞ"), kFolded, 0},
      {"not while widths are told apart", Sjis("ﾄ"), Sjis("ﾄﾞ"), kExact, 0},
  });
  // The variant's long vowel mark matched by its half-width byte follows the same rule.
  const MatchOptions folding = Options(true, false, false, false, false, true);
  // DE is the half-width voiced mark; with 41, a plain A, after it the same B0 matches.
  EXPECT_FALSE(VariantAt(Hex("B0 DE"), 0, Sjis("ー"), folding).matched);
  EXPECT_TRUE(VariantAt(Hex("B0 41"), 0, Sjis("ー"), folding).matched);
}

}  // namespace
}  // namespace corvela
