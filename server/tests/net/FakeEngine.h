#pragma once
// A stand-in engine that answers fixed results, so the wire can be tested
// without the SQL engine; and a listener on a free loopback port.

#include "SqlConvert.h"
#include "ErrorLog.h"
#include "TdsServer.h"
#include "SessionApi.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace septima::srv::test {

using namespace septima::srv::conv;

// One row of every type at the upper edge, one at the lower edge, one of NULLs.
inline std::vector<ColumnInfo> allTypeColumns() {
  auto col = [](const char *name, SqlType t, int len = 0, uint8_t p = 0, uint8_t s = 0) {
    ColumnInfo c;
    c.name = name;
    c.type = t;
    c.length = len;
    c.precision = p;
    c.scale = s;
    return c;
  };
  return {col("c_bit", SqlType::Bit, 1),         col("c_tinyint", SqlType::TinyInt, 1),
          col("c_smallint", SqlType::SmallInt, 2), col("c_int", SqlType::Int, 4),
          col("c_real", SqlType::Real, 4),         col("c_float", SqlType::Float, 8),
          col("c_smallmoney", SqlType::SmallMoney, 4), col("c_money", SqlType::Money, 8),
          col("c_smalldatetime", SqlType::SmallDateTime, 4), col("c_datetime", SqlType::DateTime, 8),
          col("c_decimal", SqlType::Decimal, 17, 38, 4), col("c_numeric", SqlType::Numeric, 5, 5, 2),
          col("c_char", SqlType::Char, 10),         col("c_varchar", SqlType::VarChar, 8000),
          col("c_nchar", SqlType::NChar, 5),        col("c_nvarchar", SqlType::NVarChar, 4000),
          col("c_text", SqlType::Text),             col("c_ntext", SqlType::NText),
          col("c_binary", SqlType::Binary, 4),      col("c_varbinary", SqlType::VarBinary, 8000),
          col("c_image", SqlType::Image),           col("c_guid", SqlType::UniqueIdentifier, 16),
          col("c_timestamp", SqlType::Timestamp, 8)};
}

inline std::vector<std::vector<Value>> allTypeRows() {
  const DecimalValue bigDec{pow10i(38) - 1, 4};
  std::vector<Value> high = {int64_t(1),
                             int64_t(255),
                             int64_t(32767),
                             int64_t(2147483647),
                             double(3.4e38f),
                             1.79e308,
                             DecimalValue{2147483647, 4},
                             DecimalValue{INT64_MAX, 4},
                             *parseDateTime("2079-06-06 23:59", DateOrder::mdy, true),
                             *parseDateTime("9999-12-31 23:59:59.997"),
                             bigDec,
                             DecimalValue{99999, 2},
                             std::string("caf\xC3\xA9 \xE2\x82\xAC"), // café €: one byte each in 1252
                             std::string(8000, 'x'),
                             std::string("\xCE\xA9\xE6\xBC\xA2\xE5\xAD\x97!"), // Ω漢字!
                             std::string("\xD0\x96") + std::string(3999, 'n'),
                             std::string(100000, 't'),
                             std::string("n\xC3\xBC") + std::string(50000, 'u'),
                             Bytes{0xDE, 0xAD, 0xBE, 0xEF},
                             Bytes(8000, 0xAB),
                             Bytes(70000, 0x5A),
                             *parseGuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                             Bytes{0, 0, 0, 0, 0, 0, 0x07, 0xD1}};
  std::vector<Value> low = {int64_t(0),
                            int64_t(0),
                            int64_t(-32768),
                            int64_t(INT32_MIN),
                            double(-3.4e38f),
                            -1.79e308,
                            DecimalValue{INT32_MIN, 4},
                            DecimalValue{INT64_MIN, 4},
                            *parseDateTime("1900-01-01"),
                            *parseDateTime("1753-01-01"),
                            DecimalValue{-(pow10i(38) - 1), 4},
                            DecimalValue{-99999, 2},
                            std::string(""),
                            std::string(""),
                            std::string(""),
                            std::string(""),
                            std::string(""),
                            std::string(""),
                            Bytes{0, 0, 0, 0},
                            Bytes{},
                            Bytes{},
                            Bytes(16, 0),
                            Bytes(8, 0)};
  std::vector<Value> nulls(high.size(), Null{});
  return {high, low, nulls};
}

// What sessions saw, kept by the engine so that it outlives them.
struct Recorded {
  std::mutex mutex;
  BulkLoad bulk;
  std::string insertBulk;
};

class FakeSession : public Session {
public:
  FakeSession(int spid, std::atomic<int> &live, Recorded &rec) : spid_(spid), live_(live), rec_(rec) { ++live_; }
  ~FakeSession() override { --live_; }
  int spid() const override { return spid_; }
  void cancel() override { cancelled_ = true; }
  void setDisconnect(std::function<void()> d) override { disconnect_ = std::move(d); }

  void executeBatch(std::string_view sqlView, ResultSink &sink) override {
    cancelled_ = false;
    std::string sql(sqlView);
    while (!sql.empty() && std::isspace(uint8_t(sql.back())))
      sql.pop_back();
    for (auto &c : sql)
      c = char(std::tolower(uint8_t(c)));
    DoneInfo done;
    if (sql.find("select * from bulk_t") != std::string::npos) {
      sink.columns(bulkColumns());
      sink.done(done);
    } else if (sql.rfind("set", 0) == 0) {
      sink.done(done);
    } else if (sql == "select types") {
      sink.columns(allTypeColumns());
      const auto rows = allTypeRows();
      for (const auto &r : rows)
        sink.row(r);
      done.hasCount = true;
      done.rowCount = int64_t(rows.size());
      done.curCmd = 0xC1;
      sink.done(done);
    } else if (sql == "select @@spid") {
      ColumnInfo c;
      c.name = "spid";
      c.type = SqlType::SmallInt;
      c.nullable = false;
      sink.columns({c});
      sink.row({int64_t(spid_)});
      done.hasCount = true;
      done.rowCount = 1;
      sink.done(done);
    } else if (sql == "messages") {
      sink.message({5701, 2, 0, "Changed database context to 'pubs'.", "", "", 1});
      sink.envChange(EnvKind::Database, "pubs", "master");
      sink.done(done);
      sink.message({208, 1, 16, "Invalid object name 'nowhere'.", "", "p_fail", 7});
      DoneInfo bad;
      bad.error = true;
      sink.done(bad);
      ColumnInfo c;
      c.name = "after";
      c.type = SqlType::Int;
      sink.columns({c});
      sink.row({int64_t(7)});
      done.hasCount = true;
      done.rowCount = 1;
      sink.done(done);
    } else if (sql == "update") {
      done.hasCount = true;
      done.rowCount = 12345;
      done.curCmd = 0xC5;
      sink.done(done);
    } else if (sql.rfind("many ", 0) == 0) {
      const int n = std::stoi(sql.substr(5));
      ColumnInfo c;
      c.name = "n";
      c.type = SqlType::Int;
      sink.columns({c});
      for (int i = 0; i < n && !cancelled_; ++i)
        sink.row({int64_t(i)});
      done.hasCount = true;
      done.rowCount = n;
      sink.done(done);
    } else if (sql.rfind("insert bulk", 0) == 0) {
      std::lock_guard lk(rec_.mutex);
      rec_.insertBulk = std::string(sqlView);
      sink.done(done);
    } else if (sql == "kill me") {
      if (disconnect_)
        disconnect_(); // as KILL from another session would
      sink.done(done);
    } else if (sql == "wait") {
      for (int i = 0; i < 3000 && !cancelled_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sink.done(done);
    } else {
      sink.message({156, 1, 15, "Incorrect syntax near '" + sql.substr(0, 20) + "'.", "", "", 1});
      done.error = true;
      sink.done(done);
    }
  }

  // sp_echo: a result set of the parameters (name, value as text); every
  // OUTPUT parameter comes back with its value, ints doubled; returns 42.
  void executeRpc(const RpcRequest &rpc, ResultSink &sink) override {
    lastRpc = rpc;
    if (rpc.procedure != "sp_echo") {
      sink.message({2812, 62, 16, "Could not find stored procedure '" + rpc.procedure + "'.", "", "", 1});
      DoneInfo d;
      d.kind = DoneKind::DoneProc;
      d.error = true;
      sink.done(d);
      return;
    }
    ColumnInfo n, v;
    n.name = "name";
    n.type = SqlType::VarChar;
    n.length = 128;
    v.name = "value";
    v.type = SqlType::NVarChar;
    v.length = 4000;
    sink.columns({n, v});
    for (const auto &p : rpc.params)
      sink.row({p.name, valueToText(p.value, p.type.type)});
    DoneInfo d;
    d.kind = DoneKind::DoneInProc;
    d.hasCount = true;
    d.rowCount = int64_t(rpc.params.size());
    sink.done(d);
    sink.returnStatus(42);
    for (const auto &p : rpc.params) {
      if (!p.output)
        continue;
      OutputParam o{p.name, p.type, p.value};
      if (auto i = std::get_if<int64_t>(&p.value))
        o.value = *i * 2;
      sink.returnValue(o);
    }
    DoneInfo end;
    end.kind = DoneKind::DoneProc;
    sink.done(end);
  }

  // What freebcp loads into bulk_t: the columns it is told about, the rows it sends.
  static std::vector<ColumnInfo> bulkColumns() {
    std::vector<ColumnInfo> cols(5);
    const char *names[] = {"id", "name", "price", "born", "note"};
    const SqlType types[] = {SqlType::Int, SqlType::VarChar, SqlType::Money, SqlType::DateTime, SqlType::NVarChar};
    for (size_t i = 0; i < cols.size(); ++i) {
      cols[i].name = names[i];
      cols[i].type = types[i];
      cols[i].length = types[i] == SqlType::VarChar ? 20 : types[i] == SqlType::NVarChar ? 30 : 8;
      cols[i].nullable = i != 0;
    }
    cols[0].length = 4;
    return cols;
  }
  void executeBulk(const BulkLoad &load, ResultSink &sink) override {
    {
      std::lock_guard lk(rec_.mutex);
      rec_.bulk = load;
    }
    DoneInfo d;
    d.hasCount = true;
    d.rowCount = int64_t(load.rows.size());
    sink.done(d);
  }

  RpcRequest lastRpc;

private:
  int spid_;
  std::atomic<int> &live_;
  Recorded &rec_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> disconnect_;
};

class FakeEngine : public Engine {
public:
  LoginResult login(const LoginRequest &req) override {
    std::lock_guard lk(mutex_);
    lastLogin = req;
    LoginResult r;
    const bool ok = req.trusted ? !req.osAccount.empty() : (req.user == "sa" && req.password == password);
    if (!ok) {
      r.error = Message{18456, 1, 14, "Login failed for user '" + req.user + "'.", "", "", 1};
      return r;
    }
    r.session = std::make_unique<FakeSession>(nextSpid_++, liveSessions, recorded);
    r.database = req.database.empty() ? "master" : req.database;
    r.infos.push_back({5701, 2, 0, "Changed database context to '" + r.database + "'.", "", "", 1});
    r.infos.push_back({5703, 1, 0, "Changed language setting to us_english.", "", "", 1});
    return r;
  }
  std::string serverName() const override { return "FAKESRV"; }

  LoginRequest last() {
    std::lock_guard lk(mutex_);
    return lastLogin;
  }

  std::string password = "S3cret pwd";
  Recorded recorded;
  std::atomic<int> liveSessions{0};

private:
  std::mutex mutex_;
  LoginRequest lastLogin;
  int nextSpid_ = 51;
};

// A listener on a free loopback port for the life of the object.
struct TestServer {
  explicit TestServer(const std::string &version = "7.00.1063", int maxConnections = 256, int loginTimeoutSeconds = 60)
      : logDir(std::filesystem::temp_directory_path() /
               ("septima-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))),
        log(logDir.string()), server(engine, options(version, maxConnections, loginTimeoutSeconds)) {
    server.start();
  }
  ~TestServer() {
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(logDir, ec);
  }
  ServerOptions options(const std::string &version, int maxConnections, int loginTimeoutSeconds) {
    ServerOptions o;
    o.port = 0;
    o.reportedVersion = version;
    o.log = &log;
    o.maxConnections = maxConnections;
    o.loginTimeoutSeconds = loginTimeoutSeconds;
    return o;
  }
  std::string logText() const {
    std::ifstream f(log.path());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static int &counter() {
    static int n = 0;
    return n;
  }
  int port() const { return server.port(); }

  std::filesystem::path logDir;
  FakeEngine engine;
  ErrorLog log;
  TdsServer server;
};

} // namespace septima::srv::test
