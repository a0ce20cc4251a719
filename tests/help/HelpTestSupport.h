// Shared pieces of the help tests: a private runtime folder (so the help socket is the test's
// own), raw exchanges over the socket, the wait for a child that has given up root rights, and the
// real help program run as a child whose trace the tests read.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "help/HelpChannel.h"
#include "support/ForkedChild.h"
#include "support/HelperProcess.h"

namespace corvela::testing_support {

// Generous bounds: the machine may be loaded; no test waits this long when all is well.
inline constexpr int kWaitMs = 20000;

// A runtime folder of the test's own, set as XDG_RUNTIME_DIR for this process and its children.
class RuntimeSandbox {
 public:
  RuntimeSandbox() {
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
  }
  QString Folder() const { return dir_.path(); }
  QString Socket() const { return help::HelpSocketPath(); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// What a peer sees when it sends `bytes` on the socket: whether it got in, and the reply, if any,
// before the help program closed the connection.
struct Exchange {
  bool connected = false;
  QByteArray reply;
};

inline Exchange SendRaw(const QString& socketPath, const QByteArray& bytes) {
  Exchange result;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kWaitMs)) return result;
  result.connected = true;
  socket.write(bytes);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kWaitMs)) {
  }
  while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
    result.reply += socket.readAll();
  }
  result.reply += socket.readAll();
  return result;
}

// The exit code of `child`, waited for with the event loop running; nothing when it could not
// give up root rights (the test cannot run here). A child still running after kWaitMs is killed
// and fails the test, as does one that crashed or could not be started (-1).
inline std::optional<int> ExitCode(ForkedChild& child) {
  const ChildEnd end = child.Wait(std::chrono::milliseconds(kWaitMs), [] { QTest::qWait(10); });
  if (end.CouldNotGiveUpRights()) return std::nullopt;
  if (!end.started || end.overran || !WIFEXITED(end.status)) {
    QTest::qFail(end.overran ? "the child process had not ended in time"
                             : "the child process could not be started or crashed",
                 __FILE__, __LINE__);
    return -1;
  }
  return WEXITSTATUS(end.status);
}

// Runs `body` in a child without root rights (as user nobody) and gives its exit code.
inline std::optional<int> ExitCodeAsUnprivileged(const std::function<int()>& body) {
  ForkedChild child(body, ChildRights::kUnprivileged);
  return ExitCode(child);
}

// A Unix socket address for `path`.
inline sockaddr_un SocketAddress(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(),
              std::min(size_t(path.size()), sizeof address.sun_path - 1));
  return address;
}

// A socket file at `path` that nobody listens on: what a help program that was killed leaves.
inline bool MakeStaleSocket(const QString& path) {
  const sockaddr_un address = SocketAddress(QFile::encodeName(path));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

// The real help program as a child of the test, offscreen, with its trace on standard error.
class HelpProgram {
 public:
  explicit HelpProgram(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvela.help.debug=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    process_.setProcessEnvironment(env);
    EndWithTheTest(process_);
    process_.start(QStringLiteral(CORVELA_PAGOLIN), arguments);
  }
  ~HelpProgram() {
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }

  // Waits until it listens on the socket.
  bool WaitUntilListening(const QString& socketPath) {
    for (int i = 0; i < kWaitMs / 20; ++i) {
      if (help::HelpProgramAnswers(socketPath)) return true;
      if (process_.state() == QProcess::NotRunning) return false;
      QTest::qWait(20);
    }
    return false;
  }
  bool Running() const { return process_.state() == QProcess::Running; }
  qint64 Pid() const { return process_.processId(); }

  // Its trace lines so far, without the category.
  QStringList Trace() {
    text_ += QString::fromUtf8(process_.readAllStandardError());
    QStringList lines;
    for (const QString& line : text_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      lines << (line.startsWith(QStringLiteral("corvela.help: ")) ? line.mid(14) : line).trimmed();
    }
    return lines;
  }
  // Waits until a trace line equal to `line` has come `count` times.
  bool WaitForTrace(const QString& line, int count = 1) {
    for (int i = 0; i < kWaitMs / 20; ++i) {
      if (Trace().count(line) >= count) return true;
      QTest::qWait(20);
    }
    return false;
  }

 private:
  QProcess process_;
  QString text_;
};

}  // namespace corvela::testing_support
