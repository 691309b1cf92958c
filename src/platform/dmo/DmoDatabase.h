#pragma once
// A database with its object collections, files, log and options.

#include "DmoSecurity.h"
#include "DmoTransfer.h"

namespace SQLDMO {

class DBOption {
public:
  DBOption(CorePtr core, QString db) : core_(std::move(core)), db_(std::move(db)) {}
  bool AutoClose() const { return get("AutoClose"); }
  bool AutoCreateStat() const { return get("AutoCreateStat"); }
  bool AutoUpdateStat() const { return get("AutoUpdateStat"); }
  bool AutoShrink() const { return get("AutoShrink"); }
  bool DBOUseOnly() const { return get("DBOUseOnly"); }
  bool Offline() const { return get("Offline"); }
  bool ReadOnly() const { return get("ReadOnly"); }
  bool SelectIntoBulkCopy() const { return get("SelectIntoBulkCopy"); }
  bool SingleUser() const { return get("SingleUser"); }
  bool TornPageDetection() const { return get("TornPageDetection"); }
  bool TruncateLogOnCheckpoint() const { return get("TruncateLogOnCheckpoint"); }
  void SetAutoClose(bool v) { set("autoclose", v); }
  void SetAutoCreateStat(bool v) { set("auto create statistics", v); }
  void SetAutoUpdateStat(bool v) { set("auto update statistics", v); }
  void SetAutoShrink(bool v) { set("autoshrink", v); }
  void SetDBOUseOnly(bool v) { set("dbo use only", v); }
  void SetOffline(bool v) { set("offline", v); }
  void SetReadOnly(bool v) { set("read only", v); }
  void SetSelectIntoBulkCopy(bool v) { set("select into/bulkcopy", v); }
  void SetSingleUser(bool v) { set("single user", v); }
  void SetTornPageDetection(bool v) { set("torn page detection", v); }
  void SetTruncateLogOnCheckpoint(bool v) { set("trunc. log on chkpt.", v); }
  void Refresh() { values_.clear(); }
private:
  bool get(const char *key) const;
  void set(const char *option, bool value);
  CorePtr core_;
  QString db_;
  mutable QVariantMap values_;
};

class DBFile : public DmoObject {
public:
  DBFile(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("ID"); }
  QString PhysicalName() const { return str("PhysicalName"); }
  bool PrimaryFile() const { return num("ID") == 1; }
  double Size() const { return dbl("Pages") * 8.0 / 1024.0; }           // MB
  double SizeInKB() const { return dbl("Pages") * 8.0; }
  // Growth in MB, or in percent when FileGrowthType is 1.
  double FileGrowth() const;
  qint32 FileGrowthType() const { return (num("Status") & 0x100000) ? 1 : 0; }
  double MaximumSize() const;                                            // MB, -1 unlimited
};
using LogFile = DBFile;

class FileGroup : public DmoObject {
public:
  FileGroup(CorePtr core, QVariantMap row, QList<std::shared_ptr<DBFile>> files)
      : DmoObject(std::move(core), std::move(row)), files_(std::move(files)) {}
  qint32 ID() const { return num("ID"); }
  bool ReadOnly() const { return (num("Status") & 0x8) != 0; }
  bool Default() const { return (num("Status") & 0x10) != 0; }
  double Size() const;
  const QList<std::shared_ptr<DBFile>> &DBFiles() const { return files_; }
private:
  QList<std::shared_ptr<DBFile>> files_;
};

class TransactionLog {
public:
  TransactionLog(CorePtr core, QString db) : core_(std::move(core)), db_(std::move(db)) {}
  QList<std::shared_ptr<LogFile>> LogFiles() const;
  QDateTime LastBackup() const;
  double Size() const;
  void Truncate();
private:
  CorePtr core_;
  QString db_;
};

// The pages of a database's files, tables and indexes, read in the
// database's own context (an offline database, or one the login may not
// use, cannot be read).
class DatabaseSpace {
public:
  DatabaseSpace() = default;
  explicit DatabaseSpace(QVariantMap pages) : pages_(std::move(pages)) {}
  double Size() const;               // MB, data and log
  float SpaceAvailableInMB() const;
  double DataSpaceUsage() const;     // KB
  double IndexSpaceUsage() const;    // KB
private:
  double pages(const char *key) const;
  QVariantMap pages_;
};

// The space of each named database that could be read, in one batch; a
// database missing from the answer could not be read. Runs on the calling
// thread's connection of `core` and leaves it in its database.
QHash<QString, DatabaseSpace> readDatabaseSpaces(const CorePtr &core, const QStringList &databases);

class Database : public DmoObject {
public:
  Database(CorePtr core, QVariantMap row);
  qint32 ID() const { return num("ID"); }
  QDateTime CreateDate() const { return row_.value(QStringLiteral("CreateDate")).toDateTime(); }
  bool SystemObject() const { return flag("SystemObject"); }
  qint32 CompatibilityLevel() const { return num("CompatibilityLevel"); }
  QString PrimaryFilePath() const;
  // 0 normal, 32 loading, 192 recovering, 256 suspect, 512 offline, 1024 standby.
  qint32 Status() const;
  // Reads the status again (one row of sysdatabases), not the whole collection.
  void RefreshStatus();
  double Size() const;                 // MB, data and log
  float SpaceAvailableInMB() const;
  double DataSpaceUsage() const;       // KB
  double IndexSpaceUsage() const;      // KB
  // The four above from one reading.
  DatabaseSpace Space() const;

  // Fixed database roles of the connected login here.
  bool Isdb_owner() const { return role("Isdb_owner"); }
  bool Isdb_securityadmin() const { return role("Isdb_securityadmin"); }
  bool Isdb_backupoperator() const { return role("Isdb_backupoperator"); }
  bool Isdb_ddladmin() const { return role("Isdb_ddladmin"); }
  bool Isdb_accessadmin() const { return role("Isdb_accessadmin"); }
  bool Isdb_datareader() const { return role("Isdb_datareader"); }
  bool Isdb_datawriter() const { return role("Isdb_datawriter"); }

  SQLDMO::DBOption &DBOption() { return option_; }
  SQLDMO::TransactionLog &TransactionLog() { return log_; }
  QList<std::shared_ptr<FileGroup>> FileGroups() const;

  Collection<Table> &Tables() { return tables_; }
  Collection<View> &Views() { return views_; }
  Collection<StoredProcedure> &StoredProcedures() { return procedures_; }
  Collection<Rule> &Rules() { return rules_; }
  Collection<Default> &Defaults() { return defaults_; }
  Collection<UserDefinedDatatype> &UserDefinedDatatypes() { return udts_; }
  Collection<SystemDatatype> &SystemDatatypes() { return systemTypes_; }
  Collection<User> &Users() { return users_; }
  Collection<DatabaseRole> &DatabaseRoles() { return roles_; }

  // Run in this database; the connection goes back to its own database after.
  void ExecuteImmediate(const tds::Sql &text, int type = 0, int length = 0);
  QueryResultsPtr ExecuteWithResults(const tds::Sql &text, int length = 0);
  QueryResultsPtr ExecuteWithResultsAndMessages(const tds::Sql &text, QString &messages, int length = 0);
  // One row, one column: the network library of this connection's process,
  // read from master's sysprocesses (masterName as the server spells it).
  QueryResultsPtr ConnectionNetworkLibrary(const QString &masterName);

  void Checkpoint();
  // DBCC SHRINKDATABASE with the free percentage; option 2 = TRUNCATEONLY.
  QString Shrink(int freePercent, int option);
  // DBCC CHECKDB: 0 no repair, 1 fast, 2 rebuild, 3 allow data loss.
  QString CheckTables(int repairType);
  QList<DBObject> ListObjects(qint32 typeMask, int sort = 0) const;
  PermissionList ListDatabasePermissions(qint32 mask) const;
  // One entry per grantee, object, privilege and grant or deny, with its
  // columns; the whole-object entries come before the column-level ones.
  PermissionList ListObjectPermissions(qint32 mask) const;
  // Statement permissions (CREATE TABLE 128, ... BACKUP LOG 8192).
  void Grant(qint32 privileges, const QString &grantee);
  void Deny(qint32 privileges, const QString &grantee);
  void Revoke(qint32 privileges, const QString &grantee);
  // c0 user, c1 role, c2 login.
  QueryResultsPtr EnumUsers() const;
  // CREATE DATABASE with its files and filegroups, and its options.
  QString Script(qint64 scriptType = 4, const QString &scriptFile = QString(), qint64 script2Type = 0) const;
  // The objects of a transfer in one script; `mode` 2 (one file) is the
  // one supported. Objects that no longer exist are left out and reported
  // by an Error after the others are written.
  QString ScriptTransfer(const Transfer &transfer, qint32 mode = 2, const QString &scriptFile = QString()) const;

private:
  bool role(const char *key) const;
  QString db() const { return Name(); }
  SQLDMO::DBOption option_;
  SQLDMO::TransactionLog log_;
  Collection<Table> tables_;
  Collection<View> views_;
  Collection<StoredProcedure> procedures_;
  Collection<Rule> rules_;
  Collection<Default> defaults_;
  Collection<UserDefinedDatatype> udts_;
  Collection<SystemDatatype> systemTypes_;
  Collection<User> users_;
  Collection<DatabaseRole> roles_;
  mutable QVariantMap roles_cache_;
};

} // namespace SQLDMO
