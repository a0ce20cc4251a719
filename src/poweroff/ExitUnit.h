// The choice of the power-off mode, asked when a search starts with the power-off box ticked.
#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corvela {

struct Session;

class TExitDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TExitDlg(QWidget* parent = nullptr);

  // The selected item (the mode's number), -1 when none.
  int ItemIndex() const;
  void SetItemIndex(int index);

  QLabel* Panel1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioItems = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
};

// With the power-off box ticked, asks for the mode over `parent`: OK stores it in the session,
// Cancel unticks the box. False when the choice was cancelled.
bool AskPowerOffMode(Session& session, QWidget* parent);

}  // namespace corvela
