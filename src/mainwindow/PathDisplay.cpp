/*
 * Paints one line, a 16-pixel icon with text beside it, and repaints whenever setLine replaces the
 * two.
 */
#include "mainwindow/PathDisplay.h"

#include <QPainter>

namespace corvela {

PathDisplay::PathDisplay(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

void PathDisplay::setLine(const QIcon& icon, const QString& text) {
  icon_ = icon;
  text_ = text;
  update();
}

QSize PathDisplay::sizeHint() const {
  return {160, std::max(18, fontMetrics().height() + 4)};
}

void PathDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Centres the icon: a strip 18 pixels high gives y = 1. The text starts at 19, two pixels past
  // the icon.
  const int y = (height() - 16) / 2;
  if (!icon_.isNull()) icon_.paint(&painter, QRect(1, y, 16, 16));
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(QRect(19, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace corvela
