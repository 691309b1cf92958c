#include "ObjectChecks.h"

#include "Catalog.h"
#include "CatalogRows.h"
#include "Parser.h"
#include "PermissionStatements.h"
#include "Procedures.h"
#include "Roles.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

bool ObjectChecks::columnAction(int action) {
  return action == roles::kSelect || action == roles::kUpdate || action == roles::kReferences;
}

ColSet ObjectChecks::bitmapSet(const std::string &hex) {
  ColSet out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int b = std::stoi(hex.substr(i, 2), nullptr, 16);
    for (int k = 0; k < 8; ++k)
      if (b & (1 << k)) out.insert(int(i / 2) * 8 + k);
  }
  return out;
}

// uid of the session's user in the database of schema; -1 without access.
int ObjectChecks::sessionUid(const std::string &schema) {
  if (s_.identity().sysadmin) return roles::kDbo;
  auto u = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE hasdbaccess = 1 AND sid = (SELECT sid FROM " +
                        s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s_.identity().login) + " COLLATE TSQL)");
  if (u) return std::atoi(u->c_str());
  if (s_.queryText("SELECT 1 FROM " + schema + ".sysusers WHERE uid = 2 AND hasdbaccess = 1")) return 2;
  return -1;
}

// The uid itself, every role it belongs to (through roles too) and public.
std::set<int> ObjectChecks::principalsOf(const std::string &schema, int uid) {
  std::set<int> out{roles::kPublic, uid};
  std::vector<int> todo{uid};
  while (!todo.empty()) {
    int u = todo.back();
    todo.pop_back();
    std::string list;
    {
      auto t = s_.queryText("SELECT group_concat(groupuid) FROM " + schema + ".sysmembers WHERE memberuid = " +
                            std::to_string(u));
      if (t) list = *t;
    }
    size_t pos = 0;
    while (pos < list.size()) {
      size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      int g = std::atoi(list.substr(pos, comma - pos).c_str());
      if (out.insert(g).second) todo.push_back(g);
      pos = comma + 1;
    }
  }
  return out;
}

std::string ObjectChecks::uidList(const std::set<int> &uids) {
  std::string out;
  for (int u : uids) out += (out.empty() ? "" : ", ") + std::to_string(u);
  return out;
}

std::optional<PermObject> ObjectChecks::permObject(const ObjectName &n, int myUid) {
  auto [dbid, dbName] = x_.databaseOf(n);
  PermObject o;
  o.schema = s_.schemaOf(dbid);
  o.dbName = dbName;
  std::string sql = "SELECT o.id || '|' || o.uid || '|' || trim(o.xtype) || '|' || u.name || '|' || o.name FROM " + o.schema +
                    ".sysobjects o JOIN " + o.schema + ".sysusers u ON u.uid = o.uid WHERE o.name = " + quoteLit(n.name) +
                    " COLLATE TSQL AND trim(o.xtype) IN ('U', 'S', 'V', 'P', 'X')";
  if (!n.owner.empty()) sql += " AND u.name = " + quoteLit(n.owner) + " COLLATE TSQL";
  sql += " ORDER BY (o.uid = " + std::to_string(myUid) + ") DESC, (o.uid = 1) DESC LIMIT 1";
  auto row = s_.queryText(sql);
  if (!row) return std::nullopt;
  std::vector<std::string> f;
  size_t pos = 0;
  for (int k = 0; k < 4; ++k) {
    size_t bar = row->find('|', pos);
    f.push_back(row->substr(pos, bar - pos));
    pos = bar + 1;
  }
  o.id = std::atoi(f[0].c_str());
  o.ownerUid = std::atoi(f[1].c_str());
  o.xtype = f[2];
  o.ownerName = f[3];
  o.name = row->substr(pos);
  // a bare name reaches only the caller's own objects and dbo's
  if (n.owner.empty() && !ownerReaches(s_, o.schema, "", o.name, x_.viewOwner)) return std::nullopt;
  return o;
}

// Rows of sysprotects that one principal set holds for (id, action).
std::vector<std::pair<int, ColSet>> ObjectChecks::protectRows(const std::string &schema, int id, int action, const std::set<int> &uids) {
  std::vector<std::pair<int, ColSet>> out;
  sqlite3_stmt *st = nullptr;
  std::string sql = "SELECT protecttype, hex(columns) FROM " + schema + ".sysprotects WHERE id = " + std::to_string(id) +
                    " AND action = " + std::to_string(action) + " AND uid IN (" + uidList(uids) + ")";
  if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    throw SqlError(0, "Could not read the permissions of the database.");
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    int type = sqlite3_column_int(st, 0);
    const unsigned char *h = sqlite3_column_text(st, 1);
    std::string hex = h ? reinterpret_cast<const char *>(h) : "";
    out.emplace_back(type, hex.empty() ? ColSet{0} : bitmapSet(hex));
  }
  sqlite3_finalize(st);
  return out;
}

ColSet ObjectChecks::tableColids(const std::string &schema, int id) {
  ColSet out;
  auto t = s_.queryText("SELECT group_concat(colid) FROM " + schema + ".syscolumns WHERE id = " + std::to_string(id));
  if (!t) return out;
  size_t pos = 0;
  while (pos < t->size()) {
    size_t comma = t->find(',', pos);
    if (comma == std::string::npos) comma = t->size();
    out.insert(std::atoi(t->substr(pos, comma - pos).c_str()));
    pos = comma + 1;
  }
  return out;
}

bool ObjectChecks::coversAll(const ColSet &have, const ColSet &need, const ColSet &all) {
  if (have.count(0)) return true;
  const ColSet &n = need.count(0) ? all : need;
  for (int c : n)
    if (!have.count(c)) return false;
  return true;
}

bool ObjectChecks::touches(const ColSet &have, const ColSet &need) {
  if (have.count(0) || need.count(0)) return !have.empty();
  for (int c : need)
    if (have.count(c)) return true;
  return false;
}

// Whether the session's user may act on the object. need: colids for
// column actions ({0}: every column).
bool ObjectChecks::permitted(const PermObject &o, int action, const ColSet &need) {
  if (s_.identity().sysadmin) return true;
  int uid = sessionUid(o.schema);
  if (uid < 0) return false;
  if (uid == roles::kDbo || uid == o.ownerUid) return true;
  auto who = principalsOf(o.schema, uid);
  if (who.count(roles::kDbOwner)) return true;
  const bool table = o.xtype == "U" || o.xtype == "S" || o.xtype == "V";
  const bool write = action == roles::kInsert || action == roles::kUpdate || action == roles::kDelete;
  if (table && ((action == roles::kSelect && who.count(roles::kDbDenyDataReader)) || (write && who.count(roles::kDbDenyDataWriter))))
    return false;
  const ColSet all = columnAction(action) ? tableColids(o.schema, o.id) : ColSet{0};
  bool granted = table && ((action == roles::kSelect && who.count(roles::kDbDataReader)) || (write && who.count(roles::kDbDataWriter)));
  ColSet grantedCols;
  for (auto &[type, cols] : protectRows(o.schema, o.id, action, who)) {
    if (type == roles::kDeny) {
      if (touches(cols, need)) return false;
    } else {
      grantedCols.insert(cols.begin(), cols.end());
    }
  }
  return granted || coversAll(grantedCols, need, all);
}

// The owner whose objects a running procedure, view or trigger may use
// without further checks (ownership chain); -1 outside them.
int ObjectChecks::chainOwner(const std::string &schema) {
  int id = !s_.calls().triggers.empty() ? s_.calls().triggers.back().triggerId : s_.calls().procId;
  if (id == 0) return -1;
  auto u = s_.queryText("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(id));
  return u ? std::atoi(u->c_str()) : -1;
}

void ObjectChecks::requirePermission(const ObjectName &n, int action, const ColSet &need) {
  if (s_.identity().sysadmin || s_.calls().trustedBatch > 0 || n.name.empty() || n.name[0] == '#') return;
  auto [dbid, dbName] = x_.databaseOf(n);
  (void)dbName;
  const std::string schema = s_.schemaOf(dbid);
  int uid = sessionUid(schema);
  auto o = permObject(n, uid);
  if (!o) return; // unknown names get their own error where the statement runs
  if (o->xtype == "S" && action == roles::kSelect) return; // system tables are readable by everyone
  if (o->ownerUid == 3) return;                         // INFORMATION_SCHEMA views, readable by everyone
  if (dbid == 1 && o->ownerUid == roles::kDbo && action == roles::kExecute &&
      (lowerAscii(o->name).rfind("sp_", 0) == 0 || lowerAscii(o->name).rfind("xp_", 0) == 0))
    return; // system procedures run for everyone and check their own rights
  int chain = chainOwner(o->schema);
  if (chain >= 0 && chain == o->ownerUid && dbid == s_.currentDbId.load()) return;
  // a view's own tables, and the table a change through a view reaches, go with the view
  if ((x_.viewOwner >= 0 && x_.viewOwner == o->ownerUid) || (x_.dmlViewOwner >= 0 && x_.dmlViewOwner == o->ownerUid)) return;
  if (!permitted(*o, action, need))
    throw SqlError(229, std::string(PermissionStatements::actionWord(action)) + " permission denied on object '" + o->name + "', database '" +
                            o->dbName + "', owner '" + o->ownerName + "'.", 14);
}

void ObjectChecks::requireOnRef(const TableRef &r, int action) {
  switch (r.kind) {
  case TableRef::Named:
    requirePermission(r.name, action);
    requireInsideView(r.name);
    break;
  case TableRef::Derived:
    if (r.derived) requireOnSelect(*r.derived);
    break;
  case TableRef::Join:
    if (r.left) requireOnRef(*r.left, action);
    if (r.right) requireOnRef(*r.right, action);
    if (r.on) requireOnExpr(*r.on);
    break;
  }
}

void ObjectChecks::requireOnExpr(const Expr &e) {
  if (e.query) requireOnSelect(*e.query);
  for (auto &a : e.args)
    if (a) requireOnExpr(*a);
}

void ObjectChecks::requireOnSpec(const QuerySpec &q) {
  for (auto &r : q.from)
    if (r) requireOnRef(*r, roles::kSelect);
  for (auto &i : q.items)
    if (i.expr) requireOnExpr(*i.expr);
  if (q.where) requireOnExpr(*q.where);
  if (q.having) requireOnExpr(*q.having);
}

void ObjectChecks::requireOnSelect(const SelectStmt &q) {
  requireOnSpec(q.spec);
  for (auto &u : q.unions) requireOnSpec(u.spec);
}

void ObjectChecks::requireExecute(const ProcRef &p) {
  if (s_.identity().sysadmin) return;
  ObjectName n;
  n.name = p.name;
  n.database = p.dbName;
  auto owner = s_.queryText("SELECT u.name FROM " + p.schema + ".sysobjects o JOIN " + p.schema +
                            ".sysusers u ON u.uid = o.uid WHERE o.id = " + std::to_string(p.id));
  if (!owner) return;
  n.owner = *owner;
  n.parts = 3;
  requirePermission(n, roles::kExecute);
}

void ObjectChecks::requireInsideView(const ObjectName &n) {
  if (s_.identity().sysadmin || s_.calls().trustedBatch > 0 || n.name.empty() || n.name[0] == '#' || x_.viewCheckDepth >= 32) return;
  auto [dbid, dbName] = x_.databaseOf(n);
  (void)dbName;
  if (dbid != s_.currentDbId.load()) return;
  const std::string schema = s_.schemaOf(dbid);
  auto o = permObject(n, sessionUid(schema));
  if (!o || o->xtype != "V" || o->ownerUid == 3) return; // INFORMATION_SCHEMA views read the catalog for everyone
  Batch b;
  try {
    b = parseBatch(CatalogRows(x_).objectText(schema, o->id, 0));
  } catch (const SyntaxError &) {
    return;
  }
  if (b.statements.empty() || (b.statements[0]->kind != StmtKind::CreateView && b.statements[0]->kind != StmtKind::AlterView))
    return;
  auto &cv = static_cast<CreateViewStmt &>(*b.statements[0]);
  if (!cv.query) return;
  const int saved = x_.viewOwner;
  x_.viewOwner = o->ownerUid;
  ++x_.viewCheckDepth;
  try {
    requireOnSelect(*cv.query);
  } catch (...) {
    x_.viewOwner = saved;
    --x_.viewCheckDepth;
    throw;
  }
  x_.viewOwner = saved;
  --x_.viewCheckDepth;
}

// A change through a view: the right on the view, then the view's owner
// stands in for its table (see requirePermission).
void ObjectChecks::requireOnViewTarget(const ObjectName &view, int action) {
  requirePermission(view, action);
  auto [dbid, dbName] = x_.databaseOf(view);
  (void)dbName;
  const std::string schema = s_.schemaOf(dbid);
  if (auto o = permObject(view, sessionUid(schema))) x_.dmlViewOwner = o->ownerUid;
}

// Bare table names inside a view owned by someone other than dbo name that owner's tables.
void ObjectChecks::qualifyForViewOwner(TableRef &t, const std::string &schema, int viewOwner) {
  if (t.kind == TableRef::Join) {
    if (t.left) qualifyForViewOwner(*t.left, schema, viewOwner);
    if (t.right) qualifyForViewOwner(*t.right, schema, viewOwner);
    return;
  }
  if (t.kind != TableRef::Named || !t.name.owner.empty() || !t.name.database.empty() || t.name.name.empty() ||
      t.name.name[0] == '#')
    return;
  auto owner = s_.queryText("SELECT u.name FROM " + schema + ".sysobjects o JOIN " + schema + ".sysusers u ON u.uid = o.uid WHERE o.name = " +
                            quoteLit(t.name.name) + " COLLATE TSQL AND o.uid = " + std::to_string(viewOwner));
  if (owner) {
    t.name.owner = *owner;
    t.name.parts = 2;
  }
}

// The owner an object made as n takes: the owner named, else the session's
// user (sysadmin works as dbo). Naming someone else takes dbo, db_owner or
// db_ddladmin.
void ObjectChecks::ownerForCreate(const std::string &schema, const ObjectName &n) {
  x_.createOwner = roles::kDbo;
  if (schema == "temp") return;
  int me = sessionUid(schema);
  if (me < 0) me = roles::kDbo;
  x_.createOwner = me;
  if (n.owner.empty()) return;
  const std::string refusal = "The specified owner name '" + n.owner + "' either does not exist or you do not have permission to use it.";
  auto u = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE name = " + quoteLit(n.owner) +
                        " COLLATE TSQL AND (uid = 1 OR (issqlrole = 0 AND isapprole = 0 AND hasdbaccess = 1))");
  if (!u) throw SqlError(2760, refusal);
  const int owner = std::atoi(u->c_str());
  if (owner != me && !s_.identity().sysadmin && me != roles::kDbo && s_.calls().trustedBatch == 0) {
    auto who = principalsOf(schema, me);
    if (!who.count(roles::kDbOwner) && !who.count(roles::kDbDdlAdmin)) throw SqlError(2760, refusal);
  }
  x_.createOwner = owner;
}

int ObjectChecks::takeCreateOwner(const std::string &schema) {
  int o = x_.createOwner;
  x_.createOwner = -1;
  if (o >= 0) return o;
  if (schema == "temp") return roles::kDbo;
  o = sessionUid(schema);
  return o < 0 ? roles::kDbo : o;
}

// Whether the name (owner.name or a bare one) reaches the object of that name in schema.
bool ObjectChecks::reaches(const std::string &schema, const ObjectName &n) { return ownerReaches(s_, schema, n.owner, n.name); }

// Changing or dropping an object, or hanging indexes and triggers on it:
// its owner, dbo, db_owner, db_ddladmin and sysadmin.
void ObjectChecks::requireOwnerRights(const std::string &schema, int id, const std::string &kind, const std::string &name) {
  if (s_.identity().sysadmin || s_.calls().trustedBatch > 0 || schema == "temp") return;
  const int me = sessionUid(schema);
  if (me == roles::kDbo) return;
  if (me >= 0) {
    if (s_.queryInt("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(id), -1) == me) return;
    auto who = principalsOf(schema, me);
    if (who.count(roles::kDbOwner) || who.count(roles::kDbDdlAdmin)) return;
  }
  throw SqlError(3704, "User does not have permission to perform this operation on " + kind + " '" + name + "'.", 14);
}

// FROM of UPDATE/DELETE: the target itself needs no SELECT.
void ObjectChecks::requireOnRefExcept(const TableRef &r, const TableRef *target) {
  if (&r == target) return;
  if (r.kind == TableRef::Join) {
    if (r.left) requireOnRefExcept(*r.left, target);
    if (r.right) requireOnRefExcept(*r.right, target);
    if (r.on) requireOnExpr(*r.on);
    return;
  }
  requireOnRef(r, roles::kSelect);
}

} // namespace septima::srv
