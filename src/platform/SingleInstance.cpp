#include "platform/SingleInstance.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/WholeFile.h"

namespace corvela::platform {

namespace {

const QString kTitle = QStringLiteral("Corvela β");

// 0 when `path` is a folder (not a link to one) of this user that nobody else may use.
int PrivateFolderError(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EACCES;
  return (st.st_mode & 077) == 0 ? 0 : EACCES;
}

std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return cache;
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.cache";
}

// The program's own folder in the cache folder, made and checked.
LockFolder OwnFolder() {
  const std::string cache = CacheFolder();
  if (cache.empty()) return {QStringLiteral("~/.cache/corvela"), ENOENT};
  const std::string folder = cache + "/corvela";
  const QString shown = QFile::decodeName(QByteArray::fromStdString(folder));
  errno = 0;
  if (!MakeFolders(folder)) return {shown, errno != 0 ? errno : ENOTDIR};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    // Ours, but open to others (made by hand, or by an older version): close it.
    ::chmod(folder.c_str(), 0700);
  }
  return {shown, PrivateFolderError(folder)};
}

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
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && PrivateFolderError(runtime) == 0) {
    return {QFile::decodeName(runtime), 0};
  }
  return OwnFolder();
}

}  // namespace corvela::platform
