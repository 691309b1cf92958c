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






std::optional<PermObject> ObjectChecks::permObject(const ObjectName &n) {
  auto [dbid, dbName] = x_.databaseOf(n);
  const int myUid = x_.rights().userId(dbid);
  PermObject o;
  o.dbid = dbid;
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




// The object as the rights service checks it; a column action needs its columns.
PermTarget ObjectChecks::target(const PermObject &o, int action) {
  PermTarget t;
  t.id = o.id;
  t.ownerUid = o.ownerUid;
  t.xtype = o.xtype;
  if (Rights::columnAction(action)) t.columns = tableColids(o.schema, o.id);
  return t;
}

// The owner whose objects a running procedure, view or trigger may use
// without further checks (ownership chain); -1 outside them.
int ObjectChecks::chainOwner(const std::string &schema) {
  int id = !s_.calls().triggers.empty() ? s_.calls().triggers.back().triggerId : s_.calls().procId;
  if (id == 0) return -1;
  auto u = s_.queryText("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(id));
  return u ? std::atoi(u->c_str()) : -1;
}

bool ObjectChecks::unchecked(const ObjectName &n) const {
  return x_.rights().sysadmin() || s_.calls().trustedBatch > 0 || n.name.empty() || n.name[0] == '#';
}

void ObjectChecks::requirePermission(const ObjectName &n, int action, const ColSet &need) {
  if (unchecked(n)) return;
  auto [dbid, dbName] = x_.databaseOf(n);
  (void)dbName;
  auto o = permObject(n);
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
  const PermTarget t = target(*o, action);
  if (!x_.rights().objectPermitted(dbid, t, action, need)) {
    // a column denied on its own is named as such
    std::set<int> columnDenied;
    if (Rights::columnAction(action))
      for (auto &[type, cols] : x_.rights().protects(dbid, x_.rights().principals(dbid), o->id, action))
        if (type == roles::kDeny && !cols.count(0)) columnDenied.insert(cols.begin(), cols.end());
    for (int c : need.count(0) ? t.columns : need)
      if (columnDenied.count(c)) {
        auto col = s_.queryText("SELECT name FROM " + o->schema + ".syscolumns WHERE id = " + std::to_string(o->id) +
                                " AND colid = " + std::to_string(c));
        throw SqlError(230, upperAscii(roles::actionName(action)) + " permission denied on column '" + col.value_or("") +
                                "' of object '" + o->name + "', database '" + o->dbName + "', owner '" + o->ownerName + "'.", 14);
      }
    throw SqlError(229, upperAscii(roles::actionName(action)) + " permission denied on object '" + o->name + "', database '" +
                            o->dbName + "', owner '" + o->ownerName + "'.", 14);
  }
}

namespace {

void readsOf(const SelectStmt &q, std::set<std::string> &names, bool &star);

void readsOf(const Expr &e, std::set<std::string> &names, bool &star) {
  if (e.kind == ExprKind::Column && !e.parts.empty()) names.insert(lowerAscii(e.parts.back()));
  if (e.kind == ExprKind::Star) star = true;
  for (auto &a : e.args)
    if (a) readsOf(*a, names, star);
  if (e.query) readsOf(*e.query, names, star);
}

void readsOf(const TableRef &r, std::set<std::string> &names, bool &star) {
  if (r.on) readsOf(*r.on, names, star);
  if (r.left) readsOf(*r.left, names, star);
  if (r.right) readsOf(*r.right, names, star);
}

void readsOf(const QuerySpec &q, std::set<std::string> &names, bool &star) {
  for (auto &i : q.items) {
    if (i.star || !i.expr) star = true;
    else readsOf(*i.expr, names, star);
  }
  for (auto &r : q.from)
    if (r) readsOf(*r, names, star);
  if (q.where) readsOf(*q.where, names, star);
  if (q.having) readsOf(*q.having, names, star);
  for (auto &g : q.groupBy)
    if (g) readsOf(*g, names, star);
}

void readsOf(const SelectStmt &q, std::set<std::string> &names, bool &star) {
  readsOf(q.spec, names, star);
  for (auto &u : q.unions) readsOf(u.spec, names, star);
  for (auto &o : q.orderBy)
    if (o.expr) readsOf(*o.expr, names, star);
}

} // namespace

// The colids of `o` the query being checked reads; {0} (every column) for a
// star or when nothing of it is named (COUNT(*)).
ColSet ObjectChecks::readColids(const PermObject &o) {
  if (!reads_ || reads_->star) return {0};
  ColSet out;
  for (const std::string &n : reads_->names) {
    auto id = s_.queryText("SELECT colid FROM " + o.schema + ".syscolumns WHERE id = " + std::to_string(o.id) + " AND name = " +
                           quoteLit(n) + " COLLATE TSQL");
    if (id) out.insert(std::atoi(id->c_str()));
  }
  return out.empty() ? ColSet{0} : out;
}

void ObjectChecks::requireOnRef(const TableRef &r, int action) {
  switch (r.kind) {
  case TableRef::Named:
    if (action == roles::kSelect && reads_ && !unchecked(r.name)) {
      // the columns read are looked up only when a permission will be checked
      auto o = permObject(r.name);
      requirePermission(r.name, action, o ? readColids(*o) : ColSet{0});
    } else {
      requirePermission(r.name, action);
    }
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
  const std::optional<Reads> outer = reads_;
  Reads r;
  readsOf(q, r.names, r.star);
  if (outer) { // a subquery may read the outer query's columns too
    r.names.insert(outer->names.begin(), outer->names.end());
    r.star = r.star || outer->star;
  }
  reads_ = r;
  requireOnSpec(q.spec);
  for (auto &u : q.unions) requireOnSpec(u.spec);
  reads_ = outer;
}

void ObjectChecks::requireExecute(const ProcRef &p) {
  if (x_.rights().sysadmin()) return;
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
  if (x_.rights().sysadmin() || s_.calls().trustedBatch > 0 || n.name.empty() || n.name[0] == '#' || x_.viewCheckDepth >= 32) return;
  auto [dbid, dbName] = x_.databaseOf(n);
  (void)dbName;
  if (dbid != s_.currentDbId.load()) return;
  const std::string schema = s_.schemaOf(dbid);
  auto o = permObject(n);
  if (!o || o->xtype != "V" || o->ownerUid == 3) return; // INFORMATION_SCHEMA views read the catalog for everyone
  Batch b;
  try {
    const ModuleSource src = moduleSource(s_, schema, o->id);
    ParseOptions po;
    po.quotedIdentifier = src.quotedIdentifier;
    b = parseBatch(src.text, po);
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
  if (auto o = permObject(view)) x_.dmlViewOwner = o->ownerUid;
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
  const int dbid = s_.dbidOfSchema(schema);
  int me = x_.rights().userId(dbid);
  if (me < 0) me = roles::kDbo;
  x_.createOwner = me;
  if (n.owner.empty()) return;
  const std::string refusal = "The specified owner name '" + n.owner + "' either does not exist or you do not have permission to use it.";
  auto u = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE name = " + quoteLit(n.owner) +
                        " COLLATE TSQL AND (uid = 1 OR (issqlrole = 0 AND isapprole = 0 AND hasdbaccess = 1))");
  if (!u) throw SqlError(2760, refusal);
  const int owner = std::atoi(u->c_str());
  if (owner != me && s_.calls().trustedBatch == 0 && !x_.rights().dbOwner(dbid) &&
      !x_.rights().inRole(dbid, roles::kDbDdlAdmin))
    throw SqlError(2760, refusal);
  x_.createOwner = owner;
}

int ObjectChecks::takeCreateOwner(const std::string &schema) {
  int o = x_.createOwner;
  x_.createOwner = -1;
  if (o >= 0) return o;
  if (schema == "temp") return roles::kDbo;
  o = x_.rights().userId(s_.dbidOfSchema(schema));
  return o < 0 ? roles::kDbo : o;
}

// Whether the name (owner.name or a bare one) reaches the object of that name in schema.
bool ObjectChecks::reaches(const std::string &schema, const ObjectName &n) { return ownerReaches(s_, schema, n.owner, n.name); }

// Changing or dropping an object, or hanging indexes and triggers on it:
// its owner, dbo, db_owner, db_ddladmin and sysadmin.
void ObjectChecks::requireOwnerRights(const std::string &schema, int id, const std::string &kind, const std::string &name) {
  if (s_.calls().trustedBatch > 0 || schema == "temp") return;
  const int dbid = s_.dbidOfSchema(schema);
  Rights &rights = x_.rights();
  const int me = rights.userId(dbid);
  if (rights.dbOwner(dbid)) return;
  if (me >= 0) {
    if (s_.queryInt("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(id), -1) == me) return;
    if (rights.inRole(dbid, roles::kDbDdlAdmin)) return;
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
