// The preview's lines as a table model: for one file, each hit's line (the hit marked) with a
// line of context before and after, the notes on the file's state above them and, past the
// bound, a line telling how many hits are left to show.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "resultview/PreviewHits.h"

namespace corvela {

class PreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { LineColumn, TextColumn };
  static constexpr int kColumnCount = 2;
  enum class Kind : uint8_t { Note, Context, Hit, More };
  // Kind (int), the hit's index for a hit line (int, -1 otherwise), and in the text column of a
  // hit line where the hit lies in the shown text (int, in UTF-16 units).
  static constexpr int KindRole = Qt::UserRole;
  static constexpr int HitIndexRole = Qt::UserRole + 1;
  static constexpr int HitStartRole = Qt::UserRole + 2;
  static constexpr int HitLengthRole = Qt::UserRole + 3;

  explicit PreviewModel(QObject* parent = nullptr);

  // Nothing shown.
  void Clear();
  // Appends hits in file order.
  void AddHits(std::vector<PreviewHit>&& hits);
  // The notes above the lines (the file's state), in their order.
  void SetNotes(const QStringList& notes);
  // The line after the last hit: none, or its text.
  void SetMoreLine(const std::optional<QString>& text);

  size_t HitCount() const { return hits_.size(); }
  const PreviewHit& HitAt(size_t index) const { return hits_[index]; }
  // The model row of a hit's line; -1 when there is no such hit.
  int RowOfHit(size_t index) const;
  Kind KindAt(int row) const;
  // The hit a row shows, for a hit line; -1 otherwise.
  int HitIndexAt(int row) const;
  int MoreRow() const { return more_ ? rowCount() - 1 : -1; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Line {
    Kind kind = Kind::Context;
    int hit = -1;        // the hit it belongs to
    bool after = false;  // a context line: the hit's line after (else before)
  };
  // The lines a hit adds after those of the hit before it: its line before (unless the hit
  // before lies on it or on the line before that), its own line and its line after.
  void AppendLinesOf(size_t index, std::vector<Line>& out) const;
  QString LineLabel(const Line& line) const;
  QString LineText(const Line& line) const;
  // Where the hit lies in its shown line (head, hit), in UTF-16 units.
  std::pair<int, int> HitSpan(const PreviewHit& hit) const;

  QStringList notes_;
  std::vector<PreviewHit> hits_;
  std::vector<Line> lines_;   // after the notes
  std::vector<int> hitRows_;  // the index into lines_ of each hit's own line
  std::optional<QString> more_;
};

}  // namespace corvela
