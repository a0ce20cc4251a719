// One search over CP932, UTF-8 and UTF-16 data: the folding rules in each form, the form
// reported, and agreement of the fast search with a plain position-by-position one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ScannerTestSupport.h"
#include "engine/Cp932.h"
#include "engine/ReferenceScanner.h"
#include "engine/Scanner.h"
#include "engine/Searcher.h"
#include "engine/SystemCodec.h"
#include "engine/TextForms.h"
#include "engine/UnicodeMatch.h"

namespace corvela {
namespace {

using testing_support::CompileAsRun;
using testing_support::GuardedBytes;
using testing_support::TempFolder;

// UTF-8 text in one form's bytes (EUC-JP through the system's codec; empty where it has no form).
std::string Encode(std::string_view utf8, TextForm form) {
  if (form == TextForm::Utf8) return std::string(utf8);
  if (form == TextForm::EucJp || form == TextForm::Iso2022Jp) {
    return testing_support::Recode(utf8, form == TextForm::EucJp ? "EUC-JP-MS" : "ISO-2022-JP",
                                   "UTF-8")
        .value_or(std::string());
  }
  if (form == TextForm::Cp932) return Utf8ToCp932(utf8).value();
  const std::u16string units = Utf8ToUtf16(utf8).value();
  std::string out;
  for (char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out += form == TextForm::Utf16Le ? lo : hi;
    out += form == TextForm::Utf16Le ? hi : lo;
  }
  return out;
}

enum Boxes { kPlain, kCase, kFold, kFoldCase, kFoldSkip, kSkip };

OptionBoxes MakeBoxes(Boxes b, TextFormSet forms) {
  OptionBoxes boxes;
  boxes.textForms = forms;
  boxes.optionsOn = b != kPlain;
  boxes.caseSensitive = b == kCase || b == kFoldCase;
  boxes.distinguishWidthKana = !(b == kFold || b == kFoldCase || b == kFoldSkip);
  boxes.skipLineBreaks = b == kFoldSkip || b == kSkip;
  return boxes;
}

// The first hit of `content` (UTF-8) in `data` and its form, searched in `forms`.
struct Found {
  int64_t offset = -1;
  TextForm form = TextForm::Cp932;
};
Found FindIn(std::string_view content, Boxes b, TextFormSet forms, const std::string& data) {
  auto run = CompileAsRun(Utf8ToCp932(content).value(), MakeBoxes(b, forms));
  EXPECT_TRUE(run.has_value());
  const Searcher searcher = Searcher::ForFile(run->pattern, run->options, "txt");
  const GuardedBytes bytes(data);
  Found f;
  if (auto at = searcher.Find(bytes.data(), bytes.size(), 0, bytes.size(), false, false, &f.form)) {
    f.offset = static_cast<int64_t>(*at);
  }
  return f;
}

struct FoldCase {
  const char* content;
  const char* data;  // UTF-8; written in the row's form after the prefix «前文»
  Boxes boxes;
  int at;  // UTF-16 units of `data` before the hit, or -1 for none
};

// Each row holds in CP932, UTF-8, UTF-16LE and UTF-16BE alike: every encoding compares the same
// forms of the content (half-width, hiragana, katakana, and as typed) with the same rules.
const FoldCase kFoldCases[] = {
    // The forms do not mix hiragana and katakana inside one content.
    {"ふぁいるを", "ファイルを", kFold, -1},
    {"ふぁいるを", "ふぁいるを", kFold, 0},
    {"ふぁいるを", "ﾌｧｲﾙｦ", kFold, 0},
    {"ふぁいるを", "ﾌｧｲﾙを", kFold, -1},
    {"ファイルを", "これはファイルを開く", kFold, 3},
    {"ファイルを", "これはふぁいるを開く", kFold, 3},
    {"ファイルを", "これはファイルヲ開く", kFold, 3},
    {"ファイルを", "これはﾌｧｲﾙｦ開く", kFold, 3},
    {"ファイルを", "これはふぁいるヲ開く", kFold, -1},
    {"ファイルを", "これはふぁいるを開く", kPlain, -1},
    {"ファイルを", "これはふぁいるを開く", kFoldCase, 3},
    {"ファイルを", "ふぁい\nるを", kFoldSkip, 0},
    // The listed consequences for «abcカナ».
    {"abcカナ", "abcｶﾅ", kFold, 0},
    {"abcカナ", "ABCｶﾅ", kFold, 0},
    {"abcカナ", "ａｂｃかな", kFold, 0},
    {"abcカナ", "ＡＢＣかな", kFold, 0},
    {"abcカナ", "abcかな", kFold, 0},
    {"abcカナ", "aｂcカナ", kFold, 0},
    {"abcカナ", "abcｶな", kFold, -1},
    {"abcカナ", "abcかナ", kFold, -1},
    {"abcカナ", "ABCｶﾅ", kFoldCase, -1},
    {"abcカナ", "abcカナ", kFoldCase, 0},
    // The comparison folds letter case byte by byte, the second bytes of double-byte characters
    // too: ア (83 41) finds ヂ (83 61) in CP932, and so in every encoding.
    {"ア", "ヂ", kPlain, 0},
    {"ア", "ヂ", kCase, -1},
    {"こんにちは", "今日はこんにちは", kPlain, 3},
    {"コンニチハ", "こんにちは", kPlain, -1},
    {"コンニチハ", "こんにちは", kFold, 0},
    {"ｺﾝﾆﾁﾊ", "こんにちは", kFold, 0},
    {"こんにちは", "ｺﾝﾆﾁﾊ", kFold, 0},
    // Half-width voiced kana are two characters that fold to one.
    {"ガス", "ｶﾞｽ", kFold, 0},
    {"ｶﾞｽ", "がす", kFold, 0},
    {"カス", "ｶﾞｽ", kFold, -1},
    // Typed in half width, the content as typed is one of the forms: found as the search with
    // widths told apart finds it.
    {"ｶ", "ｶﾞ", kFold, 0},
    {"ｱ", "ｱﾞ", kFold, 0},
    {"ｶ", "ｶﾞ", kPlain, 0},
    {"ｶﾞ", "ｶﾞ", kPlain, 0},
    {"カ", "ｶﾞ", kPlain, -1},
    // Letter case: ASCII folds unless the case box is ticked; with widths folded, full-width,
    // Greek, Cyrillic and Roman numeral capitals fold too.
    {"abc", "xABC", kPlain, 1},
    {"abc", "xABC", kCase, -1},
    {"ａｂｃ", "xABC", kFold, 1},
    {"ａｂｃ", "xABC", kFoldCase, -1},
    {"ａｂｃ", "xabc", kFoldCase, 1},
    {"ω", "抵抗Ω", kFold, 2},
    {"ω", "抵抗Ω", kPlain, -1},
    {"я", "Я", kFold, 0},
    {"ⅰ", "第Ⅰ章", kFold, 1},
    {"location' で", "ｌｏｃａｔｉｏｎ＇ で", kFold, 0},
    {"'", "＇", kPlain, -1},
    // Two codes of one CP932 character: the wave dash other tools write.
    {"10～20", "10〜20", kPlain, 0},
    {"10〜20", "10～20", kPlain, 0},
    {"－", "−", kPlain, 0},
    // Line breaks between characters are skipped only with the box.
    {"あい", "あ\r\nい", kSkip, 0},
    {"あい", "あ\r\nい", kPlain, -1},
    {"アイ", "あ\r\nい", kFoldSkip, 0},
    {"あい", "\r\nあい", kSkip, 2},
    // Linux text breaks lines with LF: a lone LF or CR is one break too, two are not skipped.
    {"ついてこの", "ついて\nこの", kSkip, 0},
    {"ついてこの", "ついて\rこの", kSkip, 0},
    {"ついてこの", "ついて\nこの", kPlain, -1},
    {"ついてこの", "ついて\n\nこの", kSkip, -1},
    {"ついてこの", "ついて\n\rこの", kSkip, -1},
    {"ついてこの", "\nついて\r\nこの", kSkip, 1},
    {"ｱｲ", "あ\nい", kFoldSkip, 0},
};

TEST(TextFormsTest, FoldingRulesGiveOneAnswerInEveryEncoding) {
  const std::string prefix = "前文";
  const TempFolder dir;
  for (TextForm form :
       {TextForm::Cp932, TextForm::Utf8, TextForm::Utf16Le, TextForm::Utf16Be, TextForm::EucJp}) {
    for (const FoldCase& c : kFoldCases) {
      // EUC-JP has one wave dash, the one CP932 writes (U+FF5E).
      if (Encode(c.data, form).empty()) continue;
      const std::string data = Encode(prefix, form) + Encode(c.data, form);
      const Found f = FindIn(c.content, c.boxes, FormBit(form), data);
      int64_t want = -1;
      if (c.at >= 0) {
        const std::u16string before = Utf8ToUtf16(c.data).value().substr(0, size_t(c.at));
        want = static_cast<int64_t>(Encode(prefix, form).size() +
                                    Encode(Utf16ToUtf8(before), form).size());
      }
      EXPECT_EQ(f.offset, want) << "content «" << c.content << "» data «" << c.data << "» form "
                                << TextFormName(form) << " boxes " << c.boxes;
      if (want >= 0) {
        EXPECT_EQ(f.form, form);
      }
      // A file searched in every encoding at once gives the same answer.
      auto run = CompileAsRun(Utf8ToCp932(c.content).value(), MakeBoxes(c.boxes, kAllTextForms));
      ASSERT_TRUE(run.has_value());
      const std::string path = dir.File("row.txt", data);
      Scanner scanner(7);
      const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
      EXPECT_EQ(got.offset.value_or(-1), want) << "every form: content «" << c.content << "» data «"
                                               << c.data << "» file " << TextFormName(form);
      if (got.offset && want >= 0) {
        // ASCII text in UTF-8 reads the same as CP932, which comes first.
        const std::string rest = data.substr(size_t(want));
        const bool ascii = std::all_of(rest.begin(), rest.end(), [](char b) { return b > 0; });
        const bool asCp932 = (form == TextForm::Utf8 || form == TextForm::EucJp) && ascii;
        EXPECT_EQ(got.form, asCp932 ? TextForm::Cp932 : form) << c.content << " in " << c.data;
      }
    }
  }
}

TEST(TextFormsTest, TheFirstHitOfAnyFormWinsAndNamesItsForm) {
  struct Row {
    std::string data;
    TextFormSet forms;
    int64_t at;
    TextForm form;
  };
  const std::string sjis = Encode("検索語", TextForm::Cp932);
  const std::string utf8 = Encode("検索語", TextForm::Utf8);
  const std::string le = Encode("検索語", TextForm::Utf16Le);
  const std::string be = Encode("検索語", TextForm::Utf16Be);
  const Row rows[] = {
      {"xx" + le + "--" + utf8, kAllTextForms, 2, TextForm::Utf16Le},
      {"xx" + utf8 + "--" + le, kAllTextForms, 2, TextForm::Utf8},
      {"xxxx" + be + sjis, kAllTextForms, 4, TextForm::Utf16Be},
      {"xxxx" + sjis + be, kAllTextForms, 4, TextForm::Cp932},
      {"xxxx" + sjis + be, FormBit(TextForm::Utf16Be), 10, TextForm::Utf16Be},
      {"xxxx" + sjis + utf8, FormBit(TextForm::Utf8), 10, TextForm::Utf8},
      // UTF-16 units start at even offsets: the same bytes one byte off are no hit.
      {"x" + le, FormBit(TextForm::Utf16Le), -1, TextForm::Cp932},
      {"x" + be, FormBit(TextForm::Utf16Be), -1, TextForm::Cp932},
      {"x" + be + "x" + be, kAllTextForms, 8, TextForm::Utf16Be},
      // Without a choice, only the CP932 bytes count.
      {"xx" + le + utf8 + "\n" + sjis, kNoFormChoice, 2 + 6 + 9 + 1, TextForm::Cp932},
  };
  for (const Row& r : rows) {
    const Found f = FindIn("検索語", kPlain, r.forms, r.data);
    EXPECT_EQ(f.offset, r.at) << "forms " << int(r.forms) << " at " << r.at;
    if (r.at >= 0) {
      EXPECT_EQ(f.form, r.form) << "forms " << int(r.forms) << " at " << r.at;
    }
  }
  // ASCII text: a UTF-16 hit one byte before a CP932 one (the anchor of UTF-16BE is its second
  // byte, so both are candidates at the same place).
  const Found ascii = FindIn("ab", kPlain, kAllTextForms, std::string("\0a\0b", 4));
  EXPECT_EQ(ascii.offset, 0);
  EXPECT_EQ(ascii.form, TextForm::Utf16Be);
}

// Ticking every form never finds less than the search without a choice: in a .doc file, where
// that search compares UTF-16LE at any offset, the UTF-16 forms do too.
TEST(TextFormsTest, EveryFormFindsWhatTheSearchWithoutAChoiceFinds) {
  struct Row {
    const char* name;
    std::string data;
    int64_t plain;  // the search without a choice: offset or -1
    int64_t every;  // with every form
    TextForm form;  // of the hit with every form
  };
  const std::string le = Encode("検索語", TextForm::Utf16Le);
  const std::string be = Encode("検索語", TextForm::Utf16Be);
  const Row rows[] = {
      {"odd.doc", "x" + le, 1, 1, TextForm::Utf16Le},
      {"even.doc", "xx" + le, 2, 2, TextForm::Utf16Le},
      {"odd-be.doc", "x" + be, -1, 1, TextForm::Utf16Be},
      // Elsewhere a UTF-16 unit still starts at an even offset.
      {"odd.txt", "x" + le, -1, -1, TextForm::Cp932},
      {"sjis.doc", "x" + Encode("検索語", TextForm::Cp932), -1, 1, TextForm::Cp932},
  };
  const TempFolder dir;
  for (const Row& r : rows) {
    const std::string path = dir.File(r.name, r.data);
    for (TextFormSet forms : {kNoFormChoice, kAllTextForms}) {
      auto run = CompileAsRun(Encode("検索語", TextForm::Cp932), MakeBoxes(kPlain, forms));
      ASSERT_TRUE(run.has_value());
      for (size_t block : {size_t(3), Scanner::kDefaultBlockSize}) {
        Scanner scanner(block);
        const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
        const int64_t want = forms == kNoFormChoice ? r.plain : r.every;
        EXPECT_EQ(got.offset ? int64_t(*got.offset) : -1, want)
            << r.name << " forms " << int(forms) << " block " << block;
        if (got.offset && forms == kAllTextForms) {
          EXPECT_EQ(got.form, r.form) << r.name;
        }
      }
    }
  }
}

// In a .doc file UTF-16 is compared at any offset. The UTF-16LE bytes of a run of kana (one high
// byte, 30) after a kana also read as UTF-16BE one byte earlier: the UTF-16LE hit is the one
// reported. A UTF-16BE text keeps its hit where no UTF-16LE reading follows.
TEST(TextFormsTest, AUtf16LeTextInADocFileIsNoUtf16BeHitOneByteEarlier) {
  struct Row {
    const char* name;
    std::string data;
    TextFormSet forms;
    int64_t at;
    TextForm form;
  };
  const std::string le = Encode("これはのカタカナです", TextForm::Utf16Le);
  const std::string bom = "\xFF\xFE";
  const TextFormSet beOnly = FormBit(TextForm::Utf16Be);
  const Row rows[] = {
      {"word.doc", bom + le, kAllTextForms, 2 + 8, TextForm::Utf16Le},
      {"odd.doc", "x" + le, kAllTextForms, 1 + 8, TextForm::Utf16Le},
      {"word-be-only.doc", bom + le, beOnly, -1, TextForm::Cp932},
      {"word.txt", bom + le, kAllTextForms, 2 + 8, TextForm::Utf16Le},
      {"be.doc", "x" + Encode("のカタカナabc", TextForm::Utf16Be), kAllTextForms, 3,
       TextForm::Utf16Be},
      {"be-only.doc", "xx" + Encode("のカタカナabc", TextForm::Utf16Be), beOnly, 4,
       TextForm::Utf16Be},
  };
  const TempFolder dir;
  for (const Row& r : rows) {
    const std::string path = dir.File(r.name, r.data);
    auto run = CompileAsRun(Encode("カタカナ", TextForm::Cp932), MakeBoxes(kPlain, r.forms));
    ASSERT_TRUE(run.has_value());
    for (size_t block : {size_t(3), size_t(8), Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
      EXPECT_EQ(got.offset ? int64_t(*got.offset) : -1, r.at) << r.name << " block " << block;
      if (got.offset && r.at >= 0) {
        EXPECT_EQ(got.form, r.form) << r.name << " block " << block;
      }
    }
  }
}

// EUC-JP bytes as Python's euc_jp codec writes them: a pair of A1..FE, 8E and a half-width
// katakana, 8F and a JIS X 0212 pair. A match starts only where a character does, whatever the
// bytes before a block hold.
TEST(TextFormsTest, EucJpMatchesWhereACharacterStarts) {
  struct Row {
    const char* content;
    std::string data;
    Boxes boxes;
    int64_t at;
  };
  const std::string aa = "\xA4\xA2\xA4\xA2";  // ああ; △ is A2 A4
  const Row rows[] = {
      {"△", aa, kPlain, -1},
      {"△", "x\xA2\xA4", kPlain, 1},
      {"△", aa + "\xA2\xA4", kPlain, 4},
      {"あ", "\x8E\xB1\xA4\xA2", kPlain, 2},
      {"ｱ", "\xA4\xA2\x8E\xB1", kPlain, 2},
      {"アイ", "\x8E\xB1\x8E\xB2", kFold, 0},
      {"アイ", "\x8E\xB1\x8E\xB2", kPlain, -1},
      {"ｲ", "\x8E\xB1\x8E\xB2", kPlain, 2},
      // 亜 is B0 A1: not the last two bytes of 丂 (8F B0 A1).
      {"亜", "\x8F\xB0\xA1", kPlain, -1},
      {"亜", "\x8F\xB0\xA1\xB0\xA1", kPlain, 3},
      {"纊", "ab\x8F\xD4\xE3", kPlain, 2},
      {"ab纊", "AB\x8F\xD4\xE3", kPlain, 0},
      // The NEC row 13 of EUC-JP-MS.
      {"①", "\xA4\xA2\xAD\xA1", kPlain, 2},
      {"こんにちは", "\xA4\xB3\xA4\xF3\n\xA4\xCB\xA4\xC1\xA4\xCF", kSkip, 0},
      {"こんにちは", "\xA4\xB3\xA4\xF3\n\xA4\xCB\xA4\xC1\xA4\xCF", kPlain, -1},
  };
  const TempFolder dir;
  for (size_t row = 0; row < std::size(rows); ++row) {
    const Row& r = rows[row];
    const Found f = FindIn(r.content, r.boxes, FormBit(TextForm::EucJp), r.data);
    EXPECT_EQ(f.offset, r.at) << "row " << row << " " << r.content;
    // Long runs of double-byte characters before it: blocks of every size carry the state.
    const std::string kanji = "\xB4\xC1\xBB\xFA";  // 漢字
    const std::string longer = kanji + kanji + kanji + "\x8F\xB0\xA1" + kanji;
    const int64_t shift = static_cast<int64_t>(longer.size());
    const std::string path = dir.File("euc.txt", longer + r.data);
    auto run =
        CompileAsRun(Utf8ToCp932(r.content).value(),
                     MakeBoxes(r.boxes, FormBit(TextForm::EucJp) | FormBit(TextForm::Cp932)));
    ASSERT_TRUE(run.has_value());
    for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(5), Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
      EXPECT_EQ(got.offset.value_or(-1), r.at < 0 ? -1 : shift + r.at)
          << "row " << row << " " << r.content << " block " << block;
      if (got.offset && r.at >= 0) {
        EXPECT_EQ(got.form, TextForm::EucJp) << r.content;
      }
    }
  }
}

// ISO-2022-JP bytes: ESC $ B opens a kanji run, ESC ( B or ESC ( J goes back to ASCII, ESC ( I
// to half-width katakana. A hit lies inside a run, at a pair's first byte, and follows the
// content across the escape sequences of the data.
TEST(TextFormsTest, Iso2022JpMatchesInsideItsRuns) {
  struct Row {
    const char* content;
    std::string data;
    Boxes boxes;
    int64_t at;
  };
  const std::string kanji = "\x1B$B";
  const std::string ascii = "\x1B(B";
  const std::string file = kanji + "%U%!%$%k$r" + ascii;  // ファイルを
  const Row rows[] = {
      {"ファイルを", "x" + file, kPlain, 4},
      {"ファイルを", "\x1B$@%U%!%$%k$r", kPlain, 3},
      // Closed and opened again inside the content.
      {"ファイルを", kanji + "%U%!%$" + ascii + kanji + "%k$r" + ascii, kPlain, 3},
      // The same bytes outside a run, or one byte off inside it, are no hit.
      {"ファイルを", "%U%!%$%k$r", kPlain, -1},
      {"ファイルを", kanji + "x%U%!%$%k$r", kPlain, -1},
      {"ファイルを", ascii + "%U%!%$%k$r", kPlain, -1},
      {"ファイルを", "\x1B(J%U%!%$%k$r", kPlain, -1},
      {"ファイルを", kanji + "%U%!%$%k$r", kFold, 3},
      {"ふぁいるを", kanji + "%U%!%$%k$r", kFold, -1},
      {"ﾌｧｲﾙｦ", kanji + "%U%!%$%k%r", kFold, 3},
      // ASCII and kanji across the escape sequences.
      {"abcファイル", "ABC" + file, kPlain, 0},
      {"abcファイル", "ABC" + file, kCase, -1},
      {"を開く", kanji + "$r3+$/" + ascii, kPlain, 3},
      {"を x", kanji + "$r" + ascii + " x", kPlain, 3},
      // Half-width katakana after ESC ( I, and the NEC specials of the kanji set (① is 2D 21).
      {"ｱｲ", "\x1B(I12" + ascii, kPlain, 3},
      {"アイ", "\x1B(I12" + ascii, kFold, 3},
      {"①", "x" + kanji + "-!" + ascii, kPlain, 4},
      // A set of JIS X 0212 or later reads as no text.
      {"亜", "\x1B$(D0!" + ascii, kPlain, -1},
      // Line breaks skipped between the runs of two lines.
      {"ファイル", kanji + "%U%!" + ascii + "\r\n" + kanji + "%$%k" + ascii, kSkip, 3},
      {"ファイル", kanji + "%U%!" + ascii + "\r\n" + kanji + "%$%k" + ascii, kPlain, -1},
  };
  const TempFolder dir;
  for (size_t row = 0; row < std::size(rows); ++row) {
    const Row& r = rows[row];
    const Found f = FindIn(r.content, r.boxes, FormBit(TextForm::Iso2022Jp), r.data);
    EXPECT_EQ(f.offset, r.at) << "row " << row << " " << r.content;
    // A long kanji run before it, closed: blocks of every size carry the state.
    const std::string before = kanji + "4A;z4A;z4A;z4A;z" + ascii + "\n";  // 漢字…
    const int64_t shift = static_cast<int64_t>(before.size());
    const std::string path = dir.File("jis.eml", before + r.data);
    auto run = CompileAsRun(Utf8ToCp932(r.content).value(), MakeBoxes(r.boxes, kAllTextForms));
    ASSERT_TRUE(run.has_value());
    for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(5), Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
      EXPECT_EQ(got.offset.value_or(-1), r.at < 0 ? -1 : shift + r.at)
          << "row " << row << " " << r.content << " block " << block;
      if (got.offset && r.at >= 0) {
        EXPECT_EQ(got.form, TextForm::Iso2022Jp) << "row " << row;
      }
    }
  }
}

TEST(TextFormsTest, FormListsParse) {
  EXPECT_EQ(ParseTextForms("auto"), kAllTextForms);
  EXPECT_EQ(ParseTextForms("utf8,utf16be"), FormBit(TextForm::Utf8) | FormBit(TextForm::Utf16Be));
  EXPECT_EQ(ParseTextForms("cp932"), FormBit(TextForm::Cp932));
  EXPECT_EQ(ParseTextForms("eucjp,cp932"), FormBit(TextForm::EucJp) | FormBit(TextForm::Cp932));
  // A stored "auto" reads back as every form there is.
  EXPECT_EQ(TextFormListText(kAllTextForms), "auto");
  EXPECT_EQ(TextFormListText(FormBit(TextForm::EucJp)), "eucjp");
  for (const char* bad : {"", "utf-8", "utf8,", "sjis", "euc-jp"}) {
    EXPECT_EQ(ParseTextForms(bad), std::nullopt) << bad;
  }
}

// The plain search: the reference, every position in order, every form in order.
std::optional<std::pair<int64_t, TextForm>> PlainFind(const CompiledPattern& pattern,
                                                      const MatchOptions& options,
                                                      const std::string& data) {
  TextForm form = TextForm::Cp932;
  const auto at = reference::ScanContent(data, "mixed.txt", pattern, options, &form);
  if (!at) return std::nullopt;
  return std::make_pair(*at, form);
}

TEST(TextFormsTest, ScannerAgreesWithThePlainSearchOnMixedEncodings) {
  const std::vector<std::string> words = {"検索", "漢字", "ひらがな", "カタカナ", "ｶﾀｶﾅ", "ｶﾞｷﾞ",
                                          "ﾊﾟﾋﾟ", "がぎ", "ガギ",     "abc",      "ABC",  "ａｂｃ",
                                          "Ｘｙ", "Ω",    "ω",        "Ⅰ",        "〜",   "～",
                                          "\r\n", " ",    "、",       "。",       "1",    "9"};
  std::mt19937 rng(14);
  const TempFolder dir;
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int hits = 0;
  for (int round = 0; round < 300; ++round) {
    std::string data;
    const size_t pieces = 5 + pick(40);
    for (size_t i = 0; i < pieces; ++i) {
      std::string text;
      for (size_t w = 1 + pick(4); w > 0; --w) text += words[pick(words.size())];
      data += Encode(text, static_cast<TextForm>(pick(6)));
      if (pick(5) == 0) data += static_cast<char>(rng() & 0xFF);  // breaks UTF-16 alignment
    }
    std::string content;
    for (size_t w = 1 + pick(2); w > 0; --w) content += words[pick(words.size() - 4)];
    const auto boxes = static_cast<Boxes>(pick(6));
    const TextFormSet forms = static_cast<TextFormSet>(1 + pick(kAllTextForms));
    auto run = CompileAsRun(Utf8ToCp932(content).value(), MakeBoxes(boxes, forms));
    ASSERT_TRUE(run.has_value());
    const auto want = PlainFind(run->pattern, run->options, data);
    hits += want.has_value();
    const std::string path = dir.File("mixed.txt", data);
    for (size_t block : {size_t(5), size_t(64), Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      const ScanOutcome got = scanner.ScanCandidate(path, run->pattern, run->options);
      ASSERT_EQ(got.offset.has_value(), want.has_value())
          << "round " << round << " content «" << content << "» block " << block;
      if (want) {
        EXPECT_EQ(*got.offset, want->first) << "round " << round << " block " << block;
        EXPECT_EQ(got.form, want->second) << "round " << round << " block " << block;
      }
      // Every hit, in each form, each search going on from the end of the hit before.
      std::vector<reference::RefHit> all;
      std::vector<reference::RefLine> lines;
      scanner.ScanAllHits(path, run->pattern, run->options, [&](const FileHit& hit) {
        all.push_back({hit.offset, hit.length, hit.form});
        const HitLine& l = hit.line;
        lines.push_back({l.number, l.start, l.end, l.cutBefore, l.cutAfter, l.form});
      });
      ASSERT_EQ(all, reference::ScanAllContent(data, "mixed.txt", run->pattern, run->options))
          << "round " << round << " content «" << content << "» block " << block;
      // Each hit's line, counted in the hit's own form.
      ASSERT_EQ(lines, reference::ScanAllLines(data, "mixed.txt", run->pattern, run->options,
                                               HitLine::kLineWindow))
          << "round " << round << " content «" << content << "» block " << block;
    }
  }
  EXPECT_GT(hits, 60);  // the data hold the contents often enough to test the hits
}

// Line numbers and ranges in each form: CR, LF and CR LF are one break each, U+2028 one more
// in UTF-8 and UTF-16, and a line's start and end are the form's own offsets.
TEST(TextFormsTest, EveryHitKnowsItsLineCountedInItsOwnForm) {
  // Line 1 "a", CR LF; line 2 "b", CR; line 3 "", LF; line 4 "検索x" ... the hit; then U+2028
  // (a break where the form has it) and a last line holding the hit again.
  const std::string text = "a\r\nb\r\n検索x\u2028検索\n";
  struct Case {
    TextForm form;
    int64_t secondLine;  // the second hit's line number
  };
  const Case cases[] = {
      {TextForm::Cp932, 4},   {TextForm::Utf8, 5},  {TextForm::Utf16Le, 5},
      {TextForm::Utf16Be, 5}, {TextForm::EucJp, 4}, {TextForm::Iso2022Jp, 4},
  };
  const TempFolder dir;
  for (const Case& c : cases) {
    // U+2028 has no CP932 form: there it is written as a plain character in its place.
    std::string utf8 = text;
    const bool hasSeparator =
        c.form == TextForm::Utf8 || c.form == TextForm::Utf16Le || c.form == TextForm::Utf16Be;
    if (!hasSeparator) utf8.replace(utf8.find("\u2028"), 3, "|");
    // The CR LF before 検索 is split as "\r" then "\n" lines: "b" ends at CR, an empty line.
    utf8.replace(utf8.find("b\r\n"), 3, "b\r\r\n");
    const std::string data = Encode(utf8, c.form);
    ASSERT_FALSE(data.empty()) << TextFormName(c.form);
    auto run = CompileAsRun(Utf8ToCp932("検索").value(), MakeBoxes(kPlain, FormBit(c.form)));
    ASSERT_TRUE(run.has_value());
    const std::string path = dir.File("lines.txt", data);
    for (size_t block : {size_t{1}, size_t{3}, Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      std::vector<FileHit> hits;
      scanner.ScanAllHits(path, run->pattern, run->options,
                          [&hits](const FileHit& hit) { hits.push_back(hit); });
      ASSERT_EQ(hits.size(), 2u) << TextFormName(c.form) << " block " << block;
      // "a" CR LF, "b" CR, "" CR LF: the first hit is on line 4.
      EXPECT_EQ(hits[0].line.number, 4) << TextFormName(c.form) << " block " << block;
      EXPECT_EQ(hits[1].line.number, c.secondLine) << TextFormName(c.form) << " block " << block;
      for (const FileHit& hit : hits) {
        EXPECT_EQ(hit.line.form, c.form);
        EXPECT_FALSE(hit.line.cutBefore || hit.line.cutAfter);
        EXPECT_LE(hit.line.start, hit.offset);
        EXPECT_GE(hit.line.end, hit.offset + static_cast<int64_t>(hit.length));
      }
      // The lines read back in their form: 検索x (with the separator where it is none) and 検索.
      auto lineText = [&](const FileHit& hit) {
        return data.substr(static_cast<size_t>(hit.line.start),
                           static_cast<size_t>(hit.line.end - hit.line.start));
      };
      EXPECT_EQ(lineText(hits[0]), Encode(hasSeparator ? "検索x" : "検索x|検索", c.form))
          << TextFormName(c.form) << " block " << block;
      EXPECT_EQ(lineText(hits[1]), Encode(hasSeparator ? "検索" : "検索x|検索", c.form))
          << TextFormName(c.form) << " block " << block;
    }
  }
}

}  // namespace
}  // namespace corvela
