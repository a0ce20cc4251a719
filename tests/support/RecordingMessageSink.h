// A message sink for tests: keeps every box with its exact texts and gives the answers queued.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/MessageSink.h"

namespace corvela::testing_support {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

// For tests: keeps every box and answers from a queue (OK, or Cancel/No when it runs dry).
class RecordingMessageSink : public platform::MessageSink {
 public:
  struct Entry {
    enum class Type { Show, Ask, Input } type = Type::Show;
    QString title;
    QString text;  // the prompt for an input
    MessageKind kind = MessageKind::Plain;
    MessageButtons buttons = MessageButtons::Ok;
  };

  void Show(QWidget* owner, const QString& text, const QString& title, MessageKind kind) override;
  // Kept as a plain box; with `realUntilBoxes` the real box is shown afterwards, which nobody
  // closes but its caller.
  void ShowUntil(QWidget* owner, const QString& text,
                 const std::function<void(CloseBox close)>& watch) override;
  MessageAnswer Ask(QWidget* owner, const QString& text, const QString& title,
                    MessageButtons buttons, MessageKind kind) override;
  bool Input(QWidget* owner, const QString& title, const QString& prompt, QString& value) override;

  bool realUntilBoxes = false;
  std::vector<Entry> entries;
  std::deque<MessageAnswer> answers;  // for Ask
  std::deque<QString> inputs;         // for Input; empty queue: cancelled
  // Run at each plain box after it is recorded, as if the user acted while the box was open.
  std::function<void(const Entry&)> whileShown;
};

}  // namespace corvela::testing_support
