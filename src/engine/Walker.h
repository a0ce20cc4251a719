// The folder walker: chooses the roots, walks each depth-first (a folder's files before its
// subfolders, entries in name-byte order), applies the attribute, name, size and date filters,
// and hands each file that passes to a sink. The lighter counting walk only counts files.
//
// Each folder (device and inode) is entered at most once per walk, however many links lead to
// it. The walk goes through folder descriptors, so its depth has no limit and paths of any
// length are reported whole; files are opened relative to their folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/SearchOptions.h"
#include "engine/WalkedFile.h"

namespace corvela {

// Where a search looks, as the folder browser gives it.
struct SearchRoots {
  std::vector<std::string> selected;  // full paths of the selected entries, in list order
  std::string currentFolder;          // the folder shown; empty while the drives are shown
  // When given: exactly these files, in this order, each scanned without a walk (a rescan of
  // the rows of a result set). The other fields are then not looked at.
  std::optional<std::vector<std::string>> files = std::nullopt;
};

// What the walk reads of the run's options, with the name filters in the file system's encoding.
struct WalkSettings {
  bool hidden = false;  // enter hidden entries (name begins with ".")
  bool system = false;  // enter system entries (FIFOs, sockets, devices, pseudo file systems)
  bool optionsApplied = false;
  bool contentEmpty = false;
  // Name filters in the file system's encoding (UTF-8): as typed, and ASCII lower-cased.
  std::vector<std::string> nameFilters;
  std::vector<std::string> nameFiltersLower;
  bool caseSensitive = false;
  bool excludeNames = false;
  std::optional<SizeLimit> size;
  std::optional<DateLimit> date;
  bool excludeDates = false;
  // Folders on these devices hold pseudo file systems and count as system entries.
  std::set<dev_t> pseudoDevices;
};

// The options' filters for the walker. Name filter texts are CP932; they are converted to the
// file system's encoding once here, so the walk compares name bytes with filter bytes.
WalkSettings MakeWalkSettings(const SearchOptions& options, std::set<dev_t> pseudoDevices = {});

// Some filter text occurs in the name (not the path), unless the filter is inverted.
bool NameFilterPasses(const WalkSettings& settings, std::string_view name, bool caseSensitive);

// The size filter: whether the file passes, and whether it is then listed without reading.
struct SizeVerdict {
  bool passes = true;
  bool listWithoutComparing = false;
};
SizeVerdict SizeFilter(const SizeLimit& limit, uint64_t size, bool listWithoutComparing);

// The date filter on a last-write time, compared in local time by whole days; `exclude`
// inverts it.
bool DateFilterPasses(const DateLimit& limit, bool exclude, time_t lastWrite);

// An empty path or an existing file unchanged; any other path with a trailing "/".
std::string FolderPrefix(const std::string& path);

// What a sink tells the walk to do next.
enum class WalkStep {
  Continue,
  SkipFolder,  // pass over the rest of this folder (its other files and all its subfolders)
  Quit,        // end the whole walk
};

// What the search walk reports, in walk order.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // A folder about to be entered (a root included); SkipFolder: it is not entered.
  virtual WalkStep EnterFolder(const std::string& /*folderPath*/) { return WalkStep::Continue; }
  virtual WalkStep AtFile(const std::string& fullPath) = 0;  // the current file
  virtual void Listed(const std::string& fullPath) = 0;      // a hit at 0, the file not read
  virtual void Candidate(const WalkedFile& file) = 0;        // to be scanned
  virtual void Examined() = 0;                               // one more file looked at
  // A folder that could not be opened or read to its end (`error` is the system's error
  // number). The windows pass these over; the command line names them.
  virtual void Unreadable(const std::string& /*path*/, int /*error*/) {}
};

using FolderId = std::pair<dev_t, ino_t>;

// How many folder descriptors each walk path may hold open (besides its root's) under a
// descriptor limit of `limit`, when `paths` walk at once (the threads of a count). Half of what
// the limit leaves beyond a fixed reserve (the standard streams, the program's own files) is
// kept for the scanners, their read-ahead and the files in flight; deeper folders are closed
// and opened again from the path when the walk comes back to them. At least 1, at most 64.
size_t FolderDescriptorsOnPath(uint64_t limit, unsigned paths);

// What a search run may hold open besides its walk path, under a descriptor limit of `limit`
// with `scanners` scanning threads: each scanner's file, and the rest of the half the walk path
// leaves shared between the folders its queued files keep open (at least 1, at most 256) and the
// files opened ahead of the scanners (at most 128; 0: no read-ahead).
struct InFlightDescriptors {
  size_t folders = 0;
  uint64_t filesAhead = 0;
};
InFlightDescriptors DescriptorsInFlight(uint64_t limit, unsigned scanners);

// The soft RLIMIT_NOFILE: the most descriptors this process may hold.
uint64_t SoftDescriptorLimit();

class Walker {
 public:
  Walker(const WalkSettings& settings, const std::atomic<bool>& stop);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Folders never entered (the roots of the other volumes during the walk of all drives).
  void SetSkippedFolders(std::set<FolderId> folders) { skipped_ = std::move(folders); }

  // Threads for the counting walks (one unless set, at most kMostCountThreads). A walk with a
  // sink always has one.
  void SetCountThreads(unsigned threads) {
    countThreads_ = threads == 0 ? 1 : threads < kMostCountThreads ? threads : kMostCountThreads;
  }
  // Each thread holds the descriptors of its path (see FolderDescriptorsOnPath): eight stay well
  // within the usual limit of 1024, and a walk of folders gains little from more.
  static constexpr unsigned kMostCountThreads = 8;

  void WalkFolder(const std::string& path, WalkSink& sink);
  uint64_t CountFolder(const std::string& path);
  // Several roots as one walk: a folder that one root has entered (a root given twice, or inside
  // another) is not entered again from the next. `onRoot` is told each root first.
  void WalkFolders(const std::vector<std::string>& roots, WalkSink& sink);
  uint64_t CountFolders(const std::vector<std::string>& roots,
                        const std::function<void(const std::string&)>& onRoot = {});

  // Walks (sink given) or counts (sink null) each drive's root in turn; each volume root once,
  // never entering another listed volume below it. `onDrive` is told each drive first.
  uint64_t WalkAllDrives(const std::vector<std::string>& drives, WalkSink* sink,
                         const std::function<void(const std::string&)>& onDrive = {});

  // The stop flag is set or a sink has answered Quit.
  bool Ended() const { return quit_ || stop_.load(std::memory_order_relaxed); }

 private:
  class Traversal;
  class Visits;
  uint64_t Traverse(const std::string& root, WalkSink* sink, Visits& visits);

  const WalkSettings& settings_;
  const std::atomic<bool>& stop_;
  uint64_t descriptorLimit_;  // the soft RLIMIT_NOFILE when the walker was made
  std::set<FolderId> skipped_;
  bool quit_ = false;
  unsigned countThreads_ = 1;
};

}  // namespace corvela
