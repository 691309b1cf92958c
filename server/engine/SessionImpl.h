#pragma once
// One client session: its own SQLite connection with every database it uses
// attached under "d<dbid>", its SET options, variables and transaction state.

#include "Internal.h"

#include <chrono>
#include <optional>

namespace septima::srv {

struct Translated {
  std::string sql;
  std::vector<std::string> params;        // variable or @@name per ?N
  std::vector<std::optional<TypeDesc>> itemTypes; // static types of select items when known
  bool needsProcesses = false;
  bool needsLocks = false;
};

struct Scope {
  // alias (or table name) -> table, for typing column references
  std::vector<std::pair<std::string, const TableMeta *>> tables;
  const Scope *outer = nullptr;
};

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
  // KILL from another session: stops the running batch and drops the connection.
  void kill();
  // The text of the last batch (DBCC INPUTBUFFER); safe from any thread.
  std::string lastBatchText();
  // Parameters of the last request when it was an RPC; -1 for a batch.
  int lastRpcParams();

  // set up by login
  bool useDatabase(const DbInfo &db);
  std::string login, loginSid, host, program, ntUser, netLibrary = "TCP/IP", netAddress, language = "us_english";
  bool sysadmin = false;
  int clientPid = 0;
  std::string loginTime;
  std::atomic<int> currentDbId{1};
  std::atomic<int> tranCount{0};
  std::string lastBatchTime;

  // used by SQL functions
  EngineImpl &engine() { return engine_; }
  sqlite3 *db() { return conn_; }
  std::string schemaOf(int dbid);      // attaches when needed
  std::string currentSchema() { return schemaOf(currentDbId); }
  std::string currentDbName();
  int64_t lastIdentity = 0;
  bool hasIdentity = false;
  std::string dateFormat = "mdy";
  int dateFirst = 7;
  int64_t rowCount = 0;
  int lastError = 0;
  std::string userName();

  // runs raw SQLite SQL (catalog writes); throws SqlError
  void exec(const std::string &sql);
  int64_t queryInt(const std::string &sql, int64_t fallback = 0);
  std::optional<std::string> queryText(const std::string &sql);

  // internal batches (bootstrap) report errors by throwing
  void runInternal(std::string_view sql);

private:
  friend class Executor;
  EngineImpl &engine_;
  int spid_;
  bool system_;
  sqlite3 *conn_ = nullptr;
  std::map<int, std::string> attached_;  // dbid -> schema
  std::map<int, std::string> attachedPath_; // dbid -> the file attached: a reused dbid may name another file
  uint64_t seenDbGen_ = 0;
  std::unordered_map<std::string, sqlite3_stmt *> stmtCache_;
  std::atomic<bool> cancelled_{false};
  std::mutex connMu_;
  std::mutex sideMu_; // guards disconnect_ and lastBatch_, used across threads
  std::function<void()> disconnect_;
  std::string lastBatch_;
  int lastRpcParams_ = -1;
  void setLastBatch(std::string_view text, int rpcParams = -1);
  static int busyWait(void *self, int count);
  std::chrono::steady_clock::time_point waitStart_;

public:
  // SET options
  bool nocount = false;
  bool quotedIdentifier = true;
  bool ansiNulls = true;
  int64_t textSize = 2147483647;
  int64_t rowCountLimit = 0;
  std::string isolation = "READ COMMITTED";
  std::string identityInsertKey; // schema.table with IDENTITY_INSERT ON
  std::map<std::string, std::string> otherOptions;
  bool tempCatalog = false;
  // set by INSERT BULK, used by the bulk load that follows
  struct BulkTarget {
    std::string schema, table, dbName;
    std::vector<std::string> columns;
    bool keepIdentity = false;
  };
  std::optional<BulkTarget> bulkTarget;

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
    bool needsProcesses = false, needsLocks = false;
    // what the rows were read against: a dynamic cursor reads again only after a change
    int64_t readChanges = -1, readVersion = -1;
  };

  // variables of the running batch: name (lower case) -> (type, value).
  // Local cursors are kept here too (key localCursorKey(name)), so they end
  // with the batch, procedure or trigger that declared them.
  struct Variable {
    TypeDesc type;
    Value value;
    std::shared_ptr<Cursor> cursor;  // the cursor of a cursor variable; a local cursor
    bool cursorVar = false;          // DECLARE @c CURSOR
  };
  std::map<std::string, Variable> vars;
  static std::string localCursorKey(const std::string &name) { return " cursor:" + lowerAscii(name); }

  // global cursors live until DEALLOCATE or the end of the session
  std::map<std::string, std::shared_ptr<Cursor>> globalCursors;
  int fetchStatus = -1;                // @@FETCH_STATUS of the last fetch
  std::weak_ptr<Cursor> lastOpened;    // for @@CURSOR_ROWS
  // a local cursor of that name first, then a global one
  std::shared_ptr<Cursor> findCursor(const std::string &name, bool globalOnly);
  // CURSOR_STATUS('local' | 'global' | 'variable', name)
  int cursorStatus(const std::string &scope, const std::string &name);
  int64_t cursorRows();
  // SET XACT_ABORT
  bool xactAbort = false;

  // stored procedure calls under way: @@NESTLEVEL, @@PROCID and the name errors carry
  int nestLevel = 0;
  int trustedBatch = 0; // batches of native procedures, which check their own rights
  int procId = 0;
  std::string procName;
  // triggers under way: where their inserted and deleted rows are, which columns the statement set
  struct TriggerFrame {
    std::string inserted, deleted; // tables in the temp schema
    std::set<std::string> updated; // lower-case column names
    bool allUpdated = false;       // INSERT: every column counts as updated
    int triggerId = 0;
  };
  std::vector<TriggerFrame> triggerFrames;

  // catalog cache for this session
  std::map<std::string, std::shared_ptr<TableMeta>> metaCache;
  uint64_t metaGen = 0;

  sqlite3_stmt *prepare(const std::string &sql);
  void detachStale();
};

// Global catalog generation, bumped by every DDL so sessions drop cached metadata.
extern std::atomic<uint64_t> gCatalogGeneration;

void registerFunctions(sqlite3 *db, SessionImpl *s);

} // namespace septima::srv
