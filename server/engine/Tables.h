#pragma once
// CREATE TABLE, ALTER TABLE and DROP TABLE.

#include "ExecContext.h"

namespace septima::srv {

class Tables : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void create(sql::CreateTableStmt &ct);
  void alter(sql::AlterTableStmt &at);
  void drop(sql::DropStmt &d);

private:
  void refuseKeyOverRows(const std::string &schema, const TableMeta &m, const sql::Constraint &k);
};

} // namespace septima::srv
