/*
 * Keeps one integer within a range and shows it in a buddy edit. Arrow clicks, the buddy's Up and
 * Down keys, typed numbers and the setters all end in store, which clamps the value and emits
 * positionChanged only when it differs. Set the range before the position, since clamping uses the
 * range of the moment.
 */
#include "controls/UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvela {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    // Clicking an arrow leaves the focus in the buddy, so it does not finish the editing there.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(16, 11);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, &TUpDown::stepUp);
  connect(down_, &QToolButton::clicked, this, &TUpDown::stepDown);
  setFixedWidth(16);
}

void TUpDown::setRange(int min, int max) {
  min_ = min;
  // A maximum below the minimum collapses the range: 5 and 3 give 5 to 5.
  max_ = max < min ? min : max;
  store(position_, true);
}

void TUpDown::setPosition(int position) {
  store(position, true);
}

void TUpDown::setBuddy(QLineEdit* buddy) {
  buddy_ = buddy;
  if (buddy_ == nullptr) return;
  buddy_->installEventFilter(this);
  // textEdited does not fire for setText, so the writes in store do not come back here. Typed text
  // is not rewritten: "07" counts as 7 and stays as typed.
  connect(buddy_, &QLineEdit::textEdited, this, [this](const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= min_ && value <= max_) store(value, false);
  });
  connect(buddy_, &QLineEdit::editingFinished, this,
          [this] { buddy_->setText(QString::number(position_)); });
  buddy_->setText(QString::number(position_));
}

void TUpDown::step(int delta) {
  if (!isEnabled()) return;
  int next = position_ + delta;
  // With wrapping on and a range of 0 to 23, a step up from 23 gives 24 and so 0.
  if (next > max_) next = wrap_ ? min_ : max_;
  if (next < min_) next = wrap_ ? max_ : min_;
  store(next, true);
}

void TUpDown::store(int position, bool updateBuddy) {
  if (position < min_) position = min_;
  if (position > max_) position = max_;
  const bool changed = position != position_;
  position_ = position;
  if (updateBuddy && buddy_ != nullptr) {
    const QString text = QString::number(position_);
    // Setting an equal text would still move the cursor and drop the selection.
    if (buddy_->text() != text) buddy_->setText(text);
  }
  if (changed) emit positionChanged(position_);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up) {
      stepUp();
      return true;
    }
    if (key == Qt::Key_Down) {
      stepDown();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace corvela
