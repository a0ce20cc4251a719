/*
 * Splits hint strings at their first bar and stores the halves as Qt tool tips and status tips,
 * which Qt shows by itself. For menus, an event filter passes the status-tip events on to another
 * window.
 */
#include "controls/Hint.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace corvela {

// With "a|b|c" this gives "a" and LongHint gives "b|c": only the first bar separates.
QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(ShortHint(hint));
  widget->setStatusTip(LongHint(hint));
}

void SetHint(QAction* action, const QString& hint) {
  action->setToolTip(ShortHint(hint));
  action->setStatusTip(LongHint(hint));
}

namespace {

class MenuHintForwarder : public QObject {
 public:
  // The menu is the parent, so the filter is deleted together with it.
  MenuHintForwarder(QMenu* menu, QWidget* window) : QObject(menu), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StatusTip && window_ != nullptr) {
      QCoreApplication::sendEvent(window_, event);
      // Returning true ends the event here, so the menu doesn't handle it as well.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Turns null when the window is destroyed; the filter then leaves the event to the menu.
  QPointer<QWidget> window_;
};

}  // namespace

void ForwardMenuHints(QMenu* menu, QWidget* window) {
  menu->installEventFilter(new MenuHintForwarder(menu, window));
}

}  // namespace corvela
