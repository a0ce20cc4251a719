#include "engine/Walker.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Cp932.h"
#include "engine/RunSupport.h"
#include "engine/Scanner.h"
#include "engine/SearchRun.h"
#include "engine/TreeFixture.h"
#include "engine/Volumes.h"
#include "support/ChildProcess.h"

namespace corvela {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing_support::AsUnprivileged;
using testing_support::ExitedWith;
using testing_support::RecordingSink;
using testing_support::RunInChild;
using testing_support::TempTree;

struct Walked {
  std::vector<std::string> scanned;
  std::vector<std::string> listed;
  int examined = 0;
  uint64_t counted = 0;
};

Walked Walk(const TempTree& tree, const WalkSettings& settings, const std::string& rel = "") {
  std::atomic<bool> stop{false};
  Walker walker(settings, stop);
  RecordingSink sink(tree.Root());
  std::string root = rel.empty() ? tree.Root() : tree.Path(rel);
  walker.WalkFolder(root, sink);
  Walked w{sink.scanned, sink.listed, sink.examined, walker.CountFolder(root)};
  // Threads that share out the folders count the same files.
  walker.SetCountThreads(4);
  EXPECT_EQ(walker.CountFolder(root), w.counted) << "counted with four threads";
  return w;
}

WalkSettings Boxes(bool hidden, bool system) {
  SearchOptions r;
  r.content = "abc";
  r.boxes.includeHidden = hidden;
  r.boxes.includeSystem = system;
  return MakeWalkSettings(r);
}

TEST(Walk, FilesComeBeforeSubfoldersInNameByteOrder) {
  TempTree t;
  for (const char* f :
       {"b.txt", "a.txt", "Z.txt", "c.txt", "sub/x", "asub/y", "asub/deep/z", "caf\xE9.txt"}) {
    t.File(f);
  }
  Walked w = Walk(t, Boxes(false, false));
  EXPECT_THAT(w.scanned, ElementsAre("Z.txt", "a.txt", "b.txt", "c.txt", "caf\xE9.txt", "asub/y",
                                     "asub/deep/z", "sub/x"));
  EXPECT_EQ(w.examined, 8);
  EXPECT_EQ(w.counted, 8u);

  // One file's reports: current path, scan, counted as examined.
  std::atomic<bool> stop{false};
  WalkSettings s = Boxes(false, false);
  Walker walker(s, stop);
  RecordingSink sink(t.Root());
  walker.WalkFolder(t.Path("sub"), sink);
  EXPECT_THAT(sink.events, ElementsAre("at sub/x", "scan sub/x", "+"));
}

TEST(Walk, HiddenAndSystemEntriesFollowTheirBoxes) {
  TempTree t;
  t.File("plain.txt");
  t.File(".hidden.txt");
  t.File(".hid/inner.txt");
  t.Fifo("fifo");
  t.Socket("sock");
  t.Link("zero", "/dev/zero");
  t.Link("dangling", "nowhere");
  t.Link("fifolink", "fifo");
  t.Link("filelink", "plain.txt");

  struct Case {
    bool hidden, system;
    std::vector<std::string> scanned;
    int examined;
  } cases[] = {
      {false, false, {"filelink", "plain.txt"}, 2},
      {true, false, {".hidden.txt", "filelink", "plain.txt", ".hid/inner.txt"}, 4},
      // System entries are examined but never handed to the scanner.
      {false, true, {"filelink", "plain.txt"}, 7},
      {true, true, {".hidden.txt", "filelink", "plain.txt", ".hid/inner.txt"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hidden " << c.hidden << " system " << c.system);
    Walked w = Walk(t, Boxes(c.hidden, c.system));
    EXPECT_EQ(w.scanned, c.scanned);
    EXPECT_EQ(w.examined, c.examined);
    EXPECT_EQ(w.counted, static_cast<uint64_t>(c.examined));
  }

  // Listing without comparing names the system entries but never opens them either.
  SearchOptions r;
  r.boxes.optionsOn = true;
  r.boxes.includeSystem = true;
  Walked w = Walk(t, MakeWalkSettings(r));
  EXPECT_THAT(w.listed,
              ElementsAre("dangling", "fifo", "fifolink", "filelink", "plain.txt", "sock", "zero"));
  EXPECT_TRUE(w.scanned.empty());
}

TEST(Walk, ShortcutFilesAreCountedButNotSearched) {
  TempTree t;
  for (const char* f : {"x.lnk", "x.url", "readme.LNK", "a.lnk.txt"}) t.File(f);
  std::atomic<bool> stop{false};
  WalkSettings s = Boxes(false, false);
  Walker walker(s, stop);
  RecordingSink sink(t.Root());
  walker.WalkFolder(t.Root(), sink);
  EXPECT_THAT(sink.scanned, ElementsAre("a.lnk.txt", "readme.LNK"));
  EXPECT_EQ(sink.examined, 2);
  EXPECT_THAT(sink.events, ::testing::Contains("at x.lnk"));
  EXPECT_EQ(walker.CountFolder(t.Root()), 4u);
}

TEST(NameFilter, SubstringOfTheNameWithCaseAndExclusion) {
  std::string nihon = *Utf8ToCp932("日本");
  struct Case {
    std::string nameBox;
    bool exclude, caseSensitive;
    std::string name;
    bool passes;
  } cases[] = {
      {"txt/doc", false, false, "a.txt", true},
      {"txt/doc", false, false, "doc1.xls", true},
      {"txt/doc", false, false, "a.log", false},
      {"txt/doc", true, false, "a.txt", false},
      {"txt/doc", true, false, "doc1.xls", false},
      {"txt/doc", true, false, "a.log", true},
      {"README", false, false, "readme.txt", true},
      {"README", false, true, "readme.txt", false},
      {"readme", false, false, "README.TXT", true},
      {"", true, false, "a.log", true},
      {"x//y", false, false, "a.log", false},  // an empty filter text never occurs
      {"q/ b", false, false, "a b.txt", true},
      {"q/ b", false, false, "ab.txt", false},
      // Filter texts are CP932, names the file system's UTF-8 bytes.
      {nihon, false, false, "日本語.txt", true},
      {nihon, false, false, "\x93\xFA\x96\x7B.txt", false},
  };
  for (const Case& c : cases) {
    SearchOptions r;
    r.nameBox = c.nameBox;
    r.boxes.excludeNames = c.exclude;
    WalkSettings s = MakeWalkSettings(r);
    EXPECT_EQ(NameFilterPasses(s, c.name, c.caseSensitive), c.passes)
        << c.name << " exclude " << c.exclude << " case " << c.caseSensitive;
  }
}

TEST(SizeFilter, BoundsAndTheOneByteListing) {
  struct Case {
    SizeMode mode;
    uint64_t threshold, size;
    bool listIn;
    SizeVerdict out;
  } cases[] = {
      {SizeMode::AtMost, 10240, 10240, false, {true, false}},
      {SizeMode::AtMost, 10240, 10241, false, {false, false}},
      {SizeMode::AtLeast, 10240, 10240, false, {true, false}},
      {SizeMode::AtLeast, 10240, 10239, false, {false, false}},
      {SizeMode::AtMost, 1, 0, false, {true, true}},  // empty files listed without reading
      {SizeMode::AtMost, 1, 1, false, {true, false}},
      {SizeMode::AtMost, 1, 2, false, {false, false}},
      {SizeMode::AtMost, 10240, 0, true, {true, false}},  // at most: the listing is replaced
      {SizeMode::AtLeast, 0, 0, true, {true, true}},      // at least: the listing stays
  };
  for (const Case& c : cases) {
    SizeVerdict v = SizeFilter({c.mode, c.threshold}, c.size, c.listIn);
    const bool atLeast = c.mode == SizeMode::AtLeast;
    EXPECT_EQ(v.passes, c.out.passes) << atLeast << " " << c.threshold << " " << c.size;
    EXPECT_EQ(v.listWithoutComparing, c.out.listWithoutComparing)
        << atLeast << " " << c.threshold << " " << c.size;
  }
}

TEST(Walk, EmptyContentAndSizeListing) {
  TempTree t;
  t.File("empty", "");
  t.File("one", "a");
  t.File("two", "ab");

  SearchOptions r;
  r.boxes.optionsOn = true;
  r.content = "abc";
  r.size = SizeLimit{SizeMode::AtMost, 1};
  Walked w = Walk(t, MakeWalkSettings(r));
  EXPECT_THAT(w.listed, ElementsAre("empty"));
  EXPECT_THAT(w.scanned, ElementsAre("one"));
  EXPECT_EQ(w.examined, 3);

  // Empty content with the options in force: every file that passes is listed, empty included.
  r.content.clear();
  r.size.reset();
  w = Walk(t, MakeWalkSettings(r));
  EXPECT_THAT(w.listed, ElementsAre("empty", "one", "two"));
  EXPECT_TRUE(w.scanned.empty());

  // Without the options, no filter applies: the scanner decides.
  r.boxes.optionsOn = false;
  r.nameBox = "one";
  w = Walk(t, MakeWalkSettings(r));
  EXPECT_TRUE(w.listed.empty());
  EXPECT_THAT(w.scanned, ElementsAre("empty", "one", "two"));
}

time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST(Walk, DatesCompareWholeLocalDays) {
  TempTree t;
  t.FileAt("before", LocalTime(2023, 3, 9, 23, 59, 59));
  t.FileAt("first", LocalTime(2023, 3, 10, 0, 0, 0));
  t.FileAt("last", LocalTime(2023, 3, 12, 23, 59, 59));
  t.FileAt("after", LocalTime(2023, 3, 13, 0, 0, 0));
  t.FileAt("old", LocalTime(2022, 12, 31, 23, 59, 59));
  t.FileAt("new", LocalTime(2024, 1, 1, 0, 0, 0));

  struct Case {
    std::string year;
    bool exclude;
    std::vector<std::string> scanned;
  } cases[] = {
      {"", false, {"first", "last"}},
      {"", true, {"after", "before", "new", "old"}},
      {"2023", false, {"after", "before", "first", "last"}},
      {"2023", true, {"new", "old"}},
      {"20x3", false, {}},  // not a number: year 0
      {"20x3", true, {"after", "before", "first", "last", "new", "old"}},
  };
  for (const Case& c : cases) {
    SearchLimits limits;
    limits.dateFilterOn = true;
    limits.yearText = c.year;
    limits.dateFrom = {2023, 3, 10};
    limits.dateTo = {2023, 3, 12};
    OptionBoxes boxes;
    boxes.optionsOn = true;
    boxes.excludeDates = c.exclude;
    const SearchOptions r = MakeSearchOptions("abc", "", boxes, limits);
    Walked w = Walk(t, MakeWalkSettings(r));
    EXPECT_EQ(w.scanned, c.scanned) << "year '" << c.year << "' exclude " << c.exclude;
    EXPECT_EQ(w.examined, 6);
  }
}

TEST(Walk, EachFolderIsEnteredOncePerWalk) {
  TempTree t;
  t.File("a/f1");
  t.Link("a/back", "..");
  t.Link("a/self", ".");
  t.Link("b", "a");
  t.Folder("c/d");
  t.Link("c/d/up", t.Root());
  Walked w = Walk(t, Boxes(false, false));
  // "b" leads to "a", already walked: its file is listed once, under the first path.
  EXPECT_THAT(w.scanned, ElementsAre("a/f1"));
  EXPECT_EQ(w.counted, 1u);

  // Eight folders that each link to all the others: every file once, reached first through the
  // links from "f0" (names sort the links of a folder before nothing else in it).
  TempTree web;
  for (int i = 0; i < 8; ++i) {
    std::string folder = "f" + std::to_string(i);
    web.File(folder + "/x");
    for (int j = 0; j < 8; ++j) {
      if (j != i) web.Link(folder + "/l" + std::to_string(j), web.Path("f" + std::to_string(j)));
    }
  }
  w = Walk(web, Boxes(false, false));
  std::vector<std::string> expected;
  std::string prefix = "f0/";
  for (int i = 0; i < 8; ++i) {
    expected.push_back(prefix + "x");
    prefix += "l" + std::to_string(i + 1) + "/";
  }
  EXPECT_EQ(w.scanned, expected);
  EXPECT_EQ(w.counted, 8u);

  // A link met before the folder itself: the file keeps the link's path.
  TempTree early;
  early.File("z/file");
  early.Link("a", "z");
  w = Walk(early, Boxes(false, false));
  EXPECT_THAT(w.scanned, ElementsAre("a/file"));
}

TEST(Walk, DepthHasNoLimitAndPathsStayWhole) {
  TempTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::vector<std::string> expected = t.DeepChain(5000, {{1, "f", ""},
                                                               {1500, "f", ""},
                                                               {2000, std::string(200, 'n'), ""},
                                                               {2200, "f", ""},
                                                               {5000, "f", ""}});
  ASSERT_GT(t.Path(expected.back()).size(), size_t{10000});

  std::atomic<bool> stop{false};
  WalkSettings s = Boxes(false, false);
  Walker walker(s, stop);
  RecordingSink sink(t.Root());
  walker.WalkFolder(t.Root(), sink);
  EXPECT_EQ(sink.scanned, expected);
  EXPECT_TRUE(sink.badCandidates.empty());
  EXPECT_TRUE(sink.unreadable.empty());
  EXPECT_EQ(sink.examined, 5);
  EXPECT_EQ(walker.CountFolder(t.Root()), 5u);
  walker.SetCountThreads(3);
  EXPECT_EQ(walker.CountFolder(t.Root()), 5u);

  SearchOptions listing;
  listing.boxes.optionsOn = true;
  EXPECT_EQ(Walk(t, MakeWalkSettings(listing)).listed, expected);
}

// Under a descriptor limit far below the depth, the walk keeps open only as many folders of its
// path as the limit leaves room for and opens the others again from the path: nothing is lost,
// nothing is told unreadable, and scanners that open every file still can.
TEST(Walk, DeepTreesAtALowDescriptorLimitLoseNothing) {
  TempTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::vector<std::string> expected =
      t.DeepChain(3000, {{1, "f", "x"}, {1500, "f", "x"}, {3000, "f", "x"}});
  // Many small folders: each file queued for the scanners keeps its folder open.
  TempTree wide(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  constexpr size_t kWide = 1000;
  for (size_t i = 0; i < kWide; ++i) wide.File("d" + std::to_string(i) + "/e/f", "x");
  for (const rlim_t limit : {rlim_t{24}, rlim_t{64}}) {
    const int status = RunInChild([&] {
      struct rlimit l {};
      if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 10;
      l.rlim_cur = limit;
      if (setrlimit(RLIMIT_NOFILE, &l) != 0) return 11;
      std::atomic<bool> stop{false};
      WalkSettings s = Boxes(false, false);
      Walker walker(s, stop);
      RecordingSink sink(t.Root());
      walker.WalkFolder(t.Root(), sink);
      if (sink.scanned != expected) return 1;
      if (!sink.unreadable.empty()) return 2;
      walker.SetCountThreads(Walker::kMostCountThreads);
      if (walker.CountFolder(t.Root()) != expected.size()) return 3;
      RunOptions o;
      o.threads = 4;
      o.keepProblems = true;
      ScannerFactory opening = []() -> ScanFunction {
        return [](const WalkedFile& file, const std::atomic<bool>&) -> ScanOutcome {
          if (file.opened >= 0) return {0};
          UniqueFd fd(OpenWalkedFile(file));
          if (!fd) return {std::nullopt, errno};
          // Holds the file a while, so the walk runs ahead of the scanners as with real scans.
          for (int i = 0; i < 50; ++i) std::this_thread::yield();
          return {0};
        };
      };
      SearchOptions request;
      request.content = "x";
      SearchRun run(request, SearchRoots{{t.Root()}, {}}, opening, o);
      run.StartSearch();
      const HitList hits = testing_support::RunToEnd(run);
      std::vector<ReadProblem> problems;
      run.TakeProblems(problems);
      if (hits.size() != expected.size()) return 4;
      if (!problems.empty()) return 5;
      o.threads = 8;
      SearchRun many(request, SearchRoots{{wide.Root()}, {}}, opening, o);
      many.StartSearch();
      const HitList wideHits = testing_support::RunToEnd(many);
      many.TakeProblems(problems);
      if (wideHits.size() != kWide) return 6;
      if (!problems.empty()) return 7;
      return 0;
    });
    EXPECT_TRUE(ExitedWith(status, 0))
        << "limit " << limit << ": exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}

// Roots of one run share the folders entered: a root given twice, or inside another root, adds
// nothing that an earlier root has walked, in whichever order they come.
TEST(Walk, FoldersReachedFromSeveralRootsAreEnteredOnce) {
  TempTree t;
  t.File("top.txt");
  t.File("sub/in.txt");
  t.File("sub/deeper/low.txt");
  t.File("other/o.txt");
  t.Link("other/to-sub", t.Path("sub"));
  struct Case {
    std::vector<std::string> roots;
    std::vector<std::string> scanned;
  };
  const std::vector<Case> cases = {
      {{"", ""}, {"top.txt", "other/o.txt", "other/to-sub/in.txt", "other/to-sub/deeper/low.txt"}},
      {{"", "sub"},
       {"top.txt", "other/o.txt", "other/to-sub/in.txt", "other/to-sub/deeper/low.txt"}},
      {{"sub", ""}, {"sub/in.txt", "sub/deeper/low.txt", "top.txt", "other/o.txt"}},
      {{"sub/deeper", "sub", "sub/deeper"}, {"sub/deeper/low.txt", "sub/in.txt"}},
      // Through a link first: the files keep the path they were first reached by.
      {{"other", "sub"}, {"other/o.txt", "other/to-sub/in.txt", "other/to-sub/deeper/low.txt"}},
  };
  WalkSettings s = Boxes(false, false);
  for (const Case& c : cases) {
    std::vector<std::string> roots;
    for (const std::string& r : c.roots) roots.push_back(r.empty() ? t.Root() : t.Path(r));
    std::atomic<bool> stop{false};
    RecordingSink sink(t.Root());
    RunSearch(SearchRoots{roots, {}}, s, stop, {}, sink);
    EXPECT_EQ(sink.scanned, c.scanned) << ::testing::PrintToString(c.roots);
    EXPECT_EQ(sink.examined, int(c.scanned.size()));
    for (unsigned threads : {1u, 4u}) {
      std::vector<std::string> told;
      EXPECT_EQ(CountTargets(SearchRoots{roots, {}}, s, stop, threads, {},
                             [&told](const std::string& r) { told.push_back(r); }),
                c.scanned.size())
          << ::testing::PrintToString(c.roots) << " with " << threads << " threads";
      EXPECT_EQ(told, roots);
    }
  }
}

TEST(Walk, TheSinkCanSkipAFolderOrQuit) {
  TempTree t;
  for (const char* f : {"1", "2", "a/1", "a/2", "a/in/1", "b/1", "c/1"}) t.File(f);
  class AnsweringSink : public RecordingSink {
   public:
    using RecordingSink::RecordingSink;
    WalkStep EnterFolder(const std::string& p) override {
      entered.push_back(p);
      return p.size() > 1 && p.substr(p.size() - 2) == "/b" ? WalkStep::SkipFolder
                                                            : WalkStep::Continue;
    }
    WalkStep AtFile(const std::string& p) override {
      RecordingSink::AtFile(p);
      if (p.size() > 4 && p.substr(p.size() - 4) == "/a/1") return WalkStep::SkipFolder;
      if (p.size() > 4 && p.substr(p.size() - 4) == "/c/1") return WalkStep::Quit;
      return WalkStep::Continue;
    }
    std::vector<std::string> entered;
  } sink(t.Root());
  std::atomic<bool> stop{false};
  WalkSettings s = Boxes(false, false);
  // Two roots, as the selected entries of a run: a quit in the first ends the walk.
  RunSearch(SearchRoots{{t.Root(), t.Path("a")}, ""}, s, stop, {}, sink);
  // "a/1" skips the rest of "a" (its "2" and its subfolder); "b" is not entered; "c/1" quits.
  EXPECT_THAT(sink.scanned, ElementsAre("1", "2"));
  EXPECT_THAT(sink.entered, ElementsAre(t.Root(), t.Path("a"), t.Path("b"), t.Path("c")));
  EXPECT_EQ(sink.examined, 2);
}

TEST(Walk, AStopEndsEveryLevelAtItsNextEntry) {
  TempTree t;
  for (const char* folder : {"", "a/", "a/a/", "a/b/", "b/", "b/a/"}) {
    for (const char* f : {"1", "2", "3"}) t.File(std::string(folder) + f);
  }
  std::atomic<bool> stop{false};
  class StoppingSink : public RecordingSink {
   public:
    StoppingSink(std::string root, std::atomic<bool>& stop)
        : RecordingSink(std::move(root)), stop_(stop) {}
    void Examined() override {
      RecordingSink::Examined();
      if (examined == 5) stop_.store(true);
    }
    std::atomic<bool>& stop_;
  } sink(t.Root(), stop);
  WalkSettings s = Boxes(false, false);
  Walker walker(s, stop);
  walker.WalkFolder(t.Root(), sink);
  EXPECT_EQ(sink.events.back(), "+");
  EXPECT_EQ(sink.examined, 5);
  EXPECT_THAT(sink.scanned, ElementsAre("1", "2", "3", "a/1", "a/2"));
  EXPECT_EQ(walker.CountFolder(t.Root()), 0u);  // the flag stays set until the next run
  walker.SetCountThreads(4);
  EXPECT_EQ(walker.CountFolder(t.Root()), 0u);  // and every thread of a count ends
}

TEST(Walk, ACountWithThreadsEntersEachFolderOnceWhicheverThreadComesFirst) {
  // Wide enough that waiting threads are handed folders, with links across the tree, to the
  // root and to hidden folders: whichever thread reaches a folder first, each is counted once.
  TempTree t;
  for (int i = 0; i < 24; ++i) {
    const std::string d = "d" + std::to_string(i) + "/";
    for (int j = 0; j < 4; ++j) {
      const std::string s = d + "s" + std::to_string(j) + "/";
      for (int k = 0; k < (i + j) % 5; ++k) t.File(s + "f" + std::to_string(k));
      t.File(s + "deep/er/g");
    }
    t.File(d + ".hidden/h");
    t.Link(d + "across", t.Path("d" + std::to_string((i * 7 + 3) % 24) + "/s1"));
    t.Link(d + "s0/up", t.Root());
    t.Link(d + "s2/secret", t.Path(d + ".hidden"));
  }
  for (bool hidden : {false, true}) {
    const WalkSettings s = Boxes(hidden, false);
    const Walked walked = Walk(t, s);
    ASSERT_GT(walked.examined, 200);
    std::atomic<bool> stop{false};
    Walker walker(s, stop);
    for (unsigned threads : {2u, 3u, 8u}) {
      walker.SetCountThreads(threads);
      for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(walker.CountFolder(t.Root()), uint64_t(walked.examined))
            << threads << " threads, round " << round << (hidden ? ", hidden" : "");
      }
    }
  }
}

TEST(Walk, UnreadableFoldersArePassedOverAndTold) {
  TempTree t;
  t.File("open.txt");
  t.File("noread.txt");
  t.File("locked/inner.txt");
  t.File("z/ok.txt");
  chmod(t.Path("locked").c_str(), 0);
  chmod(t.Path("noread.txt").c_str(), 0);
  std::optional<std::string> out = AsUnprivileged([&t] {
    std::atomic<bool> stop{false};
    WalkSettings s = Boxes(false, false);
    Walker walker(s, stop);
    RecordingSink sink(t.Root());
    walker.WalkFolder(t.Root(), sink);
    std::string text;
    for (const std::string& e : sink.events) {
      if (e != "+" && e.rfind("at ", 0) != 0) text += e + "\n";
    }
    return text + "count " + std::to_string(walker.CountFolder(t.Root()));
  });
  if (!out) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // The unreadable file is still a candidate: the scanner fails on it. The folder that cannot
  // be opened is told to the sink in its place in the walk, and the walk goes on.
  EXPECT_EQ(*out,
            "scan noread.txt\nscan open.txt\nunreadable locked: Permission denied\n"
            "scan z/ok.txt\ncount 3");
}

TEST(Walk, AllDrivesVisitsEachVolumeOnceWithoutEnteringAnother) {
  TempTree t;
  t.File("vol1/a");
  t.File("vol1/inner/b");
  t.File("vol2/c");
  std::vector<std::string> drives = {t.Path("vol1"), t.Path("vol1/inner"), t.Path("vol2"),
                                     t.Path("vol2") + "/"};
  std::atomic<bool> stop{false};
  WalkSettings s = Boxes(false, false);
  Walker walker(s, stop);
  RecordingSink sink(t.Root());
  walker.WalkAllDrives(drives, &sink);
  EXPECT_THAT(sink.scanned, ElementsAre("vol1/a", "vol1/inner/b", "vol2/c"));

  std::vector<std::string> told;
  uint64_t n =
      walker.WalkAllDrives(drives, nullptr, [&told](const std::string& d) { told.push_back(d); });
  EXPECT_EQ(n, 3u);
  walker.SetCountThreads(4);
  EXPECT_EQ(walker.WalkAllDrives(drives, nullptr), 3u);
  walker.SetCountThreads(1);
  EXPECT_THAT(told, ElementsAreArray(std::vector<std::string>(drives.begin(), drives.end() - 1)));

  // A stop asked for before the walk of all drives is kept, not cleared: nothing is walked.
  stop.store(true);
  RecordingSink stopped(t.Root());
  EXPECT_EQ(walker.WalkAllDrives(drives, nullptr), 0u);
  walker.WalkAllDrives(drives, &stopped);
  EXPECT_TRUE(stopped.events.empty());
  stop.store(false);

  // The same folders as ordinary roots: no volume is skipped.
  RecordingSink plain(t.Root());
  walker.WalkFolder(t.Path("vol1"), plain);
  EXPECT_THAT(plain.scanned, ElementsAre("vol1/a", "vol1/inner/b"));
}

TEST(Walk, FilesOfKernelViewsAreSystemEntriesNeverOpened) {
  TempTree t;
  t.File("top.txt");
  t.File("sub/inner.txt");
  struct stat st {};
  ASSERT_EQ(stat(t.Root().c_str(), &st), 0);
  // Pretend the tree's own file system is a kernel view: a root given is still entered, but
  // its files are system entries and its folders need the system box.
  for (bool system : {false, true}) {
    SearchOptions r;
    r.boxes.optionsOn = true;  // empty content: list what passes
    r.boxes.includeSystem = system;
    WalkSettings s = MakeWalkSettings(r, {st.st_dev});
    Walked w = Walk(t, s);
    EXPECT_TRUE(w.scanned.empty());
    std::vector<std::string> listed;
    if (system) listed = {"top.txt", "sub/inner.txt"};
    EXPECT_EQ(w.listed, listed) << system;
  }

  // A link into the real /proc is not entered without the system box.
  if (stat("/proc/self", &st) == 0) {
    t.Link("p", "/proc/self");
    SearchOptions r;
    r.content = "abc";
    Walked w = Walk(t, MakeWalkSettings(r, PseudoFileSystemDevices()));
    EXPECT_THAT(w.scanned, ElementsAre("top.txt", "sub/inner.txt"));
  }
}

// Records the paths of a walk of a real kernel view, and stops it at a deadline should it run
// away (then the test fails).
class ViewSink : public WalkSink {
 public:
  ViewSink(std::string root, std::atomic<bool>& stop) : root_(std::move(root)), stop_(stop) {}
  WalkStep AtFile(const std::string& p) override {
    Check(p);
    return WalkStep::Continue;
  }
  void Listed(const std::string& p) override { Check(p); }
  void Candidate(const WalkedFile& f) override { opened.push_back(f.path); }
  void Examined() override { ++examined; }
  WalkStep EnterFolder(const std::string& p) override {
    Check(p);
    ++folders;
    return WalkStep::Continue;
  }

  std::vector<std::string> opened;
  std::vector<std::string> outside;
  uint64_t examined = 0;
  uint64_t folders = 0;

 private:
  void Check(const std::string& p) {
    const bool inside = p == root_ || p.rfind(root_ + "/", 0) == 0;
    if (!inside && outside.size() < 5) outside.push_back(p);
    if (std::chrono::steady_clock::now() > deadline_) stop_.store(true);
  }
  std::string root_;
  std::atomic<bool>& stop_;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::minutes(2);
};

TEST(Walk, KernelViewsAreWalkedWithinThemselvesAndEnd) {
  for (const char* view : {"/proc", "/sys"}) {
    struct stat st {};
    if (stat((std::string(view) + "/self").c_str(), &st) != 0 &&
        stat((std::string(view) + "/kernel").c_str(), &st) != 0) {
      continue;  // not mounted here
    }
    SCOPED_TRACE(view);
    SearchOptions r;
    r.content = "abc";
    r.boxes.includeSystem = true;
    r.boxes.includeHidden = true;
    WalkSettings s = MakeWalkSettings(r, PseudoFileSystemDevices());
    std::atomic<bool> stop{false};
    ViewSink sink(view, stop);
    Walker walker(s, stop);
    walker.WalkFolder(view, sink);
    // Its links (/proc/PID/root, /proc/PID/cwd, ...) lead nowhere outside it; every file is a
    // system entry, examined and never opened.
    EXPECT_FALSE(stop.load()) << "the walk did not end within its bound";
    EXPECT_THAT(sink.outside, ::testing::IsEmpty());
    EXPECT_THAT(sink.opened, ::testing::IsEmpty());
    EXPECT_GT(sink.examined, 100u);
    EXPECT_GT(sink.folders, 10u);
    if (stop.load()) continue;
    EXPECT_GT(walker.CountFolder(view), 100u);

    // Without the system box nothing in it is a file to examine.
    WalkSettings plain = MakeWalkSettings(SearchOptions{}, PseudoFileSystemDevices());
    Walker none(plain, stop);
    EXPECT_EQ(none.CountFolder(view), 0u);
  }
}

TEST(FolderPrefix, AddsTheSeparatorToFoldersOnly) {
  TempTree t;
  t.File("file.txt");
  t.Folder("dir");
  EXPECT_EQ(FolderPrefix(""), "");
  EXPECT_EQ(FolderPrefix(t.Path("file.txt")), t.Path("file.txt"));
  EXPECT_EQ(FolderPrefix(t.Path("dir")), t.Path("dir") + "/");
  EXPECT_EQ(FolderPrefix(t.Path("dir") + "/"), t.Path("dir") + "/");
  EXPECT_EQ(FolderPrefix(t.Path("missing")), t.Path("missing") + "/");
  EXPECT_EQ(FolderPrefix("/"), "/");
}

}  // namespace
}  // namespace corvela
