#include "resultview/ResultListView.h"

#include <QHeaderView>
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
  QMetaObject::invokeMethod(this, &ResultListView::ShowAddedRows, Qt::QueuedConnection);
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
