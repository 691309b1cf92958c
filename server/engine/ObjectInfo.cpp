#include "ObjectInfo.h"

#include "CatalogRows.h"
#include "TextCodec.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

// The object an @objname argument names in the current database: (id, name).
std::pair<int, std::string> ObjectInfo::namedObject(ExecStmt &e, const char *proc) {
  const ExprPtr *arg = nullptr;
  for (auto &a : e.args)
    if (a.value && (a.name.empty() || iequals(a.name, "@objname"))) {
      arg = &a.value;
      break;
    }
  if (!arg) throw SqlError(201, std::string("Procedure '") + proc + "' expects parameter '@objname', which was not supplied.");
  Value v = x_.scalar(**arg, std::nullopt);
  std::string obj = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
  // the last part of owner.name or db.owner.name, brackets removed
  const std::vector<std::string> parts = splitObjectName(obj);
  if (parts.size() >= 3 && !parts[parts.size() - 3].empty() && !iequals(parts[parts.size() - 3], s_.currentDbName()))
    throw SqlError(15250, "The database name component of the object qualifier must be the name of the current database.");
  const std::string name = parts.back();
  const std::string schema = s_.currentSchema();
  auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(name) + " COLLATE TSQL");
  if (!id) throw SqlError(15009, "The object '" + obj + "' does not exist in database '" + s_.currentDbName() + "'.");
  return {std::atoi(id->c_str()), name};
}

// Lines of the object's text, each with its line end, cut at 255 characters.
void ObjectInfo::helpText(ExecStmt &e) {
  auto [id, name] = namedObject(e, "sp_helptext");
  const std::string schema = s_.currentSchema();
  if (!s_.queryText("SELECT 1 FROM " + schema + ".syscomments WHERE id = " + std::to_string(id)))
    throw SqlError(15197, "There is no text for object '" + name + "'.");
  if (s_.queryText("SELECT 1 FROM " + schema + ".syscomments WHERE id = " + std::to_string(id) + " AND encrypted <> 0")) {
    x_.flushPending();
    x_.info(0, "The object comments have been encrypted.");
    x_.endNativeProc();
    return;
  }
  std::vector<std::string> numbers;
  {
    sqlite3_stmt *st = nullptr;
    std::string q = "SELECT DISTINCT number FROM " + schema + ".syscomments WHERE id = " + std::to_string(id) + " ORDER BY number";
    if (sqlite3_prepare_v2(s_.db(), q.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) numbers.push_back(std::to_string(sqlite3_column_int(st, 0)));
    sqlite3_finalize(st);
  }
  std::string text;
  for (auto &n : numbers) text += CatalogRows(x_).objectText(schema, id, std::atoi(n.c_str()));
  x_.flushPending();
  x_.sink().columns({resolveType("nvarchar", 255, -1, -1)->columnInfo("Text", true)});
  int64_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    for (auto &piece : conv::splitUtf8(text.substr(start, end - start), 255)) {
      x_.sink().row({Value(piece)});
      ++count;
    }
    start = end;
  }
  x_.doneCount(CmdSelect, count);
  x_.endNativeProc();
}

// What the object uses (from its own sysdepends rows) and what uses it.
void ObjectInfo::depends(ExecStmt &e) {
  auto [id, name] = namedObject(e, "sp_depends");
  const std::string schema = s_.currentSchema();
  const std::string ids = std::to_string(id);
  auto typeText = "CASE rtrim(o.xtype) WHEN 'U' THEN 'user table' WHEN 'S' THEN 'system table' WHEN 'V' THEN 'view' "
                  "WHEN 'P' THEN 'stored procedure' WHEN 'TR' THEN 'trigger' WHEN 'D' THEN 'default' WHEN 'R' THEN 'rule' "
                  "ELSE 'object' END";
  auto sendRows = [&](const std::string &sql, const std::vector<std::pair<std::string, TypeDesc>> &cols) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::string err = sqlite3_errmsg(s_.db());
      throw SqlError(50000, err);
    }
    std::vector<std::vector<Value>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<Value> r;
      for (int i = 0; i < int(cols.size()); ++i) r.push_back(x_.storedValue(st, i));
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    if (rows.empty()) return false;
    std::vector<ColumnInfo> ci;
    for (auto &[n, t] : cols) ci.push_back(t.columnInfo(n, true));
    x_.flushPending();
    x_.sink().columns(ci);
    for (auto &r : rows) x_.sink().row(r);
    x_.doneCount(CmdSelect, int64_t(rows.size()));
    return true;
  };
  const TypeDesc nv = *resolveType("nvarchar", 257, -1, -1), vc16 = *resolveType("varchar", 16, -1, -1),
                 vc7 = *resolveType("varchar", 7, -1, -1), vc3 = *resolveType("varchar", 3, -1, -1);
  bool any = sendRows("SELECT DISTINCT 'dbo.' || o.name, " + std::string(typeText) +
                          ", 'no', CASE WHEN d.readobj THEN 'yes' ELSE 'no' END, CASE WHEN d.selall THEN 'yes' ELSE 'no' END FROM " +
                          schema + ".sysdepends d JOIN " + schema + ".sysobjects o ON o.id = d.depid WHERE d.id = " + ids +
                          " ORDER BY 1",
                      {{"name", nv}, {"type", vc16}, {"updated", vc7}, {"selected", vc3}, {"column", nv}});
  any = sendRows("SELECT DISTINCT 'dbo.' || o.name, " + std::string(typeText) + " FROM " + schema + ".sysdepends d JOIN " +
                     schema + ".sysobjects o ON o.id = d.id WHERE d.depid = " + ids + " ORDER BY 1",
                 {{"name", nv}, {"type", vc16}}) || any;
  if (!any) x_.info(0, "Object does not reference any object, and no objects reference it.");
  x_.endNativeProc();
}

} // namespace septima::srv
