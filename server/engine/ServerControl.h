/*
 * Both statements answer with a done token, its error flag set on failure.
 */
#pragma once
// KILL and RECONFIGURE.

#include "ExecContext.h"

namespace septima::srv {

class ServerControl : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void kill(sql::KillStmt &k);
  void reconfigure(sql::SimpleStmt &st);
};

} // namespace septima::srv
