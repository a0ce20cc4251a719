#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvela::platform {

namespace {
const QString kTitle = QStringLiteral("Corvela β");
}

SingleInstance::SingleInstance(QString folder)
    : path_(folder + QStringLiteral("/") + kTitle + QStringLiteral(".lock")),
      lock_(std::make_unique<QLockFile>(path_)) {
  // Only a dead owner makes a lock stale: a copy that has run for hours still holds it.
  lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  Release();
}

SingleInstance::Outcome SingleInstance::Acquire() {
  if (lock_->isLocked()) return Outcome::Acquired;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  if (lock_->tryLock(0)) return Outcome::Acquired;
  // Only a lock held by a live copy means "running"; a folder we cannot write is no reason to
  // tell the user that the program runs already.
  return lock_->error() == QLockFile::LockFailedError ? Outcome::Running : Outcome::Unavailable;
}

bool SingleInstance::Held() const {
  return lock_->isLocked();
}

void SingleInstance::Release() {
  if (lock_->isLocked()) lock_->unlock();
}

QString SingleInstance::RefusalText() {
  return kTitle + QStringLiteral("は実行中です。");
}

QString SingleInstance::DefaultFolder() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  return runtime;
}

}  // namespace corvela::platform
