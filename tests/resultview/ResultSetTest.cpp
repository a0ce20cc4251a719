// The rows over the hit list: rows at once, details read in the background, offsets changed,
// rows removed, reordered and written back to the hit list, and late reads dropped.
#include "resultview/ResultSet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::TempFolder;
using testing_support::WriteBytes;

// Pumps until every row is read; fails after a generous bound instead of hanging.
::testing::AssertionResult ReadAll(ResultSet& set) {
  // steady_clock keeps the bound at 30 seconds even if the system clock is set while the test
  // runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!set.AllDetailsRead()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << set.DetailsReadCount() << " of " << set.RowCount() << " rows read";
    }
    // Reading goes on only while the caller keeps pumping; the short sleep leaves the background
    // reads time to finish instead of spinning.
    set.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionSuccess();
}

// Only the paths, so an expected order can be compared without spelling out the offsets.
std::vector<std::string> PathsOf(const HitList& hits) {
  std::vector<std::string> out;
  for (const Hit& h : hits) out.push_back(h.path);
  return out;
}

TEST(ResultSet, RowsComeAtOnceAndTheirDetailsFollow) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "hello world");
  WriteBytes(dir / "b.txt", std::string(3000, 'b'));
  // utimensat takes the access time first and the modification time second; the second one is what
  // mtime is compared with below.
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), times, 0), 0);

  // One row for each case: offset 6 of "hello world" starts at the "w", gone.txt is never written,
  // and -1 stands for a row without a content position.
  HitList hits = {{dir / "a.txt", 6}, {dir / "gone.txt", 0}, {dir / "b.txt", -1}};
  ResultSet set(hits);
  EXPECT_EQ(set.PendingCount(), 3u);
  // The argument is an upper limit: two of the three waiting entries become rows, and the call
  // without an argument takes the one that is left.
  EXPECT_EQ(set.AddPendingRows(2), 2u);
  EXPECT_EQ(set.RowCount(), 2u);
  EXPECT_EQ(set.AddPendingRows(), 1u);
  EXPECT_EQ(set.PendingCount(), 0u);
  ASSERT_TRUE(ReadAll(set));

  const RowDetails& a = set.DetailsAt(0);
  EXPECT_TRUE(a.exists);
  EXPECT_EQ(a.size, 11u);
  EXPECT_EQ(a.mtime, 1700000000);
  EXPECT_EQ(a.content, "world");
  EXPECT_FALSE(set.DetailsAt(1).exists);
  EXPECT_FALSE(set.DetailsAt(1).dateKnown);
  EXPECT_EQ(set.DetailsAt(2).size, 3000u);
  EXPECT_EQ(set.DetailsAt(2).content, "");  // -1: no content
}

TEST(ResultSet, AChangedOffsetIsReadAgainAndALateReadOfTheOldOneIsDropped) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "0123456789");
  HitList hits = {{dir / "a.txt", 2}};
  ResultSet set(hits);
  set.AddPendingRows();
  set.Pump();  // the read of offset 2 is in flight
  // The offset moves while the first read is still out. If that late result were accepted, the row
  // would show "23456789", the text from offset 2, instead of "789".
  set.SetOffset(0, 7);
  // The set works on the caller's list, not on a copy of it, so the new offset is visible there at
  // once.
  EXPECT_EQ(hits[0].offset, 7);
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(0).content, "789");
  set.SetOffset(0, -1);
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(0).content, "");
}

TEST(ResultSet, AMarkThatKeepsTheContentLeavesTheTextReadBefore) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "0123456789");
  HitList hits = {{dir / "a.txt", 2}};
  ResultSet set(hits);
  set.AddPendingRows();
  ASSERT_TRUE(ReadAll(set));
  // With true as the third argument the row does not go back to unread: no Pump follows, yet all
  // details count as read and the text from offset 2 is still there.
  set.SetOffset(0, -1, true);
  EXPECT_EQ(hits[0].offset, -1);
  EXPECT_TRUE(set.AllDetailsRead());
  EXPECT_EQ(set.DetailsAt(0).content, "23456789");
}

TEST(ResultSet, RemovedAndReorderedRowsAreWrittenBackInListOrder) {
  TempFolder dir;
  HitList hits;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    // Each file holds its own name, so a row's content shows which file its details came from
    // after rows have moved.
    WriteBytes(dir / name, name);
    hits.push_back({dir / name, 0});
  }
  ResultSet set(hits);
  set.AddPendingRows();
  ASSERT_TRUE(ReadAll(set));
  // The numbers mean rows as they stood before the call, in any order. Rows 3 (d) and 1 (b) go,
  // and the repeated 3 takes nothing more.
  set.RemoveRows({3, 1, 3});
  EXPECT_EQ(set.RowCount(), 3u);      // a c e
  EXPECT_TRUE(set.AllDetailsRead());  // removed rows are not waited for
  // Each number is the old row that moves to that place: from a c e, {2, 0, 1} takes e, then a,
  // then c.
  set.Reorder({2, 0, 1});             // e a c
  // Row 0 is now e, which is still the fifth entry of the hit list; rows and entries have the same
  // numbers again only after the commit.
  set.SetOffset(0, -1);
  EXPECT_EQ(set.EntryAt(1).path, dir / "a");

  set.CommitRowsToEntries();
  EXPECT_EQ(PathsOf(hits), (std::vector<std::string>{dir / "e", dir / "a", dir / "c"}));
  EXPECT_EQ(hits[0].offset, -1);
  // The rows keep what was read for them.
  EXPECT_EQ(set.DetailsAt(1).content, "a");
  // The new offset of e may still need a read, so the set is pumped again before the last row is
  // checked.
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(2).content, "c");
  EXPECT_EQ(set.PendingCount(), 0u);
}

TEST(ResultSet, ANewContextReadsTheContentColumnAgain) {
  TempFolder dir;
  WriteBytes(dir / "f.bin", "d&x");
  HitList hits = {{dir / "f.bin", 0}};
  ResultSet set(hits);
  ContentContext bytes;
  // With the byte list shown, "d&x" comes out as its hexadecimal values 64, 26 and 78.
  bytes.byteListShown = true;
  set.SetContentContext(bytes);
  set.AddPendingRows();
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(0).content, "64,26,78");
  bytes.byteDisplay = 1;
  // The change alone marks the content as unread, before any Pump; rows already read would
  // otherwise keep the text of the old display.
  set.SetContentContext(bytes);
  EXPECT_FALSE(set.AllDetailsRead());
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(0).content, "d&x");
}

TEST(ResultSet, AfterAResetOnlyTheNewEntriesAreShown) {
  TempFolder dir;
  HitList hits;
  for (int i = 0; i < 3000; ++i) {
    // None of these files exists, so an old read that landed in row 0 after the reset would show
    // as a missing file.
    hits.push_back({dir / ("old" + std::to_string(i)), 0});
  }
  WriteBytes(dir / "new", "fresh");
  ResultSet set(hits);
  set.AddPendingRows();
  set.Pump();  // reads of the old entries in flight
  // The rows are dropped before the list under them is replaced; the next AddPendingRows then
  // begins with the first new entry.
  set.Reset();
  hits.assign(1, Hit{dir / "new", 0});
  set.AddPendingRows();
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.RowCount(), 1u);
  EXPECT_TRUE(set.DetailsAt(0).exists);
  EXPECT_EQ(set.DetailsAt(0).content, "fresh");
}

TEST(ResultSet, AVisibleRowIsReadBeforeTheRowsAboveIt) {
  TempFolder dir;
  HitList hits;
  for (int i = 0; i < 20000; ++i) hits.push_back({dir / ("missing" + std::to_string(i)), 0});
  WriteBytes(dir / "last", "here");
  hits.push_back({dir / "last", 0});
  ResultSet set(hits);
  set.AddPendingRows();
  // Asks for the last row, which would otherwise come after 20000 others.
  set.Want(set.RowCount() - 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for this one row and not with ReadAll, which would read everything and make the count
  // below meaningless.
  while (set.DetailsAt(set.RowCount() - 1).state != RowDetails::State::Read) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    set.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(set.DetailsAt(set.RowCount() - 1).content, "here");
  // Far fewer than all the rows above it were read first: at most what was in flight.
  EXPECT_LT(set.DetailsReadCount(), 5000u);
}

TEST(ResultSet, WhileOnlyWantedRowsAreReadTheOthersWaitForTheEnd) {
  TempFolder dir;
  HitList hits;
  for (int i = 0; i < 50; ++i) {
    WriteBytes(dir / ("f" + std::to_string(i)), "text " + std::to_string(i));
    // Offset 5 skips "text ", so the content of each row is just its number.
    hits.push_back({dir / ("f" + std::to_string(i)), 5});
  }
  ResultSet set(hits);
  // Switched on before the first Pump, so that no read of an unwanted row can already be under
  // way.
  set.ReadWantedRowsOnly(true);
  set.AddPendingRows();
  set.Want(40);
  set.Want(41);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (set.DetailsReadCount() < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    set.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A while longer: nothing else is read.
  for (int i = 0; i < 20; ++i) {
    set.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(set.DetailsReadCount(), 2u);
  EXPECT_EQ(set.DetailsAt(40).content, "40");
  EXPECT_EQ(set.DetailsAt(0).state, RowDetails::State::Unread);
  // With the limit lifted the remaining 48 rows are read without being asked for one by one.
  set.ReadWantedRowsOnly(false);
  ASSERT_TRUE(ReadAll(set));
  EXPECT_EQ(set.DetailsAt(0).content, "0");
}

// A window that pumps only when the reader tells it that results wait: every row is read, and
// never more than one notice comes between two pumps. The rows outnumber the jobs in flight, so
// the later ones are handed over only because an earlier notice came.
TEST(ResultSet, AWindowThatPumpsOnlyWhenToldReadsEveryRow) {
  TempFolder dir;
  WriteBytes(dir / "a.txt", "shared text");
  HitList hits;
  for (int i = 0; i < 20000; ++i) hits.push_back({i % 2 == 0 ? dir / "a.txt" : dir / "gone", 0});
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::mutex mu;
    std::condition_variable told;
    int notices = 0;
    ResultSet set(hits, threads);
    set.SetReadyNotice([&] {
      std::lock_guard lock(mu);
      ++notices;
      told.notify_all();
    });
    set.AddPendingRows();
    set.Pump();
    int pumps = 1;
    std::unique_lock lock(mu);
    while (!set.AllDetailsRead()) {
      ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(30), [&] { return notices >= pumps; }))
          << set.DetailsReadCount() << " of " << set.RowCount() << " rows read";
      EXPECT_EQ(notices, pumps);  // one notice since the last pump, not one per result
      lock.unlock();
      set.Pump();
      ++pumps;
      lock.lock();
    }
    EXPECT_TRUE(set.DetailsAt(0).exists);
    EXPECT_EQ(set.DetailsAt(0).size, 11u);
    EXPECT_FALSE(set.DetailsAt(1).exists);
  }
}

}  // namespace
}  // namespace corvela
