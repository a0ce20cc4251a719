// Hints of the form short text "|" long text: the tool tip shows the short part, the status
// line the long part. A hint without "|" is both.
#pragma once

#include <QString>

class QWidget;
class QAction;

namespace corvela {

QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);
void SetHint(QWidget* widget, const QString& hint);
void SetHint(QAction* action, const QString& hint);

}  // namespace corvela
