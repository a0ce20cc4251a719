// The main window's converter button "バイナリ変換": OK writes the byte list into the content box
// and the converter state, Cancel nothing; the state ends with the search it was made for.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "app/SearchFeatures.h"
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
#include "support/TempFolder.h"

namespace corvela::testing_support {

using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;

class ConverterButtonTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;

  TForm1& Form() { return *harness_->form; }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<FormHarness>();
    TForm1& form = harness_->Create(*sandbox_);
    form.SetFeatureHandler(TForm1::Feature::Converter,
                           [&form] { SpeedButton9Click(form.Context(), &form); });
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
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
        QCOMPARE(Parts(view).StaticText2->text(), converted);  // shown by the text it came from
        rows = Parts(view).Model().rowCount();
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
      QCOMPARE(Parts(view).StaticText2->text(), QStringLiteral("日本語"));
      ResultModel& model = Parts(view).Model();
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

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::ConverterButtonTest)
#include "ConverterButtonTest.moc"
