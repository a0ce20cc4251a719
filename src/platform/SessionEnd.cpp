/*
 * Turns SIGTERM and SIGHUP into Qt signals: OnSignal writes the number to a pipe, and a notifier
 * on its other end runs ReadPipe from the event loop. The pipe and the former handlers are
 * process-wide, so a set writeEnd also marks that a watcher exists. The pipe must be there before
 * the handlers and outlive them.
 */
#include "platform/SessionEnd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <utility>

namespace corvela::platform {

namespace {

// The handler can reach nothing but these: a signal handler has no object to look in.
std::atomic<int> writeEnd{-1};
// Not atomic, since the handler does not touch it.
int readEnd = -1;
struct sigaction oldTerm {};
struct sigaction oldHup {};

void OnSignal(int number) {
  // write may change errno under the code that the signal interrupted.
  const int saved = errno;
  const int fd = writeEnd.load(std::memory_order_relaxed);
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already holds an ending: nothing is lost when this byte is dropped.
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

SessionEndWatcher::SessionEndWatcher(QObject* parent) : QObject(parent) {
  if (writeEnd.load() >= 0) return;
  int fds[2];
  // Non-blocking, so that the handler cannot hang on a full pipe and ReadPipe's loop ends at an
  // empty one.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd = fds[0];
  writeEnd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, &oldTerm) != 0) {
    ::close(std::exchange(readEnd, -1));
    ::close(writeEnd.exchange(-1));
    return;
  }
  if (::sigaction(SIGHUP, &action, &oldHup) != 0) {
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::close(std::exchange(readEnd, -1));
    ::close(writeEnd.exchange(-1));
    return;
  }
  active_ = true;
  notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEndWatcher::ReadPipe);
}

SessionEndWatcher::~SessionEndWatcher() {
  // An inactive watcher must leave another's handlers and pipe alone.
  if (!active_) return;
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  delete notifier_;
  ::close(writeEnd.exchange(-1));
  ::close(std::exchange(readEnd, -1));
}

void SessionEndWatcher::ReadPipe() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) emit ended(bytes[i]);
  }
}

}  // namespace corvela::platform
