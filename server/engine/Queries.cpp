#include "Queries.h"

#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "RowChanges.h"
#include "SqlConvert.h"
#include "StatementGuard.h"
#include "TableDefinition.h"
#include "Translator.h"
#include "Views.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

void Queries::select(SelectStmt &q) {
  if (!q.spec.into.empty()) {
    selectInto(q);
    return;
  }
  bool assigns = false;
  for (auto &it : q.spec.items)
    if (!it.assignVar.empty()) assigns = true;
  Translator tr(s_);
  Translated t = tr.select(q);
  ObjectChecks(x_).requireOnSelect(q);
  StatementGuard(x_).lockForRead(q);
  t.params = tr.params;
  t.needsProcesses = tr.needsProcesses;
  t.needsLocks = tr.needsLocks;
  t.needsPerf = tr.needsPerf;
  if (assigns) {
    assignSelect(q, t);
    return;
  }
  const bool fmtOnly = s_.options().on("FMTONLY");
  int64_t n = x_.sendQuery(t, fmtOnly);
  s_.outcome().rowCount = n;
  if (!fmtOnly) {
    x_.doneCount(CmdSelect, n);
    return;
  }
  DoneInfo d;
  d.curCmd = CmdSelect;
  d.hasCount = !s_.options().nocount;
  x_.pushReplaceableDone(d);
}

void Queries::assignSelect(SelectStmt &q, const Translated &t) {
  for (auto &it : q.spec.items)
    if (!it.assignVar.empty() && !s_.variables().count(lowerAscii(it.assignVar)))
      throw SqlError(137, "Must declare the variable '" + it.assignVar + "'.", 15, true);
  for (auto &it : q.spec.items)
    if (it.assignVar.empty())
      throw SqlError(141, "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval operations.", 15, true);
  x_.fillLive(t);
  sqlite3_stmt *st = s_.prepare(t.sql);
  x_.bindParams(st, t.params);
  int64_t count = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (size_t i = 0; i < q.spec.items.size(); ++i) {
      auto &var = s_.variables()[lowerAscii(q.spec.items[i].assignVar)];
      const auto &from = i < t.itemTypes.size() ? t.itemTypes[i] : std::nullopt;
      var.value = x_.storedValue(st, int(i));
      // money given to a string shows two decimals, as CONVERT shows it
      if (from && (from->type == SqlType::Money || from->type == SqlType::SmallMoney) && var.type.isText())
        if (auto d = std::get_if<DecimalValue>(&(var.value = x_.wireValue(st, int(i), *from))))
          var.value = conv::formatMoney(*d, 0);
      x_.coerceVar(var, from);
    }
    ++count;
  }
  if (rc != SQLITE_DONE) {
    auto e = x_.mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
    sqlite3_reset(st);
    throw e;
  }
  sqlite3_reset(st);
  s_.outcome().rowCount = count;
  x_.doneCount(CmdSelect, count);
}

void Queries::selectInto(SelectStmt &q) {
  ObjectName target = q.spec.into;
  q.spec.into = ObjectName{};
  Translator tr(s_);
  Translated t = tr.select(q);
  t.params = tr.params;
  ObjectChecks(x_).requireOnSelect(q);
  ResolvedTable r = tr.resolve(target);
  if (r.temp) CatalogRows(x_).ensureTempCatalog();
  if (tr.meta(r)) throw SqlError(2714, "There is already an object named '" + target.name + "' in the database.");
  sqlite3_stmt *st = s_.prepare(t.sql);
  x_.bindParams(st, t.params);
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    auto e = x_.mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
    sqlite3_reset(st);
    throw e;
  }
  auto stmt = std::make_unique<CreateTableStmt>();
  stmt->table = target;
  const int n = sqlite3_column_count(st);
  // a NOT NULL column taken as it stands stays NOT NULL (so char/binary ones keep their padding)
  const bool mayAddNulls = Views::addsNullRows(q);
  for (int i = 0; i < n; ++i) {
    std::optional<TypeDesc> td;
    if (int(t.itemTypes.size()) == n && t.itemTypes[size_t(i)]) td = t.itemTypes[size_t(i)];
    if (!td && sqlite3_column_decltype(st, i)) td = typeFromDeclaration(sqlite3_column_decltype(st, i));
    if (!td) td = x_.dynamicType(st, i, rc == SQLITE_ROW);
    ColumnDef c;
    c.name = sqlite3_column_name(st, i);
    if (c.name.empty()) {
      sqlite3_reset(st);
      throw SqlError(1038, "Cannot use empty object or column names. Use a single space if necessary.", 15);
    }
    c.type.name = td->name == "sysname" ? "nvarchar" : td->name;
    // a float's length would read as float(8), which is a real
    c.type.length = td->type == SqlType::Float ? -1 : td->displayLength();
    c.type.precision = td->precision;
    c.type.scale = td->scale;
    c.nullable = mayAddNulls || !Views::notNullColumn(s_.db(), st, i) ? 1 : 0;
    stmt->columns.push_back(std::move(c));
  }
  sqlite3_reset(st);
  const bool keptIdentity = keepIntoIdentity(tr, q, *stmt);
  ExecContext::StmtTxn txn(x_);
  TableDefinition(x_).create(*stmt);
  ResolvedTable r2 = tr.resolve(target);
  auto m = tr.meta(r2);
  std::string ins = "INSERT INTO " + r2.schema + "." + quoteId(m->name) + " " + t.sql;
  // columns made under ANSI_PADDING OFF store their values trimmed
  bool trims = false;
  for (const auto &c : m->columns) trims |= c.type.trimsTrailing;
  if (trims && int(m->columns.size()) == n) {
    std::string names, items;
    for (int i = 0; i < n; ++i) {
      const std::string src = "\"c" + std::to_string(i) + "\"";
      const TypeDesc &ct = m->columns[size_t(i)].type;
      names += (i ? ", " : "") + src;
      items += (i ? ", " : "") + (ct.trimsTrailing ? "tsql_assign(" + src + ", " + typeDeclLiteral(ct) + ")" : src);
    }
    ins = "WITH \"__src\"(" + names + ") AS (" + t.sql + ") INSERT INTO " + r2.schema + "." + quoteId(m->name) +
          " SELECT " + items + " FROM \"__src\"";
  }
  sqlite3_stmt *is = s_.prepare(ins);
  x_.bindParams(is, t.params);
  rc = sqlite3_step(is);
  if (rc != SQLITE_DONE) {
    auto e = x_.mapError(sqlite3_errmsg(s_.db()), rc, m.get(), CmdInsert);
    sqlite3_reset(is);
    throw e;
  }
  int64_t changes = sqlite3_changes(s_.db());
  sqlite3_reset(is);
  RowChanges(x_).adjustRows(*m, changes);
  txn.commit();
  // the copied identity values: the new table's counter goes on after them
  if (keptIdentity) s_.engine().forgetIdentity(x_.identityKey(*m));
  s_.outcome().rowCount = changes;
  x_.doneCount(CmdSelect, changes);
}

// SELECT INTO keeps the IDENTITY property of a column taken as it stands
// from the one table of a plain query (no join, grouping, DISTINCT or UNION),
// when the select list holds it once.
bool Queries::keepIntoIdentity(Translator &tr, const SelectStmt &q, CreateTableStmt &stmt) {
  const QuerySpec &sp = q.spec;
  if (!q.unions.empty() || sp.distinct || !sp.groupBy.empty() || sp.having || sp.from.size() != 1 ||
      sp.from[0]->kind != TableRef::Named)
    return false;
  std::shared_ptr<TableMeta> src;
  try {
    src = tr.meta(tr.resolve(sp.from[0]->name));
  } catch (const SqlError &) {
    return false;
  }
  if (!src || src->identityIndex() < 0) return false;
  const ColumnMeta &idc = src->columns[size_t(src->identityIndex())];
  std::string outName;
  int uses = 0;
  for (const auto &it : sp.items) {
    if (it.star) {
      ++uses;
      outName = idc.name;
    } else if (it.expr && it.expr->kind == ExprKind::Column && !it.expr->parts.empty() &&
               iequals(it.expr->parts.back(), idc.name)) {
      ++uses;
      outName = it.hasAlias ? it.alias : idc.name;
    } else if (it.expr && it.expr->kind == ExprKind::Column && !it.expr->parts.empty() && it.expr->parts.back() == "*") {
      ++uses;
      outName = idc.name;
    }
  }
  if (uses != 1) return false;
  for (auto &c : stmt.columns)
    if (iequals(c.name, outName)) {
      c.identity = true;
      c.seed = idc.seed;
      c.increment = idc.increment;
      c.nullable = 0;
      return true;
    }
  return false;
}

} // namespace septima::srv
