#pragma once
// Extended procedures (xp_...) and the server-level procedures that live
// outside T-SQL (sp_configure), and what they may ask of the engine.
//
// Wiring in the engine, where EXEC names a procedure that is not a T-SQL
// procedure of the database (before raising 2812):
//
//   if (auto xp = septima::srv::findServerProcedure(qualifiedName)) {
//     septima::srv::BasicProcContext ctx(engineOptions);      // per call
//     ctx.login = s_.login;
//     ctx.sysadmin = s_.sysadmin;
//     ctx.serverRoles = {...};                                 // e.g. "serveradmin"
//     ctx.cancelCheck = [&] { return s_.cancelled_.load(); };
//     ctx.config = &configStore;                               // for sp_configure
//     std::vector<septima::srv::ProcArg> args = ...;           // evaluated EXEC arguments, in order
//     flushPending();                                          // the handler writes to the sink itself
//     int status = xp(ctx, args, sink_);
//     for (auto &[i, v] : ctx.outputs) assign(args[i] variable, v);
//     // then the return status (EXEC @rc = ...) and DONEPROC as for any procedure
//   }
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
class ConfigStore; // ConfigOptions.h

struct ProcArg {
  std::string name;    // "@name" when given by name, else empty
  Value value;         // Null for NULL and DEFAULT
  bool output = false; // passed as OUTPUT (a variable)
  bool isDefault = false;
};

// What a procedure may ask of the engine for one call.
class ProcContext {
public:
  virtual ~ProcContext() = default;
  virtual std::string loginName() const = 0;
  virtual bool isSysadmin() const = 0;
  // Fixed server role ("serveradmin", "diskadmin", ...); sysadmin holds every role.
  virtual bool isServerRoleMember(std::string_view role) const = 0;
  // The Windows-like host of the data folder: the only file system procedures see.
  virtual const HostPaths &host() const = 0;
  virtual ErrorLog *errorLog() const = 0; // may be null
  // The server's settings (lower-case keys), as read from the settings file and command line.
  virtual const std::map<std::string, std::string> &settings() const = 0;
  virtual std::string serverName() const = 0; // @@SERVERNAME
  virtual std::string version() const = 0;    // "7.00.1063"
  virtual std::string edition() const = 0;
  virtual std::string netName() const = 0;    // the machine's name as clients see it
  virtual bool cmdShellAllowed() const = 0;
  virtual bool cancelled() const { return false; }
  // Value for the OUTPUT argument at that position.
  virtual void setOutput(size_t argIndex, const Value &value) = 0;
  virtual ConfigStore *configStore() const { return nullptr; }
};

// A ProcContext made from the engine's options plus the caller's identity.
class BasicProcContext : public ProcContext {
public:
  explicit BasicProcContext(const EngineOptions &options);
  BasicProcContext(const EngineOptions &options, const HostPaths &host);
  BasicProcContext(const BasicProcContext &) = delete;
  BasicProcContext &operator=(const BasicProcContext &) = delete;

  std::string login;
  bool sysadmin = false;
  std::vector<std::string> serverRoles;
  std::function<bool()> cancelCheck;
  ConfigStore *config = nullptr;
  std::map<size_t, Value> outputs; // filled by setOutput

  std::string loginName() const override { return login; }
  bool isSysadmin() const override { return sysadmin; }
  bool isServerRoleMember(std::string_view role) const override;
  const HostPaths &host() const override { return *host_; }
  ErrorLog *errorLog() const override { return errorLog_.get(); }
  const std::map<std::string, std::string> &settings() const override { return settings_; }
  std::string serverName() const override { return serverName_; }
  std::string version() const override { return version_; }
  std::string edition() const override { return edition_; }
  std::string netName() const override { return netName_; }
  bool cmdShellAllowed() const override { return allowCmdShell_; }
  bool cancelled() const override { return cancelCheck && cancelCheck(); }
  void setOutput(size_t argIndex, const Value &value) override { outputs[argIndex] = value; }
  ConfigStore *configStore() const override { return config; }

private:
  std::optional<HostPaths> ownHost_;
  const HostPaths *host_ = nullptr;
  std::shared_ptr<ErrorLog> errorLog_;
  std::map<std::string, std::string> settings_;
  std::string serverName_, version_, edition_, netName_;
  bool allowCmdShell_ = false;
};

using ProcHandler = int (*)(ProcContext &, const std::vector<ProcArg> &, ResultSink &);

// Extended procedures, which live in master: nullptr for any other name.
ProcHandler findExtendedProcedure(std::string_view name);
// Extended procedures and the server-level procedures written here (sp_configure).
ProcHandler findServerProcedure(std::string_view name);
// The extended procedures' names in lower case (master's sysobjects rows of type X).
std::vector<std::string> extendedProcedureNames();

// Settings read by the procedures (lower-case keys; defaults in brackets):
//   xp_cmdshell_timeout  seconds a command may run [60]
//   data_root            C:\MSSQL7; default_data, default_log [C:\MSSQL7\DATA];
//   backup_directory     [C:\MSSQL7\BACKUP]; agent_log_file [C:\MSSQL7\LOG\SQLAGENT.OUT]
//   login_mode           1 Windows, 2 mixed [2]; audit_level 0-3 [0]
std::string procSetting(const ProcContext &ctx, std::string_view key, std::string_view fallback);

} // namespace septima::srv
