/*
 * Draws a slider and turns mouse, key and wheel input into a position. Every such input ends in
 * SetPosition, which clamps to min_..max_, repaints and emits changed(). SetMin and SetMax may
 * also move the position, but without that signal. Hit tests and drawing work in coordinates along
 * and across the bar, so the same code serves both orientations.
 */
#include "controls/MyTrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

namespace corvela {

TMyTrackBar::TMyTrackBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Move events then arrive with no button held, which the hover colour depends on.
  setMouseTracking(true);
  resize(150, 16);
}

// min_ never passes max_, as std::clamp in SetPosition requires. To go from 0..100 to 200..300,
// call SetMax first; SetMin(200) would stop at 100.
void TMyTrackBar::SetMin(int64_t value) {
  min_ = std::min(value, max_);
  if (position_ < min_) position_ = min_;
  update();
}

void TMyTrackBar::SetMax(int64_t value) {
  max_ = std::max(value, min_);
  if (position_ > max_) position_ = max_;
  update();
}

void TMyTrackBar::SetPosition(int64_t value) {
  position_ = std::clamp(value, min_, max_);
  update();
  // Emitted even when the value stays the same, so a directly connected slot that always calls
  // SetPosition would recurse without end.
  emit changed();
}

namespace {

// At least 1, at most `max` (which wins when it is below 1).
int ClampSize(int value, int64_t max) {
  const int64_t v = std::max(value, 1);
  return static_cast<int>(std::min<int64_t>(v, max));
}

}  // namespace

// The limit is max_ at the time of the call, and a later SetMax doesn't apply it again, so set the
// range before the sizes. Unlike the line and page sizes, the step has no lower limit.
void TMyTrackBar::SetStep(int value) {
  step_ = static_cast<int>(std::min<int64_t>(value, max_));
}

void TMyTrackBar::SetLineSize(int value) {
  lineSize_ = ClampSize(value, max_);
}

void TMyTrackBar::SetPageSize(int value) {
  pageSize_ = ClampSize(value, max_);
}

void TMyTrackBar::SetBarPrs(int value) {
  barPrs_ = std::clamp(value, 10, 15);
  update();
}

void TMyTrackBar::SetOrientation(Qt::Orientation orientation) {
  orientation_ = orientation;
  update();
}

int TMyTrackBar::Length() const {
  return orientation_ == Qt::Horizontal ? width() : height();
}

int TMyTrackBar::Thickness() const {
  return orientation_ == Qt::Horizontal ? height() : width();
}

int TMyTrackBar::Along(const QPointF& p) const {
  return static_cast<int>(orientation_ == Qt::Horizontal ? p.x() : p.y());
}

int TMyTrackBar::Across(const QPointF& p) const {
  // A vertical bar is the horizontal one turned clockwise: its bottom edge is on the left.
  return static_cast<int>(orientation_ == Qt::Horizontal ? p.y() : width() - p.x());
}

// Zero or negative when the widget is no longer than its two end margins; mouseMoveEvent checks
// for that before dividing.
int TMyTrackBar::TrackLength() const {
  return Length() - 2 * barPrs_;
}

// The scale starts at 0, not at min_. With a length of 150, barPrs_ 10 and max_ 100 the track is
// 130, so position 50 puts the thumb at 65. The product is taken in 128 bits because a large
// position times the track length can overflow 64.
int TMyTrackBar::ThumbStart() const {
  if (max_ == 0) return 0;
  return static_cast<int>(static_cast<__int128>(position_) * TrackLength() / max_);
}

// The last four pixels across don't belong to the thumb: at a thickness of 16, only values below
// 12 hit it. mousePressEvent treats a press in that strip separately.
bool TMyTrackBar::OnThumb(const QPointF& p) const {
  const int along = Along(p);
  return along >= ThumbStart() && along < ThumbStart() + kThumbLength &&
         Across(p) < Thickness() - 4;
}

void TMyTrackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (orientation_ == Qt::Vertical) {
    // With the origin at the top right corner and a clockwise quarter turn, x runs down and y runs
    // left, matching Along and Across. Everything below can then draw a horizontal bar.
    painter.translate(width(), 0);
    painter.rotate(90);
  }
  const int w = Length();
  const int h = Thickness();
  painter.fillRect(QRect(0, 0, w, h), Color.isValid() ? Color : palette().color(QPalette::Window));

  // The channel: a bar with half-ellipses at both ends.
  QPainterPath channel;
  // The ends sit on whole pixels: half the thickness, rounded down, in from each side.
  const int leftPixel = h / 2 + 2;
  // For w 150 and h 16 the pixels are 10 and 140, and the channel spans 2 to 148. On a very short
  // bar the right one would fall below the left, so the maximum below keeps the width from going
  // negative.
  const int rightPixel = w - h / 2 - 2;
  const qreal left = leftPixel;
  const qreal right = std::max<qreal>(left, rightPixel);
  channel.addRoundedRect(QRectF(left - h / 2.0, 0, right - left + h, h), h / 2.0, h / 2.0);
  painter.fillPath(channel, BoxColor);

  // Three groove lines a third of the way down: two black, one white below them.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const int groove = h / 3;
  painter.setPen(Qt::black);
  painter.drawLine(barPrs_, groove, w - barPrs_, groove);
  painter.drawLine(barPrs_, groove + 1, w - barPrs_, groove + 1);
  painter.setPen(Qt::white);
  painter.drawLine(barPrs_, groove + 2, w - barPrs_, groove + 2);

  // A disabled bar shows its channel and groove but no thumb.
  if (!isEnabled()) return;
  const QColor face = BtnColor.isValid() ? BtnColor : palette().color(QPalette::Button);
  const QColor hoverColor = (hover_ || dragging_) ? BtnFocusColor : face;
  // Focus wins over hover, but during a drag the thumb takes BtnFocusColor even with the focus.
  const QColor thumb = hasFocus() && !dragging_ ? FocusColor : hoverColor;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.setBrush(thumb);
  painter.drawRoundedRect(QRectF(ThumbStart() + 0.5, 0.5, kThumbLength - 1, h - 1), 4, 4);
}

void TMyTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const QPointF p = event->position();
  const int along = Along(p);
  if (OnThumb(p)) {
    dragging_ = true;
    update();
    return;
  }
  if (along >= ThumbStart() && along < ThumbStart() + kThumbLength) {
    update();  // the track below the thumb
    return;
  }
  // Whole-number division: with Shift a step of 90 moves by 3, and a step below 30 by 0.
  const int d = event->modifiers() & Qt::ShiftModifier ? 30 : 1;
  if (along < ThumbStart()) {
    SetPosition(std::max<int64_t>(position_ - step_ / d, 0));
  } else {
    SetPosition(std::min<int64_t>(position_ + step_ / d, max_));
  }
}

void TMyTrackBar::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    const int length = TrackLength();
    // The inverse of ThumbStart: at length 150, barPrs_ 10 and max_ 100, a pointer at 75 gives 65
    // on a track of 130, hence position 50. A pointer beyond either end counts as that end.
    const int along = std::clamp(Along(p) - barPrs_, 0, std::max(length, 0));
    if (length > 0) {
      const int64_t position = static_cast<int64_t>(static_cast<__int128>(max_) * along / length);
      if (position <= max_) SetPosition(position);
    }
    return;
  }
  const bool over = OnThumb(p);
  if (over != hover_) {
    hover_ = over;
    update();
  }
}

void TMyTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The flags are cleared before the signals go out, so slots see the drag as finished.
    // clicked() follows mouseReleased() and also comes after a drag.
    dragging_ = false;
    hover_ = false;
    update();
  }
  emit mouseReleased(event->button());
  if (event->button() == Qt::LeftButton) emit clicked();
}

void TMyTrackBar::keyPressEvent(QKeyEvent* event) {
  if (!keyDownEvent_) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // No range check is needed in these cases, as SetPosition clamps the result.
      SetPosition(position_ - lineSize_);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      SetPosition(position_ + lineSize_);
      break;
    case Qt::Key_PageUp:
      SetPosition(position_ - pageSize_);
      break;
    case Qt::Key_PageDown:
      SetPosition(position_ + pageSize_);
      break;
    case Qt::Key_Home:
      SetPosition(min_);
      break;
    case Qt::Key_End:
      SetPosition(max_);
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void TMyTrackBar::keyReleaseEvent(QKeyEvent* event) {
  emit keyReleased(event->key());
  QWidget::keyReleaseEvent(event);
}

// Lists the same keys as keyPressEvent; a key added to one belongs in the other too.
bool TMyTrackBar::MovesThumb(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

void TMyTrackBar::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  // A horizontal wheel or a sideways swipe counts like the vertical wheel.
  wheelRest_ += angle.y() != 0 ? angle.y() : -angle.x();
  constexpr int kNotch = 120;
  // Small turns add up until they make a notch: two events of 60 give one step. Division truncates
  // towards zero, so -180 gives -1 notch and leaves -60 for the next event.
  const int notches = wheelRest_ / kNotch;
  if (notches == 0) {
    event->accept();
    return;
  }
  wheelRest_ -= notches * kNotch;
  const int64_t by = event->modifiers() & Qt::ControlModifier ? pageSize_ : lineSize_;
  // Turned towards the user (a negative angle) it goes forward, as a page scrolls down.
  SetPosition(position_ - notches * by);
  event->accept();
  emit wheeled();
}

void TMyTrackBar::leaveEvent(QEvent* event) {
  // Once the pointer is outside, no hover move arrives to clear the flag, so it is cleared here.
  if (hover_) {
    hover_ = false;
    update();
  }
  QWidget::leaveEvent(event);
}

}  // namespace corvela
