#pragma once
// Extended procedures (xp_...) and the server-level procedures that live
// outside T-SQL (sp_configure, logins and users, DBCC), and what they may
// ask of the engine (ProcContext).
//
// Each procedure sits in a registry entry with its name, its handler and the
// right it needs (ProcRight); the engine finds the entry where EXEC names no
// T-SQL procedure of the database (before raising 2812) and calls
// runProcedure(), which refuses the call unless the caller holds the
// declared right. A procedure added without a declared right runs for no one.
//
// RECONFIGURE calls reconfigure() and server start applyConfigAtStart()
// (ConfigOptions.h) over the same store; master's sysconfigures rows come from
// configOptions(), and its extended procedures (sysobjects type X) from
// extendedProcedureNames().
//
// The name may be "xp_x", "dbo.xp_x", "master..xp_x", "master.dbo.xp_x",
// with or without brackets, in any case. Each result set a handler sends is
// columns(), row()..., then done() of kind DoneInProc with more = true and the
// row count. Errors are sent as messages of severity 11 or more (number,
// procedure name and the server name filled in); the engine may watch the
// sink for them to set @@ERROR. Arguments are taken by position; their
// @names are kept for messages only, as the server did for extended
// procedures.

#include "../engine/SessionApi.h"
#include "Host.h"
#include "IndexUsage.h"
#include "Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class ErrorLog;
class AgentControl; // AgentControl.h
class Storage; // Storage.h
class ConfigStore; // ConfigOptions.h

struct ProcArg {
  std::string name;    // "@name" when given by name, else empty
  Value value;         // Null for NULL and DEFAULT
  bool output = false; // passed as OUTPUT (a variable)
  bool isDefault = false;
};

// What a T-SQL batch run for a procedure sent back: its last result set and
// its first error. Parameters are bound as batch variables ("@name").
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  std::optional<Message> error;
  bool ok() const { return !error; }
};
using QueryParams = std::vector<std::pair<std::string, Value>>;

// What DBCC INPUTBUFFER shows of a session's last request.
struct InputBuffer {
  std::string eventType = "Language Event"; // "RPC Event" for a procedure call
  int parameters = 0;                       // an RPC's parameter count
  std::string eventInfo;                    // the batch's text or the procedure's name
};

// What a procedure may ask of the engine for one call: who the caller is
// and what it may do (answered by the engine's rights service), the
// server's host and settings, T-SQL run on the caller's session, and the
// engine's own services. The engine's SessionProcContext implements it;
// the tests have fakes of their own.
class ProcContext {
public:
  virtual ~ProcContext() = default;

  // ---- the caller and its rights
  virtual std::string loginName() const = 0;
  virtual bool isSysadmin() const = 0;
  // Fixed server role ("serveradmin", "diskadmin", ...); sysadmin holds every role.
  virtual bool isServerRoleMember(std::string_view role) const = 0;
  // A role of the current database ("db_owner", a user's role); sysadmin holds every one.
  virtual bool isDbRoleMember(std::string_view role) = 0;
  // The caller owns the database (its owner login, dbo, db_owner, or sysadmin).
  virtual bool ownsDatabase(std::string_view database) = 0;
  // The caller's user id in the current database; -1 when it has none.
  virtual int userId() = 0;
  virtual int spid() const = 0;
  virtual std::string currentDatabase() const = 0;
  virtual bool cancelled() const = 0;
  // The caller waits (on the Agent's test clock) and uses no processor
  // meanwhile; calls pair up, on before off.
  virtual void setWaiting(bool on) { (void)on; }

  // ---- the server
  // The Windows-like host of the data folder: the only file system procedures see.
  virtual const HostPaths &host() const = 0;
  virtual ErrorLog *errorLog() const = 0; // may be null
  // The server's settings (lower-case keys), as read from the settings file and command line.
  virtual const std::map<std::string, std::string> &settings() const = 0;
  // Sets one server setting (lower-case key; nullopt removes it, so that its
  // default applies) in the settings file and in the running server, where
  // later calls of every session see it. False when it could not be kept.
  virtual bool writeSetting(std::string_view key, std::optional<std::string> value) = 0;
  virtual std::string serverName() const = 0; // @@SERVERNAME
  virtual std::string version() const = 0;    // "7.00.1063"
  virtual std::string edition() const = 0;
  virtual std::string netName() const = 0;    // the machine's name as clients see it
  virtual bool cmdShellAllowed() const = 0;
  virtual ConfigStore *configStore() const = 0; // null when there is none
  // Value for the OUTPUT argument at that position.
  virtual void setOutput(size_t argIndex, const Value &value) = 0;

  // ---- T-SQL on the caller's session
  // With the rights of the procedure (which checks its own). Values reach
  // the batch only as the variables of params, never as text. A context
  // without a session answers with an error.
  virtual QueryResult query(std::string_view sql, const QueryParams &params = {}) = 0;
  // Runs a batch whose result sets (each closed by a DONEINPROC) and error
  // messages go to sink; the first error's number, 0 when none.
  virtual int execute(std::string_view sql, const QueryParams &params, ResultSink &sink) = 0;
  // Like execute()/query(), but with the caller's own permissions checked;
  // nullopt when no session runs here.
  virtual std::optional<int> executeAsCaller(std::string_view sql, const QueryParams &params, ResultSink &sink) = 0;
  virtual std::optional<QueryResult> queryAsCaller(std::string_view sql, const QueryParams &params) = 0;

  // ---- the engine
  // The engine's salted password hash and its check.
  virtual std::string hashPassword(std::string_view password) const = 0;
  virtual bool checkPassword(std::string_view password, std::string_view stored) const = 0;
  // sp_setapprole: from now on the session acts in the current database as
  // that application role, with its permissions only.
  virtual void activateAppRole(int roleUid) = 0;
  // Ends another session (KILL); false when there is no such session.
  virtual bool killSession(int spid) = 0;
  // The last request a session sent (DBCC INPUTBUFFER); nullopt when there is no such session.
  virtual std::optional<InputBuffer> inputBuffer(int spid) = 0;
  // Renames a database no other session uses: 0, or the error number (5030
  // in use, 911 no such database).
  virtual int renameDatabase(std::string_view oldName, std::string_view newName) = 0;
  // Detaches a database no session uses, keeping its files: 0, or the error
  // number (3701/15010 no such database, 3703 in use, ...).
  virtual int detachDatabase(std::string_view name) = 0;
  // Structural faults found in a database's file (empty when sound); nullopt
  // when there is no such database.
  virtual std::optional<std::vector<std::string>> checkDatabase(std::string_view name) = 0;
  // The page figures each sysindexes row of a table should hold, measured
  // from its pages now; nullopt when the database's file holds no such table.
  virtual std::optional<std::vector<space::IndexUsage>> measureTable(std::string_view database, int64_t tableId) = 0;
  // The caller's storage (Storage.h): its own connection, so that work done
  // there joins the caller's transaction; null when no session runs here.
  // And a database's alias on it (attached when needed; empty when unknown).
  virtual Storage *storage() = 0;
  virtual std::string storageAlias(std::string_view database) = 0;
  // Every session reads table definitions anew (sp_recompile). A change
  // written to a catalog table needs no call: sessions see it by themselves.
  virtual void recompileAll() = 0;
  // The Agent in this server; null when there is none.
  virtual AgentControl *agent() { return nullptr; }
};

using ProcHandler = int (*)(ProcContext &, const std::vector<ProcArg> &, ResultSink &);

// The right a procedure needs, declared in its registry entry and checked
// before it runs (runProcedure below). A procedure that declares none runs for
// no one.
struct ProcRight {
  enum Kind : uint8_t {
    Undeclared,   // refused
    Anyone,       // what it shows or changes needs no right, or is checked by what it runs as the caller
    Sysadmin,
    ServerRole,   // the fixed server role named by `role` (sysadmin holds every one)
    DatabaseRole, // a fixed role of the current database: `role` lists them as "a|b", any will do
                  // (dbo and sysadmin hold every one)
    Inside,       // it depends on the arguments: the procedure asks the context itself
  };
  Kind kind = Undeclared;
  const char *role = nullptr;
  int refusal = 229; // 229 EXECUTE permission denied, 15247 no permission to perform this action,
                     // 2571 no permission to run the DBCC command
};
constexpr ProcRight kForAnyone{ProcRight::Anyone};
constexpr ProcRight kChecksInside{ProcRight::Inside};
constexpr ProcRight sysadminOnly(int refusal = 229) { return {ProcRight::Sysadmin, nullptr, refusal}; }
constexpr ProcRight serverRole(const char *role, int refusal = 15247) { return {ProcRight::ServerRole, role, refusal}; }
constexpr ProcRight databaseRole(const char *roles, int refusal = 15247) { return {ProcRight::DatabaseRole, roles, refusal}; }

// A procedure of the registries: its name, handler and declared right.
struct NamedProc {
  const char *name;
  ProcHandler handler;
  ProcRight right;
};

// Extended procedures, which live in master: null for any other name.
const NamedProc *findExtendedProcedure(std::string_view name);
// Extended procedures and the server-level procedures written here (sp_configure,
// logins and server roles, users and roles, sp_who/sp_lock, databases and options).
const NamedProc *findServerProcedure(std::string_view name);
// The extended procedures' names in lower case (master's sysobjects rows of type X).
std::vector<std::string> extendedProcedureNames();

// DBCC commands by name ("CHECKDB", "SHRINKFILE"; any case): null when
// unknown. The arguments come in order; a bare word (LOGSPACE, REPAIR_FAST,
// a database name) comes as its text. WITH options follow as arguments named
// "WITH" whose value is the option's upper-case text ("NO_INFOMSGS").
const NamedProc *findDbccCommand(std::string_view command);

namespace procs {
// The log of each database, as DBCC SQLPERF(LOGSPACE) and sysperfinfo report
// it; nullopt when the databases could not be read.
struct LogSpace {
  std::string database;
  int64_t sizeBytes = 0;
  int64_t usedBytes = 0;
};
std::optional<std::vector<LogSpace>> logSpace(ProcContext &ctx);
} // namespace procs

// Whether the caller holds the right; the refusal is sent when not (proc:
// the procedure or DBCC command it names).
bool holdsRight(ProcContext &ctx, const ProcRight &right, std::string_view proc, ResultSink &sink);
// Runs a procedure (or DBCC command) of the registries, its declared right
// checked first; a refused call returns 1.
int runProcedure(ProcContext &ctx, const NamedProc &proc, const std::vector<ProcArg> &args, ResultSink &sink);

// KILL spid: the rights and checks of the statement, then ctx.killSession.
// Sends its own error (6102 no right, 6104 own process, 6106 no such
// process, 6107 a system process) and gives false on any.
bool killProcess(ProcContext &ctx, int64_t spid, ResultSink &sink);

// Settings read by the procedures (lower-case keys; defaults in brackets):
//   xp_cmdshell_timeout  seconds a command may run [60]
//   data_root            C:\MSSQL7; default_data, default_log [C:\MSSQL7\DATA];
//   backup_directory     [C:\MSSQL7\BACKUP]; agent_log_file [C:\MSSQL7\LOG\SQLAGENT.OUT]
//   login_mode           1 Windows, 2 mixed [2]; audit_level 0-3 [0]
std::string procSetting(const ProcContext &ctx, std::string_view key, std::string_view fallback);

} // namespace septima::srv
