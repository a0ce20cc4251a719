// The error-log window "エラーログ": the log to read, clear and, once unlocked, edit. Changes
// reach the log only when the user agrees on closing; the file is written when the program ends.
#pragma once

#include <QDialog>

#include "errorlog/ErrorLog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvela {

namespace platform {
class MessageSink;
}

class TForm1;

class TErrorLogDlg : public QDialog {
  Q_OBJECT

 public:
  TErrorLogDlg(ErrorLogLines& log, platform::MessageSink& messages, QWidget* parent = nullptr);

  // "log count " + entries (the text's lines div 2) + "   file size " + the text's size.
  void UpdateStatus();
  void ClearBtnClick();
  void CheckBox1Click();

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* ClearBtn = nullptr;
  QLabel* StatusPanel = nullptr;
  QPushButton* CloseBtn = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // "編集禁止"

  // The text area's contents as the log's code page 932 text, each line ended by CR LF.
  std::string LogText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing passes here: a changed text is offered for keeping.
  void done(int result) override;

 private:
  ErrorLogLines& log_;
  platform::MessageSink& messages_;
};

// "ログ": shows the main window's log in the window, modally.
void ShowErrorLog(TForm1& form);
// Brings the "ログ" button to life; the main window's timer enables it while the log has lines.
void InstallErrorLog(TForm1& form);

}  // namespace corvela
