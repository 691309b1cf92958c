#pragma once
// CREATE PROCEDURE, ALTER PROCEDURE and DROP PROCEDURE; finding a procedure by name.

#include "ExecContext.h"

namespace septima::srv {

struct ProcRef {
  std::string schema, dbName, name;
  int dbid = 0, id = 0;
};

class Procedures : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::optional<ProcRef> procedureIn(int dbid, const std::string &dbName, const std::string &name);
  std::optional<ProcRef> findProcedure(const sql::ObjectName &n);
  void create(sql::CreateProcStmt &cp);
  void drop(sql::DropStmt &d);
};

} // namespace septima::srv
