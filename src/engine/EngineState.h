// The engine and result-set state that the main window owns. Window code reads and writes
// this object; it keeps no second copy.
#pragma once

#include <string>
#include <vector>

#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchRequest.h"

namespace corvela {

struct EngineState {
  OptionBoxes Boxes;                     // kept equal to the check boxes by their toggle handlers
  ConverterState Converter;              // set by an accepted conversion
  CompiledPattern Pattern;               // replaced by every compile
  SearchRequest Request;                 // captured when a run starts
  std::vector<std::string> NameFilters;  // from the name box, CP932
  uint64_t SizeThreshold = 10 * 1024;    // kept current by the size controls

  // The current result set.
  HitList Hits;
  std::vector<std::string> ContentList;  // CP932 contents used for the result set
  std::string HistoryName;               // CP932
  std::string HistoryPath;               // file system bytes
  std::string LastSavedPath;
  bool FreshResults = false;
  bool UnviewedResult = false;
};

}  // namespace corvela
