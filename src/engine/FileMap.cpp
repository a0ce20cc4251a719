#include "engine/FileMap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it and the scan faults instead
#endif

namespace corvela {

namespace {

// The innermost scope of each thread: where the signal handler looks for the mapped range.
thread_local MapFaultScope* tScope = nullptr;

// The helper's steps: it keeps the page tables kAhead in front of the scan, populating kStep at
// a time and woken again when the scan has used half of it; when the scan has overtaken it (its
// own faults then set up the pages), it starts again kJump ahead of the scan rather than beside
// it, where both would wait on the same page-table locks. It unmaps in kUnmapStep pieces behind
// the scan: each unmap holds up the scan's faults for a moment, so few large ones. Should the
// helper get no processor for long, the scan itself unmaps once it is kMostBehind past the
// unmapped part, so the map never holds page tables for more than about that span (2 KiB per
// MiB). A file whose first page was not in memory has its pages asked for kReadAhead in front of
// the page tables (MADV_WILLNEED), so the disk is kept busy; in a warm file that advice only
// walks the page cache for nothing (about a tenth more time measured over 1 GiB).
constexpr uint64_t kStep = uint64_t{4} << 20;
constexpr uint64_t kAhead = uint64_t{32} << 20;
constexpr uint64_t kJump = uint64_t{8} << 20;
constexpr uint64_t kReadAhead = uint64_t{32} << 20;
constexpr uint64_t kUnmapStep = uint64_t{64} << 20;
constexpr uint64_t kMostBehind = uint64_t{256} << 20;

}  // namespace

MapFaultGuard::MapFaultGuard() {
  struct sigaction now {};
  if (::sigaction(SIGBUS, nullptr, &now) != 0) return;
  if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == &MapFaultGuard::OnFault) return;
  struct sigaction mine {};
  mine.sa_sigaction = &MapFaultGuard::OnFault;
  mine.sa_flags = SA_SIGINFO;
  sigemptyset(&mine.sa_mask);
  if (::sigaction(SIGBUS, &mine, &previous_) == 0) owner_ = true;
}

MapFaultGuard::~MapFaultGuard() {
  if (owner_) ::sigaction(SIGBUS, &previous_, nullptr);
}

bool MapFaultGuard::Installed() {
  struct sigaction now {};
  return ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
         now.sa_sigaction == &MapFaultGuard::OnFault;
}

void MapFaultGuard::OnFault(int signal, siginfo_t* info, void* /*context*/) {
  const auto* at = static_cast<const unsigned char*>(info->si_addr);
  // Only a fault the kernel raised for an access (si_code > 0) inside a guarded map is ours.
  for (MapFaultScope* s = tScope; info->si_code > 0 && s != nullptr; s = s->outer_) {
    if (at < s->begin_ || at >= s->end_) continue;
    const size_t intoPage = reinterpret_cast<uintptr_t>(at) & (uintptr_t{s->pageSize_} - 1);
    void* const page = static_cast<char*>(info->si_addr) - intoPage;
    // Zeros in the page's place: the access that faulted is made again and goes through; the
    // scan throws away what it found in this block and looks at the file's size.
    void* zeros =
        ::mmap(page, s->pageSize_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    const auto* first = static_cast<const unsigned char*>(page);
    const unsigned char* known = s->fault_.load(std::memory_order_relaxed);
    if (known == nullptr || first < known) s->fault_.store(first, std::memory_order_relaxed);
    return;
  }
  // Not ours: the program ends as it would without the guard (the access faults again).
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigemptyset(&original.sa_mask);
  ::sigaction(signal, &original, nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

MapFaultScope::MapFaultScope(const unsigned char* begin, const unsigned char* end)
    : begin_(begin),
      end_(end),
      pageSize_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))),
      outer_(tScope) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tScope = this;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

MapFaultScope::~MapFaultScope() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tScope = outer_;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

const unsigned char* MapFaultScope::TakeFault() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return fault_.exchange(nullptr, std::memory_order_relaxed);
}

MapHelper::~MapHelper() {
  for (Worker& w : workers_) {
    {
      std::lock_guard lock(w.mu);
      w.quit = true;
    }
    w.wake.notify_one();
    if (w.thread.joinable()) w.thread.join();
  }
}

bool MapHelper::Begin(FileMap* job) {
  for (int r = 0; r < kRoles; ++r) {
    Worker& w = workers_[r];
    {
      std::lock_guard lock(w.mu);
      w.job = job;
      w.wakeAt.store(0);
    }
    if (!w.thread.joinable()) {
      try {
        w.thread = std::thread([this, r] { Work(static_cast<Role>(r)); });
      } catch (const std::system_error&) {
        End(job);
        return false;
      } catch (const std::bad_alloc&) {
        End(job);
        return false;
      }
    }
    w.wake.notify_one();
  }
  return true;
}

void MapHelper::End(FileMap* job) {
  for (Worker& w : workers_) {
    std::lock_guard lock(w.mu);
    if (w.job == job) w.job = nullptr;
  }
}

void MapHelper::Passed(uint64_t at) {
  for (Worker& w : workers_) {
    if (w.asleep.load() && at >= w.wakeAt.load()) {
      std::lock_guard lock(w.mu);
      w.wake.notify_one();
    }
  }
}

void MapHelper::Work(Role role) {
  Worker& w = workers_[role];
  std::unique_lock lock(w.mu);
  while (!w.quit) {
    uint64_t wakeAt = UINT64_MAX;
    if (w.job != nullptr && (role == kPopulate ? w.job->Populate(wakeAt) : w.job->Unmap(wakeAt))) {
      continue;
    }
    // Nothing to do until the scan has passed wakeAt (or another map comes).
    FileMap* const job = w.job;
    w.wakeAt.store(wakeAt);
    w.asleep.store(true);
    w.wake.wait(lock, [&] {
      return w.quit || w.job != job || (job != nullptr && job->passed_.load() >= wakeAt);
    });
    w.asleep.store(false);
  }
}

std::unique_ptr<FileMap> FileMap::Open(int fd, uint64_t offset, uint64_t length,
                                       MapHelper& helper) {
  if (length == 0) return nullptr;
  std::unique_ptr<FileMap> map(new (std::nothrow) FileMap(helper));
  if (!map) return nullptr;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) map->pageSize_ = static_cast<size_t>(page);
  map->mapOffset_ = offset / map->pageSize_ * map->pageSize_;
  const uint64_t span = offset + length - map->mapOffset_;
  if (span > SIZE_MAX) return nullptr;
  void* m = ::mmap(nullptr, static_cast<size_t>(span), PROT_READ, MAP_SHARED, fd,
                   static_cast<off_t>(map->mapOffset_));
  if (m == MAP_FAILED) return nullptr;
  map->map_ = static_cast<unsigned char*>(m);
  map->mapLength_ = static_cast<size_t>(span);
  ::madvise(m, map->mapLength_, MADV_SEQUENTIAL);
  unsigned char state = 1;
  map->cold_ = ::mincore(m, 1, &state) == 0 && (state & 1) == 0;
  map->passed_.store(offset);
  map->unmapped_ = map->mapOffset_;
  map->unmappedSeen_.store(map->mapOffset_);
  map->populated_ = map->mapOffset_;
  map->asked_ = map->mapOffset_;
  if (!helper.Begin(map.get())) return nullptr;  // the destructor unmaps
  return map;
}

FileMap::~FileMap() {
  if (map_ == nullptr) return;
  helper_.End(this);
  const uint64_t end = mapOffset_ + mapLength_;
  if (unmapped_ < end) ::munmap(map_ + (unmapped_ - mapOffset_), end - unmapped_);
}

void FileMap::Passed(uint64_t at) {
  passed_.store(at);
  helper_.Passed(at);
  std::mutex& unmapping = helper_.workers_[MapHelper::kUnmap].mu;
  if (at - std::min(at, unmappedSeen_.load(std::memory_order_relaxed)) > kMostBehind &&
      unmapping.try_lock()) {
    UnmapBefore(at);
    unmapping.unlock();
  }
}

void FileMap::UnmapBefore(uint64_t at) {
  const uint64_t to = std::min(at / pageSize_ * pageSize_, mapOffset_ + mapLength_);
  if (to <= unmapped_) return;
  ::munmap(map_ + (unmapped_ - mapOffset_), to - unmapped_);
  unmapped_ = to;
  unmappedSeen_.store(to, std::memory_order_relaxed);
}

bool FileMap::Populate(uint64_t& wakeAt) {
  const uint64_t end = mapOffset_ + mapLength_;
  const uint64_t at = passed_.load();
  if (populated_ < at) populated_ = std::min(end, (at + kJump) / pageSize_ * pageSize_);
  if (!populate_ || populated_ >= end) return false;  // wakeAt stays: only a new map wakes it
  if (populated_ >= at + kAhead) {
    // More once the scan has used half the pages set up.
    wakeAt = populated_ - kAhead / 2;
    return false;
  }
  const uint64_t n = std::min(kStep, end - populated_);
  const uint64_t further = std::min(end, populated_ + n + kReadAhead);
  if (cold_ && further > asked_) {
    const uint64_t from = std::max(asked_, populated_);
    ::madvise(map_ + (from - mapOffset_), further - from, MADV_WILLNEED);
    asked_ = further;
  }
  // Fails past a file's shrunk end (the scan's fault tells it) and on kernels without it.
  if (::madvise(map_ + (populated_ - mapOffset_), n, MADV_POPULATE_READ) != 0 && errno != EINTR &&
      errno != EAGAIN) {
    populate_ = false;
  }
  populated_ += n;
  return true;
}

bool FileMap::Unmap(uint64_t& wakeAt) {
  const uint64_t at = passed_.load();
  if (at >= unmapped_ + kUnmapStep) {
    UnmapBefore(at);
    return true;
  }
  wakeAt = unmapped_ + kUnmapStep;
  return false;
}

}  // namespace corvela
