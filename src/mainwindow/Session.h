// The program's working state between its windows: the option boxes and the compiled content,
// the request of the last run, and the current result set with the file it belongs to. The
// main window owns the one session; every window reads and writes it and keeps no second copy.
// It holds no widgets, so it is tested on its own.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchRequest.h"
#include "history/HistoryFile.h"

namespace corvela {

enum class SaveStatus { Written, FolderFailed, WriteFailed };
struct SaveOutcome {
  SaveStatus status = SaveStatus::Written;
  std::string target;                // the file chosen
  std::string error;                 // UTF-8, when not Written
  std::vector<std::string> leftOut;  // paths not stored (a line break in the path)
};

// The Start button over a session:
//   1. Compile(content, nameBox); on failure show its message and stop;
//   2. ContentList = {content};
//   3. count the files (a cancel stops here, the previous result set untouched);
//   4. BeginRun(settings), then run with Request and Pattern, appending to Hits;
//   5. after a power-off run, SaveResultHistory.
struct Session {
  OptionBoxes Boxes;                     // kept equal to the check boxes by their toggle handlers
  ConverterState Converter;              // set by an accepted conversion
  CompiledPattern Pattern;               // replaced by every compile; its HistoryName is the
                                         // result set's name (a compile or an opened file sets it)
  SearchRequest Request;                 // captured when a run starts
  std::vector<std::string> NameFilters;  // from the name box, CP932
  uint64_t SizeThreshold = uint64_t{10} * 1024;  // kept current by the size controls

  // The current result set.
  HitList Hits;
  std::vector<std::string> ContentList;  // CP932 contents used for the result set
  std::string HistoryPath;               // the file it was opened from; empty for a new search
  std::string LastSavedPath;             // the file the last save into a new file created
  bool FreshResults = false;             // the hits come from a new search
  bool UnviewedResult = false;           // saved after a power-off run, not viewed since

  // Compiles `content` (CP932) with the name box, the boxes and the converter state into
  // Pattern. Pattern.HistoryName names the content even when the compile then fails.
  CompileOutcome Compile(std::string content, std::string_view nameBox);

  // A run begins: an empty result set of a new search, belonging to no file, and the request
  // captured from `settings`.
  void BeginRun(const SearchSettings& settings);

  // The result set as a history file stores it.
  HistoryRecord Record() const;

  // Writes the result set back to HistoryPath when it came from a file, else to a new file in
  // `historyFolder` named by `now` (LastSavedPath becomes that file). The folder is created with
  // its parents when missing; when that fails nothing is written.
  SaveOutcome SaveResultHistory(const std::string& historyFolder, std::time_t now);

  // The file side of opening a history: Hits, ContentList, the four boxes a history keeps and
  // its choice of encodings, the name and HistoryPath from the file. False when there is no file;
  // on a failure to read it the message names the file. Either way nothing changes. The caller then
  // compiles the name: Compile(Pattern.HistoryName, nameBox).
  Result<bool> LoadHistory(const std::string& path);

  // After the name has been compiled: with `reset` the content list is emptied; then the name
  // is appended unless the list holds it already (ASCII letter case ignored).
  void SettleContentList(bool reset);
  // Appends `content` (CP932) to the content list unless it holds it already (ASCII letter case
  // ignored).
  void AddContent(const std::string& content);
};

}  // namespace corvela
