// One file's hits as the command line prints them: PATH=OFFSET lines, JSON lines, or the hits'
// lines decoded from their own encoding to UTF-8, with context and colour, as grep prints them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/HitList.h"
#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/TextForms.h"

namespace corvela::cli {

enum class HitStyle : uint8_t { Offsets, Json, Text };

struct HitFormat {
  HitStyle style = HitStyle::Offsets;
  bool every = false;  // every hit of the file; else the first only
  int context = 0;     // lines shown before and after each hit's line (text)
  bool color = false;  // SGR colours: the hit, the path, the line number (text)
  bool byteList = false;
  // UTF-8 is among the encodings searched: an ASCII hit (found as CP932) on a line of UTF-8 text
  // shows its line as UTF-8, which a line of CP932 text hardly ever is.
  bool utf8Searched = false;
};

// The longest context asked for: each side of a line reads at most this many lines.
inline constexpr int kMostContext = 1000;

// Whether a text is coloured for `--color WHEN` ("auto", "always", "never"): "auto" colours a
// terminal unless NO_COLOR is set (and not empty) or TERM is "dumb". Throws UsageError for
// another WHEN.
bool WantColor(const std::string& when, int fd);

enum class Written : uint8_t {
  None,    // the file holds no hit (now)
  Some,    // its hits were written
  GaveUp,  // `out` refused more: nothing more was written
};

// One file's hits written (see WriteHits), and the scan's outcome, whose first hit is the first
// written even where the writing stopped the scan after it.
struct WrittenFile {
  Written written = Written::None;
  ScanOutcome outcome;
};

// A scan of `scanner` that gives every hit of one file to the sink.
using EveryHitScan = std::function<ScanOutcome(const HitSink& sink)>;

// Runs `scan` and writes the hits of the file at `path` (every hit, or the first, see
// HitFormat::every) to `out` in the format, each line ended by "\n"; `out` returns false to
// refuse the rest, and the scan is ended then. Text with context separates the groups of one
// file by "--" lines; the caller puts one between files.
WrittenFile WriteHits(Scanner& scanner, const std::string& path, const EveryHitScan& scan,
                      const HitFormat& format, const std::function<bool(std::string_view)>& out);
// The same for the file at `path`, looked up by name.
WrittenFile WriteFileHits(Scanner& scanner, const std::string& path, const CompiledPattern& pattern,
                          const MatchOptions& match, const HitFormat& format,
                          const std::function<bool(std::string_view)>& out);

// The encoding's bytes as UTF-8: characters without a Unicode form, and bytes that are none, as
// '?'. ISO-2022-JP is read from ASCII at the start.
std::string DecodeToUtf8(std::string_view bytes, TextForm form);

}  // namespace corvela::cli
