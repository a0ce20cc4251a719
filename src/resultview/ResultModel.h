// The result view's list as a table model over the rows of a result set. Rows are added in
// batches; what a row shows of its file is read in the background and filled in as it comes
// (visible rows first). Type names and icons come from a cache by kind of file.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controls/BackgroundJob.h"
#include "engine/HitList.h"
#include "resultview/ResultSet.h"

class QTimer;

namespace corvela {

namespace platform {
class FileTypeCache;
}

class ResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The designed six columns, then the encoding of each hit (shown only for a result set
  // searched in more than one encoding).
  enum Column {
    NameColumn,
    ContentColumn,
    TypeColumn,
    SizeColumn,
    DateColumn,
    PathColumn,
    FormColumn
  };
  static constexpr int kColumnCount = 7;
  // The full path's bytes (QByteArray) and the offset of the first hit (qint64; -1: the file
  // does not hold the content last scanned for).
  static constexpr int PathRole = Qt::UserRole;
  static constexpr int OffsetRole = Qt::UserRole + 1;

  // `entries` is the session's hit list; see ResultSet.
  ResultModel(HitList& entries, platform::FileTypeCache& types, QObject* parent = nullptr);
  ~ResultModel() override;

  // Row changes. Each tells the views; none is allowed while a sort is running.
  // Rows for up to `max` entries that have none yet; returns how many were added.
  size_t AddPendingRows(size_t max = SIZE_MAX);
  void ReserveRows(size_t rows) { rows_.Reserve(rows); }
  // `keepContent`: the content text stays as it is shown (a row marked as lacking a content).
  // `context`: the content context the row is read under from now on (AddContentContext).
  void SetOffset(int row, int64_t offset, bool keepContent = false, TextForm form = TextForm::Cp932,
                 std::optional<uint16_t> context = std::nullopt);
  void RemoveRows(std::vector<int> rows);
  // Before the hit list is replaced: no rows, reading starts over.
  void Reset();
  // The hit list becomes the rows in list order.
  void CommitRowsToEntries();
  // The content column of every row is read again under the new context.
  void SetContentContext(const ContentContext& context);
  // See ResultSet.
  uint16_t AddContentContext(const ContentContext& context) {
    return rows_.AddContentContext(context);
  }
  void SetByteDisplay(int display);

  // While on, the details of the rows shown are read and the others wait, unless a sort needs
  // them (see ResultSet::ReadWantedRowsOnly).
  void ReadShownRowsOnly(bool on);

  const ResultSet& Rows() const { return rows_; }
  size_t PendingCount() const { return rows_.PendingCount(); }

  // The text of a cell, as shown.
  QString Text(int row, int column) const;
  const Hit& EntryAt(int row) const { return rows_.EntryAt(size_t(row)); }

  // Sorts by a column when every row's details are in, on a worker thread; sortFinished()
  // follows (also when the sort was given up because the rows changed). A column that is not
  // sortable does nothing and returns false.
  bool StartSort(int column, bool ascending);
  bool Sorting() const { return sortPending_ || sortJob_.Running(); }
  void CancelSort();

  // Colours of the rows: odd rows, and rows of files without the content.
  QColor OddRowColor;
  QColor NoContentRowColor;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void sortFinished(int column, bool applied);

 private:
  void Pump();
  void KeepPumping() const;
  // Every row's content column is read again.
  void ContentsReadAgain();
  void StartSortThread();
  void ApplySort(const std::vector<size_t>& order, int rowsSorted);
  QString TypeText(const RowDetails& d, const Hit& hit) const;

  mutable ResultSet rows_;
  platform::FileTypeCache& types_;
  QTimer* pump_ = nullptr;  // one tick at a time, started by what waits
  QElapsedTimer lastPump_;  // since the last tick started

  bool shownOnly_ = false;

  // A sort waits for the details of its rows, then runs on its own thread.
  bool sortPending_ = false;
  int sortColumn_ = 0;
  bool sortAscending_ = true;
  uint64_t rowsVersion_ = 0;  // bumped by every change other than an appended row
  uint64_t sortVersion_ = 0;  // rowsVersion_ when the sort thread started
  BackgroundJob<std::vector<size_t>> sortJob_{this};
};

}  // namespace corvela
