#pragma once
// What the grids of model and view ask for again and again: headers by text
// id with widths in twips and alignments, the empty-list colouring, the
// highlighted cell, the range of selected rows, the search by the first
// letters of a name, the tooltip of the current cell and merged repeats.
// Column fitting is FlexEdit::FitColumn, which takes any QTableView.
// Rows here are the model's (0 = the first data row; the header is apart).

#include <QList>
#include <QString>

class QTableView;
class QAbstractItemModel;
class RowCacheModel;

namespace Grid {

struct GridColumn {
  int textId = 0;              // header text (mainMod::GetText); 0 keeps the model's
  int widthTwips = 0;          // 0 keeps the width
  Qt::Alignment alignment = {}; // of the cells; empty keeps the default
  Qt::Alignment headerAlignment = {};
};

// Header texts, widths and alignments, column by column.
void SetColumns(QTableView *view, RowCacheModel *model, const QList<GridColumn> &columns);

// After a fill: a grid without data rows shows its header in the colour of
// inactive borders (an empty list); otherwise the header is as usual.
void FixHeader(QTableView *view, RowCacheModel *model);

// The cell in the system's highlight colours (a status that needs a look).
void Highlight(QTableView *view, RowCacheModel *model, int row, int column);

// First and last row of the selection around the current row, whichever way
// it was made; both the current row when nothing else is selected, -1 when
// there is no current row.
void SelectedRowRange(const QTableView *view, int &first, int &last);

// The first row whose cell in `column` begins with `prefix`, without regard
// to case (a shorter cell never matches); -1 when none.
int FindRowByPrefix(const QAbstractItemModel *model, int column, const QString &prefix);

// Makes `row` current (keeping the column) and scrolls it to the top.
void ShowRowAtTop(QTableView *view, int row);

// "Header: text" of the current cell; empty when the grid has no data row.
QString CurrentCellTip(const QTableView *view);

// Consecutive equal cells of `column` shown as one.
void MergeRepeats(QTableView *view, int column);

} // namespace Grid
