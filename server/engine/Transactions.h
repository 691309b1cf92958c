#pragma once
// BEGIN, COMMIT, ROLLBACK and SAVE TRANSACTION.

#include "ExecContext.h"

namespace septima::srv {

class Transactions : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void begin(sql::TranStmt &t);
  void commit(sql::TranStmt &t);
  void rollback(sql::TranStmt &t);
  void save(sql::TranStmt &t);
};

} // namespace septima::srv
