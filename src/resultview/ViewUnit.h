// The result view "検索ファイルビュー": the files of one result set, one row a file, as a search
// finds them or as a history file holds them. Rows are added by a 10-millisecond timer in
// batches; the view stays live while a search runs or a history loads, and its stop button
// ends either. Closing offers to save the rows as a history file.
#pragma once

#include <QDialog>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "controls/BackgroundJob.h"
#include "engine/HitList.h"
#include "engine/Pattern.h"
#include "engine/SearchRun.h"
#include "resultview/PreviewPane.h"
#include "resultview/ResultSession.h"
#include "resultview/RowText.h"
#include "session/WindowContext.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;

namespace corvela {

namespace platform {
class FileTypeCache;
class ShellActions;
}  // namespace platform

class ResultModel;
class TColorProgressBar;
class TViewDlg;

// What the view needs beyond the main window; each hook may be left empty.
struct ViewServices {
  // Shows the help page at an anchor ("#fileview").
  std::function<void(QWidget* owner, const QString& anchor)> showHelp;
  // The binary view: shows `path` modally at the page of `offset`, the hit there marked (below 0:
  // the first page); `textMode` carries its "Text" box from one binary view to the next.
  std::function<void(QWidget* owner, const std::string& path, int64_t offset, bool& textMode)>
      binaryView;
  // The desktop's actions on the rows' files; without it those menu items are not offered.
  platform::ShellActions* shell = nullptr;
  // The history manager over this view, shown modally: true when it closed with OK after
  // opening a history into the view (OpenHistory), whose rows are then loaded.
  std::function<bool(TViewDlg& view)> historyManager;
  // The clock that names new history files.
  std::function<std::time_t()> now;
  // Threads that read the rows' files (sizes, dates, contents).
  unsigned detailThreads = 1;
  // Threads that scan the listed files in a narrowing search, a list search or a rescan; 0: one
  // per core.
  unsigned rescanThreads = 0;
  // The scanners of those searches; MakeRescanFactory when not given.
  std::function<ScannerFactory(const CompiledPattern&, const SearchOptions&)> rescanScanner;
  // The file an export goes to (empty: cancelled); a save dialog when not given.
  std::function<QString(QWidget* owner, const QString& caption, const QString& suggested,
                        const QString& filter)>
      chooseExportPath;
};

class TViewDlg : public QDialog {
  Q_OBJECT

 public:
  // `searching`: opened for a search run, which starts when the view is shown.
  TViewDlg(const WindowContext& context, bool searching, ViewServices services = {},
           QWidget* parent = nullptr);
  ~TViewDlg() override;

  // Builds a view, paints it once off the screen and lets it go. The fonts, glyphs, style
  // images and type database it loads stay loaded, so the first search's view does not load
  // them on the window's thread while the search runs.
  static void Rehearse(const WindowContext& context, const ViewServices& services, QWidget* parent);

  // Search mode: makes the run (not started) when the view is shown; `targetTotal` is the
  // number of files counted.
  void SetSearchRun(std::function<std::unique_ptr<SearchRun>()> makeRun, uint64_t targetTotal);

  // The file side of opening a history into this view (rows removed, the hit list, the content
  // list, the four option boxes, the name and the history path from the file); false when there
  // is no such file. The caller then starts the loading.
  bool OpenHistory(const std::string& path, bool reset);
  // Rows for the hit list's entries, added by the timer with the progress bar moving; the stop
  // button ends the loading.
  void StartLoading();

  // A search runs, rows are loading or a search over the list runs: the commands that change
  // the rows wait.
  bool Busy() const;
  bool RunActive() const { return SearchThread != nullptr; }
  bool Rescanning() const { return rescan_ != nullptr; }
  // An export is being written; closing the view waits for the file.
  bool Exporting() const { return exportJob_.Running(); }
  // Rows removed or changed since the result set was loaded.
  bool Modified() const { return modified_; }

  // The content the content column belongs to; the binary view marks it and may change it.
  const QString& ShownContent() const { return shownContent_; }
  void SetShownContent(const QString& content) { shownContent_ = content; }

  // The direction the next sort of a column takes (kept for the life of the program).
  static bool NextSortAscending(int column);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  // The content column's options, taken again from the session and the content box (after a
  // new content or a display change).
  void RefreshContentContext();
  ContentContext CurrentContentContext() const;
  // The context of rows that hold hits of `pattern`, shown as `shown`; `formsFromHits`: each
  // hit carries the form it was found in.
  ContentContext ContextFor(const CompiledPattern& pattern, const QString& shown,
                            bool formsFromHits) const;
  // The save question; saves the rows in list order when the answer is yes.
  void OfferSave();

  // Handlers, by their names in the form.
  void Timer1Timer();
  void SpeedButton1Click();  // "中止"
  void ListView1ColumnClick(int column);
  void OptionMenu1Click(int item);  // the content column's display of byte lists
  void N1Click();                   // "バイナリビューで開く(&B)"
  // The rows' actions (ViewRowActions.cpp).
  void ListView1DblClick();
  void Open1Click();      // "開く(&O)"
  void N9Click();         // "開くアプリケーションを選択"
  void N3Click();         // "フォルダを開く(&F)"
  void Copy1Click();      // "コピー(&C)"
  void Delete1Click();    // "削除(&D)"
  void Property1Click();  // "プロパティ(&R)"
  void PopupMenu1Popup();
  void Open2Click();  // "検索履歴を開く(&O)"
  void HelpMenuClick();
  void UpdateCountText();
  // A box's text and accessible name; its hint stays.
  void SetBoxText(QLabel* box, const QString& text);
  // A box's text, accessible name and hint.
  void SetBoxText(QLabel* box, const QString& text, const QString& hint);

  // Searches over the listed files, undo, the history name and the selections (ViewSearch.cpp).
  // The rescans run on worker threads; the view stays live and its stop button ends them.
  void N11Click(int tag);  // 0 "絞込み検索" (narrowing), 1 "リストの検索" (list search)
  void RescanForContent(const std::string& content);  // CP932
  void N14Click();                                    // "履歴名の編集"
  void N8Click(QAction* item);  // "不一致リストの選択", "全て選択(&A)", "選択の切り替え(&I)"
  void Undo2Click();  // "元に戻す(&U)"
  void Find2Click();  // the states of "検索(&S)"
  void Edit1Click();  // the states of "編集(&E)"
  // The rows to a CSV or JSON file chosen by the user (ViewExport.cpp), written on a worker
  // thread; a failure is shown.
  void ExportRows(bool json);
  // The power-off box: the main window's box follows it, the mode label shows the mode while it
  // is ticked.
  void CheckBox1Click();
  // A double-click on the mode label asks for the mode again; the box stays as it is.
  void StaticText1DblClick();

  void BuildControls();
  void BuildMenus();
  // Each control and command gets its form name in the object tree, where tests and tools find
  // it.
  void NameParts();
  void BuildRowMenu();
  // The row an action on one file takes: the first selected row in list order (not the focused
  // one); -1 when none is selected.
  int SelectedRow() const;
  void ApplyColors();
  void StartSearch();
  void AddPendingRows();
  // Moves taken hits into the hit list for about `budgetMs` (all of them when negative).
  void MoveArrivedHits(qint64 budgetMs);
  void Finish();
  // True once a run with the power-off box ticked has ended.
  bool PowerOffRunEnded();
  void CloseWindowsAbove();
  void SetMenusForBusy(bool busy);
  // The content column fills the width the other columns leave, down to its minimum.
  void FitContentColumn();
  // The count box grows to hold `text` in its font.
  void FitCountBox(const QString& text);
  // The "文字コード" column: for rows read under `context`, shown when it names each hit's form
  // among several encodings searched.
  bool ShowsSeveralForms(const ContentContext& context) const;
  void ShowFormColumn(bool shown);
  bool CloseSteps();
  void ShowSaveOutcome(int status, const std::string& error,
                       const std::vector<std::string>& leftOut);
  std::string HistoryNameText() const;

  // ViewSearch.cpp.
  void BuildSearchMenus();
  void StartRescan(std::unique_ptr<Rescan> rescan, std::vector<std::string> files);
  void RescanTick();
  void ApplyRescanOutcomes(Rescan& rescan);
  void EndRescan(bool closing);
  void KeepRunResult();
  // The preview pane below the list (ViewPreview.cpp): every hit of the selected row's file.
  void BuildPreview();
  void PreviewMenuClick(bool shown);  // "プレビューを表示する(&P)"
  // The pane follows the selected row (its file, its content); `pick` chooses a hit once in.
  void ShowPreviewOfSelectedRow(PreviewPane::Pick pick = PreviewPane::Pick::None);
  std::optional<PreviewPane::Target> PreviewTargetOf(int row) const;
  // F3 and Shift+F3: the next or previous hit, on to the next or previous row at the ends.
  void StepHit(bool forward);
  // Enter or a double-click on a hit's line: the binary view at that hit.
  void OpenPreviewHit(int index);
  // ViewExport.cpp.
  void BuildExportMenu();
  // Waits for the export's thread; `tell`: a failure is shown, success in the status panel.
  void EndExport(bool tell);
  void ExportEnded(const std::string& error, bool tell);

  // Controls, by their names in the form (also their names in the object tree).
  QLabel* StaticText3 = nullptr;        // count "n/m件"
  QLabel* StaticText2 = nullptr;        // the content
  QToolButton* SpeedButton1 = nullptr;  // "中止"
  QCheckBox* CheckBox1 = nullptr;       // power-off after the search
  QLabel* StaticText1 = nullptr;        // the power-off mode
  QTableView* ListView1 = nullptr;
  QLabel* Panel1 = nullptr;  // status panel
  TColorProgressBar* ColorProgressBar1 = nullptr;
  QTimer* Timer1 = nullptr;
  QMenuBar* MainMenu = nullptr;
  QMenu* FileMenu = nullptr;    // "ファイル"
  QMenu* SearchMenu = nullptr;  // "検索(&S)"
  QMenu* EditMenu = nullptr;    // "編集(&E)"
  QMenu* OptionMenu = nullptr;  // "オプション"
  QMenu* PopupMenu1 = nullptr;  // the rows' menu
  QAction* Open2 = nullptr;     // "検索履歴を開く(&O)"
  QAction* Close1 = nullptr;    // "閉じる(&C)"
  QAction* N8 = nullptr;        // "全て選択(&A)"
  QAction* N5 = nullptr;        // "選択の切り替え(&I)"
  QAction* N13 = nullptr;       // "絞込み検索"
  QAction* N11 = nullptr;       // "リストの検索"
  QAction* Undo2 = nullptr;     // "元に戻す(&U)"
  QAction* N14 = nullptr;       // "履歴名の編集"
  QAction* N12 = nullptr;       // "不一致リストの選択"
  QAction* OptionMenu1 = nullptr;
  QAction* OptionMenu2 = nullptr;
  QAction* Open1 = nullptr;
  QAction* N9 = nullptr;
  QAction* N1 = nullptr;  // "バイナリビューで開く(&B)"
  QAction* N3 = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* Property1 = nullptr;
  QAction* HelpMenu = nullptr;
  QAction* CsvSave = nullptr;         // "CSVで保存..."
  QAction* JsonSave = nullptr;        // "JSONで保存..."
  QSplitter* ListSplitter = nullptr;  // the list above the preview pane
  PreviewPane* Preview = nullptr;
  QAction* PreviewMenu = nullptr;  // "プレビューを表示する(&P)"
  QAction* NextHit = nullptr;      // F3
  QAction* PreviousHit = nullptr;  // Shift+F3

  bool modified_ = false;        // rows removed or changed since the result set was loaded
  bool binaryTextMode_ = false;  // the binary view's "Text" box, carried between binary views
  bool stopRequested_ = false;   // the stop button was pressed while rows were loading
  QString shownContent_;         // the content the content column belongs to
  int targetCount_ = 0;          // hit-list entries at the last tick
  // The boxes at creation: the case, width, line-break, comma and encoding boxes go back to these
  // at the close.
  OptionBoxes savedBoxes_;

  WindowContext context_;
  ViewServices services_;
  std::unique_ptr<platform::FileTypeCache> types_;
  ResultModel* model_ = nullptr;
  std::function<std::unique_ptr<SearchRun>()> makeRun_;
  std::unique_ptr<SearchRun> SearchThread;
  HitList batch_;             // hits taken from the run in one tick
  RunIntake intake_;          // batches taken, on their way into the hit list
  uint64_t TargetTotal = 0;   // files counted before the run
  bool Searching_ = false;    // opened for a run that the timer has not finished
  bool rowsFromRun_ = false;  // the rows being added are a run's hits (all are shown)
  // Each hit carries the form it was found in (a run, or a rescan that reached every row);
  // else, for a history, the forms are found again by this finder, made when first needed.
  bool formsFromHits_ = false;
  mutable std::shared_ptr<const FormFinder> formFinder_;
  // The query of the content last given a context: an equal one is shared, so the context stays
  // equal and its rows are not read again.
  mutable std::shared_ptr<const HitQuery> query_;
  // The hit the pane picks in the row F3 or Shift+F3 moved to.
  PreviewPane::Pick stepPick_ = PreviewPane::Pick::None;
  bool runEnded_ = false;    // the run of this view has ended
  bool runWatched_ = false;  // the run's rows are being shown: its notices start the ticks
  QString runFailure_;       // why the run could not go on (lack of memory), told at its end
  // While the box showing the content is up at the start: closes it (a power-off run that ends
  // closes it by itself).
  std::function<void()> closeStartBox_;
  bool shown_ = false;
  bool closing_ = false;
  std::unique_ptr<Rescan> rescan_;        // the narrowing search, list search or rescan running
  std::unique_ptr<RunResult> runResult_;  // what the run left, for undo of fresh results
  QTimer* RescanTimer = nullptr;
  int dateWidth_ = 0;                           // a date and time in the list's font
  BackgroundJob<std::string> exportJob_{this};  // the export's error, empty when it was written
  QString exportPath_;
};

// The count box "n/m件" shows `text` whole in its font: it grows as needed, never shrinks, so
// that it does not jump while a run counts up.
void ShowCountText(QLabel& box, const QString& text);

// The history manager over the user's history folder, opening the chosen history into the view
// (for ViewServices::historyManager).
std::function<bool(TViewDlg& view)> HistoryManagerFor(const WindowContext& context);

}  // namespace corvela
