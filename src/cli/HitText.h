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

// Scans `path` for every hit (or the first, see HitFormat::every) and writes them to `out` in
// the format, each line ended by "\n"; `out` returns false to refuse the rest. Text with context
// separates the groups of one file by "--" lines; the caller puts one between files. `stop` is
// asked between hits. `outcome`, when given, receives the scan's (it tells no offset when the
// scan was stopped after a first hit).
Written WriteFileHits(Scanner& scanner, const std::string& path, const CompiledPattern& pattern,
                      const MatchOptions& match, const HitFormat& format,
                      const std::function<bool(std::string_view)>& out,
                      const std::atomic<bool>* stop = nullptr, ScanOutcome* outcome = nullptr);

// The encoding's bytes as UTF-8: characters without a Unicode form, and bytes that are none, as
// '?'. ISO-2022-JP is read from ASCII at the start.
std::string DecodeToUtf8(std::string_view bytes, TextForm form);

}  // namespace corvela::cli
