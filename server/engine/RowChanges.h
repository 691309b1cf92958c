#pragma once
// INSERT, UPDATE, DELETE and TRUNCATE TABLE, and the rows of a bulk load.
// Rows changed through a view are rewritten onto its table first (Views);
// the table's triggers and bound rules run after the change (Triggers).

#include "ExecContext.h"

namespace septima::srv {

class RowChanges : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::string defaultSql(Translator &tr, const ColumnMeta &c);
  // What a column an INSERT leaves out takes: the next identity value, a new
  // timestamp or its default; nothing for the others (they stay NULL).
  std::optional<std::string> leftOutValue(Translator &tr, const TableMeta &m, const std::string &schema, const ColumnMeta &c);
  void adjustRows(const TableMeta &m, int64_t delta);
  // Row counts kept in memory while a transaction's INSERTs of plain values
  // follow one another, written with one UPDATE per table before any other
  // statement runs (so before anything reads them or the transaction
  // commits) and at the end of the request.
  void adjustRowsLater(const TableMeta &m, int64_t delta);
  void writeRowCounts();
  // Whether the statement may run while row counts wait: an INSERT of plain values, which reads no table.
  static bool leavesRowCounts(const sql::Stmt &st);
  // Runs the statement that changes the rows, then the table's triggers
  // (unless fireTriggers is off, as for TRUNCATE). updated: the columns an
  // UPDATE sets (lower case). The number of rows changed.
  int64_t execDml(const std::string &sql, const std::vector<std::string> &params, const TableMeta &m, uint16_t cmd,
                  const std::set<std::string> &updated = {}, bool fireTriggers = true);
  // The rows of a bulk load into the table INSERT BULK named.
  void bulkLoad(const BulkLoad &load);
  // The rows of a bulk load, as insertRows does with `sql`; a row whose values
  // of the columns quickTypes names all convert on this side goes through
  // `quick` (those values bound converted) instead.
  int64_t bulkRows(const std::string &sql, const std::string &quick, const std::vector<const TypeDesc *> &quickTypes,
                   const TableMeta &m, const std::vector<std::vector<Value>> &rows, const std::vector<size_t> &fields,
                   const std::vector<std::string> &fixed);
  // Rows inserted by one prepared INSERT: the fixed parameters first (bound once), then
  // parameter fixed.size() + 1 + k takes row[fields[k]] (NULL past the row's end).
  int64_t insertRows(const std::string &sql, const TableMeta &m, const std::vector<std::vector<Value>> &rows,
                     const std::vector<size_t> &fields, const std::vector<std::string> &fixed = {});
  void insert(sql::InsertStmt &ins);
  // Runs an INSERT's SQL: its savepoint when it needs one, row counts, the done token.
  void finishInsert(const std::string &sql, const std::vector<std::string> &params, const TableMeta &m, bool throughView,
                    bool ignoring, int64_t attempted, const sql::InsertStmt &ins);
  void insertFromExec(sql::InsertStmt &ins, const TableMeta &m, const std::vector<const ColumnMeta *> &cols, const std::vector<std::string> &extraNames, const std::vector<std::string> &extraValues, Translator &tr);
  void update(sql::UpdateStmt &u);
  std::string tableText(Translator &tr, const sql::TableRef &t, Scope &scope);
  void remove(sql::DeleteStmt &d);
  void truncate(sql::TruncateStmt &t);
  static bool flattenJoins(const sql::TableRef &t, std::vector<const sql::TableRef *> &tables, std::vector<const sql::Expr *> &conds);
};

} // namespace septima::srv
