// The option boxes, the search request of one run, and the size threshold.
#pragma once

#include <cstdint>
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
};

// A calendar day, as the date pickers give it.
struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// Captured when a run starts; stays in force until the next run.
struct SearchRequest {
  bool OptionsApplied = false;
  std::string ContentAtStart;  // CP932; empty lists every file that passes the filters
  bool SizeFilterOn = false;
  int SizeMode = 0;  // 0 at most, 1 at least
  uint64_t SizeThreshold = 0;
  bool DateFilterOn = false;
  std::string YearText;  // empty: range mode
  CivilDate DateFrom;
  CivilDate DateTo;
  std::vector<std::string> NameFilters;  // CP932 texts; empty: no name filter
  OptionBoxes Boxes;                     // the boxes as they were when the run started
};

// What a run starts from: the values of the main window's controls (or the command line's
// options) at the moment of the start.
struct SearchSettings {
  std::string content;  // CP932: the content box as typed
  std::string nameBox;  // CP932: file-name filters separated by "/"
  OptionBoxes boxes;
  bool sizeFilterOn = false;
  int sizeMode = 0;   // 0 at most, 1 at least
  int sizeCount = 0;  // the size count box, 1 to 1024
  int sizeUnit = 1;   // 0 B, 1 KB, 2 MB, 3 GB (see ComputeSizeThreshold)
  bool dateFilterOn = false;
  std::string yearText;  // digits; empty: the range below is in force
  CivilDate dateFrom;
  CivilDate dateTo;
};

// The request a run captures from its settings: name filters and size threshold worked out,
// the gated filters in force exactly when the options panel is on.
SearchRequest BuildSearchRequest(const SearchSettings& settings);

// The name box text split at "/" into filter texts.
std::vector<std::string> BuildNameFilters(std::string_view nameBox);

// Up-down position (1 to 1024) times 1024 to the power of the unit index (-1: no unit chosen).
uint64_t ComputeSizeThreshold(int upDownPosition, int unitIndex);
// "10KByte" for 10 KB.
std::string SizeLabelText(uint64_t threshold);

}  // namespace corvela
