// The one-line input dialog: its buttons stay centred, it widens and narrows with the text, and
// the caret moves to the end of the text a second after opening.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "controls/InputUnit.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

// Each slot builds its own TInputDlg, drives it through its public child widgets and compares
// exact pixel sizes, so no state passes between tests. The expected widths come from TextWidth,
// which borrows the dialog's own Label1 as a ruler: the combo box must be 40 wider than the text
// and the dialog 40 wider again, but never below the designed 225 and 266. Tests that depend on
// the timer or on the modal loop let the event loop run, or queue their input before entering it.
class InputDlgTest : public QObject {
  Q_OBJECT

 private:
  // Width of `text` in the combo box's font, measured as the dialog measures it.
  static int TextWidth(const TInputDlg& dialog, const QString& text) {
    // This overwrites the text of Label1, which startsAsDesigned shows to be hidden. The reference
    // is const, but the widgets it points to can still be changed.
    dialog.Label1->setText(text);
    dialog.Label1->adjustSize();
    return dialog.Label1->width();
  }

 private slots:
  void startsAsDesigned() {
    TInputDlg dialog(QString(), nullptr);
    QCOMPARE(dialog.width(), 266);
    QCOMPARE(dialog.InitialWidth(), 266);
    QCOMPARE(dialog.ComboBox1->geometry().topLeft(), QPoint(16, 24));
    QCOMPARE(dialog.ComboBox1->width(), 225);
    QCOMPARE(dialog.Label2->text(), QStringLiteral("検索する内容を入力"));
    QCOMPARE(dialog.Label2->pos(), QPoint(20, 8));
    QVERIFY(dialog.Label1->isHidden());
    QCOMPARE(dialog.OKBtn->text(), QStringLiteral("OK"));
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.CancelBtn->text(), QStringLiteral("キャンセル"));
    QCOMPARE(dialog.ComboBox1->maxVisibleItems(), 16);
    QVERIFY(dialog.Timer1->isActive());
    QCOMPARE(dialog.Timer1->interval(), 1000);
    QCOMPARE(dialog.maximumWidth(), dialog.screen()->geometry().width());
  }

  // Qt Test runs buttonsStayCentred once for each row, and QFETCH finds the values by these column
  // names. Both rows fit half the width, rounded down, less 80 for OK and plus 3 for Cancel: 401
  // gives 200, so 120 and 203.
  void buttonsStayCentred_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("okLeft");
    QTest::addColumn<int>("cancelLeft");
    QTest::newRow("designed") << 266 << 53 << 136;
    QTest::newRow("odd width") << 401 << 120 << 203;
  }
  void buttonsStayCentred() {
    QFETCH(int, width);
    QFETCH(int, okLeft);
    QFETCH(int, cancelLeft);
    TInputDlg dialog(QString(), nullptr);
    dialog.show();
    // The dialog is already shown, so the resize event arrives at once; Qt holds it back for a
    // hidden widget.
    dialog.resize(width, dialog.height());
    QCOMPARE(dialog.OKBtn->x(), okLeft);
    QCOMPARE(dialog.CancelBtn->x(), cancelLeft);
  }

  void longInitialTextWidensAtCreation() {
    const QString text(30, u'あ');
    TInputDlg dialog(text, nullptr);
    const int w = TextWidth(dialog, text);
    // Makes sure the text really outgrows the designed 225; otherwise the minimum width would
    // apply and the sums below would not hold.
    QVERIFY(w + 40 > 225);
    QCOMPARE(dialog.ComboBox1->width(), w + 40);
    QCOMPARE(dialog.width(), w + 80);
    QCOMPARE(dialog.ComboBox1->currentText(), text);
  }

  void widensWhileTypingUpToTheScreen() {
    TInputDlg dialog(QString(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.ComboBox1->lineEdit();
    QTest::keyClicks(edit, QString(30, u'W'));
    const int w = TextWidth(dialog, edit->text());
    QVERIFY(w + 40 > 225);
    QCOMPARE(dialog.ComboBox1->width(), w + 40);
    QCOMPARE(dialog.width(), dialog.ComboBox1->width() + 40);

    // Far wider than the screen: the dialog stops at the screen's width.
    edit->setText(QString(2000, u'W'));
    QCOMPARE(dialog.width(), dialog.maximumWidth());
    // At the maximum width the combo box must be held back too, or its right edge would run past
    // the dialog.
    QVERIFY(dialog.ComboBox1->geometry().right() < dialog.width());
  }

  void narrowsOnlyWhileWiderThanAtCreation() {
    TInputDlg dialog(QString(), nullptr);
    dialog.show();
    QLineEdit* edit = dialog.ComboBox1->lineEdit();
    edit->setText(QString(60, u'W'));
    const int wide = dialog.width();
    // Proves that the dialog has grown well past 266, so the later comparison with this width
    // means something.
    QVERIFY(wide > 400);
    edit->setText(QString(40, u'W'));
    const int w = TextWidth(dialog, edit->text());
    QCOMPARE(dialog.ComboBox1->width(), w + 40);
    QVERIFY(dialog.width() < wide);
    // A short text brings back the designed sizes, never less.
    edit->setText(QStringLiteral("W"));
    QCOMPARE(dialog.ComboBox1->width(), 225);
    // The minimum is 266, one more than 225 + 40, so the 40 pixel sum holds only for a widened
    // dialog.
    QCOMPARE(dialog.width(), 266);
    QCOMPARE(dialog.OKBtn->x(), 53);
  }

  void caretGoesToTheEndASecondAfterOpening() {
    TInputDlg dialog(QStringLiteral("abcdef"), nullptr);
    dialog.show();
    QLineEdit* edit = dialog.ComboBox1->lineEdit();
    // Showing the dialog leaves the whole text selected, so a key typed now would replace it. The
    // timer's tick must clear the selection.
    QCOMPARE(edit->selectedText(), QStringLiteral("abcdef"));
    // Waiting here runs the event loop, without which the timer could not fire. The limit of 5000
    // ms leaves room beyond the 1000 ms interval.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Timer1->isActive(), 5000);
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), 6);
  }

  void listOnlyUseKeepsTheNameOnCancel() {
    TInputDlg dialog(QString(), nullptr);
    dialog.setWindowTitle(QStringLiteral("履歴名の変更"));
    dialog.Label2->setText(QStringLiteral("新しい名前を選択"));
    dialog.SetListOnly({QStringLiteral("abc"), QStringLiteral("日本")}, 1);
    QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("日本"));
    dialog.show();
    // Without a line edit the combo box takes no free text, so the keys below cannot put in a name
    // that is missing from the list.
    QVERIFY(dialog.ComboBox1->lineEdit() == nullptr);
    QTest::keyClicks(dialog.ComboBox1, QStringLiteral("xyz"));
    QVERIFY(dialog.ComboBox1->currentText() != QStringLiteral("xyz"));
    QCOMPARE(dialog.ComboBox1->accessibleName(), QStringLiteral("新しい名前を選択"));
    // Queued before exec(), which blocks until the dialog closes; the click then runs inside its
    // event loop.
    QTimer::singleShot(0, dialog.CancelBtn, &QPushButton::click);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
  }

  void listOnlyUseMayStartWithNothingChosen() {
    TInputDlg dialog(QString(), nullptr);
    dialog.SetListOnly({QStringLiteral("abc"), QString(40, u'W')}, -1);
    QCOMPARE(dialog.ComboBox1->currentIndex(), -1);
    QCOMPARE(dialog.ComboBox1->currentText(), QString());
    QCOMPARE(dialog.width(), 266);
    // Choosing the long item widens the dialog as typing would.
    dialog.ComboBox1->setCurrentIndex(1);
    QCOMPARE(dialog.ComboBox1->width(), TextWidth(dialog, QString(40, u'W')) + 40);
    QCOMPARE(dialog.width(), dialog.ComboBox1->width() + 40);
    // Index 5 lies outside a list of one item and ends as -1, nothing chosen, even though an item
    // was selected before.
    dialog.SetListOnly({QStringLiteral("abc")}, 5);
    QCOMPARE(dialog.ComboBox1->currentIndex(), -1);
  }

  void okAcceptsTheTypedText() {
    TInputDlg dialog(QStringLiteral("old"), nullptr);
    dialog.SetList({QStringLiteral("abc"), QStringLiteral("def")});
    // Filling the list leaves the initial text in place, although "old" is not among the items.
    QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("old"));
    QCOMPARE(dialog.ComboBox1->count(), 2);
    QTimer::singleShot(0, &dialog, [&dialog] {
      dialog.ComboBox1->lineEdit()->setText(QStringLiteral("新しい内容"));
      // Return reaches the default button, OK, which ends exec() with Accepted.
      QTest::keyClick(dialog.ComboBox1->lineEdit(), Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("新しい内容"));
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::InputDlgTest)
#include "InputDlgTest.moc"
