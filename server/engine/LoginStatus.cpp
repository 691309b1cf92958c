#include "LoginStatus.h"

#include "SessionImpl.h"

#include <sqlite3.h>

namespace septima::srv {

namespace {

std::string textAt(sqlite3_stmt *st, int col, const char *fallback) {
  const unsigned char *t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char *>(t) : fallback;
}

} // namespace

std::optional<LoginStatus> loginStatus(SessionImpl &s, const std::string &name) {
  const std::string q = "SELECT name, xstatus, password, dbid, language FROM " + s.schemaOf(1) +
                        ".sysxlogins WHERE name = ?1 COLLATE TSQL AND srvid IS NULL";
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(s.db(), q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::nullopt;
  }
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<LoginStatus> out;
  if (sqlite3_step(st) == SQLITE_ROW) {
    LoginStatus l;
    l.name = textAt(st, 0, "");
    l.xstatus = sqlite3_column_int64(st, 1);
    l.password = textAt(st, 2, "");
    l.dbid = sqlite3_column_int(st, 3);
    l.language = textAt(st, 4, "us_english");
    out = std::move(l);
  }
  sqlite3_finalize(st);
  return out;
}

} // namespace septima::srv
