// The object grid's keys and mouse: type-ahead search on the first letters
// of a name, Enter as a double click, the current cell's tip, the row under
// the mouse taken as current when the grid gets the focus, and the range of
// selected rows that the commands act on.

#include "ExplorerGrids.h"
#include "ExplorerMenus.h"

#include "frmMainInternal.h"

#include "GridHelpers.h"
#include "RowCacheModel.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QMouseEvent>

void ExplorerGrids::Flex_KeyPress(int &keyAscii) {
  if (keyAscii == 13) {
    keyAscii = 0;
    w_.Flex_DblClick();
    return;
  }
  SearchGridByKey(keyAscii);
}

void ExplorerGrids::SearchGridByKey(int keyAscii) {
  if (keyAscii == 8) {
    w_.gSearchText.clear();
    return;
  }
  const QChar key(keyAscii);
  const bool accepted = (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z') || (key >= u'0' && key <= u'9') ||
                        key == u' ' || key == u'-' || key == u'.' || key == u'_';
  if (!accepted)
    return;
  const QString c = key.toUpper();
  int row = FindGridRowByPrefix(w_.gSearchText + c);
  if (row >= 0) {
    w_.gSearchText += c;
  } else {
    // The longer prefix matches nothing: start again from this letter.
    row = FindGridRowByPrefix(c);
    w_.gSearchText = c;
  }
  if (row >= 0)
    Grid::ShowRowAtTop(m_flex, row);
  else
    w_.gSearchText.clear();
}

int ExplorerGrids::FindGridRowByPrefix(const QString &prefix) const {
  return Grid::FindRowByPrefix(m_model, w_.gSearchCol, prefix);
}

void ExplorerGrids::Flex_RowColChange() {
  const QModelIndex current = m_flex->currentIndex();
  if (!current.isValid())
    return;
  if (current.column() != w_.gSearchCol)
    w_.gSearchText.clear();
  w_.gSearchCol = qint16(current.column());
  if (m_model->rowCount() >= 1)
    m_flex->setToolTip(Grid::CurrentCellTip(m_flex));
}

void ExplorerGrids::Flex_MouseDown(const QPoint &position, Qt::MouseButton, bool hadFocus) {
  // Once the grid is active a right click keeps the current row, unless
  // there is none yet (a grid just filled): then it takes the row clicked.
  if (hadFocus && m_flex->currentIndex().isValid())
    return;
  const int row = m_flex->rowAt(position.y());
  if (m_model->rowCount() >= 1 && row >= 0)
    m_flex->setCurrentIndex(m_model->index(row, qMax(0, m_flex->currentIndex().column())));
  m_flex->setFocus(Qt::MouseFocusReason);
}

void ExplorerGrids::refreshPane() {
  QTreeWidgetItem *node = w_.tView()->currentItem();
  if (node && !w_.PaneKey().isEmpty())
    w_.tView_NodeClick(node);
}

QString ExplorerGrids::currentRowName() const {
  const QModelIndex current = m_flex->currentIndex();
  return current.isValid() ? m_model->text(current.row(), 0) : QString();
}

void ExplorerGrids::selectRowNamed(const QString &name) {
  if (name.isEmpty())
    return;
  for (int r = 0; r < m_model->rowCount(); ++r)
    if (m_model->text(r, 0) == name) {
      m_flex->setCurrentIndex(m_model->index(r, 0));
      m_flex->scrollTo(m_model->index(r, 0));
      return;
    }
}

void ExplorerGrids::sortByHeader(int column) {
  if (m_model->rowCount() < 2 || column < 0)
    return;
  m_sortDescending = column == m_sortColumn && !m_sortDescending;
  m_sortColumn = column;
  // Numbers as numbers, other text without regard to case.
  sortGrid(column, m_sortDescending ? 2 : 1);
}

void ExplorerGrids::GetSelectedRowRange(int &first, int &last) const { Grid::SelectedRowRange(m_flex, first, last); }

// ---------------------------------------------------------------- the grid's events

void ExplorerGrid::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    owner_->m_grids->refreshPane();
    event->accept();
    return;
  }
  int key = 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    key = 13;
  else if (event->key() == Qt::Key_Backspace)
    key = 8;
  else if (!event->text().isEmpty() && event->text().at(0).isPrint())
    key = event->text().at(0).unicode();
  if (key == 0) {
    QTableView::keyPressEvent(event);
    return;
  }
  // Typed characters stop here: the view's own search by letters would
  // move the current row a second time.
  owner_->m_grids->Flex_KeyPress(key);
  event->accept();
}

void ExplorerGrid::focusInEvent(QFocusEvent *event) {
  // The application gives the focus before it hands the press over.
  focusedByPress_ = event->reason() == Qt::MouseFocusReason;
  QTableView::focusInEvent(event);
}

void ExplorerGrid::mousePressEvent(QMouseEvent *event) {
  const bool hadFocus = hasFocus() && !focusedByPress_;
  focusedByPress_ = false;
  owner_->m_grids->Flex_MouseDown(event->position().toPoint(), event->button(), hadFocus);
  // A right click moves nothing by itself: the row is the one the first
  // click into the grid chose, or the current one.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void ExplorerGrid::mouseDoubleClickEvent(QMouseEvent *event) {
  QTableView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
    owner_->Flex_DblClick();
}

void ExplorerGrid::contextMenuEvent(QContextMenuEvent *event) {
  owner_->m_menus->onGridContextMenu(event->globalPos());
}

void ExplorerGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);
  // Not while the window takes its parts down.
  if (owner_->m_grids)
    owner_->m_grids->Flex_RowColChange();
}
