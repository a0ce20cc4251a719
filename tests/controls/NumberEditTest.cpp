// The digits-only edit and the up-down that steps it.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "controls/NumberEdit.h"
#include "controls/UpDown.h"

namespace corvela {

// Drives the edit with simulated keys, direct inserts and the clipboard, then ties it to an
// up-down and follows the value both ways. A step writes its result into the edit's text, and
// typing in the edit moves the up-down's position as long as the number is in range.
class NumberEditTest : public QObject {
  Q_OBJECT

 private slots:
  void rightAlignedByDefault() {
    TNumberEdit edit;
    QCOMPARE(edit.alignment(), TNumberEdit::Alignment::etRightJustify);
    // TNumberEdit hides QLineEdit's alignment() with its own enum, so the qualified call reads the
    // flag that Qt really draws with.
    QVERIFY(edit.QLineEdit::alignment() & Qt::AlignRight);
    edit.setAlignment(TNumberEdit::Alignment::etCenter);
    QVERIFY(edit.QLineEdit::alignment() & Qt::AlignHCenter);
  }

  void numberOnlyRefusesOtherCharacters() {
    TNumberEdit edit;
    edit.setNumberOnly(true);
    QTest::keyClicks(&edit, QStringLiteral("1a2- 4"));
    QCOMPARE(edit.text(), QStringLiteral("124"));
    edit.insert(QStringLiteral("３"));  // a full-width digit is no digit here
    QCOMPARE(edit.text(), QStringLiteral("124"));
    QVERIFY(!edit.testAttribute(Qt::WA_InputMethodEnabled));
    // A paste with a foreign character is refused whole: the 9 of x9 is not picked out, unlike
    // typed keys, which are judged one by one.
    QApplication::clipboard()->setText(QStringLiteral("x9"));
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("124"));
    edit.setNumberOnly(false);
    QTest::keyClicks(&edit, QStringLiteral("a"));
    QCOMPARE(edit.text(), QStringLiteral("124a"));
  }

  void upDownWrapsAndFollowsItsBuddy() {
    TNumberEdit edit;
    edit.setNumberOnly(true);
    TUpDown upDown;
    upDown.setRange(1, 1024);
    upDown.setWrap(true);
    upDown.setPosition(10);
    // The buddy comes last and takes over the position already set, so the text is 10 without a
    // further step.
    upDown.setBuddy(&edit);
    QCOMPARE(edit.text(), QStringLiteral("10"));
    upDown.setPosition(1024);
    upDown.stepUp();
    QCOMPARE(upDown.position(), 1);
    upDown.stepDown();
    QCOMPARE(upDown.position(), 1024);
    QCOMPARE(edit.text(), QStringLiteral("1024"));

    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("77"));
    QCOMPARE(upDown.position(), 77);
    // Out of range: the position keeps the last good value, and the box shows it again when
    // the typing is done.
    edit.clear();
    // The keys give 5, 50, 500 and 5000 in turn. 500 is the last one within 1..1024, so the
    // position stays there.
    QTest::keyClicks(&edit, QStringLiteral("5000"));
    QCOMPARE(upDown.position(), 500);
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.text(), QStringLiteral("500"));
    // The key goes to the edit, yet it steps the up-down from 500 to 501.
    QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(upDown.position(), 501);
  }
};

}  // namespace corvela

QTEST_MAIN(corvela::NumberEditTest)
#include "NumberEditTest.moc"
