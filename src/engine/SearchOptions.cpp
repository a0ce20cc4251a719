#include "engine/SearchOptions.h"

#include <utility>

#include "engine/TextHelpers.h"

namespace corvela {

SearchOptions MakeSearchOptions(std::string content, std::string nameBox, const OptionBoxes& boxes,
                                const SearchLimits& limits) {
  SearchOptions options;
  options.content = std::move(content);
  options.nameBox = std::move(nameBox);
  options.boxes = boxes;
  if (limits.sizeFilterOn) {
    options.size =
        SizeLimit{limits.sizeMode, ComputeSizeThreshold(limits.sizeCount, limits.sizeUnit)};
  }
  if (limits.dateFilterOn) {
    options.date = DateLimit{YearOf(limits.yearText), limits.dateFrom, limits.dateTo};
  }
  return options;
}

SearchOptions OptionsOverResult(const SearchOptions& run, const OptionBoxes& now) {
  SearchOptions options = run;
  options.boxes = now;
  options.boxes.optionsOn = run.boxes.optionsOn;
  return options;
}

std::optional<int> YearOf(std::string_view yearText) {
  if (yearText.empty()) return std::nullopt;
  if (yearText.size() > 9) return 0;
  int value = 0;
  for (char c : yearText) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // The year a file date gives is compared in 16 bits.
  return value & 0xFFFF;
}

std::vector<std::string> BuildNameFilters(std::string_view nameBox) {
  // Only "/" separates; spaces after it stay part of the next filter text.
  return SplitLines(ReplaceAllText(nameBox, "/", "\r\n"));
}

uint64_t ComputeSizeThreshold(int upDownPosition, int unitIndex) {
  // The unit box has "B", "KB", "MB", "GB"; with no item chosen (or any index outside those)
  // the unit is one byte.
  uint64_t unit = 1;
  if (unitIndex >= 0 && unitIndex <= 3) unit = uint64_t{1} << (10 * unitIndex);
  uint64_t count = upDownPosition > 0 ? static_cast<uint64_t>(upDownPosition) : 0;
  return count * unit;
}

std::string SizeLabelText(uint64_t threshold) {
  return FormatByteSize(threshold) + "yte";
}

}  // namespace corvela
