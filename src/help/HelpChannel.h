// The help program's socket: it listens on "TVeltoHelpDlg" in the user's runtime folder, and the
// main program hands it targets there. Only a peer of the same user is served or trusted (its
// user id read from the socket), the socket is open to its owner only, and a socket left behind
// by a help program that has died is replaced.
#pragma once

#include <sys/types.h>
#include <QLocalServer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

Q_DECLARE_LOGGING_CATEGORY(lcHelp)

namespace corvela::help {

// "TVeltoHelpDlg" in the user's runtime folder, or in the program's private folder when that is
// not the user's alone (RuntimeFolder()).
QString HelpSocketPath();

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> PeerUid(qintptr descriptor);

// True when a help program of this user listens on the socket.
bool HelpProgramAnswers(const QString& socketPath);

// Hands `target` to a help program of this user listening on the socket and waits, bounded, for
// its reply. True when such a program answered (even if the target was too long to send); false
// when none did: no socket, one left by a dead program, or one of another user, which is told
// nothing.
bool SendHelpRequest(const QString& socketPath, std::string_view target);

class HelpServer : public QObject {
  Q_OBJECT

 public:
  explicit HelpServer(QObject* parent = nullptr);

  // Listens on the socket, mode 0600. A socket there that nobody answers on, owned by this
  // user, is replaced. False when a live help program holds it or it cannot be made.
  bool Listen(const QString& socketPath);

 signals:
  // A payload that opened with the marker; the reply goes out after the receivers return.
  void requestReceived(const QByteArray& target);

 private:
  void Accept();

  QLocalServer server_;
};

}  // namespace corvela::help
