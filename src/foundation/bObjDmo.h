#pragma once
// Server-access helpers on the shared connection: T-SQL with the error
// captured, database state, rights of the login on objects, display texts.

#include "DmoBackup.h"
#include "SQLServer.h"

namespace bObjDmo {

// Error number (0 = success) with the description; nothing is shown.
qint32 ExecOnServer(const tds::Sql &sql, QString &description);
// Runs in the database's context; with no database runs nothing and returns 0.
qint32 ExecOnDatabase(SQLDMO::Database *oDatabase, const tds::Sql &sql, QString &description);

// True when the restore object's backup header cannot be read on the shared
// server (no readable backup there); the header itself is thrown away.
bool ReadBackupHeaderFails(SQLDMO::Restore &oRestore);

bool IsDatabaseOnline(const QString &sDbName);
bool IsDatabaseWritable(const QString &sDbName);
// The server's spelling of a database name; empty when there is none.
QString DatabaseExactName(const QString &name);
std::shared_ptr<SQLDMO::UserDefinedDatatype> FindUserDatatype(SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &name);

QString TableFileGroupText(const SQLDMO::Table &oTable);
QString ProcedureTypeText(qint32 type);
QString TriggerTypeText(qint32 type);

// Rights of the connected login.
bool HasDatabaseAccess(const QString &sDbName);
// kind: 0 table, 1 procedure, 2 view, 3 user type, 4 rule, 5 default.
bool CanAlterObject(const QString &sDbName, const QString &sName, int kind);
QString GetObjectOwner(const QString &sDbName, const QString &sName, int kind);
QString GetNewObjectOwner(const QString &sDbName);
QString UserNameOfLogin(const QString &sLogin, const QString &sDbName);
// test 64: a standard procedure; 128: standard or extended.
bool CheckProcedureType(int test, SQLDMO::SQLServer *oSqlServer, const QString &sDbName, const QString &sName);

// The users of a database who are members of db_ddladmin, in the order of
// its users ("dbo", which the object filter always offers, left out); empty
// when not connected or the database cannot be read.
QStringList DdlAdminUsers(const QString &sDbName);
// Lets the object filter's owner list come from the shared connection.
void InstallObjectFilterOwners();

} // namespace bObjDmo
