// The error-log window: its counts, Clear, the edit lock, the question on closing, and the "ログ"
// button that follows the log's emptiness.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "WindowTestSupport.h"
#include "engine/Cp932.h"
#include "mainwindow/ErrorLogUnit.h"
#include "support/RecordingMessageSink.h"

namespace corvela::testing_support {

namespace {

constexpr int kWaitMs = 30000;

// Two entries as a log file of an earlier run holds them: four lines, in code page 932.
const ErrorLogLines kTwoEntries = {"[2026/12/14 13:05:09]",
                                   *Utf8ToCp932(" 特権の有効に失敗しました。"),
                                   "[2026/12/14 13:06:10]", " OpenProcessToken Error"};

// std::tm counts years from 1900 and months from zero, so 11 is December. The date is fixed to the
// day of the entries in kTwoEntries, and a test picks just the time.
std::tm At(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Takes the expected size from ErrorLogText itself, so the checks on the status line follow the
// log's own text form, line breaks included, instead of a fixed number.
size_t TextBytes(const ErrorLogLines& lines) {
  return ErrorLogText(lines).size();
}

}  // namespace

class ErrorLogDlgTest : public QObject {
  Q_OBJECT

 private:
  RecordingMessageSink messages_;

  // Shows the window over `log`, runs `inside` once it is up, and returns after it has closed.
  void Run(ErrorLogLines& log, const std::function<void(TErrorLogDlg&)>& inside) {
    TErrorLogDlg dialog(log, messages_);
    bool ran = false;
    bool closedByTheTest = false;
    QTimer::singleShot(0, &dialog, [&] {
      inside(dialog);
      ran = true;
      if (dialog.isVisible()) dialog.CloseBtn->click();
    });
    // A close button that does not close fails the test instead of hanging it.
    QTimer::singleShot(kWaitMs, &dialog, [&] {
      closedByTheTest = true;
      dialog.reject();
    });
    dialog.exec();
    QVERIFY(ran);
    QVERIFY(!closedByTheTest);
  }

 private slots:
  // Runs before each test function and each data row, so questions and unused answers of one case
  // don't reach the next.
  void init() { messages_ = {}; }

  void opensWithTheLogAndItsCounts() {
    ErrorLogLines log = kTwoEntries;
    // An entry of this run is one line of the log holding its own line break; it still counts
    // as one entry.
    LogErrorAt(log, At(13, 7, 11), 0, "LookupPrivilegeValue Error");
    // The log now holds five strings, the last with a break inside it. That inner break takes one
    // byte more in the window's count than in ErrorLogText's, hence the 1.
    const size_t bytes = TextBytes(log) + 1;  // shown with a full line break
    Run(log, [&](TErrorLogDlg& d) {
      QCOMPARE(d.windowTitle(), QStringLiteral("エラーログ"));
      QVERIFY(d.Memo1->isReadOnly());
      QVERIFY(d.CheckBox1->isChecked());
      QVERIFY(d.ClearBtn->isEnabled());
      QVERIFY(d.CloseBtn->isDefault());
      QCOMPARE(d.StatusPanel->text(), QStringLiteral("log count 3   file size %1B").arg(bytes));
      QCOMPARE(d.Memo1->document()->blockCount(), 7);  // six lines and the empty one after
      QVERIFY(d.Memo1->toPlainText().startsWith(
          QStringLiteral("[2026/12/14 13:05:09]\n 特権の有効に失敗しました。\n")));
      QCOMPARE(d.ClearBtn->toolTip(), QStringLiteral("ログの削除"));
      QCOMPARE(d.ClearBtn->statusTip(), QStringLiteral("表示しているログを削除します。"));
      for (QWidget* w : std::initializer_list<QWidget*>{d.Memo1, d.ClearBtn, d.StatusPanel,
                                                        d.CloseBtn, d.CheckBox1}) {
        QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
      }
    });
    QVERIFY(messages_.entries.empty());  // nothing changed, nothing asked
    // Still 4 + 1 strings: closing an unchanged window has not split the new entry at its inner
    // break, which would have made six.
    QCOMPARE(log.size(), size_t(5));
  }

  void sizesAreShownInWholeUnits() {
    // 2,048 bytes of text read 2KB.
    ErrorLogLines log = {"[x]", " " + std::string(2048 - 3 - 2 - 1 - 2, 'a')};
    QCOMPARE(TextBytes(log), size_t(2048));
    Run(log, [](TErrorLogDlg& d) {
      QCOMPARE(d.StatusPanel->text(), QStringLiteral("log count 1   file size 2KB"));
    });
  }

  void clearAndYesEmptiesTheLog() {
    ErrorLogLines log = kTwoEntries;
    messages_.answers = {platform::MessageAnswer::Yes};
    Run(log, [](TErrorLogDlg& d) {
      d.ClearBtn->click();
      QVERIFY(d.Memo1->toPlainText().isEmpty());
      QCOMPARE(d.StatusPanel->text(), QStringLiteral("log count 0   file size 0B"));
      QVERIFY(!d.ClearBtn->isEnabled());
    });
    QVERIFY(log.empty());
    QCOMPARE(messages_.entries.size(), size_t(1));
    const auto& question = messages_.entries.front();
    QCOMPARE(question.type, RecordingMessageSink::Entry::Type::Ask);
    QCOMPARE(question.text, QStringLiteral("ログの内容が変更されています。保存しますか？"));
    QCOMPARE(question.title, QStringLiteral("ログの変更確認"));
    QCOMPARE(question.buttons, platform::MessageButtons::YesNo);
    QCOMPARE(question.kind, platform::MessageKind::Question);
  }

  void theEditLockAndTheAnswerDecideWhatIsKept_data() {
    QTest::addColumn<platform::MessageAnswer>("answer");
    QTest::addColumn<bool>("kept");
    QTest::newRow("yes keeps the edit") << platform::MessageAnswer::Yes << true;
    QTest::newRow("no drops it") << platform::MessageAnswer::No << false;
  }
  void theEditLockAndTheAnswerDecideWhatIsKept() {
    QFETCH(platform::MessageAnswer, answer);
    QFETCH(bool, kept);
    ErrorLogLines log = kTwoEntries;
    messages_.answers = {answer};
    Run(log, [](TErrorLogDlg& d) {
      // Locked: typing changes nothing.
      d.Memo1->moveCursor(QTextCursor::End);
      // Sent while the memo is still read-only. The modified flag matters here, as an edit that
      // got through would bring up the question on closing.
      QTest::keyClicks(d.Memo1, QStringLiteral("x"));
      QVERIFY(!d.Memo1->document()->isModified());
      d.CheckBox1->click();
      QVERIFY(!d.Memo1->isReadOnly());
      d.Memo1->moveCursor(QTextCursor::End);
      // The shown text ends with a line break, so the end is an empty line and the typed stamp
      // starts an entry of its own instead of extending the last one.
      QTest::keyClicks(d.Memo1, QStringLiteral("[2026/12/15 08:00:00]"));
      QTest::keyClick(d.Memo1, Qt::Key_Return);
      QTest::keyClicks(d.Memo1, QStringLiteral(" added by hand"));
      QVERIFY(d.Memo1->document()->isModified());
      // Locking again does not take the edit back: the text stays changed, and closing still asks.
      d.CheckBox1->click();
      QVERIFY(d.Memo1->isReadOnly());
    });
    QCOMPARE(messages_.entries.size(), size_t(1));
    if (kept) {
      // Yes turns the text back into one string per line, 4 + 2 here. The comparison also covers
      // the way back to code page 932, since the second string is Japanese.
      ErrorLogLines expected = kTwoEntries;
      expected.push_back("[2026/12/15 08:00:00]");
      expected.push_back(" added by hand");
      QCOMPARE(log, expected);
    } else {
      QCOMPARE(log, kTwoEntries);
    }
  }

  void everyWayOfClosingAsksOnce_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("close button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
  }
  void everyWayOfClosingAsksOnce() {
    QFETCH(int, way);
    ErrorLogLines log = kTwoEntries;
    messages_.answers = {platform::MessageAnswer::Yes};
    Run(log, [way](TErrorLogDlg& d) {
      // Clearing changes the text, so whichever way of closing follows has something to ask about.
      // The window is closed in here, and Run then leaves out its own click.
      d.ClearBtn->click();
      if (way == 0) d.CloseBtn->click();
      if (way == 1) QTest::keyClick(&d, Qt::Key_Escape);
      if (way == 2) d.close();
      QVERIFY(!d.isVisible());
    });
    QCOMPARE(messages_.entries.size(), size_t(1));
    QVERIFY(log.empty());
  }

  void theLogButtonFollowsTheLog() {
    Sandbox sandbox;
    FormHarness harness;
    TForm1& form = harness.Create(sandbox);
    InstallErrorLog(form);
    form.show();
    QVERIFY(!form.LogSpBtn->isEnabled());

    // An entry appears while the program runs: the half-second timer enables the button.
    LogError(form.ErrorLog, 0, "OpenProcessToken Error");
    QTRY_VERIFY_WITH_TIMEOUT(form.LogSpBtn->isEnabled(), 5000);

    // Cleared in the window and kept: disabled again.
    harness.messages.answers = {platform::MessageAnswer::Yes};
    // Queued before the click on LogSpBtn, because that click does not return until the modal
    // window has closed. The lambda finds the window as the active modal widget, clears it and
    // closes it with the Yes set above.
    QTimer::singleShot(0, &form, [] {
      auto* dialog = qobject_cast<TErrorLogDlg*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->ClearBtn->click();
      dialog->CloseBtn->click();
    });
    form.LogSpBtn->click();
    QVERIFY(form.ErrorLog.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogSpBtn->isEnabled(), 5000);
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::ErrorLogDlgTest)
#include "ErrorLogDlgTest.moc"
