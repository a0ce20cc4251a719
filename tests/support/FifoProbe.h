// A FIFO with a writer blocked on it, for code that must never open a FIFO it did not ask for:
// opening it for reading, even without blocking, releases the writer, which Released() then
// tells. A program that reads it to its end gets the end at once (the writer closes), so the
// code under test never hangs on the probe. The writer is released at the end in any case.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>

namespace corvela::testing_support {

class FifoProbe {
 public:
  explicit FifoProbe(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) return;
    // Kept for the end: the FIFO is reached through it even if the name was replaced.
    handle_ = ::open(path_.c_str(), O_PATH | O_CLOEXEC);
    if (handle_ < 0) return;
    writer_ = std::thread([this] {
      tid_ = pid_t(::syscall(SYS_gettid));
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        released_ = true;
        ::close(fd);
      }
    });
    ready_ = WriterWaits();
  }
  ~FifoProbe() {
    if (!writer_.joinable()) return;
    const std::string again = "/proc/self/fd/" + std::to_string(handle_);
    const int reader = ::open(again.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (reader >= 0) ::close(reader);
    ::close(handle_);
  }
  FifoProbe(const FifoProbe&) = delete;
  FifoProbe& operator=(const FifoProbe&) = delete;

  // The FIFO is there and its writer waits in open().
  bool Ready() const { return ready_; }
  // Something opened the FIFO for reading.
  bool Released() const { return released_; }
  const std::string& Path() const { return path_; }

 private:
  // The writer is inside its open() (openat, 257 on x86-64; open, 2), where it blocks.
  bool WriterWaits() {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      if (const pid_t tid = tid_; tid != 0) {
        QFile state(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
        if (state.open(QIODevice::ReadOnly)) {
          const QByteArray call = state.readAll().split(' ').value(0);
          if (call == "257" || call == "2") return true;
        }
      }
      QThread::msleep(1);
    }
    return false;
  }

  std::string path_;
  int handle_ = -1;
  std::thread writer_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> released_{false};
  bool ready_ = false;
};

}  // namespace corvela::testing_support
