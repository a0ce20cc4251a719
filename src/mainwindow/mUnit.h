// The main window: the search content and option controls, the folder browser, the status line
// and the housekeeping timer. It owns the session and the program's settings and folders.
#pragma once

#include <QColor>
#include <QIcon>
#include <QMainWindow>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Volumes.h"
#include "errorlog/ErrorLog.h"
#include "platform/SettingsStore.h"
#include "session/Session.h"
#include "session/WindowContext.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace corvela {

namespace platform {
class MessageSink;
class SoundPlayer;
}  // namespace platform

class FolderBrowser;
class StatusLine;
class TNumberEdit;
class TUpDown;

// What the window needs from outside; tests give fakes.
struct MainWindowServices {
  platform::MessageSink* messages = nullptr;  // required
  platform::SoundPlayer* sound = nullptr;     // required
  // The volumes standing in for drives; ListVolumes when not given.
  std::function<std::vector<Volume>()> volumes;
  // The folder picker; PickFolder when not given.
  std::function<QString(QWidget* owner, const QString& title, const QString& initial)> pickFolder;
  // Bits per pixel of the screen; the screen's own when not given.
  std::optional<int> colorDepth;
  // The folder of the program file, ending in "/"; the running program's when not given.
  std::optional<std::string> programFolder;
  // The desktop folder that may hold the program's launcher; the user's when not given.
  std::optional<QString> desktopFolder;
  // Leaves every running event loop at the end of the session; QCoreApplication::exit(0) when
  // not given.
  std::function<void()> quit;
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Controls that the next windows of the program bring to life; until a handler is given they
  // stay disabled.
  enum class Feature { Start, View, Converter, Help, Version, Log, PowerOff };

  explicit TForm1(MainWindowServices services, QWidget* parent = nullptr);
  ~TForm1() override;

  void SetFeatureHandler(Feature feature, std::function<void()> handler);

  // What closing writes (the settings and the error log), written now: before a power-off or a
  // log-off and at the end of the session, where no close may follow. Nobody may be there to
  // answer a message, so a failure goes to the error log.
  void WriteClosingState();
  // The end of the session (SIGTERM, SIGHUP): the closing state is written, then every event
  // loop is left, so the windows open return from their loops; from then on nothing powers off.
  // The program writes the state once more when its loop has returned.
  void CloseDown();
  bool ClosingDown() const { return closingDown_; }

  // State the other windows read and write; after a change they call State().SettingsChanged().
  Session& State() { return state_; }
  platform::MessageSink& Messages() { return *services_.messages; }
  platform::SoundPlayer& Sound() { return *services_.sound; }
  FolderBrowser& Browser() { return *browser_; }
  // What the secondary windows are built with.
  WindowContext Context() { return {state_, *services_.messages, *services_.sound, ColorDepth}; }

  int OsClass = 6;
  int ColorDepth = 24;
  QColor StatusColor;
  ErrorLogLines ErrorLog;  // the error log's lines, loaded at start, written back at close

  // The housekeeping timer's work, run every half second while the window is shown.
  void Timer1Timer();
  // Stopped while a search runs.
  void StopHousekeeping();
  void StartHousekeeping();
  // Image of the "ビュー" button: 0 normal, 1 lit (the blink of a result waiting to be viewed).
  int ViewButtonImage() const { return viewImage_; }

  int RadioGroup1Index() const;
  void SetRadioGroup1Index(int index);

  // Control handlers.
  void Edit1Change();
  void Edit2Change();
  void OptionChkBoxClick();
  void Utf16Applied(bool utf16);  // "文字コード自動" is off while "Utf16" is ticked
  void RegexApplied(bool regex);  // the width/kana box is off while "正規表現" is ticked
  void SpeedButon1Click();
  void DateChkMenuClick(int tag);  // 0 the date box, 1 the size box
  void NumberEdit1Change();
  void NumberEdit2Change();

  // Controls, by their names in the form.
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QCheckBox* OptionChkBox = nullptr;
  QCheckBox* BigSmlChkBox = nullptr;
  QCheckBox* FullHalfChkBox = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* Utf16ChkBox = nullptr;
  QCheckBox* EncodingChkBox = nullptr;  // "文字コード自動": every text form in one search
  QCheckBox* RegexChkBox = nullptr;     // "正規表現": the content is a regular expression
  QCheckBox* DocsChkBox = nullptr;  // "文書ファイルの本文を検索": documents through their text
  QCheckBox* SysChkBox = nullptr;
  QCheckBox* HideChkBox = nullptr;
  QCheckBox* JogaiChkBox1 = nullptr;
  QCheckBox* JogaiChkBox2 = nullptr;
  QCheckBox* DateChkMenu = nullptr;
  TNumberEdit* NumberEdit1 = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  QDateEdit* DateTimePicker2 = nullptr;
  QCheckBox* SizeChkBox = nullptr;
  TNumberEdit* NumberEdit2 = nullptr;
  TUpDown* UpDown1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label8 = nullptr;
  QCheckBox* ExitChkBox = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // "拡大"
  QToolButton* SpeedButton2 = nullptr;  // help
  QToolButton* SpeedButton3 = nullptr;  // "開始"
  QToolButton* SpeedButton7 = nullptr;  // "ビュー"
  QToolButton* SpeedButton8 = nullptr;  // version
  QToolButton* SpeedButton9 = nullptr;  // the converter
  QToolButton* LogSpBtn = nullptr;      // "ログ"
  QWidget* SearchOptionPanel = nullptr;
  QWidget* LowerPanel = nullptr;  // the options panel and the options page
  QTabWidget* PageControl1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QCheckBox* PrsRowChkBox = nullptr;
  QCheckBox* TextOnlyChkBox = nullptr;
  StatusLine* StatusBar1 = nullptr;
  QSplitter* MainSplitter = nullptr;  // the folder list | the search controls
  QTimer* Timer1 = nullptr;
  QAction* OpenMenu = nullptr;
  QAction* ExitMenu = nullptr;
  QAction* SelectAllMenu = nullptr;
  QAction* InvertMenu = nullptr;
  QAction* LargeIconMenu = nullptr;
  QAction* ListMenu = nullptr;
  QAction* HiddenMenu = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls, panel by panel: BuildControls lays out the columns and calls the others.
  void BuildControls();
  void BuildContentAndButtons(QWidget* central, QVBoxLayout* right);
  void BuildAlwaysShownOptions(QWidget* central, QVBoxLayout* right);
  QWidget* BuildSearchOptionPanel(QWidget* parent);
  void BuildDateRows(QWidget* panelFrame, QVBoxLayout* panel);
  void BuildSizeRow(QWidget* panelFrame, QVBoxLayout* panel);
  QWidget* BuildOptionPages(QWidget* parent);
  void ConnectControls();
  // The controls set as the session's settings say, after another window changed them.
  void ShowSettings();
  void SetCompactSize();
  void BuildMenus();
  void SetUpFoldersAndData();
  void ReadSettings();
  bool WriteSettings();
  Result<> SaveSettings();
  void ApplyColors();
  void ApplyFeatureStates();
  void GrowForLowerPanel();
  void ShrinkByLowerPanel();
  void KeepOnScreen();
  void LayOutNow();
  // The bottom of the options box in the central widget's coordinates.
  int OptionBoxBottom() const;
  // The size kept in the settings, within the screen and the controls' minimum.
  void RestoreSize(int width, int height, int folderListWidth);
  void ApplyFolderListWidth();

  MainWindowServices services_;
  platform::SettingsStore settings_;
  Session state_;
  FolderBrowser* browser_ = nullptr;
  std::array<std::function<void()>, 7> features_;
  std::array<QIcon, 2> viewImages_;
  int viewImage_ = 0;
  int blinkCount_ = 0;
  int blinkPhase_ = 1;
  QRadioButton* radioHex_ = nullptr;
  QRadioButton* radioChars_ = nullptr;
  bool settingsWritten_ = false;
  bool closingDown_ = false;
  int pendingListWidth_ = 0;  // the folder list's width from the settings, until first shown
};

}  // namespace corvela
