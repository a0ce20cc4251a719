// A notice that a worker thread gives a window: the call it wraps runs later on the window
// thread, and not at all once the window is gone. The worker may outlive the window, so the
// window is held by a guarded pointer and the call goes through the application object.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <functional>
#include <utility>

namespace corvela {

inline std::function<void()> OnWindowThread(QObject* window, std::function<void()> call) {
  return [window = QPointer<QObject>(window), call = std::move(call)] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, call] {
          if (window) call();
        },
        Qt::QueuedConnection);
  };
}

}  // namespace corvela
