// The program's folders: where it lives, the per-user data folder that holds the search
// histories and the error log, and the start-up move of data an older version left beside
// the program.
#pragma once

#include <string>

namespace corvela {

// Every folder ends in "/"; all are the file system's bytes.
struct DataFolders {
  std::string ProgramFolder;  // folder of the running program
  std::string DataFolder;     // $XDG_DATA_HOME/corvela/ (default ~/.local/share/corvela/)
  std::string HistoryFolder;  // DataFolder + user name + "/"
  std::string ErrorLogPath;   // HistoryFolder + "errlog.txt"
};

// The folder of the running program (/proc/self/exe), ending in "/".
std::string ProgramFolder();
// $XDG_DATA_HOME (when set and absolute) or $HOME/.local/share, + "corvela/".
std::string DataFolder();
// DataFolder() + the user's name + "/".
std::string HistoryFolder();
// HistoryFolder() + "errlog.txt".
std::string ErrorLogPath();

// Works out all four and creates HistoryFolder with its missing parents (a failure is left
// for the first save to report).
DataFolders ResolveDataFolders();

// Data an older version kept in ProgramFolder + "data/": the error log moves into
// HistoryFolder when there is none there yet, and every regular "*.txd" file directly in that
// folder or in DataFolder moves into HistoryFolder under the same name. A move never replaces
// a file; one that fails leaves the file where it was, without a word.
void MoveOlderData(const DataFolders& folders);

// Moves a file without ever replacing one at `to` (also across file systems). True when moved.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace corvela
