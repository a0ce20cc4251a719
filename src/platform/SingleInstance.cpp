#include "platform/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/PrivateFolder.h"

namespace corvela::platform {

namespace {

const QString kTitle = QStringLiteral("Corvela β");

// Why the lock file could not be made in `folder`.
int LockFailure(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(path.constData(), W_OK | X_OK) != 0) return errno;
  return EIO;
}

}  // namespace

SingleInstance::SingleInstance(QString folder)
    : path_(folder + QStringLiteral("/") + kTitle + QStringLiteral(".lock")),
      lock_(std::make_unique<QLockFile>(path_)) {
  // Only a dead owner makes a lock stale: a copy that has run for hours still holds it.
  lock_->setStaleLockTime(0);
}

SingleInstance::SingleInstance() : SingleInstance(DefaultFolder()) {}

SingleInstance::SingleInstance(const LockFolder& folder) : SingleInstance(folder.path) {
  if (folder.error == 0) return;
  // No folder of the user's own: no lock anywhere else.
  error_ = folder.error;
  lock_.reset();
}

SingleInstance::~SingleInstance() {
  Release();
}

SingleInstance::Outcome SingleInstance::Acquire() {
  if (!lock_) return Outcome::Unavailable;
  if (lock_->isLocked()) return Outcome::Acquired;
  const QString folder = QFileInfo(path_).absolutePath();
  QDir().mkpath(folder);
  if (lock_->tryLock(0)) return Outcome::Acquired;
  // Only a lock held by a live copy means "running"; a folder we cannot write is no reason to
  // tell the user that the program runs already.
  if (lock_->error() == QLockFile::LockFailedError) return Outcome::Running;
  error_ = LockFailure(folder);
  return Outcome::Unavailable;
}

bool SingleInstance::Held() const {
  return lock_ && lock_->isLocked();
}

void SingleInstance::Release() {
  if (Held()) lock_->unlock();
}

QString SingleInstance::UnavailableText() const {
  return QStringLiteral("ロックファイルを作成できないため、二重起動を確認せずに起動しました。\n") +
         QDir::toNativeSeparators(path_) + QStringLiteral("\n") +
         QString::fromLocal8Bit(std::strerror(error_ != 0 ? error_ : EIO));
}

QString SingleInstance::RefusalText() {
  return kTitle + QStringLiteral("は実行中です。");
}

LockFolder SingleInstance::DefaultFolder() {
  const PrivateFolder folder = RuntimeFolder();
  return {QFile::decodeName(QByteArray::fromStdString(folder.path)), folder.error};
}

}  // namespace corvela::platform
