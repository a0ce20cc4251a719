#include "engine/SearchRun.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <system_error>

#include "engine/Scanner.h"
#include "engine/Volumes.h"

namespace corvela {

namespace {

std::vector<std::string> DrivesOf(const std::function<std::vector<std::string>()>& listDrives) {
  return listDrives ? listDrives() : ListDrives();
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

// Candidates go to the scanning threads in walk order, each with a sequence number; results
// are committed strictly in that order. The ring of slots bounds the files in flight, so
// memory does not grow with the tree, and the walker waits (never spins) when it is full. A
// candidate keeps its folder open until it is scanned; the folders in flight are bounded too,
// so a tree of many small folders cannot use up the descriptors.
//
// Four more threads read ahead of the scanners: they open the next queued files and ask the
// system to fetch their first bytes (POSIX_FADV_WILLNEED), so that a disk with a cold cache has
// many reads in flight while the scanners search what has arrived. The scanners then read from
// the descriptors opened there. The read-ahead stays a bounded number of files and bytes ahead,
// and works only while files come from the disk: a scan that found its file's first bytes
// missing from memory wakes it for the next kColdWindow files; from a warm cache it costs nothing.
class SearchRun::Pipeline {
 public:
  static constexpr size_t kMaxFoldersInFlight = 256;
  // An open waits for the disk too (its inode): with a cold cache, four threads keep that many
  // more requests in flight, which brings a default search to the read floor of many readers.
  static constexpr unsigned kReadAheadThreads = 4;
  static constexpr uint64_t kFilesAhead = 128;
  static constexpr uint64_t kBytesAhead = uint64_t{64} << 20;
  static constexpr uint64_t kBytesAheadPerFile = uint64_t{4} << 20;
  static constexpr uint64_t kColdWindow = 1024;

  // Starts up to `threads` scanning threads; those that cannot be started are done without,
  // and so is the read-ahead, which only helps them.
  Pipeline(SearchRun& run, unsigned threads, size_t depth, bool readAhead)
      : run_(run), ring_(depth) {
    for (unsigned i = 0; i < threads && Start([this] { Work(); }); ++i) ++scanners_;
    for (unsigned i = 0; scanners_ > 0 && readAhead && i < kReadAheadThreads; ++i) {
      if (!Start([this] { ReadAhead(); })) break;
    }
  }
  ~Pipeline() { Close(); }

  // False when not one scanning thread could be started.
  bool Running() const { return scanners_ > 0; }

  // A walked file to scan.
  void Submit(const WalkedFile& file) {
    std::unique_lock lock(mu_);
    const bool newFolder = file.folder != lastFolder_;
    Slot& s = Claim(lock, newFolder);
    s.file.path.assign(file.path);
    s.file.nameAt = file.nameAt;
    s.file.folder = file.folder;
    s.file.viaLink = file.viaLink;
    s.newFolder = newFolder;
    if (newFolder) {
      lastFolder_ = file.folder;
      ++foldersInFlight_;
    }
    s.done = false;
    jobs_.push_back(next_);
    work_.notify_one();
    ++next_;
    if (aheadWaiting_ && AheadMayGo()) ahead_.notify_all();
  }
  // A walked file listed at offset 0 without reading.
  void SubmitListed(const std::string& path) { SubmitDone(path, 0, 0); }
  // A folder the walk could not read, reported in its place in the walk.
  void SubmitProblem(const std::string& path, int error) { SubmitDone(path, std::nullopt, error); }

  // Lets the threads finish every job, commits the rest and joins them.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    work_.notify_all();
    ahead_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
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

  struct Slot {
    WalkedFile file;
    UniqueFd opened;       // opened by the read-ahead; file.opened names it
    uint64_t advised = 0;  // bytes the read-ahead asked the system for
    bool done = true;
    bool newFolder = false;  // the first file in flight of its folder
    bool cut = false;        // the scan ended early because of the stop
    std::optional<int64_t> offset;
    TextForm form = TextForm::Cp932;
    int error = 0;
  };

  // Under mu_: the next slot, once the walker may go on.
  Slot& Claim(std::unique_lock<std::mutex>& lock, bool newFolder) {
    if (next_ - committed_ == ring_.size() ||
        (newFolder && foldersInFlight_ >= kMaxFoldersInFlight)) {
      // Full: wait until half has drained, so that the walker is not woken for every file.
      walkerWaiting_ = true;
      space_.wait(lock, [this] { return HalfDrained(); });
      walkerWaiting_ = false;
    }
    Slot& s = ring_[next_ % ring_.size()];
    s.newFolder = false;
    s.cut = false;
    s.offset.reset();
    s.error = 0;
    return s;
  }

  bool HalfDrained() const {
    return next_ - committed_ <= ring_.size() / 2 && foldersInFlight_ <= kMaxFoldersInFlight / 2;
  }

  void SubmitDone(const std::string& path, std::optional<int64_t> offset, int error) {
    std::unique_lock lock(mu_);
    Slot& s = Claim(lock, false);
    s.file.path.assign(path);
    s.offset = offset;
    s.error = error;
    s.done = true;
    ++next_;
    CommitReady();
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
    std::unique_lock lock(mu_);
    for (;;) {
      work_.wait(lock, [this] { return !jobs_.empty() || closing_; });
      if (jobs_.empty()) return;
      uint64_t seq = jobs_.front();
      jobs_.pop_front();
      taken_ = seq + 1;
      Slot& s = ring_[seq % ring_.size()];
      bytesAhead_ -= std::exchange(s.advised, 0);
      if (aheadWaiting_ && (AheadMayGo() || AheadDone())) ahead_.notify_all();
      lock.unlock();
      // The slot stays put until it is committed, which needs this result.
      const ScanOutcome outcome = ScanCaught(scan, s.file);
      s.file.folder.reset();  // its folder is closed here once no other file needs it
      s.file.opened = -1;
      s.opened.Reset();
      const bool cut = !outcome.offset && run_.stop_.load();
      lock.lock();
      if (outcome.fromDisk && seq + kColdWindow > coldUntil_) {
        coldUntil_ = seq + kColdWindow;
        if (aheadWaiting_ && AheadMayGo()) ahead_.notify_all();
      }
      s.offset = outcome.offset;
      s.form = outcome.form;
      s.error = outcome.error;
      s.cut = cut;
      s.done = true;
      CommitReady();
    }
  }

  // Under mu_: whether the waiting read-ahead may go on. It waits until half its room is free
  // again, so that it is not woken for every file the scanners take.
  bool AheadMayGo() const {
    const uint64_t from = std::max(readNext_, taken_);
    return from < next_ && from < coldUntil_ && from - taken_ < kFilesAhead / 2 &&
           bytesAhead_ < kBytesAhead / 2;
  }

  // Under mu_: the walk has ended and every file is with the scanners or read ahead.
  bool AheadDone() const {
    return closing_ && (jobs_.empty() || std::max(readNext_, taken_) >= next_);
  }

  void ReadAhead() {
    WalkedFile file;
    std::unique_lock lock(mu_);
    for (;;) {
      if (run_.stop_.load(std::memory_order_relaxed)) return;
      readNext_ = std::max(readNext_, taken_);  // never behind the scanners
      if (AheadDone()) return;
      if (readNext_ == next_ || readNext_ >= coldUntil_ || readNext_ - taken_ >= kFilesAhead ||
          bytesAhead_ >= kBytesAhead) {
        ++aheadWaiting_;
        ahead_.wait(lock, [this] { return AheadMayGo() || AheadDone() || run_.stop_.load(); });
        --aheadWaiting_;
        continue;
      }
      const uint64_t seq = readNext_++;
      Slot& s = ring_[seq % ring_.size()];
      if (s.done) continue;  // listed without reading, or a problem of the walk
      file.path.assign(s.file.path);
      file.nameAt = s.file.nameAt;
      file.folder = s.file.folder;
      file.viaLink = s.file.viaLink;
      lock.unlock();
      UniqueFd fd(OpenWalkedFile(file));
      file.folder.reset();
      uint64_t bytes = 0;
      struct stat st {};
      if (fd && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes = std::min(static_cast<uint64_t>(st.st_size), kBytesAheadPerFile);
        ::posix_fadvise(fd.Get(), 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
      } else {
        fd.Reset();  // the scanner opens it itself and tells what went wrong
      }
      lock.lock();
      // Hand the descriptor over unless a scanner has taken the file meanwhile.
      if (fd && seq >= taken_) {
        s.opened = std::move(fd);
        s.file.opened = s.opened.Get();
        s.advised = bytes;
        bytesAhead_ += bytes;
      }
    }
  }

  ScanOutcome ScanCaught(const ScanFunction& scan, const WalkedFile& file) {
    try {
      return scan(file, run_.stop_);
    } catch (const std::bad_alloc&) {
      return {std::nullopt, ENOMEM};
    }
  }

  // Under mu_: hands over the finished slots at the head, in order.
  void CommitReady() {
    while (committed_ < next_) {
      Slot& s = ring_[committed_ % ring_.size()];
      if (!s.done) break;
      run_.AddOutcome(std::move(s.file.path), ScanOutcome{s.offset, s.error, s.form}, s.cut);
      if (s.newFolder) --foldersInFlight_;
      s.file.path.clear();
      ++committed_;
    }
    if (walkerWaiting_ && HalfDrained()) space_.notify_one();
  }

  SearchRun& run_;
  std::mutex mu_;
  std::condition_variable work_;   // under mu_: a job is queued, or closing
  std::condition_variable space_;  // under mu_: the ring has drained to half
  std::condition_variable ahead_;  // under mu_: the read-ahead may go on, or closing
  // Guarded by mu_, except a slot's file while its scan runs: only its scanning thread uses it
  // then, and nothing else touches it until the slot is committed.
  std::vector<Slot> ring_;
  std::deque<uint64_t> jobs_;  // guarded by mu_: sequence numbers waiting for a thread
  uint64_t next_ = 0;          // guarded by mu_: the next sequence number to hand out
  uint64_t committed_ = 0;     // guarded by mu_: every slot before it is handed over
  // Guarded by mu_: the jobs before this one are with the scanners or done.
  uint64_t taken_ = 0;
  uint64_t readNext_ = 0;       // guarded by mu_: the next job the read-ahead looks at
  uint64_t bytesAhead_ = 0;     // guarded by mu_: asked for in files no scanner has taken
  uint64_t coldUntil_ = 0;      // guarded by mu_: read ahead up to this job (disk reads lately)
  unsigned aheadWaiting_ = 0;   // guarded by mu_
  FolderHandle lastFolder_;     // guarded by mu_: the folder of the last file submitted
  size_t foldersInFlight_ = 0;  // guarded by mu_
  bool closing_ = false;        // guarded by mu_
  bool walkerWaiting_ = false;  // guarded by mu_
  unsigned scanners_ = 0;       // set in the constructor only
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
  void Examined() override { run_.filesExamined_.fetch_add(1, std::memory_order_relaxed); }
  void Listed(const std::string& fullPath) override {
    if (pipeline_ != nullptr) {
      pipeline_->SubmitListed(fullPath);
    } else {
      run_.AddHit(fullPath, 0);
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

SearchRun::SearchRun(SearchRequest request, SearchRoots roots, ScannerFactory factory,
                     RunOptions options)
    : request_(std::move(request)),
      roots_(std::move(roots)),
      factory_(std::move(factory)),
      options_(std::move(options)) {}

SearchRun::~SearchRun() {
  RequestStop();
  Wait();
}

unsigned SearchRun::ThreadCount() const {
  if (options_.threads > 0) return options_.threads;
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void SearchRun::StartCount() {
  Start(&SearchRun::RunCountBody);
}

void SearchRun::StartSearch() {
  Start(&SearchRun::RunSearchBody);
}

void SearchRun::Start(void (SearchRun::*body)()) {
  if (started_.exchange(true)) return;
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
        request_, options_.pseudoDevices ? options_.pseudoDevices() : PseudoFileSystemDevices());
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
      request_, options_.pseudoDevices ? options_.pseudoDevices() : PseudoFileSystemDevices());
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
  if (outcome.error == ENOMEM && !outcome.offset &&
      (options_.reportMisses || !options_.keepProblems)) {
    // Unread for lack of memory is no "not found": where such a file cannot be named, the run
    // ends with the reason, and a rescan hands over nothing from here on.
    outcomesEnded_ = true;
    Fail(path, ENOMEM);
    return;
  }
  if (options_.reportMisses) {
    // In candidate order; the first one cut short ends the hand-over.
    if (cut) outcomesEnded_ = true;
    if (!outcomesEnded_) AddHit(std::move(path), outcome.offset.value_or(-1), outcome.form);
  } else if (outcome.offset) {
    AddHit(std::move(path), *outcome.offset, outcome.form);
  } else if (outcome.error != 0) {
    AddProblem(std::move(path), outcome.error);
  }
}

void SearchRun::AddHit(std::string path, int64_t offset, TextForm form) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    try {
      pending_.push_back(Hit{std::move(path), offset, form});
      // Woken once per batch the waiter asked for, not once per hit.
      wake = pending_.size() == wantHits_;
    } catch (const std::bad_alloc&) {
      FailLocked({}, ENOMEM);
    }
  }
  if (wake) news_.notify_all();
}

void SearchRun::AddProblem(std::string path, int error) {
  if (!options_.keepProblems) return;
  std::lock_guard lock(mu_);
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

RunProgress SearchRun::Take(HitList& newHits) {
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
