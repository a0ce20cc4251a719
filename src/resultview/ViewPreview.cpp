// The result view's preview pane: every hit of the selected row's file below the list, F3 and
// Shift+F3 through the hits and on through the rows, and the binary view at a chosen hit.
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <utility>

#include "platform/Sound.h"
#include "resultview/PreviewModel.h"
#include "resultview/PreviewPane.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "session/Session.h"

namespace corvela {

namespace {

// The first selected row in list order, from the selection's ranges (a selection of every row is
// one range, so this stays cheap however many rows are selected); -1 when none is.
int FirstSelectedRow(const QItemSelectionModel& selection) {
  int first = -1;
  for (const QItemSelectionRange& range : selection.selection()) {
    if (first < 0 || range.top() < first) first = range.top();
  }
  return first;
}

}  // namespace

void TViewDlg::BuildPreview() {
  Preview = new PreviewPane(ListSplitter);
  ListSplitter->addWidget(Preview);
  ListSplitter->setStretchFactor(0, 3);
  ListSplitter->setStretchFactor(1, 2);
  const bool shown = context_.session.Display.previewPane;
  Preview->setVisible(shown);

  OptionMenu->addSeparator();
  PreviewMenu = OptionMenu->addAction(QStringLiteral("プレビューを表示する(&P)"));
  PreviewMenu->setCheckable(true);
  PreviewMenu->setChecked(shown);
  connect(PreviewMenu, &QAction::toggled, this, &TViewDlg::PreviewMenuClick);

  NextHit = new QAction(QStringLiteral("次のヒット"), this);
  NextHit->setShortcut(QKeySequence(Qt::Key_F3));
  PreviousHit = new QAction(QStringLiteral("前のヒット"), this);
  PreviousHit->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  addAction(NextHit);
  addAction(PreviousHit);
  connect(NextHit, &QAction::triggered, this, [this] { StepHit(true); });
  connect(PreviousHit, &QAction::triggered, this, [this] { StepHit(false); });

  connect(Preview, &PreviewPane::hitChosen, this, &TViewDlg::OpenPreviewHit);
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ShowPreviewOfSelectedRow(); });
  // A row's content changes (a narrowing search, a list search, a rescan) or the rows go: the
  // pane follows, once per pass of the event loop however many rows changed.
  auto* follow = new QTimer(this);
  follow->setSingleShot(true);
  follow->setInterval(0);
  connect(follow, &QTimer::timeout, this, [this] { ShowPreviewOfSelectedRow(); });
  const auto later = [follow] {
    if (!follow->isActive()) follow->start();
  };
  connect(model_, &QAbstractItemModel::dataChanged, follow, later);
  connect(model_, &QAbstractItemModel::modelReset, follow, later);
  connect(model_, &QAbstractItemModel::rowsRemoved, follow, later);
  connect(model_, &QAbstractItemModel::layoutChanged, follow, later);
}

void TViewDlg::PreviewMenuClick(bool shown) {
  Session& state = context_.session;
  state.Display.previewPane = shown;
  state.SettingsChanged();
  Preview->setVisible(shown);
  if (shown) {
    ShowPreviewOfSelectedRow();
  } else {
    Preview->ShowFile(std::nullopt);  // nothing is read for a pane not shown
  }
}

std::optional<PreviewPane::Target> TViewDlg::PreviewTargetOf(int row) const {
  if (row < 0 || row >= model_->rowCount()) return std::nullopt;
  const Hit& hit = model_->EntryAt(row);
  const RowDetails& details = model_->Rows().DetailsAt(size_t(row));
  const ContentContext& context = model_->Rows().ContextAt(size_t(row));
  PreviewPane::Target target;
  target.path = hit.path;
  target.query = context.query;
  target.offset = hit.offset;
  if (details.state == RowDetails::State::Read && details.exists) {
    target.size = details.size;
    if (details.dateKnown) target.mtime = details.mtime;
  }
  target.bytesShown = context.query && context.query->pattern.ByteListMode;
  target.byteDisplay = context.byteDisplay;
  return target;
}

void TViewDlg::ShowPreviewOfSelectedRow(PreviewPane::Pick pick) {
  if (pick == PreviewPane::Pick::None) pick = std::exchange(stepPick_, PreviewPane::Pick::None);
  if (Preview == nullptr || !PreviewMenu->isChecked()) return;
  std::optional<PreviewPane::Target> target =
      PreviewTargetOf(FirstSelectedRow(*ListView1->selectionModel()));
  const std::optional<PreviewPane::Target>& shown = Preview->Shown();
  if (!target && !shown) return;
  // The same file with the same content and first hit: what the pane shows stands.
  if (pick == PreviewPane::Pick::None && target && shown && target->path == shown->path &&
      target->query == shown->query && target->offset == shown->offset) {
    return;
  }
  Preview->ShowFile(std::move(target), pick);
}

void TViewDlg::StepHit(bool forward) {
  if (Preview == nullptr || !PreviewMenu->isChecked() || model_->rowCount() == 0) return;
  if (Preview->Shown() && (forward ? Preview->NextHit() : Preview->PreviousHit())) return;
  const int row = FirstSelectedRow(*ListView1->selectionModel());
  int next = forward ? row + 1 : row - 1;
  if (row < 0) next = forward ? 0 : model_->rowCount() - 1;
  if (next < 0 || next >= model_->rowCount()) {
    context_.sound.Beep();  // no hit beyond
    return;
  }
  const QModelIndex at = model_->index(next, ResultModel::NameColumn);
  // The new selection shows the row in the pane, with this hit picked.
  stepPick_ = forward ? PreviewPane::Pick::First : PreviewPane::Pick::Last;
  ListView1->selectionModel()->setCurrentIndex(
      at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView1->scrollTo(at);
  if (stepPick_ != PreviewPane::Pick::None) ShowPreviewOfSelectedRow();
}

void TViewDlg::OpenPreviewHit(int index) {
  const std::optional<PreviewPane::Target>& shown = Preview->Shown();
  if (!services_.binaryView || Rescanning() || !shown || index < 0 ||
      size_t(index) >= Preview->Model().HitCount()) {
    return;
  }
  // The binary view opens at the hit's page with this hit marked, not the page's first.
  services_.binaryView(this, shown->path, Preview->Model().HitAt(size_t(index)).offset,
                       binaryTextMode_);
}

}  // namespace corvela
