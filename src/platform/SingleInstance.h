// One copy of the program per user: a lock file "Corvela β.lock" in a folder that is the user's
// alone. A lock left behind by a process that has died, or one that names no owner (its writer
// ended before it wrote its details), is taken over.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace corvela::platform {

// Where the lock lives, or why there is no such place.
struct LockFolder {
  QString path;   // the folder, or the one that could not be had
  int error = 0;  // errno of the step that failed; 0 when the folder is fit for the lock
};

class SingleInstance {
 public:
  // The lock in `folder`.
  explicit SingleInstance(const QString& folder);
  // The lock in DefaultFolder(); none at all when that gave no folder.
  SingleInstance();
  explicit SingleInstance(const LockFolder& folder);
  ~SingleInstance();  // releases the lock when held

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Outcome {
    Acquired,     // this copy now holds the lock
    Running,      // another running copy holds it: show RefusalText() and end
    Unavailable,  // the lock file cannot be made: run on, and say why (UnavailableText())
  };
  Outcome Acquire();
  // True only when this copy now holds the lock.
  bool TryAcquire() { return Acquire() == Outcome::Acquired; }
  bool Held() const;
  void Release();

  const QString& LockPath() const { return path_; }
  // After Unavailable: that the copy runs without the check, the lock's path and the system's
  // reason.
  QString UnavailableText() const;

  // The title followed by "は実行中です。": the message of a refused second start.
  static QString RefusalText();
  // $XDG_RUNTIME_DIR when it names a folder of this user that nobody else may enter; otherwise
  // "corvela" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache), made with mode 0700 and
  // refused unless it is a real folder of this user (its mode is put back to 0700 when it is).
  // Never a name in a folder that other users share, such as /tmp.
  static LockFolder DefaultFolder();

 private:
  QString path_;
  int error_ = 0;  // why there is no lock folder, or why the lock could not be made
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace corvela::platform
