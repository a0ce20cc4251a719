// The counting dialog: it runs the count off the window's thread, stays live, alternates its
// text every second, and its cancel (button, Escape, close box) stops the count.
#include <sys/stat.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "engine/SearchRun.h"
#include "searchwindows/MsgCanselUnit.h"
#include "support/TempFolder.h"

namespace corvela {

using testing_support::TempFolder;
using testing_support::WriteBytes;

namespace {

// A count that goes on until it is told to stop, like a walk over a very large tree.
struct EndlessCount {
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
  std::string location = "/home/user/documents";
  std::function<void()> ended;
  CountingWork Work() {
    CountingWork work;
    work.start = [this](std::function<void()> tell) {
      ended = std::move(tell);
      started = true;
    };
    work.poll = [this](std::string& where) -> std::optional<uint64_t> {
      where = location;
      if (stop) return 12;
      return std::nullopt;
    };
    // Stopped at once, and it says so, as a walk does once it has unwound.
    work.cancel = [this] {
      stop = true;
      if (ended) ended();
    };
    return work;
  }
};

}  // namespace

class CountingDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void countsATreeOnAWorker() {
    TempFolder dir;
    for (const char* name : {"a", "b", "c"}) WriteBytes(dir / name, "x");
    ::mkdir((dir / "sub").c_str(), 0700);
    WriteBytes(dir / "sub/d", "x");
    SearchRoots roots;
    roots.currentFolder = dir.path();
    SearchRun run(SearchOptions{}, roots, nullptr);
    TMsgCanselDlg dialog(CountingOf(run));
    dialog.setWindowTitle(QStringLiteral("検索ファイルの取得"));
    // The run's own notice of its end closes the dialog; nothing polls it.
    dialog.open();
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.Cancelled());
    QCOMPARE(dialog.Count(), 4u);
  }

  void staysLiveAndCancelEndsIt_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close box") << 2;
  }
  void staysLiveAndCancelEndsIt() {
    QFETCH(int, how);
    EndlessCount count;
    TMsgCanselDlg dialog(count.Work());
    dialog.open();
    QVERIFY(QTest::qWaitFor([&] { return count.started.load(); }, 5000));
    QTest::qWait(50);
    QVERIFY(dialog.isVisible());  // the count goes on and the dialog with it
    QCOMPARE(dialog.size(), QSize(391, 105));
    QCOMPARE(dialog.Button1->text(), QStringLiteral("キャンセル"));
    if (how == 0) QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    if (how == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
    if (how == 2) dialog.close();
    QVERIFY(count.stop.load());
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    QVERIFY(dialog.Cancelled());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.Count(), 12u);
  }

  void textAlternatesEverySecondWithThePlace() {
    EndlessCount count;
    count.location = "/mnt/" + std::string(300, 'x') + "/end";
    TMsgCanselDlg dialog(count.Work());
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return !dialog.Panel1->text().isEmpty(); }, 5000));
    const QString first = dialog.Panel1->text();
    QVERIFY2(first.startsWith(QStringLiteral("∴ /mnt/")), qPrintable(first));
    QVERIFY(first.endsWith(QStringLiteral("/endのドライブを調べています。")));
    QVERIFY(first.contains(QStringLiteral("…")));  // shortened to fit
    QVERIFY(dialog.Panel1->fontMetrics().horizontalAdvance(first) <=
            dialog.Panel1->contentsRect().width());
    QVERIFY(QTest::qWaitFor([&] { return dialog.Panel1->text().startsWith(u'∵'); }, 5000));
    dialog.MessageText = QStringLiteral("しばらくお待ちください");
    QVERIFY(QTest::qWaitFor(
        [&] { return dialog.Panel1->text() == QStringLiteral("∴ しばらくお待ちください"); }, 5000));
    dialog.Button1Click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
  }
};

}  // namespace corvela

QTEST_MAIN(corvela::CountingDialogTest)
#include "CountingDialogTest.moc"
