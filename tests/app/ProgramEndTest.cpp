// The real program, started offscreen in a child process and ended the way the system ends it at
// a power-off or log-off: SIGTERM or SIGHUP. It closes down as when its window closes (the
// settings written, exit code 0). Also its start when the single-instance lock cannot be made:
// it runs, and its log says why.
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "engine/Cp932.h"
#include "files/UserName.h"
#include "support/HelperProcess.h"

namespace {

constexpr int kWaitMs = 60000;

// The program in a child process that ends with the test, on every path: killed by the
// destructor, and by the system should the test process itself die first.
class Program {
 public:
  explicit Program(const QProcessEnvironment& env) {
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    corvela::testing_support::EndWithTheTest(process_);
    process_.start(QStringLiteral(CORVELA_PROGRAM), {});
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  QProcess& Process() { return process_; }
  // Sends the signal and waits, bounded, for the end. True when the program exited by itself.
  bool EndWith(int number) {
    if (process_.state() != QProcess::Running) return false;
    ::kill(pid_t(process_.processId()), number);
    return process_.waitForFinished(kWaitMs) && process_.exitStatus() == QProcess::NormalExit;
  }
  QString Said() { return QString::fromLocal8Bit(process_.readAll()); }

 private:
  QProcess process_;
};

}  // namespace

class ProgramEndTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  QString Path(const QString& relative) const { return dir_->filePath(relative); }
  QString SettingsPath() const { return Path(QStringLiteral("config/Velto/Corvela β.conf")); }
  QString ErrorLogPath() const {
    return Path(QStringLiteral("data/corvela/") +
                QString::fromStdString(corvela::CurrentUserName()) + QStringLiteral("/errlog.txt"));
  }

  // A home of the test's own; no bus, so nothing reaches the machine's.
  QProcessEnvironment Environment(bool lockFolder) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
    env.insert(QStringLiteral("TMPDIR"), Path(QStringLiteral("tmp")));
    const QString noBus = QStringLiteral("unix:path=") + Path(QStringLiteral("no-bus"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    env.insert(QStringLiteral("CORVELA_POWER_BUS"), QString());
    env.remove(QStringLiteral("SESSION_MANAGER"));
    if (lockFolder) {
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
      env.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
    } else {
      // Neither a runtime folder nor a cache folder can be had: a regular file is in the way.
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
      env.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("a-file/cache")));
    }
    return env;
  }

  // Up when the first start has written its one value; the signals are caught before that.
  bool WaitUntilUp(Program& program) {
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && program.Process().state() != QProcess::NotRunning) {
      if (QSettings(SettingsPath(), QSettings::IniFormat).contains(QStringLiteral("updatepath"))) {
        return true;
      }
      program.Process().waitForFinished(20);
    }
    return false;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    for (const char* sub : {"home", "config/Velto", "data", "tmp", "runtime", "cache"}) {
      QVERIFY(QDir().mkpath(Path(QString::fromLatin1(sub))));
    }
    QVERIFY(QFile::setPermissions(Path(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile file(Path(QStringLiteral("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A result saved before an earlier power-off, waiting to be viewed, and a mode.
    QSettings seed(SettingsPath(), QSettings::IniFormat);
    seed.setValue(QStringLiteral("exit frg"), 1);
    seed.setValue(QStringLiteral("extpath"), Path(QStringLiteral("saved.txd")));
    seed.setValue(QStringLiteral("shut downmode"), 2);
    seed.sync();
    QVERIFY(QDir().mkpath(QFileInfo(ErrorLogPath()).absolutePath()));
    QFile log(ErrorLogPath());  // a log to write back
    QVERIFY(log.open(QIODevice::WriteOnly));
  }
  void cleanup() { dir_.reset(); }

  void aSignalClosesItDownAsItsWindowsCloseDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("lockFolder");
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    QTest::newRow("SIGTERM, no folder for the lock") << int(SIGTERM) << false;
  }
  void aSignalClosesItDownAsItsWindowsCloseDoes() {
    QFETCH(int, signal);
    QFETCH(bool, lockFolder);
    Program program(Environment(lockFolder));
    QVERIFY2(WaitUntilUp(program), qPrintable(program.Said()));
    QVERIFY2(program.EndWith(signal), qPrintable(program.Said()));
    QCOMPARE(program.Process().exitCode(), 0);

    QSettings written(SettingsPath(), QSettings::IniFormat);
    // Values only a close writes are there; the ones read at the start went back unchanged.
    for (const char* value : {"path", "prsrowfrg", "text only", "option"}) {
      QVERIFY2(written.contains(QString::fromLatin1(value)), value);
    }
    QCOMPARE(written.value(QStringLiteral("exit frg")).toInt(), 1);
    QCOMPARE(written.value(QStringLiteral("extpath")).toString(),
             Path(QStringLiteral("saved.txd")));
    QCOMPARE(written.value(QStringLiteral("shut downmode")).toInt(), 2);

    QFile log(ErrorLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged =
        QString::fromStdString(corvela::Cp932ToUtf8Lossy(log.readAll().toStdString()));
    QCOMPARE(logged.contains(QStringLiteral("二重起動を確認せずに起動しました")), !lockFolder);
    if (!lockFolder)
      QVERIFY2(logged.contains(QStringLiteral("a-file/cache/corvela")), qPrintable(logged));
  }

  // A signal while the start still shows a message (a log that cannot be read: a folder in its
  // place) ends the message's loop; the window is made, writes what its close writes and never
  // enters its own loop.
  void aSignalDuringTheStartStillEndsInOrder() {
    QVERIFY(QFile::remove(ErrorLogPath()));
    QVERIFY(QDir().mkpath(ErrorLogPath()));
    Program program(Environment(true));
    // The lock is taken after the signals are caught and before the window is made.
    const QString lock = Path(QStringLiteral("runtime/Corvela β.lock"));
    QDeadlineTimer deadline(kWaitMs);
    while (!QFile::exists(lock) && !deadline.hasExpired() &&
           program.Process().state() != QProcess::NotRunning) {
      program.Process().waitForFinished(5);
    }
    QVERIFY2(QFile::exists(lock), qPrintable(program.Said()));
    QVERIFY2(program.EndWith(SIGTERM), qPrintable(program.Said()));
    QCOMPARE(program.Process().exitCode(), 0);
    QSettings written(SettingsPath(), QSettings::IniFormat);
    QVERIFY(written.contains(QStringLiteral("prsrowfrg")));
    QCOMPARE(written.value(QStringLiteral("exit frg")).toInt(), 1);
    QVERIFY2(!QFile::exists(lock), "the lock is given back");
  }
};

QTEST_GUILESS_MAIN(ProgramEndTest)
#include "ProgramEndTest.moc"
