// History files on disk: whole-or-nothing writes, reading odd files, listing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "history/HistoryFile.h"
#include "support/ResultAssert.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::ReadBytes;
using testing_support::Succeeded;
using testing_support::TempFolder;
using testing_support::ValueOrFail;
using testing_support::WriteBytes;

// Drives the history file functions against a real disk: the tests that need files make their own
// TempFolder, act there, then check the returned Result and what the folder holds. Sample builds
// the records to write; Sample(2) holds /data/f0.txt at 0 and /data/f1.txt at 1. Since its hits
// share one folder, grouping by folder cannot reorder them, so a record read back can be compared
// directly with the one written.
HistoryRecord Sample(int hits) {
  HistoryRecord r{"abc", {"abc"}, 1, {}};
  for (int i = 0; i < hits; ++i) r.hits.push_back({"/data/f" + std::to_string(i) + ".txt", i});
  return r;
}

size_t CountEntries(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(HistoryFiles, WriteThenReadGivesTheRecord) {
  TempFolder dir;
  const std::string path = dir / "a.txd";
  HistoryRecord r = Sample(3);
  ASSERT_TRUE(Succeeded(WriteHistoryFile(path, r)));
  EXPECT_EQ(ValueOrFail(ReadHistoryFile(path)), r);
  EXPECT_EQ(ReadBytes(path), ValueOrFail(FormatHistoryText(r)).bytes);
}

TEST(HistoryFiles, FailedWriteLeavesTheOldFileAndNamesTheFile) {
  TempFolder dir;
  const std::string path = dir / "keep.txd";
  ASSERT_TRUE(Succeeded(WriteHistoryFile(path, Sample(1))));
  const std::string before = ReadBytes(path);

  // A file-size limit makes the write fail part-way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
  // the write return an error that WriteHistoryFile can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Sample(1) takes 65 bytes and Sample(200) over 2,500, so only the second crosses this limit.
  // Lowering just the soft limit lets the test raise it again without privileges.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Result<std::vector<std::string>> written = WriteHistoryFile(path, Sample(200));
  // Restored before any assertion, because a failing ASSERT returns at once and would leave the
  // limit on later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find(path), std::string::npos) << written.error();
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(CountEntries(dir.path()), 1u) << "the temporary file was not removed";
}

TEST(HistoryFiles, WriteIntoAMissingFolderFails) {
  TempFolder dir;
  WriteBytes(dir / "plain", "x");
  const std::string path = dir / "plain/sub.txd";  // a component is a file
  const Result<std::vector<std::string>> written = WriteHistoryFile(path, Sample(1));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find(path), std::string::npos);
}

TEST(HistoryFiles, ReadingMissingFolderAndFifo) {
  TempFolder dir;
  // A missing file is a successful read holding no record; a folder or a FIFO at the path is an
  // error.
  EXPECT_EQ(ValueOrFail(ReadHistoryFile(dir / "none.txd")), std::nullopt);
  EXPECT_FALSE(ReadHistoryFile(dir.path()).ok());
  ASSERT_EQ(mkfifo((dir / "pipe.txd").c_str(), 0600), 0);
  const Result<std::optional<HistoryRecord>> fifo = ReadHistoryFile(dir / "pipe.txd");  // no block
  ASSERT_FALSE(fifo.ok());
  EXPECT_NE(fifo.error().find("pipe.txd"), std::string::npos);
}

TEST(HistoryFiles, WriteKeepsTheModeOfAnExistingFile) {
  TempFolder dir;
  const std::string path = dir / "m.txd";
  WriteBytes(path, "old");
  // Under the common umask 022 a new file would get 0644, so 0640 can only come from the file
  // being replaced.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Succeeded(WriteHistoryFile(path, Sample(1))));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(HistoryFiles, ListsRegularTxdFilesInByteOrder) {
  TempFolder dir;
  for (const char* name : {"b.txd", "a.txd", "20261214 130509.txd", "c.TXD", "d.txt", ".txd"}) {
    WriteBytes(dir / name, "x");
  }
  std::filesystem::create_directory(dir / "folder.txd");
  std::filesystem::create_symlink(dir / "a.txd", dir / "link.txd");
  std::filesystem::create_symlink(dir / "gone", dir / "broken.txd");
  ASSERT_EQ(mkfifo((dir / "pipe.txd").c_str(), 0600), 0);
  // By byte value '.' comes before '2', and '2' before 'a'. The suffix match is case-sensitive,
  // and a link counts only if it leads to a regular file.
  EXPECT_EQ(ListHistoryFiles(dir.path()), (std::vector<std::string>{".txd", "20261214 130509.txd",
                                                                    "a.txd", "b.txd", "link.txd"}));
  EXPECT_TRUE(ListHistoryFiles(dir / "missing").empty());
}

TEST(HistoryFiles, NewFileNameFromLocalTime) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(NewHistoryFileName(t), "20260105 070309.txd");
}

}  // namespace
}  // namespace corvela
