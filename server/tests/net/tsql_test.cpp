// The listener through FreeTDS's own command-line client, tsql: a client
// nobody here wrote, at TDS 7.0 and with its default protocol negotiation.
#include "FakeEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

// One server is shared by the whole suite, so the tests read the engine's record of a login or
// bulk load right after their own client run. The input and output files have fixed names in
// logDir, and each run of the client overwrites what the previous one left.
class Tsql : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = new TestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Runs tsql with the given user and password (our own fixed strings), feeding it input.
  static std::string run(const std::string &tdsver, const std::string &user, const std::string &password,
                         const std::string &input) {
    const auto dir = server->logDir;
    const std::string in = (dir / "tsql.in").string(), out = (dir / "tsql.out").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it.
    std::ofstream(in) << input;
    // An empty version removes any TDSVER inherited from the caller's environment, so that tsql
    // picks its own default; "7.0" gives "env TDSVER=7.0 ".
    std::string env = tdsver.empty() ? "env -u TDSVER " : "env TDSVER=" + tdsver + " ";
    env += "LANG=C.UTF-8 ";
    const std::string cmd = env + "tsql -H 127.0.0.1 -p " + std::to_string(server->port()) + " -U '" + user +
                            "' -P '" + password + "' < " + in + " > " + out + " 2>&1";
    // This blocks until the client has exited, so the output is complete when it is read back.
    std::system(cmd.c_str());
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static TestServer *server;
};
TestServer *Tsql::server = nullptr;

TEST_F(Tsql, RunsBatchesAtTds70) {
  const std::string out = run("7.0", "sa", server->engine.password, "select @@spid\ngo\nupdate\ngo\nexit\n");
  EXPECT_NE(out.find("spid"), std::string::npos) << out;
  EXPECT_NE(out.find("(1 row affected)"), std::string::npos) << out;
  // tsql prints server errors as "Msg n", so its absence covers both batches, the select and the
  // update.
  EXPECT_EQ(out.find("Msg "), std::string::npos) << out;
}

TEST_F(Tsql, ShowsServerErrors) {
  const std::string out = run("7.0", "sa", server->engine.password, "bogus\ngo\nexit\n");
  EXPECT_NE(out.find("Msg 156"), std::string::npos) << out;
  EXPECT_NE(out.find("Incorrect syntax near 'bogus'"), std::string::npos) << out;
}

TEST_F(Tsql, NewerClientsAreTalkedDownToTds70) {
  // No TDSVER: tsql starts with a pre-login of a later protocol version.
  const std::string out = run("", "sa", server->engine.password, "select @@spid\ngo\nexit\n");
  EXPECT_NE(out.find("(1 row affected)"), std::string::npos) << out;
}

// A backslash in the user name makes FreeTDS attempt a domain login instead of a plain SQL Server
// one.
TEST_F(Tsql, IntegratedLoginFromLoopbackIsTheSocketOwner) {
  char host[256] = {};
  // The last byte stays zero, because gethostname need not terminate a name that it had to cut.
  gethostname(host, sizeof host - 1);
  std::string h = host;
  // Only the first label counts: "build7.lan" becomes "BUILD7". Without a dot, find returns npos
  // and the whole name is kept.
  h = h.substr(0, h.find('.'));
  for (auto &c : h)
    c = char(std::toupper(uint8_t(c)));
  // What the client claims does not matter: the account owning the socket does.
  const std::string out = run("7.0", "SOMEDOMAIN\\somebody", "whatever", "select @@spid\ngo\nexit\n");
  EXPECT_NE(out.find("(1 row affected)"), std::string::npos) << out;
  const LoginRequest r = server->engine.last();
  EXPECT_TRUE(r.trusted);
  const char *me = std::getenv("USER");
  std::string expected = h + "\\";
  EXPECT_EQ(r.osAccount.rfind(expected, 0), 0u) << r.osAccount;
  // USER may be unset, for example in a container; then only the host prefix has been checked.
  if (me && *me)
    EXPECT_EQ(r.osAccount, expected + me);
  EXPECT_TRUE(r.password.empty());
}

// freebcp loads through the bulk-load message; the session gets the rows decoded.
TEST_F(Tsql, FreebcpBulkLoad) {
  const auto dir = server->logDir;
  // The second row leaves name, date and last column empty to get NULLs. The escapes are UTF-8 for
  // e acute, the euro sign and Greek omega.
  std::ofstream(dir / "rows.txt") << "1,Ann,12.5,2000-01-02 03:04:05,caf\xC3\xA9\n"
                                  << "2,,0,,\n"
                                  << "3,Bob \xE2\x82\xAC,-7.25,1999-12-31,\xCE\xA9\n";
  const std::string out = (dir / "bcp.out").string();
  const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 freebcp bulk_t in " + (dir / "rows.txt").string() +
                          " -c -t , -S 127.0.0.1:" + std::to_string(server->port()) + " -U sa -P '" +
                          server->engine.password + "' > " + out + " 2>&1";
  std::system(cmd.c_str());
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("3 rows copied"), std::string::npos) << s.str();
  auto &rec = server->engine.recorded;
  // The record is read by reference, not copied, so the lock is held to the end of the test.
  std::lock_guard lk(rec.mutex);
  const BulkLoad &load = rec.bulk;
  EXPECT_EQ(rec.insertBulk.rfind("insert bulk bulk_t ([id] INT, [name] VARCHAR(20)", 0), 0u) << rec.insertBulk;
  ASSERT_EQ(load.columns.size(), 5u);
  ASSERT_EQ(load.rows.size(), 3u);
  EXPECT_EQ(load.rows[0][0], Value(int64_t(1)));
  EXPECT_EQ(load.rows[0][1], Value(std::string("Ann")));
  EXPECT_EQ(conv::formatMoney(std::get<DecimalValue>(load.rows[0][2]), 2), "12.5000");
  EXPECT_EQ(*conv::formatDateTime(std::get<DateTimeValue>(load.rows[0][3]), 120), "2000-01-02 03:04:05");
  EXPECT_EQ(load.rows[0][4], Value(std::string("caf\xC3\xA9")));
  // An empty field in a character-mode file arrives as NULL, not as an empty string; on failure
  // the variant index shows which type came instead.
  EXPECT_TRUE(isNull(load.rows[1][1])) << load.rows[1][1].index();
  EXPECT_TRUE(isNull(load.rows[1][3]));
  EXPECT_EQ(load.rows[2][1], Value(std::string("Bob \xE2\x82\xAC")));
  EXPECT_EQ(conv::formatMoney(std::get<DecimalValue>(load.rows[2][2]), 2), "-7.2500");
  EXPECT_EQ(load.rows[2][4], Value(std::string("\xCE\xA9")));
}

} // namespace
