#include "engine/Pattern.h"

#include "engine/ByteList.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "engine/WidthMap.h"

namespace corvela {
namespace {

constexpr const char* kNothingToSearch = "検索する内容が入力されていません。";
constexpr const char* kInvalidValue = "]\n不正な値が入力されています。";
constexpr const char* kNoUtf16Form = "]\nUTF-16に変換できない文字が含まれています。";
constexpr const char* kNoCp932Form = "]\nShift-JISに変換できない文字が含まれています。";
constexpr const char* kNotUtf8 = "]\nUTF-8として正しくない文字コードが含まれています。";

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80             ? 1
             : (b & 0xE0) == 0xC0 ? 2
             : (b & 0xF0) == 0xE0 ? 3
             : (b & 0xF8) == 0xF0 ? 4
                                  : 0;
  if (n == 0 || i + n > text.size()) return 0;
  return Utf8ToUtf16(text.substr(i, n)) ? n : 0;
}

// The first CP932 character (or stray byte) that has no UTF-16 form, in hexadecimal.
std::string FirstWithoutUtf16Form(std::string_view cp932) {
  for (size_t i = 0; i < cp932.size(); i += CharLengthAt(cp932, i)) {
    std::string_view one = cp932.substr(i, CharLengthAt(cp932, i));
    if (!Cp932ToUtf16(one)) return HexBytes(one, " ", "0x");
  }
  return HexBytes(cp932, " ", "0x");
}

CompileOutcome Fail(std::string message) {
  return Failure{std::move(message)};
}

// "[" item "]...": appended piece by piece (GCC 12 at -O3 warns falsely on "[" + string).
std::string Bracketed(std::string_view item, const char* tail) {
  std::string message = "[";
  message += item;
  message += tail;
  return message;
}

// Byte-list mode: split at commas (the whole text trimmed), widen, then one byte an item.
CompileOutcome CompileByteList(std::string_view content, CompiledPattern& next) {
  next.ByteListMode = true;
  next.VariantsBuilt = false;
  std::vector<std::string> items = SplitLines(ReplaceAllText(content, ",", "\r\n"));
  ExpandWideValues(items);
  size_t bad = 0;
  auto bytes = ItemsToBytes(items, bad);
  if (!bytes) return Fail(Bracketed(Cp932ToUtf8Lossy(items[bad]), kInvalidValue));
  next.PrimaryPattern = std::move(*bytes);
  return {};
}

void CompileText(std::string_view content, const OptionBoxes& boxes, CompiledPattern& next) {
  next.ByteListMode = false;
  next.VariantsBuilt = false;
  next.PrimaryPattern = std::string(content);
  next.AllAlnum = IsAllAlnum(content);
  auto wide = ToWide(content);
  next.HasWide = wide.has_value();
  next.WidePrimary = wide.value_or(std::string());

  if (!boxes.optionsOn || boxes.distinguishWidthKana) return;

  // Widths and kana are not told apart: the primary pattern in half width, and the full-width
  // hiragana and katakana forms as alternatives, beside the forms compiled so far.
  next.ExactPattern = std::move(next.PrimaryPattern);
  next.WideExactPattern = std::move(next.WidePrimary);
  std::string text(content);
  if (!boxes.caseSensitive) text = LowerCaseText(text);
  next.PrimaryPattern = MapWidth(text, WidthMode::HalfKatakana);
  std::string full = MapWidth(text, WidthMode::FullKatakana);
  next.HiraganaVariant = MapWidth(full, WidthMode::Hiragana);
  next.KatakanaVariant = MapWidth(full, WidthMode::Katakana);

  auto widePrimary = ToWide(next.PrimaryPattern);
  auto wideHiragana = ToWide(next.HiraganaVariant);
  auto wideKatakana = ToWide(next.KatakanaVariant);
  next.HasWide = next.HasWide && widePrimary && wideHiragana && wideKatakana;
  if (next.HasWide) {
    next.WidePrimary = std::move(*widePrimary);
    next.WideHiraganaVariant = std::move(*wideHiragana);
    next.WideKatakanaVariant = std::move(*wideKatakana);
  } else {
    next.WidePrimary.clear();
    next.WideExactPattern.clear();
  }
  next.VariantsBuilt = true;
}

// The expression in every form the boxes put in force: without a choice of encodings CP932, and
// UTF-16LE for .doc files (the UTF-16 box: UTF-16LE alone).
CompileOutcome CompileRegex(std::string_view content, const OptionBoxes& boxes,
                            CompiledPattern& next) {
  RegexRules rules;
  rules.caseSensitive = boxes.optionsOn && boxes.caseSensitive;
  rules.multiLine = boxes.skipLineBreaks;
  if (boxes.textForms != kNoFormChoice) {
    rules.forms = boxes.textForms;
  } else if (boxes.searchUtf16) {
    rules.forms = FormBit(TextForm::Utf16Le);
  } else {
    rules.forms = FormBit(TextForm::Cp932) | FormBit(TextForm::Utf16Le);
  }
  auto program = RegexProgram::Compile(content, rules);
  if (!program.ok()) return Fail(program.error());
  next.ByteListMode = false;
  next.VariantsBuilt = false;
  next.PrimaryPattern = std::string(content);
  next.AllAlnum = false;
  next.HasWide = true;
  next.Regex = std::move(*program);
  return {};
}

}  // namespace

CompileOutcome CompileSearchContent(std::string_view content, std::string_view nameBox,
                                    const OptionBoxes& boxes, const ConverterState& converter,
                                    CompiledPattern& pattern) {
  if (content.empty() && nameBox.empty()) return Fail(kNothingToSearch);

  // The previous pattern stays whole until this compile has succeeded; only the name changes
  // at once, as the caller shows it even after a failure.
  pattern.HistoryName =
      converter.ConvertedSource.empty() ? std::string(content) : converter.ConvertedSource;

  CompiledPattern next;
  next.HistoryName = pattern.HistoryName;
  next.ConvertedUtf8 = converter.Converted(content) && converter.ConvertedUtf8;
  next.ConvertedUtf16 = converter.Converted(content) && converter.ConvertedUtf16;
  if (boxes.regex && !content.empty()) {
    CompileOutcome r = CompileRegex(content, boxes, next);
    if (!r.ok()) return r;
    pattern = std::move(next);
    return {};
  }
  std::string text(content);
  if (boxes.searchUtf16) {
    auto list = ToUtf16ByteList(text, boxes.commaIsText);
    if (!list) return Fail(Bracketed(FirstWithoutUtf16Form(content), kNoUtf16Form));
    text = std::move(*list);
  }

  const bool hasComma = text.find(',') != std::string::npos;
  const bool byteList = boxes.searchUtf16 || (hasComma && (!boxes.optionsOn || !boxes.commaIsText));
  if (byteList) {
    CompileOutcome r = CompileByteList(text, next);
    if (!r.ok()) return r;
  } else {
    CompileText(text, boxes, next);
  }
  pattern = std::move(next);
  return {};
}

CompileOutcome TypedTextToCp932(std::string_view utf8, std::string& cp932) {
  if (auto whole = Utf8ToCp932(utf8); whole && Utf8ToUtf16(utf8)) {
    cp932 = std::move(*whole);
    return {};
  }
  // Refused: find the first byte or character to name in the message.
  size_t i = 0;
  while (i < utf8.size()) {
    size_t n = Utf8SequenceLength(utf8, i);
    if (n == 0) return Fail(Bracketed(HexBytes(utf8.substr(i, 1), " ", "0x"), kNotUtf8));
    std::string_view one = utf8.substr(i, n);
    if (!Utf8ToCp932(one)) return Fail(Bracketed(one, kNoCp932Form));
    i += n;
  }
  return Fail(Bracketed({}, kNoCp932Form));  // not reached: the whole text converted
}

}  // namespace corvela
