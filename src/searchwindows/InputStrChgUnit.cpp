/*
 * Converts text into a byte list as it is typed, in a modal dialog that writes the accepted list
 * into the session. The constructor wires the boxes and the text edit so that a change of either
 * ends in CheckBox1Click, which picks the encoding, keeps the two encoding boxes exclusive and
 * refills Edit2. Source text goes through SourceText, so the conversions start from code page 932
 * bytes. SpeedButton9Click fills the dialog, runs it and stores the result only after accept has
 * let the text through.
 */
#include "searchwindows/InputStrChgUnit.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "controls/Hint.h"
#include "engine/ByteList.h"
#include "engine/Pattern.h"
#include "platform/MessageSink.h"
#include "session/Session.h"
#include "session/WindowContext.h"

namespace corvela {

namespace {

constexpr int kClientWidth = 489;
constexpr int kClientHeight = 241;

// The tag is read back in CheckBox1Click to choose the conversion: 0 leads to UTF-8, 1 to UTF-16.
// The byte order box carries 1 as well, because clicking it means converting to UTF-16 again.
QCheckBox* EncodingBox(QWidget* parent, const QString& text, const QString& hint, int tag, int x) {
  auto* box = new QCheckBox(text, parent);
  box->setProperty("tag", tag);
  SetHint(box, hint);
  box->setAccessibleName(text);
  box->move(x, 84);
  return box;
}

QLineEdit* Edit(QWidget* parent, const QString& hint, int y) {
  auto* edit = new QLineEdit(parent);
  SetHint(edit, hint);
  edit->setAccessibleName(ShortHint(hint));
  edit->setGeometry(16, y, kClientWidth - 32, 24);
  return edit;
}

}  // namespace

TInputStrChgDlg::TInputStrChgDlg(platform::MessageSink& messages, QWidget* owner)
    : QDialog(owner), messages_(messages) {
  setWindowTitle(QStringLiteral("バイナリ変換"));
  setFixedSize(kClientWidth, kClientHeight);

  Label1 = new QLabel(QStringLiteral("検索する文字列を、16進数のバイナリに変換する"), this);
  Label1->move(16, 16);
  Edit1 = Edit(this, QStringLiteral("変換する文字列を入力"), 44);
  Label1->setBuddy(Edit1);
  CheckBox1 =
      EncodingBox(this, QStringLiteral("Utf8"), QStringLiteral("UTF8の文字コードで変換"), 0, 16);
  CheckBox2 =
      EncodingBox(this, QStringLiteral("Utf16"), QStringLiteral("UTF16の文字コードで変換"), 1, 96);
  CheckBox3 = EncodingBox(this, QStringLiteral("LittleEndian"), QString(), 1, 176);
  CheckBox3->setChecked(true);
  // Byte order matters for UTF-16 alone, and no encoding box is checked yet; CheckBox1Click
  // enables this box together with CheckBox2.
  CheckBox3->setEnabled(false);
  LittleEndian = CheckBox3->isChecked();
  Edit2 = Edit(this, QStringLiteral("変換した文字列を表示"), 124);
  Edit2->setReadOnly(true);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  // Integer arithmetic: 489 / 2 - 75 - 5 puts OK at x = 164, and the cancel button follows at 164
  // + 75 + 8 = 247.
  OKBtn->setGeometry(kClientWidth / 2 - 75 - 5, kClientHeight - 45, 75, 25);
  OKBtn->setAccessibleName(OKBtn->text());
  CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
  CancelBtn->setGeometry(OKBtn->x() + 75 + 8, OKBtn->y(), 75, 25);
  CancelBtn->setAccessibleName(CancelBtn->text());
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // clicked is emitted for the user's clicks and not for setChecked, so unchecking the other box
  // inside CheckBox1Click does not call it again.
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
    connect(box, &QCheckBox::clicked, this, [this, box] { CheckBox1Click(box); });
  }
  connect(Edit1, &QLineEdit::textChanged, this, &TInputStrChgDlg::Edit1Change);
}

std::optional<std::string> TInputStrChgDlg::SourceText() const {
  std::string cp932;
  if (!TypedTextToCp932(Edit1->text().toStdString(), cp932)) return std::nullopt;
  return cp932;
}

// A click has already toggled the box, so isChecked() gives the new state. A checked encoding box
// converts to its encoding; an unchecked one falls back to the plain code page 932 bytes.
// CheckBox3 takes the first branch in either state, since unchecking it still asks for UTF-16, in
// the other byte order: "A" gives the bytes 41 00 when it is checked and 00 41 when not.
void TInputStrChgDlg::CheckBox1Click(QCheckBox* sender) {
  const std::optional<std::string> text = SourceText();
  if (sender->isChecked() || sender == CheckBox3) {
    LittleEndian = CheckBox3->isChecked();
    std::optional<std::string> bytes;
    if (sender->property("tag").toInt() == 1) {
      CheckBox1->setChecked(false);
      if (text) bytes = ToUtf16(*text, LittleEndian);
    } else {
      CheckBox2->setChecked(false);
      if (text) bytes = ToUtf8(*text);
    }
    // A text that cannot be converted leaves the output as it was.
    if (bytes) Edit2->setText(QString::fromStdString(ToByteList(*bytes)));
  } else if (text) {
    Edit2->setText(QString::fromStdString(ToByteList(*text)));
  }
  // Runs after the branches, which may just have cleared CheckBox2.
  CheckBox3->setEnabled(CheckBox2->isChecked());
}

void TInputStrChgDlg::Edit1Change() {
  // With neither box checked this passes the unchecked CheckBox2, which selects the code page 932
  // branch.
  CheckBox1Click(CheckBox1->isChecked() ? CheckBox1 : CheckBox2);
}

void TInputStrChgDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    move(s->availableGeometry().center() - rect().center());
  }
  // Fills Edit2 even when Edit1 was never changed: setting an empty text on an empty edit emits no
  // textChanged.
  CheckBox1Click(CheckBox1);
}

void TInputStrChgDlg::accept() {
  // The text is what the search will be named by: it must have a code page 932 form.
  std::string cp932;
  // Returning without QDialog::accept keeps the dialog open, so the user can correct the text.
  if (const CompileOutcome typed = TypedTextToCp932(Edit1->text().toStdString(), cp932); !typed) {
    messages_.Show(this, QString::fromStdString(typed.error()));
    return;
  }
  QDialog::accept();
}

void SpeedButton9Click(const WindowContext& context, QWidget* owner) {
  Session& session = context.session;
  TInputStrChgDlg dialog(context.messages, owner);
  dialog.Edit1->setText(QString::fromStdString(session.ContentText));
  if (dialog.exec() != QDialog::Accepted) return;
  // The converter state and the content belong together: StartFlow::Prepare drops the state when
  // the content no longer matches it. Both are stored before SettingsChanged, whose handler then
  // sees the finished pair.
  ConverterState& converter = session.Converter;
  converter.ConvertedUtf8 = dialog.CheckBox1->isChecked();
  converter.ConvertedUtf16 = dialog.CheckBox2->isChecked();
  converter.ConvertedSource = dialog.SourceText().value_or(std::string());
  converter.ConvertedList = dialog.Edit2->text().toStdString();  // hexadecimal: ASCII
  session.ContentText = dialog.Edit2->text().toStdString();
  session.SettingsChanged();
}

}  // namespace corvela
