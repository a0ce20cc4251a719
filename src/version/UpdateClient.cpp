/*
 * Fetches the update page into memory, or streams an archive to the listeners of Chunk, with
 * limits on size and time. Both share reply_, so starting one drops the other, and a null reply_
 * means that nothing is running. A dropped transfer reports nothing by itself: page fetches report
 * through finish, downloads through Finish, and each drops the reply before telling the caller,
 * who may therefore start the next transfer from within the callback.
 */
#include "version/UpdateClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvela {

std::optional<QUrl> UpdateBaseUrl(const QString& setting) {
  QString text = setting.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // The slash lets UpdateSiteUrl simply append: "/app" becomes "/app/", and "page.html" then gives
  // "/app/page.html".
  if (!text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  return url;
}

QUrl UpdateSiteUrl(const QUrl& base, const std::string& relativePath) {
  const QByteArray path(relativePath.data(), qsizetype(relativePath.size()));
  // Everything special but the slash is encoded, so a name cannot begin a query or fragment: "a
  // b/c#1" becomes "a%20b/c%231".
  return QUrl::fromEncoded(base.toEncoded() + path.toPercentEncoding("/"), QUrl::StrictMode);
}

UpdateClient::UpdateClient(UpdateLimits limits, QObject* parent)
    : QObject(parent), limits_(limits) {
  pageDeadline_.setSingleShot(true);
}

UpdateClient::~UpdateClient() {
  DropReply();
}

QNetworkReply* UpdateClient::Get(const QUrl& url) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("velto"));
  // A compressed body would grow past the length that was announced and checked.
  request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(int(limits_.idle.count()));
  return manager_.get(request);
}

void UpdateClient::DropReply() {
  pageDeadline_.stop();
  pageDeadline_.disconnect(this);
  if (reply_ == nullptr) return;
  QNetworkReply* reply = reply_;
  // Cleared and disconnected before abort, which emits finished: otherwise the handlers would run
  // again for a reply already given up. deleteLater is needed because this often runs inside one
  // of the reply's own signals.
  reply_ = nullptr;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void UpdateClient::FetchPage(const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
  DropReply();
  reply_ = Get(url);
  // Shared, because the handlers that append and the one that delivers must see the same bytes.
  auto body = std::make_shared<QByteArray>();
  auto finish = [this, done = std::move(done), body](bool whole) {
    DropReply();
    if (whole) {
      done(std::move(*body));
    } else {
      done(std::nullopt);
    }
  };
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this, finish] {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Refuses an announced length early; the check while reading covers a page sent without one.
    if (length.isValid() && length.toLongLong() > limits_.pageBytes) finish(false);
  });
  connect(reply_, &QNetworkReply::readyRead, this, [this, body, finish] {
    *body += reply_->readAll();
    if (body->size() > limits_.pageBytes) finish(false);
  });
  connect(reply_, &QNetworkReply::finished, this, [this, body, finish] {
    *body += reply_->readAll();
    finish(reply_->error() == QNetworkReply::NoError && body->size() <= limits_.pageBytes);
  });
  // Limits the whole fetch. The transfer timeout alone would not do, since it starts over whenever
  // some data arrives.
  connect(&pageDeadline_, &QTimer::timeout, this, [finish] { finish(false); });
  pageDeadline_.start(limits_.page);
}

void UpdateClient::StartDownload(const QUrl& url) {
  DropReply();
  started_ = false;
  length_ = 0;
  received_ = 0;
  reply_ = Get(url);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateClient::DownloadHeaders);
  connect(reply_, &QNetworkReply::readyRead, this, &UpdateClient::DownloadBytes);
  connect(reply_, &QNetworkReply::finished, this, &UpdateClient::DownloadFinished);
}

void UpdateClient::DownloadHeaders() {
  if (started_) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 300 && status < 400) return;  // a redirect being followed
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  bool known = false;
  length_ = length.toLongLong(&known);
  // The length must be known in advance, as it is the measure for the bytes that follow; zero is
  // allowed. Without an HTTP response the status reads as 0 and ends here too.
  if (status < 200 || status >= 300 || !known || length_ < 0 || length_ > limits_.archiveBytes) {
    Finish(DownloadEnd::NotStarted);
    return;
  }
  started_ = true;
  emit Started(length_);
}

void UpdateClient::DownloadBytes() {
  if (reply_ == nullptr) return;
  if (!started_) DownloadHeaders();
  // reply_ is tested on each round because a receiver of Started or Chunk may have ended the
  // download.
  while (reply_ != nullptr && started_ && reply_->bytesAvailable() > 0) {
    const QByteArray bytes = reply_->read(kChunkBytes);
    if (bytes.isEmpty()) break;
    // With 100 bytes announced and 90 received, a piece of 20 makes 110: the download fails and
    // none of that piece is emitted.
    if (received_ + bytes.size() > length_) {
      // More than announced: nothing beyond the announced length is kept.
      Finish(DownloadEnd::Failed);
      return;
    }
    received_ += bytes.size();
    emit Chunk(bytes);  // may call Abort() or Fail()
  }
}

void UpdateClient::DownloadFinished() {
  if (reply_ == nullptr) return;
  // Takes what is still buffered before judging whether the file is whole.
  DownloadBytes();
  if (reply_ == nullptr) return;
  // Reached when the last status was a redirect, which DownloadHeaders leaves undecided.
  if (!started_) {
    Finish(DownloadEnd::NotStarted);
    return;
  }
  // A connection can close early without an error, so the count must match as well.
  const bool whole = reply_->error() == QNetworkReply::NoError && received_ == length_;
  Finish(whole ? DownloadEnd::Complete : DownloadEnd::Failed);
}

void UpdateClient::Abort() {
  if (reply_ != nullptr) Finish(DownloadEnd::Aborted);
}

void UpdateClient::Fail() {
  if (reply_ != nullptr) Finish(DownloadEnd::Failed);
}

void UpdateClient::Finish(DownloadEnd end) {
  DropReply();
  emit Ended(end);
}

}  // namespace corvela
