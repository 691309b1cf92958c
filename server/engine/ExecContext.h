#pragma once
// The execution context of one batch (or RPC, or bulk load) on a session:
// where its results and messages go, the statement under way (line, the
// table its errors name, the DONE not sent yet), the batch's transaction
// state, and the running of statements through the statement table
// (StatementTable.h). Statement handlers take it and do their work through
// it; what one statement needs of another family goes through that family's
// own class.

#include "SessionImpl.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace septima::srv {

class ErrorLog;
struct StatementEntry;
struct ResolvedTable;
class Translator;

// TDS current-command codes of a DONE.
enum : uint16_t { CmdSelect = 0xC1, CmdInsert = 0xC3, CmdDelete = 0xC4, CmdUpdate = 0xC5, CmdOther = 0 };

// Control leaves a statement list: the batch ends (BatchAbort), RETURN,
// BREAK/CONTINUE, GOTO to a label not in the list being run.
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

// Passes everything on; while logging is set, errors raised WITH LOG also go
// to the server's error log.
class LogTap : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  ErrorLog *log = nullptr;
  int spid = 0;
  void message(const Message &m) override;
};

// Passes everything on and remembers the last error reported.
class WatchSink : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  int lastError = 0;
  void message(const Message &m) override {
    if (m.severity > 10) lastError = m.number;
    inner_.message(m);
  }
};

class ExecContext {
public:
  ExecContext(SessionImpl &s, ResultSink &sink);
  ExecContext(const ExecContext &) = delete;
  ExecContext &operator=(const ExecContext &) = delete;

  SessionImpl &session() { return s_; }
  Rights &rights() { return s_.rights(); }

  // ---- requests
  void runBatch(std::string_view text);
  void runBulk(const BulkLoad &load);
  void runRpc(const RpcRequest &rpc);
  // The closing DONE of a request (or the attention's).
  void finish();
  // Row counts still kept in memory written, before the request ends (RowChanges::writeRowCounts).
  void settleRowCounts();

  // ---- statements
  // Runs one statement through the statement table: its guard, an implicit
  // transaction, its handler; an error is reported here and the next
  // statement runs (unless the error ends the batch).
  void runStatement(sql::Stmt &st);
  // A list of statements; a GOTO goes on at its label when the list holds it.
  void runList(std::vector<sql::StmtPtr> &list);
  // A batch's text run as a body of statements: a syntax error or a label
  // out of place is reported and nothing runs; control that leaves the body
  // ends it (a batch-ending error goes on to the caller).
  void runBody(std::string_view text);
  // Text parsed as the session's settings have it (or as an object's text
  // was kept, with quoted identifiers): its syntax errors as errors.
  sql::Batch parse(std::string_view text);
  static sql::Batch parse(std::string_view text, bool quotedIdentifier);
  // Labels settled before a batch or body runs (132, 133); false when it may not run.
  bool checkLabels(std::vector<sql::StmtPtr> &list);
  static bool holdsLabel(const sql::Stmt &st, const std::string &label);
  void reportError(const SqlError &e);

  // ---- output
  ResultSink &sink() { return sink_; }
  LogTap &tap() { return tap_; }
  void flushPending();
  // The DONE of a statement, sent when the next thing is (so that the last
  // one carries no "more" bit).
  void pushDone(const DoneInfo &d);
  // A DONE that the next statement's DONE replaces, sent like any other before
  // a result or a message: a SELECT's under FMTONLY. db-lib clients (freebcp's
  // native mode) read that description after the batch's last result, and a
  // DONE of its own followed by the next statement's would close it.
  void pushReplaceableDone(const DoneInfo &d);
  void doneCount(uint16_t cmd, int64_t n);
  void discardPending() {
    pending_.reset();
    pendingReplaceable_ = false;
  }
  void message(int number, int severity, const std::string &text, int atLine = -1);
  void info(int number, const std::string &text) { message(number, 0, text); }
  // The end of an engine-native procedure: return status 0 and DONEPROC.
  void endNativeProc();

  // ---- the batch's transaction
  // Raw SQL on the session's connection; errors mapped to the dialect's.
  void raw(const std::string &sql);
  // The same for a statement run again and again: kept prepared, whole numbers bound as ?1, ?2, ...
  void rawKept(const std::string &sql, std::initializer_list<int64_t> values = {});
  void rollbackAll();
  // Statement-level atomicity for a statement of several steps.
  class StmtTxn {
  public:
    explicit StmtTxn(ExecContext &x);
    ~StmtTxn();
    void commit();

  private:
    ExecContext &x_;
    bool done_ = false;
  };

  // ---- values
  Value globalValue(const std::string &name);
  void bindValue(sqlite3_stmt *st, int idx, const Value &v);
  void bindParams(sqlite3_stmt *st, const std::vector<std::string> &params);
  std::vector<Value> paramValues(const std::vector<std::string> &params);
  Value storedValue(sqlite3_stmt *st, int i);
  Value wireValue(sqlite3_stmt *st, int i, const TypeDesc &t);
  TypeDesc dynamicType(sqlite3_stmt *st, int i, bool haveRow);
  // Runs a translated query and sends its result set; the row count.
  int64_t sendQuery(const Translated &t, bool fmtOnly = false);
  // Fills the live tables (sysprocesses, syslockinfo) a query reads.
  void fillLive(const Translated &t);
  // master..sysperfinfo: the counters performance alerts read.
  void fillPerfInfo();
  Value scalar(const sql::Expr &e, std::optional<TypeDesc> type);
  // A SELECT of one value run with the translator's parameters, stepped to its row.
  sqlite3_stmt *evaluate(const std::string &select, const Translator &tr);
  bool condition(const sql::Expr &e);
  // A value given to a variable: cut to its length, converted to its type.
  // `from`, when known, is the type the value had (a uniqueidentifier gives binary its 16 bytes).
  void coerceVar(Variable &v, const std::optional<TypeDesc> &from = std::nullopt);
  // A variable's value as the wire sends it.
  Value wireOf(const Variable &v);
  // The variable of that name; 137 when it was not declared.
  Variable &variable(const std::string &name);

  // ---- names
  // The database an object name points into (911 when it names none).
  std::pair<int, std::string> databaseOf(const sql::ObjectName &n);
  // The table a statement changes: 259 for the live system tables, 208 when there is none.
  std::shared_ptr<TableMeta> targetTable(Translator &tr, const sql::ObjectName &n, ResolvedTable &r);
  // The key identity values of the table are kept under (temporary tables per session).
  std::string identityKey(const TableMeta &m) const;

  // ---- errors
  // An SQLite error as the dialect reports it; t: the table the statement writes.
  SqlError mapError(const std::string &msg, int code, const TableMeta *t, uint16_t cmd);
  // What a statement a cancel stopped throws: no message, and the batch ends
  // because the session is cancelled (an open transaction stays open).
  static SqlError cancelledError() { return SqlError(0, ""); }

  // ---- state of the statement and the batch
  int line = 1;
  bool abortRollback = false; // an error that ends the batch also rolls back
  std::set<const sql::VarDecl *> declared;        // DECLAREs already run (a loop runs them again)
  std::string seeking;                            // the label a GOTO into a block goes to
  std::shared_ptr<TableMeta> errTable;            // the table the statement's errors name
  uint16_t curCmd = CmdOther;

  // Ownership chains: the owner whose objects go without further checks.
  int viewOwner = -1;     // the view whose tables are being checked
  int viewCheckDepth = 0;
  int dmlViewOwner = -1;  // the view the running INSERT/UPDATE/DELETE goes through
  int createOwner = -1;   // owner of the next object made; -1: the session's user

  // WITH CHECK OPTION of the view a change goes through.
  struct ViewCheck {
    std::string sql;
    std::string viewName;
    int64_t before = 0;
  };
  std::optional<ViewCheck> viewCheck;

private:
  SqlError fkError(const TableMeta *t, uint16_t cmd);
  void resetLiveTable(const std::string &name, const std::string &columns);
  bool startsImplicitTransaction(const StatementEntry &entry, const sql::Stmt &st);
  int64_t sessionOptionBits();

  SessionImpl &s_;
  LogTap tap_;
  ResultSink &sink_;
  std::optional<DoneInfo> pending_;
  bool pendingReplaceable_ = false;
};

// A family of statements (one class and file each: Tables, Cursors, ...):
// made on the execution context for the work of one statement.
class StatementFamily {
public:
  explicit StatementFamily(ExecContext &x) : x_(x), s_(x.session()) {}

protected:
  ExecContext &x_;
  SessionImpl &s_;
};

} // namespace septima::srv
