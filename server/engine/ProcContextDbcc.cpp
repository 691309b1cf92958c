// The integrity check of a database's file, on the session's own connection
// (its collation orders the indexes the check walks).

#include "ProcContextImpl.h"

#include <sqlite3.h>

namespace septima::srv {

std::optional<std::vector<std::string>> SessionProcContext::checkDatabase(std::string_view name) {
  auto d = s_.engine().database(name);
  if (!d)
    return std::nullopt;
  const std::string sql = "PRAGMA " + s_.schemaOf(d->dbid) + ".integrity_check";
  std::vector<std::string> faults;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    faults.emplace_back(sqlite3_errmsg(s_.db()));
    return faults;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    std::string line = t ? t : "";
    if (line != "ok")
      faults.push_back(std::move(line));
  }
  if (rc != SQLITE_DONE)
    faults.emplace_back(sqlite3_errmsg(s_.db()));
  sqlite3_finalize(st);
  return faults;
}

} // namespace septima::srv
