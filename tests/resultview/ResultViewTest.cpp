// The result view of a search: the view as the run fills it, stop, sorting, the display of byte
// lists, closing with the save question, a history loading; over a window context, with the
// searches started through the Start steps (the main window's buttons: tests/mainwindow).
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "controls/ColorProgressBar.h"
#include "engine/Paths.h"
#include "history/HistoryFile.h"
#include "poweroff/ExitUnit.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "resultview/ViewWaits.h"
#include "searchwindows/GoThreadUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"
#include "support/TestStartHost.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;

namespace {

// An upper bound in milliseconds. The waits return as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 30000;

}  // namespace

class ResultViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  // A test that changes these after init has to call Install again for the form to use them.
  SearchServices services_;
  int powerOffs_ = 0;

  Session& State() { return harness_->session; }

  void Install() {
    services_.view.now = [] { return std::time_t(1765000000); };
    services_.powerOffAfterSearch = [this](Session&) { ++powerOffs_; };
  }

  void Search(const QString& content) {
    State().ContentText = content.toStdString();
    SpeedButton3Click(FolderHost(harness_->Context(), tree_->path()), services_);
  }

  std::vector<std::string> HistoryFiles() {
    return ListHistoryFiles(State().Folders.HistoryFolder);
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    harness_->UseFolders(*sandbox_);
    // As a main window on a fresh settings file has it: "文字コード自動" ticked.
    State().Boxes.textForms = kAllTextForms;
    tree_ = MakeNeedleTree();
    services_ = SearchServices{};
    powerOffs_ = 0;
    Install();
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
  }

  void theSaveQuestionWritesTheRowsInListOrder() {
    harness_->messages.answers = {platform::MessageAnswer::Yes};
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      // Sorted by name, descending or ascending as the column's word says: the file keeps
      // whatever order the list shows.
      Parts(view).ClickColumn(ResultModel::NameColumn);
      QVERIFY(QTest::qWaitFor([&] { return !Parts(view).Model().Sorting(); }, kWaitMs));
    });
    const bool ascending = TViewDlg::NextSortAscending(ResultModel::NameColumn);
    Search(QStringLiteral("needle"));
    const std::vector<std::string> files = HistoryFiles();
    QCOMPARE(files.size(), size_t(1));
    std::tm local{};
    const std::time_t now = services_.view.now();
    localtime_r(&now, &local);
    QCOMPARE(files[0], NewHistoryFileName(local));
    const std::string saved = JoinPath(State().Folders.HistoryFolder, files[0]);
    const Result<std::optional<HistoryRecord>> read = ReadHistoryFile(saved);
    QVERIFY(read && read->has_value());
    const HistoryRecord& record = **read;
    QCOMPARE(record.name, std::string("needle"));
    QCOMPARE(record.contents, std::vector<std::string>{"needle"});
    QCOMPARE(record.hits.size(), size_t(2));
    // The sort was the first of this column in the program (ascending) or a later one.
    const std::string first = record.hits[0].path;
    QCOMPARE(first.ends_with("/a.txt"), ascending);
    QCOMPARE(State().LastSavedPath, saved);
  }

  void theStopButtonEndsTheRunAndKeepsWhatWasFound() {
    // A run whose scanner finds the first two files at once and then waits for the stop.
    std::atomic<int> scanned{0};
    auto factory = [&scanned]() -> ScanFunction {
      return [&scanned](const WalkedFile&, const std::atomic<bool>& stop) -> ScanOutcome {
        if (scanned++ < 2) return {0};
        // Bounded, so that a stop that never comes fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
      };
    };
    SearchRoots roots;
    roots.currentFolder = tree_->path();
    TViewDlg view(harness_->Context(), true, services_.view);
    view.SetSearchRun(
        [&] {
          RunOptions one;
          one.threads = 1;
          return std::make_unique<SearchRun>(SearchOptions{}, roots, factory, one);
        },
        4);
    view.show();
    QVERIFY(QTest::qWaitFor([&] { return Parts(view).Model().rowCount() == 2; }, kWaitMs));
    QVERIFY(view.RunActive());
    QVERIFY(!Parts(view).SpeedButton1->isHidden());
    QVERIFY(!Parts(view).SearchMenu->isEnabled());
    QVERIFY(view.Busy());
    QTest::mouseClick(Parts(view).SpeedButton1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QVERIFY(!view.RunActive());
    QCOMPARE(Parts(view).Model().rowCount(), 2);
    QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("4/2件"));
    QCOMPARE(harness_->sound.beeps, 1);
    QVERIFY(Parts(view).SearchMenu->isEnabled());
  }

  // A file that cannot be read for lack of memory ends the run; the window says why and keeps
  // what was found before it.
  void aRunWithoutMemoryEndsWithTheSystemsText() {
    std::atomic<int> scanned{0};
    auto factory = [&scanned]() -> ScanFunction {
      return [&scanned](const WalkedFile&, const std::atomic<bool>&) -> ScanOutcome {
        if (scanned++ == 0) return {0};
        return {std::nullopt, ENOMEM};
      };
    };
    SearchRoots roots;
    roots.currentFolder = tree_->path();
    TViewDlg view(harness_->Context(), true, services_.view);
    view.SetSearchRun(
        [&] {
          RunOptions one;
          one.threads = 1;
          return std::make_unique<SearchRun>(SearchOptions{}, roots, factory, one);
        },
        4);
    view.show();
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOMEM));
    auto told = [&] {
      const auto& boxes = harness_->messages.entries;
      return std::any_of(boxes.begin(), boxes.end(),
                         [&](const auto& box) { return box.text.contains(reason); });
    };
    QVERIFY(QTest::qWaitFor(told, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QVERIFY(!view.RunActive());
    QCOMPARE(Parts(view).Model().rowCount(), 1);
  }

  void closingDuringARunStopsItAndWaits() {
    std::atomic<bool> scanning{false};
    auto factory = [&scanning]() -> ScanFunction {
      return [&scanning](const WalkedFile&, const std::atomic<bool>& stop) -> ScanOutcome {
        scanning = true;
        // Bounded, so that a stop that never comes fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {0};  // found as it stops: kept
      };
    };
    SearchRoots roots;
    roots.currentFolder = tree_->path();
    State().FreshResults = true;
    TViewDlg view(harness_->Context(), true, services_.view);
    view.SetSearchRun(
        [&] {
          RunOptions one;
          one.threads = 1;
          return std::make_unique<SearchRun>(SearchOptions{}, roots, factory, one);
        },
        4);
    view.show();
    // Closed while a file is being scanned, not before the walk has reached one.
    QVERIFY(QTest::qWaitFor([&] { return scanning.load(); }, kWaitMs));
    view.close();
    QVERIFY(!view.isVisible());
    QVERIFY(!view.RunActive());
    // The hit found while stopping is kept, and the save question was asked about it.
    QCOMPARE(State().Hits.size(), size_t(1));
    QCOMPARE(harness_->messages.entries.back().title, QStringLiteral("保存確認"));
  }

  // Hits come faster than the window takes them: every one becomes a row, in the order found,
  // whether the view waits for the end or is closed while rows are still on their way.
  void aFastRunsHitsAllBecomeRowsInOrder() {
    constexpr size_t kFiles = 30000;
    std::vector<std::string> files;
    for (size_t i = 0; i < kFiles; ++i)
      files.push_back(tree_->path() + "/gone-" + std::to_string(i));
    auto factory = []() -> ScanFunction {
      return [](const WalkedFile&, const std::atomic<bool>&) { return ScanOutcome{7, 0}; };
    };
    auto makeRun = [&] {
      SearchRoots roots;
      roots.files.emplace(files);
      RunOptions two;
      two.threads = 2;
      return std::make_unique<SearchRun>(SearchOptions{}, std::move(roots), factory, two);
    };
    for (const bool closeAtOnce : {false, true}) {
      State().Hits.clear();
      TViewDlg view(harness_->Context(), true, services_.view);
      view.SetSearchRun(makeRun, kFiles);
      view.show();
      if (closeAtOnce) {
        QVERIFY(QTest::qWaitFor([&] { return Parts(view).Model().rowCount() > 0; }, kWaitMs));
        view.close();
      } else {
        // The view beeps once the run has ended and every row is shown.
        const int beeps = harness_->sound.beeps;
        QVERIFY(QTest::qWaitFor([&] { return harness_->sound.beeps > beeps; }, kWaitMs));
        QCOMPARE(Parts(view).Model().rowCount(), int(kFiles));
      }
      const HitList& hits = State().Hits;
      QCOMPARE(size_t(Parts(view).Model().rowCount()), hits.size());
      QVERIFY(closeAtOnce || hits.size() == kFiles);
      for (size_t i = 0; i < hits.size(); ++i) {
        QCOMPARE(hits[i].path, files[i]);
        QCOMPARE(Parts(view).Model().Rows().EntryAt(i).path, files[i]);
      }
    }
  }

  void sortsBySizeTwiceAndByName() {
    WriteBytes(*tree_ / "big.txt", std::string(5000, '.') + "needle");
    WriteBytes(*tree_ / "mid.txt", std::string(900, '.') + "needle");
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      auto sizes = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) out << model.Text(r, ResultModel::SizeColumn);
        return out;
      };
      const QStringList ascending{QStringLiteral("20B"), QStringLiteral("906B"),
                                  QStringLiteral("3KB"), QStringLiteral("5KB")};
      QStringList descending = ascending;
      std::reverse(descending.begin(), descending.end());
      for (int click = 0; click < 2; ++click) {
        const bool up = TViewDlg::NextSortAscending(ResultModel::SizeColumn);
        Parts(view).ClickColumn(ResultModel::SizeColumn);
        QVERIFY(QTest::qWaitFor([&] { return !model.Sorting(); }, kWaitMs));
        QCOMPARE(sizes(), up ? ascending : descending);
        QCOMPARE(TViewDlg::NextSortAscending(ResultModel::SizeColumn), !up);
      }
      const bool up = TViewDlg::NextSortAscending(ResultModel::NameColumn);
      Parts(view).ClickColumn(ResultModel::NameColumn);
      QVERIFY(QTest::qWaitFor([&] { return !model.Sorting(); }, kWaitMs));
      QStringList names{QStringLiteral("a.txt"), QStringLiteral("big.txt"), QStringLiteral("c.txt"),
                        QStringLiteral("mid.txt")};
      if (!up) std::reverse(names.begin(), names.end());
      QCOMPARE(RowNames(model), names);
      // "パス" is not sortable: a click changes nothing.
      Parts(view).ClickColumn(ResultModel::PathColumn);
      QVERIFY(!model.Sorting());
      QCOMPARE(RowNames(model), names);
      checked = true;
    });
    Search(QStringLiteral("needle"));
    QVERIFY(checked);
  }

  void aByteListShowsItsBytesInEitherDisplay() {
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      QCOMPARE(model.rowCount(), 1);
      QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("64,26,F5,00,7A,7A"));
      QVERIFY(Parts(view).OptionMenu1->isChecked());
      const int shown = harness_->settingsShown;
      Parts(view).OptionMenu2->trigger();
      QCOMPARE(State().Display.byteDisplay, 1);
      QCOMPARE(harness_->settingsShown, shown + 1);  // the main window's choice follows
      QVERIFY(Settled(view));
      QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("d&..zz"));
      checked = true;
    });
    Search(QStringLiteral(",100,38,0xF5"));
    QVERIFY(checked);
  }

  // The designed widths hold their texts in ＭＳ Ｐゴシック; in the fonts a Linux desktop has they
  // are sized from the font itself.
  void theCountAndTheDateAreShownWholeInTheFontInUse_data() {
    QTest::addColumn<QString>("count");
    QTest::newRow("a tree of /usr") << QStringLiteral("153760/151217件");
    QTest::newRow("seven digits") << QStringLiteral("1234567/1234567件");
    QTest::newRow("none") << QStringLiteral("0/0件");
  }
  void theCountAndTheDateAreShownWholeInTheFontInUse() {
    QFETCH(QString, count);
    HistoryRecord record;
    record.name = "needle";
    record.hits.push_back({*tree_ / "a.txt", 5});
    const std::string path = *tree_ / "one.txd";
    QVERIFY(WriteHistoryFile(path, record).ok());
    TViewDlg view(harness_->Context(), false, services_.view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.size(), QSize(902, 538));
    QVERIFY(view.OpenHistory(path, true));
    view.StartLoading();
    QVERIFY(Settled(view));

    ShowCountText(*Parts(view).StaticText3, count);
    QCOMPARE(Parts(view).StaticText3->text(), count);
    QVERIFY2(Parts(view).StaticText3->contentsRect().width() >=
                 Parts(view).StaticText3->fontMetrics().horizontalAdvance(count),
             qPrintable(QString::number(Parts(view).StaticText3->width())));

    QHeaderView* header = Parts(view).ListView1->horizontalHeader();
    const QString date = Parts(view).Model().Text(0, ResultModel::DateColumn);
    QCOMPARE(date.size(), 16);  // yyyy/mm/dd hh:nn
    QVERIFY2(header->sectionSize(ResultModel::DateColumn) >
                 Parts(view).ListView1->fontMetrics().horizontalAdvance(date),
             qPrintable(QString::number(header->sectionSize(ResultModel::DateColumn))));
    // At its largest the date column still holds it.
    header->resizeSection(ResultModel::DateColumn, 1000);
    QVERIFY(header->sectionSize(ResultModel::DateColumn) < 1000);
    QVERIFY(header->sectionSize(ResultModel::DateColumn) >
            Parts(view).ListView1->fontMetrics().horizontalAdvance(date));

    // The described six columns, in their order; one search's encoding is not shown.
    QStringList shown;
    for (int visual = 0; visual < header->count(); ++visual) {
      const int c = header->logicalIndex(visual);
      if (!header->isSectionHidden(c))
        shown << Parts(view).Model().headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("ファイル名"), QStringLiteral("内容"),
                                 QStringLiteral("種類"), QStringLiteral("サイズ"),
                                 QStringLiteral("更新日"), QStringLiteral("パス")}));

    // The content column fills the rest, and keeps its minimum when another grows past it.
    auto widths = [&] {
      int sum = 0;
      for (int c = 0; c < header->count(); ++c) {
        if (!header->isSectionHidden(c)) sum += header->sectionSize(c);
      }
      return sum;
    };
    QCOMPARE(widths(), Parts(view).ListView1->viewport()->width());
    QCOMPARE(Parts(view).ListView1->horizontalScrollBar()->maximum(),
             0);  // nothing beyond the list
    header->resizeSection(ResultModel::NameColumn, view.width());
    QCOMPARE(header->sectionSize(ResultModel::ContentColumn), 50);
    header->resizeSection(ResultModel::NameColumn, 100);
    QVERIFY(header->sectionSize(ResultModel::ContentColumn) > 50);
    QCOMPARE(widths(), Parts(view).ListView1->viewport()->width());
    // The window made as small as it goes, the name column as designed: the rest, or at least 50.
    header->resizeSection(ResultModel::NameColumn, 250);
    view.resize(view.minimumSize());
    QTRY_VERIFY_WITH_TIMEOUT(Parts(view).ListView1->viewport()->width() < 700, kWaitMs);
    QCOMPARE(header->sectionSize(ResultModel::ContentColumn),
             std::max(50, Parts(view).ListView1->viewport()->width() -
                              (widths() - header->sectionSize(ResultModel::ContentColumn))));
  }

  // A history sets the four boxes it keeps; the close gives them back as they were when the view
  // opened, and leaves what other windows changed meanwhile.
  void theBoxesAHistorySetsAreGivenBackAtTheClose() {
    OptionBoxes before;
    before.caseSensitive = true;
    before.distinguishWidthKana = false;
    before.skipLineBreaks = true;
    before.commaIsText = false;
    State().Boxes = before;
    HistoryRecord record;
    record.name = "needle";
    record.optionBits = 2 | 8;  // widths told apart, the comma as text; the others off
    record.hits.push_back({*tree_ / "a.txt", 5});
    const std::string path = *tree_ / "boxes.txd";
    QVERIFY(WriteHistoryFile(path, record).ok());
    {
      TViewDlg view(harness_->Context(), false, services_.view);
      view.show();
      QVERIFY(view.OpenHistory(path, false));
      QCOMPARE(OptionBitsOf(State().Boxes), 2 | 8);
      State().Boxes.optionsOn = true;  // as the binary view's menu does
      State().Boxes.includeHidden = true;
      view.close();
    }
    QCOMPARE(OptionBitsOf(State().Boxes), OptionBitsOf(before));
    QVERIFY(State().Boxes.optionsOn && State().Boxes.includeHidden);
  }

  void aHistoryLoadsWithAMovingBarAndTheStopButtonEndsIt() {
    HistoryRecord record;
    record.name = "many";
    for (int i = 0; i < 20000; ++i) {
      record.hits.push_back({tree_->path() + "/x/f" + std::to_string(i) + ".txt", i});
    }
    const std::string path = *tree_ / "many.txd";
    QVERIFY(WriteHistoryFile(path, record).ok());

    TViewDlg view(harness_->Context(), false, services_.view);
    view.show();
    QVERIFY(view.OpenHistory(path, true));
    const int repaints = Parts(view).ColorProgressBar1->RepaintRequests();
    view.StartLoading();
    QCOMPARE(Parts(view).ColorProgressBar1->Max(), 20000u);
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QCOMPARE(Parts(view).Model().rowCount(), 20000);
    QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("20000/20000件"));
    QVERIFY(Parts(view).ColorProgressBar1->RepaintRequests() > repaints + 1);  // it moved
    QCOMPARE(Parts(view).ColorProgressBar1->Position(), 0u);

    // Loaded again and stopped before the first rows: the count shows entries / rows.
    QVERIFY(view.OpenHistory(path, false));
    view.StartLoading();
    Parts(view).SpeedButton1->click();
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QCOMPARE(Parts(view).Model().rowCount(), 0);
    QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("20000/0件"));
    QVERIFY(!view.OpenHistory(*tree_ / "no such.txd", false));
  }

  void everyControlHasAnAccessibleName() {
    TViewDlg view(harness_->Context(), true, services_.view);
    view.show();
    for (QWidget* w : view.findChildren<QWidget*>()) {
      // The list's and the menu bar's own parts are Qt's.
      if (Parts(view).ListView1->isAncestorOf(w) || Parts(view).MainMenu->isAncestorOf(w)) continue;
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                           qobject_cast<QAbstractItemView*>(w) ||
                           qobject_cast<TColorProgressBar*>(w);
      if (!control) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      QVERIFY(a != nullptr);
      QVERIFY2(!a->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
    }
    // The list reads its header and cells.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Parts(view).ListView1);
    QVERIFY(list->tableInterface() != nullptr);
    QCOMPARE(list->tableInterface()->columnCount(), ResultModel::kColumnCount);
  }
};

}  // namespace corvela::testing_support

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it has to be
// included in the same file, after the class.
CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::ResultViewTest)
#include "ResultViewTest.moc"
