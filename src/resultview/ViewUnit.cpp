#include "resultview/ViewUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <bit>
#include <utility>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/WindowThread.h"
#include "engine/Cp932.h"
#include "help/HelpKeys.h"
#include "history/HistoryFile.h"
#include "platform/FileTypes.h"
#include "platform/MessageSink.h"
#include "platform/PathText.h"
#include "platform/QtText.h"
#include "platform/Sound.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"
#include "resultview/ResultModel.h"
#include "session/Session.h"

namespace corvela {

using platform::FromCp932;

namespace {

// While rows are added, a tick gives the window back after this long, so that painting and the
// stop button keep up however many rows are waiting.
constexpr qint64 kTickBudgetMs = 8;
constexpr size_t kRowsPerStep = 1024;

}  // namespace

TViewDlg::TViewDlg(const WindowContext& context, bool searching, ViewServices services,
                   QWidget* parent)
    : QDialog(parent), context_(context), services_(std::move(services)) {
  if (!services_.now) services_.now = [] { return std::time(nullptr); };
  setWindowTitle(QStringLiteral("検索ファイルビュー"));
  help::SetHelpAnchor(*this, help::kResultViewAnchor);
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
  BuildPreview();
  NameParts();

  // Creation: the content, the options to give back at the close, the mode, the power-off box.
  const Session& state = context_.session;
  shownContent_ = QString::fromStdString(state.ContentText);
  savedBoxes_ = state.Boxes;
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
    if (runWatched_) {
      Timer1Timer();
    } else if (closeStartBox_ && PowerOffRunEnded()) {
      closeStartBox_();
    }
  }));
  SearchThread->StartSearch();
  model_->ReadShownRowsOnly(true);
  rowsFromRun_ = true;
  formsFromHits_ = true;
  FitCountBox(QString::number(TargetTotal) + u'/' + QString::number(TargetTotal) +
              QStringLiteral("件"));
  SetBoxText(StaticText3, QString::number(TargetTotal) + QStringLiteral("/0件"));
  SpeedButton1->show();
  SetMenusForBusy(true);
  const std::string& converted = context_.session.Converter.ConvertedSource;
  if (!converted.empty()) shownContent_ = FromCp932(converted);
  // The run goes on while the box is open; the rows follow once it is closed. A power-off run
  // may be left alone before anyone closes it, so then the box closes itself when the run ends.
  context_.messages.ShowUntil(this, shownContent_, [this](platform::MessageSink::CloseBox close) {
    closeStartBox_ = std::move(close);
    // The run may have ended before the box was up.
    if (PowerOffRunEnded()) closeStartBox_();
  });
  closeStartBox_ = nullptr;
  if (closing_) return;
  SetBoxText(StaticText2, shownContent_, QStringLiteral("履歴名|検索した内容"));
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
  HitQuery query{pattern, MakeMatchOptions(pattern, OptionsOverResult(state.Request, state.Boxes))};
  if (!query_ || !(*query_ == query)) query_ = std::make_shared<const HitQuery>(std::move(query));
  c.query = query_;
  if (state.Boxes.textForms != kNoFormChoice && !pattern.ByteListMode && !c.byteListShown) {
    if (formsFromHits) {
      c.forms = ContentContext::Forms::FromHits;
    } else {
      // A history: each row's form is found again at its offset, off this thread.
      if (!formFinder_) {
        formFinder_ =
            FormFinder::ForContent(pattern.HistoryName, state.Boxes.commaIsText, state.Boxes.regex);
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
  targetCount_ = int(context_.session.Hits.size());
  AddPendingRows();
  const bool loadingEnded = !rowsFromRun_ && stopRequested_;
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
  if (!rowsFromRun_ && stopRequested_) return;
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

void TViewDlg::SpeedButton1Click() {
  if (rescan_) {
    rescan_->run->RequestStop();
    return;
  }
  if (SearchThread) SearchThread->RequestStop();
  stopRequested_ = true;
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
  // A row without the content (-1) opens at the first page.
  services_.binaryView(this, hit.path, hit.offset, binaryTextMode_);
}

void TViewDlg::HelpMenuClick() {
  if (services_.showHelp) services_.showHelp(this, QString::fromUtf8(help::kResultViewAnchor));
}

std::string TViewDlg::HistoryNameText() const {
  return context_.session.Pattern.HistoryName;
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
  state.Boxes.caseSensitive = savedBoxes_.caseSensitive;
  state.Boxes.distinguishWidthKana = savedBoxes_.distinguishWidthKana;
  state.Boxes.skipLineBreaks = savedBoxes_.skipLineBreaks;
  state.Boxes.commaIsText = savedBoxes_.commaIsText;
  // The encoding box is given back as ticked or not; a choice of encodings it shows stays.
  const bool everyForm = savedBoxes_.textForms != kNoFormChoice;
  if ((state.Boxes.textForms != kNoFormChoice) != everyForm) {
    state.Boxes.textForms = everyForm ? kAllTextForms : kNoFormChoice;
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
