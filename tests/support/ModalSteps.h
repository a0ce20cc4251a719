// Window tests that drive a modal window: a step runs on the window from inside its modal loop,
// and the window is closed afterwards whatever the step did, so a failed check cannot leave the
// test waiting.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace corvela::testing_support {

inline constexpr int kModalWaitMs = 30000;

// Runs `step` on the first visible window of type T once one shows (polled every 5 ms, for at
// most kModalWaitMs). Returns the poll, which a caller may delete to stop waiting.
template <class T>
QPointer<QTimer> WhenShown(std::function<void(T&)> step) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto deadline = std::make_shared<QDeadlineTimer>(kModalWaitMs);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, step, deadline] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<T*>(w);
      if (window == nullptr || !window->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      QPointer<T> guard(window);
      step(*window);
      if (guard && guard->isVisible()) guard->close();
      return;
    }
    if (deadline->hasExpired()) {
      poll->stop();
      poll->deleteLater();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      QFAIL("the window never showed");
    }
  });
  poll->start();
  return poll;
}

}  // namespace corvela::testing_support
