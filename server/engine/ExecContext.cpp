// Runs requests on a session: statements one by one through the statement
// table, results and messages through the sink, errors with the dialect's
// numbers.

#include "ExecContext.h"

#include "AgentService.h"
#include "Calls.h"
#include "Catalog.h"
#include "ErrorLog.h"
#include "Parser.h"
#include "RowChanges.h"
#include "ServerMessages.h"
#include "StatementTable.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

// With a log set, the message is written there first, a line of numbers and then its text, both
// under the session's "spid" source. With or without a log it goes on to the inner sink.
void LogTap::message(const Message &m) {
  if (log) {
    const std::string src = "spid" + std::to_string(spid);
    log->write(src, "Error: " + std::to_string(m.number) + ", Severity: " + std::to_string(m.severity) +
                        ", State: " + std::to_string(m.state));
    log->write(src, m.text);
  }
  inner_.message(m);
}

// Output written to sink_ passes through tap_ before it reaches the caller's sink, so logging can
// be switched on without touching the code that sends messages.
ExecContext::ExecContext(SessionImpl &s, ResultSink &sink) : s_(s), tap_(sink), sink_(tap_) {}

ExecContext::StmtTxn::StmtTxn(ExecContext &x) : x_(x) {
  // what runs inside the statement's transaction (triggers, the rest of its steps) may reach other databases
  if (!x_.s_.storage().inTransaction()) x_.s_.attachAll();
  // Outside a transaction SQLite's SAVEPOINT opens one and the matching RELEASE commits it; inside
  // one it merely nests. Either way the statement's steps succeed or vanish together.
  x_.rawKept("SAVEPOINT \"stmt\"");
}

// done_ is set after RELEASE has succeeded. If RELEASE throws, the destructor still undoes the
// statement.
void ExecContext::StmtTxn::commit() {
  x_.rawKept("RELEASE \"stmt\"");
  done_ = true;
}

ExecContext::StmtTxn::~StmtTxn() {
  if (!done_) {
    Storage &storage = x_.s_.storage();
    storage.rollbackTo("stmt");
    try {
      // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so it must be
      // released as well. A failure is swallowed because the destructor may run while another
      // exception is in flight.
      storage.release("stmt");
    } catch (const StorageError &) {
    }
  }
}

void ExecContext::runBatch(std::string_view text) {
  try {
    runBody(text);
  } catch (const BatchAbort &) {
    // Under XACT_ABORT, reportError has already rolled back and tranCount is 0 here. For other
    // aborting errors it sets abortRollback and leaves the rollback to this line.
    if (s_.tranCount > 0 && abortRollback) rollbackAll();
  }
  // Row counts are settled before finish, because an error there still sends a message and a done,
  // and the closing done must come last.
  settleRowCounts();
  finish();
}

void ExecContext::runBody(std::string_view text) {
  Batch b;
  try {
    ParseOptions po;
    po.quotedIdentifier = s_.options().quotedIdentifier;
    po.shapes = &s_.statementShapes();
    // The whole text is parsed before anything runs, so a syntax error near the end leaves the
    // earlier statements unexecuted too.
    b = parseBatch(text, po);
  } catch (const SyntaxError &e) {
    message(e.number, 15, e.what(), e.line);
    s_.outcome().lastError = e.number;
    DoneInfo d;
    d.error = true;
    pushDone(d);
    return;
  }
  if (!checkLabels(b.statements)) return;
  try {
    // A GOTO signal arriving here found its label in no enclosing list and becomes error 133. A
    // RETURN, or a loop signal that no loop caught, ends the batch quietly.
    runList(b.statements);
  } catch (const GotoSignal &g) {
    message(133, 15, "A GOTO statement references the label '" + g.label + "' but the label has not been declared.");
    s_.outcome().lastError = 133;
  } catch (const ReturnSignal &) {
  } catch (const LoopSignal &) {
  }
}

Batch ExecContext::parse(std::string_view text) { return parse(text, s_.options().quotedIdentifier); }

Batch ExecContext::parse(std::string_view text, bool quotedIdentifier) {
  try {
    ParseOptions po;
    po.quotedIdentifier = quotedIdentifier;
    return parseBatch(text, po);
  } catch (const SyntaxError &se) {
    // Turned into a SqlError, a syntax error met while a statement runs takes the usual way
    // through reportError. The parser's line is not passed on.
    throw SqlError(se.number, se.what(), 15);
  }
}

// A bulk load does not go through runStatement, so error reporting and the end of the statement's
// locks are handled here.
void ExecContext::runBulk(const BulkLoad &load) {
  try {
    RowChanges(*this).bulkLoad(load);
  } catch (const SqlError &e) {
    try {
      // reportError may throw to end the batch. There is nothing more to run, but the locks and
      // the closing done below must still be dealt with, so the signal stops here.
      reportError(e);
    } catch (const BatchAbort &) {
    }
  }
  s_.engine().locks.waitEnded(s_.spid());
  s_.engine().locks.endStatement(s_.spid());
  settleRowCounts();
  finish();
}

void ExecContext::runRpc(const RpcRequest &rpc) {
  Calls(*this).rpc(rpc);
  settleRowCounts();
  finish();
}

// Writes the row count changes still waiting at the end of a request. An error is reported like
// any other, while its abort signal is dropped because no statements remain.
void ExecContext::settleRowCounts() {
  if (s_.pendingRowCounts().delta.empty()) return;
  SessionImpl::Mark shield(s_.shielded);
  try {
    RowChanges(*this).writeRowCounts();
  } catch (const SqlError &e) {
    try {
      reportError(e);
    } catch (const BatchAbort &) {
    }
  }
}

// Sends the request's closing done. After a cancel the held done is thrown away and an attention
// done goes out instead; clearing the cancel then lets the session's next request run.
void ExecContext::finish() {
  if (s_.cancelled()) {
    pending_.reset();
    DoneInfo d;
    d.attention = true;
    sink_.done(d);
    s_.clearCancel();
    return;
  }
  // A request that produced no done, such as an empty batch, must still be closed for the client.
  if (!pending_) {
    DoneInfo d;
    d.inTransaction = s_.tranCount > 0;
    sink_.done(d);
    return;
  }
  pending_->more = false;
  pending_->inTransaction = s_.tranCount > 0;
  sink_.done(*pending_);
  pending_.reset();
}

// ---- output helpers
void ExecContext::flushPending() {
  // One done is held back at a time, since whether more follows is known only when the next output
  // arrives. Anything sent straight to the sink must call this first, or the client gets it before
  // the done that precedes it.
  pendingReplaceable_ = false;
  if (pending_) {
    pending_->more = true;
    pending_->inTransaction = s_.tranCount > 0;
    sink_.done(*pending_);
    pending_.reset();
  }
}

void ExecContext::pushDone(const DoneInfo &d) {
  // A replaceable done is dropped instead of sent once another takes its place. With ordinary
  // ones, the first goes out with more set when the second arrives, and finish sends the second
  // with more cleared.
  if (pendingReplaceable_) pending_.reset();
  flushPending();
  pending_ = d;
  // Inside a procedure a plain done is marked DoneInProc, so the client does not take it for the
  // end of the batch.
  if (s_.calls().nestLevel > 0 && d.kind == DoneKind::Done) pending_->kind = DoneKind::DoneInProc;
}

void ExecContext::pushReplaceableDone(const DoneInfo &d) {
  pushDone(d);
  // Set after pushDone, because flushPending in there clears the flag.
  pendingReplaceable_ = true;
}

void ExecContext::doneCount(uint16_t cmd, int64_t n) {
  DoneInfo d;
  d.curCmd = cmd;
  // NOCOUNT merely marks the count as not valid; rowCount is filled in all the same.
  d.hasCount = !s_.options().nocount;
  d.rowCount = n;
  pushDone(d);
}

void ExecContext::message(int number, int severity, const std::string &text, int atLine) {
  flushPending();
  Message m;
  m.number = number;
  m.severity = severity;
  m.state = 1;
  m.text = text;
  m.server = s_.engine().serverName();
  // A negative atLine stands for the line of the running statement, which runStatement stores.
  m.line = atLine < 0 ? line : atLine;
  m.procedure = s_.calls().procName;
  sink_.message(m);
}

void ExecContext::rollbackAll() {
  // The result is not looked at: SQLite ends the transaction itself after some errors, and
  // ROLLBACK then fails with nothing left to undo. The session's own state is reset in both cases.
  sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  s_.tranCount = 0;
  s_.savepoints.clear();
  s_.engine().locks.endTran(s_.spid());
}

// ---- statements

// Labels are settled before anything runs, as the server compiles a batch:
// a label declared twice (132) or a GOTO without its label (133) stops the
// batch. Procedure and trigger bodies are scopes of their own.
bool ExecContext::checkLabels(std::vector<StmtPtr> &list) {
  std::vector<std::vector<StmtPtr> *> scopes{&list};
  // The walk appends procedure and trigger bodies to scopes during this loop, so it goes by index;
  // growing the vector would invalidate iterators.
  for (size_t k = 0; k < scopes.size(); ++k) {
    std::set<std::string> labels;
    std::vector<const JumpStmt *> gotos;
    const JumpStmt *dup = nullptr;
    std::function<void(Stmt &)> walk = [&](Stmt &st) {
      switch (st.kind) {
      case StmtKind::Label:
        // Labels compare without regard to ASCII case, and the first repeated one is kept for the
        // report.
        if (!labels.insert(lowerAscii(static_cast<JumpStmt &>(st).name)).second && !dup) dup = &static_cast<JumpStmt &>(st);
        break;
      case StmtKind::Goto: gotos.push_back(&static_cast<JumpStmt &>(st)); break;
      case StmtKind::Block:
        for (auto &x : static_cast<BlockStmt &>(st).body) walk(*x);
        break;
      case StmtKind::If: {
        auto &i = static_cast<IfStmt &>(st);
        walk(*i.then);
        if (i.otherwise) walk(*i.otherwise);
        break;
      }
      case StmtKind::While: walk(*static_cast<WhileStmt &>(st).body); break;
      case StmtKind::CreateProc:
      case StmtKind::AlterProc: scopes.push_back(&static_cast<CreateProcStmt &>(st).body); break;
      case StmtKind::CreateTrigger:
      case StmtKind::AlterTrigger: scopes.push_back(&static_cast<CreateTriggerStmt &>(st).body); break;
      default: break;
      }
    };
    for (auto &st : *scopes[k]) walk(*st);
    // Sends the message and an error done, and returns false so that runBody runs nothing of the
    // batch.
    auto fail = [&](int number, const std::string &text, int atLine) {
      message(number, 15, text, atLine);
      s_.outcome().lastError = number;
      DoneInfo d;
      d.error = true;
      pushDone(d);
      return false;
    };
    if (dup)
      return fail(132, "The label '" + dup->name + "' has already been declared. Label names must be unique within a query batch or stored procedure.", dup->line);
    for (auto g : gotos)
      if (!labels.count(lowerAscii(g->name)))
        return fail(133, "A GOTO statement references the label '" + g->name + "' but the label has not been declared.", g->line);
  }
  return true;
}

// Whether a statement is the label or holds it in a block, IF or WHILE.
bool ExecContext::holdsLabel(const Stmt &st, const std::string &label) {
  switch (st.kind) {
  case StmtKind::Label: return iequals(static_cast<const JumpStmt &>(st).name, label);
  case StmtKind::Block:
    for (auto &x : static_cast<const BlockStmt &>(st).body)
      if (holdsLabel(*x, label)) return true;
    return false;
  case StmtKind::If: {
    auto &i = static_cast<const IfStmt &>(st);
    return holdsLabel(*i.then, label) || (i.otherwise && holdsLabel(*i.otherwise, label));
  }
  case StmtKind::While: return holdsLabel(*static_cast<const WhileStmt &>(st).body, label);
  // Procedure and trigger bodies end up here too: a GOTO cannot jump into them.
  default: return false;
  }
}

// Runs a list of statements. A GOTO goes on at its label when this list
// holds it, at any depth: the statements around the label are entered
// without running their tests (seeking_ names the label until it is met).
void ExecContext::runList(std::vector<StmtPtr> &list) {
  size_t i = 0;
  // Gives the index of the statement that is or contains the label, or list.size() if none does.
  auto target = [&](const std::string &label) {
    size_t k = 0;
    while (k < list.size() && !holdsLabel(*list[k], label)) ++k;
    return k;
  };
  if (!seeking.empty()) {
    // A list entered during a jump starts at the statement that leads to the label and skips those
    // before it.
    i = target(seeking);
    if (i == list.size()) seeking.clear(); // not here after all: run nothing of this list
  }
  while (i < list.size()) {
    // A cancel is noticed between statements as well; finish then answers with the attention done.
    if (s_.cancelled()) break;
    try {
      runStatement(*list[i]);
      ++i;
    } catch (const GotoSignal &g) {
      const size_t k = target(g.label);
      // Rethrown so that the list around this one can look for the label.
      if (k == list.size()) throw;
      if (list[k]->kind == StmtKind::Label) {
        // The label stands directly in this list, so running goes on behind it: with A, L:, B,
        // GOTO L the target is 1 and B at index 2 runs next.
        i = k + 1;
      } else {
        // The label lies deeper, so the statement holding it is run again with seeking set, and
        // its inner list finds the way from there.
        seeking = g.label;
        i = k;
      }
    }
  }
}

void ExecContext::runStatement(Stmt &st) {
  line = st.line;
  // Forgets the previous statement's table, which would otherwise appear in this statement's
  // constraint errors.
  errTable = nullptr;
  s_.runningKind = int(st.kind);
  curCmd = st.kind == StmtKind::Insert ? CmdInsert : st.kind == StmtKind::Update ? CmdUpdate : st.kind == StmtKind::Delete ? CmdDelete : CmdOther;
  viewCheck.reset();
  dmlViewOwner = -1;
  s_.rights().forget();
  // PARSEONLY stays on for the connection's later batches, as NOEXEC does
  if (s_.options().on("PARSEONLY") && st.kind != StmtKind::SetOption) return;
  // SET still runs under both options; without that exception neither could be switched off again.
  if (s_.options().on("NOEXEC") && st.kind != StmtKind::SetOption) return;
  const StatementEntry *entry = statementTable().find(st.kind);
  try {
    // Waiting row counts are written before a statement that might depend on them. As this is
    // inside the try, a failure is reported as this statement's error.
    if (!s_.pendingRowCounts().delta.empty() && !RowChanges::leavesRowCounts(st)) RowChanges(*this).writeRowCounts();
    if (!entry) throw SqlError(8180, "This statement is not supported by this server.");
    // The guard comes before the implicit transaction, so a refused statement does not leave one
    // open.
    if (entry->guard) entry->guard(*this, st);
    if (s_.tranCount == 0 && startsImplicitTransaction(*entry, st)) {
      s_.attachAll();
      // IMMEDIATE takes SQLite's write lock at once rather than at the first write. raw throws on
      // failure, so tranCount becomes 1 only when the transaction exists.
      raw("BEGIN IMMEDIATE");
      s_.tranCount = 1;
    }
    entry->run(*this, st);
    // Reached on success only. Statements flagged kKeepsError leave the previous number readable.
    if (!(entry->flags & kKeepsError)) s_.outcome().lastError = 0;
  } catch (const SqlError &e) {
    // Must come before reportError, which can throw BatchAbort and would then skip the call at the
    // end.
    s_.engine().locks.endStatement(s_.spid());
    reportError(e);
    return;
  }
  s_.engine().locks.endStatement(s_.spid());
}

// SET IMPLICIT_TRANSACTIONS ON: the statements so marked open a transaction
// that stays until COMMIT or ROLLBACK (a SELECT only when it reads a table).
bool ExecContext::startsImplicitTransaction(const StatementEntry &entry, const Stmt &st) {
  if (!(entry.flags & kImplicitTran)) return false;
  // With the option on, SELECT 1 has an empty FROM list and opens no transaction.
  if (st.kind == StmtKind::Select && static_cast<const SelectStmt &>(st).spec.from.empty()) return false;
  return s_.options().on("IMPLICIT_TRANSACTIONS");
}

void ExecContext::reportError(const SqlError &eIn) {
  // An error with number 0 and no text gives the client an error done but no message; lastError,
  // logging and the abort rules are passed over.
  if (eIn.number == 0 && std::string(eIn.what()).empty()) {
    DoneInfo d;
    d.error = true;
    pushDone(d);
    return;
  }
  // Number -1 marks a raw SQLite error. It is translated here because errTable and curCmd tell
  // which table and command it belongs to.
  SqlError e = eIn.number == -1 ? mapError(eIn.what(), eIn.storageCode, errTable.get(), curCmd) : eIn;
  int num = e.number;
  std::string text = e.what();
  int sev = e.severity;
  bool abort = e.abortBatch;
  message(num, sev, text);
  // the server's own logged messages reach the error log, and the alerts that watch it
  if (messageLogged(num) || sev > 18) {
    if (auto *log = s_.engine().options().errorLog.get()) log->write("spid" + std::to_string(s_.spid()), text);
    if (auto *agent = s_.engine().agentService()) agent->errorLogged(num, sev, s_.currentDbName(), text);
  }
  s_.outcome().lastError = num;
  DoneInfo d;
  d.error = true;
  // Queued before either throw below, so the client gets the error done even when the batch ends
  // here.
  pushDone(d);
  if (s_.options().xactAbort && sev > 10) {
    // SET XACT_ABORT ON: the whole transaction goes and the batch ends
    if (s_.tranCount > 0) rollbackAll();
    throw BatchAbort{};
  }
  if (abort) {
    // Leaves the rollback to runBatch, which catches the signal.
    abortRollback = true;
    throw BatchAbort{};
  }
}

// Runs SQL without results and throws the mapped error. No table is passed, so a constraint error
// can carry only the names found in SQLite's text.
void ExecContext::raw(const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(s_.db(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The text is copied first, since sqlite3_exec allocated it and it must be given back with
    // sqlite3_free.
    std::string m = err ? err : "";
    sqlite3_free(err);
    throw mapError(m, sqlite3_extended_errcode(s_.db()), nullptr, CmdOther);
  }
}

// Like raw, but with a statement prepared through the storage, which is reset and not finalized
// here. The values are bound in order to parameters 1, 2 and so on.
void ExecContext::rawKept(const std::string &sql, std::initializer_list<int64_t> values) {
  sqlite3_stmt *st = nullptr;
  try {
    st = s_.storage().prepare(sql);
  } catch (const StorageError &e) {
    throw mapError(e.what(), e.code, nullptr, CmdOther);
  }
  int i = 0;
  for (int64_t v : values) sqlite3_bind_int64(st, ++i, v);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // The message is read before the reset, as further SQLite calls may replace it.
    auto e = mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), nullptr, CmdOther);
    sqlite3_reset(st);
    throw e;
  }
  sqlite3_reset(st);
}

// Closes a procedure implemented in the server: earlier output first, then status 0, then a
// DoneProc. That done is held, not sent, so that finish or the next output can set its more flag.
void ExecContext::endNativeProc() {
  flushPending();
  sink_.returnStatus(0);
  DoneInfo d;
  d.kind = DoneKind::DoneProc;
  pending_ = d;
}

namespace {
// Notes each message's number on its way to the client, against the list
// master..sysmessages is made from.
class MessageWatch : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  void message(const Message &m) override {
    noteMessageSent(m.number);
    inner_.message(m);
  }
};
} // namespace

void SessionImpl::executeBatch(std::string_view sql, ResultSink &sinkIn) {
  // The mutex is not recursive, so code already running inside a request must not call this on the
  // same session; runNestedBatch is the way in from there.
  std::lock_guard<std::mutex> lock(connMu_);
  Mark request(requests);
  MessageWatch sink(sinkIn);
  setLastBatch(sql);
  lastBatchTime = nowIsoText();
  detachStale();
  // Variables live for one batch. They are cleared before it and again after it, so no values stay
  // behind in the session.
  variables().clear();
  ExecContext ex(*this, sink);
  ex.runBatch(sql);
  variables().clear();
}

void SessionImpl::executeBulk(const BulkLoad &load, ResultSink &sinkIn) {
  std::lock_guard<std::mutex> lock(connMu_);
  Mark request(requests);
  MessageWatch sink(sinkIn);
  ExecContext ex(*this, sink);
  ex.runBulk(load);
}

void SessionImpl::executeRpc(const RpcRequest &rpc, ResultSink &sinkIn) {
  std::lock_guard<std::mutex> lock(connMu_);
  Mark request(requests);
  MessageWatch sink(sinkIn);
  // For a call, the procedure's name and its number of parameters are recorded in place of a batch
  // text.
  setLastBatch(rpc.procedure, int(rpc.params.size()));
  lastBatchTime = nowIsoText();
  detachStale();
  variables().clear();
  ExecContext ex(*this, sink);
  ex.runRpc(rpc);
  variables().clear();
}

namespace {
// Collects errors and drops all other output. Severity 10 and below is informational; a severity
// 16 error 208 adds a line starting "208: ".
class ThrowingSink : public DiscardingSink {
public:
  void message(const Message &m) override {
    if (m.severity > 10) errors += std::to_string(m.number) + ": " + m.text + "\n";
  }
  std::string errors;
};
} // namespace

// Throws after the whole batch has ended, with all collected errors in one text. It takes the
// session's lock through executeBatch, so it cannot be used from within a running request.
void SessionImpl::runInternal(std::string_view sql) {
  ThrowingSink sink;
  executeBatch(sql, sink);
  if (!sink.errors.empty()) throw std::runtime_error(sink.errors);
}

// Runs a batch inside a request that already holds the session. It sees the parameters as its only
// variables, and the caller's variables come back whether it ends normally or by an exception.
void runNestedBatch(SessionImpl &s, std::string_view sql, const QueryParams &params, ResultSink &sink) {
  auto saved = std::move(s.variables());
  // A moved-from container may still hold something, so it is cleared explicitly.
  s.variables().clear();
  for (const auto &[name, v] : params) {
    // The declared type follows the value's kind: an int64_t becomes int, bytes varbinary(8000), a
    // double float, and anything else nvarchar(4000).
    const char *decl = std::holds_alternative<int64_t>(v) ? "int" : std::holds_alternative<Bytes>(v) ? "varbinary(8000)"
                       : std::holds_alternative<double>(v) ? "float" : "nvarchar(4000)";
    s.variables()[lowerAscii(name)] = Variable{*typeFromDeclaration(decl), v};
  }
  // a cancel ends the nested batch first; the caller's batch must see it too
  struct AttentionWatch : WatchSink {
    using WatchSink::WatchSink;
    bool attention = false;
    void done(const DoneInfo &d) override {
      // Kept once seen, so a later done without the mark cannot erase it.
      attention |= d.attention;
      WatchSink::done(d);
    }
  } watch(sink);
  // A counter rather than a flag, so nested batches inside one another each undo just their own
  // step; the destructor does so on exceptions too.
  struct Trusted {
    SessionImpl &s;
    explicit Trusted(SessionImpl &x) : s(x) { ++s.calls().trustedBatch; }
    ~Trusted() { --s.calls().trustedBatch; }
  } trusted(s);
  try {
    ExecContext ex(s, watch);
    ex.runBatch(sql);
  } catch (...) {
    s.variables() = std::move(saved);
    throw;
  }
  s.variables() = std::move(saved);
  // The nested batch's finish has already cleared the cancel, so it is raised again for the
  // caller's runList to stop at its next statement.
  if (watch.attention) s.cancel();
}

} // namespace septima::srv
