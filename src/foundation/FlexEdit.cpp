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

namespace {

// A head and shoulders at x.
void person(QPainter &p, int x, const QColor &colour) {
  p.setPen(QColor(60, 60, 60));
  p.setBrush(colour);
  p.drawEllipse(x + 2, 1, 5, 5);
  p.drawRoundedRect(x, 7, 9, 7, 3, 3);
}

// The pictures of the object kinds and of users and roles, 16 by 16.
QPixmap objectPicture(int id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  const QColor frame(64, 64, 64);
  auto sheet = [&](const QColor &paper, const QColor &head) {
    p.setPen(frame);
    p.setBrush(paper);
    p.drawRect(1, 2, 13, 11);
    p.fillRect(2, 3, 12, 3, head);
  };
  switch (id) {
  case PicTable:
    sheet(Qt::white, QColor(70, 110, 180));
    p.setPen(QColor(150, 150, 150));
    p.drawLine(2, 9, 13, 9);
    p.drawLine(6, 6, 6, 12);
    p.drawLine(10, 6, 10, 12);
    break;
  case PicView:
    sheet(QColor(255, 250, 220), QColor(70, 150, 110));
    p.setPen(frame);
    p.setBrush(Qt::white);
    p.drawEllipse(4, 7, 7, 5);
    p.setBrush(frame);
    p.drawEllipse(7, 9, 2, 2);
    break;
  case PicProcedure: {
    p.setPen(frame);
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(2, 1, 10, 13);
    p.setPen(QColor(120, 120, 120));
    for (int y = 4; y <= 10; y += 3)
      p.drawLine(4, y, 10, y);
    QPainterPath arrow;
    arrow.moveTo(9, 8);
    arrow.lineTo(15, 11.5);
    arrow.lineTo(9, 15);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(40, 150, 40));
    break;
  }
  case PicDefault:
  case PicRule:
  case PicUserType: {
    const QColor tint = id == PicDefault ? QColor(90, 140, 200) : id == PicRule ? QColor(200, 120, 60) : QColor(150, 90, 180);
    p.setPen(frame);
    p.setBrush(tint.lighter(170));
    p.drawRoundedRect(1, 1, 13, 13, 3, 3);
    p.setPen(QPen(tint.darker(130), 2));
    if (id == PicDefault) {        // a filled slot
      p.drawRect(5, 5, 5, 5);
    } else if (id == PicRule) {    // a ruler's marks
      p.drawLine(4, 11, 11, 4);
      p.drawLine(5, 6, 7, 8);
      p.drawLine(8, 9, 9, 10);
    } else {                       // a T for type
      p.drawLine(4, 4, 11, 4);
      p.drawLine(7, 4, 7, 11);
    }
    break;
  }
  case PicTrigger: {
    QPainterPath bolt;
    bolt.moveTo(9, 0);
    bolt.lineTo(3, 9);
    bolt.lineTo(7, 9);
    bolt.lineTo(5, 16);
    bolt.lineTo(13, 6);
    bolt.lineTo(9, 6);
    bolt.lineTo(11, 0);
    bolt.closeSubpath();
    p.setPen(QColor(150, 110, 0));
    p.setBrush(QColor(250, 200, 40));
    p.drawPath(bolt);
    break;
  }
  case PicUser:
    person(p, 3, QColor(120, 170, 230));
    break;
  case PicRole:
    person(p, 6, QColor(230, 190, 120));
    person(p, 0, QColor(120, 170, 230));
    break;
  default:
    break;
  }
  p.end();
  return pm;
}

bool isObjectPicture(int id) {
  return id == PicUser || id == PicRole || (id >= PicTable && id <= PicTrigger);
}

} // namespace

QPixmap GridPicture(int id) {
  static QHash<int, QPixmap> cache;
  const auto it = cache.constFind(id);
  if (it != cache.constEnd())
    return *it;
  if (isObjectPicture(id))
    return *cache.insert(id, objectPicture(id));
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
  case PicRemoved:
    p.fillRect(0, 0, 11, 11, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, 10, 10);
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(2, 2, 8, 8);
    p.drawLine(8, 2, 2, 8);
    break;
  case PicFixed:
    p.fillRect(0, 0, 11, 11, QColor(192, 192, 192));
    p.setPen(QColor(96, 96, 96));
    p.drawRect(0, 0, 10, 10);
    p.fillRect(3, 3, 5, 5, QColor(96, 96, 96));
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
  case PicGroup:
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(0, 1, 4, 4);
    p.drawRect(0, 6, 5, 5);
    p.setBrush(QColor(0, 0, 128));
    p.drawEllipse(6, 0, 4, 4);
    p.drawRect(5, 5, 6, 6);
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
  case PicProcessSleeping:
    // A grey disc: the process waits.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(QColor(176, 176, 176));
    p.drawEllipse(QRectF(1, 1, 9, 9));
    break;
  case PicProcessRunning: {
    // A green arrow: the process runs.
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.moveTo(2, 1);
    path.lineTo(10, 5.5);
    path.lineTo(2, 10);
    path.closeSubpath();
    p.fillPath(path, QColor(0, 150, 0));
    break;
  }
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
