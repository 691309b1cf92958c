#include "DatabaseAccess.h"

#include "SessionImpl.h"

namespace septima::srv {

int64_t databaseStatus(SessionImpl &s, int dbid) {
  if (dbid <= 0) return 0;
  if (auto kept = s.metadata().findDatabaseStatus(dbid)) return *kept;
  const int64_t status = s.queryInt("SELECT status FROM " + s.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(dbid), 0);
  s.metadata().keepDatabaseStatus(dbid, status);
  return status;
}

namespace {
std::string nameOf(SessionImpl &s, int dbid) {
  auto d = s.engine().database(dbid);
  return d ? d->name : std::to_string(dbid);
}

} // namespace

std::optional<SqlError> databaseUseRefusal(SessionImpl &s, int dbid) {
  if (!s.rights().hasAccess(dbid))
    return SqlError(916, "Server user '" + s.identity().login + "' is not a valid user in database '" + nameOf(s, dbid) + "'.",
                    14);
  if (dbid == s.currentDbId.load()) return std::nullopt;
  const int64_t status = databaseStatus(s, dbid);
  if (status & kDbOffline)
    return SqlError(942, "Database '" + nameOf(s, dbid) + "' cannot be opened because it is offline.", 14);
  if ((status & kDbDboUseOnly) && !s.rights().ownsDatabase(dbid))
    return SqlError(952, "Database '" + nameOf(s, dbid) + "' is set to dbo use only; only its owner may use it.", 14);
  if ((status & kDbSingleUser) && s.engine().databaseInUse(dbid, &s))
    return SqlError(924, "Database '" + nameOf(s, dbid) + "' is in single-user mode and another session is using it.", 14);
  return std::nullopt;
}

std::optional<SqlError> databaseReachRefusal(SessionImpl &s, int dbid) {
  if (dbid <= 2 || dbid == s.currentDbId.load()) return std::nullopt;
  if (databaseStatus(s, dbid) & kDbOffline)
    return SqlError(942, "Database '" + nameOf(s, dbid) + "' cannot be opened because it is offline.", 14);
  return std::nullopt;
}

std::optional<SqlError> databaseWriteRefusal(SessionImpl &s, int dbid) {
  if (dbid == 2 || dbid <= 0) return std::nullopt; // tempdb is always writable
  if (databaseStatus(s, dbid) & kDbReadOnly)
    return SqlError(3906, "Database '" + nameOf(s, dbid) + "' is read-only; nothing in it can be changed.");
  return std::nullopt;
}

} // namespace septima::srv
