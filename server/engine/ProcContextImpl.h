#pragma once
// The procedure context of a running session: what the server-level
// procedures ask of it, T-SQL on the caller's connection included.

#include "SessionImpl.h"
#include "ConfigOptions.h"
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

// The context of the session's caller: its identity and server roles,
// its cancel, the configuration in master.
class SessionProcContext : public BasicProcContext {
public:
  explicit SessionProcContext(SessionImpl &s);
  std::string storageSchema(std::string_view database) override;
  std::optional<std::string> storageExec(const std::string &sql) override;
  void catalogChanged() override;
  std::optional<int> executeAsCaller(std::string_view sql, const QueryParams &params, ResultSink &sink) override;
  std::optional<QueryResult> queryAsCaller(std::string_view sql, const QueryParams &params) override;

  QueryResult query(std::string_view sql, const QueryParams &params = {}) override;
  int execute(std::string_view sql, const QueryParams &params, ResultSink &sink) override;
  std::string currentDatabase() const override;
  int spid() const override { return s_.spid(); }
  std::string hashPassword(std::string_view password) const override;
  bool checkPassword(std::string_view password, std::string_view stored) const override;
  int renameDatabase(std::string_view oldName, std::string_view newName) override;
  bool killSession(int spid) override { return s_.engine().killSession(spid); }
  std::optional<InputBuffer> inputBuffer(int spid) override { return s_.engine().inputBuffer(spid); }
  int attachDatabase(std::string_view name, const std::vector<std::string> &windowsFiles) override;
  int detachDatabase(std::string_view name) override;
  std::optional<std::vector<std::string>> checkDatabase(std::string_view name) override;
  // The settings file is DIR/septima-server.ini, or the file named by the
  // setting settings_file when the server was started with another one.
  bool writeSetting(std::string_view key, std::optional<std::string> value) override;

private:
  SessionImpl &s_;
  CatalogConfigStore store_;
};

// Runs a batch inside the batch that is running on s (no lock taken; the
// caller's variables are put aside and given back).
void runNestedBatch(SessionImpl &s, std::string_view sql, const QueryParams &params, ResultSink &sink);

} // namespace septima::srv
