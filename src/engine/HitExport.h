// Hits written for other programs: JSON lines for the command line, CSV and JSON files for the
// result view's export.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HitList.h"

namespace corvela {

// A path as a JSON object: {"text":"..."} when it is valid UTF-8, else {"bytes":"BASE64"}.
std::string JsonPath(std::string_view path);

// A JSON string of UTF-8 text, control characters escaped.
std::string JsonText(std::string_view utf8);

// {"type":"match","data":{"path":...,"absolute_offset":N,"encoding":"utf8"}}, without a line end;
// `more` (",\"name\":value..." members) goes at the end of "data".
std::string HitJsonLine(const Hit& hit, std::string_view more = {});

// One exported row: a hit and the facts of its file that the result view shows.
struct ExportRow {
  Hit hit;
  uint64_t size = 0;
  std::string modified;   // as shown, UTF-8
  bool formKnown = true;  // else the encoding is left empty (CSV) or null (JSON)
};

// UTF-8 CSV with a byte order mark and CR LF line ends: the header
// "path,offset,encoding,size,modified,path_bytes", then one line per row; fields quoted where
// they hold a comma, quote or line break. A path that is not UTF-8 shows in "path" with each
// byte that is not part of a character replaced by U+FFFD, and "path_bytes" holds its bytes
// (printable ASCII but "%" as they are, every other byte as %XX); for a UTF-8 path
// "path_bytes" is empty and "path" is exact.
std::string HitsCsv(const std::vector<ExportRow>& rows);

// A UTF-8 JSON array of {"path":{"text"|"bytes":...},"offset":N,"encoding":"...","size":N,
// "modified":"..."}, one object per line.
std::string HitsJson(const std::vector<ExportRow>& rows);

}  // namespace corvela
