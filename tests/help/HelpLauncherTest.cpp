// F1's launcher: a running help program is handed the target; otherwise the help program beside
// the main program is started with the target as its one argument, and the windows stay live
// while it comes up; without it, nothing happens.
#include <poll.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "HelpTestSupport.h"
#include "help/HelpLauncher.h"
#include "support/QtTestMain.h"

using corvela::help::HelpLauncher;
using corvela::testing_support::RuntimeSandbox;

namespace {

// A program folder whose path has spaces, and the folders of the help program (with a stand-in
// for it) and of its page, given relative to the program's folder: "Help/" in it, or where an
// installation keeps them.
class ProgramFolder {
 public:
  // The members are initialised in declaration order, so dir_ must come first and root_ before
  // help_ and pages_, which Below() derives from it.
  explicit ProgramFolder(std::string_view helpFolder = "Help/",
                         std::string_view pageFolder = "Help/")
      : root_(dir_.filePath(QStringLiteral("My Tools (x86)/bin"))),
        help_(Below(helpFolder)),
        pages_(Below(pageFolder)) {
    QDir().mkpath(root_);
    QDir().mkpath(help_);
    QDir().mkpath(pages_);
  }
  // Ends in a slash, so a caller can append a name directly, as in Bytes() + "Help".
  std::string Bytes() const { return QFile::encodeName(root_ + QLatin1Char('/')).toStdString(); }
  QString Help(const QString& name) const { return help_ + QLatin1Char('/') + name; }
  QString Target(const char* anchor) const {
    return pages_ + QStringLiteral("/CorvelaBeta.html") + QLatin1String(anchor);
  }

  // The help program: a script that notes each start (its process id, its arguments one a line)
  // and then runs `then`.
  void InstallProgram(const QString& then) const {
    QFile script(Help(QStringLiteral("Pagolin")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "{ echo \"start $$ $#\"; for a in \"$@\"; do echo \"$a\"; done; } "
                                ">> '%1'\n%2\n")
                     .arg(Help(QStringLiteral("starts.txt")), then)
                     .toUtf8());
    // The script must be closed before it is started: this flushes it, and Linux refuses to
    // execute a file still open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
  }
  // One start with one argument gives two entries, such as "start 4242 1" and the argument; no
  // file yet gives an empty list.
  QStringList Starts() const {
    QFile file(Help(QStringLiteral("starts.txt")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // Ends every program the stand-in started.
  void EndStarted() const {
    for (const QString& line : Starts()) {
      // From "start 4242 1" this takes 4242. The number still fits after the script's `exec`,
      // which replaces the shell but keeps its process id.
      if (line.startsWith(QStringLiteral("start ")))
        ::kill(line.section(QLatin1Char(' '), 1, 1).toInt(), SIGKILL);
    }
  }

 private:
  QString Below(std::string_view relative) const {
    // cleanPath drops the trailing slash and resolves any "..", so "Help/" becomes ".../bin/Help"
    // and the paths can be compared as plain text.
    return QDir::cleanPath(root_ + QLatin1Char('/') + QString::fromUtf8(relative));
  }

  QTemporaryDir dir_;
  QString root_;
  QString help_;
  QString pages_;
};

}  // namespace

class HelpLauncherTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutTheHelpProgramNothingHappens() {
    RuntimeSandbox sandbox;
    ProgramFolder folder;
    // The help folder exists but InstallProgram was not called, so there is nothing in it to
    // start.
    HelpLauncher(folder.Bytes(), sandbox.Socket()).ShowHelp("");
    QVERIFY(!QFile::exists(sandbox.Socket()));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
  }

  void startsTheHelpProgramOnceThenHandsItTheTargets() {
    RuntimeSandbox sandbox;
    ProgramFolder folder;
    // "$@" passes the target on unsplit, and standard error goes to trace.txt, where the checks
    // below look for the help program's messages.
    folder.InstallProgram(
        QStringLiteral("exec '%1' \"$@\" 2>> '%2'")
            .arg(QStringLiteral(CORVELA_PAGOLIN), folder.Help(QStringLiteral("trace.txt"))));
    // The started program inherits these variables, so they must be set before ShowHelp. The bare
    // message pattern leaves just the text of each message in the trace.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "corvela.help.debug=true");
    qputenv("QT_MESSAGE_PATTERN", "%{message}");
    const HelpLauncher launcher(folder.Bytes(), sandbox.Socket());

    launcher.ShowHelp("");
    // One argument, the page's path with spaces and without quotes; the wait ended because the
    // help program answers.
    QStringList starts = folder.Starts();
    QCOMPARE(starts.size(), 2);
    // The line ends in the argument count. A path split at the two spaces of "My Tools (x86)"
    // would count at least 3.
    QVERIFY2(starts[0].endsWith(QStringLiteral(" 1")), qPrintable(starts[0]));
    QCOMPARE(starts[1], folder.Target(""));
    QVERIFY(corvela::help::HelpProgramAnswers(sandbox.Socket()));

    launcher.ShowHelp("#fileview");
    launcher.ShowHelp("#BinaryView");
    // An unchanged list proves that neither later call started a second program.
    QCOMPARE(folder.Starts(), starts);
    QFile trace(folder.Help(QStringLiteral("trace.txt")));
    // The help program writes its trace in its own time, so the file is reopened and read from the
    // beginning until the last target shows up.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          trace.open(QIODevice::ReadOnly);
          const QString text = QString::fromUtf8(trace.readAll());
          trace.close();
          return text.contains(QStringLiteral("show ") + folder.Target("#BinaryView"));
        }(),
        corvela::testing_support::kWaitMs);
    trace.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(trace.readAll()).split(QLatin1Char('\n'));
    // The full list also checks the order, and that no target was shown twice or lost.
    QCOMPARE(lines.filter(QStringLiteral("show ")),
             (QStringList{QStringLiteral("show ") + folder.Target(""),
                          QStringLiteral("show ") + folder.Target("#fileview"),
                          QStringLiteral("show ") + folder.Target("#BinaryView")}));
    QCOMPARE(lines.filter(QStringLiteral("brought to the front")).size(), 2);
    folder.EndStarted();
  }

  void anInstalledProgramStartsTheHelpProgramWhereTheInstallationKeepsIt() {
    RuntimeSandbox sandbox;
    // No "Help/" beside the program: the installed places, found from the program's folder
    // wherever the installation was moved.
    const ProgramFolder folder(corvela::help::kInstalledHelpProgramFolder,
                               corvela::help::kInstalledHelpPageFolder);
    QVERIFY(
        !QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(folder.Bytes() + "Help"))));
    folder.InstallProgram(QStringLiteral("exec '%1' \"$@\"").arg(QStringLiteral(CORVELA_PAGOLIN)));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    HelpLauncher(folder.Bytes(), sandbox.Socket()).ShowHelp("#fileview");
    const QStringList starts = folder.Starts();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(starts[1], folder.Target("#fileview"));
    QVERIFY(corvela::help::HelpProgramAnswers(sandbox.Socket()));
    folder.EndStarted();
  }

  void waitsAtMostThreeThousandPassesWithTheWindowsLive() {
    RuntimeSandbox sandbox;
    ProgramFolder folder;
    folder.InstallProgram(QStringLiteral("exec sleep 60"));  // never answers
    int ticks = 0;
    QTimer timer;
    // Ticks need a running event loop, and no events are processed between ShowHelp and the check,
    // so a count above zero means the loop ran inside ShowHelp.
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    HelpLauncher(folder.Bytes(), sandbox.Socket()).ShowHelp("#fileview");
    const qint64 elapsed = clock.elapsed();
    // Comes before the checks, because a failing one returns from the test and would leave the
    // sleep running.
    folder.EndStarted();
    QCOMPARE(folder.Starts().size(), 2);
    // Compares milliseconds with passes: the wait must average at least one millisecond a pass.
    QVERIFY2(elapsed >= HelpLauncher::kWaitPasses, qPrintable(QString::number(elapsed)));
    QVERIFY(ticks > 0);
  }

  void aSocketOfAnotherUserIsToldNothing() {
    if (geteuid() != 0) CORVELA_QSKIP("needs root to run a peer as another user");
    RuntimeSandbox sandbox;
    ProgramFolder folder;
    QTemporaryDir open;
    // A temporary folder is open to its owner alone; the other user must be able to enter it and
    // create the socket there.
    QFile::setPermissions(open.path(), QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                           QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socketPath = open.filePath(QStringLiteral("TVeltoHelpDlg"));
    const QByteArray path = QFile::encodeName(socketPath);

    // The other user's program listens until told to stop and counts the bytes it is sent.
    int ready[2];
    int done[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(done), 0);
    // The child writes one byte to `ready` once it listens; the parent closes its end of `done` to
    // stop it. Exit codes 10 and 11 mean a failed setup and a timeout.
    const auto listenAndCount = [&] {
      ::close(ready[0]);
      ::close(done[1]);
      const sockaddr_un address = corvela::testing_support::SocketAddress(path);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
          ::chmod(path.constData(), 0666) != 0 || ::listen(fd, 8) != 0 ||
          ::write(ready[1], "r", 1) != 1) {
        return 10;
      }
      int received = 0;
      for (;;) {
        pollfd events[2] = {{fd, POLLIN, 0}, {done[0], POLLIN, 0}};
        if (::poll(events, 2, corvela::testing_support::kWaitMs) <= 0) return 11;
        // Closing `done` wakes poll with a hangup, but waiting connections are served first. The
        // cap keeps byte counts apart from the error codes: 14 bytes give 9, not 14.
        if (!(events[0].revents & POLLIN)) return std::min(received, 9);
        const int peer = ::accept(fd, nullptr, nullptr);
        // Bounds each read, so a peer that connects and stays silent cannot hold the child
        // forever.
        timeval bound{20, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(peer, buffer, sizeof buffer)) > 0) received += int(n);
        ::close(peer);
      }
    };
    corvela::testing_support::ForkedChild other(
        listenAndCount, corvela::testing_support::ChildRights::kUnprivileged);
    ::close(ready[1]);
    ::close(done[0]);
    // With the parent's copy of the write end closed, a child that dies early ends the poll at
    // once, and read returns 0 instead of 1.
    char byte = 0;
    pollfd listening{ready[0], POLLIN, 0};
    const bool listens = ::poll(&listening, 1, corvela::testing_support::kWaitMs) == 1 &&
                         ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!listens) {
      ::close(done[1]);
      // No exit code is taken to mean that the child could not run as another user, which skips
      // the test; a code is a real failure.
      const std::optional<int> code = corvela::testing_support::ExitCode(other);
      if (!code) CORVELA_QSKIP("cannot run as an unprivileged user here");
      QFAIL(qPrintable(QStringLiteral("the other user's program failed: %1").arg(*code)));
    }

    QVERIFY(!corvela::help::HelpProgramAnswers(socketPath));
    QVERIFY(!corvela::help::SendHelpRequest(socketPath, "/secret/target"));
    HelpLauncher(folder.Bytes(), socketPath).ShowHelp("#fileview");
    ::close(done[1]);
    // Zero means the child set up its socket and received not a single byte from the three calls
    // above.
    QCOMPARE(corvela::testing_support::ExitCode(other), std::optional<int>(0));
  }
};

int main(int argc, char** argv) {
  // Must exist before the tests run, since their timer and widget checks depend on it.
  QApplication app(argc, argv);
  QApplication::setAttribute(Qt::AA_Use96Dpi, true);
  HelpLauncherTest test;
  return corvela::testing_support::RunQtTest(test, argc, argv);
}
#include "HelpLauncherTest.moc"
