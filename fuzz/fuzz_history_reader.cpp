// Any bytes read as a history file: no crash, no read past the input, and what is read
// survives being written and read again (name, option bits and every distinct path).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "history/HistoryFile.h"

namespace {

std::set<std::string> Paths(const corvela::HistoryEntries& hits) {
  std::set<std::string> paths;
  for (const corvela::Hit& h : hits) paths.insert(h.path);
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvela::HistoryRecord read = corvela::ParseHistoryText(bytes);
  if (read.optionBits < 0 || read.optionBits > 15) std::abort();

  // What was read never holds a line break, so it can always be written.
  corvela::Result<corvela::HistoryText> text = corvela::FormatHistoryText(read);
  if (!text) std::abort();
  const corvela::HistoryText& written = *text;
  if (!written.leftOut.empty()) std::abort();
  corvela::HistoryRecord again = corvela::ParseHistoryText(written.bytes);
  if (again.name != read.name || again.optionBits != read.optionBits) std::abort();
  if (Paths(again.hits) != Paths(read.hits)) std::abort();

  // Once written by the writer, the entries are stable. (The content list is not: a content
  // ending in "\@" runs into the "\@\" after it, a limit of the format itself.)
  again.contents = read.contents;
  corvela::Result<corvela::HistoryText> rewritten = corvela::FormatHistoryText(again);
  if (!rewritten || rewritten->bytes != written.bytes) std::abort();
  return 0;
}
