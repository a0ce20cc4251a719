// Hints of the form short text "|" long text: the tool tip shows the short part, the status
// line the long part. A hint without "|" is both.
#pragma once

#include <QString>

class QWidget;
class QAction;
class QMenu;

namespace corvela {

QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);
void SetHint(QWidget* widget, const QString& hint);
void SetHint(QAction* action, const QString& hint);

// A pop-up menu is a window of its own, so the long hints of its items stop there; this hands
// them on to `window`, whose status line shows them like the other hints.
void ForwardMenuHints(QMenu* menu, QWidget* window);

}  // namespace corvela
