#pragma once
// Control of flow: IF, WHILE, BEGIN ... END, GOTO and labels, BREAK,
// CONTINUE, RETURN and WAITFOR.

#include "ExecContext.h"

namespace septima::srv {

class ControlFlow : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void ifElse(sql::IfStmt &i);
  void loop(sql::WhileStmt &w);
  void block(sql::BlockStmt &b);
  void label(sql::JumpStmt &l);
  void jump(sql::JumpStmt &g);
  void breakLoop(sql::Stmt &st);
  void continueLoop(sql::Stmt &st);
  void returnFrom(sql::ReturnStmt &r);
  void waitfor(sql::WaitforStmt &w);
};

} // namespace septima::srv
