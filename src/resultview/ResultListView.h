// The result view's list: a table view that repaints only the arriving rows it shows. Rows
// arrive at every tick of a running search, mostly below the shown ones; a plain table view
// lays out and repaints all it shows for each step.
#pragma once

#include <QTableView>

namespace corvela {

class ResultListView : public QTableView {
 public:
  explicit ResultListView(QWidget* parent = nullptr);

 private:
  // Rows added after the last: the scroll bars follow, and the new rows that are shown get
  // painted, once per pass of the event loop. The first rows and rows removed take the table's
  // own full layout.
  void RowCountChanged(int oldCount, int newCount);
  void ShowAddedRows();

  static constexpr int kScrollBarDelayMs = 100;
  int addedFrom_ = -1;  // the first row added since the last ShowAddedRows, or -1
};

}  // namespace corvela
