#pragma once
// The database options that limit who may use a database and whether it
// may be written: read only, dbo use only, single user.

#include "Internal.h"

#include <optional>

namespace septima::srv {

class SessionImpl;

enum DatabaseStatusBits : int64_t {
  kDbOffline = 512,
  kDbReadOnly = 1024,
  kDbDboUseOnly = 2048,
  kDbSingleUser = 4096,
};

int64_t databaseStatus(SessionImpl &s, int dbid);
// Why the session may not make dbid its database (USE, login): no user there
// (916), dbo use only, single user; nullopt: it may.
std::optional<SqlError> databaseUseRefusal(SessionImpl &s, int dbid);
// Why an object of dbid named from another database may not be reached:
// the database is offline (942), as USE answers; nullopt: it may.
std::optional<SqlError> databaseReachRefusal(SessionImpl &s, int dbid);
// Why the session may not write to dbid; nullopt: it may.
std::optional<SqlError> databaseWriteRefusal(SessionImpl &s, int dbid);

} // namespace septima::srv
