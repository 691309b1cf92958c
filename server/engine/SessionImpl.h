#pragma once
// One client session: its own SQLite connection with every database it uses
// attached under "d<dbid>", its SET options, variables and transaction state.

#include "Internal.h"
#include "MetadataCache.h"
#include "Rights.h"

#include <chrono>
#include <list>
#include <optional>
#include <set>
#include <utility>

namespace septima::srv {

struct Translated {
  std::string sql;
  std::vector<std::string> params;        // variable or @@name per ?N
  std::vector<std::optional<TypeDesc>> itemTypes; // static types of select items when known
  std::vector<bool> itemNotNull; // select items that can never be NULL (literals), by position
  bool needsProcesses = false;
  bool needsLocks = false;
  bool needsPerf = false;
};

struct Scope {
  // alias (or table name) -> table, for typing column references
  std::vector<std::pair<std::string, const TableMeta *>> tables;
  const Scope *outer = nullptr;
};

// Who a session is: set by login.
struct SessionIdentity {
  std::string login, host, program, ntUser, netLibrary = "TCP/IP", netAddress;
  bool sysadmin = false;
  int clientPid = 0;
  std::string loginTime;
  std::map<int, int> appRoles; // dbid -> the application role set there (sp_setapprole)
};

// The SET options of a session.
struct SessionOptions {
  bool nocount = false;
  bool quotedIdentifier = true;
  bool ansiNulls = true;
  bool ansiPadding = true; // kept with each char/binary column made while it holds
  bool xactAbort = false;
  int64_t textSize = 2147483647;
  int64_t rowCountLimit = 0; // SET ROWCOUNT
  std::string isolation = "READ COMMITTED";
  std::string dateFormat = "mdy";
  int dateFirst = 7;
  std::string language = "us_english";
  std::string identityInsertKey; // schema.table with IDENTITY_INSERT ON
  std::string identityInsertName; // that table as database.owner.name, for messages
  std::map<std::string, std::string> other; // the ON/OFF options and the rest, by name
  bool on(const std::string &name) const {
    auto it = other.find(name);
    return it != other.end() && it->second == "ON";
  }
};

// What the last statement left behind: @@ROWCOUNT, @@ERROR, @@IDENTITY, @@FETCH_STATUS.
struct StatementOutcome {
  int64_t rowCount = 0;
  int lastError = 0;
  int64_t lastIdentity = 0;
  bool hasIdentity = false;
  int fetchStatus = -1;
};

// A cursor. Rows are read when it opens (a dynamic cursor reads them again
// on every fetch); stored values feed FETCH INTO, wire values a FETCH that
// sends the row to the client.
struct Cursor {
  std::string name;
  bool global = true;
  bool scroll = false;   // directions other than NEXT
  bool dynamic = false;  // re-read on every fetch
  bool keyset = false;   // each row re-read by its key when fetched
  bool readOnly = false;
  std::vector<std::string> updateColumns; // FOR UPDATE OF: the only columns WHERE CURRENT OF may set
  std::string queryText;
  bool quotedIdentifier = true;
  bool open = false;
  std::vector<ColumnInfo> columns;
  std::vector<TypeDesc> types;
  struct Row {
    std::vector<Value> stored, wire;
    int64_t rowid = 0;
  };
  std::vector<Row> rows;
  int64_t pos = -1;      // -1 before the first row, rows.size() after the last
  bool current = false;  // the last fetch gave a row
  int64_t currentRowid = 0;
  // the one table the rows come from (WHERE CURRENT OF, keyset re-reads)
  bool hasRowid = false;
  std::string baseSchema, baseTable;
  // queries with the values their variables had at OPEN
  std::string sql, rereadSql;
  std::vector<Value> params, rereadParams;
  std::vector<std::optional<TypeDesc>> itemTypes;
  bool needsProcesses = false, needsLocks = false, needsPerf = false;
  // what the rows were read against: a dynamic cursor reads again only after a change
  int64_t readChanges = -1, readVersion = -1;
};

// A variable of the running batch. Local cursors are kept as variables too
// (key localCursorKey(name)), so they end with the batch, procedure or
// trigger that declared them.
struct Variable {
  TypeDesc type;
  Value value;
  std::shared_ptr<Cursor> cursor;  // the cursor of a cursor variable; a local cursor
  bool cursorVar = false;          // DECLARE @c CURSOR
};
using VariableMap = std::map<std::string, Variable>; // by lower-case name

// The global cursors of a session, which live until DEALLOCATE or its end.
struct SessionCursors {
  std::map<std::string, std::shared_ptr<Cursor>> global; // by lower-case name
  std::weak_ptr<Cursor> lastOpened;                      // for @@CURSOR_ROWS
};

// Procedures and triggers under way: @@NESTLEVEL, @@PROCID, the name errors
// carry, and where a trigger's inserted and deleted rows are.
struct CallStack {
  int nestLevel = 0;
  int trustedBatch = 0; // batches of native procedures, which check their own rights
  int procId = 0;
  std::string procName;
  struct TriggerFrame {
    std::string inserted, deleted; // tables in the temp schema
    std::set<std::string> updated; // lower-case column names
    bool allUpdated = false;       // INSERT: every column counts as updated
    int triggerId = 0;
  };
  std::vector<TriggerFrame> triggers;
};

} // namespace septima::srv
namespace septima::sql {
class StatementShapes;
}
namespace septima::srv {

class SessionImpl : public Session {
public:
  SessionImpl(EngineImpl &engine, int spid, bool system = false);
  ~SessionImpl() override;

  int spid() const override { return spid_; }
  void executeBatch(std::string_view sql, ResultSink &sink) override;
  void executeRpc(const RpcRequest &rpc, ResultSink &sink) override;
  void executeBulk(const BulkLoad &load, ResultSink &sink) override;
  void cancel() override;
  void setDisconnect(std::function<void()> disconnect) override;
  bool endConnection() const override { return fatal.load(); }
  std::atomic<bool> fatal{false}; // a fatal error ends the connection after this request
  // An attention (or KILL) stops the running request.
  bool cancelled() const { return cancelled_.load(); }
  void clearCancel() override { cancelled_ = false; }
  // Housekeeping that must finish even after a cancel (row counts, a
  // procedure's temporary tables) runs under a Mark of this.
  std::atomic<int> shielded{0};

  // An error a function of the dialect raised while SQLite ran a statement:
  // the function tells SQLite only that it failed and leaves the error here,
  // where the executor takes it when the statement's failure reaches it.
  void raiseInFunction(SqlError e) { functionError_ = std::move(e); }
  std::optional<SqlError> takeFunctionError() { return std::exchange(functionError_, std::nullopt); }
  // KILL from another session: stops the running batch and drops the connection.
  void kill();
  // The text of the last batch (DBCC INPUTBUFFER); safe from any thread.
  std::string lastBatchText();
  // Parameters of the last request when it was an RPC; -1 for a batch.
  int lastRpcParams();

  // ---- the session's state, a group at a time
  SessionIdentity &identity() { return identity_; }
  const SessionIdentity &identity() const { return identity_; }
  SessionOptions &options() { return options_; }
  // The options a client kind starts with: the ANSI ones on (ODBC, OLE DB)
  // or off (db-lib).
  void startOptions(bool ansi);
  StatementOutcome &outcome() { return outcome_; }
  VariableMap &variables() { return vars_; }
  SessionCursors &cursors() { return cursors_; }
  CallStack &calls() { return calls_; }
  // What the caller may do (Rights.h).
  Rights &rights() { return rights_; }
  // Read by other sessions (sysprocesses, sp_who), hence atomic.
  std::atomic<int> currentDbId{1};
  std::atomic<int> tranCount{0};
  std::string lastBatchTime;
  // What it is doing, for sysprocesses and the Agent's idle test: requests
  // under way, the kind of statement running (a sql::StmtKind), and waits
  // (WAITFOR, the Agent's test clock) during which it uses no processor.
  std::atomic<int> requests{0};
  std::atomic<int> runningKind{0};
  std::atomic<int> waits{0};
  // Counts a request or a wait for as long as it lives.
  class Mark {
  public:
    explicit Mark(std::atomic<int> &counter) : counter_(counter) { ++counter_; }
    ~Mark() { --counter_; }
    Mark(const Mark &) = delete;
    Mark &operator=(const Mark &) = delete;

  private:
    std::atomic<int> &counter_;
  };

  bool useDatabase(const DbInfo &db);
  EngineImpl &engine() { return engine_; }
  sqlite3 *db() { return storage_.connection(); }
  // The session's storage: its connection and the databases attached to it.
  Storage &storage() { return storage_; }
  std::string schemaOf(int dbid);      // attaches when needed
  int dbidOfSchema(const std::string &schema) const; // the temporary tables' schema is tempdb's
  std::string currentSchema() { return schemaOf(currentDbId); }
  std::string currentDbName();
  std::string userName();

  // runs raw SQLite SQL (catalog writes); throws SqlError
  void exec(const std::string &sql);
  int64_t queryInt(const std::string &sql, int64_t fallback = 0);
  std::optional<std::string> queryText(const std::string &sql);
  sqlite3_stmt *prepare(const std::string &sql);
  void detachStale();
  // Databases cannot be attached inside a transaction: before one begins,
  // every database that fits is attached, so that the transaction may reach it.
  void attachAll();
  // The database's files let go of (EngineImpl::withDatabaseReleased).
  void releaseDatabase(int dbid);

  // internal batches (bootstrap) report errors by throwing
  void runInternal(std::string_view sql);
  // the shapes of the client's INSERTs met in its batches, kept for the next ones
  sql::StatementShapes &statementShapes();
  // An INSERT of a kept shape translated for its table as the session's
  // metadata cache held it (RowChanges::insert), by the shape and the kinds
  // of its literals; the least recently used goes past kInsertPlans.
  struct InsertPlan {
    std::string key;
    std::shared_ptr<TableMeta> table; // held: no other table takes its address while kept
    std::string sql;
    std::vector<std::string> params;
    std::vector<std::pair<size_t, char>> literals; // each literal's parameter and its mark ('i' or 's')
    bool ignoring = false;                         // a key leaves duplicates out
  };
  static constexpr size_t kInsertPlans = 128;
  const InsertPlan *findInsertPlan(const std::string &key);
  void keepInsertPlan(InsertPlan plan);

  // set by INSERT BULK, used by the bulk load that follows
  struct BulkTarget {
    std::string schema, table, dbName;
    std::vector<std::string> columns;
    bool keepIdentity = false; // KEEP_IDENTITY: the identity values sent are kept
    bool keepNulls = false;    // KEEP_NULLS: a NULL sent stays NULL instead of taking the column's default
  };
  std::optional<BulkTarget> bulkTarget;

private:
  std::unique_ptr<sql::StatementShapes> shapes_;
  std::list<InsertPlan> plans_;
  std::unordered_map<std::string_view, std::list<InsertPlan>::iterator> planByKey_;

public:

  static std::string localCursorKey(const std::string &name) { return " cursor:" + lowerAscii(name); }
  // a local cursor of that name first, then a global one
  std::shared_ptr<Cursor> findCursor(const std::string &name, bool globalOnly);
  // CURSOR_STATUS('local' | 'global' | 'variable', name)
  int cursorStatus(const std::string &scope, const std::string &name);
  int64_t cursorRows();

  // false: another connection's write lock fails a write at once instead of being waited for
  bool busyWaits = true;

  // the temp schema holds the catalog of tempdb objects this session made
  bool tempCatalog = false;
  // Whether that catalog is there: a statement or transaction rolled back
  // takes away the one it made.
  bool hasTempCatalog() { return tempCatalog && (tempCatalog = storage_.hasTable("temp", "sysobjects")); }
  // SAVE TRANSACTION names (lower case) of the open transaction, known to every later batch
  std::set<std::string> savepoints;
  // the table metadata this session keeps, good until a catalog table changes
  MetadataCache &metadata() { return metadata_; }

  // Row counts that INSERTs inside a transaction changed, by (schema, table
  // id), not yet in sysindexes (RowChanges::writeRowCounts). wholeRollbacks:
  // the storage's count when they were kept; once it moves, they are void.
  struct PendingRowCounts {
    std::map<std::pair<std::string, int>, int64_t> delta;
    uint64_t wholeRollbacks = 0;
  };
  PendingRowCounts &pendingRowCounts() { return pendingRows_; }

private:
  friend class EngineImpl; // takes the request lock to release a database
  EngineImpl &engine_;
  int spid_;
  bool system_;
  MetadataCache metadata_{engine_}; // outlives storage_, which reports to it
  Storage storage_;
  SessionIdentity identity_;
  SessionOptions options_;
  StatementOutcome outcome_;
  VariableMap vars_;
  SessionCursors cursors_;
  CallStack calls_;
  PendingRowCounts pendingRows_;
  Rights rights_{*this};
  uint64_t seenDbGen_ = 0;
  uint64_t attachedAllGen_ = ~uint64_t(0); // the database generation attachAll last saw
  std::atomic<bool> cancelled_{false};
  std::optional<SqlError> functionError_;
  std::mutex connMu_;
  std::mutex sideMu_; // guards disconnect_ and lastBatch_, used across threads
  std::function<void()> disconnect_;
  std::string lastBatch_;
  int lastRpcParams_ = -1;
  void setLastBatch(std::string_view text, int rpcParams = -1);
  static int busyWait(void *self, int count);
  static int progress(void *self);
  std::chrono::steady_clock::time_point waitStart_;
};

void registerFunctions(sqlite3 *db, SessionImpl *s);
// Attaches the database a name given to OBJECT_ID names (db.owner.name or
// ##temp), ahead of the statement that calls it.
void openDatabaseNamedBy(SessionImpl &s, std::string_view text);

} // namespace septima::srv
