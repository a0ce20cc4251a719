// A small HTTP(S) server on 127.0.0.1 for the update tests, able to play the faults of a broken
// or hostile site, and self-signed certificates made with openssl at test time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <memory>
#include <optional>

namespace corvela::testing_support {

struct TlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

// A certificate for 127.0.0.1 signed by itself, made in `folder`; nullopt when openssl fails.
std::optional<TlsIdentity> MakeSelfSignedIdentity(const QString& folder, const QString& name);

struct WebReply {
  int status = 200;
  QByteArray body;
  qint64 announce = -1;    // Content-Length sent: -1 the body's size, -2 none
  QByteArray location;     // Location header, for redirects
  qint64 stallAfter = -1;  // send this many body bytes, then hold the connection open

  static WebReply Ok(QByteArray body, qint64 announce = -1) {
    WebReply r;
    r.body = std::move(body);
    r.announce = announce;
    return r;
  }
  static WebReply Redirect(QByteArray location) {
    WebReply r = Ok("moved");
    r.status = 302;
    r.location = std::move(location);
    return r;
  }
  static WebReply Stalling(QByteArray body, qint64 after) {
    WebReply r = Ok(std::move(body));
    r.stallAfter = after;
    return r;
  }
};

class LocalWebServer {
 public:
  // An https server when `tls` is given, else plain http.
  explicit LocalWebServer(const TlsIdentity* tls = nullptr);
  ~LocalWebServer();

  bool Listening() const;
  // "http(s)://127.0.0.1:<port>/velto/"
  QString Base() const;
  void Set(const QByteArray& path, WebReply reply);
  // Paths requested so far, in order, as sent (percent-encoding kept).
  const QList<QByteArray>& Requests() const { return requests_; }

 private:
  void Accept(QTcpSocket* socket);
  void Answer(QTcpSocket* socket, const QByteArray& path);

  std::unique_ptr<QTcpServer> server_;
  bool https_ = false;
  QHash<QByteArray, WebReply> replies_;
  QList<QByteArray> requests_;
};

}  // namespace corvela::testing_support
