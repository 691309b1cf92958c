#pragma once
// The one place that knows how databases are kept in SQLite. A database is
// a SQLite file, attached to a session's connection under an alias
// ("d<dbid>"); a table of the dialect is a SQLite table of its name; a plain
// index is a SQLite index named "<table>.<index>"; the session's own
// temporary tables live in SQLite's temp schema. The engine and the
// procedures layer ask here for every change to that layout (tables,
// columns, indexes, whole databases): nothing else writes SQLite DDL. The
// catalogs (sysobjects and the rest) are the engine's: their rows are
// written through the connection like any table's.
//
// A Storage serves one session: it owns the session's connection (which the
// engine furnishes with its functions), the databases attached to it and the
// statements prepared on it. Its operations throw StorageError.
//
// For work on database files with no session in between (the copy BACKUP
// takes, the files RESTORE puts in place) see DatabaseFiles.h.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace septima::srv {

// What SQLite said: its message and extended result code.
struct StorageError : std::runtime_error {
  int code;
  StorageError(int c, const std::string &message) : std::runtime_error(message), code(c) {}
  // A unique index or key met a value it already holds.
  bool duplicateKey() const;
};

// "name" for SQLite, " doubled; 'text', ' doubled.
std::string quoteId(std::string_view name);
std::string quoteLit(std::string_view text);

// The server's collation of text: case does not count, trailing blanks neither.
int compareCaseless(void *, int lengthA, const void *a, int lengthB, const void *b);
// Registers it under the name the stored definitions use (TSQL).
void registerCollation(sqlite3 *db);

struct StorageColumn {
  std::string name;
  std::string declaration; // "varchar(50)", as TypeDesc::declaration() writes it
  bool notNull = false;
  bool caseless = false;   // text compared by the server's collation
  std::string computed;    // the SQL of a computed column; empty for a stored one
};

struct StorageConstraint {
  enum Kind : uint8_t { PrimaryKey, Unique, ForeignKey, Check } kind = Check;
  std::string name;
  std::vector<std::string> columns;    // keys and foreign keys
  std::string refTable;                // foreign key: the table it refers to (same database)
  std::vector<std::string> refColumns;
  std::string check;                   // the SQL of a CHECK
};

// A table as it is stored: its columns and the constraints SQLite enforces
// (keys first, then foreign keys, then checks).
struct StorageTable {
  std::string alias; // the database's alias, or "temp"
  std::string name;
  std::vector<StorageColumn> columns;
  std::vector<StorageConstraint> constraints;
  // CREATE TABLE text; `as` names the table (another name while it is rebuilt).
  std::string definition(const std::string &as) const;
};

struct StorageIndex {
  std::string alias, table, name;
  struct Column {
    std::string name;
    bool descending = false;
  };
  std::vector<Column> columns;
  bool unique = false;
};

// What a b-tree takes in its file, in bytes (SQLite's pages).
struct TreePages {
  int64_t leaf = 0, interior = 0, overflow = 0;
  int64_t bytes() const { return leaf + interior + overflow; }
};
// A table's pages and those of each of its indexes.
struct TablePages {
  struct Index {
    std::string name;                 // a plain index's name; empty for a key's
    std::vector<std::string> columns; // a key's columns, in key order
    TreePages pages;
  };
  TreePages table;
  std::vector<Index> indexes; // every index of the table, the catalogs' own included
  bool complete = true;       // false: the table took more than the bytes allowed, and was not counted whole
};

// A database this connection has attached.
struct AttachedDatabase {
  int dbid = 0;
  std::string alias, hostPath;
  uint64_t incarnation = 0; // the files it was attached as (a restore makes new ones)
};

// Told what happens on a connection as it happens (Storage::observe).
class StorageObserver {
public:
  virtual ~StorageObserver() = default;
  // A row of alias.table was inserted, updated or deleted, not yet committed.
  // Called for every row written: keep it cheap.
  virtual void rowWritten(const char *alias, const char *table) = 0;
  // A transaction's writes reached a database file (after its commit).
  virtual void committed() = 0;
  // Writes were undone: the whole transaction, or back to a savepoint.
  virtual void rolledBack() = 0;
};

// Connections given back by Storages that ended, with the databases they had
// attached: SQLite read each one's schema when it was first used there, and
// the Storage that takes the connection next does not read it again (a large
// database costs each new session tens of milliseconds otherwise). A
// connection comes back only clean: no transaction, no statement, its temp
// schema emptied, nothing in main.
class StoragePool {
public:
  explicit StoragePool(size_t capacity = 4) : capacity_(capacity) {}
  ~StoragePool() { clear(); }
  StoragePool(const StoragePool &) = delete;
  StoragePool &operator=(const StoragePool &) = delete;
  // Closes every connection kept: call it before a database's files are
  // replaced or removed, and when a database goes away.
  void clear();

private:
  friend class Storage;
  struct Kept {
    sqlite3 *conn = nullptr;
    std::map<int, AttachedDatabase> attached;
  };
  std::optional<Kept> take();
  bool giveBack(Kept k); // false: full, the caller closes it
  std::mutex mu_;
  std::vector<Kept> kept_;
  size_t capacity_;
};

class Storage {
public:
  // With a pool, the connection is one the pool kept when it has one, and
  // goes back to it at the end when it is clean.
  explicit Storage(StoragePool *pool = nullptr);
  ~Storage();
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;

  sqlite3 *connection() const { return conn_; }
  bool inTransaction() const;
  // Transactions rolled back whole on this connection (not to a savepoint), counted.
  uint64_t wholeRollbacks() const { return wholeRollbacks_; }
  // One observer (or none) of the connection's writes, commits and rollbacks;
  // it must outlive the Storage.
  void observe(StorageObserver *o);
  // Told, at each commit of a database, which of its tables had rows or
  // indexes changed since its last commit (temporary tables never).
  using TablesCommitted = std::function<void(const std::string &alias, std::vector<std::string> tables)>;
  void onTablesCommitted(TablesCommitted f) { tablesCommitted_ = std::move(f); }
  // A table's pages changed where no row is reported (SQLite empties a whole
  // table without visiting its rows).
  void noteChanged(const std::string &alias, const std::string &table);

  // ---- statements
  // A prepared statement kept for reuse (reset, bindings cleared).
  sqlite3_stmt *prepare(const std::string &sql);
  // Drops the kept statement of sql: one never run describes the tables as
  // they were when it was prepared.
  void forgetStatement(const std::string &sql);
  // The NOT NULL flags of a kept statement's result columns, as remembered
  // while SQLite has not prepared it again (a schema change does); null when
  // unknown. Finding a table in a schema of many costs, so each statement
  // asks once.
  const std::vector<signed char> *columnsNotNull(sqlite3_stmt *st) const;
  void rememberColumnsNotNull(sqlite3_stmt *st, std::vector<signed char> notNull);
  void exec(const std::string &sql);
  // The first column of the first row; nullopt without a row or for NULL.
  std::optional<std::string> queryText(const std::string &sql);

  // ---- databases on this connection
  // Attaches a database's primary file; its alias. Refused inside a transaction.
  std::string attach(int dbid, const std::string &hostPath, uint64_t incarnation);
  void detach(int dbid);
  const std::map<int, AttachedDatabase> &attached() const { return attached_; }
  std::optional<std::string> aliasOf(int dbid) const;
  // The dbid behind an alias; the temp schema is tempdb's (2).
  int dbidOf(const std::string &alias) const;
  static constexpr size_t kMaxAttached = 9;

  // ---- whole databases
  // The system tables of a new database, and the indexes the engine reads them by.
  void createCatalog(const std::vector<StorageTable> &tables);
  // Structural faults of the file (empty when sound).
  std::vector<std::string> check(const std::string &alias);
  // The committed changes written into the file itself (truncate: and the log emptied).
  void checkpoint(const std::string &alias, bool truncate);
  // The file rewritten without its free pages.
  void vacuum(const std::string &alias);
  // A table's indexes built anew (the whole database's without a table).
  void reindex(const std::string &alias, const std::string &table = {});
  // Changes others committed to the file since it was last looked at show as a new value.
  int64_t dataVersion(const std::string &alias);
  // The pages a table and its indexes take, as SQLite's page map counts them
  // on this connection; an empty b-tree (its root page holding nothing)
  // takes none. Counting stops past maxBytes (0: no limit). nullopt when
  // there is no such table.
  std::optional<TablePages> tablePages(const std::string &alias, const std::string &table, int64_t maxBytes = 0);

  // ---- tables
  void createTable(const StorageTable &t);
  // The table made anew from its definition and its rows copied into it:
  // the columns it had keep their values, a new column takes the value of
  // its SQL in `fill` (none: NULL). The rows copied are not checked again.
  void rebuildTable(const StorageTable &t, const std::map<std::string, std::string> &fill);
  // The stored definition changed in place (constraints turned off or on):
  // the rows stay as they are, neither copied nor checked.
  void restateTable(const StorageTable &t);
  void dropTable(const std::string &alias, const std::string &name);
  // A table renamed, with its plain indexes (whose names carry the table's).
  void renameTable(const std::string &alias, const std::string &from, const std::string &to,
                   const std::vector<StorageIndex> &indexes);
  void renameColumn(const std::string &alias, const std::string &table, const std::string &from, const std::string &to);
  bool hasTable(const std::string &alias, const std::string &name);
  std::vector<std::string> columnNames(const std::string &alias, const std::string &table);

  // ---- indexes (plain ones; keys are constraints of their table)
  void createIndex(const StorageIndex &ix);
  void dropIndex(const std::string &alias, const std::string &table, const std::string &name);
  void renameIndex(const StorageIndex &ix, const std::string &newName);

  // ---- the session's own temporary tables
  // A table filled afresh on each use (the live system tables): made when missing, emptied.
  void resetTempTable(const std::string &name, const std::string &columns);
  void dropTempTable(const std::string &name);
  // The rows an INSERT, UPDATE or DELETE (event) changes in a table copied
  // into two temporary tables (new rows, old rows) of its columns, until
  // stopCapture(trigger).
  void captureChanges(const std::string &alias, const std::string &table, const std::vector<StorageColumn> &columns,
                      const char *event, const std::string &newRows, const std::string &oldRows, const std::string &trigger);
  void stopCapture(const std::string &trigger);

  // ---- savepoints of a unit of work inside the caller's transaction
  void savepoint(const std::string &name);
  void release(const std::string &name);
  void rollbackTo(const std::string &name);

private:
  void dropStatements();
  bool cleanForReuse();
  sqlite3 *conn_ = nullptr;
  StoragePool *pool_ = nullptr;
  StorageObserver *observer_ = nullptr;
  uint64_t wholeRollbacks_ = 0;
  std::map<std::string, int> checkpointAt_; // log frames, by alias, at which a checkpoint is next tried
  static void rolledBackWhole(void *self);
  static int walCommitted(void *self, sqlite3 *db, const char *alias, int frames);
  static void rowWritten(void *self, int op, const char *alias, const char *table, long long rowid);
  TablesCommitted tablesCommitted_;
  std::map<std::string, std::vector<std::string>> written_; // by alias, since its last commit
  std::string lastAlias_, lastTable_; // the last row's, already noted
  std::map<int, AttachedDatabase> attached_;
  // Prepared statements by their SQL, the most recently used first; past
  // kStatementsKept the least recently used one not running goes.
  static constexpr size_t kStatementsKept = 200;
  struct Prepared {
    std::string sql;
    sqlite3_stmt *st;
  };
  std::list<Prepared> recent_;
  std::unordered_map<std::string_view, std::list<Prepared>::iterator> statements_;
  struct KnownColumns {
    int prepared = 0; // SQLITE_STMTSTATUS_REPREPARE when remembered
    std::vector<signed char> notNull;
  };
  std::unordered_map<sqlite3_stmt *, KnownColumns> notNull_;
};

} // namespace septima::srv
