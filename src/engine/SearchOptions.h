// The option boxes and the options one search runs with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextForms.h"

namespace corvela {

// The search options the user sets; the windows keep these equal to their check boxes.
struct OptionBoxes {
  bool optionsOn = false;            // options panel shown: gated filters and folding in force
  bool caseSensitive = false;        // compare letters with their case
  bool distinguishWidthKana = true;  // tell widths and kana apart
  bool commaIsText = false;          // a comma is part of the text
  bool skipLineBreaks = false;       // skip line breaks between compared bytes
  bool searchUtf16 = false;          // search the UTF-16LE bytes of the text
  bool includeSystem = false;        // also enter system entries
  bool includeHidden = false;        // also enter hidden entries
  bool excludeNames = false;         // invert the name filter
  bool excludeDates = false;         // invert the date filter
  // The encodings a text content is searched in; kNoFormChoice: CP932 (UTF-16LE in .doc files).
  TextFormSet textForms = kNoFormChoice;
  // Search the text of Word, Excel, PowerPoint, OpenDocument and PDF files, not their bytes.
  bool searchDocuments = true;
  // The content is a regular expression (never a byte list); the width/kana box does not apply.
  bool regex = false;
};

// A calendar day, as the date pickers give it.
struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

enum class SizeMode { AtMost, AtLeast };

// The size and date rows of the options panel as set: the count box and its unit, the year
// box as typed. The main window and the settings file keep them in this form.
struct SearchLimits {
  bool sizeFilterOn = false;
  SizeMode sizeMode = SizeMode::AtMost;
  int sizeCount = 10;  // 1 to 1024
  int sizeUnit = 1;    // 0 B, 1 KB, 2 MB, 3 GB (see ComputeSizeThreshold)
  bool dateFilterOn = false;
  std::string yearText;  // digits; empty: the range is in force
  CivilDate dateFrom;
  CivilDate dateTo;
};

// The size filter worked out: files of at most (at least) `bytes`.
struct SizeLimit {
  SizeMode mode = SizeMode::AtMost;
  uint64_t bytes = 0;
  friend bool operator==(const SizeLimit&, const SizeLimit&) = default;
};

// The date filter worked out: files last written in `year` (local time), or, without a year,
// on a day from `from` to `to`.
struct DateLimit {
  std::optional<int> year;
  CivilDate from;
  CivilDate to;
  friend bool operator==(const DateLimit&, const DateLimit&) = default;
};

// What one search runs with, taken once when it starts (the Start button, the command line)
// and unchanged until the next: the run, its walk and its scanners, and the later searches over
// its result all read this.
struct SearchOptions {
  std::string content;  // CP932; empty lists every file that passes the filters
  std::string nameBox;  // CP932: file-name filters separated by "/"
  OptionBoxes boxes;    // optionsOn: the size, date and name filters and the folding in force
  std::optional<SizeLimit> size;  // the size box ticked
  std::optional<DateLimit> date;  // the date box ticked
};

// The options of a search with these texts (CP932), boxes and limits: the limits worked out
// here, once, so the walk compares numbers.
SearchOptions MakeSearchOptions(std::string content, std::string nameBox, const OptionBoxes& boxes,
                                const SearchLimits& limits);

// The options of a later search over what the run with `run` found (a narrowing, a rescan, the
// binary view's find): the boxes as they are `now`, the options box as it was when the run
// started.
SearchOptions OptionsOverResult(const SearchOptions& run, const OptionBoxes& now);

// The year box read as a year: empty gives none (the range is in force); any other text that
// is not a decimal number of at most nine digits is year 0, which no file has.
std::optional<int> YearOf(std::string_view yearText);

// The name box text split at "/" into filter texts.
std::vector<std::string> BuildNameFilters(std::string_view nameBox);

// Up-down position (1 to 1024) times 1024 to the power of the unit index (-1: no unit chosen).
uint64_t ComputeSizeThreshold(int upDownPosition, int unitIndex);
// "10KByte" for 10 KB.
std::string SizeLabelText(uint64_t threshold);

}  // namespace corvela
