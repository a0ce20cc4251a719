/*
 * Shows modal Qt boxes and turns the button pressed into the program's own answer values, or, in
 * the recording sink, notes each request and replies from queues filled beforehand. The helpers
 * first map message kinds and button sets to their Qt counterparts. Requests of both sinks block
 * the caller until there is an answer; in the recording sink that is at once, unless a hook or a
 * real timed box is set. Both sinks fall back on one shared dismissal rule when no usable button
 * comes back.
 */
#include "platform/MessageSink.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace corvela::platform {

namespace {

// Plain leaves the switch and gets NoIcon, as would a value outside the enumerators.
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

// YesNo has no Cancel button, so it yields No; the other three sets yield Cancel, even Ok, which
// has no such button either.
MessageAnswer DismissAnswer(MessageButtons buttons) {
  return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

}  // namespace

void QtMessageSink::Show(QWidget* owner, const QString& text, const QString& title,
                         MessageKind kind) {
  QMessageBox box(IconOf(kind), title, text, QMessageBox::Ok, owner);
  box.exec();
}

// exec() runs its own event loop, and the timer ticks inside it, so `over` is called on this
// thread while the box is open and should return quickly. The first check comes after 200 ms: a
// condition already true still leaves the box up that long.
void QtMessageSink::ShowUntil(QWidget* owner, const QString& text,
                              const std::function<bool()>& over) {
  QMessageBox box(IconOf(MessageKind::Plain), ApplicationTitle(), text, QMessageBox::Ok, owner);
  QTimer watch;
  watch.setInterval(200);
  // Capturing by reference works because box, watch and `over` all outlive exec(), which does not
  // return before the box is closed.
  QObject::connect(&watch, &QTimer::timeout, &box, [&box, &watch, &over] {
    if (!over()) return;
    // Stopped before closing, so that no later tick asks `over` again.
    watch.stop();
    box.done(QMessageBox::Ok);
  });
  watch.start();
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
    default:
      return DismissAnswer(buttons);
  }
}

// An accepted empty line gives true and empties `value`; a cancelled box leaves the caller's text
// as it was.
bool QtMessageSink::Input(QWidget* owner, const QString& title, const QString& prompt,
                          QString& value) {
  bool ok = false;
  const QString answer = QInputDialog::getText(owner, title, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = answer;
  return ok;
}

void RecordingMessageSink::Show(QWidget*, const QString& text, const QString& title,
                                MessageKind kind) {
  entries.push_back({Entry::Type::Show, title, text, kind, MessageButtons::Ok});
  if (whileShown) {
    // A copy, not a reference: a box added by the hook can make the vector reallocate, which would
    // leave a reference dangling.
    const Entry shown = entries.back();  // the hook may add boxes of its own
    whileShown(shown);
  }
}

void RecordingMessageSink::ShowUntil(QWidget* owner, const QString& text,
                                     const std::function<bool()>& over) {
  Show(owner, text, ApplicationTitle(), MessageKind::Plain);
  // The whileShown hook has already run inside Show, so it can make `over` true before the real
  // box opens. Without realUntilBoxes, `over` is not called at all.
  if (realUntilBoxes) QtMessageSink().ShowUntil(owner, text, over);
}

MessageAnswer RecordingMessageSink::Ask(QWidget*, const QString& text, const QString& title,
                                        MessageButtons buttons, MessageKind kind) {
  entries.push_back({Entry::Type::Ask, title, text, kind, buttons});
  // The question is recorded even when the queue is empty. A queued answer is returned as it is,
  // without a check that `buttons` offers it.
  if (answers.empty()) return DismissAnswer(buttons);
  const MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

bool RecordingMessageSink::Input(QWidget*, const QString& title, const QString& prompt,
                                 QString& value) {
  entries.push_back(
      {Entry::Type::Input, title, prompt, MessageKind::Plain, MessageButtons::OkCancel});
  if (inputs.empty()) return false;
  value = inputs.front();
  inputs.pop_front();
  return true;
}

}  // namespace corvela::platform
