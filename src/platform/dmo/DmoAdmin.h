#pragma once
// Administration of databases and of the server: creating, attaching and
// changing the files of a database, its owner and the owner of its objects,
// the server's security settings and its start-up parameters.

#include "SQLServer.h"

namespace SQLDMO {

// One file of CREATE DATABASE or ALTER DATABASE. Sizes in whole MB.
struct FileSpec {
  QString Name;
  QString PhysicalName;
  QString FileGroup;          // data files; empty for log files
  qint32 Size = 1;
  qint32 FileGrowth = 10;     // 0: the file does not grow
  qint32 FileGrowthType = 1;  // 0 megabytes, 1 percent
  qint32 MaximumSize = -1;    // -1 unlimited
};

// The file's part of a statement: (NAME = N'..', FILENAME = N'..', SIZE = nMB, ...).
tds::Sql FileSpecSql(const FileSpec &file);
// CREATE DATABASE with its data files by filegroup (the first is the primary
// file, in PRIMARY) and its log files.
tds::Sql CreateDatabaseSql(const QString &name, const QList<FileSpec> &data, const QList<FileSpec> &log);
// MODIFY FILE naming only what differs from the file as read; empty when
// nothing differs.
tds::Sql ModifyFileSql(const QString &db, const DBFile &current, const FileSpec &wanted);

// The files and filegroups of one existing database.
class DatabaseFiles {
public:
  DatabaseFiles(CorePtr core, QString db) : core_(std::move(core)), db_(std::move(db)) {}
  void AddFileGroup(const QString &name);
  void RemoveFileGroup(const QString &name);
  void AddFile(const FileSpec &file);      // to file.FileGroup
  void AddLogFile(const FileSpec &file);
  void RemoveFile(const QString &logicalName);
  // Set-if-changed: unchanged values are not written (a file cannot be given
  // its own size again).
  void ModifyFile(const DBFile &current, const FileSpec &wanted);
private:
  CorePtr core_;
  QString db_;
};

void CreateDatabase(SQLServer &server, const QString &name, const QList<FileSpec> &data, const QList<FileSpec> &log);
// Attaches from "[path1];[path2];..." (brackets optional); one file alone is
// attached with a new log. Returns the server's messages.
QString AttachDB(SQLServer &server, const QString &name, const QString &files);
// The paths of "[path1];[path2];...".
QStringList SplitFileList(const QString &files);

// The database's owner becomes `login`. With overrideIfAlreadyUser a user of
// that login in the database is dropped first (it cannot stay beside dbo).
void SetDatabaseOwner(SQLServer &server, const QString &db, const QString &login, bool overrideIfAlreadyUser);
// owner.name (either may be bracketed) goes to newOwner.
void SetObjectOwner(SQLServer &server, const QString &db, const QString &ownerDotName, const QString &newOwner);

// The security settings kept in the server's registry. SecurityMode ids:
// 0 SQL Server, 1 Windows, 2 mixed. AuditLevel: 0 none, 1 success, 2 failure, 3 all.
class IntegratedSecurity {
public:
  explicit IntegratedSecurity(CorePtr core) : core_(std::move(core)) {}
  qint32 SecurityMode() const;
  void SetSecurityMode(qint32 mode);
  qint32 AuditLevel() const;
  void SetAuditLevel(qint32 level);
private:
  CorePtr core_;
};

// The server's start-up parameters (registry values SQLArg0, SQLArg1, ...),
// 1-based as a names list. Every change is written at once.
class StartupParameters {
public:
  explicit StartupParameters(CorePtr core) : core_(std::move(core)) {}
  void Refresh();
  qint32 Count() const { return qint32(names_.size()); }
  QString Item(qint32 index) const { return names_.value(index - 1); }
  void Add(const QString &parameter);
  void Remove(qint32 index);
private:
  void write(const QStringList &names, int oldCount);
  CorePtr core_;
  QStringList names_;
};

// One language of the server: alias and id.
struct LanguageEntry {
  qint32 ID = 0;
  QString Name;
  QString Alias;
};
QList<LanguageEntry> ServerLanguages(SQLServer &server);

} // namespace SQLDMO
