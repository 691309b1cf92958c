// KILL and DBCC INPUTBUFFER between real clients: the killed client loses its
// connection and its process row, and the statement refuses what it must.
#include "E2eServer.h"

using namespace e2e;

namespace {

// A connection under a login other than sa.
class LoginDb {
public:
  LoginDb(int port, const char *user, const char *password) {
    initDbLib();
    LOGINREC *l = dblogin();
    DBSETLUSER(l, user);
    DBSETLPWD(l, password);
    DBSETLAPP(l, "septima-e2e");
    dbsetlversion(l, DBVERSION_70);
    const std::string name = "127.0.0.1:" + std::to_string(port);
    p = dbopen(l, name.c_str());
    dbloginfree(l);
  }
  ~LoginDb() {
    if (p)
      dbclose(p);
  }
  LoginDb(const LoginDb &) = delete;
  LoginDb &operator=(const LoginDb &) = delete;

  // Runs a batch and drains it; false when it failed.
  bool run(const std::string &sql) {
    if (dbcmd(p, sql.c_str()) != SUCCEED || dbsqlexec(p) != SUCCEED)
      return false;
    bool ok = true;
    RETCODE rc;
    while ((rc = dbresults(p)) != NO_MORE_RESULTS) {
      if (rc == FAIL) {
        ok = false;
        if (DBDEAD(p))
          break;
        continue;
      }
      while (dbnextrow(p) == REG_ROW) {
      }
    }
    return ok;
  }

  DBPROCESS *p = nullptr;
};

int errorOf(const std::vector<Msg> &msgs) {
  for (const auto &m : msgs)
    if (m.severity > 10)
      return m.number;
  return 0;
}

class Kill : public SuiteServer {
protected:
  // The process row disappears once the server has let the session go.
  static bool processGone(Db &admin, long long spid) {
    return eventually([&] {
      return admin.scalarInt("select count(*) from master..sysprocesses where spid = " + std::to_string(spid)) == 0;
    });
  }
};

TEST_F(Kill, AnIdleSessionLosesItsConnection) {
  Db admin(server->port());
  Db victim(server->port());
  ASSERT_TRUE(admin && victim);
  const long long spid = victim.scalarInt("select @@spid");
  ASSERT_GT(spid, 0);
  ASSERT_EQ(admin.scalarInt("select count(*) from master..sysprocesses where spid = " + std::to_string(spid)), 1);
  Db::takeMessages();
  EXPECT_TRUE(admin.run("kill " + std::to_string(spid)));
  EXPECT_EQ(errorOf(Db::takeMessages()), 0);
  EXPECT_FALSE(victim.run("select 1"));
  EXPECT_TRUE(processGone(admin, spid));
  // The killer's own connection goes on.
  EXPECT_EQ(admin.scalarInt("select 7"), 7);
  // KILL inside a dynamic batch, as the kill batches send it.
  Db second(server->port());
  ASSERT_TRUE(second);
  const long long other = second.scalarInt("select @@spid");
  EXPECT_TRUE(admin.run("declare @command varchar(30) set @command = 'KILL ' + convert(varchar(10), " +
                        std::to_string(other) + ") execute (@command)"));
  EXPECT_FALSE(second.run("select 1"));
  EXPECT_TRUE(processGone(admin, other));
}

TEST_F(Kill, ABusySessionIsStoppedAndDropped) {
  Db admin(server->port());
  Db victim(server->port());
  ASSERT_TRUE(admin && victim);
  ASSERT_TRUE(victim.run("create table k_ten (i int)"));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(victim.run("insert k_ten values (" + std::to_string(i) + ")"));
  const long long spid = victim.scalarInt("select @@spid");
  std::string count = "select count(*) from k_ten a0";
  for (int i = 1; i < 10; ++i)
    count += ", k_ten a" + std::to_string(i);
  // The query never ends by itself; only the kill brings an answer.
  ASSERT_EQ(dbcmd(victim.p, count.c_str()), SUCCEED);
  ASSERT_EQ(dbsqlsend(victim.p), SUCCEED);
  ASSERT_TRUE(eventually([&] { return inRequest(admin, spid); }));
  EXPECT_TRUE(admin.run("kill " + std::to_string(spid)));
  const bool answered =
      dbsqlok(victim.p) == SUCCEED && dbresults(victim.p) == SUCCEED && dbnextrow(victim.p) == REG_ROW;
  EXPECT_FALSE(answered);
  EXPECT_TRUE(DBDEAD(victim.p) || !victim.run("select 1"));
  EXPECT_TRUE(processGone(admin, spid));
}

TEST_F(Kill, RefusalsCarryTheirNumbers) {
  Db admin(server->port());
  ASSERT_TRUE(admin);
  const long long own = admin.scalarInt("select @@spid");
  struct Case {
    std::string sql;
    int error;
  } cases[] = {
      {"kill " + std::to_string(own), 6104},
      {"kill 1", 6107},
      {"kill 30000", 6106},
  };
  for (const auto &c : cases) {
    Db::takeMessages();
    EXPECT_FALSE(admin.run(c.sql)) << c.sql;
    EXPECT_EQ(errorOf(Db::takeMessages()), c.error) << c.sql;
  }
  EXPECT_EQ(admin.scalarInt("select 1"), 1);

  ASSERT_TRUE(admin.run("exec sp_addlogin 'k_plain', 'Plain.1'"));
  Db target(server->port());
  ASSERT_TRUE(target);
  const long long spid = target.scalarInt("select @@spid");
  LoginDb plain(server->port(), "k_plain", "Plain.1");
  ASSERT_TRUE(plain.p);
  Db::takeMessages();
  EXPECT_FALSE(plain.run("kill " + std::to_string(spid)));
  EXPECT_EQ(errorOf(Db::takeMessages()), 6102);
  // Nothing happened to the target.
  EXPECT_EQ(target.scalarInt("select 5"), 5);
}

TEST_F(Kill, InputBufferShowsAnotherSessionsLastBatch) {
  Db admin(server->port());
  Db other(server->port());
  ASSERT_TRUE(admin && other);
  const long long spid = other.scalarInt("select @@spid");
  ASSERT_TRUE(other.run("select 'marker' as m"));
  const auto rows = admin.rows("dbcc inputbuffer(" + std::to_string(spid) + ")");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[0][0].value_or(""), "Language Event");
  EXPECT_EQ(rows[0][2].value_or(""), "select 'marker' as m");
  Db::takeMessages();
  EXPECT_FALSE(admin.run("dbcc inputbuffer(30000)"));
  EXPECT_EQ(errorOf(Db::takeMessages()), 7940);
}

} // namespace

namespace {

// A fatal error (severity 20 and up) reaches the client, then its connection ends.
TEST_F(Kill, AFatalErrorEndsTheConnectionAfterItsMessage) {
  Db admin(server->port());
  Db victim(server->port());
  ASSERT_TRUE(admin && victim);
  const long long spid = victim.scalarInt("select @@spid");
  Db::takeMessages();
  victim.run("raiserror ('the end', 20, 1) with log");
  bool seen = false;
  for (const auto &m : Db::takeMessages())
    seen |= m.number == 50000 && m.severity == 20;
  EXPECT_TRUE(seen);
  EXPECT_FALSE(victim.run("select 1"));
  EXPECT_TRUE(processGone(admin, spid));
}

} // namespace
