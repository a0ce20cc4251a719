#include "platform/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/PrivateFolder.h"
#include "platform/QtText.h"

namespace corvela::platform {

namespace {

const QString kTitle = QStringLiteral("Corvela β");
// A starting copy writes its details into the lock file at once after making it.
constexpr long long kLockWriteSeconds = 5;

// Why the lock file could not be made in `folder`.
int LockFailure(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(path.constData(), W_OK | X_OK) != 0) return errno;
  return EIO;
}

// The lock file names no owner and is older than a starting copy needs to write its details.
bool OwnerUnknown(const QLockFile& lock, const QString& path) {
  qint64 pid = 0;
  QString host;
  QString app;
  if (lock.getLockInfo(&pid, &host, &app)) return false;
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const time_t now = ::time(nullptr);
  return std::llabs(static_cast<long long>(now - st.st_mtime)) > kLockWriteSeconds;
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder)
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
  if (lock_->error() == QLockFile::LockFailedError && OwnerUnknown(*lock_, path_)) {
    // A lock file without its owner's details: its writer ended between making it and writing
    // them (a crash, a power cut). No copy holds it, and it would refuse every start for good.
    if (lock_->removeStaleLockFile() && lock_->tryLock(0)) return Outcome::Acquired;
  }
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
  return {DecodeName(folder.path), folder.error};
}

}  // namespace corvela::platform
