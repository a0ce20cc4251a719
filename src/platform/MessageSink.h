// Every message box, question and input query of the windows goes through this interface, so
// that tests can read the exact texts and give the answers.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace corvela::platform {

enum class MessageKind { Plain, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// The title a box gets when its caller gives none.
inline QString ApplicationTitle() {
  return QStringLiteral("Corvela β");
}

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A box with an OK button.
  virtual void Show(QWidget* owner, const QString& text, const QString& title = ApplicationTitle(),
                    MessageKind kind = MessageKind::Plain) = 0;
  // A call that closes a box shown by ShowUntil; once the box has gone it does nothing.
  using CloseBox = std::function<void()>;
  // A plain box with an OK button that its caller may also close: once the box is up, `watch`
  // gets the call that closes it, to make when the work the box must not hold up has ended (work
  // that may have been left to run alone). Unless a sink knows better, the box is shown as any
  // other.
  virtual void ShowUntil(QWidget* owner, const QString& text,
                         const std::function<void(CloseBox close)>& watch) {
    (void)watch;
    Show(owner, text);
  }
  // A box with a choice of buttons; gives the button pressed (closing counts as Cancel, or No
  // when there is no Cancel button).
  virtual MessageAnswer Ask(QWidget* owner, const QString& text, const QString& title,
                            MessageButtons buttons, MessageKind kind = MessageKind::Question) = 0;
  // A one-line input; false when cancelled. `value` holds the initial text and the answer.
  virtual bool Input(QWidget* owner, const QString& title, const QString& prompt,
                     QString& value) = 0;
};

// The answer of a box closed without pressing a button: Cancel, or No when it has no Cancel.
MessageAnswer DismissAnswer(MessageButtons buttons);

// The real boxes.
class QtMessageSink : public MessageSink {
 public:
  void Show(QWidget* owner, const QString& text, const QString& title, MessageKind kind) override;
  void ShowUntil(QWidget* owner, const QString& text,
                 const std::function<void(CloseBox close)>& watch) override;
  MessageAnswer Ask(QWidget* owner, const QString& text, const QString& title,
                    MessageButtons buttons, MessageKind kind) override;
  bool Input(QWidget* owner, const QString& title, const QString& prompt, QString& value) override;
};

}  // namespace corvela::platform
