// corvela history FILE: prints a search-history file as the program reads it.
#include <cstdio>
#include <string>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "engine/Cp932.h"
#include "history/HistoryFile.h"

namespace corvela::cli {

// Reads one history file whole, then prints its name, contents, option bits and hits through a
// single buffer. Wrong usage leaves as UsageError, while a file that cannot be read or written out
// returns 1.
int RunHistory(int argc, char** argv, int first) {
  bool help = false;
  ArgReader reader(argc, argv, first);
  reader.Flag("help", 'h', &help);
  reader.Parse();
  if (help) {
    PrintLine(
        "usage: corvela history FILE\n\n"
        "Reads a search-history file and prints its name (name=), one list= line per content,\n"
        "the option bits (frg=) and then every entry as PATH=OFFSET. Name and contents are\n"
        "shown in UTF-8; paths as the file system's bytes.");
    return 0;
  }
  if (reader.Operands().size() != 1) throw UsageError{"expects exactly one FILE"};
  // Refers into the reader's operands, so the reader must outlive it.
  const std::string& path = reader.Operands().front();

  const Result<std::optional<HistoryRecord>> read = ReadHistoryFile(path);
  if (!read) {
    std::fprintf(stderr, "corvela history: %s\n", read.error().c_str());
    return 1;
  }
  // The outer result tells of a failed read, the inner optional of a missing file; both must hold
  // before the record is used.
  if (!*read) {
    std::fprintf(stderr, "corvela history: no file \"%s\"\n", path.c_str());
    return 1;
  }
  const HistoryRecord& r = **read;
  std::string out = "name=" + Cp932ToUtf8Lossy(r.name) + "\n";
  for (const std::string& content : r.contents) out += "list=" + Cp932ToUtf8Lossy(content) + "\n";
  out += "frg=" + std::to_string(r.optionBits) + "\n";
  // Written a block at a time: a history of millions of entries is not held twice.
  for (size_t i = 0; i < r.hits.size(); ++i) {
    out += FormatHitLine(r.hits[i]);
    out += '\n';
    // Tested after a whole entry, so a block may pass 65536 bytes by part of a line; the header
    // lines go out with the first block.
    if (out.size() >= (size_t{1} << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // The fwrite results go unchecked because stdout's error flag stays set, so one test here covers
  // every block.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace corvela::cli
