#include "resultview/ViewUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <bit>
#include <utility>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/Hint.h"
#include "controls/WindowThread.h"
#include "engine/Cp932.h"
#include "history/HistoryFile.h"
#include "platform/FileTypes.h"
#include "platform/MessageSink.h"
#include "platform/PathText.h"
#include "platform/QtText.h"
#include "platform/Sound.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"
#include "resultview/ResultListView.h"
#include "resultview/ResultModel.h"
#include "session/Session.h"

namespace corvela {

using platform::FromCp932;
using platform::ToCp932;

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

// While rows are added, a tick gives the window back after this long, so that painting and the
// stop button keep up however many rows are waiting.
constexpr qint64 kTickBudgetMs = 8;
constexpr size_t kRowsPerStep = 1024;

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

TViewDlg::TViewDlg(const WindowContext& context, bool searching, ViewServices services,
                   QWidget* parent)
    : QDialog(parent), context_(context), services_(std::move(services)) {
  if (!services_.now) services_.now = [] { return std::time(nullptr); };
  setWindowTitle(QStringLiteral("検索ファイルビュー"));
  setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 15));
  setModal(true);
  setSizeGripEnabled(true);

  types_ = std::make_unique<platform::FileTypeCache>();
  model_ = new ResultModel(context_.session.Hits, *types_, this);
  model_->OddRowColor = BgrColor(0xFBF3F0);
  model_->NoContentRowColor = BgrColor(0xE3E3E3);
  BuildControls();
  BuildMenus();
  BuildSearchMenus();
  BuildExportMenu();

  // Creation: the content, the options to give back at the close, the mode, the power-off box.
  const Session& state = context_.session;
  ShownContent = QString::fromStdString(state.ContentText);
  SavedOptions = {state.Boxes.caseSensitive, state.Boxes.distinguishWidthKana,
                  state.Boxes.skipLineBreaks, state.Boxes.commaIsText,
                  state.Boxes.textForms != kNoFormChoice};
  Searching_ = searching;
  CheckBox1->setChecked(context_.session.PowerOff.afterSearch);
  CheckBox1Click();
  connect(CheckBox1, &QCheckBox::toggled, this, &TViewDlg::CheckBox1Click);
  const int display = state.Display.byteDisplay;
  OptionMenu1->setChecked(display == 0);
  OptionMenu2->setChecked(display == 1);
  ApplyColors();

  resize(902, 538);
  setMinimumSize(700, 400);
}

void TViewDlg::Rehearse(const WindowContext& context, const ViewServices& services,
                        QWidget* parent) {
  TViewDlg view(context, false, services, parent);
  view.ensurePolished();
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&image);
}

TViewDlg::~TViewDlg() {
  EndExport(false);
  if (SearchThread) {
    SearchThread->RequestStop();
    SearchThread->Wait();
  }
}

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
  layout->addWidget(ListView1, 1);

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
    PopupMenu1Popup();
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
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, &TViewDlg::HelpMenuClick);

  BuildRowMenu();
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

void TViewDlg::SetSearchRun(std::function<std::unique_ptr<SearchRun>()> makeRun,
                            uint64_t targetTotal) {
  makeRun_ = std::move(makeRun);
  TargetTotal = targetTotal;
  ColorProgressBar1->SetMax(targetTotal);
  // The power-off controls show during a run; they are live once power-off is available.
  const bool powerOff = context_.session.PowerOff.offered;
  CheckBox1->setVisible(powerOff);
  StaticText1->setVisible(powerOff);
}

void TViewDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // The run starts once the window is up, so that the box showing the content has its owner.
  if (Searching_ && makeRun_) QTimer::singleShot(0, this, &TViewDlg::StartSearch);
}

void TViewDlg::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  Session& state = context_.session;
  state.PowerOff.afterSearch = on;
  state.SettingsChanged();
  StaticText1->setText(on ? PowerOffModeName(context_.session.PowerOff.mode) : QString());
}

void TViewDlg::StaticText1DblClick() {
  AskPowerOffMode(context_.session, parentWidget());
  // Re-applied, so a cancelled choice leaves a ticked box ticked.
  CheckBox1Click();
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

void TViewDlg::StartSearch() {
  // Room for as many hits as files were counted (up to a bound): a list that doubled while a
  // million rows arrive held the window for a tenth of a second at each step. Only address
  // space is taken; pages are used as hits fill them.
  constexpr uint64_t kMostReserved = uint64_t{1} << 22;
  const size_t expected = size_t(std::min(TargetTotal, kMostReserved));
  context_.session.Hits.reserve(expected);
  intake_.Reserve(expected);
  model_->ReserveRows(expected);
  SearchThread = makeRun_();
  // Ticks run once the box below has closed, and only while the run has something to show: its
  // notice starts them, a tick that finds nothing waiting stops them. The end is shown as soon as
  // it comes, not at the next tick.
  SearchThread->SetNewsNotice(OnWindowThread(this, [this] {
    if (runWatched_ && !Timer1->isActive()) Timer1->start();
  }));
  SearchThread->SetFinishedNotice(OnWindowThread(this, [this] {
    if (runWatched_) Timer1Timer();
  }));
  SearchThread->StartSearch();
  model_->ReadShownRowsOnly(true);
  rowsFromRun_ = true;
  formsFromHits_ = true;
  FitCountBox(QString::number(TargetTotal) + u'/' + QString::number(TargetTotal) +
              QStringLiteral("件"));
  SetBox(StaticText3, QString::number(TargetTotal) + QStringLiteral("/0件"));
  SpeedButton1->show();
  SetMenusForBusy(true);
  const std::string& converted = context_.session.Converter.ConvertedSource;
  if (!converted.empty()) ShownContent = FromCp932(converted);
  // The run goes on while the box is open; the rows follow once it is closed. A power-off run
  // may be left alone before anyone closes it, so then the box closes itself when the run ends.
  context_.messages.ShowUntil(this, ShownContent, [this] { return PowerOffRunEnded(); });
  if (closing_) return;
  SetBox(StaticText2, ShownContent, QStringLiteral("履歴名|検索した内容"));
  RefreshContentContext();
  runWatched_ = true;
  Timer1->start();
}

void TViewDlg::SetMenusForBusy(bool busy) {
  Open2->setEnabled(!busy && bool(services_.historyManager));
  SearchMenu->setEnabled(!busy);
  EditMenu->setEnabled(!busy);
}

bool TViewDlg::Busy() const {
  return Timer1->isActive() || !SpeedButton1->isHidden();
}

ContentContext TViewDlg::CurrentContentContext() const {
  return ContextFor(context_.session.Pattern, StaticText2->text(), formsFromHits_);
}

ContentContext TViewDlg::ContextFor(const CompiledPattern& pattern, const QString& shown,
                                    bool formsFromHits) const {
  const Session& state = context_.session;
  ContentContext c;
  c.commaIsText = state.Boxes.commaIsText;
  c.byteListShown = shown.startsWith(u',');
  c.byteDisplay = state.Display.byteDisplay;
  c.allAlnum = pattern.AllAlnum;
  c.searchUtf16 = state.Boxes.searchUtf16;
  c.convertedUtf8 = pattern.ConvertedUtf8;
  c.convertedUtf16 = pattern.ConvertedUtf16;
  c.documents = state.Boxes.searchDocuments;
  if (state.Boxes.textForms != kNoFormChoice && !pattern.ByteListMode && !c.byteListShown) {
    if (formsFromHits) {
      c.forms = ContentContext::Forms::FromHits;
    } else {
      // A history: each row's form is found again at its offset, off this thread.
      if (!formFinder_) {
        formFinder_ = FormFinder::ForContent(pattern.HistoryName, state.Boxes.commaIsText);
      }
      c.forms = ContentContext::Forms::FindAgain;
      c.formFinder = formFinder_;
    }
  }
  return c;
}

void TViewDlg::RefreshContentContext() {
  const ContentContext context = CurrentContentContext();
  model_->SetContentContext(context);
  ShowFormColumn(ShowsSeveralForms(context));
}

bool TViewDlg::ShowsSeveralForms(const ContentContext& context) const {
  return context.forms != ContentContext::Forms::None &&
         std::popcount(unsigned(context_.session.Boxes.textForms)) > 1;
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

void TViewDlg::FitCountBox(const QString& text) {
  // The frame, and a few pixels each side so that the text does not touch it.
  const int needed =
      TextWidth(StaticText3->fontMetrics(), text) + 2 * StaticText3->frameWidth() + 8;
  if (needed > StaticText3->width()) StaticText3->setFixedWidth(needed);
}

void TViewDlg::Timer1Timer() {
  if (SearchThread) {
    const RunProgress progress = SearchThread->Take(batch_);
    intake_.Arrive(std::exchange(batch_, HitList{}));
    if (!progress.finished) {
      ColorProgressBar1->SetPosition(progress.FilesExamined);
      Panel1->setText(platform::PathText(progress.CurrentFile));
    } else {
      // The run has ended and every hit it found has been taken.
      SearchThread->Wait();
      SearchThread.reset();
      runWatched_ = false;
      if (progress.failed) runFailure_ = QString::fromStdString(progress.error);
      model_->ReadShownRowsOnly(false);
      runEnded_ = true;
      CheckBox1->hide();
      StaticText1->hide();
      ColorProgressBar1->SetPosition(0);
    }
  }
  MoveArrivedHits(kTickBudgetMs / 2);
  TargetCount = int(context_.session.Hits.size());
  AddPendingRows();
  const bool loadingEnded = !rowsFromRun_ && StopRequested;
  const bool pending = (model_->PendingCount() > 0 || intake_.Waiting()) && !loadingEnded;
  UpdateCountText();
  if (SearchThread && !pending) {
    Timer1->stop();  // until the run tells of more
    return;
  }
  if (SearchThread || pending) return;
  Finish();
}

void TViewDlg::MoveArrivedHits(qint64 budgetMs) {
  // A slow window gets the hits in ever larger batches; they move over a step at a time, so
  // that a tick stays short however far behind it is.
  HitList& hits = context_.session.Hits;
  QElapsedTimer clock;
  clock.start();
  while (intake_.MoveStep(hits)) {
    if (budgetMs >= 0 && clock.elapsed() >= budgetMs) break;
  }
}

void TViewDlg::AddPendingRows() {
  if (!rowsFromRun_ && StopRequested) return;
  QElapsedTimer clock;
  clock.start();
  while (model_->PendingCount() > 0) {
    const size_t added = model_->AddPendingRows(kRowsPerStep);
    if (!rowsFromRun_) ColorProgressBar1->StepBy(int64_t(added));
    if (clock.elapsed() >= kTickBudgetMs) break;
  }
}

void TViewDlg::Finish() {
  Timer1->stop();
  SpeedButton1->hide();
  Searching_ = false;
  SetMenusForBusy(false);
  ColorProgressBar1->SetPosition(0);
  ListView1->unsetCursor();
  if (runEnded_) KeepRunResult();
  context_.sound.Beep();
  if (!runFailure_.isEmpty()) {
    // The run could not go on: the user is told why, and a search that did not reach its end
    // never powers off.
    context_.messages.Show(this, std::exchange(runFailure_, QString()));
    return;
  }
  if (runEnded_ && CheckBox1->isChecked()) {
    // Nobody may be watching: a window left open over the view would hold up the save and the
    // power-off, so it is closed first.
    CloseWindowsAbove();
    close();
  }
}

bool TViewDlg::PowerOffRunEnded() {
  // Hits taken here wait with the ones the next tick takes.
  return CheckBox1->isChecked() && SearchThread && SearchThread->Take(batch_).finished;
}

void TViewDlg::CloseWindowsAbove() {
  // The view is modal, so whatever modal window is above it was opened over it. Each one closed
  // hands the top to the one below; one that will not close is left alone.
  for (QPointer<QWidget> top = QApplication::activeModalWidget(); top && top != this;
       top = QApplication::activeModalWidget()) {
    top->close();
    if (auto* dialog = qobject_cast<QDialog*>(top.data()); dialog && dialog->isVisible()) {
      dialog->reject();
    }
    if (top && top->isVisible()) return;
  }
}

void TViewDlg::SetBoxText(QLabel* box, const QString& text) {
  if (box == StaticText3) FitCountBox(text);
  SetBox(box, text);
}

void TViewDlg::UpdateCountText() {
  const QString text =
      Searching_ ? QString::number(TargetTotal) + u'/' + QString::number(TargetCount)
                 : QString::number(TargetCount) + u'/' + QString::number(model_->rowCount());
  FitCountBox(text + QStringLiteral("件"));
  SetBox(StaticText3, text + QStringLiteral("件"));
}

void TViewDlg::SpeedButton1Click() {
  if (rescan_) {
    rescan_->run->RequestStop();
    return;
  }
  if (SearchThread) SearchThread->RequestStop();
  StopRequested = true;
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

void TViewDlg::OptionMenu1Click(int item) {
  if (Busy()) return;
  context_.session.Display.byteDisplay = item;
  context_.session.SettingsChanged();
  OptionMenu1->setChecked(item == 0);
  OptionMenu2->setChecked(item == 1);
  // Every row's context, also of rows a search over the list gave another content.
  model_->SetByteDisplay(item);
}

void TViewDlg::N1Click() {
  const int row = SelectedRow();
  if (!services_.binaryView || Rescanning() || row < 0) return;
  const Hit& hit = model_->EntryAt(row);
  // Page of 256 bytes; a row without the content opens at its first page (-1).
  const int64_t page = hit.offset >= 0 ? hit.offset / 256 : -1;
  services_.binaryView(this, hit.path, page, BinaryTextMode);
}

void TViewDlg::HelpMenuClick() {
  if (services_.showHelp) services_.showHelp(this, QStringLiteral("#fileview"));
}

std::string TViewDlg::HistoryNameText() const {
  return context_.session.Pattern.HistoryName;
}

bool TViewDlg::OpenHistory(const std::string& path, bool reset) {
  Session& state = context_.session;
  const Result<bool> loaded = state.LoadHistory(path);
  if (!loaded) {
    context_.messages.Show(this, QString::fromStdString(loaded.error()),
                           platform::ApplicationTitle(), platform::MessageKind::Error);
    return false;
  }
  if (!*loaded) return false;  // no such file: nothing happens
  // The hit list is new: the rows built on the old one go, and reading starts over.
  model_->Reset();
  formsFromHits_ = false;
  formFinder_.reset();
  TargetCount = 0;
  // The four boxes a history keeps and its encodings, shown in the main window before the
  // compile.
  state.SettingsChanged();
  // The name is compiled as the content; an unusable one is reported, the rows load anyway.
  const CompileOutcome compiled = state.Compile(
      state.Pattern.HistoryName, ToCp932(QString::fromStdString(state.NameBoxText), '\0'));
  if (!compiled) context_.messages.Show(this, QString::fromStdString(compiled.error()));
  SetBox(StaticText2, FromCp932(HistoryNameText()), QStringLiteral("履歴名|履歴の検索した内容"));
  state.SettleContentList(reset);
  return true;
}

void TViewDlg::StartLoading() {
  rowsFromRun_ = false;
  StopRequested = false;
  ColorProgressBar1->SetMax(uint64_t(context_.session.Hits.size()));
  ColorProgressBar1->SetPosition(0);
  SpeedButton1->show();
  SetMenusForBusy(true);
  ListView1->setCursor(Qt::BusyCursor);
  RefreshContentContext();
  Timer1->start();
}

void TViewDlg::OfferSave() {
  Session& state = context_.session;
  const std::optional<std::string> question =
      SaveQuestion(HistoryNameText(), state.Converter.ConvertedSource, Modified,
                   model_->rowCount() > 0 && state.FreshResults);
  if (question) {
    const platform::MessageAnswer answer =
        context_.messages.Ask(this, QString::fromStdString(*question), QStringLiteral("保存確認"),
                              platform::MessageButtons::YesNo, platform::MessageKind::Question);
    if (answer == platform::MessageAnswer::Yes) {
      model_->CommitRowsToEntries();
      const SaveOutcome saved =
          state.SaveResultHistory(context_.session.Folders.HistoryFolder, services_.now());
      ShowSaveOutcome(int(saved.status), saved.error, saved.leftOut);
    }
  }
  state.Converter.ConvertedSource.clear();
}

void TViewDlg::ShowSaveOutcome(int status, const std::string& error,
                               const std::vector<std::string>& leftOut) {
  platform::MessageSink& messages = context_.messages;
  if (status == int(SaveStatus::FolderFailed)) {
    messages.Show(this, QStringLiteral("保存に失敗しました。"));
    return;
  }
  if (status == int(SaveStatus::WriteFailed)) {
    messages.Show(this, QString::fromStdString(error), platform::ApplicationTitle(),
                  platform::MessageKind::Error);
    return;
  }
  if (!leftOut.empty()) {
    QString text = QStringLiteral("次のファイルはパスに改行を含むため保存されませんでした。");
    for (const std::string& path : leftOut) {
      text += u'\n' + platform::PathText(path);
    }
    messages.Show(this, text, platform::ApplicationTitle(), platform::MessageKind::Warning);
  }
}

bool TViewDlg::CloseSteps() {
  closing_ = true;
  // An export being written is finished first: the file it was asked for is not lost.
  EndExport(true);
  // A rescan ends first: the rows it reached keep their new state, and only then are saved.
  if (rescan_) EndRescan(true);
  model_->CancelSort();
  if (SearchThread) {
    // The run is stopped and waited for; what it found is kept.
    SearchThread->RequestStop();
    SearchThread->Wait();
    SearchThread->Take(batch_);
    intake_.Arrive(std::exchange(batch_, HitList{}));
    SearchThread.reset();
    runWatched_ = false;
    runEnded_ = true;
  }
  if (runEnded_) {
    MoveArrivedHits(-1);
    model_->AddPendingRows();
  }
  // Rows still loading from a history stop here, before the rows are saved.
  Timer1->stop();
  SpeedButton1->hide();
  const bool powerOff = CheckBox1->isChecked();
  if (!powerOff && model_->rowCount() > 0) OfferSave();
  Session& state = context_.session;
  if (!powerOff) state.ContentList.clear();
  // The boxes as they were when the view opened.
  state.Boxes.caseSensitive = SavedOptions[0];
  state.Boxes.distinguishWidthKana = SavedOptions[1];
  state.Boxes.skipLineBreaks = SavedOptions[2];
  state.Boxes.commaIsText = SavedOptions[3];
  if ((state.Boxes.textForms != kNoFormChoice) != SavedOptions[4]) {
    state.Boxes.textForms = SavedOptions[4] ? kAllTextForms : kNoFormChoice;
  }
  state.SettingsChanged();
  return true;
}

void TViewDlg::reject() {
  // The close box, Escape, "閉じる(&C)" and the view's own close after a power-off run.
  if (!CloseSteps()) return;
  QDialog::reject();
}

}  // namespace corvela
