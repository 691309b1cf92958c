#pragma once
// Property-grid helpers: fitting the value column, the cell pictures (row
// marker, list arrow, check boxes, button, ellipsis) and locked cells.
//
// The grids are QTableWidgets whose horizontal header is the fixed header row;
// table row r shows row record r.

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

class QTableView;
class QTableWidget;

namespace FlexEdit {

// Picture ids.
enum Picture : int {
  PicRowMarker = 101,
  PicDownArrow = 102,
  PicCheckEmpty = 103,
  PicCheckTicked = 104,
  PicButton = 105,
  PicRemoved = 106, // a file marked for removal
  PicUser = 107,
  PicEllipsis = 108,
  // Object types (the library's kinds).
  PicTable = 110,
  PicView = 111,
  PicProcedure = 112,
  PicDefault = 113,
  PicRule = 114,
  PicUserType = 115,
  PicTrigger = 116,
  PicFixed = 117, // a fixed entry that cannot be removed
  PicProcessSleeping = 120,
  PicProcessRunning = 121,
  PicRole = 128,
  PicCross = PicRemoved,   // denied, orphaned
  PicPartialGrant = 123,   // some columns granted
  PicPartialDeny = 124,    // some columns denied
  PicPartialBoth = 125,
  PicGroup = 127,
};

// Item data roles used by the grids.
constexpr int PictureRole = Qt::UserRole + 0x101;      // int picture id, 0 none
constexpr int PictureAlignRole = Qt::UserRole + 0x102; // Qt::Alignment of the picture
constexpr int RowDataRole = Qt::UserRole + 0x103;      // the row's data (column 0)
constexpr int LockedRole = Qt::UserRole + 0x104;       // the cell cannot be edited

// Widens `column` to the free width of the grid; a free width below 1 gives
// minWidthTwips. The vertical scroll bar's width is left free when it shows.
void FitColumn(QTableView *grid, int column, int minWidthTwips);

QPixmap GridPicture(int id);
void SetCellPicture(QTableWidget *grid, int row, int column, int id, Qt::Alignment align = Qt::AlignCenter);
int CellPicture(const QTableWidget *grid, int row, int column);

// The colour of locked cells and of the header of an empty list.
QColor InactiveBorderColor();
void SetCellLocked(QTableWidget *grid, int row, int column, bool locked);
bool IsCellLocked(const QTableWidget *grid, int row, int column);

// Paints a cell's picture at its alignment over the usual cell.
class PictureDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace FlexEdit
