#pragma once
// A table's definition: its catalog rows (columns, constraints) and its
// storage table built from them, made anew when ALTER TABLE changes it.
// One object serves one statement: a rebuild remembers which constraints
// were there before, so that only the new ones are checked against the rows.

#include "ExecContext.h"

namespace septima::srv {

class TableDefinition : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  int colidOf(const std::vector<sql::ColumnDef> &cols, const std::string &name, const std::string &table);
  void addConstraint(const std::string &schema, int tableId, const std::string &table, const sql::Constraint &c, const std::vector<std::string> &colNames, std::function<int(const std::string &)> colid, int columnLevelColid, bool &haveClustered, const std::string &dbName, int dbid);
  void addColumnRow(const std::string &schema, int tableId, const sql::ColumnDef &c, int colid, bool &hasText);
  void materialize(const std::string &schema, const std::string &dbName, const std::string &table, bool rebuild);
  // The table's metadata with the constraints turned off left out.
  std::shared_ptr<TableMeta> catalogForm(const std::string &schema, const std::string &dbName, const std::string &table);
  StorageTable storedForm(const TableMeta &m, bool foreignKeys);
  void create(sql::CreateTableStmt &ct);
  void renumberColumns(const std::string &schema, int tableId);
  void dropConstraintRows(const std::string &schema, int tableId, const std::string &idText, const std::string &name);
  void leaveOutDisabledConstraints(TableMeta &m, const std::string &schema);
  void restateConstraints(const std::string &schema, const std::string &dbName, const std::string &table);
  void rememberConstraints(const TableMeta &m, bool checkNew);
  // A constraint WITH CHECK validates although it was there before.
  void forgetOldConstraint(int id) { oldConstraintIds_.erase(id); }
  void finishRebuild(const std::string &schema, const std::string &dbName, const std::string &table);

private:
  // the constraints the table had before ALTER TABLE: only the others are checked against the rows
  std::set<int> oldConstraintIds_;
  bool checkNewConstraints_ = true;
};

} // namespace septima::srv
