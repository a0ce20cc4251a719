/*
 * Paints a push button and limits mouse presses to its outline. Shape supplies that outline both
 * to paintEvent, slightly inset, and to hitButton, at full widget size, so the corners outside it
 * do not react. QAbstractButton keeps the pressed state that selects the colours.
 */
#include "controls/SwitchButton.h"

#include <QPainter>
#include <QPainterPath>

namespace corvela {

TSwitchButton::TSwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

namespace {

QPainterPath Shape(TSwitchButton::BTNSTYLE style, const QRectF& r) {
  QPainterPath path;
  if (style == TSwitchButton::BTNSTYLE::btEllipse) {
    path.addEllipse(r);
  } else {
    // Every style but the ellipse comes here; at 21 by 21 pixels the corner radii are 5.25.
    path.addRoundedRect(r, r.width() / 4, r.height() / 4);
  }
  return path;
}

}  // namespace

bool TSwitchButton::hitButton(const QPoint& pos) const {
  return Shape(ButtonStyle, QRectF(rect())).contains(QPointF(pos));
}

void TSwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half of the rim's 1.5-pixel pen falls outside the path, and the inset keeps it within the
  // widget.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QColor fill = isDown() ? ColorDown : ColorButton;
  // A light rim above and a dark one below make it look raised; pressed, the other way round.
  painter.setPen(QPen(isDown() ? QColor(0x40, 0x40, 0x40) : QColor(0xF0, 0xF0, 0xF0), 1.5));
  painter.setBrush(fill);
  painter.drawPath(Shape(ButtonStyle, r));
  const QRectF shine =
      r.adjusted(r.width() * 0.25, r.height() * 0.15, -r.width() * 0.25, -r.height() * 0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, isDown() ? 40 : 90));
  painter.drawEllipse(shine);
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shape(ButtonStyle, r.adjusted(2, 2, -2, -2)));
  }
  if (!text().isEmpty()) {
    painter.setPen(isDown() ? Qt::black : Qt::white);
    painter.drawText(r, Qt::AlignCenter, text());
  }
}

}  // namespace corvela
