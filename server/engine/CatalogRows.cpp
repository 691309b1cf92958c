#include "CatalogRows.h"

#include "Catalog.h"
#include "ObjectChecks.h"
#include "PropertyFunctions.h"
#include "TextCodec.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

void CatalogRows::ensureTempCatalog() {
  if (s_.hasTempCatalog()) return;
  createCatalogTables(s_, "temp", false);
  s_.tempCatalog = true;
}

void CatalogRows::checkNewObjectName(const std::string &schema, const std::string &name) {
  if (name.size() > 128)
    throw SqlError(103, "The identifier that starts with '" + name.substr(0, 128) + "' is too long. Maximum length is 128.", 15);
  auto n = s_.queryText("SELECT 1 FROM " + schema + ".sysobjects WHERE name = " + quoteLit(name) + " COLLATE TSQL");
  if (n) throw SqlError(2714, "There is already an object named '" + name + "' in the database.");
}

std::string CatalogRows::constraintName(const char *prefix, const std::string &table, const std::string &col, int id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(id));
  std::string r = std::string(prefix) + "__" + table.substr(0, 16) + "__";
  if (!col.empty()) r += col.substr(0, 16) + "__";
  return r + hex;
}

// The SET options a new or altered module keeps in sysobjects.status.
int CatalogRows::moduleOptionBits() const {
  return int((s_.options().ansiNulls ? objstatus::kAnsiNulls : 0) | (s_.options().quotedIdentifier ? objstatus::kQuotedIdent : 0));
}

void CatalogRows::restateModuleOptions(const std::string &schema, int id) {
  x_.raw("UPDATE " + schema + ".sysobjects SET status = (status & ~" + std::to_string(objstatus::kAnsiNulls | objstatus::kQuotedIdent) +
      ") | " + std::to_string(moduleOptionBits()) + " WHERE id = " + std::to_string(id));
}

void CatalogRows::insertObject(const std::string &schema, const std::string &name, int id, const char *xtype, int parent, int status) {
  const std::string now = nowIsoText();
  std::string x = xtype;
  if (x.size() < 2) x += ' ';
  // constraints, column defaults and triggers belong to their table's owner
  const std::string owner = parent != 0 ? "ifnull((SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(parent) + "), 1)"
                                        : std::to_string(ObjectChecks(x_).takeCreateOwner(schema));
  x_.raw("INSERT INTO " + schema + ".sysobjects (name, id, xtype, uid, info, status, base_schema_ver, replinfo, parent_obj, "
      "crdate, ftcatid, schema_ver, stats_schema_ver, type, userstat, sysstat, indexdel, refdate, version, deltrig, "
      "instrig, updtrig, seltrig, category, cache) VALUES (" +
      quoteLit(name) + ", " + std::to_string(id) + ", " + quoteLit(x) + ", " + owner + ", 0, " + std::to_string(status) +
      ", 0, 0, " + std::to_string(parent) + ", " + quoteLit(now) + ", 0, 0, 0, " + quoteLit(x) + ", 0, " +
      (x == "U " ? "67" : "0") + ", 0, " + quoteLit(now) + ", 0, 0, 0, 0, 0, 0, 0)");
}

// Object text in rows of 4000 characters, in colid order; WITH ENCRYPTION
// keeps it sealed with the server's key.
void CatalogRows::insertComment(const std::string &schema, int id, int number, const std::string &text, bool encrypted) {
  std::string kept = text;
  if (encrypted) {
    try {
      kept = s_.engine().moduleKey().seal(text);
    } catch (const std::exception &e) {
      throw SqlError(15471, std::string("The text of the object could not be encrypted: ") + e.what());
    }
  }
  int colid = 1;
  for (const auto &piece : conv::splitUtf8(kept, 4000))
    x_.raw("INSERT INTO " + schema + ".syscomments (id, number, colid, status, texttype, language, encrypted, compressed, text) VALUES (" +
        std::to_string(id) + ", " + std::to_string(number) + ", " + std::to_string(colid++) + ", 0, 2, 0, " +
        (encrypted ? "1" : "0") + ", 0, " + quoteLit(piece) + ")");
}

// Adds one PK/UQ constraint or index to the catalog; returns indid.
int CatalogRows::addIndexRows(const std::string &schema, int tableId, const std::string &name, int status, int fill, const std::vector<int> &colids, bool clustered,
                              int groupid) {
  int indid;
  // the table's row count, read before a clustered index takes the heap's place
  const std::string rows = std::to_string(s_.queryInt("SELECT ifnull(max(rows), 0) FROM " + schema + ".sysindexes WHERE id = " +
                                                          std::to_string(tableId) + " AND indid < 2", 0));
  if (clustered) {
    x_.raw("DELETE FROM " + schema + ".sysindexes WHERE id = " + std::to_string(tableId) + " AND indid = 0");
    indid = 1;
  } else {
    indid = int(std::max<int64_t>(2, s_.queryInt("SELECT max(indid) FROM " + schema + ".sysindexes WHERE id = " +
                                                     std::to_string(tableId) + " AND indid < 255", 1) + 1));
  }
  x_.raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
      "rowmodctr, xmaxlen, maxirow, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
      std::to_string(tableId) + ", " + std::to_string(status) + ", " + std::to_string(indid) + ", 0, " +
      std::to_string(colids.size()) + ", " + std::to_string(groupid) + ", 0, 0, 0, " + rows + ", 0, 0, 0, " + std::to_string(fill) +
      ", 0, 0, 0, 0, " + quoteLit(name) + ", 8000, " + rows + ")");
  for (size_t k = 0; k < colids.size(); ++k)
    x_.raw("INSERT INTO " + schema + ".sysindexkeys (id, indid, colid, keyno) VALUES (" + std::to_string(tableId) + ", " +
        std::to_string(indid) + ", " + std::to_string(colids[k]) + ", " + std::to_string(k + 1) + ")");
  space::describeKeys(s_, schema, tableId);
  return indid;
}

std::string CatalogRows::objectText(const std::string &schema, int id, int number) {
  return moduleSource(s_, schema, id, number).text;
}

std::optional<int> CatalogRows::objectOfType(const std::string &schema, const std::string &name, const char *xtype) {
  auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(name) +
                         " COLLATE TSQL AND rtrim(xtype) = " + quoteLit(xtype));
  if (!id) return std::nullopt;
  return std::atoi(id->c_str());
}

std::vector<std::vector<std::string>> CatalogRows::queryRows(const std::string &sql) {
  std::vector<std::vector<std::string>> out;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return out;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> r;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      auto t = sqlite3_column_text(st, i);
      r.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
    }
    out.push_back(std::move(r));
  }
  sqlite3_finalize(st);
  return out;
}

// sysdepends: the tables and procedures a body names (one row per object and column).
void CatalogRows::collectNames(const Stmt &st, std::set<std::string> &tables, std::set<std::string> &procs) {
  auto fromRefs = [&](auto &self, const TableRef &t) -> void {
    if (t.kind == TableRef::Named && t.name.database.empty()) tables.insert(lowerAscii(t.name.name));
    if (t.left) self(self, *t.left);
    if (t.right) self(self, *t.right);
  };
  auto spec = [&](const QuerySpec &q) {
    for (auto &f : q.from) fromRefs(fromRefs, *f);
  };
  switch (st.kind) {
  case StmtKind::Select: {
    auto &s = static_cast<const SelectStmt &>(st);
    spec(s.spec);
    for (auto &u : s.unions) spec(u.spec);
    break;
  }
  case StmtKind::Insert: {
    auto &s = static_cast<const InsertStmt &>(st);
    if (s.table.database.empty()) tables.insert(lowerAscii(s.table.name));
    if (s.query) collectNames(*s.query, tables, procs);
    if (s.exec) collectNames(*s.exec, tables, procs);
    break;
  }
  case StmtKind::Update: {
    auto &s = static_cast<const UpdateStmt &>(st);
    if (s.target) fromRefs(fromRefs, *s.target);
    for (auto &f : s.from) fromRefs(fromRefs, *f);
    break;
  }
  case StmtKind::Delete: {
    auto &s = static_cast<const DeleteStmt &>(st);
    if (s.target) fromRefs(fromRefs, *s.target);
    for (auto &f : s.from) fromRefs(fromRefs, *f);
    break;
  }
  case StmtKind::Exec: {
    auto &s = static_cast<const ExecStmt &>(st);
    if (!s.procedure.name.empty() && s.procedure.database.empty()) procs.insert(lowerAscii(s.procedure.name));
    break;
  }
  case StmtKind::If: {
    auto &s = static_cast<const IfStmt &>(st);
    if (s.then) collectNames(*s.then, tables, procs);
    if (s.otherwise) collectNames(*s.otherwise, tables, procs);
    break;
  }
  case StmtKind::While: collectNames(*static_cast<const WhileStmt &>(st).body, tables, procs); break;
  case StmtKind::Block:
    for (auto &x : static_cast<const BlockStmt &>(st).body) collectNames(*x, tables, procs);
    break;
  default: break;
  }
}

void CatalogRows::recordDependencies(const std::string &schema, int id, int number, const std::vector<StmtPtr> &body) {
  std::set<std::string> tables, procs;
  for (auto &st : body) collectNames(*st, tables, procs);
  for (auto *set : {&tables, &procs}) {
    for (auto &n : *set) {
      auto dep = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) +
                              " COLLATE TSQL AND id <> " + std::to_string(id));
      if (!dep) continue;
      x_.raw("INSERT INTO " + schema + ".sysdepends (id, depid, number, depnumber, status, deptype, depdbid, depsiteid, selall, "
          "resultobj, readobj) VALUES (" + std::to_string(id) + ", " + *dep + ", " + std::to_string(number) +
          ", 0, 0, 0, 0, 0, 0, 0, 1)");
    }
  }
}

} // namespace septima::srv
