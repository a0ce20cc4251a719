#include "resultview/ResultModel.h"

#include <QCollator>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <numeric>

#include "controls/WindowThread.h"
#include "engine/Cp932.h"
#include "engine/TextHelpers.h"
#include "platform/FileTypes.h"
#include "platform/PathText.h"
#include "platform/QtText.h"

namespace corvela {

using platform::FromCp932;

namespace {

const char* const kHeaders[ResultModel::kColumnCount] = {
    "ファイル名", "内容", "種類", "サイズ", "更新日", "パス", "文字コード",
};

// Gives a view into `path`, not a copy, so it must not outlive those bytes. "/a/b.txt" gives
// "b.txt"; a path without a slash is returned whole.
std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

QString DecodePath(std::string_view bytes) {
  return platform::PathText(bytes);
}

const QString& MissingFileCaption() {
  static const QString caption = QStringLiteral("存在しないファイル");
  return caption;
}

// What a sort compares, gathered on the window's thread and handed to the sort thread.
struct SortInput {
  int column = 0;
  bool ascending = true;
  std::vector<std::string> texts;  // names (file system bytes) or contents (CP932)
  std::vector<bool> missing;       // names: the file is gone
  std::vector<uint64_t> numbers;   // sizes as their texts stand for them; dates (mtime)
  std::vector<bool> known;         // dates: could be read
  std::vector<uint32_t> typeOf;    // types: 0 none, else 1 + the cache's index
  std::vector<QString> typeNames;  // the cache's names, by index
};

// The texts compare as the system's Japanese collation does; sizes as numbers. Descending
// negates the comparison; equal rows keep their order.
std::vector<size_t> SortOrder(const SortInput& in, size_t n, const std::atomic<bool>& cancel) {
  // order[i] is the old row that goes to place i. It starts as 0, 1, 2 and so on, so that the
  // stable sort leaves ties in their present order.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  auto sortBy = [&](auto compare) {  // compare(a, b): negative, zero or positive
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int c = compare(a, b);
      // Swapping the test rather than reversing the result keeps ties in order when descending
      // too.
      return in.ascending ? c < 0 : c > 0;
    });
  };
  QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
  switch (in.column) {
    case ResultModel::SizeColumn:
    case ResultModel::FormColumn:
      sortBy([&](size_t a, size_t b) {
        return in.numbers[a] < in.numbers[b] ? -1 : in.numbers[a] > in.numbers[b] ? 1 : 0;
      });
      break;
    case ResultModel::TypeColumn: {
      // Each type name is collated once; rows compare by their type's rank.
      std::vector<uint32_t> byName(in.typeNames.size() + 1);
      // Type number 0 stands for no type and has an empty name, hence the extra slot. With names
      // {"B", "A"}, byName sorts to 0, 2, 1 and the ranks of types 0, 1, 2 become 0, 2, 1.
      std::iota(byName.begin(), byName.end(), 0u);
      auto nameOf = [&](uint32_t t) { return t == 0 ? QString() : in.typeNames[t - 1]; };
      std::stable_sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) {
        return collator.compare(nameOf(a), nameOf(b)) < 0;
      });
      std::vector<int> rank(byName.size());
      for (size_t i = 0; i < byName.size(); ++i) {
        // Types with equal names share a rank, so their rows count as equal and keep their order.
        const bool same = i > 0 && collator.compare(nameOf(byName[i]), nameOf(byName[i - 1])) == 0;
        rank[byName[i]] = same ? rank[byName[i - 1]] : int(i);
      }
      sortBy([&](size_t a, size_t b) { return rank[in.typeOf[a]] - rank[in.typeOf[b]]; });
      break;
    }
    default: {
      std::vector<QCollatorSortKey> keys;
      keys.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        // Building the keys is a long step for many rows, so cancelling is checked every 4096
        // rows. The empty order returned then has the wrong length for the rows, which tells the
        // caller that there is nothing to apply.
        if ((i & 0xFFF) == 0 && cancel.load()) return {};
        QString text;
        if (in.column == ResultModel::NameColumn) {
          text = in.missing[i] ? MissingFileCaption() : DecodePath(FileNameOf(in.texts[i]));
        } else if (in.column == ResultModel::ContentColumn) {
          text = FromCp932(in.texts[i]);
        } else if (in.known[i]) {
          text = QString::fromStdString(FormatRowDate(std::time_t(in.numbers[i])));
        }
        // One key per row makes the many comparisons of the sort cheap. A date that could not be
        // read has an empty text.
        keys.push_back(collator.sortKey(text));
      }
      sortBy([&](size_t a, size_t b) { return keys[a].compare(keys[b]); });
    }
  }
  if (cancel.load()) return {};
  return order;
}

}  // namespace

ResultModel::ResultModel(HitList& entries, platform::FileTypeCache& types, QObject* parent)
    : QAbstractTableModel(parent), rows_(entries), types_(types) {
  pump_ = new QTimer(this);
  pump_->setSingleShot(true);
  connect(pump_, &QTimer::timeout, this, &ResultModel::Pump);
  // The reader tells when results wait; an idle list costs the window nothing.
  rows_.SetReadyNotice(OnWindowThread(this, [this] { KeepPumping(); }));
}

ResultModel::~ResultModel() {
  CancelSort();
}

void ResultModel::KeepPumping() const {
  if (pump_->isActive()) return;
  // Ticks 25 ms apart, counted from the last one's start, as long as something keeps waiting:
  // often enough that visible rows fill in without a noticeable wait, rarely enough that the
  // repaints cost little and the results of many reads are shown in one.
  constexpr qint64 kPaceMs = 25;
  const qint64 since = lastPump_.isValid() ? lastPump_.elapsed() : kPaceMs;
  pump_->start(int(std::clamp<qint64>(kPaceMs - since, 0, kPaceMs)));
}

void ResultModel::ReadShownRowsOnly(bool on) {
  shownOnly_ = on;
  KeepPumping();
}

void ResultModel::Pump() {
  lastPump_.start();
  rows_.ReadWantedRowsOnly(shownOnly_ && !sortPending_);
  // Only the rows read are told: a view then repaints what it shows of them, not all it shows.
  if (const ResultSet::RowSpan read = rows_.Pump(); !read.Empty() && rowCount() > 0) {
    emit dataChanged(index(int(read.first), 0), index(int(read.last), kColumnCount - 1),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::AccessibleTextRole});
  }
  if (sortPending_ && rows_.AllDetailsRead()) StartSortThread();
  // Every job that can go has been handed over: what comes back is told by the reader, the rest
  // waits for the view to want rows or for new rows, which start the next tick themselves.
}

// Leaves rowsVersion_ alone: rows appended during a sort do not spoil its result, as ApplySort()
// adds them after the sorted ones.
size_t ResultModel::AddPendingRows(size_t max) {
  const size_t n = std::min(max, rows_.PendingCount());
  if (n == 0) return 0;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + int(n) - 1);
  rows_.AddPendingRows(n);
  endInsertRows();
  KeepPumping();
  return n;
}

void ResultModel::SetOffset(int row, int64_t offset, bool keepContent, TextForm form,
                            std::optional<uint16_t> context) {
  rows_.SetOffset(size_t(row), offset, keepContent, form, context);
  ++rowsVersion_;
  emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
  KeepPumping();
}

void ResultModel::RemoveRows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return;
  ++rowsVersion_;
  // Contiguous runs are removed from the last to the first, so earlier positions hold.
  std::vector<std::pair<int, int>> runs;
  for (int r : rows) {
    if (!runs.empty() && runs.back().second + 1 == r) {
      runs.back().second = r;
    } else {
      runs.emplace_back(r, r);
    }
  }
  if (runs.size() > 256) {
    // Scattered rows: one pass over the rows, the views told once.
    beginResetModel();
    rows_.RemoveRows(std::vector<size_t>(rows.begin(), rows.end()));
    endResetModel();
    return;
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    beginRemoveRows(QModelIndex(), it->first, it->second);
    std::vector<size_t> run;
    for (int r = it->first; r <= it->second; ++r) run.push_back(size_t(r));
    rows_.RemoveRows(std::move(run));
    endRemoveRows();
  }
}

void ResultModel::Reset() {
  CancelSort();
  ++rowsVersion_;
  beginResetModel();
  rows_.Reset();
  endResetModel();
}

void ResultModel::CommitRowsToEntries() {
  ++rowsVersion_;
  rows_.CommitRowsToEntries();
  KeepPumping();
}

void ResultModel::SetContentContext(const ContentContext& context) {
  if (!rows_.SetContentContext(context)) return;
  ContentsReadAgain();
}

void ResultModel::SetByteDisplay(int display) {
  if (!rows_.SetByteDisplay(display)) return;
  ContentsReadAgain();
}

void ResultModel::ContentsReadAgain() {
  ++rowsVersion_;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
  KeepPumping();
}

// Empty while the details are unread and for a missing file. Text() leaves the size blank whenever
// this is empty, so the two columns stay in step.
QString ResultModel::TypeText(const RowDetails& d, const Hit& hit) const {
  if (d.state != RowDetails::State::Read || !d.exists) return {};
  return types_.At(types_.IndexFor(hit.path)).name;
}

QString ResultModel::Text(int row, int column) const {
  const Hit& hit = rows_.EntryAt(size_t(row));
  const RowDetails& d = rows_.DetailsAt(size_t(row));
  const bool read = d.state == RowDetails::State::Read;
  switch (column) {
    case NameColumn:
      // Until the file has been looked at, its name; then the name or the missing-file text.
      return read && !d.exists ? MissingFileCaption() : DecodePath(FileNameOf(hit.path));
    case ContentColumn:
      return read ? FromCp932(d.content) : QString();
    case FormColumn:
      if (read && d.form) {
        const std::string_view caption = TextFormCaption(*d.form);
        return QString::fromLatin1(caption.data(), qsizetype(caption.size()));
      }
      return {};
    case TypeColumn:
      return TypeText(d, hit);
    case SizeColumn:
      return TypeText(d, hit).isEmpty() ? QString()
                                        : QString::fromStdString(FormatByteSize(d.size));
    case DateColumn:
      return read && d.dateKnown ? QString::fromStdString(FormatRowDate(std::time_t(d.mtime)))
                                 : QString();
    case PathColumn:
      return DecodePath(hit.path);
    default:
      return {};
  }
}

int ResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.RowCount());
}

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const int row = index.row();
  const RowDetails& d = rows_.DetailsAt(size_t(row));
  if (d.state == RowDetails::State::Unread) {
    // A row asked for is a row on screen: read it before the others.
    rows_.Want(size_t(row));
    KeepPumping();
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return Text(row, index.column());
    case Qt::DecorationRole:
      if (index.column() == NameColumn && d.state == RowDetails::State::Read && d.exists) {
        return types_.At(types_.IndexFor(rows_.EntryAt(size_t(row)).path)).icon;
      }
      return {};
    case Qt::BackgroundRole:
      // Comes before the odd-row test, so the colour for missing content wins over the striping.
      // An invalid colour counts as not set.
      if (rows_.EntryAt(size_t(row)).offset == -1 && NoContentRowColor.isValid()) {
        return NoContentRowColor;
      }
      if (row % 2 == 1 && OddRowColor.isValid()) return OddRowColor;
      return {};
    case PathRole: {
      const std::string& path = rows_.EntryAt(size_t(row)).path;
      return QByteArray(path.data(), qsizetype(path.size()));
    }
    case OffsetRole:
      return qint64(rows_.EntryAt(size_t(row)).offset);
    default:
      return {};
  }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    return QString::fromUtf8(kHeaders[section]);
  }
  return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ResultModel::StartSort(int column, bool ascending) {
  if (column < NameColumn || column >= kColumnCount || column == PathColumn) return false;
  CancelSort();
  sortPending_ = true;
  sortColumn_ = column;
  sortAscending_ = ascending;
  if (rows_.AllDetailsRead()) {
    StartSortThread();
  } else {
    KeepPumping();
  }
  return true;
}

void ResultModel::CancelSort() {
  sortPending_ = false;
  // Its result is dropped; the thread, which has only its own copy of the rows' keys, ends at
  // its next check and is joined by the next sort or by the model's end.
  sortJob_.Cancel();
}

void ResultModel::StartSortThread() {
  sortPending_ = false;
  const size_t n = rows_.RowCount();
  auto input = std::make_shared<SortInput>();
  input->column = sortColumn_;
  input->ascending = sortAscending_;
  for (size_t r = 0; r < n; ++r) {
    const Hit& hit = rows_.EntryAt(r);
    const RowDetails& d = rows_.DetailsAt(r);
    switch (sortColumn_) {
      case NameColumn:
        input->texts.emplace_back(FileNameOf(hit.path));
        input->missing.push_back(!d.exists);
        break;
      case ContentColumn:
        input->texts.push_back(d.content);
        break;
      case FormColumn:  // rows without a form first, then in the order of TextForm
        input->numbers.push_back(d.form ? uint64_t(*d.form) + 1 : 0);
        break;
      case TypeColumn:
        input->typeOf.push_back(d.exists ? types_.IndexFor(hit.path) + 1 : 0);
        break;
      case SizeColumn:
        input->numbers.push_back(d.exists ? ParseSizeText(FormatByteSize(d.size)) : 0);
        break;
      case DateColumn:
        input->numbers.push_back(uint64_t(d.mtime));
        input->known.push_back(d.dateKnown);
        break;
    }
  }
  for (size_t t = 0; t < types_.Count(); ++t)
    input->typeNames.push_back(types_.At(uint32_t(t)).name);

  sortVersion_ = rowsVersion_;
  const int column = sortColumn_;
  sortJob_.Start(
      [input, n](const std::atomic<bool>& cancel) { return SortOrder(*input, n, cancel); },
      [this, column, n](const std::vector<size_t>& order) {
        const bool applied = sortVersion_ == rowsVersion_ && order.size() == n;
        if (applied) ApplySort(order, int(n));
        emit sortFinished(column, applied);
      });
}

// `order` maps new places to old rows, while persistent indexes need the reverse. For order {2, 0,
// 1}, newRowOf is {1, 2, 0}: old row 0 moves to place 1. Selections and the current cell rely on
// those indexes, which must be moved between the two layout signals.
void ResultModel::ApplySort(const std::vector<size_t>& order, int rowsSorted) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows added while the sort ran stay below the sorted ones.
  std::vector<size_t> full(order);
  std::vector<int> newRowOf(static_cast<size_t>(rowsSorted));
  for (size_t i = 0; i < order.size(); ++i) newRowOf[order[i]] = int(i);
  // Reorder() takes a complete list; a row left out of it would disappear.
  for (size_t r = order.size(); r < rows_.RowCount(); ++r) full.push_back(r);
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& p : persistent) {
    const int row = p.row() < rowsSorted ? newRowOf[size_t(p.row())] : p.row();
    moved.push_back(index(row, p.column()));
  }
  rows_.Reorder(full);
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace corvela
