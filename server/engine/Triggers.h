#pragma once
// CREATE TRIGGER, ALTER TRIGGER and DROP TRIGGER, and running a table's
// triggers (and bound rules) after a statement changed its rows.

#include "ExecContext.h"

namespace septima::srv {

struct TriggerDef {
  int id = 0;
  std::string name;
  std::shared_ptr<sql::Batch> batch;
  sql::CreateTriggerStmt *stmt = nullptr;
  bool ansiNulls = true, quotedIdentifier = true; // as at CREATE TRIGGER
};

// Collects the rows a statement changes into inserted/deleted tables (through
// SQLite triggers of the connection) and runs the table's triggers after it.
class TriggerCapture {
public:
  // updated: the columns an UPDATE sets (lower case); fire: false when the
  // statement fires no triggers (TRUNCATE TABLE).
  TriggerCapture(ExecContext &x, const TableMeta &meta, uint16_t cmd, const std::set<std::string> &updated, bool fire);
  ~TriggerCapture();
  TriggerCapture(const TriggerCapture &) = delete;
  TriggerCapture &operator=(const TriggerCapture &) = delete;
  // After the statement: the bound rules checked, the triggers run.
  void fire(int64_t rows);
  void disarm();

private:
  ExecContext &x_;
  const TableMeta &m;
  uint16_t cmd;
  const std::set<std::string> &updated_;
  std::vector<TriggerDef> defs;
  std::vector<std::pair<std::string, int>> rules; // column, rule id
  std::string ins, del, trg;
  std::shared_ptr<TableMeta> inserted; // typed like the table
  bool armed = false;
};

class Triggers : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::vector<TriggerDef> triggersFor(const TableMeta &m, uint16_t cmd);
  void create(sql::CreateTriggerStmt &ct);
  void drop(sql::DropStmt &d);
};

} // namespace septima::srv
