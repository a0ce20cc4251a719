/*
 * Splits a hint at its first "|" and hands the two parts to a widget or an action.
 */
#include "controls/Hint.h"

#include <QAction>
#include <QWidget>

namespace corvela {

QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  // Only the first bar separates: "a|b|c" gives "b|c" here, and "a|" gives an empty text.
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

}  // namespace corvela
