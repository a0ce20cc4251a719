// One copy at a time, checked with real second processes.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files/UserName.h"
#include "support/FifoProbe.h"
#include "support/HelperProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace corvela::platform {
namespace {

using testing_support::FifoProbe;
using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// Checks that one process at a time holds the lock of a folder, by letting a SingleInstance in the
// test process meet helper processes started on the same folder. OtherCopy starts a helper and
// blocks until its verdict is in, so the order of declarations in a test is the order in which the
// copies compete. The verdict is compared as text: held, unavailable or the refusal sentence.
// Tests that take a lock work in a temporary folder of their own, and two parameterised suites
// cover leftover lock files and the choice of the default folder.
QString Folder(const TempFolder& t) {
  return QString::fromStdString(t.path());
}

// Starts the helper copy; returns once it has said what became of it.
struct OtherCopy {
  QProcess process;
  QString said;

  // Reads until a newline or the end of the process. A copy that holds the lock prints "held" with
  // a newline and runs on; a refused one prints its sentence without a newline, so there the end
  // of the process stops the loop. If the helper can't be started, `said` stays empty and matches
  // none of the expected texts.
  explicit OtherCopy(const QString& folder) {
    testing_support::EndWithTheTest(process);
    process.start(QStringLiteral(CORVELA_LOCK_HOLDER), {folder});
    if (!process.waitForStarted(10000)) return;
    while (!said.contains(QLatin1Char('\n')) && process.state() == QProcess::Running &&
           process.waitForReadyRead(10000)) {
      said += QString::fromUtf8(process.readAllStandardOutput());
    }
    // Output may still be buffered when the process is found to have ended, so the rest is
    // collected here.
    if (process.state() != QProcess::Running) {
      process.waitForFinished(10000);
      said += QString::fromUtf8(process.readAllStandardOutput());
    }
  }
  // Closing the input first lets the helper end by itself within five seconds; killing it is the
  // fallback.
  ~OtherCopy() {
    if (process.state() == QProcess::Running) {
      process.closeWriteChannel();
      if (!process.waitForFinished(5000)) process.kill();
      // kill() doesn't wait for the process, so this does; after a normal end it returns at once.
      process.waitForFinished(5000);
    }
  }
};

// The missing newline at the end matters to OtherCopy, which takes a newline as the end of a
// verdict.
TEST(SingleInstance, RefusalTextIsTheTitleFollowedByTheSentence) {
  EXPECT_EQ(SingleInstance::RefusalText(), QStringLiteral("Corvela βは実行中です。"));
}

TEST(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns) {
  TempFolder tmp;
  OtherCopy first(Folder(tmp));
  // The helper must own the lock before `here` tries for it, or the outcome below would depend on
  // timing.
  ASSERT_EQ(first.said, QStringLiteral("held\n"));

  SingleInstance here(Folder(tmp));
  EXPECT_EQ(here.Acquire(), SingleInstance::Outcome::Running);
  OtherCopy second(Folder(tmp));
  EXPECT_EQ(second.said, SingleInstance::RefusalText());
  // Being refused is a normal end, not an error exit.
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(first.process.state(), QProcess::Running) << "the first copy is left alone";
}

TEST(SingleInstance, LockOfACopyThatDiedIsTakenOver) {
  TempFolder tmp;
  {
    OtherCopy first(Folder(tmp));
    ASSERT_EQ(first.said, QStringLiteral("held\n"));
    first.process.kill();  // no chance to remove its lock
    // Waits until the process is really gone; until then its lock could still count as that of a
    // running copy.
    first.process.waitForFinished(5000);
  }
  SingleInstance here(Folder(tmp));
  // The leftover file is still in place, so the next line proves a takeover and not a first lock
  // in an empty folder.
  EXPECT_TRUE(QFile::exists(here.LockPath()));
  ASSERT_TRUE(here.TryAcquire());
  OtherCopy second(Folder(tmp));
  EXPECT_EQ(second.said, SingleInstance::RefusalText());

  // Release removes the file as well, which lets the third copy start as if nobody had been there.
  here.Release();
  EXPECT_FALSE(QFile::exists(here.LockPath()));
  OtherCopy third(Folder(tmp));
  EXPECT_EQ(third.said, QStringLiteral("held\n"));
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsNotASecondCopy) {
  TempFolder tmp;
  {
    // A plain file stands where the folder should be. No lock file can be made under it, even by
    // root, whom missing write permission would not stop.
    std::FILE* f = std::fopen((tmp / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  SingleInstance here(QString::fromStdString(tmp / "file"));
  EXPECT_EQ(here.Acquire(), SingleInstance::Outcome::Unavailable);
  EXPECT_FALSE(here.Held());
}

TEST(SingleInstance, AnUnavailableLockNamesThePathAndTheSystemsReason) {
  TempFolder tmp;
  {
    std::FILE* f = std::fopen((tmp / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  SingleInstance here(QString::fromStdString(tmp / "file"));
  ASSERT_EQ(here.Acquire(), SingleInstance::Outcome::Unavailable);
  // Three lines: the sentence, the lock's path and the system's text for ENOTDIR, since "file" in
  // that path is not a folder.
  EXPECT_EQ(
      here.UnavailableText(),
      QStringLiteral("ロックファイルを作成できないため、二重起動を確認せずに起動しました。\n") +
          here.LockPath() + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  OtherCopy other(QString::fromStdString(tmp / "file"));
  EXPECT_EQ(other.said, QStringLiteral("unavailable\n")) << "a second copy is not refused either";
}

// A lock file that names no owner is what a copy leaves when it ends (a crash, a power cut)
// between making the file and writing its details: no copy holds it, so it is taken over rather
// than refusing every start for good.
class LockWithoutOwner : public testing::TestWithParam<const char*> {};

TEST_P(LockWithoutOwner, IsTakenOver) {
  TempFolder tmp;
  const std::string lock = tmp / "Corvela β.lock";
  WriteBytes(lock, GetParam());
  // Access and modification time are both set an hour back, so the file is an old leftover and not
  // one that a starting copy is just writing.
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), old, 0), 0);
  SingleInstance here(Folder(tmp));
  ASSERT_EQ(here.Acquire(), SingleInstance::Outcome::Acquired);
  OtherCopy second(Folder(tmp));
  EXPECT_EQ(second.said, SingleInstance::RefusalText()) << "the lock is a real one now";
}

INSTANTIATE_TEST_SUITE_P(Contents, LockWithoutOwner, testing::Values("", "garbage\n", "12"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           // The contents can't serve as test names, being empty or holding a
                           // newline, so the position picks one: index 0 gives Empty, 1 Garbage, 2
                           // Truncated. A fourth value would need its own branch, or it would
                           // repeat the name Truncated.
                           return std::string(param.index == 0   ? "Empty"
                                              : param.index == 1 ? "Garbage"
                                                                 : "Truncated");
                         });

// Where the lock goes: the runtime folder only while it is the user's alone, else the program's
// own folder in the cache folder, made private; never a name in a folder other users share.
struct FolderCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  enum class Runtime { Private, Unset, OpenToOthers, OfAnotherUser } runtime;
  // What stands at the program's own folder in the cache folder before the default folder is asked
  // for.
  enum class Own { Absent, OursButOpen, OfAnotherUser, LinkToAFolder } own;
  enum class Expect { RuntimeFolder, OwnFolder, Refused } expect;
};

class LockFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(LockFolders, TheLockLivesOnlyInAFolderOfTheUsersOwn) {
  const FolderCase& c = GetParam();
  using Runtime = FolderCase::Runtime;
  using Own = FolderCase::Own;
  using Expect = FolderCase::Expect;
  const bool otherUser = c.runtime == Runtime::OfAnotherUser || c.own == Own::OfAnotherUser;
  // Only root can give a folder away with chown, so the two cases that depend on it are skipped
  // for other users.
  if (otherUser && ::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
  TempFolder tmp;
  const std::string runtime = tmp / "runtime";
  const std::string cache = tmp / "cache";
  const std::string own = cache + "/corvela";
  const std::string shared = tmp / "tmp";
  for (const std::string& folder : {runtime, cache, shared})
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ScopedEnv tmpdir("TMPDIR", shared);
  ScopedEnv cacheHome("XDG_CACHE_HOME", cache);
  std::optional<ScopedEnv> runtimeDir;
  // nullopt stands for a variable that is not set at all, as opposed to one naming an unsuitable
  // folder.
  runtimeDir.emplace("XDG_RUNTIME_DIR",
                     c.runtime == Runtime::Unset ? std::nullopt : std::optional(runtime));
  // Others can't write with 0755, only list and enter, yet that is enough to rule the folder out.
  if (c.runtime == Runtime::OpenToOthers) {
    ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
  }
  if (c.runtime == Runtime::OfAnotherUser) {
    ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
  }
  // What another user may have made first in the shared folder: the runtime fallback of Qt, and
  // a FIFO by the lock's name.
  ASSERT_EQ(::mkdir((shared + "/runtime-" + CurrentUserName()).c_str(), 0700), 0);
  // Without root the folder stays the tester's own and the case still runs.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((shared + "/runtime-" + CurrentUserName()).c_str(), 65534, 65534), 0);
  }
  FifoProbe sharedLock(shared + "/Corvela β.lock");
  ASSERT_TRUE(sharedLock.Ready());
  switch (c.own) {
    case Own::Absent:
      break;
    case Own::OursButOpen:
      ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
      // mkdir's mode is cut by the umask, for example from 0777 to 0755 with 022; chmod makes it
      // really 0777.
      ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
      break;
    case Own::OfAnotherUser:
      ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
      break;
    case Own::LinkToAFolder:
      // Following this link would lead to the shared folder and to the FIFO waiting there under
      // the lock's name.
      ASSERT_EQ(::symlink(shared.c_str(), own.c_str()), 0);
      break;
  }

  // Must come after the whole set-up: the call reads the environment and leaves the own folder
  // ready, as the checks below find it.
  const LockFolder folder = SingleInstance::DefaultFolder();
  SingleInstance lock;
  switch (c.expect) {
    case Expect::RuntimeFolder:
      EXPECT_EQ(folder.error, 0);
      EXPECT_EQ(folder.path, QString::fromStdString(runtime));
      EXPECT_EQ(lock.Acquire(), SingleInstance::Outcome::Acquired);
      break;
    case Expect::OwnFolder: {
      EXPECT_EQ(folder.error, 0);
      EXPECT_EQ(folder.path, QString::fromStdString(own));
      struct stat st {};
      // lstat doesn't follow links, so this looks at the entry itself and not at what it might
      // point to.
      ASSERT_EQ(::lstat(own.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // Holds for a folder just made and for the one that was 0777 before.
      EXPECT_EQ(st.st_mode & 0777, mode_t(0700));
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(lock.Acquire(), SingleInstance::Outcome::Acquired);
      EXPECT_EQ(lock.LockPath(), QString::fromStdString(own) + QStringLiteral("/Corvela β.lock"));
      break;
    }
    case Expect::Refused:
      EXPECT_NE(folder.error, 0);
      EXPECT_EQ(lock.Acquire(), SingleInstance::Outcome::Unavailable);
      EXPECT_TRUE(lock.UnavailableText().contains(QString::fromStdString(own)));
      break;
  }
  EXPECT_FALSE(sharedLock.Released()) << "the shared folder's FIFO was opened";
  // `lock` is still alive here, so a lock wrongly placed in the runtime folder would be found. The
  // second condition exempts the case where it belongs there.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(runtime + "/Corvela β.lock")) &&
               c.expect != Expect::RuntimeFolder);
}

// The own folder's state is varied only with the runtime folder unset, where it decides the
// outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockFolders,
    testing::Values(FolderCase{"PrivateRuntimeFolder", FolderCase::Runtime::Private,
                               FolderCase::Own::Absent, FolderCase::Expect::RuntimeFolder},
                    FolderCase{"NoRuntimeFolder", FolderCase::Runtime::Unset,
                               FolderCase::Own::Absent, FolderCase::Expect::OwnFolder},
                    FolderCase{"RuntimeFolderOpenToOthers", FolderCase::Runtime::OpenToOthers,
                               FolderCase::Own::Absent, FolderCase::Expect::OwnFolder},
                    FolderCase{"RuntimeFolderOfAnotherUser", FolderCase::Runtime::OfAnotherUser,
                               FolderCase::Own::Absent, FolderCase::Expect::OwnFolder},
                    FolderCase{"OwnFolderOpenToOthersIsClosed", FolderCase::Runtime::Unset,
                               FolderCase::Own::OursButOpen, FolderCase::Expect::OwnFolder},
                    FolderCase{"OwnFolderOfAnotherUser", FolderCase::Runtime::Unset,
                               FolderCase::Own::OfAnotherUser, FolderCase::Expect::Refused},
                    FolderCase{"OwnFolderALink", FolderCase::Runtime::Unset,
                               FolderCase::Own::LinkToAFolder, FolderCase::Expect::Refused}),
    [](const testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

TEST(SingleInstance, DefaultFolderIsTheRuntimeFolder) {
  TempFolder tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.path());
  // A runtime folder open to others would be passed over, so the mode is set and not assumed.
  chmod(tmp.path().c_str(), 0700);
  EXPECT_EQ(SingleInstance().LockPath(), Folder(tmp) + QStringLiteral("/Corvela β.lock"));
}

}  // namespace
}  // namespace corvela::platform
