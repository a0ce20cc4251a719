// The result view's actions on its rows through a recording stand-in for the desktop, the
// removal of rows from the list, and opening another history from the "ファイル" menu.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/Paths.h"
#include "history/FileListUnit.h"
#include "history/HistoryFile.h"
#include "platform/ShellActions.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using testing_support::TempFolder;
using testing_support::WhenShown;
using namespace Qt::StringLiterals;

namespace {

// Upper bound for the waits below. Each wait ends as soon as its condition holds, so the full 30
// seconds pass only when a check is about to fail.
constexpr int kWaitMs = 30000;

// Stands in for the desktop by noting each request instead of carrying it out. Single-file actions
// share one list, so their order across different actions can be compared. Copies are kept apart
// because one copy takes a whole list of paths.
struct RecordingShell : platform::ShellActions {
  std::vector<std::pair<std::string, std::string>> calls;  // action, path
  std::vector<std::vector<std::string>> copies;
  void Open(QWidget*, const std::string& path) override { calls.emplace_back("open", path); }
  void ChooseProgram(QWidget*, const std::string& path) override {
    calls.emplace_back("choose", path);
  }
  void ShowInFolder(QWidget*, const std::string& path) override {
    calls.emplace_back("folder", path);
  }
  void ShowProperties(QWidget*, const std::string& path) override {
    calls.emplace_back("properties", path);
  }
  void CopyFiles(const std::vector<std::string>& paths) override { copies.push_back(paths); }
};

}  // namespace

// Every test builds its own TViewDlg from services_, which holds a raw pointer to shell_. The view
// is a local of the test and so is gone before cleanup() runs, while shell_ lives as long as the
// test object.
class RowActionsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  RecordingShell shell_;
  ViewServices services_;

  // A history of `count` files f0.txt, f1.txt, ... named `name`.
  std::string History(const std::string& file, const std::string& name, int count) {
    HistoryRecord record;
    record.name = name;
    // The name doubles as the only content, which is why later checks compare ShownContent() with
    // the history's name.
    record.contents = {name};
    for (int i = 0; i < count; ++i) {
      // Offsets grow by 100 per row, so a row can be told by its offset as well as its path: row 2
      // is f2.txt at 200. Only the paths are recorded; the files themselves are not created here.
      record.hits.push_back({*tree_ / ("f" + std::to_string(i) + ".txt"), i * 100});
    }
    const std::string path = *tree_ / file;
    // A failed write is reported as an empty path.
    if (!WriteHistoryFile(path, record).ok()) return {};
    return path;
  }

  // Opens a history and runs the event loop until the view is no longer busy. False means that the
  // history was refused or that loading outlasted kWaitMs, so callers wrap it in QVERIFY.
  bool Load(TViewDlg& view, const std::string& path) {
    if (!view.OpenHistory(path, true)) return false;
    view.StartLoading();
    return QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs);
  }

  // Replaces the selection with the given rows. They are added one by one in the order given, so
  // {3, 0, 1} is also selected in that order, and the current row is not moved.
  void Select(TViewDlg& view, std::initializer_list<int> rows) {
    Parts(view).ListView1->clearSelection();
    for (int r : rows) {
      Parts(view).ListView1->selectionModel()->select(
          Parts(view).Model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    harness_->UseFolders(*sandbox_);
    tree_ = std::make_unique<TempFolder>();
    // Emptied by assignment, so the object keeps its address while the calls of the previous test
    // are dropped.
    shell_ = RecordingShell{};
    // Starting from a blank value also drops handlers set by an earlier test. Those capture that
    // test's locals by reference and must not be called after it ends.
    services_ = ViewServices{};
    services_.shell = &shell_;
    services_.now = [] { return std::time_t(1765000000); };
  }
  void cleanup() {
    // The harness was given the sandbox's folders, so it goes first.
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
  }

  void theMenuOffersTheRowsActionsOnlyForSelectedRows() {
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(Load(view, History("h.txd", "abc", 3)));
    QStringList captions;
    for (QAction* a : Parts(view).PopupMenu1->actions())
      captions << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(captions, (QStringList{u"開く(&O)"_s, u"開くアプリケーションを選択"_s, u"-"_s,
                                    u"フォルダを開く(&F)"_s, u"コピー(&C)"_s, u"-"_s, u"削除(&D)"_s,
                                    u"-"_s, u"プロパティ(&R)"_s}));
    QCOMPARE(Parts(view).Delete1->statusTip(), QStringLiteral("リストを削除する"));

    Parts(view).ListView1->clearSelection();
    ViewParts::Open(Parts(view).PopupMenu1);
    for (QAction* a : Parts(view).PopupMenu1->actions())
      QVERIFY(a->isSeparator() || !a->isVisible());
    // With a row selected even the separators must be visible, whereas the check without a
    // selection skips them.
    Select(view, {1});
    ViewParts::Open(Parts(view).PopupMenu1);
    for (QAction* a : Parts(view).PopupMenu1->actions()) QVERIFY(a->isVisible());
    QVERIFY(Parts(view).Delete1->isEnabled());

    // While rows are loading the list may not change.
    QVERIFY(view.OpenHistory(History("big.txd", "big", 20000), true));
    // The 20000 rows keep the view busy long enough for the menu to be examined in the middle of
    // loading.
    view.StartLoading();
    ViewParts::Open(Parts(view).PopupMenu1);
    QVERIFY(!Parts(view).Delete1->isEnabled());
    // Triggering the entry while it is disabled must leave the list unmodified.
    Parts(view).Delete1->trigger();
    QVERIFY(!view.Modified());
    // Loading is allowed to finish before the view is destroyed at the end of the test.
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
  }

  void eachActionGetsTheFirstSelectedRowsFile_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("expected");
    // The focus (the current row) plays no part: the first selected row in list order counts.
    QTest::newRow("focus on the last of two") << QList<int>{2, 3} << 3 << 2;
    QTest::newRow("focus outside the selection") << QList<int>{1, 3} << 0 << 1;
    QTest::newRow("selected downwards from the focus") << QList<int>{3, 0} << 3 << 0;
    QTest::newRow("one row") << QList<int>{3} << 3 << 3;
  }
  void eachActionGetsTheFirstSelectedRowsFile() {
    QFETCH(QList<int>, selected);
    QFETCH(int, focused);
    QFETCH(int, expected);
    std::vector<std::pair<std::string, int64_t>> binary;  // path, offset
    // Records the path and offset only; the bool reference is left untouched.
    services_.binaryView = [&binary](QWidget*, const std::string& path, int64_t offset, bool&) {
      binary.emplace_back(path, offset);
    };
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(Load(view, History("h.txd", "abc", 4)));
    Parts(view).ListView1->clearSelection();
    for (int r : selected) {
      Parts(view).ListView1->selectionModel()->select(
          Parts(view).Model().index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the current row without changing the selection, so the two can differ as the
    // data row demands.
    Parts(view).ListView1->selectionModel()->setCurrentIndex(Parts(view).Model().index(focused, 0),
                                                             QItemSelectionModel::NoUpdate);
    const std::string file = *tree_ / ("f" + std::to_string(expected) + ".txt");
    Parts(view).Open1->trigger();
    Parts(view).N9->trigger();
    Parts(view).N3->trigger();
    Parts(view).Property1->trigger();
    // The signal carries the focused row, yet the first selected one must open: with rows 1 and 3
    // selected and the focus on 0, the file is f1.txt.
    emit Parts(view).ListView1->doubleClicked(Parts(view).ListView1->currentIndex());
    Parts(view).N1->trigger();
    using Calls = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(shell_.calls, (Calls{{"open", file},
                                  {"choose", file},
                                  {"folder", file},
                                  {"properties", file},
                                  {"open", file}}));
    // The view opens at the row's hit.
    QCOMPARE(binary, (std::vector<std::pair<std::string, int64_t>>{{file, expected * 100}}));

    // Without a selected row nothing is asked of the desktop.
    Parts(view).ListView1->clearSelection();
    Parts(view).Open1->trigger();
    Parts(view).Property1->trigger();
    Parts(view).N1->trigger();
    // The lists still hold the entries from above, so unchanged sizes show that nothing was added.
    QCOMPARE(shell_.calls.size(), size_t(5));
    QCOMPARE(binary.size(), size_t(1));
  }

  void thePopUpMenusHintsReachTheStatusPanel() {
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(Load(view, History("h.txd", "abc", 3)));
    Select(view, {1});
    ViewParts::Open(Parts(view).PopupMenu1);
    // popup() returns at once, unlike exec(), so the test can go on to move the mouse over the
    // open menu.
    Parts(view).PopupMenu1->popup(view.mapToGlobal(QPoint(40, 80)));
    QVERIFY(QTest::qWaitForWindowExposed(Parts(view).PopupMenu1));
    for (QAction* item : {Parts(view).Open1, Parts(view).Delete1}) {
      QTest::mouseMove(Parts(view).PopupMenu1,
                       Parts(view).PopupMenu1->actionGeometry(item).center());
      // The panel puts a blank before the hint. The text is polled because the mouse move takes
      // effect through the event loop.
      QTRY_COMPARE_WITH_TIMEOUT(Parts(view).Panel1->text(), u' ' + item->statusTip(), kWaitMs);
    }
    Parts(view).PopupMenu1->hide();
  }

  void copyTakesTheSelectedFilesInListOrder() {
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(Load(view, History("h.txd", "abc", 5)));
    // Selected out of order on purpose: the copy must still list f0, f1, f3.
    Select(view, {3, 0, 1});
    Parts(view).Copy1->trigger();
    // Ctrl+C in the list does the same without the menu.
    Parts(view).ListView1->setFocus();
    QTest::keyClick(Parts(view).ListView1, Qt::Key_C, Qt::ControlModifier);
    const std::vector<std::string> expected{*tree_ / "f0.txt", *tree_ / "f1.txt",
                                            *tree_ / "f3.txt"};
    // Two equal entries, one from the menu action and one from the key.
    QCOMPARE(shell_.copies, (std::vector<std::vector<std::string>>{expected, expected}));
  }

  void removingRowsLeavesTheFilesAndTheHitList() {
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(Load(view, History("h.txd", "abc", 5)));
    Select(view, {1, 3});
    Parts(view).Delete1->trigger();
    QCOMPARE(Parts(view).Model().rowCount(), 3);
    QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("3/3件"));
    QVERIFY(view.Modified());
    // Removal touches only the shown list: the session keeps its five hits while the model drops
    // to three.
    QCOMPARE(harness_->session.Hits.size(), size_t(5));
    // Without rows 1 and 3 the list is f0, f2, f4, so f2 moves up to index 1.
    QCOMPARE(Parts(view).Model().EntryAt(1).path, *tree_ / "f2.txt");
  }

  void anotherHistoryOpensAfterTheSaveQuestion() {
    int managerCalls = 0;
    std::string chosen;
    // Plays the manager dialog. An empty `chosen` counts as cancelled; since it is captured by
    // reference, filling it later makes the next call open that history.
    services_.historyManager = [&](TViewDlg& view) {
      ++managerCalls;
      return !chosen.empty() && view.OpenHistory(chosen, false);
    };
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    QVERIFY(Parts(view).Open2->isEnabled());
    QVERIFY(Load(view, History("first.txd", "first", 5)));
    // Removing a row marks the view as changed, which is what brings up the save question.
    Select(view, {0});
    Parts(view).Delete1->trigger();

    // Cancelled: the view stays as it was, after the question about the changed rows.
    harness_->messages.answers = {platform::MessageAnswer::No};
    Parts(view).Open2->trigger();
    QCOMPARE(managerCalls, 1);
    QCOMPARE(harness_->messages.entries.size(), size_t(1));
    QCOMPARE(harness_->messages.entries[0].text,
             QStringLiteral("履歴名 [ first ]\n変更した検索内容を保存しますか？"));
    // Four rows are the five loaded less the one removed; declining to save did not bring it back.
    QCOMPARE(Parts(view).Model().rowCount(), 4);

    chosen = History("second.txd", "second", 2);
    // The cancelled attempt left the view changed, so an answer is supplied again for the second
    // opening.
    harness_->messages.answers = {platform::MessageAnswer::No};
    Parts(view).Open2->trigger();
    QCOMPARE(managerCalls, 2);
    // Loading is already under way here without a call to StartLoading(), unlike in Load().
    QVERIFY(view.Busy());
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QCOMPARE(Parts(view).Model().rowCount(), 2);
    QCOMPARE(view.ShownContent(), QStringLiteral("second"));
    QVERIFY(!view.Modified());
    QVERIFY(!harness_->session.FreshResults);
    QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("2/2件"));

    // While rows load, the menu item does nothing.
    QVERIFY(view.OpenHistory(History("big.txd", "big", 20000), true));
    view.StartLoading();
    QVERIFY(!Parts(view).Open2->isEnabled());
    Parts(view).Open2->trigger();
    QCOMPARE(managerCalls, 2);
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    QVERIFY(Parts(view).Open2->isEnabled());
  }

  void theManagerOpensAHistoryOfTheUsersFolder() {
    services_.historyManager = HistoryManagerFor(harness_->Context());
    // The folder has to exist before files can be renamed into it.
    QVERIFY(QDir().mkpath(QString::fromStdString(harness_->session.Folders.HistoryFolder)));
    const std::string first = History("first.txd", "first", 2);
    const std::string second = History("second.txd", "second", 3);
    for (const std::string& path : {first, second}) {
      // The folder and the file name are joined without a separator, so HistoryFolder must end
      // with one.
      QCOMPARE(std::rename(path.c_str(),
                           (harness_->session.Folders.HistoryFolder + LastComponent(path)).c_str()),
               0);
    }
    TViewDlg view(harness_->Context(), false, services_);
    view.show();
    // Registered before the trigger, because the dialog is handled while trigger() is still
    // running.
    WhenShown<TFileListDlg>([](TFileListDlg& manager) {
      QCOMPARE(manager.RowCount(), 2);
      manager.ListView1->topLevelItem(1)->setSelected(true);
      manager.OKBtn->click();
    });
    Parts(view).Open2->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !view.Busy(); }, kWaitMs));
    // The histories differ in length, two rows against three, so the count alone tells which one
    // was opened.
    QCOMPARE(Parts(view).Model().rowCount(), 3);
    QCOMPARE(view.ShownContent(), QStringLiteral("second"));
    QCOMPARE(Parts(view).StaticText2->text(), QStringLiteral("second"));

    // Cancelled: the rows stay.
    WhenShown<TFileListDlg>([](TFileListDlg& manager) { manager.CancelBtn->click(); });
    Parts(view).Open2->trigger();
    QCOMPARE(Parts(view).Model().rowCount(), 3);
    QVERIFY(!view.Busy());
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::RowActionsTest)

#include "RowActionsTest.moc"
