// An up-down pair of arrow buttons that steps a number held in a buddy edit.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace corvela {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);

  void setRange(int min, int max);
  void setWrap(bool wrap) { wrap_ = wrap; }
  int position() const { return position_; }
  void setPosition(int position);  // clamped into the range; the buddy shows it

  // The buddy shows the position. A number in range typed into it becomes the position; when
  // the buddy loses the focus it shows the position again, so what is shown is what counts.
  void setBuddy(QLineEdit* buddy);

  void stepUp() { step(1); }
  void stepDown() { step(-1); }

 signals:
  void positionChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void step(int delta);
  void store(int position, bool updateBuddy);

  QToolButton* up_;
  QToolButton* down_;
  QLineEdit* buddy_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool wrap_ = false;
};

}  // namespace corvela
