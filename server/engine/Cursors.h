#pragma once
// Cursors: DECLARE CURSOR, OPEN, FETCH, CLOSE, DEALLOCATE, cursor variables
// and the WHERE CURRENT OF of UPDATE and DELETE.
// 
// STATIC, INSENSITIVE and KEYSET cursors read their rows at OPEN; a KEYSET
// cursor reads each row again by its rowid when it is fetched (-2 when the
// row is gone). DYNAMIC cursors, the default of DECLARE ... CURSOR FOR,
// run their query again on every fetch and find their place by rowid.
// Variables in the query keep the values they had at OPEN.

#include "ExecContext.h"

namespace septima::srv {

using Cursor = Cursor;
constexpr const char *kRowidColumn = "__cursor_rowid";

class Cursors : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::shared_ptr<Cursor> cursorOf(const sql::CursorRef &r);
  std::shared_ptr<Cursor> makeCursor(const sql::CursorDef &d, const std::string &name);
  void declare(sql::DeclareCursorStmt &d);
  void setVariable(sql::SetVariableStmt &sv);
  static bool isCursorVariable(const Variable &v);
  bool baseTableOf(const sql::SelectStmt &q, std::string &schema, std::string &table);
  static void addRowidItem(sql::SelectStmt &q);
  std::unique_ptr<sql::SelectStmt> parseCursorQuery(const Cursor &c);
  std::vector<Cursor::Row> cursorRows(Cursor &c, const std::string &sql, const std::vector<Value> &params);
  int64_t baseVersion(const Cursor &c);
  bool dataChanged(const Cursor &c);
  void noteRead(Cursor &c);
  void open(sql::CursorStmt &o);
  void close(sql::CursorStmt &o);
  static void closeCursor(Cursor &c);
  void deallocate(sql::CursorStmt &o);
  void fetch(sql::FetchStmt &f);
  int64_t currentOfRowid(const sql::CursorRef &ref, const ResolvedTable &target);
  void closeAtTransactionEnd();
  void checkCursorColumns(const sql::CursorRef &ref, const std::vector<sql::Assignment> &sets);
};

} // namespace septima::srv
