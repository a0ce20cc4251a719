// The preview pane on its own: the model checker while hits arrive, more are loaded and the file
// changes; each hit's line decoded and marked and read through the accessibility tree; F3 and
// Shift+F3 within a file; the notes on a file that is gone, unreadable, changed or without hits.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "engine/ScannerTestSupport.h"
#include "engine/SystemCodec.h"
#include "resultview/PreviewModel.h"
#include "resultview/PreviewPane.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"

namespace corvela {

using testing_support::CompileAsRun;
using testing_support::kModalWaitMs;
using testing_support::Recode;
using testing_support::TempFolder;
using testing_support::WriteBytes;

namespace {

// The literal arrives as UTF-8 and is recoded to CP932 before it is compiled. With all text forms
// switched on, one query can match files in different encodings. Neither result is checked before
// use, so the text must exist in CP932 and compile.
std::shared_ptr<const HitQuery> QueryFor(const std::string& utf8) {
  OptionBoxes boxes;
  boxes.textForms = kAllTextForms;
  auto compiled = CompileAsRun(*Recode(utf8, "CP932", "UTF-8"), boxes);
  return std::make_shared<const HitQuery>(HitQuery{compiled->pattern, compiled->options});
}

PreviewPane::Target TargetOf(const std::string& path, const std::string& content, int64_t offset) {
  PreviewPane::Target t;
  t.path = path;
  t.query = QueryFor(content);
  t.offset = offset;
  return t;
}

// Runs the event loop while it waits, so the pane can take in what was read. False means the time
// ran out with the pane still reading.
bool ReadingEnds(PreviewPane& pane) {
  return QTest::qWaitFor([&] { return !pane.Reading(); }, kModalWaitMs);
}

QString TextAt(PreviewModel& model, int row) {
  return model.index(row, PreviewModel::TextColumn).data().toString();
}

// Picks out the note rows alone, in row order. Hit lines, context and the line offering more are
// skipped, so an empty list says nothing about the row count.
QStringList Notes(PreviewModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) {
    if (model.KindAt(r) == PreviewModel::Kind::Note) out << TextAt(model, r);
  }
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test. Each builds its own folder and pane, so none depends
// on what another left behind.
class PreviewPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void theModelStaysSoundWhileHitsArriveMoreLoadAndTheFileGoes() {
    TempFolder dir;
    std::string text;
    // Every line is 10 bytes with the needle at byte 3, so hit i lies at 10 * i + 3. The 2500 hits
    // make two full batches of 1000 and a last one of 500.
    for (int i = 0; i < 2500; ++i) text += "xx needle\n";
    WriteBytes(dir / "many.txt", text);
    PreviewPane pane;
    // Attached before the first ShowFile, so the checker sees every change of rows from the empty
    // model on.
    QAbstractItemModelTester tester(&pane.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    pane.ShowFile(TargetOf(dir / "many.txt", "needle", 3));
    QVERIFY(ReadingEnds(pane));
    PreviewModel& model = pane.Model();
    QCOMPARE(model.HitCount(), kPreviewHitBound);
    QVERIFY(model.MoreRow() >= 0);
    QCOMPARE(
        TextAt(model, model.MoreRow()),
        QStringLiteral("さらに 1500 件のヒットがあります（Enter またはダブルクリックで次の 1000 "
                       "件を表示）"));
    // Enter on that line builds the next thousand.
    pane.Lines()->setFocus();
    // Return acts on the current line, so the line offering more has to be made current before the
    // key is sent.
    pane.Lines()->setCurrentIndex(model.index(model.MoreRow(), PreviewModel::TextColumn));
    QTest::keyClick(pane.Lines(), Qt::Key_Return);
    QVERIFY(ReadingEnds(pane));
    QCOMPARE(model.HitCount(), 2 * kPreviewHitBound);
    // 1000 * 10 + 3: the second batch goes on right after hit 999, with no hit skipped or
    // repeated.
    QCOMPARE(model.HitAt(1000).offset, 10003);
    QVERIFY(TextAt(model, model.MoreRow()).startsWith(QStringLiteral("さらに 500 件")));
    pane.LoadMore();
    QVERIFY(ReadingEnds(pane));
    QCOMPARE(model.HitCount(), size_t(2500));
    // With all hits loaded there is no such line any more, and its row is given as -1.
    QCOMPARE(model.MoreRow(), -1);

    ::unlink((dir / "many.txt").c_str());
    pane.Reload();
    QVERIFY(ReadingEnds(pane));
    QCOMPARE(Notes(model), QStringList{QStringLiteral("ファイルが存在しません。")});
    QCOMPARE(model.HitCount(), size_t(0));
    // Without a target the rows must be gone as soon as the call returns; nothing is waited for
    // here.
    pane.ShowFile(std::nullopt);
    QCOMPARE(model.rowCount(), 0);
  }

  void eachHitsLineIsDecodedMarkedAndReadable() {
    TempFolder dir;
    const std::string line = "前置き日本語のテキスト、もう一度日本語";
    WriteBytes(dir / "le.txt", *Recode(line, "UTF-16LE", "UTF-8"));
    PreviewPane pane;
    pane.resize(600, 200);
    pane.show();
    // Offsets count bytes: the three characters before the first hit take two bytes each in
    // UTF-16LE, hence 6.
    pane.ShowFile(TargetOf(dir / "le.txt", "日本語", 6));
    QVERIFY(ReadingEnds(pane));
    PreviewModel& model = pane.Model();
    QCOMPARE(model.HitCount(), size_t(2));
    QVERIFY(Notes(model).isEmpty());
    for (int i = 0; i < 2; ++i) {
      const QModelIndex at = model.index(model.RowOfHit(size_t(i)), PreviewModel::TextColumn);
      const QString shown = at.data().toString();
      const int start = at.data(PreviewModel::HitStartRole).toInt();
      const int length = at.data(PreviewModel::HitLengthRole).toInt();
      // Start and length count units of the shown QString, not bytes of the file.
      QCOMPARE(shown.mid(start, length), QStringLiteral("日本語"));
      QVERIFY(QString::fromUtf8(line).contains(shown.mid(start)));
    }
    // The whole line, from its start.
    QCOMPARE(TextAt(model, model.RowOfHit(0)), QString::fromUtf8(line));

    QAccessibleInterface* pane11y = QAccessible::queryAccessibleInterface(pane.Lines());
    QVERIFY(pane11y != nullptr);
    QCOMPARE(pane11y->text(QAccessible::Name), QStringLiteral("プレビュー"));
    QAccessibleTableInterface* table = pane11y->tableInterface();
    QVERIFY(table != nullptr);
    QAccessibleInterface* cell = table->cellAt(model.RowOfHit(1), PreviewModel::TextColumn);
    QVERIFY(cell != nullptr);
    QCOMPARE(cell->text(QAccessible::Name), TextAt(model, model.RowOfHit(1)));
  }

  void f3StepsThroughTheHitsAndEnterChoosesOne() {
    TempFolder dir;
    WriteBytes(dir / "a.txt", "needle one\nneedle two\nneedle three\n");
    PreviewPane pane;
    pane.show();
    QSignalSpy chosen(&pane, &PreviewPane::hitChosen);
    // Asked for while the file is read: the first hit is picked once it is in.
    pane.ShowFile(TargetOf(dir / "a.txt", "needle", 0));
    QVERIFY(pane.NextHit());
    QVERIFY(ReadingEnds(pane));
    QCOMPARE(pane.CurrentHit(), 0);
    // Three hits on three lines in a row: each line once, none of them as context.
    QCOMPARE(pane.Model().rowCount(), 3);
    // Row r holding hit r also rules out a note or any other row between the hits.
    for (int r = 0; r < 3; ++r) QCOMPARE(pane.Model().HitIndexAt(r), r);
    QVERIFY(pane.NextHit());
    QVERIFY(pane.NextHit());
    QCOMPARE(pane.CurrentHit(), 2);
    QVERIFY(!pane.NextHit());  // the last: the view goes on to the next row
    QCOMPARE(pane.CurrentHit(), 2);
    QVERIFY(pane.PreviousHit());
    QCOMPARE(pane.CurrentHit(), 1);
    pane.Lines()->setFocus();
    QTest::keyClick(pane.Lines(), Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    // The signal carries the hit's index: 1 is the second hit, reached by stepping back from 2.
    QCOMPARE(chosen.at(0).at(0).toInt(), 1);
    QVERIFY(pane.PreviousHit());
    // A refused step leaves the current hit at 0, as the check after it shows.
    QVERIFY(!pane.PreviousHit());
    QCOMPARE(pane.CurrentHit(), 0);

    // Coming back from the next row: its last hit.
    pane.ShowFile(TargetOf(dir / "a.txt", "needle", 0), PreviewPane::Pick::Last);
    QVERIFY(ReadingEnds(pane));
    QCOMPARE(pane.CurrentHit(), 2);
    // The view's current row must follow the picked hit, since Return works from the lines.
    QCOMPARE(pane.Lines()->currentIndex().row(), pane.Model().RowOfHit(2));
  }

  void notesTellOfAFileGoneUnreadableChangedOrWithoutHits() {
    TempFolder dir;
    WriteBytes(dir / "a.txt", "12345needle and more");
    WriteBytes(dir / "b.txt", "nothing here");
    // A plain open of a FIFO for reading blocks until a writer comes, and none does here. The pane
    // has to end its reading with an error instead of hanging.
    QVERIFY(::mkfifo((dir / "fifo.txt").c_str(), 0600) == 0);
    struct Case {
      const char* name;
      std::string file;
      std::optional<uint64_t> size;
      QString note;
    };
    // The needle in a.txt lies at offset 5, where the target says, so only the size tells of the
    // change: 5 is given and the file has 20 bytes.
    const Case cases[] = {
        {"gone", "gone.txt", {}, QStringLiteral("ファイルが存在しません。")},
        {"a FIFO",
         "fifo.txt",
         {},
         QStringLiteral("ファイルを読めません（%1）")
             .arg(QString::fromLocal8Bit(std::strerror(EINVAL)))},
        {"changed", "a.txt", 5,
         QStringLiteral("ファイルは検索の後で変更されています。今の内容を表示しています。")},
        {"no hits", "b.txt", {}, QStringLiteral("このファイルにはヒットがありません。")},
    };
    // One pane serves all cases in turn, so each file's note must replace the one before it.
    PreviewPane pane;
    for (const Case& c : cases) {
      PreviewPane::Target target = TargetOf(dir / c.file, "needle", 5);
      target.size = c.size;
      // An offset of -1 stands for a row whose file lacks the content, so the note expected is
      // that there are no hits, not that the file changed.
      if (c.file == "b.txt") target.offset = -1;
      pane.ShowFile(target);
      QVERIFY2(ReadingEnds(pane), c.name);
      // Comparing the whole list demands exactly one note; hit lines shown beside it, as for
      // a.txt, do not count.
      QCOMPARE(Notes(pane.Model()), QStringList{c.note});
    }
  }
};

}  // namespace corvela

QTEST_MAIN(corvela::PreviewPaneTest)
#include "PreviewPaneTest.moc"
