#pragma once
// CREATE INDEX and DROP INDEX.

#include "ExecContext.h"

namespace septima::srv {

class Indexes : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void create(sql::CreateIndexStmt &ci);
  void drop(sql::DropStmt &d);

private:
  void removeIndex(const std::string &schema, const TableMeta &m, const KeyMeta &k);
};

} // namespace septima::srv
