// Searching from the main window's buttons: Start and its button's state, the counting dialog and
// its cancel, the rehearsed view, an empty root, the automatic save of a power-off run and the
// "ビュー" button.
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

#include "app/SearchFeatures.h"
#include "controls/ColorProgressBar.h"
#include "engine/Paths.h"
#include "history/HistoryFile.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/WindowTestSupport.h"
#include "poweroff/ExitUnit.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "resultview/ViewWaits.h"
#include "searchwindows/GoThreadUnit.h"
#include "searchwindows/MsgCanselUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

using testing_support::TempFolder;
using testing_support::WhenShown;
using testing_support::WriteBytes;

namespace {

constexpr int kWaitMs = 30000;

// Result views polished and shown anywhere in the program while it is installed.
class ViewWatch : public QObject {
 public:
  ViewWatch() { qApp->installEventFilter(this); }
  ~ViewWatch() override { qApp->removeEventFilter(this); }
  int polished = 0;
  int shown = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (qobject_cast<TViewDlg*>(watched) != nullptr) {
      if (event->type() == QEvent::Polish) ++polished;
      if (event->type() == QEvent::Show) ++shown;
    }
    return false;
  }
};

}  // namespace

class SearchButtonsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;
  std::unique_ptr<TempFolder> tree_;
  SearchServices services_;
  int powerOffs_ = 0;

  TForm1& Form() { return *harness_->form; }

  void Install() {
    services_.view.now = [] { return std::time_t(1765000000); };
    services_.powerOffAfterSearch = [this](Session&) { ++powerOffs_; };
    InstallSearchFeatures(Form(), services_);
  }

  void Search(const QString& content) {
    Form().Browser().OpenFolder(tree_->path());
    Form().Edit1->setText(content);
    Form().SpeedButton3->click();
  }

  std::vector<std::string> HistoryFiles() {
    return ListHistoryFiles(Form().State().Folders.HistoryFolder);
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    harness_ = std::make_unique<FormHarness>();
    harness_->Create(*sandbox_);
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

  void startSearchesAndTheViewShowsTheHits() {
    QVERIFY(Form().SpeedButton3->isEnabled());
    QVERIFY(Form().SpeedButton7->isEnabled());
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QCOMPARE(view.windowTitle(), QStringLiteral("検索ファイルビュー"));
      QVERIFY(!Form().SpeedButton3->isEnabled());  // no second run while this one is open
      QVERIFY(Settled(view));
      QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("4/2件"));  // files counted / hits
      QCOMPARE(Parts(view).StaticText2->text(), QStringLiteral("needle"));
      QVERIFY(Parts(view).SpeedButton1->isHidden());
      QVERIFY(Parts(view).SearchMenu->isEnabled());
      ResultModel& model = Parts(view).Model();
      QCOMPARE(RowNames(model), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
      QCOMPARE(model.Text(0, ResultModel::ContentColumn), QStringLiteral("needle and more"));
      QCOMPARE(model.Text(1, ResultModel::ContentColumn), QStringLiteral("needle"));
      QCOMPARE(model.Text(1, ResultModel::SizeColumn), QStringLiteral("3KB"));
      QCOMPARE(model.data(model.index(1, 0), ResultModel::OffsetRole).toLongLong(), 3000);
      checked = true;
    });
    Search(QStringLiteral("needle"));
    QVERIFY(checked);
    // The box with the content, then the save question (answered no); the beep at the end.
    const auto& boxes = harness_->messages.entries;
    QCOMPARE(boxes.size(), size_t(2));
    QCOMPARE(boxes[0].text, QStringLiteral("needle"));
    QCOMPARE(boxes[1].text, QStringLiteral("履歴名 [ needle ]\n検索内容を保存しますか？"));
    QCOMPARE(boxes[1].title, QStringLiteral("保存確認"));
    QCOMPARE(harness_->sound.beeps, 1);
    QVERIFY(HistoryFiles().empty());
    QVERIFY(Form().SpeedButton3->isEnabled());
    QVERIFY(Form().State().ContentList.empty());  // emptied at the close
    QCOMPARE(Form().State().Hits.size(), size_t(2));
  }

  // With "正規表現" ticked the content is an expression: the same files as the text it matches,
  // at the first byte of each match.
  void aRegexSearchFindsWhereTheExpressionMatches() {
    Form().RegexChkBox->click();
    QVERIFY(Form().State().Boxes.regex);
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      ResultModel& model = Parts(view).Model();
      QCOMPARE(RowNames(model), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
      QCOMPARE(model.data(model.index(1, 0), ResultModel::OffsetRole).toLongLong(), 3000);
      checked = true;
    });
    Search(QStringLiteral("ne+d[l]e\\b"));
    QVERIFY(checked);
  }

  // A bad expression is told with Oniguruma's own words before anything is searched.
  void aBadExpressionIsRefusedBeforeAnythingIsSearched() {
    Form().RegexChkBox->click();
    Search(QStringLiteral("need(le"));
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY(qobject_cast<TViewDlg*>(w) == nullptr);
    QVERIFY(Form().State().Hits.empty());
    const auto& boxes = harness_->messages.entries;
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text,
             QStringLiteral("[need(le]\n正規表現に誤りがあります: end pattern with unmatched "
                            "parenthesis"));
    QVERIFY(Form().SpeedButton3->isEnabled());
  }

  void cancelInTheCountingDialogKeepsThePreviousResult() {
    // The volumes are looked up slowly, so the count is still going when cancel is pressed.
    services_.run.listDrives = [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return std::vector<std::string>{};
    };
    Install();
    Form().State().Hits = {Hit{"/old/result.txt", 7}};
    Form().State().ContentList = {"old"};
    Form().Browser().ShowDrives(false);  // no folder: every volume
    bool viewOpened = false;
    WhenShown<TMsgCanselDlg>([&](TMsgCanselDlg& dialog) {
      QCOMPARE(dialog.windowTitle(), QStringLiteral("検索ファイルの取得"));
      QTest::mouseClick(dialog.Button1, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
    });
    QPointer<QTimer> viewWatch = WhenShown<TViewDlg>([&](TViewDlg&) { viewOpened = true; });
    Form().Edit1->setText(QStringLiteral("needle"));
    Form().SpeedButton3->click();
    delete viewWatch.data();
    QVERIFY(!viewOpened);
    QVERIFY(Form().SpeedButton3->isEnabled());
    QCOMPARE(Form().State().Hits, (HitList{Hit{"/old/result.txt", 7}}));
    QCOMPARE(Form().State().ContentList, std::vector<std::string>{"needle"});
  }

  void aViewIsRehearsedUnseenOnceAfterTheStartAndLeavesTheResultAlone() {
    Form().State().Hits = {Hit{"/old/result.txt", 7}};
    Form().State().ContentList = {"old"};
    ViewWatch watch;
    QTest::qWait(kRehearsalDelayMs + 300);
    QCOMPARE(watch.polished, 1);
    QCOMPARE(watch.shown, 0);
    QVERIFY(Form().findChildren<TViewDlg*>().isEmpty());
    QCOMPARE(Form().State().Hits, (HitList{Hit{"/old/result.txt", 7}}));
    QCOMPARE(Form().State().ContentList, std::vector<std::string>{"old"});
    QVERIFY(harness_->messages.entries.empty());
    QCOMPARE(harness_->sound.beeps, 0);
  }

  void noRehearsalUnderAWindowOpenedBeforeIt() {
    // The empty view of "ビュー", open when the rehearsal's time comes: only that view is made.
    ViewWatch watch;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QTest::qWait(kRehearsalDelayMs + 300);
      view.close();
    });
    Form().SpeedButton7->click();
    QCOMPARE(watch.polished, 1);
    QCOMPARE(watch.shown, 1);
  }

  void anEmptyRootOpensTheViewAndBeeps() {
    TempFolder empty;
    Form().Browser().OpenFolder(empty.path());
    bool checked = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      QCOMPARE(Parts(view).Model().rowCount(), 0);
      QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("0/0件"));
      QCOMPARE(harness_->sound.beeps, 1);
      checked = true;
    });
    Form().Edit1->setText(QStringLiteral("needle"));
    Form().SpeedButton3->click();
    QVERIFY(checked);
    // No rows: no save question.
    QCOMPARE(harness_->messages.entries.size(), size_t(1));
  }

  void aPowerOffRunSavesWithoutAskingAndTheViewButtonShowsItLater() {
    Form().SetFeatureHandler(TForm1::Feature::PowerOff, [] {});
    Form().ExitChkBox->setChecked(true);
    WhenShown<TExitDlg>([](TExitDlg& modes) { modes.OKBtn->click(); });
    // Looked at while the box with the content is open: the run cannot end before, and the
    // view may close itself within a moment after it.
    bool sawControls = false;
    harness_->messages.whileShown = [&](const auto& box) {
      if (box.text != QStringLiteral("needle")) return;
      auto* view = qobject_cast<TViewDlg*>(QApplication::activeModalWidget());
      sawControls = view != nullptr && Parts(*view).CheckBox1->isChecked();
    };
    // The view closes itself when the run ends; one that does not is closed here, late.
    bool closedLate = false;
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [&] {
      if (auto* view = qobject_cast<TViewDlg*>(QApplication::activeModalWidget())) {
        closedLate = true;
        view->close();
      }
    });
    late.start(kWaitMs);
    Search(QStringLiteral("needle"));
    late.stop();
    harness_->messages.whileShown = nullptr;
    QVERIFY(sawControls);
    QVERIFY(!closedLate);
    QCOMPARE(powerOffs_, 1);
    for (const auto& box : harness_->messages.entries) {
      QVERIFY(box.title != QStringLiteral("保存確認"));
    }
    Session& s = Form().State();
    QVERIFY(s.UnviewedResult);
    QCOMPARE(HistoryFiles().size(), size_t(1));
    QCOMPARE(s.LastSavedPath, JoinPath(Form().State().Folders.HistoryFolder, HistoryFiles()[0]));
    QCOMPARE(s.ContentList, std::vector<std::string>{"needle"});  // kept for the save

    // "ビュー" opens the saved result, clears the marks and puts the name into the content box.
    Form().ExitChkBox->setChecked(false);
    Form().Edit1->setText(QStringLiteral("something else"));
    bool loaded = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QVERIFY(Settled(view));
      QCOMPARE(Parts(view).Model().rowCount(), 2);
      QCOMPARE(Parts(view).StaticText3->text(), QStringLiteral("2/2件"));
      QCOMPARE(Parts(view).StaticText2->text(), QStringLiteral("needle"));
      loaded = true;
    });
    Form().SpeedButton7->click();
    QVERIFY(loaded);
    QVERIFY(!s.UnviewedResult);
    QVERIFY(s.LastSavedPath.empty());
    QCOMPARE(Form().Edit1->text(), QStringLiteral("needle"));

    // Without a pending result the view opens empty.
    bool empty = false;
    WhenShown<TViewDlg>([&](TViewDlg& view) {
      QTest::qWait(50);
      empty = Parts(view).Model().rowCount() == 0 && !view.Busy();
    });
    Form().SpeedButton7->click();
    QVERIFY(empty);
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::SearchButtonsTest)
#include "SearchButtonsTest.moc"
