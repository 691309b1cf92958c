#pragma once
// Logins, server roles, database users and roles, backup devices.

#include "DmoSchemaObjects.h"

namespace SQLDMO {

class User : public DmoObject {
public:
  User(CorePtr core, QVariantMap row, QString db)
      : DmoObject(std::move(core), std::move(row)), db_(std::move(db)) {}
  // A new user, to be given to Database::Users().Add: the login's user there,
  // named after the login unless a name is given.
  static std::shared_ptr<User> New(const QString &login, const QString &name = QString());
  qint32 ID() const { return num("ID"); }
  QString Login() const { return str("Login"); }
  // The roles this user belongs to.
  NameList ListMembers() const;
  bool IsMember(const QString &role) const;
  PermissionList ListDatabasePermissions(qint32 mask) const;
  QList<DBObject> ListOwnedObjects(qint32 typeMask, int sort = 0) const;
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
private:
  QString db_;
};

class DatabaseRole : public DmoObject {
public:
  DatabaseRole(CorePtr core, QVariantMap row, QString db)
      : DmoObject(std::move(core), std::move(row)), db_(std::move(db)) {}
  // A new standard or application role, to be given to Database::DatabaseRoles().Add.
  static std::shared_ptr<DatabaseRole> New(const QString &name, bool appRole, const QString &password = QString());
  // The password a new application role is created with (kept only until then).
  QString Password() const { return password_; }
  qint32 ID() const { return num("ID"); }
  bool IsFixedRole() const { return flag("IsFixedRole"); }
  bool AppRole() const { return flag("AppRole"); }
  // c0 = member name.
  QueryResultsPtr EnumDatabaseRoleMember() const;
  NameList Members() const;
  void AddMember(const QString &name);
  void DropMember(const QString &name);
  PermissionList ListDatabasePermissions(qint32 mask) const;
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
private:
  QString db_;
  QString password_;
};

// One language of the server (syslanguages).
struct Language {
  qint32 ID = 0;
  QString Name;
  QString Alias;
};

class Login : public DmoObject {
public:
  Login(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  // A new login, to be given to SQLServer::Logins().Add (type as Type()).
  static std::shared_ptr<Login> New(const QString &name, qint32 type, const QString &database, const QString &language);
  // 0 Windows user, 1 Windows group, 2 SQL Server login.
  qint32 Type() const;
  QString Database() const { return str("Database"); }
  QString Language() const { return str("Language"); }
  bool DenyNTLogin() const { return flag("DenyNTLogin"); }
  bool IsMember(const QString &serverRole) const;
  // The user name of this login in a database; empty when it has none.
  QString GetUserName(const QString &database) const;
  // c0 login, c1 database, c2 user.
  QueryResultsPtr EnumDatabaseMappings() const;
  void SetPassword(const QString &oldPassword, const QString &newPassword);
  // Each is applied on the server at once.
  void SetDatabase(const QString &database);
  void SetLanguage(const QString &language);
  void SetDenyNTLogin(bool deny);
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
};

class ServerRole {
public:
  ServerRole(CorePtr core, QString name, QString description)
      : core_(std::move(core)), name_(std::move(name)), description_(std::move(description)) {}
  QString Name() const { return name_; }
  QString Owner() const { return QString(); }
  QString Description() const { return description_; }
  void AddMember(const QString &login);
  void DropMember(const QString &login);
private:
  CorePtr core_;
  QString name_, description_;
};

class BackupDevice : public DmoObject {
public:
  BackupDevice(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  // A new device, made on the server by BackupDevices.Add.
  BackupDevice() : DmoObject(nullptr, {}) {}
  QString PhysicalLocation() const { return str("PhysicalLocation"); }
  // 2 disk, 3/4 diskette, 5 tape, 6 pipe, 100 unknown.
  qint32 Type() const;
  void SetName(const QString &name) { row_.insert(QStringLiteral("Name"), name); }
  void SetPhysicalLocation(const QString &path) { row_.insert(QStringLiteral("PhysicalLocation"), path); }
  void SetType(qint32 type) { row_.insert(QStringLiteral("Type"), type); }
  // The sets on the device (RESTORE HEADERONLY) and its media label (LABELONLY).
  std::shared_ptr<QueryResults> ReadBackupHeader() const;
  std::shared_ptr<QueryResults> ReadMediaHeader() const;
};

} // namespace SQLDMO
