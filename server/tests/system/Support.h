#pragma once
// A data folder laid out as the server makes it, a procedure context over it
// and a sink that records what a procedure sends.

#include "ConfigOptions.h"
#include "ErrorLog.h"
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
  void message(const Message &m) override { messages.push_back(m); }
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

  std::unique_ptr<BasicProcContext> context(bool sysadmin = true) {
    auto c = std::make_unique<BasicProcContext>(options);
    c->login = sysadmin ? "sa" : "guest_login";
    c->sysadmin = sysadmin;
    return c;
  }

  // Runs a procedure by name as the given caller.
  int run(std::string_view name, std::vector<ProcArg> args, RecordingSink &sink, BasicProcContext *ctx = nullptr) {
    auto h = findServerProcedure(name);
    EXPECT_NE(h, nullptr) << name;
    if (!h)
      return -1;
    std::unique_ptr<BasicProcContext> own;
    if (!ctx) {
      own = context();
      ctx = own.get();
    }
    return h(*ctx, args, sink);
  }

  fs::path root, data;
  EngineOptions options;
};

} // namespace systest
