/*
 * Builds and runs the main window: the folder browser on the left, the search controls on the
 * right, the menus, the status line and the settings kept between runs. The controls copy their
 * values into state_ through the handlers made in ConnectControls, and ShowSettings carries state_
 * back to the controls. What the feature buttons do comes from outside through SetFeatureHandler,
 * and a button without a handler stays disabled. Two controls, the options box and the enlarge
 * button, share one lower part of the window, which grows and shrinks the window by the same
 * height. A half-second timer keeps button states and the blinking view picture current.
 */
#include "mainwindow/mUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "controls/Hint.h"
#include "controls/NumberEdit.h"
#include "controls/OptionCaptions.h"
#include "controls/UpDown.h"
#include "engine/Cp932.h"
#include "engine/SearchOptions.h"
#include "help/HelpKeys.h"
#include "history/DataFolders.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/FolderListing.h"
#include "mainwindow/FolderPicker.h"
#include "mainwindow/PathDisplay.h"
#include "mainwindow/StatusLine.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"
#include "platform/Shortcuts.h"
#include "platform/Sound.h"
#include "platform/SystemInfo.h"

namespace corvela {

using platform::ToCp932;

namespace {

// The converter makes texts like "0x41" or "0x41,0x42": for such a content it has nothing to do.
bool ConverterAllowedFor(const QString& content) {
  // A length of 4 matches "0x41", and a comma at index 4 matches "0x41,0x42". "0x4" and "0x414"
  // match neither, so the converter stays allowed for them. The digits themselves are not looked
  // at, and a capital "0X" does not count.
  return !(content.startsWith(QStringLiteral("0x")) &&
           (content.size() == 4 || content.indexOf(u',') == 4));
}

// The two pictures of the "ビュー" button: a page, and the same page lit.
QIcon ViewPicture(bool lit) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(lit ? QColor(255, 170, 0) : QColor(250, 250, 250));
  painter.drawRect(2, 1, 11, 13);
  painter.setPen(lit ? QColor(160, 40, 0) : QColor(90, 110, 160));
  // Three text lines, at y = 4, 7 and 10, inside the page's frame.
  for (int y = 4; y <= 11; y += 3) painter.drawLine(4, y, 11, y);
  return QIcon(pixmap);
}

// Between the rows of the right column, and above the lower part when it shows.
constexpr int kRowGap = 5;

// The style shows the text alone as long as no icon is set, so one helper serves both the plain
// buttons and SpeedButton7, which gets its picture afterwards.
QToolButton* TextButton(QWidget* parent, const QString& text, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SetHint(button, hint);
  return button;
}

}  // namespace

TForm1::TForm1(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  setWindowTitle(platform::ApplicationTitle());
  help::SetHelpAnchor(*this, help::kMainWindowAnchor);
  // A caller may bring its own volume list and folder picker. The defaults are filled in before
  // the browser's services are copied from these below, so the browser gets callable functions
  // either way.
  if (!services_.volumes) services_.volumes = [] { return ListVolumes(); };
  if (!services_.pickFolder) services_.pickFolder = PickFolder;
  // Index 0 is the plain page and index 1 the lit one. Timer1Timer uses its blink phase as the
  // index, so the order matters, and BuildContentAndButtons already needs the first picture.
  viewImages_ = {ViewPicture(false), ViewPicture(true)};

  // Comes before everything that depends on it: the browser takes the sound path and OsClass,
  // ReadSettings the program folder, and ApplyColors the colour depth.
  SetUpFoldersAndData();

  FolderBrowser::Services browserServices;
  browserServices.volumes = services_.volumes;
  browserServices.sound = services_.sound;
  // The file name is appended as it stands, so DataFolder has to end with a path separator.
  browserServices.startSoundPath = state_.Folders.DataFolder + "start.wav";
  browserServices.osClass = OsClass;
  browserServices.pickFolder = services_.pickFolder;
  browser_ = new FolderBrowser(std::move(browserServices), this);

  BuildControls();
  BuildMenus();
  // Needs the controls and their handlers in place, since most values are set on the controls and
  // reach state_ through the handlers. It may also replace the compact size that BuildControls has
  // just given the window.
  ReadSettings();
  ApplyColors();
  // With no handlers set yet this turns the feature buttons off. SetFeatureHandler runs it again
  // for every handler it stores.
  ApplyFeatureStates();

  Timer1 = new QTimer(this);
  // The timer is set up here but not started; showEvent or StartHousekeeping does that, so nothing
  // ticks while the window is still being built.
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // The browser always starts with the volume list, whatever was shown when the program closed.
  browser_->ShowDrives(false);
  // The user starts by typing what to look for; nothing else may take the first key.
  Edit1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() = default;

// Expects browser_ to exist already. The widgets are made first, column by column, and connected
// at the end, because ConnectControls reads the starting value of nearly every one of them.
void TForm1::BuildControls() {
  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  columns->setContentsMargins(6, 6, 6, 6);
  // The folder list beside the search controls, with a handle between them: the list takes
  // what the window gains, the controls keep their width unless the handle is moved.
  MainSplitter = new QSplitter(Qt::Horizontal, central);
  // Dragging the handle cannot squeeze either side away to nothing; each stops at its minimum
  // width.
  MainSplitter->setChildrenCollapsible(false);
  MainSplitter->setHandleWidth(8);
  columns->addWidget(MainSplitter);
  browser_->setMinimumWidth(230);
  MainSplitter->addWidget(browser_);
  auto* rightColumn = new QWidget(MainSplitter);
  auto* right = new QVBoxLayout(rightColumn);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(kRowGap);
  MainSplitter->addWidget(rightColumn);
  MainSplitter->setStretchFactor(0, 1);
  MainSplitter->setStretchFactor(1, 0);

  BuildContentAndButtons(rightColumn, right);
  BuildAlwaysShownOptions(rightColumn, right);

  // The lower part: the options page, and the options panel that lies over it when shown.
  LowerPanel = new QWidget(rightColumn);
  auto* lower = new QHBoxLayout(LowerPanel);
  lower->setContentsMargins(0, 0, 0, 0);
  lower->setSpacing(10);
  right->addWidget(LowerPanel);
  right->addStretch(1);
  lower->addWidget(BuildSearchOptionPanel(LowerPanel));
  lower->addWidget(BuildOptionPages(LowerPanel), 1);

  // The lower part shows only with the options box or the enlarge button.
  SearchOptionPanel->hide();
  // Hidden explicitly, because GrowForLowerPanel, ShrinkByLowerPanel and SaveSettings ask
  // LowerPanel->isHidden() whether its height is part of the window.
  LowerPanel->hide();

  setCentralWidget(central);
  StatusBar1 = new StatusLine(this);
  setStatusBar(StatusBar1);

  // Signals report changes only, so the two calls after this one bring the size label, the size
  // limits and the name box's exclude box to their starting state by hand.
  ConnectControls();
  NumberEdit2Change();
  Edit2Change();
  // Has to come after the central widget and the status line are set, since it measures both.
  SetCompactSize();
}

void TForm1::BuildContentAndButtons(QWidget* central, QVBoxLayout* right) {
  Edit1 = new QLineEdit(central);
  Edit1->setMinimumWidth(330);
  SetHint(Edit1,
          QStringLiteral("数値はカンマ(\",\")で始まりカンマで区切る、16進数なら頭に\"0x\"を付加"
                         "(\",100,38,0xF5\")"));
  right->addWidget(Edit1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  SpeedButton3 = TextButton(central, QStringLiteral("開始"), QStringLiteral("Start"));
  SpeedButton7 = TextButton(central, QStringLiteral("ビュー"),
                            QStringLiteral("File view|検索したファイルを一覧表示する"));
  SpeedButton7->setIcon(viewImages_[0]);
  SpeedButton9 =
      TextButton(central, QStringLiteral("バイナリ変換"),
                 QStringLiteral("バイナリ変換|入力文字列をバイナリ（16進数）に変換する"));
  LogSpBtn = TextButton(central, QStringLiteral("ログ"), QStringLiteral("Error log|エラーログ"));
  SpeedButton8 =
      TextButton(central, QStringLiteral("Version"), QStringLiteral("Version|バージョン情報"));
  SpeedButton2 = TextButton(central, QStringLiteral("Help"), QStringLiteral("Help|F1 Key"));
  SpeedButton1 = TextButton(central, QStringLiteral("拡大"),
                            QStringLiteral("Extends window|ウィンドウを広げる"));
  SpeedButton1->setCheckable(true);
  for (QToolButton* b : {SpeedButton3, SpeedButton7, SpeedButton9, LogSpBtn, SpeedButton8,
                         SpeedButton2, SpeedButton1}) {
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  right->addLayout(buttons);
}

void TForm1::BuildAlwaysShownOptions(QWidget* central, QVBoxLayout* right) {
  auto* always = new QGridLayout;
  always->setHorizontalSpacing(12);
  always->setVerticalSpacing(2);
  CheckBox2 = new QCheckBox(captions::SkipLineBreaks(), central);
  SetHint(CheckBox2, QStringLiteral("改行コードは比較しない"));
  Utf16ChkBox = new QCheckBox(QStringLiteral("Utf16"), central);
  SetHint(Utf16ChkBox, QStringLiteral("検索内容をUTF16に変換して検索する"));
  EncodingChkBox = new QCheckBox(QStringLiteral("文字コード自動"), central);
  EncodingChkBox->setAccessibleName(EncodingChkBox->text());
  // No toggled signal has come yet, so the encoding box gets its hint and enabled state for an
  // unticked Utf16 by hand.
  Utf16Applied(false);
  SysChkBox = new QCheckBox(QStringLiteral("システム属性"), central);
  SetHint(SysChkBox, QStringLiteral("システム属性のファイルも検索"));
  HideChkBox = new QCheckBox(QStringLiteral("隠し属性"), central);
  SetHint(HideChkBox, QStringLiteral("隠し属性のファイルも検索"));
  // With the boxes always shown: a regular expression is in force whether or not the options
  // panel is, as the command line's --regex is.
  RegexChkBox = new QCheckBox(QStringLiteral("正規表現"), central);
  RegexChkBox->setAccessibleName(RegexChkBox->text());
  SetHint(RegexChkBox,
          QStringLiteral(
              "検索内容を正規表現として検索する|検索内容を正規表現（Ruby構文）として、"
              "ファイルの文字コードのまま検索する（カンマで区切った数値の並びにはならない）"));
  // Read after SetHint, so that screen readers are given the same long text as the status line.
  RegexChkBox->setAccessibleDescription(RegexChkBox->statusTip());
  DocsChkBox = new QCheckBox(QStringLiteral("文書ファイルの本文を検索"), central);
  DocsChkBox->setAccessibleName(DocsChkBox->text());
  // Ticked before the handlers are connected; ConnectControls copies the tick into state_, so no
  // signal is needed here.
  DocsChkBox->setChecked(true);
  SetHint(
      DocsChkBox,
      QStringLiteral("Word・Excel・PowerPoint（.docx .docm .xlsx .xlsm .pptx）、"
                     "OpenDocument（.odt .ods .odp）、PDFのファイルは本文を取り出して検索する"));
  always->addWidget(CheckBox2, 0, 0);
  always->addWidget(Utf16ChkBox, 0, 1);
  always->addWidget(EncodingChkBox, 0, 2);
  // The empty fourth column takes all the spare width.
  always->setColumnStretch(3, 1);  // the boxes keep together at the left
  always->addWidget(SysChkBox, 1, 0);
  always->addWidget(HideChkBox, 1, 1);
  always->addWidget(DocsChkBox, 1, 2);
  always->addWidget(RegexChkBox, 2, 0);  // a row of its own: the window grows no wider
  right->addLayout(always);

  ExitChkBox = new QCheckBox(QStringLiteral("完了後にコンピューターを終了する"), central);
  SetHint(ExitChkBox,
          QStringLiteral("検索が終わった時点でコンピューターを終了する場合は、ここにチェック"));
  right->addWidget(ExitChkBox);
  OptionChkBox = new QCheckBox(captions::SearchOptions(), central);
  right->addWidget(OptionChkBox);
}

QWidget* TForm1::BuildSearchOptionPanel(QWidget* parent) {
  auto* panelFrame = new QGroupBox(parent);
  SearchOptionPanel = panelFrame;
  auto* panel = new QVBoxLayout(panelFrame);
  panel->setSpacing(3);
  BigSmlChkBox = new QCheckBox(captions::CaseSensitive(), panelFrame);
  SetHint(BigSmlChkBox, QStringLiteral("アルファベットが対象"));
  FullHalfChkBox = new QCheckBox(captions::WidthKana(), panelFrame);
  // Ticked from the start, so distinguishWidthKana begins as true once ConnectControls has copied
  // it.
  FullHalfChkBox->setChecked(true);
  CheckBox1 =
      new QCheckBox(QStringLiteral("カンマ（\",\"）を検索内容の一部として扱う"), panelFrame);
  SetHint(CheckBox1,
          QStringLiteral("チェックがない場合、カンマはバイナリ入力時の区切り文字として使用"));
  panel->addWidget(BigSmlChkBox);
  panel->addWidget(FullHalfChkBox);
  panel->addWidget(CheckBox1);
  panel->addWidget(new QLabel(QStringLiteral("検索対象の限定"), panelFrame));

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QStringLiteral("ファイル名 "), panelFrame));
  Edit2 = new QLineEdit(panelFrame);
  SetHint(Edit2,
          QStringLiteral("拡張子|ファイル名や拡張子などを指定する（複数指定は \"/ \"で区切る）"));
  nameRow->addWidget(Edit2, 1);
  JogaiChkBox1 = new QCheckBox(QStringLiteral("除外"), panelFrame);
  SetHint(JogaiChkBox1, QStringLiteral("指定したファイル名を除く"));
  // There is nothing to exclude while the name box is empty; Edit2Change enables the box as soon
  // as it holds text.
  JogaiChkBox1->setEnabled(false);
  nameRow->addWidget(JogaiChkBox1);
  panel->addLayout(nameRow);

  BuildDateRows(panelFrame, panel);
  BuildSizeRow(panelFrame, panel);
  return panelFrame;
}

void TForm1::BuildDateRows(QWidget* panelFrame, QVBoxLayout* panel) {
  auto* yearRow = new QHBoxLayout;
  DateChkMenu = new QCheckBox(QStringLiteral("日付 "), panelFrame);
  SetHint(DateChkMenu,
          QStringLiteral("検索対象を") + QStringLiteral("日付") + QStringLiteral("で限定する"));
  yearRow->addWidget(DateChkMenu);
  yearRow->addWidget(new QLabel(QStringLiteral("年 "), panelFrame));
  NumberEdit1 = new TNumberEdit(panelFrame);
  NumberEdit1->setNumberOnly(true);
  NumberEdit1->setMaxLength(4);
  NumberEdit1->setFixedWidth(56);
  SetHint(NumberEdit1, QStringLiteral("入力した年のファイルが対象(西暦)"));
  // The year, the two dates and their exclude box start disabled to match the unticked date box.
  // DateChkMenuClick enables them.
  NumberEdit1->setEnabled(false);
  yearRow->addWidget(NumberEdit1);
  yearRow->addStretch(1);
  panel->addLayout(yearRow);

  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(new QLabel(QStringLiteral("範囲 "), panelFrame));
  // Both ends start at today, so an untouched range covers a single day.
  DateTimePicker1 = new QDateEdit(QDate::currentDate(), panelFrame);
  DateTimePicker2 = new QDateEdit(QDate::currentDate(), panelFrame);
  for (QDateEdit* picker : {DateTimePicker1, DateTimePicker2}) {
    picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    picker->setCalendarPopup(false);
    SetHint(picker, QStringLiteral("入力した日付の範囲内のファイルが対象"));
    picker->setEnabled(false);
  }
  rangeRow->addWidget(DateTimePicker1);
  rangeRow->addWidget(new QLabel(QStringLiteral("～ "), panelFrame));
  rangeRow->addWidget(DateTimePicker2);
  JogaiChkBox2 = new QCheckBox(QStringLiteral("除外"), panelFrame);
  SetHint(JogaiChkBox2, QStringLiteral("指定した日付のファイルを除く"));
  JogaiChkBox2->setEnabled(false);
  rangeRow->addWidget(JogaiChkBox2);
  rangeRow->addStretch(1);
  panel->addLayout(rangeRow);
}

void TForm1::BuildSizeRow(QWidget* panelFrame, QVBoxLayout* panel) {
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(2);
  SizeChkBox = new QCheckBox(QStringLiteral("サイズ "), panelFrame);
  SetHint(SizeChkBox,
          QStringLiteral("検索対象を") + QStringLiteral("サイズ") + QStringLiteral("で限定する"));
  NumberEdit2 = new TNumberEdit(panelFrame);
  NumberEdit2->setNumberOnly(true);
  NumberEdit2->setMaxLength(4);
  NumberEdit2->setFixedWidth(48);
  SetHint(NumberEdit2, QStringLiteral("入力したサイズ内のファイルが対象"));
  UpDown1 = new TUpDown(panelFrame);
  // The highest count, 1024, just fits the four characters the number box takes.
  UpDown1->setRange(1, 1024);
  UpDown1->setWrap(true);
  // Ten, with the unit index 1 (KB) chosen below, agrees with the 10 * 1024 bytes a Session starts
  // with.
  UpDown1->setPosition(10);
  UpDown1->setBuddy(NumberEdit2);
  ComboBox1 = new QComboBox(panelFrame);
  // The index in this list is the unit number itself: NumberEdit2Change stores it as sizeUnit and
  // hands it to ComputeSizeThreshold. The order therefore cannot change alone.
  ComboBox1->addItems(
      {QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
  ComboBox1->setCurrentIndex(1);
  SetHint(ComboBox1, QStringLiteral("サイズの単位"));
  ComboBox2 = new QComboBox(panelFrame);
  // The order is fixed by ConnectControls and ShowSettings, which take index 1 as "at least" and
  // index 0 as "at most".
  ComboBox2->addItems({QStringLiteral("以下"), QStringLiteral("以上")});
  ComboBox2->setCurrentIndex(0);
  // The element type is written out because the pointers are of different classes, and a bare
  // braced list would give the loop no common type.
  for (QWidget* w : std::initializer_list<QWidget*>{NumberEdit2, UpDown1, ComboBox1, ComboBox2}) {
    w->setEnabled(false);
  }
  Label8 = new QLabel(panelFrame);
  Label8->setMinimumWidth(64);
  sizeRow->addWidget(SizeChkBox);
  sizeRow->addWidget(NumberEdit2);
  sizeRow->addWidget(UpDown1);
  sizeRow->addWidget(ComboBox1);
  sizeRow->addWidget(ComboBox2);
  sizeRow->addSpacing(6);
  sizeRow->addWidget(Label8);
  sizeRow->addStretch(1);
  panel->addLayout(sizeRow);
}

QWidget* TForm1::BuildOptionPages(QWidget* parent) {
  PageControl1 = new QTabWidget(parent);
  // Made without a parent; addTab below puts the page into the tab widget, which then owns it.
  auto* fileViewPage = new QWidget;
  auto* fileViewLayout = new QVBoxLayout(fileViewPage);
  RadioGroup1 = new QGroupBox(QStringLiteral("バイナリ検索での内容項目の表示設定"), fileViewPage);
  auto* radioLayout = new QVBoxLayout(RadioGroup1);
  radioHex_ = new QRadioButton(QStringLiteral("16進数で表示する"), RadioGroup1);
  radioChars_ = new QRadioButton(QStringLiteral("1バイト文字で表示する"), RadioGroup1);
  // One button is checked from the start, so RadioGroup1Index gives 0 and not -1 when
  // ConnectControls first reads it. The two share a parent, so checking one unchecks the other.
  radioHex_->setChecked(true);
  radioLayout->addWidget(radioHex_);
  radioLayout->addWidget(radioChars_);
  fileViewLayout->addWidget(RadioGroup1);
  fileViewLayout->addStretch(1);
  auto* binaryPage = new QWidget;
  auto* binaryLayout = new QVBoxLayout(binaryPage);
  PrsRowChkBox = new QCheckBox(captions::ExtraRows(), binaryPage);
  TextOnlyChkBox = new QCheckBox(captions::RtfPlainText(), binaryPage);
  binaryLayout->addWidget(PrsRowChkBox);
  binaryLayout->addWidget(TextOnlyChkBox);
  binaryLayout->addStretch(1);
  PageControl1->addTab(fileViewPage, QStringLiteral("検索ファイルビュー"));
  PageControl1->addTab(binaryPage, QStringLiteral("バイナリビュー"));
  PageControl1->setCurrentIndex(0);
  return PageControl1;
}

// Makes state_ follow the controls. Each value is copied once and its change signal is then
// connected, so state_ is right even before the user has touched anything. Run it once, after all
// the controls exist: a second run would connect every handler twice.
void TForm1::ConnectControls() {
  // The option boxes and the engine's option flags are kept equal here.
  auto bind = [this](QCheckBox* box, bool OptionBoxes::*flag) {
    // The flag arrives as a pointer to a member, so one helper serves all the boxes that map to a
    // plain bool of OptionBoxes.
    state_.Boxes.*flag = box->isChecked();
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) { state_.Boxes.*flag = on; });
  };
  bind(OptionChkBox, &OptionBoxes::optionsOn);
  bind(BigSmlChkBox, &OptionBoxes::caseSensitive);
  bind(FullHalfChkBox, &OptionBoxes::distinguishWidthKana);
  bind(CheckBox1, &OptionBoxes::commaIsText);
  bind(CheckBox2, &OptionBoxes::skipLineBreaks);
  bind(Utf16ChkBox, &OptionBoxes::searchUtf16);
  connect(Utf16ChkBox, &QCheckBox::toggled, this, &TForm1::Utf16Applied);
  // Ticked: a text content is searched in every encoding; unticked, the search of before.
  auto formsOf = [](bool on) { return on ? kAllTextForms : kNoFormChoice; };
  // This box chooses between two sets of encodings and not a bool, so bind does not fit it and the
  // same two steps are written out.
  state_.Boxes.textForms = formsOf(EncodingChkBox->isChecked());
  connect(EncodingChkBox, &QCheckBox::toggled, this,
          [this, formsOf](bool on) { state_.Boxes.textForms = formsOf(on); });
  bind(SysChkBox, &OptionBoxes::includeSystem);
  bind(HideChkBox, &OptionBoxes::includeHidden);
  bind(DocsChkBox, &OptionBoxes::searchDocuments);
  bind(RegexChkBox, &OptionBoxes::regex);
  connect(RegexChkBox, &QCheckBox::toggled, this, &TForm1::RegexApplied);
  // Sets the width box's hint and enabled state for the starting tick, before the first toggled
  // signal.
  RegexApplied(RegexChkBox->isChecked());
  bind(JogaiChkBox1, &OptionBoxes::excludeNames);
  bind(JogaiChkBox2, &OptionBoxes::excludeDates);

  // The texts, the limits, the display preferences and the power-off box likewise.
  state_.ContentText = Edit1->text().toStdString();
  connect(Edit1, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.ContentText = text.toStdString(); });
  // The handler keeps a reference to the field and not a copy. Pass only fields that live as long
  // as the connection, such as members of state_; a local variable would dangle.
  auto tie = [this](QCheckBox* box, bool& field) {
    field = box->isChecked();
    connect(box, &QCheckBox::toggled, this, [&field](bool on) { field = on; });
  };
  SearchLimits& limits = state_.Limits;
  tie(SizeChkBox, limits.sizeFilterOn);
  // The mode box lists "以下" then "以上".
  const auto modeAt = [](int index) { return index == 1 ? SizeMode::AtLeast : SizeMode::AtMost; };
  limits.sizeMode = modeAt(ComboBox2->currentIndex());
  connect(ComboBox2, &QComboBox::currentIndexChanged, this,
          [this, modeAt](int index) { state_.Limits.sizeMode = modeAt(index); });
  tie(DateChkMenu, limits.dateFilterOn);
  limits.yearText = NumberEdit1->text().toStdString();
  connect(NumberEdit1, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.Limits.yearText = text.toStdString(); });
  auto civil = [](QDate d) { return CivilDate{d.year(), d.month(), d.day()}; };
  limits.dateFrom = civil(DateTimePicker1->date());
  limits.dateTo = civil(DateTimePicker2->date());
  connect(DateTimePicker1, &QDateEdit::dateChanged, this,
          [this, civil](QDate d) { state_.Limits.dateFrom = civil(d); });
  connect(DateTimePicker2, &QDateEdit::dateChanged, this,
          [this, civil](QDate d) { state_.Limits.dateTo = civil(d); });
  state_.Display.byteDisplay = RadioGroup1Index();
  // A switch toggles both buttons, one off and one on. The handler ignores which one spoke and
  // reads the index afresh, so after the last of the two signals the stored value is right.
  for (QRadioButton* radio : {radioHex_, radioChars_}) {
    connect(radio, &QRadioButton::toggled, this,
            [this] { state_.Display.byteDisplay = RadioGroup1Index(); });
  }
  tie(PrsRowChkBox, state_.Display.extraRows);
  tie(TextOnlyChkBox, state_.Display.rtfPlainText);
  tie(ExitChkBox, state_.PowerOff.afterSearch);
  // The way back: code outside the window that changes state_ calls this hook to have the controls
  // follow.
  state_.OnSettingsChanged = [this] { ShowSettings(); };

  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  // Enter in the content box is the Start button, as long as that button may be pressed.
  connect(Edit1, &QLineEdit::returnPressed, this, [this] {
    if (SpeedButton3->isEnabled()) SpeedButton3->click();
  });
  connect(Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
  // clicked comes from the user and not from setChecked, unlike toggled. Code that ticks this box,
  // the date box or the size box itself has to call the click handler too, as ShowSettings does.
  connect(OptionChkBox, &QCheckBox::clicked, this, &TForm1::OptionChkBoxClick);
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButon1Click);
  // The tag tells the shared handler which group to switch: 0 for the date controls, 1 for the
  // size controls.
  connect(DateChkMenu, &QCheckBox::clicked, this, [this] { DateChkMenuClick(0); });
  connect(SizeChkBox, &QCheckBox::clicked, this, [this] { DateChkMenuClick(1); });
  connect(NumberEdit1, &QLineEdit::textChanged, this, &TForm1::NumberEdit1Change);
  connect(UpDown1, &TUpDown::positionChanged, this, &TForm1::NumberEdit2Change);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::NumberEdit2Change);

  const std::array<std::pair<QToolButton*, Feature>, 6> featureButtons = {{
      {SpeedButton3, Feature::Start},
      {SpeedButton7, Feature::View},
      {SpeedButton9, Feature::Converter},
      {SpeedButton2, Feature::Help},
      {SpeedButton8, Feature::Version},
      {LogSpBtn, Feature::Log},
  }};
  for (const auto& [button, feature] : featureButtons) {
    // The handler is looked up at the click, not captured now, so one set or replaced later by
    // SetFeatureHandler takes effect without a new connection. The feature is copied into the
    // lambda because the array ends with this method.
    connect(button, &QToolButton::clicked, this, [this, feature = feature] {
      if (const auto& handler = features_[size_t(feature)]) handler();
    });
  }
}

// Carries state_ to the controls and touches only those that differ. A control that already agrees
// sends no signal, and a text box the user is typing in keeps its cursor where it is.
void TForm1::ShowSettings() {
  // Ticking a box writes the session back through its handler: what is shown comes from a copy.
  const std::string content = state_.ContentText;
  const std::string nameBox = state_.NameBoxText;
  const OptionBoxes boxes = state_.Boxes;
  const SearchLimits limits = state_.Limits;
  const DisplayPreferences display = state_.Display;
  const bool powerOff = state_.PowerOff.afterSearch;
  auto tick = [](QCheckBox* box, bool on) {
    if (box->isChecked() != on) box->setChecked(on);
  };
  auto text = [](QLineEdit* box, const std::string& utf8) {
    const QString shown = QString::fromStdString(utf8);
    if (box->text() != shown) box->setText(shown);
  };
  auto date = [](QDateEdit* picker, const CivilDate& d) {
    const QDate shown(d.year, d.month, d.day);
    if (picker->date() != shown) picker->setDate(shown);
  };
  text(Edit1, content);
  text(Edit2, nameBox);
  // The tick as it was before, compared at the end to see whether the lower part has to be shown
  // or hidden.
  const bool optionsWere = OptionChkBox->isChecked();
  tick(OptionChkBox, boxes.optionsOn);
  tick(BigSmlChkBox, boxes.caseSensitive);
  tick(FullHalfChkBox, boxes.distinguishWidthKana);
  tick(CheckBox1, boxes.commaIsText);
  tick(CheckBox2, boxes.skipLineBreaks);
  tick(Utf16ChkBox, boxes.searchUtf16);
  // Any choice other than kNoFormChoice shows as a tick.
  tick(EncodingChkBox, boxes.textForms != kNoFormChoice);
  tick(SysChkBox, boxes.includeSystem);
  tick(HideChkBox, boxes.includeHidden);
  tick(DocsChkBox, boxes.searchDocuments);
  tick(RegexChkBox, boxes.regex);
  tick(JogaiChkBox1, boxes.excludeNames);
  tick(JogaiChkBox2, boxes.excludeDates);
  const bool dateWas = DateChkMenu->isChecked();
  const bool sizeWas = SizeChkBox->isChecked();
  tick(SizeChkBox, limits.sizeFilterOn);
  const int modeIndex = limits.sizeMode == SizeMode::AtLeast ? 1 : 0;
  if (ComboBox2->currentIndex() != modeIndex) ComboBox2->setCurrentIndex(modeIndex);
  // Suppose 5 MB is asked for while the controls show 10 KB. Setting the unit runs
  // NumberEdit2Change, which writes the old count 10 into state_. The copy still holds 5, so the
  // next line sets the count, and state_ ends with 5 and unit 2.
  if (ComboBox1->currentIndex() != limits.sizeUnit) ComboBox1->setCurrentIndex(limits.sizeUnit);
  if (UpDown1->position() != limits.sizeCount) UpDown1->setPosition(limits.sizeCount);
  tick(DateChkMenu, limits.dateFilterOn);
  text(NumberEdit1, limits.yearText);
  date(DateTimePicker1, limits.dateFrom);
  date(DateTimePicker2, limits.dateTo);
  if (RadioGroup1Index() != display.byteDisplay) SetRadioGroup1Index(display.byteDisplay);
  tick(PrsRowChkBox, display.extraRows);
  tick(TextOnlyChkBox, display.rtfPlainText);
  tick(ExitChkBox, powerOff);
  // What a click on these boxes does beside ticking them.
  if (OptionChkBox->isChecked() != optionsWere) OptionChkBoxClick();
  if (DateChkMenu->isChecked() != dateWas) DateChkMenuClick(0);
  if (SizeChkBox->isChecked() != sizeWas) DateChkMenuClick(1);
}

// Sizes the window in two steps. The first resize gives the layouts a real width to work at; once
// LayOutNow has run, the position of the options box can be trusted and the second resize sets the
// height from it.
void TForm1::SetCompactSize() {
  setMinimumWidth(640);
  // Compact: the window ends 10 pixels below the options box; the lower part grows it.
  resize(760, sizeHint().height());
  LayOutNow();
  resize(760,
         std::max(minimumSizeHint().height(), menuBar()->sizeHint().height() + OptionBoxBottom() +
                                                  10 + StatusBar1->sizeHint().height()));
}

void TForm1::LayOutNow() {
  // The splitter lays out its panels on posted events; the heights worked out here need the
  // controls where they are now, so the layouts run at once, inside out and back.
  QLayout* column = MainSplitter->widget(1)->layout();
  // Drops the size hints the layout has cached, which would still count a panel as it was before
  // it was shown or hidden.
  column->invalidate();
  column->activate();
  MainSplitter->refresh();
  centralWidget()->layout()->invalidate();
  centralWidget()->layout()->activate();
  layout()->invalidate();
  layout()->activate();
  MainSplitter->refresh();
  // Once more, because the outer layouts and the splitter may have given the column a new size
  // since its first pass.
  column->activate();
}

// The last pixel row of the options box, counted from the top of the central widget: a box at y =
// 200 that is 20 high gives 219. The position is current only after the layouts have run, so
// callers go through LayOutNow first.
int TForm1::OptionBoxBottom() const {
  return OptionChkBox->mapTo(centralWidget(), QPoint(0, OptionChkBox->height() - 1)).y();
}

void TForm1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  OpenMenu = file->addAction(QStringLiteral("開く(&O)"));
  SetHint(OpenMenu, QStringLiteral("検索するフォルダを開く"));
  ExitMenu = file->addAction(QStringLiteral("終了(&X)"));
  QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
  SelectAllMenu = edit->addAction(QStringLiteral("全て選択(&A)"));
  InvertMenu = edit->addAction(QStringLiteral("選択の切り替え(&I)"));
  QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
  LargeIconMenu = view->addAction(QStringLiteral("大きいアイコン"));
  ListMenu = view->addAction(QStringLiteral("一覧"));
  auto* styles = new QActionGroup(this);
  // An action group is exclusive by default, so checking one of the two views unchecks the other.
  for (QAction* a : {LargeIconMenu, ListMenu}) {
    a->setCheckable(true);
    styles->addAction(a);
  }
  ListMenu->setChecked(true);
  view->addSeparator();
  HiddenMenu = view->addAction(QStringLiteral("隠し属性を表示"));
  HiddenMenu->setCheckable(true);

  connect(OpenMenu, &QAction::triggered, browser_, &FolderBrowser::OpenWithPicker);
  connect(ExitMenu, &QAction::triggered, this, &TForm1::close);
  connect(SelectAllMenu, &QAction::triggered, browser_, &FolderBrowser::SelectAll);
  connect(InvertMenu, &QAction::triggered, browser_, &FolderBrowser::InvertSelection);
  // Connected to triggered and not toggled: when the browser reports a change and the handler
  // below checks the matching entry, that does not call back into the browser.
  connect(LargeIconMenu, &QAction::triggered, this, [this] { browser_->SetLargeIcons(true); });
  connect(ListMenu, &QAction::triggered, this, [this] { browser_->SetLargeIcons(false); });
  connect(browser_, &FolderBrowser::largeIconsChanged, this,
          [this](bool on) { (on ? LargeIconMenu : ListMenu)->setChecked(true); });
  // Here toggled is the right signal, because the browser needs the new state itself, whether a
  // click or code changed it.
  connect(HiddenMenu, &QAction::toggled, browser_, &FolderBrowser::SetShowHidden);
}

// Stores what a feature does and brings the buttons up to date at once. An empty function takes
// the feature away again and its button goes back to disabled.
void TForm1::SetFeatureHandler(Feature feature, std::function<void()> handler) {
  features_[size_t(feature)] = std::move(handler);
  ApplyFeatureStates();
}

// A feature is offered when it has a handler. Two need more than that: the converter a content it
// can still convert, and the log at least one entry.
void TForm1::ApplyFeatureStates() {
  auto has = [this](Feature f) { return bool(features_[size_t(f)]); };
  SpeedButton3->setEnabled(has(Feature::Start));
  SpeedButton7->setEnabled(has(Feature::View));
  // The same rule stands in Edit1Change, which applies it as the text changes; a change to one
  // belongs in both.
  SpeedButton9->setEnabled(has(Feature::Converter) && ConverterAllowedFor(Edit1->text()));
  SpeedButton2->setEnabled(has(Feature::Help));
  SpeedButton8->setEnabled(has(Feature::Version));
  LogSpBtn->setEnabled(has(Feature::Log) && !ErrorLog.empty());
  ExitChkBox->setEnabled(has(Feature::PowerOff));
  // Passed on through state_, so that code without access to the check box can tell whether
  // power-off is on offer.
  state_.PowerOff.offered = has(Feature::PowerOff);
}

void TForm1::Edit1Change() {
  const bool allowed =
      bool(features_[size_t(Feature::Converter)]) && ConverterAllowedFor(Edit1->text());
  if (SpeedButton9->isEnabled() != allowed) SpeedButton9->setEnabled(allowed);
}

// Runs on every change of the name box and once from BuildControls. The exclude box is only
// disabled when the text is emptied; its tick stays and applies again with the next text.
void TForm1::Edit2Change() {
  const QString text = Edit2->text();
  state_.NameBoxText = text.toStdString();
  JogaiChkBox1->setEnabled(!text.isEmpty());
}

void TForm1::Utf16Applied(bool utf16) {
  // A ticked "Utf16" searches the UTF-16 bytes of the content alone, so the choice of
  // encodings has nothing to act on: the box says so rather than being ignored while ticked.
  EncodingChkBox->setEnabled(!utf16);
  SetHint(
      EncodingChkBox,
      utf16
          ? QStringLiteral("Utf16にチェックがある間は使えません|「Utf16」にチェックがある間"
                           "は、検索内容をUTF16に変換したバイト列だけを検索します")
          : QStringLiteral(
                "Shift-JIS、UTF-8、UTF-16、EUC-JP、ISO-2022-JPのどれで書かれたファイルも検索する"));
  EncodingChkBox->setAccessibleDescription(EncodingChkBox->statusTip());
}

void TForm1::RegexApplied(bool regex) {
  // A regular expression is compared as written: widths and kana are always told apart, and the
  // box says so rather than being ignored while ticked.
  FullHalfChkBox->setEnabled(!regex);
  SetHint(FullHalfChkBox,
          regex
              ? QStringLiteral("正規表現にチェックがある間は使えません|「正規表現」にチェックがある"
                               "間は、全角と半角、カタカナとひらがなを区別して検索します")
              : QString());
  FullHalfChkBox->setAccessibleDescription(FullHalfChkBox->statusTip());
}

void TForm1::OptionChkBoxClick() {
  // The options panel lies over the options page; the page shows where the panel does not.
  if (OptionChkBox->isChecked()) {
    // Both lie side by side in one layout, so the page goes before the panel comes; with both
    // showing, the window would need the width of the two together.
    PageControl1->hide();
    SearchOptionPanel->show();
    GrowForLowerPanel();
  } else {
    SearchOptionPanel->hide();
    PageControl1->show();
    // With the enlarge button still down the lower part stays, and the page simply takes the
    // panel's place in it.
    if (!SpeedButton1->isChecked()) ShrinkByLowerPanel();
  }
}

// The counterpart of OptionChkBoxClick: the lower part stays as long as either the button or the
// options box asks for it, and only switching off the last of them shrinks the window.
void TForm1::SpeedButon1Click() {
  if (SpeedButton1->isChecked()) {
    GrowForLowerPanel();
  } else if (!OptionChkBox->isChecked()) {
    ShrinkByLowerPanel();
  }
}

void TForm1::GrowForLowerPanel() {
  // The lower part is as tall as the options panel whether it shows the panel or the page, so
  // both controls grow the window alike and any order of undoing them ends at the compact height.
  const int lowerHeight = SearchOptionPanel->sizeHint().height();
  const bool wasHidden = LowerPanel->isHidden();
  // Read before the part is shown, since showing it and running the layouts can already make the
  // window taller.
  const int before = height();
  LowerPanel->setFixedHeight(lowerHeight);
  LowerPanel->show();
  LayOutNow();
  // At least tall enough to hold the lower part below the options box; the folder list takes
  // the rest of the height. A window the user made taller keeps what it had beside the lower
  // part, so that hiding the part again gives back the height it had.
  const int client =
      OptionBoxBottom() + kRowGap + lowerHeight + 10 + StatusBar1->sizeHint().height();
  // A window 400 high with a lower part of 300 becomes 400 + 5 + 300 = 705, and ShrinkByLowerPanel
  // later takes the same 305 away. If the part was already showing, its height is in "before" and
  // must not be added twice.
  const int kept = wasHidden ? before + kRowGap + lowerHeight : before;
  resize(width(),
         std::max({client + menuBar()->sizeHint().height(), kept, minimumSizeHint().height()}));
  KeepOnScreen();
}

void TForm1::ShrinkByLowerPanel() {
  // Nothing to give back when the part is already hidden; without this test a second call would
  // cut the window's height again.
  if (LowerPanel->isHidden()) return;
  // What the lower part took when it grew the window.
  const int by = LowerPanel->height() + kRowGap;
  LowerPanel->hide();
  // The window's minimum height drops with the panel gone.
  LayOutNow();
  resize(width(), height() - by);
}

// Moves the window up when growing has pushed its lower edge off the screen. Its left edge and its
// size are not changed.
void TForm1::KeepOnScreen() {
  const QScreen* s = screen();
  if (s == nullptr) return;
  const QRect area = s->availableGeometry();
  const QRect frame = frameGeometry();
  if (frame.bottom() > area.bottom()) {
    // On a screen area starting at 0 and 1080 high, a frame of 700 goes to 1080 - 700 - 48 = 332.
    // One of 1060 would come out at -28, so it is held at the top edge, where the title bar can
    // still be reached.
    move(frame.left(), std::max(area.top(), area.height() - frame.height() - 48));
  }
}

// Tag 0 switches the date controls and any other tag the size controls. Values are left alone, so
// unticking and ticking again brings back what was entered.
void TForm1::DateChkMenuClick(int tag) {
  if (tag == 0) {
    const bool on = DateChkMenu->isChecked();
    NumberEdit1->setEnabled(on);
    // A year and a range are alternatives: with "2020" in the year box the two dates stay disabled
    // although the date box is ticked.
    const bool range = on && NumberEdit1->text().isEmpty();
    DateTimePicker1->setEnabled(range);
    DateTimePicker2->setEnabled(range);
    JogaiChkBox2->setEnabled(range);
  } else {
    const bool on = SizeChkBox->isChecked();
    NumberEdit2->setEnabled(on);
    UpDown1->setEnabled(on);
    ComboBox1->setEnabled(on);
    ComboBox2->setEnabled(on);
  }
}

// Follows the year box: the first digit turns both dates off, and emptying the box turns them on
// again.
void TForm1::NumberEdit1Change() {
  const bool range = NumberEdit1->text().isEmpty();
  DateTimePicker1->setEnabled(range);
  DateTimePicker2->setEnabled(range);
}

// Serves the count and the unit alike by reading both, so either change stores a matching pair.
// BuildControls calls it once for the starting pair. The label shows the size limit computed from
// the two.
void TForm1::NumberEdit2Change() {
  state_.Limits.sizeCount = UpDown1->position();
  state_.Limits.sizeUnit = ComboBox1->currentIndex();
  Label8->setText(QString::fromStdString(
      SizeLabelText(ComputeSizeThreshold(state_.Limits.sizeCount, state_.Limits.sizeUnit))));
}

int TForm1::RadioGroup1Index() const {
  if (radioHex_->isChecked()) return 0;
  if (radioChars_->isChecked()) return 1;
  // Neither is checked; callers must not use this as an index.
  return -1;
}

// Any number other than 1 selects the hexadecimal display, so an unknown value from the settings
// still leaves one button checked.
void TForm1::SetRadioGroup1Index(int index) {
  if (index == 1) {
    radioChars_->setChecked(true);
  } else {
    radioHex_->setChecked(true);
  }
}

// Polls twice a second for things that send this window no signal: where the browser stands, its
// back history and the error log. Each state is compared first, so a button is touched only when
// it really changes.
void TForm1::Timer1Timer() {
  // The current folder is empty while the volume list is shown, and from there no step leads
  // further up.
  const bool up = !browser_->CurrentFolder().empty();
  if (browser_->SpeedButton5->isEnabled() != up) browser_->SpeedButton5->setEnabled(up);
  const bool back = !browser_->BackHistory().empty();
  if (browser_->SpeedButton4->isEnabled() != back) browser_->SpeedButton4->setEnabled(back);
  const bool log = bool(features_[size_t(Feature::Log)]) && !ErrorLog.empty();
  if (LogSpBtn->isEnabled() != log) LogSpBtn->setEnabled(log);

  // The blink of a result waiting to be viewed: lit for one tick, then dark for four.
  if (blinkPhase_ == 0 || (state_.UnviewedResult && blinkCount_ > 2)) {
    blinkCount_ = 0;
    viewImage_ = blinkPhase_;
    SpeedButton7->setIcon(viewImages_[size_t(viewImage_)]);
    blinkPhase_ = 1 - blinkPhase_;
  } else {
    ++blinkCount_;
  }
}

// Stops the button updates and the blink together until StartHousekeeping, or until the window is
// shown again.
void TForm1::StopHousekeeping() {
  Timer1->stop();
}
void TForm1::StartHousekeeping() {
  Timer1->start();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Needs the splitter's real width, so it follows the base class call. Later shows find no width
  // pending and leave alone a handle the user has moved.
  ApplyFolderListWidth();
  // Starting a running timer would begin its interval anew, so a timer that already ticks is left
  // alone.
  if (!Timer1->isActive()) Timer1->start();
}

// Chooses the colours by ColorDepth, so SetUpFoldersAndData must have run, and the browser, the
// controls and the status line must exist.
void TForm1::ApplyColors() {
  if (ColorDepth >= 10) {
    // The designed colours: a light blue hint and a grey status line.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0xDD, 0xEE, 0xFF));
    tips.setColor(QPalette::ToolTipText, Qt::black);
    // The tool tip palette belongs to the whole application, so hints in other windows change with
    // it.
    QToolTip::setPalette(tips);
    StatusColor = QColor(0xC3, 0xC3, 0xC3);
  } else {
    // Few colours: plain system colours only.
    const QPalette system = QApplication::style()->standardPalette();
    const QColor face = system.color(QPalette::Button);
    const QColor window = system.color(QPalette::Base);
    for (QWidget* w : {static_cast<QWidget*>(this), SearchOptionPanel}) {
      // Each widget starts from its own palette with one role replaced, which leaves its text and
      // highlight colours as they were.
      QPalette p = w->palette();
      p.setColor(QPalette::Window, face);
      w->setPalette(p);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             browser_->ListView1, browser_->DriveComboBox1, browser_->ListBox1, Edit1, Edit2,
             NumberEdit1, NumberEdit2, DateTimePicker1, DateTimePicker2, ComboBox1, ComboBox2}) {
      QPalette p = w->palette();
      p.setColor(QPalette::Base, window);
      w->setPalette(p);
    }
    StatusColor = face;
  }
  StatusBar1->setStatusColor(StatusColor);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The close is always allowed; the log and the settings are written on the way out.
  if (!settingsWritten_) {
    // Set before anything is written, so that a second close, even one arriving while a message
    // below is up, does not write again. CloseDown sets it too, having done the writing itself.
    settingsWritten_ = true;
    const Result<bool> saved = SaveErrorLog(state_.Folders.ErrorLogPath, ErrorLog);
    if (!saved) Messages().Show(this, QString::fromStdString(saved.error()));
    WriteSettings();
  }
  Timer1->stop();
  event->accept();
}

}  // namespace corvela

namespace corvela {

// Finds the data folders, then loads what the rest of the constructor needs. The order counts: the
// folders are settled before MoveOlderData uses them, and that runs before the error log and later
// the settings are read.
void TForm1::SetUpFoldersAndData() {
  DataFolders folders = ResolveDataFolders();
  // A program folder given by the caller replaces the resolved one, and has to do so before the
  // copy into state_, from which ReadSettings takes it.
  if (services_.programFolder) folders.ProgramFolder = *services_.programFolder;
  state_.Folders = folders;
  MoveOlderData(folders);

  platform::RepairDesktopShortcut(
      services_.desktopFolder.value_or(
          QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)),
      platform::ApplicationTitle(), QCoreApplication::applicationFilePath());

  OsClass = platform::OsClass();
  // A depth given by the caller wins over the screen's own and decides which branch ApplyColors
  // takes.
  ColorDepth = services_.colorDepth.value_or(platform::ColorDepth());

  const Result<bool> loaded = LoadErrorLog(state_.Folders.ErrorLogPath, ErrorLog);
  // The failure is shown, and the start goes on without stopping for it.
  if (!loaded) Messages().Show(this, QString::fromStdString(loaded.error()));
}

// Values that have a control are set on the control, whose handler passes them to state_; those
// without one go to state_ directly. Writing the first kind to state_ alone would leave the window
// showing something else.
void TForm1::ReadSettings() {
  const platform::SettingsValues values = settings_.Load(state_.Folders.ProgramFolder);
  state_.LastSavedPath = values.ExtPath;
  state_.UnviewedResult = values.ExitFrg;
  PrsRowChkBox->setChecked(values.PrsRowFrg);
  TextOnlyChkBox->setChecked(values.TextOnly);
  EncodingChkBox->setChecked(values.AutoEncoding);
  DocsChkBox->setChecked(values.SearchDocuments);
  RegexChkBox->setChecked(values.Regex);
  state_.PowerOff.mode = values.ShutDownMode;
  SetRadioGroup1Index(values.Option);
  state_.ExportFolder = values.ExportFolder;
  state_.Display.previewPane = values.PreviewPane;
  browser_->SetPickedFolder(values.OpenFolder);
  RestoreSize(values.WindowWidth, values.WindowHeight, values.FolderListWidth);
}

void TForm1::RestoreSize(int width, int height, int folderListWidth) {
  // No usable size stored: the compact size stays, and the stored list width is ignored along with
  // it.
  if (width <= 0 || height <= 0) return;
  // Never larger than the screen it opens on, never smaller than the controls need.
  QSize size(width, height);
  // On a screen with 1920 x 1040 available, a stored 3000 x 2000 becomes 1920 x 1040. The minimum
  // is applied afterwards, so where the two conflict the controls' needs win over the screen.
  if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
  resize(size.expandedTo(minimumSizeHint()).expandedTo(minimumSize()));
  // The splitter takes its own width when the window first shows; the list's share is set then.
  pendingListWidth_ = folderListWidth;
}

void TForm1::ApplyFolderListWidth() {
  // Takes the width and clears it in one step, so it is applied at the first show only, and
  // SaveSettings then stores the splitter's real width.
  const int folderListWidth = std::exchange(pendingListWidth_, 0);
  if (folderListWidth <= 0) return;
  const QList<int> sizes = MainSplitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  const int controls = MainSplitter->widget(1)->minimumSizeHint().width();
  // With 1000 in all, controls needing 400 and a list minimum of 230, a stored 700 becomes 600 and
  // a stored 100 becomes 230. The inner max keeps the upper bound from falling below the lower one
  // in a narrow window, which std::clamp does not allow.
  const int list = std::clamp(folderListWidth, browser_->minimumWidth(),
                              std::max(browser_->minimumWidth(), total - controls));
  MainSplitter->setSizes({list, total - list});
}

// Saves the settings and tells the user when that fails. The result says whether they were
// written, so a caller need not show a message of its own.
bool TForm1::WriteSettings() {
  const Result<> saved = SaveSettings();
  if (!saved) Messages().Show(this, QString::fromStdString(saved.error()));
  return saved.ok();
}

// The writing done by CloseDown, with no message box that could hold it up. A failure to save the
// log itself is dropped, as there is nowhere left to report it.
void TForm1::WriteClosingState() {
  // The settings first, so that a failure to write them reaches the log file.
  if (const Result<> saved = SaveSettings(); !saved) {
    // The error text is UTF-8 and is converted to CP932 for the log, with '?' given as the
    // substitute character.
    LogError(ErrorLog, 0, ToCp932(QString::fromStdString(saved.error()), '?'));
  }
  (void)SaveErrorLog(state_.Folders.ErrorLogPath, ErrorLog);
}

// Ends the program without going through closeEvent's messages. A repeated call does nothing, so
// the state is not written and the quit not asked for a second time.
void TForm1::CloseDown() {
  if (closingDown_) return;
  closingDown_ = true;
  settingsWritten_ = true;  // written here and once more at the end, not by a close between
  WriteClosingState();
  if (services_.quit) {
    services_.quit();
  } else {
    // Only tells the event loop to end; control returns to the caller first, so code after
    // CloseDown still runs.
    QCoreApplication::exit(0);
  }
}

// Gathers the settings from the browser, state_ and the controls and saves them in one go. It
// shows nothing itself: WriteSettings turns a failure into a message, WriteClosingState into a log
// entry.
Result<> TForm1::SaveSettings() {
  platform::SettingsValues values;
  values.Path = browser_->CurrentFolder();
  values.ExtPath = state_.LastSavedPath;
  values.ExitFrg = state_.UnviewedResult;
  values.PrsRowFrg = state_.Display.extraRows;
  values.TextOnly = state_.Display.rtfPlainText;
  values.AutoEncoding = EncodingChkBox->isChecked();
  values.SearchDocuments = DocsChkBox->isChecked();
  values.Regex = RegexChkBox->isChecked();
  values.ShutDownMode = state_.PowerOff.mode;
  values.Option = state_.Display.byteDisplay;
  values.PreviewPane = state_.Display.previewPane;
  values.ExportFolder = state_.ExportFolder;
  values.OpenFolder = browser_->PickedFolder();
  // The size as the next start opens it: with the lower part hidden.
  const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
  values.WindowWidth = size.width();
  // A window 705 high with a lower part of 300 is stored as 705 - (300 + 5) = 400. Storing 705
  // would make the next start open too tall, since the part begins hidden.
  values.WindowHeight =
      size.height() - (LowerPanel->isHidden() ? 0 : LowerPanel->height() + kRowGap);
  // A window closed before it showed keeps the width it was given.
  values.FolderListWidth =
      pendingListWidth_ > 0 ? pendingListWidth_ : MainSplitter->sizes().value(0);
  return settings_.Save(values);
}

}  // namespace corvela
