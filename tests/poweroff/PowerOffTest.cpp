// The power-off steps with a recording power control: each mode's calls and the log entries of
// each failure, and the mode choice.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "engine/Cp932.h"
#include "mainwindow/WindowTestSupport.h"
#include "platform/Power.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"

namespace corvela::testing {

using platform::PowerPermission;

namespace {

// The message of each entry, in UTF-8.
QStringList Messages(const ErrorLogLines& log) {
  QStringList messages;
  for (const std::string& item : log) {
    const size_t lf = item.find("]\n ");
    messages << QString::fromStdString(Cp932ToUtf8Lossy(item.substr(lf + 3)));
  }
  return messages;
}

}  // namespace

class PowerOffTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;

  TForm1& Form() { return *harness_->form; }

  // Runs `inside` on the mode dialog once it is up.
  void OnModeDialog(const std::function<void(TExitDlg&)>& inside) {
    QTimer::singleShot(0, this, [inside] {
      auto* dialog = qobject_cast<TExitDlg*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      inside(*dialog);
    });
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<FormHarness>();
    harness_->Create(*sandbox_);
    InstallPowerOff(Form());
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
  }

  void eachModeMakesItsCallsAndLogsItsFailures_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<PowerPermission>("permission");
    QTest::addColumn<bool>("performs");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("logged");
    const QStringList none;
    QTest::newRow("log off") << 0 << PowerPermission::Allowed << true
                             << QStringList{QStringLiteral("LogOff")} << none;
    QTest::newRow("log off fails silently")
        << 0 << PowerPermission::Refused << false << QStringList{QStringLiteral("LogOff")} << none;
    QTest::newRow("shut down") << 1 << PowerPermission::Allowed << true
                               << QStringList{QStringLiteral("CanPowerOff"),
                                              QStringLiteral("PowerOff")}
                               << none;
    QTest::newRow("stand-by refused by another program")
        << 2 << PowerPermission::Allowed << false
        << QStringList{QStringLiteral("CanSuspend"), QStringLiteral("Suspend")}
        << QStringList{QStringLiteral("他のアプリケーションの要求によりスタンバイが中止されました。")};
    QTest::newRow("hibernation refused by another program")
        << 3 << PowerPermission::Allowed << false
        << QStringList{QStringLiteral("CanHibernate"), QStringLiteral("Hibernate")}
        << QStringList{QStringLiteral("他のアプリケーションの要求により休止状態が中止されました。")};
    QTest::newRow("shut down not allowed")
        << 1 << PowerPermission::Refused << true << QStringList{QStringLiteral("CanPowerOff")}
        << QStringList{QStringLiteral("特権の有効に失敗しました。")};
    QTest::newRow("no bus") << 2 << PowerPermission::Unreachable << true
                            << QStringList{QStringLiteral("CanSuspend")}
                            << QStringList{QStringLiteral("OpenProcessToken Error")};
    QTest::newRow("no answer") << 3 << PowerPermission::NoAnswer << true
                               << QStringList{QStringLiteral("CanHibernate")}
                               << QStringList{QStringLiteral("LookupPrivilegeValue Error")};
    QTest::newRow("no such mode") << 4 << PowerPermission::Allowed << true << none << none;
    QTest::newRow("negative mode") << -1 << PowerPermission::Allowed << true << none << none;
  }
  void eachModeMakesItsCallsAndLogsItsFailures() {
    QFETCH(int, mode);
    QFETCH(PowerPermission, permission);
    QFETCH(bool, performs);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, logged);
    platform::RecordingPowerControl power;
    power.permission = permission;
    power.performs = performs;
    power.logsOff = performs;
    ErrorLogLines log = {"[2026/12/14 13:05:09]", " older"};
    PerformPowerOff(mode, power, log);
    QCOMPARE(QStringList(power.calls.begin(), power.calls.end()), calls);
    QCOMPARE(Messages(ErrorLogLines(log.begin() + 2, log.end())), logged);
    for (size_t i = 2; i < log.size(); ++i) {
      QVERIFY(log[i].front() == '[');
      QVERIFY(log[i].find("]\n ") != std::string::npos);
    }
  }

  void modeNames() {
    const QStringList names = {QStringLiteral("ログオフ"), QStringLiteral("シャットダウン"),
                               QStringLiteral("スタンバイ"), QStringLiteral("休止状態"), {}};
    for (int mode = 0; mode < names.size(); ++mode) QCOMPARE(PowerOffModeName(mode), names[mode]);
    QCOMPARE(PowerOffModeName(-1), QString());
  }

  void thePowerOffBoxIsLive() {
    QVERIFY(Form().ExitChkBox->isEnabled());
    QCOMPARE(Form().ExitChkBox->text(), QStringLiteral("完了後にコンピューターを終了する"));
  }

  void theModeDialog() {
    TExitDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("コンピューター終了設定"));
    QCOMPARE(dialog.size(), QSize(338, 118));
    QCOMPARE(dialog.Panel1->text(), QStringLiteral("検索終了後、指定モードで終了処理を実行"));
    QCOMPARE(dialog.Panel1->height(), 23);
    QCOMPARE(dialog.RadioGroup1->title(), QStringLiteral("モードの選択"));
    QStringList items;
    for (int i = 0; i < kPowerOffModeCount; ++i) items << dialog.RadioItems->button(i)->text();
    QCOMPARE(items, (QStringList{QStringLiteral("ログオフ"), QStringLiteral("シャットダウン"),
                                 QStringLiteral("スタンバイ"), QStringLiteral("休止状態")}));
    QCOMPARE(dialog.ItemIndex(), 0);
    QCOMPARE(dialog.OKBtn->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.OKBtn->toolTip(), QStringLiteral("決定"));
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.CancelBtn->text(), QStringLiteral("キャンセル"));
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      if (w->focusPolicy() == Qt::NoFocus && qobject_cast<QLabel*>(w) == nullptr) continue;
      QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
  }

  void theChoiceIsAskedOnlyWithTheBoxTicked() {
    TForm1& form = Form();
    form.ShutdownMode = 2;
    QVERIFY(AskPowerOffMode(form));  // no dialog: the test would hang on it otherwise
    QCOMPARE(form.ShutdownMode, 2);
  }

  void theStoredModeIsPreselectedAndOkStoresTheChoice_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<int>("chosen");
    QTest::newRow("hibernation") << 3 << 3 << 3;
    QTest::newRow("changed to stand-by") << 1 << 1 << 2;
    QTest::newRow("no such mode: the first") << 4 << 0 << 0;
    QTest::newRow("negative: the first") << -3 << 0 << 0;
  }
  void theStoredModeIsPreselectedAndOkStoresTheChoice() {
    QFETCH(int, stored);
    QFETCH(int, preselected);
    QFETCH(int, chosen);
    TForm1& form = Form();
    form.ExitChkBox->setChecked(true);
    form.ShutdownMode = stored;
    int seen = -2;
    OnModeDialog([&](TExitDlg& d) {
      seen = d.ItemIndex();
      d.RadioItems->button(chosen)->click();
      d.OKBtn->click();
    });
    QVERIFY(AskPowerOffMode(form));
    QCOMPARE(seen, preselected);
    QCOMPARE(form.ShutdownMode, chosen);
    QVERIFY(form.ExitChkBox->isChecked());
  }

  void cancellingTheChoiceUnticksTheBox_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("Escape") << true;
  }
  void cancellingTheChoiceUnticksTheBox() {
    QFETCH(bool, escape);
    TForm1& form = Form();
    form.ExitChkBox->setChecked(true);
    form.ShutdownMode = 1;
    OnModeDialog([escape](TExitDlg& d) {
      d.RadioItems->button(3)->click();
      if (escape) {
        QTest::keyClick(&d, Qt::Key_Escape);
      } else {
        d.CancelBtn->click();
      }
    });
    QVERIFY(!AskPowerOffMode(form));
    QVERIFY(!form.ExitChkBox->isChecked());
    QCOMPARE(form.ShutdownMode, 1);
  }
};

}  // namespace corvela::testing

CORVELA_WINDOW_TEST_MAIN(corvela::testing::PowerOffTest)
#include "PowerOffTest.moc"
