// The preview pane in the result view: a selected row's hits in files of three encodings, F3 and
// Shift+F3 through the hits and across rows, Enter opening the binary view at a hit, the menu
// item remembered in the settings, and a narrowing search moving the pane to the new content.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableView>

#include "engine/Cp932.h"
#include "engine/SystemCodec.h"
#include "history/HistoryFile.h"
#include "resultview/PreviewModel.h"
#include "resultview/PreviewPane.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using namespace Qt::StringLiterals;

namespace {

// Each file holds 日本語 on its second and fourth lines, in its own encoding.
const char* const kLines = "一行目\n日本語の行その1\n間の行\n日本語の行その2\n最後の行\n";

struct TreeFile {
  const char* name;
  const char* codec;
};
const TreeFile kFiles[] = {
    {"sjis.txt", "CP932"},
    {"utf8.txt", "UTF-8"},
    {"utf16.txt", "UTF-16LE"},
};

// Where 日本語's n-th hit (0 or 1) lies in the file in `codec`.
int64_t HitOffset(const char* codec, int n) {
  const std::string text = kLines;
  const size_t at = n == 0 ? text.find("日本語") : text.rfind("日本語");
  return int64_t(Recode(text.substr(0, at), codec, "UTF-8")->size());
}

bool PaneRead(PreviewPane& pane, size_t hits) {
  return QTest::qWaitFor([&] { return !pane.Reading() && pane.Model().HitCount() == hits; },
                         kModalWaitMs);
}

int SelectedRowOf(TViewDlg& view) {
  const QModelIndexList rows = Parts(view).ListView1->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

}  // namespace

class PreviewViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  ViewServices services_;
  std::vector<std::pair<std::string, int64_t>> binary_;  // path, offset

  std::string PathOf(const TreeFile& f) { return *tree_ / f.name; }

  std::unique_ptr<TViewDlg> OpenView() {
    HistoryRecord record;
    record.name = *Utf8ToCp932("日本語");
    record.contents = {record.name};
    record.textForms = kAllTextForms;  // searched with "文字コード自動"
    for (const TreeFile& f : kFiles) record.hits.push_back({PathOf(f), HitOffset(f.codec, 0)});
    const std::string history = *tree_ / "h.txd";
    [&] { QVERIFY(WriteHistoryFile(history, record).ok()); }();
    auto view = std::make_unique<TViewDlg>(harness_->Context(), false, services_);
    view->show();
    QApplication::setActiveWindow(view.get());
    [&] {
      QVERIFY(QTest::qWaitForWindowActive(view.get()));
      QVERIFY(view->OpenHistory(history, false));
      view->StartLoading();
      QVERIFY(QTest::qWaitFor([&] { return !view->Busy(); }, kModalWaitMs));
      QCOMPARE(Parts(*view).Model().rowCount(), 3);
    }();
    return view;
  }

  void Select(TViewDlg& view, int row) {
    Parts(view).ListView1->selectionModel()->setCurrentIndex(
        Parts(view).Model().index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  void Key(TViewDlg& view, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Parts(view).ListView1, Qt::Key_F3, modifiers);
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    harness_->UseFolders(*sandbox_);
    harness_->session.Boxes.textForms = kAllTextForms;
    tree_ = std::make_unique<TempFolder>();
    for (const TreeFile& f : kFiles) WriteBytes(PathOf(f), *Recode(kLines, f.codec, "UTF-8"));
    binary_.clear();
    services_ = ViewServices{};
    services_.now = [] { return std::time_t(1765000000); };
    services_.binaryView = [this](QWidget*, const std::string& path, int64_t offset, bool&) {
      binary_.emplace_back(path, offset);
    };
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
  }

  void aSelectedRowShowsEveryHitAndF3StepsAcrossRowsToTheBinaryView() {
    harness_->session.Display.previewPane = true;
    auto view = OpenView();
    PreviewPane& pane = *Parts(*view).Preview;
    QVERIFY(pane.isVisible());
    // Every file's hits read in its own encoding, each line with the hit marked.
    for (int row = 0; row < 3; ++row) {
      Select(*view, row);
      QVERIFY(PaneRead(pane, 2));
      PreviewModel& lines = pane.Model();
      for (size_t i = 0; i < 2; ++i) {
        QCOMPARE(lines.HitAt(i).offset, HitOffset(kFiles[row].codec, int(i)));
        const QModelIndex at = lines.index(lines.RowOfHit(i), PreviewModel::TextColumn);
        const QString text = at.data().toString();
        QVERIFY2(text.startsWith(QStringLiteral("日本語の行その%1").arg(i + 1)), qPrintable(text));
        QCOMPARE(text.mid(at.data(PreviewModel::HitStartRole).toInt(),
                          at.data(PreviewModel::HitLengthRole).toInt()),
                 QStringLiteral("日本語"));
      }
    }

    // Each line with its number; the line between the two hits is shown once.
    Select(*view, 0);
    QVERIFY(PaneRead(pane, 2));
    QStringList shown;
    for (int r = 0; r < pane.Model().rowCount(); ++r) {
      shown << pane.Model().index(r, PreviewModel::LineColumn).data().toString() + u' ' +
                   pane.Model().index(r, PreviewModel::TextColumn).data().toString();
    }
    QCOMPARE(shown, (QStringList{u"1 一行目"_s, u"2 日本語の行その1"_s, u"3 間の行"_s,
                                 u"4 日本語の行その2"_s, u"5 最後の行"_s}));
    Key(*view);
    QCOMPARE(pane.CurrentHit(), 0);
    Key(*view);
    QCOMPARE(pane.CurrentHit(), 1);
    // Past the last hit: the next row, at its first hit.
    Key(*view);
    QCOMPARE(SelectedRowOf(*view), 1);
    QVERIFY(PaneRead(pane, 2));
    QCOMPARE(pane.Shown()->path, PathOf(kFiles[1]));
    QCOMPARE(pane.CurrentHit(), 0);
    Key(*view);
    QCOMPARE(pane.CurrentHit(), 1);
    // Enter on the picked hit: the binary view at that hit (both lie on the first page).
    pane.Lines()->setFocus();
    QTest::keyClick(pane.Lines(), Qt::Key_Return);
    using Opened = std::vector<std::pair<std::string, int64_t>>;
    QCOMPARE(binary_, (Opened{{PathOf(kFiles[1]), HitOffset("UTF-8", 1)}}));
    // A double-click on the first hit's line opens that one.
    const QRect first = pane.Lines()->visualRect(
        pane.Model().index(pane.Model().RowOfHit(0), PreviewModel::TextColumn));
    // A real double-click: the first press picks the line, the second opens it.
    QTest::mouseClick(pane.Lines()->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(pane.Lines()->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(binary_.size(), size_t(2));
    QCOMPARE(binary_.back().second, HitOffset("UTF-8", 0));
    QCOMPARE(pane.CurrentHit(), 0);

    // Back before the first hit: the row before, at its last hit.
    Key(*view, Qt::ShiftModifier);
    QCOMPARE(SelectedRowOf(*view), 0);
    QVERIFY(QTest::qWaitFor([&] { return pane.CurrentHit() == 1; }, kModalWaitMs));
    QCOMPARE(pane.Shown()->path, PathOf(kFiles[0]));
    Key(*view, Qt::ShiftModifier);
    QCOMPARE(pane.CurrentHit(), 0);
    // Nothing before the first row's first hit.
    const int beeps = harness_->sound.beeps;
    Key(*view, Qt::ShiftModifier);
    QCOMPARE(SelectedRowOf(*view), 0);
    QCOMPARE(pane.CurrentHit(), 0);
    QCOMPARE(harness_->sound.beeps, beeps + 1);
  }

  void theMenuItemShowsThePaneAndTheSettingRemembersIt() {
    {
      auto view = OpenView();
      PreviewPane& pane = *Parts(*view).Preview;
      QAction* item = Parts(*view).PreviewMenu;
      QCOMPARE(item->text(), QStringLiteral("プレビューを表示する(&P)"));
      QVERIFY(Parts(*view).OptionMenu->actions().contains(item));
      QVERIFY(!item->isChecked());
      QVERIFY(!pane.isVisible());
      Select(*view, 2);
      QVERIFY(!pane.Shown());  // nothing is read for a hidden pane
      const int shown = harness_->settingsShown;
      item->trigger();
      QVERIFY(pane.isVisible());
      QVERIFY(harness_->session.Display.previewPane);
      QVERIFY(harness_->settingsShown > shown);
      QVERIFY(PaneRead(pane, 2));
      QCOMPARE(pane.Shown()->path, PathOf(kFiles[2]));
      // F3 works with the pane shown only.
      Key(*view);
      QCOMPARE(pane.CurrentHit(), 0);
      view->close();
    }
    auto again = OpenView();
    QVERIFY(Parts(*again).PreviewMenu->isChecked());
    QVERIFY(Parts(*again).Preview->isVisible());
    Parts(*again).PreviewMenu->trigger();
    QVERIFY(!Parts(*again).Preview->isVisible());
    QVERIFY(!harness_->session.Display.previewPane);
    Select(*again, 0);
    Key(*again);
    QCOMPARE(SelectedRowOf(*again), 0);
  }

  void narrowingAndListSearchesMoveThePaneToTheirContent() {
    harness_->session.Display.previewPane = true;
    auto view = OpenView();
    PreviewPane& pane = *Parts(*view).Preview;
    Select(*view, 1);
    QVERIFY(PaneRead(pane, 2));
    harness_->messages.inputs = {QStringLiteral("その2")};
    Parts(*view).N13->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !view->Busy() && !view->Rescanning(); }, kModalWaitMs));
    QCOMPARE(Parts(*view).Model().rowCount(), 3);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return !pane.Reading() && pane.Model().HitCount() == 1 &&
                 pane.Model().HitAt(0).hit == "その2";
        },
        kModalWaitMs));
    QCOMPARE(pane.Shown()->path, PathOf(kFiles[1]));
    const QStringList notes = [&] {
      QStringList out;
      for (int r = 0; r < pane.Model().rowCount(); ++r) {
        if (pane.Model().KindAt(r) == PreviewModel::Kind::Note) {
          out << pane.Model().index(r, PreviewModel::TextColumn).data().toString();
        }
      }
      return out;
    }();
    QVERIFY2(notes.isEmpty(), qPrintable(notes.join(u'\n')));

    // A list search that no file passes: each row now stands for that content, which its file
    // does not hold, and the pane says so (not that the file changed).
    // The rows' texts are read first: a row shown keeps its text beside the mark.
    QVERIFY(QTest::qWaitFor([&] { return Parts(*view).Model().Rows().AllDetailsRead(); },
                            kModalWaitMs));
    harness_->messages.inputs = {QStringLiteral("どこにもない")};
    Parts(*view).N11->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !view->Busy() && !view->Rescanning(); }, kModalWaitMs));
    QCOMPARE(Parts(*view).Model().EntryAt(1).offset, int64_t(-1));
    QVERIFY(QTest::qWaitFor(
        [&] {
          return !pane.Reading() && pane.Model().HitCount() == 0 && pane.Model().rowCount() > 0;
        },
        kModalWaitMs));
    QCOMPARE(pane.Model().index(0, PreviewModel::TextColumn).data().toString(),
             QStringLiteral("このファイルにはヒットがありません。"));
    QCOMPARE(pane.Model().rowCount(), 1);
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::PreviewViewTest)
#include "PreviewViewTest.moc"
