/*
 * Gives a line edit its alignment and, on request, holds it to digits through a validator,
 * switching the input method along with it.
 */
#include "controls/NumberEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace corvela {

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Alignment::etRightJustify);
}

void TNumberEdit::setAlignment(Alignment alignment) {
  alignment_ = alignment;
  Qt::Alignment horizontal = Qt::AlignRight;
  if (alignment == Alignment::etLeftJustify) horizontal = Qt::AlignLeft;
  if (alignment == Alignment::etCenter) horizontal = Qt::AlignHCenter;
  QLineEdit::setAlignment(horizontal | Qt::AlignVCenter);
}

void TNumberEdit::setNumberOnly(bool on) {
  numberOnly_ = on;
  if (on) {
    // The validator refuses any other character at the keyboard and on paste alike.
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    // The pattern also accepts an empty text, so the field can be cleared.
    setValidator(new QRegularExpressionValidator(digits, this));
    setInputMethodHints(Qt::ImhDigitsOnly);
    setAttribute(Qt::WA_InputMethodEnabled, false);
  } else {
    // Setting another validator does not delete the old one, so that is done here; with none set,
    // deleting null does nothing.
    delete validator();
    setValidator(nullptr);
    setInputMethodHints(Qt::ImhNone);
    setAttribute(Qt::WA_InputMethodEnabled, true);
  }
}

}  // namespace corvela
