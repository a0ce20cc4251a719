#include "engine/SearchRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "engine/RunSupport.h"
#include "engine/Scanner.h"
#include "engine/ScannerTestSupport.h"
#include "engine/SplitScan.h"
#include "engine/TreeFixture.h"
#include "support/ChildProcess.h"

namespace corvela {
namespace {

using ::testing::ElementsAre;
using testing_support::ExitedWith;
using testing_support::GiveUpRootRights;
using testing_support::RunInChild;
using testing_support::RunToEnd;
using testing_support::TempTree;

// A fake scanner: about two files in three hold the content, at an offset taken from the name;
// each scan takes an uneven time, so parallel scans finish out of order.
ScannerFactory UnevenScanner(std::atomic<int>* calls = nullptr) {
  return [calls]() -> ScanFunction {
    return [calls](const WalkedFile& file, const std::atomic<bool>&) -> ScanOutcome {
      if (calls != nullptr) ++*calls;
      size_t h = std::hash<std::string>{}(file.path);
      std::this_thread::sleep_for(std::chrono::microseconds(h % 700));
      if (h % 3 == 0) return {};
      return {static_cast<int64_t>(h % 100000)};
    };
  };
}

// 3 x 3 x 3 folders of 4 files, some empty.
void MakeTree(TempTree& t) {
  for (const char* a : {"a", "b", "c"}) {
    for (const char* b : {"x", "y", "z"}) {
      for (const char* c : {"1", "2", "3"}) {
        std::string folder = std::string(a) + "/" + b + "/" + c + "/";
        for (const char* f : {"f1", "f2", "f3", "f4"}) {
          t.File(folder + f, f[1] == '4' ? "" : "data");
        }
      }
      t.File(std::string(a) + "/" + b + "/top");
    }
  }
}

SearchOptions Request(std::string content = "abc") {
  SearchOptions r;
  r.content = std::move(content);
  return r;
}

HitList Search(const TempTree& t, unsigned threads, size_t depth, SearchRoots roots = {}) {
  if (roots.selected.empty() && roots.currentFolder.empty()) roots.currentFolder = t.Root();
  RunOptions o;
  o.threads = threads;
  o.queueDepth = depth;
  SearchRun run(Request(), roots, UnevenScanner(), o);
  run.StartSearch();
  return RunToEnd(run);
}

// The walk order, with the fake scanner's verdicts: what any run over `t` must hand over.
HitList ExpectedOf(const TempTree& t) {
  std::atomic<bool> stop{false};
  WalkSettings s = MakeWalkSettings(Request());
  testing_support::RecordingSink order(t.Root());
  Walker(s, stop).WalkFolder(t.Root(), order);
  ScanFunction scan = UnevenScanner()();
  HitList expected;
  for (const std::string& rel : order.scanned) {
    const std::string path = t.Path(rel);
    if (auto off = scan(WalkedFile{path, 0, nullptr, false}, stop).offset)
      expected.push_back({path, *off});
  }
  return expected;
}

TEST(SearchRun, AnyThreadCountGivesTheSingleThreadOrder) {
  TempTree t;
  MakeTree(t);
  const HitList expected = ExpectedOf(t);
  ASSERT_GT(expected.size(), 20u);

  struct Case {
    unsigned threads;
    size_t depth;
  } cases[] = {{1, 0}, {2, 0}, {2, 1}, {4, 3}, {8, 2}, {3, 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(Search(t, c.threads, c.depth), expected)
        << c.threads << " threads, depth " << c.depth;
  }
}

TEST(SearchRun, ProgressAndRootChoice) {
  TempTree t;
  MakeTree(t);
  RunOptions o;
  o.threads = 2;
  SearchRun run(Request(), SearchRoots{{}, t.Root()}, UnevenScanner(), o);
  run.StartSearch();
  RunProgress p;
  HitList hits = RunToEnd(run, &p);
  EXPECT_EQ(p.FilesExamined, 3u * 3 * (3 * 4 + 1));
  EXPECT_EQ(p.CurrentFile, t.Path("c/z/3/f4"));
  EXPECT_FALSE(p.stopped);

  // Selected entries are searched in list order; the folder shown is then ignored.
  HitList selected = Search(t, 2, 0, SearchRoots{{t.Path("c/x"), t.Path("a/y")}, t.Root()});
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(selected.front().path.rfind(t.Path("c/x/"), 0), 0u);
  EXPECT_EQ(selected.back().path.rfind(t.Path("a/y/"), 0), 0u);

  // No selection and no folder: the drives, in their order.
  RunOptions drives;
  drives.threads = 2;
  drives.listDrives = [&t] { return std::vector<std::string>{t.Path("b"), t.Path("a")}; };
  SearchRun all(Request(), SearchRoots{}, UnevenScanner(), drives);
  all.StartSearch();
  HitList allHits = RunToEnd(all);
  HitList viaFolders = Search(t, 1, 0, SearchRoots{{t.Path("b"), t.Path("a")}, ""});
  EXPECT_EQ(allHits, viaFolders);
}

TEST(SearchRun, AListOfFilesIsScannedInItsOrderWithoutAWalk) {
  TempTree t;
  MakeTree(t);
  // Any order, a file twice, a file that is gone: each is handed to the scanner as it stands.
  std::vector<std::string> files = {t.Path("c/z/3/f1"), t.Path("a/x/1/f2"), t.Path("gone"),
                                    t.Path("c/z/3/f1"), t.Path("b/y/top")};
  for (int i = 0; i < 40; ++i) files.push_back(t.Path("a/y/2/f" + std::to_string(i % 4 + 1)));
  std::atomic<bool> stop{false};
  ScanFunction scan = UnevenScanner()();
  HitList expected;
  for (const std::string& f : files) {
    if (auto off = scan(WalkedFile{f, 0, nullptr, true}, stop).offset)
      expected.push_back({f, *off});
  }
  int drivesListed = 0;
  for (unsigned threads : {1u, 3u}) {
    RunOptions o;
    o.threads = threads;
    o.listDrives = [&drivesListed] {
      ++drivesListed;
      return std::vector<std::string>{};
    };
    SearchRoots roots;
    roots.files = files;
    SearchRun run(Request(), roots, UnevenScanner(), o);
    run.StartSearch();
    RunProgress p;
    EXPECT_EQ(RunToEnd(run, &p), expected) << threads << " threads";
    EXPECT_EQ(p.FilesExamined, files.size());

    SearchRun count(Request(), roots, UnevenScanner(), o);
    count.StartCount();
    RunToEnd(count, &p);
    EXPECT_EQ(p.TargetTotal, files.size());

    // An empty list scans nothing; it never means "every volume".
    roots.files->clear();
    SearchRun none(Request(), roots, UnevenScanner(), o);
    none.StartSearch();
    EXPECT_TRUE(RunToEnd(none).empty());
  }
  EXPECT_EQ(drivesListed, 0);
}

TEST(SearchRun, ListedFilesReportEveryOutcomeAndAStopKeepsAFirstPart) {
  TempTree t;
  MakeTree(t);
  std::vector<std::string> files = {t.Path("gone")};
  for (int i = 0; i < 60; ++i) {
    files.push_back(t.Path(std::string(1, "abc"[i % 3]) + "/x/" + std::to_string(i % 3 + 1) + "/f" +
                           std::to_string(i % 4 + 1)));
  }
  std::atomic<bool> never{false};
  ScanFunction scan = UnevenScanner()();
  // The fake scanner's verdicts hang on the paths, and so on the temporary folder's name: the
  // thirteen paths above are all hits about once in two hundred runs. A miss among the tree's
  // files is added, so the list always holds one.
  for (const char* a : {"a", "b", "c"}) {
    for (const char* f : {"x/1/f1", "y/2/f2", "z/3/f3", "x/2/f4", "y/3/f1", "z/1/f2"}) {
      const std::string path = t.Path(std::string(a) + "/" + f);
      if (files.size() < 62 && !scan(WalkedFile{path, 0, nullptr, true}, never).offset) {
        files.push_back(path);
      }
    }
  }
  HitList expected;
  for (const std::string& f : files) {
    expected.push_back({f, scan(WalkedFile{f, 0, nullptr, true}, never).offset.value_or(-1)});
  }
  ASSERT_TRUE(
      std::any_of(expected.begin(), expected.end(), [](const Hit& h) { return h.offset < 0; }));

  for (unsigned threads : {1u, 3u}) {
    RunOptions o;
    o.threads = threads;
    o.queueDepth = 8;
    o.reportMisses = true;
    SearchRoots roots;
    roots.files = files;
    SearchRun run(Request(), roots, UnevenScanner(), o);
    run.StartSearch();
    EXPECT_EQ(RunToEnd(run), expected) << threads << " threads";

    // Stopped at the 15th scan, which is cut short: the outcomes before it, never one after.
    // Counting and stopping are one step under a lock: otherwise a 16th scan could count itself
    // and look at the flag before the 15th had set it, and so be handed over whole.
    int calls = 0;
    std::mutex callsMu;
    std::atomic<SearchRun*> self{nullptr};
    ScannerFactory stopping = [&]() -> ScanFunction {
      ScanFunction inner = UnevenScanner()();
      return [&, inner](const WalkedFile& f, const std::atomic<bool>& stop) {
        ScanOutcome r = inner(f, stop);
        std::lock_guard lock(callsMu);
        if (++calls == 15) self.load()->RequestStop();
        return stop.load() ? ScanOutcome{} : r;
      };
    };
    SearchRun stopped(Request(), roots, stopping, o);
    self = &stopped;
    stopped.StartSearch();
    HitList part = RunToEnd(stopped);
    ASSERT_LT(part.size(), 15u) << threads << " threads";
    EXPECT_EQ(part, HitList(expected.begin(), expected.begin() + static_cast<long>(part.size())));
    if (threads == 1) {
      EXPECT_EQ(part.size(), 14u);
    }
  }
}

// Lets this process start only `more` threads from now on (as a user without privileges: the
// limit does not bind the superuser). The limit is on all tasks of the user, so they are counted
// first; a test running at the same time as the same user could start or end threads in between.
// The superuser takes a user of this child's own, with no other task; a normal user's tests keep
// it off by running this test alone (RUN_SERIAL in its registration).
bool LimitNewThreads(int more) {
  if (::geteuid() == 0) {
    const auto own = static_cast<uid_t>(0x40000000u + static_cast<unsigned>(::getpid()));
    if (::setgroups(0, nullptr) != 0 || ::setresgid(own, own, own) != 0 ||
        ::setresuid(own, own, own) != 0) {
      return false;
    }
  }
  long tasks = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // "self" and more
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool mine = false;  // "Uid:" (the real one first) comes before "Threads:"
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) mine = std::stoul(line.substr(4)) == ::getuid();
      if (mine && line.rfind("Threads:", 0) == 0) tasks += std::stol(line.substr(8));
    }
  }
  const rlimit limit{static_cast<rlim_t>(tasks + more), static_cast<rlim_t>(tasks + more)};
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

TEST(SearchRun, ThreadsThatCannotStartLeaveNoneBehind) {
  TempTree t;
  MakeTree(t);
  const HitList expected = Search(t, 1, 0);
  // No thread at all: the run is over at once and says why. The worker alone, or the worker
  // and one of four scanning threads: everything is found with the threads there are.
  for (const int more : {0, 1, 2}) {
    SCOPED_TRACE(more);
    const int status = RunInChild([&] {
      if (!LimitNewThreads(more)) return 10;
      RunOptions o;
      o.threads = 4;
      SearchRun run(Request(), SearchRoots{{}, t.Root()}, UnevenScanner(), o);
      run.StartSearch();
      RunProgress last;
      const HitList hits = RunToEnd(run, &last);
      if (!last.finished) return 11;
      if (more == 0) return hits.empty() && !last.error.empty() ? 0 : 12;
      return hits == expected && last.error.empty() ? 0 : 13;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
  }
}

bool IsInOrderWithin(const HitList& part, const HitList& whole) {
  size_t j = 0;
  for (const Hit& h : part) {
    while (j < whole.size() && !(whole[j] == h)) ++j;
    if (j == whole.size()) return false;
    ++j;
  }
  return true;
}

// A scan, a scanner or the hand-over without memory: never an abort, never "not found". The
// command line (which keeps the problems) names each such file and goes on; a window ends the
// run with the reason. Run in a child, so that an abort fails this test alone.
TEST(SearchRun, NoMemoryIsAReadErrorOrEndsTheRunWithTheReason) {
  TempTree t;
  MakeTree(t);
  const HitList full = Search(t, 1, 0);
  auto starved = [](const WalkedFile& f) { return f.path.find("/b/y/") != std::string::npos; };
  HitList expected;
  for (const Hit& h : full) {
    if (!starved(WalkedFile{h.path, 0, nullptr, false})) expected.push_back(h);
  }
  ASSERT_LT(expected.size(), full.size());
  struct Case {
    const char* name;
    unsigned threads;
    bool keepProblems;
    bool factoryFails;  // the second scanner made cannot be had at all
  } cases[] = {
      {"one thread, problems kept", 1, true, false},
      {"three threads, problems kept", 3, true, false},
      {"three threads, no scanner on one", 3, true, true},
      {"one thread, a window's run", 1, false, false},
      {"three threads, a window's run", 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = RunInChild([&] {
      std::atomic<int> made{0};
      ScannerFactory factory = [&]() -> ScanFunction {
        if (c.factoryFails && made.fetch_add(1) == 1) throw std::bad_alloc();
        ScanFunction inner = UnevenScanner()();
        return [inner, starved](const WalkedFile& f, const std::atomic<bool>& stop) {
          if (starved(f)) throw std::bad_alloc();
          return inner(f, stop);
        };
      };
      RunOptions o;
      o.threads = c.threads;
      o.keepProblems = c.keepProblems;
      SearchRun run(Request(), SearchRoots{{}, t.Root()}, factory, o);
      run.StartSearch();
      RunProgress last;
      const HitList hits = RunToEnd(run, &last);
      std::vector<ReadProblem> problems;
      run.TakeProblems(problems);
      if (!last.finished) return 10;
      if (!c.keepProblems) {
        // Ended with the system's text; what was found before keeps the walk order.
        if (!last.failed || last.error.find(std::strerror(ENOMEM)) == std::string::npos) return 11;
        if (!last.stopped || !IsInOrderWithin(hits, expected)) return 12;
        return 0;
      }
      if (c.factoryFails) {
        // Whatever that thread took is named; the rest is found.
        for (const ReadProblem& p : problems) {
          if (p.error != ENOMEM) return 13;
        }
        return hits.size() + problems.size() >= expected.size() && IsInOrderWithin(hits, full) ? 0
                                                                                               : 14;
      }
      if (last.failed || hits != expected) return 15;
      if (problems.empty()) return 16;
      for (const ReadProblem& p : problems) {
        if (p.error != ENOMEM || !starved(WalkedFile{p.path, 0, nullptr, false})) return 17;
      }
      return 0;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
  }
}

TEST(SearchRun, CountingWalkTotalsTheRootsAndTellsTheLocation) {
  TempTree t;
  MakeTree(t);
  t.File("a/x/link.lnk");
  SearchRun run(Request(), SearchRoots{{t.Path("b"), t.Path("a")}, ""}, UnevenScanner());
  run.StartCount();
  RunProgress p;
  RunToEnd(run, &p);
  EXPECT_EQ(p.TargetTotal, 2u * 3 * (3 * 4 + 1) + 1);
  EXPECT_EQ(p.CountingLocation, t.Path("a"));
}

TEST(SearchRun, TheEndIsNoticedOnceOnTheRunsThreadAfterTakeCanTellIt) {
  TempTree t;
  MakeTree(t);
  const HitList expected = Search(t, 1, 0);
  struct Case {
    const char* name;
    bool count;
    unsigned threads;
  };
  for (const Case& c : {Case{"count", true, 1}, Case{"search, 1 thread", false, 1},
                        Case{"search, 3 threads", false, 3}}) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.threads = c.threads;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, UnevenScanner(), o);
    std::atomic<int> notices{0};
    std::atomic<bool> onOwnThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    run.SetFinishedNotice([&] {
      onOwnThread = std::this_thread::get_id() != caller;
      ++notices;
    });
    c.count ? run.StartCount() : run.StartSearch();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (notices == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(notices, 1);
    EXPECT_TRUE(onOwnThread);
    HitList hits;
    // Once noticed, the end is there to be taken, with every hit.
    EXPECT_TRUE(run.Take(hits).finished);
    if (!c.count) {
      EXPECT_EQ(hits, expected);
    }
    run.Wait();
    EXPECT_EQ(notices, 1);
  }
}

TEST(SearchRun, AWindowThatTakesOnlyWhenToldMissesNothing) {
  TempTree t;
  MakeTree(t);
  RunProgress reference;
  SearchRun plain(Request(), SearchRoots{{}, t.Root()}, UnevenScanner());
  plain.StartSearch();
  const HitList expected = RunToEnd(plain, &reference);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    RunOptions o;
    o.threads = threads;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, UnevenScanner(), o);
    std::mutex mu;
    std::condition_variable cv;
    int notices = 0;
    bool ended = false;
    run.SetNewsNotice([&] {
      std::lock_guard lock(mu);
      ++notices;
      cv.notify_all();
    });
    run.SetFinishedNotice([&] {
      std::lock_guard lock(mu);
      ended = true;
      cv.notify_all();
    });
    run.StartSearch();
    HitList hits;
    RunProgress p;
    int seen = 0;
    int takes = 0;
    while (!p.finished) {
      {
        std::unique_lock lock(mu);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return notices > seen || ended; }));
        // One notice until the next take, however much happened meanwhile.
        EXPECT_LE(notices - seen, 1);
        seen = notices;
      }
      p = run.Take(hits);
      ++takes;
    }
    run.Wait();
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(p.FilesExamined, reference.FilesExamined);
    EXPECT_GT(seen, 0);
    EXPECT_LE(seen, takes);
  }
}

TEST(SearchRun, AStopEndsTheRunAndKeepsTheHitsFoundInOrder) {
  TempTree t;
  MakeTree(t);
  HitList full = Search(t, 1, 0);
  for (unsigned threads : {1u, 3u}) {
    std::atomic<int> calls{0};
    std::atomic<SearchRun*> self{nullptr};
    ScannerFactory inner = UnevenScanner();
    ScannerFactory stopping = [&]() -> ScanFunction {
      ScanFunction scan = inner();
      return [&, scan](const WalkedFile& f, const std::atomic<bool>& stop) {
        ScanOutcome r = scan(f, stop);
        if (calls.fetch_add(1) + 1 == 15) self.load()->RequestStop();
        return stop.load() ? ScanOutcome{} : r;  // a stopped scan reports nothing
      };
    };
    RunOptions o;
    o.threads = threads;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, stopping, o);
    self = &run;
    run.StartSearch();
    RunProgress p;
    HitList hits = RunToEnd(run, &p);
    EXPECT_TRUE(p.stopped);
    ASSERT_LT(hits.size(), full.size());
    if (threads == 1) {
      // The walk ended at the entry after the stop.
      EXPECT_EQ(p.FilesExamined, 15u);
      EXPECT_EQ(hits, HitList(full.begin(), full.begin() + static_cast<long>(hits.size())));
    } else {
      // Scans cut short report nothing; what was found keeps the walk order.
      EXPECT_TRUE(IsInOrderWithin(hits, full));
    }
  }
}

TEST(SearchRun, EmptyContentWithOptionsListsWithoutScanning) {
  TempTree t;
  t.File("a", "");
  t.File("b", "data");
  std::atomic<int> calls{0};
  SearchOptions r = Request("");
  r.boxes.optionsOn = true;
  for (unsigned threads : {1u, 2u}) {
    RunOptions o;
    o.threads = threads;
    SearchRun run(r, SearchRoots{{}, t.Root()}, UnevenScanner(&calls), o);
    run.StartSearch();
    EXPECT_EQ(RunToEnd(run), (HitList{{t.Path("a"), 0}, {t.Path("b"), 0}}));
  }
  EXPECT_EQ(calls.load(), 0);
}

int OpenDescriptors() {
  int n = 0;
  DirStream dir = DirStream::Open("/proc/self/fd");
  while (dir && dir.Next() != nullptr) ++n;
  return n;
}

TEST(SearchRun, FoldersKeptOpenForTheScansAreBounded) {
  TempTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  for (int i = 0; i < 1200; ++i) t.File("f" + std::to_string(1000 + i) + "/x", "data");
  const int before = OpenDescriptors();
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
  // The first scan waits while the walker runs ahead: every folder it has handed over and not
  // yet seen scanned is still open.
  ScannerFactory counting = [&]() -> ScanFunction {
    return [&](const WalkedFile& f, const std::atomic<bool>&) -> ScanOutcome {
      if (calls.fetch_add(1) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int open = OpenDescriptors();
      for (int m = most.load(); open > m && !most.compare_exchange_weak(m, open);) {
      }
      return {static_cast<int64_t>(f.path.size())};
    };
  };
  RunOptions o;
  o.threads = 2;
  SearchRun run(Request(), SearchRoots{{}, t.Root()}, counting, o);
  run.StartSearch();
  HitList hits = RunToEnd(run);
  ASSERT_EQ(hits.size(), 1200u);
  EXPECT_EQ(hits.front().path, t.Path("f1000/x"));
  EXPECT_EQ(hits.back().path, t.Path("f2199/x"));
  EXPECT_LT(most.load() - before, 400);
  EXPECT_EQ(OpenDescriptors(), before);  // every folder closed at the end
}

// The descriptor slots the system holds for this process (it grows them, never gives them back).
uint64_t DescriptorSlots() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stoull(line.substr(7));
  }
  return 0;
}

// Growing the descriptor table while the threads run makes every scanner that opens a file wait
// for the kernel's grace period: a search with several threads has room for what it holds (walk
// paths, folders and files in flight) before they start; under a low limit it runs as before.
TEST(SearchRun, TheDescriptorTableHasRoomBeforeTheScannersStart) {
  TempTree t;
  MakeTree(t);
  const HitList expected = Search(t, 1, 0);
  for (const rlim_t limit : {rlim_t{4096}, rlim_t{40}}) {
    SCOPED_TRACE(limit);
    // A child, so that the table starts small and the limit is its own.
    const int status = RunInChild([&] {
      rlimit l{};
      if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 10;
      l.rlim_cur = std::min(limit, l.rlim_max);
      if (setrlimit(RLIMIT_NOFILE, &l) != 0) return 10;
      const uint64_t before = DescriptorSlots();
      const int open = OpenDescriptors();
      RunOptions o;
      o.threads = 4;
      SearchRun run(Request(), SearchRoots{{}, t.Root()}, UnevenScanner(), o);
      run.StartSearch();
      if (RunToEnd(run) != expected) return 11;
      if (OpenDescriptors() != open) return 12;
      if (l.rlim_cur >= 1024 && (before >= 512 || DescriptorSlots() < 512)) return 13;
      return 0;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
  }
}

// Files whose first bytes came from the disk wake the read-ahead: it opens the next files while
// the scanners are busy, and hands each scanner the very file it names.
TEST(SearchRun, FilesOpenedAheadAreTheFilesTheScannersAreGiven) {
  TempTree t;
  for (int i = 0; i < 400; ++i) t.File("f" + std::to_string(1000 + i), "data");
  const int before = OpenDescriptors();
  struct Case {
    bool readAhead;
    bool fromDisk;  // what the scans report
    bool stopEarly;
    bool expectOpenedAhead;
  } cases[] = {
      {true, true, false, true},
      {true, true, true, false},    // stopped while the scanners wait
      {true, false, false, false},  // a warm cache: nothing to read ahead
      {false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "read ahead " << c.readAhead << ", from disk "
                                      << c.fromDisk << ", stopped " << c.stopEarly);
    std::atomic<int> calls{0};
    std::atomic<int> openedAhead{0};
    std::atomic<int> wrongFile{0};
    std::atomic<bool> sawOpenedFiles{false};
    ScannerFactory checking = [&]() -> ScanFunction {
      return [&](const WalkedFile& f, const std::atomic<bool>& stop) -> ScanOutcome {
        const int n = calls.fetch_add(1);
        if ((n == 2 || n == 3) && (c.expectOpenedAhead || c.stopEarly)) {
          // Both scanners wait (bounded) while the read-ahead opens the next files.
          for (int i = 0; i < 400 && !sawOpenedFiles.load() && !stop.load(); ++i) {
            if (OpenDescriptors() >= before + 30) {
              sawOpenedFiles = true;
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          }
        }
        if (f.opened >= 0) {
          ++openedAhead;
          struct stat byFd {};
          struct stat byName {};
          if (fstat(f.opened, &byFd) != 0 || stat(f.path.c_str(), &byName) != 0 ||
              byFd.st_ino != byName.st_ino) {
            ++wrongFile;
          }
        }
        ScanOutcome outcome;
        outcome.offset = static_cast<int64_t>(f.path.size());
        outcome.fromDisk = c.fromDisk;
        return outcome;
      };
    };
    RunOptions o;
    o.threads = 2;
    o.readAhead = c.readAhead;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, checking, o);
    run.StartSearch();
    if (c.stopEarly) {
      for (int i = 0; i < 400 && calls.load() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      run.RequestStop();
    }
    HitList hits = RunToEnd(run);
    if (!c.stopEarly) {
      ASSERT_EQ(hits.size(), 400u);
      EXPECT_EQ(hits[7].path, t.Path("f1007"));
      EXPECT_EQ(sawOpenedFiles.load(), c.expectOpenedAhead);
      EXPECT_EQ(openedAhead.load() > 0, c.expectOpenedAhead);
    }
    EXPECT_EQ(wrongFile.load(), 0);
    EXPECT_EQ(OpenDescriptors(), before);  // nothing opened ahead is left open
  }
}

TEST(SearchRun, SixtyFourThreadsOnASmallTreeKeepTheWalkOrder) {
  TempTree small;
  for (int i = 0; i < 10; ++i) small.File("s" + std::to_string(i), "data");
  TempTree t;
  MakeTree(t);
  for (const TempTree* tree : {&small, &t}) {
    const HitList expected = ExpectedOf(*tree);
    ASSERT_FALSE(expected.empty());
    for (size_t depth : {size_t{0}, size_t{64}, size_t{3}}) {
      EXPECT_EQ(Search(*tree, 64, depth), expected) << "depth " << depth;
    }
  }
}

// A huge file at the head of a batch of tiny ones: the other scanners take the tiny ones while it
// is scanned, and the hand-over still keeps the walk order.
TEST(SearchRun, ABatchOfOneHugeFileAndManyTinyOnesKeepsEveryScannerBusy) {
  TempTree t;
  constexpr int kTiny = 300;
  t.File("a-huge", "data");
  for (int i = 0; i < kTiny; ++i) t.File("t" + std::to_string(1000 + i), "data");
  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> tinyScanned{0};
    std::atomic<bool> tinyDuringHuge{false};
    ScannerFactory factory = [&]() -> ScanFunction {
      return [&](const WalkedFile& f, const std::atomic<bool>&) -> ScanOutcome {
        if (f.path == t.Path("a-huge")) {
          // The huge file's scan lasts until every tiny one is done (bounded).
          for (int i = 0; i < 6000 && tinyScanned.load() < kTiny; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          tinyDuringHuge = tinyScanned.load() == kTiny;
          return {7};
        }
        ++tinyScanned;
        return {static_cast<int64_t>(f.path.size())};
      };
    };
    for (size_t depth : {size_t{0}, size_t{512}}) {
      SCOPED_TRACE(depth);
      tinyScanned = 0;
      tinyDuringHuge = false;
      RunOptions o;
      o.threads = threads;
      o.queueDepth = depth;
      SearchRun run(Request(), SearchRoots{{}, t.Root()}, factory, o);
      run.StartSearch();
      const HitList hits = RunToEnd(run);
      EXPECT_TRUE(tinyDuringHuge.load());
      ASSERT_EQ(hits.size(), size_t{kTiny} + 1);
      EXPECT_EQ(hits.front(), (Hit{t.Path("a-huge"), 7}));
      for (int i = 0; i < kTiny; ++i) {
        const std::string path = t.Path("t" + std::to_string(1000 + i));
        EXPECT_EQ(hits[size_t(i) + 1], (Hit{path, static_cast<int64_t>(path.size())}));
      }
    }
  }
}

// A stop in the middle of a batch: no thread starts another scan once it has seen it, the files
// of the batch not yet scanned are not handed over, and what was found keeps the walk order.
TEST(SearchRun, AStopInTheMiddleOfABatchReachesEveryThreadAtItsNextFile) {
  TempTree t;
  for (int i = 0; i < 400; ++i) t.File("f" + std::to_string(1000 + i), "data");
  const HitList full = Search(t, 1, 0);
  const int before = OpenDescriptors();
  for (unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> calls{0};
    std::atomic<int> startedAfterSeeingStop{0};
    std::atomic<SearchRun*> self{nullptr};
    ScannerFactory inner = UnevenScanner();
    ScannerFactory stopping = [&]() -> ScanFunction {
      ScanFunction scan = inner();
      return [&, scan](const WalkedFile& f, const std::atomic<bool>& stop) {
        // A thread whose scan ended with the stop set must see it before its next file. A scan
        // that merely starts after the stop is no fault: its thread may have looked at the flag
        // just before it was set (seen once under the sanitizers).
        thread_local const SearchRun* stopSeenIn = nullptr;
        if (stopSeenIn == self.load()) ++startedAfterSeeingStop;
        ScanOutcome r = scan(f, stop);
        if (calls.fetch_add(1) + 1 == 20) self.load()->RequestStop();
        if (stop.load()) stopSeenIn = self.load();
        return stop.load() ? ScanOutcome{} : r;
      };
    };
    RunOptions o;
    o.threads = threads;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, stopping, o);
    self = &run;
    run.StartSearch();
    RunProgress p;
    const HitList hits = RunToEnd(run, &p);
    EXPECT_TRUE(p.stopped);
    EXPECT_EQ(startedAfterSeeingStop.load(), 0);
    // The 20th call and those running beside it: never the rest of the batch.
    EXPECT_LT(calls.load(), 20 + static_cast<int>(threads));
    EXPECT_LT(hits.size(), 20u);
    EXPECT_TRUE(IsInOrderWithin(hits, full));
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// Passes a run's offers of pieces on, counting them.
class CountingHelp : public ScanHelp {
 public:
  CountingHelp(ScanHelp& run, std::atomic<int>& offers, const std::string& path,
               const std::function<void(const std::string&)>& onOffer)
      : run_(run), offers_(offers), path_(path), onOffer_(onOffer) {}
  bool Offer(SplitScan& scan) override {
    ++offers_;
    if (onOffer_) onOffer_(path_);
    return run_.Offer(scan);
  }
  void Withdraw(SplitScan& scan) override { run_.Withdraw(scan); }

 private:
  ScanHelp& run_;
  std::atomic<int>& offers_;
  const std::string& path_;
  const std::function<void(const std::string&)>& onOffer_;
};

// Real scanners that cut files of 4 KiB or more into pieces of 1 KiB for the run's idle threads.
ScannerFactory PieceScanners(const testing_support::CompiledSearch& c, std::atomic<int>& offers,
                             const std::function<void(const std::string&)>& onOffer) {
  const auto* search = &c;
  auto* counted = &offers;
  const auto* told = &onOffer;
  return [search, counted, told]() -> ScanFunction {
    auto scanner = std::make_shared<Scanner>(512);
    scanner->SetSplitPolicy({4096, 1024});
    return [search, counted, told, scanner](const WalkedFile& f, const std::atomic<bool>& stop) {
      if (f.help == nullptr) {
        return scanner->ScanWalkedFile(f, search->pattern, search->options, &stop);
      }
      CountingHelp help(*f.help, *counted, f.path, *told);
      WalkedFile mine = f;
      mine.help = &help;
      return scanner->ScanWalkedFile(mine, search->pattern, search->options, &stop);
    };
  };
}

// Large files among small ones, the hits of the large ones at a piece's start, across pieces'
// edges, in the last bytes, in a binary file, and none.
void MakeLargeAndSmallTree(TempTree& t) {
  const std::string filler(40000, 'x');
  auto at = [&](size_t offset) {
    std::string data = filler;
    data.replace(offset, 6, "Quokka");
    return data;
  };
  for (int i = 0; i < 40; ++i) {
    t.File("s" + std::to_string(1000 + i), i % 3 == 0 ? "none" : std::string(i, 'y') + "Quokka");
  }
  t.File("s1005-large", at(0));
  t.File("s1012-large", at(1021));
  t.File("s1020-large", filler);
  t.File("s1030-large", at(filler.size() - 6));
  t.File("s1039-large", std::string(1, '\0') + at(25600));
}

TEST(SearchRun, LargeFilesInPiecesKeepTheirHitsAndTheWalkOrder) {
  TempTree t;
  MakeLargeAndSmallTree(t);
  const auto c = testing_support::CompileAsRun("Quokka", OptionBoxes{});
  ASSERT_TRUE(c.has_value());
  std::atomic<int> offers{0};
  const std::function<void(const std::string&)> nothing;
  auto search = [&](unsigned threads, size_t depth) {
    RunOptions o;
    o.threads = threads;
    o.queueDepth = depth;
    SearchRun run(Request("Quokka"), SearchRoots{{}, t.Root()}, PieceScanners(*c, offers, nothing),
                  o);
    run.StartSearch();
    return RunToEnd(run);
  };
  // One thread scans every file itself, from its start.
  const HitList expected = search(1, 0);
  EXPECT_EQ(offers.load(), 0);
  ASSERT_EQ(expected.size(), 30u);
  for (const Hit& h : {Hit{t.Path("s1005-large"), 0}, Hit{t.Path("s1012-large"), 1021},
                       Hit{t.Path("s1030-large"), 39994}, Hit{t.Path("s1039-large"), 25601}}) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), h), expected.end()) << h.path;
  }
  for (unsigned threads : {2u, 3u, 8u, 64u}) {
    for (size_t depth : {size_t{0}, size_t{3}}) {
      offers = 0;
      EXPECT_EQ(search(threads, depth), expected) << threads << " threads, depth " << depth;
      EXPECT_EQ(offers.load(), 5) << "every large file was offered in pieces";
    }
  }
}

TEST(SearchRun, AStopWhileALargeFileIsInPiecesEndsTheRun) {
  TempTree t;
  MakeLargeAndSmallTree(t);
  const auto c = testing_support::CompileAsRun("Quokka", OptionBoxes{});
  ASSERT_TRUE(c.has_value());
  std::atomic<int> offers{0};
  const std::function<void(const std::string&)> nothing;
  SearchRun whole(Request("Quokka"), SearchRoots{{}, t.Root()}, PieceScanners(*c, offers, nothing),
                  RunOptions{});
  whole.StartSearch();
  const HitList full = RunToEnd(whole);
  const int before = OpenDescriptors();
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    offers = 0;
    std::atomic<SearchRun*> self{nullptr};
    std::mutex mu;
    std::string stoppedIn;
    const std::function<void(const std::string&)> stopAtTheSecond = [&](const std::string& path) {
      if (offers.load() != 2) return;
      {
        std::lock_guard lock(mu);
        stoppedIn = path;
      }
      self.load()->RequestStop();
    };
    RunOptions o;
    o.threads = threads;
    SearchRun run(Request("Quokka"), SearchRoots{{}, t.Root()},
                  PieceScanners(*c, offers, stopAtTheSecond), o);
    self = &run;
    run.StartSearch();
    RunProgress p;
    const HitList hits = RunToEnd(run, &p);
    EXPECT_TRUE(p.stopped);
    // The file whose pieces met the stop is not handed over.
    ASSERT_FALSE(stoppedIn.empty());
    EXPECT_EQ(
        std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.path == stoppedIn; }),
        hits.end());
    EXPECT_TRUE(IsInOrderWithin(hits, full));
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST(SearchRun, DestroyingARunningSearchStopsIt) {
  TempTree t;
  MakeTree(t);
  ScannerFactory slow = []() -> ScanFunction {
    return [](const WalkedFile&, const std::atomic<bool>& stop) -> ScanOutcome {
      for (int i = 0; i < 1000 && !stop.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return {0};
    };
  };
  auto start = std::chrono::steady_clock::now();
  {
    RunOptions o;
    o.threads = 2;
    SearchRun run(Request(), SearchRoots{{}, t.Root()}, slow, o);
    run.StartSearch();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Without the stop the run would take over a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  SearchRun never(Request(), SearchRoots{{}, t.Root()}, slow);  // never started: ends at once
}

}  // namespace
}  // namespace corvela
