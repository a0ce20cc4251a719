// Regular expressions in every text form: the same expression over the same text finds the same
// characters in CP932, EUC-JP, UTF-8 and UTF-16LE/BE, at the byte offsets of those characters;
// the scanner's blocks find what one search over the whole text finds.
#include "engine/Regex.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "engine/Cp932.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"

namespace corvela {
namespace {

using testing_support::TempFolder;

std::string Sjis(std::string_view utf8) {
  auto bytes = Utf8ToCp932(utf8);
  EXPECT_TRUE(bytes.has_value()) << utf8;
  return bytes.value_or(std::string());
}

constexpr TextForm kForms[] = {TextForm::Cp932, TextForm::Utf8, TextForm::Utf16Le,
                               TextForm::Utf16Be, TextForm::EucJp};

// UTF-8 text in a form's bytes, written by the system's codecs (not the code under test).
std::string Encode(std::string_view utf8, TextForm form) {
  const char* name = form == TextForm::Cp932     ? "CP932"
                     : form == TextForm::Utf8    ? "UTF-8"
                     : form == TextForm::Utf16Le ? "UTF-16LE"
                     : form == TextForm::Utf16Be ? "UTF-16BE"
                                                 : "EUC-JP-MS";
  iconv_t cd = iconv_open(name, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr)
  std::string out(utf8.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

// The byte offset of the character `index` (counted in code points) of the UTF-8 text.
size_t ByteOffset(std::string_view utf8, size_t index, TextForm form) {
  size_t i = 0;
  for (size_t n = 0; n < index && i < utf8.size(); ++n) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return Encode(utf8.substr(0, i), form).size();
}

// Every hit of the program over the whole text, each search after a hit starting at its end.
std::vector<size_t> AllHits(const RegexProgram& program, TextForm form, std::string_view bytes) {
  std::vector<size_t> hits;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t from = 0; from < bytes.size();) {
    const RegexFound found = program.Find(form, data, bytes.size(), from, bytes.size(), {});
    EXPECT_FALSE(found.gaveUp);
    if (!found.hit) break;
    hits.push_back(found.hit->start);
    from = found.hit->start + std::max<size_t>(1, found.hit->length);
  }
  return hits;
}

struct Case {
  const char* expression;  // UTF-8
  const char* text;        // UTF-8
  bool caseSensitive;
  bool multiLine;
  std::vector<size_t> chars;  // the hits' first characters, as Python's re finds them
};

// Expected offsets: Python's re.finditer over the decoded text, without multi-line over each
// line alone (lines split at CR LF, LF and CR; \A the text's start), with it over the whole text
// (re.S | re.M). Python has no \p{...}: those rows are counted by hand.
const Case kCases[] = {
    // 0x5C as the second byte of ソ and 表 is never a backslash, in the data or the expression.
    {"ソ.ト", "ソフトソト", false, false, {0}},
    {"表示|ソ", "ア表示ソ", false, false, {1, 3}},
    {"表", "ソ表表", false, false, {1, 2}},
    {"\\\\", "表\\ソ", false, false, {1}},
    {"ソ\\d", "ソ1表2ソ3", false, false, {0, 4}},
    {"\\p{Katakana}+", "漢字カタカナかな", false, false, {2}},
    {"\\p{Han}{2}", "かな漢字です", false, false, {2}},
    {"\\p{Hiragana}\\p{Han}", "カナかな漢字", false, false, {3}},
    // Led by a class: tried only where a byte its characters begin with lies, each try anchored
    // there.
    {"[ｱ-ﾝ]{3,}", "xxｱｲｳｴyy ｱｲ ｱｲｳ", false, false, {2, 12}},
    {"\\p{Katakana}{4,}", "表カタカナ\nアイウ カタカナカナ", false, false, {1, 10}},
    {"\\p{Katakana}{4,}", "表カタ\nカナ", false, true, {}},
    {"[表ソ]\\d", "ソ表1 ソ2", false, true, {1, 4}},
    {"極秘[^\\s]{0,5}検索", "x極秘の全文検索だ 極秘 検索", false, false, {1}},
    // Case: told apart only when asked; full-width letters fold too.
    {"abc", "xABC abc", false, false, {1, 5}},
    {"abc", "xABC abc", true, false, {5}},
    // Anchors at every kind of line break.
    {"^b", "ab\nbc\r\nbd\rb", false, false, {3, 7, 10}},
    {"c$", "abc\nxc\r\nc", false, false, {2, 5, 8}},
    {"^$", "a\n\nb\r\n\r\nc", false, false, {2, 6}},
    {"\\Aab", "ab\nab", false, false, {0}},
    {"\\Aab", "ab\nab", false, true, {0}},
    // Without multi-line nothing matches across a line break; with it, `.` and classes do.
    {"a.b", "a\nb a-b", false, false, {4}},
    {"a.b", "a\nb a-b", false, true, {0, 4}},
    {"a\\sb", "a\nb", false, false, {}},
    {"a\\sb", "a\r\nb", false, true, {}},
    {"a\\s+b", "a\r\nb", false, true, {0}},
    {"[^x]+y", "ab\ncy", false, false, {3}},
    {"[^x]+y", "ab\ncy", false, true, {0}},
    {"漢.*字", "漢\n字 漢x字", false, false, {4}},
    {"漢.*字", "漢\n字 漢x字", false, true, {0}},
    // Look-arounds see the line they are in.
    {"(?<=ソ)表", "表ソ表", false, false, {2}},
    {"ア(?!イ)", "アイアウ", false, false, {2}},
};

TEST(Regex, ExpressionsFindTheSameCharactersInEveryForm) {
  for (const Case& c : kCases) {
    RegexRules rules;
    rules.caseSensitive = c.caseSensitive;
    rules.multiLine = c.multiLine;
    rules.forms = 0;
    for (TextForm f : kForms) rules.forms |= FormBit(f);
    auto program = RegexProgram::Compile(Sjis(c.expression), rules);
    ASSERT_TRUE(program.ok()) << c.expression << ": " << program.error();
    for (TextForm form : kForms) {
      std::vector<size_t> want;
      for (size_t ch : c.chars) want.push_back(ByteOffset(c.text, ch, form));
      EXPECT_EQ(AllHits(**program, form, Encode(c.text, form)), want)
          << c.expression << " over " << c.text << " in " << TextFormName(form)
          << (c.multiLine ? " (multi-line)" : "");
    }
  }
}

// Oniguruma folds full-width letters in the Unicode forms only; in CP932 and EUC-JP it folds
// ASCII letters alone.
TEST(Regex, FullWidthLettersFoldInTheUnicodeFormsOnly) {
  RegexRules rules;
  rules.forms = 0;
  for (TextForm f : kForms) rules.forms |= FormBit(f);
  auto program = RegexProgram::Compile(Sjis("ＡＢ"), rules);
  ASSERT_TRUE(program.ok());
  for (TextForm form : kForms) {
    const bool unicode = form != TextForm::Cp932 && form != TextForm::EucJp;
    std::vector<size_t> want;
    if (unicode) want.push_back(0);
    want.push_back(ByteOffset("ａｂＡＢ", 2, form));
    EXPECT_EQ(AllHits(**program, form, Encode("ａｂＡＢ", form)), want) << TextFormName(form);
  }
}

TEST(Regex, LiteralEveryMatchHoldsIsFoundWhereItIsSure) {
  RegexRules rules;
  auto literal = [&](const char* utf8, bool caseSensitive) {
    rules.caseSensitive = caseSensitive;
    auto program = RegexProgram::Compile(Sjis(utf8), rules);
    EXPECT_TRUE(program.ok()) << utf8;
    return Cp932ToUtf8Lossy((*program)->Literal(TextForm::Cp932));
  };
  EXPECT_EQ(literal("極秘[^\\s]{0,5}検索", false), "極秘");
  EXPECT_EQ(literal("ab表示cd*", true), "ab表示c");
  EXPECT_EQ(literal("ab表示cd*", false), "表示");  // letters fold: no literal bytes
  EXPECT_EQ(literal("x(ソフト)+表", true), "表");
  EXPECT_EQ(literal("ソ\\p{Han}{2}", true), "ソ");
  EXPECT_EQ(literal("a[表\\]]bc", true), "bc");
  // Anything the reading is not sure of gives none, and every byte is searched.
  EXPECT_EQ(literal("ソフト|表", true), "");
  EXPECT_EQ(literal("(?i)ソフト", true), "");
  EXPECT_EQ(literal("ソフト\\K表", true), "");
  EXPECT_EQ(literal("\\p{Katakana}{8,}", false), "");
}

TEST(Regex, BadExpressionGivesOnigurumasMessageInTheContentErrorsShape) {
  auto program = RegexProgram::Compile(Sjis("表(示"), RegexRules{});
  ASSERT_FALSE(program.ok());
  EXPECT_EQ(program.error(),
            "[表(示]\n正規表現に誤りがあります: end pattern with unmatched parenthesis");
  auto bad = RegexProgram::Compile("[b-a]", RegexRules{});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("]\n正規表現に誤りがあります: "), std::string::npos);
}

TEST(Regex, CatastrophicExpressionIsStoppedByTheRetryLimit) {
  RegexRules rules;
  rules.forms = FormBit(TextForm::Cp932) | FormBit(TextForm::Utf8);
  auto program = RegexProgram::Compile("(a|aa)+$", rules);
  ASSERT_TRUE(program.ok());
  const std::string text = std::string(60, 'a') + "!";
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  for (TextForm form : {TextForm::Cp932, TextForm::Utf8}) {
    const RegexFound found = (*program)->Find(form, data, text.size(), 0, text.size(), {});
    EXPECT_TRUE(found.gaveUp) << TextFormName(form);
    EXPECT_FALSE(found.hit);
  }
}

// The scanner's blocks: every hit in a file, read in small blocks, is what one search over the
// whole file finds, for matches that straddle block boundaries and anchors right after them.
TEST(Regex, ScannerBlocksFindWhatOneSearchFinds) {
  TempFolder dir;
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += i % 7 == 0 ? "極秘の全文検索" : "表ソフト";
    text += i % 3 == 0 ? "\r\n" : "\n";
  }
  const std::string path = dir / "blocks.txt";
  testing_support::WriteBytes(path, Sjis(text));
  const std::string bytes = Sjis(text);
  for (const char* expression :
       {"極秘[^\\s]{0,5}検索", "^表", "ソフト$", "(?<=表)ソ", "\\p{Katakana}{3}"}) {
    OptionBoxes boxes;
    boxes.regex = true;
    auto c = testing_support::CompileAsRun(Sjis(expression), boxes);
    ASSERT_TRUE(c) << expression;
    const std::vector<size_t> want = AllHits(*c->pattern.Regex, TextForm::Cp932, bytes);
    ASSERT_FALSE(want.empty()) << expression;
    for (size_t block : {size_t{4096}, size_t{70000}, Scanner::kDefaultBlockSize}) {
      Scanner scanner(block);
      std::vector<size_t> got;
      const ScanOutcome outcome = scanner.ScanAllHits(
          path, c->pattern, c->options,
          [&](const FileHit& hit) { got.push_back(static_cast<size_t>(hit.offset)); });
      EXPECT_EQ(outcome.error, 0);
      EXPECT_EQ(got, want) << expression << " in blocks of " << block;
      EXPECT_EQ(scanner.ScanCandidate(path, c->pattern, c->options).offset,
                std::optional<int64_t>(static_cast<int64_t>(want.front())));
    }
  }
}

// In binary data (a NUL in the first block) a text match may start on any byte; so may a
// match of an expression where its literal lies, even after a stray lead byte.
TEST(Regex, BinaryDataFindTheExpressionWhereTheTextSearchFindsItsLiteral) {
  TempFolder dir;
  const std::string path = dir / "stray.bin";
  std::string bytes = std::string("\x00\x01", 2) + "\x81" + Sjis("極秘表示検索") + "\x88" +
                      std::string(3000, '\x01') + "\x95" + Sjis("極秘x検索");
  testing_support::WriteBytes(path, bytes);
  OptionBoxes boxes;
  boxes.regex = true;
  auto regex = testing_support::CompileAsRun(Sjis("極秘[^\\s]{0,5}検索"), boxes);
  auto text = testing_support::CompileAsRun(Sjis("極秘"), OptionBoxes{});
  ASSERT_TRUE(regex && text);
  Scanner scanner;
  EXPECT_EQ(scanner.ScanCandidate(path, text->pattern, text->options).offset, 3);
  EXPECT_EQ(scanner.ScanCandidate(path, regex->pattern, regex->options).offset, 3);
  std::vector<int64_t> got;
  scanner.ScanAllHits(path, regex->pattern, regex->options,
                      [&](const FileHit& hit) { got.push_back(hit.offset); });
  EXPECT_EQ(got, (std::vector<int64_t>{3, int64_t(3 + 12 + 1 + 3000 + 1)}));
}

TEST(Regex, FilePassedOverForTheRetryLimitIsAReadProblem) {
  TempFolder dir;
  const std::string path = dir / "many-a.txt";
  testing_support::WriteBytes(path, std::string(60, 'a') + "!\n");
  OptionBoxes boxes;
  boxes.regex = true;
  auto c = testing_support::CompileAsRun("(a|aa)+$", boxes);
  ASSERT_TRUE(c);
  Scanner scanner;
  const ScanOutcome outcome = scanner.ScanCandidate(path, c->pattern, c->options);
  EXPECT_EQ(outcome.offset, std::nullopt);
  EXPECT_EQ(outcome.error, kRegexGaveUpError);
}

}  // namespace
}  // namespace corvela
