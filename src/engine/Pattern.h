// The compiled search content: every byte form the scanner compares.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Regex.h"
#include "engine/Result.h"
#include "engine/SearchOptions.h"

namespace corvela {

// Set only by an accepted conversion in the converter dialog; it belongs to the search that
// conversion was made for, and ends with it.
struct ConverterState {
  std::string ConvertedSource;  // CP932; when not empty, the name of the search
  bool ConvertedUtf8 = false;
  bool ConvertedUtf16 = false;
  // The byte list the conversion wrote into the content box. The encoding above is that of this
  // content only: any other content is a typed one and is read as typed.
  std::string ConvertedList;

  bool Converted(std::string_view content) const {
    return !ConvertedList.empty() && content == ConvertedList;
  }
};

// The forms below are compared in every encoding: UTF-8 and UTF-16 data are read as CP932 text
// (UnicodeMatch.h), so a content folds the same way whatever a file's encoding.
struct CompiledPattern {
  bool ByteListMode = false;
  std::string PrimaryPattern;  // bytes compared first at every position
  bool AllAlnum = false;
  // The content has a UTF-16 form (text mode only); when false the Wide* fields are empty and
  // must not be searched, and a choice of encodings compares it in CP932 only.
  bool HasWide = false;
  std::string WidePrimary;  // UTF-16LE form of the primary pattern
  bool VariantsBuilt = false;
  std::string HiraganaVariant;  // full-width hiragana form
  std::string KatakanaVariant;  // full-width katakana form
  std::string WideHiraganaVariant;
  std::string WideKatakanaVariant;
  // With the alternatives built: the content as the search with widths and kana told apart
  // compiles it (as typed), one more form compared with that search's rules, so that folding
  // never finds less than that search.
  std::string ExactPattern;
  std::string WideExactPattern;
  std::string HistoryName;  // CP932: the content as the user sees it
  // The content is the converter's byte list of a text in UTF-8 or UTF-16: the hits are that
  // text's bytes in that encoding.
  bool ConvertedUtf8 = false;
  bool ConvertedUtf16 = false;
  // With the regex box: the expression compiled for every form in force (PrimaryPattern then
  // holds the expression as typed, for display only).
  std::shared_ptr<const RegexProgram> Regex;
  friend bool operator==(const CompiledPattern&, const CompiledPattern&) = default;
};

// A compile that fails says why in the text shown to the user.
using CompileOutcome = Result<>;

// Validates the content and the name box and rebuilds `pattern`. On failure the pattern keeps
// its previous forms whole (only HistoryName may have changed) and the message says why.
// `content` is CP932. With the UTF-16 box ticked, a content that has no UTF-16 form is refused.
CompileOutcome CompileSearchContent(std::string_view content, std::string_view nameBox,
                                    const OptionBoxes& boxes, const ConverterState& converter,
                                    CompiledPattern& pattern);

}  // namespace corvela

namespace corvela {

// A typed UTF-8 text in CP932; a character without a CP932 form is refused with a message
// naming it, and nothing is searched.
CompileOutcome TypedTextToCp932(std::string_view utf8, std::string& cp932);

}  // namespace corvela
