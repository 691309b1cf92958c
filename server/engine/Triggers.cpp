#include "Triggers.h"

#include "BoundObjects.h"
#include "Catalog.h"
#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "Parser.h"
#include "PropertyFunctions.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

TriggerCapture::TriggerCapture(ExecContext &x, const TableMeta &meta, uint16_t c, const std::set<std::string> &updated,
                               bool fire)
    : x_(x), m(meta), cmd(c), updated_(updated) {
  if ((c != CmdInsert && c != CmdUpdate && c != CmdDelete) || !fire) return;
  const int kind = c == CmdInsert ? 1 : c == CmdUpdate ? 2 : 4;
  if (!(m.triggerKinds & kind) && !(m.hasRules && c != CmdDelete)) return;
  if (m.triggerKinds & kind) defs = Triggers(x_).triggersFor(m, cmd);
  if (m.hasRules && m.schema != "temp" && m.id != 0 && cmd != CmdDelete)
    for (auto &r : CatalogRows(x_).queryRows("SELECT c.name, o.id FROM " + m.schema + ".syscolumns c JOIN " + m.schema +
                                ".sysobjects o ON o.id = c.domain AND rtrim(o.xtype) = 'R' WHERE c.id = " + std::to_string(m.id) + " ORDER BY c.colid"))
      if (cmd == CmdInsert || updated_.count(lowerAscii(r[0]))) rules.emplace_back(r[0], std::atoi(r[1].c_str()));
  if (defs.empty() && rules.empty()) return;
  static std::atomic<int> seq{0};
  const std::string n = std::to_string(++seq);
  ins = "inserted$" + n;
  del = "deleted$" + n;
  trg = "capture$" + n;
  std::vector<StorageColumn> columns;
  for (const auto &col : m.columns) columns.push_back({col.name, col.type.declaration(), false, false, {}});
  armed = true;
  try {
    x_.session().storage().captureChanges(m.schema, m.name, columns,
                                          cmd == CmdInsert ? "INSERT" : cmd == CmdUpdate ? "UPDATE" : "DELETE", ins, del, trg);
  } catch (const StorageError &e) {
    disarm(); // a constructor that throws has no destructor run
    throw SqlError::fromStorage(e);
  }
}

void TriggerCapture::disarm() {
  if (!armed) return;
  armed = false;
  Storage &storage = x_.session().storage();
  storage.stopCapture(trg);
  x_.session().metadata().unpin("temp." + lowerAscii(ins));
  x_.session().metadata().unpin("temp." + lowerAscii(del));
  storage.dropTempTable(ins);
  storage.dropTempTable(del);
}

TriggerCapture::~TriggerCapture() { disarm(); }

void TriggerCapture::fire(int64_t rows) {
  if (!armed) return;
  auto &s = x_.session();
  s.storage().stopCapture(trg);
  // inserted and deleted are typed like the table
  for (auto *name : {&ins, &del}) {
    auto copy = std::make_shared<TableMeta>(m);
    copy->schema = "temp";
    copy->name = *name;
    copy->dbName = "tempdb";
    copy->keys.clear();
    copy->foreignKeys.clear();
    copy->checks.clear();
    for (auto &c : copy->columns) c.identity = false;
    s.metadata().pin("temp." + lowerAscii(*name), copy);
    if (name == &ins) inserted = copy;
  }
  // bound rules hold for every new value
  for (auto &[column, ruleId] : rules) {
    Batch b;
    try {
      b = parseBatch(CatalogRows(x_).objectText(m.schema, ruleId, 0));
    } catch (const SyntaxError &) {
      continue;
    }
    if (b.statements.empty() || b.statements[0]->kind != StmtKind::CreateRule) continue;
    auto &cond = *static_cast<CreateBoundStmt &>(*b.statements[0]).expr;
    BoundObjects::bindRuleVariable(cond, column);
    Translator tr(s);
    Scope sc;
    sc.tables.emplace_back(ins, inserted.get());
    const std::string check = "SELECT 1 FROM temp." + quoteId(ins) + " WHERE NOT (" + tr.expr(cond, &sc) + ") LIMIT 1";
    if (s.queryText(check))
      throw SqlError(513, "A column insert or update conflicts with a rule imposed by a previous CREATE RULE statement. The statement "
                          "was terminated. The conflict occurred in database '" + m.dbName + "', table '" + m.name +
                          "', column '" + column + "'.");
  }
  for (auto &d : defs) {
    if (s.calls().nestLevel >= 32) throw SqlError(217, "Maximum stored procedure nesting level exceeded (limit 32).", 16, true);
    CallStack::TriggerFrame f;
    f.inserted = ins;
    f.deleted = del;
    f.triggerId = d.id;
    f.allUpdated = cmd == CmdInsert;
    if (cmd == CmdUpdate) f.updated = updated_;
    s.calls().triggers.push_back(f);
    auto callerVars = std::move(s.variables());
    s.variables().clear();
    const std::string callerProc = s.calls().procName;
    const int callerProcId = s.calls().procId, callerLine = x_.line;
    const int64_t callerRowCount = s.outcome().rowCount;
    ++s.calls().nestLevel;
    s.calls().procName = d.name;
    s.calls().procId = d.id;
    s.outcome().rowCount = rows;
    ++s.tranCount; // a trigger runs inside the statement's transaction
    auto restore = [&] {
      --s.calls().nestLevel;
      s.calls().procName = callerProc;
      s.calls().procId = callerProcId;
      x_.line = callerLine;
      s.variables() = std::move(callerVars);
      s.calls().triggers.pop_back();
      s.outcome().rowCount = callerRowCount;
    };
    try {
      ModuleOptions options(s, d.ansiNulls, d.quotedIdentifier);
      x_.runList(d.stmt->body);
    } catch (const GotoSignal &) {
    } catch (const ReturnSignal &) {
    } catch (const LoopSignal &) {
    } catch (...) {
      restore();
      if (s.tranCount > 0) --s.tranCount;
      throw;
    }
    restore();
    if (s.tranCount == 0) {
      // ROLLBACK TRANSACTION in the trigger undid the statement and everything before it
      disarm();
      throw SqlError(3609, "The transaction ended in the trigger. The batch has been aborted.", 16, true);
    }
    --s.tranCount;
  }
}

std::vector<TriggerDef> Triggers::triggersFor(const TableMeta &m, uint16_t cmd) {
std::vector<TriggerDef> out;
if (m.schema == "temp" || m.id == 0) return out;
const char *col = cmd == CmdInsert ? "instrig" : cmd == CmdUpdate ? "updtrig" : "deltrig";
for (auto &row : CatalogRows(x_).queryRows("SELECT id, name FROM " + m.schema + ".sysobjects WHERE parent_obj = " + std::to_string(m.id) +
                           " AND rtrim(xtype) = 'TR' AND " + col + " <> 0 AND (status & " +
                           std::to_string(objstatus::kDisabled) + ") = 0 ORDER BY id")) {
  TriggerDef d;
  d.id = std::atoi(row[0].c_str());
  d.name = row[1];
  bool active = false;
  for (auto &f : s_.calls().triggers) active = active || f.triggerId == d.id;
  if (active) continue; // a trigger does not fire itself again
  const ModuleSource src = moduleSource(s_, m.schema, d.id);
  d.ansiNulls = src.ansiNulls;
  d.quotedIdentifier = src.quotedIdentifier;
  d.batch = std::make_shared<Batch>(ExecContext::parse(src.text, src.quotedIdentifier));
  if (d.batch->statements.empty() || (d.batch->statements[0]->kind != StmtKind::CreateTrigger &&
                                       d.batch->statements[0]->kind != StmtKind::AlterTrigger))
    continue;
  d.stmt = static_cast<CreateTriggerStmt *>(d.batch->statements[0].get());
  out.push_back(std::move(d));
}
return out;
}

void Triggers::create(CreateTriggerStmt &ct) {
  const bool alter = ct.kind == StmtKind::AlterTrigger;
  if (!ct.name.database.empty() && !iequals(ct.name.database, s_.currentDbName()))
    throw SqlError(166, std::string("'") + (alter ? "ALTER" : "CREATE") + " TRIGGER' does not allow specifying the database name as a prefix to the object name.", 15);
  const std::string schema = s_.currentSchema();
  Translator tr(s_);
  ResolvedTable r = tr.resolve(ct.table);
  if (r.temp || r.live) throw SqlError(208, "Invalid object name '" + ct.table.text() + "'.");
  auto tm = tr.meta(r);
  if (!tm) throw SqlError(208, "Invalid object name '" + ct.table.text() + "'.");
  if (r.schema != schema) throw SqlError(2108, "Cannot create trigger on table '" + ct.table.text() + "' in another database.");
  ObjectChecks(x_).requireOwnerRights(schema, tm->id, "table", tm->name);
  auto existing = CatalogRows(x_).objectOfType(schema, ct.name.name, "TR");
  if (alter && !existing) throw SqlError(208, "Invalid object name '" + ct.name.name + "'.");
  if (!alter) CatalogRows(x_).checkNewObjectName(schema, ct.name.name);
  ExecContext::StmtTxn txn(x_);
  int id;
  const std::string tid = std::to_string(tm->id);
  if (existing) {
    id = *existing;
    for (const char *t : {"syscomments", "sysdepends"}) x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + std::to_string(id));
    for (const char *c : {"instrig", "updtrig", "deltrig"})
      x_.raw("UPDATE " + schema + ".sysobjects SET " + c + " = 0 WHERE " + c + " = " + std::to_string(id) + " AND id <> " + std::to_string(id));
    x_.raw("UPDATE " + schema + ".sysobjects SET parent_obj = " + tid + " WHERE id = " + std::to_string(id));
    CatalogRows(x_).restateModuleOptions(schema, id);
  } else {
    id = allocObjectId(s_, schema);
    CatalogRows(x_).insertObject(schema, ct.name.name, id, "TR", tm->id, CatalogRows(x_).moduleOptionBits());
  }
  const std::string ids = std::to_string(id);
  x_.raw("UPDATE " + schema + ".sysobjects SET instrig = " + (ct.onInsert ? "1" : "0") + ", updtrig = " + (ct.onUpdate ? "1" : "0") +
      ", deltrig = " + (ct.onDelete ? "1" : "0") + " WHERE id = " + ids);
  // the table points at its latest trigger of each kind
  if (ct.onInsert) x_.raw("UPDATE " + schema + ".sysobjects SET instrig = " + ids + " WHERE id = " + tid);
  if (ct.onUpdate) x_.raw("UPDATE " + schema + ".sysobjects SET updtrig = " + ids + " WHERE id = " + tid);
  if (ct.onDelete) x_.raw("UPDATE " + schema + ".sysobjects SET deltrig = " + ids + " WHERE id = " + tid);
  CatalogRows(x_).insertComment(schema, id, 0, ct.text, ct.encryption);
  CatalogRows(x_).recordDependencies(schema, id, 0, ct.body);
  txn.commit();
  x_.pushDone({});
}

void Triggers::drop(DropStmt &d) {
  for (auto &n : d.names) {
    auto [dbid, dbName] = x_.databaseOf(n);
    (void)dbName;
    const std::string schema = s_.schemaOf(dbid);
    auto id = CatalogRows(x_).objectOfType(schema, n.name, "TR");
    if (!id || !ObjectChecks(x_).reaches(schema, n)) throw SqlError(3701, "Cannot drop the trigger '" + n.text() + "', because it does not exist in the system catalog.", 11);
    ObjectChecks(x_).requireOwnerRights(schema, *id, "trigger", n.name);
    const std::string ids = std::to_string(*id);
    ExecContext::StmtTxn txn(x_);
    for (const char *c : {"instrig", "updtrig", "deltrig"})
      x_.raw("UPDATE " + schema + ".sysobjects SET " + c + " = 0 WHERE " + c + " = " + ids + " AND id <> " + ids);
    for (const char *t : {"sysobjects", "syscomments", "sysdepends"}) x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + ids);
    txn.commit();
  }
  x_.pushDone({});
}

} // namespace septima::srv
