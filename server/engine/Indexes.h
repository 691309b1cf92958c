#pragma once
// CREATE INDEX and DROP INDEX.

#include "ExecContext.h"

namespace septima::srv {

class Indexes : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void create(sql::CreateIndexStmt &ci);
  void drop(sql::DropStmt &d);
};

} // namespace septima::srv
