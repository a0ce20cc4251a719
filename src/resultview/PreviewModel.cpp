/*
 * Keeps the hits of one file and lays them out as table rows in three stretches: the notes, the
 * lines built from the hits, and at most one closing line. lines_ and hitRows_ count from the
 * first line after the notes, so a model row is the number of notes plus that index. Each line
 * refers to its hit by index into hits_, which only grows until Clear empties it. Row changes are
 * announced to the view as they happen, and data() works out labels, texts and hit positions on
 * request.
 */
#include "resultview/PreviewModel.h"

#include <QColor>

namespace corvela {

namespace {

constexpr QChar kCut = u'…';

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString LabelText(const TextLabel& label) {
  switch (label.kind) {
    case TextLabel::Kind::Page:
      return QStringLiteral("%1ページ").arg(label.number);
    case TextLabel::Kind::Slide:
      return QStringLiteral("スライド%1").arg(label.number);
    case TextLabel::Kind::Notes:
      return QStringLiteral("ノート%1").arg(label.number);
    case TextLabel::Kind::Cell:
      return FromUtf8(label.sheet) + u'!' + FromUtf8(label.cell);
  }
  return {};
}

}  // namespace

PreviewModel::PreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void PreviewModel::Clear() {
  beginResetModel();
  notes_.clear();
  hits_.clear();
  lines_.clear();
  hitRows_.clear();
  more_.reset();
  endResetModel();
}

void PreviewModel::AppendLinesOf(size_t index, std::vector<Line>& out) const {
  const PreviewHit& hit = hits_[index];
  const PreviewHit* last = index > 0 ? &hits_[index - 1] : nullptr;
  // Line numbers known on both: the line before is already shown when it is the last hit's
  // line or the line after it.
  const bool near = last != nullptr && hit.lineNumber > 0 && last->lineNumber > 0 &&
                    hit.lineNumber <= last->lineNumber + 2;
  if (hit.before && !near) out.push_back({Kind::Context, int(index), false});
  out.push_back({Kind::Hit, int(index), false});
  if (hit.after) out.push_back({Kind::Context, int(index), true});
}

void PreviewModel::AddHits(std::vector<PreviewHit>&& hits) {
  if (hits.empty()) return;
  const int notes = int(notes_.size());
  // The line after a hit that is the next hit's line, or its line before, goes: the next hit
  // shows that line.
  const auto followedBy = [this](const PreviewHit& next) {
    const PreviewHit& last = hits_.back();
    return next.lineNumber > 0 && last.lineNumber > 0 && next.lineNumber <= last.lineNumber + 1;
  };
  if (!lines_.empty() && lines_.back().kind == Kind::Context && lines_.back().after &&
      followedBy(hits.front())) {
    const int row = notes + int(lines_.size()) - 1;
    beginRemoveRows({}, row, row);
    lines_.pop_back();
    endRemoveRows();
  }
  // The batch's lines go in at once: a window that fell behind takes many hits in one step.
  std::vector<Line> added;
  std::vector<int> hitRows;
  for (PreviewHit& hit : hits) {
    // The same test inside the batch: hit is not stored yet, so hits_.back() is still the one
    // before it. Lines in added are not announced yet, so dropping one needs no remove call.
    if (!added.empty() && added.back().kind == Kind::Context && added.back().after &&
        followedBy(hit)) {
      added.pop_back();
    }
    const size_t index = hits_.size();
    hits_.push_back(std::move(hit));
    const size_t before = added.size();
    AppendLinesOf(index, added);
    for (size_t i = before; i < added.size(); ++i) {
      // lines_ does not grow until after the loop, so its size is where the batch will begin: with
      // 5 lines there, a hit at added[1] gets 6. Later drops take only a closing context line, so
      // recorded positions stay right.
      if (added[i].kind == Kind::Hit) hitRows.push_back(int(lines_.size() + i));
    }
  }
  // Counted after the removal above. Each hit adds at least its own line, so the range is never
  // empty.
  const int first = notes + int(lines_.size());
  beginInsertRows({}, first, first + int(added.size()) - 1);
  lines_.insert(lines_.end(), added.begin(), added.end());
  hitRows_.insert(hitRows_.end(), hitRows.begin(), hitRows.end());
  endInsertRows();
}

void PreviewModel::SetNotes(const QStringList& notes) {
  if (notes == notes_) return;
  if (!notes_.isEmpty()) {
    beginRemoveRows({}, 0, int(notes_.size()) - 1);
    notes_.clear();
    endRemoveRows();
  }
  if (!notes.isEmpty()) {
    beginInsertRows({}, 0, int(notes.size()) - 1);
    notes_ = notes;
    endInsertRows();
  }
}

// The row is worked out before more_ changes: the last row when the line goes, one past the end
// when it comes.
void PreviewModel::SetMoreLine(const std::optional<QString>& text) {
  if (more_ && text) {
    more_ = text;
    const int row = rowCount() - 1;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    return;
  }
  if (more_) {
    const int row = rowCount() - 1;
    beginRemoveRows({}, row, row);
    more_.reset();
    endRemoveRows();
  }
  if (text) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    more_ = text;
    endInsertRows();
  }
}

int PreviewModel::RowOfHit(size_t index) const {
  // The notes are added at each call, so changing them needs no update of hitRows_.
  return index < hitRows_.size() ? int(notes_.size()) + hitRows_[index] : -1;
}

// Expects a row below rowCount(): a row past the lines is taken for the more line, whether or not
// one is set.
PreviewModel::Kind PreviewModel::KindAt(int row) const {
  if (row < int(notes_.size())) return Kind::Note;
  const size_t at = size_t(row - int(notes_.size()));
  return at < lines_.size() ? lines_[at].kind : Kind::More;
}

int PreviewModel::HitIndexAt(int row) const {
  const int at = row - int(notes_.size());
  if (at < 0 || at >= int(lines_.size()) || lines_[size_t(at)].kind != Kind::Hit) return -1;
  return lines_[size_t(at)].hit;
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(notes_.size() + lines_.size()) + (more_ ? 1 : 0);
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

// Converts first and counts afterwards, because UTF-8 bytes and UTF-16 units differ: a head of あい
// is 6 bytes but 2 units, and with the cut mark in front the hit starts at 3. Has to match how
// LineText joins the parts.
std::pair<int, int> PreviewModel::HitSpan(const PreviewHit& hit) const {
  const int head = int(FromUtf8(hit.head).size()) + (hit.headCut ? 1 : 0);
  return {head, int(FromUtf8(hit.hit).size())};
}

QString PreviewModel::LineLabel(const Line& line) const {
  const PreviewHit& hit = hits_[size_t(line.hit)];
  if (line.kind == Kind::Hit && hit.label) return LabelText(*hit.label);
  if (hit.lineNumber <= 0) return {};
  const int64_t number =
      line.kind == Kind::Hit ? hit.lineNumber : hit.lineNumber + (line.after ? 1 : -1);
  return QString::number(number);
}

QString PreviewModel::LineText(const Line& line) const {
  const PreviewHit& hit = hits_[size_t(line.hit)];
  // AppendLinesOf makes a context line only when the hit has that text, so the optional holds a
  // value.
  if (line.kind == Kind::Context) return FromUtf8(line.after ? *hit.after : *hit.before);
  QString text;
  if (hit.headCut) text += kCut;
  text += FromUtf8(hit.head) + FromUtf8(hit.hit) + FromUtf8(hit.tail);
  if (hit.tailCut) text += kCut;
  return text;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  const Kind kind = KindAt(row);
  if (role == KindRole) return int(kind);
  if (role == HitIndexRole) return HitIndexAt(row);
  if (kind == Kind::Note || kind == Kind::More) {
    // Only a set more_ makes rowCount() reach past the lines, so it holds a value here.
    const QString text = kind == Kind::Note ? notes_[row] : *more_;
    if (index.column() != TextColumn) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
      return text;
    }
    if (role == Qt::ForegroundRole) return QColor(QRgb(kind == Kind::Note ? 0xA0302A : 0x2C375F));
    return {};
  }
  const Line& line = lines_[size_t(row - int(notes_.size()))];
  const PreviewHit& hit = hits_[size_t(line.hit)];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    return index.column() == LineColumn ? LineLabel(line) : LineText(line);
  }
  if (role == Qt::AccessibleDescriptionRole && kind == Kind::Hit && index.column() == TextColumn) {
    return QStringLiteral("ヒット: ") + FromUtf8(hit.hit);
  }
  if (role == Qt::ForegroundRole && kind == Kind::Context) return QColor(0x80, 0x80, 0x80);
  if (role == Qt::TextAlignmentRole && index.column() == LineColumn) {
    return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (kind == Kind::Hit && index.column() == TextColumn) {
    if (role == HitStartRole) return HitSpan(hit).first;
    if (role == HitLengthRole) return HitSpan(hit).second;
  }
  return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == LineColumn ? QStringLiteral("行") : QStringLiteral("内容");
}

Qt::ItemFlags PreviewModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Kind kind = KindAt(index.row());
  // Hit lines and the line that shows more are picked; notes and context are only read.
  if (kind == Kind::Hit || kind == Kind::More) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

}  // namespace corvela
