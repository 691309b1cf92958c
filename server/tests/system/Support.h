#pragma once
// A data folder laid out as the server makes it, a procedure context over it
// and a sink that records what a procedure sends.

#include "ConfigOptions.h"
#include "ErrorLog.h"
#include "Names.h"
#include "ServerMessages.h"
#include "SystemProcs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace systest {

namespace fs = std::filesystem;
using namespace septima::srv;

struct ResultSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
  bool done = false;
  int64_t count = -1;
};

class RecordingSink : public ResultSink {
public:
  void columns(const std::vector<ColumnInfo> &cols) override { sets.push_back({cols, {}, false, -1}); }
  void row(const std::vector<Value> &values) override {
    ASSERT_FALSE(sets.empty());
    ASSERT_FALSE(sets.back().done);
    ASSERT_EQ(values.size(), sets.back().columns.size());
    sets.back().rows.push_back(values);
  }
  void done(const DoneInfo &d) override {
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(d.kind, DoneKind::DoneInProc);
    sets.back().done = true;
    sets.back().count = d.rowCount;
  }
  // a server message a procedure sends must be one master..sysmessages lists
  void message(const Message &m) override {
    EXPECT_TRUE(m.number <= 0 || m.number >= 50000 || findServerMessage(m.number))
        << "sent but missing from sysmessages: " << m.number << " " << m.text;
    messages.push_back(m);
  }
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}

  std::vector<ResultSet> sets;
  std::vector<Message> messages;

  const ResultSet &only() const {
    EXPECT_EQ(sets.size(), 1u);
    static const ResultSet empty;
    return sets.empty() ? empty : sets.front();
  }
  int firstError() const {
    for (const auto &m : messages)
      if (m.severity > 10)
        return m.number;
    return 0;
  }
};

inline std::string text(const Value &v) {
  if (auto s = std::get_if<std::string>(&v))
    return *s;
  if (auto n = std::get_if<int64_t>(&v))
    return std::to_string(*n);
  return "<null>";
}
inline int64_t num(const Value &v) { return std::get<int64_t>(v); }

// Column names and types, "name:type" joined by ", ".
inline std::string shape(const ResultSet &rs) {
  static const char *names[] = {"bit",  "tinyint", "smallint", "int",     "real",     "float",  "smallmoney", "money",
                                "smalldatetime", "datetime", "decimal", "numeric", "char", "varchar", "nchar",
                                "nvarchar", "text", "ntext", "binary", "varbinary", "image", "uniqueidentifier",
                                "timestamp"};
  std::string out;
  for (const auto &c : rs.columns)
    out += (out.empty() ? "" : ", ") + c.name + ":" + names[int(c.type)];
  return out;
}

inline ProcArg arg(Value v) { return ProcArg{"", std::move(v), false, false}; }
inline ProcArg out(Value v = Null{}) { return ProcArg{"", std::move(v), true, false}; }

// A procedure context without an engine: the caller's identity and roles
// as a test sets them, the engine's options for the server's host and
// settings, and no session (T-SQL answers with an error).
class FakeProcContext : public ProcContext {
public:
  explicit FakeProcContext(const EngineOptions &o)
      : host_(o.dataDir), errorLog_(o.errorLog), settings_(o.settings), serverName_(o.serverName),
        version_(o.reportedVersion), edition_(o.edition), netName_(o.hostName.empty() ? o.serverName : o.hostName),
        allowCmdShell_(o.allowCmdShell) {}
  FakeProcContext(const FakeProcContext &) = delete;
  FakeProcContext &operator=(const FakeProcContext &) = delete;

  std::string login;
  bool sysadmin = false;
  std::vector<std::string> serverRoles;
  std::vector<std::string> databaseRoles;
  std::function<bool()> cancelCheck;
  ConfigStore *config = nullptr;
  std::map<size_t, Value> outputs; // filled by setOutput

  std::string loginName() const override { return login; }
  bool isSysadmin() const override { return sysadmin; }
  bool isServerRoleMember(std::string_view role) const override { return sysadmin || listed(serverRoles, role); }
  bool isDbRoleMember(std::string_view role) override { return sysadmin || listed(databaseRoles, role); }
  bool ownsDatabase(std::string_view) override { return sysadmin; }
  int userId() override { return sysadmin ? 1 : -1; }
  int spid() const override { return 0; }
  std::string currentDatabase() const override { return "master"; }
  bool cancelled() const override { return cancelCheck && cancelCheck(); }
  const HostPaths &host() const override { return host_; }
  ErrorLog *errorLog() const override { return errorLog_.get(); }
  const std::map<std::string, std::string> &settings() const override { return settings_; }
  // Kept in this context only.
  bool writeSetting(std::string_view key, std::optional<std::string> value) override {
    if (value)
      settings_[std::string(key)] = std::move(*value);
    else
      settings_.erase(std::string(key));
    return true;
  }
  std::string serverName() const override { return serverName_; }
  std::string version() const override { return version_; }
  std::string edition() const override { return edition_; }
  std::string netName() const override { return netName_; }
  bool cmdShellAllowed() const override { return allowCmdShell_; }
  ConfigStore *configStore() const override { return config; }
  void setOutput(size_t argIndex, const Value &value) override { outputs[argIndex] = value; }

  QueryResult query(std::string_view, const QueryParams & = {}) override {
    QueryResult r;
    r.error = Message{8180, 1, 16, "Statement(s) could not be prepared: no session runs T-SQL here.", "", "", 0};
    return r;
  }
  int execute(std::string_view sql, const QueryParams &params, ResultSink &sink) override {
    auto r = query(sql, params);
    if (r.error)
      sink.message(*r.error);
    return r.error ? r.error->number : 0;
  }
  std::optional<int> executeAsCaller(std::string_view, const QueryParams &, ResultSink &) override { return std::nullopt; }
  std::optional<QueryResult> queryAsCaller(std::string_view, const QueryParams &) override { return std::nullopt; }
  std::string hashPassword(std::string_view) const override { return {}; }
  bool checkPassword(std::string_view, std::string_view) const override { return false; }
  bool killSession(int) override { return false; }
  void activateAppRole(int) override {}
  std::optional<InputBuffer> inputBuffer(int) override { return std::nullopt; }
  int renameDatabase(std::string_view, std::string_view) override { return 911; }
  int detachDatabase(std::string_view) override { return 15010; }
  std::optional<std::vector<std::string>> checkDatabase(std::string_view) override { return std::nullopt; }
  std::optional<std::vector<space::IndexUsage>> measureTable(std::string_view, int64_t) override { return std::nullopt; }
  Storage *storage() override { return nullptr; }
  std::string storageAlias(std::string_view) override { return {}; }
  void recompileAll() override {}

private:
  static bool listed(const std::vector<std::string> &names, std::string_view name) {
    for (const auto &n : names)
      if (iequals(n, name))
        return true;
    return false;
  }
  HostPaths host_;
  std::shared_ptr<ErrorLog> errorLog_;
  std::map<std::string, std::string> settings_;
  std::string serverName_, version_, edition_, netName_;
  bool allowCmdShell_ = false;
};

class ServerFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("septima-system-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    data = root / "data";
    fs::create_directories(data);
    HostPaths(data.string()).createLayout();
    const fs::path mssql = data / "C" / "MSSQL7";
    write(mssql / "DATA" / "master.mdf", "m");
    write(mssql / "DATA" / "mastlog.ldf", "l");
    write(mssql / "DATA" / "Demo.mdf", "d");
    write(mssql / "LOG" / "ERRORLOG.1", "2000-12-30 10:00:00.00 server   previous start\n");
    write(mssql / "LOG" / "SQLAGENT.OUT", "agent line\n");
    write(mssql / "JOBS" / "step1.txt", "first\r\nsecond\r\n");
    fs::create_directories(root / "outside");
    write(root / "outside" / "secret.txt", "secret\n");
    fs::create_symlink(root / "outside", mssql / "escape");
    fs::create_symlink(root / "outside" / "secret.txt", mssql / "DATA" / "stolen.mdf");
    fs::create_symlink(mssql / "DATA", mssql / "JOBS" / "data-link"); // stays on the drive

    options.dataDir = data.string();
    options.serverName = "TESTBOX";
    options.hostName = "TESTBOX";
    options.errorLog = std::make_shared<ErrorLog>((mssql / "LOG").string(), false);
    options.errorLog->write("server", "Septima Local Server is starting.");
    options.errorLog->write("spid7", std::string(300, 'x'));
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path &p, const std::string &content) { std::ofstream(p, std::ios::binary) << content; }

  std::unique_ptr<FakeProcContext> context(bool sysadmin = true) {
    auto c = std::make_unique<FakeProcContext>(options);
    c->login = sysadmin ? "sa" : "guest_login";
    c->sysadmin = sysadmin;
    return c;
  }

  // Runs a procedure by name as the given caller.
  int run(std::string_view name, std::vector<ProcArg> args, RecordingSink &sink, FakeProcContext *ctx = nullptr) {
    auto h = findServerProcedure(name);
    EXPECT_NE(h, nullptr) << name;
    if (!h)
      return -1;
    std::unique_ptr<FakeProcContext> own;
    if (!ctx) {
      own = context();
      ctx = own.get();
    }
    return runProcedure(*ctx, *h, args, sink);
  }

  fs::path root, data;
  EngineOptions options;
};

} // namespace systest
