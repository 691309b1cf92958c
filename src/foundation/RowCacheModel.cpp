/*
 * Keeps query results as packed bytes and shows them as a table model. Rows arrive in PackedRows
 * chunks, numbered through by a store row that never changes; sets_ maps model rows to store rows,
 * and order_ puts a sort between the two without moving any data. A read goes from model row to
 * store row through storeRowOf, then to the chunk and cell in cellValue, and through format to the
 * text shown. In the stacked layout several result sets stand below one another, with a row number
 * in column 0 and a title and a names row before each later set. Changed values lie beside the
 * packed bytes in edits_, and colours and other roles in cellRoles_.
 */
#include "RowCacheModel.h"

#include "mainMod.h"

#include <QBrush>
#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// What a packed cell holds: a tag byte, then the value's bytes.
enum Tag : quint8 { Null, Int, Long, False, True, Double, UtcDateTime, String, Bytes, Other };

// Writes seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes
// AC 02, and a length below 128 takes one byte. A quint32 needs at most five bytes, which the room
// asked for in add counts on.
char *putLength(char *out, quint32 n) {
  while (n >= 0x80) {
    *out++ = char(n & 0x7F | 0x80);
    n >>= 7;
  }
  *out++ = char(n);
  return out;
}

// The reverse of putLength, moving p past the length: AC 02 gives 0x2C + (2 << 7) = 44 + 256 =
// 300.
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

// Cells follow one another without padding, so a value can start at any address; memcpy is needed
// where a plain pointer cast would be a misaligned access.
template <typename T> char *putRaw(char *out, T v) {
  std::memcpy(out, &v, sizeof v);
  return out + sizeof v;
}

template <typename T> T getRaw(const char *&p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

// Steps over one packed cell.
void skip(const char *&p) {
  // The widths must agree with what add writes. Null, False and True are a tag byte alone and need
  // no further step.
  switch (Tag(quint8(*p++))) {
  case Int: p += 4; break;
  case Long: case Double: case UtcDateTime: p += 8; break;
  // The length is read into n first, because getLength itself moves p; the text starts only behind
  // it.
  case String: case Bytes: { const quint32 n = getLength(p); p += n; break; }
  case Other: getLength(p); break;
  default: break;
  }
}

// p is a copy, so the caller's position stays. The tag decides the type that comes back, which is
// the one add was given.
QVariant unpack(const char *p, const QList<QVariant> &others) {
  switch (Tag(quint8(*p++))) {
  case Int: return QVariant(getRaw<qint32>(p));
  case Long: return QVariant(qlonglong(getRaw<qint64>(p)));
  case False: return QVariant(false);
  case True: return QVariant(true);
  case Double: return QVariant(getRaw<double>(p));
  case UtcDateTime: return QVariant(QDateTime::fromMSecsSinceEpoch(getRaw<qint64>(p), Qt::UTC));
  case String: {
    const quint32 n = getLength(p);
    return QVariant(QString::fromUtf8(p, qsizetype(n)));
  }
  case Bytes: {
    const quint32 n = getLength(p);
    return QVariant(QByteArray(p, qsizetype(n)));
  }
  // The bytes hold only a position in others_; value() gives an invalid QVariant for one out of
  // range.
  case Other: return others.value(qsizetype(getLength(p)));
  default: return QVariant();
  }
}

// Numbers read from the right, the rest from the left.
Qt::Alignment alignmentOf(tds::SqlType type) {
  switch (tds::odbcTypeCode(type)) {
  case 2: case 3: case 4: case 5: case -6: case 6: case 7: case 8:
    return Qt::AlignRight | Qt::AlignVCenter;
  default:
    return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// A column without a name gets a text with its number counted from 1, so the third one ends in 3.
QStringList resultSetNames(const QList<tds::Column> &columns) {
  QStringList names;
  for (int k = 0; k < columns.size(); ++k)
    names << (columns[k].name.isEmpty() ? mainMod::GetText(621) + QString::number(k + 1) : columns[k].name);
  return names;
}

} // namespace

// ---- packed rows ----

char *PackedRows::room(qsizetype bytes) {
  // The array is kept at its capacity (by doubling) and used_ marks its end:
  // the cells are written in place.
  if (used_ + bytes > bytes_.size())
    bytes_.resize(qMax(used_ + bytes, 2 * bytes_.size() + 4096));
  // The pointer holds only until the next call of room, as growing may move the array. used_ is
  // left alone here; add moves it once a cell is complete.
  return bytes_.data() + used_;
}

void PackedRows::add(const tds::Row &row) {
  // The row starts at the present end of the bytes. Offsets have 32 bits, so the bytes of one
  // PackedRows must stay below 4 GB.
  offsets_.push_back(quint32(used_));
  for (const QVariant &v : row) {
    // Enough for each cell of fixed size: a tag and at most eight bytes, or a tag and a position
    // of at most five. Strings and byte arrays ask again for what they need.
    char *out = room(16);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
      *out++ = char(Null);
      break;
    case QMetaType::Int:
      *out++ = char(Int);
      out = putRaw<qint32>(out, *static_cast<const int *>(v.constData()));
      break;
    case QMetaType::LongLong:
      *out++ = char(Long);
      out = putRaw<qint64>(out, *static_cast<const qlonglong *>(v.constData()));
      break;
    case QMetaType::Bool:
      *out++ = char(*static_cast<const bool *>(v.constData()) ? True : False);
      break;
    case QMetaType::Double:
      *out++ = char(Double);
      out = putRaw<double>(out, *static_cast<const double *>(v.constData()));
      break;
    case QMetaType::QDateTime: {
      // Server dates come in UTC (their fields as sent); other zones as they are.
      const auto &dt = *static_cast<const QDateTime *>(v.constData());
      // Only a valid UTC time comes back whole from its milliseconds. Another zone or an invalid
      // date would be lost that way, so such a value is kept as it is in others_.
      if (dt.isValid() && dt.timeSpec() == Qt::UTC) {
        *out++ = char(UtcDateTime);
        out = putRaw<qint64>(out, dt.toMSecsSinceEpoch());
      } else {
        *out++ = char(Other);
        out = putLength(out, quint32(others_.size()));
        others_.append(v);
      }
      break;
    }
    case QMetaType::QString: {
      const auto &text = *static_cast<const QString *>(v.constData());
      // The worst case: a tag, five bytes of length and three UTF-8 bytes for each UTF-16 unit, so
      // ten characters reserve 36. Asked for before the tag is written, since out may point into a
      // new array afterwards.
      out = room(6 + 3 * text.size());
      *out++ = char(String);
      const QChar *c = text.constData();
      const QChar *end = c + text.size();
      // Pure ASCII is its own UTF-8, so it is copied byte by byte without a temporary array. The
      // first other character stops the scan and sends the string through toUtf8.
      while (c < end && c->unicode() < 0x80)
        ++c;
      if (c == end) {
        out = putLength(out, quint32(text.size()));
        for (c = text.constData(); c < end; ++c)
          *out++ = char(c->unicode());
      } else {
        const QByteArray utf8 = text.toUtf8();
        // The length counts bytes, not characters, because skip and unpack step by it.
        out = putLength(out, quint32(utf8.size()));
        std::memcpy(out, utf8.constData(), size_t(utf8.size()));
        out += utf8.size();
      }
      break;
    }
    case QMetaType::QByteArray: {
      const auto &raw = *static_cast<const QByteArray *>(v.constData());
      out = room(6 + raw.size());
      *out++ = char(Bytes);
      out = putLength(out, quint32(raw.size()));
      std::memcpy(out, raw.constData(), size_t(raw.size()));
      out += raw.size();
      break;
    }
    default:
      *out++ = char(Other);
      // A type without a tag of its own is stored whole in others_, and the cell holds its
      // position there.
      out = putLength(out, quint32(others_.size()));
      others_.append(v);
      break;
    }
    // Gives back what the cell did not use of its room: the next cell is written right behind this
    // one.
    used_ = out - bytes_.constData();
  }
}

void PackedRows::reserve(qsizetype bytes) {
  room(bytes);
}

// Drops the spare room that doubling left; appendRows calls it as the rows go into the model,
// where they are only read.
void PackedRows::squeeze() {
  if (bytes_.size() != used_) {
    bytes_.resize(used_);
    bytes_.squeeze();
  }
  offsets_.shrink_to_fit();
}

// ---- the model ----

RowCacheModel::RowCacheModel(QObject *parent) : QAbstractTableModel(parent) {}

// A real change empties the model, because headings, columns and title rows are laid out
// differently in the two modes. It has to be chosen before rows are loaded.
void RowCacheModel::setResultSetLayout(bool on) {
  if (stacked_ == on)
    return;
  beginResetModel();
  stacked_ = on;
  resetState();
  endResetModel();
}

// The rows stay; the reset only makes the views ask for their texts again.
void RowCacheModel::setTextOf(TextOf textOf) {
  beginResetModel();
  textOf_ = std::move(textOf);
  endResetModel();
}

// To be called between beginResetModel and endResetModel. Formatters, alignments, colours and
// edits go with the rows, so a caller sets them again after each reset; the layout, the text
// function and the loading state stay.
void RowCacheModel::resetState() {
  sets_.clear();
  chunks_.clear();
  order_.clear();
  storeRows_ = modelRows_ = dataRows_ = 0;
  // The stacked layout starts with one column without a heading, the one for row numbers.
  headers_ = stacked_ ? QStringList{QString()} : QStringList();
  formatters_.clear();
  alignments_.clear();
  headerAlignments_.clear();
  cellRoles_.clear();
  edits_.clear();
  headerBack_ = QColor();
  lastChunk_ = 0;
}

void RowCacheModel::reset(const QList<tds::Column> &columns) {
  beginResetModel();
  resetState();
  Set s;
  s.columns = columns;
  for (const tds::Column &c : columns)
    s.names << c.name;
  // The first set's names go into the header and not into a row. Alignments are entered at c + 1
  // because column 0 holds the row numbers.
  if (stacked_) {
    s.names = resultSetNames(columns);
    headers_ << s.names;
    for (int c = 0; c < columns.size(); ++c)
      alignments_.insert(c + 1, alignmentOf(columns[c].type));
  } else {
    headers_ = s.names;
  }
  sets_.push_back(std::move(s));
  endResetModel();
}

void RowCacheModel::reset(const QStringList &headers) {
  QList<tds::Column> columns;
  for (const QString &h : headers) {
    tds::Column c;
    c.name = h;
    // Typed as text, so the columns read from the left in the stacked layout.
    c.type = tds::SqlType::NVarChar;
    columns << c;
  }
  reset(columns);
}

void RowCacheModel::clear() {
  beginResetModel();
  resetState();
  endResetModel();
}

// Starts the next result set and returns its number, counted from 1. Outside the stacked layout,
// or for the first set, it is a plain reset and the earlier rows are gone.
int RowCacheModel::beginSet(const QList<tds::Column> &columns) {
  if (!stacked_ || sets_.empty()) {
    reset(columns);
    return 1;
  }
  Set s;
  s.columns = columns;
  s.names = resultSetNames(columns);
  // storeFirst counts data rows only, firstRow the title rows too. After a first set of 10 rows a
  // second one has both at 10; its title and names take model rows 10 and 11, and its first data
  // row is model row 12 but store row 10.
  s.storeFirst = storeRows_;
  s.firstRow = modelRows_;
  s.titleRows = 2;
  const int wanted = int(columns.size()) + 1;
  // Columns are only ever added. With four columns present, a set of five data columns wants six,
  // so 4 and 5 are inserted; a narrower set leaves the cells to its right empty.
  if (wanted > headers_.size()) {
    beginInsertColumns(QModelIndex(), int(headers_.size()), wanted - 1);
    while (headers_.size() < wanted)
      headers_ << QString();
    endInsertColumns();
  }
  beginInsertRows(QModelIndex(), modelRows_, modelRows_ + s.titleRows - 1);
  modelRows_ += s.titleRows;
  // Entered between begin and end of the insertion, so that setAt already finds the set when the
  // views ask for the new rows.
  sets_.push_back(std::move(s));
  endInsertRows();
  return int(sets_.size());
}

// Takes the rows over as one chunk belonging to the set begun last. An empty batch is dropped,
// which keeps every chunk at one row or more.
void RowCacheModel::appendRows(PackedRows rows) {
  if (rows.isEmpty())
    return;
  if (sets_.empty()) {
    // Rows before any set: a set without columns takes them.
    sets_.push_back(Set());
  }
  // Counted before the rows are moved into the chunk, as they cannot be asked afterwards.
  const int n = rows.count();
  rows.squeeze();
  beginInsertRows(QModelIndex(), modelRows_, modelRows_ + n - 1);
  chunks_.push_back({std::move(rows), storeRows_});
  // order_ is empty until the first sort, meaning that rows stand as stored. Once it exists it
  // needs an entry for each row, so new rows go to the end in the order they arrive.
  if (!order_.empty())
    for (int i = 0; i < n; ++i)
      order_.push_back(storeRows_ + i);
  storeRows_ += n;
  sets_.back().rows += n;
  modelRows_ += n;
  dataRows_ += n;
  endInsertRows();
}

void RowCacheModel::appendRows(const QList<tds::Row> &rows) {
  PackedRows packed;
  for (const tds::Row &row : rows)
    packed.add(row);
  appendRows(std::move(packed));
}

// Makes a chunk for this one row; many rows are better handed over together.
void RowCacheModel::appendRow(const tds::Row &row) {
  appendRows(QList<tds::Row>{row});
}

// The column's own formatter goes first, then the text function with the type of that set's
// column, then defaultText. A formatter is found by model column and so serves all sets alike.
QString RowCacheModel::format(int set, int column, const QVariant &value) const {
  const auto f = formatters_.constFind(column);
  if (f != formatters_.constEnd())
    return (*f)(value);
  if (textOf_ && set >= 0) {
    const QList<tds::Column> &columns = sets_[size_t(set)].columns;
    const int c = dataColumn(column);
    if (c >= 0 && c < columns.size())
      return textOf_(value, columns[c]);
  }
  return defaultText(value);
}

// order[i] is the present row that moves to row i, and each row has to occur exactly once. Stacked
// sets cannot be sorted, and a list of another length is ignored.
void RowCacheModel::permuteRows(const QList<int> &order) {
  if (stacked_ || order.size() != modelRows_)
    return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QList<int> newRowOf(order.size());
  std::vector<int> stored(order.size());
  // The new order is applied on top of the old one. Rows a b c sorted by {2,0,1} show c a b;
  // {1,0,2} after that gives stored rows 0, 2, 1, shown as a c b.
  for (int i = 0; i < order.size(); ++i) {
    newRowOf[order[i]] = i;
    stored[size_t(i)] = order_.empty() ? order[i] : order_[size_t(order[i])];
  }
  order_ = std::move(stored);
  // Colours and roles are keyed by model row, the row in the upper 32 bits and the column in the
  // lower, so they have to travel with their rows. Edits are keyed by store row and stay right as
  // they are.
  QHash<quint64, QHash<int, QVariant>> roles;
  for (auto it = cellRoles_.constBegin(); it != cellRoles_.constEnd(); ++it) {
    const int row = int(it.key() >> 32);
    const int column = int(it.key() & 0xffffffffu);
    roles.insert(key(row < newRowOf.size() ? newRowOf[row] : row, column), it.value());
  }
  cellRoles_ = std::move(roles);
  QModelIndexList after;
  // Selections and the current cell are held as persistent indexes; mapping them keeps them on the
  // same data after the sort.
  for (const QModelIndex &i : before)
    after << index(newRowOf.value(i.row(), i.row()), i.column());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RowCacheModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : modelRows_;
}

int RowCacheModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(headers_.size());
}

QList<tds::Column> RowCacheModel::columns() const {
  return sets_.empty() ? QList<tds::Column>() : sets_.front().columns;
}

// Takes the last set that starts at or before the row, or -1 without sets. With sets starting at 0
// and 10, row 9 is in set 0 and row 12 in set 1. If an empty set and its successor start at the
// same row, the later one is taken.
int RowCacheModel::setAt(int row) const {
  auto it = std::upper_bound(sets_.begin(), sets_.end(), row, [](int r, const Set &s) { return r < s.firstRow; });
  return int(it - sets_.begin()) - 1;
}

// Gives -1 for a place outside the table and for title rows. For a title row the set is filled in
// all the same, which is how text() tells the two apart.
int RowCacheModel::storeRowOf(int row, int column, int *set) const {
  if (row < 0 || row >= modelRows_ || column < 0 || column >= headers_.size())
    return -1;
  const int si = setAt(row);
  if (set)
    *set = si;
  if (si < 0)
    return -1;
  const Set &s = sets_[size_t(si)];
  // In a set that starts at row 10 with two title rows, row 13 gives 13 - 10 - 2 = 1, the second
  // data row; row 11 gives -1, a names row.
  const int local = row - s.firstRow - s.titleRows;
  if (local < 0)
    return -1;
  const int store = s.storeFirst + local;
  return order_.empty() ? store : order_[size_t(store)];
}

// An edited value hides the packed one. The store row must exist, as storeRowOf guarantees,
// because the chunk search has no answer for another.
QVariant RowCacheModel::cellValue(int store, int dataColumn) const {
  if (!edits_.isEmpty()) {
    const auto e = edits_.constFind(key(store, dataColumn));
    if (e != edits_.constEnd())
      return *e;
  }
  // The chunk that holds the row (chunks are in store order), most often
  // the one read last; then the cell, stepping over the ones before it.
  if (lastChunk_ >= chunks_.size() || store < chunks_[lastChunk_].storeFirst ||
      store >= chunks_[lastChunk_].storeFirst + chunks_[lastChunk_].rows.count()) {
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), store,
                               [](int i, const Chunk &c) { return i < c.storeFirst; });
    // lastChunk_ is changed here although the method is const, so reads have to stay on one
    // thread.
    lastChunk_ = size_t(it - chunks_.begin()) - 1;
  }
  const PackedRows &rows = chunks_[lastChunk_].rows;
  const auto local = size_t(store - chunks_[lastChunk_].storeFirst);
  const char *p = rows.bytes_.constData() + rows.offsets_[local];
  // A row ends where the next one starts, the last one at used_. This limit is what makes a row
  // with fewer values than columns give an invalid QVariant instead of running into its neighbour.
  const char *end = rows.bytes_.constData() + (local + 1 < rows.offsets_.size() ? rows.offsets_[local + 1] : rows.used_);
  for (int c = 0; c < dataColumn && p < end; ++c)
    skip(p);
  return p < end ? unpack(p, rows.others_) : QVariant();
}

QVariant RowCacheModel::value(int row, int column) const {
  const int store = storeRowOf(row, column);
  // Title rows and the number column have no stored value; their text stands in for it.
  if (store < 0 || (stacked_ && column == 0))
    return text(row, column);
  return cellValue(store, dataColumn(column));
}

QString RowCacheModel::text(int row, int column) const {
  int si = -1;
  const int store = storeRowOf(row, column, &si);
  if (store < 0) {
    if (si < 0)
      return QString();
    // A title or names row.
    const Set &s = sets_[size_t(si)];
    if (column == 0)
      return QString();
    // The title stands in the first data column only, with sets counted from 1, so the second set
    // reads "Resultset 2".
    if (row == s.firstRow)
      return column == 1 ? QStringLiteral("Resultset ") + QString::number(si + 1) : QString();
    // Gives an empty string beyond the set's own columns, where a wider set has stretched the
    // table.
    return s.names.value(column - 1);
  }
  // Numbering starts again in each set: row 13 of a set starting at 10 with two title rows shows
  // 13 - 10 - 2 + 1 = 2.
  if (stacked_ && column == 0)
    return QString::number(row - sets_[size_t(si)].firstRow - sets_[size_t(si)].titleRows + 1);
  return format(si, column, cellValue(store, dataColumn(column)));
}

// Goes through text(), so the copy has what the table shows, titles and row numbers included.
// Cells are parted by tabs; a carriage return stands before each row and none after the last.
QString RowCacheModel::clipText() const {
  QString out;
  QStringList cells;
  for (int c = 0; c < columnCount(); ++c)
    cells << headerData(c, Qt::Horizontal).toString();
  out += cells.join(QLatin1Char('\t'));
  for (int r = 0; r < modelRows_; ++r) {
    cells.clear();
    for (int c = 0; c < columnCount(); ++c)
      cells << text(r, c);
    out += QLatin1Char('\r') + cells.join(QLatin1Char('\t'));
  }
  return out;
}

QString RowCacheModel::defaultText(const QVariant &v) {
  if (!v.isValid() || v.isNull())
    return QString();
  switch (v.typeId()) {
  case QMetaType::QDateTime: {
    const QDateTime dt = v.toDateTime();
    // A time of exactly midnight is taken for a date without a time and is left out.
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                    : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  }
  case QMetaType::QByteArray:
    return QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper());
  case QMetaType::Bool:
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case QMetaType::Double:
    // Fifteen digits keep the binary remainder of a double out of sight: 0.1 shows as 0.1, where
    // seventeen would give 0.10000000000000001.
    return QString::number(v.toDouble(), 'g', 15);
  default:
    return v.toString();
  }
}

QVariant RowCacheModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= modelRows_ || index.column() >= headers_.size())
    return QVariant();
  // A role set for a single cell goes before everything else, the display text included.
  if (!cellRoles_.isEmpty()) {
    const auto cell = cellRoles_.constFind(key(index.row(), index.column()));
    if (cell != cellRoles_.constEnd()) {
      const auto v = cell->constFind(role);
      if (v != cell->constEnd())
        return *v;
    }
  }
  switch (role) {
  case Qt::DisplayRole:
    return text(index.row(), index.column());
  case Qt::EditRole:
    return value(index.row(), index.column());
  case Qt::TextAlignmentRole: {
    if (stacked_ && index.column() > 0 && sets_.size() > 1) {
      // Titles and names of later sets read from the left.
      const int si = setAt(index.row());
      if (si > 0 && index.row() - sets_[size_t(si)].firstRow < sets_[size_t(si)].titleRows)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Alignments belong to model columns and come from the first set's types or
    // setColumnAlignment; the data rows of later sets share them.
    const auto a = alignments_.constFind(index.column());
    return a != alignments_.constEnd() ? QVariant(int(*a)) : QVariant();
  }
  default:
    return QVariant();
  }
}

bool RowCacheModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || index.row() >= modelRows_ || index.column() >= headers_.size())
    return false;
  if (role == Qt::EditRole) {
    const int store = storeRowOf(index.row(), index.column());
    if (store < 0 || (stacked_ && index.column() == 0))
      return false;
    // The packed bytes are never rewritten, as a new value may need another length. Keyed by store
    // row, the edit stays with its row through a sort.
    edits_.insert(key(store, dataColumn(index.column())), value);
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
  // Changes the heading only; columns() still gives the name the result came with.
  headers_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void RowCacheModel::setColumnAlignment(int column, Qt::Alignment alignment) {
  alignments_.insert(column, alignment);
  // Without rows the last index would be invalid, so nothing is signalled; the alignment is used
  // when rows arrive.
  if (modelRows_ > 0)
    emit dataChanged(index(0, column), index(modelRows_ - 1, column), {Qt::TextAlignmentRole});
}

void RowCacheModel::setHeaderAlignment(int column, Qt::Alignment alignment) {
  headerAlignments_.insert(column, alignment);
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void RowCacheModel::setFormatter(int column, Formatter formatter) {
  formatters_.insert(column, std::move(formatter));
  if (modelRows_ > 0)
    emit dataChanged(index(0, column), index(modelRows_ - 1, column), {Qt::DisplayRole});
}

// An invalid colour takes the cell's own one away, so the view falls back to its default.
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
  // A row may be coloured before it is loaded; the entry waits and there is nothing to repaint
  // yet.
  if (row < modelRows_)
    emit dataChanged(index(row, column), index(row, column), {Qt::BackgroundRole, Qt::ForegroundRole});
}

void RowCacheModel::setCellRole(int row, int column, int role, const QVariant &value) {
  cellRoles_[key(row, column)].insert(role, value);
  if (row < modelRows_)
    emit dataChanged(index(row, column), index(row, column), {role});
}

void RowCacheModel::setHeaderBackground(const QColor &color) {
  headerBack_ = color;
  if (!headers_.isEmpty())
    emit headerDataChanged(Qt::Horizontal, 0, int(headers_.size()) - 1);
}

// loadingFinished comes only on the change from loading to not loading; a repeated call with the
// same state is silent.
void RowCacheModel::setLoading(bool loading) {
  if (loading_ == loading)
    return;
  loading_ = loading;
  if (!loading)
    emit loadingFinished();
}
