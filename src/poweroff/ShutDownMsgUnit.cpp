/*
 * Counts down before a power-off and lets the user stop it. ConfirmPowerOff sets the mode's name
 * and the title, then runs the dialog modally; the name has to be set first, because showEvent
 * builds the message from it. The same dialog serves again and again, so showEvent resets the bar
 * and the tick count and starts the timer. Running out accepts the dialog; cancelling rejects it
 * and clears the session's power-off flag.
 */
#include "poweroff/ShutDownMsgUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/Hint.h"
#include "help/HelpKeys.h"
#include "platform/MessageSink.h"
#include "poweroff/PowerOff.h"
#include "session/Session.h"

namespace corvela {

namespace {

// Positions on the 15-step bar; the dialog says 15 seconds.
constexpr int kCountdownSteps = 15;

}  // namespace

TShutDownMsgDlg::TShutDownMsgDlg(QWidget* parent) : QDialog(parent) {
  help::SetHelpAnchor(*this, help::kPowerOffAnchor);
  // No system menu, so no close box: the way out is the cancel button (or Escape).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMinMaxButtonsHint);
  setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
  setFixedSize(313, 117);

  Label1 = new QLabel(this);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setGeometry(32, 8, 249, 45);
  ColorProgressBar1 = new TColorProgressBar(this);
  ColorProgressBar1->setGeometry(32, 58, 249, 16);
  ColorProgressBar1->SetMax(kCountdownSteps);
  ColorProgressBar1->BarColor = QColor(255, 0, 0);
  ColorProgressBar1->BarStyle = TColorProgressBar::PAINTTYPE::btGradetion;
  ColorProgressBar1->setAccessibleName(QStringLiteral("残り時間"));
  CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
  SetHint(CancelBtn, QStringLiteral("中止"));
  CancelBtn->setAccessibleName(CancelBtn->text());
  // Centred by hand in the fixed width: 119 + 75 + 119 = 313.
  CancelBtn->setGeometry(119, 84, 75, 25);
  // Enter cancels too, so a stray key press never hastens the power-off.
  CancelBtn->setDefault(true);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TShutDownMsgDlg::Timer1Timer);
}

void TShutDownMsgDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Subtracting the dialog's own centre, (156, 58) at this size, turns the screen's centre into a
  // top-left corner.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  Timer1->start();
  ColorProgressBar1->SetMax(kCountdownSteps);
  ColorProgressBar1->SetPosition(0);
  TickCount = 0;
  Label1->setText(QStringLiteral("15秒後に、") + ModeName +
                  QStringLiteral("に入ります。\n\n取り消す場合は、キャンセルを押して下さい。"));
  Label1->setAccessibleName(Label1->text());
}

// The test sees the count before it is raised: values 0 to 15 step the bar, and the tick that
// finds 16 accepts.
void TShutDownMsgDlg::Timer1Timer() {
  // Sixteen steps on a bar of fifteen: the last one shows the full bar for a second.
  if (TickCount++ <= kCountdownSteps) {
    ColorProgressBar1->StepBy(1);
  } else {
    accept();
  }
}

// Both accept() and reject() come through here. A timer left running would go on ticking in the
// hidden dialog and call accept() later.
void TShutDownMsgDlg::done(int result) {
  Timer1->stop();
  QDialog::done(result);
}

bool ConfirmPowerOff(Session& session, TShutDownMsgDlg& dialog, int mode) {
  dialog.ModeName = PowerOffModeName(mode);
  dialog.setWindowTitle(platform::ApplicationTitle() + QStringLiteral(" [ ") + dialog.ModeName +
                        QStringLiteral(" ] 確認"));
  if (dialog.exec() == QDialog::Accepted) return true;
  session.PowerOff.afterSearch = false;
  session.SettingsChanged();
  return false;
}

}  // namespace corvela
