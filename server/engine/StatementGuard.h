#pragma once
// Checks a statement passes before it runs (StatementTable guards):
// database options (read only), statement permissions, and the table locks
// other sessions see.

#include "ExecContext.h"

namespace septima::srv {

class StatementGuard : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void lockForWrite(const TableMeta &m);
  void lockForRead(const sql::SelectStmt &q);
  void lockForSchemaChange(const sql::ObjectName &n);
  void tableCreated(const std::string &name, const std::string &schema, int id);
  void refuseWriteIfReadOnly(int dbid);
  void requireStatement(int dbid, int action);
  int dbidOfName(const sql::ObjectName &n);
  void requireReferences(const std::vector<sql::Constraint> &cs);
  void requireReferences(const std::vector<sql::ColumnDef> &cols, const std::vector<sql::Constraint> &cs);
  void requireStatementHere(int action);

  // Guards of the statement table (StatementTable.cpp).
  static void createTable(ExecContext &x, sql::Stmt &st);
  static void alterTable(ExecContext &x, sql::Stmt &st);
  static void selectInto(ExecContext &x, sql::Stmt &st);
  static void dropTable(ExecContext &x, sql::Stmt &st);
  static void createView(ExecContext &x, sql::Stmt &st);
  static void createProcedure(ExecContext &x, sql::Stmt &st);
  static void createDefault(ExecContext &x, sql::Stmt &st);
  static void createRule(ExecContext &x, sql::Stmt &st);
  // The database the statement changes may be written.
  static void writable(ExecContext &x, sql::Stmt &st);
};

} // namespace septima::srv
