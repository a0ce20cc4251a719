/*
 * Shows one file page by page as addresses, hex bytes and characters, or as decoded text in the
 * middle column, and finds the search content in it. The first show opens the model; from then on
 * painting goes from the track bar's position through ShowPage and RenderPage, with HighlightHit
 * marking the hit last. Finds and the reading of a document's text are left to two runners, whose
 * finished signals bring the results back to the model and the columns. The host's session
 * supplies the pattern and the options, and the popup menu writes changed options back to it.
 */
#include "binaryview/BinaryUnit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "binaryview/FindRunner.h"
#include "binaryview/TextRunner.h"
#include "controls/Hint.h"
#include "controls/InputUnit.h"
#include "controls/MyTrackBar.h"
#include "controls/OptionCaptions.h"
#include "controls/SwitchButton.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "help/HelpKeys.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"
#include "platform/Sound.h"
#include "session/Session.h"

namespace corvela {

using platform::DecodeName;
using platform::FromCp932;
using platform::ToCp932;

namespace {

const QString kNotFound = QStringLiteral("見つかりません！");

// Why a document's text cannot be shown.
QString DocumentProblemText(DocumentProblem problem) {
  switch (problem) {
    case DocumentProblem::Encrypted:
      return QStringLiteral("パスワードで保護されています");
    case DocumentProblem::Damaged:
      return QStringLiteral("壊れています");
    case DocumentProblem::TooLarge:
      return QStringLiteral("本文が大きすぎます");
    case DocumentProblem::TimedOut:
      return QStringLiteral("時間内に読み終わりませんでした");
    case DocumentProblem::None:
      break;
  }
  return QString();
}

// The fixed-pitch font of the three columns: 22 pixels, half-width characters half as wide.
QFont ColumnFont() {
  QFont font;
  // Qt takes the first of these families that is installed, so the Japanese fixed-pitch faces come
  // before the general one. The style hint below steers the choice when none of them is there.
  font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                    QStringLiteral("DejaVu Sans Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(22);
  return font;
}

// The view's two small pictures: a page (image 2) and a page with a check mark (image 3).
QPixmap ListImage(bool checked) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x50, 0x50, 0x70));
  painter.setBrush(QColor(0xF8, 0xF8, 0xFF));
  painter.drawRect(QRectF(2.5, 1.5, 10, 12));
  painter.setPen(QColor(0x90, 0x90, 0xB0));
  for (int y = 5; y <= 11; y += 3) painter.drawLine(5, y, 10, y);
  if (checked) {
    painter.setPen(QPen(QColor(0, 0x90, 0), 2));
    painter.drawPolyline(QPolygonF({{4, 8}, {7, 12}, {14, 3}}));
  }
  return pixmap;
}

QIcon SaveImage() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x20, 0x30, 0x60));
  painter.setBrush(QColor(0x40, 0x60, 0xB0));
  painter.drawRect(1, 1, 13, 13);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 1, 7, 5);
  painter.drawRect(3, 9, 9, 5);
  return QIcon(pixmap);
}

// Selects [from, to) of a column's text, within the text.
void Select(QPlainTextEdit* column, int64_t from, int64_t to) {
  // characterCount also counts the closing paragraph separator, so the last cursor position is one
  // less, and 0 for an empty column. Both ends are clamped to it because QTextCursor ignores a
  // position outside the document, which would leave the selection wrong.
  const int64_t end = column->document()->characterCount() - 1;
  QTextCursor cursor(column->document());
  cursor.setPosition(static_cast<int>(std::clamp<int64_t>(from, 0, end)));
  // KeepAnchor leaves the anchor at the first position, so this second move makes the selection
  // instead of just moving the caret.
  cursor.setPosition(static_cast<int>(std::clamp<int64_t>(to, 0, end)), QTextCursor::KeepAnchor);
  column->setTextCursor(cursor);
}

void ClearSelection(QPlainTextEdit* column) {
  QTextCursor cursor(column->document());
  cursor.setPosition(0);
  column->setTextCursor(cursor);
}

// The saved-positions box's items: navy with white text when selected, image 2 at (1, 1), the
// page number, one space and the entry's text from 19 pixels.
class SavedEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect,
                      selected ? QColor(0, 0, 0x80) : option.palette.color(QPalette::Base));
    painter->drawPixmap(option.rect.left() + 1, option.rect.top() + 1, ListImage(false));
    painter->setPen(selected ? Qt::white : option.palette.color(QPalette::Text));
    const QRect text = option.rect.adjusted(19, 0, 0, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The added 19 pixels match the text's indent in paint, so the widest entry is not cut off.
    // The height of 20 leaves room for the 16-pixel picture that starts 1 pixel down.
    return {QStyledItemDelegate::sizeHint(option, index).width() + 19, 20};
  }
};

QLabel* BoxedText(QWidget* parent, const QString& text, const QString& hint, int width) {
  auto* label = new QLabel(text, parent);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedWidth(width);
  // A label does not fill its background by default. Without this the Window colour that Paint
  // sets later would not show.
  label->setAutoFillBackground(true);
  SetHint(label, hint);
  label->setAccessibleName(ShortHint(hint));
  return label;
}

void Paint(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

QPlainTextEdit* Column(QWidget* parent, const QString& name) {
  auto* column = new QPlainTextEdit(parent);
  column->setReadOnly(true);
  column->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->setFrameStyle(QFrame::NoFrame);
  column->setLineWrapMode(QPlainTextEdit::NoWrap);
  column->setFont(ColumnFont());
  column->setAccessibleName(name);
  // The column then sends customContextMenuRequested instead of opening its own edit menu;
  // BuildControls ties that signal to PopupMenu1Popup.
  column->setContextMenuPolicy(Qt::CustomContextMenu);
  column->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The selection stays visible when the column loses the focus.
  QPalette palette = column->palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  column->setPalette(palette);
  return column;
}

// A column under its header, in one panel of the splitter.
QWidget* Panel(QWidget* parent, QLabel* header, QPlainTextEdit* column) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header->setFont(ColumnFont());
  // The text of a QPlainTextEdit starts after its document margin. The header gets the same left
  // margin so that its digits stand above the columns of bytes.
  header->setContentsMargins(column->document()->documentMargin() + 1, 0, 0, 0);
  layout->addWidget(header);
  layout->addWidget(column, 1);
  // The same 100 is set again in CheckBox1Click when text mode ends, so the two values must change
  // together.
  panel->setMinimumWidth(100);
  return panel;
}

}  // namespace

TBinaryDlg::TBinaryDlg(BinaryViewHost host, const std::string& path, int64_t startOffset,
                       QWidget* owner)
    : QDialog(owner), host_(std::move(host)), model_(path, startOffset) {
  // Without a host callback the view keeps its own CP932 copy of the session's content, taken once
  // here. ShownContent and SetShownContent fall back to this copy.
  if (!host_.shownContent)
    ownShownContent_ = ToCp932(QString::fromStdString(host_.context.session.ContentText));
  findRunner_ = new FindRunner(this);
  connect(findRunner_, &FindRunner::finished, this, &TBinaryDlg::FinishFind);
  textRunner_ = new TextRunner(this);
  connect(textRunner_, &TextRunner::finished, this, &TBinaryDlg::FinishDocumentText);
  connect(textRunner_, &TextRunner::progressed, this, [this] {
    ShowStatus(QStringLiteral(" 文書の本文を読んでいます（%1 KB）")
                   .arg(QLocale::c().toString(qulonglong(textRunner_->BytesRead() / 1024))));
  });
  // From here the order counts: BuildMenus and the caption code use what BuildControls makes. The
  // file itself is not opened until the first showEvent, so the found text set below has only the
  // model's start values to go by.
  help::SetHelpAnchor(*this, help::kBinaryViewAnchor);
  BuildControls();
  BuildMenus();

  // Caption and the found position of the start page.
  const QString name = DecodeName(path.substr(path.rfind('/') + 1));
  setWindowTitle(QStringLiteral("バイナリビュー  [ ") + name + QStringLiteral(" ]"));
  SetFoundText(model_.FoundPage(), 0);
  if (ExtraRows()) resize(width(), height() + kExtraRowsHeight);
  // This replaces the pale box colours given in BuildControls with plain yellow and white, so it
  // has to come after that call.
  if (host_.context.colorDepth < 10) {
    Paint(StaticText1, Qt::yellow);
    Paint(StaticText2, Qt::white);
  }
}

TBinaryDlg::~TBinaryDlg() {
  // Each stops and waits for its work still running, before the file closes.
  delete findRunner_;
  // FindRunning and ReadingText test for null, so a slot that asks them while the other runner is
  // being deleted gets "no" and does not touch a deleted object.
  findRunner_ = nullptr;
  delete textRunner_;
  textRunner_ = nullptr;
}

void TBinaryDlg::BuildControls() {
  setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  resize(999, 541);
  setMinimumSize(800, 300);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->setSpacing(3);

  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  layout->addLayout(top);
  auto* pageSelect = new QLabel(QStringLiteral("Page Select"), this);
  top->addWidget(pageSelect);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setItemDelegate(new SavedEntryDelegate(ComboBox1));
  ComboBox1->setMinimumWidth(150);
  ComboBox1->setMaximumWidth(260);
  ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBox1->setMinimumContentsLength(10);
  SetHint(ComboBox1, QStringLiteral("ページを選択|保存したページ番号と内容を表示する"));
  ComboBox1->setAccessibleName(QStringLiteral("ページを選択"));
  pageSelect->setBuddy(ComboBox1);
  // The activated signal comes only from a choice by the user. Setting the index in code, as
  // TrackBarChange and RebuildSavedBox do, therefore does not jump to a saved position.
  connect(ComboBox1, &QComboBox::activated, this, &TBinaryDlg::ApplySaved);
  top->addWidget(ComboBox1);

  CheckBox1 = new QCheckBox(QStringLiteral("Text"), this);
  SetHint(CheckBox1, QStringLiteral("テキストで表示"));
  CheckBox1->setAccessibleName(QStringLiteral("Text"));
  connect(CheckBox1, &QCheckBox::toggled, this, &TBinaryDlg::CheckBox1Click);
  top->addWidget(CheckBox1);

  SwitchButton2 = new TSwitchButton(this);
  SwitchButton2->ButtonStyle = TSwitchButton::BTNSTYLE::btEllipse;
  SwitchButton2->ColorButton = QColor(0x4E, 0x4E, 0x69);  // 6901582
  SwitchButton2->ColorDown = Qt::yellow;
  SwitchButton2->setFixedSize(21, 21);
  SetHint(SwitchButton2,
          QStringLiteral("Found Page に移動|隣りに表示している番号のページを表示する"));
  SwitchButton2->setAccessibleName(QStringLiteral("Found Page に移動"));
  connect(SwitchButton2, &TSwitchButton::clicked, this, &TBinaryDlg::GoToFound);
  top->addWidget(SwitchButton2);

  top->addWidget(new QLabel(QStringLiteral("Found Page／Index "), this));
  StaticText1 = BoxedText(this, QStringLiteral("00／00"),
                          QStringLiteral("見つかったページ番号／位置(16進数)"), 100);
  Paint(StaticText1, QColor(0xFF, 0xF5, 0xD8));
  top->addWidget(StaticText1);
  top->addWidget(new QLabel(QStringLiteral("Page No／Max  "), this));
  StaticText2 = BoxedText(this, QStringLiteral("0／0"),
                          QStringLiteral("現在のページ番号／最後のページ番号|現在のページ番号／最後"
                                         "のページ番号（ダブルクリックかCtrl+Gでページ番号か"
                                         "アドレスを入力して移動）"),
                          130);
  // A QLabel has no signal for a double click, so eventFilter picks it up and opens the same box
  // as Ctrl+G.
  StaticText2->installEventFilter(this);
  Paint(StaticText2, QColor(0xE8, 0xF4, 0xE8));
  top->addWidget(StaticText2);

  MyTrackBar1 = new TMyTrackBar(this);
  MyTrackBar1->setMinimumWidth(100);
  MyTrackBar1->setFixedHeight(20);
  MyTrackBar1->SetPageSize(10);
  SetHint(MyTrackBar1, QStringLiteral("ページの移動"));
  MyTrackBar1->setAccessibleName(QStringLiteral("ページの移動"));
  // Moving the bar and choosing where the next find starts are kept apart. The changed signal only
  // repaints; the start is set on a mouse release, a moving key or the wheel. A position set in
  // code, as after a hit, thus leaves the find's place alone.
  connect(MyTrackBar1, &TMyTrackBar::changed, this, &TBinaryDlg::TrackBarChange);
  connect(MyTrackBar1, &TMyTrackBar::mouseReleased, this,
          [this] { model_.StartSearchAtPage(MyTrackBar1->Position()); });
  // Only a key that moves the page does: F3's own release must not send the find back to the
  // start of the page it has just found a hit on.
  connect(MyTrackBar1, &TMyTrackBar::keyReleased, this, [this](int key) {
    if (TMyTrackBar::MovesThumb(key)) model_.StartSearchAtPage(MyTrackBar1->Position());
  });
  connect(MyTrackBar1, &TMyTrackBar::wheeled, this,
          [this] { model_.StartSearchAtPage(MyTrackBar1->Position()); });
  top->addWidget(MyTrackBar1, 1);

  auto toolButton = [this, top](const QString& text, const QString& hint) {
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setAutoRaise(true);
    SetHint(button, hint);
    button->setAccessibleName(ShortHint(hint));
    top->addWidget(button);
    return button;
  };
  SpeedButton2 =
      toolButton(QString(), QStringLiteral("ページの保存|検索でヒットしたページ番号と位置を保存"));
  SpeedButton2->setIcon(SaveImage());
  connect(SpeedButton2, &QToolButton::clicked, this, &TBinaryDlg::SaveFound);
  SpeedButton1 = toolButton(QStringLiteral(" F3"), QStringLiteral("次を検索"));
  connect(SpeedButton1, &QToolButton::clicked, this, &TBinaryDlg::FindNext);
  SpeedButton3 = toolButton(QStringLiteral("Help"), QStringLiteral("Help|F1 Key"));
  SpeedButton3->setEnabled(bool(host_.openHelp));
  connect(SpeedButton3, &QToolButton::clicked, this, &TBinaryDlg::OpenHelp);

  // The three columns under their headers, with movable splitters between them.
  Memo1 = Column(this, QStringLiteral("Address"));
  Memo16 = Column(this, QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
  Memo3 = Column(this, QStringLiteral("0123456789ABCDEF"));
  HexHeader = new QLabel(Memo16->accessibleName(), this);
  Columns = new QSplitter(Qt::Horizontal, this);
  Columns->setChildrenCollapsible(false);
  Columns->addWidget(Panel(Columns, new QLabel(QStringLiteral("Address"), this), Memo1));
  Columns->addWidget(Panel(Columns, HexHeader, Memo16));
  Columns->addWidget(Panel(Columns, new QLabel(Memo3->accessibleName(), this), Memo3));
  // With factor 1 here and 0 for the outer panels, the middle column takes the extra width when
  // the window grows.
  Columns->setStretchFactor(1, 1);
  // The sizes are 201, 567 and 231, together the designed window width of 999. The splitter treats
  // them as proportions when its real width differs, as it does here because of the layout
  // margins.
  Columns->setSizes({201, 999 - 201 - 231, 231});
  layout->addWidget(Columns, 1);
  for (QPlainTextEdit* column : {Memo1, Memo16, Memo3}) {
    // Mouse events in a text edit go to its viewport, so the filter has to sit there; eventFilter
    // compares against the viewports too.
    column->viewport()->installEventFilter(this);
    connect(column, &QPlainTextEdit::customContextMenuRequested, this,
            [this, column](const QPoint& at) { PopupMenu1Popup(column, at); });
    // The rows of the three columns scroll together, also when a column's range comes later
    // than the scroll of another.
    QScrollBar* bar = column->verticalScrollBar();
    // Setting the other bars makes them send valueChanged in turn, but a bar sends it only when
    // its value really changes, so the echo ends once the three agree. The value is kept in
    // rowScroll_ for columns whose range is not yet large enough.
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
      rowScroll_ = value;
      for (QPlainTextEdit* each : {Memo1, Memo16, Memo3})
        each->verticalScrollBar()->setValue(value);
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] { bar->setValue(rowScroll_); });
  }
  // Only the right column shows a vertical bar. The hidden bars still hold a range and a value,
  // which the scrolling together relies on.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo16->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  Panel2 = new QLabel(this);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setMinimumHeight(20);
  Panel2->setAccessibleName(QStringLiteral("ヒント"));
  bottom->addWidget(Panel2, 1);
  FindProgress = new QProgressBar(this);
  // The bar counts in thousandths of the pages to search; FindNext works out the value.
  FindProgress->setRange(0, 1000);
  FindProgress->setTextVisible(false);
  FindProgress->setFixedSize(150, 16);
  FindProgress->setAccessibleName(QStringLiteral("次を検索"));
  FindProgress->hide();
  bottom->addWidget(FindProgress);
  TextProgress = new QProgressBar(this);
  TextProgress->setRange(0, 0);  // how long the text is, is known only at its end
  TextProgress->setTextVisible(false);
  TextProgress->setFixedSize(150, 16);
  TextProgress->setAccessibleName(QStringLiteral("本文の読み込み"));
  TextProgress->hide();
  bottom->addWidget(TextProgress);
  StopButton = new QPushButton(QStringLiteral("中止"), this);
  StopButton->setAccessibleName(QStringLiteral("中止"));
  StopButton->hide();
  connect(StopButton, &QPushButton::clicked, this, &TBinaryDlg::StopFind);
  bottom->addWidget(StopButton);

  // The key calls the same slot as the F3 button, whichever control of the window has the focus.
  auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(f3, &QShortcut::activated, this, &TBinaryDlg::FindNext);
}

void TBinaryDlg::BuildMenus() {
  PopupMenu1 = new QMenu(this);
  SaveSelectionMenu = PopupMenu1->addAction(QStringLiteral("選択した位置の保存"));
  connect(SaveSelectionMenu, &QAction::triggered, this, [this] {
    // PopupMenu1Popup stores the column under this property just before the menu opens. If nothing
    // is stored the cast gives null, and SaveSelection returns at once.
    SaveSelection(qobject_cast<QPlainTextEdit*>(PopupMenu1->property("column").value<QObject*>()));
  });
  ChangeContentMenu = PopupMenu1->addAction(QStringLiteral("検索内容の変更(&C)"));
  connect(ChangeContentMenu, &QAction::triggered, this, &TBinaryDlg::ChangeContent);
  HexToDecMenu = PopupMenu1->addAction(QStringLiteral("16進数 -> 10進数"));
  connect(HexToDecMenu, &QAction::triggered, this, &TBinaryDlg::HexToDecClick);
  GoToMenu = PopupMenu1->addAction(QStringLiteral("ページ／アドレスへ移動(&G)..."));
  GoToMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  GoToMenu->setShortcutContext(Qt::WindowShortcut);
  addAction(GoToMenu);  // the shortcut works without the menu open
  connect(GoToMenu, &QAction::triggered, this, &TBinaryDlg::GoToPageOrAddress);
  PopupMenu1->addSeparator();
  N2 = PopupMenu1->addMenu(QStringLiteral("設定(&O)"));

  const Session& session = host_.context.session;
  auto item = [this](const QString& caption, bool on, int tag) {
    QAction* action = N2->addAction(caption);
    action->setCheckable(true);
    action->setChecked(on);
    action->setData(tag);
    // The triggered signal, unlike toggled, is not sent by setChecked. OptionItemClick can
    // therefore put a refused tick back without calling itself again.
    connect(action, &QAction::triggered, this, [this, action] { OptionItemClick(action); });
    return action;
  };
  N6 = item(QStringLiteral("行を余分に表示"), session.Display.extraRows, 10);
  N8 = item(captions::RtfPlainText(), session.Display.rtfPlainText, 10);
  // UpdateOptionItems hides tags 0 to 2 while the options item is off. An action without data
  // reads as 0 there, so this separator needs a tag outside that range to stay visible, while the
  // one below is tagged 0 in order to go with its items.
  N2->addSeparator()->setData(100);
  OptionMenu = item(captions::SearchOptions(), session.Boxes.optionsOn, 3);
  N2->addSeparator()->setData(0);
  BigSmlMenu = item(captions::CaseSensitive(), session.Boxes.caseSensitive, 0);
  FullHalfMenu = item(captions::WidthKana(), session.Boxes.distinguishWidthKana, 1);
  LineDownSkipMenu = item(captions::SkipLineBreaks(), session.Boxes.skipLineBreaks, 2);
  UpdateOptionItems();
}

void TBinaryDlg::UpdateOptionItems() {
  // The items tagged 0 to 2 and the separator above them only while the options item is on.
  for (QAction* action : N2->actions()) {
    const int tag = action->data().toInt();
    if (tag >= 0 && tag <= 2) action->setVisible(OptionMenu->isChecked());
    // The icon repeats the check state as a picture, so it has to be renewed whenever a tick may
    // have changed. OptionItemClick does the same for the one item clicked.
    if (action->isCheckable()) action->setIcon(ListImage(action->isChecked()));
  }
  // During a run the worker reads the pattern and the boxes: nothing may change them.
  const bool free = !RunInProgress();
  for (QAction* action : {OptionMenu, BigSmlMenu, FullHalfMenu, LineDownSkipMenu}) {
    action->setEnabled(free);
  }
  ChangeContentMenu->setEnabled(free);
}

// ---- opening and painting ------------------------------------------------------------------

void TBinaryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog gets a show event each time it appears again. The flag keeps a later one from opening
  // the file anew, centring the window and losing the user's page.
  if (shown_) return;
  shown_ = true;
  if (const QScreen* screen = this->screen()) {
    // On a free area of 1920 by 1040 at the origin, a window of 999 by 541 has its centre at (499,
    // 270) and the area at (959, 519), so it moves to (460, 249).
    move(screen->availableGeometry().center() - rect().center());
  }
  FormShow();
}

void TBinaryDlg::FormShow() {
  fileOpened_ = model_.Open();
  // After a failed open fileOpened_ stays false, and ShowPage, FindNext, GoToFound and
  // GoToPageOrAddress return on it without touching the model's file.
  if (!fileOpened_) {
    MyTrackBar1->SetMax(0);
    StaticText2->setText(QStringLiteral("0／0"));
    MyTrackBar1->setEnabled(false);
    SpeedButton1->setEnabled(false);
    ShowStatus(QStringLiteral(" ファイルを開けません（%1）: %2")
                   .arg(QString::fromLocal8Bit(std::strerror(model_.OpenError())),
                        DecodeName(model_.FilePath())));
    return;
  }
  // Two things must hold: the session asks for documents to be searched, and the file looks like
  // one. FinishDocumentText takes the answer back when the reader finds no document after all.
  document_ = host_.context.session.Boxes.searchDocuments &&
              LooksLikeDocument(model_.Bytes(), model_.FilePath());
  if (DocumentTextMode()) {
    // The bytes meanwhile; the hit is looked for in the text, where its offset counts.
    ShowFromStart(false);
    StartDocumentText();
    return;
  }
  ShowFromStart(true);
}

void TBinaryDlg::ShowFromStart(bool locate) {
  {
    // While the bar is set up its signals are held back, or TrackBarChange would paint a page
    // before the hit is located. ShowPage below paints it once, and lastPosition_ is then set by
    // hand because TrackBarChange did not run.
    const QSignalBlocker quiet(MyTrackBar1);
    MyTrackBar1->SetMax(model_.LastPage());
    MyTrackBar1->SetPosition(model_.SearchPage());
  }
  FitNumberBoxes();
  SetFoundText(model_.FoundPage(), 0);
  // With locate false the page is shown without a search for the hit and without a beep. FormShow
  // asks for that while the document's text is still being read.
  const bool hit = locate && model_.LocateStartHit(CurrentForms(), RtfText());
  if (hit) SetFoundText(model_.FoundPage(), model_.FoundIndex());
  ShowPage();
  lastPosition_ = MyTrackBar1->Position();
  if (hit) {
    // The marking has to follow ShowPage, since filling the columns with new text drops their
    // selections.
    HighlightHit(model_.FoundIndex());
    host_.context.sound.Beep();
  }
}

void TBinaryDlg::StartDocumentText() {
  // If the runner does not start, the progress bar and the stop button stay hidden and the bytes
  // remain on show.
  if (!textRunner_->Start(model_.Bytes(), model_.FilePath(), ProgramDocumentLimits())) return;
  TextProgress->show();
  StopButton->show();
  ShowStatus(QStringLiteral(" 文書の本文を読んでいます（0 KB）"));
}

bool TBinaryDlg::ReadingText() const {
  return textRunner_ != nullptr && textRunner_->Running();
}

void TBinaryDlg::FinishDocumentText() {
  TextProgress->hide();
  // The find and the text reading share this button, so it stays while a find is still running.
  if (!FindRunning()) StopButton->hide();
  DocumentPages pages = textRunner_->Take();
  // The box was unticked meanwhile: the bytes stay, the text is kept for the next time.
  const bool wanted = DocumentTextMode();
  switch (pages.outcome) {
    case DocumentPages::Outcome::Text:
      ShowStatus(QString());
      model_.TakeDocumentText(std::move(pages.text));
      // The text is handed over in either case, but shown only when still wanted. Ticking the item
      // later finds it held and need not read the document again.
      model_.ShowText(wanted);
      break;
    case DocumentPages::Outcome::Unreadable:
      ShowStatus(QStringLiteral(" 文書の本文を読めません（%1）。ファイルのバイトを表示しています")
                     .arg(DocumentProblemText(pages.problem)));
      break;
    case DocumentPages::Outcome::Stopped:
      ShowStatus(QStringLiteral(" 本文の読み込みを中止しました。ファイルのバイトを表示しています"));
      break;
    case DocumentPages::Outcome::NoDocument:
      // DocumentTextMode answers no from now on. The value of wanted was taken before this, so the
      // view is still set up again below, now from the bytes.
      document_ = false;
      ShowStatus(QString());
      break;
  }
  // When FormShow started the reading it did not look for the hit. This call does so for each
  // outcome: in the text if it was read, in the bytes if it failed, was stopped or was no
  // document.
  if (wanted) ShowFromStart(true);
  emit textFinished();
}

void TBinaryDlg::ShowPage() {
  if (!fileOpened_) return;
  const int64_t position = MyTrackBar1->Position();
  const PageBuffer& page = model_.ReadShownPage(position, CurrentForms(), RtfText());
  RenderPage(page, position);
  StaticText2->setText(QStringLiteral("%1／%2").arg(position).arg(MyTrackBar1->Max()));
  // Both problems are reported after the page is rendered, so the columns show what the buffer
  // holds even when the read went wrong.
  if (page.status == PageStatus::Shrunk) {
    ShowStatus(QStringLiteral(
        " ファイルが開いた後で短くなりました。読めないバイトは 00 で表示しています"));
  } else if (page.status == PageStatus::ReadFailed) {
    ShowStatus(QStringLiteral(" ファイルを読めません（%1）")
                   .arg(QString::fromLocal8Bit(std::strerror(page.error))));
  }
}

void TBinaryDlg::RenderPage(const PageBuffer& page, int64_t pageNumber) {
  const int rows = RowsShown(ExtraRows());
  if (TextMode()) {
    // The decoded text is kept together with its map between bytes and characters. HighlightHit,
    // ColumnClicked and SaveSelection use that map, so it must belong to the text now in the
    // column.
    textModeText_ = DecodeForDisplay(TextModeBytes(page.data(), size_t(rows) * kBytesPerRow));
    Memo16->setPlainText(QString::fromStdU16String(textModeText_.text));
    return;
  }
  Memo1->setPlainText(QString::fromLatin1(AddressColumnText(pageNumber, rows)));
  Memo16->setPlainText(QString::fromLatin1(HexColumnText(page.data(), rows)));
  Memo3->setPlainText(QString::fromLatin1(CharColumnText(page.data(), rows)));
}

void TBinaryDlg::HighlightHit(int index) {
  ClearSelection(Memo16);
  ClearSelection(Memo3);
  const int length = model_.HitLength();
  // With no hit length or a negative index the old marks are already cleared and no new one is
  // set.
  if (length <= 0 || index < 0) return;
  if (TextMode()) {
    const auto& at = textModeText_.positionOfByte;
    // A hit may run past the bytes of the page, so both ends are held to the last entry of the
    // map. With 257 entries last is 256, and a hit of 10 bytes at index 250 ends at 256 instead of
    // 260.
    const auto last = static_cast<int64_t>(at.size()) - 1;
    Select(Memo16, at[std::min<int64_t>(index, last)],
           at[std::min<int64_t>(int64_t(index) + length, last)]);
    return;
  }
  const TextSpan hex = HexHitSpan(index, length);
  // The span and the widget count characters differently over several rows. Each position goes
  // through ToWidgetPosition with its own column's row length; ColumnClicked and SaveSelection go
  // the other way with FromWidgetPosition.
  Select(Memo16, ToWidgetPosition(hex.start, kHexRowChars),
         ToWidgetPosition(hex.start + hex.length, kHexRowChars));
  if (!host_.context.session.Pattern.ByteListMode) {
    // The hit's bytes as a text in its form, never beyond the bytes held for the page.
    const QString text = FromCp932(HitTextOnPage(model_.Shown(), index, length, model_.HitForm()));
    Memo16->setToolTip(text);
    Memo16->setStatusTip(text);
  }
  const TextSpan chars = CharHitSpan(index, length);
  Select(Memo3, ToWidgetPosition(chars.start, kCharRowChars),
         ToWidgetPosition(chars.start + chars.length, kCharRowChars));
}

void TBinaryDlg::SetFoundText(int64_t page, int index) {
  // The page is decimal and the index is upper-case hex with two digits: page 3 and index 10 give
  // 3／0A.
  StaticText1->setText(
      QStringLiteral("%1／%2").arg(page).arg(QString::number(index, 16).toUpper(), 2, u'0'));
}

void TBinaryDlg::FitNumberBoxes() {
  // The designed widths hold the numbers of small files only: a 5 GiB file has 20971520 pages.
  const QString last = QString::number(MyTrackBar1->Max());
  auto fit = [](QLabel* box, const QString& widest, int designed) {
    const int text = box->fontMetrics().horizontalAdvance(widest);
    // The box grows for long numbers but does not go below its designed width. The added pixels
    // cover the frame on both sides and 12 for spacing.
    box->setFixedWidth(std::max(designed, text + 2 * box->frameWidth() + 12));
  };
  fit(StaticText1, last + QStringLiteral("／FF"), 100);
  fit(StaticText2, last + QStringLiteral("／") + last, 130);
}

void TBinaryDlg::ShowStatus(const QString& text) {
  Panel2->setText(text);
}

// ---- moving ---------------------------------------------------------------------------------

void TBinaryDlg::TrackBarChange() {
  const int64_t position = MyTrackBar1->Position();
  // The page is read again only when the position differs from the last one painted, yet the hit's
  // mark is renewed below in either case. Code that paints by itself must therefore set
  // lastPosition_, as ShowFromStart and GoToFound do.
  if (position != lastPosition_) ShowPage();
  if (model_.FoundPage() == position) HighlightHit(model_.FoundIndex());
  lastPosition_ = position;
  // Once the page moves, the selected saved entry no longer names what is shown, so the box is
  // cleared. ApplySaved raises the flag to keep its own entry selected during the jump.
  if (!applyingSaved_) ComboBox1->setCurrentIndex(-1);
}

void TBinaryDlg::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  QWidget* address = Columns->widget(0);
  QWidget* characters = Columns->widget(2);
  if (on) {
    HexHeader->hide();
    // The widths are stored before the outer panels shrink, so that leaving text mode can restore
    // what the user had set.
    panelWidths_ = Columns->sizes();
    // The minimum of 100 has to be lowered first, or the splitter would not go down to 1. Widths
    // of 201, 567 and 231 then become 1, 997 and 1.
    for (QWidget* panel : {address, characters}) panel->setMinimumWidth(1);
    const int total = panelWidths_[0] + panelWidths_[1] + panelWidths_[2];
    Columns->setSizes({1, total - 2, 1});
  } else {
    HexHeader->show();
    for (QWidget* panel : {address, characters}) panel->setMinimumWidth(100);
    // The list is empty until text mode has been on once, hence the check of its size.
    if (panelWidths_.size() == 3) Columns->setSizes(panelWidths_);
  }
  ShowPage();
  if (model_.FoundPage() == MyTrackBar1->Position()) HighlightHit(model_.FoundIndex());
}

bool TBinaryDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StaticText2 && event->type() == QEvent::MouseButtonDblClick) {
    GoToPageOrAddress();
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    for (QPlainTextEdit* column : {Memo1, Memo16, Memo3}) {
      // The event is passed on afterwards, so selecting with the mouse works as usual.
      if (watched == column->viewport()) ColumnClicked(column);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TBinaryDlg::ColumnClicked(QPlainTextEdit* column) {
  if (column == Memo1) column = Memo16;  // the hex column's caret decides
  // After a drag the start of the selection counts, not the end where the mouse was released.
  const int64_t caret = column->textCursor().selectionStart();
  const int64_t position = MyTrackBar1->Position();
  if (column == Memo3) {
    model_.ClickCharColumn(FromWidgetPosition(caret, kCharRowChars), position);
  } else if (TextMode()) {
    // In text mode a character may stand for more than one byte, so the caret is first turned into
    // a byte index by the map. The last argument tells the model whether it gets such an index or
    // an offset in the hex text.
    model_.ClickHexColumn(ByteAtPosition(textModeText_, caret), position, true);
  } else {
    model_.ClickHexColumn(FromWidgetPosition(caret, kHexRowChars), position, false);
  }
}

// ---- find -----------------------------------------------------------------------------------

void TBinaryDlg::FindNext() {
  // While a document's text is read, what the find would search is not known yet.
  if (!fileOpened_ || findRunner_->Running() || ReadingText()) return;
  setCursor(Qt::BusyCursor);
  // The job is put together here from the pattern and options as they stand now, before the runner
  // starts with it.
  const FindJob job = model_.PrepareFind(CurrentForms(), RtfText());
  const int64_t first = job.page;
  // A file with one page has 0 as its last page. The 1 here and the lower bound of 1 in the
  // division below keep the progress sum from dividing by zero.
  const int64_t last = std::max<int64_t>(job.lastPage, 1);
  findRunner_->Start(model_.File(), job);
  // A find that takes a while shows how far it has got and can be stopped: from 100 ms on, and
  // then as the find tells of pages reached, at most every 100 ms.
  auto* progress = new QTimer(findRunner_);
  // Each find gets its own timer, fired once and started again only by a progressed signal. That
  // signal's connection has the timer as its context, so it goes when the timer is deleted at the
  // end of the find.
  progress->setSingleShot(true);
  progress->setInterval(100);
  connect(progress, &QTimer::timeout, this, [this, first, last] {
    // The end is being shown (a box over the view may hold it a while): the bar stays hidden.
    if (!findRunner_->Running()) return;
    FindProgress->show();
    StopButton->show();
    const int64_t reached = findRunner_->PageReached();
    // From page 100 to 300, with page 150 reached, this gives 50 * 1000 / 200 = 250, a quarter of
    // the bar.
    FindProgress->setValue(int((reached - first) * 1000 / std::max<int64_t>(last - first, 1)));
  });
  connect(findRunner_, &FindRunner::progressed, progress, [progress] {
    if (!progress->isActive()) progress->start();
  });
  connect(findRunner_, &FindRunner::finished, progress, &QObject::deleteLater);
  progress->start();
}

bool TBinaryDlg::FindRunning() const {
  return findRunner_ != nullptr && findRunner_->Running();
}

void TBinaryDlg::StopFind() {
  findRunner_->Stop();
  // One button serves both runners, so both are told to stop. FinishFind and FinishDocumentText
  // each have a case for a stopped run and put the controls back.
  textRunner_->Stop();
}

void TBinaryDlg::FinishFind(const FindOutcome& outcome) {
  unsetCursor();
  FindProgress->hide();
  // No document text can be loading at this point: FindNext refuses to start during a reading, and
  // OptionItemClick refuses to switch a document's view during a find. The button can go without a
  // check.
  StopButton->hide();
  const bool found = model_.ApplyFind(outcome);
  if (found) {
    // Setting the position paints the hit's page through TrackBarChange. The highlight has to come
    // after it, because new column text would clear the selection.
    MyTrackBar1->SetPosition(model_.FoundPage());
    SetFoundText(model_.FoundPage(), model_.FoundIndex());
    HighlightHit(model_.FoundIndex());
    host_.context.sound.Beep();
  } else if (outcome.kind == FindOutcome::Kind::Stopped) {
    ShowStatus(QStringLiteral(" 検索を中止しました"));
  } else {
    // Nothing more up to the last page, or only in the zeros past the end of the file.
    MyTrackBar1->SetPosition(MyTrackBar1->Max());
    Memo16->setToolTip(QString());
    Memo16->setStatusTip(QString());
    ClearSelection(Memo16);
    host_.context.messages.Show(this, kNotFound);
  }
  emit findFinished();
}

void TBinaryDlg::GoToFound() {
  if (!fileOpened_) return;
  const int64_t page = model_.GoToFound();
  MyTrackBar1->SetPosition(page);
  // The page is painted here in any case, since the bar may already stand on it and TrackBarChange
  // would then skip the painting.
  ShowPage();
  lastPosition_ = MyTrackBar1->Position();
  HighlightHit(model_.FoundIndex());
}

// ---- saved positions ------------------------------------------------------------------------

void TBinaryDlg::SaveFound() {
  AddSavedPosition(
      SavedEntryLine(model_.FoundPage(), model_.FoundIndex(), model_.HitLength(), ShownContent()));
}

void TBinaryDlg::SaveSelection(QPlainTextEdit* column) {
  // The address column holds no bytes of the file, so a selection there has nothing to save.
  if (column == nullptr || column == Memo1) return;
  const QTextCursor cursor = column->textCursor();
  if (!cursor.hasSelection()) return;  // nothing chosen, nothing to keep
  const int64_t start = cursor.selectionStart();
  const int64_t end = cursor.selectionEnd();
  ByteSpan bytes;
  if (column == Memo3) {
    const int64_t s = FromWidgetPosition(start, kCharRowChars);
    // Start and end are converted separately and only then subtracted. The length of the selection
    // in the widget would be off wherever it crosses a row's end.
    bytes = CharSelectionBytes(s, FromWidgetPosition(end, kCharRowChars) - s);
  } else if (TextMode()) {
    const int64_t s = ByteAtPosition(textModeText_, start);
    bytes = {s, ByteAtPosition(textModeText_, end) - s};
  } else {
    const int64_t s = FromWidgetPosition(start, kHexRowChars);
    bytes = HexSelectionBytes(s, FromWidgetPosition(end, kHexRowChars) - s);
  }
  // The entry keeps the selected text as it stands, line breaks as CR LF.
  QString text = cursor.selectedText();
  // QTextCursor::selectedText gives line breaks as U+2029, not as a newline, so that is the
  // character to replace.
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  AddSavedPosition(SavedEntryLine(MyTrackBar1->Position(), static_cast<int>(bytes.index),
                                  bytes.length, ToCp932(text)));
}

void TBinaryDlg::AddSavedPosition(const std::string& line) {
  const int selected = ComboBox1->currentIndex();
  // The selected entry is remembered by its line and not by its index, because the new line may
  // shift the places. After the rebuild it is looked up again; -1 leaves nothing selected.
  const std::string keep = selected >= 0 ? saved_.Lines()[size_t(selected)] : std::string();
  if (!saved_.Add(line)) return;
  RebuildSavedBox(keep.empty() ? -1 : saved_.IndexOf(keep));
}

void TBinaryDlg::RebuildSavedBox(int selected) {
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  // The items are added in the order of Lines, and ApplySaved uses the box's index directly on
  // that list. Any sorting or filtering here would break the match.
  for (const std::string& line : saved_.Lines()) {
    const QString shown =
        QString::number(SavedEntryPage(line)) + u' ' + FromCp932(SavedEntryText(line));
    ComboBox1->addItem(QIcon(ListImage(false)), shown);
  }
  ComboBox1->setCurrentIndex(selected);
}

void TBinaryDlg::ApplySaved(int index) {
  if (index < 0 || size_t(index) >= saved_.Lines().size()) return;
  model_.ApplySavedKey(saved_.Lines()[size_t(index)]);
  applyingSaved_ = true;
  GoToFound();
  // Changes of the track bar still waiting in the event queue are delivered while the flag is up.
  // Arriving later, they would make TrackBarChange clear the entry just chosen.
  QCoreApplication::processEvents();
  applyingSaved_ = false;
  SetFoundText(model_.FoundPage(), model_.FoundIndex());
}

// ---- the popup menu -------------------------------------------------------------------------

void TBinaryDlg::PopupMenu1Popup(QPlainTextEdit* column, const QPoint& at) {
  PopupMenu1->setProperty("column", QVariant::fromValue<QObject*>(column));
  SaveSelectionMenu->setVisible(column != Memo1);
  // The items are brought up to date at each opening, since a run may have begun or ended and the
  // ticks may have changed since the last time.
  UpdateOptionItems();
  PopupMenu1->popup(column->mapToGlobal(at));
}

void TBinaryDlg::OptionItemClick(QAction* item) {
  Session& session = host_.context.session;
  // Qt switches a checkable action before it sends triggered, so this is already the new state,
  // and setting the opposite takes the click back.
  const bool on = item->isChecked();
  // The setting is written into the session, and the main window shows it.
  auto write = [&session, on](bool& setting) {
    setting = on;
    session.SettingsChanged();
  };
  // UpdateOptionItems disables these items only when it is called, so a run that starts while the
  // menu is open has to be caught here.
  if ((item == OptionMenu || item == BigSmlMenu || item == FullHalfMenu ||
       item == LineDownSkipMenu) &&
      RunInProgress()) {
    item->setChecked(!on);  // the run reads these boxes: they stay as they are
    return;
  }
  if (item == N8 && document_ && FindRunning()) {
    item->setChecked(!on);  // the find runs over what is shown: it stays until the find ends
    return;
  }
  if (item == N6) {
    write(session.Display.extraRows);
    resize(width(), height() + (on ? kExtraRowsHeight : -kExtraRowsHeight));
  } else if (item == N8) {
    write(session.Display.rtfPlainText);
  } else if (item == OptionMenu) {
    write(session.Boxes.optionsOn);
    UpdateOptionItems();
    // The setting is written first because the compile works on the session and has to see the new
    // box. The same holds for the two branches below.
    Compile(ShownContent());
  } else if (item == BigSmlMenu) {
    write(session.Boxes.caseSensitive);
    Compile(ShownContent());
  } else if (item == FullHalfMenu) {
    write(session.Boxes.distinguishWidthKana);
    Compile(ShownContent());
  } else if (item == LineDownSkipMenu) {
    // Nothing is compiled for this box. It reaches the search through session.Boxes, which
    // CurrentForms passes along for each page and each find.
    write(session.Boxes.skipLineBreaks);
  }
  item->setIcon(ListImage(on));
  if (item == N8 && document_ && fileOpened_) {
    // A document: its text or its bytes, each from the start offset.
    if (on && !model_.HoldsDocumentText()) {
      // The bytes stay on show for now; FinishDocumentText switches to the text when it arrives.
      StartDocumentText();
      return;
    }
    // Unticking the item ends a reading still under way. Ticking it with the text already held
    // leads here too and just switches the view.
    textRunner_->Stop();
    model_.ShowText(on);
    ShowFromStart(true);
    return;
  }
  // Only these two items change what the page shows. The others affect the search, so the page and
  // its mark are left as they are.
  if (item == N6 || item == N8) {
    ShowPage();
    if (model_.FoundPage() == MyTrackBar1->Position()) HighlightHit(model_.FoundIndex());
  }
}

void TBinaryDlg::ChangeContent() {
  if (RunInProgress()) return;
  // The dialog from the last time is removed only now, and on the first call the pointer is null,
  // which delete accepts. The new one starts from the content as it stands at this moment.
  delete inputDlg_;
  inputDlg_ = new TInputDlg(FromCp932(ShownContent()), this);
  // The menu item's caption without its accelerator.
  inputDlg_->setWindowTitle(
      ChangeContentMenu->text().left(ChangeContentMenu->text().indexOf(u'(')));
  QStringList items;
  for (const std::string& content : host_.context.session.ContentList) items << FromCp932(content);
  inputDlg_->SetList(items);
  if (inputDlg_->exec() != QDialog::Accepted) return;
  std::string content;
  const CompileOutcome typed =
      TypedTextToCp932(inputDlg_->ComboBox1->currentText().toStdString(), content);
  // Text that cannot be converted ends here with a message, before the list, the shown content or
  // the pattern has changed.
  if (!typed.ok()) {
    host_.context.messages.Show(this, QString::fromStdString(typed.error()));
    return;
  }
  auto& list = host_.context.session.ContentList;
  // A content already in the session's list is not added a second time.
  if (std::find(list.begin(), list.end(), content) == list.end()) list.push_back(content);
  SetShownContent(content);
  Compile(content);
}

void TBinaryDlg::HexToDecClick() {
  platform::MessageSink& messages = host_.context.messages;
  QString text = QStringLiteral("0x");
  if (!messages.Input(this, QStringLiteral("16進数 -> 10進数"),
                      QStringLiteral("16進数の入力(0x0100 -> 256)"), text)) {
    return;
  }
  messages.Show(
      this, text + QStringLiteral(" -> ") + QString::fromStdString(HexToDec(text.toStdString())));
}

void TBinaryDlg::GoToPageOrAddress() {
  if (!fileOpened_) return;
  platform::MessageSink& messages = host_.context.messages;
  const QString caption = QStringLiteral("ページ／アドレスへ移動");
  QString text = QString::number(MyTrackBar1->Position());
  if (!messages.Input(this, caption, QStringLiteral("ページ番号、または0xで始まるアドレス(16進数)"),
                      text)) {
    return;
  }
  // Digits typed in full width through the input method count as the plain ones.
  const std::string typed = text.normalized(QString::NormalizationForm_KC).toStdString();
  const std::optional<PageTarget> target = ParsePageTarget(typed, model_.FileSize());
  if (!target) {
    // With last page 2 and pages of 256 bytes, the message names 0x2FF as the highest address: 2 *
    // 256 + 255 = 767. That may lie past the end of the file, in the rest of its last page.
    const int64_t last = MyTrackBar1->Max();
    messages.Show(this,
                  QStringLiteral("ページ番号は0から%1まで、アドレスは0x0から0x%2までです。")
                      .arg(last)
                      .arg(QString::number(last * kPageSize + kPageSize - 1, 16).toUpper()),
                  caption);
    return;
  }
  MyTrackBar1->SetPosition(target->page);
  // A negative index means that a page number was typed, so the next find starts at the top of
  // that page. An address gives an index too, and the find starts from that byte.
  if (target->index < 0) {
    model_.StartSearchAtPage(target->page);
    return;
  }
  model_.StartSearchAt(target->page, target->index);
  // The spans below are positions in the hex and character texts, which do not fit the decoded
  // text of text mode.
  if (TextMode()) return;
  // The address's byte, marked in both columns.
  const TextSpan hex = HexHitSpan(target->index, 1);
  Select(Memo16, ToWidgetPosition(hex.start, kHexRowChars),
         ToWidgetPosition(hex.start + hex.length, kHexRowChars));
  const TextSpan chars = CharHitSpan(target->index, 1);
  Select(Memo3, ToWidgetPosition(chars.start, kCharRowChars),
         ToWidgetPosition(chars.start + chars.length, kCharRowChars));
}

void TBinaryDlg::OpenHelp() {
  if (host_.openHelp) host_.openHelp(QString::fromUtf8(help::kBinaryViewAnchor));
}

// ---- the rest -------------------------------------------------------------------------------

bool TBinaryDlg::event(QEvent* event) {
  // The view shows the hints of its controls in its own status panel, after one space.
  if (event->type() == QEvent::StatusTip) {
    ShowStatus(u' ' + static_cast<QStatusTipEvent*>(event)->tip());
    // Returning true ends the handling here, so the hint is not passed on to a status bar
    // elsewhere.
    return true;
  }
  return QDialog::event(event);
}

void TBinaryDlg::closeEvent(QCloseEvent* event) {
  // Closing only asks the runners to stop; the wait for them is in the destructor.
  StopFind();
  QDialog::closeEvent(event);
}

PageForms TBinaryDlg::CurrentForms() const {
  const Session& session = host_.context.session;
  if (model_.ShowingText()) {
    // A document's text is CP932, searched as a plain file's, whatever the encodings chosen.
    OptionBoxes boxes = session.Boxes;
    // This changes a copy, so the encodings chosen in the session stay as they are. The empty path
    // in the next line keeps the file's name and extension out of the choice of forms.
    boxes.textForms = kNoFormChoice;
    return MakePageForms(session.Pattern, session.Request, boxes, std::string_view());
  }
  return MakePageForms(session.Pattern, session.Request, session.Boxes, model_.FilePath());
}

bool TBinaryDlg::RtfText() const {
  // One setting serves RTF files and documents alike: here it turns on the plain-text view of an
  // RTF file, in DocumentTextMode that of a document.
  return host_.context.session.Display.rtfPlainText && model_.FileExt() == ".rtf";
}

bool TBinaryDlg::DocumentTextMode() const {
  return document_ && host_.context.session.Display.rtfPlainText;
}

bool TBinaryDlg::ExtraRows() const {
  return host_.context.session.Display.extraRows;
}

bool TBinaryDlg::TextMode() const {
  return CheckBox1->isChecked();
}

bool TBinaryDlg::RunInProgress() const {
  // A host that gives no callback counts as having no run, so the items stay enabled.
  return host_.runInProgress && host_.runInProgress();
}

std::string TBinaryDlg::ShownContent() const {
  return host_.shownContent ? host_.shownContent() : ownShownContent_;
}

void TBinaryDlg::SetShownContent(const std::string& content) {
  if (host_.setShownContent) {
    host_.setShownContent(content);
  } else {
    ownShownContent_ = content;
  }
}

bool TBinaryDlg::Compile(const std::string& content) {
  // The name box is passed empty because the view changes only the content. A refusal is shown to
  // the user here, so the callers need not report it.
  const CompileOutcome outcome = host_.context.session.Compile(content, "");
  if (!outcome.ok()) host_.context.messages.Show(this, QString::fromStdString(outcome.error()));
  return outcome.ok();
}

}  // namespace corvela
