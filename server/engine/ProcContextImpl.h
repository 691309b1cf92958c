#pragma once
// The procedure context of a running session: what the server-level
// procedures ask of it, T-SQL on the caller's connection included.

#include "ConfigOptions.h"
#include "Host.h"
#include "SessionImpl.h"
#include "SystemProcs.h"

namespace septima::srv {

// Configuration values kept in master: sysconfigures (configured) and
// syscurconfigs (running).
class CatalogConfigStore : public ConfigStore {
public:
  explicit CatalogConfigStore(SessionImpl &s) : s_(s) {}
  int configValue(const ConfigOption &o) override { return read("sysconfigures", o); }
  int runValue(const ConfigOption &o) override { return read("syscurconfigs", o); }
  void setConfigValue(const ConfigOption &o, int v) override { write("sysconfigures", o, v); }
  void setRunValue(const ConfigOption &o, int v) override { write("syscurconfigs", o, v); }

private:
  int read(const char *table, const ConfigOption &o);
  void write(const char *table, const ConfigOption &o, int v);
  SessionImpl &s_;
};

// The context of the session's caller: its rights (the session's rights
// service), its cancel, the configuration in master, T-SQL on its connection.
class SessionProcContext : public ProcContext {
public:
  explicit SessionProcContext(SessionImpl &s);
  SessionProcContext(const SessionProcContext &) = delete;
  SessionProcContext &operator=(const SessionProcContext &) = delete;

  std::map<size_t, Value> outputs; // filled by setOutput

  std::string loginName() const override { return s_.identity().login; }
  bool isSysadmin() const override { return s_.rights().sysadmin(); }
  bool isServerRoleMember(std::string_view role) const override { return s_.rights().serverRole(role); }
  bool isDbRoleMember(std::string_view role) override;
  bool ownsDatabase(std::string_view database) override;
  int userId() override { return s_.rights().userId(s_.currentDbId); }
  int spid() const override { return s_.spid(); }
  std::string currentDatabase() const override { return s_.currentDbName(); }
  bool cancelled() const override { return s_.cancelled(); }
  void setWaiting(bool on) override { s_.waits += on ? 1 : -1; }

  const HostPaths &host() const override { return host_; }
  ErrorLog *errorLog() const override { return s_.engine().options().errorLog.get(); }
  const std::map<std::string, std::string> &settings() const override { return settings_; }
  // The settings file is DIR/septima-server.ini, or the file named by the
  // setting settings_file when the server was started with another one.
  bool writeSetting(std::string_view key, std::optional<std::string> value) override;
  std::string serverName() const override { return s_.engine().options().serverName; }
  std::string version() const override { return s_.engine().options().reportedVersion; }
  std::string edition() const override { return s_.engine().options().edition; }
  std::string netName() const override;
  bool cmdShellAllowed() const override { return s_.engine().options().allowCmdShell; }
  ConfigStore *configStore() const override { return &store_; }
  void setOutput(size_t argIndex, const Value &value) override { outputs[argIndex] = value; }

  QueryResult query(std::string_view sql, const QueryParams &params = {}) override;
  int execute(std::string_view sql, const QueryParams &params, ResultSink &sink) override;
  std::optional<int> executeAsCaller(std::string_view sql, const QueryParams &params, ResultSink &sink) override;
  std::optional<QueryResult> queryAsCaller(std::string_view sql, const QueryParams &params) override;

  std::string hashPassword(std::string_view password) const override;
  bool checkPassword(std::string_view password, std::string_view stored) const override;
  bool killSession(int spid) override { return s_.engine().killSession(spid); }
  void activateAppRole(int roleUid) override;
  std::optional<InputBuffer> inputBuffer(int spid) override { return s_.engine().inputBuffer(spid); }
  int renameDatabase(std::string_view oldName, std::string_view newName) override;
  int detachDatabase(std::string_view name) override;
  std::optional<std::vector<std::string>> checkDatabase(std::string_view name) override;
  std::optional<std::vector<space::IndexUsage>> measureTable(std::string_view database, int64_t tableId) override;
  Storage *storage() override;
  std::string storageAlias(std::string_view database) override;
  void recompileAll() override;
  AgentControl *agent() override;

private:
  SessionImpl &s_;
  mutable CatalogConfigStore store_;
  HostPaths host_;
  std::map<std::string, std::string> settings_;
};

// Runs a batch inside the batch that is running on s (no lock taken; the
// caller's variables are put aside and given back).
void runNestedBatch(SessionImpl &s, std::string_view sql, const QueryParams &params, ResultSink &sink);

} // namespace septima::srv
