#include "EngineFixture.h"
#include "SessionImpl.h"

#include <atomic>
#include <set>
#include <thread>

#include <pwd.h>
#include <unistd.h>

using namespace septima::srv;
using namespace septima::srv::test;

class Sessions : public EngineTest {};

TEST_F(Sessions, LoginChecksPasswordsDatabasesAndTrust) {
  LoginRequest r;
  r.user = "sa";
  r.password = "wrong";
  auto bad = engine_->login(r);
  EXPECT_FALSE(bad.session);
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->number, 18456);
  EXPECT_EQ(bad.error->text, "Login failed for user 'sa'.");
  r.user = "nobody";
  EXPECT_EQ(engine_->login(r).error->number, 18456);
  r.user = "SA";
  r.password = "Secret1";
  r.database = "NoSuchDb";
  auto nodb = engine_->login(r);
  ASSERT_TRUE(nodb.error);
  EXPECT_EQ(nodb.error->number, 4060);
  r.database = "emporium";
  auto ok = engine_->login(r);
  ASSERT_TRUE(ok.session);
  EXPECT_EQ(ok.database, "Emporium");
  ASSERT_EQ(ok.infos.size(), 2u);
  EXPECT_EQ(ok.infos[0].number, 5701);
  EXPECT_EQ(ok.infos[1].number, 5703);
  // trusted: a stranger is refused, the server's own account is an administrator
  LoginRequest t;
  t.trusted = true;
  t.osAccount = "OTHERHOST\\stranger";
  EXPECT_EQ(engine_->login(t).error->number, 18456);
  std::string me = getenv("USER") ? getenv("USER") : "";
  if (auto *pw = getpwuid(geteuid())) me = pw->pw_name;
  t.osAccount = "HOST\\" + me;
  auto own = engine_->login(t);
  ASSERT_TRUE(own.session) << (own.error ? own.error->text : "");
  EXPECT_EQ(scalar(*own.session, "SELECT IS_SRVROLEMEMBER('sysadmin')"), "1");
  EXPECT_EQ(scalar(*own.session, "SELECT SUSER_SNAME()"), "HOST\\" + me);
}

TEST_F(Sessions, TwentySessionsInsertWithoutLosingRows) {
  auto setup = connect("Emporium");
  rows(*setup, "CREATE TABLE Conc (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, worker int NOT NULL, n int NOT NULL)");
  constexpr int kWorkers = 20, kRows = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      auto s = connect("Emporium");
      if (!s) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRows; ++i) {
        auto c = run(*s, "INSERT Conc (worker, n) VALUES (" + std::to_string(w) + ", " + std::to_string(i) + ") "
                         "SELECT count(*) FROM Conc WHERE worker = " + std::to_string(w));
        if (!c.errors().empty() || c.sets.empty() || text(c.sets[0].rows[0][0]) != std::to_string(i + 1)) ++failures;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar(*setup, "SELECT count(*) FROM Conc"), std::to_string(kWorkers * kRows));
  EXPECT_EQ(scalar(*setup, "SELECT count(DISTINCT id) FROM Conc"), std::to_string(kWorkers * kRows));
  EXPECT_EQ(scalar(*setup, "SELECT count(*) FROM (SELECT worker, n FROM Conc GROUP BY worker, n HAVING count(*) > 1) d"), "0");
  EXPECT_EQ(scalar(*setup, "SELECT rows FROM sysindexes WHERE id = OBJECT_ID('Conc') AND indid < 2"), std::to_string(kWorkers * kRows));
}

// OBJECT_ID naming a database the session has not opened yet: a literal name
// opens it before the statement runs; a name only known while it runs is
// refused with a message (opening then would pull the schema from under the
// statement) and the session goes on.
TEST_F(Sessions, ObjectIdOfAnotherDatabaseNotYetOpen) {
  auto setup = connect("master");
  rows(*setup, "CREATE DATABASE Elsewhere");
  rows(*setup, "CREATE DATABASE Elsewhere2");
  rows(*setup, "USE Elsewhere CREATE TABLE dbo.far (id int) USE Elsewhere2 CREATE TABLE dbo.far2 (id int)");
  auto s = connect("master");
  EXPECT_NE(scalar(*s, "SELECT OBJECT_ID('Elsewhere.dbo.far')"), "NULL");
  EXPECT_EQ(scalar(*s, "SELECT OBJECT_ID('Elsewhere..nothing')"), "NULL");
  auto c = run(*s, "DECLARE @n sysname SET @n = 'Elsewhere2.dbo.far2' SELECT OBJECT_ID(@n)");
  EXPECT_FALSE(c.errors().empty());
  EXPECT_EQ(scalar(*s, "SELECT 1"), "1");
  EXPECT_NE(scalar(*s, "SELECT id FROM Elsewhere2..sysobjects WHERE name = 'far2'"), "NULL");
  EXPECT_NE(scalar(*s, "DECLARE @n sysname SET @n = 'Elsewhere2.dbo.far2' SELECT OBJECT_ID(@n)"), "NULL");
}

// A session that ends leaves its connection, with the databases it had open
// (their schemas read), to the session that starts next: that one finds them
// open and nothing else of the first (temporary tables, its transaction, its
// login). A database dropped takes its files from every kept connection.
TEST_F(Sessions, TheNextSessionTakesAnEndedOnesConnectionClean) {
  auto &engine = dynamic_cast<EngineImpl &>(*engine_);
  auto admin = connect("master");
  rows(*admin, "CREATE DATABASE Pooled EXEC sp_addlogin 'pooluser', 'Pw1'");
  rows(*admin, "USE Pooled CREATE TABLE kept (a int NULL) INSERT kept VALUES (1) USE master");
  const auto pooled = engine.database("Pooled");
  ASSERT_TRUE(pooled);
  {
    auto first = connect("Pooled");
    rows(*first, "CREATE TABLE #mine (a int NULL) INSERT #mine VALUES (1) "
                 "SELECT count(*) FROM master..sysprocesses BEGIN TRAN INSERT kept VALUES (2)");
  }
  auto next = connect("master", "pooluser", "Pw1");
  ASSERT_TRUE(next);
  EXPECT_TRUE(dynamic_cast<SessionImpl &>(*next).storage().aliasOf(pooled->dbid)) << "the ended session's connection";
  EXPECT_EQ(scalar(*next, "SELECT SUSER_SNAME()"), "pooluser");
  EXPECT_EQ(scalar(*next, "SELECT @@TRANCOUNT"), "0");
  EXPECT_EQ(firstError(run(*next, "SELECT * FROM #mine")), 208);
  EXPECT_EQ(scalar(*next, "SELECT count(*) FROM master..sysprocesses WHERE spid = @@SPID"), "1");
  EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM Pooled..kept"), "1");
  next.reset();

  rows(*admin, "DROP DATABASE Pooled");
  rows(*admin, "CREATE DATABASE Pooled");
  auto after = connect("master");
  EXPECT_EQ(firstError(run(*after, "SELECT * FROM Pooled..kept")), 208);
  rows(*after, "USE Pooled CREATE TABLE kept (b int NULL) INSERT kept VALUES (5) USE master");
  EXPECT_EQ(scalar(*admin, "SELECT b FROM Pooled..kept"), "5");
}

TEST(Persistence, CommittedRowsSurviveReopen) {
  auto dir = std::filesystem::temp_directory_path() / ("septima-reopen-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EngineOptions o;
  o.dataDir = dir.string();
  o.serverName = "REOPEN";
  auto login = [](Engine &e) {
    LoginRequest r;
    r.user = "sa";
    return e.login(r);
  };
  {
    auto e = openEngine(o);
    auto l = login(*e);
    ASSERT_TRUE(l.session);
    CaptureSink c;
    l.session->executeBatch("CREATE DATABASE Keep CREATE TABLE Keep..T (id int IDENTITY(1,1) NOT NULL, v varchar(10) NULL) "
                            "INSERT Keep..T (v) VALUES ('one') INSERT Keep..T (v) VALUES ('two') "
                            "BEGIN TRAN INSERT Keep..T (v) VALUES ('lost')", c);
    ASSERT_TRUE(c.errors().empty()) << c.errorText();
    // the open transaction dies with the session
  }
  {
    auto e = openEngine(o);
    auto l = login(*e);
    ASSERT_TRUE(l.session);
    CaptureSink c;
    l.session->executeBatch("INSERT Keep..T (v) VALUES ('three') SELECT id, v FROM Keep..T ORDER BY id", c);
    ASSERT_TRUE(c.errors().empty()) << c.errorText();
    ASSERT_EQ(c.sets.size(), 1u);
    ASSERT_EQ(c.sets[0].rows.size(), 3u);
    EXPECT_EQ(text(c.sets[0].rows[1][1]), "two");
    EXPECT_EQ(text(c.sets[0].rows[2][1]), "three");
    EXPECT_EQ(text(c.sets[0].rows[2][0]), "3");
  }
  std::filesystem::remove_all(dir);
}
