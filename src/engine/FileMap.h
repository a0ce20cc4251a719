// A large regular file's bytes read in place through a memory map instead of copied by `read`,
// and the guard that keeps a file shrinking under the map from ending the program.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace corvela {

// A touch of a mapped page past the file's end raises SIGBUS. While a guard lives, such a fault
// inside a range a thread has opened a MapFaultScope for does not end the program: the page is
// replaced by zeros, the scope records the fault, and the scan that reads there re-checks the
// file's size and uses only the bytes below the fault. Any other SIGBUS keeps its default action.
// The program's entry point owns the one guard; scanners map files only while a guard is
// installed (without it they read).
class MapFaultGuard {
 public:
  MapFaultGuard();
  ~MapFaultGuard();
  MapFaultGuard(const MapFaultGuard&) = delete;
  MapFaultGuard& operator=(const MapFaultGuard&) = delete;

  // Whether this process's SIGBUS handler is the guard's.
  static bool Installed();

 private:
  static void OnFault(int signal, siginfo_t* info, void* context);

  bool owner_ = false;  // a second guard while one lives changes nothing
  struct sigaction previous_ {};
};

// The calling thread's mapped range while it scans there. Scopes nest (the inner one counts).
class MapFaultScope {
 public:
  MapFaultScope(const unsigned char* begin, const unsigned char* end);
  ~MapFaultScope();
  MapFaultScope(const MapFaultScope&) = delete;
  MapFaultScope& operator=(const MapFaultScope&) = delete;

  // The lowest address a fault was met at since the last call, or null; clears it.
  const unsigned char* TakeFault();

 private:
  friend class MapFaultGuard;

  const unsigned char* begin_;
  const unsigned char* end_;
  size_t pageSize_;
  std::atomic<const unsigned char*> fault_{nullptr};
  MapFaultScope* outer_;
};

class FileMap;

// The threads that work beside a mapped scan: one asks for the next pages (MADV_WILLNEED) and
// sets up their page tables (MADV_POPULATE_READ), the other unmaps what the scan has passed. On
// this kind of machine that work costs as much as the copy a read makes (under load, more than
// the search itself), so it is shared out and the scan is left with the search. One pair per
// scanner, started at its first mapped file and kept for the next ones (threads per file would
// cost a start and a join each).
class MapHelper {
 public:
  MapHelper() = default;
  ~MapHelper();
  MapHelper(const MapHelper&) = delete;
  MapHelper& operator=(const MapHelper&) = delete;

 private:
  friend class FileMap;
  enum Role { kPopulate, kUnmap, kRoles };
  struct Worker {
    std::mutex mu;  // held while the thread works on the job's map
    std::condition_variable wake;
    FileMap* job = nullptr;           // guarded by mu
    bool quit = false;                // guarded by mu
    std::atomic<uint64_t> wakeAt{0};  // asleep until the scan has passed this file offset
    std::atomic<bool> asleep{false};
    std::thread thread;
  };
  // Makes `job` the map worked on; false when the threads cannot start.
  bool Begin(FileMap* job);
  // Ends the work on `job`: once this returns, no thread touches its map any more.
  void End(FileMap* job);
  // Wakes a worker that waits for the scan to pass `at`.
  void Passed(uint64_t at);
  void Work(Role role);

  Worker workers_[kRoles];
};

// File offsets [offset, offset + length) of an open regular file, mapped read-only, worked on
// by a MapHelper so that the memory the map holds stays bounded whatever the file's size.
class FileMap {
 public:
  // Null when the range cannot be mapped or the helper cannot run: read it instead.
  static std::unique_ptr<FileMap> Open(int fd, uint64_t offset, uint64_t length, MapHelper& helper);
  ~FileMap();
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;

  // The byte at file offset `at` (from `offset` up to offset + length).
  const unsigned char* At(uint64_t at) const { return map_ + (at - mapOffset_); }
  const unsigned char* Begin() const { return map_; }
  const unsigned char* End() const { return map_ + mapLength_; }
  // The file offset of a mapped address.
  uint64_t OffsetOf(const unsigned char* p) const {
    return mapOffset_ + static_cast<uint64_t>(p - map_);
  }
  // The scan reads nothing before file offset `at` any more.
  void Passed(uint64_t at);
  // Whether the first page was not in memory when the file was mapped.
  bool Cold() const { return cold_; }

 private:
  friend class MapHelper;
  explicit FileMap(MapHelper& helper) : helper_(helper) {}
  // One piece of a worker's work, with its lock held; false when there is none, and then
  // `wakeAt` is the file offset the scan must pass for more.
  bool Populate(uint64_t& wakeAt);
  bool Unmap(uint64_t& wakeAt);
  // Unmaps what lies wholly before `at` (the unmapping worker's lock held).
  void UnmapBefore(uint64_t at);

  MapHelper& helper_;
  unsigned char* map_ = nullptr;
  uint64_t mapOffset_ = 0;  // the file offset of map_[0]: `offset` rounded down to a page
  size_t mapLength_ = 0;
  size_t pageSize_ = 4096;
  std::atomic<uint64_t> passed_{0};        // file offset
  uint64_t unmapped_ = 0;                  // unmapping lock: everything before it is unmapped
  std::atomic<uint64_t> unmappedSeen_{0};  // unmapped_, for a look without the lock
  // The populating worker's own, under its lock:
  uint64_t populated_ = 0;  // page tables are set up (or were tried) before this
  uint64_t asked_ = 0;      // the pages before this were asked for
  bool populate_ = true;    // populating works here
  bool cold_ = false;       // set at the start: the first page was not in memory
};

}  // namespace corvela
