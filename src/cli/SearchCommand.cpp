// corvela search: walks folders with the file filters and prints one PATH=OFFSET line per file
// that holds the content, in walk order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/HitText.h"
#include "engine/Cp932.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"
#include "engine/HitExport.h"
#include "engine/HitList.h"
#include "engine/Matcher.h"
#include "engine/Paths.h"
#include "engine/Scanner.h"
#include "engine/ScannerFactory.h"
#include "engine/SearchRun.h"
#include "files/WholeFile.h"
#include "history/HistoryFile.h"

namespace corvela::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: corvela search [OPTIONS] [ROOT...]\n"
    "\n"
    "Walks the ROOT folders (none: the current folder) and prints PATH=OFFSET for each file\n"
    "that holds the content, in walk order: a folder's files in name order, then its\n"
    "subfolders. Each folder is entered once, however many links or ROOTs lead to it. A ROOT\n"
    "or an entry that cannot be read is named on standard error and the rest is still\n"
    "searched.\n"
    "Exit 0 when something was found, 1 when nothing was, 2 on an error (also after a\n"
    "result, when something could not be read).\n"
    "\n"
    "content options:\n"
    "  -e, --content TEXT   the content (UTF-8; a comma makes it a byte list)\n"
    "  --options            the options panel is ticked: file filters, case and width in force\n"
    "  --case               tell upper and lower case apart\n"
    "  --fold-width         do not tell full/half width and katakana/hiragana apart\n"
    "  --comma-text         a comma is part of the text\n"
    "  --skip-newlines      skip line breaks in the data\n"
    "  --utf16              search the UTF-16LE bytes of the text\n"
    "  --regex              the content is a regular expression (Oniguruma, Ruby syntax), run\n"
    "                       in each encoding's own bytes (not ISO-2022-JP); never a byte list;\n"
    "                       --fold-width does not apply; without --skip-newlines each line is\n"
    "                       searched alone, with it a match may span lines (and `.` matches a\n"
    "                       line break); a match is found up to 64 KiB long\n"
    "  --documents          search the text of Word, Excel, PowerPoint (.docx .docm .xlsx\n"
    "                       .xlsm .pptx), OpenDocument (.odt .ods .odp) and PDF files, known by\n"
    "                       their content, as RTF is searched (the default, as the window's\n"
    "                       fresh settings); offsets count bytes of that text (CP932)\n"
    "  --no-documents       search those files' bytes instead\n"
    "  --encoding LIST      search a text content in these encodings at once, each file in one\n"
    "                       pass: auto (all), cp932, utf8, utf16le, utf16be, eucjp,\n"
    "                       iso2022jp; commas or the option again for several. Default: auto,\n"
    "                       as the window's fresh settings; cp932 alone is the search of the\n"
    "                       window without \"文字コード自動\" (CP932, and UTF-16LE in .doc\n"
    "                       files)\n"
    "\n"
    "which files (the filters need --options):\n"
    "  --hidden             also enter hidden files and folders (names beginning with \".\")\n"
    "  --system             also enter system entries (FIFOs, sockets, devices, /proc ...);\n"
    "                       they are listed by name but never opened\n"
    "  --name FILTERS       file-name filters separated by \"/\"\n"
    "  --exclude-names      invert the name filter\n"
    "  --size N             size filter, N from 1 to 1024 units\n"
    "  --size-unit UNIT     B, KB (default), MB or GB\n"
    "  --size-mode MODE     at-most (default) or at-least\n"
    "  --year YYYY          files last written in that year (local time)\n"
    "  --from YYYY-MM-DD    files last written on or after that day\n"
    "  --to YYYY-MM-DD      files last written on or before that day\n"
    "  --exclude-dates      invert the date filter\n"
    "\n"
    "run:\n"
    "  --all-drives         walk every mounted volume instead of ROOTs\n"
    "  --threads N          scanning threads (default: one per core, eight at most)\n"
    "  --count              print only the number of files the walk would examine\n"
    "  --progress           show files examined / counted and the current path on standard\n"
    "                       error when it is a terminal\n"
    "  --save FILE          also write the result as a search-history file (a FILE that\n"
    "                       cannot be written is refused before the search)\n"
    "  --all                print every hit of each file, one line each in file order (each\n"
    "                       search going on after the end of the hit before), not only the\n"
    "                       first; with --json, one object per hit; with --text, every line\n"
    "                       holding a hit\n"
    "  --text               print PATH:LINE:TEXT for the line of each file's first hit (every\n"
    "                       hit's with --all): the line number, and the line decoded from the\n"
    "                       hit's own encoding (CP932, UTF-8, UTF-16, EUC-JP, ISO-2022-JP) to\n"
    "                       UTF-8 (an ASCII hit on a line of UTF-8 text, UTF-8 searched too:\n"
    "                       UTF-8), control characters shown as '?'. Lines are counted in that\n"
    "                       encoding: CR, LF and CR LF are one break, U+2028 too in UTF-8 and\n"
    "                       UTF-16. A line longer than 1024 bytes on a side of its hit is cut\n"
    "                       there. In a document, the page, slide or sheet and cell come\n"
    "                       first, as [page 3]. A byte list's line is shown as CP932 text when\n"
    "                       its bytes read as such, else as hexadecimal bytes around the hit\n"
    "                       (the hit in [ ] without colour)\n"
    "  -C, --context N      with --text, also N lines before and after each line (up to 1000;\n"
    "                       PATH-LINE-TEXT), \"--\" between groups that do not touch, as grep\n"
    "  --color WHEN         with --text, colour the hits, paths and line numbers: auto (the\n"
    "                       default: when standard output is a terminal, NO_COLOR is not set\n"
    "                       and TERM is not dumb), always or never\n"
    "  --json               print one JSON object per hit and line: path (text, or bytes in\n"
    "                       base64 when not UTF-8), absolute_offset, encoding, line_number,\n"
    "                       line (the line as --text reads it, or its bytes in hexadecimal\n"
    "                       with line_hex), line_cut when the line was cut, and a document's\n"
    "                       label {kind: page|slide|notes|cell, number, sheet, cell}\n"
    "  --null               print only the paths, each ended by NUL (for xargs -0)\n"
    "  -s, --no-messages    do not name unreadable roots and entries (the exit code stays)\n"
    "  -h, --help           show this help\n";

struct SearchArgs {
  ContentOptions content;
  bool hidden = false;
  bool system = false;
  std::string size;
  std::string sizeUnit = "KB";
  std::string sizeMode = "at-most";
  std::string year;
  std::string from;
  std::string to;
  bool excludeDates = false;
  bool allDrives = false;
  std::string threads;
  bool count = false;
  bool progress = false;
  std::string save;
  bool all = false;
  bool text = false;
  std::string context;
  std::string color = "auto";
  bool json = false;
  bool null = false;
  bool noMessages = false;
  bool help = false;
};

// A whole number in [low, high]; throws a usage error naming the option otherwise.
long ParseNumber(const std::string& text, long low, long high, const char* option) {
  // At most nine digits are taken, so the largest value, 999999999, fits even a 32-bit long and
  // std::stol cannot throw. Signs, blanks and an empty text fail here too; "0042" passes and gives
  // 42.
  bool digits = !text.empty() && text.size() <= 9 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  long value = digits ? std::stol(text) : -1;
  if (!digits || value < low || value > high) {
    throw UsageError{std::string(option) + " wants a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + text + "'"};
  }
  return value;
}

// Takes one shape, ten characters with dashes at the fifth and eighth place, and then checks that
// the day exists in the calendar.
CivilDate ParseDate(const std::string& text, const char* option) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The extra %c catches a leftover character: in "2024-01-1x" the day reads as 1 and the x as a
  // fourth item, so the count is 4 and the text is refused.
  bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3;
  // February has 29 here and the leap test takes the day back in other years: 2023-02-29 passes
  // the table but is refused, 2024-02-30 already fails the table. By the same rule 1900 is no leap
  // year and 2000 is one.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The order matters: the month is known to lie between 1 and 12 before it is used as an index
  // into kDays.
  if (!shaped || y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] ||
      (m == 2 && d == 29 && !leap)) {
    throw UsageError{std::string(option) + " wants a date YYYY-MM-DD, not '" + text + "'"};
  }
  return CivilDate{y, m, d};
}

SearchOptions OptionsOf(const SearchArgs& o) {
  SearchOptions s = OptionsFrom(o.content);
  s.boxes.includeHidden = o.hidden;
  s.boxes.includeSystem = o.system;
  s.boxes.excludeDates = o.excludeDates;
  bool filters = !o.size.empty() || !o.year.empty() || !o.from.empty() || !o.to.empty();
  if (filters && !s.boxes.optionsOn) {
    throw UsageError{"the size and date filters work only with --options, as in the window"};
  }
  SearchLimits limits;
  if (!o.size.empty()) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
    int unit = -1;
    for (int i = 0; i < 4; ++i) {
      if (o.sizeUnit == kUnits[i]) unit = i;
    }
    if (unit < 0) throw UsageError{"--size-unit wants B, KB, MB or GB, not '" + o.sizeUnit + "'"};
    if (o.sizeMode != "at-most" && o.sizeMode != "at-least") {
      throw UsageError{"--size-mode wants at-most or at-least, not '" + o.sizeMode + "'"};
    }
    limits.sizeFilterOn = true;
    limits.sizeMode = o.sizeMode == "at-least" ? SizeMode::AtLeast : SizeMode::AtMost;
    limits.sizeCount = static_cast<int>(ParseNumber(o.size, 1, 1024, "--size"));
    limits.sizeUnit = unit;
  }
  if (!o.year.empty() || !o.from.empty() || !o.to.empty()) {
    limits.dateFilterOn = true;
    if (!o.year.empty()) {
      ParseNumber(o.year, 0, 999999999, "--year");
      limits.yearText = o.year;
    }
    // One end alone leaves the range open on the other side.
    limits.dateFrom = o.from.empty() ? CivilDate{1, 1, 1} : ParseDate(o.from, "--from");
    limits.dateTo = o.to.empty() ? CivilDate{9999, 12, 31} : ParseDate(o.to, "--to");
  } else if (o.excludeDates) {
    throw UsageError{"--exclude-dates needs --year, --from or --to"};
  }
  return MakeSearchOptions(std::move(s.content), std::move(s.nameBox), s.boxes, limits);
}

// Names an entry that could not be read, as "corvela search: PATH: reason".
void TellUnreadable(const std::string& path, int error) {
  std::fprintf(stderr, "corvela search: %s: %s\n", path.c_str(), ReadErrorText(error).c_str());
}

// Why a run could not start or go on (told even with --no-messages: it is no unreadable entry).
void TellFailure(const RunProgress& p) {
  std::fprintf(stderr, "corvela search: %s\n",
               p.error.empty() ? std::strerror(ENOMEM) : p.error.c_str());
}

// The roots that can be walked, made absolute and lexically clean once; each one that does not
// exist, is no folder or cannot be read is named (unless `quiet`) and left out.
std::vector<std::string> UsableRoots(const std::vector<std::string>& operands, bool quiet,
                                     bool* anyLeftOut) {
  // The current folder is needed first: relative operands are resolved against it, and it is the
  // single root when none is given. With a null buffer getcwd allocates the string, which is
  // copied and freed here.
  std::string cwd;
  if (char* c = getcwd(nullptr, 0)) {
    cwd = c;
    free(c);
  } else {
    throw UsageError{std::string("cannot read the current folder: ") + std::strerror(errno)};
  }
  if (operands.empty()) return {cwd};
  std::vector<std::string> roots;
  for (const std::string& op : operands) {
    // Opening with O_DIRECTORY tests three things in one go: the path exists, it is a folder and
    // it may be read. An empty operand is not opened at all.
    UniqueFd folder(op.empty() ? -1 : ::open(op.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat given {};
    if (!folder || ::fstat(folder.Get(), &given) != 0) {
      // No system call ran for an empty operand, so errno would be stale; ENOENT stands in.
      // Otherwise errno is saved before anything else can overwrite it.
      const int error = op.empty() ? ENOENT : errno;
      if (!quiet) TellUnreadable(op, error);
      *anyLeftOut = true;
      continue;
    }
    std::string clean = AbsoluteCleanPath(op, cwd);
    // ".." after a link leads elsewhere on disk than in the text: then the real path is kept.
    struct stat cleaned {};
    // Device and inode tell whether the cleaned text still names the folder that was opened. If
    // /a/link points to /x/y, then /a/link/.. is /x on disk but /a in the text; the two differ,
    // and realpath supplies /x.
    if (::stat(clean.c_str(), &cleaned) != 0 || cleaned.st_dev != given.st_dev ||
        cleaned.st_ino != given.st_ino) {
      // realpath allocates the string, so it is copied and freed. If it fails, the cleaned text is
      // kept.
      if (char* real = realpath(op.c_str(), nullptr)) {
        clean = real;
        free(real);
      }
    }
    roots.push_back(std::move(clean));
  }
  return roots;
}

// One status line on a terminal, redrawn in place.
class ProgressLine {
 public:
  // Off unless standard error is a terminal, so that a redirected error stream receives no control
  // sequences. RunSearchCommand also asks On() whether the extra counting walk is worth doing.
  explicit ProgressLine(bool on) : on_(on && isatty(STDERR_FILENO) == 1) {}
  void Show(const std::string& text) {
    // The same text is not drawn twice, and a new one at most every 100 milliseconds. A text
    // dropped for time is not remembered as shown, so a later call can still draw it.
    if (!on_ || text == shown_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = text;
    // Long paths keep their end; the cut never falls inside a UTF-8 character.
    size_t from = text.size() > 160 ? text.size() - 157 : 0;
    // Bytes of the form 10xxxxxx continue a character, so the start moves forward past them; the
    // line can become shorter by this, not longer.
    while (from > 0 && from < text.size() &&
           (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
      ++from;
    }
    std::string line = from > 0 ? "..." + text.substr(from) : text;
    // The carriage return goes back to the first column and the escape sequence erases to the end
    // of the line, so a shorter text leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
  }
  bool On() const { return on_; }
  // Must run before anything else is written to the terminal, or that text would be joined to the
  // status line.
  void Clear() {
    if (on_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool on_;
  std::string shown_;
  std::chrono::steady_clock::time_point last_{};
};

// Files whose hits the scanning threads have written (with --all, --text or --json), kept until
// the main thread prints them in walk order. Bounded: a file's text past kFileBytes, or any past
// kTotalBytes in all, is not kept, and the main thread writes that file itself.
class WrittenFiles {
 public:
  static constexpr size_t kFileBytes = size_t{4} << 20;
  static constexpr size_t kTotalBytes = size_t{64} << 20;

  struct Entry {
    Written written = Written::None;
    std::string text;
  };

  // A scanner asks for room in steps of this much, not for each line.
  static constexpr size_t kStep = size_t{64} << 10;

  // Room for `n` more bytes of a file that has `held` already.
  bool Reserve(size_t held, size_t n) {
    std::lock_guard lock(mu_);
    if (held + n > kFileBytes || total_ + n > kTotalBytes) return false;
    total_ += n;
    return true;
  }
  void Release(size_t n) {
    std::lock_guard lock(mu_);
    total_ -= n;
  }
  // A file's text, written in room of `reserved` bytes; what it did not fill is let go.
  void Put(const std::string& path, Written written, std::string text, size_t reserved) {
    std::lock_guard lock(mu_);
    if (written == Written::GaveUp) text = {};
    total_ -= reserved - text.size();
    files_[path] = Entry{written, std::move(text)};
  }
  std::optional<Entry> Take(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    Entry e = std::move(it->second);
    files_.erase(it);
    total_ -= e.text.size();
    return e;
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, Entry> files_;
  size_t total_ = 0;
};

// The run's scanners with the hits written for printing: each file is scanned for every hit (or
// up to its first hit's line) in place of the first-hit scan.
ScannerFactory MakeWritingFactory(const CompiledPattern& pattern, const MatchOptions& match,
                                  const HitFormat& format, std::shared_ptr<WrittenFiles> files) {
  auto shared = std::make_shared<const CompiledPattern>(pattern);
  return [shared, match, format, files]() -> ScanFunction {
    auto scanner = std::make_shared<Scanner>();
    return [scanner, shared, match, format, files](const WalkedFile& file,
                                                   const std::atomic<bool>& stop) {
      std::string text;
      size_t reserved = 0;
      const WrittenFile done = WriteHits(
          *scanner, file.path,
          [&](const HitSink& sink) {
            return scanner->ScanWalkedFileAllHits(file, *shared, match, sink, &stop);
          },
          format,
          [&](std::string_view more) {
            if (text.size() + more.size() > reserved) {
              const size_t step = std::max(WrittenFiles::kStep, more.size());
              if (!files->Reserve(reserved, step)) return false;
              reserved += step;
            }
            text.append(more);
            return true;
          });
      if (done.outcome.offset) {
        files->Put(file.path, done.written, std::move(text), reserved);
      } else {
        files->Release(reserved);  // nothing to print: the run hands this file over to none
      }
      return done.outcome;
    };
  };
}

}  // namespace

int RunSearchCommand(int argc, char** argv, int first) {
  SearchArgs o;
  ArgReader reader(argc, argv, first);
  o.content.Declare(reader);
  reader.Flag("hidden", 0, &o.hidden);
  reader.Flag("system", 0, &o.system);
  reader.Value("size", 0, [&o](const std::string& v) { o.size = v; });
  reader.Value("size-unit", 0, [&o](const std::string& v) { o.sizeUnit = v; });
  reader.Value("size-mode", 0, [&o](const std::string& v) { o.sizeMode = v; });
  reader.Value("year", 0, [&o](const std::string& v) { o.year = v; });
  reader.Value("from", 0, [&o](const std::string& v) { o.from = v; });
  reader.Value("to", 0, [&o](const std::string& v) { o.to = v; });
  reader.Flag("exclude-dates", 0, &o.excludeDates);
  reader.Flag("all-drives", 0, &o.allDrives);
  reader.Value("threads", 0, [&o](const std::string& v) { o.threads = v; });
  reader.Flag("count", 0, &o.count);
  reader.Flag("progress", 0, &o.progress);
  reader.Value("save", 0, [&o](const std::string& v) { o.save = v; });
  reader.Flag("all", 0, &o.all);
  reader.Flag("text", 0, &o.text);
  reader.Value("context", 'C', [&o](const std::string& v) { o.context = v; });
  reader.Value("color", 0, [&o](const std::string& v) { o.color = v; });
  reader.Flag("json", 0, &o.json);
  reader.Flag("null", 0, &o.null);
  reader.Flag("no-messages", 's', &o.noMessages);
  reader.Flag("help", 'h', &o.help);
  reader.Parse();
  if (o.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }

  if (o.json && o.null) throw UsageError{"give either --json or --null"};
  if (o.all && o.null) throw UsageError{"give either --all or --null"};
  if (o.text && (o.json || o.null)) throw UsageError{"give only one of --text, --json and --null"};
  if (!o.context.empty() && !o.text) throw UsageError{"-C needs --text"};
  const SearchOptions search = OptionsOf(o);
  RunOptions runOptions;
  if (!o.threads.empty()) {
    runOptions.threads = static_cast<unsigned>(ParseNumber(o.threads, 1, 256, "--threads"));
  }
  runOptions.keepProblems = true;
  if (o.allDrives && !reader.Operands().empty()) {
    throw UsageError{"give either ROOT folders or --all-drives"};
  }
  // Compiled before the walk, as the Start button does: a bad content stops here.
  const CompiledPattern pattern = CompileOrThrow(o.content);
  const MatchOptions match = MakeMatchOptions(pattern, search);
  // A save that would fail is refused now, with the message the save would give, before a walk
  // that could take hours.
  if (!o.save.empty()) {
    if (const Result<> writable = CheckWholeFileWritable(o.save); !writable) {
      std::fprintf(stderr, "corvela search: %s\n", writable.error().c_str());
      return 2;
    }
  }
  bool unreadable = false;  // something could not be read: exit 2 at the end
  SearchRoots roots;
  if (!o.allDrives) {
    roots.selected = UsableRoots(reader.Operands(), o.noMessages, &unreadable);
    // No root left: nothing to walk (no selection would mean every drive).
    if (roots.selected.empty()) {
      if (o.count) PrintLine("0");
      return 2;
    }
  }

  ProgressLine progress(o.progress);
  uint64_t total = 0;
  if (o.count || progress.On()) {
    SearchRun counting(search, roots, MakeScannerFactory(pattern, search, ProgramDocumentLimits()),
                       runOptions);
    counting.StartCount();
    HitList none;
    RunProgress p;
    do {
      counting.WaitForNews(std::chrono::milliseconds(100));
      p = counting.Take(none);
      progress.Show("counting " + p.CountingLocation);
    } while (!p.finished);
    total = p.TargetTotal;
    progress.Clear();
    if (p.failed) {
      TellFailure(p);
      return 2;
    }
    if (o.count) {
      PrintLine(std::to_string(total));
      return unreadable ? 2 : 0;
    }
  }

  HitFormat format;
  format.style = o.json ? HitStyle::Json : o.text ? HitStyle::Text : HitStyle::Offsets;
  format.every = o.all;
  format.context =
      o.context.empty() ? 0 : static_cast<int>(ParseNumber(o.context, 0, kMostContext, "-C"));
  format.color = o.text && WantColor(o.color, STDOUT_FILENO);
  format.byteList = pattern.ByteListMode;
  format.utf8Searched = (match.textForms & FormBit(TextForm::Utf8)) != 0;
  // Every hit, the lines or the JSON fields of a file are written on the scanning thread that
  // found it; PATH=OFFSET of first hits needs nothing more than the run.
  const bool writing = !o.null && (o.all || format.style != HitStyle::Offsets);
  auto writtenFiles = std::make_shared<WrittenFiles>();
  SearchRun run(search, roots,
                writing ? MakeWritingFactory(pattern, match, format, writtenFiles)
                        : MakeScannerFactory(pattern, search, ProgramDocumentLimits()),
                runOptions);
  run.StartSearch();
  HitList kept;  // only for --save
  HitList batch;
  std::vector<ReadProblem> problems;
  Scanner mainScanner;  // for a file whose text was too long to keep
  auto printHit = [&o](const Hit& hit) {
    PrintLine(o.json ? HitJsonLine(hit) : FormatHitLine(hit));
  };
  bool textShown = false;  // text with context: groups of files apart are separated
  auto writeOut = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
  };
  auto printFile = [&](const Hit& hit) {
    std::optional<WrittenFiles::Entry> entry = writtenFiles->Take(hit.path);
    const Written kind = entry ? entry->written : Written::GaveUp;
    if (kind == Written::None) {
      // A file changed or gone since the run found it: its hit is still the run's.
      if (format.style != HitStyle::Text) printHit(hit);
      return;
    }
    if (format.style == HitStyle::Text && format.context > 0 && textShown) {
      writeOut(format.color ? "\033[36m--\033[m\n" : "--\n");
    }
    textShown = true;
    if (kind == Written::Some) {
      writeOut(entry->text);
    } else if (WriteFileHits(mainScanner, hit.path, pattern, match, format, writeOut).written ==
               Written::None) {
      if (format.style != HitStyle::Text) printHit(hit);
    }
  };
  uint64_t found = 0;
  RunProgress p;
  do {
    run.WaitForNews(std::chrono::milliseconds(100), 512);
    batch.clear();
    p = run.Take(batch);
    problems.clear();
    run.TakeProblems(problems);
    // A document whose text could not be read had its bytes searched: it is named, but nothing
    // was left unread, so it alone does not make the exit status 2.
    for (const ReadProblem& problem : problems) {
      unreadable = unreadable || DocumentProblemOf(problem.error) == DocumentProblem::None;
    }
    if (!o.noMessages && !problems.empty()) {
      progress.Clear();
      for (const ReadProblem& problem : problems) TellUnreadable(problem.path, problem.error);
    }
    for (const Hit& hit : batch) {
      if (o.null) {
        std::fwrite(hit.path.data(), 1, hit.path.size(), stdout);
        std::fputc('\0', stdout);
      } else if (writing) {
        printFile(hit);
      } else {
        printHit(hit);
      }
    }
    found += batch.size();
    if (!o.save.empty()) kept.insert(kept.end(), batch.begin(), batch.end());
    if (!batch.empty()) std::fflush(stdout);
    progress.Show(std::to_string(p.FilesExamined) + "/" + std::to_string(total) + " " +
                  p.CurrentFile);
  } while (!p.finished);
  run.Wait();
  progress.Clear();
  // A run that could not go on has not searched everything: what it found is printed, and it
  // is an error all the same.
  if (p.failed) {
    TellFailure(p);
    unreadable = true;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "corvela search: cannot write the result: %s\n", std::strerror(errno));
    return 2;
  }

  if (!o.save.empty()) {
    const HistoryRecord record =
        MakeHistoryRecord(pattern.HistoryName, {search.content}, search.boxes, kept);
    const Result<std::vector<std::string>> written = WriteHistoryFile(o.save, record);
    if (!written) {
      std::fprintf(stderr, "corvela search: %s\n", written.error().c_str());
      return 2;
    }
    for (const std::string& path : *written) {
      std::fprintf(stderr, "corvela search: not stored (line break in the path): %s\n",
                   path.c_str());
    }
  }
  if (unreadable) return 2;
  return found > 0 ? 0 : 1;
}

}  // namespace corvela::cli
