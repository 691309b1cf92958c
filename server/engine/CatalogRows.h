#pragma once
// Rows of the system tables that statements making objects write:
// sysobjects, syscomments, sysindexes, sysdepends.

#include "ExecContext.h"

namespace septima::srv {

class CatalogRows : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void ensureTempCatalog();
  void checkNewObjectName(const std::string &schema, const std::string &name);
  std::string constraintName(const char *prefix, const std::string &table, const std::string &col, int id);
  int moduleOptionBits() const;
  void restateModuleOptions(const std::string &schema, int id);
  void insertObject(const std::string &schema, const std::string &name, int id, const char *xtype, int parent, int status = 0);
  void insertComment(const std::string &schema, int id, int number, const std::string &text, bool encrypted = false);
  int addIndexRows(const std::string &schema, int tableId, const std::string &name, int status, int fill, const std::vector<int> &colids, bool clustered,
                   int groupid = 1);
  std::string objectText(const std::string &schema, int id, int number);
  std::optional<int> objectOfType(const std::string &schema, const std::string &name, const char *xtype);
  std::vector<std::vector<std::string>> queryRows(const std::string &sql);
  void collectNames(const sql::Stmt &st, std::set<std::string> &tables, std::set<std::string> &procs);
  void recordDependencies(const std::string &schema, int id, int number, const std::vector<sql::StmtPtr> &body);
};

} // namespace septima::srv
