// The last chance before the power-off: a countdown with a cancel button, made once when the
// program starts and shown again for each power-off.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace corvela {

class TColorProgressBar;
struct Session;

class TShutDownMsgDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TShutDownMsgDlg(QWidget* parent = nullptr);

  // Every second: the bar steps for the first sixteen ticks and the seventeenth closes the
  // dialog with OK.
  void Timer1Timer();

  QLabel* Label1 = nullptr;
  TColorProgressBar* ColorProgressBar1 = nullptr;
  QPushButton* CancelBtn = nullptr;
  QTimer* Timer1 = nullptr;

  int TickCount = 0;
  QString ModeName;

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing stops the timer.
  void done(int result) override;
};

// Shows the countdown for the mode; true when it ran out, false when it was cancelled (which
// unticks the power-off box).
bool ConfirmPowerOff(Session& session, TShutDownMsgDlg& dialog, int mode);

}  // namespace corvela
