#include "controls/InputUnit.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace corvela {

namespace {

// The text's width plus this margin is the combo box's width; the combo box plus it the dialog's.
constexpr int kMargin = 40;
constexpr int kDesignedWidth = 266;
constexpr int kDesignedHeight = 92;
constexpr int kComboWidth = 225;
constexpr int kButtonWidth = 75;
constexpr int kButtonTop = 58;

QFont DialogFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

TInputDlg::TInputDlg(const QString& text, QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont(12));
  resize(kDesignedWidth, kDesignedHeight);
  setMinimumSize(kDesignedWidth, kDesignedHeight);
  setMaximumHeight(kDesignedHeight);

  Label2 = new QLabel(QStringLiteral("検索する内容を入力"), this);
  Label2->move(20, 8);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setEditable(true);
  ComboBox1->setFont(DialogFont(13));
  ComboBox1->setCursor(Qt::PointingHandCursor);
  ComboBox1->setMaxVisibleItems(16);
  ComboBox1->setStyleSheet(QStringLiteral("QComboBox { background: white; }"));
  ComboBox1->setGeometry(16, 24, kComboWidth, ComboBox1->sizeHint().height());
  Label2->setBuddy(ComboBox1);

  Label1 = new QLabel(this);
  Label1->setFont(ComboBox1->font());
  Label1->hide();

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  OKBtn->resize(kButtonWidth, 25);
  CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
  CancelBtn->resize(kButtonWidth, 25);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TInputDlg::Timer1Timer);
  Timer1->start();

  initialWidth_ = width();
  initialComboWidth_ = ComboBox1->width();
  if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
    setMaximumWidth(std::max(kDesignedWidth, screen->geometry().width()));
  }

  Label1->setText(text);
  Label1->adjustSize();
  if (Label1->width() + kMargin > ComboBox1->width()) FitToText(Label1->width());
  ComboBox1->setEditText(text);
  connect(ComboBox1, &QComboBox::editTextChanged, this, &TInputDlg::ComboBox1Change);
  connect(ComboBox1, &QComboBox::currentTextChanged, this, &TInputDlg::ComboBox1Change);
  FormResize();
}

void TInputDlg::FitToText(int textWidth) {
  // Never narrower than designed: a short text keeps the box and the buttons usable.
  const int combo = std::clamp(textWidth + kMargin, initialComboWidth_,
                               std::max(initialComboWidth_, maximumWidth() - kMargin));
  ComboBox1->resize(combo, ComboBox1->height());
  resize(std::clamp(combo + kMargin, initialWidth_, maximumWidth()), height());
}

void TInputDlg::SetList(const QStringList& items) {
  const QString text = ComboBox1->currentText();
  ComboBox1->addItems(items);
  if (ComboBox1->isEditable()) ComboBox1->setEditText(text);
}

void TInputDlg::SetListOnly(const QStringList& items, int selected) {
  ComboBox1->setEditable(false);
  ComboBox1->clear();
  ComboBox1->addItems(items);
  ComboBox1->setCurrentIndex(selected >= 0 && selected < items.size() ? selected : -1);
}

void TInputDlg::ComboBox1Change() {
  Label1->setText(ComboBox1->currentText());
  Label1->adjustSize();
  const int wanted = Label1->width() + kMargin;
  // Wider for a longer text up to the largest width; narrower again, never below the first one.
  const bool grow = width() < maximumWidth() && wanted > ComboBox1->width();
  const bool shrink = ComboBox1->width() > wanted && ComboBox1->width() > initialWidth_;
  if (grow || shrink) FitToText(Label1->width());
}

void TInputDlg::Timer1Timer() {
  Timer1->stop();
  // Opened with the whole text selected, the caret goes to its end, with nothing selected.
  if (QLineEdit* edit = ComboBox1->lineEdit()) {
    const int position = static_cast<int>(edit->selectedText().size());
    edit->deselect();
    edit->setCursorPosition(position);
  }
}

void TInputDlg::FormResize() {
  const int okLeft = width() / 2 - OKBtn->width() - 5;
  OKBtn->move(okLeft, kButtonTop);
  CancelBtn->move(okLeft + OKBtn->width() + 8, kButtonTop);
}

void TInputDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TInputDlg::showEvent(QShowEvent* event) {
  // The prompt names the box for assistive technology; callers may have replaced it.
  ComboBox1->setAccessibleName(Label2->text());
  OKBtn->setAccessibleName(OKBtn->text());
  CancelBtn->setAccessibleName(CancelBtn->text());
  QDialog::showEvent(event);
  // The dialog opens with its whole text selected; Timer1 moves the caret to its end.
  if (QLineEdit* edit = ComboBox1->lineEdit()) edit->selectAll();
}

}  // namespace corvela
