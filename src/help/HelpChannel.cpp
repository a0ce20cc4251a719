#include "help/HelpChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/FileHandles.h"
#include "engine/PrivateFolder.h"
#include "help/HelpWire.h"

Q_LOGGING_CATEGORY(lcHelp, "corvela.help", QtInfoMsg)

namespace corvela::help {

namespace {

// The help program answers at once; only a hung one meets these bounds.
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
constexpr int kReplyMs = 3000;
// A peer that has not sent its whole frame by then is dropped.
constexpr int kFrameMs = 5000;

// Connected to a help program of this user, or not connected at all.
bool ConnectToOwnHelpProgram(QLocalSocket& socket, const QString& socketPath) {
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kConnectMs)) return false;
  const std::optional<uid_t> peer = PeerUid(socket.socketDescriptor());
  if (peer && *peer == geteuid()) return true;
  socket.abort();  // another user's socket is told nothing
  return false;
}

// A listening socket at `path` that only its owner may use; none with errno set on failure.
UniqueFd ListenOwnerOnly(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return {};
  }
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  int error = 0;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
  } else if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.Get(), 16) != 0) {
    // Nobody can connect before listen(), so the mode is in place before the first peer.
    error = errno;
    ::unlink(path.constData());
  }
  if (error == 0) return fd;
  fd.Reset();
  errno = error;
  return {};
}

// A socket file of this user (what a help program that has died leaves behind).
bool IsOwnSocketFile(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

QString HelpSocketPath() {
  // A folder no other user can enter: in a shared one another user could hold the name first.
  // Without one the path leads nowhere, and the help program shows its page without the socket.
  const PrivateFolder folder = RuntimeFolder();
  return QFile::decodeName(QByteArray::fromStdString(folder.path)) +
         QStringLiteral("/TVeltoHelpDlg");
}

std::optional<uid_t> PeerUid(qintptr descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (descriptor < 0 ||
      ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool HelpProgramAnswers(const QString& socketPath) {
  QLocalSocket socket;
  if (!ConnectToOwnHelpProgram(socket, socketPath)) return false;
  socket.abort();
  return true;
}

bool SendHelpRequest(const QString& socketPath, std::string_view target) {
  QLocalSocket socket;
  if (!ConnectToOwnHelpProgram(socket, socketPath)) return false;
  if (const std::optional<std::string> frame = HelpRequestFrame(target)) {
    socket.write(frame->data(), qint64(frame->size()));
    bool written = true;
    while (written && socket.bytesToWrite() > 0) written = socket.waitForBytesWritten(kWriteMs);
    // The reply says the help program has taken the request; what it says does not matter.
    if (written) socket.waitForReadyRead(kReplyMs);
  }
  socket.abort();
  return true;
}

HelpServer::HelpServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &HelpServer::Accept);
}

bool HelpServer::Listen(const QString& socketPath) {
  const QByteArray path = QFile::encodeName(socketPath);
  UniqueFd fd = ListenOwnerOnly(path);
  int error = errno;
  if (!fd && error == EADDRINUSE && !HelpProgramAnswers(socketPath) && IsOwnSocketFile(path)) {
    qCInfo(lcHelp) << "replacing the socket of a help program that has ended";
    ::unlink(path.constData());
    fd = ListenOwnerOnly(path);
    error = errno;
  }
  if (!fd) {
    qCWarning(lcHelp) << "cannot listen on" << socketPath << ":" << std::strerror(error);
    return false;
  }
  if (!server_.listen(fd.Get())) {
    ::unlink(path.constData());
    return false;
  }
  fd.Release();  // the server owns it now
  return true;
}

void HelpServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const std::optional<uid_t> peer = PeerUid(socket->socketDescriptor());
    if (!peer || *peer != geteuid()) {
      qCWarning(lcHelp) << "refused a connection of user" << (peer ? qint64(*peer) : -1);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    QTimer::singleShot(kFrameMs, socket, [socket] { socket->abort(); });
    socket->setReadBufferSize(qint64(kHelpFrameHeaderSize) + qint64(kMaxHelpPayload));
    auto reader = std::make_shared<HelpFrameReader>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
      if (reader->Current() != HelpFrameReader::Status::NeedMore) {
        socket->readAll();  // after the one frame of a connection: nothing more is read
        return;
      }
      char buffer[4096];
      qint64 n = 0;
      while (reader->Current() == HelpFrameReader::Status::NeedMore &&
             (n = socket->read(buffer, sizeof buffer)) > 0) {
        reader->Feed(std::string_view(buffer, size_t(n)));
      }
      switch (reader->Current()) {
        case HelpFrameReader::Status::NeedMore:
          return;
        case HelpFrameReader::Status::Oversized:
          qCInfo(lcHelp) << "dropped a request of more than" << kMaxHelpPayload << "bytes";
          socket->abort();
          return;
        case HelpFrameReader::Status::Complete:
          if (const std::optional<std::string> target = HelpRequestTarget(reader->Payload())) {
            emit requestReceived(QByteArray::fromStdString(*target));
          } else {
            qCInfo(lcHelp) << "ignored a request without the marker";
          }
          socket->write(&kHelpReply, 1);
          socket->disconnectFromServer();
          return;
      }
    });
  }
}

}  // namespace corvela::help
