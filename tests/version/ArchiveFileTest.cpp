// The downloaded file: nothing appears under the archive's name before the download is whole,
// nothing is left after an abort, and an existing entry is replaced only when asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/ResultAssert.h"
#include "support/TempFolder.h"
#include "version/ArchiveFile.h"

namespace corvela {
namespace {

using testing_support::ReadBytes;
using testing_support::Succeeded;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// Names come back as a sorted set, so comparisons do not depend on the order the directory is read
// in. Hidden files and dangling links are listed too, which lets a test catch a leftover temporary
// file by comparing the whole set.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ArchiveFile, TakesItsNameOnlyWhenCommitted) {
  TempFolder folder;
  ArchiveFile file;
  ASSERT_TRUE(Succeeded(file.Open(folder.path(), "Corvela1130.zip")));
  ASSERT_TRUE(file.Write("PK\x03\x04", 4));
  ASSERT_TRUE(file.Write("rest", 4));
  // While it is written the name is free; only a hidden temporary file exists.
  EXPECT_FALSE(ArchiveFile::Exists(folder.path(), "Corvela1130.zip"));
  // Comparing the whole set shows that the temporary file is the only entry, and that
  // TemporaryName() gives a bare file name, not a path.
  EXPECT_EQ(Entries(folder.path()), std::set<std::string>{file.TemporaryName()});
  EXPECT_EQ(file.TemporaryName().front(), '.');

  ASSERT_TRUE(Succeeded(file.Commit(false)));
  EXPECT_EQ(Entries(folder.path()), std::set<std::string>{"Corvela1130.zip"});
  // The two writes of 4 bytes must join into exactly 8. The escape \x04 ends before "rest" because
  // r is no hex digit; a letter from a to f there would be read as part of it.
  EXPECT_EQ(ReadBytes(folder / "Corvela1130.zip"), std::string("PK\x03\x04rest", 8));
}

TEST(ArchiveFile, DiscardAndDestructionLeaveNothing) {
  TempFolder folder;
  {
    ArchiveFile file;
    ASSERT_TRUE(Succeeded(file.Open(folder.path(), "a.zip")));
    ASSERT_TRUE(file.Write("partial", 7));
    file.Discard();
    EXPECT_TRUE(Entries(folder.path()).empty());
    // The same object is opened again after Discard(), this time to be left uncommitted when the
    // scope ends, so that its destructor has to clean up.
    ASSERT_TRUE(Succeeded(file.Open(folder.path(), "a.zip")));
    ASSERT_TRUE(file.Write("partial", 7));
  }
  EXPECT_TRUE(Entries(folder.path()).empty());
}

TEST(ArchiveFile, ReplacesAnExistingEntryOnlyWhenAsked) {
  TempFolder folder;
  TempFolder outside;
  WriteBytes(folder / "a.zip", "old");
  WriteBytes(outside / "target", "outside");
  ASSERT_EQ(::symlink((outside / "target").c_str(), (folder / "link.zip").c_str()), 0);
  // The target does not exist, so an existence check that followed links would report this name as
  // free.
  ASSERT_EQ(::symlink("/nonexistent/x", (folder / "dangling.zip").c_str()), 0);
  EXPECT_TRUE(ArchiveFile::Exists(folder.path(), "a.zip"));
  EXPECT_TRUE(ArchiveFile::Exists(folder.path(), "dangling.zip"));
  EXPECT_FALSE(ArchiveFile::Exists(folder.path(), "b.zip"));

  ArchiveFile file;
  ASSERT_TRUE(Succeeded(file.Open(folder.path(), "a.zip")));
  ASSERT_TRUE(file.Write("new", 3));
  const Result<> kept = file.Commit(false);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), std::string("a.zip: ") + std::strerror(EEXIST));
  EXPECT_EQ(ReadBytes(folder / "a.zip"), "old");
  // The refused commit must also have removed its temporary file, since only the three original
  // names remain.
  EXPECT_EQ(Entries(folder.path()), (std::set<std::string>{"a.zip", "dangling.zip", "link.zip"}));

  // A failed commit leaves the object reusable: it is opened again without a Discard() in between.
  ASSERT_TRUE(Succeeded(file.Open(folder.path(), "a.zip")));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(Succeeded(file.Commit(true)));
  EXPECT_EQ(ReadBytes(folder / "a.zip"), "new");

  // A symbolic link is replaced itself; the file it pointed at is not written.
  ASSERT_TRUE(Succeeded(file.Open(folder.path(), "link.zip")));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(Succeeded(file.Commit(true)));
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "link.zip"));
  EXPECT_EQ(ReadBytes(folder / "link.zip"), "new");
  EXPECT_EQ(ReadBytes(outside / "target"), "outside");
  EXPECT_EQ(Entries(folder.path()), (std::set<std::string>{"a.zip", "dangling.zip", "link.zip"}));
}

TEST(ArchiveFile, RefusesNamesAndFoldersItCannotUse) {
  TempFolder folder;
  ArchiveFile file;
  // In turn: a step to the parent folder, a subfolder, a leading dot and an empty name. EXPECT
  // lets the loop try the rest after a failure, and the streamed name tells which one it was.
  for (const char* name : {"../a.zip", "a/b.zip", ".a.zip", ""}) {
    EXPECT_FALSE(file.Open(folder.path(), name).ok()) << name;
  }
  const Result<> missing = file.Open(folder / "missing", "a.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find(folder / "missing"), std::string::npos) << missing.error();
  // After failed opens, the object must not count as open.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(Entries(folder.path()).empty());
}

}  // namespace
}  // namespace corvela
