#include "FlexEdit.h"
#include "Twips.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTableWidget>

#include "mainModUtil.h"

namespace FlexEdit {

void FitColumn(QTableView *grid, int column, int minWidthTwips) {
  if (!grid || !grid->model() || column < 0 || column >= grid->model()->columnCount())
    return;
  const int columns = grid->model()->columnCount();
  const int line = grid->showGrid() ? 1 : 0;
  int others = 0;
  for (int c = 0; c < columns; ++c) {
    if (c != column && !grid->isColumnHidden(c))
      others += grid->columnWidth(c);
    others += line;
  }
  int inner = grid->width() - 2 * grid->frameWidth();
  if (grid->verticalHeader()->isVisible())
    inner -= grid->verticalHeader()->width();
  int width = inner - others - Twips::ToPixels(100);
  if (mainMod::HasVScrollBar(grid))
    width -= grid->verticalScrollBar()->sizeHint().width();
  if (width < 1)
    width = Twips::ToPixels(minWidthTwips);
  grid->setColumnWidth(column, width);
}

QPixmap GridPicture(int id) {
  static QHash<int, QPixmap> cache;
  const auto it = cache.constFind(id);
  if (it != cache.constEnd())
    return *it;
  QSize size(11, 11);
  if (id == PicButton)
    size = QSize(14, 10);
  else if (id == PicEllipsis)
    size = QSize(13, 13);
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink(Qt::black);
  switch (id) {
  case PicRowMarker: {
    QPainterPath path;
    path.moveTo(3, 1);
    path.lineTo(8, 5.5);
    path.lineTo(3, 10);
    path.closeSubpath();
    p.fillPath(path, ink);
    break;
  }
  case PicDownArrow: {
    QPainterPath path;
    path.moveTo(1, 3);
    path.lineTo(10, 3);
    path.lineTo(5.5, 8);
    path.closeSubpath();
    p.fillPath(path, ink);
    break;
  }
  case PicCheckEmpty:
  case PicCheckTicked:
    p.fillRect(0, 0, 11, 11, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, 10, 10);
    if (id == PicCheckTicked) {
      p.setPen(QPen(ink, 2));
      p.drawLine(2, 5, 4, 8);
      p.drawLine(4, 8, 8, 2);
    }
    break;
  case PicCross:
    p.fillRect(0, 0, 11, 11, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, 10, 10);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(3, 3, 8, 8);
    p.drawLine(8, 3, 3, 8);
    break;
  case PicPartialGrant:
  case PicPartialDeny:
  case PicPartialBoth:
    p.fillRect(0, 0, 11, 11, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, 10, 10);
    if (id != PicPartialDeny) {
      p.setPen(QPen(QColor(0, 140, 0), 1));
      p.drawLine(1, 3, 3, 5);
      p.drawLine(3, 5, 6, 1);
    }
    if (id != PicPartialGrant) {
      p.setPen(QPen(QColor(200, 0, 0), 1));
      p.drawLine(5, 5, 9, 9);
      p.drawLine(9, 5, 5, 9);
    }
    break;
  case PicUser:
    p.setBrush(QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    p.drawEllipse(3, 0, 5, 5);
    p.drawRect(1, 6, 9, 5);
    break;
  case PicGroup:
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(0, 1, 4, 4);
    p.drawRect(0, 6, 5, 5);
    p.setBrush(QColor(0, 0, 128));
    p.drawEllipse(6, 0, 4, 4);
    p.drawRect(5, 5, 6, 6);
    break;
  case PicTable:
    p.fillRect(0, 1, 11, 9, Qt::white);
    p.setPen(QColor(0, 0, 128));
    p.drawRect(0, 1, 10, 9);
    p.fillRect(1, 2, 9, 2, QColor(0, 0, 128));
    p.drawLine(5, 4, 5, 9);
    p.drawLine(1, 7, 9, 7);
    break;
  case PicView:
    p.setPen(QColor(0, 100, 0));
    p.setBrush(Qt::white);
    p.drawEllipse(0, 2, 10, 7);
    p.setBrush(QColor(0, 100, 0));
    p.drawEllipse(3, 4, 4, 3);
    break;
  case PicProcedure:
    p.fillRect(1, 0, 9, 11, QColor(255, 255, 200));
    p.setPen(QColor(128, 64, 0));
    p.drawRect(1, 0, 8, 10);
    p.drawLine(3, 3, 7, 3);
    p.drawLine(3, 5, 7, 5);
    p.drawLine(3, 7, 6, 7);
    break;
  case PicButton:
    p.fillRect(0, 0, 14, 10, QColor(212, 208, 200));
    p.setPen(Qt::white);
    p.drawLine(0, 0, 13, 0);
    p.drawLine(0, 0, 0, 9);
    p.setPen(QColor(64, 64, 64));
    p.drawLine(13, 0, 13, 9);
    p.drawLine(0, 9, 13, 9);
    break;
  case PicEllipsis:
    p.fillRect(0, 0, 13, 13, QColor(212, 208, 200));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, 12, 12);
    p.fillRect(2, 8, 2, 2, ink);
    p.fillRect(6, 8, 2, 2, ink);
    p.fillRect(10, 8, 2, 2, ink);
    break;
  default:
    break;
  }
  p.end();
  cache.insert(id, pm);
  return pm;
}

namespace {
QTableWidgetItem *ensureItem(QTableWidget *grid, int row, int column) {
  QTableWidgetItem *item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled);
    grid->setItem(row, column, item);
  }
  return item;
}
} // namespace

void SetCellPicture(QTableWidget *grid, int row, int column, int id, Qt::Alignment align) {
  if (!grid || row < 0 || column < 0 || row >= grid->rowCount() || column >= grid->columnCount())
    return;
  QTableWidgetItem *item = ensureItem(grid, row, column);
  item->setData(PictureRole, id);
  item->setData(PictureAlignRole, static_cast<int>(align));
}

int CellPicture(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid ? grid->item(row, column) : nullptr;
  return item ? item->data(PictureRole).toInt() : 0;
}

QColor InactiveBorderColor() { return QColor(212, 208, 200); }

void SetCellLocked(QTableWidget *grid, int row, int column, bool locked) {
  if (!grid || row < 0 || column < 0 || row >= grid->rowCount() || column >= grid->columnCount())
    return;
  QTableWidgetItem *item = ensureItem(grid, row, column);
  item->setData(LockedRole, locked);
  if (locked)
    item->setBackground(InactiveBorderColor());
  else
    item->setData(Qt::BackgroundRole, QVariant());
}

bool IsCellLocked(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid ? grid->item(row, column) : nullptr;
  return item && item->data(LockedRole).toBool();
}

void PictureDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const int id = index.data(PictureRole).toInt();
  if (!id)
    return;
  const QPixmap pm = GridPicture(id);
  const auto align = static_cast<Qt::Alignment>(index.data(PictureAlignRole).toInt());
  const QRect r = option.rect.adjusted(1, 1, -1, -1);
  int x = r.x() + (r.width() - pm.width()) / 2;
  int y = r.y() + (r.height() - pm.height()) / 2;
  if (align & Qt::AlignRight)
    x = r.right() - pm.width() + 1;
  if (align & Qt::AlignTop)
    y = r.top();
  else if (align & Qt::AlignBottom)
    y = r.bottom() - pm.height() + 1;
  painter->drawPixmap(x, y, pm);
}

} // namespace FlexEdit
