#include "engine/Pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/SearchOptions.h"
#include "engine/TestTextSupport.h"
#include "engine/TextHelpers.h"

namespace corvela {
namespace {

using testing_support::Hex;
using testing_support::Show;
using testing_support::Sjis;

using namespace std::string_literals;

const std::string kInvalid = "]\n不正な値が入力されています。";

OptionBoxes Plain() {
  return OptionBoxes{};
}

// Options panel ticked, widths and kana folded, case folded.
OptionBoxes Folding() {
  OptionBoxes b;
  b.optionsOn = true;
  b.distinguishWidthKana = false;
  return b;
}

struct Compiled {
  CompileOutcome outcome;
  CompiledPattern pattern;
};

Compiled Compile(std::string_view content, const OptionBoxes& boxes,
                 std::string_view nameBox = "") {
  Compiled c;
  c.outcome = CompileSearchContent(content, nameBox, boxes, ConverterState{}, c.pattern);
  return c;
}

TEST(CompileSearchContent, ByteListsAndTheirErrors) {
  OptionBoxes commaText = Plain();
  commaText.optionsOn = true;
  commaText.commaIsText = true;
  OptionBoxes commaTextHidden = Plain();
  commaTextHidden.commaIsText = true;  // gated: not in force while the panel is hidden

  struct Case {
    std::string content;
    OptionBoxes boxes;
    bool ok;
    std::string bytesOrMessage;
  };
  const Case cases[] = {
      {",100,38,0xF5", Plain(), true, "\x64\x26\xF5"},
      {",300", Plain(), true, "\x2C\x01"},
      {",70000", Plain(), true, "\x70\x01"},
      {",0x12345678", Plain(), true, "\x78\x12"},
      {",-1", Plain(), true, "\xFF"},
      {",0xFFFFFFFE", Plain(), true, "\xFE"},
      {",1, 65", Plain(), true, "\x01\x41"},
      {",65 ", Plain(), true, "\x41"},  // the whole content is trimmed
      {",", Plain(), true, ""},
      {"100,,38", Plain(), false, "[" + kInvalid},
      {",65 ,1", Plain(), false, "[65 " + kInvalid},
      {"A,B", Plain(), false, "[A" + kInvalid},
      {"A,B", commaTextHidden, false, "[A" + kInvalid},
      {",1,256000000000", Plain(), false, "[256000000000" + kInvalid},
      {Sjis(",あ"), Plain(), false, "[あ" + kInvalid},  // the item is shown in UTF-8
  };
  for (const Case& c : cases) {
    Compiled r = Compile(c.content, c.boxes);
    EXPECT_EQ(r.outcome.ok(), c.ok) << Show(c.content);
    if (c.ok) {
      EXPECT_TRUE(r.pattern.ByteListMode) << Show(c.content);
      EXPECT_EQ(Hex(r.pattern.PrimaryPattern), Hex(c.bytesOrMessage)) << Show(c.content);
      EXPECT_FALSE(r.pattern.HasWide);
      EXPECT_FALSE(r.pattern.VariantsBuilt);
    } else {
      EXPECT_EQ(r.outcome.error(), c.bytesOrMessage) << Show(c.content);
    }
  }

  Compiled text = Compile("A,B", commaText);
  ASSERT_TRUE(text.outcome.ok());
  EXPECT_FALSE(text.pattern.ByteListMode);
  EXPECT_EQ(text.pattern.PrimaryPattern, "A,B");
}

TEST(CompileSearchContent, NothingToSearch) {
  Compiled none = Compile("", Folding());
  EXPECT_FALSE(none.outcome.ok());
  EXPECT_EQ(none.outcome.error(), "検索する内容が入力されていません。");

  // A name filter alone lists files without comparing content.
  Compiled namesOnly = Compile("", Plain(), "txt");
  ASSERT_TRUE(namesOnly.outcome.ok());
  EXPECT_FALSE(namesOnly.pattern.ByteListMode);
  EXPECT_EQ(namesOnly.pattern.PrimaryPattern, "");
  EXPECT_FALSE(namesOnly.pattern.AllAlnum);
}

TEST(CompileSearchContent, Utf16BoxSearchesTheLittleEndianBytesWhateverTheOtherBoxes) {
  OptionBoxes everything = Folding();
  everything.searchUtf16 = true;
  everything.commaIsText = true;
  everything.skipLineBreaks = true;
  for (OptionBoxes boxes : {Plain(), everything}) {
    boxes.searchUtf16 = true;
    Compiled r = Compile("Ab", boxes);
    ASSERT_TRUE(r.outcome.ok());
    EXPECT_TRUE(r.pattern.ByteListMode);
    EXPECT_EQ(r.pattern.PrimaryPattern, "A\0b\0"s);
    EXPECT_EQ(r.pattern.HistoryName, "Ab");  // the name is the text before conversion
  }
  OptionBoxes utf16 = Plain();
  utf16.searchUtf16 = true;
  EXPECT_EQ(Compile(Sjis("あ"), utf16).pattern.PrimaryPattern, "\x42\x30");
  EXPECT_EQ(Compile(",65,66", utf16).pattern.PrimaryPattern, "AB");  // already a byte list
  EXPECT_EQ(Compile("", utf16, "txt").pattern.PrimaryPattern, "");

  // A text with no UTF-16 form cannot be searched in UTF-16.
  Compiled bad = Compile("a\x82", utf16);
  EXPECT_FALSE(bad.outcome.ok());
  EXPECT_EQ(bad.outcome.error(), "[0x82]\nUTF-16に変換できない文字が含まれています。");
}

TEST(CompileSearchContent, FoldingBuildsHalfWidthPrimaryAndFullWidthAlternatives) {
  Compiled r = Compile(Sjis("abcカナ"), Folding());
  ASSERT_TRUE(r.outcome.ok());
  const CompiledPattern& p = r.pattern;
  EXPECT_FALSE(p.ByteListMode);
  EXPECT_TRUE(p.VariantsBuilt);
  EXPECT_EQ(Show(p.PrimaryPattern), "abcｶﾅ");
  EXPECT_EQ(Show(p.HiraganaVariant), "ａｂｃかな");
  EXPECT_EQ(Show(p.KatakanaVariant), "ａｂｃカナ");
  EXPECT_EQ(p.HiraganaVariant.size(), p.KatakanaVariant.size());
  ASSERT_TRUE(p.HasWide);
  EXPECT_EQ(p.WidePrimary, ToWide(p.PrimaryPattern).value());
  EXPECT_EQ(p.WideHiraganaVariant, ToWide(p.HiraganaVariant).value());
  EXPECT_EQ(p.WideKatakanaVariant, ToWide(p.KatakanaVariant).value());
  EXPECT_EQ(p.WideHiraganaVariant.size(), p.WideKatakanaVariant.size());
  EXPECT_FALSE(p.AllAlnum);
  // The content as the search with widths and kana told apart compiles it.
  EXPECT_EQ(p.ExactPattern, Sjis("abcカナ"));
  EXPECT_EQ(p.WideExactPattern, ToWide(Sjis("abcカナ")).value());
}

TEST(CompileSearchContent, CaseIsFoldedOnlyWhenNotToldApart) {
  Compiled folded = Compile(Sjis("ABCｶﾞＡ"), Folding());
  EXPECT_EQ(Show(folded.pattern.PrimaryPattern), "abcｶﾞa");
  EXPECT_EQ(Show(folded.pattern.HiraganaVariant), "ａｂｃがａ");

  OptionBoxes withCase = Folding();
  withCase.caseSensitive = true;
  Compiled kept = Compile(Sjis("ABCｶﾞＡ"), withCase);
  EXPECT_EQ(Show(kept.pattern.PrimaryPattern), "ABCｶﾞA");
  EXPECT_EQ(Show(kept.pattern.KatakanaVariant), "ＡＢＣガＡ");

  // AllAlnum comes from the content as typed, not from the mapped forms.
  EXPECT_TRUE(Compile("ABC1", Folding()).pattern.AllAlnum);
  EXPECT_FALSE(Compile(Sjis("ＡＢＣ"), Folding()).pattern.AllAlnum);
}

TEST(CompileSearchContent, TextModeWithoutFolding) {
  struct Case {
    std::string content;
    OptionBoxes boxes;
    bool allAlnum;
  };
  OptionBoxes hiddenFold = Plain();
  hiddenFold.distinguishWidthKana = false;  // gated: the panel is hidden
  OptionBoxes toldApart = Folding();
  toldApart.distinguishWidthKana = true;
  const Case cases[] = {
      {"abc", Plain(), true},    {"a c", Plain(), false},          {Sjis("あ"), Plain(), false},
      {"ABC", hiddenFold, true}, {Sjis("カナ"), toldApart, false},
  };
  for (const Case& c : cases) {
    Compiled r = Compile(c.content, c.boxes);
    ASSERT_TRUE(r.outcome.ok());
    EXPECT_EQ(r.pattern.PrimaryPattern, c.content);  // unchanged bytes, case kept
    EXPECT_FALSE(r.pattern.VariantsBuilt);
    EXPECT_EQ(r.pattern.AllAlnum, c.allAlnum) << Show(c.content);
    EXPECT_TRUE(r.pattern.HasWide);
    EXPECT_EQ(r.pattern.WidePrimary, ToWide(c.content).value());
  }
}

TEST(CompileSearchContent, ContentWithoutUtf16FormHasNoWideForms) {
  for (const OptionBoxes& boxes : {Plain(), Folding()}) {
    Compiled r = Compile("ab\x82", boxes);  // a lead byte at the end
    ASSERT_TRUE(r.outcome.ok());
    EXPECT_FALSE(r.pattern.HasWide);
    EXPECT_EQ(r.pattern.WidePrimary, "");
    EXPECT_EQ(r.pattern.WideHiraganaVariant, "");
    EXPECT_EQ(r.pattern.WideKatakanaVariant, "");
    EXPECT_EQ(r.pattern.PrimaryPattern, "ab\x82");  // searched as the bytes typed
  }
}

// The converter's encoding is that of its own byte list: any other content is read as typed.
TEST(CompileSearchContent, TheConvertersEncodingBelongsToItsByteListOnly) {
  struct Case {
    const char* content;
    bool utf8, utf16;  // the converter's choice
    bool expectUtf8, expectUtf16;
  };
  const Case cases[] = {
      {"0xE3,0x81,0x82", true, false, true, false}, {"0x42,0x30", false, true, false, true},
      {"0x82,0xA0", false, false, false, false},  // CP932 bytes: nothing to turn back
      {"abc", true, false, false, false},         // typed after the conversion
      {"0xE3,0x81", true, false, false, false},   // the list edited by hand
  };
  for (const Case& c : cases) {
    ConverterState converter;
    converter.ConvertedSource = Sjis("あ");
    converter.ConvertedUtf8 = c.utf8;
    converter.ConvertedUtf16 = c.utf16;
    converter.ConvertedList = c.utf8 ? "0xE3,0x81,0x82" : c.utf16 ? "0x42,0x30" : "0x82,0xA0";
    CompiledPattern p;
    ASSERT_TRUE(CompileSearchContent(c.content, "", Plain(), converter, p).ok()) << c.content;
    EXPECT_EQ(p.ConvertedUtf8, c.expectUtf8) << c.content;
    EXPECT_EQ(p.ConvertedUtf16, c.expectUtf16) << c.content;
  }
}

TEST(CompileSearchContent, HistoryNameAndTheKeptPatternAfterAFailure) {
  ConverterState converted;
  converted.ConvertedSource = Sjis("あ");
  CompiledPattern p;
  ASSERT_TRUE(CompileSearchContent("0xE3,0x81,0x82", "", Plain(), converted, p).ok());
  EXPECT_EQ(p.HistoryName, Sjis("あ"));  // shown by the text it was converted from
  EXPECT_EQ(p.PrimaryPattern, "\xE3\x81\x82");

  ASSERT_TRUE(CompileSearchContent(Sjis("abcカナ"), "", Folding(), ConverterState{}, p).ok());
  const CompiledPattern before = p;

  // A failed compile names the content but leaves every byte form whole.
  ASSERT_FALSE(CompileSearchContent("1,x", "", Plain(), ConverterState{}, p).ok());
  EXPECT_EQ(p.HistoryName, "1,x");
  CompiledPattern expected = before;
  expected.HistoryName = "1,x";
  EXPECT_EQ(p.PrimaryPattern, expected.PrimaryPattern);
  EXPECT_EQ(p.WidePrimary, expected.WidePrimary);
  EXPECT_EQ(p.HiraganaVariant, expected.HiraganaVariant);
  EXPECT_EQ(p.KatakanaVariant, expected.KatakanaVariant);
  EXPECT_EQ(p.WideHiraganaVariant, expected.WideHiraganaVariant);
  EXPECT_EQ(p.WideKatakanaVariant, expected.WideKatakanaVariant);
  EXPECT_EQ(p.VariantsBuilt, expected.VariantsBuilt);
  EXPECT_EQ(p.HasWide, expected.HasWide);
  EXPECT_EQ(p.ByteListMode, expected.ByteListMode);

  // Nothing to search: not even the name changes.
  ASSERT_FALSE(CompileSearchContent("", "", Plain(), ConverterState{}, p).ok());
  EXPECT_EQ(p.HistoryName, "1,x");

  // A later byte list replaces every form; nothing of the text compile is left behind.
  ASSERT_TRUE(CompileSearchContent(",1", "", Plain(), ConverterState{}, p).ok());
  EXPECT_EQ(p.PrimaryPattern, "\x01");
  EXPECT_FALSE(p.VariantsBuilt);
  EXPECT_FALSE(p.HasWide);
  EXPECT_EQ(p.WidePrimary, "");
  EXPECT_EQ(p.HiraganaVariant, "");
  EXPECT_EQ(p.WideKatakanaVariant, "");
}

TEST(TypedTextToCp932, RefusesWhatCp932CannotHold) {
  std::string out = "old";
  ASSERT_TRUE(TypedTextToCp932("aあｱ", out).ok());
  EXPECT_EQ(out, "a\x82\xA0\xB1");
  ASSERT_TRUE(TypedTextToCp932("", out).ok());
  EXPECT_EQ(out, "");

  out = "old";
  CompileOutcome emoji = TypedTextToCp932("ab\U0001F600c", out);
  EXPECT_FALSE(emoji.ok());
  EXPECT_EQ(emoji.error(), "[\U0001F600]\nShift-JISに変換できない文字が含まれています。");
  EXPECT_EQ(out, "old");
  EXPECT_EQ(TypedTextToCp932("café", out).error(),
            "[é]\nShift-JISに変換できない文字が含まれています。");

  CompileOutcome broken = TypedTextToCp932("a\xE3\x81", out);  // cut short
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "[0xE3]\nUTF-8として正しくない文字コードが含まれています。");
  EXPECT_FALSE(TypedTextToCp932("\xED\xA0\x80", out).ok());  // an encoded surrogate
}

TEST(SizeThreshold, UnitsAndLabel) {
  EXPECT_EQ(ComputeSizeThreshold(10, 2), 10485760u);
  EXPECT_EQ(SizeLabelText(ComputeSizeThreshold(10, 2)), "10MByte");
  EXPECT_EQ(SizeLabelText(ComputeSizeThreshold(10, 1)), "10KByte");
  EXPECT_EQ(ComputeSizeThreshold(10, 0), 10u);
  EXPECT_EQ(ComputeSizeThreshold(10, -1), 10u);                 // no unit chosen: bytes
  EXPECT_EQ(ComputeSizeThreshold(1024, 3), uint64_t{1} << 40);  // no 32-bit overflow
  EXPECT_EQ(SizeLabelText(ComputeSizeThreshold(1024, 3)), "1TByte");
  EXPECT_EQ(SizeLabelText(ComputeSizeThreshold(1, 0)), "1Byte");
}

// The year box is read once, when the search starts; the walk compares the number.
TEST(YearBox, ReadAsAYearOrNone) {
  const struct {
    const char* text;
    std::optional<int> year;
  } cases[] = {
      {"", std::nullopt},  // the date range is in force
      {"2024", 2024},       {"0002024", 2024}, {"0", 0},
      {"20x3", 0},                              // not a number: year 0, which no file has
      {"-2024", 0},         {"1234567890", 0},  // more than nine digits
      {"67559", 2023},                          // kept to 16 bits, as before
      {"999999999", 51711},
  };
  for (const auto& c : cases) EXPECT_EQ(YearOf(c.text), c.year) << c.text;

  // The limits of an unticked row are none; a ticked one is worked out.
  SearchLimits limits;
  limits.yearText = "2024";
  limits.sizeCount = 3;
  limits.sizeUnit = 2;
  SearchOptions options = MakeSearchOptions("a", "", {}, limits);
  EXPECT_EQ(options.size, std::nullopt);
  EXPECT_EQ(options.date, std::nullopt);
  limits.sizeFilterOn = limits.dateFilterOn = true;
  options = MakeSearchOptions("a", "", {}, limits);
  EXPECT_EQ(options.size, (SizeLimit{SizeMode::AtMost, uint64_t{3} << 20}));
  ASSERT_TRUE(options.date.has_value());
  EXPECT_EQ(options.date->year, 2024);
}

// A later search over a run's result compares with the boxes as they are, but folds only when
// the options box was ticked for the run.
TEST(OptionsOverResult, TheBoxesNowWithTheRunsOptionsBox) {
  SearchOptions run;
  run.content = "abc";
  run.boxes.optionsOn = true;
  run.size = SizeLimit{SizeMode::AtLeast, 5};
  OptionBoxes now;
  now.caseSensitive = true;
  now.textForms = kAllTextForms;
  const SearchOptions later = OptionsOverResult(run, now);
  EXPECT_TRUE(later.boxes.optionsOn);
  EXPECT_TRUE(later.boxes.caseSensitive);
  EXPECT_EQ(later.boxes.textForms, kAllTextForms);
  EXPECT_EQ(later.content, "abc");
  EXPECT_EQ(later.size, run.size);
  run.boxes.optionsOn = false;
  now.optionsOn = true;
  EXPECT_FALSE(OptionsOverResult(run, now).boxes.optionsOn);
}

TEST(NameFilters, SplitAtSlashesOnly) {
  EXPECT_EQ(BuildNameFilters(""), std::vector<std::string>{});
  EXPECT_EQ(BuildNameFilters("txt"), std::vector<std::string>{"txt"});
  EXPECT_EQ(BuildNameFilters(" .txt/ .doc/"), (std::vector<std::string>{".txt", " .doc"}));
  EXPECT_EQ(BuildNameFilters("a b,c/d"), (std::vector<std::string>{"a b,c", "d"}));
  // 表 (95 5C) ends in the backslash byte; only a real "/" separates.
  EXPECT_EQ(BuildNameFilters("\x95\x5C/x"), (std::vector<std::string>{"\x95\x5C", "x"}));
}

}  // namespace
}  // namespace corvela

namespace corvela {
namespace {

// Random contents over the bytes that matter (lead bytes, commas, marks, 5C, blanks) under
// every box combination: the compiled forms keep their promises whatever was typed.
TEST(CompileSearchContent, RandomContentsKeepThePatternConsistent) {
  const unsigned char alphabet[] = {0x81, 0x82, 0x83, 0x40, 0x5C, 0xA0, 0x2C, 0x20, 0xB3,
                                    0xB6, 0xCA, 0xDE, 0xDF, 'a',  'A',  '0',  'x',  '$',
                                    '-',  0xFF, 0x00, 0x0D, 0x0A, 0x8F, 0x94, 0x60};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    for (uint32_t n = next() % 9; n > 0; --n) {
      content += static_cast<char>(alphabet[next() % sizeof alphabet]);
    }
    OptionBoxes boxes;
    uint32_t bits = next();
    boxes.optionsOn = bits & 1;
    boxes.caseSensitive = bits & 2;
    boxes.distinguishWidthKana = bits & 4;
    boxes.commaIsText = bits & 8;
    boxes.searchUtf16 = (bits & 0x30) == 0x30;

    CompiledPattern p;
    p.PrimaryPattern = "previous";
    CompileOutcome r = CompileSearchContent(content, "n", boxes, ConverterState{}, p);
    SCOPED_TRACE(Hex(content) + " boxes " + std::to_string(bits & 0x3F));
    if (!r.ok()) {
      EXPECT_EQ(p.PrimaryPattern, "previous");
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    EXPECT_EQ(p.HistoryName, content);
    if (!p.HasWide) {
      EXPECT_TRUE(p.WidePrimary.empty() && p.WideHiraganaVariant.empty() &&
                  p.WideKatakanaVariant.empty() && p.WideExactPattern.empty());
    }
    if (p.ByteListMode) {
      EXPECT_FALSE(p.VariantsBuilt);
      continue;
    }
    if (p.HasWide) {
      EXPECT_EQ(p.WidePrimary, ToWide(p.PrimaryPattern).value());
    }
    if (p.VariantsBuilt) {
      EXPECT_EQ(p.ExactPattern, content);
      EXPECT_EQ(p.HiraganaVariant.size(), p.KatakanaVariant.size());
      if (p.HasWide) {
        EXPECT_EQ(p.WideHiraganaVariant.size(), p.WideKatakanaVariant.size());
      }
    }
  }
}

}  // namespace
}  // namespace corvela
