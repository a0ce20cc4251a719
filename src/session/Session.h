// The program's working state between its windows: everything the user sets (the content and
// name boxes, the option boxes, the size and date limits, the display preferences, the power-off
// choice), the folders, the compiled content, the options of the last run, and the current result
// set with the file it belongs to. The main window owns the one session and binds its controls
// to it; every other window reads and writes it and keeps no second copy. It holds no widgets,
// so it is tested on its own.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchOptions.h"
#include "history/DataFolders.h"
#include "history/HistoryFile.h"

namespace corvela {

enum class SaveStatus { Written, FolderFailed, WriteFailed };
struct SaveOutcome {
  SaveStatus status = SaveStatus::Written;
  std::string target;                // the file chosen
  std::string error;                 // UTF-8, when not Written
  std::vector<std::string> leftOut;  // paths not stored (a line break in the path)
};

// How the result view and the binary view show what they find.
struct DisplayPreferences {
  int byteDisplay = 0;        // a byte list's content column: 0 in hexadecimal, 1 as characters
  bool extraRows = false;     // the binary view shows more rows
  bool rtfPlainText = false;  // an .rtf file is shown and searched as its plain text
  bool previewPane = false;   // the result view shows every hit of the selected row's file
};

// The power-off after a search.
struct PowerOffChoice {
  bool offered = false;      // the program can power off (the choice may be made at all)
  bool afterSearch = false;  // the box "完了後にコンピューターを終了する"
  int mode = 0;              // what to do: see PowerOffModeName
};

// The Start button over a session (StartFlow takes these steps):
//   1. StartSettings(), then Compile(content, nameBox); on failure show its message and stop;
//   2. ContentList = {content};
//   3. count the files (a cancel stops here, the previous result set untouched);
//   4. BeginRun(options), then run with Request and Pattern, appending to Hits;
//   5. after a power-off run, SaveResultHistory.
struct Session {
  // What the user sets. The main window's controls keep these equal by their change handlers;
  // a window that writes them calls SettingsChanged(), so the controls show the change.
  std::string ContentText;  // the content box, UTF-8 as typed
  std::string NameBoxText;  // the name box, UTF-8 as typed
  OptionBoxes Boxes;
  SearchLimits Limits;
  DisplayPreferences Display;
  PowerOffChoice PowerOff;

  // Where the program keeps its files, and where the result view's export picker opens (the
  // folder of the last export; empty for the home folder).
  DataFolders Folders;
  std::string ExportFolder;

  ConverterState Converter;  // set by an accepted conversion
  CompiledPattern Pattern;   // replaced by every compile; its HistoryName is the
                             // result set's name (a compile or an opened file sets it)
  SearchOptions Request;     // what the last run started with

  // The current result set.
  HitList Hits;
  std::vector<std::string> ContentList;  // CP932 contents used for the result set
  std::string HistoryPath;               // the file it was opened from; empty for a new search
  std::string LastSavedPath;             // the file the last save into a new file created
  bool FreshResults = false;             // the hits come from a new search
  bool UnviewedResult = false;           // saved after a power-off run, not viewed since

  // Set by the window whose controls show the settings; called after another window changed them.
  std::function<void()> OnSettingsChanged;
  void SettingsChanged() const {
    if (OnSettingsChanged) OnSettingsChanged();
  }

  // The options a run starts with: the content and the name box in CP932, the size and date
  // limits worked out. A text with a character that has no CP932 form is refused with a message
  // naming it.
  Result<SearchOptions> StartSettings() const;

  // Compiles `content` (CP932) with the name box, the boxes and the converter state into
  // Pattern. Pattern.HistoryName names the content even when the compile then fails.
  CompileOutcome Compile(std::string content, std::string_view nameBox);

  // A run begins: an empty result set of a new search, belonging to no file, run with `options`.
  void BeginRun(const SearchOptions& options);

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
