// Whole-file saves replace only a regular file the user may write (through a symbolic link, its
// target), keep its mode, and leave no temporary file behind, even when killed while writing.
#include "files/WholeFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "support/ChildProcess.h"
#include "support/ResultAssert.h"
#include "support/TempFolder.h"

namespace corvela {
namespace {

using testing_support::ExitedWith;
using testing_support::GiveUpRootRights;
using testing_support::ReadBytes;
using testing_support::RunInChild;
using testing_support::Succeeded;
using testing_support::TempFolder;
using testing_support::WriteBytes;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// What lstat says about a path: enough to see that nothing there changed.
struct Shape {
  mode_t mode = 0;
  ino_t inode = 0;
  friend bool operator==(const Shape&, const Shape&) = default;
};
Shape ShapeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode, st.st_ino};
}

TEST(WholeFileSave, AnythingButARegularFileIsRefusedAndLeftAsItWas) {
  TempFolder dir;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } targets[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"socket",
       [](const std::string& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
      // A device node of its own where the test may make one; else a link to /dev/null, which
      // is followed to the device (and /dev/null is never touched: the save is refused).
      {"device",
       [](const std::string& p) {
         if (::geteuid() == 0) {
           ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         } else {
           std::filesystem::create_symlink("/dev/null", p);
         }
       }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"link loop",
       [](const std::string& p) {
         std::filesystem::create_symlink(p + ".2", p);
         std::filesystem::create_symlink(p, p + ".2");
       }},
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    const std::string path = dir / (std::string(target.name) + ".txd");
    target.make(path);
    const Shape before = ShapeOf(path);
    const std::set<std::string> entries = Entries(dir.path());

    const Result<> saved = WriteWholeFile(path, "new bytes");
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find(path), std::string::npos) << saved.error();
    EXPECT_EQ(ShapeOf(path), before);
    EXPECT_EQ(Entries(dir.path()), entries);
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(WholeFileSave, ALinkIsFollowedToTheFileItNames) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "data");
  WriteBytes(dir / "data/real.txd", "old");
  ASSERT_EQ(::chmod((dir / "data/real.txd").c_str(), 0640), 0);
  std::filesystem::create_symlink("data/real.txd", dir / "link.txd");  // relative to its folder
  std::filesystem::create_symlink(dir / "link.txd", dir / "chain.txd");
  std::filesystem::create_symlink("data/later.txd", dir / "dangling.txd");

  ASSERT_TRUE(Succeeded(WriteWholeFile(dir / "chain.txd", "through two links")));
  EXPECT_EQ(ReadBytes(dir / "data/real.txd"), "through two links");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "chain.txd"), dir / "link.txd");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "link.txd"), "data/real.txd");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data/real.txd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to nothing yet: the file it names is made, as a shell's ">" would make it.
  ASSERT_TRUE(Succeeded(WriteWholeFile(dir / "dangling.txd", "made")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.txd"));
  EXPECT_EQ(ReadBytes(dir / "data/later.txd"), "made");
  EXPECT_EQ(Entries(dir / "data"), (std::set<std::string>{"later.txd", "real.txd"}));
}

TEST(WholeFileSave, AFileTheUserMayNotWriteIsRefusedWithTheSystemsReason) {
  TempFolder dir;
  // The folder itself is open to everyone: only the file's own permission may refuse.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    mode_t mode;
    bool needsRoot;  // the file must belong to another user than the one saving
  } cases[] = {
      {"read-only file", 0444, false},
      {"another user's file", 0644, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    const std::string path = dir / (std::string(c.what) + ".txd");
    WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);

    std::string error;
    if (root) {
      // Root may write anything: the save runs as an ordinary user in a child process.
      int pipe[2];
      ASSERT_EQ(::pipe(pipe), 0);
      const int status = RunInChild([&] {
        ::close(pipe[0]);
        if (!GiveUpRootRights()) return 3;
        const Result<> saved = WriteWholeFile(path, "new");
        if (saved.ok()) return 1;
        const ssize_t written = ::write(pipe[1], saved.error().data(), saved.error().size());
        return written == static_cast<ssize_t>(saved.error().size()) ? 0 : 2;
      });
      ::close(pipe[1]);
      char buffer[512];
      const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
      ::close(pipe[0]);
      ASSERT_TRUE(ExitedWith(status, 0)) << "status " << status;
      error.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      const Result<> saved = WriteWholeFile(path, "new");
      ASSERT_FALSE(saved.ok());
      error = saved.error();
    }
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(path), "old");
  }
  EXPECT_EQ(Entries(dir.path()).size(), root ? 2u : 1u) << "no temporary file is left";
}

TEST(WholeFileSave, KilledWhileWritingLeavesTheOldFileAndNothingElse) {
  TempFolder dir;
  const std::string path = dir / "keep.txd";
  WriteBytes(path, "old");
  // A file-size limit with the signal's default action kills the writer part-way.
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit small{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
    return WriteWholeFile(path, std::string(1 << 20, 'x')).ok() ? 1 : 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"keep.txd"});
}

TEST(WholeFileSave, ANewFileGetsTheModeOfNewFiles) {
  TempFolder dir;
  const mode_t mask = ::umask(027);
  const Result<> saved = WriteWholeFile(dir / "new.txd", "bytes");
  ::umask(mask);
  ASSERT_TRUE(Succeeded(saved));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.txd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(dir / "new.txd"), "bytes");
}

// Where /proc is not mounted (containers, chroots) the unnamed file cannot be linked in: a named
// temporary file beside the target takes its place, and nothing else is left in the folder.
TEST(WholeFileSave, WithoutProcANamedTemporaryFileIsWrittenInstead) {
  int links = 0;
  const UnnamedLink noProc = [&links](int, const std::string&) {
    ++links;
    return ENOENT;
  };
  const struct {
    const char* what;
    bool exists;
    mode_t expectedMode;
  } cases[] = {
      {"a new file", false, 0640},      // the mode of new files under umask 027
      {"a file replaced", true, 0604},  // the old file's mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string path = dir / "saved.txd";
    if (c.exists) {
      WriteBytes(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    }
    links = 0;
    const mode_t mask = ::umask(027);
    const Result<> saved = WriteWholeFile(path, "new bytes", noProc);
    ::umask(mask);
    ASSERT_TRUE(Succeeded(saved));
    EXPECT_GT(links, 0) << "the unnamed file was tried first";
    EXPECT_EQ(ReadBytes(path), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"saved.txd"});
  }

  // The named file cannot be written either (a file-size limit, the signal ignored): the save
  // fails with the reason, the old file stays, and the temporary name is gone.
  TempFolder dir;
  const std::string path = dir / "keep.txd";
  WriteBytes(path, "old");
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit small{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
    const Result<> saved = WriteWholeFile(path, std::string(1 << 20, 'x'), noProc);
    if (saved.ok()) return 1;
    return saved.error().find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status;
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"keep.txd"});
}

}  // namespace
}  // namespace corvela
