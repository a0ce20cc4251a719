// The converter "バイナリ変換": live conversion in every mode, the boxes' exclusions, and what
// OK writes into the session (the main window's button over it: tests/mainwindow).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/Cp932.h"
#include "searchwindows/InputStrChgUnit.h"
#include "support/ModalSteps.h"
#include "support/RecordingMessageSink.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using testing_support::WhenShown;

// Drives the converter dialog with mouse clicks and key presses and compares its output field, box
// states and messages with fixed expectations. Most cases build the dialog directly over a
// recording message sink, so a refusal can be counted without a real message box. The last case
// goes through SpeedButton9Click with a harness context, because only that path shows what reaches
// the session. The expected bytes are written out by hand as literals, so the tests do not lean on
// the converter's own code for their answers.
class ConverterDialogTest : public QObject {
  Q_OBJECT

 private:
  RecordingMessageSink messages_;

  static QCheckBox* Box(TInputStrChgDlg& dialog, QChar name) {
    // Any name other than 8 or 6 falls through to the byte order box, so a mistyped letter in a
    // row's clicks acts as L.
    return name == u'8' ? dialog.CheckBox1 : name == u'6' ? dialog.CheckBox2 : dialog.CheckBox3;
  }

 private slots:
  // Qt Test runs this before each test function and each data row, so messages recorded by one
  // case cannot upset another's count.
  void init() { messages_ = RecordingMessageSink{}; }

  void opensAsDesigned() {
    TInputStrChgDlg dialog(messages_);
    dialog.Edit1->setText(QStringLiteral("あ"));
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("バイナリ変換"));
    QCOMPARE(dialog.size(), QSize(489, 241));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("検索する文字列を、16進数のバイナリに変換する"));
    QVERIFY(!dialog.CheckBox1->isChecked());
    QVERIFY(!dialog.CheckBox2->isChecked());
    QVERIFY(dialog.CheckBox3->isChecked());
    // Ticked yet disabled: the byte order matters only for UTF-16, which is not chosen at the
    // start.
    QVERIFY(!dialog.CheckBox3->isEnabled());
    QVERIFY(dialog.Edit2->isReadOnly());
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.CancelBtn->text(), QStringLiteral("キャンセル"));
    // With neither encoding box ticked the output is code page 932, where あ is the two bytes 82
    // A0.
    QCOMPARE(dialog.Edit2->text(), QStringLiteral("0x82,0xA0"));
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.CheckBox1, dialog.CheckBox2,
                                                      dialog.CheckBox3, dialog.Edit1, dialog.Edit2,
                                                      dialog.OKBtn, dialog.CancelBtn}) {
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(dialog.Edit1->accessibleName(), QStringLiteral("変換する文字列を入力"));
  }

  // Clicks on the boxes ("8" Utf8, "6" Utf16, "L" LittleEndian) and what the dialog then shows.
  void boxesChooseTheEncoding_data() {
    // Qt Test pairs this table with the function of the same name without _data; column names and
    // types must match its QFETCH lines.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("checked");  // the three boxes, 1 ticked, 0 not
    QTest::addColumn<bool>("orderEnabled");
    const QString cp932 = QStringLiteral("0x82,0xA0");
    // あ is U+3042, which UTF-8 spreads over three bytes: E3, 81, 82.
    const QString utf8 = QStringLiteral("0xE3,0x81,0x82");
    QTest::newRow("none") << "" << cp932 << "001" << false;
    QTest::newRow("utf8") << "8" << utf8 << "101" << false;
    QTest::newRow("utf16 little") << "6"
                                  << "0x42,0x30"
                                  << "011" << true;
    // The first click ticks UTF-16 and enables the order box, the second unticks that box, so
    // 0x3042 is written high byte first.
    QTest::newRow("utf16 big") << "6L"
                               << "0x30,0x42"
                               << "010" << true;
    QTest::newRow("big, back to little") << "6LL"
                                         << "0x42,0x30"
                                         << "011" << true;
    QTest::newRow("utf8 over utf16") << "68" << utf8 << "101" << false;
    QTest::newRow("utf16 over utf8") << "86"
                                     << "0x42,0x30"
                                     << "011" << true;
    // Choosing UTF-8 disables the order box but keeps its unticked state, hence 100 here and not
    // 101.
    QTest::newRow("big, then utf8") << "6L8" << utf8 << "100" << false;
    QTest::newRow("utf8 unticked") << "88" << cp932 << "001" << false;
    QTest::newRow("utf16 unticked") << "66" << cp932 << "001" << false;
    QTest::newRow("order box while disabled") << "L" << cp932 << "001" << false;
  }
  void boxesChooseTheEncoding() {
    QFETCH(QString, clicks);
    QFETCH(QString, output);
    QFETCH(QString, checked);
    QFETCH(bool, orderEnabled);
    TInputStrChgDlg dialog(messages_);
    dialog.Edit1->setText(QStringLiteral("あ"));
    dialog.show();
    // Simulated clicks respect a disabled box, which setChecked would change regardless; the last
    // row depends on this.
    for (QChar c : clicks) QTest::mouseClick(Box(dialog, c), Qt::LeftButton);
    QCOMPARE(dialog.Edit2->text(), output);
    const QString state = QString::number(int(dialog.CheckBox1->isChecked())) +
                          QString::number(int(dialog.CheckBox2->isChecked())) +
                          QString::number(int(dialog.CheckBox3->isChecked()));
    QCOMPARE(state, checked);
    QCOMPARE(dialog.CheckBox3->isEnabled(), orderEnabled);
  }

  void typingConvertsAtEveryChange() {
    TInputStrChgDlg dialog(messages_);
    dialog.show();
    QCOMPARE(dialog.Edit2->text(), QString());
    // UTF-16 is chosen before the recorder is connected, so the list holds only what typing
    // produces.
    QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
    QStringList seen;
    connect(dialog.Edit2, &QLineEdit::textChanged, &dialog, [&](const QString& t) { seen << t; });
    // Keys arrive one at a time, so each character gives its own textChanged: A alone, then A and
    // b, two bytes each.
    QTest::keyClicks(dialog.Edit1, QStringLiteral("Ab"));
    QCOMPARE(seen,
             (QStringList{QStringLiteral("0x41,0x00"), QStringLiteral("0x41,0x00,0x62,0x00")}));
    // A character without a code page 932 form leaves the output as it was.
    dialog.Edit1->setText(QStringLiteral("Ab😀"));
    // UTF-16 could encode the emoji as a surrogate pair, but the code page 932 condition holds in
    // this mode too.
    QCOMPARE(dialog.Edit2->text(), QStringLiteral("0x41,0x00,0x62,0x00"));
    // Emptied: an empty list.
    dialog.Edit1->clear();
    QCOMPARE(dialog.Edit2->text(), QString());
  }

  void okRefusesATextWithoutCodePage932Form() {
    TInputStrChgDlg dialog(messages_);
    dialog.Edit1->setText(QStringLiteral("x😀"));
    dialog.show();
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(messages_.entries.size(), size_t(1));
    QVERIFY(messages_.entries[0].text.contains(QStringLiteral("Shift-JISに変換できない文字")));
  }

  // OK writes the byte list as the content and the converter state into the session and has
  // the main window show it; Cancel changes nothing.
  void okWritesTheSessionsContentAndConverterState() {
    ContextHarness harness;
    Session& session = harness.session;
    session.ContentText = "A";
    // Registered before the button call, since that call returns only after the dialog has been
    // closed.
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      QCOMPARE(dialog.Edit1->text(), QStringLiteral("A"));
      QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    SpeedButton9Click(harness.Context(), nullptr);
    QCOMPARE(session.ContentText, std::string("0x41"));
    QCOMPARE(session.Converter.ConvertedSource, std::string("A"));
    // The letter A is 0x41 in both code page 932 and UTF-8, so only these flags prove which
    // encoding was used.
    QVERIFY(session.Converter.ConvertedUtf8 && !session.Converter.ConvertedUtf16);
    QCOMPARE(session.Converter.ConvertedList, std::string("0x41"));
    QCOMPARE(harness.settingsShown, 1);

    session.ContentText = "あい";
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      // Changes the dialog's state first, so that Cancel has something to discard.
      QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    SpeedButton9Click(harness.Context(), nullptr);
    QCOMPARE(session.ContentText, std::string("あい"));
    // Still the source from the accepted round, not あい.
    QCOMPARE(session.Converter.ConvertedSource, std::string("A"));
    QCOMPARE(harness.settingsShown, 1);
    QVERIFY(harness.messages.entries.empty());
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::ConverterDialogTest)
#include "ConverterDialogTest.moc"
