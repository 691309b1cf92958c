#include "DatabaseAccess.h"

#include "SessionImpl.h"

namespace septima::srv {

int64_t databaseStatus(SessionImpl &s, int dbid) {
  if (dbid <= 0) return 0;
  return s.queryInt("SELECT status FROM " + s.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(dbid), 0);
}

namespace {
std::string nameOf(SessionImpl &s, int dbid) {
  auto d = s.engine().database(dbid);
  return d ? d->name : std::to_string(dbid);
}

// The database's owner, an alias of it or a member of db_owner.
bool ownsDatabase(SessionImpl &s, int dbid) {
  if (s.sysadmin) return true;
  const std::string master = s.schemaOf(1);
  const std::string sid = "(SELECT sid FROM " + master + ".sysxlogins WHERE name = " + quoteLit(s.login) + " COLLATE TSQL)";
  if (s.queryText("SELECT 1 FROM " + master + ".sysdatabases WHERE dbid = " + std::to_string(dbid) + " AND sid = " + sid))
    return true;
  try {
    const std::string schema = s.schemaOf(dbid);
    return s.queryText("SELECT 1 FROM " + schema + ".sysusers u WHERE u.sid = " + sid + " AND (u.uid = 1 OR EXISTS (SELECT 1 FROM " +
                       schema + ".sysmembers m WHERE m.memberuid = u.uid AND m.groupuid = 16384))")
        .has_value();
  } catch (const SqlError &) {
    return false;
  }
}
} // namespace

std::optional<SqlError> databaseUseRefusal(SessionImpl &s, int dbid) {
  if (dbid == s.currentDbId.load()) return std::nullopt;
  const int64_t status = databaseStatus(s, dbid);
  if (status & kDbOffline)
    return SqlError(942, "Database '" + nameOf(s, dbid) + "' cannot be opened because it is offline.", 14);
  if ((status & kDbDboUseOnly) && !ownsDatabase(s, dbid))
    return SqlError(952, "Database '" + nameOf(s, dbid) + "' is set to dbo use only; only its owner may use it.", 14);
  if ((status & kDbSingleUser) && s.engine().databaseInUse(dbid, &s))
    return SqlError(924, "Database '" + nameOf(s, dbid) + "' is in single-user mode and another session is using it.", 14);
  return std::nullopt;
}

std::optional<SqlError> databaseWriteRefusal(SessionImpl &s, int dbid) {
  if (dbid == 2 || dbid <= 0) return std::nullopt; // tempdb is always writable
  if (databaseStatus(s, dbid) & kDbReadOnly)
    return SqlError(3906, "Database '" + nameOf(s, dbid) + "' is read-only; nothing in it can be changed.");
  return std::nullopt;
}

} // namespace septima::srv
