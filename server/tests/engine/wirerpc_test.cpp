// A procedure with OUTPUT parameters and a return status called by RPC
// through FreeTDS's db-lib, against the real engine behind the listener.
#define GTEST_DONT_DEFINE_SUCCEED 1 // db-lib has its own SUCCEED
#include "EngineFixture.h"
#include "TdsServer.h"

#include <sybfront.h>
#include <sybdb.h>

#include <cstring>
#include <mutex>

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

struct WireMsg {
  int number;
  std::string text, proc;
};
std::vector<WireMsg> g_wireMsgs;
std::mutex g_wireMutex;

int wireMsgHandler(DBPROCESS *, DBINT no, int, int sev, char *text, char *, char *proc, int) {
  std::lock_guard lk(g_wireMutex);
  if (sev > 10) g_wireMsgs.push_back({int(no), text ? text : "", proc ? proc : ""});
  return 0;
}
int wireErrHandler(DBPROCESS *, int, int, int, char *, char *) { return INT_CANCEL; }

} // namespace

class WireRpc : public EngineTest {
protected:
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    ASSERT_EQ(dbinit(), SUCCEED);
    dbmsghandle(wireMsgHandler);
    dberrhandle(wireErrHandler);
    ServerOptions o;
    o.port = 0;
    server_ = new TdsServer(*engine_, o);
    server_->start();
  }
  static void TearDownTestSuite() {
    server_->stop();
    delete server_;
    server_ = nullptr;
    dbexit();
    EngineTest::TearDownTestSuite();
  }
  static DBPROCESS *open() {
    LOGINREC *l = dblogin();
    DBSETLUSER(l, "sa");
    DBSETLPWD(l, "Secret1");
    DBSETLAPP(l, "septima-test");
    DBSETLCHARSET(l, "UTF-8");
    dbsetlversion(l, DBVERSION_70);
    const std::string name = "127.0.0.1:" + std::to_string(server_->port());
    DBPROCESS *p = dbopen(l, name.c_str());
    dbloginfree(l);
    if (p) dbuse(p, "Emporium");
    return p;
  }
  static inline TdsServer *server_ = nullptr;
};

TEST_F(WireRpc, OutputParametersAndReturnStatusReachTheClient) {
  auto s = connect("Emporium");
  rows(*s, "CREATE PROC WireProc @a int, @b varchar(30) OUTPUT, @c int OUTPUT AS\n"
           "SELECT @a + 1 AS next\nSET @b = 'seen ' + CONVERT(varchar, @a)\nSET @c = @a * 2\nRETURN 5");
  rows(*s, "CREATE PROC WireFail AS\nSELECT 1/0");
  DBPROCESS *db = open();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbrpcinit(db, const_cast<char *>("WireProc"), 0), SUCCEED);
  DBINT a = 20;
  dbrpcparam(db, const_cast<char *>("@a"), 0, SYBINT4, -1, -1, reinterpret_cast<BYTE *>(&a));
  char b[31] = "";
  dbrpcparam(db, const_cast<char *>("@b"), DBRPCRETURN, SYBVARCHAR, 30, 0, reinterpret_cast<BYTE *>(b));
  DBINT c = 0;
  dbrpcparam(db, const_cast<char *>("@c"), DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE *>(&c));
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  ASSERT_EQ(dbsqlok(db), SUCCEED);
  std::vector<int> values;
  RETCODE rc;
  while ((rc = dbresults(db)) != NO_MORE_RESULTS && rc != FAIL)
    while (dbnextrow(db) != NO_MORE_ROWS) {
      DBINT v;
      std::memcpy(&v, dbdata(db, 1), 4);
      values.push_back(v);
    }
  EXPECT_EQ(values, std::vector<int>{21});
  ASSERT_EQ(dbhasretstat(db), TRUE);
  EXPECT_EQ(dbretstatus(db), 5);
  ASSERT_EQ(dbnumrets(db), 2);
  EXPECT_STREQ(dbretname(db, 1), "@b");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dbretdata(db, 1)), size_t(dbretlen(db, 1))), "seen 20");
  EXPECT_STREQ(dbretname(db, 2), "@c");
  DBINT out = 0;
  std::memcpy(&out, dbretdata(db, 2), 4);
  EXPECT_EQ(out, 40);

  // an error inside names the procedure
  {
    std::lock_guard lk(g_wireMutex);
    g_wireMsgs.clear();
  }
  dbrpcinit(db, const_cast<char *>("WireFail"), 0);
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  dbsqlok(db);
  while ((rc = dbresults(db)) != NO_MORE_RESULTS && rc != FAIL)
    while (dbnextrow(db) != NO_MORE_ROWS) {
    }
  std::lock_guard lk(g_wireMutex);
  ASSERT_FALSE(g_wireMsgs.empty());
  EXPECT_EQ(g_wireMsgs[0].number, 8134);
  EXPECT_EQ(g_wireMsgs[0].proc, "WireFail");
  dbclose(db);
}

TEST_F(WireRpc, ParameterizedStatementByRpc) {
  DBPROCESS *db = open();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(dbrpcinit(db, const_cast<char *>("sp_executesql"), 0), SUCCEED);
  // db-lib passes Unicode text to a TDS 7.0 server only as ntext
  char stmt[] = "SELECT @a + 1 AS next SET @b = 'seen ' + CONVERT(varchar, @a)";
  char decl[] = "@a int, @b varchar(20) OUTPUT";
  dbrpcparam(db, nullptr, 0, SYBNTEXT, -1, DBINT(std::strlen(stmt)), reinterpret_cast<BYTE *>(stmt));
  dbrpcparam(db, nullptr, 0, SYBNTEXT, -1, DBINT(std::strlen(decl)), reinterpret_cast<BYTE *>(decl));
  DBINT a = 41;
  dbrpcparam(db, const_cast<char *>("@a"), 0, SYBINT4, -1, -1, reinterpret_cast<BYTE *>(&a));
  char b[21] = "";
  dbrpcparam(db, const_cast<char *>("@b"), DBRPCRETURN, SYBVARCHAR, 20, 0, reinterpret_cast<BYTE *>(b));
  {
    std::lock_guard lk(g_wireMutex);
    g_wireMsgs.clear();
  }
  ASSERT_EQ(dbrpcsend(db), SUCCEED);
  const RETCODE ok = dbsqlok(db);
  {
    std::lock_guard lk(g_wireMutex);
    for (auto &m : g_wireMsgs) ADD_FAILURE() << m.number << " " << m.text;
  }
  ASSERT_EQ(ok, SUCCEED);
  std::vector<int> values;
  RETCODE rc;
  while ((rc = dbresults(db)) != NO_MORE_RESULTS && rc != FAIL)
    while (dbnextrow(db) != NO_MORE_ROWS) {
      DBINT v;
      std::memcpy(&v, dbdata(db, 1), 4);
      values.push_back(v);
    }
  EXPECT_EQ(values, std::vector<int>{42});
  ASSERT_EQ(dbhasretstat(db), TRUE);
  EXPECT_EQ(dbretstatus(db), 0);
  ASSERT_EQ(dbnumrets(db), 1);
  EXPECT_STREQ(dbretname(db, 1), "@b");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dbretdata(db, 1)), size_t(dbretlen(db, 1))), "seen 41");
  dbclose(db);
}
