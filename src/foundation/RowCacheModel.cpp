#include "RowCacheModel.h"

#include <QBrush>
#include <QDateTime>

RowCacheModel::RowCacheModel(QObject *parent) : QAbstractTableModel(parent) {}

void RowCacheModel::reset(const QList<tds::Column> &columns) {
  QStringList headers;
  for (const tds::Column &c : columns)
    headers << c.name;
  beginResetModel();
  columns_ = columns;
  headers_ = headers;
  rows_.clear();
  formatters_.clear();
  alignments_.clear();
  headerAlignments_.clear();
  cellRoles_.clear();
  headerBack_ = QColor();
  endResetModel();
}

void RowCacheModel::reset(const QStringList &headers) {
  QList<tds::Column> columns;
  for (const QString &h : headers) {
    tds::Column c;
    c.name = h;
    c.type = tds::SqlType::NVarChar;
    columns << c;
  }
  reset(columns);
}

void RowCacheModel::clear() {
  reset(QList<tds::Column>());
}

void RowCacheModel::appendRows(QList<tds::Row> rows) {
  if (rows.isEmpty())
    return;
  const int first = int(rows_.size());
  beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
  if (rows_.isEmpty())
    rows_ = std::move(rows);
  else
    rows_.append(std::move(rows));
  endInsertRows();
}

void RowCacheModel::appendRow(tds::Row row) {
  QList<tds::Row> one;
  one.append(std::move(row));
  appendRows(std::move(one));
}

void RowCacheModel::permuteRows(const QList<int> &order) {
  if (order.size() != rows_.size())
    return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QList<int> newRowOf(order.size());
  QList<tds::Row> rows;
  rows.reserve(order.size());
  for (int i = 0; i < order.size(); ++i) {
    newRowOf[order[i]] = i;
    rows.append(std::move(rows_[order[i]]));
  }
  rows_ = std::move(rows);
  QHash<quint64, QHash<int, QVariant>> roles;
  for (auto it = cellRoles_.constBegin(); it != cellRoles_.constEnd(); ++it) {
    const int row = int(it.key() >> 32);
    const int column = int(it.key() & 0xffffffffu);
    roles.insert(key(row < newRowOf.size() ? newRowOf[row] : row, column), it.value());
  }
  cellRoles_ = std::move(roles);
  QModelIndexList after;
  for (const QModelIndex &i : before)
    after << index(newRowOf.value(i.row(), i.row()), i.column());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RowCacheModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int RowCacheModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(headers_.size());
}

QVariant RowCacheModel::value(int row, int column) const {
  if (row < 0 || row >= rows_.size() || column < 0)
    return QVariant();
  const tds::Row &r = rows_[row];
  return column < r.size() ? r[column] : QVariant();
}

QString RowCacheModel::text(int row, int column) const {
  const QVariant v = value(row, column);
  const auto f = formatters_.constFind(column);
  return f != formatters_.constEnd() ? (*f)(v) : defaultText(v);
}

QString RowCacheModel::defaultText(const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return QString();
  switch (v.typeId()) {
  case QMetaType::QDateTime: {
    const QDateTime dt = v.toDateTime();
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                    : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  }
  case QMetaType::QByteArray:
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
  case QMetaType::Bool:
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case QMetaType::Double:
    return QString::number(v.toDouble(), 'g', 15);
  default:
    return v.toString();
  }
}

QVariant RowCacheModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() >= headers_.size())
    return QVariant();
  const auto cell = cellRoles_.constFind(key(index.row(), index.column()));
  if (cell != cellRoles_.constEnd()) {
    const auto v = cell->constFind(role);
    if (v != cell->constEnd())
      return *v;
  }
  switch (role) {
  case Qt::DisplayRole:
    return text(index.row(), index.column());
  case Qt::EditRole:
    return value(index.row(), index.column());
  case Qt::TextAlignmentRole: {
    const auto a = alignments_.constFind(index.column());
    return a != alignments_.constEnd() ? QVariant(int(*a)) : QVariant();
  }
  default:
    return QVariant();
  }
}

bool RowCacheModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() >= headers_.size())
    return false;
  if (role == Qt::EditRole) {
    tds::Row &r = rows_[index.row()];
    while (r.size() <= index.column())
      r.append(QVariant());
    r[index.column()] = value;
  } else {
    cellRoles_[key(index.row(), index.column())].insert(role, value);
  }
  emit dataChanged(index, index, {role});
  return true;
}

QVariant RowCacheModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (role) {
  case Qt::DisplayRole:
    return headers_[section];
  case Qt::BackgroundRole:
    return headerBack_.isValid() ? QVariant(QBrush(headerBack_)) : QVariant();
  case Qt::TextAlignmentRole: {
    const auto a = headerAlignments_.constFind(section);
    return a != headerAlignments_.constEnd() ? QVariant(int(*a)) : QVariant();
  }
  default:
    return QVariant();
  }
}

bool RowCacheModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size() || role != Qt::EditRole)
    return false;
  headers_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void RowCacheModel::setColumnAlignment(int column, Qt::Alignment alignment) {
  alignments_.insert(column, alignment);
  if (!rows_.isEmpty())
    emit dataChanged(index(0, column), index(int(rows_.size()) - 1, column), {Qt::TextAlignmentRole});
}

void RowCacheModel::setHeaderAlignment(int column, Qt::Alignment alignment) {
  headerAlignments_.insert(column, alignment);
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void RowCacheModel::setFormatter(int column, Formatter formatter) {
  formatters_.insert(column, std::move(formatter));
  if (!rows_.isEmpty())
    emit dataChanged(index(0, column), index(int(rows_.size()) - 1, column), {Qt::DisplayRole});
}

void RowCacheModel::setCellColors(int row, int column, const QColor &back, const QColor &text) {
  auto &roles = cellRoles_[key(row, column)];
  if (back.isValid())
    roles.insert(Qt::BackgroundRole, QBrush(back));
  else
    roles.remove(Qt::BackgroundRole);
  if (text.isValid())
    roles.insert(Qt::ForegroundRole, QBrush(text));
  else
    roles.remove(Qt::ForegroundRole);
  if (row < rows_.size())
    emit dataChanged(index(row, column), index(row, column), {Qt::BackgroundRole, Qt::ForegroundRole});
}

void RowCacheModel::setCellRole(int row, int column, int role, const QVariant &value) {
  cellRoles_[key(row, column)].insert(role, value);
  if (row < rows_.size())
    emit dataChanged(index(row, column), index(row, column), {role});
}

void RowCacheModel::setHeaderBackground(const QColor &color) {
  headerBack_ = color;
  if (!headers_.isEmpty())
    emit headerDataChanged(Qt::Horizontal, 0, int(headers_.size()) - 1);
}

void RowCacheModel::setLoading(bool loading) {
  if (loading_ == loading)
    return;
  loading_ = loading;
  if (!loading)
    emit loadingFinished();
}
