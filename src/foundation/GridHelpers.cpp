#include "GridHelpers.h"

#include "FlexEdit.h"
#include "RowCacheModel.h"
#include "Twips.h"
#include "mainMod.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPalette>
#include <QTableView>

namespace Grid {

void SetColumns(QTableView *view, RowCacheModel *model, const QList<GridColumn> &columns) {
  for (int c = 0; c < columns.size() && c < model->columnCount(); ++c) {
    const GridColumn &column = columns[c];
    if (column.textId)
      model->setHeaderData(c, Qt::Horizontal, mainMod::GetText(column.textId));
    if (column.widthTwips > 0 && view)
      view->setColumnWidth(c, Twips::ToPixels(column.widthTwips));
    if (column.alignment)
      model->setColumnAlignment(c, column.alignment);
    if (column.headerAlignment)
      model->setHeaderAlignment(c, column.headerAlignment);
  }
}

void FixHeader(QTableView *view, RowCacheModel *model) {
  const bool empty = model->rowCount() == 0;
  model->setHeaderBackground(empty ? FlexEdit::InactiveBorderColor() : QColor());
  if (view)
    view->setProperty("emptyList", empty);
}

void Highlight(QTableView *view, RowCacheModel *model, int row, int column) {
  const QPalette pal = view ? view->palette() : QApplication::palette();
  model->setCellColors(row, column, pal.color(QPalette::Active, QPalette::Highlight),
                       pal.color(QPalette::Active, QPalette::HighlightedText));
}

void SelectedRowRange(const QTableView *view, int &first, int &last) {
  const QModelIndex current = view->currentIndex();
  first = last = current.isValid() ? current.row() : -1;
  if (!current.isValid() || !view->selectionModel())
    return;
  // The selection range that holds the current row: its other end is where
  // the selection started.
  for (const QItemSelectionRange &range : view->selectionModel()->selection()) {
    if (current.row() < range.top() || current.row() > range.bottom())
      continue;
    first = qMin(first, range.top());
    last = qMax(last, range.bottom());
  }
}

int FindRowByPrefix(const QAbstractItemModel *model, int column, const QString &prefix) {
  if (!model || prefix.isEmpty())
    return -1;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString cell = model->index(r, column).data(Qt::DisplayRole).toString();
    if (cell.size() >= prefix.size() && cell.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
      return r;
  }
  return -1;
}

void ShowRowAtTop(QTableView *view, int row) {
  const int column = qMax(0, view->currentIndex().column());
  const QModelIndex at = view->model()->index(row, column);
  view->setCurrentIndex(at);
  view->scrollTo(at, QAbstractItemView::PositionAtTop);
}

QString CurrentCellTip(const QTableView *view) {
  const QAbstractItemModel *model = view->model();
  const QModelIndex current = view->currentIndex();
  if (!model || model->rowCount() < 1 || !current.isValid())
    return QString();
  return model->headerData(current.column(), Qt::Horizontal).toString() + QStringLiteral(": ") +
         current.data(Qt::DisplayRole).toString();
}

void MergeRepeats(QTableView *view, int column) {
  const QAbstractItemModel *model = view->model();
  view->clearSpans();
  int start = 0;
  for (int r = 1; r <= model->rowCount(); ++r) {
    const bool same = r < model->rowCount() &&
                      model->index(r, column).data().toString() == model->index(start, column).data().toString();
    if (same)
      continue;
    if (r - start > 1)
      view->setSpan(start, column, r - start, 1);
    start = r;
  }
}

} // namespace Grid
