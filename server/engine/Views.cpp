#include "Views.h"

#include "Catalog.h"
#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "PropertyFunctions.h"
#include "Rights.h"
#include "Roles.h"
#include "StatementGuard.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

void Views::insertColumnRow(const std::string &schema, int id, const std::string &name, const TypeDesc &t, int colid, int number, bool output, bool nullable) {
  const long long status = (nullable ? 8 : 0) | (output ? 64 : 0) |
                           (s_.options().ansiPadding && heedsAnsiPadding(t.type) ? colstatus::kAnsiPadded : 0);
  x_.raw("INSERT INTO " + schema + ".syscolumns (name, id, xtype, typestat, xusertype, length, xprec, xscale, colid, xoffset, "
      "bitpos, reserved, colstat, cdefault, domain, number, colorder, offset, status, type, usertype, prec, "
      "scale, iscomputed, isoutparam, isnullable) VALUES (" +
      quoteLit(name) + ", " + std::to_string(id) + ", " + std::to_string(t.xtype) + ", 0, " +
      std::to_string(t.xusertype) + ", " + std::to_string(t.length) + ", " + std::to_string(t.precision) + ", " +
      std::to_string(t.scale) + ", " + std::to_string(colid) + ", 0, 0, 0, 0, 0, 0, " + std::to_string(number) + ", " +
      std::to_string(colid) + ", 0, " + std::to_string(status) + ", " +
      std::to_string(t.xtype) + ", " + std::to_string(t.usertype) + ", " + std::to_string(t.precision) + ", " +
      std::to_string(t.scale) + ", 0, " + (output ? "1" : "0") + ", " + (nullable ? "1" : "0") + ")");
}

bool Views::notNullColumn(sqlite3 *db, sqlite3_stmt *st, int i) {
  const char *tab = sqlite3_column_table_name(st, i);
  const char *orig = sqlite3_column_origin_name(st, i);
  const char *dbn = sqlite3_column_database_name(st, i);
  int notNull = 0;
  return tab && orig && dbn &&
         sqlite3_table_column_metadata(db, dbn, tab, orig, nullptr, nullptr, &notNull, nullptr, nullptr) == SQLITE_OK && notNull;
}

// Outer joins and UNION can give NULL where the table's column cannot hold one.
bool Views::addsNullRows(const SelectStmt &q) {
  std::function<bool(const TableRef &)> ref = [&](const TableRef &t) {
    if (t.kind == TableRef::Join)
      return t.join == JoinType::Left || t.join == JoinType::Right || t.join == JoinType::Full || (t.left && ref(*t.left)) ||
             (t.right && ref(*t.right));
    return t.kind == TableRef::Derived && t.derived && addsNullRows(*t.derived);
  };
  if (!q.unions.empty()) return true;
  for (auto &t : q.spec.from)
    if (t && ref(*t)) return true;
  return false;
}

void Views::create(CreateViewStmt &cv) {
  const bool alter = cv.kind == StmtKind::AlterView;
  if (!cv.name.database.empty() && !iequals(cv.name.database, s_.currentDbName()))
    throw SqlError(166, std::string("'") + (alter ? "ALTER" : "CREATE") + " VIEW' does not allow specifying the database name as a prefix to the object name.", 15);
  const std::string schema = s_.currentSchema();
  auto existing = CatalogRows(x_).objectOfType(schema, cv.name.name, "V");
  if (alter && (!existing || !ObjectChecks(x_).reaches(schema, cv.name))) throw SqlError(208, "Invalid object name '" + cv.name.name + "'.");
  if (alter) ObjectChecks(x_).requireOwnerRights(schema, *existing, "view", cv.name.name);
  if (!alter) CatalogRows(x_).checkNewObjectName(schema, cv.name.name);
  if (!alter) ObjectChecks(x_).ownerForCreate(schema, cv.name);
  if (!applyViewColumns(cv)) {
    bool star = false;
    for (auto &it : cv.query->spec.items) star = star || it.star;
    if (star || cv.query->spec.items.size() > cv.columns.size())
      throw SqlError(8158, "'" + cv.name.name + "' has more columns than were specified in the column list.");
    throw SqlError(8159, "'" + cv.name.name + "' has fewer columns than were specified in the column list.");
  }
  if (!cv.query->orderBy.empty() && !cv.query->spec.top)
    throw SqlError(1033, "The ORDER BY clause is invalid in views, inline functions, derived tables, and subqueries, unless TOP is also specified.", 15);
  Translator tr(s_);
  Translated q = tr.select(*cv.query);
  if (!q.params.empty()) throw SqlError(137, "Must declare the variable '" + q.params[0] + "'.", 15);
  // the query's columns as SQLite describes them
  std::vector<std::pair<std::string, TypeDesc>> cols;
  std::vector<bool> nullable; // a column straight from a table keeps its NOT NULL
  const bool mayAddNulls = addsNullRows(*cv.query);
  {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(s_.db(), q.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::string err = sqlite3_errmsg(s_.db());
      sqlite3_finalize(st);
      throw x_.mapError(err, sqlite3_extended_errcode(s_.db()), nullptr, CmdSelect);
    }
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const char *n = sqlite3_column_name(st, i);
      std::string name = n ? n : "";
      bool anyStar = false;
      for (auto &it : cv.query->spec.items) anyStar = anyStar || it.star;
      if (!anyStar && size_t(i) < cv.query->spec.items.size()) {
        const auto &item = cv.query->spec.items[size_t(i)];
        if (!item.hasAlias && item.expr && item.expr->kind != ExprKind::Column) name.clear();
      }
      if (name.empty()) {
        sqlite3_finalize(st);
        throw SqlError(4511, "Create View or Function failed because no column name was specified for column " + std::to_string(i + 1) + ".");
      }
      for (auto &c : cols)
        if (iequals(c.first, name)) {
          sqlite3_finalize(st);
          throw SqlError(4506, "Column names in each view or function must be unique. Column name '" + name + "' in view or function '" + cv.name.name + "' is specified more than once.");
        }
      std::optional<TypeDesc> t;
      if (size_t(i) < q.itemTypes.size()) t = q.itemTypes[size_t(i)];
      if (!t)
        if (const char *d = sqlite3_column_decltype(st, i)) t = typeFromDeclaration(d);
      if (!t) t = resolveType("varchar", 255, -1, -1);
      cols.emplace_back(name, *t);
      nullable.push_back(mayAddNulls || !notNullColumn(s_.db(), st, i));
    }
    sqlite3_finalize(st);
  }
  ExecContext::StmtTxn txn(x_);
  int id;
  if (existing) {
    id = *existing;
    for (const char *t : {"syscomments", "syscolumns", "sysdepends"}) x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + std::to_string(id));
    CatalogRows(x_).restateModuleOptions(schema, id);
  } else {
    id = allocObjectId(s_, schema);
    CatalogRows(x_).insertObject(schema, cv.name.name, id, "V", 0, CatalogRows(x_).moduleOptionBits());
  }
  CatalogRows(x_).insertComment(schema, id, 0, cv.text, cv.encryption);
  for (size_t i = 0; i < cols.size(); ++i)
    insertColumnRow(schema, id, cols[i].first, cols[i].second, int(i + 1), 0, false, i >= nullable.size() || nullable[i]);
  std::set<std::string> tables, procs;
  CatalogRows(x_).collectNames(*cv.query, tables, procs);
  for (auto &n : tables) {
    auto dep = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) + " COLLATE TSQL AND id <> " + std::to_string(id));
    if (dep)
      x_.raw("INSERT INTO " + schema + ".sysdepends (id, depid, number, depnumber, status, deptype, depdbid, depsiteid, selall, "
          "resultobj, readobj) VALUES (" + std::to_string(id) + ", " + *dep + ", 0, 0, 0, 0, 0, 0, 0, 0, 1)");
  }
  txn.commit();
  x_.pushDone({});
}

void Views::drop(DropStmt &d) {
  for (auto &n : d.names) {
    auto [dbid, dbName] = x_.databaseOf(n);
    (void)dbName;
    const std::string schema = s_.schemaOf(dbid);
    auto id = CatalogRows(x_).objectOfType(schema, n.name, "V");
    if (!id || !ObjectChecks(x_).reaches(schema, n)) throw SqlError(3701, "Cannot drop the view '" + n.text() + "', because it does not exist in the system catalog.", 11);
    ObjectChecks(x_).requireOwnerRights(schema, *id, "view", n.name);
    ExecContext::StmtTxn txn(x_);
    for (const char *t : {"sysobjects", "syscomments", "syscolumns", "sysdepends", "sysprotects"})
      x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + std::to_string(*id));
    txn.commit();
  }
  x_.pushDone({});
}

// sp_refreshview: the view defined again from its own text (opened when it
// was sealed), under its present name and with the options it was made with,
// so that its columns follow its tables as they are now. Its text, options
// and permissions stay as they were.
void Views::refresh(ExecStmt &e) {
  const ExprPtr *arg = nullptr;
  for (auto &a : e.args)
    if (a.value && (a.name.empty() || iequals(a.name, "@viewname"))) {
      arg = &a.value;
      break;
    }
  if (!arg) throw SqlError(201, "Procedure 'sp_refreshview' expects parameter '@viewname', which was not supplied.");
  const Value v = x_.scalar(**arg, std::nullopt);
  const std::string view = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  const std::string schema = s_.currentSchema();
  const auto rows = CatalogRows(x_).queryRows("SELECT o.id, o.uid, o.name, ifnull(u.name, '') FROM " + schema + ".sysobjects o LEFT JOIN " +
                                              schema + ".sysusers u ON u.uid = o.uid WHERE o.id = tsql_object_id(" + quoteLit(view) +
                                              ") AND rtrim(o.xtype) = 'V'");
  if (rows.empty()) throw SqlError(15165, "Could not find object '" + view + "' or it is not a view.");
  const int id = std::atoi(rows[0][0].c_str()), owner = std::atoi(rows[0][1].c_str());
  const int dbid = s_.currentDbId;
  Rights &rights = x_.rights();
  if (!rights.dbOwner(dbid) && !rights.inRole(dbid, roles::kDbDdlAdmin) && rights.userId(dbid) != owner)
    throw SqlError(15247, "User does not have permission to perform this action.");
  StatementGuard(x_).refuseWriteIfReadOnly(dbid);
  const ModuleSource src = moduleSource(s_, schema, id);
  Batch b = ExecContext::parse(src.text, src.quotedIdentifier);
  if (b.statements.empty() || (b.statements[0]->kind != StmtKind::CreateView && b.statements[0]->kind != StmtKind::AlterView))
    throw SqlError(15165, "The definition of view '" + view + "' cannot be read back.");
  auto &cv = static_cast<CreateViewStmt &>(*b.statements[0]);
  cv.kind = StmtKind::AlterView;
  // a rename leaves the old name in the text
  cv.name = ObjectName();
  cv.name.owner = rows[0][3];
  cv.name.name = rows[0][2];
  cv.name.parts = 2;
  cv.text = src.text;
  ModuleOptions options(s_, src.ansiNulls, src.quotedIdentifier);
  x_.flushPending();
  create(cv);
  x_.discardPending();
  x_.endNativeProc();
}

// Null when n is not a view; throws when the view cannot take changes.
std::optional<ViewTarget> Views::viewTarget(const ObjectName &n) {
  Translator tr(s_);
  ResolvedTable r = tr.resolve(n);
  if (r.temp || r.live || r.hidden) return std::nullopt;
  try {
    if (tr.meta(r)) return std::nullopt;
  } catch (const SqlError &) {
  }
  auto id = CatalogRows(x_).objectOfType(r.schema, n.name, "V");
  if (!id) return std::nullopt;
  ViewTarget v;
  const ModuleSource src = moduleSource(s_, r.schema, *id);
  v.batch = std::make_shared<Batch>(ExecContext::parse(src.text, src.quotedIdentifier));
  if (v.batch->statements.empty() || (v.batch->statements[0]->kind != StmtKind::CreateView &&
                                      v.batch->statements[0]->kind != StmtKind::AlterView))
    return std::nullopt;
  v.view = static_cast<CreateViewStmt *>(v.batch->statements[0].get());
  applyViewColumns(*v.view);
  const int viewOwner = int(s_.queryInt("SELECT uid FROM " + r.schema + ".sysobjects WHERE id = " + std::to_string(*id), 1));
  if (viewOwner != roles::kDbo && v.view->query)
    for (auto &f : v.view->query->spec.from)
      if (f) ObjectChecks(x_).qualifyForViewOwner(*f, r.schema, viewOwner);
  if (v.view->checkOption) armViewCheck(*v.view, n.name);
  auto &q = *v.view->query;
  auto &spec = q.spec;
  if (spec.distinct || !spec.groupBy.empty() || spec.having || !q.unions.empty())
    throw SqlError(4403, "Cannot update the view or function '" + n.name +
                             "' because it contains aggregates, or a DISTINCT or GROUP BY clause, or PARTITION operator.");
  if (spec.from.size() != 1 || spec.from[0]->kind != TableRef::Named) {
    fillMultiTableView(v, n.name);
    return v;
  }
  v.base = spec.from[0]->name;
  v.baseAlias = spec.from[0]->alias;
  for (auto &it : spec.items) {
    if (it.star) {
      Translator t2(s_);
      auto m = t2.meta(t2.resolve(v.base));
      if (!m) throw SqlError(208, "Invalid object name '" + v.base.text() + "'.");
      for (auto &c : m->columns) {
        v.columns[lowerAscii(c.name)] = c.name;
        v.order.push_back(c.name);
      }
      continue;
    }
    if (it.expr && it.expr->kind == ExprKind::Function) {
      static const char *aggs[] = {"count", "sum", "avg", "min", "max"};
      for (auto a : aggs)
        if (iequals(it.expr->text, a))
          throw SqlError(4403, "Cannot update the view or function '" + n.name +
                                   "' because it contains aggregates, or a DISTINCT or GROUP BY clause, or PARTITION operator.");
    }
    std::string name = it.hasAlias ? it.alias : it.expr && it.expr->kind == ExprKind::Column ? it.expr->parts.back() : "";
    v.columns[lowerAscii(name)] = it.expr && it.expr->kind == ExprKind::Column ? it.expr->parts.back() : "";
    v.order.push_back(name);
  }
  return v;
}

std::string Views::viewColumn(const ViewTarget &v, const std::string &name, const std::string &viewName) {
  auto it = v.columns.find(lowerAscii(name));
  if (it == v.columns.end()) throw SqlError(207, "Invalid column name '" + name + "'.");
  if (it->second.empty())
    throw SqlError(4406, "Update or insert of view or function '" + viewName + "' failed because it contains a derived or constant field.");
  return it->second;
}

// Column references in the statement's own expressions name the view's columns.
void Views::renameViewColumns(Expr &e, const ViewTarget &v, const std::string &viewName) {
  if (e.kind == ExprKind::Column && !e.parts.empty() && v.columns.count(lowerAscii(e.parts.back())))
    e.parts = {viewColumn(v, e.parts.back(), viewName)};
  for (auto &a : e.args)
    if (a) renameViewColumns(*a, v, viewName);
}

std::shared_ptr<Batch> Views::rewriteViewInsert(InsertStmt &ins) {
  if (ins.bulk) return nullptr;
  auto v = viewTarget(ins.table);
  if (!v) return nullptr;
  ObjectChecks(x_).requireOnViewTarget(ins.table, roles::kInsert);
  if (v->multi) return rewriteMultiViewInsert(ins, *v);
  const std::string viewName = ins.table.name;
  std::vector<std::string> cols = ins.columns.empty() ? v->order : ins.columns;
  ins.columns.clear();
  for (auto &c : cols) ins.columns.push_back(viewColumn(*v, c, viewName));
  ins.table = v->base;
  return v->batch;
}

std::shared_ptr<Batch> Views::rewriteViewTarget(TableRefPtr &target, std::vector<TableRefPtr> &from, ExprPtr &where, std::vector<Assignment> *sets) {
  if (!target || target->kind != TableRef::Named || !from.empty()) return nullptr;
  auto v = viewTarget(target->name);
  if (!v) return nullptr;
  ObjectChecks(x_).requireOnViewTarget(target->name, sets ? roles::kUpdate : roles::kDelete);
  if (v->multi) return rewriteMultiViewTarget(target, from, where, sets, *v);
  const std::string viewName = target->name.name;
  if (sets)
    for (auto &a : *sets) {
      if (!a.column.empty()) a.column = {viewColumn(*v, a.column.back(), viewName)};
      if (a.value) renameViewColumns(*a.value, *v, viewName);
    }
  if (where) renameViewColumns(*where, *v, viewName);
  // only rows the view shows are touched
  if (v->view->query->spec.where) {
    if (where) {
      auto both = std::make_unique<Expr>(ExprKind::And);
      both->args.push_back(std::move(where));
      both->args.push_back(std::move(v->view->query->spec.where));
      where = std::move(both);
    } else {
      where = std::move(v->view->query->spec.where);
    }
  }
  target->name = v->base;
  target->alias = v->baseAlias;
  return v->batch;
}

// ---- changing rows through views: several base tables, WITH CHECK OPTION

// A view over several tables takes changes to one of its tables at a time.
void Views::fillMultiTableView(ViewTarget &v, const std::string &viewName) {
  auto notUpdatable = [&] {
    return SqlError(4405, "View or function '" + viewName +
                              "' is not updatable because the modification affects multiple base tables.");
  };
  v.multi = true;
  auto &spec = v.view->query->spec;
  std::vector<std::pair<std::string, std::shared_ptr<TableMeta>>> tables; // alias as written, table
  std::function<void(const TableRef &)> walk = [&](const TableRef &t) {
    if (t.kind == TableRef::Join) {
      walk(*t.left);
      walk(*t.right);
      return;
    }
    if (t.kind != TableRef::Named) throw notUpdatable();
    Translator tr(s_);
    auto m = tr.meta(tr.resolve(t.name));
    if (!m) throw notUpdatable(); // a view inside: not taken apart here
    const std::string alias = t.alias.empty() ? t.name.name : t.alias;
    v.aliasTable[lowerAscii(alias)] = t.name;
    tables.emplace_back(alias, m);
  };
  for (auto &f : spec.from) walk(*f);
  auto aliasOf = [&](const std::vector<std::string> &parts) -> std::string {
    if (parts.size() >= 2) {
      const std::string &q = parts[parts.size() - 2];
      for (auto &[a, m] : tables)
        if (iequals(a, q) || iequals(m->name, q)) return a;
    }
    for (auto &[a, m] : tables)
      if (m->column(parts.back())) return a;
    return "";
  };
  for (auto &it : spec.items) {
    if (it.star) {
      for (auto &[a, m] : tables) {
        if (!it.starQualifier.empty() && !iequals(it.starQualifier.back(), a) && !iequals(it.starQualifier.back(), m->name))
          continue;
        for (auto &c : m->columns) {
          const std::string key = lowerAscii(c.name);
          if (v.columns.count(key)) continue;
          v.columns[key] = c.name;
          v.colAlias[key] = a;
          v.order.push_back(c.name);
        }
      }
      continue;
    }
    if (it.expr && it.expr->kind == ExprKind::Function)
      for (const char *agg : {"count", "sum", "avg", "min", "max"})
        if (iequals(it.expr->text, agg))
          throw SqlError(4403, "Cannot update the view or function '" + viewName +
                                   "' because it contains aggregates, or a DISTINCT or GROUP BY clause, or PARTITION operator.");
    const bool plain = it.expr && it.expr->kind == ExprKind::Column;
    const std::string name = it.hasAlias ? it.alias : plain ? it.expr->parts.back() : "";
    const std::string key = lowerAscii(name);
    v.columns[key] = plain ? it.expr->parts.back() : "";
    if (plain) v.colAlias[key] = aliasOf(it.expr->parts);
    v.order.push_back(name);
  }
}

// The one base table (alias) the named view columns belong to; 4405 when several.
std::string Views::singleBaseAlias(ViewTarget &v, const std::vector<std::string> &viewCols, const std::string &viewName) {
  std::string alias;
  for (auto &c : viewCols) {
    viewColumn(v, c, viewName);
    const std::string &a = v.colAlias[lowerAscii(c)];
    if (!alias.empty() && !iequals(alias, a)) alias = "\x01";
    else if (alias.empty()) alias = a;
  }
  if (alias.empty() || alias == "\x01")
    throw SqlError(4405, "View or function '" + viewName +
                             "' is not updatable because the modification affects multiple base tables.");
  return alias;
}

void Views::renameQualified(Expr &e, ViewTarget &v, const std::string &viewName) {
  if (e.kind == ExprKind::Column && !e.parts.empty() && v.columns.count(lowerAscii(e.parts.back()))) {
    const std::string key = lowerAscii(e.parts.back());
    e.parts = {v.colAlias[key], viewColumn(v, e.parts.back(), viewName)};
  }
  for (auto &a : e.args)
    if (a) renameQualified(*a, v, viewName);
}

std::shared_ptr<Batch> Views::rewriteMultiViewInsert(InsertStmt &ins, ViewTarget &v) {
  const std::string viewName = ins.table.name;
  std::vector<std::string> cols = ins.columns.empty() ? v.order : ins.columns;
  const std::string alias = singleBaseAlias(v, cols, viewName);
  ins.columns.clear();
  for (auto &c : cols) ins.columns.push_back(viewColumn(v, c, viewName));
  ins.table = v.aliasTable[lowerAscii(alias)];
  return v.batch;
}

std::shared_ptr<Batch> Views::rewriteMultiViewTarget(TableRefPtr &target, std::vector<TableRefPtr> &from, ExprPtr &where, std::vector<Assignment> *sets, ViewTarget &v) {
  const std::string viewName = target->name.name;
  if (!sets) // a DELETE would take rows out of every table
    throw SqlError(4405, "View or function '" + viewName +
                             "' is not updatable because the modification affects multiple base tables.");
  std::vector<std::string> cols;
  for (auto &a : *sets)
    if (!a.column.empty()) cols.push_back(a.column.back());
  const std::string alias = singleBaseAlias(v, cols, viewName);
  for (auto &a : *sets) {
    if (a.value) renameQualified(*a.value, v, viewName);
    if (!a.column.empty()) a.column = {viewColumn(v, a.column.back(), viewName)};
  }
  if (where) renameQualified(*where, v, viewName);
  auto &spec = v.view->query->spec;
  if (spec.where) {
    if (where) {
      auto both = std::make_unique<Expr>(ExprKind::And);
      both->args.push_back(std::move(where));
      both->args.push_back(std::move(spec.where));
      where = std::move(both);
    } else {
      where = std::move(spec.where);
    }
  }
  from = std::move(spec.from);
  ObjectName t;
  t.name = alias;
  t.parts = 1;
  target->name = t;
  target->alias.clear();
  return v.batch;
}

void Views::armViewCheck(CreateViewStmt &view, const std::string &viewName) {
  auto &spec = view.query->spec;
  if (!spec.where) return;
  Translator tr(s_);
  Scope scope;
  std::string from = tr.fromList(spec.from, scope);
  x_.viewCheck = ExecContext::ViewCheck{"SELECT count(*) FROM " + from + " WHERE (" + tr.expr(*spec.where, &scope) + ") IS NOT 1", viewName, 0};
}

std::optional<ExecContext::ViewCheck> Views::takeViewCheck() {
  auto c = std::move(x_.viewCheck);
  x_.viewCheck.reset();
  if (c) c->before = s_.queryInt(c->sql);
  return c;
}

void Views::enforceViewCheck(const ExecContext::ViewCheck &c) {
  if (s_.queryInt(c.sql) > c.before)
    throw SqlError(550, "The insert or update was refused: view '" + c.viewName +
                            "' (or a view it is built on) has WITH CHECK OPTION, and a row the statement produced would "
                            "no longer be visible through it.");
}

} // namespace septima::srv
