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

  enum class Outcome {
    Acquired,     // this copy now holds the lock
    Running,      // another running copy holds it: show RefusalText() and end
    Unavailable,  // the lock file cannot be made (folder missing or read-only): run on
  };
  Outcome Acquire();
  // True only when this copy now holds the lock.
  bool TryAcquire() { return Acquire() == Outcome::Acquired; }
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
