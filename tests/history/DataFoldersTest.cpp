// Data folders under temporary XDG folders, and the start-up move of older data.
#include "history/DataFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/UserName.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::ReadBytes;
using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

// The path tests point XDG_DATA_HOME or HOME at a temporary folder before asking for any path,
// since the answers follow the environment. The MoveOlderData tests leave the environment alone
// and fill a DataFolders by hand, so they depend on neither the user nor the place of the program.
// Folder values end in a slash, which lets file names be appended directly. The last test calls
// MoveFileNoReplace itself, across two file systems.
TEST(DataFolders, FollowXdgDataHomeAndCreateTheHistoryFolder) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", tmp / "deep/share");
  const std::string user = CurrentUserName();
  EXPECT_EQ(DataFolder(), tmp / "deep/share/corvela/");
  EXPECT_EQ(HistoryFolder(), tmp / "deep/share/corvela/" + user + "/");
  EXPECT_EQ(ErrorLogPath(), tmp / "deep/share/corvela/" + user + "/errlog.txt");

  // Nothing in the test makes deep/share, so resolving has to create every missing level down to
  // the user's folder.
  DataFolders f = ResolveDataFolders();
  EXPECT_EQ(f.DataFolder, DataFolder());
  EXPECT_EQ(f.HistoryFolder, HistoryFolder());
  EXPECT_EQ(f.ErrorLogPath, ErrorLogPath());
  EXPECT_TRUE(fs::is_directory(f.HistoryFolder));
  EXPECT_EQ(f.ProgramFolder, ProgramFolder());
}

TEST(DataFolders, RelativeOrMissingXdgDataHomeFallsBackToHome) {
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.path());
  {
    // The XDG rules call for absolute paths and have relative ones ignored, so this value must act
    // as if it were not set.
    ScopedEnv data("XDG_DATA_HOME", std::string("relative/share"));
    EXPECT_EQ(DataFolder(), tmp / ".local/share/corvela/");
  }
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(DataFolder(), tmp / ".local/share/corvela/");
}

TEST(DataFolders, ProgramFolderIsTheFolderOfThisProgram) {
  std::string folder = ProgramFolder();
  // Stops here when empty, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Compares the folders themselves and not their spelling, so the trailing slash makes no
  // difference.
  EXPECT_TRUE(fs::equivalent(folder, fs::read_symlink("/proc/self/exe").parent_path()));
}

// Older files can lie in two places, data/ beside the program and DataFolder itself; both move
// into HistoryFolder. Creating HistoryFolder also creates DataFolder, its parent.
DataFolders Layout(const TempFolder& tmp) {
  DataFolders f;
  f.ProgramFolder = tmp / "prog/";
  f.DataFolder = tmp / "share/corvela/";
  f.HistoryFolder = tmp / "share/corvela/alice/";
  f.ErrorLogPath = f.HistoryFolder + "errlog.txt";
  fs::create_directories(f.ProgramFolder + "data");
  fs::create_directories(f.HistoryFolder);
  return f;
}

TEST(MoveOlderData, MovesLogAndHistoriesWithoutReplacingAnything) {
  TempFolder tmp;
  DataFolders f = Layout(tmp);
  const std::string old = f.ProgramFolder + "data/";
  WriteBytes(old + "errlog.txt", "[old]\r\n log\r\n");
  WriteBytes(old + "20200101 000000.txd", "A");
  WriteBytes(old + "notes.txt", "N");
  // A folder whose name ends like a history's: the name alone must not get it moved.
  fs::create_directory(old + "folder.txd");
  WriteBytes(f.DataFolder + "b.txd", "B");
  WriteBytes(f.DataFolder + "clash.txd", "new");
  WriteBytes(f.HistoryFolder + "clash.txd", "kept");

  // Three files move: the log, the dated history and b.txd. The clash, notes.txt and the folder
  // stay where they are.
  MoveOlderData(f);

  EXPECT_EQ(ReadBytes(f.ErrorLogPath), "[old]\r\n log\r\n");
  EXPECT_FALSE(fs::exists(old + "errlog.txt"));
  EXPECT_EQ(ReadBytes(f.HistoryFolder + "20200101 000000.txd"), "A");
  EXPECT_EQ(ReadBytes(f.HistoryFolder + "b.txd"), "B");
  EXPECT_FALSE(fs::exists(old + "20200101 000000.txd"));
  EXPECT_FALSE(fs::exists(f.DataFolder + "b.txd"));
  // A failed move leaves both files as they were.
  EXPECT_EQ(ReadBytes(f.HistoryFolder + "clash.txd"), "kept");
  EXPECT_EQ(ReadBytes(f.DataFolder + "clash.txd"), "new");
  EXPECT_TRUE(fs::exists(old + "notes.txt"));
  EXPECT_TRUE(fs::is_directory(old + "folder.txd"));
  EXPECT_FALSE(fs::exists(f.HistoryFolder + "folder.txd"));
}

TEST(MoveOlderData, LaterStartLeavesAnOldLogAlone) {
  TempFolder tmp;
  DataFolders f = Layout(tmp);
  WriteBytes(f.ErrorLogPath, "current");
  WriteBytes(f.ProgramFolder + "data/errlog.txt", "older");
  MoveOlderData(f);
  EXPECT_EQ(ReadBytes(f.ErrorLogPath), "current");
  EXPECT_EQ(ReadBytes(f.ProgramFolder + "data/errlog.txt"), "older");
}

TEST(MoveOlderData, MissingFoldersAreNoFault) {
  // Filled without Layout, so none of these folders exist.
  TempFolder tmp;
  DataFolders f;
  f.ProgramFolder = tmp / "none/";
  f.DataFolder = tmp / "none2/";
  f.HistoryFolder = tmp / "none2/u/";
  f.ErrorLogPath = f.HistoryFolder + "errlog.txt";
  MoveOlderData(f);
  // With nothing to move, the call must not create the target folders either.
  EXPECT_FALSE(fs::exists(tmp / "none2"));
}

TEST(MoveFileNoReplace, AcrossFileSystems) {
  // /dev/shm is a tmpfs; the build folder usually is not.
  TempFolder here;
  struct stat a {
  }, b{};
  // rename cannot cross file systems, so the move needs a copy followed by a removal. On a single
  // device only the plain rename would be tried, hence the skip.
  if (stat("/dev/shm", &b) != 0 || stat(here.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move across";
  }
  // The process id keeps test runs going on at the same time from sharing a file.
  std::string from = "/dev/shm/corvela-move-" + std::to_string(getpid());
  // A machine may keep /dev/shm from this user (or have it read-only): nothing to move from.
  const int probe = ::open(from.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "/dev/shm is not writable here: " << std::strerror(errno);
  ::close(probe);
  WriteBytes(from, "payload");
  EXPECT_TRUE(MoveFileNoReplace(from, here / "moved"));
  EXPECT_EQ(ReadBytes(here / "moved"), "payload");
  EXPECT_FALSE(fs::exists(from));

  WriteBytes(from, "second");
  // The target now exists, so the move is refused, and the source must survive as the only copy of
  // "second".
  EXPECT_FALSE(MoveFileNoReplace(from, here / "moved"));
  EXPECT_EQ(ReadBytes(here / "moved"), "payload");
  EXPECT_TRUE(fs::exists(from));
  // This file lies outside the temporary folder, so the test removes it itself.
  fs::remove(from);
}

}  // namespace
}  // namespace corvela
