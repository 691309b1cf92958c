#pragma once
// CREATE VIEW, ALTER VIEW and DROP VIEW, and changing rows through a view:
// INSERT, UPDATE and DELETE on a view are rewritten onto its base table
// (one table at a time when it joins several), WITH CHECK OPTION enforced.

#include "ExecContext.h"

namespace septima::srv {

// A view a change goes through.
struct ViewTarget {
  std::shared_ptr<sql::Batch> batch;
  sql::CreateViewStmt *view = nullptr;
  sql::ObjectName base;
  std::string baseAlias;
  std::map<std::string, std::string> columns; // view column (lower case) -> base column; empty: not a plain column
  std::vector<std::string> order;             // view columns in order
  bool multi = false;                         // over several tables: see fillMultiTableView
  std::map<std::string, std::string> colAlias;  // view column (lower case) -> alias of its base table
  std::map<std::string, sql::ObjectName> aliasTable; // alias (lower case) -> base table
};

class Views : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void insertColumnRow(const std::string &schema, int id, const std::string &name, const TypeDesc &t, int colid, int number, bool output, bool nullable);
  static bool addsNullRows(const sql::SelectStmt &q);
  // Whether result column i of st is a table's column declared NOT NULL.
  static bool notNullColumn(sqlite3 *db, sqlite3_stmt *st, int i);
  void create(sql::CreateViewStmt &cv);
  void drop(sql::DropStmt &d);
  void refresh(sql::ExecStmt &e); // sp_refreshview
  std::optional<ViewTarget> viewTarget(const sql::ObjectName &n);
  std::string viewColumn(const ViewTarget &v, const std::string &name, const std::string &viewName);
  void renameViewColumns(sql::Expr &e, const ViewTarget &v, const std::string &viewName);
  std::shared_ptr<sql::Batch> rewriteViewInsert(sql::InsertStmt &ins);
  std::shared_ptr<sql::Batch> rewriteViewTarget(sql::TableRefPtr &target, std::vector<sql::TableRefPtr> &from, sql::ExprPtr &where, std::vector<sql::Assignment> *sets);
  void fillMultiTableView(ViewTarget &v, const std::string &viewName);
  std::string singleBaseAlias(ViewTarget &v, const std::vector<std::string> &viewCols, const std::string &viewName);
  void renameQualified(sql::Expr &e, ViewTarget &v, const std::string &viewName);
  std::shared_ptr<sql::Batch> rewriteMultiViewInsert(sql::InsertStmt &ins, ViewTarget &v);
  std::shared_ptr<sql::Batch> rewriteMultiViewTarget(sql::TableRefPtr &target, std::vector<sql::TableRefPtr> &from, sql::ExprPtr &where, std::vector<sql::Assignment> *sets, ViewTarget &v);
  void armViewCheck(sql::CreateViewStmt &view, const std::string &viewName);
  std::optional<ExecContext::ViewCheck> takeViewCheck();
  void enforceViewCheck(const ExecContext::ViewCheck &c);
};

} // namespace septima::srv
