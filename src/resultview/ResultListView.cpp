#include "resultview/ResultListView.h"

#include <QHeaderView>
#include <QTimer>
#include <utility>

namespace corvela {

ResultListView::ResultListView(QWidget* parent) : QTableView(parent) {
  // The table connects its row header's count to a relayout and repaint of all it shows; rows
  // appended below the shown ones need far less.
  QHeaderView* rows = verticalHeader();
  if (disconnect(rows, SIGNAL(sectionCountChanged(int, int)), this,
                 SLOT(rowCountChanged(int, int)))) {
    connect(rows, &QHeaderView::sectionCountChanged, this, &ResultListView::RowCountChanged);
  }
}

void ResultListView::RowCountChanged(int oldCount, int newCount) {
  if (oldCount == 0 || newCount <= oldCount) {
    addedFrom_ = -1;
    QTableView::rowCountChanged(oldCount, newCount);
    return;
  }
  // Several steps of rows in one pass of the event loop are laid out once: each layout looks at
  // the position of every row.
  if (addedFrom_ >= 0) return;
  addedFrom_ = oldCount;
  // Rows below the shown ones only move the scroll bar, which can wait a little: it is the
  // costliest thing to paint while rows arrive.
  const int last = oldCount - 1;
  const bool below = rowViewportPosition(last) + rowHeight(last) >= viewport()->height();
  QTimer::singleShot(below ? kScrollBarDelayMs : 0, this, &ResultListView::ShowAddedRows);
}

void ResultListView::ShowAddedRows() {
  const int from = std::exchange(addedFrom_, -1);
  const int count = verticalHeader()->count();
  if (from < 0 || from >= count) return;
  updateGeometries();
  const int top = rowViewportPosition(from);
  if (top < viewport()->height()) {
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
  }
}

}  // namespace corvela
