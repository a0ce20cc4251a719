// The converter "バイナリ変換": shows the search content as text and converts it live into the
// byte list of its code page 932, UTF-8 or UTF-16 (either byte order) bytes; OK puts the list
// into the search content and remembers the encoding and the text it came from.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvela {

struct WindowContext;

namespace platform {
class MessageSink;
}

class TInputStrChgDlg : public QDialog {
  Q_OBJECT

 public:
  // `messages` tells why OK refuses a text.
  TInputStrChgDlg(platform::MessageSink& messages, QWidget* owner = nullptr);

  // Converts Edit1 into Edit2 as the boxes say; `sender` is the box clicked.
  void CheckBox1Click(QCheckBox* sender);
  void Edit1Change();

  // Edit1 in code page 932; nothing when it holds a character without a code page 932 form.
  std::optional<std::string> SourceText() const;

  QLabel* Label1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // "Utf8"
  QCheckBox* CheckBox2 = nullptr;  // "Utf16"
  QCheckBox* CheckBox3 = nullptr;  // "LittleEndian"
  QLineEdit* Edit1 = nullptr;      // the text
  QLineEdit* Edit2 = nullptr;      // its byte list, read-only
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  platform::MessageSink& messages_;
  bool LittleEndian = true;  // the byte order of UTF-16 output, from CheckBox3
};

// The main window's converter button: the dialog over the session's search content; OK writes
// the byte list as the content and the converter state into the session, and has the main window
// show it.
void SpeedButton9Click(const WindowContext& context, QWidget* owner);

}  // namespace corvela
