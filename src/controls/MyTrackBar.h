// A track bar with a 64-bit range, so that a slider can stand for every page of a file of any
// size. Clicking beside the thumb steps by Step (a thirtieth of it with Shift), dragging the
// thumb follows the mouse, the arrow and page keys step by LineSize and PageSize, Home and End
// go to the ends, and each notch of the mouse wheel steps by LineSize (PageSize with Ctrl),
// turning it towards the user moving forward.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

namespace corvela {

class TMyTrackBar : public QWidget {
  Q_OBJECT

 public:
  explicit TMyTrackBar(QWidget* parent = nullptr);

  int64_t Min() const { return min_; }
  int64_t Max() const { return max_; }
  int64_t Position() const { return position_; }
  int Step() const { return step_; }
  int LineSize() const { return lineSize_; }
  int PageSize() const { return pageSize_; }
  int BarPrs() const { return barPrs_; }
  bool KeyDownEvent() const { return keyDownEvent_; }
  Qt::Orientation Orientation() const { return orientation_; }

  void SetMin(int64_t value);  // never above Max
  void SetMax(int64_t value);  // never below Min
  // Clamped into Min to Max; changed() follows every call, also when nothing moved.
  void SetPosition(int64_t value);
  void SetStep(int value);      // never above Max
  void SetLineSize(int value);  // 1 to Max
  void SetPageSize(int value);  // 1 to Max
  void SetBarPrs(int value);    // 10 to 15
  void SetKeyDownEvent(bool on) { keyDownEvent_ = on; }
  void SetOrientation(Qt::Orientation orientation);

  QColor BoxColor = QColor(0x80, 0x80, 0x80);  // the channel
  QColor BtnColor;                             // the thumb; the button face when not set
  QColor BtnFocusColor = QColor(255, 255, 0);  // the thumb under the mouse or dragged
  QColor FocusColor = QColor(0, 0, 255);       // the thumb while the bar has the focus
  QColor Color;                                // the background; the window colour when not set

  // The pixels the thumb can travel: the length minus the margins at both ends.
  int TrackLength() const;
  // Where the thumb starts along the track.
  int ThumbStart() const;
  static constexpr int kThumbLength = 18;
  bool Dragging() const { return dragging_; }

  QSize sizeHint() const override { return {150, 16}; }

  // The keys that move the thumb (when KeyDownEvent is on).
  static bool MovesThumb(int key);

 signals:
  void changed();
  void mouseReleased(Qt::MouseButton button);
  void clicked();
  void keyReleased(int key);
  // The wheel moved the thumb.
  void wheeled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Coordinates along and across the track, whatever the orientation.
  int Along(const QPointF& p) const;
  int Across(const QPointF& p) const;
  int Length() const;
  int Thickness() const;
  bool OnThumb(const QPointF& p) const;

  int64_t min_ = 0;
  int64_t max_ = 100;
  int64_t position_ = 0;
  int step_ = 10;
  int lineSize_ = 1;
  int pageSize_ = 1;
  int barPrs_ = 15;
  bool keyDownEvent_ = true;
  Qt::Orientation orientation_ = Qt::Horizontal;
  bool dragging_ = false;
  bool hover_ = false;
  int wheelRest_ = 0;  // eighths of a degree not yet turned into a step (fine-grained wheels)
};

}  // namespace corvela
