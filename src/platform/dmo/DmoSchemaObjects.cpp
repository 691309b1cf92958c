/*
 * Builds database objects and lists from the rows of named queries run through the core, and turns
 * calls such as Grant, Revoke and Alter into T-SQL run in the object's database. An action code in
 * a permission row becomes one privilege bit, and privilegeSql turns that bit into the words of a
 * statement. Text, flags and table storage are fetched on first use and kept in the object, each
 * with its own mark for "already read". Alter clears the text and flags, so the next read fetches
 * the new definition.
 */
#include "DmoSchemaObjects.h"
#include "DmoScriptGenerator.h"
#include "SqlQuote.h"

#include <QRegularExpression>

namespace SQLDMO {

// An unknown code gives 0, which matches no mask, so readPermissions drops the row.
qint32 privilegeOfAction(int action) {
  switch (action) {
  case 193: return kPrivSelect;
  case 195: return kPrivInsert;
  case 197: return kPrivUpdate;
  case 196: return kPrivDelete;
  case 224: return kPrivExecute;
  case 26: return kPrivReferences;
  case 198: return kPrivCreateTable;
  case 203: return kPrivCreateDatabase;
  case 207: return kPrivCreateView;
  case 222: return kPrivCreateProcedure;
  case 228: return kPrivDumpDatabase;
  case 233: return kPrivCreateDefault;
  case 235: return kPrivDumpTransaction;
  case 236: return kPrivCreateRule;
  default: return 0;
  }
}

// A privilege as GRANT, DENY and REVOKE write it; the empty text for none.
tds::Sql privilegeSql(qint32 bit) {
  // Takes exactly one bit. A combination such as 3 matches no case and gives the empty text;
  // privilegeList is the way to spell out several.
  switch (bit) {
  case kPrivSelect: return "SELECT"_sql;
  case kPrivInsert: return "INSERT"_sql;
  case kPrivUpdate: return "UPDATE"_sql;
  case kPrivDelete: return "DELETE"_sql;
  case kPrivExecute: return "EXECUTE"_sql;
  case kPrivReferences: return "REFERENCES"_sql;
  case kPrivCreateTable: return "CREATE TABLE"_sql;
  case kPrivCreateDatabase: return "CREATE DATABASE"_sql;
  case kPrivCreateView: return "CREATE VIEW"_sql;
  case kPrivCreateProcedure: return "CREATE PROCEDURE"_sql;
  case kPrivDumpDatabase: return "BACKUP DATABASE"_sql;
  case kPrivCreateDefault: return "CREATE DEFAULT"_sql;
  case kPrivDumpTransaction: return "BACKUP LOG"_sql;
  case kPrivCreateRule: return "CREATE RULE"_sql;
  default: return tds::Sql();
  }
}

QString privilegeName(qint32 bit) {
  return privilegeSql(bit).text();
}

// The match is exact and case-sensitive, so padded codes must be trimmed first, as the callers
// here do. "P" and "X" both give 16; StoredProcedure::Type tells them apart. An unlisted code
// gives 0.
qint32 typeOfXType(const QString &x) {
  if (x == QLatin1String("U")) return kTypeUserTable;
  if (x == QLatin1String("S")) return kTypeSystemTable;
  if (x == QLatin1String("V")) return kTypeView;
  if (x == QLatin1String("P") || x == QLatin1String("X")) return kTypeStoredProcedure;
  if (x == QLatin1String("D")) return kTypeDefault;
  if (x == QLatin1String("R")) return kTypeRule;
  if (x == QLatin1String("TR")) return kTypeTrigger;
  return 0;
}

PermissionList readPermissions(const CorePtr &core, const QString &db, qint64 objectId, qint32 mask) {
  PermissionList out;
  for (const QVariantMap &r : core->rows(QStringLiteral("permissions"), {{QStringLiteral("db"), db}, {QStringLiteral("id"), objectId}})) {
    const qint32 bit = privilegeOfAction(r.value(QStringLiteral("Action")).toInt());
    // With the mask 63 a SELECT row (1) stays and a CREATE TABLE row (128) is skipped.
    if (!(bit & mask))
      continue;
    Permission p;
    p.Grantee = r.value(QStringLiteral("Grantee")).toString().trimmed();
    // Only 206 reads as not granted; every other value counts as granted.
    p.Granted = r.value(QStringLiteral("ProtectType")).toInt() != 206;
    p.PrivilegeType = bit;
    p.PrivilegeTypeName = privilegeName(bit);
    p.ObjectName = r.value(QStringLiteral("ObjectName")).toString().trimmed();
    p.ObjectOwner = r.value(QStringLiteral("ObjectOwner")).toString().trimmed();
    p.ObjectType = typeOfXType(r.value(QStringLiteral("XType")).toString().trimmed());
    out.append(p);
  }
  return out;
}

DBObject Column::Parent() const {
  DBObject o;
  o.Name = str("ParentName");
  o.Owner = str("ParentOwner");
  // Type 0 with empty names means that the row carried no parent, as for a column that was not
  // read from a list of bound columns.
  o.Type = o.Name.isEmpty() ? 0 : kTypeUserTable;
  return o;
}

ColumnList readBoundColumns(const CorePtr &core, const QString &db, QChar kind, qint64 id) {
  ColumnList out;
  for (const QVariantMap &r : core->rows(QStringLiteral("bound_columns"),
                                         {{QStringLiteral("db"), db}, {QStringLiteral("kind"), QString(kind)}, {QStringLiteral("id"), id}}))
    out.append(std::make_shared<Column>(core, r));
  return out;
}

QList<DBObject> readBoundDatatypes(const CorePtr &core, const QString &db, QChar kind, qint64 id) {
  QList<DBObject> out;
  for (const QVariantMap &r : core->rows(QStringLiteral("bound_types"),
                                         {{QStringLiteral("db"), db}, {QStringLiteral("kind"), QString(kind)}, {QStringLiteral("id"), id}})) {
    DBObject o;
    o.Name = r.value(QStringLiteral("Name")).toString().trimmed();
    o.Owner = r.value(QStringLiteral("Owner")).toString().trimmed();
    o.Type = kTypeUserDefinedDatatype;
    out.append(o);
  }
  return out;
}

// Goes by PhysicalDatatype, not Datatype. Any type other than decimal or numeric gives 0, even if
// the row holds a precision; NumericScale follows the same rule.
qint32 Column::NumericPrecision() const {
  const QString t = PhysicalDatatype().toLower();
  return (t == QLatin1String("decimal") || t == QLatin1String("numeric")) ? num("NumericPrecision") : 0;
}

qint32 Column::NumericScale() const {
  const QString t = PhysicalDatatype().toLower();
  return (t == QLatin1String("decimal") || t == QLatin1String("numeric")) ? num("NumericScale") : 0;
}

tds::Sql SchemaObject::QualifiedName() const {
  return tds::quoteOwnerName(Owner(), Name());
}

// Pieces are joined with nothing between them, as a long text can be split in the middle of a
// word, so the rows must arrive in order. One encrypted row discards what was gathered and returns
// the placeholder comment. No rows give an empty text.
QString readObjectText(const CorePtr &core, const QString &db, qint64 id) {
  QString t;
  for (const QVariantMap &r : core->rows(QStringLiteral("object_text"), {{QStringLiteral("db"), db}, {QStringLiteral("id"), id}})) {
    if (r.value(QStringLiteral("Encrypted")).toBool())
      return ScriptGenerator::encryptedComment();
    t += r.value(QStringLiteral("Text")).toString();
  }
  return t;
}

QString SchemaObject::Text() const {
  // A separate mark is used because an empty text is a valid result and would otherwise be queried
  // again on each call. It is set after the read, so a read that throws is tried again next time.
  // A new Trigger sets it at once, since it has no core to read from.
  if (!textRead_) {
    text_ = readObjectText(core_, db_, ID());
    textRead_ = true;
  }
  return text_;
}

// "Text" goes through Text(), which may run a query. Other names are found by scanning the row,
// because the map's own lookup is case-sensitive. An unknown name gives an invalid QVariant.
QVariant SchemaObject::Property(const QString &name) const {
  if (name.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
    return Text();
  for (auto it = row_.begin(); it != row_.end(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0)
      return it.value();
  return QVariant();
}

QVariantMap SchemaObject::flags() const {
  if (flags_.isEmpty()) {
    const auto rows = core_->rowsIn(db_, QStringLiteral("object_flags"), {{QStringLiteral("id"), ID()}});
    // An empty map means "not read yet", so an object without a flags row gets a dummy entry.
    // Without it every call would query again. Callers looking up a real flag then find nothing
    // and read 0.
    flags_ = rows.isEmpty() ? QVariantMap{{QStringLiteral("none"), 0}} : rows.first();
  }
  return flags_;
}

QueryResultsPtr SchemaObject::EnumDependencies(qint32 type) const {
  // Only this bit of the argument is looked at; it picks the direction, and the other bits have no
  // effect on the result.
  const bool children = (type & 0x40000) != 0;
  tds::ResultSet set;
  const auto col = resultColumn;
  set.columns = {col("oType", tds::SqlType::Int), col("oObjName", tds::SqlType::NVarChar),
                 col("oOwner", tds::SqlType::NVarChar), col("oSequence", tds::SqlType::SmallInt)};
  // The values must follow the order of the columns declared above. The sequence is the constant 1
  // for every row.
  for (const QVariantMap &r : core_->rows(QStringLiteral("dependencies"), {{QStringLiteral("db"), db_},
                                                                          {QStringLiteral("id"), ID()},
                                                                          {QStringLiteral("children"), children ? 1 : 0}}))
    set.rows.append({typeOfXType(r.value(QStringLiteral("XType")).toString().trimmed()),
                     r.value(QStringLiteral("Name")).toString().trimmed(),
                     r.value(QStringLiteral("Owner")).toString().trimmed(), 1});
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

PermissionList SchemaObject::ListPermissions(qint32 mask) const {
  return readPermissions(core_, db_, ID(), mask);
}

// Walks the range by doubling the bit: privileges 5 over 1 to 32 give "SELECT, UPDATE". firstBit
// must be a single set bit, and the range should span only bits that privilegeSql knows. Bits
// outside it are ignored, and if none is left the call throws, so no statement with an empty list
// is built.
tds::Sql privilegeList(qint32 privileges, qint32 firstBit, qint32 lastBit) {
  QList<tds::Sql> names;
  for (qint32 bit = firstBit; bit <= lastBit; bit <<= 1)
    if (privileges & bit)
      names << privilegeSql(bit);
  if (names.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("No privilege given"));
  return tds::Sql::join(names, ", "_sql);
}

// Limits Grant, Deny and Revoke to the object privileges, 1 to 32. A database privilege alone,
// such as 128, throws before anything is run.
static tds::Sql privilegeList(qint32 privileges) { return privilegeList(privileges, kPrivSelect, kPrivReferences); }

// Runs in the object's own database, because the name holds only owner and object, and the grantee
// is looked up there too.
void SchemaObject::Grant(qint32 privileges, const QString &grantee) {
  core_->runIn(db_, "GRANT "_sql + privilegeList(privileges) + " ON "_sql + QualifiedName() + " TO "_sql + tds::quoteName(grantee));
}

void SchemaObject::Deny(qint32 privileges, const QString &grantee) {
  core_->runIn(db_, "DENY "_sql + privilegeList(privileges) + " ON "_sql + QualifiedName() + " TO "_sql + tds::quoteName(grantee));
}

void SchemaObject::Revoke(qint32 privileges, const QString &grantee) {
  core_->runIn(db_, "REVOKE "_sql + privilegeList(privileges) + " ON "_sql + QualifiedName() + " FROM "_sql + tds::quoteName(grantee));
}

// Leaves storage_ empty when the table has no storage, which FakeSystemTable relies on.
// storageRead_ therefore records that the answer is known, even when it is empty.
void Table::readStorage() const {
  if (storageRead_)
    return;
  // Read with the table's own row when its collection brought it.
  if (row_.contains(QStringLiteral("HasStorage"))) {
    // When this is false storage_ stays empty and no query is run.
    if (flag("HasStorage"))
      storage_ = {{QStringLiteral("Rows"), row_.value(QStringLiteral("Rows"))},
                  {QStringLiteral("FileGroup"), row_.value(QStringLiteral("FileGroup"))}};
    storageRead_ = true;
    return;
  }
  const auto rows = core_->rows(QStringLiteral("table_storage"), {{QStringLiteral("db"), db_}, {QStringLiteral("id"), ID()}});
  storage_ = rows.isEmpty() ? QVariantMap() : rows.first();
  storageRead_ = true;
}

QString Table::FileGroup() const {
  readStorage();
  return storage_.value(QStringLiteral("FileGroup")).toString().trimmed();
}

bool Table::FakeSystemTable() const {
  readStorage();
  return SystemObject() && storage_.isEmpty();
}

// This is the figure from the storage row, kept after the first read, not a fresh count of the
// table.
qint32 Table::Rows() const {
  readStorage();
  return storage_.value(QStringLiteral("Rows")).toInt();
}

// Serves tables, views and procedures alike; a procedure's parameters also come back as Column
// objects.
static QList<std::shared_ptr<Column>> readColumns(const CorePtr &core, const QString &db, qint64 id) {
  QList<std::shared_ptr<Column>> out;
  for (const QVariantMap &r :
       core->rowsIn(db, QStringLiteral("object_columns"), {{QStringLiteral("db"), db}, {QStringLiteral("id"), id}}))
    out.append(std::make_shared<Column>(core, r));
  return out;
}

Collection<Column> &Table::Columns() {
  if (!columnsBound_) {
    // The loader captures copies of the core, database and id rather than the table itself, so it
    // stays valid if the table object is copied or destroyed. columnsBound_ makes later calls
    // return the same collection.
    CorePtr core = core_;
    const QString db = db_;
    const qint64 id = ID();
    columns_ = Collection<Column>([core, db, id] { return readColumns(core, db, id); });
    columnsBound_ = true;
  }
  return columns_;
}

QList<std::shared_ptr<Column>> View::ListColumns() const {
  return readColumns(core_, db_, ID());
}

// The editor holds the object's CREATE text, the user's own statement; the
// server wants ALTER.
// Where the statement's first word starts: after blanks and comments (a
// "create" inside a leading comment is not the verb).
static qsizetype firstWordAt(const QString &text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    if (text.at(i).isSpace()) {
      ++i;
    } else if (text.mid(i, 2) == QLatin1String("--")) {
      const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
      // A line comment that ends the text without a newline moves to the end, so no word is found.
      i = end < 0 ? n : end + 1;
    } else if (text.mid(i, 2) == QLatin1String("/*")) {
      int depth = 0; // block comments nest
      while (i < n) {
        if (text.mid(i, 2) == QLatin1String("/*")) {
          ++depth;
          i += 2;
        } else if (text.mid(i, 2) == QLatin1String("*/")) {
          i += 2;
          if (--depth == 0)
            break;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  return i;
}

tds::Sql alterStatement(const QString &text) {
  const qsizetype at = firstWordAt(text);
  // The character after the six letters must not continue the word, so "CREATED" and "CREATE_x"
  // are not taken for the verb.
  const bool create = text.mid(at, 6).compare(QLatin1String("CREATE"), Qt::CaseInsensitive) == 0 &&
                      (at + 6 >= text.size() || !(text.at(at + 6).isLetterOrNumber() || text.at(at + 6) == QLatin1Char('_')));
  if (!create)
    return tds::Sql::fromUserBatch(text);
  QString out = text;
  out.replace(at, 6, QStringLiteral("ALTER"));
  return tds::Sql::fromUserBatch(out);
}

void View::Alter(const QString &text) {
  core_->runIn(db_, alterStatement(text));
  // Reached only if the server accepted the statement; after a failure the kept text and flags
  // still describe the old definition. The flags go too, since SQL Server stores the
  // quoted-identifier and ANSI-nulls settings anew with an ALTER.
  textRead_ = false;
  flags_.clear();
}

void StoredProcedure::Alter(const QString &text) {
  core_->runIn(db_, alterStatement(text));
  textRead_ = false;
  flags_.clear();
}

QueryResultsPtr StoredProcedure::EnumParameters() const {
  tds::ResultSet set;
  const auto col = resultColumn;
  set.columns = {col("name", tds::SqlType::NVarChar), col("type", tds::SqlType::NVarChar),
                 col("length", tds::SqlType::Int), col("colid", tds::SqlType::SmallInt),
                 col("output", tds::SqlType::Int)};
  // IsOutput has no accessor on Column, so it is read by name. Through the getters of QueryResults
  // the name is column 1 and the output mark column 5.
  for (const auto &c : readColumns(core_, db_, ID()))
    set.rows.append({c->Name(), c->Datatype(), c->Length(), c->ID(), c->Property(QStringLiteral("IsOutput")).toInt()});
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

// SQL Server allows an identity on decimal and numeric only without decimals: a base of
// decimal(10,0) passes, decimal(10,2) does not. The base type is compared in lower case.
bool UserDefinedDatatype::AllowIdentity() const {
  static const QStringList ok = {QStringLiteral("int"), QStringLiteral("smallint"), QStringLiteral("tinyint"),
                                 QStringLiteral("decimal"), QStringLiteral("numeric")};
  return ok.contains(BaseType().toLower()) && (BaseType().toLower() != QLatin1String("decimal") || NumericScale() == 0)
         && (BaseType().toLower() != QLatin1String("numeric") || NumericScale() == 0);
}

QList<std::shared_ptr<SystemDatatype>> systemDatatypes() {
  // The table below is filled by position, so a field added or moved here changes the meaning of
  // every row. maxLen counts bytes and maxChar characters: nchar has 8000 and 4000, at two bytes
  // each. maxChar is 0 for types without a character limit.
  struct T { const char *name; bool numeric, length, nulls; int maxLen, maxChar; bool var, identity; };
  static const T types[] = {
      {"binary", false, true, true, 8000, 0, false, false},
      {"bit", false, false, false, 1, 0, false, false},
      {"char", false, true, true, 8000, 8000, false, false},
      {"datetime", false, false, true, 8, 0, false, false},
      {"decimal", true, false, true, 17, 0, false, true},
      {"float", false, false, true, 8, 0, false, false},
      {"image", false, false, true, 16, 0, true, false},
      {"int", false, false, true, 4, 0, false, true},
      {"money", false, false, true, 8, 0, false, false},
      {"nchar", false, true, true, 8000, 4000, false, false},
      {"ntext", false, false, true, 16, 0, true, false},
      {"numeric", true, false, true, 17, 0, false, true},
      {"nvarchar", false, true, true, 8000, 4000, true, false},
      {"real", false, false, true, 4, 0, false, false},
      {"smalldatetime", false, false, true, 4, 0, false, false},
      {"smallint", false, false, true, 2, 0, false, true},
      {"smallmoney", false, false, true, 4, 0, false, false},
      {"sysname", false, false, false, 256, 128, true, false},
      {"text", false, false, true, 16, 0, true, false},
      {"timestamp", false, false, false, 8, 0, false, false},
      {"tinyint", false, false, true, 1, 0, false, true},
      {"uniqueidentifier", false, false, true, 16, 0, false, false},
      {"varbinary", false, true, true, 8000, 0, true, false},
      {"varchar", false, true, true, 8000, 8000, true, false},
  };
  QList<std::shared_ptr<SystemDatatype>> out;
  for (const T &t : types) {
    // Each call makes new objects, so a caller that changes one of these public fields does not
    // affect other callers. AllowIdentity is true for decimal as a type; the scale is checked only
    // in UserDefinedDatatype.
    auto d = std::make_shared<SystemDatatype>();
    d->name = QLatin1String(t.name);
    d->IsNumeric = t.numeric;
    d->AllowLength = t.length;
    d->AllowNulls = t.nulls;
    d->MaximumLength = t.maxLen;
    d->MaximumChar = t.maxChar;
    d->IsVariableLength = t.var;
    d->AllowIdentity = t.identity;
    out.append(d);
  }
  return out;
}

} // namespace SQLDMO
