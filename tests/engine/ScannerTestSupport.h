// Fixtures shared by the matcher and scanner tests: data between inaccessible pages, temporary
// files, and option sets.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/Scanner.h"
#include "engine/SplitScan.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

// Bytes placed against an inaccessible page: after them (a read at or past the end faults) or,
// with `atFront`, before them (a read before the first byte faults).
class GuardedBytes {
 public:
  explicit GuardedBytes(std::string_view bytes, bool atFront = false) : size_(bytes.size()) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (size_ + page - 1) / page + 2;
    base_ = static_cast<unsigned char*>(
        mmap(nullptr, pages_ * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_, page, PROT_NONE);
    unsigned char* const after = base_ + (pages_ - 1) * page;
    mprotect(after, page, PROT_NONE);
    data_ = atFront ? base_ + page : after - size_;
    if (size_ > 0) std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardedBytes() { munmap(base_, pages_ * static_cast<size_t>(sysconf(_SC_PAGESIZE))); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* base_ = nullptr;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t pages_ = 0;
};

// A content compiled as the Start button compiles it, with the options a run with these boxes
// compares with; nullopt when it does not compile.
struct CompiledSearch {
  CompiledPattern pattern;
  MatchOptions options;
};
inline std::optional<CompiledSearch> CompileAsRun(std::string_view content,
                                                  const OptionBoxes& boxes,
                                                  std::string_view nameBox = "") {
  CompiledSearch c;
  if (!CompileSearchContent(content, nameBox, boxes, ConverterState{}, c.pattern).ok()) {
    return std::nullopt;
  }
  SearchOptions search;
  search.boxes = boxes;
  c.options = MakeMatchOptions(c.pattern, search);
  return c;
}

// Options as a run would make them: the options box and the boxes named.
inline MatchOptions Options(bool optionsApplied, bool caseSensitive, bool widthsApart,
                            bool skipBreaks, bool byteList = false, bool variantsBuilt = false) {
  MatchOptions o;
  o.optionsApplied = optionsApplied;
  o.caseSensitive = caseSensitive;
  o.distinguishWidthKana = widthsApart;
  o.skipLineBreaks = skipBreaks;
  o.byteListMode = byteList;
  o.variantsBuilt = variantsBuilt;
  return o;
}

// The parts joined (a literal + std::string&& trips a false -Wrestrict at -O3 with GCC 12).
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Bytes from hexadecimal text: Hex("82 A0 41").
inline std::string Hex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    ++i;
  }
  return out;
}

// Threads that take the pieces of every file offered to them, as a run's idle threads do. How
// many pieces they take before the owner does depends on the moment: the results must not.
class PieceHelpers : public ScanHelp {
 public:
  explicit PieceHelpers(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~PieceHelpers() override {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  PieceHelpers(const PieceHelpers&) = delete;
  PieceHelpers& operator=(const PieceHelpers&) = delete;

  bool Offer(SplitScan& scan) override {
    {
      std::lock_guard lock(mu_);
      scan_ = &scan;
      ++offers_;
    }
    wake_.notify_all();
    return true;
  }
  void Withdraw(SplitScan& scan) override {
    std::unique_lock lock(mu_);
    if (scan_ == &scan) scan_ = nullptr;
    wake_.wait(lock, [this] { return users_ == 0; });
  }
  // Files offered so far.
  unsigned Offers() {
    std::lock_guard lock(mu_);
    return offers_;
  }

 private:
  void Work() {
    std::vector<unsigned char> room;
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || (scan_ != nullptr && scan_->Untaken()); });
      if (quit_) return;
      SplitScan* scan = scan_;
      ++users_;
      lock.unlock();
      room.resize(std::max(room.size(), scan->RoomBytes()));
      while (scan->ScanNext(room.data())) {
      }
      lock.lock();
      --users_;
      wake_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  SplitScan* scan_ = nullptr;
  unsigned users_ = 0;
  unsigned offers_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// A scanner that cuts every file of at least `minBytes` into pieces of `pieceBytes` for `help`.
inline std::unique_ptr<Scanner> SplittingScanner(size_t block, uint64_t pieceBytes, ScanHelp& help,
                                                 uint64_t minBytes = 1) {
  auto scanner = std::make_unique<Scanner>(block);
  scanner->SetSplitPolicy({minBytes, pieceBytes});
  scanner->SetScanHelp(&help);
  return scanner;
}

}  // namespace corvela::testing_support
