// Whole searches with the power-off box ticked, from "開始" to the power call, against a
// stand-in logind on a bus of the test's own: the mode choice, the result view's power-off box
// and mode label, the automatic save, the countdown and the calls logind gets.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>

#include "app/SearchFeatures.h"
#include "history/HistoryFile.h"
#include "mainwindow/ErrorLogUnit.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/WindowTestSupport.h"
#include "platform/Power.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"
#include "poweroff/PowerOffTestSupport.h"
#include "poweroff/ShutDownMsgUnit.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "searchwindows/GoThreadUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "support/MockLogind.h"
#include "support/ModalSteps.h"
#include "support/RecordingMessageSink.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

using testing_support::MockLogind;
using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;
using Entry = RecordingMessageSink::Entry;

namespace {

constexpr int kWaitMs = 30000;

// Picks a mode in the mode dialog and confirms it.
void ChooseMode(int mode) {
  WhenShown<TExitDlg>([mode](TExitDlg& d) {
    d.RadioItems->button(mode)->click();
    d.OKBtn->click();
  });
}

// A Python string literal of `text`, for the stand-in's method code.
QString PythonText(const QString& text) {
  QString quoted = QStringLiteral("'");
  for (QChar c : text) {
    if (c == u'\\' || c == u'\'') quoted += u'\\';
    quoted += c;
  }
  return quoted + u'\'';
}

// logind's call of each mode, by the mode's number, with its argument's signature.
const std::pair<QString, QString> kCalls[] = {
    {QStringLiteral("TerminateSession"), QStringLiteral("s")},
    {QStringLiteral("PowerOff"), QStringLiteral("b")},
    {QStringLiteral("Suspend"), QStringLiteral("b")},
    {QStringLiteral("Hibernate"), QStringLiteral("b")},
};

TViewDlg* OpenView() {
  return qobject_cast<TViewDlg*>(QApplication::activeModalWidget());
}

}  // namespace

class PowerOffRunTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MockLogind> logind_;
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  std::unique_ptr<platform::LogindPowerControl> power_;
  std::unique_ptr<TShutDownMsgDlg> countdown_;
  int countdowns_ = 0;
  // The volumes of a walk of all drives, looked up on the counting thread.
  std::function<std::vector<std::string>()> listDrives_;

  TForm1& Form() { return *harness_->form; }
  QString SettingsPath() const {
    return sandbox_->Path(QStringLiteral("config/Velto/Corvela β.conf"));
  }

  // Runs `act` on the result view while it shows the search content: the run has started and
  // cannot end before the box is closed.
  void WhileTheRunGoesOn(std::function<void(TViewDlg&)> act) {
    harness_->messages.whileShown = [act](const Entry& box) {
      if (box.text != QStringLiteral("needle")) return;
      TViewDlg* view = OpenView();
      QVERIFY(view != nullptr);
      QVERIFY(view->RunActive());
      act(*view);
    };
  }

  void Search(bool powerOff = true) {
    Form().Browser().OpenFolder(tree_->path());
    Form().Edit1->setText(QStringLiteral("needle"));
    Form().ExitChkBox->setChecked(powerOff);
    Form().SpeedButton3->click();
  }

 private slots:
  void initTestCase() {
    logind_ = std::make_unique<MockLogind>();
    QVERIFY2(logind_->Error().isEmpty(), qPrintable(logind_->Error()));
  }
  void cleanupTestCase() { logind_.reset(); }

  void init() {
    QVERIFY(logind_->SetManagerMethod(QStringLiteral("CanPowerOff"), {}, QStringLiteral("s"),
                                      QStringLiteral("ret = 'yes'")));
    // What a test may have made of the calls: plain recorded calls again.
    for (const auto& [method, in] : kCalls) {
      QVERIFY(logind_->SetManagerMethod(method, in, {}, {}));
    }
    QVERIFY(logind_->ClearCalls());
    listDrives_ = nullptr;
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<FormHarness>();
    harness_->Create(*sandbox_);
    tree_ = std::make_unique<TempFolder>();
    WriteBytes(*tree_ / "a.txt", "a needle in a file");
    WriteBytes(*tree_ / "b.txt", "nothing");

    power_ = std::make_unique<platform::LogindPowerControl>();
    countdown_ = std::make_unique<TShutDownMsgDlg>();
    countdown_->Timer1->setInterval(1);  // the seventeen ticks in a moment
    countdowns_ = 0;
    InstallErrorLog(Form());
    Form().SetFeatureHandler(TForm1::Feature::PowerOff, [] {});
    SearchServices services;
    services.view.now = [] { return std::time_t(1765000000); };
    services.run.listDrives = [this] {
      return listDrives_ ? listDrives_() : std::vector<std::string>{};
    };
    services.powerOffAfterSearch = [this](Session& session) {
      ++countdowns_;
      TForm1& form = Form();
      PowerOffAfterSearch(
          session, {power_.get(), countdown_.get(), &form.ErrorLog,
                    [&form] { return form.ClosingDown(); }, [&form] { form.WriteClosingState(); }});
    };
    InstallSearchFeatures(Form(), std::move(services));
  }
  void cleanup() {
    countdown_.reset();
    power_.reset();
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
  }

  void aFinishedSearchPowersOffOnce() {
    ChooseMode(1);
    QStringList mirror;
    WhileTheRunGoesOn([&](TViewDlg& view) {
      mirror << (Parts(view).CheckBox1->isChecked() ? QStringLiteral("ticked")
                                                    : QStringLiteral("-"))
             << Parts(view).StaticText1->text();
    });
    Search();
    QCOMPARE(mirror, (QStringList{QStringLiteral("ticked"), QStringLiteral("シャットダウン")}));
    QCOMPARE(Form().State().PowerOff.mode, 1);
    // Saved without a question before the countdown.
    QVERIFY(Form().State().UnviewedResult);
    QCOMPARE(ListHistoryFiles(Form().State().Folders.HistoryFolder).size(), size_t(1));
    QCOMPARE(countdowns_, 1);
    const std::vector<MockLogind::Call> calls = logind_->Calls();
    QCOMPARE(calls.size(), size_t(2));
    QCOMPARE(calls[0].method, QStringLiteral("CanPowerOff"));
    QCOMPARE(calls[1].method, QStringLiteral("PowerOff"));
    QCOMPARE(calls[1].args, QVariantList{false});
    QVERIFY(Form().ErrorLog.empty());
  }

  // Nobody closes the box that shows the content at the start: the run was left alone during the
  // count. A power-off run ends, is saved and powers off all the same; any other run's box waits.
  void theStartBoxHoldsUpOnlyARunWithoutPowerOff_data() {
    QTest::addColumn<bool>("powerOff");
    QTest::newRow("power-off run") << true;
    QTest::newRow("other run") << false;
  }
  void theStartBoxHoldsUpOnlyARunWithoutPowerOff() {
    QFETCH(bool, powerOff);
    harness_->messages.realUntilBoxes = true;
    if (powerOff) ChooseMode(1);
    bool stillOpen = false;
    harness_->messages.whileShown = [&](const Entry& box) {
      if (box.text != QStringLiteral("needle")) return;
      // The real box follows. Bounded: it is closed here at the latest, long after the run
      // of two files has ended, and so is a view that stays open.
      QTimer::singleShot(powerOff ? kWaitMs : 1500, &Form(), [&stillOpen] {
        if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          stillOpen = true;
          open->done(QMessageBox::Ok);
        }
        if (TViewDlg* view = OpenView()) view->close();
      });
    };
    Search(powerOff);
    QCOMPARE(stillOpen, !powerOff);
    QCOMPARE(Form().State().UnviewedResult, powerOff);
    QCOMPARE(logind_->Methods().contains(QStringLiteral("PowerOff")), powerOff);
  }

  void aWindowLeftOpenOverTheViewIsClosedAtTheEnd() {
    ChooseMode(1);
    bool opened = false;
    bool closedByTheTest = false;
    WhileTheRunGoesOn([&](TViewDlg& view) {
      // Once the box is closed, from the view's own loop while the run goes on.
      QTimer::singleShot(0, &view, [&, viewPtr = &view] {
        QDialog over(viewPtr);
        QTimer::singleShot(kWaitMs, &over, [&] {
          closedByTheTest = true;
          over.reject();
        });
        opened = true;
        over.exec();
      });
    });
    Search();
    QVERIFY(opened);
    QVERIFY(!closedByTheTest);
    QVERIFY(Form().State().UnviewedResult);
    QCOMPARE(logind_->Methods(),
             (QStringList{QStringLiteral("CanPowerOff"), QStringLiteral("PowerOff")}));
  }

  // The pending result and the settings that offer it at the next start are on disk when
  // logind is asked: the system ends the program on its way down, with no close.
  void theSettingsAreWrittenBeforeThePowerCall_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("log off") << 0;
    QTest::newRow("shut down") << 1;
    QTest::newRow("stand-by") << 2;
    QTest::newRow("hibernation") << 3;
  }
  void theSettingsAreWrittenBeforeThePowerCall() {
    QFETCH(int, mode);
    const auto& [method, in] = kCalls[size_t(mode)];
    const QString copy = sandbox_->Path(QStringLiteral("settings-at-the-call.conf"));
    // The stand-in copies the settings file the moment the call reaches it.
    QVERIFY(logind_->SetManagerMethod(method, in, {},
                                      QStringLiteral("import shutil; shutil.copyfile(%1, %2)")
                                          .arg(PythonText(SettingsPath()), PythonText(copy))));
    ChooseMode(mode);
    Search();
    QVERIFY(logind_->Methods().contains(method));
    QVERIFY2(QFile::exists(copy), "the stand-in was not called, or the settings were not there");
    QSettings atTheCall(copy, QSettings::IniFormat);
    QCOMPARE(atTheCall.value(QStringLiteral("exit frg")).toInt(), 1);
    const std::string saved = Form().State().LastSavedPath;
    QVERIFY(!saved.empty());
    QCOMPARE(atTheCall.value(QStringLiteral("extpath")).toString(), QString::fromStdString(saved));
    QCOMPARE(atTheCall.value(QStringLiteral("shut downmode")).toInt(), mode);
    QVERIFY(QFile::exists(QString::fromStdString(saved)));
  }

  // A search cancelled while its files are counted never ran: no countdown, no call, no word.
  void aSearchCancelledWhileCountingNeverPowersOff() {
    std::atomic<bool> cancelPressed{false};
    // The count waits in the volume look-up until cancel has been pressed.
    listDrives_ = [&cancelPressed] {
      QDeadlineTimer deadline(kWaitMs);
      while (!cancelPressed && !deadline.hasExpired()) QThread::msleep(1);
      return std::vector<std::string>{};
    };
    ChooseMode(1);
    WhenShown<TMsgCanselDlg>([&](TMsgCanselDlg& dialog) {
      QTest::mouseClick(dialog.Button1, Qt::LeftButton);
      cancelPressed = true;
      QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
    });
    Form().Browser().ShowDrives(false);  // no folder: every volume
    Form().Edit1->setText(QStringLiteral("needle"));
    Form().ExitChkBox->setChecked(true);
    Form().SpeedButton3->click();
    QVERIFY(cancelPressed);
    QCOMPARE(countdowns_, 0);
    QVERIFY(logind_->Calls().empty());
    QVERIFY(harness_->messages.entries.empty());
    QVERIFY(!Form().State().UnviewedResult);
    QVERIFY(Form().SpeedButton3->isEnabled());
  }

  // The end of the session while the countdown runs: the state is written, the countdown may
  // run out, but nothing is asked of logind any more.
  void theEndOfTheSessionDuringTheCountdownCallsNothing() {
    ChooseMode(1);
    bool ranOut = false;
    WhenShown<TShutDownMsgDlg>([&](TShutDownMsgDlg& dialog) {
      Form().CloseDown();
      ranOut = QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs) &&
               dialog.result() == QDialog::Accepted;
    });
    Search();
    QCOMPARE(countdowns_, 1);
    QVERIFY(ranOut);
    QCOMPARE(harness_->quits, 1);
    QVERIFY(logind_->Calls().empty());
    // Written at the end of the session: the result saved before the countdown is offered.
    QSettings written(SettingsPath(), QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("exit frg")).toInt(), 1);
    QCOMPARE(written.value(QStringLiteral("extpath")).toString(),
             QString::fromStdString(Form().State().LastSavedPath));
  }

  void aCancelledCountdownCallsNothing() {
    ChooseMode(1);
    WhenShown<TShutDownMsgDlg>([](TShutDownMsgDlg& d) { d.CancelBtn->click(); });
    // Slow enough to be cancelled before it runs out.
    countdown_->Timer1->setInterval(1000);
    Search();
    QCOMPARE(countdowns_, 1);
    QVERIFY(!Form().ExitChkBox->isChecked());
    QVERIFY(Form().State().UnviewedResult);  // the result was saved all the same
    QVERIFY(logind_->Calls().empty());
  }

  void aRefusedPowerOffIsLoggedAndTheLogButtonLightsUp() {
    QVERIFY(logind_->SetManagerMethod(QStringLiteral("CanPowerOff"), {}, QStringLiteral("s"),
                                      QStringLiteral("ret = 'no'")));
    Form().show();
    QVERIFY(!Form().LogSpBtn->isEnabled());
    ChooseMode(1);
    Search();
    QCOMPARE(logind_->Methods(), QStringList{QStringLiteral("CanPowerOff")});
    QCOMPARE(LoggedMessages(Form().ErrorLog),
             QStringList{QStringLiteral("特権の有効に失敗しました。")});
    QTRY_VERIFY_WITH_TIMEOUT(Form().LogSpBtn->isEnabled(), kWaitMs);
  }

  void untickingTheViewsBoxEndsTheRunAsUsual() {
    ChooseMode(2);
    bool unticked = false;
    WhileTheRunGoesOn([&](TViewDlg& view) {
      Parts(view).CheckBox1->click();
      unticked = !Form().ExitChkBox->isChecked() && Parts(view).StaticText1->text().isEmpty();
    });
    // The view stays open with its rows when the run ends; closing it asks to save.
    bool stayedOpen = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(QTest::qWaitFor([&] { return unticked && !view.Busy(); }, kWaitMs));
      QTest::qWait(50);
      stayedOpen = view.isVisible();
    });
    Search();
    QVERIFY(unticked);
    QVERIFY(stayedOpen);
    QVERIFY(std::any_of(harness_->messages.entries.begin(), harness_->messages.entries.end(),
                        [](const Entry& e) { return e.type == Entry::Type::Ask; }));
    QVERIFY(!Form().State().UnviewedResult);
    QCOMPARE(countdowns_, 0);
    QVERIFY(logind_->Calls().empty());
  }

  void aDoubleClickOnTheModeLabelAsksAgain() {
    ChooseMode(1);
    QStringList labels;
    WhileTheRunGoesOn([&](TViewDlg& view) {
      ChooseMode(3);
      QTest::mouseDClick(Parts(view).StaticText1, Qt::LeftButton);
      labels << Parts(view).StaticText1->text();
      // A cancelled choice keeps the box ticked and the mode as it was.
      WhenShown<TExitDlg>([](TExitDlg& d) { d.CancelBtn->click(); });
      QTest::mouseDClick(Parts(view).StaticText1, Qt::LeftButton);
      labels << Parts(view).StaticText1->text();
      QVERIFY(Parts(view).CheckBox1->isChecked());
      QVERIFY(Form().ExitChkBox->isChecked());
    });
    Search();
    QCOMPARE(labels, (QStringList{QStringLiteral("休止状態"), QStringLiteral("休止状態")}));
    QCOMPARE(Form().State().PowerOff.mode, 3);
    const std::vector<MockLogind::Call> calls = logind_->Calls();
    QCOMPARE(calls.size(), size_t(2));
    QCOMPARE(calls[0].method, QStringLiteral("CanHibernate"));
    QCOMPARE(calls[1].method, QStringLiteral("Hibernate"));
    QCOMPARE(calls[1].args, QVariantList{false});
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::PowerOffRunTest)
#include "PowerOffRunTest.moc"
