// End to end: the walker, the run and the real scanner together.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Matcher.h"
#include "engine/Pattern.h"
#include "engine/RunSupport.h"
#include "engine/Scanner.h"
#include "engine/ScannerFactory.h"
#include "engine/SearchRun.h"
#include "engine/TreeFixture.h"
#include "support/ChildProcess.h"

namespace corvela {
namespace {

using testing_support::AsUnprivileged;
using testing_support::RunToEnd;
using testing_support::TempTree;

// Compiles the content, runs a whole search over the tree and returns the hits in the order the
// run delivered them. Read problems are kept only when the caller passes a vector for them.
HitList SearchWithScanner(const TempTree& t, const std::string& content, const std::string& nameBox,
                          OptionBoxes boxes, unsigned threads,
                          std::vector<ReadProblem>* problems = nullptr) {
  CompiledPattern pattern;
  CompileOutcome c = CompileSearchContent(content, nameBox, boxes, ConverterState{}, pattern);
  // This has to be an EXPECT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a list.
  EXPECT_TRUE(c.ok()) << c.error();
  SearchOptions r;
  r.content = content;
  r.nameBox = nameBox;
  r.boxes = boxes;
  RunOptions o;
  o.threads = threads;
  o.keepProblems = problems != nullptr;
  SearchRun run(r, SearchRoots{{}, t.Root()}, MakeScannerFactory(pattern, r), o);
  run.StartSearch();
  HitList hits = RunToEnd(run);
  // Problems are taken only after RunToEnd has seen the run finish, so the list is complete and no
  // worker is still adding to it.
  if (problems != nullptr) run.TakeProblems(*problems);
  return hits;
}

// The lists are compared in order, so the result must not depend on which thread finishes first.
// Only a file's first hit counts: a.txt gives 2, not the second needle at 10. Reading /dev/zero
// would never end, and opening a FIFO that has no writer can block.
TEST(SearchRunWithScanner, FirstHitsInWalkOrderAndSpecialFilesNeverOpened) {
  TempTree t;
  t.File("a.txt", "..needle..needle");
  t.File("b/c.txt", std::string(3 << 20, 'x') + "needle");
  t.File("b/none.txt", "nothing here");
  t.File("empty", "");
  t.Fifo("pipe");
  t.Link("zero", "/dev/zero");
  OptionBoxes boxes;
  boxes.includeSystem = true;  // the FIFO and the device link are examined, never read
  for (unsigned threads : {1u, 2u}) {
    EXPECT_EQ(SearchWithScanner(t, "needle", "", boxes, threads),
              (HitList{{t.Path("a.txt"), 2}, {t.Path("b/c.txt"), 3 << 20}}))
        << threads;
  }

  // Empty content, a name typed, the options box unticked: no filter applies and the scanner
  // lists every file that is not empty.
  EXPECT_EQ(SearchWithScanner(t, "", "txt", OptionBoxes{}, 2),
            (HitList{{t.Path("a.txt"), 0}, {t.Path("b/c.txt"), 0}, {t.Path("b/none.txt"), 0}}));
}

TEST(SearchRunWithScanner, FilesDeeperThanAnyPathTheSystemOpensAreSearched) {
  TempTree t(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  std::vector<TempTree::DeepFile> files;
  for (int depth = 1000; depth <= 5000; depth += 1000) {
    // The number of dots marks the depth: 1000 gives ".needle" with its hit at 1, 5000 gives five
    // dots and a hit at 5. A hit credited to the wrong file therefore shows up as a wrong offset.
    files.push_back(
        {depth, "hit.txt", std::string(static_cast<size_t>(depth / 1000), '.') + "needle"});
  }
  HitList expected;
  for (const std::string& rel : t.DeepChain(5000, files)) {
    // The size is read before the push, so the expected offsets run from 1 to 5. This relies on
    // DeepChain returning the paths in the order of `files`.
    expected.push_back({t.Path(rel), static_cast<int64_t>(expected.size() + 1)});
  }
  for (unsigned threads : {1u, 2u}) {
    EXPECT_EQ(SearchWithScanner(t, "needle", "", OptionBoxes{}, threads), expected) << threads;
  }
}

TEST(SearchRunWithScanner, UnreadableEntriesAreToldInWalkOrder) {
  TempTree t;
  t.File("a.txt", "needle");
  t.File("b-noread.txt", "needle");
  t.File("c-locked/inner.txt", "needle");
  t.File("d/ok.txt", "needle");
  chmod(t.Path("b-noread.txt").c_str(), 0);
  chmod(t.Path("c-locked").c_str(), 0);
  // Root ignores permission bits, so the search must run without privileges for mode 0 to have any
  // effect. The findings come back as one text, compared outside.
  std::optional<std::string> out = AsUnprivileged([&t] {
    std::string text;
    for (unsigned threads : {1u, 2u}) {
      std::vector<ReadProblem> problems;
      HitList hits = SearchWithScanner(t, "needle", "", OptionBoxes{}, threads, &problems);
      // Cutting off the root and its slash keeps the text independent of the temporary folder's
      // name.
      for (const Hit& h : hits) text += h.path.substr(t.Root().size() + 1) + "\n";
      for (const ReadProblem& p : problems) {
        text += p.path.substr(t.Root().size() + 1) + ": " + std::strerror(p.error) + "\n";
      }
    }
    return text;
  });
  if (!out) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // Hits come first and problems after them, each in walk order. A locked folder is told once
  // under its own name, and inner.txt is not mentioned because the folder cannot be listed. The
  // text is expected twice, once per thread count.
  const std::string once =
      "a.txt\nd/ok.txt\nb-noread.txt: Permission denied\nc-locked: Permission denied\n";
  EXPECT_EQ(*out, once + once);
}

TEST(ScannerOpen, WhatTakesAWalkedFilesPlaceIsNeverFollowedOrBlockedOn) {
  TempTree t;
  t.File("target.txt", "..needle");
  CompiledPattern pattern;
  OptionBoxes boxes;
  ASSERT_TRUE(CompileSearchContent("needle", "", boxes, ConverterState{}, pattern).ok());
  SearchOptions r;
  r.content = "needle";
  r.boxes = boxes;
  const MatchOptions options = MakeMatchOptions(pattern, r);
  int folderFd = open(t.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  const FolderHandle folder = std::make_shared<const UniqueFd>(folderFd);

  // What the walk saw as a plain file (or a followed link) has become something else by the
  // time the scanner opens it.
  struct Case {
    std::string name;
    // What the walk recorded, not what lies on disk now. The two link rows have the same target
    // and differ only in this flag, which decides whether the link is followed.
    bool viaLink;
    std::optional<int64_t> offset;
    // An errno value; ELOOP is what open gives for a symbolic link under O_NOFOLLOW. Zero beside
    // an empty offset, as for the FIFO, means passed over without a read problem.
    int error;
  } cases[] = {
      {"plain.txt", false, 2, 0},
      {"link-seen-as-file", false, std::nullopt, ELOOP},  // not followed
      {"link-seen-as-link", true, 2, 0},
      {"fifo", false, std::nullopt, 0},  // opened without blocking, then left unread
      {"gone", false, std::nullopt, ENOENT},
  };
  // No entry is made for "gone", so opening it fails with ENOENT.
  t.File("plain.txt", "..needle");
  t.Link("link-seen-as-file", t.Path("target.txt"));
  t.Link("link-seen-as-link", t.Path("target.txt"));
  t.Fifo("fifo");
  Scanner scanner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.Path(c.name);
    // The number is where the name starts in the path, just past the root and its slash.
    WalkedFile file{path, t.Root().size() + 1, folder, c.viaLink};
    ScanOutcome o = scanner.ScanWalkedFile(file, pattern, options);
    EXPECT_EQ(o.offset, c.offset);
    EXPECT_EQ(o.error, c.error);
  }

  // A listed path on a kernel view (from a history file, say) is never opened by a rescan,
  // though it looks like a plain file with bytes in it.
  const char* view = "/sys/devices/system/cpu/online";
  struct stat st {};
  // The check runs only where the view exists and reports a size, so an empty offset cannot come
  // from a missing or empty file.
  if (stat(view, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    CompiledPattern any;
    ASSERT_TRUE(CompileSearchContent("0", "", boxes, ConverterState{}, any).ok());  // "0" or "0-N"
    EXPECT_EQ(scanner.RescanFile(view, any, MakeMatchOptions(any, r)).offset, std::nullopt);
  }
}

TEST(ScannerOpen, TellsWhenAFilesFirstBytesCameFromTheDisk) {
  TempTree t;
  t.File("a.txt", std::string(70000, 'x') + "needle");
  const std::string path = t.Path("a.txt");
  CompiledPattern pattern;
  OptionBoxes boxes;
  ASSERT_TRUE(CompileSearchContent("needle", "", boxes, ConverterState{}, pattern).ok());
  SearchOptions r;
  r.content = "needle";
  r.boxes = boxes;
  const MatchOptions options = MakeMatchOptions(pattern, r);
  Scanner scanner;
  const WalkedFile file{path, 0, nullptr, false};

  // The file has just been written, so its pages are normally still in memory.
  ScanOutcome warm = scanner.ScanWalkedFile(file, pattern, options);
  EXPECT_EQ(warm.offset, 70000);
  EXPECT_FALSE(warm.fromDisk);

  // Out of memory again, where the file system allows it (tmpfs keeps its pages).
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // POSIX_FADV_DONTNEED leaves unwritten pages in place, so the data must reach the disk first.
  ASSERT_EQ(fdatasync(fd.Get()), 0);
  ASSERT_EQ(posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED), 0);
  // Mapping reads nothing by itself, and mincore only reports whether the page is resident, so
  // this check does not bring the file back into memory.
  void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd.Get(), 0);
  ASSERT_NE(map, MAP_FAILED);
  unsigned char resident = 0;
  ASSERT_EQ(mincore(map, 4096, &resident), 0);
  munmap(map, 4096);
  if ((resident & 1) != 0) GTEST_SKIP() << "this file system keeps the file in memory";
  // Scanner, file and pattern are the same as before; only the cache has changed, so the hit must
  // stay at 70000 while fromDisk turns true.
  ScanOutcome cold = scanner.ScanWalkedFile(file, pattern, options);
  EXPECT_EQ(cold.offset, 70000);
  EXPECT_TRUE(cold.fromDisk);
}

}  // namespace
}  // namespace corvela
