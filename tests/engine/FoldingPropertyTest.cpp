// Unticking "全角と半角、カタカナとひらがなを区別" must never lose a hit: on generated Japanese
// text, for every combination of the other boxes, the search with widths and kana folded finds
// every file that the search telling them apart finds, at the same or an earlier offset, and no
// text hit starts on the second byte of a double-byte character.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Pattern.h"
#include "engine/ReferenceScanner.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/SystemCodec.h"
#include "engine/TextForms.h"
#include "engine/WidthMap.h"

namespace corvela {
namespace {

using testing_support::Cat;
using testing_support::Hex;
using testing_support::TempFolder;

class JapaneseText {
 public:
  explicit JapaneseText(uint32_t seed) : rng_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // Prose of kanji, hiragana, katakana, half-width katakana with voiced marks, ASCII and
  // full-width ASCII, symbols, characters in their second codes, and CR LF.
  std::string Prose(size_t pieces) {
    static const char* const kWords[] = {
        "検索",   "日本語", "使用量", "開く",     "表示", "髙橋",    "これは",   "を",
        "です",   "ます",   "の",     "ど",       "と",   "ぱ",      "ファイル", "メモリ",
        "バイト", "ガラス", "パン",   "ヴ",       "ﾊﾞｲﾄ", "ﾌﾟﾛｸﾞﾗﾑ", "ﾄﾞ",       "ﾙﾉﾄ",
        "ｶﾞ",     "ﾊﾟ",     "ｰ",      "location", "Size", "42",      " (",       ")",
        "'",      "\"",     "`",      "~",        ",",    "\\",      "ＡＢＣ",   "ｌｏｃａｔｉｏｎ",
        "１２３", "（",     "）",     "＂",       "＇",   "、",      "。",       "「",
        "」",     "・",     "ー",     "※",        "Ω",    "ω",       "Я",        "я",
        "Ⅰ",      "ⅰ",      "≒",      "∵",        "　",   " ",       "\r\n"};
    static const char* const kSecondCodes[] = {"FA 4A", "EE EF", "EE FC", "EE FB",
                                               "EE E0", "87 90", "FA 5B"};
    std::string out;
    for (size_t i = 0; i < pieces; ++i) {
      if (Below(10) == 0) {
        out += Hex(kSecondCodes[Below(std::size(kSecondCodes))]);
      } else {
        out += Utf8ToCp932(kWords[Below(std::size(kWords))]).value();
      }
    }
    return out;
  }

  // A phrase cut from the text: whole characters, now and then cut at any byte.
  std::string Phrase(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) starts.push_back(i);
    starts.push_back(text.size());
    const bool anyByte = Below(8) == 0;
    const size_t count = anyByte ? text.size() : starts.size() - 1;
    const size_t first = Below(count);
    const size_t last = std::min(count, first + 1 + Below(10));
    return anyByte ? text.substr(first, last - first)
                   : text.substr(starts[first], starts[last] - starts[first]);
  }

 private:
  std::mt19937 rng_;
};

TEST(FoldingPropertyTest, FoldingFindsEveryFileTheExactSearchFindsAndNoHitInsideACharacter) {
  JapaneseText gen(9);
  TempFolder dir;
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  std::vector<std::vector<bool>> starts;
  for (int f = 0; f < 16; ++f) {
    texts.push_back(gen.Prose(100 + gen.Below(400)));
    paths.push_back(dir.File(Cat({"t", std::to_string(f), ".txt"}), texts.back()));
    starts.push_back(reference::CharacterStarts(texts.back()));
  }
  const size_t blocks[] = {7, 64, 4096, Scanner::kDefaultBlockSize};
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string phrase = gen.Phrase(texts[gen.Below(texts.size())]);
    Scanner scanner(blocks[gen.Below(std::size(blocks))]);
    for (int combo = 0; combo < 32; ++combo) {
      OptionBoxes boxes;
      boxes.optionsOn = combo & 1;
      boxes.caseSensitive = combo & 2;
      boxes.commaIsText = combo & 4;
      boxes.skipLineBreaks = combo & 8;
      boxes.searchUtf16 = combo & 16;
      boxes.distinguishWidthKana = true;
      const auto exact = testing_support::CompileAsRun(phrase, boxes);
      boxes.distinguishWidthKana = false;
      const auto folded = testing_support::CompileAsRun(phrase, boxes);
      ASSERT_EQ(exact.has_value(), folded.has_value());
      if (!exact) continue;  // a byte list that does not parse, either way
      const bool text = !exact->pattern.ByteListMode;
      for (size_t f = 0; f < paths.size(); ++f) {
        const auto e = scanner.ScanCandidate(paths[f], exact->pattern, exact->options).offset;
        const auto d = scanner.ScanCandidate(paths[f], folded->pattern, folded->options).offset;
        const std::string what =
            Cat({"round ", std::to_string(round), " boxes ", std::to_string(combo), " file ",
                 std::to_string(f), " phrase ", Cp932ToUtf8Lossy(phrase)});
        if (e) {
          ++compared;
          ASSERT_TRUE(d.has_value()) << what;
          ASSERT_LE(*d, *e) << what;
        }
        if (text) {
          for (const auto& hit : {e, d}) {
            if (hit) {
              ASSERT_TRUE(starts[f][static_cast<size_t>(*hit)]) << what << " at " << *hit;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000) << compared;  // the phrases were found often enough to mean something
}

// The bytes of a CP932 text in one encoding (CP932 as the codec writes it; EUC-JP as the
// system's EUC-JP-MS codec writes it, empty where it has no form).
std::string InForm(const std::string& cp932, TextForm form) {
  const std::u16string units = Cp932ToUtf16(cp932).value();
  switch (form) {
    case TextForm::EucJp:
      return testing_support::Recode(Utf16ToUtf8(units), "EUC-JP-MS", "UTF-8")
          .value_or(std::string());
    case TextForm::Iso2022Jp:
      return testing_support::Recode(Utf16ToUtf8(units), "ISO-2022-JP", "UTF-8")
          .value_or(std::string());
    case TextForm::Cp932:
      return Utf16ToCp932(units).value();
    case TextForm::Utf8:
      return Utf16ToUtf8(units);
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
      return Utf16Bytes(units, form == TextForm::Utf16Le);
  }
  return {};
}

// The characters before a hit at `offset` of a file in this encoding.
size_t CharactersBefore(const std::string& bytes, int64_t offset, TextForm form) {
  const std::string before = bytes.substr(0, static_cast<size_t>(offset));
  switch (form) {
    case TextForm::EucJp:
    case TextForm::Iso2022Jp:
      return Utf8ToUtf16(testing_support::Recode(
                             before, "UTF-8", form == TextForm::EucJp ? "EUC-JP-MS" : "ISO-2022-JP")
                             .value())
          .value()
          .size();
    case TextForm::Cp932:
      return Cp932ToUtf16(before).value().size();
    case TextForm::Utf8:
      return Utf8ToUtf16(before).value().size();
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
      return before.size() / 2;
  }
  return 0;
}

// The same text gives the same answer in every encoding: for every combination of the boxes,
// a phrase is found in the CP932, UTF-8, UTF-16LE, UTF-16BE and EUC-JP forms of a text at the
// same character, or in none of them.
TEST(FoldingPropertyTest, EveryEncodingFindsThePhraseAtTheSameCharacter) {
  JapaneseText gen(27);
  TempFolder dir;
  constexpr TextForm kForms[] = {TextForm::Cp932,   TextForm::Utf8,  TextForm::Utf16Le,
                                 TextForm::Utf16Be, TextForm::EucJp, TextForm::Iso2022Jp};
  constexpr size_t kCount = std::size(kForms);
  int found = 0;
  int missed = 0;
  testing_support::PieceHelpers helpers(2);
  for (int round = 0; round < 60; ++round) {
    // The text as the codec writes it: a character's second code reads back as its first.
    const std::string text = InForm(gen.Prose(40 + gen.Below(200)), TextForm::Cp932);
    std::string phrase = gen.Phrase(text);
    if (!Cp932ToUtf16(phrase)) continue;  // cut inside a character: no text to compare
    // Now and then a phrase in another width or kana, so that folding decides.
    if (gen.Below(3) == 0) phrase = MapWidth(phrase, WidthMode::Hiragana);
    if (gen.Below(4) == 0) phrase = MapWidth(phrase, WidthMode::HalfKatakana);
    std::string files[kCount];
    for (size_t f = 0; f < kCount; ++f) {
      files[f] = dir.File(Cat({"e", std::to_string(f), ".txt"}), InForm(text, kForms[f]));
    }
    // A text with a character that EUC-JP or ISO-2022-JP cannot hold (IBM extensions, half-width
    // katakana in ISO-2022-JP) is not compared there.
    std::vector<size_t> forms;
    for (size_t f = 0; f < kCount; ++f) {
      if (!InForm(text, kForms[f]).empty()) forms.push_back(f);
    }
    const size_t block = gen.Below(2) == 0 ? 5 : Scanner::kDefaultBlockSize;
    Scanner scanner(block);
    // Cut into pieces that other threads scan too, each from a state guessed from the bytes
    // just before it (wrong where the block, and so the look back, is short).
    const auto split = testing_support::SplittingScanner(block, 11, helpers);
    for (int combo = 0; combo < 16; ++combo) {
      OptionBoxes boxes;
      boxes.optionsOn = combo & 1;
      boxes.caseSensitive = combo & 2;
      boxes.distinguishWidthKana = (combo & 4) == 0;
      boxes.skipLineBreaks = combo & 8;
      boxes.commaIsText = true;
      std::optional<size_t> first;
      for (size_t f : forms) {
        boxes.textForms = FormBit(kForms[f]);
        const auto run = testing_support::CompileAsRun(phrase, boxes);
        ASSERT_TRUE(run.has_value());
        const auto hit = scanner.ScanCandidate(files[f], run->pattern, run->options).offset;
        ASSERT_EQ(split->ScanCandidate(files[f], run->pattern, run->options).offset, hit)
            << "in pieces, round " << round << " boxes " << combo << " in "
            << TextFormName(kForms[f]);
        const std::optional<size_t> at =
            hit ? std::optional<size_t>(CharactersBefore(InForm(text, kForms[f]), *hit, kForms[f]))
                : std::nullopt;
        if (f == 0) {
          first = at;
          (at ? found : missed) += 1;
        } else {
          ASSERT_EQ(at, first) << "round " << round << " boxes " << combo << " phrase «"
                               << Cp932ToUtf8Lossy(phrase) << "» in " << TextFormName(kForms[f])
                               << " text «" << Cp932ToUtf8Lossy(text) << "»";
        }
      }
    }
  }
  // Both answers came up often enough to mean something.
  EXPECT_GT(found, 300) << found;
  EXPECT_GT(missed, 150) << missed;
}

}  // namespace
}  // namespace corvela
