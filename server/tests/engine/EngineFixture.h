#pragma once
// An in-process engine on a temporary data folder and a sink that records
// everything a batch reports.

#include "ServerMessages.h"
#include "SessionApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace septima::srv::test {

struct ResultSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

class CaptureSink : public ResultSink {
public:
  std::vector<ResultSet> sets;
  std::vector<Message> messages;
  std::vector<DoneInfo> dones;
  std::vector<std::pair<EnvKind, std::string>> envs;

  void columns(const std::vector<ColumnInfo> &c) override { sets.push_back({c, {}}); }
  void row(const std::vector<Value> &v) override { sets.back().rows.push_back(v); }
  void done(const DoneInfo &d) override { dones.push_back(d); }
  void message(const Message &m) override { messages.push_back(m); }
  void envChange(EnvKind k, const std::string &n, const std::string &) override { envs.emplace_back(k, n); }
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}

  std::vector<int> errors() const {
    std::vector<int> r;
    for (auto &m : messages)
      if (m.severity > 10) r.push_back(m.number);
    return r;
  }
  std::string errorText() const {
    std::string r;
    for (auto &m : messages)
      if (m.severity > 10) r += std::to_string(m.number) + " " + m.text + "\n";
    return r;
  }
};

// A result set's column names, comma-separated.
inline std::string names(const ResultSet &rs) {
  std::string out;
  for (const auto &c : rs.columns)
    out += (out.empty() ? "" : ",") + c.name;
  return out;
}

// The number of the first error a batch sent, 0 when none.
inline int firstError(const CaptureSink &c) {
  auto e = c.errors();
  return e.empty() ? 0 : e.front();
}

inline std::string text(const Value &v) {
  if (isNull(v)) return "NULL";
  if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) {
    std::ostringstream o;
    o << *d;
    return o.str();
  }
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto b = std::get_if<Bytes>(&v)) {
    static const char *hx = "0123456789ABCDEF";
    std::string r = "0x";
    for (auto c : *b) {
      r += hx[c >> 4];
      r += hx[c & 15];
    }
    return r;
  }
  if (auto dt = std::get_if<DateTimeValue>(&v)) return "dt:" + std::to_string(dt->days) + ":" + std::to_string(dt->ticks);
  if (auto dv = std::get_if<DecimalValue>(&v)) {
    __int128 u = dv->unscaled;
    bool neg = u < 0;
    if (neg) u = -u;
    std::string s;
    do {
      s.insert(s.begin(), char('0' + int(u % 10)));
      u /= 10;
    } while (u > 0);
    while (int(s.size()) <= dv->scale) s.insert(s.begin(), '0');
    if (dv->scale) s.insert(s.end() - dv->scale, '.');
    return neg ? "-" + s : s;
  }
  return "?";
}

// A session of that login on an engine the test started.
inline std::unique_ptr<Session> loginTo(Engine &engine, const std::string &db = {}, const std::string &user = "sa",
                                        const std::string &pwd = "Secret1") {
  LoginRequest r;
  r.user = user;
  r.password = pwd;
  r.database = db;
  r.appName = "tests";
  r.hostName = "testbox";
  auto res = engine.login(r);
  EXPECT_TRUE(res.session) << (res.error ? res.error->text : "");
  return std::move(res.session);
}

class EngineTest : public testing::Test {
protected:
  // Every server message a test made the engine send must be one that
  // master..sysmessages lists.
  void TearDown() override {
    const std::vector<int> unlisted = takeUnlistedMessages();
    std::string shown;
    for (int n : unlisted) shown += std::to_string(n) + " ";
    EXPECT_TRUE(unlisted.empty()) << "sent but missing from sysmessages: " << shown;
  }
  static void SetUpTestSuite() {
    std::random_device rd;
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("septima-engine-" + std::to_string(rd()) + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    EngineOptions o;
    o.dataDir = dir_->string();
    o.serverName = "TESTHOST";
    o.saPassword = "Secret1";
    engine_ = openEngine(o).release();
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(*dir_, ec);
    delete dir_;
  }
  static std::unique_ptr<Session> connect(const std::string &db = {}, const std::string &user = "sa",
                                          const std::string &pwd = "Secret1") {
    return loginTo(*engine_, db, user, pwd);
  }
  static CaptureSink run(Session &s, const std::string &sql) {
    CaptureSink c;
    s.executeBatch(sql, c);
    return c;
  }
  // Runs a batch that must succeed and returns its last result set as text rows.
  static std::vector<std::vector<std::string>> rows(Session &s, const std::string &sql) {
    auto c = run(s, sql);
    EXPECT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
    std::vector<std::vector<std::string>> out;
    if (c.sets.empty()) return out;
    for (auto &r : c.sets.back().rows) {
      std::vector<std::string> t;
      for (auto &v : r) t.push_back(text(v));
      out.push_back(t);
    }
    return out;
  }
  static std::string scalar(Session &s, const std::string &sql) {
    auto r = rows(s, sql);
    if (r.empty() || r[0].empty()) return "<none>";
    return r[0][0];
  }
  static inline std::filesystem::path *dir_ = nullptr;
  static inline Engine *engine_ = nullptr;
};

} // namespace septima::srv::test
