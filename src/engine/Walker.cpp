#include "engine/Walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "engine/Cp932.h"
#include "engine/Paths.h"
#include "engine/TextHelpers.h"
#include "engine/Volumes.h"

namespace corvela {

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

enum class Kind { Folder, File, Other };

// A folder's entries: the names, each ending in NUL, one after another in one string (no
// allocation per entry), and a small record per entry that sorting moves.
struct Entry {
  uint32_t at;      // where the name starts in the names string
  uint32_t length;  // name bytes, without the NUL
  unsigned char type;
};

struct Listing {
  std::string names;
  std::vector<Entry> entries;

  void Clear() {
    names.clear();
    entries.clear();
  }
  std::string_view Name(const Entry& e) const { return {names.data() + e.at, e.length}; }
  // In name-byte order.
  void Sort() {
    const char* base = names.data();
    std::sort(entries.begin(), entries.end(), [base](const Entry& a, const Entry& b) {
      const int c = std::memcmp(base + a.at, base + b.at, std::min(a.length, b.length));
      return c != 0 ? c < 0 : a.length < b.length;
    });
  }
};

// Folders are opened without following a link unless the walk follows one on purpose; a FIFO
// or device put in a folder's place cannot be opened as a folder (O_DIRECTORY).
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Bytes asked for per getdents64 call: a folder of thousands of entries is read in a few calls.
constexpr size_t kListingBuffer = size_t{256} << 10;

// Descriptors never counted on for walk paths: the standard streams and the program's own.
constexpr uint64_t kDescriptorReserve = 16;
// More open folders on a path than this gain nothing: deeper trees are rare, and a folder
// opened again from its child costs two system calls.
constexpr size_t kMostFramesOnPath = 64;

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return std::hash<uint64_t>{}((static_cast<uint64_t>(id.first) * 0x9E3779B97F4A7C15ULL) ^
                                 static_cast<uint64_t>(id.second));
  }
};

}  // namespace

// The folders entered by one walk; shared by the threads of a count and by the roots of a run.
class Walker::Visits {
 public:
  bool Insert(const FolderId& id) {
    std::lock_guard lock(mu_);
    return ids_.insert(id).second;
  }

 private:
  std::mutex mu_;
  std::unordered_set<FolderId, FolderIdHash> ids_;
};

namespace {

// Every entry of an open folder but "." and "..", read straight into a reused buffer. Returns
// 0, or the error number of a read that failed (the entries read before it are kept).
int ReadEntries(int fd, std::vector<char>& buffer, Listing& listing,
                const std::atomic<bool>& stop) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (size_t at = 0; at < static_cast<size_t>(n);) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const size_t length = std::strlen(name);
      listing.entries.push_back(
          {static_cast<uint32_t>(listing.names.size()), static_cast<uint32_t>(length), d->d_type});
      listing.names.append(name, length + 1);
    }
    if (stop.load(std::memory_order_relaxed)) return 0;
  }
}

}  // namespace

WalkSettings MakeWalkSettings(const SearchOptions& options, std::set<dev_t> pseudoDevices) {
  WalkSettings s;
  s.hidden = options.boxes.includeHidden;
  s.system = options.boxes.includeSystem;
  s.optionsApplied = options.boxes.optionsOn;
  s.contentEmpty = options.content.empty();
  for (const std::string& filter : BuildNameFilters(options.nameBox)) {
    std::optional<std::string> utf8 = Cp932ToUtf8(filter);
    s.nameFilters.push_back(utf8 ? *utf8 : Cp932ToUtf8Lossy(filter));
    s.nameFiltersLower.push_back(AsciiLower(s.nameFilters.back()));
  }
  s.caseSensitive = options.boxes.caseSensitive;
  s.excludeNames = options.boxes.excludeNames;
  s.size = options.size;
  s.date = options.date;
  s.excludeDates = options.boxes.excludeDates;
  s.pseudoDevices = std::move(pseudoDevices);
  return s;
}

bool NameFilterPasses(const WalkSettings& settings, std::string_view name, bool caseSensitive) {
  if (settings.nameFilters.empty()) return true;
  const std::vector<std::string>& filters =
      caseSensitive ? settings.nameFilters : settings.nameFiltersLower;
  std::string lowered;
  if (!caseSensitive) {
    lowered = AsciiLower(name);
    name = lowered;
  }
  bool found = false;
  for (const std::string& f : filters) {
    if (!f.empty() && name.find(f) != std::string_view::npos) {
      found = true;
      break;
    }
  }
  return found != settings.excludeNames;
}

SizeVerdict SizeFilter(const SizeLimit& limit, uint64_t size, bool listWithoutComparing) {
  SizeVerdict v{true, listWithoutComparing};
  if (limit.mode == SizeMode::AtLeast) {
    v.passes = size >= limit.bytes;
  } else {
    // A 1-byte ceiling lists the empty files without reading them, whatever the content.
    v.listWithoutComparing = limit.bytes == 1 && size == 0;
    v.passes = size <= limit.bytes;
  }
  return v;
}

bool DateFilterPasses(const DateLimit& limit, bool exclude, time_t lastWrite) {
  struct tm local {};
  if (localtime_r(&lastWrite, &local) == nullptr) return false;
  int fileYear = local.tm_year + 1900;
  if (limit.year) return (*limit.year == fileYear) != exclude;
  // Whole days: from the start of the first day to the end of the last.
  CivilDate day{fileYear, local.tm_mon + 1, local.tm_mday};
  bool outside = day < limit.from || day > limit.to;
  return outside == exclude;
}

size_t FolderDescriptorsOnPath(uint64_t limit, unsigned paths) {
  const uint64_t forPaths = limit > kDescriptorReserve ? (limit - kDescriptorReserve) / 2 : 0;
  const uint64_t each = forPaths / (paths == 0 ? 1 : paths);
  return static_cast<size_t>(std::clamp<uint64_t>(each, 1, kMostFramesOnPath));
}

InFlightDescriptors DescriptorsInFlight(uint64_t limit, unsigned scanners) {
  const uint64_t usable = limit > kDescriptorReserve ? limit - kDescriptorReserve : 0;
  const uint64_t rest = usable - usable / 2;  // what the walk paths leave
  const uint64_t each = rest > scanners ? (rest - scanners) / 2 : 0;
  return {static_cast<size_t>(std::clamp<uint64_t>(each, 1, 256)), std::min<uint64_t>(each, 128)};
}

uint64_t SoftDescriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

std::string FolderPrefix(const std::string& path) {
  if (path.empty()) return path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  return WithTrailingSlash(path);
}

namespace {

// One listed entry as the walk sees it: its kind (a link's target's), whether it is a link, and
// its status where the classification had to look it up.
struct ClassifiedEntry {
  Kind kind = Kind::Other;
  bool link = false;
  bool haveStat = false;
  struct stat st {};
};

Kind KindOf(mode_t mode) {
  return S_ISDIR(mode) ? Kind::Folder : S_ISREG(mode) ? Kind::File : Kind::Other;
}

// The entry `name` of the folder `dir`, of the type the listing gave.
ClassifiedEntry Classify(int dir, unsigned char type, const char* name, bool pseudo) {
  ClassifiedEntry entry;
  entry.kind = type == DT_DIR ? Kind::Folder : type == DT_REG ? Kind::File : Kind::Other;
  if (type == DT_UNKNOWN) {
    // File systems that do not give the type in the listing.
    if (::fstatat(dir, name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.link = S_ISLNK(entry.st.st_mode);
      entry.haveStat = !entry.link;
      entry.kind = KindOf(entry.st.st_mode);
    }
  }
  if (type == DT_LNK || entry.link) {
    // Links are followed, except the kernel's own links in its views (/proc/PID/root and the
    // like lead anywhere); a dangling link, or one to a device or FIFO, is a system entry.
    entry.link = true;
    entry.haveStat = !pseudo && ::fstatat(dir, name, &entry.st, 0) == 0;
    entry.kind = entry.haveStat ? KindOf(entry.st.st_mode) : Kind::Other;
  }
  return entry;
}

// What the option filters say of a file: whether it passes, and whether it is listed without
// its content being compared.
struct FilterVerdict {
  bool passes = true;
  bool list = false;
};

// The name filter; an empty content lists every file that passes it.
FilterVerdict NameVerdict(const WalkSettings& settings, std::string_view name) {
  FilterVerdict verdict;
  verdict.passes = NameFilterPasses(settings, name, settings.caseSensitive);
  verdict.list = verdict.passes && settings.contentEmpty;
  return verdict;
}

// The size and date filters over a file's status, after the name filter's verdict.
FilterVerdict LimitsVerdict(const WalkSettings& settings, const struct stat& st,
                            FilterVerdict verdict) {
  if (verdict.passes && settings.size) {
    const SizeVerdict v =
        SizeFilter(*settings.size, static_cast<uint64_t>(st.st_size), verdict.list);
    verdict.passes = v.passes;
    verdict.list = v.listWithoutComparing;
  }
  if (verdict.passes && settings.date) {
    verdict.passes = DateFilterPasses(*settings.date, settings.excludeDates, st.st_mtime);
  }
  return verdict;
}

}  // namespace

// One walk from one root. The walk path is a stack of frames (no recursion, so depth costs no
// call stack); `path_` holds the path of the deepest folder entered, and each frame knows how
// much of it is its own prefix, so paths of any length cost no copy per level.
class Walker::Traversal {
 public:
  struct Shared;

  Traversal(Walker& walker, WalkSink* sink, Visits& visits, unsigned paths = 1)
      : walker_(walker),
        settings_(walker.settings_),
        sink_(sink),
        visits_(visits),
        openFrames_(FolderDescriptorsOnPath(walker.descriptorLimit_, paths)),
        buffer_(kListingBuffer) {}

  uint64_t Run(const std::string& root);
  // The count of `root` with `threads` threads: the folders still to be entered are handed to
  // whichever thread waits for work. The count needs no order, and each folder is still
  // entered once, so it is the count of a walk with one thread.
  static uint64_t Count(Walker& walker, const std::string& root, unsigned threads, Visits& visits);

 private:
  struct Subfolder {
    std::string name;
    bool viaLink = false;
  };
  struct Frame {
    FolderHandle folder;  // null while closed to bound the descriptors held; see Reopen
    FolderId id;
    bool pseudo = false;
    bool viaLink = false;
    size_t prefixLength = 0;  // path_ up to and including this folder's final "/"
    std::vector<Subfolder> subfolders;
    size_t next = 0;
  };

  bool Ended() const { return walker_.Ended(); }
  // Opens and enters the root; false when there is nothing below it to walk.
  bool Begin(const std::string& root);
  // Walks until the stack is empty or the walk has ended.
  void Go();
  // Go for a counting thread: a lack of memory loses its part, and the count says so.
  void GoCaught();
  // A counting thread's life: take the folders other threads give away until none are left.
  void CountShared();
  // Hands the subfolders not yet entered of the lowest open frame to a waiting thread.
  void GiveAway();
  void Report(size_t pathLength, int error) {
    if (sink_ != nullptr) sink_->Unreadable(path_.substr(0, pathLength), error);
  }
  bool IsPseudo(int fd, dev_t device) const;
  // Enters the subfolder `sub` of the top frame, when it is not entered already.
  void Descend(const Subfolder& sub);
  // Lists an opened folder, examines its files and leaves a frame for its subfolders.
  void Enter(UniqueFd fd, FolderId id, bool pseudo, bool viaLink);
  // Reads the folder's entries into listing_, in name order; tells why it could not.
  void List(int dir, size_t prefixLength);
  // Whether an entry of this name is walked: a hidden one only with the hidden files.
  bool Shown(std::string_view name) const;
  // Hands one file of the folder entered to the sink (or counts it); false when the sink ends
  // the walk of the folder.
  bool VisitFile(int dir, std::string_view name, ClassifiedEntry& entry);
  // The option filters over a file, its status looked up when they need it.
  FilterVerdict Filter(int dir, std::string_view name, ClassifiedEntry& entry) const;
  // Leaves the folder's frame for its subfolders, when it has any.
  void Keep(Frame&& frame);
  // Leaves the top frame; opens its parent again when that was closed.
  void Pop();
  void Reopen(Frame& parent, const Frame& child);

  Walker& walker_;
  const WalkSettings& settings_;
  WalkSink* sink_;
  std::string path_;
  std::vector<Frame> stack_;
  Visits& visits_;
  const size_t openFrames_;   // folder descriptors this path may hold besides the root's
  Shared* shared_ = nullptr;  // set while counting with other threads
  Listing listing_;
  std::vector<char> buffer_;
  WalkedFile file_;
  uint64_t count_ = 0;
};

bool Walker::Traversal::IsPseudo(int fd, dev_t device) const {
  if (settings_.pseudoDevices.count(device) != 0) return true;
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && IsPseudoFileSystemMagic(static_cast<uint32_t>(fs.f_type));
}

bool Walker::Traversal::Begin(const std::string& root) {
  if (root.empty()) return false;
  // Roots are followed when they are links: the user named them.
  UniqueFd fd(::open(root.c_str(), kFolderFlags));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0) {
    if (sink_ != nullptr) sink_->Unreadable(root, errno);
    return false;
  }
  const FolderId id{st.st_dev, st.st_ino};
  // Entered already by an earlier root of the same run.
  if (!visits_.Insert(id)) return false;
  if (sink_ != nullptr) {
    const WalkStep step = sink_->EnterFolder(root);
    if (step == WalkStep::Quit) walker_.quit_ = true;
    if (step != WalkStep::Continue) return false;
  }
  path_ = WithTrailingSlash(root);
  // An explicit root is entered even when it is a kernel view; its files are system entries.
  const bool pseudo = IsPseudo(fd.Get(), st.st_dev);
  Enter(std::move(fd), id, pseudo, false);
  return true;
}

void Walker::Traversal::Go() {
  while (!stack_.empty() && !Ended()) {
    if (shared_ != nullptr) GiveAway();
    Frame& top = stack_.back();
    if (top.next == top.subfolders.size()) {
      Pop();
      continue;
    }
    Descend(top.subfolders[top.next++]);  // may push: `top` is not used after it
  }
}

uint64_t Walker::Traversal::Run(const std::string& root) {
  if (Begin(root)) Go();
  return count_;
}

// What the threads of one count share. A task is a frame of subfolders not yet entered, with
// its folder's path; tasks are only made while a thread waits, so they hold few descriptors.
struct Walker::Traversal::Shared {
  struct Task {
    Frame frame;
    std::string prefix;
  };
  std::mutex mu;
  unsigned threads = 1;
  std::condition_variable changed;
  std::vector<Task> tasks;
  unsigned idle = 0;                     // threads waiting for a task
  std::atomic<bool> hungry{false};       // more threads wait than tasks are ready for them
  std::atomic<bool> outOfMemory{false};  // some thread's part could not be counted
};

void Walker::Traversal::GiveAway() {
  if (!shared_->hungry.load(std::memory_order_relaxed)) return;
  // The lowest frame holds the most work; a closed one cannot be handed over.
  for (size_t k = 0; k < stack_.size(); ++k) {
    Frame& frame = stack_[k];
    const size_t left = frame.subfolders.size() - frame.next;
    if (!frame.folder || left == 0) continue;
    // The top frame keeps its first half, so this thread goes on with work of its own.
    const bool top = k + 1 == stack_.size();
    if (top && left < 2) return;
    const size_t from = top ? frame.next + left / 2 : frame.next;
    Shared::Task task{
        Frame{frame.folder, frame.id, frame.pseudo, frame.viaLink, frame.prefixLength, {}, 0},
        path_.substr(0, frame.prefixLength)};
    task.frame.subfolders.assign(std::make_move_iterator(frame.subfolders.begin() + long(from)),
                                 std::make_move_iterator(frame.subfolders.end()));
    frame.subfolders.resize(from);
    std::lock_guard lock(shared_->mu);
    shared_->tasks.push_back(std::move(task));
    shared_->hungry.store(shared_->idle > shared_->tasks.size(), std::memory_order_relaxed);
    shared_->changed.notify_one();
    return;
  }
}

void Walker::Traversal::CountShared() {
  Shared& s = *shared_;
  for (;;) {
    Shared::Task task;
    {
      std::unique_lock lock(s.mu);
      ++s.idle;
      s.hungry.store(s.idle > s.tasks.size(), std::memory_order_relaxed);
      // Every thread waiting and no task left: the count is complete.
      if (s.idle == s.threads && s.tasks.empty()) s.changed.notify_all();
      s.changed.wait(lock, [&] { return !s.tasks.empty() || s.idle == s.threads; });
      if (s.tasks.empty()) return;
      task = std::move(s.tasks.back());
      s.tasks.pop_back();
      --s.idle;
      s.hungry.store(s.idle > s.tasks.size(), std::memory_order_relaxed);
    }
    path_ = std::move(task.prefix);
    stack_.clear();
    stack_.push_back(std::move(task.frame));
    GoCaught();
  }
}

void Walker::Traversal::GoCaught() {
  try {
    Go();
  } catch (const std::bad_alloc&) {
    // This part is lost, so the count is wrong: the thread still takes part until the end (the
    // others wait for it), and the caller is told once all have ended.
    stack_.clear();
    shared_->outOfMemory.store(true);
  }
}

uint64_t Walker::Traversal::Count(Walker& walker, const std::string& root, unsigned threads,
                                  Visits& visits) {
  Shared shared;
  Traversal first(walker, nullptr, visits, threads);
  first.shared_ = &shared;
  std::vector<std::unique_ptr<Traversal>> others;
  std::vector<std::thread> running;
  {
    // The others wait for this lock before they look at the number of threads, which counts
    // only the threads that could be made.
    std::lock_guard lock(shared.mu);
    for (unsigned k = 1; k < threads; ++k) {
      try {
        auto other = std::make_unique<Traversal>(walker, nullptr, visits, threads);
        other->shared_ = &shared;
        others.push_back(nullptr);
        running.emplace_back([t = other.get()] { t->CountShared(); });
        others.back() = std::move(other);
      } catch (const std::exception&) {  // no thread, or no memory for one
        if (!others.empty() && !others.back()) others.pop_back();
        break;
      }
    }
    shared.threads = unsigned(running.size()) + 1;
  }
  try {
    if (first.Begin(root)) first.Go();
  } catch (const std::bad_alloc&) {
    first.stack_.clear();
    shared.outOfMemory.store(true);
  }
  first.CountShared();
  for (std::thread& t : running) t.join();
  if (shared.outOfMemory.load()) throw std::bad_alloc();
  uint64_t total = first.count_;
  for (const auto& other : others) total += other->count_;
  return total;
}

void Walker::Traversal::Descend(const Subfolder& sub) {
  const Frame& parent = stack_.back();
  path_.resize(parent.prefixLength);
  path_.append(sub.name);
  UniqueFd fd(::openat(parent.folder->Get(), sub.name.c_str(),
                       kFolderFlags | (sub.viaLink ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0) {
    Report(path_.size(), errno);
    return;
  }
  const FolderId id{st.st_dev, st.st_ino};
  if (walker_.skipped_.count(id) != 0 || !visits_.Insert(id)) return;
  // The file system type changes only where the device does.
  const bool pseudo = id.first == parent.id.first ? parent.pseudo : IsPseudo(fd.Get(), id.first);
  if (pseudo && !settings_.system) return;
  if (sink_ != nullptr) {
    const WalkStep step = sink_->EnterFolder(path_);
    if (step == WalkStep::Quit) walker_.quit_ = true;
    if (step != WalkStep::Continue) return;
  }
  path_.push_back('/');
  Enter(std::move(fd), id, pseudo, sub.viaLink);
}

void Walker::Traversal::Enter(UniqueFd fd, FolderId id, bool pseudo, bool viaLink) {
  const size_t prefixLength = path_.size();
  const FolderHandle folder = std::make_shared<const UniqueFd>(std::move(fd));
  const int dir = folder->Get();
  List(dir, prefixLength);
  Frame frame{folder, id, pseudo, viaLink, prefixLength, {}, 0};
  file_.folder = folder;
  file_.nameAt = prefixLength;
  for (const Entry& e : listing_.entries) {
    if (Ended()) return;
    const std::string_view name = listing_.Name(e);
    ClassifiedEntry entry = Classify(dir, e.type, name.data(), pseudo);
    if (entry.kind == Kind::Folder) {
      if (Shown(name)) frame.subfolders.push_back({std::string(name), entry.link});
      continue;
    }
    // Files of kernel views are never opened: reading some blocks or has side effects.
    if (pseudo) entry.kind = Kind::Other;
    if (!Shown(name) || (entry.kind == Kind::Other && !settings_.system)) continue;
    if (!VisitFile(dir, name, entry)) return;
  }
  file_.folder.reset();
  Keep(std::move(frame));
}

void Walker::Traversal::List(int dir, size_t prefixLength) {
  listing_.Clear();
  if (const int error = ReadEntries(dir, buffer_, listing_, walker_.stop_); error != 0) {
    Report(prefixLength > 1 ? prefixLength - 1 : prefixLength, error);  // "/" keeps its slash
  }
  listing_.Sort();
}

bool Walker::Traversal::Shown(std::string_view name) const {
  return name[0] != '.' || settings_.hidden;
}

bool Walker::Traversal::VisitFile(int dir, std::string_view name, ClassifiedEntry& entry) {
  if (sink_ == nullptr) {
    ++count_;
    return true;
  }
  path_.resize(file_.nameAt);
  path_.append(name);
  const WalkStep step = sink_->AtFile(path_);
  if (step == WalkStep::Quit) walker_.quit_ = true;
  if (step != WalkStep::Continue) return false;
  if (EndsWith(name, ".lnk") || EndsWith(name, ".url")) return true;
  const FilterVerdict verdict = Filter(dir, name, entry);
  if (verdict.passes && verdict.list) {
    sink_->Listed(path_);
  } else if (verdict.passes && entry.kind == Kind::File) {
    // FIFOs, sockets and devices are never opened.
    file_.path.assign(path_);
    file_.viaLink = entry.link;
    sink_->Candidate(file_);
  }
  sink_->Examined();
  return true;
}

FilterVerdict Walker::Traversal::Filter(int dir, std::string_view name,
                                        ClassifiedEntry& entry) const {
  if (!settings_.optionsApplied) return {};
  FilterVerdict verdict = NameVerdict(settings_, name);
  if (verdict.passes && (settings_.size || settings_.date) && !entry.haveStat) {
    entry.haveStat =
        ::fstatat(dir, name.data(), &entry.st, entry.link ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    verdict.passes = entry.haveStat;  // gone or unreadable: nothing to compare
  }
  return verdict.passes ? LimitsVerdict(settings_, entry.st, verdict) : verdict;
}

void Walker::Traversal::Keep(Frame&& frame) {
  if (frame.subfolders.empty()) return;
  stack_.push_back(std::move(frame));
  if (stack_.size() > openFrames_ + 1) stack_[stack_.size() - 1 - openFrames_].folder.reset();
}

void Walker::Traversal::Pop() {
  const Frame child = std::move(stack_.back());
  stack_.pop_back();
  if (!stack_.empty() && !stack_.back().folder) Reopen(stack_.back(), child);
}

void Walker::Traversal::Reopen(Frame& parent, const Frame& child) {
  auto matches = [](const UniqueFd& fd, const FolderId& id) {
    struct stat st {};
    return fd && ::fstat(fd.Get(), &st) == 0 && FolderId{st.st_dev, st.st_ino} == id;
  };
  // The child's ".." is the parent, unless the child was reached through a link.
  UniqueFd fd(::openat(child.folder->Get(), "..", kFolderFlags));
  if (!matches(fd, parent.id)) {
    // Down again by name from the nearest folder still open (the root always is).
    const size_t at = static_cast<size_t>(&parent - stack_.data());
    size_t open = at;
    while (!stack_[open].folder) --open;
    fd.Reset();
    int from = stack_[open].folder->Get();
    for (size_t k = open + 1; k <= at; ++k) {
      const size_t begin = stack_[k - 1].prefixLength;
      const std::string name = path_.substr(begin, stack_[k].prefixLength - 1 - begin);
      UniqueFd next(
          ::openat(from, name.c_str(), kFolderFlags | (stack_[k].viaLink ? 0 : O_NOFOLLOW)));
      if (!matches(next, stack_[k].id)) {
        fd.Reset();
        break;
      }
      fd = std::move(next);
      from = fd.Get();
    }
  }
  if (!fd) {
    // Moved away while the walk was below it: the rest of it cannot be found again.
    Report(parent.prefixLength - 1, ENOENT);
    parent.next = parent.subfolders.size();
    return;
  }
  parent.folder = std::make_shared<const UniqueFd>(std::move(fd));
}

Walker::Walker(const WalkSettings& settings, const std::atomic<bool>& stop)
    : settings_(settings), stop_(stop), descriptorLimit_(SoftDescriptorLimit()) {}

Walker::~Walker() = default;

void Walker::WalkFolder(const std::string& path, WalkSink& sink) {
  Visits visits;
  Traverse(path, &sink, visits);
}

uint64_t Walker::CountFolder(const std::string& path) {
  Visits visits;
  return Traverse(path, nullptr, visits);
}

void Walker::WalkFolders(const std::vector<std::string>& roots, WalkSink& sink) {
  Visits visits;
  for (const std::string& root : roots) {
    if (Ended()) break;
    Traverse(root, &sink, visits);
  }
}

uint64_t Walker::CountFolders(const std::vector<std::string>& roots,
                              const std::function<void(const std::string&)>& onRoot) {
  Visits visits;
  uint64_t total = 0;
  for (const std::string& root : roots) {
    if (Ended()) break;
    if (onRoot) onRoot(root);
    total += Traverse(root, nullptr, visits);
  }
  return total;
}

uint64_t Walker::Traverse(const std::string& root, WalkSink* sink, Visits& visits) {
  if (sink == nullptr && countThreads_ > 1) {
    return Traversal::Count(*this, root, countThreads_, visits);
  }
  Traversal traversal(*this, sink, visits);
  return traversal.Run(root);
}

uint64_t Walker::WalkAllDrives(const std::vector<std::string>& drives, WalkSink* sink,
                               const std::function<void(const std::string&)>& onDrive) {
  std::vector<FolderId> ids;
  std::set<FolderId> all;
  for (const std::string& d : drives) {
    struct stat st {};
    FolderId id{0, 0};
    if (stat(d.c_str(), &st) == 0) id = {st.st_dev, st.st_ino};
    ids.push_back(id);
    all.insert(id);
  }
  uint64_t total = 0;
  std::set<FolderId> done;
  // One walk: a folder reached from two volumes (through a link) is entered once.
  Visits visits;
  for (size_t i = 0; i < drives.size(); ++i) {
    if (Ended()) break;
    // A volume mounted at two places is walked once.
    if (ids[i] != FolderId{0, 0} && !done.insert(ids[i]).second) continue;
    std::set<FolderId> others = all;
    others.erase(ids[i]);
    SetSkippedFolders(std::move(others));
    if (onDrive) onDrive(drives[i]);
    total += Traverse(drives[i], sink, visits);
  }
  SetSkippedFolders({});
  return total;
}

}  // namespace corvela
