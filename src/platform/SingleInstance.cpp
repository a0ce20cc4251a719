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

bool SingleInstance::TryAcquire() {
  if (lock_->isLocked()) return true;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  return lock_->tryLock(0);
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
