#pragma once
// An in-memory copy of a database's catalog: what the script generator
// writes from, and what the documentation and the INSERT export read. Plain
// values only, so that it can be built by hand in tests and kept apart from
// the connection it came from.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace SQLDMO::catalog {

// One GRANT or DENY: privileges as library bits (1 SELECT ... 32 REFERENCES,
// 128 CREATE TABLE ...), on the whole object or on some of its columns.
struct Permission {
  enum Kind { GrantWithGrantOption = 204, Grant = 205, Deny = 206 };
  QString grantee;
  qint32 privileges = 0;
  int kind = Grant;
  QStringList columns;   // empty: the whole object
};

// A name with its owner (a bound rule or default, a referenced table).
struct OwnedName {
  QString owner, name;
  bool isEmpty() const { return name.isEmpty(); }
};

struct Column {
  int id = 0;
  QString name;
  QString type;          // as declared: a system type, sysname or a user type
  QString baseType;      // the system type it is stored as
  int length = 0;        // bytes, as the catalog keeps it
  int precision = 0, scale = 0;
  bool nullable = true;
  bool identity = false;
  QString seed, increment;
  bool identityNotForReplication = false;
  bool rowGuidCol = false;
  bool computed = false;
  QString computedText;  // as kept by the server
  bool output = false;   // an OUTPUT parameter of a procedure
  OwnedName boundDefault, boundRule;  // sp_bindefault / sp_bindrule objects
  bool isUserType() const { return type.compare(baseType, Qt::CaseInsensitive) != 0; }
};

// PRIMARY KEY (1), UNIQUE (2) or FOREIGN KEY (3) constraint.
struct Key {
  enum Type { PrimaryKey = 1, Unique = 2, Foreign = 3 };
  qint64 id = 0;
  QString name;
  int type = PrimaryKey;
  bool clustered = false;
  int fillFactor = 0;
  QString fileGroup;
  QStringList columns;
  OwnedName referenced;
  QStringList referencedColumns;
  bool disabled = false, notTrusted = false, notForReplication = false;
};

struct Check {
  qint64 id = 0;
  QString name;
  QString text;          // with its parentheses, as kept by the server
  bool disabled = false, notTrusted = false, notForReplication = false;
};

struct DefaultConstraint {
  qint64 id = 0;
  QString name;
  QString column;
  QString text;
};

struct Index {
  int indid = 0;
  QString name;
  qint32 status = 0;     // sysindexes bits: 1 ignore dup key, 2 unique, 16 clustered, 32 hypothetical,
                         // 64 statistics, 256 pad index, 2048 primary key, 4096 unique key,
                         // 16777216 no recompute, 8388608 automatic statistics
  int fillFactor = 0;
  QString fileGroup;
  QStringList columns;
  bool clustered() const { return (status & 16) != 0; }
  // An index of its own, not the one behind a key or statistics.
  bool isPlainIndex() const { return !(status & (32 | 64 | 2048 | 4096 | 8388608)); }
};

// A view, procedure, trigger, rule or default: an object kept as its text.
struct Module {
  qint64 id = 0;
  QString name, owner;
  QDateTime created;
  bool system = false;
  // The CREATE text, one entry per procedure number (1, 2, ... for a
  // numbered group); empty when encrypted.
  QStringList texts;
  bool encrypted = false;
  bool quotedIdentifier = false, ansiNulls = false;
  QString text() const { return texts.join(QString()); }
};

struct Trigger : Module {
  qint32 type = 0;       // 1 insert, 2 update, 4 delete
  bool disabled = false;
};

struct Table {
  qint64 id = 0;
  QString name, owner;
  QDateTime created;
  bool system = false;
  QString fileGroup, textFileGroup;
  QList<Column> columns;
  QList<Key> keys;             // primary key and unique keys first, then foreign keys, by name
  QList<Check> checks;
  QList<DefaultConstraint> defaults;
  QList<Index> indexes;        // plain indexes and those behind keys, by indid
  QList<Trigger> triggers;
  QList<Permission> permissions;
  const Column *column(const QString &name) const;
};

struct View : Module {
  QList<Column> columns;
  QList<Permission> permissions;
};

struct Procedure : Module {
  bool extended = false;       // the text is the library path
  bool startup = false;
  QList<Column> parameters;
  QList<Permission> permissions;
};

struct UserType {
  QString name, owner;
  QString baseType;
  int length = 0, precision = 0, scale = 0;
  bool nullable = true;
  OwnedName boundDefault, boundRule;
};

struct User {
  qint32 uid = 0;
  QString name, login;
  QStringList roles;
  QList<Permission> databasePermissions;
};

struct Role {
  qint32 uid = 0;
  QString name;
  bool appRole = false, fixed = false;
  QStringList members;
  QList<Permission> databasePermissions;
};

struct DatabaseFile {
  int fileId = 0;
  QString name, physicalName, fileGroup;  // fileGroup empty for a log file
  qint64 pages = 0, maxPages = -1, growth = 0;  // 8 KB pages; maxPages -1 unlimited
  bool percentGrowth = false;                   // growth is then a percentage
  bool log = false;
};

struct FileGroup {
  QString name;
  bool readOnly = false, isDefault = false;
};

struct Login {
  enum Type { NTUser = 0, NTGroup = 1, Standard = 2 };
  QString name;
  int type = Standard;
  QByteArray sid;
  QString database, language;
  bool denied = false;
  QStringList serverRoles;
};

// Parts of a database that are read together.
enum Section {
  kObjects = 1,       // tables, views, procedures, rules, defaults
  kPrincipals = 2,    // users, roles, statement permissions
  kStorage = 4,       // files, filegroups, options
  kTypes = 8,         // user types
  kSchema = kObjects | kTypes,
  kAllSections = 15,
};

struct DatabaseModel {
  QString name;
  int sections = 0;   // the Section bits read so far
  QList<Table> tables;
  QList<View> views;
  QList<Procedure> procedures;
  QList<Module> rules, defaults;
  QList<UserType> userTypes;
  QList<User> users;
  QList<Role> roles;
  QList<Permission> publicPermissions;  // statement permissions granted to public
  QList<DatabaseFile> files;
  QList<FileGroup> fileGroups;
  // sp_dboption name -> value ("autoclose" -> true ...).
  QList<QPair<QString, bool>> options;

  // Look-ups by owner and name, without regard to case; an empty owner takes
  // the dbo-owned object, else the first one of that name. Null when missing.
  const Table *table(const QString &owner, const QString &name) const;
  const View *view(const QString &owner, const QString &name) const;
  const Procedure *procedure(const QString &owner, const QString &name) const;
  const Module *rule(const QString &owner, const QString &name) const;
  const Module *defaultObject(const QString &owner, const QString &name) const;
  const UserType *userType(const QString &name) const;
  const User *user(const QString &name) const;
  const Role *role(const QString &name) const;
  // A trigger and the table it belongs to.
  const Trigger *trigger(const QString &owner, const QString &name, const Table **table = nullptr) const;
  // Builds the look-up tables; call after filling the lists.
  void index();

private:
  QHash<QString, int> tableAt_, viewAt_, procAt_, ruleAt_, defaultAt_, typeAt_, userAt_, roleAt_;
  QHash<QString, QPair<int, int>> triggerAt_;
};

} // namespace SQLDMO::catalog
