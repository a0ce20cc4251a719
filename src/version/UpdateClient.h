// The update site over HTTP(S): the page fetch and the archive download, with the limits that
// keep a hostile or broken server from filling the disk or hanging the box. Certificates are
// always verified (the process's default TLS configuration), an https address is never
// followed to http, and bodies are never decompressed, so their sizes are what was announced.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QNetworkReply;

namespace corvela {

struct UpdateLimits {
  int64_t pageBytes = int64_t(1) << 20;     // the update page
  int64_t archiveBytes = int64_t(1) << 30;  // an archive, whatever its announced length
  std::chrono::milliseconds idle{30'000};   // no byte for this long ends a transfer
  std::chrono::milliseconds page{60'000};   // the whole page fetch
};

// The update site's base address from its setting: an absolute http or https address with a
// host and neither user, query nor fragment, ending in "/" (added when missing). Anything else
// (such as the program folder the setting holds until it is set) is no address.
std::optional<QUrl> UpdateBaseUrl(const QString& setting);

// base + the bytes of `relativePath`, every byte but "/" and the unreserved ones percent-encoded,
// so that a name cannot add a query, a fragment or a host.
QUrl UpdateSiteUrl(const QUrl& base, const std::string& relativePath);

// How a download ended.
enum class DownloadEnd {
  Complete,    // every announced byte was read
  NotStarted,  // no success status, no length, or a length above the limit: nothing was read
  Aborted,     // Abort() was called
  Failed,      // the transfer broke, timed out, or the body was shorter or longer than announced
};

class UpdateClient : public QObject {
  Q_OBJECT

 public:
  static constexpr int kChunkBytes = 1024;

  explicit UpdateClient(UpdateLimits limits, QObject* parent = nullptr);
  ~UpdateClient() override;

  // Fetches a page; `done` gets its body, or nullopt when it could not be read whole and within
  // the limits. One transfer at a time.
  void FetchPage(const QUrl& url, std::function<void(std::optional<QByteArray>)> done);

  // Downloads an archive: Started(length) once the server has announced a length, then Chunk
  // for each piece of at most kChunkBytes, then Ended once.
  void StartDownload(const QUrl& url);
  // Ends the running download as Aborted.
  void Abort();
  // Ends the running download as Failed (the caller could not keep the bytes).
  void Fail();
  // Drops the running transfer without a word: no callback, no signal.
  void Cancel() { DropReply(); }
  bool Busy() const { return reply_ != nullptr; }

 signals:
  void Started(qint64 length);
  void Chunk(const QByteArray& bytes);
  void Ended(corvela::DownloadEnd end);

 private:
  QNetworkReply* Get(const QUrl& url);
  void Finish(DownloadEnd end);
  void DropReply();
  void DownloadHeaders();
  void DownloadBytes();
  void DownloadFinished();

  UpdateLimits limits_;
  QNetworkAccessManager manager_;
  QNetworkReply* reply_ = nullptr;
  QTimer pageDeadline_;
  // Download state.
  bool started_ = false;
  qint64 length_ = 0;
  qint64 received_ = 0;
};

}  // namespace corvela
