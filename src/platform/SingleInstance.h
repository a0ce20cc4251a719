// One copy of the program per user: a lock file "Corvela β.lock" in the runtime folder. A lock
// left behind by a process that has died is taken over.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace corvela::platform {

class SingleInstance {
 public:
  // The lock in `folder` (default: the user's runtime folder, else the temporary folder).
  explicit SingleInstance(QString folder = DefaultFolder());
  ~SingleInstance();  // releases the lock when held

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this copy now holds the lock; false when another running copy holds it.
  bool TryAcquire();
  bool Held() const;
  void Release();

  const QString& LockPath() const { return path_; }

  // The title followed by "は実行中です。": the message of a refused second start.
  static QString RefusalText();
  static QString DefaultFolder();

 private:
  QString path_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace corvela::platform
