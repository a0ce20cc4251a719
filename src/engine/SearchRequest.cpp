#include "engine/SearchRequest.h"

#include "engine/TextHelpers.h"

namespace corvela {

SearchRequest BuildSearchRequest(const SearchSettings& settings) {
  SearchRequest request;
  request.OptionsApplied = settings.boxes.optionsOn;
  request.ContentAtStart = settings.content;
  request.SizeFilterOn = settings.sizeFilterOn;
  request.SizeMode = settings.sizeMode;
  request.SizeThreshold = ComputeSizeThreshold(settings.sizeCount, settings.sizeUnit);
  request.DateFilterOn = settings.dateFilterOn;
  request.YearText = settings.yearText;
  request.DateFrom = settings.dateFrom;
  request.DateTo = settings.dateTo;
  request.NameFilters = BuildNameFilters(settings.nameBox);
  request.Boxes = settings.boxes;
  return request;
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
