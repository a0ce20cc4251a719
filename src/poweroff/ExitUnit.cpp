/*
 * Asks which power-off mode to use and records the answer in the session. AskPowerOffMode builds a
 * fresh dialog for each question, preselects the stored mode and runs it modally. The radio
 * buttons carry the mode numbers as their ids, so the number read back after OK goes into the
 * session without translation. Every other way out clears the power-off flag and reports the
 * changed settings.
 */
#include "poweroff/ExitUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/Hint.h"
#include "help/HelpKeys.h"
#include "poweroff/PowerOff.h"
#include "session/Session.h"

namespace corvela {

TExitDlg::TExitDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("コンピューター終了設定"));
  help::SetHelpAnchor(*this, help::kPowerOffAnchor);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(338, 118);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(4);

  Panel1 = new QLabel(QStringLiteral("検索終了後、指定モードで終了処理を実行"), this);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFixedHeight(23);
  // A raised line inside a lowered one.
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // A label does not fill its own background by default; without this the orange Window colour set
  // below would not show.
  Panel1->setAutoFillBackground(true);
  QPalette colors = Panel1->palette();
  colors.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x40));  // 0x004080FF
  colors.setColor(QPalette::WindowText, Qt::white);
  Panel1->setPalette(colors);
  QFont panelFont = Panel1->font();
  // A size in pixels keeps the text within the fixed 23-pixel height whatever the screen's DPI.
  panelFont.setPixelSize(13);
  Panel1->setFont(panelFont);
  Panel1->setAccessibleName(Panel1->text());
  layout->addWidget(Panel1);

  auto* lower = new QHBoxLayout;
  lower->setContentsMargins(8, 0, 8, 0);
  lower->setSpacing(10);
  RadioGroup1 = new QGroupBox(QStringLiteral("モードの選択"), this);
  RadioGroup1->setAccessibleName(RadioGroup1->title());
  auto* items = new QGridLayout(RadioGroup1);
  items->setContentsMargins(8, 2, 8, 2);
  items->setVerticalSpacing(2);
  RadioItems = new QButtonGroup(this);
  for (int mode = 0; mode < kPowerOffModeCount; ++mode) {
    auto* item = new QRadioButton(PowerOffModeName(mode), RadioGroup1);
    item->setAccessibleName(item->text());
    // The id must be the mode itself: ItemIndex() returns it as the choice, and SetItemIndex()
    // finds the button by it.
    RadioItems->addButton(item, mode);
    // Fills column by column: modes 0 and 1 stand in the left column, 2 and 3 in the right.
    items->addWidget(item, mode % 2, mode / 2);
  }
  lower->addWidget(RadioGroup1, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  SetHint(OKBtn, QStringLiteral("決定"));
  OKBtn->setAccessibleName(OKBtn->text());
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
  CancelBtn->setAccessibleName(CancelBtn->text());
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  lower->addLayout(buttons);
  layout->addLayout(lower, 1);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  SetItemIndex(0);
}

int TExitDlg::ItemIndex() const {
  return RadioItems->checkedId();
}

void TExitDlg::SetItemIndex(int index) {
  // An index without a button yields null, and the present selection stays.
  if (QAbstractButton* item = RadioItems->button(index)) item->setChecked(true);
}

bool AskPowerOffMode(Session& session, QWidget* parent) {
  PowerOffChoice& choice = session.PowerOff;
  // With the box unticked there is nothing to ask, and true lets the caller go on.
  if (!choice.afterSearch) return true;
  TExitDlg dialog(parent);
  // A stored number that names no mode leaves the first one chosen.
  if (choice.mode >= 0 && choice.mode < kPowerOffModeCount) dialog.SetItemIndex(choice.mode);
  if (dialog.exec() == QDialog::Accepted) {
    choice.mode = dialog.ItemIndex();
    return true;
  }
  // The cancel button, Escape and the close box all end here, since each rejects the dialog. The
  // stored mode is kept.
  choice.afterSearch = false;
  session.SettingsChanged();
  return false;
}

}  // namespace corvela
