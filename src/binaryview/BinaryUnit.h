// The binary view: one file as pages of 256 bytes in an address, a hexadecimal and a character
// column, with the hit selected; find-next across pages, saved positions, a change of the
// search content and a number converter. The state apart from the widgets lives in
// BinaryViewModel; this window paints it and forwards the user's moves.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "binaryview/BinaryViewModel.h"
#include "binaryview/PageLayout.h"
#include "binaryview/SavedPositions.h"
#include "session/WindowContext.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;

namespace corvela {

class FindRunner;
class TextRunner;
class TInputDlg;
class TMyTrackBar;
class TSwitchButton;
struct FindOutcome;

// What the view uses of the windows around it.
struct BinaryViewHost {
  explicit BinaryViewHost(const WindowContext& with) : context(with) {}
  WindowContext context;  // the option boxes and the preferences, messages, sound, colour depth
  // The text the search patterns were compiled from (CP932), and its change; without them the
  // view keeps its own copy, taken from the main window's content box.
  std::function<std::string()> shownContent;
  std::function<void(const std::string&)> setShownContent;
  // A search run is still going on behind the opener: nothing may compile or change the boxes.
  std::function<bool()> runInProgress;
  // Opens the help at an anchor; the help button stays disabled without it.
  std::function<void(const QString& anchor)> openHelp;
};

class TBinaryDlg : public QDialog {
  Q_OBJECT

 public:
  // `path` is the file system's bytes. The view opens at the page of `startOffset`, a hit's
  // first byte, with the hit there marked; below 0 (no hit position) at page 0.
  TBinaryDlg(BinaryViewHost host, const std::string& path, int64_t startOffset,
             QWidget* owner = nullptr);
  ~TBinaryDlg() override;

  // Operations, by their names in the form.
  void ShowPage();
  void HighlightHit(int index);
  void FindNext();  // starts the find; the outcome arrives later (FindRunning() meanwhile)
  void StopFind();  // also the reading of a document's text
  bool FindRunning() const;
  // A document's text is being read for the plain-text mode (the pages show the bytes meanwhile).
  bool ReadingText() const;
  void GoToFound();
  void SaveFound();
  void SaveSelection(QPlainTextEdit* column);
  void AddSavedPosition(const std::string& line);
  void ApplySaved(int index);
  void ChangeContent();
  void HexToDecClick();
  void OpenHelp();
  // Ctrl+G, or a double-click on the page box: asks for a page number or an address and shows
  // it; an address's byte is selected and the next find starts there.
  void GoToPageOrAddress();

  const BinaryViewModel& Model() const { return model_; }
  const SavedPositions& Saved() const { return saved_; }
  int64_t LastPosition() const { return lastPosition_; }

  // Controls, by their names in the form.
  QComboBox* ComboBox1 = nullptr;  // saved positions
  QCheckBox* CheckBox1 = nullptr;  // "Text"
  TSwitchButton* SwitchButton2 = nullptr;
  QLabel* StaticText1 = nullptr;  // found page／index
  QLabel* StaticText2 = nullptr;  // page／last page
  TMyTrackBar* MyTrackBar1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;  // save the found position
  QToolButton* SpeedButton1 = nullptr;  // " F3"
  QToolButton* SpeedButton3 = nullptr;  // help
  QLabel* Panel2 = nullptr;             // the hint line
  QProgressBar* FindProgress = nullptr;
  QProgressBar* TextProgress = nullptr;  // while a document's text is read
  QPushButton* StopButton = nullptr;     // "中止", while a find runs
  QLabel* HexHeader = nullptr;
  QPlainTextEdit* Memo1 = nullptr;   // addresses
  QPlainTextEdit* Memo16 = nullptr;  // hex bytes
  QPlainTextEdit* Memo3 = nullptr;   // characters
  QSplitter* Columns = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* SaveSelectionMenu = nullptr;  // "選択した位置の保存"
  QAction* ChangeContentMenu = nullptr;  // "検索内容の変更(&C)"
  QAction* HexToDecMenu = nullptr;       // "16進数 -> 10進数"
  QAction* GoToMenu = nullptr;           // "ページ／アドレスへ移動(&G)...", Ctrl+G
  QMenu* N2 = nullptr;                   // "設定(&O)"
  QAction* N6 = nullptr;                 // extra rows
  QAction* N8 = nullptr;                 // RTF plain text
  QAction* OptionMenu = nullptr;
  QAction* BigSmlMenu = nullptr;
  QAction* FullHalfMenu = nullptr;
  QAction* LineDownSkipMenu = nullptr;

  static constexpr int kExtraRowsHeight = 44;

 signals:
  // A find-next has ended (found, not found or stopped); for tests and the benchmark.
  void findFinished();
  // The reading of a document's text has ended, read or not, and the view shows the outcome.
  void textFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void FormShow();
  // Shows the start page of what the model shows now and, with `locate`, looks for the hit there.
  void ShowFromStart(bool locate);
  void StartDocumentText();
  void FinishDocumentText();
  void RenderPage(const PageBuffer& page, int64_t pageNumber);
  void TrackBarChange();
  void CheckBox1Click();
  void ColumnClicked(QPlainTextEdit* column);
  void PopupMenu1Popup(QPlainTextEdit* column, const QPoint& at);
  void OptionItemClick(QAction* item);
  void FinishFind(const FindOutcome& outcome);
  void UpdateOptionItems();
  void ShowStatus(const QString& text);
  void SetFoundText(int64_t page, int index);
  // The two number boxes as wide as the numbers of this file need.
  void FitNumberBoxes();
  void RebuildSavedBox(int selected);
  PageForms CurrentForms() const;
  bool RtfText() const;
  // The plain-text mode shows this document's text rather than its bytes.
  bool DocumentTextMode() const;
  bool ExtraRows() const;
  bool TextMode() const;
  bool RunInProgress() const;
  std::string ShownContent() const;
  void SetShownContent(const std::string& content);
  bool Compile(const std::string& content);

  BinaryViewHost host_;
  BinaryViewModel model_;
  SavedPositions saved_;
  std::string ownShownContent_;
  DisplayText textModeText_;  // the hex column's text in text mode, with its byte positions
  int64_t lastPosition_ = -1;
  int rowScroll_ = 0;  // the rows scrolled off the top, the same in the three columns
  bool applyingSaved_ = false;
  bool shown_ = false;
  bool fileOpened_ = false;
  QList<int> panelWidths_;  // the address and character panels before text mode
  FindRunner* findRunner_ = nullptr;
  TextRunner* textRunner_ = nullptr;
  bool document_ = false;          // the file is a document whose text the search reads
  TInputDlg* inputDlg_ = nullptr;  // the content change's dialog, kept with the view
};

}  // namespace corvela
