// The end of the session as Linux tells it: SIGTERM (systemd ends a session's programs so at a
// power-off or log-off) and SIGHUP (the terminal or the session went away). The handlers only
// write the signal's number to a pipe; the pipe is read on the event loop, where the program may
// do anything, so no Qt call ever runs inside a signal handler.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvela::platform {

class SessionEndWatcher : public QObject {
  Q_OBJECT

 public:
  // Catches SIGTERM and SIGHUP from now on. One watcher at a time; a second one catches nothing.
  explicit SessionEndWatcher(QObject* parent = nullptr);
  // Gives the two signals their former handling back.
  ~SessionEndWatcher() override;

  SessionEndWatcher(const SessionEndWatcher&) = delete;
  SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

  // False when the pipe or the handlers could not be set up (the signals then end the program
  // as before).
  bool Active() const { return active_; }

 signals:
  // Once for each signal that arrived, on the event loop of the watcher's thread.
  void ended(int signalNumber);

 private:
  void ReadPipe();

  bool active_ = false;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvela::platform
