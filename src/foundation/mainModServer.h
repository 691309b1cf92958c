#pragma once
// mainMod's server-access helpers: quoting of text values, T-SQL with the
// error captured, result sets turned into arrays, shared server queries and
// the rights tests of the connected login.

#include "SQLServer.h"

#include <QDateTime>
#include <QList>
#include <QVariant>

namespace mainMod {

// Every "'" doubled, for use inside a T-SQL string literal: only QuoteText
// turns it into SQL.
tds::EscapedText EscapeQuotes(const QString &text);
// 'text'; the empty text stays empty.
tds::Sql QuoteText(const tds::EscapedText &text);

// Runs sql on gSQLServer; 0 or the error number, with its description.
qint32 TryExecImmediate(const tds::Sql &sql, QString &description);
// True when the connection does not answer (or cannot be asked).
bool IsConnectionLost(SQLDMO::SQLServer *oSqlServer);

// A result set as a two-dimensional array indexed (column, row) from 0.
// Elements: empty, text, 32-bit integer, currency (a double with four
// decimals), double, date or Boolean.
class ResultArray {
public:
  enum class State { Array, Empty, NoResults };
  ResultArray() = default;                 // the empty variant
  ResultArray(int columns, int rows);
  static ResultArray noResults();          // the integer 0 of the original
  State state() const { return state_; }
  bool isArray() const { return state_ == State::Array; }
  int columns() const { return cols_; }
  int rows() const { return rows_; }
  QVariant at(int column, int row) const;
  void set(int column, int row, const QVariant &value);
  void addRows(int count);
private:
  State state_ = State::Empty;
  int cols_ = 0;
  int rows_ = 0;
  QList<QVariant> cells_;
};

ResultArray ResultsToArray(const SQLDMO::QueryResults *oQueryResults, bool bHeader);
ResultArray ResultSetToArray(const SQLDMO::QueryResults *oQueryResults, int setNumber);
ResultArray AllResultsToArray(const SQLDMO::QueryResults *oQueryResults, bool bHeader);
ResultArray SpaceUsageToArray(const SQLDMO::QueryResults *oQueryResults);
ResultArray AppendRows(const ResultArray &first, const ResultArray &second);

// One user of a database with its login.
struct DbUserEntry {
  QString Name;
  QString LogName;
  bool Mapped = false;
};
qint32 GetDatabaseUsers(const QString &sDbName, QList<DbUserEntry> &colUsers, QString &description);
qint32 GetOrphanUsers(const QString &sDbName, QList<DbUserEntry> &colUsers, QString &description);

// 0 when found (device and whether it is a disk file), -1 otherwise.
qint32 GetLastBackupMedia(const QString &sDbName, bool &isDiskFile, QString &device);
QString GetServerVersionText();
QString GetBuildName(const QString &versionString);
QString BcpHostType(const QString &type);

// Rights tests of the connected login.
enum class RoleTest : qint32 {
  SysAdmin = 0, DbCreator = 1, SetupAdmin = 2, DiskAdmin = 3, SecurityAdmin = 4, ServerAdmin = 5,
  ProcessAdmin = 6, DbSecurityAdmin = 10, DbBackupOperator = 11, DbDdlAdmin = 12, DbAccessAdmin = 13,
  DbDataReader = 14, DbOwner = 15, DbUser = 16,
};
bool LoginHasRole(RoleTest code, const QString &sDbName);
bool CanUseDatabase(const QString &sDbName);
bool CanExecuteProcedure(const QString &sDbName, const QString &sProcName);
// flags: CREATE TABLE, VIEW, PROCEDURE, DEFAULT, RULE.
void GetStatementPermissions(bool flags[5], const QString &sDbName);
QString GetDboLogin(SQLDMO::Database *oDatabase);

} // namespace mainMod
