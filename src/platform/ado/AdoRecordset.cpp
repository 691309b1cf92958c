#include "AdoRecordset.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>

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
  // The rows are kept on the client: a keyset or dynamic request gets a static cursor.
  const int type = cursorType == adOpenForwardOnly ? adOpenForwardOnly : adOpenStatic;
  attach(connection, source, r.sets, type, adLockReadOnly);
  writer_.reset();
  readOnlyReason_.clear();
  if (lockType != adLockReadOnly && open_ && type != adOpenForwardOnly) {
    writer_ = RowWriter::open(connection, source.text(), &readOnlyReason_);
    if (writer_ && !writer_->bind(set().columns, &readOnlyReason_))
      writer_.reset();
    if (writer_)
      LockType = adLockOptimistic;
  }
}

static Error readOnlyError(const QString &why) {
  return Error(qint32(0x800A0CB3), QStringLiteral("Current Recordset does not support updating. ") + why,
               QStringLiteral("ADODB.Recordset"));
}

void Recordset::SetValue(int index, const QVariant &value) {
  requireOpen();
  if (!writer_)
    throw readOnlyError(readOnlyReason_);
  if (index < 0 || index >= set().columns.size())
    throw Error(qint32(0x800A0CC1), QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."),
                QStringLiteral("ADODB.Fields"));
  if (!writer_->writable(index))
    throw Error(kErrReadOnly, QStringLiteral("Column '") + set().columns[index].name + QStringLiteral("' cannot be changed."),
                QStringLiteral("ADODB.Field"));
  if (editMode_ == adEditNone) {
    if (Bof() || Eof())
      throw noCurrentRecord();
    editRow_ = set().rows[pos_];
    edited_ = QList<bool>(set().columns.size(), false);
    editMode_ = adEditInProgress;
  }
  editRow_[index] = value;
  edited_[index] = true;
}

void Recordset::AddNew() {
  requireOpen();
  if (!writer_)
    throw readOnlyError(readOnlyReason_);
  Update();
  editRow_ = tds::Row(set().columns.size());
  edited_ = QList<bool>(set().columns.size(), false);
  editMode_ = adEditAdd;
}

void Recordset::Update() {
  requireOpen();
  if (editMode_ == adEditNone)
    return;
  if (editMode_ == adEditAdd) {
    const tds::Row row = writer_->insert(editRow_, edited_);
    sets_[setIndex_].rows.append(row);
    pos_ = int(set().rows.size()) - 1;
  } else {
    sets_[setIndex_].rows[pos_] = writer_->update(set().rows[pos_], editRow_, edited_);
  }
  editMode_ = adEditNone;
}

void Recordset::CancelUpdate() {
  editMode_ = adEditNone;
}

void Recordset::Delete() {
  requireOpen();
  if (!writer_)
    throw readOnlyError(readOnlyReason_);
  if (Bof() || Eof())
    throw noCurrentRecord();
  editMode_ = adEditNone;
  writer_->remove(set().rows[pos_]);
  sets_[setIndex_].rows.removeAt(pos_);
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
  int allowed = adBookmark | adMovePrevious | adApproxPosition;
  if (writer_)
    allowed |= adAddNew | adDelete | adUpdate;
  return (option & ~allowed) == 0;
}

void Recordset::MoveFirst() {
  requireOpen();
  // Leaving a row writes it, as the provider does.
  Update();
  if (CursorType == adOpenForwardOnly && pos_ > 0) {
    // A forward-only cursor starts over by running its statement again.
    Requery();
    return;
  }
  pos_ = 0;
}

void Recordset::MoveLast() {
  requireOpen();
  Update();
  requireScrollable();
  pos_ = qMax(0, int(set().rows.size()) - 1);
}

void Recordset::MoveNext() {
  requireOpen();
  Update();
  if (Eof())
    throw noCurrentRecord();
  ++pos_;
}

void Recordset::MovePrevious() {
  requireOpen();
  Update();
  requireScrollable();
  if (Bof())
    throw noCurrentRecord();
  --pos_;
}

void Recordset::Requery() {
  requireOpen();
  editMode_ = adEditNone;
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
  const bool editing = editMode_ != adEditNone;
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
  if (editing)
    f.Value = editRow_.value(index);
  else if (pos_ >= 0 && pos_ < s.rows.size())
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

namespace {

bool xmlName(const QString &name) {
  if (name.isEmpty() || !(name[0].isLetter() || name[0] == QLatin1Char('_')))
    return false;
  for (QChar c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
      return false;
  return !name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

// dt:type and rs:dbtype of a column.
QPair<QString, QString> xmlType(tds::SqlType t) {
  switch (t) {
  case tds::SqlType::Bit: return {QStringLiteral("boolean"), QString()};
  case tds::SqlType::TinyInt: return {QStringLiteral("ui1"), QString()};
  case tds::SqlType::SmallInt: return {QStringLiteral("i2"), QString()};
  case tds::SqlType::Int: return {QStringLiteral("int"), QString()};
  case tds::SqlType::BigInt: return {QStringLiteral("i8"), QString()};
  case tds::SqlType::Real: return {QStringLiteral("r4"), QString()};
  case tds::SqlType::Float: return {QStringLiteral("float"), QString()};
  case tds::SqlType::Money: case tds::SqlType::SmallMoney: return {QStringLiteral("i8"), QStringLiteral("currency")};
  case tds::SqlType::Decimal: case tds::SqlType::Numeric: return {QStringLiteral("number"), QStringLiteral("numeric")};
  case tds::SqlType::DateTime: case tds::SqlType::SmallDateTime: return {QStringLiteral("dateTime"), QStringLiteral("variantdate")};
  case tds::SqlType::Binary: case tds::SqlType::VarBinary: case tds::SqlType::Image: case tds::SqlType::Timestamp:
    return {QStringLiteral("bin.hex"), QString()};
  case tds::SqlType::UniqueIdentifier: return {QStringLiteral("uuid"), QString()};
  case tds::SqlType::Char: case tds::SqlType::VarChar: case tds::SqlType::Text: return {QStringLiteral("string"), QStringLiteral("str")};
  default: return {QStringLiteral("string"), QString()};
  }
}

QString xmlValue(const QVariant &v, tds::SqlType t) {
  switch (v.typeId()) {
  case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex());
  case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case QMetaType::Double:
    if (t == tds::SqlType::Money || t == tds::SqlType::SmallMoney)
      return QString::number(v.toDouble(), 'f', 4);
    return QString::number(v.toDouble(), 'g', 17);
  default: return v.toString();
  }
}

} // namespace

void Recordset::Save(const QString &destination, int persistFormat) {
  requireOpen();
  if (persistFormat != adPersistXML)
    throw Error(qint32(0x800A0BB9), QStringLiteral("Only the XML format can be written here."), QStringLiteral("ADODB.Recordset"));
  if (QFile::exists(destination))
    throw Error(qint32(0x800A0BBC), QStringLiteral("File already exists."), QStringLiteral("ADODB.Recordset"));
  const auto &s = set();
  QSaveFile file(destination);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(qint32(0x800A0BBC), file.errorString(), QStringLiteral("ADODB.Recordset"));
  QXmlStreamWriter x(&file);
  x.setAutoFormatting(true);
  x.writeStartElement(QStringLiteral("xml"));
  x.writeAttribute(QStringLiteral("xmlns:s"), QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"));
  x.writeAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"));
  x.writeAttribute(QStringLiteral("xmlns:rs"), QStringLiteral("urn:schemas-microsoft-com:rowset"));
  x.writeAttribute(QStringLiteral("xmlns:z"), QStringLiteral("#RowsetSchema"));
  x.writeStartElement(QStringLiteral("s:Schema"));
  x.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
  x.writeStartElement(QStringLiteral("s:ElementType"));
  x.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
  x.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
  QStringList attr;
  for (int c = 0; c < s.columns.size(); ++c) {
    const tds::Column &col = s.columns[c];
    attr << (xmlName(col.name) && !attr.contains(col.name) ? col.name : QStringLiteral("c") + QString::number(c));
    x.writeStartElement(QStringLiteral("s:AttributeType"));
    x.writeAttribute(QStringLiteral("name"), attr.last());
    if (attr.last() != col.name)
      x.writeAttribute(QStringLiteral("rs:name"), col.name);
    x.writeAttribute(QStringLiteral("rs:number"), QString::number(c + 1));
    if (col.nullable)
      x.writeAttribute(QStringLiteral("rs:nullable"), QStringLiteral("true"));
    x.writeStartElement(QStringLiteral("s:datatype"));
    const auto [dt, db] = xmlType(col.type);
    x.writeAttribute(QStringLiteral("dt:type"), dt);
    if (!db.isEmpty())
      x.writeAttribute(QStringLiteral("rs:dbtype"), db);
    const Field f = Fields(c);
    x.writeAttribute(QStringLiteral("dt:maxLength"), QString::number(f.DefinedSize));
    if (col.type == tds::SqlType::Decimal || col.type == tds::SqlType::Numeric) {
      x.writeAttribute(QStringLiteral("rs:scale"), QString::number(col.scale));
      x.writeAttribute(QStringLiteral("rs:precision"), QString::number(col.precision));
    }
    x.writeEndElement();
    x.writeEndElement();
  }
  x.writeEmptyElement(QStringLiteral("s:extends"));
  x.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
  x.writeEndElement(); // ElementType
  x.writeEndElement(); // Schema
  x.writeStartElement(QStringLiteral("rs:data"));
  for (const tds::Row &r : s.rows) {
    x.writeEmptyElement(QStringLiteral("z:row"));
    for (int c = 0; c < r.size() && c < attr.size(); ++c)
      if (r[c].isValid())
        x.writeAttribute(attr[c], xmlValue(r[c], s.columns[c].type));
  }
  x.writeEndElement();
  x.writeEndElement();
  x.writeEndDocument();
  if (x.hasError() || !file.commit())
    throw Error(qint32(0x800A0BBC), file.errorString(), QStringLiteral("ADODB.Recordset"));
}

} // namespace ADODB
