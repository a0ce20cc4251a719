// Decides whether one file holds the compiled content and where its first hit begins.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Matcher.h"
#include "engine/Pattern.h"

namespace corvela {

// One scanner per thread: it owns the reusable read buffer. Memory is bounded by the buffer,
// whatever the file size.
class Scanner {
 public:
  Scanner();
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Picks the pattern form for the file (UTF-16LE for a .doc file with a text content that is
  // not all letters and digits) and scans it. Returns the offset of the first hit (in an RTF
  // file, the position in its plain text), or nullopt: no hit, unreadable, not a regular file,
  // empty, or stopped.
  std::optional<int64_t> ScanCandidate(const std::string& path, const CompiledPattern& pattern,
                                       const MatchOptions& options,
                                       const std::atomic<bool>* stop = nullptr);
  // The same, for one listed file of a narrowing search.
  std::optional<int64_t> RescanFile(const std::string& path, const CompiledPattern& pattern,
                                    const MatchOptions& options,
                                    const std::atomic<bool>* stop = nullptr) {
    return ScanCandidate(path, pattern, options, stop);
  }

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace corvela
