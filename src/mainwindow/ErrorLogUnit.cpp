/*
 * Shows the error log in a modal dialog that works on a copy of the text. The constructor decodes
 * the log lines into the text area, and the user may clear or edit that copy without touching the
 * log. The document's modified flag links the steps: showing the dialog resets it, edits and
 * clearing set it, and closing reads it to decide whether to ask about writing the text back.
 */
#include "mainwindow/ErrorLogUnit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/Hint.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "help/HelpKeys.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"

namespace corvela {

using platform::FromCp932;
using platform::ToCp932;

TErrorLogDlg::TErrorLogDlg(ErrorLogLines& log, platform::MessageSink& messages, QWidget* parent)
    : QDialog(parent), log_(log), messages_(messages) {
  setWindowTitle(QStringLiteral("エラーログ"));
  help::SetHelpAnchor(*this, help::kErrorLogAnchor);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setAccessibleName(QStringLiteral("エラーログ"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setReadOnly(true);
  layout->addWidget(Memo1, 1);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 4, 4, 4);
  bar->setSpacing(6);
  ClearBtn = new QPushButton(QStringLiteral("Clear"), this);
  SetHint(ClearBtn, QStringLiteral("ログの削除|表示しているログを削除します。"));
  ClearBtn->setAccessibleName(ClearBtn->text());
  // Qt makes a focused auto-default button answer Enter; with this off, Enter stays with the close
  // button and does not clear the log.
  ClearBtn->setAutoDefault(false);
  StatusPanel = new QLabel(this);
  StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusPanel->setAccessibleName(QStringLiteral("ログの状態"));
  CloseBtn = new QPushButton(QStringLiteral("閉じる"), this);
  CloseBtn->setAccessibleName(CloseBtn->text());
  CloseBtn->setDefault(true);
  CheckBox1 = new QCheckBox(QStringLiteral("編集禁止"), this);
  CheckBox1->setAccessibleName(CheckBox1->text());
  CheckBox1->setChecked(true);
  bar->addWidget(ClearBtn);
  bar->addWidget(StatusPanel, 1);
  bar->addWidget(CloseBtn);
  bar->addWidget(CheckBox1);
  layout->addLayout(bar);

  connect(ClearBtn, &QPushButton::clicked, this, &TErrorLogDlg::ClearBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  // Connected after the box is ticked, so building the dialog does not call the slot; the text
  // area was made read-only above to match.
  connect(CheckBox1, &QCheckBox::toggled, this, &TErrorLogDlg::CheckBox1Click);

  // The text area shows every line break as one, the single LF inside an entry of this run too.
  Memo1->setPlainText(FromCp932(ErrorLogText(log_)));

  resize(753, 452);
  if (const QScreen* s = screen()) {
    move(s->availableGeometry().center() - rect().center());
  }
}

std::string TErrorLogDlg::LogText() const {
  // An edited text may hold characters that code page 932 lacks; '?' is given as their
  // replacement.
  const std::string text = ToCp932(Memo1->toPlainText(), '?');
  std::string crlf;
  for (const std::string& line : SplitLines(text)) {
    crlf += line;
    crlf += "\r\n";
  }
  return crlf;
}

void TErrorLogDlg::UpdateStatus() {
  const std::string text = LogText();
  // An entry counts as two lines, so 6 lines show as 3 entries; the integer division drops an odd
  // line. The size is that of the CR LF text that would be stored, not of the text on screen.
  const size_t lines = SplitLines(text).size();
  StatusPanel->setText(QStringLiteral("log count %1   file size %2")
                           .arg(lines / 2)
                           .arg(QString::fromStdString(FormatByteSize(text.size()))));
}

void TErrorLogDlg::ClearBtnClick() {
  Memo1->clear();
  UpdateStatus();
  ClearBtn->setEnabled(false);
  // Replacing the whole text does not count as a user's edit, so the flag is set by hand; without
  // it, done() would drop the clearing without asking.
  Memo1->document()->setModified(true);
}

void TErrorLogDlg::CheckBox1Click() {
  Memo1->setReadOnly(CheckBox1->isChecked());
}

void TErrorLogDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The text loaded by the constructor is the starting point: only changes made after the dialog
  // appears should lead to the question.
  Memo1->document()->setModified(false);
  UpdateStatus();
}

// The close button arrives here through accept(), Esc and the title bar through reject().
// Answering no leaves the log as it was, and the dialog closes either way.
void TErrorLogDlg::done(int result) {
  if (Memo1->document()->isModified()) {
    // Asked once, whichever way the window closes.
    Memo1->document()->setModified(false);
    if (messages_.Ask(this, QStringLiteral("ログの内容が変更されています。保存しますか？"),
                      QStringLiteral("ログの変更確認"), platform::MessageButtons::YesNo,
                      platform::MessageKind::Question) == platform::MessageAnswer::Yes) {
      SetLogText(log_, LogText());
    }
  }
  QDialog::done(result);
}

void ShowErrorLog(TForm1& form) {
  // The dialog lives on the stack and exec() blocks until it closes, so its references to the
  // form's log and message sink stay valid throughout.
  TErrorLogDlg dialog(form.ErrorLog, form.Messages(), &form);
  dialog.exec();
}

void InstallErrorLog(TForm1& form) {
  form.SetFeatureHandler(TForm1::Feature::Log, [&form] { ShowErrorLog(form); });
}

}  // namespace corvela
