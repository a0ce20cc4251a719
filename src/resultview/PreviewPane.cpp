/*
 * Shows the hits of one file in a table and reads them on a worker, a bounded number at a time.
 * ShowFile or LoadMore calls Start, whose job puts hits into an Inbox; TakeArrived moves them from
 * there into the model, and Ended stores the outcome. With a target set, an empty outcome_ means
 * the reading is still on. Each reading has its own Inbox, and comparing it with inbox_ tells late
 * notices of an earlier reading from current ones. A pick whose hit has not arrived waits in
 * pending_ until ApplyPick can make it.
 */
#include "resultview/PreviewPane.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>
#include <utility>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/WindowThread.h"
#include "resultview/PreviewModel.h"

namespace corvela {

namespace {

// The hit's colours in its line.
constexpr QRgb kHitBackground = BgrColor(0x7FE6FF);
constexpr QRgb kHitText = BgrColor(0x1C1C80);

// Draws a hit's line with the hit marked. A long start of the line is cut on its left, so that
// the hit stays in sight.
class HitLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QVariant start = index.data(PreviewModel::HitStartRole);
    if (!start.isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    // With the text emptied, the style draws the cell without it, and the three parts are drawn
    // over that below.
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    if (style != nullptr) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const int from = start.toInt();
    const int length = index.data(PreviewModel::HitLengthRole).toInt();
    QString head = text.left(from);
    const QString hit = text.mid(from, length);
    const QString tail = text.mid(from + length);
    const QRect area = option.rect.adjusted(4, 0, -4, 0);
    const QFontMetrics metrics(item.font);
    // In an area 300 pixels wide, a head of 250 is shortened from the left to fit 100, so the hit
    // starts no further in than a third.
    if (metrics.horizontalAdvance(head) > area.width() / 3) {
      head = metrics.elidedText(head, Qt::ElideLeft, area.width() / 3);
    }
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QColor plain =
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setFont(item.font);
    painter->setClipRect(option.rect);
    int x = area.left();
    // drawText places text by its baseline. With height 20, ascent 14 and descent 4 it lies at 15,
    // so the text spans 1 to 19 and is centred.
    const int baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
    painter->setPen(plain);
    painter->drawText(x, baseline, head);
    x += metrics.horizontalAdvance(head);
    const int hitWidth = metrics.horizontalAdvance(hit);
    painter->fillRect(QRect(x, area.top() + 1, hitWidth, area.height() - 2),
                      QColor(kHitBackground));
    painter->setPen(QColor(kHitText));
    painter->drawText(x, baseline, hit);
    x += hitWidth;
    painter->setPen(plain);
    painter->drawText(x, baseline, metrics.elidedText(tail, Qt::ElideRight, area.right() - x));
    painter->restore();
  }
};

QString SystemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewPane"));
  setAccessibleName(QStringLiteral("プレビュー"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  model_ = new PreviewModel(this);
  lines_ = new QTableView(this);
  lines_->setObjectName(QStringLiteral("PreviewLines"));
  lines_->setAccessibleName(QStringLiteral("プレビュー"));
  lines_->setAccessibleDescription(QStringLiteral("選択したファイルのヒットした行"));
  lines_->setModel(model_);
  lines_->setItemDelegateForColumn(PreviewModel::TextColumn, new HitLineDelegate(lines_));
  lines_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lines_->setSelectionMode(QAbstractItemView::SingleSelection);
  lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lines_->setShowGrid(false);
  lines_->setWordWrap(false);
  lines_->setTextElideMode(Qt::ElideRight);
  lines_->setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 17));
  QHeaderView* rows = lines_->verticalHeader();
  rows->setAccessibleName(QStringLiteral("プレビューの行"));
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(QFontMetrics(lines_->font()).height() + 4);
  QHeaderView* header = lines_->horizontalHeader();
  header->setAccessibleName(QStringLiteral("プレビューの見出し"));
  header->setHighlightSections(false);
  header->setSectionResizeMode(PreviewModel::LineColumn, QHeaderView::Interactive);
  header->resizeSection(PreviewModel::LineColumn, 90);
  header->setStretchLastSection(true);
  // One line is picked at a time: the corner's select-all has nothing to do.
  lines_->setCornerButtonEnabled(false);
  for (QAbstractButton* corner : lines_->findChildren<QAbstractButton*>()) {
    corner->setAccessibleName(QStringLiteral("全て選択"));
  }
  layout->addWidget(lines_);

  connect(lines_, &QAbstractItemView::activated, this,
          [this](const QModelIndex& index) { Activated(index.row()); });
  // setModel gives the view a new selection model, so this connection has to come after it. Moving
  // to a note, a context line or the more line leaves current_ alone, and NextHit goes on from the
  // last hit picked.
  connect(lines_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) {
            const int hit = now.isValid() ? model_->HitIndexAt(now.row()) : -1;
            if (hit >= 0) current_ = hit;
          });
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::ShowFile(std::optional<Target> target, Pick pick) {
  job_.Cancel();
  // From here on, a notice or outcome of the cancelled reading that still comes in no longer
  // matches inbox_ and is dropped.
  inbox_.reset();
  outcome_.reset();
  previous_.reset();
  model_->Clear();
  current_ = -1;
  built_ = 0;
  pending_ = pick == Pick::First  ? Pending::First
             : pick == Pick::Last ? Pending::Last
                                  : Pending::None;
  target_ = std::move(target);
  if (!target_) return;
  Start(0);
}

void PreviewPane::Reload() {
  if (!target_) return;
  // The parameter is taken by value, so the target has left target_ before ShowFile assigns it
  // back. Reading starts again at the first hit, with none picked.
  ShowFile(std::move(target_), Pick::None);
}

void PreviewPane::Start(size_t skip) {
  PreviewRequest request;
  request.path = target_->path;
  request.query = target_->query;
  request.size = target_->size;
  request.mtime = target_->mtime;
  request.rowOffset = target_->offset;
  request.skip = skip;
  request.limit = kPreviewHitBound;
  request.bytesShown = target_->bytesShown;
  request.byteDisplay = target_->byteDisplay;
  // How many hits the model holds once this reading has delivered its full share: 2000 for a skip
  // of 1000.
  built_ = skip + request.limit;
  auto inbox = std::make_shared<Inbox>();
  inbox_ = inbox;
  const std::function<void()> wake = OnWindowThread(this, [this, inbox] {
    if (inbox == inbox_) TakeArrived();
  });
  // outcome_ is empty here. When 1000 hits are shown and built_ has just become 2000, the more
  // line goes away until the new hits are in.
  ShowNotes();
  ShowMoreLine();
  job_.Start(
      [request = std::move(request), inbox, wake](const std::atomic<bool>& stop) {
        return ReadPreview(
            request,
            [&inbox, &wake](std::vector<PreviewHit>&& hits) {
              bool post = false;
              {
                const std::lock_guard<std::mutex> hold(inbox->mu);
                for (PreviewHit& hit : hits) inbox->hits.push_back(std::move(hit));
                // posted turns true with the first batch and false again in TakeArrived, both
                // under the lock that guards the hits, so no batch is left waiting without a
                // notice.
                post = !std::exchange(inbox->posted, true);
              }
              // One notice while hits wait, however many batches come meanwhile.
              if (post) wake();
            },
            stop);
      },
      [this, inbox](PreviewOutcome outcome) {
        if (inbox != inbox_) return;
        // The last batches may still lie in the inbox with their notice not yet run. They have to
        // be in the model before Ended compares its hit count with the total; the late notice then
        // finds nothing.
        TakeArrived();
        Ended(outcome);
      });
}

void PreviewPane::TakeArrived() {
  std::vector<PreviewHit> hits;
  {
    const std::lock_guard<std::mutex> hold(inbox_->mu);
    hits.swap(inbox_->hits);
    inbox_->posted = false;
  }
  if (hits.empty()) return;
  model_->AddHits(std::move(hits));
  ShowNotes();
  ApplyPick();
}

void PreviewPane::Ended(const PreviewOutcome& outcome) {
  outcome_ = outcome;
  ShowNotes();
  ShowMoreLine();
  ApplyPick();
  emit readingEnded();
}

void PreviewPane::ShowNotes() {
  QStringList notes;
  // While further hits are loaded, the outcome of the reading before keeps its notes in place.
  const std::optional<PreviewOutcome>& known = outcome_ ? outcome_ : previous_;
  if (!known) {
    if (model_->HitCount() == 0) notes << QStringLiteral("ヒットを探しています…");
  } else if (known->file == PreviewOutcome::File::Missing) {
    notes << QStringLiteral("ファイルが存在しません。");
  } else if (known->file == PreviewOutcome::File::Unreadable) {
    notes << QStringLiteral("ファイルを読めません（%1）").arg(SystemErrorText(known->error));
  } else {
    if (known->changed) {
      notes << QStringLiteral("ファイルは検索の後で変更されています。今の内容を表示しています。");
    }
    // A stopped count of zero does not prove that the file has no hits.
    if (known->total == 0 && !known->stopped) {
      notes << QStringLiteral("このファイルにはヒットがありません。");
    }
  }
  model_->SetNotes(notes);
}

void PreviewPane::ShowMoreLine() {
  std::optional<QString> more;
  if (outcome_ && outcome_->file != PreviewOutcome::File::Missing &&
      outcome_->total > model_->HitCount()) {
    // With 2350 hits and 1000 shown, 1350 are left and the next 1000 are offered; after those, 350
    // are left and 350 offered.
    const uint64_t left = outcome_->total - model_->HitCount();
    more = QStringLiteral(
               "さらに %1 件のヒットがあります（Enter またはダブルクリックで次の %2 件を表示）")
               .arg(left)
               .arg(std::min<uint64_t>(left, kPreviewHitBound));
  } else if (!outcome_ && model_->HitCount() >= built_) {
    // The full share asked for has arrived but the reading has not ended, so the number left is
    // not known yet.
    more = QStringLiteral("さらにヒットがあります（数えています…）");
  }
  model_->SetMoreLine(more);
}

void PreviewPane::PickHit(int index) {
  if (index < 0 || size_t(index) >= model_->HitCount()) return;
  current_ = index;
  const QModelIndex row = model_->index(model_->RowOfHit(size_t(index)), PreviewModel::TextColumn);
  lines_->setCurrentIndex(row);
  lines_->scrollTo(row);
}

void PreviewPane::ApplyPick() {
  const size_t count = model_->HitCount();
  switch (pending_) {
    case Pending::None:
      break;
    case Pending::First:
      if (count > 0) {
        PickHit(0);
        pending_ = Pending::None;
      }
      break;
    case Pending::Next:
      // With nothing picked, size_t(-1) + 1 wraps to 0, so the first hit is the next one.
      if (size_t(current_) + 1 < count) {
        PickHit(current_ + 1);
        pending_ = Pending::None;
      }
      break;
    case Pending::Last:
      // The last hit of those asked for: known once the reading has ended.
      if (outcome_ && count > 0) {
        PickHit(int(count) - 1);
        pending_ = Pending::None;
      }
      break;
  }
  if (outcome_ && pending_ != Pending::None) pending_ = Pending::None;  // it never came
  if (model_->HitCount() > 0) ShowMoreLine();
}

// True when a hit was picked or a pick now waits for one to arrive; false when there is no target
// or no further hit to go to.
bool PreviewPane::NextHit() {
  if (!target_) return false;
  if (size_t(current_) + 1 < model_->HitCount()) {
    PickHit(current_ + 1);
    return true;
  }
  if (!outcome_) {
    pending_ = current_ < 0 ? Pending::First : Pending::Next;
    return true;
  }
  if (outcome_->total > model_->HitCount()) {
    LoadMore();
    pending_ = Pending::Next;
    return true;
  }
  return false;
}

bool PreviewPane::PreviousHit() {
  if (!target_) return false;
  if (current_ > 0) {
    PickHit(current_ - 1);
    return true;
  }
  // With nothing picked, going back starts at the end of the hits shown, which need not be the
  // last of the file. During a reading that end is not known yet, so the pick waits as Last.
  if (current_ < 0 && model_->HitCount() > 0 && outcome_) {
    PickHit(int(model_->HitCount()) - 1);
    return true;
  }
  if (current_ < 0 && !outcome_) {
    pending_ = Pending::Last;
    return true;
  }
  return false;
}

void PreviewPane::LoadMore() {
  if (!target_ || !outcome_ || outcome_->total <= model_->HitCount()) return;
  // Emptying outcome_ marks a reading as on, so a second call returns above until this one has
  // ended.
  previous_ = std::exchange(outcome_, std::nullopt);
  // The hits already shown are counted again but not built: with 1000 shown, building begins at
  // index 1000.
  Start(model_->HitCount());
}

void PreviewPane::Activated(int row) {
  const PreviewModel::Kind kind = model_->KindAt(row);
  if (kind == PreviewModel::Kind::More) {
    LoadMore();
    return;
  }
  const int hit = model_->HitIndexAt(row);
  if (hit >= 0) {
    current_ = hit;
    emit hitChosen(hit);
  }
}

}  // namespace corvela
