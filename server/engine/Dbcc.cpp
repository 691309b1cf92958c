#include "Dbcc.h"

#include "Calls.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

void Dbcc::dbcc(DbccStmt &d) {
  const NamedProc *h = findDbccCommand(d.command);
  if (!h) throw SqlError(2526, "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options.");
  SessionProcContext ctx(s_);
  std::vector<ProcArg> args;
  for (auto &a : d.args) {
    ProcArg p;
    if (a->kind == ExprKind::Column && a->parts.size() == 1) p.value = a->parts[0];
    else p.value = x_.scalar(*a, std::nullopt);
    args.push_back(std::move(p));
  }
  for (auto &o : d.options) {
    ProcArg p;
    p.name = "WITH";
    p.value = o;
    args.push_back(std::move(p));
  }
  x_.flushPending();
  WatchSink watch(x_.sink());
  runProcedure(ctx, *h, args, watch);
  s_.outcome().lastError = watch.lastError;
  DoneInfo done;
  done.error = watch.lastError != 0;
  x_.pushDone(done);
}

void Dbcc::checkpoint(SimpleStmt &) {
  checkpointDatabase(s_.currentDbName());
  x_.pushDone({});
}

void Dbcc::checkpointDatabase(const std::string &dbName) {
  auto db = s_.engine().database(dbName);
  if (!db || s_.tranCount > 0) return;
  space::refresh(s_, db->dbid, true);
  s_.storage().checkpoint(s_.schemaOf(db->dbid), false);
}

} // namespace septima::srv
