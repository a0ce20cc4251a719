/*
 * Each call appends an Entry before anything else happens, so the list follows the order in which
 * the boxes were opened. Questions and inputs then take the front of their own queue, while a
 * plain box runs the hook. A box shown until some event counts as a plain one, and the real box
 * follows only on request.
 */
#include "support/RecordingMessageSink.h"

namespace corvela::testing_support {

using platform::ApplicationTitle;
using platform::DismissAnswer;
using platform::QtMessageSink;

void RecordingMessageSink::Show(QWidget*, const QString& text, const QString& title,
                                MessageKind kind) {
  entries.push_back({Entry::Type::Show, title, text, kind, MessageButtons::Ok});
  if (whileShown) {
    const Entry shown = entries.back();  // the hook may add boxes of its own
    whileShown(shown);
  }
}

void RecordingMessageSink::ShowUntil(QWidget* owner, const QString& text,
                                     const std::function<void(CloseBox close)>& watch) {
  Show(owner, text, ApplicationTitle(), MessageKind::Plain);
  if (realUntilBoxes) QtMessageSink().ShowUntil(owner, text, watch);
}

MessageAnswer RecordingMessageSink::Ask(QWidget*, const QString& text, const QString& title,
                                        MessageButtons buttons, MessageKind kind) {
  entries.push_back({Entry::Type::Ask, title, text, kind, buttons});
  // An unplanned question gets the dismissing answer at once, so the test does not wait.
  if (answers.empty()) return DismissAnswer(buttons);
  const MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

bool RecordingMessageSink::Input(QWidget*, const QString& title, const QString& prompt,
                                 QString& value) {
  entries.push_back(
      {Entry::Type::Input, title, prompt, MessageKind::Plain, MessageButtons::OkCancel});
  // The caller's value stays untouched when nothing is queued.
  if (inputs.empty()) return false;
  value = inputs.front();
  inputs.pop_front();
  return true;
}

}  // namespace corvela::testing_support
