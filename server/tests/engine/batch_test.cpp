#include "EngineFixture.h"
#include "ErrorLog.h"

#include <fstream>

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

std::string dump(const CaptureSink &c) {
  std::string out;
  for (size_t i = 0; i < c.sets.size(); ++i) {
    if (i) out += " ; ";
    for (size_t r = 0; r < c.sets[i].rows.size(); ++r) {
      if (r) out += "|";
      for (size_t k = 0; k < c.sets[i].rows[r].size(); ++k) out += (k ? "," : "") + text(c.sets[i].rows[r][k]);
    }
  }
  return out;
}

std::string printed(const CaptureSink &c) {
  std::string out;
  for (auto &m : c.messages)
    if (m.severity <= 10) out += m.text + "/";
  return out;
}

} // namespace

class Batches : public EngineTest {};

TEST_F(Batches, XactAbortRollsBackAndEndsTheBatch) {
  struct Case {
    const char *setting;
    const char *inBatch; // result sets the batch sent
    const char *after;   // rows left, @@TRANCOUNT
  };
  const Case cases[] = {
      {"SET XACT_ABORT ON", "", "0,0"},
      {"SET XACT_ABORT OFF", "went on", "2,0"},
      {"", "went on", "2,0"},
  };
  int n = 0;
  for (const auto &k : cases) {
    auto s = connect("Emporium");
    const std::string t = "XactT" + std::to_string(n++);
    rows(*s, "CREATE TABLE " + t + " (id int NOT NULL PRIMARY KEY)");
    auto c = run(*s, std::string(k.setting) + "\nBEGIN TRAN\nINSERT " + t + " VALUES (1)\nINSERT " + t +
                         " VALUES (1)\nINSERT " + t + " VALUES (2)\nSELECT 'went on'\nIF @@TRANCOUNT > 0 COMMIT");
    EXPECT_EQ(c.errors(), std::vector<int>{2627}) << k.setting;
    EXPECT_EQ(dump(c), k.inBatch) << k.setting;
    EXPECT_EQ(dump(run(*s, "SELECT count(*), @@TRANCOUNT FROM " + t)), k.after) << k.setting;
  }
  // the setting stays with the session, and inside a procedure it ends the caller's batch too
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE XactP (id int NOT NULL PRIMARY KEY) INSERT XactP VALUES (1)");
  rows(*s, "CREATE PROCEDURE XactProc AS INSERT XactP VALUES (1) SELECT 'proc went on'");
  rows(*s, "SET XACT_ABORT ON");
  auto c = run(*s, "BEGIN TRAN INSERT XactP VALUES (2) EXEC XactProc SELECT 'caller went on'");
  EXPECT_EQ(c.errors(), std::vector<int>{2627});
  EXPECT_EQ(dump(c), "");
  EXPECT_EQ(dump(run(*s, "SELECT count(*), @@TRANCOUNT FROM XactP")), "1,0");
  // RAISERROR is not a run-time error of the kind XACT_ABORT stops at
  c = run(*s, "RAISERROR('mine', 16, 1) SELECT 'after raiserror'");
  EXPECT_EQ(dump(c), "after raiserror");
}

// An INSERT that fails inside a transaction takes back only its own rows,
// whichever row of its VALUES failed; the transaction goes on.
TEST_F(Batches, FailedInsertInATransactionUndoesOnlyItself) {
  struct Case {
    const char *insert;
    int error;
  };
  const Case cases[] = {
      {"INSERT %T VALUES (5, '2001-01-01'), (1, NULL)", 2627}, // the second row's key is taken
      {"INSERT %T (id) VALUES (8), (NULL)", 515},               // the second row's key is null
  };
  auto s = connect("Emporium");
  int n = 0;
  for (const auto &k : cases) {
    const std::string t = "UndoT" + std::to_string(n++);
    rows(*s, "CREATE TABLE " + t + " (id int NOT NULL PRIMARY KEY, made datetime NULL)");
    std::string insert = k.insert;
    insert.replace(insert.find("%T"), 2, t);
    auto c = run(*s, "BEGIN TRAN INSERT " + t + " VALUES (1, NULL) " + insert + " INSERT " + t + " VALUES (2, NULL)");
    EXPECT_EQ(c.errors(), std::vector<int>{k.error}) << k.insert;
    EXPECT_EQ(dump(run(*s, "SELECT id FROM " + t + " ORDER BY id")), "1|2") << k.insert;
    EXPECT_EQ(dump(run(*s, "COMMIT SELECT count(*), @@TRANCOUNT FROM " + t)), "2,0") << k.insert;
  }
}

TEST_F(Batches, DeclareWithUserTypeAndSysname) {
  auto s = connect("Emporium");
  auto c = run(*s, "EXEC sp_addtype BatchPrice, 'decimal(9,2)', 'NULL' EXEC sp_addtype BatchCode, 'varchar(4)'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  struct Case {
    const char *batch;
    const char *expect;
    int error;
  };
  const Case cases[] = {
      {"DECLARE @p BatchPrice SET @p = 12.345 SELECT @p", "12.35", 0},
      {"DECLARE @c BatchCode, @n int SET @c = 'ABCDEFG' SET @n = 1 SELECT @c, @n", "ABCD,1", 0},
      {"DECLARE @s sysname SET @s = REPLICATE('x', 300) SELECT LEN(@s)", "128", 0},
      {"DECLARE @u NoSuchType", "", 2715},
      // types belong to their database
      {"USE master DECLARE @p BatchPrice", "", 2715},
  };
  for (const auto &k : cases) {
    auto r = run(*s, std::string("USE Emporium ") + k.batch);
    EXPECT_EQ(dump(r), k.expect) << k.batch;
    EXPECT_EQ(r.errors(), k.error ? std::vector<int>{k.error} : std::vector<int>{}) << k.batch << "\n" << r.errorText();
  }
}

TEST_F(Batches, GotoAcrossBlocks) {
  auto s = connect("Emporium");
  struct Case {
    const char *what;
    const char *batch;
    const char *expect;
  };
  const Case cases[] = {
      {"out of a loop", "DECLARE @i int SET @i = 0\n"
                        "WHILE 1 = 1 BEGIN\n"
                        "  SET @i = @i + 1\n"
                        "  IF @i = 3 BEGIN GOTO done END\n"
                        "END\n"
                        "SET @i = -1\n"
                        "done:\n"
                        "SELECT @i",
       "3"},
      {"backwards", "DECLARE @n int SET @n = 0\n"
                    "again:\n"
                    "SET @n = @n + 1\n"
                    "IF @n < 4 BEGIN GOTO again END\n"
                    "SELECT @n",
       "4"},
      {"into a block whose test fails", "DECLARE @n int SET @n = 0\n"
                                        "GOTO inside\n"
                                        "SET @n = 100\n"
                                        "IF 1 = 0 BEGIN\n"
                                        "  SET @n = @n + 10\n"
                                        "  inside:\n"
                                        "  SET @n = @n + 1\n"
                                        "END\n"
                                        "SELECT @n",
       "1"},
      {"into the ELSE branch", "DECLARE @n int SET @n = 0\n"
                               "GOTO e\n"
                               "IF 1 = 1 SET @n = 50 ELSE BEGIN e: SET @n = @n + 2 END\n"
                               "SELECT @n",
       "2"},
      {"into a loop body", "DECLARE @n int SET @n = 5\n"
                           "GOTO body\n"
                           "WHILE @n < 3 BEGIN\n"
                           "  SET @n = @n + 100\n"
                           "  body:\n"
                           "  SET @n = @n + 1\n"
                           "END\n"
                           "SELECT @n",
       "6"},
      {"from one block into another", "DECLARE @n int SET @n = 0\n"
                                      "BEGIN SET @n = 1 GOTO b2 SET @n = 99 END\n"
                                      "BEGIN SET @n = @n + 10 b2: SET @n = @n + 100 END\n"
                                      "SELECT @n",
       "101"},
  };
  for (const auto &k : cases) {
    auto c = run(*s, k.batch);
    EXPECT_TRUE(c.errors().empty()) << k.what << "\n" << c.errorText();
    EXPECT_EQ(dump(c), k.expect) << k.what;
  }
  // inside a procedure body as well
  rows(*s, "CREATE PROCEDURE GotoProc AS\n"
           "DECLARE @i int SET @i = 0\n"
           "WHILE @i < 10 BEGIN SET @i = @i + 1 IF @i = 2 GOTO out END\n"
           "out: SELECT @i");
  EXPECT_EQ(scalar(*s, "EXEC GotoProc"), "2");
  // labels are checked before anything runs
  struct Bad {
    const char *batch;
    int error;
  };
  const Bad bad[] = {
      {"SELECT 1 IF 1 = 1 BEGIN GOTO nowhere END", 133},
      {"SELECT 1 here: here: SELECT 2", 132},
      {"CREATE PROCEDURE GotoBad AS SELECT 1 GOTO nowhere", 133},
  };
  for (const auto &k : bad) {
    auto c = run(*s, k.batch);
    EXPECT_EQ(c.errors(), std::vector<int>{k.error}) << k.batch;
    EXPECT_TRUE(c.sets.empty()) << k.batch;
  }
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name = 'GotoBad'"), "0");
}

TEST_F(Batches, PrintSetOptionsAndGlobals) {
  struct Case {
    const char *batch;
    const char *sets;
    const char *prints;
  };
  const Case cases[] = {
      {"DECLARE @d datetime SET @d = '2001-02-03' PRINT @d PRINT 12 PRINT 'x' + 'y' PRINT NULL", "",
       "Feb  3 2001 12:00AM/12/xy//"},
      // variables take what fits of a longer string, whatever assigns them
      {"DECLARE @s varchar(3), @t varchar(3) SET @s = 'abcdef' SELECT @t = 'ghijkl' SELECT @s, @t", "abc,ghi", ""},
      {"DECLARE @s varchar(2) DECLARE f CURSOR LOCAL FOR SELECT 'wxyz' OPEN f FETCH f INTO @s SELECT @s", "wx", ""},
      {"SET STATISTICS IO ON SET STATISTICS TIME OFF SET FIPS_FLAGGER 'ENTRY' SET FIPS_FLAGGER OFF SELECT 1", "1", ""},
      // an in-process session starts with ANSI_PADDING (16), ANSI_NULLS (32) and QUOTED_IDENTIFIER (256) on
      {"SELECT @@OPTIONS", "304", ""},
      {"SET NOCOUNT ON SET ANSI_DEFAULTS ON SELECT @@OPTIONS SET ANSI_DEFAULTS OFF SET NOCOUNT OFF "
       "SET QUOTED_IDENTIFIER ON SET ANSI_NULLS ON SELECT @@OPTIONS",
       "1854 ; 288", ""},
      {"SET XACT_ABORT ON SELECT @@OPTIONS SET XACT_ABORT OFF", "288", ""},
      {"SET LOCK_TIMEOUT 1000 SELECT @@LOCK_TIMEOUT, @@REMSERVER SET LOCK_TIMEOUT -1 SELECT @@LOCK_TIMEOUT", "1000,NULL ; -1", ""},
      {"RAISERROR('note %d', 10, 1, 7) WITH SETERROR SELECT @@ERROR", "50000", "note 7/"},
      // IMPLICIT_TRANSACTIONS: a data statement opens a transaction that stays open
      {"CREATE TABLE #imp (a int) SET IMPLICIT_TRANSACTIONS ON SELECT @@TRANCOUNT INSERT #imp VALUES (1) SELECT @@TRANCOUNT "
       "ROLLBACK SELECT count(*) FROM #imp SELECT @@TRANCOUNT COMMIT SET IMPLICIT_TRANSACTIONS OFF INSERT #imp VALUES (2) "
       "SELECT count(*), @@TRANCOUNT FROM #imp",
       "0 ; 1 ; 0 ; 1 ; 1,0", ""},
      // CURSOR_CLOSE_ON_COMMIT: only when on does COMMIT close the cursors
      {"DECLARE cc CURSOR LOCAL FOR SELECT 1 OPEN cc BEGIN TRAN COMMIT SELECT CURSOR_STATUS('local', 'cc')", "1", ""},
      {"SET CURSOR_CLOSE_ON_COMMIT ON DECLARE cc CURSOR LOCAL FOR SELECT 1 OPEN cc BEGIN TRAN COMMIT "
       "SELECT CURSOR_STATUS('local', 'cc') SET CURSOR_CLOSE_ON_COMMIT OFF",
       "-1", ""},
  };
  auto s = connect("Emporium");
  for (const auto &k : cases) {
    auto c = run(*s, k.batch);
    EXPECT_TRUE(c.errors().empty()) << k.batch << "\n" << c.errorText();
    EXPECT_EQ(dump(c), k.sets) << k.batch;
    EXPECT_EQ(printed(c), k.prints) << k.batch;
  }
}

TEST(BatchErrorLog, RaiserrorWithLogWritesTheServerLog) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("septima-batchlog-" + std::to_string(rd()) + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "LOG");
  std::string logText;
  {
    EngineOptions o;
    o.dataDir = dir.string();
    o.serverName = "TESTHOST";
    o.saPassword = "Secret1";
    o.errorLog = std::make_shared<ErrorLog>((dir / "LOG").string());
    auto engine = openEngine(o);
    auto session = loginTo(*engine);
    ASSERT_TRUE(session);
    CaptureSink c;
    session->executeBatch("RAISERROR('not logged', 16, 1) RAISERROR('logged %s', 16, 3, 'here') WITH LOG", c);
    EXPECT_EQ(c.errors(), (std::vector<int>{50000, 50000}));
    session.reset();
    std::ifstream f(dir / "LOG" / "ERRORLOG");
    logText.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_NE(logText.find("Error: 50000, Severity: 16, State: 3"), std::string::npos) << logText;
  EXPECT_NE(logText.find("logged here"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("not logged"), std::string::npos) << logText;
}

// Each severity class of RAISERROR: what the client sees, whether the batch
// goes on, whether the transaction survives and whether the connection ends.
TEST_F(Batches, RaiserrorSeverityClasses) {
  struct Case {
    const char *raise;
    int error;         // number seen as an error (0: only a message)
    bool goesOn;       // the statement after it runs
    bool keepsTran;    // the open transaction survives
    bool endsConnection;
  } cases[] = {
      {"RAISERROR ('note', 0, 1)", 0, true, true, false},
      {"RAISERROR ('info', 10, 1)", 0, true, true, false},
      {"RAISERROR ('user error', 11, 1)", 50000, true, true, false},
      {"RAISERROR ('user error', 16, 1)", 50000, true, true, false},
      {"RAISERROR ('resources', 17, 1)", 50000, true, true, false},
      {"RAISERROR ('internal', 18, 1)", 50000, true, true, false},
      {"RAISERROR ('no log', 19, 1)", 2754, true, true, false},
      {"RAISERROR ('logged', 19, 1) WITH LOG", 50000, true, true, false},
      {"RAISERROR ('fatal', 20, 1) WITH LOG", 50000, false, false, true},
      {"RAISERROR ('fatal', 25, 1) WITH LOG", 50000, false, false, true},
  };
  for (const auto &c : cases) {
    auto s = connect("Emporium");
    auto r = run(*s, std::string("BEGIN TRAN ") + c.raise + " SELECT 'after', @@TRANCOUNT");
    const auto errs = r.errors();
    if (c.error) {
      ASSERT_EQ(errs.size(), 1u) << c.raise;
      EXPECT_EQ(errs[0], c.error) << c.raise;
    } else {
      EXPECT_TRUE(errs.empty()) << c.raise << ": " << r.errorText();
    }
    EXPECT_EQ(!r.sets.empty(), c.goesOn) << c.raise;
    EXPECT_EQ(scalar(*s, "SELECT @@TRANCOUNT") == "1", c.keepsTran) << c.raise;
    EXPECT_EQ(s->endConnection(), c.endsConnection) << c.raise;
    run(*s, "IF @@TRANCOUNT > 0 ROLLBACK");
  }
  // only sysadmin may raise above 18
  run(*connect(), "IF NOT EXISTS (SELECT * FROM master..syslogins WHERE name = 'plainraiser') "
                  "EXEC sp_addlogin 'plainraiser', 'Secret1', 'Emporium'");
  run(*connect("Emporium"), "IF USER_ID('plainraiser') IS NULL EXEC sp_grantdbaccess 'plainraiser'");
  auto plain = connect("Emporium", "plainraiser");
  auto r = run(*plain, "RAISERROR ('fatal', 20, 1) WITH LOG");
  EXPECT_EQ(r.errors(), std::vector<int>{2754});
  EXPECT_FALSE(plain->endConnection());
}
