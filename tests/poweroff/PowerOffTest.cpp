// The power-off steps with a recording power control: each mode's calls and the log entries of
// each failure, the mode choice and the countdown.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "controls/ColorProgressBar.h"
#include "help/HelpKeys.h"
#include "mainwindow/ErrorLogUnit.h"
#include "platform/Power.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"
#include "poweroff/PowerOffTestSupport.h"
#include "poweroff/ShutDownMsgUnit.h"
#include "support/ModalSteps.h"
#include "support/RecordingPowerControl.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using platform::PowerPermission;
using testing_support::WhenShown;

namespace {}  // namespace

// Runs the power-off steps and their dialogs with a RecordingPowerControl, which notes the calls
// it gets, so the tests can compare them with the log entries. The steps read and change
// State().PowerOff: `afterSearch` is the ticked box, `mode` the chosen way to end. Dialogs are
// modal, so a test first registers with WhenShown or OnCountdown what to do in the dialog and then
// makes the call that opens it, which returns once the dialog is closed. Session and sandbox are
// made anew for each test and each data row.
class PowerOffTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;

  // Valid only between init() and cleanup(), while the harness exists.
  Session& State() { return harness_->session; }

  // Runs `inside` on the countdown once it is up; the dialog's own timer is stopped so that the
  // test alone decides when it ticks.
  static void OnCountdown(const std::function<void(TShutDownMsgDlg&)>& inside) {
    // `inside` is copied because it runs after OnCountdown has returned, when the dialog comes up.
    WhenShown<TShutDownMsgDlg>([inside](TShutDownMsgDlg& d) {
      QVERIFY(d.Timer1->isActive());
      // One tick is one second; the ticks called by hand stand for these.
      QCOMPARE(d.Timer1->interval(), 1000);
      d.Timer1->stop();
      inside(d);
    });
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
  }
  void cleanup() {
    // The harness goes first, in reverse of init(), so that the sandbox outlasts it.
    harness_.reset();
    sandbox_.reset();
  }

  void eachModeMakesItsCallsAndLogsItsFailures_data() {
    QTest::addColumn<int>("mode");
    // `permission` is the answer to the Can... question, `performs` whether the call itself
    // succeeds.
    QTest::addColumn<PowerPermission>("permission");
    QTest::addColumn<bool>("performs");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("logged");
    const QStringList none;
    QTest::newRow("log off") << 0 << PowerPermission::Allowed << true
                             << QStringList{QStringLiteral("LogOff")} << none;
    // Logging off asks no Can... question, so the refused permission has no effect, and its
    // failure leaves no log entry.
    QTest::newRow("log off fails silently")
        << 0 << PowerPermission::Refused << false << QStringList{QStringLiteral("LogOff")} << none;
    QTest::newRow("shut down") << 1 << PowerPermission::Allowed << true
                               << QStringList{QStringLiteral("CanPowerOff"),
                                              QStringLiteral("PowerOff")}
                               << none;
    QTest::newRow("stand-by refused by another program")
        << 2 << PowerPermission::Allowed << false
        << QStringList{QStringLiteral("CanSuspend"), QStringLiteral("Suspend")}
        << QStringList{
               QStringLiteral("他のアプリケーションの要求によりスタンバイが中止されました。")};
    QTest::newRow("hibernation refused by another program")
        << 3 << PowerPermission::Allowed << false
        << QStringList{QStringLiteral("CanHibernate"), QStringLiteral("Hibernate")}
        << QStringList{
               QStringLiteral("他のアプリケーションの要求により休止状態が中止されました。")};
    // `performs` is true here and in the next two rows, so the missing second call can only come
    // from the permission. Each of the three answers has a message of its own.
    QTest::newRow("shut down not allowed")
        << 1 << PowerPermission::Refused << true << QStringList{QStringLiteral("CanPowerOff")}
        << QStringList{QStringLiteral("特権の有効に失敗しました。")};
    QTest::newRow("no bus") << 2 << PowerPermission::Unreachable << true
                            << QStringList{QStringLiteral("CanSuspend")}
                            << QStringList{QStringLiteral("OpenProcessToken Error")};
    QTest::newRow("no answer") << 3 << PowerPermission::NoAnswer << true
                               << QStringList{QStringLiteral("CanHibernate")}
                               << QStringList{QStringLiteral("LookupPrivilegeValue Error")};
    // Modes outside 0 to 3 do nothing: no question, no call, no entry.
    QTest::newRow("no such mode") << 4 << PowerPermission::Allowed << true << none << none;
    QTest::newRow("negative mode") << -1 << PowerPermission::Allowed << true << none << none;
  }
  void eachModeMakesItsCallsAndLogsItsFailures() {
    QFETCH(int, mode);
    QFETCH(PowerPermission, permission);
    QFETCH(bool, performs);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, logged);
    RecordingPowerControl power;
    power.permission = permission;
    power.performs = performs;
    // Logging off has its own result flag, so both are set from the one column.
    power.logsOff = performs;
    // Two older lines are in the log already; the checks below skip them, so new entries have to
    // be added at the end.
    ErrorLogLines log = {"[2026/12/14 13:05:09]", " older"};
    PerformPowerOff(mode, power, log);
    QCOMPARE(QStringList(power.calls.begin(), power.calls.end()), calls);
    QCOMPARE(LoggedMessages(ErrorLogLines(log.begin() + 2, log.end())), logged);
    for (size_t i = 2; i < log.size(); ++i) {
      QVERIFY(log[i].front() == '[');
      // LoggedMessages cuts the message off after this separator and takes an entry without it
      // whole, so the form of the entry is checked separately.
      QVERIFY(log[i].find("]\n ") != std::string::npos);
    }
  }

  void modeNames() {
    const QStringList names = {QStringLiteral("ログオフ"),
                               QStringLiteral("シャットダウン"),
                               QStringLiteral("スタンバイ"),
                               QStringLiteral("休止状態"),
                               {}};
    // The fifth name is empty: mode 4 is one past the last and has no name, just like -1.
    for (int mode = 0; mode < names.size(); ++mode) QCOMPARE(PowerOffModeName(mode), names[mode]);
    QCOMPARE(PowerOffModeName(-1), QString());
  }

  void theModeDialog() {
    TExitDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("コンピューター終了設定"));
    QCOMPARE(dialog.size(), QSize(338, 118));
    QCOMPARE(dialog.Panel1->text(), QStringLiteral("検索終了後、指定モードで終了処理を実行"));
    QCOMPARE(dialog.Panel1->height(), 23);
    QCOMPARE(dialog.RadioGroup1->title(), QStringLiteral("モードの選択"));
    QStringList items;
    // The button ids are the mode numbers, so this order must match that of the mode names.
    for (int i = 0; i < kPowerOffModeCount; ++i) items << dialog.RadioItems->button(i)->text();
    QCOMPARE(items, (QStringList{QStringLiteral("ログオフ"), QStringLiteral("シャットダウン"),
                                 QStringLiteral("スタンバイ"), QStringLiteral("休止状態")}));
    QCOMPARE(dialog.ItemIndex(), 0);
    QCOMPARE(dialog.OKBtn->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.OKBtn->toolTip(), QStringLiteral("決定"));
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.CancelBtn->text(), QStringLiteral("キャンセル"));
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      // Labels are checked although they take no focus; other widgets without focus are passed
      // over.
      if (w->focusPolicy() == Qt::NoFocus && qobject_cast<QLabel*>(w) == nullptr) continue;
      QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
  }

  void theChoiceIsAskedOnlyWithTheBoxTicked() {
    // `afterSearch` is left as a fresh session has it. The 2 only shows that the stored mode is
    // not touched.
    State().PowerOff.mode = 2;
    QVERIFY(AskPowerOffMode(State(), nullptr));  // no dialog: the test would hang on it otherwise
    QCOMPARE(State().PowerOff.mode, 2);
  }

  void theStoredModeIsPreselectedAndOkStoresTheChoice_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<int>("chosen");
    QTest::newRow("hibernation") << 3 << 3 << 3;
    QTest::newRow("changed to stand-by") << 1 << 1 << 2;
    // A stored mode without a button falls back to the first: 4 and -3 both preselect 0, and OK
    // then stores 0 in their place.
    QTest::newRow("no such mode: the first") << 4 << 0 << 0;
    QTest::newRow("negative: the first") << -3 << 0 << 0;
  }
  void theStoredModeIsPreselectedAndOkStoresTheChoice() {
    QFETCH(int, stored);
    QFETCH(int, preselected);
    QFETCH(int, chosen);
    State().PowerOff.afterSearch = true;
    State().PowerOff.mode = stored;
    // No row expects -2, so the comparison fails if the dialog never came up.
    int seen = -2;
    // Capturing by reference works because AskPowerOffMode returns only after the dialog is
    // closed, while these locals still exist.
    WhenShown<TExitDlg>([&](TExitDlg& d) {
      seen = d.ItemIndex();
      d.RadioItems->button(chosen)->click();
      d.OKBtn->click();
    });
    QVERIFY(AskPowerOffMode(State(), nullptr));
    QCOMPARE(seen, preselected);
    QCOMPARE(State().PowerOff.mode, chosen);
    QVERIFY(State().PowerOff.afterSearch);
    // Accepting leaves the main window's settings as they are shown; only cancelling has to
    // refresh them.
    QCOMPARE(harness_->settingsShown, 0);
  }

  void cancellingTheChoiceUnticksTheBox_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("Escape") << true;
  }
  void cancellingTheChoiceUnticksTheBox() {
    QFETCH(bool, escape);
    State().PowerOff.afterSearch = true;
    State().PowerOff.mode = 1;
    WhenShown<TExitDlg>([escape](TExitDlg& d) {
      // Another mode is picked before cancelling, to show that the pick is dropped and the stored
      // 1 stays.
      d.RadioItems->button(3)->click();
      if (escape) {
        QTest::keyClick(&d, Qt::Key_Escape);
      } else {
        d.CancelBtn->click();
      }
    });
    QVERIFY(!AskPowerOffMode(State(), nullptr));
    QVERIFY(!State().PowerOff.afterSearch);
    QCOMPARE(harness_->settingsShown, 1);  // the main window's box is unticked too
    QCOMPARE(State().PowerOff.mode, 1);
  }

  void theCountdownClosesWithOkOnItsSeventeenthTick() {
    State().PowerOff.afterSearch = true;
    TShutDownMsgDlg countdown;
    QStringList seen;
    OnCountdown([&](TShutDownMsgDlg& d) {
      seen << d.windowTitle() << d.Label1->text();
      QCOMPARE(d.ColorProgressBar1->Max(), uint64_t(15));
      QCOMPARE(d.ColorProgressBar1->Position(), uint64_t(0));
      // Ticks 1 to 15 move the bar one step each. The sixteenth finds it full and leaves it at 15
      // with the window still open; the seventeenth closes it.
      for (int tick = 1; tick <= 16; ++tick) {
        d.Timer1Timer();
        QCOMPARE(d.ColorProgressBar1->Position(), uint64_t(std::min(tick, 15)));
        QVERIFY(d.isVisible());
      }
      QCOMPARE(d.ColorProgressBar1->GetPercentDone(), 100);
      d.Timer1Timer();
      QVERIFY(!d.isVisible());
    });
    // The mode named in the window comes from the argument; the session's own mode is not set
    // here.
    QVERIFY(ConfirmPowerOff(State(), countdown, 1));
    QCOMPARE(seen, (QStringList{QStringLiteral("Corvela β [ シャットダウン ] 確認"),
                                QStringLiteral("15秒後に、シャットダウンに入ります。\n\n"
                                               "取り消す場合は、キャンセルを押して下さい。")}));
    QVERIFY(State().PowerOff.afterSearch);
    QVERIFY(!countdown.Timer1->isActive());
  }

  void cancellingTheCountdownUnticksTheBox_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("Escape") << true;
  }
  void cancellingTheCountdownUnticksTheBox() {
    QFETCH(bool, escape);
    State().PowerOff.afterSearch = true;
    TShutDownMsgDlg countdown;
    OnCountdown([escape](TShutDownMsgDlg& d) {
      // Ten ticks are well short of the seventeen that would close the window with OK.
      for (int tick = 0; tick < 10; ++tick) d.Timer1Timer();
      if (escape) {
        QTest::keyClick(&d, Qt::Key_Escape);
      } else {
        d.CancelBtn->click();
      }
    });
    QVERIFY(!ConfirmPowerOff(State(), countdown, 3));
    QVERIFY(!State().PowerOff.afterSearch);
    // Once, so that the main window shows the box unticked.
    QCOMPARE(harness_->settingsShown, 1);
    QVERIFY(!countdown.Timer1->isActive());
  }

  void theCountdownStartsAfreshEachTime() {
    // One dialog serves the whole program.
    TShutDownMsgDlg countdown;
    OnCountdown([](TShutDownMsgDlg& d) {
      // Leaves the bar at 8, a position the next run must not take over.
      for (int tick = 0; tick < 8; ++tick) d.Timer1Timer();
      d.CancelBtn->click();
    });
    QVERIFY(!ConfirmPowerOff(State(), countdown, 2));
    // Lies outside the bar's range of 0 to 15, so it can't pass for a real start.
    uint64_t startedAt = 99;
    int ticks = 0;
    // OnCountdown checks again that the timer runs, so showing the dialog must restart it although
    // it was stopped the first time.
    OnCountdown([&](TShutDownMsgDlg& d) {
      startedAt = d.ColorProgressBar1->Position();
      // The limit of 100 keeps a window that never closes from hanging the test.
      while (d.isVisible() && ticks < 100) {
        d.Timer1Timer();
        ++ticks;
      }
    });
    QVERIFY(ConfirmPowerOff(State(), countdown, 0));
    QCOMPARE(startedAt, uint64_t(0));
    // A countdown that went on from the cancelled one would need only 17 - 8 = 9 ticks.
    QCOMPARE(ticks, 17);
    // The title is renewed as well; the run before was for mode 2.
    QCOMPARE(countdown.windowTitle(), QStringLiteral("Corvela β [ ログオフ ] 確認"));
  }

  // They have no help key of their own; other windows are left to theirs.
  void f1OpensTheHelpPageAtTheirSection() {
    std::vector<std::string> shown;
    // The handler fills `shown` by reference, so it is declared after it and is destroyed before
    // it.
    const std::unique_ptr<QObject> keys(help::InstallHelpKeys(
        *qApp, [&shown](std::string_view anchor) { shown.emplace_back(anchor); }));
    ErrorLogLines log;
    TErrorLogDlg errorLog(log, harness_->messages);
    TExitDlg modes;
    TShutDownMsgDlg countdown;
    QDialog other;
    // Four key presses give three anchors: the plain dialog has no section and adds none, while
    // the two power-off windows share one.
    for (QWidget* focus :
         {static_cast<QWidget*>(errorLog.Memo1), static_cast<QWidget*>(modes.OKBtn),
          static_cast<QWidget*>(countdown.CancelBtn), static_cast<QWidget*>(&other)}) {
      QTest::keyClick(focus, Qt::Key_F1);
    }
    QCOMPARE(shown, (std::vector<std::string>{"#errorlog", "#poweroff", "#poweroff"}));
  }

  void theCountdownWindow() {
    TShutDownMsgDlg d;
    QCOMPARE(d.size(), QSize(313, 117));
    // Without a close button, the window is left by the end of the countdown, by Cancel or by
    // Escape.
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(d.Label1->size(), QSize(249, 45));
    QVERIFY(d.Label1->wordWrap());
    QCOMPARE(d.ColorProgressBar1->size(), QSize(249, 16));
    QCOMPARE(d.ColorProgressBar1->BarColor, QColor(255, 0, 0));
    QCOMPARE(d.CancelBtn->text(), QStringLiteral("キャンセル"));
    QCOMPARE(d.CancelBtn->toolTip(), QStringLiteral("中止"));
    // The list's type is spelled out because the two pointers are of different classes.
    for (QWidget* w : std::initializer_list<QWidget*>{d.ColorProgressBar1, d.CancelBtn}) {
      QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
  }

  void afterTheCountdownTheModeIsCarriedOut() {
    State().PowerOff.afterSearch = true;
    State().PowerOff.mode = 2;
    TShutDownMsgDlg countdown;
    RecordingPowerControl power;
    // The suspend call is made but fails, so a single run shows both the calls and the log entry.
    power.performs = false;
    ErrorLogLines log;
    int written = 0;
    bool closingDown = false;
    // The services hold pointers and references to these locals, so changing `closingDown` or
    // clearing the calls later takes effect without building them again.
    const PowerOffServices services{&power, &countdown, &log,
                                    [&closingDown] { return closingDown; },
                                    [&] {
                                      // A failed check leaves the lambda before the count goes up,
                                      // so a wrong order also shows as 0 in `written` below.
                                      QVERIFY(power.calls.empty());  // written before the call
                                      ++written;
                                    }};
    OnCountdown([](TShutDownMsgDlg& d) {
      while (d.isVisible()) d.Timer1Timer();
    });
    PowerOffAfterSearch(State(), services);
    QCOMPARE(written, 1);
    QCOMPARE(QStringList(power.calls.begin(), power.calls.end()),
             (QStringList{QStringLiteral("CanSuspend"), QStringLiteral("Suspend")}));
    QCOMPARE(LoggedMessages(log),
             QStringList{
                 QStringLiteral("他のアプリケーションの要求によりスタンバイが中止されました。")});

    // Cancelled: no call at all.
    power.calls.clear();
    // Cancelling comes before the writing step too, so `written` stays at 1.
    OnCountdown([](TShutDownMsgDlg& d) { d.CancelBtn->click(); });
    PowerOffAfterSearch(State(), services);
    QVERIFY(power.calls.empty());
    QCOMPARE(written, 1);
    QVERIFY(!State().PowerOff.afterSearch);

    // The end of the session has begun: no countdown, nothing written, no call.
    State().PowerOff.afterSearch = true;
    closingDown = true;
    // No step is registered for a dialog this time: a countdown that came up would find nobody to
    // close it.
    PowerOffAfterSearch(State(), services);
    QVERIFY(power.calls.empty());
    QCOMPARE(written, 1);
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::PowerOffTest)
#include "PowerOffTest.moc"
