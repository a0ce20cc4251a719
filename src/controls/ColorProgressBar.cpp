/*
 * Keeps a 64-bit progress value and paints it as a coloured bar, with optional blocks, marker and
 * per cent text. ProgressValue holds the numbers and keeps the position between the bounds; the
 * widget passes each change to it and repaints when the bounds are set or the whole per cent
 * moves. A repaint request also tells screen readers the new value, through an accessible
 * interface that the first bar registers with Qt. The working colours are derived from the public
 * ones when the bar is painted, not when it is built.
 */
#include "controls/ColorProgressBar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvela {

// A minimum above the maximum is cut to it, and SetMax does the reverse, so min_ <= max_ holds
// after either call. The bound being set gives way, not the other one.
void ProgressValue::SetMin(uint64_t v) {
  min_ = v > max_ ? max_ : v;
  Reclamp();
}

void ProgressValue::SetMax(uint64_t v) {
  max_ = v < min_ ? min_ : v;
  // SetPosition divides by max_, so it must not be zero.
  if (max_ == 0) max_ = 1;
  Reclamp();
}

// Brings the position and the step back inside after a bound has moved. A step is cut only when it
// is positive; the cast back to 32 bits is exact because max_ is then smaller than a 32-bit step.
void ProgressValue::Reclamp() {
  const uint64_t clamped = std::clamp(position_, min_, max_);
  if (clamped != position_) SetPosition(clamped);
  if (int64_t(step_) > 0 && uint64_t(step_) > max_) step_ = int32_t(max_);
}

// Returns whether the whole per cent changed, not whether the position did, which spares the
// widget needless repaints: in 0 to 1000, going from 10 to 15 stays at 1 per cent and returns
// false. parValue_ is counted from zero: 30 with a maximum of 40 gives 75.
bool ProgressValue::SetPosition(uint64_t v) {
  v = std::clamp(v, min_, max_);
  if (v == position_) return false;
  // Has to be taken before position_ changes, since GetPercentDone reads it.
  const int before = GetPercentDone();
  position_ = v;
  // Wide enough that no 64-bit position overflows on the way.
  parValue_ = int32_t(static_cast<unsigned __int128>(v) * 100 / max_);
  return GetPercentDone() != before;
}

void ProgressValue::SetStep(int32_t v) {
  step_ = (v > 0 && uint64_t(v) > max_) ? int32_t(max_) : v;
}

// Moves by n and stops at the ends instead of wrapping: from position 5, a step of -8 gives 0,
// which SetPosition then lifts to the minimum if that is higher. Going up, the sum is held at
// UINT64_MAX before it is cut to the maximum.
bool ProgressValue::StepBy(int64_t n) {
  uint64_t target;
  if (n < 0) {
    const uint64_t back = uint64_t(-(n + 1)) + 1;  // |n| without overflow at INT64_MIN
    target = back > position_ ? 0 : position_ - back;
  } else {
    target = uint64_t(n) > UINT64_MAX - position_ ? UINT64_MAX : position_ + uint64_t(n);
  }
  return SetPosition(target);
}

// Counted from the minimum and rounded down: 100 in a range of 50 to 150 gives 50, and 199 of 200
// gives 99. An empty range gives 0, as the division would have no divisor.
int ProgressValue::GetPercentDone() const {
  if (max_ == min_) return 0;
  return int(std::floor(double(position_ - min_) * 100.0 / double(max_ - min_)));
}

// w is the share of a in 256ths: 256 gives a, 0 gives b. Black over white with 64 gives 192 per
// channel. The clamp keeps a weight outside 0 to 256 within the valid colour range.
QColor Blend(const QColor& a, const QColor& b, int w) {
  auto mix = [w](int ca, int cb) { return std::clamp(cb + (ca - cb) * w / 256, 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

namespace {

// Screen readers hear the bar as a progress bar with its per cent.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressBarAccessible(TColorProgressBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast to the second base class is needed before the pointer becomes void*: that base lies
    // at another address within the object, and the caller will use the pointer as exactly that
    // type.
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(Bar()->GetPercentDone()) + u'%';
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Bar()->GetPercentDone(); }
  // Left empty because the bar only displays; an assistive tool cannot move it.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TColorProgressBar* Bar() const { return static_cast<TColorProgressBar*>(widget()); }
};

// The class name is compared before the cast, which is what makes the cast in Bar() valid. A null
// result leaves other objects to the other factories.
QAccessibleInterface* ProgressBarFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("corvela::TColorProgressBar") && object->isWidgetType()) {
    return new ProgressBarAccessible(static_cast<TColorProgressBar*>(object));
  }
  return nullptr;
}

}  // namespace

TColorProgressBar::TColorProgressBar(QWidget* parent) : QWidget(parent) {
  // A static initialiser runs once per process, so the factory is installed with the first bar and
  // not again for later ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(ProgressBarFactory);
    return true;
  }();
  (void)factoryInstalled;
  const QPalette p = palette();
  BoxColor = p.color(QPalette::Button);
  BarColor = p.color(QPalette::Highlight);
  LineColor = p.color(QPalette::Button);
  resize(150, 16);
}

void TColorProgressBar::SetMin(uint64_t v) {
  // Repaints without asking whether the position moved, because a new bound changes the filled
  // share even for the same position.
  value_.SetMin(v);
  Repaint();
}

void TColorProgressBar::SetMax(uint64_t v) {
  value_.SetMax(v);
  Repaint();
}

void TColorProgressBar::SetPosition(uint64_t v) {
  if (value_.SetPosition(v)) Repaint();
}

void TColorProgressBar::StepIt() {
  if (value_.StepIt()) Repaint();
}

void TColorProgressBar::StepBy(int64_t n) {
  if (value_.StepBy(n)) Repaint();
}

void TColorProgressBar::Repaint() {
  ++repaintRequests_;
  update();
  UpdateAccessibleValue();
}

void TColorProgressBar::UpdateAccessibleValue() {
  // Without an active assistive tool no event is built, which matters as this runs on each repaint
  // request.
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(this, GetPercentDone());
  QAccessible::updateAccessibility(&event);
}

void TColorProgressBar::ResolveColors() {
  box_ = BoxColor;
  bar_ = BarColor;
  line_ = LineColor;
  marker_ = LineParColor;
  // The level is the weight of the bar colour, not of the white, so a larger WhiteLevel gives a
  // shade with less white in it.
  light1_ = Blend(bar_, Qt::white, WhiteLevel);
  light2_ = Blend(bar_, Qt::white, WhiteLevel + PrsLevel);
  boxDark_ = Blend(box_, Qt::black, 150);
  // A channel of 64 or less is left alone rather than made negative: 200 becomes 136, 40 stays 40.
  auto lower = [](int c) { return c > 64 ? c - 64 : c; };
  barDark_ = QColor(lower(bar_.red()), lower(bar_.green()), lower(bar_.blue()));
  colorsResolved_ = true;
}

// The two solid styles fill and return; the gradient styles set their colour stops and share the
// fill at the end.
void TColorProgressBar::PaintBar(QPainter& painter, const QRectF& rect) const {
  const bool horizontal = Orientation == Qt::Horizontal;
  // Shades run across the bar: top to bottom when it grows sideways, left to right otherwise.
  QLinearGradient across(rect.topLeft(), horizontal ? rect.bottomLeft() : rect.topRight());
  switch (BarStyle) {
    case PAINTTYPE::btSolid:
      painter.fillRect(rect, bar_);
      return;
    case PAINTTYPE::btSolid2: {
      QRectF first = rect;
      QRectF second = rect;
      if (horizontal) {
        first.setHeight(rect.height() / 2);
        // The second half starts where the first ends; with QRectF that edge is exact, so odd
        // heights leave neither gap nor overlap.
        second.setTop(first.bottom());
      } else {
        first.setWidth(rect.width() / 2);
        second.setLeft(first.right());
      }
      painter.fillRect(first, light1_);
      painter.fillRect(second, bar_);
      return;
    }
    case PAINTTYPE::btGradetion:
      across.setColorAt(0, light2_);
      across.setColorAt(1, bar_);
      break;
    case PAINTTYPE::btGradetion2:
      across.setColorAt(0, bar_);
      across.setColorAt(0.5, light2_);
      across.setColorAt(1, bar_);
      break;
    case PAINTTYPE::btWin7:
      across.setColorAt(0, light2_);
      across.setColorAt(0.45, light1_);
      across.setColorAt(0.55, bar_);
      across.setColorAt(1, barDark_);
      break;
  }
  painter.fillRect(rect, across);
}

// Painted from back to front: box, bar, frame, marker, text. The order matters, since each may
// cover part of what came before.
void TColorProgressBar::paintEvent(QPaintEvent*) {
  if (!colorsResolved_) ResolveColors();
  QPainter painter(this);
  const int width = this->width();
  const int height = this->height();
  painter.fillRect(rect(), box_);

  const bool horizontal = Orientation == Qt::Horizontal;
  const uint64_t position = value_.Position();
  const double max = double(value_.Max());
  if (position != 0) {
    // Two pixels on each side belong to the frame and its margin. At a width of 150, without
    // Smooth and Flat, w is 147, and half of the maximum fills 73.5 pixels.
    const double w = width - 4 + (Smooth ? 0 : 1);
    const double h = height - 3 + (Smooth ? 0 : 1);
    const double filled =
        horizontal ? w * double(position) / max + (Flat ? 1 : 0) : h * double(position) / max;
    auto along = [&](double start, double length) {
      // A stretch of the bar: from `start` along the growth direction, 2 pixels in from the
      // long sides.
      return horizontal ? QRectF(2 + start, 2, length, height - 4)
                        : QRectF(2, height - 2 - start - length, width - 4, length);
    };
    // Going by the code, Smooth selects separate blocks and its absence one continuous stretch.
    if (!Smooth) {
      PaintBar(painter, along(0, filled));
    } else if (BlockCount > 0) {
      const double block = (horizontal ? w : h) / BlockCount;
      for (int i = 1; i <= BlockCount; ++i) {
        // A block appears when its whole share has been reached: with 10 blocks and 35 per cent
        // the fourth needs 40, so three are drawn. BlockSpace is taken off the end of each block
        // as the gap.
        if (value_.ParValue() < i * 100 / BlockCount) break;
        PaintBar(painter, along((i - 1) * block, block - BlockSpace));
      }
    }
  }

  if (Flat) {
    painter.setPen(line_);
    // An outline drawn with a pen reaches one pixel past the given size, hence the minus one.
    painter.drawRect(0, 0, width - 1, height - 1);
  } else {
    painter.setPen(BgrColor(5263440));
    painter.drawLine(0, 0, width - 1, 0);
    painter.drawLine(0, 0, 0, height - 1);
    painter.setPen(Qt::white);
    painter.drawLine(width - 1, 0, width - 1, height - 1);
    painter.drawLine(0, height - 1, width - 1, height - 1);
    painter.setPen(palette().color(QPalette::Window));
    if (horizontal) {
      painter.drawLine(width - 2, 1, width - 2, height - 2);
    } else {
      painter.drawLine(1, 1, width - 2, 1);
    }
  }

  if (LineParVisible) {
    painter.setPen(marker_);
    if (horizontal) {
      // LinePar is a per cent of the length: 50 at a width of 150 gives x = 74. In a vertical bar
      // it is measured from the bottom, the way the bar grows.
      const int x = (width - 1) * LinePar / 100;
      painter.drawLine(x, 0, x, 3);
      painter.drawLine(x, height - 4, x, height - 1);
    } else {
      const int y = height - 1 - (height - 1) * LinePar / 100;
      painter.drawLine(0, y, 3, y);
      painter.drawLine(width - 4, y, width - 1, y);
    }
  }

  if (TextSwitch) {
    const QString text = QString::number(value_.ParValue()) + u'%';
    painter.setFont(font());
    // The text is drawn twice, first in the bar colour one pixel down and to the right, then in
    // the box colour on top of it.
    if (Shadow) {
      painter.setPen(bar_);
      painter.drawText(rect().translated(1, 1), Qt::AlignCenter, text);
      painter.setPen(box_);
    } else {
      painter.setPen(palette().color(QPalette::WindowText));
    }
    painter.drawText(rect(), Qt::AlignCenter, text);
  }
}

}  // namespace corvela
