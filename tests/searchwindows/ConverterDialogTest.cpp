// The converter "バイナリ変換": live conversion in every mode, the boxes' exclusions, and the
// main window's button: OK writes the byte list and the converter state, Cancel nothing; the
// state ends with the search it was made for.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "engine/Cp932.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/WindowTestSupport.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "resultview/ViewWaits.h"
#include "searchwindows/GoThreadUnit.h"
#include "searchwindows/InputStrChgUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "support/ModalSteps.h"
#include "support/RecordingMessageSink.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;

class ConverterDialogTest : public QObject {
  Q_OBJECT

 private:
  RecordingMessageSink messages_;
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;

  TForm1& Form() { return *harness_->form; }

  static QCheckBox* Box(TInputStrChgDlg& dialog, QChar name) {
    return name == u'8' ? dialog.CheckBox1 : name == u'6' ? dialog.CheckBox2 : dialog.CheckBox3;
  }

 private slots:
  void init() {
    messages_ = RecordingMessageSink{};
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<FormHarness>();
    harness_->Create(*sandbox_);
    InstallConverterFeature(Form());
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
  }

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
    QVERIFY(!dialog.CheckBox3->isEnabled());
    QVERIFY(dialog.Edit2->isReadOnly());
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.CancelBtn->text(), QStringLiteral("キャンセル"));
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
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("checked");  // the three boxes, 1 ticked, 0 not
    QTest::addColumn<bool>("orderEnabled");
    const QString cp932 = QStringLiteral("0x82,0xA0");
    const QString utf8 = QStringLiteral("0xE3,0x81,0x82");
    QTest::newRow("none") << "" << cp932 << "001" << false;
    QTest::newRow("utf8") << "8" << utf8 << "101" << false;
    QTest::newRow("utf16 little") << "6"
                                  << "0x42,0x30"
                                  << "011" << true;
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
    QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
    QStringList seen;
    connect(dialog.Edit2, &QLineEdit::textChanged, &dialog, [&](const QString& t) { seen << t; });
    QTest::keyClicks(dialog.Edit1, QStringLiteral("Ab"));
    QCOMPARE(seen,
             (QStringList{QStringLiteral("0x41,0x00"), QStringLiteral("0x41,0x00,0x62,0x00")}));
    // A character without a code page 932 form leaves the output as it was.
    dialog.Edit1->setText(QStringLiteral("Ab😀"));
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

  void okWritesTheContentAndTheConverterState() {
    QToolButton* button = Form().SpeedButton9;
    Form().Edit1->setText(QStringLiteral("A"));
    QVERIFY(button->isEnabled());
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      QCOMPARE(dialog.Edit1->text(), QStringLiteral("A"));
      QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
      QCOMPARE(dialog.Edit2->text(), QStringLiteral("0x41"));
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    button->click();
    QCOMPARE(Form().Edit1->text(), QStringLiteral("0x41"));
    const ConverterState& state = Form().State().Converter;
    QCOMPARE(state.ConvertedSource, std::string("A"));
    QVERIFY(state.ConvertedUtf8);
    QVERIFY(!state.ConvertedUtf16);
    // "0x41" looks like the converter's own output: nothing left to convert.
    QVERIFY(!button->isEnabled());

    // The next opening starts afresh; Cancel changes nothing.
    Form().Edit1->setText(QStringLiteral("あい"));
    QVERIFY(button->isEnabled());
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      QVERIFY(!dialog.CheckBox1->isChecked());
      QVERIFY(!dialog.CheckBox2->isChecked());
      QVERIFY(dialog.CheckBox3->isChecked());
      QCOMPARE(dialog.Edit2->text(), QStringLiteral("0x82,0xA0,0x82,0xA2"));
      QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    button->click();
    QCOMPARE(Form().Edit1->text(), QStringLiteral("あい"));
    QCOMPARE(state.ConvertedSource, std::string("A"));
    QVERIFY(state.ConvertedUtf8);
    QVERIFY(!state.ConvertedUtf16);

    // Big-endian UTF-16 of "あい"; the content box then holds a list the button leaves alone.
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
      QTest::mouseClick(dialog.CheckBox3, Qt::LeftButton);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    button->click();
    QCOMPARE(Form().Edit1->text(), QStringLiteral("0x30,0x42,0x30,0x44"));
    QCOMPARE(state.ConvertedSource, std::string("\x82\xa0\x82\xa2"));
    QVERIFY(!state.ConvertedUtf8);
    QVERIFY(state.ConvertedUtf16);
    QVERIFY(!button->isEnabled());
  }

  // What the converter search was before the typed one: none (the text typed over the list),
  // one that found nothing, one that found rows, one cancelled while counting.
  void aTypedSearchAfterAConversionUsesWhatWasTyped_data() {
    QTest::addColumn<QString>("converted");  // the text converted to UTF-8
    QTest::addColumn<QString>("before");
    QTest::newRow("typed over the list") << QStringLiteral("無い") << QStringLiteral("none");
    QTest::newRow("after one that found nothing")
        << QStringLiteral("無い") << QStringLiteral("search");
    QTest::newRow("after one that found rows")
        << QStringLiteral("日本語") << QStringLiteral("search");
    QTest::newRow("after one cancelled while counting")
        << QStringLiteral("日本語") << QStringLiteral("cancel");
  }
  void aTypedSearchAfterAConversionUsesWhatWasTyped() {
    QFETCH(QString, converted);
    QFETCH(QString, before);
    // "日本語です" in UTF-8 and in CP932; searched without a choice of encodings, so the
    // content column reads the hit as the search says, not in the file's own form.
    TempFolder tree;
    WriteBytes(tree / "u8.txt", "--日本語です");
    WriteBytes(tree / "sjis.txt", "--" + *Utf8ToCp932("日本語です"));
    Form().EncodingChkBox->setChecked(false);
    SearchServices services;
    services.view.now = [] { return std::time_t(1765000000); };
    // The volumes are looked up slowly, so a count over them is still going when it is
    // cancelled.
    services.run.listDrives = [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return std::vector<std::string>{};
    };
    InstallSearchFeatures(Form(), services);

    Form().Edit1->setText(converted);
    WhenShown<TInputStrChgDlg>([](TInputStrChgDlg& dialog) {
      QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);  // "Utf8"
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    Form().SpeedButton9->click();
    QVERIFY(Form().Edit1->text().startsWith(QStringLiteral("0xE")));
    if (before == u"search") {
      int rows = -1;
      WhenShown<TViewDlg>([&](TViewDlg& view) {
        QVERIFY(Settled(view));
        QCOMPARE(view.StaticText2->text(), converted);  // shown by the text it came from
        rows = view.Model().rowCount();
      });
      Form().Browser().OpenFolder(tree.path());
      Form().SpeedButton3->click();
      QCOMPARE(rows, converted == u"無い" ? 0 : 1);
    } else if (before == u"cancel") {
      WhenShown<TMsgCanselDlg>([](TMsgCanselDlg& dialog) {
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kModalWaitMs));
      });
      Form().Browser().ShowDrives(false);  // no folder: every volume
      Form().SpeedButton3->click();
    }

    harness_->messages.entries.clear();
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      QCOMPARE(view.StaticText2->text(), QStringLiteral("日本語"));
      ResultModel& model = view.Model();
      QCOMPARE(model.rowCount(), 1);
      QCOMPARE(model.Text(0, ResultModel::NameColumn), QStringLiteral("sjis.txt"));
      QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("日本語です"));
      checked = true;
    });
    Form().Browser().OpenFolder(tree.path());
    Form().Edit1->setText(QStringLiteral("日本語"));
    Form().SpeedButton3->click();
    QVERIFY(checked);
    // Announced, then offered for saving under what was typed.
    const auto& boxes = harness_->messages.entries;
    QCOMPARE(boxes.size(), size_t(2));
    QCOMPARE(boxes[0].text, QStringLiteral("日本語"));
    QCOMPARE(boxes[1].text, QStringLiteral("履歴名 [ 日本語 ]\n検索内容を保存しますか？"));
    QCOMPARE(Form().State().Pattern.HistoryName, *Utf8ToCp932("日本語"));
    QCOMPARE(Form().State().Converter.ConvertedSource, std::string());
    QVERIFY(!Form().State().Converter.ConvertedUtf8);
  }

  void okOnAnEmptyTextEmptiesTheContent() {
    Form().Edit1->clear();
    WhenShown<TInputStrChgDlg>(
        [](TInputStrChgDlg& dialog) { QTest::mouseClick(dialog.OKBtn, Qt::LeftButton); });
    Form().SpeedButton9->click();
    QCOMPARE(Form().Edit1->text(), QString());
    QCOMPARE(Form().State().Converter.ConvertedSource, std::string());
    QVERIFY(Form().SpeedButton9->isEnabled());
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::ConverterDialogTest)
#include "ConverterDialogTest.moc"
