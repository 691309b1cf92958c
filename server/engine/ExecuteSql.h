#pragma once
// sp_executesql: a statement run as a batch of its own whose variables are
// the declared parameters.

#include "ExecContext.h"

namespace septima::srv {

class ExecuteSql : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::vector<sql::ProcParam> executeSqlParams(const std::string &text);
  void run(sql::ExecStmt &e);
};

} // namespace septima::srv
