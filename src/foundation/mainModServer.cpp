#include "mainModServer.h"

#include "DmoBcpFormat.h"
#include "SqlQuote.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"

#include <QFile>
#include <QTextStream>
#include <cmath>

namespace mainMod {

tds::EscapedText EscapeQuotes(const QString &text) {
  return tds::escapeLiteral(text);
}

tds::Sql QuoteText(const tds::EscapedText &text) {
  return tds::quoteText(text);
}

qint32 TryExecImmediate(const tds::Sql &sql, QString &description) {
  try {
    if (!gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server is not connected"));
    gSQLServer->ExecuteImmediate(sql);
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  description.clear();
  return 0;
}

bool IsConnectionLost(SQLDMO::SQLServer *oSqlServer) {
  if (!oSqlServer)
    return true;
  try {
    return !oSqlServer->VerifyConnection(2);
  } catch (const SQLDMO::Error &) {
    return true;
  }
}

// ---- result arrays ----

ResultArray::ResultArray(int columns, int rows)
    : state_(State::Array), cols_(qMax(0, columns)), rows_(qMax(0, rows)), cells_(cols_ * rows_) {}

ResultArray ResultArray::noResults() {
  ResultArray a;
  a.state_ = State::NoResults;
  return a;
}

QVariant ResultArray::at(int column, int row) const {
  if (column < 0 || column >= cols_ || row < 0 || row >= rows_)
    return QVariant();
  return cells_[row * cols_ + column];
}

void ResultArray::set(int column, int row, const QVariant &value) {
  if (column < 0 || column >= cols_ || row < 0 || row >= rows_)
    return;
  cells_[row * cols_ + column] = value;
}

void ResultArray::addRows(int count) {
  if (count <= 0)
    return;
  rows_ += count;
  cells_.resize(qsizetype(cols_) * rows_);
  state_ = State::Array;
}

static double currency(double v) {
  return std::round(v * 10000.0) / 10000.0;
}

// One element by the column's type; a failed read leaves it empty.
static QVariant element(const SQLDMO::QueryResults &qr, int row, int col, bool otherAsText) {
  try {
    const tds::Column &info = qr.ColumnInfo(col);
    if (qr.IsNull(row, col))
      return QVariant();
    switch (qr.ColumnType(col)) {
    case 1: case 12: case -8: case -9:
      return qr.GetColumnString(row, col);
    case 2: // numeric: with a scale its decimals are kept
      if (info.scale > 0)
        return qr.GetColumnDouble(row, col);
      [[fallthrough]];
    case 4: case 5: case -6: {
      const double d = qr.GetColumnDouble(row, col);
      if (d >= INT32_MIN && d <= INT32_MAX)
        return qint32(d);
      return d;
    }
    case 3: // decimal, money: currency, unless more decimals than currency keeps
      if (info.scale > 4)
        return qr.GetColumnDouble(row, col);
      return currency(qr.GetColumnDouble(row, col));
    case 7: case 8:
      return qr.GetColumnDouble(row, col);
    case 93:
      return qr.GetColumnDate(row, col);
    case -2: case -3: // binary: its hexadecimal text, never a date
      return QString::fromLatin1(qr.GetColumnBinary(row, col).toHex().toUpper());
    case -7:
      return qr.GetColumnBool(row, col);
    default:
      return otherAsText ? QVariant(qr.GetColumnString(row, col)) : QVariant();
    }
  } catch (const SQLDMO::Error &) {
    return QVariant();
  }
}

static ResultArray setToArray(SQLDMO::QueryResults &qr, bool bHeader) {
  const int cols = qr.Columns();
  const int rows = qr.Rows();
  if (rows == 0 && !bHeader)
    return ResultArray();
  ResultArray a(cols, rows + (bHeader ? 1 : 0));
  const int first = bHeader ? 1 : 0;
  if (bHeader)
    for (int c = 1; c <= cols; ++c)
      a.set(c - 1, 0, qr.ColumnName(c));
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      a.set(c - 1, first + r - 1, element(qr, r, c, true));
  return a;
}

ResultArray ResultsToArray(const SQLDMO::QueryResults *oQueryResults, bool bHeader) {
  if (!oQueryResults)
    return ResultArray::noResults();
  if (oQueryResults->ResultSets() < 1)
    return ResultArray();
  SQLDMO::QueryResults qr = *oQueryResults;
  qr.SetCurrentResultSet(1);
  return setToArray(qr, bHeader);
}

ResultArray ResultSetToArray(const SQLDMO::QueryResults *oQueryResults, int setNumber) {
  if (!oQueryResults)
    return ResultArray::noResults();
  if (setNumber < 1 || setNumber > oQueryResults->ResultSets())
    return ResultArray();
  SQLDMO::QueryResults qr = *oQueryResults;
  qr.SetCurrentResultSet(setNumber);
  return setToArray(qr, false);
}

ResultArray AllResultsToArray(const SQLDMO::QueryResults *oQueryResults, bool bHeader) {
  if (!oQueryResults || oQueryResults->ResultSets() < 1)
    return ResultArray(0, 0);
  SQLDMO::QueryResults qr = *oQueryResults;
  qr.SetCurrentResultSet(1);
  const int cols = qr.Columns();
  ResultArray a(cols, bHeader ? 1 : 0);
  if (bHeader)
    for (int c = 1; c <= cols; ++c)
      a.set(c - 1, 0, qr.ColumnName(c));
  for (int k = 1; k <= qr.ResultSets(); ++k) {
    qr.SetCurrentResultSet(k);
    const int rows = qr.Rows();
    const int base = a.rows();
    a.addRows(rows);
    const int n = qMin(cols, qr.Columns());
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= n; ++c)
        a.set(c - 1, base + r - 1, element(qr, r, c, false));
  }
  return a;
}

ResultArray SpaceUsageToArray(const SQLDMO::QueryResults *oQueryResults) {
  if (!oQueryResults)
    return ResultArray::noResults();
  if (oQueryResults->ResultSets() < 1)
    return ResultArray();
  SQLDMO::QueryResults qr = *oQueryResults;
  qr.SetCurrentResultSet(1);
  const int cols = qr.Columns(), rows = qr.Rows();
  if (rows == 0)
    return ResultArray();
  ResultArray a(cols, rows);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      QVariant v;
      try {
        if (c == 2 || c == 3)
          v = qr.GetColumnDouble(r, c);
        else
          v = qr.GetColumnString(r, c);
      } catch (const SQLDMO::Error &) {
      }
      a.set(c - 1, r - 1, v);
    }
  return a;
}

ResultArray AppendRows(const ResultArray &first, const ResultArray &second) {
  const int cols = qMax(first.columns(), second.columns());
  ResultArray a(cols, first.rows() + second.rows());
  for (int r = 0; r < a.rows(); ++r) {
    const ResultArray &src = r < first.rows() ? first : second;
    const int sr = r < first.rows() ? r : r - first.rows();
    for (int c = 0; c < cols; ++c)
      a.set(c, r, c < src.columns() ? src.at(c, sr) : QVariant(QString()));
  }
  return a;
}

// ---- shared server queries ----

static qint32 readUsers(const QString &sDbName, QList<DbUserEntry> &colUsers, QString &description, bool orphans) {
  colUsers.clear();
  QString master;
  if (orphans)
    master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
  std::shared_ptr<SQLDMO::Database> db;
  try {
    if (!gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server is not connected"));
    db = gSQLServer->Databases().Item(sDbName);
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  if (!orphans)
    master = bObjDmo::DatabaseExactName(QStringLiteral("master"));
  SQLDMO::QueryResultsPtr qr;
  try {
    SQLDMO::SqlArgs args{{QStringLiteral("master"), master}, {QStringLiteral("db"), db->Name()}};
    if (!orphans)
      args.insert(QStringLiteral("join"), gSQLServer->VersionMajor() == 8 ? QStringLiteral("sid") : QStringLiteral("suid"));
    qr = db->ExecuteWithResults(SQLDMO::query(orphans ? QStringLiteral("orphan_users") : QStringLiteral("database_users"), args));
  } catch (const SQLDMO::Error &e) {
    description = e.Description();
    return e.Number();
  }
  const ResultArray a = ResultsToArray(qr.get(), false);
  for (int r = 0; a.isArray() && r < a.rows(); ++r) {
    DbUserEntry u;
    u.LogName = a.at(0, r).toString().trimmed();
    u.Name = a.at(1, r).toString().trimmed();
    u.Mapped = !orphans && a.at(2, r).toInt() != 0;
    colUsers.append(u);
  }
  description.clear();
  return 0;
}

qint32 GetDatabaseUsers(const QString &sDbName, QList<DbUserEntry> &colUsers, QString &description) {
  return readUsers(sDbName, colUsers, description, false);
}

qint32 GetOrphanUsers(const QString &sDbName, QList<DbUserEntry> &colUsers, QString &description) {
  return readUsers(sDbName, colUsers, description, true);
}

qint32 GetLastBackupMedia(const QString &sDbName, bool &isDiskFile, QString &device) {
  if (sDbName.isEmpty() || !gSQLServer)
    return -1;
  ResultArray a;
  try {
    const tds::Sql sql = SQLDMO::query(QStringLiteral("last_backup_media"), {{QStringLiteral("db"), sDbName}});
    const auto qr = gSQLServer->ExecuteWithResults(sql, int(sql.size()));
    a = ResultsToArray(qr.get(), false);
  } catch (const SQLDMO::Error &) {
    return -1;
  }
  if (!a.isArray() || a.rows() < 1)
    return -1;
  if (a.at(3, 0).toString().trimmed().compare(sDbName, Qt::CaseInsensitive) != 0)
    return -1;
  const int type = a.at(0, 0).toInt();
  if (type == 102) {
    isDiskFile = false;
    device = a.at(2, 0).toString().trimmed();
  } else if (type == 2) {
    isDiskFile = true;
    device = a.at(1, 0).toString().trimmed();
  } else {
    return -1;
  }
  return 0;
}

QString GetBuildName(const QString &versionString) {
  QFile f(ProgramFolder() + QStringLiteral("/SQLBuild.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty())
      continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue; // a line without "=" names no build
    const QString key = line.left(eq);
    if (versionString.contains(key))
      return line.mid(eq + 1).section(QLatin1Char('='), 0, 0);
  }
  return QString();
}

QString GetServerVersionText() {
  if (!gSQLServer)
    return QString();
  QString edition;
  switch (gSQLServer->IsPackage()) {
  case 1: edition = QStringLiteral("Office 2000"); break;
  case 2: edition = QStringLiteral("Standard"); break;
  case 3: edition = QStringLiteral("Enterprise"); break;
  case 4: edition = QStringLiteral("MSDE"); break;
  default: edition = GetText(12); break;
  }
  return QStringLiteral("Microsoft SQL Server ") + QString::number(gSQLServer->VersionMajor()) + QLatin1Char('.') +
         QString::number(gSQLServer->VersionMinor()) + QStringLiteral(" # ") + edition + QStringLiteral(" # ") +
         GetBuildName(gSQLServer->VersionString());
}

QString BcpHostType(const QString &type) { return SQLDMO::BcpHostType(type); }

// ---- rights ----

// The login's user in a database, or null.
static std::shared_ptr<SQLDMO::User> loginUser(const QString &sDbName) {
  try {
    auto login = gSQLServer->Logins().Item(gSQLServer->TrueLogin());
    const QString userName = login->GetUserName(sDbName);
    if (userName.isEmpty())
      return nullptr;
    return gSQLServer->Databases().Item(sDbName)->Users().Item(userName);
  } catch (const SQLDMO::Error &) {
    return nullptr;
  }
}

bool LoginHasRole(RoleTest code, const QString &sDbName) {
  if (!IsConnected())
    return false;
  if (gSQLServer->SaLogin() || gSQLServer->Issysadmin())
    return true;
  switch (code) {
  case RoleTest::SysAdmin: return false;
  case RoleTest::DbCreator: return gSQLServer->Isdbcreator();
  case RoleTest::SetupAdmin: return gSQLServer->Issetupadmin();
  case RoleTest::DiskAdmin: return gSQLServer->Isdiskadmin();
  case RoleTest::SecurityAdmin: return gSQLServer->Issecurityadmin();
  case RoleTest::ServerAdmin: return gSQLServer->Isserveradmin();
  case RoleTest::ProcessAdmin: return gSQLServer->Isprocessadmin();
  default: break;
  }
  const qint32 c = qint32(code);
  if (c < 10 || c > 16 || sDbName.isEmpty())
    return false;
  const auto user = loginUser(sDbName);
  if (!user)
    return false;
  auto db = gSQLServer->Databases().Item(sDbName);
  auto member = [&](const char *role) {
    try {
      return user->IsMember(QLatin1String(role));
    } catch (const SQLDMO::Error &) {
      return false;
    }
  };
  if (member("db_owner") || db->Isdb_owner())
    return true;
  switch (code) {
  case RoleTest::DbSecurityAdmin: return member("db_securityadmin") || db->Isdb_securityadmin();
  case RoleTest::DbBackupOperator: return member("db_backupoperator") || db->Isdb_backupoperator();
  case RoleTest::DbDdlAdmin: return member("db_ddladmin") || db->Isdb_ddladmin();
  case RoleTest::DbAccessAdmin: return member("db_accessadmin") || db->Isdb_accessadmin();
  case RoleTest::DbDataReader: return member("db_datareader") || db->Isdb_datareader();
  case RoleTest::DbOwner: return false;
  case RoleTest::DbUser: return true;
  default: return false;
  }
}

bool CanUseDatabase(const QString &sDbName) {
  if (!gSQLServer)
    throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server is not connected"));
  if (gSQLServer->SaLogin())
    return true;
  return loginUser(sDbName) != nullptr;
}

bool CanExecuteProcedure(const QString &sDbName, const QString &sProcName) {
  if (!gSQLServer)
    return false;
  if (gSQLServer->Issysadmin())
    return true;
  const auto proc = bObjDmo2::GetStoredProcedure(gSQLServer.get(), sDbName, sProcName);
  if (!proc)
    return false;
  const QString login = gSQLServer->TrueLogin();
  for (const SQLDMO::Permission &p : proc->ListPermissions(SQLDMO::kPrivExecute))
    if (p.Grantee.compare(login, Qt::CaseInsensitive) == 0 && !p.Granted)
      return false;
  return true;
}

void GetStatementPermissions(bool flags[5], const QString &sDbName) {
  for (int i = 0; i < 5; ++i)
    flags[i] = false;
  if (!IsConnected())
    return;
  if (gSQLServer->SaLogin()) {
    for (int i = 0; i < 5; ++i)
      flags[i] = true;
    return;
  }
  const auto user = loginUser(sDbName);
  if (!user)
    return;
  static const qint32 bits[5] = {SQLDMO::kPrivCreateTable, SQLDMO::kPrivCreateView, SQLDMO::kPrivCreateProcedure,
                                 SQLDMO::kPrivCreateDefault, SQLDMO::kPrivCreateRule};
  const qint32 mask = 22144;
  int work[5] = {0, 0, 0, 0, 0};
  auto apply = [&](const SQLDMO::PermissionList &rows) {
    for (const SQLDMO::Permission &p : rows)
      for (int i = 0; i < 5; ++i)
        if (p.PrivilegeType & bits[i])
          work[i] |= p.Granted ? 1 : 2;
  };
  try {
    auto db = gSQLServer->Databases().Item(sDbName);
    for (const QString &roleName : user->ListMembers()) {
      try {
        auto role = db->DatabaseRoles().Item(roleName);
        if (!role->IsFixedRole())
          apply(role->ListDatabasePermissions(mask));
      } catch (const SQLDMO::Error &) {
      }
    }
    apply(user->ListDatabasePermissions(mask));
  } catch (const SQLDMO::Error &) {
  }
  for (int i = 0; i < 5; ++i)
    flags[i] = work[i] == 1;
}

QString GetDboLogin(SQLDMO::Database *oDatabase) {
  if (!oDatabase)
    return QString();
  for (const auto &u : oDatabase->Users())
    if (u->Name().compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
      return u->Login();
  return QString();
}

} // namespace mainMod
