/*
 * Shows messages, questions and input queries as modal Qt boxes and translates between the
 * program's own enums and Qt's. Each call builds its box on the stack, blocks in the box's event
 * loop and returns once it is closed, so no box outlives its call. ShowUntil also hands its caller
 * a way to end that loop early.
 */
#include "platform/MessageSink.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace corvela::platform {

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information:
      return QMessageBox::Information;
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Question:
      return QMessageBox::Question;
    case MessageKind::Plain:
      // Leaves the switch for the shared return below, which gives a box without an icon.
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::Ok:
      break;
  }
  return QMessageBox::Ok;
}

}  // namespace

// A box with only OK also maps to Cancel here, although it has no such button.
MessageAnswer DismissAnswer(MessageButtons buttons) {
  return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

void QtMessageSink::Show(QWidget* owner, const QString& text, const QString& title,
                         MessageKind kind) {
  QMessageBox box(IconOf(kind), title, text, QMessageBox::Ok, owner);
  box.exec();
}

void QtMessageSink::ShowUntil(QWidget* owner, const QString& text,
                              const std::function<void(CloseBox close)>& watch) {
  QMessageBox box(IconOf(MessageKind::Plain), ApplicationTitle(), text, QMessageBox::Ok, owner);
  // The closer may be kept and called after this function has returned; the guarded pointer is
  // null by then, so the call does nothing.
  const QPointer<QMessageBox> shown(&box);
  // Handed over from inside the box's loop: a close asked for at once then ends the loop, where
  // one before it would be undone by the loop's start.
  QMetaObject::invokeMethod(
      &box,
      [&watch, shown] {
        watch([shown] {
          if (shown) shown->done(QMessageBox::Ok);
        });
      },
      Qt::QueuedConnection);
  // Blocks until the box closes, which keeps `watch`, captured by reference above, valid when the
  // queued call runs.
  box.exec();
}

MessageAnswer QtMessageSink::Ask(QWidget* owner, const QString& text, const QString& title,
                                 MessageButtons buttons, MessageKind kind) {
  QMessageBox box(IconOf(kind), title, text, ButtonsOf(buttons), owner);
  switch (box.exec()) {
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    // Any result that is not one of the four buttons counts as closing the box.
    default:
      return DismissAnswer(buttons);
  }
}

bool QtMessageSink::Input(QWidget* owner, const QString& title, const QString& prompt,
                          QString& value) {
  bool ok = false;
  const QString answer = QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, value, &ok);
  // Written only on OK: cancelling leaves the initial text in `value`, while an accepted empty
  // line replaces it and still gives true.
  if (ok) value = answer;
  return ok;
}

}  // namespace corvela::platform
