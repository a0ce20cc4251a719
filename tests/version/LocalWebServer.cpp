/*
 * Plays back canned HTTP replies by request path on a loopback port, over TLS when an identity is
 * passed in. An accepted socket collects bytes until the blank line that ends the request head;
 * then its path is logged and looked up in the reply table, and one reply is written. The work
 * runs from socket signals, so the owning thread needs a running event loop. A connection carries
 * one request, and the sockets are children of the server, which closes them when it goes.
 */
#include "LocalWebServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace corvela::testing_support {

std::optional<TlsIdentity> MakeSelfSignedIdentity(const QString& folder, const QString& name) {
  const QString keyPath = folder + QLatin1Char('/') + name + QStringLiteral(".key");
  const QString certPath = folder + QLatin1Char('/') + name + QStringLiteral(".crt");
  QProcess openssl;
  // -nodes leaves the key without a passphrase, so QSslKey can read it below. The subject
  // alternative name carries the IP address, which a client compares with the host 127.0.0.1.
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1")});
  // waitForFinished is false on a timeout and also when the program could not start, so the exit
  // code is read only after a real end.
  if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0) return std::nullopt;
  QFile key(keyPath);
  QFile cert(certPath);
  if (!key.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly)) return std::nullopt;
  TlsIdentity identity{QSslCertificate(cert.readAll(), QSsl::Pem),
                       QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem)};
  if (identity.certificate.isNull() || identity.key.isNull()) return std::nullopt;
  return identity;
}

LocalWebServer::LocalWebServer(const TlsIdentity* tls) : https_(tls != nullptr) {
  if (tls != nullptr) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls->certificate);
    config.setPrivateKey(tls->key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks no client certificate
    server->setSslConfiguration(config);
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // On a QSslServer this signal comes after the TLS handshake, so Accept reads decrypted request
  // text in both modes.
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) Accept(socket);
  });
  // No port is given, so the system picks a free one and Base() reads it back.
  server_->listen(QHostAddress::LocalHost);
}

LocalWebServer::~LocalWebServer() = default;

bool LocalWebServer::Listening() const {
  return server_->isListening();
}

QString LocalWebServer::Base() const {
  return QStringLiteral("%1://127.0.0.1:%2/velto/")
      .arg(https_ ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(server_->serverPort());
}

void LocalWebServer::Set(const QByteArray& path, WebReply reply) {
  replies_.insert(path, std::move(reply));
}

void LocalWebServer::Accept(QTcpSocket* socket) {
  socket->setParent(server_.get());
  auto request = std::make_shared<QByteArray>();
  auto read = [this, socket, request] {
    if (request->contains("\r\n\r\n")) return;  // answered already
    *request += socket->readAll();
    if (!request->contains("\r\n\r\n")) return;
    const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
    const QByteArray path = words.size() >= 2 ? words[1] : QByteArray();
    requests_.append(path);
    Answer(socket, path);
  };
  QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
  // Bytes may have arrived before readyRead was connected, and no further signal is due for them.
  read();
}

void LocalWebServer::Answer(QTcpSocket* socket, const QByteArray& path) {
  const auto found = replies_.constFind(path);
  WebReply reply = found != replies_.cend() ? *found : WebReply::Ok("not here");
  if (found == replies_.cend()) reply.status = 404;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
  // With a body of 5000 bytes, announce 3000 sends "Content-Length: 3000" and still writes the
  // whole 5000.
  if (reply.announce != -2) {
    const qint64 length = reply.announce == -1 ? reply.body.size() : reply.announce;
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  }
  if (!reply.location.isEmpty()) head += "Location: " + reply.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head);
  if (reply.stallAfter >= 0) {
    socket->write(reply.body.left(reply.stallAfter));
    return;  // held open until the server goes
  }
  socket->write(reply.body);
  socket->disconnectFromHost();
}

}  // namespace corvela::testing_support
