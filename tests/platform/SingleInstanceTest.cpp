// One copy at a time, checked with real second processes.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <cstdio>

#include "platform/ScopedEnv.h"
#include "support/TempFolder.h"

namespace corvela::platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;

QString Folder(const TempFolder& t) {
  return QString::fromStdString(t.path());
}

// Starts the helper copy; returns once it has said what became of it.
struct OtherCopy {
  QProcess process;
  QString said;

  // Two outcomes end the wait: a helper that holds the lock prints "held" with a newline and stays
  // running, while a refused one prints text without a newline and exits. If it cannot be started,
  // said stays empty and the comparisons in the tests fail.
  explicit OtherCopy(const QString& folder) {
    process.start(QStringLiteral(CORVELA_LOCK_HOLDER), {folder});
    if (!process.waitForStarted(10000)) return;
    while (!said.contains(QLatin1Char('\n')) && process.state() == QProcess::Running &&
           process.waitForReadyRead(10000)) {
      said += QString::fromUtf8(process.readAllStandardOutput());
    }
    // Output can still be unread when the loop stops because the process ended, so the rest is
    // collected here.
    if (process.state() != QProcess::Running) {
      process.waitForFinished(10000);
      said += QString::fromUtf8(process.readAllStandardOutput());
    }
  }
  ~OtherCopy() {
    if (process.state() == QProcess::Running) {
      // Closing its input lets the helper end by itself; it is killed only after five seconds.
      process.closeWriteChannel();
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(5000);
    }
  }
};

TEST(SingleInstance, RefusalTextIsTheTitleFollowedByTheSentence) {
  EXPECT_EQ(SingleInstance::RefusalText(), QStringLiteral("Corvela βは実行中です。"));
}

TEST(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns) {
  TempFolder tmp;
  OtherCopy first(Folder(tmp));
  // Without a running holder the remaining checks would prove nothing, so the test stops here.
  ASSERT_EQ(first.said, QStringLiteral("held\n"));

  SingleInstance here(Folder(tmp));
  EXPECT_EQ(here.Acquire(), SingleInstance::Outcome::Running);
  OtherCopy second(Folder(tmp));
  EXPECT_EQ(second.said, SingleInstance::RefusalText());
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(first.process.state(), QProcess::Running) << "the first copy is left alone";
}

TEST(SingleInstance, LockOfACopyThatDiedIsTakenOver) {
  TempFolder tmp;
  {
    OtherCopy first(Folder(tmp));
    ASSERT_EQ(first.said, QStringLiteral("held\n"));
    first.process.kill();  // no chance to remove its lock
    // Waits until the killed process is really gone, as the takeover depends on its owner being
    // dead.
    first.process.waitForFinished(5000);
  }
  SingleInstance here(Folder(tmp));
  // The leftover file shows that the next call takes over an old lock and does not simply create a
  // first one.
  EXPECT_TRUE(QFile::exists(here.LockPath()));
  ASSERT_TRUE(here.TryAcquire());
  OtherCopy second(Folder(tmp));
  EXPECT_EQ(second.said, SingleInstance::RefusalText());

  here.Release();
  EXPECT_FALSE(QFile::exists(here.LockPath()));
  OtherCopy third(Folder(tmp));
  EXPECT_EQ(third.said, QStringLiteral("held\n"));
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsNotASecondCopy) {
  TempFolder tmp;
  {
    // A plain file stands where the folder should be, so no lock file can be created beneath it.
    std::FILE* f = std::fopen((tmp / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  SingleInstance here(QString::fromStdString(tmp / "file"));
  EXPECT_EQ(here.Acquire(), SingleInstance::Outcome::Unavailable);
  EXPECT_FALSE(here.Held());
}

TEST(SingleInstance, DefaultFolderIsTheRuntimeFolder) {
  TempFolder tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.path());
  // The XDG rules want the runtime folder open to its owner alone.
  chmod(tmp.path().c_str(), 0700);
  EXPECT_EQ(SingleInstance().LockPath(), Folder(tmp) + QStringLiteral("/Corvela β.lock"));
}

}  // namespace
}  // namespace corvela::platform
