#include "Cursors.h"

#include "ObjectChecks.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

std::shared_ptr<Cursor> Cursors::cursorOf(const CursorRef &r) {
  if (r.variable()) {
    auto it = s_.variables().find(lowerAscii(r.name));
    if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + r.name + "'.", 15, true);
    if (!it->second.cursor)
      throw SqlError(16950, "The variable '" + r.name + "' does not currently have a cursor allocated to it.");
    return it->second.cursor;
  }
  auto c = s_.findCursor(r.name, r.global);
  if (!c) throw SqlError(16916, "A cursor with the name '" + r.name + "' does not exist.");
  return c;
}

std::shared_ptr<Cursor> Cursors::makeCursor(const CursorDef &d, const std::string &name) {
  auto c = std::make_shared<Cursor>();
  c->name = name;
  c->queryText = d.queryText;
  c->quotedIdentifier = s_.options().quotedIdentifier;
  const bool sql92 = d.insensitive || (d.scroll && d.kind == CursorDef::Unspecified && !d.local && !d.global &&
                                       d.lock == CursorDef::DefaultLock && !d.forwardOnly);
  CursorDef::Kind kind = d.kind;
  if (d.insensitive) kind = CursorDef::Static;
  else if (kind == CursorDef::Unspecified) kind = sql92 ? CursorDef::Keyset : CursorDef::Dynamic;
  c->dynamic = kind == CursorDef::Dynamic;
  c->keyset = kind == CursorDef::Keyset;
  // STATIC, KEYSET and DYNAMIC scroll unless FORWARD_ONLY is given
  c->scroll = d.scroll || (d.kind != CursorDef::Unspecified && d.kind != CursorDef::FastForward && !d.forwardOnly);
  c->readOnly = d.lock == CursorDef::ReadOnly || d.forReadOnly || kind == CursorDef::Static || kind == CursorDef::FastForward;
  if (d.forUpdate && c->readOnly) throw SqlError(16957, "FOR UPDATE cannot be specified on a READ ONLY cursor.");
  c->updateColumns = d.updateColumns;
  return c;
}

void Cursors::declare(DeclareCursorStmt &d) {
  // cursors are global unless LOCAL is given ('default to local cursor' is off)
  const bool local = d.def.local;
  const bool exists = local ? s_.variables().count(SessionImpl::localCursorKey(d.name)) > 0
                            : s_.cursors().global.count(lowerAscii(d.name)) > 0;
  if (exists) throw SqlError(16915, "A cursor with the name '" + d.name + "' already exists.");
  auto c = makeCursor(d.def, d.name);
  c->global = !local;
  if (local) s_.variables()[SessionImpl::localCursorKey(d.name)] = Variable{*resolveType("int", -1, -1, -1), Null{}, c};
  else s_.cursors().global[lowerAscii(d.name)] = c;
}

// SET @c = CURSOR ... / SET @c = @other
void Cursors::setVariable(SetVariableStmt &sv) {
  auto it = s_.variables().find(lowerAscii(sv.name));
  if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + sv.name + "'.", 15, true);
  if (sv.cursor) {
    if (!isCursorVariable(it->second))
      throw SqlError(206, "Operand type clash: cursor is incompatible with the type of " + sv.name + ".");
    auto c = makeCursor(*sv.cursor, sv.name);
    c->global = false;
    it->second.cursor = c;
    return;
  }
  auto src = s_.variables().find(lowerAscii(sv.cursorVariable));
  if (src == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + sv.cursorVariable + "'.", 15, true);
  it->second.cursor = src->second.cursor;
}

bool Cursors::isCursorVariable(const Variable &v) { return v.cursorVar; }

// A single user table without grouping: rows carry its rowid.
bool Cursors::baseTableOf(const SelectStmt &q, std::string &schema, std::string &table) {
  const QuerySpec &sp = q.spec;
  if (!q.unions.empty() || sp.distinct || !sp.groupBy.empty() || sp.having || sp.from.size() != 1 ||
      sp.from[0]->kind != TableRef::Named)
    return false;
  static const char *aggregates[] = {"count", "sum", "avg", "min", "max"};
  for (auto &it : sp.items)
    if (it.expr && it.expr->kind == ExprKind::Function)
      for (auto a : aggregates)
        if (iequals(it.expr->text, a)) return false;
  Translator tr(s_);
  ResolvedTable r = tr.resolve(sp.from[0]->name);
  if (r.live) return false;
  if (!s_.storage().hasTable(r.schema, r.name)) return false;
  schema = r.schema;
  table = r.name;
  return true;
}

void Cursors::addRowidItem(SelectStmt &q) {
  SelectItem it;
  it.expr = std::make_unique<Expr>(ExprKind::Column);
  it.expr->parts = {"rowid"};
  it.alias = kRowidColumn;
  it.hasAlias = true;
  q.spec.items.push_back(std::move(it));
}

std::unique_ptr<SelectStmt> Cursors::parseCursorQuery(const Cursor &c) {
  Batch b = ExecContext::parse(c.queryText, c.quotedIdentifier);
  if (b.statements.size() != 1 || b.statements[0]->kind != StmtKind::Select)
    throw SqlError(16901, "The cursor's query is not a single SELECT statement.");
  return std::unique_ptr<SelectStmt>(static_cast<SelectStmt *>(b.statements[0].release()));
}

// Runs a cursor query; the first call also settles the cursor's columns.
std::vector<Cursor::Row> Cursors::cursorRows(Cursor &c, const std::string &sql, const std::vector<Value> &params) {
  Translated live;
  live.needsProcesses = c.needsProcesses;
  live.needsLocks = c.needsLocks;
  live.needsPerf = c.needsPerf;
  x_.fillLive(live);
  sqlite3_stmt *st = s_.prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) x_.bindValue(st, int(i + 1), params[i]);
  std::vector<Cursor::Row> rows;
  int rc = sqlite3_step(st);
  const int total = sqlite3_column_count(st);
  const int n = c.hasRowid ? total - 1 : total;
  if (c.columns.empty() && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
    const bool aligned = int(c.itemTypes.size()) == total;
    for (int i = 0; i < n; ++i) {
      std::optional<TypeDesc> td;
      if (aligned && c.itemTypes[size_t(i)]) td = c.itemTypes[size_t(i)];
      if (!td && sqlite3_column_decltype(st, i)) td = typeFromDeclaration(sqlite3_column_decltype(st, i));
      if (!td) td = x_.dynamicType(st, i, rc == SQLITE_ROW);
      c.types.push_back(*td);
      const char *name = sqlite3_column_name(st, i);
      c.columns.push_back(td->columnInfo(name ? name : "", true));
    }
  }
  while (rc == SQLITE_ROW) {
    Cursor::Row r;
    for (int i = 0; i < n; ++i) {
      r.stored.push_back(x_.storedValue(st, i));
      r.wire.push_back(x_.wireValue(st, i, c.types[size_t(i)]));
    }
    if (c.hasRowid) r.rowid = sqlite3_column_int64(st, n);
    rows.push_back(std::move(r));
    rc = sqlite3_step(st);
  }
  if (rc != SQLITE_DONE) {
    auto e = x_.mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
    sqlite3_reset(st);
    throw e;
  }
  sqlite3_reset(st);
  return rows;
}

// Changes by this session (any table) or by others to the cursor's one table.
// A query over several tables or a live list is read again on every fetch.
int64_t Cursors::baseVersion(const Cursor &c) {
  if (!c.hasRowid || c.baseSchema == "temp") return 0;
  return s_.storage().dataVersion(c.baseSchema);
}

bool Cursors::dataChanged(const Cursor &c) {
  if (!c.hasRowid || c.needsProcesses || c.needsLocks || c.needsPerf) return true;
  return c.readChanges != int64_t(sqlite3_total_changes64(s_.db())) || c.readVersion != baseVersion(c);
}

void Cursors::noteRead(Cursor &c) {
  c.readChanges = int64_t(sqlite3_total_changes64(s_.db()));
  c.readVersion = baseVersion(c);
}

void Cursors::open(CursorStmt &o) {
  auto c = cursorOf(o.cursor);
  if (c->open) throw SqlError(16905, "The cursor is already open.");
  auto q = parseCursorQuery(*c);
  ObjectChecks(x_).requireOnSelect(*q);
  c->hasRowid = baseTableOf(*q, c->baseSchema, c->baseTable);
  if (!c->hasRowid) c->keyset = false; // without a key the rows can only be kept as read
  if (c->hasRowid) addRowidItem(*q);
  Translator tr(s_);
  Translated t = tr.select(*q);
  c->sql = t.sql;
  c->itemTypes = t.itemTypes;
  c->params = x_.paramValues(tr.params);
  c->needsProcesses = tr.needsProcesses;
  c->needsLocks = tr.needsLocks;
  c->needsPerf = tr.needsPerf;
  if (c->keyset) {
    // the row as it is now, whether or not it still qualifies
    auto again = parseCursorQuery(*c);
    again->spec.where.reset();
    again->spec.top.reset();
    again->orderBy.clear();
    addRowidItem(*again);
    Translator tr2(s_);
    Translated t2 = tr2.select(*again);
    c->rereadSql = "SELECT * FROM (" + t2.sql + ") WHERE " + kRowidColumn + " = ?" + std::to_string(tr2.params.size() + 1);
    c->rereadParams = x_.paramValues(tr2.params);
  }
  c->columns.clear();
  c->types.clear();
  c->rows = cursorRows(*c, c->sql, c->params);
  noteRead(*c);
  c->open = true;
  c->pos = -1;
  c->current = false;
  s_.cursors().lastOpened = c;
  x_.pushDone({});
}

void Cursors::close(CursorStmt &o) {
  auto c = cursorOf(o.cursor);
  if (!c->open) throw SqlError(16917, "Cursor is not open.");
  closeCursor(*c);
  x_.pushDone({});
}

void Cursors::closeCursor(Cursor &c) {
  c.open = false;
  c.rows.clear();
  c.pos = -1;
  c.current = false;
}

void Cursors::deallocate(CursorStmt &o) {
  auto c = cursorOf(o.cursor);
  if (o.cursor.variable()) {
    s_.variables()[lowerAscii(o.cursor.name)].cursor.reset();
  } else {
    auto it = s_.variables().find(SessionImpl::localCursorKey(o.cursor.name));
    if (!o.cursor.global && it != s_.variables().end() && it->second.cursor == c) s_.variables().erase(it);
    else s_.cursors().global.erase(lowerAscii(o.cursor.name));
  }
  // variables may still refer to a named cursor; the last reference ends it
  if (c.use_count() == 1) closeCursor(*c);
  x_.pushDone({});
}

void Cursors::fetch(FetchStmt &f) {
  auto c = cursorOf(f.cursor);
  if (!c->open) throw SqlError(16917, "Cursor is not open.");
  static const char *dirNames[] = {"NEXT", "PRIOR", "FIRST", "LAST", "ABSOLUTE", "RELATIVE"};
  if (f.direction != FetchStmt::Next && !c->scroll)
    throw SqlError(16911, std::string("fetch: The fetch type ") + dirNames[f.direction] + " cannot be used with forward only cursors.");
  std::vector<Variable *> targets;
  for (auto &v : f.into) {
    auto it = s_.variables().find(lowerAscii(v));
    if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + v + "'.", 15, true);
    targets.push_back(&it->second);
  }
  if (!targets.empty() && targets.size() != c->columns.size())
    throw SqlError(16924, "Cursorfetch: The number of variables declared in the INTO list must match that of selected columns.");
  int64_t offset = 0;
  if (f.offset) {
    Value v = x_.scalar(*f.offset, resolveType("int", -1, -1, -1));
    if (!std::holds_alternative<int64_t>(v))
      throw SqlError(16906, "The fetch offset must be a whole number.");
    offset = std::get<int64_t>(v);
  }
  if (c->dynamic && dataChanged(*c)) {
    // run again; keep the place by the current row's rowid when it is still there
    auto rows = cursorRows(*c, c->sql, c->params);
    noteRead(*c);
    if (c->hasRowid && c->pos >= 0 && c->pos < int64_t(c->rows.size())) {
      const int64_t key = c->rows[size_t(c->pos)].rowid;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rowid == key) c->pos = int64_t(i);
    }
    c->rows = std::move(rows);
  }
  const int64_t size = int64_t(c->rows.size());
  int64_t p = std::clamp<int64_t>(c->pos, -1, size);
  switch (f.direction) {
  case FetchStmt::Next: p = p + 1; break;
  case FetchStmt::Prior: p = p - 1; break;
  case FetchStmt::First: p = 0; break;
  case FetchStmt::Last: p = size - 1; break;
  case FetchStmt::Absolute: p = offset > 0 ? offset - 1 : offset < 0 ? size + offset : -1; break;
  case FetchStmt::Relative: p = (offset == 0 && !c->current) ? -1 : p + offset; break;
  }
  if (f.direction == FetchStmt::First && size == 0) p = size;
  p = std::clamp<int64_t>(p, -1, size);
  c->pos = p;
  Cursor::Row *row = p >= 0 && p < size ? &c->rows[size_t(p)] : nullptr;
  int status = row ? 0 : -1;
  if (row && c->keyset) {
    std::vector<Value> params = c->rereadParams;
    params.push_back(row->rowid);
    auto again = cursorRows(*c, c->rereadSql, params);
    if (again.empty()) status = -2;
    else *row = std::move(again[0]);
  }
  s_.outcome().fetchStatus = status;
  c->current = status == 0;
  c->currentRowid = status == 0 ? row->rowid : 0;
  if (targets.empty()) {
    // the row goes to the client as a result set of its own
    x_.flushPending();
    x_.sink().columns(c->columns);
    if (status == 0) x_.sink().row(row->wire);
    s_.outcome().rowCount = status == 0 ? 1 : 0;
    x_.doneCount(CmdSelect, s_.outcome().rowCount);
    return;
  }
  if (status == 0) {
    for (size_t i = 0; i < targets.size(); ++i) {
      targets[i]->value = row->stored[i];
      x_.coerceVar(*targets[i]);
    }
  }
  s_.outcome().rowCount = status == 0 ? 1 : 0;
  x_.pushDone({});
}

// The rowid of the row WHERE CURRENT OF names, checked against the target table.
int64_t Cursors::currentOfRowid(const CursorRef &ref, const ResolvedTable &target) {
  auto c = cursorOf(ref);
  if (!c->open) throw SqlError(16917, "Cursor is not open.");
  if (c->readOnly || !c->hasRowid) throw SqlError(16929, "The cursor is READ ONLY.");
  if (!iequals(c->baseSchema, target.schema) || c->baseTable != target.name)
    throw SqlError(16933, "The cursor does not include the table being modified or the table is not updatable through the cursor.");
  if (!c->current) throw SqlError(16931, "There are no rows in the current fetch buffer.");
  return c->currentRowid;
}

// SET CURSOR_CLOSE_ON_COMMIT ON: the end of a transaction closes the open cursors
void Cursors::closeAtTransactionEnd() {
  if (!s_.options().on("CURSOR_CLOSE_ON_COMMIT")) return;
  for (auto &[name, c] : s_.cursors().global) closeCursor(*c);
  for (auto &[name, v] : s_.variables())
    if (v.cursor) closeCursor(*v.cursor);
}

// UPDATE ... WHERE CURRENT OF a cursor declared FOR UPDATE OF a list sets only those columns
void Cursors::checkCursorColumns(const CursorRef &ref, const std::vector<Assignment> &sets) {
  auto c = cursorOf(ref);
  if (c->updateColumns.empty()) return;
  for (auto &a : sets) {
    if (a.column.empty()) continue;
    bool listed = false;
    for (auto &u : c->updateColumns)
      if (iequals(u, a.column.back())) listed = true;
    if (!listed)
      throw SqlError(16932, "The cursor has a FOR UPDATE list and the requested column to be updated is not in this list.");
  }
}

} // namespace septima::srv
