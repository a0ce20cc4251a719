/*
 * Turns F1 into a call for help. InstallHelpKeys puts an event filter on the owner object; the
 * filter finds the top-level window of the widget that gets the key, HelpAnchorOf maps that window
 * to an anchor, and the callback is given the anchor. A window without an anchor keeps the key.
 */
#include "poweroff/HelpKeys.h"

#include <QKeyEvent>
#include <QWidget>

#include "mainwindow/ErrorLogUnit.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/ShutDownMsgUnit.h"

namespace corvela {

namespace {

class HelpKeyFilter : public QObject {
 public:
  HelpKeyFilter(QObject& owner, std::function<void(std::string_view)> show)
      : QObject(&owner), show_(std::move(show)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event type is tested first because the cast to QKeyEvent is valid for key events alone.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1 ||
        !watched->isWidgetType()) {
      return false;
    }
    const std::string_view anchor = HelpAnchorOf(static_cast<QWidget*>(watched)->window());
    if (anchor.empty()) return false;
    show_(anchor);
    return true;
  }

 private:
  std::function<void(std::string_view)> show_;
};

}  // namespace

std::string_view HelpAnchorOf(const QWidget* window) {
  if (qobject_cast<const TErrorLogDlg*>(window)) return kErrorLogAnchor;
  if (qobject_cast<const TExitDlg*>(window) || qobject_cast<const TShutDownMsgDlg*>(window)) {
    return kPowerOffAnchor;
  }
  return {};
}

QObject* InstallHelpKeys(QObject& owner, std::function<void(std::string_view anchor)> show) {
  auto* filter = new HelpKeyFilter(owner, std::move(show));
  owner.installEventFilter(filter);
  return filter;
}

}  // namespace corvela
