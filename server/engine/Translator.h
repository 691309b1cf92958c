#pragma once
// Turns syntax-tree queries and expressions into SQLite SQL. Variables and
// @@functions become numbered parameters bound when the statement runs.

#include "SessionImpl.h"

namespace septima::srv {

struct ResolvedTable {
  std::string schema;     // d<dbid> or temp
  std::string name;       // SQLite table name
  std::string dbName;
  int dbid = 0;
  bool temp = false;
  bool live = false;      // sysprocesses / syslockinfo filled per statement
  bool hidden = false;    // an object of another owner than the name reaches
};

class Translator {
public:
  explicit Translator(SessionImpl &s) : s_(s) {}

  Translated select(const sql::SelectStmt &q, const Scope *outer = nullptr);
  std::string expr(const sql::Expr &e, const Scope *scope);
  // e as the value stored into a column or variable of type `target`
  // (tsql_assign), money given to a string showing two decimals as CONVERT does.
  // literalAsParam: a plain literal travels as a bound value, so that the
  // statement's text (and its prepared form) stays the same whatever the value.
  std::string assignExpr(const sql::Expr &e, const TypeDesc &target, const Scope *scope, bool literalAsParam = false);
  std::string fromList(const std::vector<sql::TableRefPtr> &from, Scope &scope);
  ResolvedTable resolve(const sql::ObjectName &n);
  std::optional<TypeDesc> typeOf(const sql::Expr &e, const Scope *scope);
  std::shared_ptr<TableMeta> meta(const ResolvedTable &t);

  std::vector<std::string> params;
  bool needsProcesses = false;
  bool needsLocks = false;
  bool needsPerf = false;

private:
  // GROUP BY ALL: the WHERE condition moves into each aggregate of its level,
  // so that every group appears and its aggregates count only the rows that
  // qualify. Empty at every other level.
  std::string groupAllFilter_;
  std::string querySpec(const sql::QuerySpec &q, Scope &scope, std::vector<std::optional<TypeDesc>> *types,
                        const std::string &limit);
  std::string querySpecOnce(const sql::QuerySpec &q, Scope &scope, std::vector<std::optional<TypeDesc>> *types,
                            const std::vector<bool> *keep);
  std::string tableRef(const sql::TableRef &t, Scope &scope);
  std::string function(const sql::Expr &e, const Scope *scope);
  std::string dateSide(const sql::Expr &e, size_t self, size_t other, const Scope *scope);
  // " COLLATE TSQL" unless both sides are known numbers.
  std::string collateFor(const sql::Expr &e, size_t a, size_t b, const Scope *scope);
  std::string param(const std::string &name);
  std::optional<std::string> literalParam(const sql::Expr &e);
  std::optional<std::string> viewSql(const ResolvedTable &r, const TableMeta **columns = nullptr);
  const TableMeta *derivedMeta(const sql::SelectStmt &q, const std::vector<std::optional<TypeDesc>> &types);
  std::vector<std::shared_ptr<TableMeta>> derived_; // column types of views and derived tables in scope
  std::vector<std::shared_ptr<TableMeta>> held_;    // the tables in scope, whatever the session's cache drops meanwhile
  int viewDepth_ = 0;
  int viewOwner_ = -1; // owner of the view being expanded: its bare names reach that owner's objects
  const ColumnMeta *findColumn(const sql::Expr &col, const Scope *scope);
  bool exactOperand(const sql::Expr &e, const Scope *scope, int &scale);
  std::optional<std::string> exactArithmetic(const sql::Expr &e, const Scope *scope);
  std::string moneyResult(const std::string &sql, const std::optional<TypeDesc> &t);
  std::string codePageBytes(const std::string &v, const std::optional<TypeDesc> &from, const TypeDesc &to);
  std::optional<std::string> exactCompare(const sql::Expr &a, const sql::Expr &b, const std::string &op,
                                          const Scope *scope);

  SessionImpl &s_;
};

std::string typeDeclLiteral(const TypeDesc &t); // 'varchar(30)' as an SQL literal

// A literal among a statement's parameters (see Translator::assignExpr): the
// value a parameter name stands for, when it is one.
std::optional<Value> literalParamValue(const std::string &param);

// Gives a view's select items the names of its column list; false when the counts differ.
bool applyViewColumns(sql::CreateViewStmt &v);

} // namespace septima::srv
