#include "engine/RtfText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/TestTextSupport.h"

namespace corvela {
namespace {

using testing_support::Show;

TEST(RtfToTextTest, DropsControlWordsAndBracesAndTurnsEscapesIntoBytes) {
  struct Case {
    std::string rtf;
    std::string text;
  };
  const Case cases[] = {
      {"{\\rtf1 \\'93\\'fa\\'96\\'7b}", std::string(" \x93\xfa\x96\x7b")},
      {"{\\rtf1\\ansi Hello}", " Hello"},  // the space after a control word stays
      {"abc", "ab"},                       // the last character is never looked at
      {"", ""},                            //
      {"x", ""},                           //
      {"\\'41\\'42x", "AB"},               // escapes in either case of hexadecimal
      {"\\'4a\\'4Ax", "JJ"},               //
      {"\\'zzab", " a"},                   // a pair that is not hexadecimal gives a space
      {"ab\\'4", "ab"},                    // an escape cut by the end gives nothing
      {"ab\\'41", "abA"},                  // its last digit is read though it is last
      {"ab\\'41c", "abA"},                 //
      {"a\\'00bc", "a"},                   // an escaped zero ends the text
      {std::string("ab\0cd", 5), "a"},     // so does a raw zero byte
      {"{\\b bold}\\par next.", " bold next"},
      {"\\a\\b c", " "},   // a backslash ends skipping as a new word
      {"\\ab'c d", "b "},  // a quote after a byte lets that byte through
      {"}{x y", " "},      //
  };
  for (const Case& c : cases) EXPECT_EQ(RtfToText(c.rtf), c.text) << c.rtf;
}

// Characters written as \uN, the way AbiWord, LibreOffice (\uc2 and the CP932 bytes as
// fallback) and newer Word (\uc0) write them.
TEST(RtfToTextTest, DecodesUnicodeEscapesAndSkipsTheirFallbackBytes) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string text;  // UTF-8, compared as CP932
  };
  const Case cases[] = {
      {"default fallback of one", "\\u12354?\\u12356?xy", "あいx"},
      {"uc1 as AbiWord writes", "{\\rtf1\\uc1 \\u12354?\\u12356?}", " あい"},
      {"uc2 with CP932 fallback", "{\\uc2 \\u12354\\'82\\'a0\\u12356\\'82\\'a2x}", " あいx"},
      {"uc0, the space ends the word", "\\uc0\\u12354\\u12356 abc ", "あいabc"},
      {"negative: above U+7FFF", "\\u-25895?\\u-143?xy", "髙ｱx"},
      {"a kanji", "\\u26085?\\u26412?xy", "日本x"},
      {"no CP932 form: the fallback stays", "\\u8364?xy", "?x"},
      {"no CP932 form, escaped fallback", "\\u8364\\'80xy",
       "\xC2\x80x"},  // U+0080, as CP932 80 reads
      {"out of range", "\\u99999 ?xy", "?x"},
      {"U+0000 is no character", "\\u0?xy", "?x"},
      {"half a surrogate pair", "\\u-10179?\\u-8704?xy", "??x"},
      {"a group scopes \\uc", "{\\uc2 {\\uc0 \\u12354 x}\\u12356\\'82\\'a2y}", "  あxいy"},
      {"an unbalanced brace keeps the count", "}\\uc0 \\u12354 xy", " あx"},
      {"the fallback ends at a control word", "{\\uc3 \\u12354?\\par x}", " あ x"},
      {"line breaks are no fallback bytes", "\\u12354\r\n?xy", "あx"},
      {"an escaped backslash starts no word", "\\\\u12354 xy", " x"},
      {"other u words stay control words", "\\ul under\\ulnone  x ", " under  x"},
      {"cut by the end", "ab\\u123", "ab"},
      {"eleven digits are no number", "\\u12345678901?x y", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(RtfToText(c.rtf)), c.text) << c.name << ": " << c.rtf;
  }
}

// Random RTF-like text with escapes, words, braces, spaces and now and then a zero byte.
std::string RandomRtf(std::mt19937& rng, size_t pieces, bool zeros) {
  static const char* const kPieces[] = {
      "\\'",     "\\'8",     "\\'82",    "\\'a0",   "\\'00", "\\'zz", "\\rtf1", "\\par",  "\\",
      "{",       "}",        " ",        "'",       "x",     "ab",    "\\'4",   "1",      "\\u",
      "\\u1235", "\\u12354", "\\u-143",  "\\u8364", "\\u0",  "\\uc",  "\\uc2",  "\\uc0 ", "?",
      "-",       "\r\n",     "\\u99999", "\\ul",    "2",     "\\\\"};
  std::string out;
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> zero(0, 400);
  for (size_t i = 0; i < pieces; ++i) {
    out += kPieces[pick(rng)];
    if (zeros && zero(rng) == 0) out.push_back('\0');
  }
  return out;
}

std::string Streamed(std::string_view rtf, size_t block) {
  RtfTextStream stream;
  std::string out;
  for (size_t i = 0; i < rtf.size(); i += block) {
    if (!stream.Feed(rtf.substr(i, block), out)) break;
  }
  stream.Finish(out);
  return out;
}

TEST(RtfTextStreamTest, GivesTheWholeTextsConversionWhereverTheBlocksAreCut) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::string rtf = RandomRtf(rng, 20 + round % 50, round % 3 == 0);
    const std::string whole = RtfToText(rtf);
    for (size_t block = 1; block <= 9; ++block) {
      ASSERT_EQ(Streamed(rtf, block), whole) << "block " << block << " rtf " << rtf;
    }
    ASSERT_EQ(Streamed(rtf, rtf.size() + 1), whole);
  }
}

TEST(RtfTextStreamTest, EveryEscapeCutAtEveryBoundary) {
  const std::string rtf =
      "{\\rtf1 \\'93\\'fa\\'96\\'7b\\par \\'82\\'a0}{\\uc2 \\u12354\\'82\\'a0\\u-143\\'b1?}"
      "\\u26085?\\u8364 ?tail";
  for (size_t cut = 0; cut <= rtf.size(); ++cut) {
    RtfTextStream stream;
    std::string out;
    stream.Feed(std::string_view(rtf).substr(0, cut), out);
    stream.Feed(std::string_view(rtf).substr(cut), out);
    stream.Finish(out);
    EXPECT_EQ(out, RtfToText(rtf)) << "cut at " << cut;
  }
}

TEST(RtfTextStreamTest, StopsAtTheFirstZeroAndIgnoresTheRest) {
  RtfTextStream stream;
  std::string out;
  EXPECT_TRUE(stream.Feed("ab", out));
  EXPECT_FALSE(stream.Feed(std::string("c\0de", 4), out));
  EXPECT_FALSE(stream.Feed("more", out));
  stream.Finish(out);
  EXPECT_EQ(out, "ab");  // «c», the last byte before the zero, is never looked at
}

}  // namespace
}  // namespace corvela
