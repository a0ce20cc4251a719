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
#include "cli/HitText.h"
#include "engine/Matcher.h"
#include "engine/Scanner.h"

namespace corvela::cli {
namespace {

// Scans the files named on the command line, one after the other in the order given. RunScan
// compiles the content once, then takes each operand through NotScanned and on to either the plain
// first-hit scan or WriteFileHits, which prints the hits itself. Results go to standard output and
// reasons to standard error, so the two can be piped apart. A file that fails does not end the
// loop: anyHit and anyError gather over all operands and settle the exit status at the end.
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
    "  --regex             the content is a regular expression (Oniguruma, Ruby syntax); see\n"
    "                      corvela search --help\n"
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
    "  --text              print PATH:LINE:TEXT for the line of the first hit (of every hit\n"
    "                      with --all) decoded from the hit's encoding to UTF-8, as `corvela\n"
    "                      search --text` does (see its help); nothing for a file without one\n"
    "  -C, --context N     with --text, N lines of context before and after each line\n"
    "  --color WHEN        with --text: auto (the default), always or never\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 when any file holds the content, 1 when none does, 2 on an error (a bad\n"
    "content, or a FILE that does not exist, is no regular file or cannot be read; its line\n"
    "reads -1).\n";

// Why a FILE operand is not scanned at all, or empty when it is a regular file. A folder is no
// file to scan, and a FIFO, socket or device is never opened; each is an error named as `search`
// names a root it cannot walk.
std::string NotScanned(const std::string& path) {
  // stat follows links, so a link is judged by its target and a dangling one gives the "no such
  // file" text. It also opens nothing, where opening a FIFO could block until a writer comes.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file (FIFOs, sockets and devices are not opened)";
  return {};
}

}  // namespace

// Every UsageError of this function is thrown before the loop over the files, so a bad command
// line leaves no partial result. Inside the loop a failure is only recorded.
int RunScan(int argc, char** argv, int first) {
  ArgReader reader(argc, argv, first);
  ContentOptions options;
  options.Declare(reader);
  bool help = false;
  bool all = false;
  bool text = false;
  std::string context;
  std::string color = "auto";
  reader.Flag("all", 0, &all);
  reader.Flag("text", 0, &text);
  reader.Value("context", 'C', [&context](const std::string& v) { context = v; });
  reader.Value("color", 0, [&color](const std::string& v) { color = v; });
  reader.Flag("help", 'h', &help);
  reader.Parse();
  // Tested before the operands, so that --help works without a FILE.
  if (help) {
    // The last line break of the usage text is dropped because PrintLine ends the line itself.
    PrintLine(kUsage.substr(0, kUsage.size() - 1));
    return 0;
  }
  if (reader.Operands().empty()) throw UsageError{"no FILE given"};
  // An empty string stands for "not given", so -C with an empty value counts as no context.
  if (!context.empty() && !text) throw UsageError{"-C needs --text"};

  const CompiledPattern pattern = CompileOrThrow(options);
  const MatchOptions match = MakeMatchOptions(pattern, OptionsFrom(options));
  HitFormat format;
  format.style = text ? HitStyle::Text : HitStyle::Offsets;
  format.every = all;
  format.context = 0;
  if (!context.empty()) {
    // Four characters are enough for kMostContext and keep std::stoi from overflowing or throwing.
    // "0005" gives 5; "12x", "-1" and "10000" become -1, and "1001" is read as a number but fails
    // the range test below.
    const bool digits =
        context.size() <= 4 && context.find_first_not_of("0123456789") == std::string::npos;
    format.context = digits ? std::stoi(context) : -1;
    if (format.context < 0 || format.context > kMostContext) {
      throw UsageError{"-C wants a whole number from 0 to " + std::to_string(kMostContext) +
                       ", not '" + context + "'"};
    }
  }
  // Without --text the && skips WantColor, so WHEN is examined only where colour can apply.
  format.color = text && WantColor(color, STDOUT_FILENO);
  format.byteList = pattern.ByteListMode;
  format.utf8Searched = (match.textForms & FormBit(TextForm::Utf8)) != 0;
  // Never refuses, so WriteFileHits is not made to stop early here.
  auto writeOut = [](std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return true;
  };
  Scanner scanner;
  bool anyHit = false;
  bool anyError = false;
  bool textShown = false;
  for (const std::string& path : reader.Operands()) {
    std::string why = NotScanned(path);
    bool wrote = false;
    ScanOutcome outcome;
    // --all and --text both need the writer; a plain run needs only the offset of the first hit.
    if (why.empty() && (all || text)) {
      if (text && format.context > 0 && textShown)
        writeOut(format.color ? "\033[36m--\033[m\n" : "--\n");
      const WrittenFile done = WriteFileHits(scanner, path, pattern, match, format, writeOut);
      // Remembers that WriteFileHits has printed this file's lines, so that PATH=OFFSET is not
      // printed a second time below.
      wrote = done.written == Written::Some;
      outcome = done.outcome;
      textShown = textShown || wrote;
    } else if (why.empty()) {
      outcome = scanner.ScanCandidate(path, pattern, match);
    }
    const std::optional<int64_t> hit = outcome.offset;
    // A regular file without a hit: was it read at all?
    if (!hit && why.empty() && ::access(path.c_str(), R_OK) != 0) why = std::strerror(errno);
    // The reason comes from NotScanned or from the access check. A file without read permission
    // passes stat, gives no hit and is caught by the latter.
    if (!why.empty()) {
      std::fprintf(stderr, "corvela scan: %s: %s\n", path.c_str(), why.c_str());
      anyError = true;
    } else if (!hit && DocumentProblemOf(outcome.error) != DocumentProblem::None) {
      // A document whose text could not be read had its bytes searched: the reason is told,
      // but nothing was left unread, so it is no error.
      std::fprintf(stderr, "corvela scan: %s: %s\n", path.c_str(),
                   ReadErrorText(outcome.error).c_str());
    }
    // Tests for presence, not for the value: offset 0 is a hit too, as with an empty content.
    anyHit = anyHit || hit.has_value();
    // Without a hit, the file's line says so; the text has none.
    if (!wrote && !text) PrintLine(path + "=" + std::to_string(hit.value_or(-1)));
  }
  std::fflush(stdout);
  // An error outranks a hit: with one file that matches and one that is missing, the status is 2.
  if (anyError) return 2;
  return anyHit ? 0 : 1;
}

}  // namespace corvela::cli
