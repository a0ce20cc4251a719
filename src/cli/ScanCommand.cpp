// corvela scan: scans files for a content as a search run does, PATH=OFFSET per file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "engine/Matcher.h"
#include "engine/Scanner.h"

namespace corvela::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: corvela scan [OPTIONS] FILE...\n"
    "\n"
    "Scans each FILE for the content as a search run does and prints PATH=OFFSET: the offset\n"
    "of the first hit (in an RTF file, in its plain text), or -1 when the file does not hold\n"
    "the content. A text content is looked for in CP932, UTF-8 and UTF-16 unless --encoding\n"
    "says otherwise.\n"
    "\n"
    "options:\n"
    "  -e, --content TEXT  the content (UTF-8; a comma makes it a byte list)\n"
    "  --options           the options panel is ticked (gated boxes in force)\n"
    "  --case              tell upper and lower case apart (with --options)\n"
    "  --fold-width        do not tell full/half width and katakana/hiragana apart\n"
    "                      (with --options)\n"
    "  --comma-text        a comma is part of the text\n"
    "  --skip-newlines     skip line breaks in the data\n"
    "  --utf16             search the UTF-16LE bytes of the text\n"
    "  --documents         search the text of Office, OpenDocument and PDF files, known by\n"
    "                      their content (the default); offsets count bytes of that text\n"
    "  --no-documents      search those files' bytes instead\n"
    "  --encoding LIST     the encodings of a text content: auto (all, the default), cp932,\n"
    "                      utf8, utf16le, utf16be, eucjp, iso2022jp, several with commas; cp932\n"
    "                      alone is the search without \"文字コード自動\" (CP932, and UTF-16LE\n"
    "                      in .doc files)\n"
    "  --name FILTERS      the file-name box; with an empty content every non-empty file\n"
    "                      hits at 0\n"
    "  --all               print every hit of each file, one PATH=OFFSET line each in file\n"
    "                      order (each search going on after the end of the hit before)\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 when any file holds the content, 1 when none does, 2 on an error (a bad\n"
    "content, or a FILE that does not exist, is no regular file or cannot be read; its line\n"
    "reads -1).\n";

// Why a FILE operand is not scanned at all, or empty when it is a regular file. A folder is no
// file to scan, and a FIFO, socket or device is never opened; each is an error named as `search`
// names a root it cannot walk.
std::string NotScanned(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file (FIFOs, sockets and devices are not opened)";
  return {};
}

}  // namespace

int RunScan(int argc, char** argv, int first) {
  ArgReader reader(argc, argv, first);
  ContentOptions options;
  options.Declare(reader);
  bool help = false;
  bool all = false;
  reader.Flag("all", 0, &all);
  reader.Flag("help", 'h', &help);
  reader.Parse();
  if (help) {
    PrintLine(kUsage.substr(0, kUsage.size() - 1));
    return 0;
  }
  if (reader.Operands().empty()) throw UsageError{"no FILE given"};

  const CompiledPattern pattern = CompileOrThrow(options);
  const MatchOptions match = MakeMatchOptions(pattern, OptionsFrom(options));
  Scanner scanner;
  bool anyHit = false;
  bool anyError = false;
  for (const std::string& path : reader.Operands()) {
    std::string why = NotScanned(path);
    std::vector<int64_t> every;
    ScanOutcome outcome;
    if (why.empty() && all) {
      outcome = scanner.ScanAllHits(
          path, pattern, match, [&every](const FileHit& each) { every.push_back(each.offset); });
    } else if (why.empty()) {
      outcome = scanner.ScanCandidate(path, pattern, match);
    }
    const std::optional<int64_t> hit = outcome.offset;
    // A regular file without a hit: was it read at all?
    if (!hit && why.empty() && ::access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
    if (!why.empty()) {
      std::fprintf(stderr, "corvela scan: %s: %s\n", path.c_str(), why.c_str());
      anyError = true;
    } else if (!hit && DocumentProblemOf(outcome.error) != DocumentProblem::None) {
      // A document whose text could not be read had its bytes searched: the reason is told,
      // but nothing was left unread, so it is no error.
      std::fprintf(stderr, "corvela scan: %s: %s\n", path.c_str(),
                   ReadErrorText(outcome.error).c_str());
    }
    anyHit = anyHit || hit.has_value();
    if (every.empty()) {
      PrintLine(path + "=" + std::to_string(hit.value_or(-1)));
    } else {
      for (const int64_t offset : every) PrintLine(path + "=" + std::to_string(offset));
    }
  }
  std::fflush(stdout);
  if (anyError) return 2;
  return anyHit ? 0 : 1;
}

}  // namespace corvela::cli
