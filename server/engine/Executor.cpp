// Runs parsed batches: statements one by one, results and messages through
// the sink, errors with the dialect's numbers.

#include "Catalog.h"
#include "ConfigOptions.h"
#include "ErrorLog.h"
#include "DatabaseAccess.h"
#include "SystemProcs.h"
#include "Convert.h"
#include "Parser.h"
#include "ProcContextImpl.h"
#include "PropertyFunctions.h"
#include "Roles.h"
#include "TextCodec.h"
#include "Translator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>

namespace septima::srv {

using namespace sql;

namespace {

enum : uint16_t { CmdSelect = 0xC1, CmdInsert = 0xC3, CmdDelete = 0xC4, CmdUpdate = 0xC5, CmdOther = 0 };

struct BatchAbort {};
struct ReturnSignal {
  int status = 0;
};
struct LoopSignal {
  bool brk;
};
struct GotoSignal {
  std::string label;
};

// Configuration values kept in master: sysconfigures (configured) and syscurconfigs (running).
class CatalogConfigStore : public ConfigStore {
public:
  explicit CatalogConfigStore(SessionImpl &s) : s_(s) {}
  int configValue(const ConfigOption &o) override { return read("sysconfigures", o); }
  int runValue(const ConfigOption &o) override { return read("syscurconfigs", o); }
  void setConfigValue(const ConfigOption &o, int v) override { write("sysconfigures", o, v); }
  void setRunValue(const ConfigOption &o, int v) override { write("syscurconfigs", o, v); }

private:
  int read(const char *table, const ConfigOption &o) {
    return int(s_.queryInt("SELECT value FROM " + s_.schemaOf(1) + "." + table + " WHERE config = " + std::to_string(o.number),
                           o.defaultValue));
  }
  void write(const char *table, const ConfigOption &o, int v) {
    const std::string t = s_.schemaOf(1) + "." + table;
    if (s_.queryText("SELECT 1 FROM " + t + " WHERE config = " + std::to_string(o.number)))
      s_.exec("UPDATE " + t + " SET value = " + std::to_string(v) + " WHERE config = " + std::to_string(o.number));
    else
      s_.exec("INSERT INTO " + t + " (value, config, comment, status) VALUES (" + std::to_string(v) + ", " +
              std::to_string(o.number) + ", " + quoteLit(o.description) + ", " + std::to_string(o.status()) + ")");
  }
  SessionImpl &s_;
};

// Passes everything on and remembers the last error a procedure reported.
class WatchSink : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  int lastError = 0;
  void message(const Message &m) override {
    if (m.severity > 10) lastError = m.number;
    inner_.message(m);
  }
};

// Passes everything on; while logging is set, errors raised WITH LOG also go
// to the server's error log.
class LogTap : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  ErrorLog *log = nullptr;
  int spid = 0;
  void message(const Message &m) override {
    if (log) {
      const std::string src = "spid" + std::to_string(spid);
      log->write(src, "Error: " + std::to_string(m.number) + ", Severity: " + std::to_string(m.severity) +
                          ", State: " + std::to_string(m.state));
      log->write(src, m.text);
    }
    inner_.message(m);
  }
};

} // namespace

class Executor {
public:
  Executor(SessionImpl &s, ResultSink &sink) : s_(s), tap_(sink), sink_(tap_) {}

  void runBatch(std::string_view text) {
    Batch b;
    try {
      ParseOptions po;
      po.quotedIdentifier = s_.quotedIdentifier;
      b = parseBatch(text, po);
    } catch (const SyntaxError &e) {
      message(e.number, 15, e.what(), e.line);
      s_.lastError = e.number;
      DoneInfo d;
      d.error = true;
      pushDone(d);
      finish();
      return;
    }
    if (!checkLabels(b.statements)) {
      finish();
      return;
    }
    try {
      runList(b.statements);
    } catch (const GotoSignal &g) {
      message(133, 15, "A GOTO statement references the label '" + g.label + "' but the label has not been declared.");
      s_.lastError = 133;
    } catch (const BatchAbort &) {
      if (s_.tranCount > 0 && abortRollback_) rollbackAll();
    } catch (const ReturnSignal &) {
    } catch (const LoopSignal &) {
    }
    finish();
  }

  void runBulk(const BulkLoad &load) {
    try {
      if (!s_.bulkTarget) throw SqlError(4801, "Bulk load: no INSERT BULK statement came before the data.");
      auto target = *s_.bulkTarget;
      s_.bulkTarget.reset();
      Translator tr(s_);
      ObjectName on;
      on.name = target.table;
      ResolvedTable r = tr.resolve(on);
      r.schema = target.schema;
      auto m = loadTableMeta(s_, target.schema, target.dbName, target.table);
      if (!m) throw SqlError(208, "Invalid object name '" + target.table + "'.");
      errTable_ = m;
      curCmd_ = CmdInsert;
      // load columns map to table columns by name, else by position
      std::vector<int> map(load.columns.size(), -1);
      std::vector<const ColumnMeta *> insertable;
      for (auto &c : m->columns)
        if (c.computedText.empty() && c.type.type != SqlType::Timestamp) insertable.push_back(&c);
      for (size_t i = 0; i < load.columns.size(); ++i) {
        const std::string &n = !load.columns[i].name.empty() ? load.columns[i].name
                               : i < target.columns.size()    ? target.columns[i]
                                                              : std::string();
        for (size_t k = 0; k < insertable.size(); ++k)
          if (!n.empty() ? iequals(insertable[k]->name, n) : k == i) map[i] = int(k);
      }
      std::string names, vals, extra, extraVals;
      std::vector<size_t> used;
      for (size_t i = 0; i < map.size(); ++i) {
        if (map[i] < 0) continue;
        const ColumnMeta *c = insertable[size_t(map[i])];
        if (c->identity && !target.keepIdentity) continue;
        used.push_back(i);
        names += (names.empty() ? "" : ", ") + quoteId(c->name);
        vals += (vals.empty() ? "" : ", ") + std::string("tsql_assign(?") + std::to_string(used.size()) + ", " + typeDeclLiteral(c->type) + ")";
      }
      int idx = m->identityIndex();
      if (idx >= 0 && !target.keepIdentity) {
        const auto &c = m->columns[size_t(idx)];
        names += (names.empty() ? "" : ", ") + quoteId(c.name);
        vals += (vals.empty() ? "" : ", ") + std::string("tsql_identity(") + quoteLit(identityKey(*m)) + ", " + std::to_string(c.seed) + ", " +
                std::to_string(c.increment) + ", " + quoteLit(m->schema) + ", " + quoteLit(m->name) + ", " + quoteLit(c.name) + ")";
      }
      if (names.empty()) throw SqlError(4801, "Bulk load: none of the columns sent belongs to table '" + m->name + "'.");
      const std::string sql = "INSERT INTO " + m->schema + "." + quoteId(m->name) + " (" + names + ") VALUES (" + vals + ")";
      lockForWrite(*m);
      StmtTxn txn(*this);
      sqlite3_stmt *st = s_.prepare(sql);
      int64_t count = 0;
      for (const auto &row : load.rows) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t k = 0; k < used.size(); ++k) bindValue(st, int(k + 1), used[k] < row.size() ? row[used[k]] : Value(Null{}));
        int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
          auto e = mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), m.get(), CmdInsert);
          sqlite3_reset(st);
          throw e;
        }
        ++count;
      }
      sqlite3_reset(st);
      adjustRows(*m, count);
      txn.commit();
      s_.rowCount = count;
      doneCount(CmdInsert, count);
    } catch (const SqlError &e) {
      try {
        reportError(e);
      } catch (const BatchAbort &) {
      }
    }
    s_.engine().locks.waitEnded(s_.spid());
    s_.engine().locks.endStatement(s_.spid());
    finish();
  }

  void finish() {
    if (s_.cancelled_) {
      pending_.reset();
      DoneInfo d;
      d.attention = true;
      sink_.done(d);
      s_.cancelled_ = false;
      return;
    }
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

private:
  SessionImpl &s_;
  LogTap tap_;
  ResultSink &sink_;
  std::optional<DoneInfo> pending_;
  int line_ = 1;
  bool abortRollback_ = false;
  bool parseOnly_ = false;

  // ---- output helpers
  void flushPending() {
    if (pending_) {
      pending_->more = true;
      pending_->inTransaction = s_.tranCount > 0;
      sink_.done(*pending_);
      pending_.reset();
    }
  }
  void pushDone(const DoneInfo &d) {
    flushPending();
    pending_ = d;
    if (s_.nestLevel > 0 && d.kind == DoneKind::Done) pending_->kind = DoneKind::DoneInProc;
  }
  void doneCount(uint16_t cmd, int64_t n) {
    DoneInfo d;
    d.curCmd = cmd;
    d.hasCount = !s_.nocount;
    d.rowCount = n;
    pushDone(d);
  }
  void message(int number, int severity, const std::string &text, int line = -1) {
    flushPending();
    Message m;
    m.number = number;
    m.severity = severity;
    m.state = 1;
    m.text = text;
    m.server = s_.engine().serverName();
    m.line = line < 0 ? line_ : line;
    m.procedure = s_.procName;
    sink_.message(m);
  }
  void info(int number, const std::string &text) { message(number, 0, text); }

  void rollbackAll() {
    sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    s_.tranCount = 0;
    s_.engine().locks.endTran(s_.spid());
  }

  // ---- statements

  // Labels are settled before anything runs, as the server compiles a batch:
  // a label declared twice (132) or a GOTO without its label (133) stops the
  // batch. Procedure and trigger bodies are scopes of their own.
  bool checkLabels(std::vector<StmtPtr> &list) {
    std::vector<std::vector<StmtPtr> *> scopes{&list};
    for (size_t k = 0; k < scopes.size(); ++k) {
      std::set<std::string> labels;
      std::vector<const JumpStmt *> gotos;
      const JumpStmt *dup = nullptr;
      std::function<void(Stmt &)> walk = [&](Stmt &st) {
        switch (st.kind) {
        case StmtKind::Label:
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
      auto fail = [&](int number, const std::string &text, int line) {
        message(number, 15, text, line);
        s_.lastError = number;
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
  static bool holdsLabel(const Stmt &st, const std::string &label) {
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
    default: return false;
    }
  }

  // Runs a list of statements. A GOTO goes on at its label when this list
  // holds it, at any depth: the statements around the label are entered
  // without running their tests (seeking_ names the label until it is met).
  void runList(std::vector<StmtPtr> &list) {
    size_t i = 0;
    auto target = [&](const std::string &label) {
      size_t k = 0;
      while (k < list.size() && !holdsLabel(*list[k], label)) ++k;
      return k;
    };
    if (!seeking_.empty()) {
      i = target(seeking_);
      if (i == list.size()) seeking_.clear(); // not here after all: run nothing of this list
    }
    while (i < list.size()) {
      if (s_.cancelled_) break;
      try {
        runStatement(*list[i]);
        ++i;
      } catch (const GotoSignal &g) {
        const size_t k = target(g.label);
        if (k == list.size()) throw;
        if (list[k]->kind == StmtKind::Label) {
          i = k + 1;
        } else {
          seeking_ = g.label;
          i = k;
        }
      }
    }
  }

  void runStatement(Stmt &st) {
    line_ = st.line;
    errTable_ = nullptr;
    curCmd_ = st.kind == StmtKind::Insert ? CmdInsert : st.kind == StmtKind::Update ? CmdUpdate : st.kind == StmtKind::Delete ? CmdDelete : CmdOther;
    if (parseOnly_ && st.kind != StmtKind::SetOption) return;
    if (s_.otherOptions.count("NOEXEC") && s_.otherOptions["NOEXEC"] == "ON" && st.kind != StmtKind::SetOption) return;
    try {
      guardStatement(st);
      if (s_.tranCount == 0 && startsImplicitTransaction(st)) {
        raw("BEGIN IMMEDIATE");
        s_.tranCount = 1;
      }
      dispatch(st);
      if (st.kind != StmtKind::If && st.kind != StmtKind::While && st.kind != StmtKind::Block &&
          st.kind != StmtKind::Declare && st.kind != StmtKind::Exec && st.kind != StmtKind::Raiserror &&
          st.kind != StmtKind::Label && st.kind != StmtKind::Goto)
        s_.lastError = 0;
    } catch (const SqlError &e) {
      s_.engine().locks.endStatement(s_.spid());
      reportError(e);
      return;
    }
    s_.engine().locks.endStatement(s_.spid());
  }

  // SET IMPLICIT_TRANSACTIONS ON: these statements open a transaction that
  // stays until COMMIT or ROLLBACK
  bool startsImplicitTransaction(const Stmt &st) {
    switch (st.kind) {
    case StmtKind::Select: {
      auto &q = static_cast<const SelectStmt &>(st);
      if (q.spec.from.empty()) return false;
      break;
    }
    case StmtKind::Insert: case StmtKind::Update: case StmtKind::Delete: case StmtKind::Truncate:
    case StmtKind::CreateTable: case StmtKind::AlterTable: case StmtKind::DropTable:
    case StmtKind::CreateIndex: case StmtKind::DropIndex:
    case StmtKind::CreateProc: case StmtKind::DropProc: case StmtKind::CreateView: case StmtKind::DropView:
    case StmtKind::CreateTrigger: case StmtKind::DropTrigger: case StmtKind::CreateDefault: case StmtKind::CreateRule:
    case StmtKind::DropDefault: case StmtKind::DropRule:
    case StmtKind::Grant: case StmtKind::Revoke: case StmtKind::Deny:
    case StmtKind::Open: case StmtKind::Fetch:
      break;
    default: return false;
    }
    auto it = s_.otherOptions.find("IMPLICIT_TRANSACTIONS");
    return it != s_.otherOptions.end() && it->second == "ON";
  }

  void reportError(const SqlError &eIn) {
    if (eIn.number == 0 && std::string(eIn.what()).empty()) {
      DoneInfo d;
      d.error = true;
      pushDone(d);
      return;
    }
    SqlError e = eIn.number == -1 ? mapError(eIn.what(), 0, errTable_.get(), curCmd_) : eIn;
    int num = e.number;
    std::string text = e.what();
    int sev = e.severity;
    bool abort = e.abortBatch;
    message(num, sev, text);
    s_.lastError = num;
    DoneInfo d;
    d.error = true;
    pushDone(d);
    if (s_.xactAbort && sev > 10) {
      // SET XACT_ABORT ON: the whole transaction goes and the batch ends
      if (s_.tranCount > 0) rollbackAll();
      savepoints_.clear();
      throw BatchAbort{};
    }
    if (abort) {
      abortRollback_ = true;
      throw BatchAbort{};
    }
  }

  void dispatch(Stmt &st) {
    switch (st.kind) {
    case StmtKind::Select: runSelect(static_cast<SelectStmt &>(st)); break;
    case StmtKind::Insert: runInsert(static_cast<InsertStmt &>(st)); break;
    case StmtKind::Update: runUpdate(static_cast<UpdateStmt &>(st)); break;
    case StmtKind::Delete: runDelete(static_cast<DeleteStmt &>(st)); break;
    case StmtKind::Truncate: runTruncate(static_cast<TruncateStmt &>(st)); break;
    case StmtKind::CreateTable: runCreateTable(static_cast<CreateTableStmt &>(st)); break;
    case StmtKind::AlterTable: runAlterTable(static_cast<AlterTableStmt &>(st)); break;
    case StmtKind::DropTable: runDropTable(static_cast<DropStmt &>(st)); break;
    case StmtKind::CreateIndex: runCreateIndex(static_cast<CreateIndexStmt &>(st)); break;
    case StmtKind::DropIndex: runDropIndex(static_cast<DropStmt &>(st)); break;
    case StmtKind::CreateDatabase: runCreateDatabase(static_cast<CreateDatabaseStmt &>(st)); break;
    case StmtKind::AlterDatabase: runAlterDatabase(static_cast<AlterDatabaseStmt &>(st)); break;
    case StmtKind::DropDatabase: runDropDatabase(static_cast<DropStmt &>(st)); break;
    case StmtKind::Use: runUse(static_cast<UseStmt &>(st)); break;
    case StmtKind::SetOption: runSet(static_cast<SetOptionStmt &>(st)); break;
    case StmtKind::BeginTran:
      if (s_.tranCount == 0) {
        raw("BEGIN IMMEDIATE"); // take the write lock now: a later upgrade could not wait for it
        s_.engine().locks.waitEnded(s_.spid());
        s_.engine().locks.beginTran(s_.spid());
      }
      ++s_.tranCount;
      pushDone({});
      break;
    case StmtKind::CommitTran:
      if (s_.tranCount == 0)
        throw SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
      if (--s_.tranCount == 0) {
        raw("COMMIT");
        closeCursorsAtTransactionEnd();
        s_.engine().locks.endTran(s_.spid());
      }
      pushDone({});
      break;
    case StmtKind::RollbackTran: {
      auto &t = static_cast<TranStmt &>(st);
      if (s_.tranCount == 0)
        throw SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
      if (!t.name.empty() && savepoints_.count(lowerAscii(t.name))) {
        raw("ROLLBACK TO " + quoteId("sp_" + lowerAscii(t.name)));
      } else {
        rollbackAll();
        savepoints_.clear();
        closeCursorsAtTransactionEnd();
      }
      pushDone({});
      break;
    }
    case StmtKind::SaveTran: {
      auto &t = static_cast<TranStmt &>(st);
      if (s_.tranCount == 0)
        throw SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.");
      raw("SAVEPOINT " + quoteId("sp_" + lowerAscii(t.name)));
      savepoints_.insert(lowerAscii(t.name));
      pushDone({});
      break;
    }
    case StmtKind::Declare: runDeclare(static_cast<DeclareStmt &>(st)); break;
    case StmtKind::SetVariable: {
      auto &sv = static_cast<SetVariableStmt &>(st);
      auto it = s_.vars.find(lowerAscii(sv.name));
      if (sv.cursor || (it != s_.vars.end() && it->second.cursorVar && !sv.cursorVariable.empty()))
        runSetCursorVariable(sv);
      else
        assignVariable(sv.name, *sv.value);
      pushDone({});
      break;
    }
    case StmtKind::DeclareCursor: runDeclareCursor(static_cast<DeclareCursorStmt &>(st)); break;
    case StmtKind::Open: runOpen(static_cast<CursorStmt &>(st)); break;
    case StmtKind::Close: runClose(static_cast<CursorStmt &>(st)); break;
    case StmtKind::Deallocate: runDeallocate(static_cast<CursorStmt &>(st)); break;
    case StmtKind::Fetch: runFetch(static_cast<FetchStmt &>(st)); break;
    case StmtKind::If: {
      auto &i = static_cast<IfStmt &>(st);
      if (!seeking_.empty()) {
        // GOTO into one of the branches: no test
        if (holdsLabel(*i.then, seeking_)) runStatement(*i.then);
        else if (i.otherwise) runStatement(*i.otherwise);
        break;
      }
      if (condition(*i.cond)) runStatement(*i.then);
      else if (i.otherwise) runStatement(*i.otherwise);
      break;
    }
    case StmtKind::While: {
      auto &w = static_cast<WhileStmt &>(st);
      int guard = 0;
      bool into = !seeking_.empty(); // GOTO into the body: the test comes after it
      while (!s_.cancelled_ && (into || condition(*w.cond))) {
        into = false;
        try {
          runStatement(*w.body);
        } catch (const LoopSignal &l) {
          if (l.brk) break;
        }
        if (++guard > 10000000) break;
      }
      break;
    }
    case StmtKind::Block: runList(static_cast<BlockStmt &>(st).body); break;
    case StmtKind::Label:
      if (!seeking_.empty() && iequals(static_cast<JumpStmt &>(st).name, seeking_)) seeking_.clear();
      break;
    case StmtKind::Goto: throw GotoSignal{static_cast<JumpStmt &>(st).name};
    case StmtKind::Break: throw LoopSignal{true};
    case StmtKind::Continue: throw LoopSignal{false};
    case StmtKind::Print: {
      auto &p = static_cast<PrintStmt &>(st);
      Value v;
      Translator tr(s_);
      auto t = tr.typeOf(*p.value, nullptr);
      if (!t || t->isText()) {
        v = scalar(*p.value, resolveType("varchar", 8000, -1, -1));
      } else {
        // other types print as CONVERT shows them (dates as "Feb  3 2001 12:00AM")
        Expr conv(ExprKind::Convert);
        conv.type.name = "nvarchar";
        conv.type.length = 4000;
        conv.args.push_back(std::move(p.value));
        try {
          v = scalar(conv, std::nullopt);
        } catch (...) {
          p.value = std::move(conv.args[0]);
          throw;
        }
        p.value = std::move(conv.args[0]);
      }
      std::string text = isNull(v) ? "" : std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
      info(0, text);
      break;
    }
    case StmtKind::Return: {
      auto &r = static_cast<ReturnStmt &>(st);
      ReturnSignal sig;
      if (r.value && s_.nestLevel > 0) {
        Value v = scalar(*r.value, resolveType("int", -1, -1, -1));
        if (auto i = std::get_if<int64_t>(&v)) sig.status = int(*i);
      }
      throw sig;
    }
    case StmtKind::CreateProc:
    case StmtKind::AlterProc: runCreateProc(static_cast<CreateProcStmt &>(st)); break;
    case StmtKind::DropProc: runDropProc(static_cast<DropStmt &>(st)); break;
    case StmtKind::CreateView:
    case StmtKind::AlterView: runCreateView(static_cast<CreateViewStmt &>(st)); break;
    case StmtKind::DropView: runDropView(static_cast<DropStmt &>(st)); break;
    case StmtKind::CreateTrigger:
    case StmtKind::AlterTrigger: runCreateTrigger(static_cast<CreateTriggerStmt &>(st)); break;
    case StmtKind::DropTrigger: runDropTrigger(static_cast<DropStmt &>(st)); break;
    case StmtKind::CreateDefault:
    case StmtKind::CreateRule: runCreateBound(static_cast<CreateBoundStmt &>(st)); break;
    case StmtKind::DropDefault:
    case StmtKind::DropRule: runDropBound(static_cast<DropStmt &>(st)); break;
    case StmtKind::Raiserror: {
      auto &r = static_cast<RaiserrorStmt &>(st);
      struct Logging {
        LogTap &tap;
        ~Logging() { tap.log = nullptr; }
      } logging{tap_};
      if (r.log) {
        tap_.log = s_.engine().options().errorLog.get();
        tap_.spid = s_.spid();
      }
      runRaiserror(r);
      break;
    }
    case StmtKind::Waitfor: runWaitfor(static_cast<WaitforStmt &>(st)); break;
    case StmtKind::Exec: runExec(static_cast<ExecStmt &>(st)); break;
    case StmtKind::Grant:
    case StmtKind::Deny:
    case StmtKind::Revoke: runPermission(static_cast<PermissionStmt &>(st)); break;
    case StmtKind::Checkpoint: runCheckpoint(s_.currentDbName()); pushDone({}); break;
    case StmtKind::Dbcc: runDbcc(static_cast<DbccStmt &>(st)); break;
    case StmtKind::Kill: runKill(static_cast<KillStmt &>(st)); break;
    case StmtKind::Backup: runBackup(static_cast<BackupStmt &>(st)); break;
    case StmtKind::Reconfigure: {
      BasicProcContext ctx(s_.engine().options());
      ctx.login = s_.login;
      ctx.sysadmin = s_.sysadmin;
      if (s_.sysadmin) ctx.serverRoles = {"sysadmin", "serveradmin"};
      CatalogConfigStore store(s_);
      ctx.config = &store;
      flushPending();
      WatchSink watch(sink_);
      reconfigure(ctx, store, static_cast<SimpleStmt &>(st).withOverride, watch);
      DoneInfo d;
      d.error = watch.lastError != 0;
      pushDone(d);
      break;
    }
    }
  }

  std::set<std::string> savepoints_;
  std::set<const VarDecl *> declaredBy_;
  std::string seeking_; // the label a GOTO into a block goes to

  void raw(const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(s_.db(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "";
      sqlite3_free(err);
      throw mapError(m, sqlite3_extended_errcode(s_.db()), nullptr, CmdOther);
    }
  }

  // Statement-level atomicity for multi-step statements.
  struct StmtTxn {
    Executor &ex;
    bool done = false;
    explicit StmtTxn(Executor &e) : ex(e) { ex.raw("SAVEPOINT \"stmt\""); }
    void commit() {
      ex.raw("RELEASE \"stmt\"");
      done = true;
    }
    ~StmtTxn() {
      if (!done) {
        sqlite3_exec(ex.s_.db(), "ROLLBACK TO \"stmt\"", nullptr, nullptr, nullptr);
        sqlite3_exec(ex.s_.db(), "RELEASE \"stmt\"", nullptr, nullptr, nullptr);
      }
    }
  };

  // ---- error mapping
  std::shared_ptr<TableMeta> errTable_;
  uint16_t curCmd_ = 0;

  std::string colOfQualified(const std::string &q) {
    auto dot = q.rfind('.');
    return dot == std::string::npos ? q : q.substr(dot + 1);
  }

  SqlError mapError(const std::string &msgIn, int code, const TableMeta *t, uint16_t cmd) {
    std::string msg = msgIn;
    if (!msg.empty() && msg[0] == '#') {
      // raised by one of our functions: #number#severity#abort#text
      size_t a = msg.find('#', 1), b = msg.find('#', a + 1), c = msg.find('#', b + 1);
      if (a != std::string::npos && b != std::string::npos && c != std::string::npos)
        return SqlError(std::atoi(msg.substr(1, a - 1).c_str()), msg.substr(c + 1), std::atoi(msg.substr(a + 1, b - a - 1).c_str()),
                        msg.substr(b + 1, c - b - 1) == "1");
    }
    const char *verb = cmd == CmdInsert ? "INSERT" : cmd == CmdUpdate ? "UPDATE" : cmd == CmdDelete ? "DELETE" : "INSERT";
    std::string db = t ? t->dbName : s_.currentDbName();
    auto starts = [&](const char *p) { return msg.rfind(p, 0) == 0; };
    if (starts("no such table: ")) {
      std::string n = colOfQualified(msg.substr(15));
      return SqlError(208, "Invalid object name '" + n + "'.", 16, true);
    }
    if (starts("no such column: ")) {
      std::string n = colOfQualified(msg.substr(16));
      return SqlError(207, "Invalid column name '" + n + "'.", 16, true);
    }
    if (starts("ambiguous column name: "))
      return SqlError(209, "Ambiguous column name '" + colOfQualified(msg.substr(23)) + "'.", 16, true);
    if (starts("NOT NULL constraint failed: ")) {
      std::string c = colOfQualified(msg.substr(28));
      return SqlError(515, "Cannot insert the value NULL into column '" + c + "', table '" + db + ".dbo." +
                               (t ? t->name : std::string("?")) + "'; column does not allow nulls. " + verb + " fails.");
    }
    if (starts("UNIQUE constraint failed: ")) {
      std::vector<std::string> cols;
      std::string rest = msg.substr(26);
      size_t i = 0;
      while (i < rest.size()) {
        size_t j = rest.find(", ", i);
        if (j == std::string::npos) j = rest.size();
        cols.push_back(colOfQualified(rest.substr(i, j - i)));
        i = j + 2;
      }
      if (t) {
        for (const auto &k : t->keys) {
          if (k.colids.size() != cols.size()) continue;
          bool same = true;
          for (size_t x = 0; x < cols.size() && same; ++x) {
            bool found = false;
            for (int cid : k.colids)
              for (const auto &c : t->columns)
                if (c.colid == cid && iequals(c.name, cols[x])) found = true;
            same = found;
          }
          if (!same) continue;
          if (k.constraint)
            return SqlError(2627, "Violation of " + std::string(k.primary ? "PRIMARY KEY" : "UNIQUE KEY") +
                                      " constraint '" + k.name + "'. Cannot insert duplicate key in object '" + t->name + "'.", 14);
          return SqlError(2601, "Cannot insert duplicate key row in object '" + t->name + "' with unique index '" +
                                    k.name + "'.", 14);
        }
      }
      return SqlError(2627, "Violation of UNIQUE KEY constraint. Cannot insert duplicate key in object '" +
                                (t ? t->name : std::string("?")) + "'.", 14);
    }
    if (starts("CHECK constraint failed: ")) {
      std::string name = msg.substr(25);
      if (t) {
        for (const auto &k : t->checks) {
          if (!iequals(k.name, name)) continue;
          std::string col;
          for (const auto &c : t->columns)
            if (c.colid == k.colid) col = c.name;
          if (!col.empty())
            return SqlError(547, std::string(verb) + " statement conflicted with COLUMN CHECK constraint '" + k.name +
                                     "'. The conflict occurred in database '" + db + "', table '" + t->name +
                                     "', column '" + col + "'.");
          return SqlError(547, std::string(verb) + " statement conflicted with TABLE CHECK constraint '" + k.name +
                                   "'. The conflict occurred in database '" + db + "', table '" + t->name + "'.");
        }
      }
      return SqlError(547, std::string(verb) + " statement conflicted with CHECK constraint '" + name + "'.");
    }
    if (msg.find("FOREIGN KEY constraint failed") != std::string::npos) return fkError(t, cmd);
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
      return SqlError(1222, "Lock request time out period exceeded.");
    if ((code & 0xff) == SQLITE_INTERRUPT) return SqlError(0, "Query cancelled.", 0, true);
    if (starts("table ") && msg.find("already exists") != std::string::npos)
      return SqlError(2714, "There is already an object named '" + colOfQualified(msg.substr(6, msg.find(" already") - 6)) + "' in the database.");
    if (starts("SELECTs to the left and right of UNION do not have the same number"))
      return SqlError(205, "All queries in an SQL statement containing a UNION operator must have an equal number of expressions in their target lists.", 16, true);
    if (msg.find("misuse of aggregate") != std::string::npos || msg.find("aggregate functions are not allowed") != std::string::npos)
      return SqlError(147, "An aggregate may not appear in the WHERE clause unless it is in a subquery contained in a HAVING clause or a select list, and the column being aggregated is an outer reference.", 15, true);
    if (msg.find("sub-select returns") != std::string::npos || msg.find("only a single result allowed") != std::string::npos)
      return SqlError(116, "Only one expression can be specified in the select list when the subquery is not introduced with EXISTS.", 16, true);
    return SqlError(8180, msg, 16, true);
  }

  SqlError fkError(const TableMeta *t, uint16_t cmd) {
    std::string db = t ? t->dbName : s_.currentDbName();
    if (cmd == CmdDelete || (cmd == CmdUpdate && t && t->foreignKeys.empty())) {
      // a row others refer to
      if (t) {
        auto r = s_.queryText("SELECT o.name || '|' || f.name || '|' || c.name FROM " + t->schema + ".sysreferences r JOIN " +
                              t->schema + ".sysobjects o ON o.id = r.constid JOIN " + t->schema +
                              ".sysobjects f ON f.id = r.fkeyid JOIN " + t->schema +
                              ".syscolumns c ON c.id = r.fkeyid AND c.colid = r.fkey1 WHERE r.rkeyid = " + std::to_string(t->id));
        if (r) {
          auto a = r->find('|'), b = r->find('|', a + 1);
          return SqlError(547, std::string(cmd == CmdDelete ? "DELETE" : "UPDATE") +
                                   " statement conflicted with COLUMN REFERENCE constraint '" + r->substr(0, a) +
                                   "'. The conflict occurred in database '" + db + "', table '" + r->substr(a + 1, b - a - 1) +
                                   "', column '" + r->substr(b + 1) + "'.");
        }
      }
      return SqlError(547, "DELETE statement conflicted with COLUMN REFERENCE constraint.");
    }
    if (t && !t->foreignKeys.empty()) {
      const auto &f = t->foreignKeys.front();
      auto r = s_.queryText("SELECT o.name || '|' || c.name FROM " + t->schema + ".sysobjects o JOIN " + t->schema +
                            ".syscolumns c ON c.id = o.id AND c.colid = " + std::to_string(f.rcols.empty() ? 1 : f.rcols[0]) +
                            " WHERE o.id = " + std::to_string(f.rkeyid));
      std::string rt = r ? r->substr(0, r->find('|')) : "?", rc = r ? r->substr(r->find('|') + 1) : "?";
      return SqlError(547, std::string(cmd == CmdUpdate ? "UPDATE" : "INSERT") +
                               " statement conflicted with COLUMN FOREIGN KEY constraint '" + f.name +
                               "'. The conflict occurred in database '" + db + "', table '" + rt + "', column '" + rc + "'.");
    }
    return SqlError(547, "INSERT statement conflicted with COLUMN FOREIGN KEY constraint.");
  }

  // ---- values and parameters
  Value globalValue(const std::string &nameIn) {
    std::string n = lowerAscii(nameIn);
    const auto &o = s_.engine().options();
    if (n == "@@rowcount") return int64_t(s_.rowCount);
    if (n == "@@error") return int64_t(s_.lastError);
    if (n == "@@identity") return s_.hasIdentity ? Value(int64_t(s_.lastIdentity)) : Value(Null{});
    if (n == "@@spid") return int64_t(s_.spid());
    if (n == "@@trancount") return int64_t(s_.tranCount.load());
    if (n == "@@version") return s_.engine().version();
    if (n == "@@servername") return o.serverName;
    if (n == "@@servicename") return std::string("MSSQLServer");
    if (n == "@@language") return s_.language;
    if (n == "@@langid") return int64_t(0);
    if (n == "@@datefirst") return int64_t(s_.dateFirst);
    if (n == "@@textsize") return int64_t(s_.textSize);
    if (n == "@@max_connections") return int64_t(32767);
    if (n == "@@max_precision") return int64_t(28);
    if (n == "@@nestlevel") return int64_t(s_.nestLevel);
    if (n == "@@procid") return int64_t(s_.procId);
    if (n == "@@fetch_status") return int64_t(s_.fetchStatus);
    if (n == "@@cursor_rows") return s_.cursorRows();
    if (n == "@@options") return sessionOptionBits();
    if ( n == "@@cpu_busy" ||
        n == "@@idle" || n == "@@io_busy" || n == "@@packet_errors" || n == "@@pack_received" || n == "@@pack_sent" ||
        n == "@@total_errors" || n == "@@total_read" || n == "@@total_write" || n == "@@connections")
      return int64_t(0);
    if (n == "@@lock_timeout") {
      auto it = s_.otherOptions.find("LOCK_TIMEOUT");
      return int64_t(it == s_.otherOptions.end() ? -1 : std::atoll(it->second.c_str()));
    }
    if (n == "@@remserver") return Null{};
    if (n == "@@timeticks") return int64_t(31250);
    if (n == "@@dbts") {
      int64_t v = s_.engine().nextTimestamp();
      Bytes b(8);
      for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(uint64_t(v) >> ((7 - i) * 8));
      return b;
    }
    throw SqlError(137, "Must declare the variable '" + nameIn + "'.", 15, true);
  }

  // @@OPTIONS: the SET options of the session as the 'user options' bits
  int64_t sessionOptionBits() {
    static const std::pair<const char *, int> bits[] = {
        {"DISABLE_DEF_CNST_CHK", 1}, {"IMPLICIT_TRANSACTIONS", 2}, {"CURSOR_CLOSE_ON_COMMIT", 4}, {"ANSI_WARNINGS", 8},
        {"ANSI_PADDING", 16},        {"ARITHABORT", 64},           {"ARITHIGNORE", 128},           {"ANSI_NULL_DFLT_ON", 1024},
        {"ANSI_NULL_DFLT_OFF", 2048}};
    int64_t v = 0;
    for (auto &[name, bit] : bits) {
      auto it = s_.otherOptions.find(name);
      if (it != s_.otherOptions.end() && it->second == "ON") v |= bit;
    }
    if (s_.ansiNulls) v |= 32;
    if (s_.quotedIdentifier) v |= 256;
    if (s_.nocount) v |= 512;
    return v;
  }

  void bindValue(sqlite3_stmt *st, int idx, const Value &v) {
    if (std::holds_alternative<Null>(v)) sqlite3_bind_null(st, idx);
    else if (auto i = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, idx, *i);
    else if (auto d = std::get_if<double>(&v)) sqlite3_bind_double(st, idx, *d);
    else if (auto s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, idx, s->data(), int(s->size()), SQLITE_TRANSIENT);
    else if (auto b = std::get_if<Bytes>(&v)) sqlite3_bind_blob(st, idx, b->data(), int(b->size()), SQLITE_TRANSIENT);
    else if (auto dt = std::get_if<DateTimeValue>(&v))
      sqlite3_bind_text(st, idx, formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0)).c_str(), -1, SQLITE_TRANSIENT);
    else if (auto dv = std::get_if<DecimalValue>(&v)) {
      // the form a column of the value's scale keeps, so that it compares with one
      const ExactStored e = exactStored(*dv);
      if (e.kind == ExactStored::Integer) sqlite3_bind_int64(st, idx, e.integer);
      else if (e.kind == ExactStored::Real) sqlite3_bind_double(st, idx, e.real);
      else sqlite3_bind_blob(st, idx, e.text.data(), int(e.text.size()), SQLITE_TRANSIENT);
    }
  }

  void bindParams(sqlite3_stmt *st, const std::vector<std::string> &params) {
    for (size_t i = 0; i < params.size(); ++i) {
      const auto &p = params[i];
      if (p.rfind("@@", 0) == 0) bindValue(st, int(i + 1), globalValue(p));
      else {
        auto it = s_.vars.find(lowerAscii(p));
        if (it == s_.vars.end()) throw SqlError(137, "Must declare the variable '" + p + "'.", 15, true);
        bindValue(st, int(i + 1), it->second.value);
      }
    }
  }

  Value storedValue(sqlite3_stmt *st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return int64_t(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    case SQLITE_TEXT: return std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), size_t(sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
      auto p = static_cast<const uint8_t *>(sqlite3_column_blob(st, i));
      return Bytes(p, p + sqlite3_column_bytes(st, i));
    }
    default: return Null{};
    }
  }

  // Converts a stored value to what the wire sends for the column type.
  Value wireValue(sqlite3_stmt *st, int i, const TypeDesc &t) {
    const int ct = sqlite3_column_type(st, i);
    if (ct == SQLITE_NULL) return Null{};
    switch (t.type) {
    case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int:
      if (ct == SQLITE_TEXT) {
        std::string tx = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return int64_t(std::atoll(tx.c_str()));
      }
      return int64_t(sqlite3_column_int64(st, i));
    case SqlType::Real: case SqlType::Float:
      return sqlite3_column_double(st, i);
    case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney: {
      const int scale = t.scale;
      if (ct == SQLITE_FLOAT) return exactFromStoredDouble(sqlite3_column_double(st, i), t);
      std::optional<DecimalValue> d;
      if (ct == SQLITE_INTEGER) {
        d = exactRescale(DecimalValue{__int128(sqlite3_column_int64(st, i)), 0}, scale);
      } else {
        // long values are kept as their decimal text in a BLOB
        const void *p = ct == SQLITE_BLOB ? sqlite3_column_blob(st, i) : static_cast<const void *>(sqlite3_column_text(st, i));
        d = exactFromText(std::string_view(static_cast<const char *>(p), size_t(sqlite3_column_bytes(st, i))), scale);
      }
      if (d && !exactFits(*d, t) && (t.type == SqlType::Money || t.type == SqlType::SmallMoney))
        d = exactFromStoredDouble(d->unscaled < 0 ? -HUGE_VAL : HUGE_VAL, t); // the wire cannot carry more
      return d ? Value(*d) : Value(Null{});
    }
    case SqlType::DateTime: case SqlType::SmallDateTime: {
      if (ct == SQLITE_INTEGER || ct == SQLITE_FLOAT)
        return toDateTimeValue(datePartsFromDouble(sqlite3_column_double(st, i)));
      auto d = parseDateTime(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), s_.dateFormat);
      return d ? Value(toDateTimeValue(roundDateTime(*d, t.type == SqlType::SmallDateTime))) : Value(Null{});
    }
    case SqlType::UniqueIdentifier: {
      if (ct == SQLITE_BLOB && sqlite3_column_bytes(st, i) == 16) {
        auto p = static_cast<const uint8_t *>(sqlite3_column_blob(st, i));
        return Bytes(p, p + 16);
      }
      auto g = conv::parseGuid(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
      return g ? Value(*g) : Value(Null{});
    }
    case SqlType::Binary: case SqlType::VarBinary: case SqlType::Image: case SqlType::Timestamp: {
      const uint8_t *p = ct == SQLITE_BLOB ? static_cast<const uint8_t *>(sqlite3_column_blob(st, i))
                                           : reinterpret_cast<const uint8_t *>(sqlite3_column_text(st, i));
      Bytes b(p, p + sqlite3_column_bytes(st, i));
      if (t.type == SqlType::Image && int64_t(b.size()) > s_.textSize) b.resize(size_t(s_.textSize));
      return b;
    }
    default: {
      std::string s;
      if (ct == SQLITE_FLOAT) {
        s = formatFloat(sqlite3_column_double(st, i), 15);
      } else {
        const char *p = ct == SQLITE_BLOB ? static_cast<const char *>(sqlite3_column_blob(st, i))
                                          : reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        s.assign(p, p + sqlite3_column_bytes(st, i));
      }
      if ((t.type == SqlType::Text || t.type == SqlType::NText) && int64_t(s.size()) > s_.textSize)
        s.resize(size_t(s_.textSize));
      return s;
    }
    }
  }

  TypeDesc dynamicType(sqlite3_stmt *st, int i, bool haveRow) {
    if (haveRow) {
      switch (sqlite3_column_type(st, i)) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(st, i);
        if (v >= INT32_MIN && v <= INT32_MAX) return *resolveType("int", -1, -1, -1);
        return *resolveType("numeric", -1, 19, 0);
      }
      case SQLITE_FLOAT: return *resolveType("float", -1, -1, -1);
      case SQLITE_BLOB: return *resolveType("varbinary", 8000, -1, -1);
      case SQLITE_TEXT: {
        auto tx = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        if (isIsoDateText(tx)) return *resolveType("datetime", -1, -1, -1);
        bool ascii = true;
        for (const char *p = tx; *p; ++p)
          if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
        return ascii ? *resolveType("varchar", 8000, -1, -1) : *resolveType("nvarchar", 4000, -1, -1);
      }
      default: break;
      }
    }
    return *resolveType("int", -1, -1, -1);
  }

  // Runs a translated query and sends its result set.
  int64_t sendQuery(const Translated &t, bool fmtOnly = false) {
    fillLive(t);
    sqlite3_stmt *st = s_.prepare(t.sql);
    bindParams(st, t.params);
    int rc = fmtOnly ? SQLITE_DONE : sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
      sqlite3_reset(st);
      throw e;
    }
    const int n = sqlite3_column_count(st);
    std::vector<TypeDesc> types;
    std::vector<ColumnInfo> cols;
    // star items make positions differ from the item list; only trust static types when counts match
    const bool aligned = int(t.itemTypes.size()) == n;
    for (int i = 0; i < n; ++i) {
      std::optional<TypeDesc> td;
      const char *decl = sqlite3_column_decltype(st, i);
      if (aligned && t.itemTypes[size_t(i)]) td = t.itemTypes[size_t(i)];
      if (!td && decl) td = typeFromDeclaration(decl);
      if (!td) td = dynamicType(st, i, rc == SQLITE_ROW);
      types.push_back(*td);
      const char *name = sqlite3_column_name(st, i);
      bool nullable = true;
      const char *tab = sqlite3_column_table_name(st, i);
      const char *orig = sqlite3_column_origin_name(st, i);
      const char *dbn = sqlite3_column_database_name(st, i);
      if (tab && orig && dbn) {
        int notNull = 0, pk = 0, autoinc = 0;
        sqlite3_table_column_metadata(s_.db(), dbn, tab, orig, nullptr, nullptr, &notNull, &pk, &autoinc);
        nullable = !notNull;
      }
      cols.push_back(td->columnInfo(name ? name : "", nullable));
    }
    flushPending();
    sink_.columns(cols);
    int64_t count = 0;
    std::vector<Value> row(static_cast<size_t>(n));
    while (rc == SQLITE_ROW) {
      if (s_.cancelled_) break;
      for (int i = 0; i < n; ++i) row[size_t(i)] = wireValue(st, i, types[size_t(i)]);
      sink_.row(row);
      ++count;
      if (s_.rowCountLimit > 0 && count >= s_.rowCountLimit) break;
      rc = sqlite3_step(st);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
      sqlite3_reset(st);
      throw e;
    }
    sqlite3_reset(st);
    return count;
  }

  void fillLive(const Translated &t) {
    if (!t.needsProcesses && !t.needsLocks) return;
    if (t.needsProcesses) {
      raw("CREATE TEMP TABLE IF NOT EXISTS sysprocesses (spid smallint, kpid smallint, blocked smallint, waittype binary(2), "
          "waittime int, lastwaittype nchar(32) COLLATE TSQL, waitresource nchar(256) COLLATE TSQL, dbid smallint, uid smallint, cpu int, "
          "physical_io int, memusage int, login_time datetime, last_batch datetime, ecid smallint, open_tran smallint, "
          "status nchar(30) COLLATE TSQL, sid binary(85), hostname nchar(128) COLLATE TSQL, program_name nchar(128) COLLATE TSQL, "
          "hostprocess nchar(8) COLLATE TSQL, cmd nchar(16) COLLATE TSQL, nt_domain nchar(128) COLLATE TSQL, "
          "nt_username nchar(128) COLLATE TSQL, net_address nchar(12) COLLATE TSQL, net_library nchar(12) COLLATE TSQL, "
          "loginame nchar(128) COLLATE TSQL)");
      raw("DELETE FROM temp.sysprocesses");
      auto pad = [](std::string v, size_t n) {
        if (v.size() < n) v.append(n - v.size(), ' ');
        return v.substr(0, std::max(v.size(), n));
      };
      std::vector<SessionSnapshot> snaps;
      // system processes, as a server has them
      static const char *sys[] = {"LAZY WRITER", "LOG WRITER", "SIGNAL HANDLER", "LOCK MONITOR", "TASK MANAGER", "CHECKPOINT SLEEP"};
      for (int i = 0; i < 6; ++i) {
        SessionSnapshot x{};
        x.spid = i + 1;
        x.dbid = 1;
        x.login = "sa";
        x.status = "background";
        x.cmd = sys[i];
        x.loginTime = s_.loginTime;
        x.lastBatch = s_.loginTime;
        snaps.push_back(x);
      }
      for (auto &x : s_.engine().snapshot()) snaps.push_back(x);
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(s_.db(),
                         "INSERT INTO temp.sysprocesses VALUES (?1, 0, ?16, ?17, 0, ?2, '', ?3, 1, 0, 0, 0, ?4, ?5, 0, "
                         "?6, ?7, X'01', ?8, ?9, ?10, ?11, '', ?12, ?13, ?14, ?15)",
                         -1, &st, nullptr);
      for (auto &x : snaps) {
        sqlite3_bind_int(st, 1, x.spid);
        std::string wt = pad(x.blocked ? "LCK_M_X" : "MISCELLANEOUS", 32);
        sqlite3_bind_int(st, 16, x.blocked);
        static const unsigned char lockWait[2] = {0x00, 0x05}, noWait[2] = {0, 0};
        sqlite3_bind_blob(st, 17, x.blocked ? lockWait : noWait, 2, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, wt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, x.dbid);
        sqlite3_bind_text(st, 4, x.loginTime.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, x.lastBatch.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 6, x.openTran);
        std::string vals[] = {pad(x.status, 30), pad(x.host, 128), pad(x.program, 128), pad(std::to_string(x.clientPid), 8),
                              pad(x.cmd, 16), pad(x.ntUser, 128), pad(x.netAddress, 12), pad(x.netLibrary, 12), pad(x.login, 128)};
        for (int k = 0; k < 9; ++k) sqlite3_bind_text(st, 7 + k, vals[k].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    }
    if (t.needsLocks) {
      raw("CREATE TEMP TABLE IF NOT EXISTS syslockinfo (rsc_text nchar(32), rsc_bin binary(16), rsc_valblk binary(16), "
          "rsc_dbid smallint, rsc_indid smallint, rsc_objid int, rsc_type tinyint, rsc_flag tinyint, req_mode tinyint, "
          "req_status tinyint, req_refcnt smallint, req_cryrefcnt smallint, req_lifetime int, req_spid int, req_ecid int, "
          "req_ownertype smallint, req_transactionID bigint)");
      raw("DELETE FROM temp.syslockinfo");
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(s_.db(),
                         "INSERT INTO temp.syslockinfo (rsc_text, rsc_dbid, rsc_indid, rsc_objid, rsc_type, rsc_flag, req_mode, "
                         "req_status, req_refcnt, req_cryrefcnt, req_lifetime, req_spid, req_ecid, req_ownertype, "
                         "req_transactionID) VALUES ('', ?1, 0, ?2, ?3, 0, ?4, ?5, 1, 0, 0, ?6, 0, ?7, ?8)",
                         -1, &st, nullptr);
      auto add = [&](const LockRow &r) {
        sqlite3_bind_int(st, 1, r.dbid);
        sqlite3_bind_int(st, 2, r.objid);
        sqlite3_bind_int(st, 3, r.type);
        sqlite3_bind_int(st, 4, r.mode);
        sqlite3_bind_int(st, 5, r.status);
        sqlite3_bind_int(st, 6, r.spid);
        sqlite3_bind_int(st, 7, r.tranId ? 1 : 3); // owned by the transaction or by the session
        sqlite3_bind_int64(st, 8, r.tranId);
        sqlite3_step(st);
        sqlite3_reset(st);
      };
      // every session holds a shared lock on the database it uses
      auto &lt = s_.engine().locks;
      for (auto &x : s_.engine().snapshot()) {
        LockRow r;
        r.spid = x.spid;
        r.dbid = x.dbid;
        r.type = 2;
        r.mode = LockTable::S;
        add(r);
      }
      for (auto &r : lt.rows()) add(r);
      sqlite3_finalize(st);
    }
  }

  // ---- SELECT
  void runSelect(SelectStmt &q) {
    if (!q.spec.into.empty()) {
      runSelectInto(q);
      return;
    }
    bool assigns = false;
    for (auto &it : q.spec.items)
      if (!it.assignVar.empty()) assigns = true;
    Translator tr(s_);
    Translated t = tr.select(q);
    requireOnSelect(q);
    lockForRead(q);
    t.params = tr.params;
    t.needsProcesses = tr.needsProcesses;
    t.needsLocks = tr.needsLocks;
    if (assigns) {
      runAssignSelect(q, t);
      return;
    }
    const bool fmtOnly = s_.otherOptions.count("FMTONLY") && s_.otherOptions["FMTONLY"] == "ON";
    int64_t n = sendQuery(t, fmtOnly);
    s_.rowCount = n;
    doneCount(CmdSelect, n);
  }

  void runAssignSelect(SelectStmt &q, const Translated &t) {
    for (auto &it : q.spec.items)
      if (!it.assignVar.empty() && !s_.vars.count(lowerAscii(it.assignVar)))
        throw SqlError(137, "Must declare the variable '" + it.assignVar + "'.", 15, true);
    for (auto &it : q.spec.items)
      if (it.assignVar.empty())
        throw SqlError(141, "A SELECT statement that assigns a value to a variable must not be combined with data-retrieval operations.", 15, true);
    fillLive(t);
    sqlite3_stmt *st = s_.prepare(t.sql);
    bindParams(st, t.params);
    int64_t count = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (size_t i = 0; i < q.spec.items.size(); ++i) {
        auto &var = s_.vars[lowerAscii(q.spec.items[i].assignVar)];
        const auto &from = i < t.itemTypes.size() ? t.itemTypes[i] : std::nullopt;
        var.value = storedValue(st, int(i));
        // money given to a string shows two decimals, as CONVERT shows it
        if (from && (from->type == SqlType::Money || from->type == SqlType::SmallMoney) && var.type.isText())
          if (auto d = std::get_if<DecimalValue>(&(var.value = wireValue(st, int(i), *from))))
            var.value = conv::formatMoney(*d, 0);
        coerceVar(var);
      }
      ++count;
    }
    if (rc != SQLITE_DONE) {
      auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
      sqlite3_reset(st);
      throw e;
    }
    sqlite3_reset(st);
    s_.rowCount = count;
    doneCount(CmdSelect, count);
  }

  void coerceVar(SessionImpl::Variable &v) {
    if (isNull(v.value)) return;
    // a variable takes as much of a string or binary as fits, without an error
    const bool blob = v.type.type == SqlType::Text || v.type.type == SqlType::NText || v.type.type == SqlType::Image;
    if (!blob && v.type.isText()) {
      if (auto str = std::get_if<std::string>(&v.value)) {
        size_t chars = 0, i = 0;
        const size_t limit = size_t(std::max(1, v.type.displayLength()));
        while (i < str->size() && chars < limit) {
          ++i;
          while (i < str->size() && (static_cast<unsigned char>((*str)[i]) & 0xC0) == 0x80) ++i;
          ++chars;
        }
        if (i < str->size()) str->resize(i);
      }
    } else if (!blob && v.type.isBinary()) {
      if (auto b = std::get_if<Bytes>(&v.value))
        if (b->size() > size_t(std::max(1, v.type.length))) b->resize(size_t(std::max(1, v.type.length)));
    }
    sqlite3_stmt *st = nullptr;
    std::string sql = "SELECT tsql_assign(?1, " + typeDeclLiteral(v.type) + ")";
    if (sqlite3_prepare_v2(s_.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
    bindValue(st, 1, v.value);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) v.value = v.type.isNumericExact() ? wireValue(st, 0, v.type) : storedValue(st, 0);
    std::string err = rc == SQLITE_ROW ? "" : sqlite3_errmsg(s_.db());
    sqlite3_finalize(st);
    if (!err.empty()) {
      auto e = mapError(err, rc, nullptr, CmdOther);
      if (e.number != 8152) throw e;
    }
  }

  void runSelectInto(SelectStmt &q) {
    ObjectName target = q.spec.into;
    q.spec.into = ObjectName{};
    Translator tr(s_);
    Translated t = tr.select(q);
    t.params = tr.params;
    requireOnSelect(q);
    ResolvedTable r = tr.resolve(target);
    if (r.temp) ensureTempCatalog();
    if (tr.meta(r)) throw SqlError(2714, "There is already an object named '" + target.name + "' in the database.");
    sqlite3_stmt *st = s_.prepare(t.sql);
    bindParams(st, t.params);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      auto e = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdSelect);
      sqlite3_reset(st);
      throw e;
    }
    auto stmt = std::make_unique<CreateTableStmt>();
    stmt->table = target;
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      std::optional<TypeDesc> td;
      if (int(t.itemTypes.size()) == n && t.itemTypes[size_t(i)]) td = t.itemTypes[size_t(i)];
      if (!td && sqlite3_column_decltype(st, i)) td = typeFromDeclaration(sqlite3_column_decltype(st, i));
      if (!td) td = dynamicType(st, i, rc == SQLITE_ROW);
      ColumnDef c;
      c.name = sqlite3_column_name(st, i);
      if (c.name.empty()) {
        sqlite3_reset(st);
        throw SqlError(1038, "Cannot use empty object or column names. Use a single space if necessary.", 15);
      }
      c.type.name = td->name == "sysname" ? "nvarchar" : td->name;
      c.type.length = td->displayLength();
      c.type.precision = td->precision;
      c.type.scale = td->scale;
      c.nullable = 1;
      stmt->columns.push_back(std::move(c));
    }
    sqlite3_reset(st);
    StmtTxn txn(*this);
    createTable(*stmt);
    ResolvedTable r2 = tr.resolve(target);
    auto m = tr.meta(r2);
    std::string ins = "INSERT INTO " + r2.schema + "." + quoteId(m->name) + " " + t.sql;
    sqlite3_stmt *is = s_.prepare(ins);
    bindParams(is, t.params);
    rc = sqlite3_step(is);
    if (rc != SQLITE_DONE) {
      auto e = mapError(sqlite3_errmsg(s_.db()), rc, m.get(), CmdInsert);
      sqlite3_reset(is);
      throw e;
    }
    int64_t changes = sqlite3_changes(s_.db());
    sqlite3_reset(is);
    adjustRows(*m, changes);
    txn.commit();
    s_.rowCount = changes;
    doneCount(CmdSelect, changes);
  }

  // ---- DML
  std::shared_ptr<TableMeta> targetMeta(Translator &tr, const ObjectName &n, ResolvedTable &r) {
    r = tr.resolve(n);
    if (r.live) throw SqlError(259, "Ad hoc updates to system catalogs are not allowed. A system administrator can allow them with the 'allow updates' configuration option.");
    auto m = tr.meta(r);
    if (!m) throw SqlError(208, "Invalid object name '" + n.name + "'.", 16, true);
    return m;
  }

  std::string identityKey(const TableMeta &m) {
    return m.schema == "temp" ? "tmp" + std::to_string(s_.spid()) + ":" + std::to_string(m.id)
                              : m.dbName + ":" + std::to_string(m.id);
  }

  std::string defaultSql(Translator &tr, const ColumnMeta &c) {
    if (c.defaultText.empty()) return "NULL";
    auto e = parseExpression(c.defaultText);
    return tr.assignExpr(*e, c.type, nullptr);
  }

  void adjustRows(const TableMeta &m, int64_t delta) {
    if (delta == 0) return;
    raw("UPDATE " + m.schema + ".sysindexes SET rows = rows + (" + std::to_string(delta) + "), rowcnt = rowcnt + (" +
        std::to_string(delta) + ") WHERE id = " + std::to_string(m.id) + " AND indid < 2");
  }

  int64_t execDml(const std::string &sql, const std::vector<std::string> &params, const TableMeta &m, uint16_t cmd) {
    TriggerCapture capture(*this, m, cmd);
    sqlite3_stmt *st = s_.prepare(sql);
    bindParams(st, params);
    lockForWrite(m);
    auto viewCheck = takeViewCheck();
    int rc = sqlite3_step(st);
    s_.engine().locks.waitEnded(s_.spid());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      auto e = mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), &m, cmd);
      sqlite3_reset(st);
      throw e;
    }
    int64_t n = sqlite3_changes(s_.db());
    sqlite3_reset(st);
    if (viewCheck) enforceViewCheck(*viewCheck);
    capture.fire(n);
    return n;
  }

  void runInsert(InsertStmt &ins) {
    auto viewSource = rewriteViewInsert(ins);
    Translator tr(s_);
    ResolvedTable r;
    auto m = targetMeta(tr, ins.table, r);
    errTable_ = m;
    requirePermission(ins.table, kActInsert);
    if (ins.query) requireOnSelect(*ins.query);
    if (ins.bulk) {
      SessionImpl::BulkTarget b;
      b.schema = r.schema;
      b.table = m->name;
      b.dbName = r.dbName;
      b.columns = ins.columns;
      for (auto &o : ins.bulkOptions) b.keepIdentity |= o == "KEEP_IDENTITY";
      s_.bulkTarget = b;
      pushDone({});
      return;
    }
    const std::string target = r.schema + "." + quoteId(m->name);
    const bool identityInsert = iequals(s_.identityInsertKey, target);
    std::vector<const ColumnMeta *> cols;
    if (!ins.columns.empty()) {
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
      for (auto &c : m->columns) {
        if (!c.computedText.empty() || c.type.type == SqlType::Timestamp) continue;
        if (c.identity && !identityInsert) continue;
        cols.push_back(&c);
      }
    }
    if (ins.defaultValues) cols.clear();
    if (identityInsert && !ins.defaultValues) {
      int idx = m->identityIndex();
      bool listed = false;
      for (auto c : cols)
        if (c->identity) listed = true;
      if (idx >= 0 && (!listed || ins.columns.empty()))
        throw SqlError(545, "Explicit value must be specified for identity column in table '" + m->name +
                                "' when IDENTITY_INSERT is set to ON.");
    }
    // columns the statement leaves out
    std::vector<std::string> extraNames, extraValues;
    for (auto &c : m->columns) {
      bool listed = false;
      for (auto x : cols)
        if (x == &c) listed = true;
      if (listed || !c.computedText.empty()) continue;
      if (c.identity) {
        extraNames.push_back(quoteId(c.name));
        extraValues.push_back("tsql_identity(" + quoteLit(identityKey(*m)) + ", " + std::to_string(c.seed) + ", " +
                              std::to_string(c.increment) + ", " + quoteLit(r.schema) + ", " + quoteLit(m->name) + ", " +
                              quoteLit(c.name) + ")");
      } else if (c.type.type == SqlType::Timestamp) {
        extraNames.push_back(quoteId(c.name));
        extraValues.push_back("tsql_dbts()");
      } else if (!c.defaultText.empty()) {
        extraNames.push_back(quoteId(c.name));
        extraValues.push_back(defaultSql(tr, c));
      }
    }
    std::string names;
    for (auto c : cols) names += (names.empty() ? "" : ", ") + quoteId(c->name);
    for (auto &n : extraNames) names += (names.empty() ? "" : ", ") + n;
    std::string sql;
    if (ins.defaultValues || (!ins.query && ins.values.empty() && !ins.exec)) {
      std::string vals;
      for (auto &v : extraValues) vals += (vals.empty() ? "" : ", ") + v;
      sql = extraNames.empty() ? "INSERT INTO " + target + " DEFAULT VALUES"
                               : "INSERT INTO " + target + " (" + names + ") VALUES (" + vals + ")";
    } else if (!ins.values.empty()) {
      sql = "INSERT INTO " + target + " (" + names + ") VALUES ";
      for (size_t ri = 0; ri < ins.values.size(); ++ri) {
        auto &row = ins.values[ri];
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
          if (row[i]->kind == ExprKind::Default) sql += defaultSql(tr, *cols[i]);
          else sql += tr.assignExpr(*row[i], cols[i]->type, nullptr);
        }
        for (auto &v : extraValues) sql += ", " + v;
        sql += ")";
      }
    } else if (ins.query) {
      Translated q = tr.select(*ins.query);
      sqlite3_stmt *probe = s_.prepare(q.sql);
      const int n = sqlite3_column_count(probe);
      if (size_t(n) != cols.size())
        throw SqlError(213, "Insert Error: Column name or number of supplied values does not match table definition.");
      std::string cte = "WITH \"__src\"(";
      std::string sel;
      for (int i = 0; i < n; ++i) {
        cte += (i ? ", " : "") + std::string("\"c") + std::to_string(i) + "\"";
        sel += (i ? ", " : "") + std::string("tsql_assign(\"c") + std::to_string(i) + "\", " + typeDeclLiteral(cols[size_t(i)]->type) + ")";
      }
      for (auto &v : extraValues) sel += ", " + v;
      sql = cte + ") AS (" + q.sql + ") INSERT INTO " + target + " (" + names + ") SELECT " + sel + " FROM \"__src\"";
    } else {
      insertFromExec(ins, *m, cols, extraNames, extraValues, tr);
      return;
    }
    StmtTxn txn(*this);
    if (r.schema == "temp") {
    }
    int64_t n = execDml(sql, tr.params, *m, CmdInsert);
    adjustRows(*m, n);
    txn.commit();
    s_.rowCount = n;
    doneCount(CmdInsert, n);
  }

  // INSERT ... EXEC: the procedure's (or dynamic batch's) rows go into the table.
  void insertFromExec(InsertStmt &ins, const TableMeta &m, const std::vector<const ColumnMeta *> &cols,
                      const std::vector<std::string> &extraNames, const std::vector<std::string> &extraValues, Translator &tr) {
    // the rows are kept; messages go on to the caller
    class Collect : public ForwardingSink {
    public:
      using ForwardingSink::ForwardingSink;
      std::vector<std::vector<Value>> rows;
      size_t width = 0;
      bool mismatch = false;
      int lastError = 0;
      void columns(const std::vector<ColumnInfo> &c) override {
        if (width && c.size() != width) mismatch = true;
        width = c.size();
      }
      void row(const std::vector<Value> &v) override { rows.push_back(v); }
      void done(const DoneInfo &) override {}
      void message(const Message &msg) override {
        if (msg.severity > 10) lastError = msg.number;
        inner_.message(msg);
      }
      void envChange(EnvKind, const std::string &, const std::string &) override {}
      void returnStatus(int32_t) override {}
      void returnValue(const OutputParam &) override {}
    };
    flushPending();
    Collect collect(sink_);
    {
      Executor inner(s_, collect);
      try {
        inner.runStatement(*ins.exec);
      } catch (const BatchAbort &) {
      }
    }
    if (collect.lastError) throw SqlError(0, "", 0, false);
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
    StmtTxn txn(*this);
    sqlite3_stmt *st = s_.prepare(sql);
    int64_t count = 0;
    for (const auto &row : collect.rows) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      for (size_t k = 0; k < cols.size() && k < row.size(); ++k) bindValue(st, int(k + 1), row[k]);
      int rc = sqlite3_step(st);
      if (rc != SQLITE_DONE) {
        auto e = mapError(sqlite3_errmsg(s_.db()), sqlite3_extended_errcode(s_.db()), &m, CmdInsert);
        sqlite3_reset(st);
        throw e;
      }
      ++count;
    }
    sqlite3_reset(st);
    adjustRows(m, count);
    txn.commit();
    s_.rowCount = count;
    doneCount(CmdInsert, count);
  }

  // Flattens inner joins into tables and conditions; false when outer joins are involved.
  bool flatten(const TableRef &t, std::vector<const TableRef *> &tables, std::vector<const Expr *> &conds) {
    if (t.kind != TableRef::Join) {
      tables.push_back(&t);
      return true;
    }
    if (t.join != JoinType::Inner && t.join != JoinType::Cross) return false;
    if (!flatten(*t.left, tables, conds) || !flatten(*t.right, tables, conds)) return false;
    if (t.on) conds.push_back(t.on.get());
    return true;
  }

  void runUpdate(UpdateStmt &u) {
    auto viewSource = rewriteViewTarget(u.target, u.from, u.where, &u.sets);
    dmlUpdated_.clear();
    for (auto &a : u.sets)
      if (!a.column.empty()) dmlUpdated_.insert(lowerAscii(a.column.back()));
    Translator tr(s_);
    // the target may be an alias of a FROM table
    std::vector<const TableRef *> tables;
    std::vector<const Expr *> conds;
    const TableRef *targetRef = nullptr;
    for (auto &f : u.from)
      if (!flatten(*f, tables, conds))
        throw SqlError(8180, "UPDATE with an outer join in its FROM clause is not supported by this server.");
    if (u.target->name.parts == 1) {
      for (auto t : tables)
        if (t->kind == TableRef::Named && (iequals(t->alias, u.target->name.name) ||
                                           (t->alias.empty() && iequals(t->name.name, u.target->name.name))))
          targetRef = t;
    }
    const ObjectName &tname = targetRef ? targetRef->name : u.target->name;
    ResolvedTable r;
    auto m = targetMeta(tr, tname, r);
    errTable_ = m;
    {
      ColSet need;
      for (auto &a : u.sets)
        if (!a.column.empty())
          if (auto c = m->column(a.column.back())) need.insert(c->colid);
      if (need.empty()) need.insert(0);
      requirePermission(tname, kActUpdate, need);
      for (auto &f : u.from) requireOnRefExcept(*f, targetRef);
      if (u.where) requireOnExpr(*u.where);
      for (auto &a : u.sets)
        if (a.value) requireOnExpr(*a.value);
    }
    Scope scope;
    const std::string alias = targetRef && !targetRef->alias.empty() ? targetRef->alias : m->name;
    scope.tables.emplace_back(alias, m.get());
    std::string from;
    for (auto t : tables) {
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
    if (!u.currentOf.empty()) {
      const std::string key = from.empty() ? std::string("rowid")
                              : (targetRef && !targetRef->alias.empty() ? quoteId(targetRef->alias) : r.schema + "." + quoteId(m->name)) + ".rowid";
      where += (where.empty() ? "" : " AND ") + key + " = " + std::to_string(currentOfRowid(u.currentOf, r));
      checkCursorColumns(u.currentOf, u.sets);
    }
    if (!where.empty()) sql += " WHERE " + where;
    StmtTxn txn(*this);
    int64_t n = execDml(sql, tr.params, *m, CmdUpdate);
    txn.commit();
    s_.rowCount = n;
    doneCount(CmdUpdate, n);
  }

  std::string tableText(Translator &tr, const TableRef &t, Scope &scope) {
    // a named table or derived table outside a join tree
    std::vector<TableRefPtr> none;
    if (t.kind == TableRef::Named) {
      ResolvedTable r = tr.resolve(t.name);
      if (r.hidden) throw SqlError(208, "Invalid object name '" + t.name.text() + "'.", 16, true);
      std::string s = r.schema + "." + quoteId(r.name);
      if (!t.alias.empty()) s += " AS " + quoteId(t.alias);
      auto m = tr.meta(r);
      scope.tables.emplace_back(t.alias.empty() ? t.name.name : t.alias, m.get());
      if (m) s_.metaCache[r.schema + "." + lowerAscii(r.name)] = m;
      return s;
    }
    auto q = tr.select(*t.derived, &scope);
    scope.tables.emplace_back(t.alias, nullptr);
    return "(" + q.sql + ") AS " + quoteId(t.alias);
  }

  void runDelete(DeleteStmt &d) {
    auto viewSource = rewriteViewTarget(d.target, d.from, d.where, nullptr);
    Translator tr(s_);
    const TableRef *targetRef = nullptr;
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
    auto m = targetMeta(tr, tname, r);
    errTable_ = m;
    requirePermission(tname, kActDelete);
    for (auto &f : d.from) requireOnRefExcept(*f, targetRef);
    if (d.where) requireOnExpr(*d.where);
    std::string sql = "DELETE FROM " + r.schema + "." + quoteId(m->name);
    if (d.from.empty()) {
      Scope scope;
      scope.tables.emplace_back(m->name, m.get());
      if (d.where) sql += " WHERE " + tr.expr(*d.where, &scope);
      else if (!d.currentOf.empty()) sql += " WHERE rowid = " + std::to_string(currentOfRowid(d.currentOf, r));
    } else {
      Scope scope;
      std::string from = tr.fromList(d.from, scope);
      std::string key = targetRef ? quoteId(targetRef->alias.empty() ? targetRef->name.name : targetRef->alias) : "";
      if (!targetRef) {
        from = r.schema + "." + quoteId(m->name) + ", " + from;
        scope.tables.emplace_back(m->name, m.get());
        key = r.schema + "." + quoteId(m->name);
      }
      sql += " WHERE rowid IN (SELECT " + key + ".rowid FROM " + from;
      if (d.where) sql += " WHERE " + tr.expr(*d.where, &scope);
      else if (!d.currentOf.empty()) sql += " WHERE " + key + ".rowid = " + std::to_string(currentOfRowid(d.currentOf, r));
      sql += ")";
    }
    StmtTxn txn(*this);
    int64_t n = execDml(sql, tr.params, *m, CmdDelete);
    adjustRows(*m, -n);
    txn.commit();
    s_.rowCount = n;
    doneCount(CmdDelete, n);
  }

  void runTruncate(TruncateStmt &t) {
    Translator tr(s_);
    ResolvedTable r;
    auto m = targetMeta(tr, t.table, r);
    errTable_ = m;
    StmtTxn txn(*this);
    truncating_ = true; // TRUNCATE fires no triggers
    try {
      execDml("DELETE FROM " + r.schema + "." + quoteId(m->name), {}, *m, CmdDelete);
    } catch (...) {
      truncating_ = false;
      throw;
    }
    truncating_ = false;
    raw("UPDATE " + m->schema + ".sysindexes SET rows = 0, rowcnt = 0 WHERE id = " + std::to_string(m->id) + " AND indid < 2");
    txn.commit();
    s_.engine().forgetIdentity(identityKey(*m));
    pushDone({});
  }

  // ---- variables
  void runDeclare(DeclareStmt &d) {
    for (auto &v : d.vars) {
      std::optional<TypeDesc> t;
      if (v.cursor) {
        t = resolveType("int", -1, -1, -1);
      } else {
        t = resolveType(v.type.name, v.type.length, v.type.precision, v.type.scale);
        // a type of the current database (sp_addtype)
        if (!t && v.type.length < 0 && v.type.precision < 0)
          if (auto ut = userType(s_.currentSchema(), v.type.name)) t = ut->type;
      }
      if (!t) throw SqlError(2715, "Column or parameter #1: Cannot find data type " + v.type.name + ".", 16, true);
      if (declaredBy_.count(&v)) continue; // a loop runs its DECLARE again: the variable stays
      if (s_.vars.count(lowerAscii(v.name)))
        throw SqlError(134, "The variable name '" + v.name + "' has already been declared. Variable names must be unique within a query batch or stored procedure.", 15, true);
      s_.vars[lowerAscii(v.name)] = SessionImpl::Variable{*t, Null{}, nullptr, v.cursor};
      declaredBy_.insert(&v);
    }
  }

  Value scalar(const Expr &e, std::optional<TypeDesc> type) {
    Translator tr(s_);
    std::string inner = tr.expr(e, nullptr);
    std::string sql = type ? "SELECT tsql_assign(" + inner + ", " + typeDeclLiteral(*type) + ")" : "SELECT " + inner;
    Translated t;
    t.sql = sql;
    t.params = tr.params;
    t.needsProcesses = tr.needsProcesses;
    t.needsLocks = tr.needsLocks;
    fillLive(t);
    sqlite3_stmt *st = s_.prepare(sql);
    bindParams(st, t.params);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
      auto er = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdOther);
      sqlite3_reset(st);
      throw er;
    }
    // exact values stay exact in variables
    Value v = type && type->isNumericExact() ? wireValue(st, 0, *type) : storedValue(st, 0);
    sqlite3_reset(st);
    return v;
  }

  void assignVariable(const std::string &name, const Expr &e) {
    auto it = s_.vars.find(lowerAscii(name));
    if (it == s_.vars.end()) throw SqlError(137, "Must declare the variable '" + name + "'.", 15, true);
    // money given to a string shows two decimals, as CONVERT shows it
    std::optional<TypeDesc> money;
    if (it->second.type.isText()) {
      Translator tr(s_);
      money = tr.typeOf(e, nullptr);
      if (money && money->type != SqlType::Money && money->type != SqlType::SmallMoney) money.reset();
    }
    it->second.value = scalar(e, money);
    if (auto d = std::get_if<DecimalValue>(&it->second.value); d && money) it->second.value = conv::formatMoney(*d, 0);
    coerceVar(it->second);
  }

  bool condition(const Expr &e) {
    Translator tr(s_);
    std::string sql = "SELECT CASE WHEN " + tr.expr(e, nullptr) + " THEN 1 ELSE 0 END";
    Translated t;
    t.sql = sql;
    t.params = tr.params;
    t.needsProcesses = tr.needsProcesses;
    t.needsLocks = tr.needsLocks;
    fillLive(t);
    sqlite3_stmt *st = s_.prepare(sql);
    bindParams(st, t.params);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
      auto er = mapError(sqlite3_errmsg(s_.db()), rc, nullptr, CmdOther);
      sqlite3_reset(st);
      throw er;
    }
    bool r = sqlite3_column_int(st, 0) != 0;
    sqlite3_reset(st);
    return r;
  }

  // ---- EXEC
  void runExec(ExecStmt &e) {
    if (!e.dynamic.empty()) {
      Value v = scalar(*e.dynamic[0], resolveType("nvarchar", 4000, -1, -1));
      std::string text = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
      // the dynamic batch has its own variables
      auto saved = std::move(s_.vars);
      s_.vars.clear();
      Batch b;
      try {
        ParseOptions po;
        po.quotedIdentifier = s_.quotedIdentifier;
        b = parseBatch(text, po);
      } catch (const SyntaxError &se) {
        s_.vars = std::move(saved);
        throw SqlError(se.number, se.what(), 15);
      }
      auto savedDeclared = std::move(declaredBy_);
      declaredBy_.clear();
      try {
        for (auto &st : b.statements) runStatement(*st);
      } catch (...) {
        s_.vars = std::move(saved);
        declaredBy_ = std::move(savedDeclared);
        throw;
      }
      s_.vars = std::move(saved);
      declaredBy_ = std::move(savedDeclared);
      return;
    }
    std::string name = e.procedure.name.empty() ? e.procVariable : e.procedure.name;
    std::string qualified = e.procedure.name.empty() ? name : e.procedure.text();
    if (!e.procVariable.empty()) {
      Value v = s_.vars.count(lowerAscii(e.procVariable)) ? s_.vars[lowerAscii(e.procVariable)].value : Value(Null{});
      if (auto t = std::get_if<std::string>(&v)) qualified = name = *t;
    }
    struct Back {
      SessionImpl &s;
      int db = 0;
      ~Back() {
        if (db) s.currentDbId = db;
      }
    } back{s_};
    back.db = enterProcedureDatabase(e, qualified);
    if (runNativeOrUserProcedure(e, qualified)) return;
    ProcHandler xp = findServerProcedure(qualified);
    if (!xp) throw SqlError(2812, "Could not find stored procedure '" + name + "'.");
    runServerProcedure(xp, e);
  }

  // The caller's identity and server roles, for procedures written natively.
  void fillContext(SessionProcContext &ctx) {
    ctx.login = s_.login;
    ctx.sysadmin = s_.sysadmin;
    int64_t xs = s_.sysadmin ? roles::kSysadmin : s_.queryInt("SELECT xstatus FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = " +
                                                    quoteLit(s_.login) + " COLLATE TSQL", 0);
    for (auto &r : roles::serverRoles())
      if ((xs & r.bit) || (xs & roles::kSysadmin)) ctx.serverRoles.push_back(r.name);
    ctx.cancelCheck = [this] { return s_.cancelled_.load(); };
  }

  void runServerProcedure(ProcHandler xp, ExecStmt &e) {
    SessionProcContext ctx(s_);
    fillContext(ctx);
    CatalogConfigStore store(s_);
    ctx.config = &store;
    std::vector<ProcArg> args;
    for (auto &a : e.args) {
      ProcArg p;
      p.name = a.name;
      p.output = a.output;
      if (!a.value) p.isDefault = true;
      else p.value = scalar(*a.value, std::nullopt);
      args.push_back(std::move(p));
    }
    flushPending();
    WatchSink watch(sink_);
    int status = xp(ctx, args, watch);
    for (auto &[i, v] : ctx.outputs) {
      if (i >= e.args.size() || !e.args[i].value || e.args[i].value->kind != ExprKind::Variable) continue;
      auto it = s_.vars.find(lowerAscii(e.args[i].value->text));
      if (it == s_.vars.end()) continue;
      it->second.value = v;
      if (auto dt = std::get_if<DateTimeValue>(&v))
        it->second.value = formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0));
      coerceVar(it->second);
    }
    if (!e.statusVar.empty()) {
      auto it = s_.vars.find(lowerAscii(e.statusVar));
      if (it == s_.vars.end()) throw SqlError(137, "Must declare the variable '" + e.statusVar + "'.", 15, true);
      it->second.value = int64_t(status);
    }
    sink_.returnStatus(status);
    s_.lastError = watch.lastError;
    DoneInfo d;
    d.kind = DoneKind::DoneProc;
    d.error = watch.lastError != 0;
    pushDone(d);
  }

  // ---- DBCC, KILL, CHECKPOINT, BACKUP LOG
  void runDbcc(DbccStmt &d) {
    ProcHandler h = findDbccCommand(d.command);
    if (!h) throw SqlError(2526, "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and options.");
    SessionProcContext ctx(s_);
    fillContext(ctx);
    std::vector<ProcArg> args;
    for (auto &a : d.args) {
      ProcArg p;
      if (a->kind == ExprKind::Column && a->parts.size() == 1) p.value = a->parts[0];
      else p.value = scalar(*a, std::nullopt);
      args.push_back(std::move(p));
    }
    for (auto &o : d.options) {
      ProcArg p;
      p.name = "WITH";
      p.value = o;
      args.push_back(std::move(p));
    }
    flushPending();
    WatchSink watch(sink_);
    h(ctx, args, watch);
    s_.lastError = watch.lastError;
    DoneInfo done;
    done.error = watch.lastError != 0;
    pushDone(done);
  }

  void runKill(KillStmt &k) {
    Value v = scalar(*k.spid, std::nullopt);
    const int64_t *n = std::get_if<int64_t>(&v);
    if (!n) throw SqlError(6112, "Process ID must be a number between 1 and 32767.");
    SessionProcContext ctx(s_);
    fillContext(ctx);
    flushPending();
    WatchSink watch(sink_);
    killProcess(ctx, *n, watch);
    s_.lastError = watch.lastError;
    DoneInfo done;
    done.error = watch.lastError != 0;
    pushDone(done);
  }

  // Writes a database's committed changes into its file.
  void runCheckpoint(const std::string &dbName) {
    auto db = s_.engine().database(dbName);
    if (!db || s_.tranCount > 0) return;
    sqlite3_exec(s_.db(), ("PRAGMA " + s_.schemaOf(db->dbid) + ".wal_checkpoint(PASSIVE)").c_str(), nullptr, nullptr, nullptr);
  }

  void runBackup(BackupStmt &b) {
    std::string name = b.database;
    if (!name.empty() && name[0] == '@') {
      auto it = s_.vars.find(lowerAscii(name));
      if (it == s_.vars.end()) throw SqlError(137, "Must declare the variable '" + name + "'.", 15, true);
      auto t = std::get_if<std::string>(&it->second.value);
      if (!t) throw SqlError(3013, "BACKUP needs a database name.");
      name = *t;
    }
    auto db = s_.engine().database(name);
    if (!db)
      throw SqlError(911, "Could not locate entry in sysdatabases for database '" + name +
                              "'. No entry found with that name. Make sure that the name is entered correctly.");
    bool truncate = false;
    for (auto &o : b.options)
      if (o == "TRUNCATE_ONLY" || o == "NO_LOG") truncate = true;
    if (!b.log || !truncate || !b.devices.empty()) {
      message(3013, 16, std::string(b.log ? "BACKUP LOG" : "BACKUP DATABASE") + " is terminating abnormally.");
      throw SqlError(3013, "Backups to devices and files are not available on this server; only BACKUP LOG ... WITH TRUNCATE_ONLY is.");
    }
    if (!s_.sysadmin) {
      const std::string schema = s_.schemaOf(db->dbid);
      const std::string user = quoteLit(s_.userName());
      auto ok = s_.queryText("SELECT 1 FROM " + schema + ".sysmembers m JOIN " + schema + ".sysusers r ON r.uid = m.groupuid JOIN " +
                             schema + ".sysusers u ON u.uid = m.memberuid WHERE u.name = " + user +
                             " COLLATE TSQL AND r.name IN ('db_owner', 'db_backupoperator')");
      auto owner = s_.queryText("SELECT 1 FROM " + schema + ".sysusers WHERE uid = 1 AND name = " + user + " COLLATE TSQL");
      if (!ok && !owner && !statementPermitted(db->dbid, kActBackupLog)) throw SqlError(262, "BACKUP LOG permission denied in database '" + db->name + "'.", 14);
    }
    // the log lives in the file's write-ahead log: truncating it is a checkpoint
    runCheckpoint(db->name);
    pushDone({});
  }

#include "ProcedureExec.inc"
#include "PermissionExec.inc"
#include "CursorExec.inc"
#include "EnforceExec.inc"

  // ---- USE / SET
  void runUse(UseStmt &u) {
    auto db = s_.engine().database(u.database);
    if (!db)
      throw SqlError(911, "Could not locate entry in sysdatabases for database '" + u.database +
                              "'. No entry found with that name. Make sure that the name is entered correctly.");
    if (!s_.sysadmin) {
      std::string schema = s_.schemaOf(db->dbid);
      auto ok = s_.queryText("SELECT 1 FROM " + schema + ".sysusers WHERE hasdbaccess = 1 AND (sid = (SELECT sid FROM " +
                             s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s_.login) +
                             " COLLATE TSQL) OR name = 'guest')");
      if (!ok)
        throw SqlError(916, "Server user '" + s_.login + "' is not a valid user in database '" + db->name + "'.", 14);
    }
    if (auto no = databaseUseRefusal(s_, db->dbid)) throw *no;
    std::string old = s_.currentDbName();
    s_.useDatabase(*db);
    flushPending();
    sink_.envChange(EnvKind::Database, db->name, old);
    info(5701, "Changed database context to '" + db->name + "'.");
    pushDone({});
  }

  void runSet(SetOptionStmt &st) {
    static const char *known[] = {
        "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ANSI_NULL_DFLT_OFF", "ANSI_DEFAULTS",
        "ARITHABORT", "ARITHIGNORE", "CONCAT_NULL_YIELDS_NULL", "CURSOR_CLOSE_ON_COMMIT", "FMTONLY", "FORCEPLAN",
        "IMPLICIT_TRANSACTIONS", "NOCOUNT", "NOEXEC", "NUMERIC_ROUNDABORT", "PARSEONLY", "QUOTED_IDENTIFIER",
        "REMOTE_PROC_TRANSACTIONS", "SHOWPLAN_ALL", "SHOWPLAN_TEXT", "STATISTICS", "XACT_ABORT", "TEXTSIZE", "ROWCOUNT",
        "DATEFORMAT", "DATEFIRST", "LANGUAGE", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY", "QUERY_GOVERNOR_COST_LIMIT",
        "OFFSETS", "NO_BROWSETABLE", "IDENTITY_INSERT", "TRANSACTION ISOLATION LEVEL", "CONTEXT_INFO", "DISABLE_DEF_CNST_CHK",
        "FIPS_FLAGGER", "STATISTICS IO", "STATISTICS TIME", "STATISTICS PROFILE"};
    for (auto &o : st.options) {
      bool ok = false;
      for (auto k : known)
        if (o == k) ok = true;
      if (!ok) throw SqlError(195, "'" + o + "' is not a recognized SET option.", 15);
    }
    const std::string &v = st.value;
    const std::string &o = st.options[0];
    if (o == "IDENTITY_INSERT") {
      Translator tr(s_);
      ResolvedTable r;
      auto m = targetMeta(tr, st.table, r);
      if (m->identityIndex() < 0)
        throw SqlError(8106, "Table '" + m->name + "' does not have the identity property. Cannot perform SET operation.");
      std::string key = r.schema + "." + quoteId(m->name);
      if (v == "ON") {
        if (!s_.identityInsertKey.empty() && !iequals(s_.identityInsertKey, key))
          throw SqlError(8107, "IDENTITY_INSERT is already ON for table '" + s_.identityInsertKey + "'. Cannot perform SET operation for table '" + m->name + "'.");
        s_.identityInsertKey = key;
      } else if (iequals(s_.identityInsertKey, key)) {
        s_.identityInsertKey.clear();
        s_.engine().forgetIdentity(identityKey(*m));
      }
    } else if (o == "TEXTSIZE") {
      int64_t n = std::atoll(v.c_str());
      s_.textSize = n <= 0 ? 4096 : n;
    } else if (o == "ROWCOUNT") {
      s_.rowCountLimit = std::atoll(v.c_str());
    } else if (o == "DATEFORMAT") {
      std::string f = lowerAscii(v);
      if (f != "mdy" && f != "dmy" && f != "ymd" && f != "ydm" && f != "myd" && f != "dym")
        throw SqlError(2741, "SET DATEFORMAT date order '" + v + "' is invalid.");
      s_.dateFormat = f;
    } else if (o == "DATEFIRST") {
      int n = std::atoi(v.c_str());
      if (n < 1 || n > 7) throw SqlError(2742, "SET DATEFIRST " + v + " is out of range.");
      s_.dateFirst = n;
    } else if (o == "LANGUAGE") {
      if (!iequals(v, "us_english") && !iequals(v, "english") && !iequals(v, "italiano") && !iequals(v, "italian"))
        throw SqlError(2732, "Error number 2732 is invalid: language '" + v + "' is not supported.");
      s_.language = iequals(v, "italiano") || iequals(v, "italian") ? "Italiano" : "us_english";
      info(5703, "Changed language setting to " + s_.language + ".");
    } else if (o == "TRANSACTION ISOLATION LEVEL") {
      s_.isolation = v;
    } else {
      if (v != "ON" && v != "OFF" && o != "LOCK_TIMEOUT" && o != "DEADLOCK_PRIORITY" &&
          o != "QUERY_GOVERNOR_COST_LIMIT" && o != "STATISTICS" && o != "OFFSETS" && o != "CONTEXT_INFO" &&
          !(o == "FIPS_FLAGGER" && (iequals(v, "ENTRY") || iequals(v, "INTERMEDIATE") || iequals(v, "FULL"))))
        throw SqlError(102, "Incorrect syntax near '" + v + "'.", 15);
      std::vector<std::string> opts = st.options;
      for (auto &opt : st.options)
        if (opt == "ANSI_DEFAULTS")
          for (const char *x : {"ANSI_NULLS", "ANSI_NULL_DFLT_ON", "ANSI_PADDING", "ANSI_WARNINGS", "CURSOR_CLOSE_ON_COMMIT",
                                "IMPLICIT_TRANSACTIONS", "QUOTED_IDENTIFIER"})
            opts.push_back(x);
      for (auto &opt : opts) {
        if (opt == "NOCOUNT") s_.nocount = v == "ON";
        else if (opt == "QUOTED_IDENTIFIER") s_.quotedIdentifier = v == "ON";
        else if (opt == "ANSI_NULLS") s_.ansiNulls = v == "ON";
        else if (opt == "PARSEONLY") parseOnly_ = v == "ON";
        else if (opt == "XACT_ABORT") s_.xactAbort = v == "ON";
        s_.otherOptions[opt] = v;
      }
    }
    pushDone({});
  }

  // ---- DDL helpers
  void ensureTempCatalog() {
    if (s_.tempCatalog) return;
    createCatalogTables(s_.db(), "temp", false);
    s_.tempCatalog = true;
  }

  void checkNewObjectName(const std::string &schema, const std::string &name) {
    if (name.size() > 128)
      throw SqlError(103, "The identifier that starts with '" + name.substr(0, 128) + "' is too long. Maximum length is 128.", 15);
    auto n = s_.queryText("SELECT 1 FROM " + schema + ".sysobjects WHERE name = " + quoteLit(name) + " COLLATE TSQL");
    if (n) throw SqlError(2714, "There is already an object named '" + name + "' in the database.");
  }

  std::string constraintName(const char *prefix, const std::string &table, const std::string &col, int id) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(id));
    std::string r = std::string(prefix) + "__" + table.substr(0, 16) + "__";
    if (!col.empty()) r += col.substr(0, 16) + "__";
    return r + hex;
  }

  // The SET options a new or altered module keeps in sysobjects.status.
  int moduleOptionBits() const {
    return int((s_.ansiNulls ? objstatus::kAnsiNulls : 0) | (s_.quotedIdentifier ? objstatus::kQuotedIdent : 0));
  }
  void restateModuleOptions(const std::string &schema, int id) {
    raw("UPDATE " + schema + ".sysobjects SET status = (status & ~" + std::to_string(objstatus::kAnsiNulls | objstatus::kQuotedIdent) +
        ") | " + std::to_string(moduleOptionBits()) + " WHERE id = " + std::to_string(id));
  }

  void insertObject(const std::string &schema, const std::string &name, int id, const char *xtype, int parent, int status = 0) {
    const std::string now = nowIsoText();
    std::string x = xtype;
    if (x.size() < 2) x += ' ';
    // constraints, column defaults and triggers belong to their table's owner
    const std::string owner = parent != 0 ? "ifnull((SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(parent) + "), 1)"
                                          : std::to_string(takeCreateOwner(schema));
    raw("INSERT INTO " + schema + ".sysobjects (name, id, xtype, uid, info, status, base_schema_ver, replinfo, parent_obj, "
        "crdate, ftcatid, schema_ver, stats_schema_ver, type, userstat, sysstat, indexdel, refdate, version, deltrig, "
        "instrig, updtrig, seltrig, category, cache) VALUES (" +
        quoteLit(name) + ", " + std::to_string(id) + ", " + quoteLit(x) + ", " + owner + ", 0, " + std::to_string(status) +
        ", 0, 0, " + std::to_string(parent) + ", " + quoteLit(now) + ", 0, 0, 0, " + quoteLit(x) + ", 0, " +
        (x == "U " ? "67" : "0") + ", 0, " + quoteLit(now) + ", 0, 0, 0, 0, 0, 0, 0)");
  }

  // Object text in rows of 4000 characters, in colid order.
  void insertComment(const std::string &schema, int id, int number, const std::string &text) {
    int colid = 1;
    for (const auto &piece : conv::splitUtf8(text, 4000))
      raw("INSERT INTO " + schema + ".syscomments (id, number, colid, status, texttype, language, encrypted, compressed, text) VALUES (" +
          std::to_string(id) + ", " + std::to_string(number) + ", " + std::to_string(colid++) + ", 0, 2, 0, 0, 0, " +
          quoteLit(piece) + ")");
  }

  // Adds one PK/UQ constraint or index to the catalog; returns indid.
  int addIndexRows(const std::string &schema, int tableId, const std::string &name, int status, int fill,
                   const std::vector<int> &colids, bool clustered) {
    int indid;
    if (clustered) {
      raw("DELETE FROM " + schema + ".sysindexes WHERE id = " + std::to_string(tableId) + " AND indid = 0");
      indid = 1;
    } else {
      indid = int(std::max<int64_t>(2, s_.queryInt("SELECT max(indid) FROM " + schema + ".sysindexes WHERE id = " +
                                                       std::to_string(tableId) + " AND indid < 255", 1) + 1));
    }
    raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
        "rowmodctr, xmaxlen, maxirow, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
        std::to_string(tableId) + ", " + std::to_string(status) + ", " + std::to_string(indid) + ", 0, " +
        std::to_string(colids.size()) + ", 1, 0, 0, 0, (SELECT ifnull(max(rows), 0) FROM " + schema +
        ".sysindexes WHERE id = " + std::to_string(tableId) + " AND indid < 2), 0, 0, 0, " + std::to_string(fill) +
        ", 0, 0, 0, 0, " + quoteLit(name) + ", 8000, (SELECT ifnull(max(rows), 0) FROM " + schema +
        ".sysindexes WHERE id = " + std::to_string(tableId) + " AND indid < 2))");
    for (size_t k = 0; k < colids.size(); ++k)
      raw("INSERT INTO " + schema + ".sysindexkeys (id, indid, colid, keyno) VALUES (" + std::to_string(tableId) + ", " +
          std::to_string(indid) + ", " + std::to_string(colids[k]) + ", " + std::to_string(k + 1) + ")");
    return indid;
  }

  int colidOf(const std::vector<ColumnDef> &cols, const std::string &name, const std::string &table) {
    for (size_t i = 0; i < cols.size(); ++i)
      if (iequals(cols[i].name, name)) return int(i + 1);
    throw SqlError(1911, "Column name '" + name + "' does not exist in the target table.");
    (void)table;
  }

  struct PendingConstraint {
    const Constraint *c;
    int colid; // column constraints: the column
  };

  void addConstraint(const std::string &schema, int tableId, const std::string &table, const Constraint &c,
                     const std::vector<std::string> &colNames, std::function<int(const std::string &)> colid,
                     int columnLevelColid, bool &haveClustered, const std::string &dbName, int dbid) {
    int id = allocObjectId(s_, schema);
    std::string firstCol = columnLevelColid > 0 ? colNames[size_t(columnLevelColid - 1)]
                                                : (c.columns.empty() ? std::string() : c.columns[0]);
    switch (c.type) {
    case ConstraintType::PrimaryKey:
    case ConstraintType::Unique: {
      bool pk = c.type == ConstraintType::PrimaryKey;
      std::string name = c.name.empty() ? constraintName(pk ? "PK" : "UQ", table, "", id) : c.name;
      checkNewObjectName(schema, name);
      if (pk && s_.queryText("SELECT 1 FROM " + schema + ".sysindexes WHERE id = " + std::to_string(tableId) +
                             " AND (status & 2048) <> 0"))
        throw SqlError(1779, "Table '" + table + "' already has a primary key defined on it.");
      insertObject(schema, name, id, pk ? "PK" : "UQ", tableId);
      std::vector<int> cids;
      if (columnLevelColid > 0 && c.columns.empty()) cids.push_back(columnLevelColid);
      for (auto &n : c.columns) cids.push_back(colid(n));
      bool clustered = c.clustered || (pk && !c.nonclustered && !haveClustered);
      if (clustered && haveClustered)
        throw SqlError(1902, "Cannot create more than one clustered index on table '" + table + "'. Drop the existing clustered index before creating another.");
      if (clustered) haveClustered = true;
      int status = 2 | (pk ? 2048 : 4096) | (clustered ? 16 : 0);
      addIndexRows(schema, tableId, name, status, c.fillFactor, cids, clustered);
      for (int cid : cids)
        if (pk) raw("UPDATE " + schema + ".syscolumns SET isnullable = 0, status = status & ~8 WHERE id = " + std::to_string(tableId) + " AND colid = " + std::to_string(cid));
      raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
          std::to_string(id) + ", " + std::to_string(tableId) + ", 0, 0, " + std::to_string((pk ? 1 : 2) | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
      break;
    }
    case ConstraintType::ForeignKey: {
      std::vector<int> fcols;
      if (columnLevelColid > 0 && c.columns.empty()) fcols.push_back(columnLevelColid);
      for (auto &n : c.columns) fcols.push_back(colid(n));
      std::string name = c.name.empty() ? constraintName("FK", table, firstCol, id) : c.name;
      checkNewObjectName(schema, name);
      if (!c.refTable.database.empty()) {
        auto rdb = s_.engine().database(c.refTable.database);
        if (!rdb || rdb->dbid != dbid)
          throw SqlError(1763, "Cross-database foreign key references are not supported. Foreign key '" + c.refTable.text() + "'.");
      }
      if (c.refTable.name[0] == '#' || table[0] == '#') {
        message(1750, 0, "Skipping FOREIGN KEY constraint '" + name + "' definition for temporary table.");
        return;
      }
      int rid = iequals(c.refTable.name, table) ? tableId
                                                : int(s_.queryInt("SELECT id FROM " + schema + ".sysobjects WHERE name = " +
                                                                      quoteLit(c.refTable.name) + " COLLATE TSQL AND xtype = 'U '", 0));
      if (!rid) throw SqlError(1767, "Foreign key '" + name + "' references invalid table '" + c.refTable.name + "'.");
      std::vector<int> rcols;
      int rindid = 0;
      if (c.refColumns.empty()) {
        auto pk = s_.queryText("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + std::to_string(rid) + " AND (status & 2048) <> 0");
        if (!pk) throw SqlError(1776, "There are no primary or candidate keys in the referenced table '" + c.refTable.name + "' that match the referencing column list in the foreign key '" + name + "'.");
        rindid = std::atoi(pk->c_str());
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(rid) +
                                     " AND indid = " + *pk + " ORDER BY keyno").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) rcols.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
      } else {
        for (auto &n : c.refColumns) {
          auto cid = s_.queryText("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + std::to_string(rid) +
                                  " AND name = " + quoteLit(n) + " COLLATE TSQL");
          if (!cid) throw SqlError(1770, "Foreign key '" + name + "' references invalid column '" + n + "' in referenced table '" + c.refTable.name + "'.");
          rcols.push_back(std::atoi(cid->c_str()));
        }
        // the referenced columns must be a key
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(s_.db(), ("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + std::to_string(rid) +
                                     " AND (status & 2) <> 0 AND indid BETWEEN 1 AND 254").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW && !rindid) {
          int ind = sqlite3_column_int(st, 0);
          std::vector<int> keys;
          sqlite3_stmt *k = nullptr;
          sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(rid) +
                                       " AND indid = " + std::to_string(ind) + " ORDER BY colid").c_str(), -1, &k, nullptr);
          while (sqlite3_step(k) == SQLITE_ROW) keys.push_back(sqlite3_column_int(k, 0));
          sqlite3_finalize(k);
          auto sorted = rcols;
          std::sort(sorted.begin(), sorted.end());
          if (keys == sorted) rindid = ind;
        }
        sqlite3_finalize(st);
        if (!rindid)
          throw SqlError(1776, "There are no primary or candidate keys in the referenced table '" + c.refTable.name +
                                   "' that match the referencing column list in the foreign key '" + name + "'.");
      }
      if (rcols.size() != fcols.size())
        throw SqlError(8139, "Number of referencing columns in foreign key differs from number of referenced columns, table '" + table + "'.");
      insertObject(schema, name, id, "F", tableId, c.notForReplication ? int(objstatus::kNotForRepl) : 0);
      std::string fk = "INSERT INTO " + schema + ".sysreferences (constid, fkeyid, rkeyid, rkeyindid, keycnt, fkeydbid, rkeydbid";
      std::string vals = std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(rid) + ", " +
                         std::to_string(rindid) + ", " + std::to_string(fcols.size()) + ", " + std::to_string(dbid) + ", " + std::to_string(dbid);
      for (int k = 0; k < 16; ++k) {
        fk += ", fkey" + std::to_string(k + 1) + ", rkey" + std::to_string(k + 1);
        vals += ", " + std::to_string(size_t(k) < fcols.size() ? fcols[size_t(k)] : 0) + ", " +
                std::to_string(size_t(k) < rcols.size() ? rcols[size_t(k)] : 0);
      }
      raw(fk + ") VALUES (" + vals + ")");
      for (size_t k = 0; k < fcols.size(); ++k)
        raw("INSERT INTO " + schema + ".sysforeignkeys (constid, fkeyid, rkeyid, fkey, rkey, keyno) VALUES (" +
            std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(rid) + ", " +
            std::to_string(fcols[k]) + ", " + std::to_string(rcols[k]) + ", " + std::to_string(k + 1) + ")");
      raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
          std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(columnLevelColid) + ", 0, " +
          std::to_string(3 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
      (void)dbName;
      break;
    }
    case ConstraintType::Check: {
      std::string name = c.name.empty() ? constraintName("CK", table, firstCol, id) : c.name;
      checkNewObjectName(schema, name);
      insertObject(schema, name, id, "C", tableId,
                   int((c.notForReplication ? objstatus::kNotForRepl : 0) | (s_.quotedIdentifier ? objstatus::kQuotedIdent : 0)));
      insertComment(schema, id, 0, c.exprText);
      raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
          std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(columnLevelColid) + ", 0, " +
          std::to_string(4 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
      break;
    }
    case ConstraintType::Default: {
      int cid = columnLevelColid > 0 ? columnLevelColid : (c.columns.empty() ? 0 : colid(c.columns[0]));
      if (!cid) throw SqlError(102, "Incorrect syntax near 'DEFAULT'.", 15);
      std::string col = colNames[size_t(cid - 1)];
      if (s_.queryInt("SELECT cdefault FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) +
                      " AND colid = " + std::to_string(cid), 0) != 0)
        throw SqlError(1781, "Column already has a DEFAULT bound to it.");
      std::string name = c.name.empty() ? constraintName("DF", table, col, id) : c.name;
      checkNewObjectName(schema, name);
      insertObject(schema, name, id, "D", tableId, s_.quotedIdentifier ? int(objstatus::kQuotedIdent) : 0);
      insertComment(schema, id, 0, c.exprText);
      raw("UPDATE " + schema + ".syscolumns SET cdefault = " + std::to_string(id) + " WHERE id = " + std::to_string(tableId) +
          " AND colid = " + std::to_string(cid));
      raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
          std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(cid) + ", 0, " +
          std::to_string(5 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
      break;
    }
    default:
      break;
    }
  }

  void addColumnRow(const std::string &schema, int tableId, const ColumnDef &c, int colid, bool &hasText) {
    TypeDesc t;
    std::optional<UserType> ut;
    if (c.hasType) {
      auto rt = resolveType(c.type.name, c.type.length, c.type.precision, c.type.scale);
      if (!rt && c.type.length < 0 && c.type.precision < 0) {
        ut = userType(schema, c.type.name);
        if (ut) rt = ut->type;
      }
      if (!rt) {
        if ((c.type.name == "varchar" || c.type.name == "char") && c.type.length > 8000)
          throw SqlError(131, "The size (" + std::to_string(c.type.length) + ") given to the column '" + c.name +
                                  "' exceeds the maximum. The largest size allowed is 8000.");
        throw SqlError(2715, "Column or parameter #" + std::to_string(colid) + ": Cannot find data type " + c.type.name + ".");
      }
      t = *rt;
    } else {
      t = *resolveType("int", -1, -1, -1);
    }
    if (c.identity && !(t.type == SqlType::Int || t.type == SqlType::SmallInt || t.type == SqlType::TinyInt ||
                        ((t.type == SqlType::Decimal || t.type == SqlType::Numeric) && t.scale == 0)))
      throw SqlError(2749, "Identity column '" + c.name + "' must be of data type int, smallint, tinyint, decimal or numeric with a scale of 0, and constrained to be nonnullable.");
    if (t.type == SqlType::Text || t.type == SqlType::NText || t.type == SqlType::Image) hasText = true;
    bool nullable;
    if (c.nullable >= 0) nullable = c.nullable == 1;
    else if (ut) nullable = ut->allowNulls;
    else if (c.identity || t.type == SqlType::Timestamp || t.type == SqlType::Bit) nullable = t.type == SqlType::Timestamp ? false : false;
    else {
      auto it = s_.otherOptions.find("ANSI_NULL_DFLT_ON");
      nullable = it != s_.otherOptions.end() && it->second == "ON";
    }
    if (c.identity && nullable) nullable = false;
    if (!c.hasType) nullable = true;
    int status = (nullable ? 8 : 0) | (c.identity ? 128 : 0);
    const int64_t cstat = (c.identity ? 1 : 0) | (c.identity && c.notForReplication ? colstat::kIdNotForRepl : 0) |
                          (c.rowGuidCol ? colstat::kRowGuidCol : 0);
    if (c.rowGuidCol && s_.queryText("SELECT 1 FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) +
                                     " AND (colstat & " + std::to_string(colstat::kRowGuidCol) + ") <> 0"))
      throw SqlError(8196, "Column '" + c.name + "' cannot be marked ROWGUIDCOL: the table already has a ROWGUIDCOL column.");
    std::string autoval = c.identity ? quoteLit(std::to_string(c.seed) + "," + std::to_string(c.increment)) : "NULL";
    raw("INSERT INTO " + schema + ".syscolumns (name, id, xtype, typestat, xusertype, length, xprec, xscale, colid, xoffset, "
        "bitpos, reserved, colstat, cdefault, domain, number, colorder, autoval, offset, status, type, usertype, prec, "
        "scale, iscomputed, isoutparam, isnullable) VALUES (" +
        quoteLit(c.name) + ", " + std::to_string(tableId) + ", " + std::to_string(t.xtype) + ", 0, " +
        std::to_string(t.xusertype) + ", " + std::to_string(t.length) + ", " + std::to_string(t.precision) + ", " +
        std::to_string(t.scale) + ", " + std::to_string(colid) + ", 0, 0, 0, " + std::to_string(cstat) + ", 0, 0, 0, " +
        std::to_string(colid) + ", " + autoval + ", 0, " + std::to_string(status) + ", " + std::to_string(t.xtype) + ", " +
        std::to_string(t.usertype) + ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ", " +
        (c.hasType ? "0" : "1") + ", 0, " + (nullable ? "1" : "0") + ")");
    if (!c.hasType) insertComment(schema, tableId, colid, c.computedText);
    if (ut)
      raw("UPDATE " + schema + ".syscolumns SET xusertype = " + std::to_string(ut->xusertype) + ", usertype = " +
          std::to_string(ut->usertype) + ", cdefault = " + std::to_string(ut->tdefault) + ", domain = " + std::to_string(ut->domain) +
          " WHERE id = " + std::to_string(tableId) + " AND colid = " + std::to_string(colid));
  }

  // Builds (or rebuilds) the SQLite table from the catalog.
  void materialize(const std::string &schema, const std::string &dbName, const std::string &table, bool rebuild) {
    Translator tr(s_);
    auto m = loadTableMeta(s_, schema, dbName, table);
    if (!m) throw SqlError(208, "Invalid object name '" + table + "'.");
    leaveOutDisabledConstraints(*m, schema);
    if (rebuild) m->foreignKeys.clear(); // put back by finishRebuild, without copying rows under them
    std::vector<std::string> checks, computed, fks;
    Scope own; // the table's columns typed, so that exact values compare exactly
    own.tables.emplace_back(m->name, m.get());
    for (auto &k : m->checks) {
      auto e = parseExpression(k.text);
      checks.push_back(tr.expr(*e, &own));
    }
    for (auto &c : m->columns) {
      if (c.computedText.empty()) {
        computed.emplace_back();
        continue;
      }
      auto e = parseExpression(c.computedText);
      computed.push_back(tr.expr(*e, &own));
    }
    for (auto &f : m->foreignKeys) {
      std::string fk = "FOREIGN KEY (";
      for (size_t i = 0; i < f.fcols.size(); ++i)
        for (auto &c : m->columns)
          if (c.colid == f.fcols[i]) fk += (i ? ", " : "") + quoteId(c.name);
      auto rname = s_.queryText("SELECT name FROM " + schema + ".sysobjects WHERE id = " + std::to_string(f.rkeyid));
      fk += ") REFERENCES " + quoteId(rname ? *rname : "?") + " (";
      for (size_t i = 0; i < f.rcols.size(); ++i) {
        auto cn = s_.queryText("SELECT name FROM " + schema + ".syscolumns WHERE id = " + std::to_string(f.rkeyid) +
                               " AND colid = " + std::to_string(f.rcols[i]));
        fk += (i ? ", " : "") + quoteId(cn ? *cn : "?");
      }
      fks.push_back(fk + ")");
    }
    if (captureDdl_) {
      *captureDdl_ = tableDdl(*m, checks, computed, fks, m->name);
      return;
    }
    if (!rebuild) {
      raw(tableDdl(*m, checks, computed, fks, m->name));
    } else {
      const std::string tmp = m->name + "$rebuild";
      raw(tableDdl(*m, checks, computed, fks, tmp));
      // copy the columns both versions have
      sqlite3_stmt *st = nullptr;
      std::vector<std::string> old;
      sqlite3_prepare_v2(s_.db(), ("PRAGMA " + schema + ".table_info(" + quoteId(m->name) + ")").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) old.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
      sqlite3_finalize(st);
      std::string common, values;
      for (auto &c : m->columns) {
        if (!c.computedText.empty()) continue;
        bool had = false;
        for (auto &o : old)
          if (iequals(o, c.name)) had = true;
        std::string v;
        if (had) v = quoteId(c.name);
        else if (!c.defaultText.empty()) v = "tsql_assign(" + tr.expr(*parseExpression(c.defaultText), nullptr) + ", " + typeDeclLiteral(c.type) + ")";
        else continue;
        common += (common.empty() ? "" : ", ") + quoteId(c.name);
        values += (values.empty() ? "" : ", ") + v;
      }
      if (!common.empty()) {
        // rows already there are not checked again; new constraints are, in finishRebuild
        raw("PRAGMA ignore_check_constraints = ON");
        try {
          raw("INSERT INTO " + schema + "." + quoteId(tmp) + " (" + common + ") SELECT " + values + " FROM " + schema + "." + quoteId(m->name));
        } catch (...) {
          sqlite3_exec(s_.db(), "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
          throw;
        }
        raw("PRAGMA ignore_check_constraints = OFF");
      }
      raw("PRAGMA defer_foreign_keys = ON");
      raw("DROP TABLE " + schema + "." + quoteId(m->name));
      raw("ALTER TABLE " + schema + "." + quoteId(tmp) + " RENAME TO " + quoteId(m->name));
      finishRebuild(schema, dbName, m->name);
    }
    // plain indexes
    for (auto &k : m->keys) {
      if (k.constraint) continue;
      std::string cols;
      for (size_t i = 0; i < k.colids.size(); ++i)
        for (auto &c : m->columns)
          if (c.colid == k.colids[i]) cols += (i ? ", " : "") + quoteId(c.name);
      raw("CREATE " + std::string(k.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " + schema + "." +
          quoteId(m->name + "." + k.name) + " ON " + quoteId(m->name) + " (" + cols + ")");
    }
    ++gCatalogGeneration;
  }

  void createTable(CreateTableStmt &ct) {
    Translator tr(s_);
    ResolvedTable r = tr.resolve(ct.table);
    if (r.live) throw SqlError(2714, "There is already an object named '" + ct.table.name + "' in the database.");
    if (r.temp) ensureTempCatalog();
    const std::string &schema = r.schema;
    checkNewObjectName(schema, ct.table.name);
    ownerForCreate(schema, ct.table);
    if (ct.columns.empty()) throw SqlError(102, "Incorrect syntax near ')'.", 15);
    if (ct.columns.size() > 1024)
      throw SqlError(1702, "CREATE TABLE failed because column '" + ct.columns[1024].name + "' in table '" + ct.table.name + "' exceeds the maximum of 1024 columns.");
    for (size_t i = 0; i < ct.columns.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (iequals(ct.columns[i].name, ct.columns[j].name))
          throw SqlError(2705, "Column names in each table must be unique. Column name '" + ct.columns[i].name +
                                   "' in table '" + ct.table.name + "' is specified more than once.");
    int identities = 0;
    for (auto &c : ct.columns) identities += c.identity;
    if (identities > 1)
      throw SqlError(2744, "Multiple identity columns specified for table '" + ct.table.name + "'. Only one identity column per table is allowed.");
    if (!ct.fileGroup.empty() && !iequals(ct.fileGroup, "DEFAULT") &&
        !s_.queryText("SELECT 1 FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ct.fileGroup) + " COLLATE TSQL"))
      throw SqlError(1921, "Invalid filegroup '" + ct.fileGroup + "' specified.");
    int id = allocObjectId(s_, schema);
    // a table that once had this id (rolled back, dropped) leaves no identity behind
    s_.engine().forgetIdentity(schema == "temp" ? "tmp" + std::to_string(s_.spid()) + ":" + std::to_string(id)
                                                : r.dbName + ":" + std::to_string(id));
    insertObject(schema, ct.table.name, id, "U", 0, s_.ansiNulls ? int(objstatus::kAnsiNulls) : 0);
    bool hasText = false;
    std::vector<std::string> colNames;
    for (size_t i = 0; i < ct.columns.size(); ++i) {
      addColumnRow(schema, id, ct.columns[i], int(i + 1), hasText);
      colNames.push_back(ct.columns[i].name);
    }
    raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
        "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
        std::to_string(id) + ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit(ct.table.name) + ", 8000, 0)");
    if (hasText)
      raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
          "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
          std::to_string(id) + ", 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit("t" + ct.table.name) + ", 8000, 0)");
    auto colid = [&](const std::string &n) { return colidOf(ct.columns, n, ct.table.name); };
    bool haveClustered = false;
    // primary keys first so that clustering defaults follow SQL Server's order
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < ct.columns.size(); ++i)
        for (auto &k : ct.columns[i].constraints)
          if ((k.type == ConstraintType::PrimaryKey) == (pass == 0))
            addConstraint(schema, id, ct.table.name, k, colNames, colid, int(i + 1), haveClustered, r.dbName, r.dbid);
      for (auto &k : ct.constraints)
        if ((k.type == ConstraintType::PrimaryKey) == (pass == 0))
          addConstraint(schema, id, ct.table.name, k, colNames, colid, 0, haveClustered, r.dbName, r.dbid);
    }
    ++gCatalogGeneration;
    materialize(schema, r.dbName, ct.table.name, false);
    tableCreated(ct.table.name, schema, id);
  }

  void runCreateTable(CreateTableStmt &ct) {
    StmtTxn txn(*this);
    createTable(ct);
    txn.commit();
    pushDone({});
  }

  void runAlterTable(AlterTableStmt &at) {
    Translator tr(s_);
    ResolvedTable r;
    auto m = targetMeta(tr, at.table, r);
    const std::string &schema = r.schema;
    requireOwnerRights(schema, m->id, "table", m->name);
    StmtTxn txn(*this);
    std::vector<std::string> colNames;
    for (auto &c : m->columns) colNames.push_back(c.name);
    bool haveClustered = false;
    for (auto &k : m->keys) haveClustered |= k.clustered;
    auto colid = [&](const std::string &n) -> int {
      for (size_t i = 0; i < colNames.size(); ++i)
        if (iequals(colNames[i], n)) return int(i + 1);
      throw SqlError(1911, "Column name '" + n + "' does not exist in the target table.");
    };
    switch (at.action) {
    case AlterTableStmt::AddColumns: {
      int next = int(m->columns.size());
      bool hasText = false;
      for (auto &c : at.columns) {
        if (m->column(c.name))
          throw SqlError(2705, "Column names in each table must be unique. Column name '" + c.name + "' in table '" + m->name + "' is specified more than once.");
        if (c.nullable == 0 && !c.identity) {
          bool hasDefault = false;
          for (auto &k : c.constraints) hasDefault |= k.type == ConstraintType::Default;
          if (!hasDefault && s_.queryInt("SELECT count(*) FROM " + schema + "." + quoteId(m->name), 0) > 0)
            throw SqlError(4901, "ALTER TABLE only allows columns to be added which can contain nulls or have a DEFAULT definition specified. Column '" + c.name + "' cannot be added to table '" + m->name + "' because it does not allow nulls and does not specify a DEFAULT definition.");
        }
        ColumnDef copy;
        copy.name = c.name;
        copy.type = c.type;
        copy.hasType = c.hasType;
        copy.computedText = c.computedText;
        copy.identity = c.identity;
        copy.seed = c.seed;
        copy.increment = c.increment;
        copy.notForReplication = c.notForReplication;
        copy.rowGuidCol = c.rowGuidCol;
        copy.nullable = c.nullable < 0 ? 1 : c.nullable;
        ++next;
        addColumnRow(schema, m->id, copy, next, hasText);
        colNames.push_back(c.name);
        for (auto &k : c.constraints) addConstraint(schema, m->id, m->name, k, colNames, colid, next, haveClustered, r.dbName, r.dbid);
      }
      for (auto &k : at.constraints) addConstraint(schema, m->id, m->name, k, colNames, colid, 0, haveClustered, r.dbName, r.dbid);
      break;
    }
    case AlterTableStmt::DropConstraint:
      for (auto &n : at.names) {
        auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) +
                               " COLLATE TSQL AND parent_obj = " + std::to_string(m->id) + " AND xtype IN ('PK','UQ','F ','C ','D ')");
        if (!id) throw SqlError(3728, "'" + n + "' is not a constraint.");
        if (s_.queryText("SELECT 1 FROM " + schema + ".sysreferences r JOIN " + schema + ".sysindexes i ON i.id = r.rkeyid AND i.indid = r.rkeyindid WHERE r.rkeyid = " +
                         std::to_string(m->id) + " AND i.name = " + quoteLit(n) + " COLLATE TSQL AND r.fkeyid <> " + std::to_string(m->id)))
          throw SqlError(3725, "The constraint '" + n + "' is being referenced by table. Could not drop constraint.");
        dropConstraintRows(schema, m->id, *id, n);
      }
      break;
    case AlterTableStmt::DropColumns:
      for (auto &n : at.names) {
        auto c = m->column(n);
        if (!c) throw SqlError(4924, "ALTER TABLE DROP COLUMN failed because column '" + n + "' does not exist in table '" + m->name + "'.");
        if (s_.queryText("SELECT 1 FROM " + schema + ".sysconstraints WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid)) ||
            s_.queryText("SELECT 1 FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid)))
          throw SqlError(5074, "The object is dependent on column '" + n + "'. ALTER TABLE DROP COLUMN " + n + " failed because one or more objects access this column.");
        raw("DELETE FROM " + schema + ".syscolumns WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid));
        raw("DELETE FROM " + schema + ".syscomments WHERE id = " + std::to_string(m->id) + " AND number = " + std::to_string(c->colid));
      }
      renumberColumns(schema, m->id);
      break;
    case AlterTableStmt::CheckConstraint:
    case AlterTableStmt::NocheckConstraint: {
      // rows written while a constraint is off were never checked: it stays
      // untrusted until WITH CHECK CHECK CONSTRAINT has checked them
      const std::string change = at.action == AlterTableStmt::NocheckConstraint
                                     ? "status | " + std::to_string(objstatus::kDisabled | objstatus::kNotTrusted)
                                     : "status & ~" + std::to_string(objstatus::kDisabled);
      std::set<int> checked; // the constraints WITH CHECK validates
      for (auto &n : at.names) {
        if (iequals(n, "ALL")) {
          raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE parent_obj = " + std::to_string(m->id) +
              " AND xtype IN ('C ', 'F ')");
          for (auto &k : m->checks) checked.insert(k.id);
          for (auto &f : m->foreignKeys) checked.insert(f.id);
          continue;
        }
        auto cid = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) + " COLLATE TSQL AND parent_obj = " +
                                std::to_string(m->id));
        if (!cid) throw SqlError(4917, "Constraint '" + n + "' does not exist.");
        raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE name = " + quoteLit(n) + " COLLATE TSQL AND parent_obj = " +
            std::to_string(m->id));
        checked.insert(std::atoi(cid->c_str()));
      }
      ++gCatalogGeneration;
      if (at.action == AlterTableStmt::CheckConstraint && at.withCheck) {
        // every row is checked against the constraints turned on; then they are trusted again
        rememberConstraints(*m, true);
        for (int id : checked) oldConstraintIds_.erase(id);
        finishRebuild(schema, r.dbName, m->name);
        std::string ids;
        for (int id : checked) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        if (!ids.empty())
          raw("UPDATE " + schema + ".sysobjects SET status = status & ~" + std::to_string(objstatus::kNotTrusted) + " WHERE id IN (" +
              ids + ") AND xtype IN ('C ', 'F ')");
      } else {
        restateConstraints(schema, r.dbName, m->name);
      }
      txn.commit();
      pushDone({});
      return;
    }
    case AlterTableStmt::EnableTrigger:
    case AlterTableStmt::DisableTrigger: {
      const std::string change = at.action == AlterTableStmt::DisableTrigger ? "status | " + std::to_string(objstatus::kDisabled)
                                                                             : "status & ~" + std::to_string(objstatus::kDisabled);
      for (auto &n : at.names) {
        std::string which = "parent_obj = " + std::to_string(m->id) + " AND rtrim(xtype) = 'TR'";
        if (!iequals(n, "ALL")) {
          which += " AND name = " + quoteLit(n) + " COLLATE TSQL";
          if (!s_.queryText("SELECT 1 FROM " + schema + ".sysobjects WHERE " + which))
            throw SqlError(4920, "ALTER TABLE failed: table '" + m->name + "' has no trigger named '" + n + "'.");
        }
        raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE " + which);
      }
      ++gCatalogGeneration;
      txn.commit();
      pushDone({});
      return;
    }
    case AlterTableStmt::AlterColumn: {
      auto &c = at.columns[0];
      auto old = m->column(c.name);
      if (!old) throw SqlError(4924, "ALTER TABLE ALTER COLUMN failed because column '" + c.name + "' does not exist in table '" + m->name + "'.");
      auto t = resolveType(c.type.name, c.type.length, c.type.precision, c.type.scale);
      if (!t) throw SqlError(2715, "Column or parameter #1: Cannot find data type " + c.type.name + ".");
      bool nullable = c.nullable < 0 ? true : c.nullable == 1;
      raw("UPDATE " + schema + ".syscolumns SET xtype = " + std::to_string(t->xtype) + ", xusertype = " + std::to_string(t->xusertype) +
          ", length = " + std::to_string(t->length) + ", xprec = " + std::to_string(t->precision) + ", xscale = " + std::to_string(t->scale) +
          ", prec = " + std::to_string(t->precision) + ", scale = " + std::to_string(t->scale) + ", type = " + std::to_string(t->xtype) +
          ", usertype = " + std::to_string(t->usertype) + ", isnullable = " + (nullable ? "1" : "0") +
          ", status = (status & ~8) | " + (nullable ? "8" : "0") + " WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(old->colid));
      break;
    }
    }
    if (at.withNocheck && at.action == AlterTableStmt::AddColumns) {
      // what WITH NOCHECK adds is not checked against the rows already there
      std::string old;
      for (auto &k : m->checks) old += ", " + std::to_string(k.id);
      for (auto &f : m->foreignKeys) old += ", " + std::to_string(f.id);
      raw("UPDATE " + schema + ".sysobjects SET status = status | " + std::to_string(objstatus::kNotTrusted) + " WHERE parent_obj = " +
          std::to_string(m->id) + " AND xtype IN ('C ', 'F ') AND id NOT IN (0" + old + ")");
    }
    ++gCatalogGeneration;
    rememberConstraints(*m, !at.withNocheck);
    if (at.withNocheck) raw("PRAGMA ignore_check_constraints = ON");
    try {
      materialize(schema, r.dbName, m->name, true);
    } catch (...) {
      if (at.withNocheck) sqlite3_exec(s_.db(), "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
      throw;
    }
    if (at.withNocheck) raw("PRAGMA ignore_check_constraints = OFF");
    txn.commit();
    pushDone({});
  }

  void renumberColumns(const std::string &schema, int tableId) {
    sqlite3_stmt *st = nullptr;
    std::vector<int> ids;
    sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) + " ORDER BY colid").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == int(i + 1)) continue;
      const std::string a = std::to_string(ids[i]), b = std::to_string(i + 1), t = std::to_string(tableId);
      raw("UPDATE " + schema + ".syscolumns SET colid = " + b + ", colorder = " + b + " WHERE id = " + t + " AND colid = " + a);
      raw("UPDATE " + schema + ".sysindexkeys SET colid = " + b + " WHERE id = " + t + " AND colid = " + a);
      raw("UPDATE " + schema + ".sysconstraints SET colid = " + b + " WHERE id = " + t + " AND colid = " + a);
      raw("UPDATE " + schema + ".sysforeignkeys SET fkey = " + b + " WHERE fkeyid = " + t + " AND fkey = " + a);
      raw("UPDATE " + schema + ".sysforeignkeys SET rkey = " + b + " WHERE rkeyid = " + t + " AND rkey = " + a);
      raw("UPDATE " + schema + ".syscomments SET number = " + b + " WHERE id = " + t + " AND number = " + a);
    }
  }

  void dropConstraintRows(const std::string &schema, int tableId, const std::string &idText, const std::string &name) {
    const std::string t = std::to_string(tableId);
    raw("DELETE FROM " + schema + ".sysobjects WHERE id = " + idText);
    raw("DELETE FROM " + schema + ".syscomments WHERE id = " + idText);
    raw("DELETE FROM " + schema + ".sysconstraints WHERE constid = " + idText);
    raw("DELETE FROM " + schema + ".sysreferences WHERE constid = " + idText);
    raw("DELETE FROM " + schema + ".sysforeignkeys WHERE constid = " + idText);
    raw("UPDATE " + schema + ".syscolumns SET cdefault = 0 WHERE id = " + t + " AND cdefault = " + idText);
    auto indid = s_.queryText("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + t + " AND name = " + quoteLit(name) + " COLLATE TSQL");
    if (indid) {
      raw("DELETE FROM " + schema + ".sysindexkeys WHERE id = " + t + " AND indid = " + *indid);
      raw("DELETE FROM " + schema + ".sysindexes WHERE id = " + t + " AND indid = " + *indid);
      if (*indid == "1")
        raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
            "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) SELECT " + t +
            ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, name, 8000, 0 FROM " + schema + ".sysobjects WHERE id = " + t);
    }
  }

  void runDropTable(DropStmt &d) {
    for (auto &n : d.names) {
      Translator tr(s_);
      ResolvedTable r = tr.resolve(n);
      auto m = tr.meta(r);
      if (!m || r.live) throw SqlError(3701, "Cannot drop the table '" + n.text() + "', because it does not exist in the system catalog.", 11);
      requireOwnerRights(r.schema, m->id, "table", m->name);
      auto ref = s_.queryText("SELECT 1 FROM " + r.schema + ".sysreferences WHERE rkeyid = " + std::to_string(m->id) +
                              " AND fkeyid <> " + std::to_string(m->id));
      if (ref) throw SqlError(3726, "Could not drop object '" + m->name + "' because it is referenced by a FOREIGN KEY constraint.");
      StmtTxn txn(*this);
      const std::string s = r.schema, id = std::to_string(m->id);
      raw("DELETE FROM " + s + ".syscomments WHERE id IN (SELECT id FROM " + s + ".sysobjects WHERE parent_obj = " + id + ") OR id = " + id);
      raw("DELETE FROM " + s + ".sysobjects WHERE id = " + id + " OR parent_obj = " + id);
      for (const char *t : {"syscolumns", "sysindexes", "sysindexkeys", "sysprotects", "sysdepends"})
        raw("DELETE FROM " + s + "." + t + " WHERE id = " + id);
      raw("DELETE FROM " + s + ".sysconstraints WHERE id = " + id);
      raw("DELETE FROM " + s + ".sysreferences WHERE fkeyid = " + id);
      raw("DELETE FROM " + s + ".sysforeignkeys WHERE fkeyid = " + id);
      raw("DROP TABLE " + s + "." + quoteId(m->name));
      txn.commit();
      ++gCatalogGeneration;
      s_.engine().forgetIdentity(identityKey(*m));
    }
    pushDone({});
  }

  void runCreateIndex(CreateIndexStmt &ci) {
    Translator tr(s_);
    ResolvedTable r;
    auto m = targetMeta(tr, ci.table, r);
    requireOwnerRights(r.schema, m->id, "table", m->name);
    for (auto &k : m->keys)
      if (iequals(k.name, ci.name))
        throw SqlError(1913, "There is already an index on table '" + m->name + "' named '" + ci.name + "'.");
    std::vector<int> cids;
    for (auto &c : ci.columns) {
      auto cm = m->column(c.name);
      if (!cm) throw SqlError(1911, "Column name '" + c.name + "' does not exist in the target table.");
      if (cm->type.type == SqlType::Text || cm->type.type == SqlType::NText || cm->type.type == SqlType::Image)
        throw SqlError(1919, "Column '" + cm->name + "'. Cannot create index on a column of text, ntext, or image data type.");
      cids.push_back(cm->colid);
    }
    bool haveClustered = false;
    std::string clusteredName;
    for (auto &k : m->keys)
      if (k.clustered) {
        haveClustered = true;
        clusteredName = k.name;
      }
    if (ci.clustered && haveClustered)
      throw SqlError(1902, "Cannot create more than one clustered index on table '" + m->name +
                               "'. Drop the existing clustered index '" + clusteredName + "' before creating another.");
    StmtTxn txn(*this);
    int status = (ci.unique ? 2 : 0) | (ci.clustered ? 16 : 0) | (ci.ignoreDupKey ? 1 : 0) | (ci.padIndex ? 256 : 0) |
                 (ci.noRecompute ? 16777216 : 0);
    addIndexRows(r.schema, m->id, ci.name, status, ci.fillFactor, cids, ci.clustered);
    std::string cols;
    for (size_t i = 0; i < ci.columns.size(); ++i)
      cols += (i ? ", " : "") + quoteId(ci.columns[i].name) + (ci.columns[i].desc ? " DESC" : "");
    std::string sql = "CREATE " + std::string(ci.unique ? "UNIQUE " : "") + "INDEX " + r.schema + "." +
                      quoteId(m->name + "." + ci.name) + " ON " + quoteId(m->name) + " (" + cols + ")";
    char *err = nullptr;
    if (sqlite3_exec(s_.db(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "";
      sqlite3_free(err);
      if (msg.find("UNIQUE") != std::string::npos)
        throw SqlError(1505, "CREATE UNIQUE INDEX terminated because a duplicate key was found. Most significant primary key is '" + ci.columns[0].name + "'.", 14);
      throw mapError(msg, 0, m.get(), CmdOther);
    }
    txn.commit();
    ++gCatalogGeneration;
    pushDone({});
  }

  void runDropIndex(DropStmt &d) {
    for (auto &n : d.names) {
      if (n.owner.empty())
        throw SqlError(159, "Must specify the table name and index name for the DROP INDEX statement.", 15);
      ObjectName tn;
      tn.name = n.owner;
      tn.owner = n.database;
      tn.parts = n.parts - 1;
      Translator tr(s_);
      ResolvedTable r = tr.resolve(tn);
      auto m = tr.meta(r);
      const KeyMeta *k = nullptr;
      if (m)
        for (auto &x : m->keys)
          if (iequals(x.name, n.name)) k = &x;
      if (!k) throw SqlError(3703, "Cannot drop the index '" + n.owner + "." + n.name + "', because it does not exist in the system catalog.", 11);
      requireOwnerRights(r.schema, m->id, "table", m->name);
      if (k->constraint)
        throw SqlError(3723, "An explicit DROP INDEX is not allowed on index '" + m->name + "." + k->name + "'. It is being used for " +
                                 (k->primary ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint enforcement.");
      StmtTxn txn(*this);
      const std::string t = std::to_string(m->id), ind = std::to_string(k->indid);
      raw("DELETE FROM " + r.schema + ".sysindexkeys WHERE id = " + t + " AND indid = " + ind);
      raw("DELETE FROM " + r.schema + ".sysindexes WHERE id = " + t + " AND indid = " + ind);
      if (k->indid == 1)
        raw("INSERT INTO " + r.schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
            "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" + t +
            ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit(m->name) + ", 8000, 0)");
      raw("DROP INDEX IF EXISTS " + r.schema + "." + quoteId(m->name + "." + k->name));
      txn.commit();
      ++gCatalogGeneration;
    }
    pushDone({});
  }

  // ---- databases
  struct FileRow {
    int fileid, groupid;
    int64_t sizePages, maxPages, growth;
    int status;
    std::string name, fileName;
  };

  FileRow fileRow(const FileSpec &f, int fileid, int groupid, bool log, const std::string &dbName) {
    FileRow r;
    r.fileid = fileid;
    r.groupid = log ? 0 : groupid;
    r.name = f.name.empty() ? dbName + (log ? "_Log" : fileid == 1 ? "_Data" : "_Data" + std::to_string(fileid)) : f.name;
    r.fileName = f.fileName.empty() ? s_.engine().dataFolderWindows() + "\\" + dbName + (log ? "_Log.LDF" : fileid == 1 ? "_Data.MDF" : "_Data" + std::to_string(fileid) + ".NDF")
                                    : f.fileName;
    r.sizePages = f.hasSize ? std::max<int64_t>(1, f.sizeKB / 8) : (log ? 128 : 128);
    r.maxPages = f.hasMax ? (f.maxKB < 0 ? -1 : f.maxKB / 8) : -1;
    r.growth = f.hasGrowth ? (f.growthPercent ? f.growth : f.growth / 8) : 10;
    r.status = 2 | (log ? 0x40 : 0) | ((f.hasGrowth ? f.growthPercent : true) ? 0x100000 : 0);
    return r;
  }

  void makeFile(const std::string &winPath, int64_t pages, bool sqliteFile) {
    std::string host = s_.engine().hostPath(winPath);
    if (host.empty()) throw SqlError(5105, "Device activation error. The physical file name '" + winPath + "' may be incorrect.");
    std::filesystem::path p(host);
    std::error_code ec;
    if (!std::filesystem::is_directory(p.parent_path(), ec))
      throw SqlError(5123, "CREATE FILE encountered operating system error 3(The system cannot find the path specified.) while attempting to open or create the physical file '" + winPath + "'.");
    if (std::filesystem::exists(p, ec))
      throw SqlError(5170, "Cannot create file '" + winPath + "' because it already exists.");
    if (!sqliteFile) {
      std::ofstream(host, std::ios::binary).close();
      std::filesystem::resize_file(p, uintmax_t(pages) * 8192, ec);
    }
  }

  void insertFileRow(const std::string &schema, const FileRow &f) {
    raw("INSERT INTO " + schema + ".sysfiles (fileid, groupid, size, maxsize, growth, status, perf, name, filename) VALUES (" +
        std::to_string(f.fileid) + ", " + std::to_string(f.groupid) + ", " + std::to_string(f.sizePages) + ", " +
        std::to_string(f.maxPages) + ", " + std::to_string(f.growth) + ", " + std::to_string(f.status) + ", 0, " +
        quoteLit(f.name) + ", " + quoteLit(f.fileName) + ")");
  }

  void runCreateDatabase(CreateDatabaseStmt &cd) {
    if (s_.tranCount > 0)
      throw SqlError(226, "CREATE DATABASE statement not allowed within multi-statement transaction.");
    if (!s_.sysadmin && !s_.queryText("SELECT 1 FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s_.login) + " COLLATE TSQL AND (xstatus & 1024) <> 0") &&
        !statementPermitted(1, kActCreateDatabase))
      throw SqlError(262, "CREATE DATABASE permission denied in database 'master'.", 14);
    if (s_.engine().database(cd.name)) throw SqlError(1801, "Database '" + cd.name + "' already exists.");
    if (cd.name.size() > 123) throw SqlError(103, "The identifier that starts with '" + cd.name.substr(0, 123) + "' is too long.", 15);
    std::vector<FileRow> rows;
    int fileid = 1;
    if (cd.groups.empty()) cd.groups.push_back(FileGroupSpec{});
    if (cd.groups[0].files.empty()) cd.groups[0].files.push_back(FileSpec{});
    for (size_t g = 0; g < cd.groups.size(); ++g)
      for (auto &f : cd.groups[g].files) rows.push_back(fileRow(f, fileid++, int(g + 1), false, cd.name));
    if (cd.logFiles.empty()) cd.logFiles.push_back(FileSpec{});
    for (auto &f : cd.logFiles) rows.push_back(fileRow(f, fileid++, 0, true, cd.name));
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (iequals(rows[i].name, rows[j].name)) throw SqlError(1828, "The file named '" + rows[i].name + "' is already in use. Choose another name.");
    for (size_t i = 0; i < rows.size(); ++i) makeFile(rows[i].fileName, rows[i].sizePages, i == 0);
    if (cd.forAttach) throw SqlError(1813, "Could not open new database '" + cd.name + "'. CREATE DATABASE is aborted.");
    int dbid = int(s_.queryInt("SELECT max(dbid) FROM " + s_.schemaOf(1) + ".sysdatabases", 4) + 1);
    if (dbid < 5) dbid = 5;
    DbInfo dbi;
    dbi.dbid = dbid;
    dbi.name = cd.name;
    dbi.fileName = rows[0].fileName;
    dbi.hostPath = s_.engine().hostPath(rows[0].fileName);
    s_.engine().addDatabase(dbi);
    std::string schema;
    try {
      schema = s_.schemaOf(dbid);
      raw("BEGIN");
      createCatalogTables(s_.db(), schema, false);
      for (auto &r : rows) insertFileRow(schema, r);
      for (size_t g = 1; g < cd.groups.size(); ++g)
        raw("INSERT INTO " + schema + ".sysfilegroups (groupid, allocpolicy, status, groupname) VALUES (" + std::to_string(g + 1) +
            ", 0, 0, " + quoteLit(cd.groups[g].name) + ")");
      auto sid = s_.queryText("SELECT hex(sid) FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s_.login) + " COLLATE TSQL");
      if (sid) {
        raw("UPDATE " + schema + ".sysusers SET sid = X'" + *sid + "' WHERE uid = 1");
        // dbo's suid follows the creating login, as the users query reads it.
        raw("UPDATE " + schema + ".sysusers SET suid = (SELECT suid FROM " + s_.schemaOf(1) + ".sysxlogins WHERE sid = X'" +
            *sid + "' AND suid IS NOT NULL) WHERE uid = 1 AND EXISTS (SELECT 1 FROM " + s_.schemaOf(1) +
            ".sysxlogins WHERE sid = X'" + *sid + "' AND suid IS NOT NULL)");
      }
      // a new database takes model's options (its state bits stay behind)
      const int64_t optionBits = 1 | 4 | 8 | 16 | 1024 | 2048 | 4096 | 4194304;
      const int64_t status = s_.queryInt("SELECT status FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = 3", 16) & optionBits;
      const int64_t status2 = s_.queryInt("SELECT status2 FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = 3", 0);
      raw("INSERT INTO " + s_.schemaOf(1) + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, category, "
          "cmptlevel, filename, version) VALUES (" + quoteLit(cd.name) + ", " + std::to_string(dbid) + ", " +
          (sid ? "X'" + *sid + "'" : "X'01'") + ", 0, " + std::to_string(status) + ", " + std::to_string(status2) + ", " + quoteLit(nowIsoText()) + ", " +
          quoteLit("1900-01-01 00:00:00.000") + ", 0, 70, " + quoteLit(rows[0].fileName) + ", 515)");
      raw("COMMIT");
    } catch (...) {
      sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      s_.engine().removeDatabase(dbid);
      s_.detachStale();
      std::error_code ec;
      for (auto &r : rows) std::filesystem::remove(s_.engine().hostPath(r.fileName), ec);
      throw;
    }
    for (auto &r : rows) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "The CREATE DATABASE process is allocating %.2f MB on disk '%s'.",
                    double(r.sizePages) * 8 / 1024, r.name.c_str());
      info(0, buf);
    }
    pushDone({});
  }

  void runAlterDatabase(AlterDatabaseStmt &ad) {
    auto db = s_.engine().database(ad.name);
    if (!db)
      throw SqlError(911, "Could not locate entry in sysdatabases for database '" + ad.name + "'. No entry found with that name. Make sure that the name is entered correctly.");
    std::string schema = s_.schemaOf(db->dbid);
    StmtTxn txn(*this);
    switch (ad.action) {
    case AlterDatabaseStmt::AddFileGroup:
      if (s_.queryText("SELECT 1 FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL"))
        throw SqlError(1828, "The filegroup name '" + ad.target + "' already exists in this database.");
      raw("INSERT INTO " + schema + ".sysfilegroups (groupid, allocpolicy, status, groupname) VALUES ((SELECT max(groupid) + 1 FROM " +
          schema + ".sysfilegroups), 0, 0, " + quoteLit(ad.target) + ")");
      break;
    case AlterDatabaseStmt::RemoveFileGroup: {
      auto g = s_.queryText("SELECT groupid FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
      if (!g || *g == "1") throw SqlError(5042, "The filegroup '" + ad.target + "' cannot be removed.");
      if (s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE groupid = " + *g))
        throw SqlError(5042, "The filegroup '" + ad.target + "' cannot be removed because it is not empty.");
      raw("DELETE FROM " + schema + ".sysfilegroups WHERE groupid = " + *g);
      break;
    }
    case AlterDatabaseStmt::AddFile:
    case AlterDatabaseStmt::AddLogFile: {
      bool log = ad.action == AlterDatabaseStmt::AddLogFile;
      int group = 1;
      if (!ad.target.empty()) {
        auto g = s_.queryText("SELECT groupid FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
        if (!g) throw SqlError(1921, "Invalid filegroup '" + ad.target + "' specified.");
        group = std::atoi(g->c_str());
      }
      for (auto &f : ad.files) {
        int fileid = int(s_.queryInt("SELECT max(fileid) FROM " + schema + ".sysfiles", 1) + 1);
        FileRow r = fileRow(f, fileid, group, log, db->name);
        if (s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(r.name) + " COLLATE TSQL"))
          throw SqlError(1828, "The file named '" + r.name + "' is already in use. Choose another name.");
        makeFile(r.fileName, r.sizePages, false);
        insertFileRow(schema, r);
      }
      break;
    }
    case AlterDatabaseStmt::RemoveFile: {
      auto f = s_.queryText("SELECT fileid || '|' || rtrim(filename) FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(ad.target) + " COLLATE TSQL");
      if (!f) throw SqlError(5009, "One or more files listed in the statement could not be found or could not be initialized.");
      std::string id = f->substr(0, f->find('|'));
      if (id == "1" || (s_.queryInt("SELECT count(*) FROM " + schema + ".sysfiles WHERE (status & 64) <> 0", 0) == 1 &&
                        s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE fileid = " + id + " AND (status & 64) <> 0")))
        throw SqlError(5020, "The primary data or log file cannot be removed from a database.");
      raw("DELETE FROM " + schema + ".sysfiles WHERE fileid = " + id);
      std::error_code ec;
      std::filesystem::remove(s_.engine().hostPath(f->substr(f->find('|') + 1)), ec);
      info(0, "The file '" + ad.target + "' has been removed.");
      break;
    }
    case AlterDatabaseStmt::ModifyFile: {
      auto &f = ad.files[0];
      auto cur = s_.queryText("SELECT size FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(f.name) + " COLLATE TSQL");
      if (!cur) throw SqlError(5041, "MODIFY FILE failed. File '" + f.name + "' does not exist.");
      std::string set;
      if (f.hasSize) {
        if (f.sizeKB / 8 <= std::atoll(cur->c_str())) throw SqlError(5039, "MODIFY FILE failed. Specified size is less than current size.");
        set += "size = " + std::to_string(f.sizeKB / 8);
      }
      if (f.hasMax) set += std::string(set.empty() ? "" : ", ") + "maxsize = " + std::to_string(f.maxKB < 0 ? -1 : f.maxKB / 8);
      if (f.hasGrowth)
        set += std::string(set.empty() ? "" : ", ") + "growth = " + std::to_string(f.growthPercent ? f.growth : f.growth / 8) +
               ", status = " + (f.growthPercent ? "status | 1048576" : "status & ~1048576");
      if (!f.newName.empty()) set += std::string(set.empty() ? "" : ", ") + "name = " + quoteLit(f.newName);
      if (!set.empty()) raw("UPDATE " + schema + ".sysfiles SET " + set + " WHERE rtrim(name) = " + quoteLit(f.name) + " COLLATE TSQL");
      break;
    }
    case AlterDatabaseStmt::ModifyFileGroup: {
      std::string p = ad.property;
      if (p == "READONLY" || p == "READWRITE")
        raw("UPDATE " + schema + ".sysfilegroups SET status = " + (p == "READONLY" ? "status | 8" : "status & ~8") +
            " WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
      else if (p == "DEFAULT") {
        raw("UPDATE " + schema + ".sysfilegroups SET status = status & ~16");
        raw("UPDATE " + schema + ".sysfilegroups SET status = status | 16 WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
      } else if (p.rfind("NAME=", 0) == 0) {
        raw("UPDATE " + schema + ".sysfilegroups SET groupname = " + quoteLit(p.substr(5)) + " WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
      }
      break;
    }
    case AlterDatabaseStmt::ModifyName:
      throw SqlError(8180, "Renaming a database is not supported by this server yet.");
    }
    txn.commit();
    pushDone({});
  }

  void runDropDatabase(DropStmt &d) {
    for (auto &n : d.names) {
      auto db = s_.engine().database(n.name);
      if (!db) throw SqlError(3701, "Cannot drop the database '" + n.name + "', because it does not exist in the system catalog.", 11);
      if (db->dbid <= 4) throw SqlError(3708, "Cannot drop the database '" + db->name + "' because it is a system database.");
      if (s_.tranCount > 0) throw SqlError(226, "DROP DATABASE statement not allowed within multi-statement transaction.");
      if (s_.currentDbId == db->dbid || s_.engine().databaseInUse(db->dbid, &s_))
        throw SqlError(3702, "Cannot drop the database '" + db->name + "' because it is currently in use.");
      std::vector<std::string> files;
      {
        std::string schema = s_.schemaOf(db->dbid);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(s_.db(), ("SELECT rtrim(filename), rtrim(name) FROM " + schema + ".sysfiles").c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) files.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
      }
      raw("DELETE FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(db->dbid));
      s_.engine().removeDatabase(db->dbid);
      s_.engine().forgetIdentity(db->name + ":", true);
      s_.detachStale();
      std::error_code ec;
      for (auto &f : files) {
        std::string h = s_.engine().hostPath(f);
        std::filesystem::remove(h, ec);
        std::filesystem::remove(h + "-wal", ec);
        std::filesystem::remove(h + "-shm", ec);
        info(0, "Deleting database file '" + f + "'.");
      }
    }
    pushDone({});
  }
};

void SessionImpl::executeBatch(std::string_view sql, ResultSink &sink) {
  std::lock_guard<std::mutex> lock(connMu_);
  cancelled_ = false;
  setLastBatch(sql);
  lastBatchTime = nowIsoText();
  detachStale();
  vars.clear();
  Executor ex(*this, sink);
  ex.runBatch(sql);
  vars.clear();
}

void SessionImpl::executeBulk(const BulkLoad &load, ResultSink &sink) {
  std::lock_guard<std::mutex> lock(connMu_);
  cancelled_ = false;
  Executor ex(*this, sink);
  ex.runBulk(load);
}

void SessionImpl::executeRpc(const RpcRequest &rpc, ResultSink &sink) {
  std::lock_guard<std::mutex> lock(connMu_);
  cancelled_ = false;
  setLastBatch(rpc.procedure, int(rpc.params.size()));
  lastBatchTime = nowIsoText();
  detachStale();
  vars.clear();
  Executor ex(*this, sink);
  ex.runRpc(rpc);
  vars.clear();
}

namespace {
class ThrowingSink : public DiscardingSink {
public:
  void message(const Message &m) override {
    if (m.severity > 10) errors += std::to_string(m.number) + ": " + m.text + "\n";
  }
  std::string errors;
};
} // namespace

void SessionImpl::runInternal(std::string_view sql) {
  ThrowingSink sink;
  executeBatch(sql, sink);
  if (!sink.errors.empty()) throw std::runtime_error(sink.errors);
}

void runNestedBatch(SessionImpl &s, std::string_view sql, const QueryParams &params, ResultSink &sink) {
  auto saved = std::move(s.vars);
  s.vars.clear();
  for (const auto &[name, v] : params) {
    const char *decl = std::holds_alternative<int64_t>(v) ? "int" : std::holds_alternative<Bytes>(v) ? "varbinary(8000)"
                       : std::holds_alternative<double>(v) ? "float" : "nvarchar(4000)";
    s.vars[lowerAscii(name)] = SessionImpl::Variable{*typeFromDeclaration(decl), v};
  }
  // a cancel ends the nested batch first; the caller's batch must see it too
  struct AttentionWatch : WatchSink {
    using WatchSink::WatchSink;
    bool attention = false;
    void done(const DoneInfo &d) override {
      attention |= d.attention;
      WatchSink::done(d);
    }
  } watch(sink);
  struct Trusted {
    SessionImpl &s;
    explicit Trusted(SessionImpl &x) : s(x) { ++s.trustedBatch; }
    ~Trusted() { --s.trustedBatch; }
  } trusted(s);
  try {
    Executor ex(s, watch);
    ex.runBatch(sql);
  } catch (...) {
    s.vars = std::move(saved);
    throw;
  }
  s.vars = std::move(saved);
  if (watch.attention) s.cancel();
}

} // namespace septima::srv
