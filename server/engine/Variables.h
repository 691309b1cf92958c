#pragma once
// DECLARE and SET @variable.

#include "ExecContext.h"

namespace septima::srv {

class Variables : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void declare(sql::DeclareStmt &d);
  void set(sql::SetVariableStmt &sv);
  void assign(const std::string &name, const sql::Expr &e);
};

} // namespace septima::srv
