// The colour progress bar: the result view's search progress, the download progress and the
// power-off countdown. Its value model is kept apart from the drawing so that it is tested
// alone.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <cstdint>

namespace corvela {

// A colour given as 0x00BBGGRR, the form the window designs use.
constexpr QRgb BgrColor(uint32_t bgr) {
  return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Min, Max and Position of a progress bar. Max is never below Min and never 0; Position stays
// within them. A change of Position says whether the whole per cent changed, so a bar is
// repainted at most about a hundred times over its whole range.
class ProgressValue {
 public:
  uint64_t Min() const { return min_; }
  uint64_t Max() const { return max_; }
  uint64_t Position() const { return position_; }
  int32_t Step() const { return step_; }
  // Position × 100 / Max, whole-number division, as of the last change of Position.
  int32_t ParValue() const { return parValue_; }

  void SetMin(uint64_t v);
  void SetMax(uint64_t v);
  // Returns true when the bar must be repainted.
  bool SetPosition(uint64_t v);
  void SetStep(int32_t v);
  bool StepIt() { return StepBy(step_); }
  bool StepBy(int64_t n);
  // (Position − Min) × 100 / (Max − Min), rounded down; 0 when Max equals Min.
  int GetPercentDone() const;

 private:
  void Reclamp();

  uint64_t min_ = 0;
  uint64_t max_ = 100;
  uint64_t position_ = 0;
  int32_t step_ = 10;
  int32_t parValue_ = 0;
};

// Blend(a, b, w): b + (a − b) × w / 256 for each of red, green and blue.
QColor Blend(const QColor& a, const QColor& b, int w);

class TColorProgressBar : public QWidget {
  Q_OBJECT

 public:
  enum class PAINTTYPE { btSolid, btSolid2, btGradetion, btGradetion2, btWin7 };

  explicit TColorProgressBar(QWidget* parent = nullptr);

  const ProgressValue& Value() const { return value_; }
  uint64_t Min() const { return value_.Min(); }
  uint64_t Max() const { return value_.Max(); }
  uint64_t Position() const { return value_.Position(); }
  int32_t ParValue() const { return value_.ParValue(); }
  int GetPercentDone() const { return value_.GetPercentDone(); }

  void SetMin(uint64_t v);
  void SetMax(uint64_t v);
  void SetPosition(uint64_t v);
  void SetStep(int32_t v) { value_.SetStep(v); }
  void StepIt();
  void StepBy(int64_t n);

  // Drawing settings.
  bool Smooth = false;
  int BlockCount = 10;
  int BlockSpace = 1;
  QColor BoxColor;   // the button face by default
  QColor BarColor;   // the highlight by default
  QColor LineColor;  // the button face by default
  PAINTTYPE BarStyle = PAINTTYPE::btSolid;
  int WhiteLevel = 60;
  int PrsLevel = 20;
  Qt::Orientation Orientation = Qt::Horizontal;
  bool TextSwitch = false;
  bool Flat = false;
  bool Shadow = false;
  bool LineParVisible = false;
  int LinePar = 50;
  QColor LineParColor = QColor(255, 0, 0);

  // How many times a repaint was asked for since creation: the bar's own measure of how often
  // it redraws.
  int RepaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override { return {150, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Repaint();
  void ResolveColors();
  void PaintBar(QPainter& painter, const QRectF& rect) const;
  void UpdateAccessibleValue();

  ProgressValue value_;
  int repaintRequests_ = 0;
  bool colorsResolved_ = false;
  QColor box_, bar_, line_, marker_, light1_, light2_, boxDark_, barDark_;
};

}  // namespace corvela
