/*
 * Compiles the search content, empties the result set when a run begins, and writes or reads that
 * set as a history file. HistoryPath decides where a save goes: BeginRun clears it, so the results
 * get a new file, while LoadHistory sets it, so they go back to the file they came from.
 * SettleContentList works on the name in Pattern, so a compile or a load has to have set that name
 * first.
 */
#include "mainwindow/Session.h"

#include <algorithm>

#include "engine/Cp932.h"
#include "engine/Paths.h"
#include "engine/TextHelpers.h"
#include "history/WholeFile.h"

namespace corvela {

namespace {

// ASCII letters folded; the second byte of a double-byte character is compared as it is.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    size_t n = CharLengthAt(a, i);
    if (n == 2) {
      // A trail byte can have the value of an ASCII letter: 0x83 0x41 and 0x83 0x61 are two
      // different characters, which folding would make equal.
      if (a.substr(i, 2) != b.substr(i, 2)) return false;
    } else {
      if (FoldAscii(static_cast<unsigned char>(a[i])) !=
          FoldAscii(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

}  // namespace

CompileOutcome Session::Compile(std::string_view content, std::string_view nameBox) {
  return CompileSearchContent(content, nameBox, Boxes, Converter, Pattern);
}

void Session::BeginRun(const SearchSettings& settings) {
  HistoryPath.clear();
  Hits.clear();
  FreshResults = true;
  Request = BuildSearchRequest(settings);
}

HistoryRecord Session::Record() const {
  return MakeHistoryRecord(Pattern.HistoryName, ContentList, Boxes, Hits);
}

SaveOutcome Session::SaveResultHistory(const std::string& historyFolder, std::time_t now) {
  SaveOutcome outcome;
  if (!HistoryPath.empty()) {
    outcome.target = HistoryPath;
  } else {
    std::tm local{};
    localtime_r(&now, &local);
    outcome.target = JoinPath(historyFolder, NewHistoryFileName(local));
    // HistoryPath stays empty here, so saving the same results again picks a name from the new
    // time.
    LastSavedPath = outcome.target;
  }
  std::string folder = ParentFolder(outcome.target);
  if (folder.empty()) folder.push_back('.');  // a bare file name: the current folder
  if (!MakeFolders(folder)) {
    outcome.status = SaveStatus::FolderFailed;
    outcome.error = "フォルダ \"" + folder + "\" を作成できません";
    return outcome;
  }
  HistoryWriteResult written = WriteHistoryFile(outcome.target, Record());
  outcome.leftOut = std::move(written.leftOut);
  if (written.error) {
    outcome.status = SaveStatus::WriteFailed;
    outcome.error = *written.error;
  }
  return outcome;
}

bool Session::LoadHistory(const std::string& path, std::string* error) {
  if (error != nullptr) error->clear();
  HistoryReadResult read = ReadHistoryFile(path);
  // Nothing in the session has changed up to here, so a failed read leaves the previous result set
  // whole.
  if (read.status != HistoryReadStatus::Read) {
    if (error != nullptr) *error = std::move(read.error);
    return false;
  }
  Hits = std::move(read.record.hits);
  ContentList = std::move(read.record.contents);
  ApplyOptionBits(read.record.optionBits, Boxes);
  Pattern.HistoryName = std::move(read.record.name);
  HistoryPath = path;
  return true;
}

void Session::SettleContentList(bool reset) {
  if (reset) ContentList.clear();
  // The name lives in Pattern, not in the list, so the reference outlasts the clear above.
  const std::string& name = Pattern.HistoryName;
  bool listed = std::any_of(ContentList.begin(), ContentList.end(),
                            [&](const std::string& c) { return SameIgnoringCase(c, name); });
  if (!listed) ContentList.push_back(name);
}

}  // namespace corvela
