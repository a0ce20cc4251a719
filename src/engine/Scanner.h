// Decides whether one file holds the compiled content and where its first hit begins.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Matcher.h"
#include "engine/Pattern.h"

namespace corvela {

// The byte forms compared in one kind of file, prepared once: the primary pattern and, when the
// alternatives are in force, the two full-width variants. Finds the first position where any of
// them matches, testing the full comparison only where a quick byte filter lets a match start.
class Searcher {
 public:
  // Which forms a file is compared with; views into the compiled pattern.
  struct Forms {
    std::string_view primary;
    std::string_view variants[2];
    int variantCount = 0;
    bool wideData = false;  // the data are UTF-16LE text: a line break is 0D 00
  };

  explicit Searcher(const Forms& forms, const MatchOptions& options);
  Searcher(std::string_view primary, bool wideData, const MatchOptions& options);
  Searcher(std::string_view primary, std::string_view hiraganaVariant,
           std::string_view katakanaVariant, bool wideData, const MatchOptions& options);

  // The forms for a file with this lower-case extension (no dot): UTF-16LE for a .doc file with
  // a text content that is not all letters and digits and has a UTF-16 form.
  static Forms FormsForFile(const CompiledPattern& pattern, const MatchOptions& options,
                            std::string_view lowerExtension);
  static Searcher ForFile(const CompiledPattern& pattern, const MatchOptions& options,
                          std::string_view lowerExtension) {
    return Searcher(FormsForFile(pattern, options, lowerExtension), options);
  }
  // Built from exactly these forms and options.
  bool Holds(const Forms& forms, const MatchOptions& options) const;

  // The smallest s in [from, to) where a form matches; comparisons see data[0 .. size) only.
  std::optional<size_t> Find(const unsigned char* data, size_t size, size_t from, size_t to) const;

  // Finds candidates with plain byte tests only, as on a processor without vector support.
  void DisableVectorKernels() {
    kernel_ = nullptr;
    firstKernel_ = nullptr;
  }

  // The most data bytes one comparison can look at from its start: a position s is decided by
  // data[s .. s + MaxSpan()) (or by the end of the data).
  size_t MaxSpan() const { return maxSpan_; }

 private:
  struct ByteFilter {
    int groups = 0;  // (byte & mask) == value for any group; 0 means every byte passes
    std::array<unsigned char, 4> mask{};
    std::array<unsigned char, 4> value{};
    std::array<bool, 256> table{};  // the exact set, for the scalar tail
  };

  using KernelFn = size_t (*)(const unsigned char* data, size_t* pos, size_t lim,
                              std::ptrdiff_t off, const unsigned char* m0, const unsigned char* v0,
                              const unsigned char* m1, const unsigned char* v1);

  void Prepare();
  static ByteFilter MakeFilter(const std::array<bool, 256>& set);
  // Candidates s lie below this bound, so that every byte the filter tests is inside the data.
  size_t CandidateEnd(size_t size, size_t to) const;
  // The first s in [i, end) whose data[s + firstOffset_] passes first_, or SIZE_MAX.
  size_t NextFirst(const unsigned char* data, size_t i, size_t end) const;
  // The first s in [i, end) that passes the whole filter, or SIZE_MAX.
  size_t NextCandidate(const unsigned char* data, size_t i, size_t end) const;
  bool MatchesAt(const unsigned char* data, size_t size, size_t s) const;

  std::string primary_;
  std::string variants_[2];
  int variantCount_ = 0;
  bool wideData_ = false;
  MatchOptions options_;
  size_t maxSpan_ = 1;
  bool matchesEverywhere_ = false;  // an empty form
  // The candidate filter: data[s + firstOffset_] must pass first_ and, with a pair,
  // data[s + secondOffset_] must pass second_.
  ByteFilter first_;
  ByteFilter second_;
  size_t firstOffset_ = 0;
  size_t secondOffset_ = 1;
  bool hasPair_ = false;
  size_t fixedSpan_ = 0;            // every match covers exactly this many bytes (0: it varies)
  int singleByte_ = -1;             // first_ is this one byte: memchr finds candidates
  KernelFn kernel_ = nullptr;       // vector form of the filter, when the processor has one
  KernelFn firstKernel_ = nullptr;  // vector form of first_ alone
};

// One scanner per thread: it owns the reusable read buffer. Memory is bounded by the buffer,
// whatever the file size.
class Scanner {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{1} << 20;

  explicit Scanner(size_t blockSize = kDefaultBlockSize);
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
  // The same, for a file the walker has just seen as a regular file: the name is not looked up
  // once more before opening (the opened file is still checked, and O_NONBLOCK keeps a FIFO
  // put there meanwhile from blocking).
  std::optional<int64_t> ScanWalkedFile(const std::string& path, const CompiledPattern& pattern,
                                        const MatchOptions& options,
                                        const std::atomic<bool>* stop = nullptr) {
    return ScanPath(path, pattern, options, stop, false);
  }

  // Scans an open file descriptor's bytes from `start`, its current position, with a prepared
  // searcher; `rtf` searches the plain text of RTF instead. `sizeLimit` bounds the bytes read.
  // Offsets count from the start of the file (of the plain text, for RTF read from the start).
  std::optional<int64_t> ScanDescriptor(int fd, int64_t start, uint64_t sizeLimit,
                                        const Searcher& searcher, bool rtf,
                                        const std::atomic<bool>* stop);

  size_t BlockSize() const { return blockSize_; }

 private:
  struct Buffer;
  // `checkFirst`: look the name up before opening, so that a device or FIFO is never opened.
  std::optional<int64_t> ScanPath(const std::string& path, const CompiledPattern& pattern,
                                  const MatchOptions& options, const std::atomic<bool>* stop,
                                  bool checkFirst);
  // Makes room for `carry` bytes before an aligned block; returns the block's start.
  unsigned char* Reserve(size_t carry);

  size_t blockSize_;
  std::unique_ptr<Buffer> buffer_;
};

// The lower-case extension of the file name in `path` (the part after the last "." of the last
// path element), empty when there is none.
std::string LowerExtension(std::string_view path);

}  // namespace corvela
