/*
 * Lays edits, additions and deletions over rows that stay unchanged in the source model. A view
 * row is first turned into an id that survives shifting rows, and the maps of pending changes,
 * written rows and errors are keyed by that id. A cell is then looked up in the pending change,
 * the last written row and the source, in that order. setData collects changes, commitRow sends
 * them through the writer and makes its result the row's new base, while undoRow and deleteRow
 * drop them. The view order is source rows, added rows, then the "*" row.
 */
#include "DataGridModel.h"

#include "QueryGrid.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QPalette>

#include <algorithm>
#include <climits>

namespace query {

namespace {

// The text an edit starts from: what typed back gives the same value.
QString dataGridEditText(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::QDateTime: {
    const QDateTime d = v.toDateTime();
    // Milliseconds appear only when there are some: 10:30:00.250 keeps its fraction, 10:30:00 is
    // shown without one.
    return d.toString(d.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  case QMetaType::QByteArray:
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
  case QMetaType::Bool:
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case QMetaType::Double:
    // 17 significant digits are enough for a double to survive the way to text and back.
    return QString::number(v.toDouble(), 'g', 17);
  default:
    return v.toString();
  }
}

// Long values show their start only: painting stays quick.
QString dataGridShownText(const QVariant &v, const tds::Column &c) {
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString();
    if (s.size() > 256)
      s = s.left(256) + QStringLiteral("...");
    // Line breaks are replaced after the cut, so even a very long text costs a pass over at most
    // 259 characters.
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
  }
  if (v.typeId() == QMetaType::QByteArray) {
    const QByteArray b = v.toByteArray();
    // The cut is made in bytes before the conversion: 64 bytes give 128 hex digits after the 0x.
    return QStringLiteral("0x") + QString::fromLatin1(b.left(64).toHex().toUpper()) + (b.size() > 64 ? QStringLiteral("...") : QString());
  }
  if (v.typeId() == QMetaType::QDateTime)
    return dataGridEditText(v);
  return CellText(v, c);
}

} // namespace

DataGridModel::DataGridModel(QObject *parent) : QAbstractTableModel(parent), source_(new RowCacheModel(this)) {
  // Source ids are row numbers of the source, so once it is reset they would point at unrelated
  // rows. All changes laid over it go, inside this model's own reset.
  connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    beginResetModel();
    deleted_.clear();
    written_.clear();
    added_.clear();
    pending_.clear();
    errors_.clear();
  });
  connect(source_, &QAbstractItemModel::modelReset, this, [this] {
    // Settled before the reset ends, because views ask for rowCount as soon as it does.
    newRowShown_ = showsNewRow();
    endResetModel();
    if (source_->columnCount() > 0)
      emit columnsArrived();
  });
  // Rows arrive only while loading, before any change: their rows are the source's.
  connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex &, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
  connect(source_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
  connect(source_, &QAbstractItemModel::columnsAboutToBeInserted, this,
          [this](const QModelIndex &, int first, int last) { beginInsertColumns(QModelIndex(), first, last); });
  connect(source_, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
  connect(source_, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
  // The "*" row is held back until loading ends, as rows still arriving are inserted at the
  // source's positions. With 100 rows it is inserted at 100 and rowCount becomes 101.
  connect(source_, &RowCacheModel::loadingFinished, this, [this] {
    if (!newRowShown_ && showsNewRow()) {
      const int at = rowCount();
      beginInsertRows(QModelIndex(), at, at);
      newRowShown_ = true;
      endInsertRows();
    }
  });
}

void DataGridModel::setWriter(std::shared_ptr<ADODB::RowWriter> writer) {
  // A full reset, since the editable flags, the grey background and the "*" row all depend on the
  // writer.
  beginResetModel();
  writer_ = std::move(writer);
  pending_.clear();
  errors_.clear();
  newRowShown_ = showsNewRow();
  endResetModel();
}

void DataGridModel::clear() {
  // The reset of the source resets this model (without columns, no "*" row).
  source_->clear();
  writer_.reset();
}

int DataGridModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid())
    return 0;
  return sourceRows() + int(added_.size()) + (newRowShown_ ? 1 : 0);
}

int DataGridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : source_->columnCount();
}

// Turns a view row into a source row by repeated correction. With source rows 1 and 2 deleted,
// view row 1 starts at s = 1, finds one deleted row up to there and tries 2, finds two and tries
// 3, finds two again and stops at 3. deleted_ must be sorted.
int DataGridModel::sourceRowOf(int row) const {
  // The smallest source row with `row` rows before it that are not deleted.
  int s = row;
  for (;;) {
    const int k = int(std::upper_bound(deleted_.begin(), deleted_.end(), s) - deleted_.begin());
    if (row + k == s)
      return s;
    s = row + k;
  }
}

// Source ids start at 0 and added ids at 1, so the negated added ids cannot collide with source
// rows. INT_MIN is kept for the "*" row.
int DataGridModel::idOf(int row) const {
  const int shown = sourceRows();
  if (row < shown)
    return sourceRowOf(row);
  const int a = row - shown;
  if (a < added_.size())
    return -added_[a].id;
  return kNewRowId;
}

int DataGridModel::addedIndexOf(int id) const {
  for (int i = 0; i < added_.size(); ++i)
    if (added_[i].id == -id)
      return i;
  return -1;
}

// The reverse of idOf. With source rows 1 and 2 deleted, id 3 has two deleted rows before it and
// is view row 1. An added id that no longer exists gives -1. The id must not be that of a deleted
// row, which deleteRow ensures by dropping its change and error.
int DataGridModel::rowOfId(int id) const {
  if (id >= 0) {
    const int k = int(std::lower_bound(deleted_.begin(), deleted_.end(), id) - deleted_.begin());
    return id - k;
  }
  const int a = addedIndexOf(id);
  return a < 0 ? -1 : sourceRows() + a;
}

// The row without its pending changes: the base an edit starts from and the old values handed to
// the writer. A row not yet inserted consists of invalid values, that is NULLs.
tds::Row DataGridModel::original(int id) const {
  if (id == kNewRowId)
    return tds::Row(source_->columnCount());
  if (id < 0) {
    const int a = addedIndexOf(id);
    return a < 0 ? tds::Row(source_->columnCount()) : added_[a].values;
  }
  const auto w = written_.constFind(id);
  // The source still holds the values as first read, so a row written since must be taken from
  // here.
  if (w != written_.constEnd())
    return *w;
  tds::Row row;
  const int n = source_->columnCount();
  row.reserve(n);
  for (int c = 0; c < n; ++c)
    row << source_->value(id, c);
  return row;
}

QVariant DataGridModel::value(int row, int column) const {
  const int id = idOf(row);
  const auto p = pending_.constFind(id);
  if (p != pending_.constEnd() && p->changed.value(column))
    return p->values.value(column);
  // A shortcut for the common case: one cell is read straight from the source instead of building
  // the whole row in original().
  if (id >= 0 && !written_.contains(id))
    return source_->value(id, column);
  return original(id).value(column);
}

bool DataGridModel::isNewRow(int row) const {
  return newRowShown_ && row == rowCount() - 1;
}

bool DataGridModel::isChanged(int row) const {
  return pending_.contains(idOf(row));
}

QString DataGridModel::rowError(int row) const {
  return errors_.value(idOf(row));
}

bool DataGridModel::cellEditable(int column) const {
  // One test for the whole column, the "*" row included: there must be a writer, loading must be
  // over, and the writer must accept the column.
  return writer_ && !source_->isLoading() && writer_->writable(column);
}

QList<int> DataGridModel::changedRowList() const {
  QList<int> rows;
  // The hash has no order, hence the sort. The numbers are view rows and hold only until a row is
  // removed by deleteRow or undoRow.
  for (auto p = pending_.constBegin(); p != pending_.constEnd(); ++p)
    rows << rowOfId(p.key());
  std::sort(rows.begin(), rows.end());
  return rows;
}

QVariant DataGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return {};
  const int row = index.row(), column = index.column();
  // Answered before the general cases, otherwise the invalid values of the "*" row would be shown
  // as NULL.
  if (isNewRow(row)) {
    if (role == Qt::BackgroundRole && !cellEditable(column))
      return QBrush(QPalette().color(QPalette::Inactive, QPalette::Window));
    return {};
  }
  switch (role) {
  case Qt::DisplayRole: {
    const QVariant v = value(row, column);
    if (!v.isValid())
      return QStringLiteral("NULL");
    return dataGridShownText(v, source_->columns().value(column));
  }
  case Qt::EditRole: {
    const QVariant v = value(row, column);
    return v.isValid() ? dataGridEditText(v) : QString();
  }
  case Qt::ForegroundRole:
    if (!value(row, column).isValid())
      return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    return {};
  case Qt::FontRole:
    if (!value(row, column).isValid()) {
      QFont f;
      f.setItalic(true);
      return f;
    }
    return {};
  case Qt::BackgroundRole: {
    const int id = idOf(row);
    // A refused row usually has pending changes as well, so the error colour is tested first. A
    // changed cell in turn wins over the read-only grey.
    if (errors_.contains(id))
      return QBrush(QColor(255, 220, 220));
    const auto p = pending_.constFind(id);
    if (p != pending_.constEnd() && p->changed.value(column))
      return QBrush(QColor(255, 250, 205));
    if (!cellEditable(column))
      return QBrush(QPalette().color(QPalette::Inactive, QPalette::Window));
    return {};
  }
  case Qt::ToolTipRole:
    return errors_.value(idOf(row));
  case Qt::TextAlignmentRole:
    return source_->data(source_->index(0, column), role);
  default:
    return {};
  }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal)
    return source_->headerData(section, orientation, role);
  if (section < 0 || section >= rowCount())
    return {};
  const int id = idOf(section);
  switch (role) {
  case Qt::DisplayRole:
    if (isNewRow(section))
      return QStringLiteral("*");
    // Tested before the pencil for the same reason: row index 4 shows "! 5" when refused and the
    // pencil with 5 when merely changed.
    if (errors_.contains(id))
      return QStringLiteral("! ") + QString::number(section + 1);
    if (pending_.contains(id))
      return QStringLiteral("\u270E ") + QString::number(section + 1);
    return QString::number(section + 1);
  case Qt::ToolTipRole:
    return errors_.value(id);
  case Qt::BackgroundRole:
    return errors_.contains(id) ? QVariant(QBrush(QColor(255, 160, 160))) : QVariant();
  default:
    return {};
  }
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (cellEditable(index.column()))
    f |= Qt::ItemIsEditable;
  return f;
}

bool DataGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !cellEditable(index.column()))
    return false;
  int row = index.row();
  QVariant v = value;
  const tds::Column column = source_->columns().value(index.column());
  const bool character = column.type == tds::SqlType::Char || column.type == tds::SqlType::VarChar ||
                         column.type == tds::SqlType::NChar || column.type == tds::SqlType::NVarChar ||
                         column.type == tds::SqlType::Text || column.type == tds::SqlType::NText;
  // An emptied cell of a number, date or binary is NULL; text may be empty.
  if (v.typeId() == QMetaType::QString && v.toString().isEmpty() && !character)
    v = QVariant();
  int id = idOf(row);
  if (id == kNewRowId) {
    // Typing into the new row makes it a row; a new "*" row goes below it.
    Added a;
    a.id = nextAddedId_++;
    a.values = tds::Row(source_->columnCount());
    // The typed row takes the place of the "*" row, so the count must not move before the insert
    // is announced. With 10 source rows the "*" row is 10; appending and clearing the flag leaves
    // 11 rows, then row 11 is inserted as the new "*" row.
    added_.append(a);
    newRowShown_ = false;
    beginInsertRows(QModelIndex(), row + 1, row + 1);
    newRowShown_ = true;
    endInsertRows();
    id = -a.id;
  } else if (!pending_.contains(id) && original(id).value(index.column()) == v &&
             original(id).value(index.column()).isValid() == v.isValid()) {
    // This applies while the row has no changes yet. In a row already changed, a value typed back
    // is still stored and marked.
    return true; // typed back as it was
  }
  Pending &p = pending_[id];
  // The first change of a row copies all its values, so the writer later gets a complete row along
  // with the flags of the changed columns.
  if (p.values.isEmpty()) {
    p.values = original(id);
    p.changed = QList<bool>(source_->columnCount(), false);
  }
  p.values[index.column()] = v;
  p.changed[index.column()] = true;
  emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
  return true;
}

void DataGridModel::setError(int id, const QString &error) {
  if (error.isEmpty())
    errors_.remove(id);
  else
    errors_.insert(id, error);
  // An id without a view row gives -1, and then there is nothing to repaint.
  const int row = rowOfId(id);
  if (row >= 0) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    emit rowStateChanged(row);
  }
}

// A row without changes counts as written, so callers need not test first. Only ADODB::Error is
// turned into a row message; another exception passes through with the change still pending.
bool DataGridModel::commitRow(int row, QString *error) {
  const int id = idOf(row);
  const auto p = pending_.constFind(id);
  if (p == pending_.constEnd() || !writer_)
    return true;
  const Pending change = *p;
  try {
    if (id >= 0) {
      // The old values come from original(), so a second commit of the same row starts from the
      // result of the first and not from the row as read.
      written_.insert(id, writer_->update(original(id), change.values, change.changed));
    } else {
      const int a = addedIndexOf(id);
      // An added row is inserted once and updated afterwards. The flag is set after insert() has
      // returned, so a refused insert is tried as an insert again.
      if (added_[a].inserted) {
        added_[a].values = writer_->update(added_[a].values, change.values, change.changed);
      } else {
        added_[a].values = writer_->insert(change.values, change.changed);
        added_[a].inserted = true;
      }
    }
  } catch (const ADODB::Error &e) {
    const QString text = QStringLiteral("Error ") + QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
    if (error)
      *error = text;
    // The pending change is left alone here, which keeps what was typed on screen for another try.
    setError(id, text);
    return false;
  }
  // Removed before the signals go out, so a slot that asks isChanged already sees the row as
  // written.
  pending_.remove(id);
  setError(id, QString());
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
  emit rowStateChanged(row);
  return true;
}

void DataGridModel::undoRow(int row) {
  const int id = idOf(row);
  if (id == kNewRowId)
    return;
  pending_.remove(id);
  errors_.remove(id);
  if (id < 0) {
    const int a = addedIndexOf(id);
    // An added row the server has not taken yet has no base to return to, so it disappears. One
    // already inserted falls back to its last written values below.
    if (a >= 0 && !added_[a].inserted) {
      beginRemoveRows(QModelIndex(), row, row);
      added_.removeAt(a);
      endRemoveRows();
      return;
    }
  }
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
  emit rowStateChanged(row);
}

bool DataGridModel::deleteRow(int row, QString *error) {
  const int id = idOf(row);
  if (id == kNewRowId || !writer_)
    return false;
  const int a = id < 0 ? addedIndexOf(id) : -1;
  // Source rows and inserted rows must be deleted on the server first; a row typed but never
  // written is just dropped here. A refusal returns before anything local has changed.
  if (a < 0 || added_[a].inserted) {
    try {
      writer_->remove(original(id));
    } catch (const ADODB::Error &e) {
      const QString text = QStringLiteral("Error ") + QString::number(e.Number()) + QStringLiteral(" - ") + e.Description();
      if (error)
        *error = text;
      setError(id, text);
      return false;
    }
  }
  beginRemoveRows(QModelIndex(), row, row);
  pending_.remove(id);
  errors_.remove(id);
  if (id >= 0) {
    // Inserted in place to keep the order the binary searches need: 5 added to {2, 7} gives {2, 5,
    // 7}. The source keeps the row, so the ids of the others stay valid.
    deleted_.insert(std::upper_bound(deleted_.begin(), deleted_.end(), id), id);
    written_.remove(id);
  } else {
    added_.removeAt(a);
  }
  endRemoveRows();
  return true;
}

} // namespace query
