#pragma once
// SELECT: result sets, SELECT that assigns variables, SELECT INTO.

#include "ExecContext.h"

namespace septima::srv {

class Translator;

class Queries : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void select(sql::SelectStmt &q);
  void assignSelect(sql::SelectStmt &q, const Translated &t);
  void selectInto(sql::SelectStmt &q);

private:
  bool keepIntoIdentity(Translator &tr, const sql::SelectStmt &q, sql::CreateTableStmt &stmt);
};

} // namespace septima::srv
