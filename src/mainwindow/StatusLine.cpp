#include "mainwindow/StatusLine.h"

#include <QPainter>

namespace corvela {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  statusColor_ = palette().color(QPalette::Button);
  setSizeGripEnabled(true);
  connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

void StatusLine::setStatusColor(const QColor& color) {
  statusColor_ = color;
  update();
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect panel = rect();
  painter.fillRect(panel, statusColor_);
  const QString text = currentMessage();
  if (text.isEmpty()) return;
  const QFontMetrics metrics(font());
  // The text sits on the middle of the panel: once light, one pixel down and right, once dark
  // on top, so that it looks pressed into the panel.
  const int y = panel.height() / 2 - metrics.height() / 2;
  const int baseline = metrics.ascent();
  painter.setFont(font());
  painter.setPen(QColor(208, 208, 208));
  painter.drawText(panel.left() + 4, panel.top() + y + 2 + baseline, text);
  painter.setPen(QColor(64, 64, 64));
  painter.drawText(panel.left() + 3, panel.top() + y + baseline, text);
}

}  // namespace corvela
