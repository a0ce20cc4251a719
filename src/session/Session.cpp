/*
 * Carries the result set through its life: settings are turned into search options, a run empties
 * the set, and saving or loading moves it to and from a history file. Compile fills Pattern, whose
 * HistoryName then names the set in Record and in the content list. HistoryPath links these steps:
 * BeginRun clears it, LoadHistory sets it, and SaveResultHistory chooses between a new file and
 * the old one by it.
 */
#include "session/Session.h"

#include <algorithm>
#include <utility>

#include "engine/Cp932.h"
#include "engine/Paths.h"
#include "engine/TextHelpers.h"
#include "files/WholeFile.h"

namespace corvela {

namespace {

// ASCII letters folded; the second byte of a double-byte character is compared as it is.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    size_t n = CharLengthAt(a, i);
    if (n == 2) {
      // Folding a second byte could make two characters equal: 83 41 and 83 61 differ by just the
      // bit that separates "A" from "a", yet are different characters.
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

Result<SearchOptions> Session::StartSettings() const {
  std::string content;
  std::string nameBox;
  // Both boxes go through the same conversion, content first; the first text refused ends the
  // start with its message.
  for (const auto& [typed, into] :
       {std::pair{&ContentText, &content}, std::pair{&NameBoxText, &nameBox}}) {
    if (const CompileOutcome cp932 = TypedTextToCp932(*typed, *into); !cp932) {
      return Failure{cp932.error()};
    }
  }
  return MakeSearchOptions(std::move(content), std::move(nameBox), Boxes, Limits);
}

// `content` is a copy: callers compile Pattern.HistoryName itself, which the compile replaces.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
CompileOutcome Session::Compile(std::string content, std::string_view nameBox) {
  return CompileSearchContent(content, nameBox, Boxes, Converter, Pattern);
}

// Leaves ContentList and Pattern alone, as StartFlow::Prepare has already set them for this run.
// Clearing HistoryPath makes a later save create a new file instead of overwriting the opened one.
void Session::BeginRun(const SearchOptions& options) {
  HistoryPath.clear();
  Hits.clear();
  FreshResults = true;
  Request = options;
}

// The name comes from Pattern, so Pattern must still be the one compiled for these hits.
HistoryRecord Session::Record() const {
  return MakeHistoryRecord(Pattern.HistoryName, ContentList, Boxes, Hits);
}

SaveOutcome Session::SaveResultHistory(const std::string& historyFolder, std::time_t now) {
  SaveOutcome outcome;
  if (!HistoryPath.empty()) {
    outcome.target = HistoryPath;
  } else {
    std::tm local{};
    // The reentrant form fills a local struct instead of the shared buffer of localtime. The file
    // name thus follows local time.
    localtime_r(&now, &local);
    outcome.target = JoinPath(historyFolder, NewHistoryFileName(local));
    LastSavedPath = outcome.target;
  }
  const std::string folder = FolderOfFile(outcome.target);
  if (!MakeFolders(folder)) {
    outcome.status = SaveStatus::FolderFailed;
    outcome.error = "フォルダ \"" + folder + "\" を作成できません";
    return outcome;
  }
  Result<std::vector<std::string>> written = WriteHistoryFile(outcome.target, Record());
  if (!written) {
    outcome.status = SaveStatus::WriteFailed;
    outcome.error = written.error();
  } else {
    // Paths that could not be stored do not make the save fail: the status stays Written and the
    // caller finds them here.
    outcome.leftOut = std::move(*written);
  }
  return outcome;
}

Result<bool> Session::LoadHistory(const std::string& path) {
  Result<std::optional<HistoryRecord>> read = ReadHistoryFile(path);
  if (!read) return Failure{read.error()};
  if (!*read) return false;
  // The file has been read completely by now, so both early returns leave the session untouched.
  // From here on no step returns early, and the moved-from record is not used again.
  HistoryRecord& record = **read;
  Hits = record.hits.ToHitList();
  ContentList = std::move(record.contents);
  ApplyOptionBits(record.optionBits, Boxes);
  Boxes.textForms = record.textForms;
  Boxes.regex = record.regex;
  Pattern.HistoryName = std::move(record.name);
  HistoryPath = path;
  return true;
}

// With `reset` the list ends up holding the name alone.
void Session::SettleContentList(bool reset) {
  if (reset) ContentList.clear();
  AddContent(Pattern.HistoryName);
}

void Session::AddContent(const std::string& content) {
  // The spelling listed first stays: with "abc" in the list, "ABC" is not added.
  bool listed = std::any_of(ContentList.begin(), ContentList.end(),
                            [&](const std::string& c) { return SameIgnoringCase(c, content); });
  if (!listed) ContentList.push_back(content);
}

}  // namespace corvela
