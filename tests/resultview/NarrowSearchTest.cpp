// Searches over the result view's listed files: the narrowing search, the list search, the
// rescan for another history name, stopping and closing during them, undo and the selections.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "controls/ColorProgressBar.h"
#include "controls/InputUnit.h"
#include "engine/Matcher.h"
#include "engine/ScannerFactory.h"
#include "history/HistoryFile.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "searchwindows/GoThreadUnit.h"
#include "support/ModalSteps.h"
#include "support/RecordingMessageSink.h"
#include "support/TempFolder.h"
#include "support/TestStartHost.h"
#include "support/WindowTest.h"

namespace corvela::testing_support {

using testing_support::kModalWaitMs;
using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;

namespace {

// Ten files named f00 to f09. The tests use a file's number as its row number as well, which holds
// only while the rows are unsorted and none has been removed.
constexpr int kFiles = 10;
// Kept in ascending order: the list search test takes the first element as the topmost find.
const QList<int> kBetaFiles = {2, 5, 8};

// File i holds "alpha" at offset i, "common" at i + 100 and, in files 2, 5 and 8, "beta" at
// i + 106.
int64_t AlphaAt(int i) {
  return i;
}
int64_t CommonAt(int i) {
  return i + 100;
}
int64_t BetaAt(int i) {
  return i + 106;
}
bool HasBeta(int i) {
  return kBetaFiles.contains(i);
}

std::vector<int64_t> Offsets(TViewDlg& view) {
  std::vector<int64_t> out;
  for (int r = 0; r < Parts(view).Model().rowCount(); ++r)
    out.push_back(Parts(view).Model().EntryAt(r).offset);
  return out;
}

QStringList Names(TViewDlg& view) {
  QStringList out;
  for (int r = 0; r < Parts(view).Model().rowCount(); ++r) {
    out << Parts(view).Model().Text(r, ResultModel::NameColumn);
  }
  return out;
}

// Pads the number to two digits in base 10, so file 3 is "f03.txt".
QString FileName(int i) {
  return QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0'));
}

// Gives up after kModalWaitMs and returns false, so a caller has to check the result before it
// looks at the rows.
bool Idle(TViewDlg& view) {
  return QTest::qWaitFor([&] { return !view.Busy() && !view.Rescanning(); }, kModalWaitMs);
}

// Every row's texts are read from the files.
bool Settled(TViewDlg& view) {
  return Idle(view) &&
         QTest::qWaitFor([&] { return Parts(view).Model().Rows().AllDetailsRead(); }, kModalWaitMs);
}

// Scanners that hold back every file after the first `allowed` until the stop: a rescan that a
// test can stop at a known row.
struct Gate {
  // Atomic because the test sets it while scan functions may read it on other threads.
  std::atomic<int> allowed{0};
  std::atomic<int> started{0};

  // Wraps a scanner factory. Each call of the result makes a fresh real scan function, but all of
  // them share this gate's counters. The lambdas hold a bare pointer to the gate, so it must
  // outlive every scan.
  ScannerFactory Over(ScannerFactory real) {
    return [this, real]() -> ScanFunction {
      ScanFunction scan = real();
      return [this, scan](const WalkedFile& file, const std::atomic<bool>& stop) {
        // fetch_add returns the count before the call, so numbering starts at 0: with allowed at
        // 4, calls 0 to 3 go straight through and call 4 waits.
        const int n = started.fetch_add(1);
        // The deadline keeps a test whose stop never arrives from hanging for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (n >= allowed.load() && !stop.load() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop also ends on a stop or at the deadline. A call still beyond the limit then
        // returns an empty outcome without looking at its file.
        if (n >= allowed.load()) return ScanOutcome{};
        return scan(file, stop);
      };
    };
  }
};

// Scanners that hold back the first file they are given until it is released (or the stop):
// a large file at the start of a rescan, which the others pass while it is read.
struct HoldFirst {
  std::atomic<bool> released{false};
  std::atomic<int> started{0};

  ScannerFactory Over(ScannerFactory real) {
    return [this, real]() -> ScanFunction {
      ScanFunction scan = real();
      return [this, scan](const WalkedFile& file, const std::atomic<bool>& stop) {
        if (started.fetch_add(1) == 0) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!released.load() && !stop.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        return scan(file, stop);
      };
    };
  }
};

}  // namespace

class NarrowSearchTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<ContextHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  std::unique_ptr<TempFolder> histories_;
  // Handed to a view when OpenView constructs it, so a test has to change it before that call.
  ViewServices services_;
  // The scanner that UseGate puts into services_ refers to this member, so it has to live as long
  // as the views that scan with it.
  Gate gate_;

  Session& State() { return harness_->session; }
  RecordingMessageSink& Messages() { return harness_->messages; }

  std::string PathOf(int i) { return *tree_ / FileName(i).toStdString(); }

  // A history of the ten files, searched for "alpha", with the given contents.
  std::string WriteHistory(std::vector<std::string> contents = {"alpha"}) {
    // Hit i is file i at the offset of its "alpha", so the loaded view has file i in row i. The
    // name stays "alpha" whatever contents are passed.
    HistoryRecord record;
    record.name = "alpha";
    record.contents = std::move(contents);
    for (int i = 0; i < kFiles; ++i) record.hits.push_back({PathOf(i), AlphaAt(i)});
    const std::string path = *histories_ / "h.txd";
    // QVERIFY leaves its function with a plain return, which would not compile in one that returns
    // a string. Inside the lambda a failure is recorded, but the path is still returned.
    [&] { QVERIFY(WriteHistoryFile(path, record).ok()); }();
    return path;
  }

  // The view over the history, loaded.
  std::unique_ptr<TViewDlg> OpenView(const std::string& history) {
    auto view = std::make_unique<TViewDlg>(harness_->Context(), false, services_);
    view->show();
    [&] {
      QVERIFY(view->OpenHistory(history, false));
      view->StartLoading();
      QVERIFY(Idle(*view));
      QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    }();
    return view;
  }

  void UseGate(int allowed) {
    gate_.allowed = allowed;
    gate_.started = 0;
    services_.rescanThreads = 1;
    services_.rescanScanner = [this](const CompiledPattern& p, const SearchOptions& o) {
      return gate_.Over(MakeRescanFactory(p, o));
    };
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<ContextHarness>();
    harness_->UseFolders(*sandbox_);
    // As a main window on a fresh settings file has it: "文字コード自動" ticked.
    State().Boxes.textForms = kAllTextForms;
    tree_ = std::make_unique<TempFolder>();
    histories_ = std::make_unique<TempFolder>();
    for (int i = 0; i < kFiles; ++i) {
      std::string bytes = std::string(size_t(i), '-') + "alpha" + std::string(95, '.') + "common";
      if (HasBeta(i)) bytes += "beta";
      WriteBytes(PathOf(i), bytes);
    }
    services_ = ViewServices{};
    services_.now = [] { return std::time_t(1765000000); };
    services_.rescanThreads = 2;
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
    tree_.reset();
    histories_.reset();
  }

  void narrowingThatEveryFilePassesRemovesNothing() {
    auto view = OpenView(WriteHistory());
    view->SetShownContent(QStringLiteral("alpha"));
    Messages().inputs = {QStringLiteral("common")};
    Parts(*view).N13->trigger();
    QVERIFY(Settled(*view));
    const auto& asked = Messages().entries.back();
    QCOMPARE(asked.title, QStringLiteral("絞込み検索"));
    QCOMPARE(asked.text, QStringLiteral("検索する内容を入力"));
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
      QCOMPARE(Parts(*view).Model().EntryAt(i).offset, CommonAt(i));
      QCOMPARE(Parts(*view).Model().Text(i, ResultModel::ContentColumn),
               HasBeta(i) ? QStringLiteral("commonbeta") : QStringLiteral("common"));
    }
    QVERIFY(!view->Modified());
    QCOMPARE(Parts(*view).StaticText3->text(), QStringLiteral("10/10件"));
    // The content searched before is in force again, and the new one is listed.
    const Session& state = State();
    QCOMPARE(state.Pattern.HistoryName, std::string("alpha"));
    QCOMPARE(state.Pattern.PrimaryPattern, std::string("alpha"));
    QCOMPARE(view->ShownContent(), QStringLiteral("alpha"));
    QCOMPARE(state.ContentList, (std::vector<std::string>{"alpha", "common"}));
    ViewParts::Open(Parts(*view).EditMenu);
    QVERIFY(!Parts(*view).Undo2->isEnabled());

    // The same content in other letters is listed once.
    Messages().inputs = {QStringLiteral("COMMON")};
    Parts(*view).N13->trigger();
    QVERIFY(Idle(*view));
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    QCOMPARE(state.ContentList.size(), size_t(2));
  }

  void narrowingThatNoFilePassesEmptiesTheListAndUndoReloadsIt() {
    auto view = OpenView(WriteHistory());
    Messages().inputs = {QStringLiteral("nowhere")};
    Parts(*view).N13->trigger();
    QVERIFY(Idle(*view));
    QCOMPARE(Parts(*view).Model().rowCount(), 0);
    QCOMPARE(Parts(*view).StaticText3->text(), QStringLiteral("10/0件"));
    QVERIFY(view->Modified());
    ViewParts::Open(Parts(*view).EditMenu);
    QVERIFY(Parts(*view).Undo2->isEnabled());
    QVERIFY(!Parts(*view).N14->isEnabled());  // no rows
    ViewParts::Open(Parts(*view).SearchMenu);
    QVERIFY(!Parts(*view).N13->isEnabled());

    Parts(*view).Undo2->trigger();
    QVERIFY(Idle(*view));
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    for (int i = 0; i < kFiles; ++i) QCOMPARE(Parts(*view).Model().EntryAt(i).offset, AlphaAt(i));
    QVERIFY(!view->Modified());
    ViewParts::Open(Parts(*view).EditMenu);
    QVERIFY(!Parts(*view).Undo2->isEnabled());
    QCOMPARE(State().ContentList, (std::vector<std::string>{"alpha"}));
  }

  // With the regex box ticked a narrowing content is an expression, as the search's was, and a
  // bad one is refused with Oniguruma's words before any file is read.
  void narrowingTakesARegularExpression() {
    auto view = OpenView(WriteHistory());
    QVERIFY(!State().Boxes.regex);  // as the history was searched
    State().Boxes.regex = true;     // the box ticked since
    Messages().inputs = {QStringLiteral("com+on(?=beta)")};
    Parts(*view).N13->trigger();
    QVERIFY(Settled(*view));
    ResultModel& model = Parts(*view).Model();
    QCOMPARE(model.rowCount(), int(kBetaFiles.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
      QCOMPARE(model.EntryAt(row).path, PathOf(kBetaFiles[row]));
      QCOMPARE(model.EntryAt(row).offset, CommonAt(kBetaFiles[row]));
    }
    Messages().inputs = {QStringLiteral("(beta")};
    Parts(*view).N13->trigger();
    QVERIFY(!view->Rescanning());
    QCOMPARE(Messages().entries.back().text,
             QStringLiteral("[(beta]\n正規表現に誤りがあります: end pattern with unmatched "
                            "parenthesis"));
    QCOMPARE(model.rowCount(), int(kBetaFiles.size()));
  }

  void aRejectedContentChangesNothing_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << QStringLiteral("検索する内容が入力されていません。");
    QTest::newRow("bad byte value")
        << QStringLiteral(",0x41,zz") << QStringLiteral("[zz]\n不正な値が入力されています。");
  }
  void aRejectedContentChangesNothing() {
    QFETCH(QString, content);
    QFETCH(QString, message);
    auto view = OpenView(WriteHistory());
    view->SetShownContent(QStringLiteral("alpha"));
    Messages().inputs = {content};
    Parts(*view).N13->trigger();
    QVERIFY(!view->Rescanning());
    QCOMPARE(Messages().entries.back().text, message);
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    QCOMPARE(State().Pattern.HistoryName, std::string("alpha"));
    QCOMPARE(State().Pattern.PrimaryPattern, std::string("alpha"));
    QCOMPARE(view->ShownContent(), QStringLiteral("alpha"));
    QCOMPARE(State().ContentList, (std::vector<std::string>{"alpha"}));
  }

  void listSearchCountsMarksAndSelects_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("3 of 10") << QStringLiteral("beta") << kBetaFiles;
    QTest::newRow("none") << QStringLiteral("nowhere") << QList<int>{};
  }
  void listSearchCountsMarksAndSelects() {
    QFETCH(QString, content);
    QFETCH(QList<int>, found);
    auto view = OpenView(WriteHistory());
    QVERIFY(Settled(*view));
    // A list a few rows high, shown from its end: the search must bring the topmost find into
    // view, or leave the list where it is when nothing was found.
    Parts(*view).ListView1->setMaximumHeight(Parts(*view).ListView1->horizontalHeader()->height() +
                                             3 * Parts(*view).ListView1->rowHeight(0));
    QScrollBar* scroll = Parts(*view).ListView1->verticalScrollBar();
    QVERIFY(QTest::qWaitFor([&] { return scroll->maximum() > 0; }, kModalWaitMs));
    Parts(*view).ListView1->scrollToBottom();
    QVERIFY(scroll->value() > 0);
    const int scrolledTo = scroll->value();
    Messages().inputs = {content};
    Parts(*view).N11->trigger();
    QVERIFY(Settled(*view));
    if (found.empty()) {
      QCOMPARE(scroll->value(), scrolledTo);
    } else {
      const QRect top =
          Parts(*view).ListView1->visualRect(Parts(*view).Model().index(found.front(), 0));
      QVERIFY(Parts(*view).ListView1->viewport()->rect().contains(top));
    }
    QCOMPARE(Messages().entries[Messages().entries.size() - 2].title,
             QStringLiteral("リストの検索"));
    QCOMPARE(Messages().entries.back().text,
             QString::number(found.size()) + QStringLiteral(" 個のファイルが見つかりました。"));
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    QCOMPARE(Parts(*view).StaticText3->text(), QStringLiteral("10/10件"));
    QVERIFY(!view->Modified());
    QList<int> missing;
    for (int i = 0; i < kFiles; ++i) {
      const bool hit = found.contains(i);
      ResultModel& model = Parts(*view).Model();
      QCOMPARE(model.EntryAt(i).offset, hit ? BetaAt(i) : -1);
      // A file without the content is greyed and keeps its old text.
      QCOMPARE(model.data(model.index(i, 0), Qt::BackgroundRole).value<QColor>() ==
                   model.NoContentRowColor,
               !hit);
      QCOMPARE(model.Text(i, ResultModel::ContentColumn).startsWith(u'a'), !hit);
      if (!hit) missing << i;
    }
    auto selectedRows = [&] {
      QList<int> rows;
      for (const QModelIndex& index : Parts(*view).ListView1->selectionModel()->selectedRows()) {
        rows << index.row();
      }
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    Parts(*view).ListView1->selectRow(found.empty() ? 0 : found.front());
    Parts(*view).N12->trigger();
    QCOMPARE(selectedRows(), missing);
    Parts(*view).N5->trigger();
    QCOMPARE(selectedRows().size(), qsizetype(found.size()));
    Parts(*view).N8->trigger();
    QCOMPARE(selectedRows().size(), qsizetype(kFiles));
  }

  // A .doc file's text searched for letters is read as bytes, for a Japanese word as UTF-16: a
  // row the search over the list reaches is read as its new content says, the others as before.
  void rowsReachedAreReadUnderTheNewContent_data() {
    QTest::addColumn<int>("tag");
    QTest::newRow("narrowing") << 0;
    QTest::newRow("list search") << 1;
  }
  void rowsReachedAreReadUnderTheNewContent() {
    QFETCH(int, tag);
    // "abc" and its dots in CP932, then "日本語" as Word writes it (UTF-16LE) in d0 and d1.
    const std::string wide = std::string("\xe5\x65\x2c\x67\x9e\x8a", 6);
    TempFolder docs;
    HistoryRecord record;
    record.name = "abc";
    record.contents = {"abc"};
    for (int i = 0; i < 3; ++i) {
      const std::string path = docs / ("d" + std::to_string(i) + ".doc");
      WriteBytes(path, std::string("abc.......\0", 11) + (i < 2 ? wide : std::string()));
      record.hits.push_back({path, 0});
    }
    const std::string history = *histories_ / "docs.txd";
    QVERIFY(WriteHistoryFile(history, record).ok());
    State().Boxes.textForms = kNoFormChoice;
    auto view = std::make_unique<TViewDlg>(harness_->Context(), false, services_);
    view->show();
    QVERIFY(view->OpenHistory(history, false));
    view->StartLoading();
    QVERIFY(Settled(*view));
    ResultModel& model = Parts(*view).Model();
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(model.Text(r, ResultModel::ContentColumn), QStringLiteral("abc......."));
    }

    Messages().inputs = {QStringLiteral("日本")};
    (tag == 0 ? Parts(*view).N13 : Parts(*view).N11)->trigger();
    QVERIFY(Settled(*view));
    QCOMPARE(model.rowCount(), tag == 0 ? 2 : 3);
    for (int r = 0; r < 2; ++r) {
      QCOMPARE(model.EntryAt(r).offset, int64_t(11));
      QCOMPARE(model.Text(r, ResultModel::ContentColumn), QStringLiteral("日本語"));
    }
    if (tag == 1) {
      QCOMPARE(model.EntryAt(2).offset, int64_t(-1));
      QCOMPARE(model.Text(2, ResultModel::ContentColumn), QStringLiteral("abc......."));
    }
    // The content of before is in force again, and the rows keep what they show.
    QCOMPARE(State().Pattern.PrimaryPattern, std::string("abc"));
    Parts(*view).OptionMenu2->trigger();  // a display change reads every row again
    QVERIFY(Settled(*view));
    QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("日本語"));
  }

  void theStopButtonEndsANarrowingSearchWhereItIs() {
    UseGate(4);
    auto view = OpenView(WriteHistory());
    Messages().inputs = {QStringLiteral("beta"), QStringLiteral("common")};
    Parts(*view).N13->trigger();
    // Rows 9, 8, 7 and 6 are done; the scan of row 5 waits.
    QVERIFY(QTest::qWaitFor([&] { return Parts(*view).ColorProgressBar1->Position() == 4; },
                            kModalWaitMs));
    QVERIFY(view->Rescanning());
    QVERIFY(view->Busy());
    QVERIFY(!Parts(*view).SpeedButton1->isHidden());
    QVERIFY(!Parts(*view).SearchMenu->isEnabled());
    QVERIFY(!Parts(*view).EditMenu->isEnabled());
    ViewParts::Open(Parts(*view).SearchMenu);
    QVERIFY(!Parts(*view).N13->isEnabled());
    Parts(*view).OptionMenu->aboutToShow();
    QVERIFY(!Parts(*view).OptionMenu2->isEnabled());
    // Nothing else starts meanwhile: no second search, no sort.
    Parts(*view).N11->trigger();
    QCOMPARE(Messages().inputs.size(), qsizetype(1));
    Parts(*view).ClickColumn(ResultModel::NameColumn);
    QVERIFY(!Parts(*view).Model().Sorting());

    QTest::mouseClick(Parts(*view).SpeedButton1, Qt::LeftButton);
    QVERIFY(Idle(*view));
    // The rows reached lost the files without "beta"; the rows above keep their old state.
    QStringList names;
    for (int i : {0, 1, 2, 3, 4, 5, 8}) names << FileName(i);
    QCOMPARE(Names(*view), names);
    QCOMPARE(Offsets(*view), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, BetaAt(8)}));
    QVERIFY(view->Modified());
    QCOMPARE(Parts(*view).StaticText3->text(), QStringLiteral("10/7件"));
    QVERIFY(Parts(*view).SpeedButton1->isHidden());
    QVERIFY(Parts(*view).SearchMenu->isEnabled());
    QCOMPARE(State().Pattern.PrimaryPattern, std::string("alpha"));
  }

  void theBarMovesWithTheFilesScannedWhileTheFirstIsStillRead() {
    HoldFirst hold;
    services_.rescanThreads = 2;
    services_.rescanScanner = [&hold](const CompiledPattern& p, const SearchOptions& o) {
      return hold.Over(MakeRescanFactory(p, o));
    };
    auto view = OpenView(WriteHistory());
    Messages().inputs = {QStringLiteral("beta")};
    Parts(*view).N13->trigger();
    // The first row a scanner takes is held; the other thread scans the nine others, of which
    // those after it in the list wait for it to be handed over.
    QVERIFY(QTest::qWaitFor(
        [&] { return Parts(*view).ColorProgressBar1->Position() == kFiles - 1; }, kModalWaitMs));
    QVERIFY(view->Rescanning());
    QCOMPARE(Parts(*view).Model().rowCount(), kFiles);
    hold.released = true;
    QVERIFY(Settled(*view));
    QCOMPARE(Parts(*view).ColorProgressBar1->Position(), 0u);
    QCOMPARE(Parts(*view).Model().rowCount(), int(kBetaFiles.size()));
    for (int r = 0; r < Parts(*view).Model().rowCount(); ++r) {
      QCOMPARE(Parts(*view).Model().EntryAt(r).offset, BetaAt(kBetaFiles[r]));
    }
  }

  void closingDuringANarrowingSearchEndsItBeforeTheSave() {
    UseGate(2);
    const std::string history = WriteHistory();
    auto view = OpenView(history);
    Messages().inputs = {QStringLiteral("beta")};
    Messages().answers = {platform::MessageAnswer::Yes};
    Parts(*view).N13->trigger();
    QVERIFY(QTest::qWaitFor([&] { return Parts(*view).ColorProgressBar1->Position() == 2; },
                            kModalWaitMs));
    view->close();
    QVERIFY(!view->isVisible());
    QVERIFY(!view->Rescanning());
    QCOMPARE(Messages().entries.back().text,
             QStringLiteral("履歴名 [ alpha ]\n変更した検索内容を保存しますか？"));
    // Saved back into its file: row 9 gone, row 8 at its "beta", the rest as they were.
    const Result<std::optional<HistoryRecord>> saved = ReadHistoryFile(history);
    QVERIFY(saved && saved->has_value());
    HitList expected;
    for (int i = 0; i < 8; ++i) expected.push_back({PathOf(i), AlphaAt(i)});
    expected.push_back({PathOf(8), BetaAt(8)});
    QCOMPARE((*saved)->hits, expected);
    QCOMPARE((*saved)->name, std::string("alpha"));
    QCOMPARE((*saved)->contents, (std::vector<std::string>{"alpha", "beta"}));
  }

  void historyNameChangeRescansAndGreysTheRows() {
    auto view = OpenView(WriteHistory({"alpha", "beta"}));
    // The current name: nothing changes.
    WhenShown<TInputDlg>([](TInputDlg& dialog) {
      QCOMPARE(dialog.windowTitle(), QStringLiteral("履歴名の変更"));
      QCOMPARE(dialog.Label2->text(), QStringLiteral("新しい名前を選択"));
      QVERIFY(!dialog.ComboBox1->isEditable());
      QCOMPARE(dialog.ComboBox1->count(), 2);
      QCOMPARE(dialog.ComboBox1->currentIndex(), 0);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    Parts(*view).N14->trigger();
    QVERIFY(!view->Rescanning());
    QVERIFY(!view->Modified());
    QCOMPARE(Parts(*view).Model().EntryAt(0).offset, AlphaAt(0));

    WhenShown<TInputDlg>([](TInputDlg& dialog) {
      dialog.ComboBox1->setCurrentIndex(1);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    Parts(*view).N14->trigger();
    QVERIFY(Settled(*view));
    QCOMPARE(Parts(*view).StaticText2->text(), QStringLiteral("beta"));
    QVERIFY(view->Modified());
    for (int i = 0; i < kFiles; ++i) {
      ResultModel& model = Parts(*view).Model();
      QCOMPARE(model.EntryAt(i).offset, HasBeta(i) ? BetaAt(i) : -1);
      QCOMPARE(model.Text(i, ResultModel::ContentColumn),
               HasBeta(i) ? QStringLiteral("beta") : QString());
      QCOMPARE(model.data(model.index(i, 0), Qt::BackgroundRole).value<QColor>() ==
                   model.NoContentRowColor,
               !HasBeta(i));
    }
    // The new name's content stays compiled.
    QCOMPARE(State().Pattern.HistoryName, std::string("beta"));
    QCOMPARE(State().Pattern.PrimaryPattern, std::string("beta"));
    QCOMPARE(view->ShownContent(), QStringLiteral("beta"));

    // Undo reads the file again: the old name and offsets.
    ViewParts::Open(Parts(*view).EditMenu);
    Parts(*view).Undo2->trigger();
    QVERIFY(Idle(*view));
    QCOMPARE(Parts(*view).StaticText2->text(), QStringLiteral("alpha"));
    QCOMPARE(State().Pattern.HistoryName, std::string("alpha"));
    for (int i = 0; i < kFiles; ++i) QCOMPARE(Parts(*view).Model().EntryAt(i).offset, AlphaAt(i));
  }

  void undoAfterANewSearchBringsBackWhatTheRunFound() {
    // The search is given as the bytes of "alpha" through the converter.
    State().Converter = ConverterState{"alpha", true, false, "0x61,0x6C,0x70,0x68,0x61"};
    services_.rescanThreads = 2;
    SearchServices search;
    search.view = services_;
    const StartHost host = FolderHost(harness_->Context(), tree_->path());
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Idle(view));
      QCOMPARE(Parts(view).Model().rowCount(), kFiles);
      const Session& state = State();
      const CompiledPattern searched = state.Pattern;
      QVERIFY(searched.ByteListMode);

      // The name box starts with nothing chosen: the name is not among the contents.
      WhenShown<TInputDlg>([](TInputDlg& dialog) {
        QCOMPARE(dialog.ComboBox1->currentIndex(), -1);
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
      });
      Parts(view).N14->trigger();
      QVERIFY(!view.Modified());

      Messages().inputs = {QStringLiteral("common"), QStringLiteral("beta")};
      Parts(view).N11->trigger();
      QVERIFY(Idle(view));
      Parts(view).N13->trigger();
      QVERIFY(Idle(view));
      QCOMPARE(Parts(view).Model().rowCount(), int(kBetaFiles.size()));
      // The search's own pattern is in force again, not the text that named it.
      QCOMPARE(state.Pattern.PrimaryPattern, searched.PrimaryPattern);
      QVERIFY(state.Pattern.ByteListMode);
      QCOMPARE(state.ContentList.size(), size_t(3));

      ViewParts::Open(Parts(view).EditMenu);
      Parts(view).Undo2->trigger();
      QVERIFY(Idle(view));
      QCOMPARE(Parts(view).Model().rowCount(), kFiles);
      for (int i = 0; i < kFiles; ++i) QCOMPARE(Parts(view).Model().EntryAt(i).offset, AlphaAt(i));
      QVERIFY(!view.Modified());
      QCOMPARE(state.ContentList, (std::vector<std::string>{"0x61,0x6C,0x70,0x68,0x61"}));
      QCOMPARE(Parts(view).StaticText2->text(), QStringLiteral("alpha"));
      checked = true;
    });
    State().ContentText = "0x61,0x6C,0x70,0x68,0x61";
    SpeedButton3Click(host, search);
    QVERIFY(checked);
  }
};

}  // namespace corvela::testing_support

// Stands outside the namespace, so the class is given by its full name.
CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::NarrowSearchTest)
#include "NarrowSearchTest.moc"
