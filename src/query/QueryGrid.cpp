#include "QueryGrid.h"

#include "DmoQueryResults.h"
#include "mainMod.h"

namespace query {

QString CellText(const QVariant &value, const tds::Column &column) {
  switch (tds::odbcTypeCode(column.type)) {
  case 1: case 12: case -8: case -9:
  case 2: case 3: case 4: case 5: case -6:
  case 6: case 7: case 8:
  case 93: case -7:
    return SQLDMO::QueryResults::valueText(value, column.type);
  case 0: return mainMod::GetText(12);
  case -11: return QStringLiteral("{..Guid..}");
  case -1: case -10: return QStringLiteral("..MEMO");
  case -4: return QStringLiteral("..BLOB");
  case -2: return QStringLiteral("..Binary");
  default: return QString();
  }
}

namespace {

void putLength(QByteArray &out, quint32 n) {
  while (n >= 0x80) {
    out.append(char(n & 0x7F | 0x80));
    n >>= 7;
  }
  out.append(char(n));
}

quint32 getLength(const char *&p) {
  quint32 n = 0;
  int shift = 0;
  for (;;) {
    const auto b = quint8(*p++);
    n |= quint32(b & 0x7F) << shift;
    if (!(b & 0x80))
      return n;
    shift += 7;
  }
}

Qt::Alignment alignmentOf(tds::SqlType type) {
  switch (tds::odbcTypeCode(type)) {
  case 1: case 12: case -8: case -9: case 93:
    return Qt::AlignLeft | Qt::AlignVCenter;
  case 2: case 3: case 4: case 5: case -6: case 6: case 7: case 8:
    return Qt::AlignRight | Qt::AlignVCenter;
  default:
    return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QStringList namesOf(const QList<tds::Column> &columns) {
  QStringList names;
  for (int k = 0; k < columns.size(); ++k)
    names << (columns[k].name.isEmpty() ? mainMod::GetText(621) + QString::number(k + 1) : columns[k].name);
  return names;
}

} // namespace

void PackedRows::add(const tds::Row &row, const QList<tds::Column> &cols) {
  offsets.push_back(quint32(bytes.size()));
  columns = int(cols.size());
  for (int c = 0; c < cols.size(); ++c) {
    const QByteArray utf8 = CellText(c < row.size() ? row[c] : QVariant(), cols[c]).toUtf8();
    putLength(bytes, quint32(utf8.size()));
    bytes.append(utf8);
  }
}

QueryGridModel::QueryGridModel(QObject *parent) : QAbstractTableModel(parent) {}

void QueryGridModel::clear() {
  beginResetModel();
  sets_.clear();
  chunks_.clear();
  storeRows_ = modelRows_ = dataRows_ = 0;
  columns_ = 1;
  align_.clear();
  cache_.clear();
  endResetModel();
}

int QueryGridModel::beginSet(const QList<tds::Column> &columns) {
  Set s;
  s.names = namesOf(columns);
  s.storeFirst = storeRows_;
  s.firstRow = modelRows_;
  s.titleRows = sets_.empty() ? 0 : 2;
  const int wanted = int(columns.size()) + 1;
  if (wanted > columns_) {
    // The grid widens for a wider set and never shrinks.
    beginInsertColumns(QModelIndex(), columns_, wanted - 1);
    columns_ = wanted;
    endInsertColumns();
  }
  if (sets_.empty()) {
    align_.clear();
    for (const tds::Column &c : columns)
      align_ << alignmentOf(c.type);
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
  }
  if (s.titleRows) {
    beginInsertRows(QModelIndex(), modelRows_, modelRows_ + s.titleRows - 1);
    sets_.push_back(s);
    modelRows_ += s.titleRows;
    endInsertRows();
  } else {
    sets_.push_back(s);
  }
  return int(sets_.size());
}

void QueryGridModel::appendRows(PackedRows rows) {
  if (sets_.empty() || rows.count() == 0)
    return;
  const int n = rows.count();
  beginInsertRows(QModelIndex(), modelRows_, modelRows_ + n - 1);
  chunks_.push_back({std::move(rows.bytes), std::move(rows.offsets), storeRows_});
  storeRows_ += n;
  sets_.back().rows += n;
  modelRows_ += n;
  dataRows_ += n;
  endInsertRows();
}

const QStringList &QueryGridModel::storedRow(int storeIndex) const {
  if (QStringList *hit = cache_.object(storeIndex))
    return *hit;
  // The chunk that holds it: chunks are in store order.
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), storeIndex,
                             [](int i, const Chunk &c) { return i < c.storeFirst; });
  const Chunk &chunk = *(it - 1);
  const int local = storeIndex - chunk.storeFirst;
  const char *p = chunk.bytes.constData() + chunk.offsets[size_t(local)];
  const char *end = size_t(local + 1) < chunk.offsets.size() ? chunk.bytes.constData() + chunk.offsets[size_t(local) + 1]
                                                            : chunk.bytes.constData() + chunk.bytes.size();
  auto *cells = new QStringList;
  while (p < end) {
    const quint32 n = getLength(p);
    cells->append(QString::fromUtf8(p, qsizetype(n)));
    p += n;
  }
  cache_.insert(storeIndex, cells);
  return *cells;
}

int QueryGridModel::setAt(int row) const {
  auto it = std::upper_bound(sets_.begin(), sets_.end(), row, [](int r, const Set &s) { return r < s.firstRow; });
  return int(it - sets_.begin()) - 1;
}

QString QueryGridModel::text(int row, int column) const {
  if (row < 0 || row >= modelRows_ || column < 0 || column >= columns_)
    return QString();
  const int si = setAt(row);
  if (si < 0)
    return QString();
  const Set &s = sets_[size_t(si)];
  const int local = row - s.firstRow;
  if (local < s.titleRows) {
    if (column == 0)
      return QString();
    if (local == 0)
      return column == 1 ? QStringLiteral("Resultset ") + QString::number(si + 1) : QString();
    return s.names.value(column - 1);
  }
  const int dataRow = local - s.titleRows;
  if (column == 0)
    return QString::number(dataRow + 1);
  return storedRow(s.storeFirst + dataRow).value(column - 1);
}

int QueryGridModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : modelRows_;
}

int QueryGridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant QueryGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return QVariant();
  if (role == Qt::DisplayRole)
    return text(index.row(), index.column());
  if (role == Qt::TextAlignmentRole && index.column() > 0) {
    // Titles and names of later sets read from the left.
    const int si = setAt(index.row());
    if (si > 0 && index.row() - sets_[size_t(si)].firstRow < sets_[size_t(si)].titleRows)
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    const Qt::Alignment a = align_.value(index.column() - 1, Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant::fromValue(a);
  }
  return QVariant();
}

QVariant QueryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return QVariant();
  if (orientation == Qt::Vertical)
    return QVariant();
  if (section == 0 || sets_.empty())
    return QString();
  return sets_.front().names.value(section - 1);
}

QString QueryGridModel::clipText() const {
  QString out;
  QStringList cells;
  for (int c = 0; c < columns_; ++c)
    cells << headerData(c, Qt::Horizontal).toString();
  out += cells.join(QLatin1Char('\t'));
  for (int r = 0; r < modelRows_; ++r) {
    cells.clear();
    for (int c = 0; c < columns_; ++c)
      cells << text(r, c);
    out += QLatin1Char('\r') + cells.join(QLatin1Char('\t'));
  }
  return out;
}

// ---- the feed ----

QueryFeed::QueryFeed(Target target, bool gridMode) : t_(std::move(target)), grid_(gridMode) {
  sinceFlush_.start();
}

void QueryFeed::flush() {
  if (pending_.count() == 0)
    return;
  auto rows = std::make_shared<PackedRows>(std::move(pending_));
  pending_ = PackedRows();
  auto sink = t_.rows;
  t_.post([sink, rows] { sink(std::move(*rows)); });
  firstSent_ = true;
  sinceFlush_.restart();
}

void QueryFeed::endTextSet() {
  if (!inSet_)
    return;
  inSet_ = false;
  auto text = std::make_shared<QString>(SetAsText(set_));
  set_ = tds::ResultSet();
  auto sink = t_.setText;
  t_.post([sink, text] { sink(*text); });
}

bool QueryFeed::columns(const QList<tds::Column> &columns) {
  if (grid_) {
    flush();
    cols_ = columns;
    auto sink = t_.beginSet;
    t_.post([sink, columns] { sink(columns); });
  } else {
    endTextSet();
    inSet_ = true;
    set_.columns = columns;
  }
  return go();
}

bool QueryFeed::row(tds::Row &row) {
  ++rowsRead_;
  if (grid_) {
    pending_.add(row, cols_);
    if (!firstSent_ || pending_.count() >= 5000 || sinceFlush_.elapsed() >= 50)
      flush();
  } else {
    set_.rows.append(std::move(row));
  }
  return go();
}

bool QueryFeed::message(const tds::Message &m) {
  flush();
  auto sink = t_.message;
  t_.post([sink, m] { sink(m); });
  return go();
}

bool QueryFeed::done(const tds::StatementDone &) {
  if (grid_)
    flush();
  else
    endTextSet();
  return go();
}

void QueryFeed::finish() {
  if (grid_)
    flush();
  else
    endTextSet();
}

QString SetAsText(const tds::ResultSet &set) {
  SQLDMO::QueryResults results({set});
  const QString crlf = QStringLiteral("\r\n");
  const QString head = results.GetRangeString(0, 1, crlf, QStringLiteral(" "));
  QStringList headLines = head.split(crlf);
  QString out = headLines.mid(0, 2).join(crlf) + crlf;
  const int rows = int(set.rows.size());
  for (int first = 1; first <= rows; first += 1000)
    out += results.GetRangeString(first, qMin(first + 999, rows), crlf, QStringLiteral(" ")) + crlf;
  return out;
}

} // namespace query
