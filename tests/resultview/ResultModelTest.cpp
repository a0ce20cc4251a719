// The result list's model: the model checker over appends, changes, removals, sorts and
// resets; the texts, colours and icons of rows; sorting by each column; rows told and repainted
// where they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/FileTypes.h"
#include "resultview/ResultListView.h"
#include "resultview/ResultModel.h"
#include "support/TempFolder.h"

namespace corvela {

// The region of every paint a widget gets.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

using testing_support::TempFolder;
using testing_support::WriteBytes;

class ResultModelTest : public QObject {
  Q_OBJECT

 private:
  static void SetTime(const std::string& path, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
  }

  static bool WaitForDetails(ResultModel& model) {
    return QTest::qWaitFor([&] { return model.Rows().AllDetailsRead(); }, 20000);
  }

  // Sorts and waits for the sort to be applied.
  static bool Sort(ResultModel& model, int column, bool ascending) {
    QSignalSpy finished(&model, &ResultModel::sortFinished);
    if (!model.StartSort(column, ascending)) return false;
    return finished.wait(20000) && finished.first().at(1).toBool();
  }

  // Lets posted updates and the paints they cause happen.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QTest::qWait(20);
  }

  static QStringList Column(const ResultModel& model, int column) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.Text(r, column);
    return out;
  }

 private slots:
  void passesTheModelCheckerThroughEveryChange() {
    TempFolder dir;
    HitList hits;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      WriteBytes(dir / name, std::string(size_t(i * 37), 'x'));
      hits.push_back({dir / name, i % 3 == 0 ? -1 : 0});
    }
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AddPendingRows(10);
    model.AddPendingRows();
    QCOMPARE(model.rowCount(), 40);
    QVERIFY(WaitForDetails(model));
    model.SetOffset(5, -1);
    model.RemoveRows({3, 4, 10, 39, 0});
    QCOMPARE(model.rowCount(), 35);
    QVERIFY(Sort(model, ResultModel::SizeColumn, false));
    ContentContext bytes;
    bytes.byteListShown = true;
    model.SetContentContext(bytes);
    QVERIFY(WaitForDetails(model));
    model.CommitRowsToEntries();
    QCOMPARE(hits.size(), size_t(35));
    model.Reset();
    QCOMPARE(model.rowCount(), 0);
  }

  void scatteredRowsAreRemovedAndTheRestKeepTheirOrder() {
    HitList hits;
    for (int i = 0; i < 1000; ++i) hits.push_back({"/nowhere/f" + std::to_string(i), i});
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AddPendingRows();
    std::vector<int> odd;
    for (int r = 999; r > 0; r -= 2) odd.push_back(r);
    model.RemoveRows(odd);
    QCOMPARE(model.rowCount(), 500);
    for (int r = 0; r < 500; ++r) QCOMPARE(model.EntryAt(r).offset, int64_t(2 * r));
  }

  void rowsShowTheirFilesAndColours() {
    TempFolder dir;
    WriteBytes(dir / "memo.txt", "abc found here");
    SetTime(dir / "memo.txt", 1700000000);
    WriteBytes(dir / "data.zzq", std::string(3000, 'd'));
    HitList hits = {{dir / "memo.txt", 4}, {dir / "gone.txt", 0}, {dir / "data.zzq", -1}};
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    model.OddRowColor = QColor(1, 2, 3);
    model.NoContentRowColor = QColor(4, 5, 6);
    model.AddPendingRows();
    // Before its file has been looked at a row shows its name and path.
    QCOMPARE(model.Text(1, ResultModel::NameColumn), QStringLiteral("gone.txt"));
    QVERIFY(WaitForDetails(model));

    QCOMPARE(model.Text(0, ResultModel::NameColumn), QStringLiteral("memo.txt"));
    QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("found here"));
    QVERIFY(!model.Text(0, ResultModel::TypeColumn).isEmpty());
    QCOMPARE(model.Text(0, ResultModel::SizeColumn), QStringLiteral("14B"));
    QCOMPARE(model.Text(0, ResultModel::DateColumn).size(), 16);  // yyyy/mm/dd hh:nn
    QCOMPARE(model.Text(0, ResultModel::PathColumn), QFile::decodeName((dir / "memo.txt").c_str()));
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());

    // A file that is gone: the caption says so, nothing else but the path, no icon.
    QCOMPARE(model.Text(1, ResultModel::NameColumn), QStringLiteral("存在しないファイル"));
    for (int c : {ResultModel::ContentColumn, ResultModel::FormColumn, ResultModel::TypeColumn,
                  ResultModel::SizeColumn, ResultModel::DateColumn}) {
      QCOMPARE(model.Text(1, c), QString());
    }
    QVERIFY(!model.data(model.index(1, 0), Qt::DecorationRole).isValid());

    // A kind the type database does not know: its extension and " ファイル".
    QCOMPARE(model.Text(2, ResultModel::TypeColumn), QStringLiteral("zzq ファイル"));
    QCOMPARE(model.Text(2, ResultModel::SizeColumn), QStringLiteral("3KB"));
    QCOMPARE(model.Text(2, ResultModel::ContentColumn), QString());

    // Odd rows have their colour; a row without the content has its own, also when odd.
    QCOMPARE(model.data(model.index(0, 3), Qt::BackgroundRole), QVariant());
    QCOMPARE(model.data(model.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(1, 2, 3));
    QCOMPARE(model.data(model.index(2, 0), Qt::BackgroundRole).value<QColor>(), QColor(4, 5, 6));
    model.SetOffset(1, -1);
    QCOMPARE(model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(4, 5, 6));

    // What a screen reader reads is what is shown; the path and offset are there for actions.
    QCOMPARE(model.data(model.index(0, 1), Qt::AccessibleTextRole).toString(),
             QStringLiteral("found here"));
    QCOMPARE(model.data(model.index(0, 0), ResultModel::PathRole).toByteArray(),
             QByteArray((dir / "memo.txt").c_str()));
    QCOMPARE(model.data(model.index(2, 0), ResultModel::OffsetRole).toLongLong(), -1);
    QCOMPARE(model.headerData(ResultModel::SizeColumn, Qt::Horizontal).toString(),
             QStringLiteral("サイズ"));
    QCOMPARE(model.headerData(ResultModel::FormColumn, Qt::Horizontal).toString(),
             QStringLiteral("文字コード"));
    // A search without a choice of encodings: no form is shown.
    QCOMPARE(model.Text(0, ResultModel::FormColumn), QString());
  }

  void namesThatAreNotUtf8ShowAsCp932WhenTheyAreValidCp932_data() {
    QTest::addColumn<QByteArray>("folder");  // below the temporary folder; "" for none
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shownFolder");
    QTest::addColumn<QString>("shownName");
    // "日本.txt" in CP932 and in UTF-8; "メモ" in UTF-8 and CP932.
    const QByteArray cp932Name("\x93\xfa\x96\x7b.txt");
    QTest::newRow("a CP932 name") << QByteArray() << cp932Name << QString()
                                  << QStringLiteral("日本.txt");
    QTest::newRow("a UTF-8 name") << QByteArray() << QByteArray("日本.txt") << QString()
                                  << QStringLiteral("日本.txt");
    QTest::newRow("a CP932 name in a UTF-8 folder")
        << QByteArray("メモ") << cp932Name << QStringLiteral("メモ") << QStringLiteral("日本.txt");
    QTest::newRow("a UTF-8 name in a CP932 folder")
        << QByteArray("\x83\x81\x83\x82") << QByteArray("日本.txt") << QStringLiteral("メモ")
        << QStringLiteral("日本.txt");
    // Neither UTF-8 nor CP932: as the system decodes it.
    QTest::newRow("neither") << QByteArray() << QByteArray("\x81.bin") << QString()
                             << QFile::decodeName(QByteArray("\x81.bin"));
  }
  void namesThatAreNotUtf8ShowAsCp932WhenTheyAreValidCp932() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, shownFolder);
    QFETCH(QString, shownName);
    TempFolder dir;
    std::string parent = dir.path();
    if (!folder.isEmpty()) {
      parent += '/' + folder.toStdString();
      QVERIFY(::mkdir(parent.c_str(), 0700) == 0);
    }
    const std::string path = parent + '/' + name.toStdString();
    WriteBytes(path, "abc");
    HitList hits = {{path, 0}};
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    model.AddPendingRows();
    QVERIFY(WaitForDetails(model));
    QCOMPARE(model.Text(0, ResultModel::NameColumn), shownName);
    const QString base = QString::fromStdString(dir.path()) + u'/';
    QCOMPARE(model.Text(0, ResultModel::PathColumn),
             base + (shownFolder.isEmpty() ? QString() : shownFolder + u'/') + shownName);
    // The path the actions get is still the file's own bytes.
    QCOMPARE(model.data(model.index(0, 0), ResultModel::PathRole).toByteArray(),
             QByteArray::fromStdString(path));
  }

  void sortsByEachColumnAndKeepsTheSelection() {
    TempFolder dir;
    struct File {
      const char* name;
      size_t size;
      time_t time;
    };
    const File files[] = {
        {"b.txt", 900, 1700000000}, {"a.txt", 1024, 1600000000}, {"c.txt", 5, 1800000000}};
    HitList hits;
    for (const File& f : files) {
      WriteBytes(dir / f.name, std::string(f.size, 'q'));
      SetTime(dir / f.name, f.time);
      hits.push_back({dir / f.name, 0});
    }
    hits.push_back({dir / "missing.txt", 0});
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.AddPendingRows();
    QPersistentModelIndex c(model.index(2, 0));

    // A sort asked for before the rows are read waits for them.
    QVERIFY(Sort(model, ResultModel::SizeColumn, true));
    // "1KB" after "900B"; the missing file has no size text and comes first.
    QCOMPARE(Column(model, ResultModel::SizeColumn),
             (QStringList{QString(), QStringLiteral("5B"), QStringLiteral("900B"),
                          QStringLiteral("1KB")}));
    QCOMPARE(c.row(), 1);
    QVERIFY(Sort(model, ResultModel::SizeColumn, false));
    QCOMPARE(Column(model, ResultModel::NameColumn),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                          QStringLiteral("存在しないファイル")}));
    QVERIFY(Sort(model, ResultModel::DateColumn, true));
    QCOMPARE(
        Column(model, ResultModel::NameColumn).mid(1),
        (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    QVERIFY(Sort(model, ResultModel::NameColumn, true));
    QCOMPARE(Column(model, ResultModel::NameColumn).first(), QStringLiteral("a.txt"));
    QCOMPARE(c.row(), 2);
    QVERIFY(!model.StartSort(ResultModel::PathColumn, true));
  }

  // During a run only the rows shown are read; a sort asked for then still gets every row.
  void aSortWhileOnlyShownRowsAreReadReadsThemAll() {
    TempFolder dir;
    HitList hits;
    for (const char* n : {"b.txt", "a.txt", "c.txt"}) {
      WriteBytes(dir / n, n);
      hits.push_back({dir / n, 0});
    }
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    model.ReadShownRowsOnly(true);
    model.AddPendingRows();
    Settle();
    QCOMPARE(model.Rows().DetailsReadCount(), size_t{0});  // no view shows them
    QVERIFY(Sort(model, ResultModel::NameColumn, true));
    QCOMPARE(
        Column(model, ResultModel::NameColumn),
        (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
  }

  // The list ticks only while something waits: during a run, with no row shown and nothing in
  // the reader's hands, its timer rests until a row is wanted, and rests again once that row is
  // in.
  void anIdleListDoesNotTick() {
    TempFolder dir;
    HitList hits;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
      WriteBytes(dir / n, n);
      hits.push_back({dir / n, 0});
    }
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    auto* tick = model.findChild<QTimer*>();  // the model's one timer
    QVERIFY(tick != nullptr);
    model.ReadShownRowsOnly(true);
    model.AddPendingRows();
    QVERIFY(QTest::qWaitFor([&] { return !tick->isActive(); }, 20000));
    QCOMPARE(model.Rows().DetailsReadCount(), size_t{0});
    model.data(model.index(1, ResultModel::NameColumn));  // a view shows row 1
    QVERIFY(tick->isActive());
    QVERIFY(QTest::qWaitFor(
        [&] { return model.Rows().DetailsReadCount() == 1 && !tick->isActive(); }, 20000));
    QCOMPARE(model.Text(1, ResultModel::SizeColumn), QStringLiteral("5B"));
  }

  void namesSortInJapaneseOrderNotByteOrder() {
    TempFolder dir;
    // By bytes "B" < "a" and katakana after hiragana; collated, letters ignore case and kana
    // sort together.
    const char* const names[] = {"B.txt", "a.txt", "か.txt", "カ.txt", "あ.txt"};
    HitList hits;
    for (const char* n : names) {
      WriteBytes(dir / n, "x");
      hits.push_back({dir / n, 0});
    }
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    model.AddPendingRows();
    QVERIFY(Sort(model, ResultModel::NameColumn, true));
    const QStringList sorted = Column(model, ResultModel::NameColumn);
    QCOMPARE(sorted.mid(0, 2), (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.txt")}));
    QCOMPARE(sorted.at(2), QStringLiteral("あ.txt"));
  }

  void aSortOverRowsThatChangedIsGivenUp() {
    TempFolder dir;
    HitList hits;
    for (int i = 0; i < 2000; ++i) hits.push_back({dir / ("n" + std::to_string(i)), 0});
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    model.AddPendingRows();
    QVERIFY(WaitForDetails(model));
    QSignalSpy finished(&model, &ResultModel::sortFinished);
    QVERIFY(model.StartSort(ResultModel::NameColumn, false));
    model.SetOffset(0, -1);  // the rows change under the running sort
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(1).toBool(), false);
    // The order stays as it was.
    QCOMPARE(model.data(model.index(0, 0), ResultModel::PathRole).toByteArray(),
             QByteArray((dir / "n0").c_str()));
  }

  // A row whose details are read again is told to the views: only that row while the rows are
  // in the order of the hit list, and wherever sorting or removals have put it.
  void aRowReadAgainIsToldWhereItIs() {
    TempFolder dir;
    HitList hits;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      WriteBytes(dir / name, std::string(size_t(i * 37), 'x'));
      hits.push_back({dir / name, 0});
    }
    struct Case {
      const char* what;
      std::function<bool(ResultModel&)> arrange;
      bool onlyThatRow;
    };
    const Case cases[] = {
        {"in list order", [](ResultModel&) { return true; }, true},
        {"sorted by size, largest first",
         [](ResultModel& m) { return Sort(m, ResultModel::SizeColumn, false); }, false},
        {"first rows removed",
         [](ResultModel& m) {
           m.RemoveRows({0, 1, 2});
           return true;
         },
         false},
    };
    for (const Case& c : cases) {
      HitList entries = hits;
      platform::FileTypeCache types;
      ResultModel model(entries, types);
      model.AddPendingRows();
      QVERIFY(WaitForDetails(model));
      QVERIFY2(c.arrange(model), c.what);
      QVERIFY(WaitForDetails(model));
      const QByteArray path = model.data(model.index(7, 0), ResultModel::PathRole).toByteArray();
      model.SetOffset(7, -1);
      QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
      QVERIFY(WaitForDetails(model));
      QVERIFY2(!changed.isEmpty(), c.what);
      const int first = changed.last().at(0).toModelIndex().row();
      const int last = changed.last().at(1).toModelIndex().row();
      QVERIFY2(first <= 7 && last >= 7, c.what);
      if (c.onlyThatRow) QVERIFY2(first == 7 && last == 7, c.what);
      QCOMPARE(model.data(model.index(7, 0), ResultModel::PathRole).toByteArray(), path);
    }
  }

  // The list repaints rows that arrive or change where it shows them, and nothing for rows below
  // them (a million rows arriving would otherwise repaint all it shows at every step).
  void theListRepaintsOnlyTheRowsItShows() {
    HitList hits;
    for (int i = 0; i < 300; ++i) hits.push_back({"/nowhere/f" + std::to_string(i), 0});
    platform::FileTypeCache types;
    ResultModel model(hits, types);
    ResultListView view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the rows keep their width
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(20);
    view.setModel(&model);
    view.resize(400, 240);
    PaintRecorder paints(view.viewport());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto rowRect = [&](int row) {
      return QRect(0, view.rowViewportPosition(row), view.viewport()->width(), 20);
    };
    auto addRows = [&](size_t n) {
      model.AddPendingRows(n);
      QVERIFY(WaitForDetails(model));
      Settle();
    };

    addRows(3);
    paints.painted = {};
    addRows(2);  // rows 3 and 4, shown
    QVERIFY(paints.painted.contains(rowRect(4)));
    QVERIFY(!paints.painted.intersects(rowRect(0)));

    addRows(30);  // fills what the list shows and more
    const int shown = view.rowAt(view.viewport()->height() - 1);
    QVERIFY(shown > 4 && shown < 30);
    paints.painted = {};
    addRows(200);              // all below what is shown
    model.SetOffset(100, -1);  // below too
    QVERIFY(WaitForDetails(model));
    Settle();
    QVERIFY2(paints.painted.isEmpty(), "rows below the shown ones repainted the list");

    model.SetOffset(2, -1);
    QVERIFY(WaitForDetails(model));
    Settle();
    QVERIFY(paints.painted.contains(rowRect(2)));
    QCOMPARE(model.Text(2, ResultModel::NameColumn), QStringLiteral("存在しないファイル"));
  }
};

}  // namespace corvela

QTEST_MAIN(corvela::ResultModelTest)
#include "ResultModelTest.moc"
