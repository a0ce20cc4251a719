#include "engine/SearchRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <system_error>

#include "engine/Scanner.h"
#include "engine/SplitScan.h"
#include "engine/Volumes.h"

// Built with ThreadSanitizer (GCC's macro, or clang's feature test).
#if defined(__SANITIZE_THREAD__)
#define CORVELA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVELA_UNDER_TSAN 1
#endif
#endif
#ifndef CORVELA_UNDER_TSAN
#define CORVELA_UNDER_TSAN 0
#endif

namespace corvela {

namespace {

std::vector<std::string> DrivesOf(const std::function<std::vector<std::string>()>& listDrives) {
  return listDrives ? listDrives() : ListDrives();
}

// The descriptor numbers a search run's table is grown to before its threads start: above what
// the walk paths, the folders and files in flight and the scanners hold together.
constexpr uint64_t kDescriptorTableRoom = 1024;

// The system grows a process's descriptor table in doubling steps as higher numbers are opened,
// and in a process of several threads each step waits for a grace period of the kernel (tens of
// milliseconds on a busy machine) while every thread that opens a file waits with it: every
// scanner of a run stood still that long, up to three times. Asked for here, on the thread that
// starts the run and before its threads exist, the table grows once (at no wait where this
// thread is the process's only one) and never shrinks.
void GrowDescriptorTable() {
  const uint64_t top = std::min(SoftDescriptorLimit(), kDescriptorTableRoom);
  if (top < 2) return;
  const int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  const int high = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(top - 1));
  if (high >= 0) ::close(high);
  ::close(any);
}

}  // namespace

uint64_t CountTargets(const SearchRoots& roots, const WalkSettings& settings,
                      const std::atomic<bool>& stop, unsigned threads,
                      const std::function<std::vector<std::string>()>& listDrives,
                      const std::function<void(const std::string&)>& onLocation) {
  if (roots.files) return roots.files->size();
  Walker walker(settings, stop);
  walker.SetCountThreads(threads);
  uint64_t total = 0;
  if (!roots.selected.empty()) {
    total = walker.CountFolders(roots.selected, onLocation);
  } else if (roots.currentFolder.empty()) {
    total = walker.WalkAllDrives(DrivesOf(listDrives), nullptr, onLocation);
  } else {
    if (onLocation) onLocation(roots.currentFolder);
    total = walker.CountFolder(roots.currentFolder);
  }
  return total;
}

void RunSearch(const SearchRoots& roots, const WalkSettings& settings,
               const std::atomic<bool>& stop,
               const std::function<std::vector<std::string>()>& listDrives, WalkSink& sink) {
  if (roots.files) {
    // Each listed file is opened by its full path, as named; the scanner looks it up first.
    WalkedFile listed;
    listed.viaLink = true;
    for (const std::string& file : *roots.files) {
      if (stop.load() || sink.AtFile(file) == WalkStep::Quit) break;
      sink.Examined();
      listed.path = file;
      const size_t slash = file.rfind('/');
      listed.nameAt = slash == std::string::npos ? 0 : slash + 1;
      sink.Candidate(listed);
    }
    return;
  }
  Walker walker(settings, stop);
  if (!roots.selected.empty()) {
    walker.WalkFolders(roots.selected, sink);
  } else if (roots.currentFolder.empty()) {
    walker.WalkAllDrives(DrivesOf(listDrives), &sink);
  } else {
    walker.WalkFolder(roots.currentFolder, sink);
  }
}

// Candidates travel to the scanning threads in batches, in walk order; the outcomes are handed
// over strictly in that order. Nothing is locked per file: the walker fills a batch alone and
// publishes it with one atomic store, the scanners take its files one at a time with an atomic
// increment (so a batch of one huge file and many tiny ones still feeds every scanner), and the
// thread that finishes a batch's last file commits every finished batch at the head of the ring.
// A thread sleeps only when there is nothing to do: a scanner when no published file is left, the
// walker when the ring is full (it waits until half has drained). A lock is then taken once per
// sleep or wake, never per file.
//
// The ring bounds the files in flight, so memory does not grow with the tree. A candidate keeps
// its folder open until it is scanned; the folders in flight are bounded too, by what the
// descriptor limit leaves (DescriptorsInFlight), so a tree of many small folders cannot use up
// the descriptors.
//
// Four more threads read ahead of the scanners: they open the next files and ask the system to
// fetch their first bytes (POSIX_FADV_WILLNEED), so that a disk with a cold cache has many reads
// in flight while the scanners search what has arrived. The scanners then read from the
// descriptors opened there. The read-ahead stays a bounded number of files and bytes ahead, and
// works only while files come from the disk: a scan that found its file's first bytes missing
// from memory wakes it for the next kColdWindow files; from a warm cache it sleeps throughout.
//
// A scanner with a large file offers its pieces (ScanHelp): a scanner with nothing to take scans
// them before it sleeps, and no scanner ends while another may still offer some.
class SearchRun::Pipeline : private ScanHelp {
 public:
  // An open waits for the disk too (its inode): with a cold cache, four threads keep that many
  // more requests in flight, which brings a default search to the read floor of many readers.
  static constexpr unsigned kReadAheadThreads = 4;
  static constexpr uint64_t kKiBAhead = uint64_t{64} << 10;
  static constexpr uint64_t kBytesAheadPerFile = uint64_t{4} << 20;
  static constexpr uint64_t kColdWindow = 1024;  // files
  // A batch: enough files that the hand-over costs little per file, few enough that the files
  // in flight stay close to the walk. Its path bytes are bounded too.
  static constexpr uint32_t kBatchFiles = 64;
  static constexpr size_t kBatchPathBytes = size_t{64} << 10;
  // The first batch is published early, at this many files, when scanners wait for it. Later
  // batches are not: where the walk is slower than the scanners (many small folders), small
  // batches would wake a sleeping scanner for every few files.
  static constexpr uint32_t kEarlyFiles = 16;

  // Starts up to `threads` scanning threads; those that cannot be started are done without,
  // and so is the read-ahead, which only helps them. `depth`: files in flight at most.
  Pipeline(SearchRun& run, unsigned threads, size_t depth, bool readAhead)
      : run_(run),
        inFlight_(DescriptorsInFlight(SoftDescriptorLimit(), threads)),
        depth_(std::max<size_t>(1, depth)),
        batchFiles_(static_cast<uint32_t>(std::clamp<size_t>(depth_ / 8, 1, kBatchFiles))),
        // Room for batches published before they are full too (the first one, and those cut short
        // by the bound on the folders), so that `depth` files can be in flight.
        ringSize_(depth_ / std::min(batchFiles_, kEarlyFiles) + 2),
        entries_(std::make_unique<Entry[]>(depth_)),
        ring_(std::make_unique<Batch[]>(ringSize_)) {
    offered_.reserve(threads);
    for (unsigned i = 0; i < threads && Start([this] { Work(); }); ++i) ++scanners_;
    // Under a low descriptor limit there is no room to open files ahead.
    readAhead = readAhead && inFlight_.filesAhead >= 2;
    for (unsigned i = 0; scanners_ > 0 && readAhead && i < kReadAheadThreads; ++i) {
      if (!Start([this] { ReadAhead(); })) break;
    }
  }
  ~Pipeline() override { Close(); }

  // False when not one scanning thread could be started.
  bool Running() const { return scanners_ > 0; }

  // A walked file to scan.
  void Submit(const WalkedFile& file) {
    const bool newFolder = file.folder != lastFolder_;
    Entry& e = NextEntry(newFolder);
    e.file.path.assign(file.path);
    e.file.nameAt = file.nameAt;
    e.file.folder = file.folder;
    e.file.viaLink = file.viaLink;
    e.file.opened = -1;
    e.file.help = this;
    e.kind = Kind::Scan;
    if (newFolder) lastFolder_ = file.folder;
    Added(e, newFolder);
  }
  // A walked file listed at offset 0 without reading.
  void SubmitListed(const std::string& path) {
    SubmitDone(path, 0, 0);
    run_.filesDone_.fetch_add(1, std::memory_order_relaxed);
    run_.Tell();
  }
  // A folder the walk could not read, reported in its place in the walk.
  void SubmitProblem(const std::string& path, int error) { SubmitDone(path, std::nullopt, error); }

  // Lets the threads finish every file, commits the rest and joins them.
  void Close() {
    if (filling_ != nullptr && filling_->count > 0) Publish();
    {
      std::lock_guard lock(mu_);
      closing_.store(true);
    }
    work_.notify_all();
    { std::lock_guard lock(aheadMu_); }
    ahead_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  enum class Kind : uint8_t { Scan, Listed, Problem };

  // A file's descriptor opened ahead, as one word that the read-ahead and the scanner hand
  // between them: the file's number in the walk (so that a late read-ahead never hands a
  // descriptor to a file that has taken the entry since), the KiB asked for, and the state or
  // descriptor.
  enum : uint64_t { kNone = 0, kCopying = 1, kOpening = 2, kTaken = 3, kFirstFd = 4 };
  static uint64_t Pack(uint64_t seq, uint64_t kib, uint64_t state) {
    return (seq & 0xFFFFFF) << 40 | (kib & 0xFFFF) << 24 | (state & 0xFFFFFF);
  }
  static uint64_t StateOf(uint64_t word) { return word & 0xFFFFFF; }
  static uint64_t KiBOf(uint64_t word) { return (word >> 24) & 0xFFFF; }

  struct Entry {
    WalkedFile file;
    Kind kind = Kind::Scan;
    bool newFolder = false;  // the first file in flight of its folder
    bool cut = false;        // the scan ended early because of the stop
    std::optional<int64_t> offset;
    TextForm form = TextForm::Cp932;
    int error = 0;
    std::atomic<uint64_t> opened{0};  // see Pack
  };

  // The walker fills a batch alone; once published, its entries belong to the scanners that
  // take them, and after its last file the committer alone reads it.
  struct Batch {
    std::atomic<uint64_t> first{0};  // the number of its first file (entries are in a ring)
    uint32_t count = 0;              // written by the walker before publishing
    size_t pathBytes = 0;            // the walker's
    uint32_t newFolders = 0;         // read by the committer
    // seq << 16 | count << 8 | next file for a scanner; a stale seq: the batch has moved on.
    std::atomic<uint64_t> claim{0};
    std::atomic<uint64_t> ahead{0};  // seq << 16 | next file for the read-ahead
    std::atomic<uint32_t> done{0};
    std::atomic<bool> complete{false};
  };
  static uint64_t ClaimWord(uint64_t seq, uint32_t count, uint32_t next) {
    return seq << 16 | uint64_t{count} << 8 | next;
  }

  Batch& Slot(uint64_t seq) { return ring_[seq % ringSize_]; }
  Entry& EntryAt(uint64_t number) { return entries_[number % depth_]; }

  // False when the system has no thread to give.
  template <class Body>
  bool Start(Body body) {
    try {
      threads_.emplace_back(std::move(body));
      return true;
    } catch (const std::exception&) {  // no thread, or no memory for one
      return false;
    }
  }

  // ---- the walker's side ----

  // The entry of the next file; waits while the files, the folders or the batches in flight
  // are at their bound (publishing the part of a batch filled so far first, so that it can
  // drain).
  Entry& NextEntry(bool newFolder) {
    const bool full = filesAdded_ - filesCommitted_.load() >= depth_ ||
                      (newFolder && foldersInFlight_.load() >= inFlight_.folders);
    if (full && filling_ != nullptr) Publish();
    if (filling_ == nullptr) {
      WaitForRoom();
      filling_ = &Slot(produced_);
      filling_->first.store(filesAdded_, std::memory_order_relaxed);
      filling_->count = 0;
      filling_->pathBytes = 0;
      filling_->newFolders = 0;
    }
    Entry& e = EntryAt(filesAdded_);
    e.newFolder = false;
    e.cut = false;
    e.offset.reset();
    e.form = TextForm::Cp932;
    e.error = 0;
    return e;
  }

  void Added(Entry& e, bool newFolder) {
    Batch& b = *filling_;
    e.newFolder = newFolder;
    if (newFolder) {
      ++b.newFolders;
      foldersInFlight_.fetch_add(1);
    }
    // A file listed without reading, or a problem, is never opened ahead.
    e.opened.store(Pack(filesAdded_, 0, e.kind == Kind::Scan ? kNone : kTaken),
                   std::memory_order_relaxed);
    ++filesAdded_;
    ++b.count;
    b.pathBytes += e.file.path.size();
    if (b.count == batchFiles_ || b.pathBytes >= kBatchPathBytes ||
        (produced_ == 0 && b.count >= kEarlyFiles && idle_.load(std::memory_order_relaxed) > 0)) {
      Publish();
    }
  }

  void SubmitDone(const std::string& path, std::optional<int64_t> offset, int error) {
    Entry& e = NextEntry(false);
    e.file.path.assign(path);
    e.file.folder.reset();
    e.file.opened = -1;
    e.file.help = nullptr;
    e.kind = offset ? Kind::Listed : Kind::Problem;
    e.offset = offset;
    e.error = error;
    Added(e, false);
  }

  void Publish() {
    Batch& b = *filling_;
    b.done.store(0, std::memory_order_relaxed);
    b.complete.store(false, std::memory_order_relaxed);
    b.ahead.store(produced_ << 16, std::memory_order_relaxed);
    b.claim.store(ClaimWord(produced_, b.count, 0), std::memory_order_release);
    filesPublished_.store(filesAdded_);
    published_.store(++produced_);
    filling_ = nullptr;
    // Who sleeps has said so before it looked for work (both orders are sequentially
    // consistent), so a scanner either sees this batch or is woken for it.
    if (idle_.load() > 0) {
      std::lock_guard lock(mu_);
      work_.notify_one();
    }
    if (aheadWaiting_.load() > 0 && coldUntil_.load() > b.first.load()) WakeAhead();
  }

  // Everything is published. Below every bound: goes on at once; else waits until half has
  // drained, so that the walker is not woken for every batch.
  void WaitForRoom() {
    if (produced_ - committed_.load() < ringSize_ &&
        filesAdded_ - filesCommitted_.load() < depth_ &&
        foldersInFlight_.load() < inFlight_.folders) {
      return;
    }
    std::unique_lock lock(mu_);
    walkerWaiting_.store(true);
    space_.wait(lock, [this] { return HalfDrained(); });
    walkerWaiting_.store(false);
  }

  bool HalfDrained() const {
    return published_.load() - committed_.load() <= ringSize_ / 2 &&
           filesPublished_.load() - filesCommitted_.load() <= depth_ / 2 &&
           foldersInFlight_.load() <= inFlight_.folders / 2;
  }

  // ---- the scanners' side ----

  struct Claimed {
    uint64_t seq = 0;
    uint32_t index = 0;
    uint32_t count = 0;
  };

  // Takes the next file no scanner has taken; false when every published file is taken.
  bool Claim(Claimed& c) {
    const uint64_t end = published_.load(std::memory_order_acquire);
    for (uint64_t seq = claimFrom_.load(std::memory_order_acquire); seq < end; ++seq) {
      Batch& b = Slot(seq);
      uint64_t word = b.claim.load(std::memory_order_acquire);
      while ((word >> 16) == seq && (word & 0xFF) < ((word >> 8) & 0xFF)) {
        if (b.claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) {
          c = {seq, static_cast<uint32_t>(word & 0xFF), static_cast<uint32_t>((word >> 8) & 0xFF)};
          return true;
        }
      }
      // Every file of this batch and of those before it is taken: later looks start after it.
      uint64_t from = claimFrom_.load(std::memory_order_relaxed);
      while (from < seq + 1 && !claimFrom_.compare_exchange_weak(from, seq + 1)) {
      }
    }
    return false;
  }

  bool AnythingToClaim() {
    const uint64_t end = published_.load();
    for (uint64_t seq = claimFrom_.load(); seq < end; ++seq) {
      const uint64_t word = Slot(seq).claim.load(std::memory_order_acquire);
      if ((word >> 16) == seq && (word & 0xFF) < ((word >> 8) & 0xFF)) return true;
    }
    return false;
  }

  void Work() {
    ScanFunction scan;
    try {
      scan = run_.factory_();
    } catch (const std::bad_alloc&) {
      // This thread has no scanner: what it takes cannot be read, and the stop that follows
      // the first such file ends the run soon.
      scan = [](const WalkedFile&, const std::atomic<bool>&) {
        return ScanOutcome{std::nullopt, ENOMEM};
      };
    }
    Claimed c;
    std::vector<unsigned char> room;  // for pieces of others' files
    for (;;) {
      if (!Claim(c)) {
        if (Help(room)) continue;
        std::unique_lock lock(mu_);
        idle_.fetch_add(1);
        work_.wait(lock, [this] { return Over() || AnythingToClaim() || HelpWanted(); });
        idle_.fetch_sub(1);
        if (Over()) {
          // Nothing will be left to read ahead either.
          lock.unlock();
          WakeAhead();
          return;
        }
        continue;
      }
      scanning_.fetch_add(1);
      Batch& b = Slot(c.seq);
      // Taken: the batch stays until this file is done, so its first number holds.
      const uint64_t number = b.first.load(std::memory_order_relaxed) + c.index;
      Entry& e = EntryAt(number);
      UniqueFd openedAhead(TakeOpened(e, number));
      if (e.kind == Kind::Scan) {
        if (run_.stop_.load(std::memory_order_relaxed)) {
          e.cut = true;  // the stop reaches this thread at its next file
        } else {
          e.file.opened = openedAhead.Get();
          const ScanOutcome outcome = ScanCaught(scan, e.file);
          run_.filesDone_.fetch_add(1, std::memory_order_relaxed);
          run_.Tell();
          e.offset = outcome.offset;
          e.form = outcome.form;
          e.error = outcome.error;
          e.cut = !outcome.offset && run_.stop_.load();
          if (outcome.fromDisk) SawDisk(number);
        }
        e.file.folder.reset();  // its folder is closed here once no other file needs it
        e.file.opened = -1;
        openedAhead.Reset();
      }
      if (b.done.fetch_add(1, std::memory_order_acq_rel) + 1 == c.count) {
        b.complete.store(true, std::memory_order_release);
        Commit();
      }
      // The last scan of a closing run lets the scanners waiting for pieces of it end.
      if (scanning_.fetch_sub(1) == 1 && closing_.load() && idle_.load() > 0) {
        std::lock_guard lock(mu_);
        work_.notify_all();
      }
    }
  }

  // Every file is taken and scanned: no more pieces can come.
  bool Over() { return closing_.load() && !AnythingToClaim() && scanning_.load() == 0; }

  // ---- pieces of large files ----

  bool Offer(SplitScan& scan) override {
    {
      std::lock_guard lock(helpMu_);
      if (offered_.size() == offered_.capacity()) return false;  // never allocates
      offered_.push_back({&scan, 0});
      offeredCount_.fetch_add(1);
    }
    if (idle_.load() > 0) {
      std::lock_guard lock(mu_);
      work_.notify_all();
    }
    return true;
  }

  void Withdraw(SplitScan& scan) override {
    std::unique_lock lock(helpMu_);
    // Looked up again after each wait: another scan's withdrawal may have moved it.
    auto mine = [&] {
      return std::find_if(offered_.begin(), offered_.end(),
                          [&](const Offered& o) { return o.scan == &scan; });
    };
    helpLeft_.wait(lock, [&] { return mine() == offered_.end() || mine()->users == 0; });
    const auto it = mine();
    if (it == offered_.end()) return;
    offered_.erase(it);
    offeredCount_.fetch_sub(1);
  }

  // Whether an offered file has pieces no thread has taken.
  bool HelpWanted() {
    if (offeredCount_.load() == 0) return false;
    std::lock_guard lock(helpMu_);
    return std::any_of(offered_.begin(), offered_.end(),
                       [](const Offered& o) { return o.scan->Untaken(); });
  }

  // Scans pieces of the first offered file that has some left (the earliest in the walk, whose
  // outcome the others wait for); false when there were none.
  bool Help(std::vector<unsigned char>& room) {
    if (offeredCount_.load() == 0) return false;
    SplitScan* scan = nullptr;
    {
      std::lock_guard lock(helpMu_);
      for (Offered& o : offered_) {
        if (o.scan->Untaken()) {
          ++o.users;
          scan = o.scan;
          break;
        }
      }
    }
    if (scan == nullptr) return false;
    bool scanned = false;
    try {
      if (room.size() < scan->RoomBytes()) room.resize(scan->RoomBytes());
      while (scan->ScanNext(room.data())) scanned = true;
    } catch (const std::bad_alloc&) {
      // No room for a piece here: its owner scans them.
    }
    {
      std::lock_guard lock(helpMu_);
      for (Offered& o : offered_) {
        if (o.scan == scan) --o.users;
      }
    }
    helpLeft_.notify_all();
    return scanned;
  }

  ScanOutcome ScanCaught(const ScanFunction& scan, const WalkedFile& file) {
    try {
      return scan(file, run_.stop_);
    } catch (const std::bad_alloc&) {
      return {std::nullopt, ENOMEM};
    }
  }

  // The descriptor the read-ahead opened for this file, or -1; from now on it hands none over.
  int TakeOpened(Entry& e, uint64_t number) {
    uint64_t word = e.opened.load(std::memory_order_acquire);
    for (;;) {
      if (StateOf(word) == kTaken) return -1;
      if (StateOf(word) == kCopying) {
        // The read-ahead is copying the name, which takes a moment.
        std::this_thread::yield();
        word = e.opened.load(std::memory_order_acquire);
        continue;
      }
      if (e.opened.compare_exchange_weak(word, Pack(number, 0, kTaken),
                                         std::memory_order_acq_rel)) {
        break;
      }
    }
    if (StateOf(word) < kFirstFd) return -1;
    const uint64_t files = filesAhead_.fetch_sub(1) - 1;
    const uint64_t kib = KiBOf(word);
    const uint64_t kibLeft = kibAhead_.fetch_sub(kib) - kib;
    // The waiting read-ahead goes on once half its room is free: woken when this file frees it,
    // not for every file after.
    const bool freed =
        (files + 1 >= inFlight_.filesAhead / 2 && files < inFlight_.filesAhead / 2) ||
        (kibLeft + kib >= kKiBAhead / 2 && kibLeft < kKiBAhead / 2);
    if (freed && aheadWaiting_.load() > 0 && RoomAhead(2)) WakeAhead();
    return static_cast<int>(StateOf(word) - kFirstFd);
  }

  // A file's first bytes came from the disk: read ahead over the next files.
  void SawDisk(uint64_t position) {
    const uint64_t until = position + kColdWindow;
    uint64_t was = coldUntil_.load();
    while (was < until && !coldUntil_.compare_exchange_weak(was, until)) {
    }
    // Woken only where the old window was within its reach, so it may have stopped there; a
    // window pushed on while far ahead of the read-ahead changes nothing for it yet.
    if (was < until && was < position + inFlight_.filesAhead && aheadWaiting_.load() > 0 &&
        RoomAhead(2)) {
      WakeAhead();
    }
  }

  // The thread that finishes a batch commits; one at a time, and whoever finishes a batch while
  // another commits leaves it to that one, which looks again before it stops.
  void Commit() {
    if (commitCalls_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    uint64_t mine = 1;
    for (;;) {
      CommitReady();
      const uint64_t left = commitCalls_.fetch_sub(mine, std::memory_order_acq_rel) - mine;
      if (left == 0) break;
      mine = left;
    }
    if (walkerWaiting_.load() && HalfDrained()) {
      std::lock_guard lock(mu_);
      space_.notify_one();
    }
  }

  // The committer's: hands over the finished batches at the head, in order.
  void CommitReady() {
    uint64_t next = committed_.load(std::memory_order_relaxed);
    const uint64_t end = published_.load(std::memory_order_acquire);
    while (next < end) {
      Batch& b = Slot(next);
      if (!b.complete.load(std::memory_order_acquire)) break;
      bool wake = false;
      {
        // One lock of the run's for the whole batch.
        std::lock_guard lock(run_.mu_);
        const uint64_t first = b.first.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < b.count; ++i) {
          Entry& e = EntryAt(first + i);
          wake = run_.AddOutcomeLocked(std::move(e.file.path),
                                       ScanOutcome{e.offset, e.error, e.form}, e.cut) ||
                 wake;
          e.file.path.clear();
        }
      }
      if (wake) run_.news_.notify_all();
      run_.Tell();
      if (b.newFolders > 0) foldersInFlight_.fetch_sub(b.newFolders);
      filesCommitted_.fetch_add(b.count);
      committed_.store(++next);
    }
  }

  // ---- the read-ahead ----

  // Below 1/`part` of the room the read-ahead has (1: any room at all).
  bool RoomAhead(uint64_t part) const {
    return filesAhead_.load() * part < inFlight_.filesAhead && kibAhead_.load() * part < kKiBAhead;
  }

  void WakeAhead() {
    { std::lock_guard lock(aheadMu_); }
    ahead_.notify_all();
  }

  // The next file neither a scanner nor the read-ahead has taken, within the cold window;
  // `take`: mark it as the read-ahead's.
  bool NextAhead(uint64_t* take) {
    const uint64_t end = published_.load(std::memory_order_acquire);
    const uint64_t cold = coldUntil_.load();
    for (uint64_t seq = claimFrom_.load(); seq < end; ++seq) {
      Batch& b = Slot(seq);
      const uint64_t claim = b.claim.load(std::memory_order_acquire);
      if ((claim >> 16) != seq) continue;
      const uint32_t count = static_cast<uint32_t>((claim >> 8) & 0xFF);
      uint64_t word = b.ahead.load();
      for (;;) {
        if ((word >> 16) != seq) break;
        const uint32_t index =
            std::max(static_cast<uint32_t>(word & 0xFFFF), static_cast<uint32_t>(claim & 0xFF));
        if (index >= count) break;
        // A stale first number (the batch has moved on) names a file that the entry's own
        // number then turns away.
        const uint64_t number = b.first.load(std::memory_order_relaxed) + index;
        if (number >= cold) return false;
        if (take == nullptr) return true;
        if (b.ahead.compare_exchange_weak(word, (seq << 16) | (index + 1))) {
          *take = number;
          return true;
        }
      }
    }
    return false;
  }

  void ReadAhead() {
    WalkedFile file;
    for (;;) {
      if (run_.stop_.load(std::memory_order_relaxed)) return;
      uint64_t at = 0;
      if (!RoomAhead(1) || !NextAhead(&at)) {
        std::unique_lock lock(aheadMu_);
        aheadWaiting_.fetch_add(1);
        // Half its room free again, so that it is not woken for every file the scanners take.
        // A file not yet taken by a scanner may still turn out to come from the disk: the
        // read-ahead ends only once the walk has ended and every file is taken.
        auto over = [this] { return closing_.load() && !AnythingToClaim(); };
        ahead_.wait(lock, [&] {
          return run_.stop_.load() || over() || (RoomAhead(2) && NextAhead(nullptr));
        });
        aheadWaiting_.fetch_sub(1);
        if (run_.stop_.load() || over()) return;
        continue;
      }
      Entry& e = EntryAt(at);
      // Pinned while the name is copied: the scanner that takes the file waits that long.
      uint64_t word = Pack(at, 0, kNone);
      if (!e.opened.compare_exchange_strong(word, Pack(at, 0, kCopying),
                                            std::memory_order_acq_rel)) {
        continue;  // taken by a scanner already, or no file to open
      }
      try {
        file.path.assign(e.file.path);
      } catch (const std::bad_alloc&) {
        e.opened.store(Pack(at, 0, kNone), std::memory_order_release);
        continue;
      }
      file.nameAt = e.file.nameAt;
      file.folder = e.file.folder;
      file.viaLink = e.file.viaLink;
      e.opened.store(Pack(at, 0, kOpening), std::memory_order_release);
      UniqueFd fd(OpenWalkedFile(file));
      file.folder.reset();
      uint64_t kib = 0;
      struct stat st {};
      if (fd && fd.Get() < (1 << 23) && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size > 0) {
        const uint64_t bytes = std::min(static_cast<uint64_t>(st.st_size), kBytesAheadPerFile);
        ::posix_fadvise(fd.Get(), 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
        kib = (bytes + 1023) / 1024;
      } else {
        fd.Reset();  // the scanner opens it itself and tells what went wrong
      }
      const uint64_t state = fd ? kFirstFd + static_cast<uint64_t>(fd.Get()) : kNone;
      if (fd) {
        filesAhead_.fetch_add(1);
        kibAhead_.fetch_add(kib);
      }
      // Hand the descriptor over unless a scanner has taken the file meanwhile.
      word = Pack(at, 0, kOpening);
      if (e.opened.compare_exchange_strong(word, Pack(at, kib, state), std::memory_order_acq_rel)) {
        fd.Release();
      } else if (fd) {
        filesAhead_.fetch_sub(1);
        kibAhead_.fetch_sub(kib);
      }
    }
  }

  SearchRun& run_;
  const InFlightDescriptors inFlight_;  // set in the constructor only
  const size_t depth_;                  // files in flight at most
  const uint32_t batchFiles_;
  const size_t ringSize_;             // batches
  std::unique_ptr<Entry[]> entries_;  // the files in flight, a ring of depth_
  std::unique_ptr<Batch[]> ring_;

  // The walker's own.
  Batch* filling_ = nullptr;
  uint64_t produced_ = 0;    // batches published
  uint64_t filesAdded_ = 0;  // files put into batches
  FolderHandle lastFolder_;

  std::atomic<uint64_t> published_{0};       // every batch before it may be taken from
  std::atomic<uint64_t> claimFrom_{0};       // every file of the batches before it is taken
  std::atomic<uint64_t> committed_{0};       // every batch before it is handed over
  std::atomic<uint64_t> filesPublished_{0};  // files of the published batches
  std::atomic<uint64_t> filesCommitted_{0};
  std::atomic<uint64_t> commitCalls_{0};
  std::atomic<size_t> foldersInFlight_{0};

  std::mutex mu_;                  // only to sleep and wake
  std::condition_variable work_;   // a batch is published, or closing
  std::condition_variable space_;  // the ring has drained to half
  std::atomic<unsigned> idle_{0};  // scanners asleep or going to sleep
  std::atomic<bool> walkerWaiting_{false};
  std::atomic<bool> closing_{false};

  std::mutex aheadMu_;  // only to sleep and wake
  std::condition_variable ahead_;
  std::atomic<unsigned> aheadWaiting_{0};
  std::atomic<uint64_t> filesAhead_{0};  // opened and not yet taken by a scanner
  std::atomic<uint64_t> kibAhead_{0};    // asked for in those files
  std::atomic<uint64_t> coldUntil_{0};   // read ahead up to this position (disk reads lately)

  struct Offered {
    SplitScan* scan;
    unsigned users;  // threads scanning its pieces
  };
  std::mutex helpMu_;
  std::condition_variable helpLeft_;       // a thread has left an offered scan
  std::vector<Offered> offered_;           // under helpMu_; room for one per scanner
  std::atomic<unsigned> offeredCount_{0};  // offered_.size(), for a look without the lock
  std::atomic<unsigned> scanning_{0};      // files taken and not yet scanned

  unsigned scanners_ = 0;             // set in the constructor only
  std::vector<std::thread> threads_;  // started in the constructor, joined by Close
};

class SearchRun::Sink : public WalkSink {
 public:
  Sink(SearchRun& run, Pipeline* pipeline) : run_(run), pipeline_(pipeline) {
    if (pipeline_ == nullptr) scan_ = run_.factory_();
  }
  WalkStep AtFile(const std::string& fullPath) override {
    std::lock_guard lock(run_.mu_);
    run_.progress_.CurrentFile.assign(fullPath);
    return WalkStep::Continue;
  }
  void Examined() override {
    run_.filesExamined_.fetch_add(1, std::memory_order_relaxed);
    run_.Tell();
  }
  void Listed(const std::string& fullPath) override {
    if (pipeline_ != nullptr) {
      pipeline_->SubmitListed(fullPath);
    } else {
      run_.AddHit(fullPath, 0);
      run_.filesDone_.fetch_add(1, std::memory_order_relaxed);
      run_.Tell();
    }
  }
  void Candidate(const WalkedFile& file) override {
    if (pipeline_ != nullptr) {
      pipeline_->Submit(file);
      return;
    }
    ScanOutcome outcome;
    try {
      outcome = scan_(file, run_.stop_);
    } catch (const std::bad_alloc&) {
      outcome = {std::nullopt, ENOMEM};
    }
    run_.filesDone_.fetch_add(1, std::memory_order_relaxed);
    run_.Tell();
    run_.AddOutcome(file.path, outcome, !outcome.offset && run_.stop_.load());
  }
  void Unreadable(const std::string& path, int error) override {
    if (!run_.options_.keepProblems) return;
    if (pipeline_ != nullptr) {
      pipeline_->SubmitProblem(path, error);
    } else {
      run_.AddProblem(path, error);
    }
  }

 private:
  SearchRun& run_;
  Pipeline* pipeline_;
  ScanFunction scan_;
};

SearchRun::SearchRun(SearchOptions search, SearchRoots roots, ScannerFactory factory,
                     RunOptions options)
    : search_(std::move(search)),
      roots_(std::move(roots)),
      factory_(std::move(factory)),
      options_(std::move(options)) {}

SearchRun::~SearchRun() {
  RequestStop();
  Wait();
}

unsigned SearchRun::ThreadCount() const {
  if (options_.threads > 0) return options_.threads;
  // Eight at most: reading from the page cache is a copy bound by the memory, and the read floor
  // (a plain read of every file) gains nothing past about eight threads. On a busy 15-core
  // machine a search with eight threads took 0.72 to 0.83 of the time of one with fifteen, whose
  // extra threads only add cache misses and switches (and hold more descriptors).
  constexpr unsigned kMostDefaultThreads = 8;
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, kMostDefaultThreads);
}

void SearchRun::StartCount() {
  Start(&SearchRun::RunCountBody);
}

void SearchRun::StartSearch() {
  Start(&SearchRun::RunSearchBody);
}

void SearchRun::Start(void (SearchRun::*body)()) {
  if (started_.exchange(true)) return;
  if (body == &SearchRun::RunSearchBody && ThreadCount() > 1) GrowDescriptorTable();
  try {
    worker_ = std::thread([this, body] { (this->*body)(); });
  } catch (const std::exception& e) {  // no thread, or no memory for one
    {
      std::lock_guard lock(mu_);
      progress_.error = std::string("検索を開始できません: ") + e.what();
      progress_.failed = true;
    }
    Finish();
  }
}

void SearchRun::RunCountBody() {
  try {
    WalkSettings settings = MakeWalkSettings(
        search_, options_.pseudoDevices ? options_.pseudoDevices() : PseudoFileSystemDevices());
    uint64_t total = CountTargets(roots_, settings, stop_, ThreadCount(), options_.listDrives,
                                  [this](const std::string& root) {
                                    std::lock_guard lock(mu_);
                                    progress_.CountingLocation = root;
                                  });
    std::lock_guard lock(mu_);
    progress_.TargetTotal = total;
  } catch (const std::bad_alloc&) {
    Fail({}, ENOMEM);  // a count that missed some folders is no count
  }
  Finish();
}

void SearchRun::RunSearchBody() {
  try {
    SearchAll();
  } catch (const std::bad_alloc&) {
    // The walk or the hand-over ran out of memory: whatever was found stays, the run says why.
    Fail({}, ENOMEM);
  }
  // A list of a million names takes tens of milliseconds to free: here, not on the thread of
  // whoever ends the run.
  roots_.files.reset();
  Finish();
}

void SearchRun::SearchAll() {
  WalkSettings settings = MakeWalkSettings(
      search_, options_.pseudoDevices ? options_.pseudoDevices() : PseudoFileSystemDevices());
  unsigned threads = ThreadCount();
  if (threads <= 1) {
    // One thread: scan in the walker's own thread, no hand-over at all.
    Sink sink(*this, nullptr);
    RunSearch(roots_, settings, stop_, options_.listDrives, sink);
  } else {
    // Deep enough that the other threads keep going while one reads a very large file.
    size_t depth = options_.queueDepth > 0 ? options_.queueDepth : size_t{4096} * threads;
    Pipeline pipeline(*this, threads, depth, options_.readAhead);
    // Without any scanning thread the walker scans, as with one thread.
    Sink sink(*this, pipeline.Running() ? &pipeline : nullptr);
    RunSearch(roots_, settings, stop_, options_.listDrives, sink);
    pipeline.Close();
  }
}

void SearchRun::AddOutcome(std::string path, const ScanOutcome& outcome, bool cut) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    wake = AddOutcomeLocked(std::move(path), outcome, cut);
  }
  if (wake) news_.notify_all();
  Tell();
}

bool SearchRun::AddOutcomeLocked(std::string&& path, const ScanOutcome& outcome, bool cut) {
  if (outcome.error == ENOMEM && !outcome.offset &&
      (options_.reportMisses || !options_.keepProblems)) {
    // Unread for lack of memory is no "not found": where such a file cannot be named, the run
    // ends with the reason, and a rescan hands over nothing from here on.
    outcomesEnded_ = true;
    FailLocked(path, ENOMEM);
    return false;
  }
  if (options_.reportMisses) {
    // In candidate order; the first one cut short ends the hand-over.
    if (cut) outcomesEnded_ = true;
    if (!outcomesEnded_) {
      return AddHitLocked(std::move(path), outcome.offset.value_or(-1), outcome.form);
    }
  } else if (outcome.offset) {
    return AddHitLocked(std::move(path), *outcome.offset, outcome.form);
  } else if (outcome.error != 0) {
    AddProblemLocked(std::move(path), outcome.error);
  }
  return false;
}

void SearchRun::AddHit(std::string path, int64_t offset, TextForm form) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    wake = AddHitLocked(std::move(path), offset, form);
  }
  if (wake) news_.notify_all();
  Tell();
}

bool SearchRun::AddHitLocked(std::string&& path, int64_t offset, TextForm form) {
  try {
    pending_.push_back(Hit{std::move(path), offset, form});
    // Woken once per batch the waiter asked for, not once per hit.
    return pending_.size() == wantHits_;
  } catch (const std::bad_alloc&) {
    FailLocked({}, ENOMEM);
    return false;
  }
}

void SearchRun::AddProblem(std::string path, int error) {
  std::lock_guard lock(mu_);
  AddProblemLocked(std::move(path), error);
}

void SearchRun::AddProblemLocked(std::string&& path, int error) {
  if (!options_.keepProblems) return;
  try {
    problems_.push_back(ReadProblem{std::move(path), error});
  } catch (const std::bad_alloc&) {
    FailLocked({}, ENOMEM);
  }
}

void SearchRun::Fail(const std::string& path, int error) {
  std::lock_guard lock(mu_);
  FailLocked(path, error);
}

void SearchRun::FailLocked(const std::string& path, int error) noexcept {
  stop_.store(true);
  if (progress_.failed) return;  // the first reason is the one told
  progress_.failed = true;
  try {
    progress_.error = std::string("検索を続けられません: ") + (path.empty() ? "" : path + ": ") +
                      std::strerror(error);
  } catch (const std::bad_alloc&) {
    progress_.error.clear();  // not even the text fits: `failed` still tells
  }
}

void SearchRun::Finish() {
  {
    std::lock_guard lock(mu_);
    progress_.finished = true;
  }
  news_.notify_all();
  if (finishedNotice_) finishedNotice_();
}

void SearchRun::WaitForNews(std::chrono::milliseconds timeout, size_t minHits) {
  std::unique_lock lock(mu_);
  wantHits_ = minHits > 0 ? minHits : 1;
  news_.wait_for(lock, timeout,
                 [this] { return pending_.size() >= wantHits_ || progress_.finished; });
}

void SearchRun::Tell() {
  if (!newsNotice_) return;
#if CORVELA_UNDER_TSAN
  // The same order from a read-modify-write of the flag on each side, which ThreadSanitizer
  // follows (it does not model fences, and GCC refuses them under it).
  if (newsArmed_.exchange(false, std::memory_order_acq_rel)) newsNotice_();
#else
  // Paired with the fence in Take: either this thread sees the notice armed, or that Take sees
  // the change, so no change is left untold.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (newsArmed_.load(std::memory_order_relaxed) && newsArmed_.exchange(false)) newsNotice_();
#endif
}

RunProgress SearchRun::Take(HitList& newHits) {
  // Armed before anything is read: a change made after this point is told again.
#if CORVELA_UNDER_TSAN
  newsArmed_.exchange(true, std::memory_order_acq_rel);
#else
  newsArmed_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  std::lock_guard lock(mu_);
  if (newHits.empty()) {
    newHits.swap(pending_);
  } else {
    newHits.insert(newHits.end(), std::make_move_iterator(pending_.begin()),
                   std::make_move_iterator(pending_.end()));
    pending_.clear();
  }
  RunProgress copy = progress_;
  copy.FilesExamined = filesExamined_.load(std::memory_order_relaxed);
  copy.FilesDone = filesDone_.load(std::memory_order_relaxed);
  copy.stopped = stop_.load();
  return copy;
}

void SearchRun::TakeProblems(std::vector<ReadProblem>& problems) {
  std::lock_guard lock(mu_);
  problems.insert(problems.end(), std::make_move_iterator(problems_.begin()),
                  std::make_move_iterator(problems_.end()));
  problems_.clear();
}

void SearchRun::Wait() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace corvela
