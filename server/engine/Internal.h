#pragma once
// Engine internals shared by the engine's translation units.

#include "Ast.h"
#include "LockTable.h"
#include "ModuleText.h"
#include "Names.h"
#include "SessionApi.h"
#include "SpaceUsage.h"
#include "Storage.h"
#include "Types.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace septima::srv {

struct InputBuffer; // SystemProcs.h

// An error the dialect reports with its own number; statement-level unless
// abortBatch is set.
struct SqlError : std::runtime_error {
  int number;
  int severity;
  bool abortBatch;
  int storageCode = 0; // number -1: SQLite's extended result code, mapped where the statement is known
  SqlError(int num, const std::string &text, int sev = 16, bool abort = false)
      : std::runtime_error(text), number(num), severity(sev), abortBatch(abort) {}
  // What the storage said, to be mapped once the statement's table is known.
  static SqlError fromStorage(const StorageError &e) {
    SqlError out(-1, e.what());
    out.storageCode = e.code;
    return out;
  }
};


// The setting that holds where tempdb's log is made at start, once moved.
inline constexpr std::string_view kTempdbLogSetting = "tempdb_log_file";

struct DbInfo {
  int dbid = 0;
  std::string name;
  std::string fileName;  // Windows path of the primary file
  std::string hostPath;  // where that file lives here
  uint64_t incarnation = 0; // counts the times its files were replaced: sessions attach them anew
  bool offline = false;     // its files are being replaced: no session may attach it
  bool loading = false;     // restored WITH NORECOVERY: only RESTORE may go on with it
};

struct ColumnMeta {
  std::string name;
  int colid = 0;
  TypeDesc type;
  bool nullable = true;
  bool identity = false;
  int64_t seed = 1, increment = 1;
  std::string defaultText;  // "(0)"
  bool defaultQuoted = true; // QUOTED_IDENTIFIER when the default was made
  std::string defaultName;
  std::string computedText;
  bool rowGuid = false;
};

struct KeyMeta {
  std::string name;
  int id = 0;
  bool primary = false;
  bool unique = true;
  bool clustered = false;
  bool ignoreDupKey = false; // WITH IGNORE_DUP_KEY: a duplicate row is left out with warning 3604
  bool constraint = true; // false for CREATE INDEX
  int indid = 0;
  std::vector<int> colids;
};

struct ForeignKeyMeta {
  std::string name;
  int id = 0;
  int fkeyid = 0, rkeyid = 0;
  std::vector<int> fcols, rcols;
};

struct CheckMeta {
  std::string name;
  int id = 0;
  int colid = 0;
  std::string text;
  bool quoted = true; // QUOTED_IDENTIFIER when the check was made
};

struct TableMeta {
  int id = 0;
  std::string name;
  std::string owner = "dbo";
  std::string schema;    // SQLite schema alias
  std::string dbName;
  std::vector<ColumnMeta> columns;
  std::vector<KeyMeta> keys;           // PK/UQ constraints and indexes
  std::vector<ForeignKeyMeta> foreignKeys;
  std::vector<CheckMeta> checks;
  int triggerKinds = 0;   // 1 insert, 2 update, 4 delete triggers exist
  bool hasRules = false;  // a column has a bound rule
  const ColumnMeta *column(std::string_view n) const;
  int identityIndex() const;
};

class SessionImpl;
class EngineAgent; // AgentService.h

struct SessionSnapshot {
  int spid;
  int dbid;
  std::string login, host, program, ntUser, netLibrary, netAddress, status, cmd;
  std::string loginTime, lastBatch;
  int openTran;
  int clientPid;
  int blocked = 0;
};

class EngineImpl : public Engine {
public:
  explicit EngineImpl(const EngineOptions &o);
  ~EngineImpl() override;
  LoginResult login(const LoginRequest &req) override;
  std::string serverName() const override { return opt_.serverName; }

  const EngineOptions &options() const { return opt_; }
  std::string hostPath(std::string_view windowsPath) const;
  std::string dataFolderWindows() const { return "C:\\MSSQL7\\DATA"; }

  // database list
  std::vector<DbInfo> databases();
  std::optional<DbInfo> database(std::string_view name);
  std::optional<DbInfo> database(int dbid);
  void addDatabase(const DbInfo &d);
  void removeDatabase(int dbid);
  uint64_t databaseGeneration() const { return dbGen_.load(); }
  // Moves on whenever a change to a catalog table is committed: sessions
  // read table metadata anew (MetadataCache).
  uint64_t catalogGeneration() const { return catalogGen_.load(std::memory_order_acquire); }
  void catalogCommitted() { catalogGen_.fetch_add(1, std::memory_order_acq_rel); }
  // A dbid for a new database: past master's highest and past any this
  // process handed out (sessions may still hold a detached one's file under
  // its old id until their next batch).
  int newDbid(int highestInMaster);
  void noteDbid(int dbid);
  // Runs `work` on a database's files while no session holds the database:
  // it is taken offline (no session may attach it), every session lets go of
  // its files, and afterwards sessions attach them anew. False (nothing done)
  // when a session uses it (the caller too) or another is busy with a
  // request: the caller reports 3101.
  // What BACKUP needs instead is a consistent copy taken while sessions work
  // on: dbfiles::copyDatabase (DatabaseFiles.h).
  bool withDatabaseReleased(int dbid, SessionImpl &caller, const std::function<bool(const DbInfo &)> &work);

  // sessions
  int allocSpid();
  void registerSession(SessionImpl *s);
  void unregisterSession(SessionImpl *s);
  std::vector<SessionSnapshot> snapshot();
  bool databaseInUse(int dbid, const SessionImpl *except);
  // KILL: false when no such session.
  bool killSession(int spid);
  // Settings written while the server runs (registry writes): the options
  // stay as they were at start, since every session reads them unlocked;
  // procedure contexts lay these over them.
  void recordSetting(std::string_view key, std::optional<std::string> value); // under settingsMutex()
  std::map<std::string, std::optional<std::string>> writtenSettings();
  std::mutex &settingsMutex() { return settingsMu_; }
  // DBCC INPUTBUFFER: nullopt when no such session.
  std::optional<InputBuffer> inputBuffer(int spid);

  // identity values shared by every session
  int64_t nextIdentity(const std::string &key, int64_t seedMinusInc, int64_t increment, int64_t currentMax);
  void setIdentity(const std::string &key, int64_t value);
  void forgetIdentity(const std::string &key, bool prefix = false);
  int64_t nextTimestamp();

  std::string version() const;

  // The Agent running in this server (null while the engine opens).
  EngineAgent *agentService() { return agent_.get(); }

  // what every session holds, for syslockinfo and sysprocesses.blocked
  LockTable locks;
  GlobalTempTables globalTemps;
  // tables whose page figures in sysindexes wait to be measured again
  ChangedTables changedTables;
  // the connections of sessions that ended, their databases attached, for
  // the sessions that start next (cleared before files are replaced or go)
  StoragePool storagePool;
  // seals the text of objects made WITH ENCRYPTION
  ModuleKey &moduleKey() { return moduleKey_; }

private:
  void bootstrap();
  void loadDatabases();

  EngineOptions opt_;
  ModuleKey moduleKey_{opt_.dataDir};
  std::mutex mu_;
  std::mutex settingsMu_; // the settings file and written_
  std::map<std::string, std::optional<std::string>> written_;
  std::vector<DbInfo> dbs_;
  std::atomic<uint64_t> dbGen_{1};
  std::atomic<uint64_t> catalogGen_{1};
  int highestDbid_ = 4;
  std::atomic<int> nextSpid_{51};
  std::set<SessionImpl *> sessions_;
  std::unordered_map<std::string, int64_t> identity_;
  int64_t dbts_ = 0;
  std::unique_ptr<EngineAgent> agent_; // last: stopped before the rest goes
  friend class SessionImpl;
};

// Makes the system tables of one database (schema alias) and their first rows.
void createCatalogTables(SessionImpl &s, const std::string &schema, bool master);
// Database files this server makes carry this application id: their columns
// keep the ANSI_PADDING they were made under. Files of builds before that
// are given the flag on every char and binary column once, at start.
inline constexpr int kPaddingKeptMark = 0x53505431;
void keepPaddingOfOlderFile(SessionImpl &s, int dbid);
void createMasterContent(SessionImpl &s, const EngineOptions &o);
// Adds to master the messages and extended procedures this build has and it
// lacks; does nothing when master is already current.
void syncMasterContent(SessionImpl &s);
// msdb's backup and restore history tables, created when missing.
void ensureMsdbContent(SessionImpl &sys);
// msdb's Agent tables and standard categories, created when missing; the
// demonstration job of a new data folder (AgentTables.cpp).
void ensureAgentTables(SessionImpl &sys);
void createDemoJob(SessionImpl &sys);
std::string demoDatabaseScript();
std::vector<std::string> demoObjectBatches();
std::string hashPassword(const std::string &password);
bool verifyPassword(const std::string &password, const std::string &stored);

} // namespace septima::srv
