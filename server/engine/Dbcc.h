#pragma once
// DBCC and CHECKPOINT.

#include "ExecContext.h"

namespace septima::srv {

class Dbcc : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void dbcc(sql::DbccStmt &d);
  void checkpoint(sql::SimpleStmt &st);
  // Writes a database's committed changes into its file.
  void checkpointDatabase(const std::string &dbName);
};

} // namespace septima::srv
