// The real help program, run as a child: the target of its command line, later targets over its
// socket, and what it does with requests that are malformed, oversized or from another user.
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "help/HelpTestSupport.h"
#include "help/HelpWire.h"
#include "support/FifoProbe.h"
#include "support/QtTestMain.h"

using corvela::testing_support::HelpProgram;
using corvela::testing_support::RuntimeSandbox;
using corvela::testing_support::SendRaw;

namespace {

// Starts the real help program as a child in each test and drives it from outside, through its
// command line and its socket. What it did is read back from its trace, where a "show" line stands
// for each target shown. The sandbox has to come before the program, because it sets the runtime
// folder that the child inherits and in which both sides look for the socket. Requests are sent
// only once a program is known to listen.
const QString kHelpDir = QStringLiteral(CORVELA_HELP_DIR);

QString Target(const char* anchor) {
  return kHelpDir + QStringLiteral("/CorvelaBeta.html") + QLatin1String(anchor);
}

bool Send(const QString& socketPath, const QString& target) {
  return corvela::help::SendHelpRequest(socketPath, QFile::encodeName(target).toStdString());
}

// Puts the length before any payload, with neither marker nor limit check, so that tests can frame
// what the regular sender would not build.
QByteArray Frame(const QByteArray& payload) {
  QByteArray frame;
  const quint32 length = quint32(payload.size());
  for (int i = 0; i < 4; ++i) frame += char((length >> (8 * i)) & 0xFF);
  return frame + payload;
}

const QByteArray kMarker = QByteArray(corvela::help::kHelpRequestMarker.data(), 5);

}  // namespace

class PagolinTest : public QObject {
  Q_OBJECT

 private slots:
  void showsItsArgumentThenLaterTargetsInTheSameWindow() {
    RuntimeSandbox sandbox;
    HelpProgram pagolin({Target("#fileview")});
    QVERIFY(pagolin.WaitUntilListening(sandbox.Socket()));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("#fileview")));

    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(sandbox.Socket()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask drops the file type and keeps all permission bits, so that any right for group or
    // others fails the test.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    QVERIFY(Send(sandbox.Socket(), Target("#BinaryView")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("#BinaryView")));
    QVERIFY(Send(sandbox.Socket(), Target("")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("")));
    // Each request brought the one window to the front; no other program took the socket.
    const QStringList trace = pagolin.Trace();
    // Two and not three: the first target came from the command line, and only the two sent
    // requests raise the window.
    QCOMPARE(trace.filter(QStringLiteral("brought to the front")).size(), 2);
    QVERIFY(pagolin.Running());
  }

  void startedWithoutArgumentStaysBlankButServes() {
    RuntimeSandbox sandbox;
    HelpProgram pagolin({});
    QVERIFY(pagolin.WaitUntilListening(sandbox.Socket()));
    QVERIFY(pagolin.Trace().filter(QStringLiteral("show")).isEmpty());
    QVERIFY(Send(sandbox.Socket(), Target("#fileview")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("#fileview")));
  }

  // Started on a FIFO as its page, it neither opens it nor stops serving: the main program's F1
  // gets its answer at once.
  void aFifoAsThePageLeavesItServing() {
    RuntimeSandbox sandbox;
    corvela::testing_support::FifoProbe fifo(
        QFile::encodeName(sandbox.Path(QStringLiteral("page.html"))).toStdString());
    QVERIFY(fifo.Ready());
    HelpProgram pagolin({sandbox.Path(QStringLiteral("page.html"))});
    QVERIFY(pagolin.WaitUntilListening(sandbox.Socket()));
    QVERIFY(Send(sandbox.Socket(), Target("#fileview")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("#fileview")));
    QVERIFY2(!fifo.Released(), "the FIFO was opened");
  }

  // Without a runtime folder of the user's own, the socket lives in the program's private
  // folder, never in the shared temporary folder, where anyone may have taken the name first.
  void withoutARuntimeFolderItServesFromItsOwnFolder() {
    QTemporaryDir dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
    const auto restore = qScopeGuard([&runtime] {
      qputenv("XDG_RUNTIME_DIR", runtime);
      qunsetenv("XDG_CACHE_HOME");
      qunsetenv("TMPDIR");
    });
    // What another user could have made in the shared folder under every name it might use.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
    for (const QString& name :
         {QStringLiteral("TVeltoHelpDlg"), QStringLiteral("TVeltoHelpDlg-%1").arg(::geteuid())}) {
      QFile squatter(dir.filePath(QStringLiteral("tmp/") + name));
      QVERIFY(squatter.open(QIODevice::WriteOnly));
    }
    const QString socket = corvela::help::HelpSocketPath();
    QCOMPARE(socket, dir.filePath(QStringLiteral("cache/corvela/TVeltoHelpDlg")));
    HelpProgram pagolin({Target("#fileview")});
    QVERIFY(pagolin.WaitUntilListening(socket));
    QVERIFY(Send(socket, Target("#BinaryView")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show ") + Target("#BinaryView")));
  }

  void malformedAndOversizedRequestsLeaveItServing() {
    RuntimeSandbox sandbox;
    HelpProgram pagolin({});
    QVERIFY(pagolin.WaitUntilListening(sandbox.Socket()));

    struct Case {
      const char* name;
      QByteArray bytes;
      bool replied;   // the reply 1 comes back
      QString shown;  // the target it shows; null: none
    };
    // The length in this frame is true, 5 + 1048576 bytes, but over the limit, so the program may
    // hang up while the test is still writing.
    QByteArray mebibyte = kMarker + QByteArray(1 << 20, 'a');
    // Read as a length this is 4294967295, and no payload follows.
    QByteArray tooLong(4, '\xff');
    // The reply tells that a whole frame was read, not that a target was shown: "VtH" is answered
    // though it is no request. The cut frame keeps 9 bytes, 4 of length and 5 of marker, so its
    // payload never ends. The NUL case gives its size, 7 + 1 + 6 = 14, because a plain literal
    // would stop at the NUL.
    const Case cases[] = {
        {"1 MiB payload", Frame(mebibyte), false, {}},  // the writer outlives the hang-up too
        {"length beyond any payload", tooLong, false, {}},
        {"frame cut short", Frame(kMarker + "/cut short").left(9), false, {}},
        {"three bytes", QByteArray("\x01\x02\x03"), false, {}},
        {"no marker", Frame("vthlp/wrong case"), true, {}},
        {"shorter than the marker", Frame("VtH"), true, {}},
        {"empty payload", Frame(""), true, {}},
        {"marker alone", Frame(kMarker), true, QStringLiteral("")},
        {"NUL inside", Frame(kMarker + QByteArray("/before\0/after", 14)), true,
         QStringLiteral("/before")},
    };
    int sentinels = 0;
    for (const Case& c : cases) {
      // Taken before the exchange, so that the lines after this count belong to this case.
      const QStringList before = pagolin.Trace();
      const corvela::testing_support::Exchange exchange = SendRaw(sandbox.Socket(), c.bytes);
      QVERIFY2(exchange.connected, c.name);
      QCOMPARE(exchange.reply, c.replied ? QByteArray(1, '\x01') : QByteArray());

      // A good request after it is still served, and nothing else was shown in between.
      const QString sentinel = QStringLiteral("/sentinel/%1").arg(++sentinels);
      // The number makes each sentinel unique, so the wait cannot be met by the line of an earlier
      // case.
      QVERIFY2(Send(sandbox.Socket(), sentinel), c.name);
      QVERIFY2(pagolin.WaitForTrace(QStringLiteral("show ") + sentinel), c.name);
      QStringList shown =
          pagolin.Trace().mid(before.size()).filter(QRegularExpression(QStringLiteral("^show")));
      // The last "show" line is the sentinel's own; what remains was shown for the case itself.
      shown.removeLast();
      // A null `shown` expects no line, an empty one expects a line without a target. Trace()
      // trims its lines, so "show " is compared as "show".
      QCOMPARE(shown, c.shown.isNull()
                          ? QStringList()
                          : QStringList{(QStringLiteral("show ") + c.shown).trimmed()});
      QVERIFY2(pagolin.Running(), c.name);
    }
  }

  void refusesAPeerOfAnotherUser() {
    if (geteuid() != 0) CORVELA_QSKIP("needs root to run a peer as another user");
    RuntimeSandbox sandbox;
    HelpProgram pagolin({});
    QVERIFY(pagolin.WaitUntilListening(sandbox.Socket()));
    // Open the way through the file system, so that only the peer check stands in it. (Asking
    // for the runtime folder would close it again.)
    const QString socketPath = sandbox.Socket();
    const QByteArray path = QFile::encodeName(socketPath);
    QFile::setPermissions(sandbox.Folder(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
    QCOMPARE(::chmod(path.constData(), 0666), 0);
    const QByteArray frame = Frame(kMarker + "/refused");
    const std::optional<int> outcome = corvela::testing_support::ExitCodeAsUnprivileged([&] {
      const sockaddr_un address = corvela::testing_support::SocketAddress(path);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return 2;
      }
      timeval bound{20, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      if (::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) < 0) return 0;
      char reply = 0;
      const ssize_t n = ::read(fd, &reply, 1);
      return n == 1 ? 1 : n == 0 || errno == ECONNRESET ? 0 : 3;
    });
    if (!outcome) CORVELA_QSKIP("cannot run as an unprivileged user here");
    QCOMPARE(*outcome, 0);  // connected, and the connection closed without a reply
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("refused a connection of user 65534")));
    QVERIFY(!pagolin.Trace().contains(QStringLiteral("show /refused")));

    QVERIFY(Send(socketPath, QStringLiteral("/own user")));
    QVERIFY(pagolin.WaitForTrace(QStringLiteral("show /own user")));
  }

  void replacesASocketLeftByADeadProgramButNotALiveOnes() {
    RuntimeSandbox sandbox;
    QVERIFY(corvela::testing_support::MakeStaleSocket(sandbox.Socket()));
    // The file is there but nobody accepts on it, which is how a dead program's socket is told
    // from a live one.
    QVERIFY(!corvela::help::HelpProgramAnswers(sandbox.Socket()));

    HelpProgram first({});
    QVERIFY(first.WaitUntilListening(sandbox.Socket()));
    QVERIFY(first.WaitForTrace(
        QStringLiteral("replacing the socket of a help program that has ended")));

    HelpProgram second({Target("")});
    QVERIFY(second.WaitForTrace(QStringLiteral("show ") + Target("")));
    // Waited for separately, since this line need not be in the trace yet when the "show" line is.
    QTRY_VERIFY_WITH_TIMEOUT(second.Trace().filter(QStringLiteral("cannot listen")).size() == 1,
                             corvela::testing_support::kWaitMs);
    // The second program left the live socket alone, so this request still reaches the first, and
    // the second keeps running with its own page.
    QVERIFY(Send(sandbox.Socket(), QStringLiteral("/to the first")));
    QVERIFY(first.WaitForTrace(QStringLiteral("show /to the first")));
    QVERIFY(second.Running());
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PagolinTest test;
  return corvela::testing_support::RunQtTest(test, argc, argv);
}
#include "PagolinTest.moc"
