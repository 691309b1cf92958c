#include "ProcContextImpl.h"

#include "AgentService.h"
#include "DatabaseCatalog.h"

#include "Catalog.h"
#include "ErrorLog.h"
#include "ServerSettings.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace septima::srv {

namespace {

// Keeps the last result set and the first error of a nested batch.
class QuerySink : public DiscardingSink {
public:
  QueryResult result;
  void columns(const std::vector<ColumnInfo> &cols) override {
    result.columns.clear();
    for (const auto &c : cols) result.columns.push_back(c.name);
    result.rows.clear();
  }
  void row(const std::vector<Value> &values) override { result.rows.push_back(values); }
  void message(const Message &m) override {
    if (m.severity > 10 && !result.error) result.error = m;
  }
};

// Passes result sets and messages on, each result set closed as a
// procedure's is; the nested batch's own closing DONE stays here.
class ForwardSink : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  int firstError = 0;
  void columns(const std::vector<ColumnInfo> &cols) override {
    closeSet();
    inner_.columns(cols);
    open_ = true;
    rows_ = 0;
  }
  void row(const std::vector<Value> &values) override {
    inner_.row(values);
    ++rows_;
  }
  void done(const DoneInfo &d) override { closeSet(d.hasCount ? d.rowCount : rows_); }
  void message(const Message &m) override {
    if (m.severity > 10 && !firstError) firstError = m.number ? m.number : 50000;
    inner_.message(m);
  }
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}
  void closeSet(int64_t count = -1) {
    if (!open_) return;
    if (count < 0) count = rows_;
    open_ = false;
    DoneInfo d;
    d.kind = DoneKind::DoneInProc;
    d.more = true;
    d.hasCount = true;
    d.curCmd = 0xC1;
    d.rowCount = count;
    inner_.done(d);
  }

private:
  bool open_ = false;
  int64_t rows_ = 0;
};

} // namespace

int CatalogConfigStore::read(const char *table, const ConfigOption &o) {
  return int(s_.queryInt("SELECT value FROM " + s_.schemaOf(1) + "." + table + " WHERE config = " + std::to_string(o.number),
                         o.defaultValue));
}

void CatalogConfigStore::write(const char *table, const ConfigOption &o, int v) {
  const std::string t = s_.schemaOf(1) + "." + table;
  if (s_.queryText("SELECT 1 FROM " + t + " WHERE config = " + std::to_string(o.number)))
    s_.exec("UPDATE " + t + " SET value = " + std::to_string(v) + " WHERE config = " + std::to_string(o.number));
  else
    s_.exec("INSERT INTO " + t + " (value, config, comment, status) VALUES (" + std::to_string(v) + ", " +
            std::to_string(o.number) + ", " + quoteLit(o.description) + ", " + std::to_string(o.status()) + ")");
}

int SessionProcContext::execute(std::string_view sql, const QueryParams &params, ResultSink &sink) {
  ForwardSink fwd(sink);
  runNestedBatch(s_, sql, params, fwd);
  fwd.closeSet();
  return fwd.firstError;
}

SessionProcContext::SessionProcContext(SessionImpl &s)
    : s_(s), store_(s), host_(s.engine().options().dataDir), settings_(s.engine().options().settings) {
  for (const auto &[k, v] : s.engine().writtenSettings()) {
    if (v) settings_[k] = *v;
    else settings_.erase(k);
  }
}

bool SessionProcContext::isDbRoleMember(std::string_view role) {
  return s_.rights().inRole(s_.currentDbId, role).value_or(false);
}

bool SessionProcContext::ownsDatabase(std::string_view database) {
  auto d = s_.engine().database(database);
  return d && s_.rights().ownsDatabase(d->dbid);
}

void SessionProcContext::activateAppRole(int roleUid) {
  s_.identity().appRoles[s_.currentDbId] = roleUid;
  s_.rights().forget();
}

std::string SessionProcContext::netName() const {
  const auto &o = s_.engine().options();
  return o.hostName.empty() ? o.serverName : o.hostName;
}

bool SessionProcContext::writeSetting(std::string_view key, std::optional<std::string> value) {
  const auto &o = s_.engine().options();
  auto named = o.settings.find("settings_file");
  const std::string file = named != o.settings.end() && !named->second.empty()
                               ? named->second
                               : (std::filesystem::path(o.dataDir) / "septima-server.ini").string();
  std::lock_guard<std::mutex> lock(s_.engine().settingsMutex());
  std::string error;
  if (!updateSettingsFile(file, key, value, error)) {
    if (auto *log = o.errorLog.get())
      log->write("spid" + std::to_string(s_.spid()), "Error: setting " + std::string(key) + " not saved: " + error);
    return false;
  }
  s_.engine().recordSetting(key, value);
  if (value) settings_[std::string(key)] = std::move(*value);
  else settings_.erase(std::string(key));
  return true;
}

QueryResult SessionProcContext::query(std::string_view sql, const QueryParams &params) {
  QuerySink sink;
  runNestedBatch(s_, sql, params, sink);
  return std::move(sink.result);
}


std::string SessionProcContext::hashPassword(std::string_view password) const {
  return septima::srv::hashPassword(std::string(password));
}

bool SessionProcContext::checkPassword(std::string_view password, std::string_view stored) const {
  return verifyPassword(std::string(password), std::string(stored));
}

int SessionProcContext::renameDatabase(std::string_view oldName, std::string_view newName) {
  return databases::rename(s_, oldName, newName);
}

int SessionProcContext::detachDatabase(std::string_view name) { return databases::detach(s_, name); }

std::optional<std::vector<std::string>> SessionProcContext::checkDatabase(std::string_view name) {
  auto d = s_.engine().database(name);
  if (!d) return std::nullopt;
  return s_.storage().check(s_.schemaOf(d->dbid));
}

std::optional<std::vector<space::IndexUsage>> SessionProcContext::measureTable(std::string_view database, int64_t tableId) {
  auto d = s_.engine().database(database);
  if (!d) return std::nullopt;
  try {
    return space::measure(s_, s_.schemaOf(d->dbid), tableId);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

namespace {

// Puts the session's native-procedure trust aside, so that a nested batch
// is checked with the caller's own rights.
struct Untrusted {
  SessionImpl &s;
  int saved;
  explicit Untrusted(SessionImpl &x) : s(x), saved(x.calls().trustedBatch) { s.calls().trustedBatch = -1; }
  ~Untrusted() { s.calls().trustedBatch = saved; }
};

} // namespace

Storage *SessionProcContext::storage() { return &s_.storage(); }

std::string SessionProcContext::storageAlias(std::string_view database) {
  auto d = s_.engine().database(database);
  if (!d) return {};
  try {
    return s_.schemaOf(d->dbid);
  } catch (const SqlError &) {
    return {};
  }
}

void SessionProcContext::recompileAll() { s_.engine().catalogCommitted(); }

AgentControl *SessionProcContext::agent() { return s_.engine().agentService(); }

std::optional<int> SessionProcContext::executeAsCaller(std::string_view sql, const QueryParams &params, ResultSink &sink) {
  ForwardSink fwd(sink);
  {
    Untrusted u(s_);
    runNestedBatch(s_, sql, params, fwd);
  }
  fwd.closeSet();
  return fwd.firstError;
}

std::optional<QueryResult> SessionProcContext::queryAsCaller(std::string_view sql, const QueryParams &params) {
  QuerySink sink;
  {
    Untrusted u(s_);
    runNestedBatch(s_, sql, params, sink);
  }
  return std::move(sink.result);
}

} // namespace septima::srv
