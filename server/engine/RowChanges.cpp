/*
 * Turns parsed INSERT, UPDATE, DELETE, TRUNCATE and bulk-load requests into SQLite statements,
 * runs them and keeps the row counts in sysindexes in step. Statement text is built while a
 * Translator gathers the parameters that go with it, so the two must stay together until binding.
 * Ordinary changes run through execDml, which adds locking, view checks and triggers; rows already
 * in memory go through insertRows or bulkRows. Two things outlive a single call in the session:
 * the target an INSERT BULK leaves for bulkLoad, and the count changes that finishInsert defers
 * until writeRowCounts writes them.
 */
#include "RowChanges.h"

#include "Catalog.h"
#include "Convert.h"
#include "Cursors.h"
#include "ObjectChecks.h"
#include "Parser.h"
#include "Roles.h"
#include "StatementGuard.h"
#include "Translator.h"
#include "Triggers.h"
#include "Types.h"
#include "Views.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

// Gives the SQL for a column's default, converted to the column's type, or NULL when it has none.
// Literals in the default are added to the translator's parameters, so the text is usable only
// with those parameters bound.
std::string RowChanges::defaultSql(Translator &tr, const ColumnMeta &c) {
  if (c.defaultText.empty()) return "NULL";
  auto e = parseExpression(c.defaultText, c.defaultQuoted);
  return tr.assignExpr(*e, c.type, nullptr);
}

// Answers what an insert must supply for a column it doesn't name. Identity is tested first, then
// timestamp, then the default; no value means the column can be left out of the SQLite column list
// as well. The identity text is a function call evaluated by SQLite, so it is worked out as rows
// are inserted and not while translating.
std::optional<std::string> RowChanges::leftOutValue(Translator &tr, const TableMeta &m, const std::string &schema,
                                                    const ColumnMeta &c) {
  if (c.identity)
    return "tsql_identity(" + quoteLit(x_.identityKey(m)) + ", " + std::to_string(c.seed) + ", " + std::to_string(c.increment) +
           ", " + quoteLit(schema) + ", " + quoteLit(m.name) + ", " + quoteLit(c.name) + ")";
  if (c.type.type == SqlType::Timestamp) return "tsql_dbts()";
  if (!c.defaultText.empty()) return defaultSql(tr, c);
  return std::nullopt;
}

// Adds delta to the stored count at once; deletes pass a negative number. SQL Server's sysindexes
// uses indid 0 for a heap and 1 for a clustered index, so the condition reaches the entry that
// stands for the table itself.
void RowChanges::adjustRows(const TableMeta &m, int64_t delta) {
  if (delta == 0) return;
  MetadataCache::CountsOnly counts(s_.metadata());
  x_.rawKept("UPDATE " + m.schema + ".sysindexes SET rows = rows + ?1, rowcnt = rowcnt + ?1 WHERE id = ?2 AND indid < 2",
             {delta, m.id});
}

// Sums count changes in memory, so a run of single-row inserts in one transaction costs one
// sysindexes update in writeRowCounts. Three inserts of one row each leave a pending delta of 3
// for the table.
void RowChanges::adjustRowsLater(const TableMeta &m, int64_t delta) {
  auto &pending = s_.pendingRowCounts();
  const uint64_t rollbacks = s_.storage().wholeRollbacks();
  // Deltas gathered before a whole rollback belong to rows that are gone. If they were stamped
  // with rollback number 4 and the storage now says 5, they are dropped before the new delta is
  // added.
  if (!pending.delta.empty() && pending.wholeRollbacks != rollbacks) pending.delta.clear();
  pending.wholeRollbacks = rollbacks;
  pending.delta[{m.schema, m.id}] += delta;
}

// Writes out what adjustRowsLater gathered. The map is emptied before the rollback and transaction
// test, so deltas that fail the test are discarded and can't turn up in a later transaction.
void RowChanges::writeRowCounts() {
  auto &pending = s_.pendingRowCounts();
  if (pending.delta.empty()) return;
  auto delta = std::move(pending.delta);
  pending.delta.clear();
  // undone with the transaction that made them
  if (pending.wholeRollbacks != s_.storage().wholeRollbacks() || !s_.storage().inTransaction()) return;
  // Held over the whole loop, so the updates for several tables share one guard.
  MetadataCache::CountsOnly counts(s_.metadata());
  for (const auto &[table, n] : delta)
    if (n != 0)
      x_.rawKept("UPDATE " + table.first + ".sysindexes SET rows = rows + ?1, rowcnt = rowcnt + ?1 WHERE id = ?2 AND indid < 2",
                 {n, table.second});
}

namespace {
// Literals, variables and operators on them: nothing that reads a table.
bool plainValue(const Expr &e) {
  if (e.query) return false;
  switch (e.kind) {
  case ExprKind::Number: case ExprKind::String: case ExprKind::NString: case ExprKind::Binary: case ExprKind::Null:
  // DEFAULT passes as plain here, and NULL as well, since neither is a query written in the
  // statement.
  case ExprKind::Default: case ExprKind::Variable: case ExprKind::GlobalVar: case ExprKind::Unary: case ExprKind::Binary_:
    break;
  default:
    return false;
  }
  // An operator is as plain as its operands: -(1 + @x) passes, while a subquery in either operand
  // fails the whole expression. Empty argument slots are passed over.
  for (const auto &a : e.args)
    if (a && !plainValue(*a)) return false;
  return true;
}
} // namespace

namespace {
// The literals whose text a kept plan can swap. NULL and DEFAULT are left out because
// insertPlanKey writes them into the key, so they are a fixed part of the plan.
bool literalValue(const Expr &e) {
  return e.kind == ExprKind::Number || e.kind == ExprKind::String || e.kind == ExprKind::NString ||
         e.kind == ExprKind::Binary;
}

// What decides an INSERT's translation beside its shape: the table as the
// metadata cache holds it, IDENTITY_INSERT and ANSI_NULLS, and each literal's
// kind: string or national string, a whole number, an int or a numeric of
// its digits, a decimal of its precision and scale, a float, a long one kept
// as text. Empty when some literal is none of those.
std::string insertPlanKey(const InsertStmt &ins, const TableMeta &m, bool identityInsert, bool ansiNulls) {
  // The table's address stands for its metadata, so metadata loaded at another address gives a
  // different key and an older plan no longer matches.
  std::string key = std::to_string(ins.shape) + ':' + std::to_string(reinterpret_cast<uintptr_t>(&m)) +
                    (identityInsert ? "I" : "") + (ansiNulls ? "A" : "") + '|';
  // Reads the first row alone; the caller asks for a key only when the INSERT has exactly one. The
  // row (5, 'a', NULL) adds "+i;s;N;".
  for (const auto &v : ins.values[0]) {
    switch (v->kind) {
    case ExprKind::Null: key += 'N'; break;
    case ExprKind::Default: key += 'D'; break;
    case ExprKind::String: key += 's'; break;
    case ExprKind::NString: key += 'S'; break;
    case ExprKind::Binary: key += 'b'; break;
    case ExprKind::Number: {
      const std::string &t = v->text;
      const bool negative = !t.empty() && t[0] == '-';
      const size_t from = negative ? 1 : 0;
      // Counts the digits ahead of an exponent. A text with none there, such as "-" or ".", is
      // given no key.
      size_t dot = std::string::npos, digits = 0;
      bool exponent = false;
      for (size_t i = from; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') digits += !exponent;
        else if (c == '.' && dot == std::string::npos && !exponent) dot = i;
        else if ((c == 'e' || c == 'E') && !exponent) exponent = true;
        else if (!(exponent && (c == '+' || c == '-') && (t[i - 1] == 'e' || t[i - 1] == 'E'))) return {};
      }
      // An empty result makes the caller translate the statement in the ordinary way.
      if (!digits) return {};
      key += negative ? '-' : '+';
      // The sign is part of the key, so 5 and -5 use separate plans.
      if (exponent) {
        key += 'f';
      } else if (t.size() > (dot == std::string::npos ? 18u : 16u)) {
        // The limits of 18 and 16 characters are measured with the sign and the point included. A
        // longer number is keyed by its length and its digits after the point: 1234567890.123456
        // has 17 characters and gives "+L17,6".
        key += 'L' + std::to_string(t.size() - from) + ',' + std::to_string(dot == std::string::npos ? 0 : t.size() - dot - 1);
      } else if (dot == std::string::npos) {
        const size_t n = t.size() - from;
        // Two texts of ten digits compare as numbers do, so no conversion that might overflow is
        // needed. 2147483647 gives "+i" and 2147483648 gives "+n10"; the sign isn't part of the
        // comparison, so -2147483648 gives "-n10".
        key += n < 10 || (n == 10 && t.compare(from, n, "2147483647") <= 0) ? std::string("i") : 'n' + std::to_string(n);
      } else {
        // Total digits, then digits after the point: 12.50 gives "+n4,2".
        key += 'n' + std::to_string(t.size() - from - 1) + ',' + std::to_string(t.size() - dot - 1);
      }
      break;
    }
    default:
      return {};
    }
    // Ends each value's part, so that the digits of one value can't run into the next.
    key += ';';
  }
  return key;
}
} // namespace

// Tells whether an INSERT is made of plain values alone, so that nothing in it can read a stored
// row count that is still waiting to be written. INSERT with a query, EXEC, BULK or no VALUES rows
// answers false.
bool RowChanges::leavesRowCounts(const Stmt &st) {
  if (st.kind != StmtKind::Insert) return false;
  const auto &ins = static_cast<const InsertStmt &>(st);
  if (ins.query || ins.exec || ins.bulk || ins.values.empty()) return false;
  for (const auto &row : ins.values)
    for (const auto &v : row)
      if (v && !plainValue(*v)) return false;
  return true;
}

// Runs one changing statement and returns the rows it changed. The order matters: trigger capture
// is set up before the change, the write lock is taken before the step, and the view check and
// then the triggers follow once the rows are in place. An exception from a late stage leaves rows
// already changed, so undoing them is up to the caller's savepoint.
int64_t RowChanges::execDml(const std::string &sql, const std::vector<std::string> &params, const TableMeta &m, uint16_t cmd,
                            const std::set<std::string> &updated, bool fireTriggers) {
  TriggerCapture capture(x_, m, cmd, updated, fireTriggers);
  sqlite3_stmt *st = s_.prepare(sql);
  x_.bindParams(st, params);
  StatementGuard(x_).lockForWrite(m);
  // Picks up the check, if there is one, before the statement runs; it is applied below to the
  // changed rows, ahead of the triggers.
  auto viewCheck = Views(x_).takeViewCheck();
  int rc = sqlite3_step(st);
  s_.engine().locks.waitEnded(s_.spid());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // The message and code are read from the connection before the reset, because later calls on
    // the same connection can replace them.
    auto e = x_.mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), &m, cmd);
    sqlite3_reset(st);
    throw e;
  }
  // Must be read here: sqlite3_changes describes the latest change on the connection, and the view
  // check or a trigger may run statements of its own.
  int64_t n = sqlite3_changes(s_.db());
  sqlite3_reset(st);
  if (cmd == CmdDelete && n > 0) s_.storage().noteChanged(m.schema, m.name);
  if (viewCheck) Views(x_).enforceViewCheck(*viewCheck);
  capture.fire(n);
  return n;
}

// Works out the target, then follows one path: remember a bulk target, reuse a kept plan, collect
// rows from EXEC, or translate afresh and finish in finishInsert. In translated text the columns
// the statement gives come first and the left-out ones follow, and names and values must both keep
// that order.
void RowChanges::insert(InsertStmt &ins) {
  Translator tr(s_);
  ResolvedTable r;
  std::shared_ptr<TableMeta> m;
  std::shared_ptr<Batch> viewSource;
  // a table of that name is no view to rewrite: looked up once for both
  if (ResolvedTable probe = tr.resolve(ins.table); !probe.live) {
    // A lookup that fails here isn't final: m stays null, and the view rewrite and targetTable
    // below get to decide or to report the error.
    try {
      if ((m = tr.meta(probe))) r = probe;
    } catch (const SqlError &) {
      m = nullptr;
    }
  }
  if (!m) {
    // Runs before targetTable, because it may change the statement that names the target. A
    // non-null result marks an insert through a view, which rules out both a kept plan and a
    // deferred row count.
    viewSource = Views(x_).rewriteViewInsert(ins);
    m = x_.targetTable(tr, ins.table, r);
  }
  x_.errTable = m;
  ObjectChecks(x_).requirePermission(ins.table, roles::kInsert);
  if (ins.query) ObjectChecks(x_).requireOnSelect(*ins.query);
  // No row arrives with INSERT BULK itself. The target, column list and options are stored in the
  // session for bulkLoad to pick up when the data comes.
  if (ins.bulk) {
    SessionImpl::BulkTarget b;
    b.schema = r.schema;
    b.table = m->name;
    b.dbName = r.dbName;
    b.columns = ins.columns;
    for (auto &o : ins.bulkOptions) {
      // The |= keeps a flag set by an earlier option while later ones are looked at, so the
      // options can come in any order.
      b.keepIdentity |= o == "KEEP_IDENTITY";
      b.keepNulls |= o == "KEEP_NULLS";
    }
    s_.bulkTarget = b;
    x_.pushDone({});
    return;
  }
  const std::string target = r.schema + "." + quoteId(m->name);
  // The setting holds the table as schema, dot and quoted name, so target has to be built in
  // exactly that form for the comparison to hold.
  const bool identityInsert = iequals(s_.options().identityInsertKey, target);
  // a client's INSERT of a kept shape: translated once for the table as it is
  std::string planKey;
  // A plan is considered only for a single row sent directly, outside nested calls and triggers.
  // From here on an empty planKey means that no plan is looked up or kept.
  if (ins.shape && !viewSource && ins.values.size() == 1 && s_.calls().nestLevel == 0 && s_.calls().triggers.empty() &&
      s_.calls().trustedBatch == 0)
    planKey = insertPlanKey(ins, *m, identityInsert, s_.options().ansiNulls);
  if (!planKey.empty())
    if (const SessionImpl::InsertPlan *plan = s_.findInsertPlan(planKey)) {
      // A copy, so the literals of this run don't end up in the kept plan. Parameters that came
      // from defaults stay as they were.
      std::vector<std::string> params = plan->params;
      size_t k = 0;
      // Walks the row in the order in which the slots were recorded. An equal key guarantees the
      // same kinds at the same places, so k stays within plan->literals.
      for (const auto &v : ins.values[0])
        if (literalValue(*v)) {
          const auto &[slot, mark] = plan->literals[k++];
          // Rebuilds the translator's parameter form: byte 1, the mark, then the text. The literal
          // 42 with mark 'i' becomes byte 1 followed by "i42".
          params[slot].assign(1, '\x01').append(1, mark).append(v->text);
        }
      finishInsert(plan->sql, params, *m, viewSource != nullptr, plan->ignoring, 1, ins);
      return;
    }
  std::vector<const ColumnMeta *> cols;
  if (!ins.columns.empty()) {
    // Keeps the order of the statement's own list, which the values follow. Computed and timestamp
    // columns are refused, and identity too unless IDENTITY_INSERT is on for this table.
    for (auto &n : ins.columns) {
      auto c = m->column(n);
      if (!c) throw SqlError(207, "Invalid column name '" + n + "'.", 16, true);
      if (!c->computedText.empty())
        throw SqlError(271, "Column '" + c->name + "' cannot be modified because it is a computed column.");
      if (c->identity && !identityInsert)
        throw SqlError(544, "Cannot insert explicit value for identity column in table '" + m->name +
                                "' when IDENTITY_INSERT is set to OFF.");
      if (c->type.type == SqlType::Timestamp)
        throw SqlError(273, "Cannot insert a non-null value into a timestamp column. Use INSERT with a column list or with a default of NULL for the timestamp column.");
      cols.push_back(c);
    }
  } else {
    // Without a list, the columns that can't be given are passed over silently, so the values
    // needn't account for them: a table of an identity, a, b and a timestamp takes two values.
    for (auto &c : m->columns) {
      if (!c.computedText.empty() || c.type.type == SqlType::Timestamp) continue;
      if (c.identity && !identityInsert) continue;
      cols.push_back(&c);
    }
  }
  // With nothing listed, the loop over left-out columns below supplies the whole row.
  if (ins.defaultValues) cols.clear();
  if (identityInsert && !ins.defaultValues) {
    int idx = m->identityIndex();
    bool listed = false;
    for (auto c : cols)
      if (c->identity) listed = true;
    // Refused even if the values would fit: with IDENTITY_INSERT on, the identity has to be named
    // in a list. A named list without it fails the next test.
    if (idx >= 0 && ins.columns.empty())
      throw SqlError(8101, "An explicit value for the identity column in table '" + m->name +
                               "' can only be specified when a column list is used and IDENTITY_INSERT is ON.");
    if (idx >= 0 && !listed)
      throw SqlError(545, "Explicit value must be specified for identity column in table '" + m->name +
                              "' when IDENTITY_INSERT is set to ON.");
  }
  // columns the statement leaves out
  std::vector<std::string> extraNames, extraValues;
  // Adds a value for each unlisted column that needs one; computed columns are skipped. A column
  // for which leftOutValue has nothing is simply not named in the INSERT.
  for (auto &c : m->columns) {
    bool listed = false;
    for (auto x : cols)
      if (x == &c) listed = true;
    if (listed || !c.computedText.empty()) continue;
    if (auto v = leftOutValue(tr, *m, r.schema, c)) {
      extraNames.push_back(quoteId(c.name));
      extraValues.push_back(*v);
    }
  }
  // Pairs of a position in tr.params and the mark found there, gathered while VALUES is translated
  // and stored with the plan.
  std::vector<std::pair<size_t, char>> literalSlots;
  std::string names;
  for (auto c : cols) names += (names.empty() ? "" : ", ") + quoteId(c->name);
  for (auto &n : extraNames) names += (names.empty() ? "" : ", ") + n;
  std::string sql;
  // unique indexes made WITH IGNORE_DUP_KEY leave a duplicate row out instead of failing
  std::string ignoring;
  // Adds one conflict clause per such index, with the columns in key order: a key on a and b gives
  // ON CONFLICT (a, b) DO NOTHING. Conflicts on other unique indexes still fail the statement.
  for (const auto &k : m->keys) {
    if (!k.unique || !k.ignoreDupKey) continue;
    std::string keyCols;
    for (int colid : k.colids)
      for (const auto &c : m->columns)
        if (c.colid == colid) keyCols += (keyCols.empty() ? "" : ", ") + quoteId(c.name);
    if (!keyCols.empty()) ignoring += " ON CONFLICT (" + keyCols + ") DO NOTHING";
  }
  // The rows offered, set against the rows inserted to notice ignored duplicates. Three rows with
  // one duplicate give 3 attempted and 2 inserted. For a query the 1 is just a start, replaced
  // below when it matters.
  int64_t attempted = ins.values.empty() ? 1 : int64_t(ins.values.size());
  if (ins.defaultValues || (!ins.query && ins.values.empty() && !ins.exec)) {
    std::string vals;
    for (auto &v : extraValues) vals += (vals.empty() ? "" : ", ") + v;
    // SQLite accepts no empty column list, so a row without a single value to give is written as
    // DEFAULT VALUES.
    sql = extraNames.empty() ? "INSERT INTO " + target + " DEFAULT VALUES"
                             : "INSERT INTO " + target + " (" + names + ") VALUES (" + vals + ")";
  } else if (!ins.values.empty()) {
    sql = "INSERT INTO " + target + " (" + names + ") VALUES ";
    for (size_t ri = 0; ri < ins.values.size(); ++ri) {
      auto &row = ins.values[ri];
      // Checked row by row, before the row is translated, since cols is indexed by the position of
      // the value.
      if (row.size() != cols.size()) {
        if (!ins.columns.empty())
          throw SqlError(row.size() > cols.size() ? 110 : 109,
                         row.size() > cols.size()
                             ? "There are fewer columns in the INSERT statement than values specified in the VALUES clause. The number of values in the VALUES clause must match the number of columns specified in the INSERT statement."
                             : "There are more columns in the INSERT statement than values specified in the VALUES clause. The number of values in the VALUES clause must match the number of columns specified in the INSERT statement.");
        throw SqlError(213, "Insert Error: Column name or number of supplied values does not match table definition.");
      }
      sql += ri ? ", (" : "(";
      for (size_t i = 0; i < row.size(); ++i) {
        if (i) sql += ", ";
        if (row[i]->kind == ExprKind::Default) {
          // The column's default, or NULL without one. Its parameters aren't recorded as slots, so
          // in a kept plan they stay fixed.
          sql += defaultSql(tr, *cols[i]);
          continue;
        }
        // The index the literal's parameter will get. If a left-out column's default has already
        // added one parameter, the first literal of the row gets index 1.
        const size_t before = tr.params.size();
        sql += tr.assignExpr(*row[i], cols[i]->type, nullptr, true);
        if (planKey.empty() || !literalValue(*row[i])) continue;
        // the literal must have become a parameter of its own for the plan to take others
        const std::string *p = tr.params.size() == before + 1 ? &tr.params.back() : nullptr;
        // A plan lookup rebuilds parameters as byte 1, mark and literal text, so the translation
        // must have produced just that. A single misfit clears planKey; the INSERT still runs but
        // isn't kept.
        if (p && p->size() >= 2 && (*p)[0] == '\x01' && ((*p)[1] == 'i' || (*p)[1] == 's') &&
            p->compare(2, std::string::npos, row[i]->text) == 0)
          literalSlots.emplace_back(before, (*p)[1]);
        else
          planKey.clear();
      }
      // The same text is repeated in each row, so parameters inside it are shared and not added
      // again.
      for (auto &v : extraValues) sql += ", " + v;
      sql += ")";
    }
  } else if (ins.query) {
    Translated q = tr.select(*ins.query);
    // Prepared just to learn how many columns the query returns; it isn't stepped.
    sqlite3_stmt *probe = s_.prepare(q.sql);
    const int n = sqlite3_column_count(probe);
    if (size_t(n) != cols.size())
      throw SqlError(213, "Insert Error: Column name or number of supplied values does not match table definition.");
    // Naming the query's columns c0, c1 and so on lets each one be converted whatever it is
    // called, or if it has no name. Two columns give WITH "__src"("c0", "c1") AS (query) INSERT
    // INTO the target SELECT tsql_assign("c0", ...), tsql_assign("c1", ...) FROM "__src".
    std::string cte = "WITH \"__src\"(";
    std::string sel;
    for (int i = 0; i < n; ++i) {
      cte += (i ? ", " : "") + std::string("\"c") + std::to_string(i) + "\"";
      std::string src = "\"c" + std::to_string(i) + "\"";
      // a uniqueidentifier given to binary is its 16 bytes
      const auto &from = size_t(i) < q.itemTypes.size() ? q.itemTypes[size_t(i)] : std::nullopt;
      if (from && from->type == SqlType::UniqueIdentifier && cols[size_t(i)]->type.isBinary()) src = "tsql_guidbytes(" + src + ")";
      sel += std::string(i ? ", " : "") + "tsql_assign(" + src + ", " + typeDeclLiteral(cols[size_t(i)]->type) + ")";
    }
    for (auto &v : extraValues) sel += ", " + v;
    sql = cte + ") AS (" + q.sql + ") INSERT INTO " + target + " (" + names + ") SELECT " + sel + " FROM \"__src\"";
    if (!ignoring.empty()) {
      // The change count tells how many rows went in but not how many were offered, so the query's
      // rows are counted first, with the same parameters. A count that fails gives 0, and then no
      // duplicate message is sent.
      sqlite3_stmt *count = s_.prepare("SELECT count(*) FROM (" + q.sql + ")");
      x_.bindParams(count, tr.params);
      attempted = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
      sqlite3_reset(count);
      // SQLite's parser needs a WHERE here: after a bare FROM it would read the ON of ON CONFLICT
      // as a join condition.
      sql += " WHERE true";
    }
  } else {
    // Runs the insert to its end with a savepoint and a count of its own, which is why
    // finishInsert isn't reached.
    insertFromExec(ins, *m, cols, extraNames, extraValues, tr);
    return;
  }
  sql += ignoring;
  // Kept before the run, so a failing row doesn't cost the plan. The parameters stored still hold
  // this row's literals, which a later lookup overwrites through literalSlots.
  if (!planKey.empty() && !ins.values.empty())
    s_.keepInsertPlan({planKey, m, sql, tr.params, std::move(literalSlots), !ignoring.empty()});
  finishInsert(sql, tr.params, *m, viewSource != nullptr, !ignoring.empty(), attempted, ins);
}

// The common end of new translations and kept plans: runs the INSERT, reports ignored duplicates,
// and brings the table's row count up to date either now or later.
void RowChanges::finishInsert(const std::string &sql, const std::vector<std::string> &params, const TableMeta &tm,
                              bool throughView, bool ignoring, int64_t attempted, const InsertStmt &ins) {
  const TableMeta *m = &tm;
  // inside a transaction the count waits for the statements that follow
  const bool countLater = !throughView && s_.storage().inTransaction() && leavesRowCounts(ins);
  // One SQLite statement with nothing around it (no trigger, rule, identity
  // or timestamp, the row count written later) is undone whole by SQLite
  // itself when it fails: it needs no savepoint of its own.
  bool alone = countLater && !ignoring && !(m->triggerKinds & 1) && !m->hasRules;
  for (const auto &c : m->columns) alone &= !c.identity && c.type.type != SqlType::Timestamp;
  // Stays empty when the statement needs no savepoint. Otherwise an exception leaves the method
  // before commit, and the rows are undone.
  std::optional<ExecContext::StmtTxn> txn;
  if (!alone) txn.emplace(x_);
  int64_t n = execDml(sql, params, *m, CmdInsert);
  if (ignoring && n < attempted) x_.message(3604, 10, "Duplicate key was ignored.");
  // The immediate update sits inside the savepoint, so it is undone together with the rows. The
  // deferred one is noted after the commit, so a failed INSERT leaves no pending delta behind.
  if (!countLater) adjustRows(*m, n);
  if (txn) txn->commit();
  if (countLater) adjustRowsLater(*m, n);
  s_.outcome().rowCount = n;
  x_.doneCount(CmdInsert, n);
}

// INSERT ... EXEC: the procedure's (or dynamic batch's) rows go into the table.
void RowChanges::insertFromExec(InsertStmt &ins, const TableMeta &m, const std::vector<const ColumnMeta *> &cols, const std::vector<std::string> &extraNames, const std::vector<std::string> &extraValues, Translator &tr) {
  // the rows are kept; messages go on to the caller
  class Collect : public ForwardingSink {
  public:
    using ForwardingSink::ForwardingSink;
    // Rows from every result set end up in one list, and none is inserted until the procedure has
    // finished.
    std::vector<std::vector<Value>> rows;
    // Zero until a result set has been described, so a procedure that returns none can be told
    // apart.
    size_t width = 0;
    bool mismatch = false;
    int lastError = 0;
    void columns(const std::vector<ColumnInfo> &c) override {
      // The result sets are stored together, so they must agree in width: 3 columns followed by 2
      // sets the flag, which is tested after the run.
      if (width && c.size() != width) mismatch = true;
      width = c.size();
    }
    void row(const std::vector<Value> &v) override { rows.push_back(v); }
    // Dropped, so the caller gets the count of the INSERT and not those of statements inside the
    // procedure. Environment changes, return status and output parameters are dropped as well.
    void done(const DoneInfo &) override {}
    void message(const Message &msg) override {
      // SQL Server treats severities up to 10 as information; a higher one makes the INSERT fail
      // after the run.
      if (msg.severity > 10) lastError = msg.number;
      inner_.message(msg);
    }
    void envChange(EnvKind, const std::string &, const std::string &) override {}
    void returnStatus(int32_t) override {}
    void returnValue(const OutputParam &) override {}
  };
  x_.flushPending();
  Collect collect(x_.sink());
  {
    // The inner context lives in its own block, so it is gone before the outer one begins to
    // insert.
    ExecContext inner(s_, collect);
    try {
      inner.runStatement(*ins.exec);
    } catch (const BatchAbort &) {
    }
  }
  // The error's text has already gone to the caller through message(), so this exception carries
  // number 0 and no text.
  if (collect.lastError) throw SqlError(0, "", 0, false);
  // A width of 0 passes: without a result set the statement goes on and inserts no rows.
  if (collect.mismatch || (collect.width && collect.width != cols.size()))
    throw SqlError(213, "Insert Error: Column name or number of supplied values does not match table definition.");
  std::string names, vals;
  for (size_t i = 0; i < cols.size(); ++i) {
    names += (i ? ", " : "") + quoteId(cols[i]->name);
    vals += (i ? ", " : "") + std::string("tsql_assign(?") + std::to_string(i + 1) + ", " + typeDeclLiteral(cols[i]->type) + ")";
  }
  for (size_t i = 0; i < extraNames.size(); ++i) {
    names += (names.empty() ? "" : ", ") + extraNames[i];
    vals += (vals.empty() ? "" : ", ") + extraValues[i];
  }
  (void)tr;
  const std::string sql = "INSERT INTO " + m.schema + "." + quoteId(m.name) + " (" + names + ") VALUES (" + vals + ")";
  std::vector<size_t> given;
  // Result columns match table columns by position, field k going to cols[k].
  for (size_t k = 0; k < cols.size(); ++k) given.push_back(k);
  // Opened after the procedure has finished, so a failing row undoes the rows inserted here and
  // not what the procedure did.
  ExecContext::StmtTxn txn(x_);
  const int64_t count = insertRows(sql, m, collect.rows, given);
  adjustRows(m, count);
  txn.commit();
  s_.outcome().rowCount = count;
  x_.doneCount(CmdInsert, count);
}

// Flattens inner joins into tables and conditions; false when outer joins are involved.
bool RowChanges::flattenJoins(const TableRef &t, std::vector<const TableRef *> &tables, std::vector<const Expr *> &conds) {
  // Adds to both lists as it walks the tree, left side first: a JOIN b ON p JOIN c ON q gives the
  // tables a, b, c and the conditions p, q. On false the lists may be partly filled, so the caller
  // has to give up.
  if (t.kind != TableRef::Join) {
    tables.push_back(&t);
    return true;
  }
  if (t.join != JoinType::Inner && t.join != JoinType::Cross) return false;
  if (!flattenJoins(*t.left, tables, conds) || !flattenJoins(*t.right, tables, conds)) return false;
  // Moving ON conditions into WHERE keeps the meaning for inner joins only, which is why outer
  // joins are turned away above.
  if (t.on) conds.push_back(t.on.get());
  return true;
}

// Builds one SQLite UPDATE in which the target is named once and the remaining FROM tables follow
// as a plain list, with join conditions merged into WHERE. The view rewrite comes first because it
// may change the target, FROM, WHERE and SET parts read below.
void RowChanges::update(UpdateStmt &u) {
  auto viewSource = Views(x_).rewriteViewTarget(u.target, u.from, u.where, &u.sets);
  std::set<std::string> updated;
  // Lower-case names of the columns set, handed to the trigger capture through execDml.
  for (auto &a : u.sets)
    if (!a.column.empty()) updated.insert(lowerAscii(a.column.back()));
  Translator tr(s_);
  // the target may be an alias of a FROM table
  std::vector<const TableRef *> tables;
  std::vector<const Expr *> conds;
  const TableRef *targetRef = nullptr;
  for (auto &f : u.from)
    if (!flattenJoins(*f, tables, conds))
      throw SqlError(8180, "UPDATE with an outer join in its FROM clause is not supported by this server.");
  // Only a one-part name can refer to a FROM entry. An entry with an alias matches by the alias
  // alone: in UPDATE t ... FROM titles t the target is titles.
  if (u.target->name.parts == 1) {
    for (auto t : tables)
      if (t->kind == TableRef::Named && (iequals(t->alias, u.target->name.name) ||
                                         (t->alias.empty() && iequals(t->name.name, u.target->name.name))))
        targetRef = t;
  }
  const ObjectName &tname = targetRef ? targetRef->name : u.target->name;
  ResolvedTable r;
  auto m = x_.targetTable(tr, tname, r);
  x_.errTable = m;
  {
    // Column ids for the permission check. An unknown name is skipped here and reported by the SET
    // loop below; 0 goes in when no id was found, so the set passed on isn't empty.
    ColSet need;
    for (auto &a : u.sets)
      if (!a.column.empty())
        if (auto c = m->column(a.column.back())) need.insert(c->colid);
    if (need.empty()) need.insert(0);
    ObjectChecks(x_).requirePermission(tname, roles::kUpdate, need);
    // The target's own entry is left out of this check; its update permission was asked for just
    // above.
    for (auto &f : u.from) ObjectChecks(x_).requireOnRefExcept(*f, targetRef);
    if (u.where) ObjectChecks(x_).requireOnExpr(*u.where);
    for (auto &a : u.sets)
      if (a.value) ObjectChecks(x_).requireOnExpr(*a.value);
  }
  Scope scope;
  const std::string alias = targetRef && !targetRef->alias.empty() ? targetRef->alias : m->name;
  // The target is entered before the FROM tables, under the name expressions use for it: its alias
  // if there is one.
  scope.tables.emplace_back(alias, m.get());
  std::string from;
  for (auto t : tables) {
    // SQLite's UPDATE already names the target, and listing it again in FROM would join the table
    // to itself.
    if (t == targetRef) continue;
    std::vector<TableRefPtr> one;
    from += (from.empty() ? "" : ", ");
    Scope tmp;
    // translate one table reference
    from += tableText(tr, *t, scope);
  }
  std::string sql = "UPDATE " + r.schema + "." + quoteId(m->name);
  if (targetRef && !targetRef->alias.empty()) sql += " AS " + quoteId(targetRef->alias);
  sql += " SET ";
  for (size_t i = 0; i < u.sets.size(); ++i) {
    auto &a = u.sets[i];
    if (a.column.empty()) throw SqlError(8180, "SET @variable = expression in UPDATE is not supported by this server yet.");
    auto c = m->column(a.column.back());
    if (!c) throw SqlError(207, "Invalid column name '" + a.column.back() + "'.", 16, true);
    if (c->identity) throw SqlError(8102, "Cannot update identity column '" + c->name + "'.");
    if (!c->computedText.empty())
      throw SqlError(271, "Column '" + c->name + "' cannot be modified because it is a computed column.");
    sql += (i ? ", " : "") + quoteId(c->name) + " = ";
    if (a.value->kind == ExprKind::Default) sql += defaultSql(tr, *c);
    else sql += tr.assignExpr(*a.value, c->type, &scope);
  }
  if (!from.empty()) sql += " FROM " + from;
  std::string where;
  for (auto c : conds) where += (where.empty() ? "" : " AND ") + tr.expr(*c, &scope);
  if (u.where) where += (where.empty() ? "" : " AND ") + tr.expr(*u.where, &scope);
  // WHERE CURRENT OF becomes a test on the rowid the cursor stands on. With other tables in FROM a
  // bare rowid would be ambiguous, so it is qualified by the alias or, without one, by schema and
  // table.
  if (!u.currentOf.empty()) {
    const std::string key = from.empty() ? std::string("rowid")
                            : (targetRef && !targetRef->alias.empty() ? quoteId(targetRef->alias) : r.schema + "." + quoteId(m->name)) + ".rowid";
    where += (where.empty() ? "" : " AND ") + key + " = " + std::to_string(Cursors(x_).currentOfRowid(u.currentOf, r));
    Cursors(x_).checkCursorColumns(u.currentOf, u.sets);
  }
  // inside a transaction a cancel stops the statement row by row (see tsql_live)
  if (s_.tranCount > 0) where = where.empty() ? "tsql_live()" : "tsql_live() AND (" + where + ")";
  if (!where.empty()) sql += " WHERE " + where;
  // An UPDATE leaves the number of rows as it was, so sysindexes isn't touched before the commit.
  ExecContext::StmtTxn txn(x_);
  int64_t n = execDml(sql, tr.params, *m, CmdUpdate, updated);
  txn.commit();
  s_.outcome().rowCount = n;
  x_.doneCount(CmdUpdate, n);
}

// Gives the FROM text of one table and enters it in scope under the name expressions will use. The
// entry must not be a join; flattenJoins has taken those apart.
std::string RowChanges::tableText(Translator &tr, const TableRef &t, Scope &scope) {
  // a named table or derived table outside a join tree
  std::vector<TableRefPtr> none;
  if (t.kind == TableRef::Named) {
    ResolvedTable r = tr.resolve(t.name);
    if (r.hidden) throw SqlError(208, "Invalid object name '" + t.name.text() + "'.", 16, true);
    std::string s = r.schema + "." + quoteId(r.name);
    if (!t.alias.empty()) s += " AS " + quoteId(t.alias);
    auto m = tr.meta(r);
    scope.tables.emplace_back(t.alias.empty() ? t.name.name : t.alias, m.get());
    return s;
  }
  // Translated before its own alias is entered, so the derived table can't refer to itself. The
  // alias is then entered without metadata.
  auto q = tr.select(*t.derived, &scope);
  scope.tables.emplace_back(t.alias, nullptr);
  return "(" + q.sql + ") AS " + quoteId(t.alias);
}

// Deletes directly when there is no extra FROM, and otherwise picks the rows through a rowid
// subquery. Since the joins stay inside that subquery, outer joins need no refusal here, unlike in
// update.
void RowChanges::remove(DeleteStmt &d) {
  auto viewSource = Views(x_).rewriteViewTarget(d.target, d.from, d.where, nullptr);
  Translator tr(s_);
  const TableRef *targetRef = nullptr;
  // Looks through the whole join tree for the entry the target names, by alias or, where there is
  // no alias, by table name. If several match, the last one found is used.
  std::function<void(const TableRef &)> find = [&](const TableRef &t) {
    if (t.kind == TableRef::Join) {
      find(*t.left);
      find(*t.right);
    } else if (t.kind == TableRef::Named && d.target->name.parts == 1 &&
               (iequals(t.alias, d.target->name.name) || (t.alias.empty() && iequals(t.name.name, d.target->name.name)))) {
      targetRef = &t;
    }
  };
  for (auto &f : d.from) find(*f);
  const ObjectName &tname = targetRef ? targetRef->name : d.target->name;
  ResolvedTable r;
  auto m = x_.targetTable(tr, tname, r);
  x_.errTable = m;
  ObjectChecks(x_).requirePermission(tname, roles::kDelete);
  for (auto &f : d.from) ObjectChecks(x_).requireOnRefExcept(*f, targetRef);
  if (d.where) ObjectChecks(x_).requireOnExpr(*d.where);
  std::string sql = "DELETE FROM " + r.schema + "." + quoteId(m->name);
  // inside a transaction a cancel stops the statement row by row (see tsql_live)
  const std::string live = s_.tranCount > 0 ? "tsql_live() AND " : "";
  if (d.from.empty()) {
    Scope scope;
    scope.tables.emplace_back(m->name, m.get());
    if (d.where) sql += " WHERE " + live + "(" + tr.expr(*d.where, &scope) + ")";
    else if (!d.currentOf.empty()) sql += " WHERE rowid = " + std::to_string(Cursors(x_).currentOfRowid(d.currentOf, r));
  } else {
    Scope scope;
    std::string from = tr.fromList(d.from, scope);
    // The name the target goes by inside the subquery: an alias hides the table's own name there.
    std::string key = targetRef ? quoteId(targetRef->alias.empty() ? targetRef->name.name : targetRef->alias) : "";
    // The target isn't among the FROM tables, so it is put in front of them; without it the
    // subquery would have no rowid to select.
    if (!targetRef) {
      from = r.schema + "." + quoteId(m->name) + ", " + from;
      scope.tables.emplace_back(m->name, m.get());
      key = r.schema + "." + quoteId(m->name);
    }
    // DELETE t FROM titles t JOIN sales s becomes DELETE ... WHERE rowid IN (SELECT t.rowid FROM
    // ...). IN also means that a title joined to five sales is deleted and counted once.
    sql += " WHERE " + live + "rowid IN (SELECT " + key + ".rowid FROM " + from;
    if (d.where) sql += " WHERE " + tr.expr(*d.where, &scope);
    else if (!d.currentOf.empty()) sql += " WHERE " + key + ".rowid = " + std::to_string(Cursors(x_).currentOfRowid(d.currentOf, r));
    sql += ")";
  }
  ExecContext::StmtTxn txn(x_);
  int64_t n = execDml(sql, tr.params, *m, CmdDelete);
  // Inside the savepoint, so the count and the rows are undone together.
  adjustRows(*m, -n);
  txn.commit();
  s_.outcome().rowCount = n;
  x_.doneCount(CmdDelete, n);
}

namespace {
// Target types whose conversion of a bulk-load value bulkQuickValue does as
// tsql_assign would, without a call into SQLite per value.
bool bulkConvertible(const TypeDesc &t) {
  // Holds the same types as the cases of bulkQuickValue. A type listed here but not handled there
  // would send each non-null value of it, with its whole row, to the slower statement.
  switch (t.type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int:
  case SqlType::Real: case SqlType::Float:
  case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney:
  case SqlType::DateTime: case SqlType::SmallDateTime:
  case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
    return true;
  default:
    return false;
  }
}

// A bulk-load value in the form its column keeps; text and bytes are reused row after row.
struct BulkBound {
  // Says which field counts; the others may hold leftovers from earlier rows. Text and Blob both
  // use the string.
  enum Kind : uint8_t { Null, Integer, Real, Text, Blob } kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

size_t bulkUtf8Length(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that begin a character by skipping UTF-8 continuation bytes of the form
  // 10xxxxxx, so a two-byte letter counts once.
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// formatIso's text, written into a buffer kept from row to row.
void bulkIsoText(const DateParts &d, std::string &out) {
  const int fields[] = {d.year, d.month, d.day, d.hour, d.minute, d.second, d.millis};
  const int widths[] = {4, 2, 2, 2, 2, 2, 3};
  // Indexed by width, this gives the first number too wide for the field: width 2 gives 100. A
  // negative or too wide field goes to formatIso instead.
  static const int kLimits[] = {1, 10, 100, 1000, 10000};
  for (int i = 0; i < 7; ++i)
    if (fields[i] < 0 || fields[i] >= kLimits[widths[i]]) {
      out = formatIso(d);
      return;
    }
  out.assign("0000-00-00 00:00:00.000");
  // One past the last digit of each field. Digits are written from the right: milliseconds of 7
  // fill places 22, 21 and 20 with 7, 0 and 0, giving "007".
  const int ends[] = {4, 7, 10, 13, 16, 19, 23};
  for (int i = 0; i < 7; ++i)
    for (int k = 0, v = fields[i]; k < widths[i]; ++k, v /= 10) out[size_t(ends[i] - 1 - k)] = char('0' + v % 10);
}

// The value tsql_assign(value as bindValue binds it, t) gives; false when
// tsql_assign is to decide (an error to report, a rounding or truncation, a
// form not handled here), so that such rows keep their exact outcome.
bool bulkQuickValue(const Value &v, const TypeDesc &t, const std::string &dateFormat, BulkBound &out) {
  // NULL is the same for every type, so it is settled before the type is looked at.
  if (std::holds_alternative<Null>(v)) {
    out.kind = BulkBound::Null;
    return true;
  }
  switch (t.type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int: {
    const auto *i = std::get_if<int64_t>(&v);
    if (!i) return false;
    int64_t iv = *i;
    if (t.type == SqlType::Bit) {
      // Whatever isn't zero becomes 1, so 5 is stored as 1. The other integer types are checked
      // against their range, and a value outside it is left to tsql_assign.
      iv = iv != 0;
    } else {
      const int64_t lo = t.type == SqlType::TinyInt ? 0 : t.type == SqlType::SmallInt ? -32768 : INT32_MIN;
      const int64_t hi = t.type == SqlType::TinyInt ? 255 : t.type == SqlType::SmallInt ? 32767 : INT32_MAX;
      if (iv < lo || iv > hi) return false;
    }
    out.kind = BulkBound::Integer;
    out.integer = iv;
    return true;
  }
  case SqlType::Real: case SqlType::Float: {
    double d = 0;
    if (const auto *i = std::get_if<int64_t>(&v)) d = double(*i);
    else if (const auto *f = std::get_if<double>(&v)) d = *f;
    else return false;
    // Going through float drops the precision a real can't hold, so 0.1 becomes about
    // 0.10000000149.
    if (t.type == SqlType::Real) d = double(float(d));
    out.kind = BulkBound::Real;
    out.real = d;
    return true;
  }
  case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney: {
    const int scale = std::clamp(int(t.scale), 0, conv::kMaxPrecision);
    DecimalValue dv;
    if (const auto *i = std::get_if<int64_t>(&v)) {
      // A whole number is brought to the column's scale: 5 for a scale of 2 becomes 500 with scale
      // 2.
      auto r = exactRescale(DecimalValue{__int128(*i), 0}, scale);
      if (!r) return false;
      dv = *r;
    } else if (const auto *x = std::get_if<DecimalValue>(&v)) {
      // Of the column's scale, bound as a whole number or as a double of 15
      // digits at most (which reads back to the same digits), tsql_assign gives
      // the value itself.
      if (x->scale != scale) return false;
      const __int128 limit = conv::pow10i(15);
      const __int128 unit = conv::pow10i(scale);
      // Whole means no fraction and a value that fits 64 bits. At scale 2, 1250 stands for 12.50
      // and isn't whole, but it lies below 10^15 and is accepted; a fraction with more digits goes
      // to tsql_assign.
      const bool whole = x->unscaled % unit == 0 && x->unscaled / unit >= INT64_MIN && x->unscaled / unit <= INT64_MAX;
      if (!whole && (x->unscaled <= -limit || x->unscaled >= limit)) return false;
      dv = *x;
    } else if (const auto *s = std::get_if<std::string>(&v)) {
      auto r = exactFromText(*s, t.scale);
      if (!r) return false;
      dv = *r;
    } else {
      return false;
    }
    if (!exactFits(dv, t)) return false;
    // Fewer than 15 digits with a fraction: exactStored keeps the double its
    // text reads as, which is the correctly rounded quotient (both are exact
    // doubles below 2^53 and 10^22).
    static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // The remainder test keeps whole values out of this branch, so 12.00 goes to exactStored while
    // 12.50 is bound as 1250 / 100 = 12.5.
    if (dv.scale <= 22 && dv.unscaled > -conv::pow10i(15) && dv.unscaled < conv::pow10i(15) &&
        dv.unscaled % conv::pow10i(dv.scale) != 0) {
      out.kind = BulkBound::Real;
      out.real = double(int64_t(dv.unscaled)) / kTens[dv.scale];
      return true;
    }
    ExactStored e = exactStored(dv);
    if (e.kind == ExactStored::Integer) {
      out.kind = BulkBound::Integer;
      out.integer = e.integer;
    } else if (e.kind == ExactStored::Real) {
      out.kind = BulkBound::Real;
      out.real = e.real;
    } else {
      if (e.text.empty()) return false;
      out.kind = BulkBound::Blob;
      out.text = std::move(e.text);
    }
    return true;
  }
  case SqlType::DateTime: case SqlType::SmallDateTime: {
    std::optional<DateParts> d;
    // Ticks are 1/300 second: 12960000 of them are 43200 seconds, half of the 86400 in a day. The
    // value is then written as text and parsed again, the same path a date sent as text takes.
    if (const auto *dt = std::get_if<DateTimeValue>(&v))
      d = parseDateTime(formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0)), dateFormat);
    else if (const auto *s = std::get_if<std::string>(&v))
      d = parseDateTime(*s, dateFormat);
    else
      return false;
    const bool small = t.type == SqlType::SmallDateTime;
    if (!d || !dateInRange(*d, small)) return false;
    out.kind = BulkBound::Text;
    bulkIsoText(roundDateTime(*d, small), out.text);
    return true;
  }
  case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar: {
    const auto *s = std::get_if<std::string>(&v);
    if (!s) return false;
    std::string_view tx = *s;
    // Trailing spaces go before the length is measured, so a value too long only by its spaces
    // still fits.
    if (t.trimsTrailing)
      while (!tx.empty() && tx.back() == ' ') tx.remove_suffix(1);
    const size_t n = size_t(t.displayLength());
    const size_t len = bulkUtf8Length(tx);
    // Left to tsql_assign, which decides what becomes of text that is too long.
    if (len > n) return false;
    out.kind = BulkBound::Text;
    out.text.assign(tx);
    // Fixed-length text is filled up with spaces counted in characters: "ab" for a char(5) gets
    // three. Types that trim trailing spaces are not padded.
    if ((t.type == SqlType::Char || t.type == SqlType::NChar) && !t.trimsTrailing && len < n) out.text.append(n - len, ' ');
    return true;
  }
  default:
    return false;
  }
}
} // namespace

// Loads the rows announced by an earlier INSERT BULK: matches the columns sent to the table's,
// builds two forms of one INSERT and lets bulkRows choose between them row by row. The rows go in
// under one savepoint, so a failing row undoes the load.
void RowChanges::bulkLoad(const BulkLoad &load) {
  if (!s_.bulkTarget) throw SqlError(4801, "Bulk load: no INSERT BULK statement came before the data.");
  auto target = *s_.bulkTarget;
  // Cleared before anything else can fail, so one INSERT BULK serves one load even when that load
  // ends in an error.
  s_.bulkTarget.reset();
  Translator tr(s_);
  auto m = loadTableMeta(s_, target.schema, target.dbName, target.table);
  if (!m) throw SqlError(208, "Invalid object name '" + target.table + "'.");
  x_.errTable = m;
  x_.curCmd = CmdInsert;
  // identity values sent are kept with KEEP_IDENTITY, or while SET IDENTITY_INSERT is on for the table
  const bool keepIdentity =
      target.keepIdentity || iequals(s_.options().identityInsertKey, target.schema + "." + quoteId(m->name));
  // load columns map to table columns by name, else by position
  std::vector<const ColumnMeta *> insertable;
  for (auto &c : m->columns)
    if (c.computedText.empty() && c.type.type != SqlType::Timestamp) insertable.push_back(&c);
  std::vector<const ColumnMeta *> sent(load.columns.size(), nullptr);
  for (size_t i = 0; i < load.columns.size(); ++i) {
    const std::string &n = !load.columns[i].name.empty() ? load.columns[i].name
                           : i < target.columns.size()    ? target.columns[i]
                                                          : std::string();
    // The name sent wins, then the one in the INSERT BULK list. Position is used only when neither
    // exists; a name that matches no column leaves the entry null, and that data is ignored.
    for (size_t k = 0; k < insertable.size(); ++k)
      if (!n.empty() ? iequals(insertable[k]->name, n) : k == i) sent[i] = insertable[k];
  }
  std::vector<size_t> used; // the load columns that give a table column its value
  std::set<const ColumnMeta *> given;
  for (size_t i = 0; i < sent.size(); ++i) {
    const ColumnMeta *c = sent[i];
    // If two load columns point to the same table column, the first is used. Identity values are
    // dropped unless they are to be kept, and the table then generates its own.
    if (!c || given.count(c) || (c->identity && !keepIdentity)) continue;
    given.insert(c);
    used.push_back(i);
  }
  if (used.empty()) throw SqlError(4801, "Bulk load: none of the columns sent belongs to table '" + m->name + "'.");
  // without KEEP_NULLS a NULL sent takes the column's default, NOT NULL or not
  std::vector<std::string> nullDefaults;
  // Runs parallel to used; an empty text means that NULL stays NULL. These calls can add
  // parameters, so they have to come before the row's parameters are numbered.
  for (size_t i : used)
    nullDefaults.push_back(!target.keepNulls && !sent[i]->defaultText.empty() ? defaultSql(tr, *sent[i]) : std::string());
  // the columns the load leaves out: identity, timestamp and defaults as an INSERT gives them
  std::vector<std::string> extraNames, extraVals;
  for (auto &c : m->columns) {
    if (given.count(&c) || !c.computedText.empty()) continue;
    if (auto v = leftOutValue(tr, *m, m->schema, c)) {
      extraNames.push_back(quoteId(c.name));
      extraVals.push_back(*v);
    }
  }
  // the defaults' literals are parameters ?1..?n: the row's values follow them.
  // Two forms of the INSERT: `sql` converts every value with tsql_assign; `quick`
  // takes the columns whose values this side converts (bulkConvertible) as they are.
  std::string nameList, valList, quickList;
  // A null entry marks a column that goes through tsql_assign in the quick form too.
  std::vector<const TypeDesc *> quickTypes(used.size(), nullptr);
  for (size_t k = 0; k < used.size(); ++k) {
    const ColumnMeta *c = sent[used[k]];
    // Counts on from the default parameters: with two of those, the first load column is ?3. No
    // more parameters may be added to the translator once this loop starts.
    const std::string p = "?" + std::to_string(tr.params.size() + k + 1);
    std::string v = "tsql_assign(" + p + ", " + typeDeclLiteral(c->type) + ")";
    std::string q = bulkConvertible(c->type) ? p : v;
    if (q == p) quickTypes[k] = &c->type;
    if (!nullDefaults[k].empty()) {
      v = "CASE WHEN " + p + " IS NULL THEN " + nullDefaults[k] + " ELSE " + v + " END";
      q = "CASE WHEN " + p + " IS NULL THEN " + nullDefaults[k] + " ELSE " + q + " END";
    }
    nameList += (k ? ", " : "") + quoteId(c->name);
    valList += (k ? ", " : "") + v;
    quickList += (k ? ", " : "") + q;
  }
  for (size_t k = 0; k < extraNames.size(); ++k) {
    nameList += ", " + extraNames[k];
    valList += ", " + extraVals[k];
    quickList += ", " + extraVals[k];
  }
  const std::string head = "INSERT INTO " + m->schema + "." + quoteId(m->name) + " (" + nameList + ") VALUES (";
  const std::string sql = head + valList + ")";
  const std::string quick = head + quickList + ")";
  StatementGuard(x_).lockForWrite(*m);
  ExecContext::StmtTxn txn(x_);
  // as SQL Server 7's bulk load: CHECK constraints are not checked (no trigger fires either)
  struct ChecksOff {
    sqlite3 *db;
    explicit ChecksOff(sqlite3 *d) : db(d) { sqlite3_exec(db, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr); }
    ~ChecksOff() { sqlite3_exec(db, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr); }
  } checksOff(s_.db());
  const int64_t count = bulkRows(sql, quick, quickTypes, *m, load.rows, used, tr.params);
  adjustRows(*m, count);
  txn.commit();
  // kept identity values move the table's counter past them
  if (keepIdentity && m->identityIndex() >= 0) s_.engine().forgetIdentity(x_.identityKey(*m));
  s_.outcome().rowCount = count;
  x_.doneCount(CmdInsert, count);
}

// Inserts the rows one by one and returns how many went in. A row uses the quick statement if all
// its quick columns convert here, and otherwise the one that calls tsql_assign throughout. The
// first row that fails ends the loop with an exception, and the caller's savepoint removes the
// earlier ones.
int64_t RowChanges::bulkRows(const std::string &sql, const std::string &quick, const std::vector<const TypeDesc *> &quickTypes,
                              const TableMeta &m, const std::vector<std::vector<Value>> &rows, const std::vector<size_t> &fields,
                              const std::vector<std::string> &fixed) {
  const int first = int(fixed.size()) + 1;
  const std::string dateFormat = s_.options().dateFormat;
  // One entry per field, declared outside the loop so that string buffers are reused and bound
  // text stays in place while the statement runs.
  std::vector<BulkBound> bound(fields.size());
  static const Value kNull = Null{};
  sqlite3_stmt *st = nullptr;
  bool stQuick = false;
  // Either form, prepared again on a change (the statement cache may have let the other go).
  auto use = [&](bool q) {
    // Consecutive rows of the same form share the prepared statement. After a switch the fixed
    // parameters have to be bound again.
    if (st && stQuick == q) return;
    if (st) sqlite3_reset(st);
    st = s_.prepare(q ? quick : sql);
    x_.bindParams(st, fixed);
    stQuick = q;
  };
  // With no rows the statement is still prepared, so an error in it shows up.
  if (rows.empty()) use(false);
  int64_t count = 0;
  for (const auto &row : rows) {
    // after a cancel tsql_assign fails the row, as before
    bool q = !(s_.cancelled() && s_.shielded.load() == 0);
    // Stops at the first value that won't convert, and the whole row takes the slower form. The
    // next row is judged afresh. A row with fewer values than expected gives NULL for the rest.
    for (size_t k = 0; q && k < fields.size(); ++k)
      if (quickTypes[k]) q = bulkQuickValue(fields[k] < row.size() ? row[fields[k]] : kNull, *quickTypes[k], dateFormat, bound[k]);
    use(q);
    for (size_t k = 0; k < fields.size(); ++k) {
      const int idx = first + int(k);
      if (!q || !quickTypes[k]) {
        x_.bindValue(st, idx, fields[k] < row.size() ? row[fields[k]] : kNull);
        continue;
      }
      const BulkBound &b = bound[k];
      switch (b.kind) {
      case BulkBound::Null: sqlite3_bind_null(st, idx); break;
      case BulkBound::Integer: sqlite3_bind_int64(st, idx, b.integer); break;
      case BulkBound::Real: sqlite3_bind_double(st, idx, b.real); break;
      // SQLITE_STATIC makes SQLite use the buffer without copying it, so bound[k] mustn't change
      // before the step is over. An empty string still has a valid pointer and is bound as empty
      // text, not as NULL.
      case BulkBound::Text: sqlite3_bind_text(st, idx, b.text.data(), int(b.text.size()), SQLITE_STATIC); break;
      case BulkBound::Blob: sqlite3_bind_blob(st, idx, b.text.data(), int(b.text.size()), SQLITE_STATIC); break;
      }
    }
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      auto e = x_.mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), &m, CmdInsert);
      sqlite3_reset(st);
      throw e;
    }
    // Ends this row's use of the buffers before the next row's conversion overwrites them.
    sqlite3_reset(st);
    ++count;
  }
  return count;
}

// Inserts rows held in memory through one prepared statement. Parameters in fixed come first, and
// the fields named for each row follow in order. A failure throws at that row, so the caller needs
// an open savepoint to undo the ones before it.
int64_t RowChanges::insertRows(const std::string &sql, const TableMeta &m, const std::vector<std::vector<Value>> &rows,
                               const std::vector<size_t> &fields, const std::vector<std::string> &fixed) {
  sqlite3_stmt *st = s_.prepare(sql);
  x_.bindParams(st, fixed);
  const int first = int(fixed.size()) + 1;
  int64_t count = 0;
  for (const auto &row : rows) {
    // SQLite refuses to bind values to a statement that has been stepped and not reset.
    sqlite3_reset(st);
    for (size_t k = 0; k < fields.size(); ++k) x_.bindValue(st, first + int(k), fields[k] < row.size() ? row[fields[k]] : Value(Null{}));
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      auto e = x_.mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), &m, CmdInsert);
      sqlite3_reset(st);
      throw e;
    }
    ++count;
  }
  sqlite3_reset(st);
  return count;
}


// Empties the table as one unfiltered DELETE with trigger firing turned off, then resets its
// stored count and identity state.
void RowChanges::truncate(TruncateStmt &t) {
  Translator tr(s_);
  ResolvedTable r;
  auto m = x_.targetTable(tr, t.table, r);
  x_.errTable = m;
  ExecContext::StmtTxn txn(x_);
  execDml("DELETE FROM " + r.schema + "." + quoteId(m->name), {}, *m, CmdDelete, {}, false); // TRUNCATE fires no triggers
  {
    MetadataCache::CountsOnly counts(s_.metadata());
    // Sets the counts to zero instead of subtracting the deleted rows, so the result doesn't
    // depend on what was stored before.
    x_.raw("UPDATE " + m->schema + ".sysindexes SET rows = 0, rowcnt = 0 WHERE id = " + std::to_string(m->id) + " AND indid < 2");
  }
  txn.commit();
  // Follows the commit, so a truncate that fails leaves the identity state as it was.
  s_.engine().forgetIdentity(x_.identityKey(*m));
  // Reports completion without a row count, unlike a DELETE.
  x_.pushDone({});
}

} // namespace septima::srv
