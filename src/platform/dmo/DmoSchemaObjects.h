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
};
using PermissionList = QList<Permission>;

// Database permission rows ({id} 0) or an object's, keeping the privileges in `mask`.
PermissionList readPermissions(const CorePtr &core, const QString &db, qint64 objectId, qint32 mask);
qint32 privilegeOfAction(int action);

// Any object listed by ListObjects.
class DBObject {
public:
  QString Name;
  QString Owner;
  qint32 Type = 0;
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
};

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
  QString QualifiedName() const;
  // The text it was created with (views, procedures, rules, defaults).
  QString Text() const;
  QVariant Property(const QString &name) const override;
  PermissionList ListPermissions(qint32 mask = kPrivAllObject) const;
  void Grant(qint32 privileges, const QString &grantee);
  void Deny(qint32 privileges, const QString &grantee);
  void Revoke(qint32 privileges, const QString &grantee);
protected:
  QVariantMap flags() const;
  QString db_;
  mutable QString text_;
  mutable bool textRead_ = false;
  mutable QVariantMap flags_;
};

class Table : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  QString FileGroup() const;
  bool FakeSystemTable() const;
  qint32 Rows() const;
  Collection<Column> &Columns();
private:
  void readStorage() const;
  mutable bool storageRead_ = false;
  mutable QVariantMap storage_;
  Collection<Column> columns_;
  bool columnsBound_ = false;
};

class View : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
  QList<std::shared_ptr<Column>> ListColumns() const;
  bool QuotedIdentifierStatus() const { return flags().value(QStringLiteral("QuotedIdentifierStatus")).toInt() == 1; }
  bool AnsiNullsStatus() const { return flags().value(QStringLiteral("AnsiNullsStatus")).toInt() == 1; }
  // Replaces the view's text with an ALTER statement.
  void Alter(const QString &text);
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
};

class Rule : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
};

class Default : public SchemaObject {
public:
  using SchemaObject::SchemaObject;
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
