#pragma once
// System tables kept in every database file, and table metadata read back
// from them.

#include "SessionImpl.h"

namespace septima::srv {

struct SystemTableSpec {
  const char *name;
  int id;
  const char *columns; // "name sysname, id int, ..."
};
const std::vector<SystemTableSpec> &systemTableSpecs(bool master);

// Loads a user (or system) table's metadata; null when no such table.
std::shared_ptr<TableMeta> loadTableMeta(SessionImpl &s, const std::string &schema, const std::string &dbName,
                                         const std::string &table);
// The SQLite definition of a table from its metadata. checkSql holds the
// translated CHECK expressions (parallel to meta.checks), computedSql the
// translated computed columns (parallel to columns; empty when not computed).
std::string tableDdl(const TableMeta &meta, const std::vector<std::string> &checkSql,
                     const std::vector<std::string> &computedSql, const std::vector<std::string> &fkSql,
                     const std::string &tableName);
int allocObjectId(SessionImpl &s, const std::string &schema);
std::string nowIsoText();

} // namespace septima::srv
