// A round push button: an ellipse (or a rounded square) in ColorButton, ColorDown while pressed.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvela {

class TSwitchButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class BTNSTYLE { btEllipse, btRound, btGraphic };

  explicit TSwitchButton(QWidget* parent = nullptr);

  BTNSTYLE ButtonStyle = BTNSTYLE::btEllipse;
  QColor ColorButton = QColor(0x4E, 0x4E, 0x69);
  QColor ColorDown = QColor(255, 255, 0);

  QSize sizeHint() const override { return {21, 21}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace corvela
