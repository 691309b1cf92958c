#pragma once
// SELECT: result sets, SELECT that assigns variables, SELECT INTO.

#include "ExecContext.h"

namespace septima::srv {

class Queries : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void select(sql::SelectStmt &q);
  void assignSelect(sql::SelectStmt &q, const Translated &t);
  void selectInto(sql::SelectStmt &q);
};

} // namespace septima::srv
