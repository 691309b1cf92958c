#include "AdoRecordset.h"

#include <QDateTime>

namespace ADODB {

static Error closedError() {
  return Error(qint32(0x800A0E78), QStringLiteral("Operation is not allowed when the object is closed."),
               QStringLiteral("ADODB.Recordset"));
}

static Error noCurrentRecord() {
  return Error(qint32(0x800A0BCD),
               QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record."),
               QStringLiteral("ADODB.Recordset"));
}

static Error notSupported() {
  return Error(qint32(0x800A0CB3), QStringLiteral("Current Recordset does not support this operation."),
               QStringLiteral("ADODB.Recordset"));
}

int Field::ActualSize() const {
  if (!Value.isValid())
    return 0;
  if (Value.typeId() == QMetaType::QByteArray)
    return int(Value.toByteArray().size());
  return int(Value.toString().size());
}

void Recordset::attach(ConnectionPtr connection, const tds::Sql &source, QList<tds::ResultSet> sets, int cursorType, int lockType) {
  conn_ = std::move(connection);
  source_ = source;
  sets_ = std::move(sets);
  setIndex_ = 0;
  pos_ = 0;
  CursorType = cursorType;
  LockType = lockType;
  // A statement without rows leaves the recordset closed, as the provider does.
  open_ = !sets_.isEmpty();
}

void Recordset::Open(const tds::Sql &source, const ConnectionPtr &connection, int cursorType, int lockType, int /*options*/) {
  if (!connection || connection->State() != adStateOpen)
    throw closedError();
  const tds::BatchResult r = connection->run(source);
  // Only read-only cursors exist here: a keyset or dynamic request gets a static one.
  const int type = cursorType == adOpenForwardOnly ? adOpenForwardOnly : adOpenStatic;
  attach(connection, source, r.sets, type, adLockReadOnly);
  (void)lockType;
}

void Recordset::Close() {
  requireOpen();
  open_ = false;
  sets_.clear();
}

void Recordset::requireOpen() const {
  if (!open_)
    throw closedError();
}

void Recordset::requireScrollable() const {
  if (CursorType == adOpenForwardOnly)
    throw notSupported();
}

bool Recordset::Bof() const {
  requireOpen();
  return set().rows.isEmpty() || pos_ < 0;
}

bool Recordset::Eof() const {
  requireOpen();
  return set().rows.isEmpty() || pos_ >= set().rows.size();
}

int Recordset::RecordCount() const {
  requireOpen();
  return CursorType == adOpenForwardOnly ? -1 : int(set().rows.size());
}

int Recordset::AbsolutePosition() const {
  requireOpen();
  if (CursorType == adOpenForwardOnly || pos_ < 0 || pos_ >= set().rows.size())
    return -1;
  return pos_ + 1;
}

void Recordset::SetAbsolutePosition(int position) {
  requireOpen();
  requireScrollable();
  if (position < 1 || position > set().rows.size())
    throw Error(qint32(0x800A0BB9), QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another."),
                QStringLiteral("ADODB.Recordset"));
  pos_ = position - 1;
}

QVariant Recordset::Bookmark() const {
  requireOpen();
  requireScrollable();
  if (Bof() || Eof())
    throw noCurrentRecord();
  return QVariant(pos_ + 1);
}

void Recordset::SetBookmark(const QVariant &bookmark) {
  SetAbsolutePosition(bookmark.toInt());
}

bool Recordset::Supports(int option) const {
  if (CursorType == adOpenForwardOnly)
    return false;
  return (option & ~(adBookmark | adMovePrevious | adApproxPosition)) == 0;
}

void Recordset::MoveFirst() {
  requireOpen();
  if (CursorType == adOpenForwardOnly && pos_ > 0) {
    // A forward-only cursor starts over by running its statement again.
    Requery();
    return;
  }
  pos_ = 0;
}

void Recordset::MoveLast() {
  requireOpen();
  requireScrollable();
  pos_ = qMax(0, int(set().rows.size()) - 1);
}

void Recordset::MoveNext() {
  requireOpen();
  if (Eof())
    throw noCurrentRecord();
  ++pos_;
}

void Recordset::MovePrevious() {
  requireOpen();
  requireScrollable();
  if (Bof())
    throw noCurrentRecord();
  --pos_;
}

void Recordset::Requery() {
  requireOpen();
  const tds::BatchResult r = conn_->run(source_);
  attach(conn_, source_, r.sets, CursorType, LockType);
}

RecordsetPtr Recordset::NextRecordset() {
  requireOpen();
  if (setIndex_ + 1 >= sets_.size())
    return nullptr;
  auto next = std::make_shared<Recordset>();
  next->attach(conn_, source_, sets_.mid(setIndex_ + 1), CursorType, LockType);
  return next;
}

int Recordset::FieldCount() const {
  requireOpen();
  return int(set().columns.size());
}

Field Recordset::Fields(int index) const {
  requireOpen();
  const auto &s = set();
  if (index < 0 || index >= s.columns.size())
    throw Error(qint32(0x800A0CC1), QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."),
                QStringLiteral("ADODB.Fields"));
  const tds::Column &c = s.columns[index];
  Field f;
  f.Name = c.name;
  f.Type = tds::adoTypeCode(c.type);
  f.DefinedSize = c.maxLength;
  if (c.type == tds::SqlType::NChar || c.type == tds::SqlType::NVarChar)
    f.DefinedSize = c.maxLength / 2;
  if (c.type == tds::SqlType::Text || c.type == tds::SqlType::NText || c.type == tds::SqlType::Image)
    f.DefinedSize = 2147483647;
  f.Precision = c.precision;
  f.NumericScale = c.scale;
  f.Attributes = c.nullable ? (adFldIsNullable | adFldMayBeNull) : 0;
  if (f.Type == 201 || f.Type == 203 || f.Type == 205)
    f.Attributes |= adFldLong;
  if (pos_ >= 0 && pos_ < s.rows.size())
    f.Value = s.rows[pos_][index];
  return f;
}

Field Recordset::Fields(const QString &name) const {
  requireOpen();
  const auto &s = set();
  for (int i = 0; i < s.columns.size(); ++i)
    if (s.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
      return Fields(i);
  return Fields(-1);
}

static QString fieldText(const QVariant &v, tds::SqlType t) {
  switch (v.typeId()) {
  case QMetaType::QByteArray:
    return QString::fromLatin1(v.toByteArray().toHex().toUpper());
  case QMetaType::QDateTime:
    return v.toDateTime().toString(t == tds::SqlType::SmallDateTime ? QStringLiteral("dd/MM/yyyy HH:mm")
                                                                     : QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  case QMetaType::Bool:
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case QMetaType::Double:
    return QString::number(v.toDouble(), 'g', 15);
  default:
    return v.toString();
  }
}

QString Recordset::GetString(int /*format*/, int numRows, const QString &columnDelimiter,
                             const QString &rowDelimiter, const QString &nullExpr) {
  requireOpen();
  if (Eof())
    throw noCurrentRecord();
  const auto &s = set();
  QString out;
  int done = 0;
  while (pos_ < s.rows.size() && (numRows <= 0 || done < numRows)) {
    const tds::Row &r = s.rows[pos_];
    for (int c = 0; c < r.size(); ++c) {
      if (c)
        out += columnDelimiter;
      out += r[c].isValid() ? fieldText(r[c], s.columns[c].type) : nullExpr;
    }
    out += rowDelimiter;
    ++pos_;
    ++done;
  }
  return out;
}

} // namespace ADODB
