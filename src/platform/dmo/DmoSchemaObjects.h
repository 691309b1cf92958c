#pragma once
// Objects of one database: tables, views, procedures, rules, defaults, data
// types, columns, permissions.

#include "DmoCollection.h"
#include "DmoQueryResults.h"

namespace SQLDMO {

// Library type codes of the objects of a database.
enum ObjectType {
  kTypeUserDefinedDatatype = 1, kTypeSystemTable = 2, kTypeView = 4, kTypeUserTable = 8,
  kTypeStoredProcedure = 16, kTypeDefault = 64, kTypeRule = 128, kTypeTrigger = 256,
  kTypeAllDatabaseUserObjects = 509, kTypeAllDatabaseObjects = 511,
};

// Privilege bits.
enum Privilege {
  kPrivSelect = 1, kPrivInsert = 2, kPrivUpdate = 4, kPrivDelete = 8, kPrivExecute = 16,
  kPrivReferences = 32, kPrivAllObject = 63,
  kPrivCreateTable = 128, kPrivCreateDatabase = 256, kPrivCreateView = 512,
  kPrivCreateProcedure = 1024, kPrivDumpDatabase = 2048, kPrivCreateDefault = 4096,
  kPrivDumpTransaction = 8192, kPrivCreateRule = 16384,
};

// One permission row: a grantee, a privilege, granted or denied.
class Permission {
public:
  QString Grantee;
  bool Granted = true;
  qint32 PrivilegeType = 0;
  QString PrivilegeTypeName;
  QString ObjectOwner;
  QString ObjectName;
  qint32 ObjectType = 0;
  // The columns of a column-level permission; empty for the whole object.
  QStringList PrivilegeColumns;
  QStringList ListPrivilegeColumns() const { return PrivilegeColumns; }
};
using PermissionList = QList<Permission>;

// Database permission rows ({id} 0) or an object's, keeping the privileges in `mask`.
PermissionList readPermissions(const CorePtr &core, const QString &db, qint64 objectId, qint32 mask);
qint32 privilegeOfAction(int action);
// The T-SQL words of one privilege bit ("SELECT", "CREATE TABLE").
QString privilegeName(qint32 bit);
tds::Sql privilegeSql(qint32 bit);
// "SELECT, INSERT": the words of the bits from firstBit to lastBit that are set.
tds::Sql privilegeList(qint32 privileges, qint32 firstBit, qint32 lastBit);
// The library type of a sysobjects xtype ("U" 8, "V" 4, "P" 16, ...).
qint32 typeOfXType(const QString &xtype);

// Any object listed by ListObjects.
class DBObject {
public:
  QString Name;
  QString Owner;
  qint32 Type = 0;
};

// A column's DEFAULT constraint: its name and its text as stored, "" for none.
struct ColumnDefault {
  QString Name;
  QString Text;
};

class Column : public DmoObject {
public:
  Column(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("ID"); }
  QString Datatype() const { return str("Datatype"); }
  QString PhysicalDatatype() const { return str("PhysicalDatatype"); }
  qint32 Length() const { return num("Length"); }
  qint32 NumericPrecision() const;
  qint32 NumericScale() const;
  bool AllowNulls() const { return flag("AllowNulls"); }
  bool Identity() const { return flag("Identity"); }
  bool IsComputed() const { return flag("IsComputed"); }
  bool IsRowGuidCol() const { return flag("IsRowGuidCol"); }
  bool InPrimaryKey() const { return flag("InPrimaryKey"); }
  ColumnDefault DRIDefault() const { return {str("DRIDefaultName"), str("DRIDefaultText")}; }
  // The table the column belongs to (Name, Owner; Type 8), when the column
  // came from a list of bound columns.
  DBObject Parent() const;
};
using ColumnList = QList<std::shared_ptr<Column>>;

// Columns bound to a rule ('R'), a default ('D') or of a user type ('T').
ColumnList readBoundColumns(const CorePtr &core, const QString &db, QChar kind, qint64 id);
// The source text of a module or check, pieces joined; an encrypted text reads
// as the comment the script generator writes in its place.
QString readObjectText(const CorePtr &core, const QString &db, qint64 id);
// User types bound to a rule ('R') or a default ('D').
QList<DBObject> readBoundDatatypes(const CorePtr &core, const QString &db, QChar kind, qint64 id);

// An object's CREATE text, the user's own statement, as the ALTER that
// replaces the object's definition.
tds::Sql alterStatement(const QString &text);

// What tables, views, procedures, rules and defaults share.
class SchemaObject : public DmoObject {
public:
  SchemaObject(CorePtr core, QVariantMap row, QString db)
      : DmoObject(std::move(core), std::move(row)), db_(std::move(db)) {}
  qint32 ID() const { return num("ID"); }
  QDateTime CreateDate() const { return row_.value(QStringLiteral("CreateDate")).toDateTime(); }
  bool SystemObject() const { return flag("SystemObject"); }
  const QString &DatabaseName() const { return db_; }
  // [owner].[name]
  tds::Sql QualifiedName() const;
  // The text it was created with (views, procedures, rules, defaults).
  QString Text() const;
  QVariant Property(const QString &name) const override;
  PermissionList ListPermissions(qint32 mask = kPrivAllObject) const;
  // 0x40000: the objects that depend on this one; 0: those it depends on.
  // Columns from 1: type, name, owner, sequence (1 = direct).
  QueryResultsPtr EnumDependencies(qint32 type = 0) const;
  void Grant(qint32 privileges, const QString &grantee);
  void Deny(qint32 privileges, const QString &grantee);
  void Revoke(qint32 privileges, const QString &grantee);
protected:
  QVariantMap flags() const;
  // Script of this object as one of kind `type` (DmoScriptMembers.cpp).
  QString scriptAs(qint32 type, qint64 scriptType, const QString &scriptFile, qint64 script2Type) const;
  QString db_;
  mutable QString text_;
  mutable bool textRead_ = false;
  mutable QVariantMap flags_;
};

// Where a key, check or index belongs: its table's database, owner and name.
struct TableRef {
  QString db, owner, name;
  tds::Sql qualified() const;
};

// A PRIMARY KEY, UNIQUE or FOREIGN KEY constraint of a table.
class Key : public DmoObject {
public:
  // A new key, to be given to Table::Keys().Add.
  Key() : DmoObject(nullptr, {}) {}
  void SetName(const QString &name) { row_[QStringLiteral("Name")] = name; }
  void SetType(qint32 type) { row_[QStringLiteral("Type")] = type; }
  void SetClustered(bool on) { row_[QStringLiteral("Clustered")] = on ? 1 : 0; }
  void SetFillFactor(qint32 percent) { row_[QStringLiteral("FillFactor")] = percent; }
  void SetFileGroup(const QString &group) { row_[QStringLiteral("FileGroup")] = group; }
  // The table a new foreign key refers to.
  void SetReferencedTable(const QString &owner, const QString &name) {
    row_[QStringLiteral("RefOwner")] = owner;
    row_[QStringLiteral("RefName")] = name;
  }
  QStringList &KeyColumns() { return columns_; }
  QStringList &ReferencedColumns() { return referenced_; }
  // The statement that adds this key to table `t`.
  tds::Sql AddSql(const TableRef &t) const;

  Key(CorePtr core, QVariantMap row, TableRef table, QStringList columns, QStringList referenced)
      : DmoObject(std::move(core), std::move(row)), table_(std::move(table)), columns_(std::move(columns)),
        referenced_(std::move(referenced)) {}
  // 1 primary key, 2 unique, 3 foreign key.
  qint32 Type() const { return num("Type"); }
  bool Clustered() const { return flag("Clustered"); }
  QString FileGroup() const { return str("FileGroup"); }
  qint32 FillFactor() const { return num("FillFactor"); }
  const QStringList &KeyColumns() const { return columns_; }
  // "[owner].[name]" of the referenced table; empty unless a foreign key.
  QString ReferencedTable() const;
  const QStringList &ReferencedColumns() const { return referenced_; }
  bool Checked() const { return !flag("Disabled"); }
  void SetChecked(bool checked);
  bool ExcludeReplication() const { return flag("NotForReplication"); }
private:
  TableRef table_;
  QStringList columns_, referenced_;
};

class Index : public DmoObject {
public:
  // A new index, to be given to Table::Indexes().Add.
  Index() : DmoObject(nullptr, {}) {}
  void SetName(const QString &name) { row_[QStringLiteral("Name")] = name; }
  // The Type bits (unique, clustered, ignore duplicate keys, pad index, no recompute).
  void SetType(qint32 type) { row_[QStringLiteral("Status")] = type; }
  void SetFillFactor(qint32 percent) { row_[QStringLiteral("FillFactor")] = percent; }
  void SetFileGroup(const QString &group) { row_[QStringLiteral("FileGroup")] = group; }
  void SetIndexedColumns(const QStringList &columns) { columns_ = columns; }
  tds::Sql AddSql(const TableRef &t) const;

  Index(CorePtr core, QVariantMap row, TableRef table, QStringList columns)
      : DmoObject(std::move(core), std::move(row)), table_(std::move(table)), columns_(std::move(columns)) {}
  // Bits: 1 ignore duplicate keys, 2 unique, 16 clustered, 32 hypothetical,
  // 256 pad index, 2048 primary key, 4096 unique key, 16777216 no recompute.
  qint32 Type() const;
  qint32 FillFactor() const { return num("FillFactor"); }
  // In KB.
  qint32 SpaceUsed() const { return num("Used") * 8; }
  QString FileGroup() const { return str("FileGroup"); }
  bool NoRecompute() const { return (Type() & 16777216) != 0; }
  NameList ListIndexedColumns() const { return NameList(columns_); }
  // "[a],[b]"
  QString IndexedColumns() const;
private:
  TableRef table_;
  QStringList columns_;
};

class Check : public DmoObject {
public:
  // A new check, to be given to Table::Checks().Add.
  Check() : DmoObject(nullptr, {}) { textRead_ = true; }
  void SetName(const QString &name) { row_[QStringLiteral("Name")] = name; }
  // The condition, as the user writes it.
  void SetText(const QString &text) { text_ = text; textRead_ = true; }
  void SetExcludeReplication(bool on) { row_[QStringLiteral("NotForReplication")] = on ? 1 : 0; }
  tds::Sql AddSql(const TableRef &t) const;

  Check(CorePtr core, QVariantMap row, TableRef table)
      : DmoObject(std::move(core), std::move(row)), table_(std::move(table)) {}
  qint32 ID() const { return num("ID"); }
  QString Text() const;
  bool Checked() const { return !flag("Disabled"); }
  void SetChecked(bool checked);
  bool ExcludeReplication() const { return flag("NotForReplication"); }
private:
  TableRef table_;
  mutable QString text_;
  mutable bool textRead_ = false;
};

class Trigger : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  // A new trigger, to be given to Table::Triggers().Add: its whole CREATE TRIGGER text.
  Trigger() : SchemaObject(nullptr, {}, QString()) { textRead_ = true; }
  void SetText(const QString &text) { text_ = text; textRead_ = true; }
  // Bits: 1 insert, 2 update, 4 delete.
  qint32 Type() const { return (flag("IsInsert") ? 1 : 0) | (flag("IsUpdate") ? 2 : 0) | (flag("IsDelete") ? 4 : 0); }
  bool Enabled() const { return !flag("Disabled"); }
  bool QuotedIdentifierStatus() const { return flags().value(QStringLiteral("QuotedIdentifierStatus")).toInt() == 1; }
  bool AnsiNullsStatus() const { return flags().value(QStringLiteral("AnsiNullsStatus")).toInt() == 1; }
  void Alter(const QString &text);
  // Script members (DmoScriptMembers.cpp): the T-SQL the ScriptType and
  // Script2Type bits ask for, also written to `scriptFile` when one is given.
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class Table : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  QString FileGroup() const;
  bool FakeSystemTable() const;
  qint32 Rows() const;
  Collection<Column> &Columns();
  Collection<Key> &Keys();
  Collection<Index> &Indexes();
  Collection<Check> &Checks();
  Collection<Trigger> &Triggers();
  // The foreign keys of other tables (and of this one) that reference this
  // table, one row each, ordered by table and key. Columns from 1: the
  // holding table "[owner].[name]", the key's name, True, then the holding
  // table's id, owner and name.
  QueryResultsPtr EnumReferencingKeys() const;
  // `newName` scripts the table under another name.
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), const QString &newName = QString(),
                 qint64 script2Type = 0) const;
private:
  void readStorage() const;
  TableRef ref() const { return TableRef{db_, Owner(), Name()}; }
  mutable bool storageRead_ = false;
  mutable QVariantMap storage_;
  Collection<Column> columns_;
  bool columnsBound_ = false;
  Collection<Key> keys_;
  Collection<Index> indexes_;
  Collection<Check> checks_;
  Collection<Trigger> triggers_;
  bool partsBound_ = false;
  void bindParts();
};

class View : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  QList<std::shared_ptr<Column>> ListColumns() const;
  bool QuotedIdentifierStatus() const { return flags().value(QStringLiteral("QuotedIdentifierStatus")).toInt() == 1; }
  bool AnsiNullsStatus() const { return flags().value(QStringLiteral("AnsiNullsStatus")).toInt() == 1; }
  // Replaces the view's text with an ALTER statement.
  void Alter(const QString &text);
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class StoredProcedure : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  // 1 standard, 2 extended.
  qint32 Type() const { return str("XType") == QLatin1String("X") ? 2 : 1; }
  bool Startup() const { return flags().value(QStringLiteral("Startup")).toInt() == 1; }
  bool QuotedIdentifierStatus() const { return flags().value(QStringLiteral("QuotedIdentifierStatus")).toInt() == 1; }
  bool AnsiNullsStatus() const { return flags().value(QStringLiteral("AnsiNullsStatus")).toInt() == 1; }
  // c0 name, c1 type, c2 length, c3 colid, c4 1 for an output parameter.
  QueryResultsPtr EnumParameters() const;
  void Alter(const QString &text);
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class Rule : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  ColumnList ListBoundColumns() const { return readBoundColumns(core_, db_, u'R', ID()); }
  QList<DBObject> ListBoundDatatypes() const { return readBoundDatatypes(core_, db_, u'R', ID()); }
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class Default : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  ColumnList ListBoundColumns() const { return readBoundColumns(core_, db_, u'D', ID()); }
  QList<DBObject> ListBoundDatatypes() const { return readBoundDatatypes(core_, db_, u'D', ID()); }
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class UserDefinedDatatype : public DmoObject {
public:
  UserDefinedDatatype(CorePtr core, QVariantMap row, QString db)
      : DmoObject(std::move(core), std::move(row)), db_(std::move(db)) {}
  QString BaseType() const { return str("BaseType"); }
  qint32 Length() const { return num("Length"); }
  qint32 MaxSize() const { return num("MaxSize"); }
  qint32 NumericPrecision() const { return num("NumericPrecision"); }
  qint32 NumericScale() const { return num("NumericScale"); }
  bool AllowNulls() const { return flag("AllowNulls"); }
  bool IsVariableLength() const { return flag("IsVariableLength"); }
  bool AllowIdentity() const;
  QString Default() const { return str("Default"); }
  QString DefaultOwner() const { return str("DefaultOwner"); }
  QString Rule() const { return str("Rule"); }
  QString RuleOwner() const { return str("RuleOwner"); }
  ColumnList ListBoundColumns() const { return readBoundColumns(core_, db_, u'T', num("ID")); }
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
private:
  QString db_;
};

class SystemDatatype {
public:
  QString Name() const { return name; }
  QString Owner() const { return QString(); }
  QString name;
  bool IsNumeric = false;
  bool AllowLength = false;
  bool AllowNulls = true;
  qint32 MaximumLength = 0;
  qint32 MaximumChar = 0;
  bool IsVariableLength = false;
  bool AllowIdentity = false;
};

// The system types of SQL Server 7, in the server's order.
QList<std::shared_ptr<SystemDatatype>> systemDatatypes();

} // namespace SQLDMO
