// A small modal question for one line of text, with earlier entries in a drop-down list. It
// widens itself while the text grows, so that a long search content stays visible.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace corvela {

class TInputDlg : public QDialog {
  Q_OBJECT

 public:
  // The text starts in the combo box; the dialog is centred on `owner`.
  TInputDlg(const QString& text, QWidget* owner);

  // Callers set the caption, the prompt, the list, its style and the selected item before
  // showing the dialog, and read ComboBox1's text after OK.
  QLabel* Label2 = nullptr;  // the prompt
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label1 = nullptr;  // hidden: measures the width of the combo box's text
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QTimer* Timer1 = nullptr;  // fires once, a second after creation

  // Fills the drop-down list; the text in the box stays as it is.
  void SetList(const QStringList& items);
  // The list-only use: the user can only pick one of `items`; item `selected` is chosen at the
  // start (none when it is out of range).
  void SetListOnly(const QStringList& items, int selected);

  void ComboBox1Change();
  void Timer1Timer();
  void FormResize();

  int InitialWidth() const { return initialWidth_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Combo box and dialog sized for a text `textWidth` pixels wide.
  void FitToText(int textWidth);

  int initialWidth_ = 0;
  int initialComboWidth_ = 0;
};

}  // namespace corvela
