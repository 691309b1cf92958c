#pragma once
// CREATE PROCEDURE, ALTER PROCEDURE and DROP PROCEDURE; finding a procedure by name.

#include "ExecContext.h"

namespace septima::srv {

// #name: the session's own temporary object; ##name: a global one, in tempdb.
inline bool isTemporaryName(std::string_view name) { return !name.empty() && name[0] == '#'; }
inline bool isGlobalTemporaryName(std::string_view name) { return name.size() > 1 && name[0] == '#' && name[1] == '#'; }

struct ProcRef {
  std::string schema, dbName, name;
  int dbid = 0, id = 0;
};

class Procedures : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::optional<ProcRef> procedureIn(int dbid, const std::string &dbName, const std::string &name);
  std::optional<ProcRef> procedureIn(const std::string &schema, int dbid, const std::string &dbName, const std::string &name);
  std::optional<ProcRef> findProcedure(const sql::ObjectName &n);
  // The catalog a temporary procedure of that name is kept in: the session's
  // own for #name (empty while it has none), tempdb's for ##name.
  std::string temporarySchema(const std::string &name, bool create);
  void create(sql::CreateProcStmt &cp);
  void drop(sql::DropStmt &d);
};

} // namespace septima::srv
