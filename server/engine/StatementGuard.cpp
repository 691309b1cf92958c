#include "StatementGuard.h"

#include "DatabaseAccess.h"
#include "ObjectChecks.h"
#include "Procedures.h"
#include "Roles.h"
#include "Translator.h"

namespace septima::srv {

using namespace sql;

// The table lock a write takes: to the end of the transaction inside one,
// else to the end of the statement. Also where read-only databases stop writes.
void StatementGuard::lockForWrite(const TableMeta &m) {
  const int dbid = s_.dbidOfSchema(m.schema);
  refuseWriteIfReadOnly(dbid);
  auto &lt = s_.engine().locks;
  lt.lockTable(s_.spid(), dbid, m.id, LockTable::X, lt.tranId(s_.spid()) != 0);
}

// Reads lock the tables they read for the statement; in a transaction under
// REPEATABLE READ or SERIALIZABLE the locks stay to its end.
void StatementGuard::lockForRead(const SelectStmt &q) {
  auto &lt = s_.engine().locks;
  const bool hold = lt.tranId(s_.spid()) != 0 && (s_.options().isolation == "REPEATABLE READ" || s_.options().isolation == "SERIALIZABLE");
  std::function<void(const TableRef &)> walk = [&](const TableRef &t) {
    switch (t.kind) {
    case TableRef::Join:
      if (t.left) walk(*t.left);
      if (t.right) walk(*t.right);
      break;
    case TableRef::Derived:
      if (t.derived) lockForRead(*t.derived);
      break;
    case TableRef::Named:
      try {
        Translator tr(s_);
        ResolvedTable r = tr.resolve(t.name);
        if (r.live) break;
        if (auto m = tr.meta(r)) lt.lockTable(s_.spid(), s_.dbidOfSchema(m->schema), m->id, hold ? LockTable::S : LockTable::IS, hold);
      } catch (const SqlError &) {
      }
      break;
    }
  };
  for (auto &f : q.spec.from)
    if (f) walk(*f);
  for (auto &u : q.unions)
    for (auto &f : u.spec.from)
      if (f) walk(*f);
}

// A table made, changed or dropped inside a transaction stays locked to its end.
void StatementGuard::lockForSchemaChange(const ObjectName &n) {
  try {
    Translator tr(s_);
    ResolvedTable r = tr.resolve(n);
    if (r.live) return;
    if (auto m = tr.meta(r)) lockForWrite(*m);
  } catch (const SqlError &) {
  }
}

void StatementGuard::tableCreated(const std::string &name, const std::string &schema, int id) {
  if (name.rfind("##", 0) == 0) s_.engine().globalTemps.created(name, s_.spid());
  auto &lt = s_.engine().locks;
  lt.lockTable(s_.spid(), s_.dbidOfSchema(schema), id, LockTable::X, lt.tranId(s_.spid()) != 0);
}

void StatementGuard::refuseWriteIfReadOnly(int dbid) {
  if (auto no = databaseWriteRefusal(s_, dbid)) throw *no;
}

void StatementGuard::requireStatement(int dbid, int action) {
  if (x_.rights().statementPermitted(dbid, action)) return;
  auto d = s_.engine().database(dbid);
  throw SqlError(262, upperAscii(roles::actionName(action)) + " permission denied in database '" +
                          (d ? d->name : s_.currentDbName()) + "'.", 14);
}

int StatementGuard::dbidOfName(const ObjectName &n) {
  if (n.database.empty()) return s_.currentDbId.load();
  auto d = s_.engine().database(n.database);
  return d ? d->dbid : s_.currentDbId.load();
}

// Foreign keys to a table of another owner need REFERENCES on it.
void StatementGuard::requireReferences(const std::vector<Constraint> &cs) {
  for (auto &c : cs)
    if (c.type == ConstraintType::ForeignKey && !c.refTable.name.empty()) ObjectChecks(x_).requirePermission(c.refTable, roles::kReferences);
}

void StatementGuard::requireReferences(const std::vector<ColumnDef> &cols, const std::vector<Constraint> &cs) {
  requireReferences(cs);
  for (auto &c : cols) requireReferences(c.constraints);
}

// Checks a statement must pass before it runs: database options and
// statement permissions.
// ---- the guards of the statement table

void StatementGuard::createTable(ExecContext &x, Stmt &st) {
  auto &ct = static_cast<CreateTableStmt &>(st);
  if (!ct.table.name.empty() && ct.table.name[0] == '#') return;
  StatementGuard g(x);
  const int dbid = g.dbidOfName(ct.table);
  g.refuseWriteIfReadOnly(dbid);
  g.requireStatement(dbid, roles::kCreateTable);
  g.requireReferences(ct.columns, ct.constraints);
}

void StatementGuard::alterTable(ExecContext &x, Stmt &st) {
  auto &at = static_cast<AlterTableStmt &>(st);
  if (!at.table.name.empty() && at.table.name[0] == '#') return;
  StatementGuard g(x);
  g.refuseWriteIfReadOnly(g.dbidOfName(at.table));
  g.requireReferences(at.columns, at.constraints);
  g.lockForSchemaChange(at.table);
}

void StatementGuard::selectInto(ExecContext &x, Stmt &st) {
  auto &q = static_cast<SelectStmt &>(st);
  if (q.spec.into.empty() || q.spec.into.name[0] == '#') return;
  StatementGuard g(x);
  const int dbid = g.dbidOfName(q.spec.into);
  g.refuseWriteIfReadOnly(dbid);
  g.requireStatement(dbid, roles::kCreateTable);
}

void StatementGuard::dropTable(ExecContext &x, Stmt &st) {
  auto &d = static_cast<DropStmt &>(st);
  if (!d.names.empty() && !d.names[0].name.empty() && d.names[0].name[0] == '#') return;
  StatementGuard g(x);
  g.refuseWriteIfReadOnly(x.session().currentDbId.load());
  for (auto &n : d.names) g.lockForSchemaChange(n);
}

void StatementGuard::writable(ExecContext &x, Stmt &) { StatementGuard(x).refuseWriteIfReadOnly(x.session().currentDbId.load()); }
void StatementGuard::createView(ExecContext &x, Stmt &) { StatementGuard(x).requireStatementHere(roles::kCreateView); }
void StatementGuard::createProcedure(ExecContext &x, Stmt &st) {
  // anyone may make a temporary procedure
  if (isTemporaryName(static_cast<CreateProcStmt &>(st).name.name)) return;
  StatementGuard(x).requireStatementHere(roles::kCreateProcedure);
}
void StatementGuard::createDefault(ExecContext &x, Stmt &) { StatementGuard(x).requireStatementHere(roles::kCreateDefault); }
void StatementGuard::createRule(ExecContext &x, Stmt &) { StatementGuard(x).requireStatementHere(roles::kCreateRule); }

void StatementGuard::requireStatementHere(int action) {
  refuseWriteIfReadOnly(s_.currentDbId.load());
  requireStatement(s_.currentDbId.load(), action);
}

} // namespace septima::srv
