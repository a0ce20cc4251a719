// The result view's controls, menus and columns: how the window is laid out and sized, the
// boxes' texts, the columns' widths and the column sorts.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/Hint.h"
#include "resultview/ResultListView.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"

namespace corvela {

namespace {

// Each sortable column's direction word, for the life of the program: ascending first,
// toggled after every sort of that column ("パス" has one that is never used).
std::array<bool, ResultModel::kColumnCount> gSortAscending = {true, true, true, true,
                                                              true, true, true};

// Designed widths, minimums and maximums of the columns (0: none).
struct ColumnDesign {
  int width, min, max;
};
constexpr ColumnDesign kColumns[ResultModel::kColumnCount] = {
    {250, 50, 0},   {0, 50, 0},   {63, 50, 200},  {75, 30, 100},
    {120, 50, 130}, {125, 50, 0}, {100, 50, 140},
};

// The designed widths hold their texts in ＭＳ Ｐゴシック; a font whose digits are wider needs
// more room. The widest digit stands for every digit.
int TextWidth(const QFontMetrics& metrics, QString text) {
  QChar widest = u'0';
  for (char16_t d = u'1'; d <= u'9'; ++d) {
    if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = d;
  }
  for (QChar& c : text) {
    if (c.isDigit()) c = widest;
  }
  return metrics.horizontalAdvance(text);
}

// A box's text and hint; a screen reader reads the text, or the hint while there is none, and
// the hint as the description.
void SetBox(QLabel* label, const QString& text, const QString& hint) {
  label->setText(text);
  SetHint(label, hint);
  label->setAccessibleName(text.isEmpty() ? ShortHint(hint) : text);
  label->setAccessibleDescription(LongHint(hint));
}
void SetBox(QLabel* label, const QString& text) {
  SetBox(label, text, label->toolTip() + u'|' + label->statusTip());
}

// The count box: the frame, and a few pixels each side so that the text does not touch it.
void GrowToHold(QLabel& box, const QString& text) {
  const int needed = TextWidth(box.fontMetrics(), text) + 2 * box.frameWidth() + 8;
  if (needed > box.width()) box.setFixedWidth(needed);
}

QLabel* StaticText(QWidget* parent, const QString& hint, int width) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setFixedSize(width, 22);
  label->setAutoFillBackground(true);
  SetBox(label, QString(), hint);
  return label;
}

void SetBackground(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  p.setColor(QPalette::Base, color);
  w->setPalette(p);
}

}  // namespace

void TViewDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QWidget(this);
  top->setFixedHeight(28);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(4, 3, 12, 3);
  topRow->setSpacing(4);
  StaticText3 = StaticText(top, QStringLiteral("検索総数/ヒット数"), 120);
  // Room for six-digit counts from the start, so that the box keeps its width in most trees.
  FitCountBox(QStringLiteral("000000/000000件"));
  SetBox(StaticText3, QStringLiteral("0/0"));
  StaticText2 = StaticText(top, QStringLiteral("検索した内容"), 330);
  SpeedButton1 = new QToolButton(top);
  SpeedButton1->setText(QStringLiteral("中止"));
  SpeedButton1->setAccessibleName(SpeedButton1->text());
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setCursor(Qt::PointingHandCursor);
  QPalette stopColors = SpeedButton1->palette();
  stopColors.setColor(QPalette::ButtonText, BgrColor(0x006CD9));
  SpeedButton1->setPalette(stopColors);
  SpeedButton1->hide();
  CheckBox1 = new QCheckBox(QStringLiteral("完了後にコンピューターを終了する"), top);
  SetHint(CheckBox1,
          QStringLiteral("検索が終わった時点でコンピューターを終了する場合は、ここにチェック"));
  CheckBox1->setAccessibleName(CheckBox1->text());
  CheckBox1->hide();
  StaticText1 = new QLabel(top);
  StaticText1->setAlignment(Qt::AlignCenter);
  StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StaticText1->setMinimumWidth(84);
  StaticText1->setMargin(3);  // the mode name clear of the coloured edge
  StaticText1->setAutoFillBackground(true);
  QPalette modeText = StaticText1->palette();
  modeText.setColor(QPalette::WindowText, Qt::white);
  StaticText1->setPalette(modeText);
  StaticText1->setCursor(Qt::PointingHandCursor);
  SetHint(StaticText1, QStringLiteral("終了モード"));
  StaticText1->setAccessibleName(QStringLiteral("終了モード"));
  StaticText1->installEventFilter(this);
  StaticText1->hide();
  topRow->addWidget(StaticText3);
  topRow->addWidget(StaticText2);
  topRow->addWidget(SpeedButton1);
  topRow->addStretch(1);
  topRow->addWidget(CheckBox1);
  topRow->addWidget(StaticText1);
  layout->addWidget(top);

  ListView1 = new ResultListView(this);
  ListView1->setModel(model_);
  ListView1->setAccessibleName(QStringLiteral("検索ファイルビュー"));
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setShowGrid(false);
  ListView1->setWordWrap(false);
  ListView1->setTextElideMode(Qt::ElideRight);
  ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView1->setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 17));
  ListView1->setIconSize(QSize(16, 16));
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* rows = ListView1->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(QFontMetrics(ListView1->font()).height() + 4);
  QHeaderView* header = ListView1->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setSortIndicatorShown(false);
  header->setMinimumSectionSize(30);
  header->setStretchLastSection(false);
  // The date column holds a whole date and time in the list's font, whatever its designed width.
  const int cellMargins =
      2 * (ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView1) + 1);
  dateWidth_ =
      TextWidth(ListView1->fontMetrics(), QStringLiteral("0000/00/00 00:00")) + cellMargins + 4;
  for (int c = 0; c < ResultModel::kColumnCount; ++c) {
    const int width =
        c == ResultModel::DateColumn ? std::max(kColumns[c].width, dateWidth_) : kColumns[c].width;
    if (width > 0) header->resizeSection(c, width);
  }
  // The content column fills what the others leave, and keeps at least its minimum: with more
  // than the window holds, the list scrolls sideways.
  header->setSectionResizeMode(ResultModel::ContentColumn, QHeaderView::Fixed);
  connect(header, &QHeaderView::sectionResized, this, [this, header](int c, int, int size) {
    if (c == ResultModel::ContentColumn) return;
    const ColumnDesign& d = kColumns[c];
    const int max = c == ResultModel::DateColumn ? std::max(d.max, dateWidth_) : d.max;
    const int bounded = std::max(d.min, max > 0 ? std::min(size, max) : size);
    // A section being hidden passes through a size of 0: that is not a user's resize.
    if (bounded != size && size > 0 && !header->isSectionHidden(c)) {
      header->resizeSection(c, bounded);
    }
    FitContentColumn();
  });
  ListView1->viewport()->installEventFilter(this);
  // Shown for a result set searched in more than one encoding only.
  ListView1->setColumnHidden(ResultModel::FormColumn, true);
  connect(header, &QHeaderView::sectionClicked, this, &TViewDlg::ListView1ColumnClick);
  // The preview pane goes below the list (BuildPreview).
  ListSplitter = new QSplitter(Qt::Vertical, this);
  ListSplitter->setChildrenCollapsible(false);
  ListSplitter->addWidget(ListView1);
  layout->addWidget(ListSplitter, 1);

  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(26);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(4, 0, 12, 0);
  Panel1 = new QLabel(bottom);
  Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Panel1->setTextFormat(Qt::PlainText);
  Panel1->setAccessibleName(QStringLiteral("ステータス"));
  Panel1->setMinimumWidth(1);
  ColorProgressBar1 = new TColorProgressBar(bottom);
  ColorProgressBar1->setFixedSize(188, 19);
  ColorProgressBar1->Smooth = true;
  ColorProgressBar1->Flat = true;
  ColorProgressBar1->BoxColor = BgrColor(0xD8E9EC);
  ColorProgressBar1->BarColor = BgrColor(0x5F372C);
  ColorProgressBar1->LineColor = BgrColor(0x606060);
  ColorProgressBar1->setAccessibleName(QStringLiteral("進行状況"));
  bottomRow->addWidget(Panel1, 1);
  bottomRow->addWidget(ColorProgressBar1);
  layout->addWidget(bottom);

  Timer1 = new QTimer(this);
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TViewDlg::Timer1Timer);

  connect(SpeedButton1, &QToolButton::clicked, this, &TViewDlg::SpeedButton1Click);
  connect(ListView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid())
              Panel1->setText(model_->Text(current.row(), ResultModel::PathColumn));
          });
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (PopupMenu1->isEmpty() || Rescanning()) return;
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
  });
  connect(ListView1, &QAbstractItemView::doubleClicked, this, &TViewDlg::ListView1DblClick);
}

void TViewDlg::BuildMenus() {
  MainMenu = new QMenuBar(this);
  layout()->setMenuBar(MainMenu);
  FileMenu = MainMenu->addMenu(QStringLiteral("ファイル"));
  Open2 = FileMenu->addAction(QStringLiteral("検索履歴を開く(&O)"));
  Open2->setEnabled(bool(services_.historyManager));
  connect(Open2, &QAction::triggered, this, &TViewDlg::Open2Click);
  FileMenu->addSeparator();
  Close1 = FileMenu->addAction(QStringLiteral("閉じる(&C)"));
  connect(Close1, &QAction::triggered, this, &TViewDlg::close);

  SearchMenu = MainMenu->addMenu(QStringLiteral("検索(&S)"));
  EditMenu = MainMenu->addMenu(QStringLiteral("編集(&E)"));
  N8 = EditMenu->addAction(QStringLiteral("全て選択(&A)"));
  N5 = EditMenu->addAction(QStringLiteral("選択の切り替え(&I)"));

  OptionMenu = MainMenu->addMenu(QStringLiteral("オプション"));
  OptionMenu1 = OptionMenu->addAction(QStringLiteral("16進数で表示する(&M)"));
  OptionMenu2 = OptionMenu->addAction(QStringLiteral("1バイト文字で表示する(&N)"));
  auto* display = new QActionGroup(this);
  for (QAction* a : {OptionMenu1, OptionMenu2}) {
    a->setCheckable(true);
    display->addAction(a);
  }
  connect(OptionMenu1, &QAction::triggered, this, [this] { OptionMenu1Click(0); });
  connect(OptionMenu2, &QAction::triggered, this, [this] { OptionMenu1Click(1); });
  connect(OptionMenu, &QMenu::aboutToShow, this, [this] {
    OptionMenu1->setEnabled(!Busy());
    OptionMenu2->setEnabled(!Busy());
  });

  QMenu* help = MainMenu->addMenu(QStringLiteral("ヘルプ(&H)"));
  HelpMenu = help->addAction(QStringLiteral("ファイルビューのヘルプ"));
  HelpMenu->setEnabled(bool(services_.showHelp));
  connect(HelpMenu, &QAction::triggered, this, &TViewDlg::HelpMenuClick);

  BuildRowMenu();
}

void TViewDlg::NameParts() {
  const std::pair<QObject*, const char*> parts[] = {
      {StaticText3, "StaticText3"},
      {StaticText2, "StaticText2"},
      {SpeedButton1, "SpeedButton1"},
      {CheckBox1, "CheckBox1"},
      {StaticText1, "StaticText1"},
      {ListView1, "ListView1"},
      {Panel1, "Panel1"},
      {ColorProgressBar1, "ColorProgressBar1"},
      {MainMenu, "MainMenu"},
      {FileMenu, "FileMenu"},
      {SearchMenu, "SearchMenu"},
      {EditMenu, "EditMenu"},
      {OptionMenu, "OptionMenu"},
      {PopupMenu1, "PopupMenu1"},
      {Open2, "Open2"},
      {Close1, "Close1"},
      {N8, "N8"},
      {N5, "N5"},
      {N13, "N13"},
      {N11, "N11"},
      {Undo2, "Undo2"},
      {N14, "N14"},
      {N12, "N12"},
      {OptionMenu1, "OptionMenu1"},
      {OptionMenu2, "OptionMenu2"},
      {Open1, "Open1"},
      {N9, "N9"},
      {N1, "N1"},
      {N3, "N3"},
      {Copy1, "Copy1"},
      {Delete1, "Delete1"},
      {Property1, "Property1"},
      {HelpMenu, "HelpMenu"},
      {CsvSave, "CsvSave"},
      {JsonSave, "JsonSave"},
      {ListSplitter, "ListSplitter"},
      {Preview, "PreviewPane"},
      {PreviewMenu, "PreviewMenu"},
      {NextHit, "NextHit"},
      {PreviousHit, "PreviousHit"},
  };
  // The row menu offers only the commands whose services the view was given.
  for (const auto& [part, name] : parts) {
    if (part != nullptr) part->setObjectName(QString::fromLatin1(name));
  }
}

void TViewDlg::ApplyColors() {
  QPalette list = ListView1->palette();
  list.setColor(QPalette::Text, BgrColor(0x543730));
  // The selection stays visible when the list loses the focus.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    list.setColor(QPalette::Inactive, role, list.color(QPalette::Active, role));
  }
  if (context_.colorDepth < 10) {
    list.setColor(QPalette::Base, palette().color(QPalette::Base));
    ListView1->setPalette(list);
    SetBackground(StaticText1, Qt::gray);
    SetBackground(StaticText2, Qt::white);
    SetBackground(StaticText3, Qt::white);
    return;
  }
  ListView1->setPalette(list);
  SetBackground(StaticText1, BgrColor(0x4080FF));
  SetBackground(StaticText2, BgrColor(0xFBF3F0));
  SetBackground(StaticText3, BgrColor(0xFBF3F0));
}

bool TViewDlg::eventFilter(QObject* watched, QEvent* event) {
  if (ListView1 != nullptr && watched == ListView1->viewport() && event->type() == QEvent::Resize) {
    FitContentColumn();
    return false;
  }
  if (watched == StaticText1 && event->type() == QEvent::MouseButtonDblClick) {
    StaticText1DblClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TViewDlg::event(QEvent* event) {
  // The status panel shows the long hint of the control under the mouse.
  if (event->type() == QEvent::StatusTip) {
    Panel1->setText(u' ' + static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QDialog::event(event);
}

void TViewDlg::ShowFormColumn(bool shown) {
  if (ListView1->isColumnHidden(ResultModel::FormColumn) != shown) return;
  ListView1->setColumnHidden(ResultModel::FormColumn, !shown);
  FitContentColumn();
}

void TViewDlg::FitContentColumn() {
  QHeaderView* header = ListView1->horizontalHeader();
  int others = 0;
  for (int c = 0; c < ResultModel::kColumnCount; ++c) {
    if (c != ResultModel::ContentColumn && !header->isSectionHidden(c)) {
      others += header->sectionSize(c);
    }
  }
  const int width =
      std::max(kColumns[ResultModel::ContentColumn].min, ListView1->viewport()->width() - others);
  if (header->sectionSize(ResultModel::ContentColumn) != width) {
    header->resizeSection(ResultModel::ContentColumn, width);
  }
}

void ShowCountText(QLabel& box, const QString& text) {
  GrowToHold(box, text);
  SetBox(&box, text);
}

void TViewDlg::FitCountBox(const QString& text) {
  GrowToHold(*StaticText3, text);
}

void TViewDlg::SetBoxText(QLabel* box, const QString& text) {
  if (box == StaticText3) FitCountBox(text);
  SetBox(box, text);
}

void TViewDlg::SetBoxText(QLabel* box, const QString& text, const QString& hint) {
  if (box == StaticText3) FitCountBox(text);
  SetBox(box, text, hint);
}

void TViewDlg::UpdateCountText() {
  const QString text =
      Searching_ ? QString::number(TargetTotal) + u'/' + QString::number(targetCount_)
                 : QString::number(targetCount_) + u'/' + QString::number(model_->rowCount());
  ShowCountText(*StaticText3, text + QStringLiteral("件"));
}

bool TViewDlg::NextSortAscending(int column) {
  return column >= 0 && column < int(gSortAscending.size()) ? gSortAscending[size_t(column)] : true;
}

void TViewDlg::ListView1ColumnClick(int column) {
  if (column < 0 || column >= int(gSortAscending.size()) || column == ResultModel::PathColumn) {
    return;  // "パス" is not sortable
  }
  if (Rescanning()) return;  // the rescan's outcomes go to rows by their place
  const bool ascending = gSortAscending[size_t(column)];
  if (!model_->StartSort(column, ascending)) return;
  gSortAscending[size_t(column)] = !ascending;
  ListView1->setCursor(Qt::BusyCursor);
}

}  // namespace corvela
