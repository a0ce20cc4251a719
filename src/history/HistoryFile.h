// Search-history files (".txd"): an INI-form text holding a result set. The header (name,
// content list, option bits) is code page 932; entry paths are the file system's own bytes.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HitList.h"
#include "engine/Result.h"
#include "engine/SearchOptions.h"
#include "history/HistoryEntries.h"

namespace corvela {

// One result set as it is stored.
struct HistoryRecord {
  std::string name;                   // CP932: the history name (the searched content)
  std::vector<std::string> contents;  // CP932: the content list
  int optionBits = 0;                 // 1 case, 2 width, 4 skip line breaks, 8 comma is text
  HistoryEntries hits;
  // The encodings searched ("文字コード自動"), in the header key "encoding" beside "frg"; a reader
  // that knows only the three keys of the header passes over it. Absent: none chosen.
  TextFormSet textForms = kNoFormChoice;
  // The content is a regular expression ("正規表現"), in the header key "regex" (written only
  // when ticked), passed over by the same readers.
  bool regex = false;
  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// The option bits of the four boxes a history keeps, and back.
int OptionBitsOf(const OptionBoxes& boxes);
void ApplyOptionBits(int bits, OptionBoxes& boxes);

// The record of a result set: its name, its content list, the boxes it was searched with (of
// which the record keeps four and the choice of encodings) and its hits.
HistoryRecord MakeHistoryRecord(std::string name, std::vector<std::string> contents,
                                const OptionBoxes& boxes, const HitList& hits);

// The bytes of a history file and the paths that could not be stored (a path holding a line
// break would break the line structure, so it is left out; every other entry is kept).
struct HistoryText {
  std::string bytes;
  std::vector<std::string> leftOut;
};
// A name or a content holding a line break (CR or LF) cannot be stored in the header at all:
// the text is refused, with the reason for the user.
Result<HistoryText> FormatHistoryText(const HistoryRecord& record);

// Reads the bytes of a history file (INI form, or the plain form without any section). Each
// folder section gives every line, in order, as folder + key, with the value of the first line
// with that key as its offset. The entries take about as many bytes as the file, without it.
HistoryRecord ParseHistoryText(std::string_view bytes);

// Writes the whole file or nothing (see WriteWholeFile). Gives the paths not stored (see
// HistoryText), or the failure naming the file; the old file is then left as it was.
Result<std::vector<std::string>> WriteHistoryFile(const std::string& path,
                                                  const HistoryRecord& record);

// The record in the file; nullopt when nothing is at the path.
Result<std::optional<HistoryRecord>> ReadHistoryFile(const std::string& path);

// "yyyymmdd hhnnss.txd" for a local time.
std::string NewHistoryFileName(const std::tm& local);

// The names (no folder) of the regular files "*.txd" directly in `folder`, in byte order.
std::vector<std::string> ListHistoryFiles(const std::string& folder);

}  // namespace corvela
