#pragma once
// USE and the SET options of a session.

#include "ExecContext.h"

namespace septima::srv {

class SessionSettings : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void use(sql::UseStmt &u);
  void set(sql::SetOptionStmt &st);
};

} // namespace septima::srv
