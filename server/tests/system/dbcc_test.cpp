// DBCC through a running engine: result shapes, what the answers say about
// the real files, the messages, refusals, and result sets that INSERT ... EXEC
// takes by position.

#include "../engine/EngineFixture.h"

#include "Host.h"

#include <sqlite3.h>

#include <algorithm>

namespace septima::srv::test {
namespace {

std::vector<std::string> infoTexts(const CaptureSink &c) {
  std::vector<std::string> out;
  for (const auto &m : c.messages)
    if (m.severity <= 10)
      out.push_back(m.text);
  return out;
}

bool hasText(const std::vector<std::string> &texts, const std::string &text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

const char *kCompleted = "DBCC execution completed. If DBCC printed error messages, contact your system administrator.";

class Dbcc : public EngineTest {
protected:
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    auto sa = connect();
    for (const char *sql :
         {"EXEC sp_addlogin 'plain', 'Plain1', 'Emporium'", "EXEC sp_addlogin 'owner', 'Owner1', 'Emporium'",
          "USE Emporium EXEC sp_grantdbaccess 'plain'", "USE Emporium EXEC sp_grantdbaccess 'owner'",
          "USE Emporium EXEC sp_addrolemember 'db_owner', 'owner'"}) {
      auto r = run(*sa, sql);
      ASSERT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
    }
  }
  // The real place of a file the server names by its Windows path.
  static std::string primaryFile(Session &s, const std::string &db) {
    const std::string windows = scalar(s, "SELECT RTRIM(filename) FROM master..sysdatabases WHERE name = '" + db + "'");
    return HostPaths(dir_->string()).toReal(windows).value_or("");
  }
};

TEST_F(Dbcc, ResultColumnsAreTheServersOwn) {
  auto sa = connect("Emporium");
  struct Case {
    const char *sql;
    std::vector<std::string> sets;
  } cases[] = {
      {"DBCC showfilestats", {"Fileid,FileGroup,TotalExtents,UsedExtents,Name,FileName"}},
      {"DBCC SQLPERF(LOGSPACE)", {"Database Name,Log Size (MB),Log Space Used (%),Status"}},
      {"DBCC INPUTBUFFER(@@SPID)", {"EventType,Parameters,EventInfo"}},
      {"DBCC SHRINKDATABASE ([Emporium], 5)", {"DbId,FileId,CurrentSize,MinimumSize,UsedPages,EstimatedPages"}},
      {"DBCC SHRINKFILE (1)", {"DbId,FileId,CurrentSize,MinimumSize,UsedPages,EstimatedPages"}},
      {"DBCC USEROPTIONS", {"Set Option,Value"}},
      {"DBCC TRACESTATUS(-1)", {"TraceFlag,Status"}},
      {"DBCC OPENTRAN('Emporium') WITH TABLERESULTS", {"ResultLabel,ResultValue"}},
      {"DBCC SHOW_STATISTICS('Products', 'PK_Products')",
       {"Updated,Rows,Rows Sampled,Steps,Density,Average key length", "All density,Columns", "Steps"}},
      {"DBCC CHECKPRIMARYFILE('C:\\MSSQL7\\DATA\\msdbdata.mdf', 1)", {"status,fileid,name,filename"}},
  };
  for (const auto &c : cases) {
    auto r = run(*sa, c.sql);
    EXPECT_TRUE(r.errors().empty()) << c.sql << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), c.sets.size()) << c.sql;
    for (size_t i = 0; i < c.sets.size(); ++i)
      EXPECT_EQ(names(r.sets[i]), c.sets[i]) << c.sql;
    ASSERT_FALSE(r.messages.empty()) << c.sql;
    EXPECT_EQ(r.messages.back().number, 2528) << c.sql;
    EXPECT_EQ(r.messages.back().text, kCompleted) << c.sql;
  }
}

TEST_F(Dbcc, FileStatsAndLogSpaceDescribeTheRealFiles) {
  auto sa = connect("Emporium");
  auto stats = rows(*sa, "DBCC SHOWFILESTATS");
  ASSERT_EQ(stats.size(), 1u); // the log file is not a data file
  EXPECT_EQ(stats[0][0], "1");
  EXPECT_EQ(stats[0][1], "1");
  const long total = std::stol(stats[0][2]), used = std::stol(stats[0][3]);
  const auto bytes = std::filesystem::file_size(primaryFile(*sa, "Emporium"));
  EXPECT_GE(total * 65536, long(bytes));
  EXPECT_GT(used, 0);
  EXPECT_LE(used, total);
  EXPECT_EQ(stats[0][5], scalar(*sa, "SELECT RTRIM(filename) FROM sysfiles WHERE fileid = 1"));

  auto logs = rows(*sa, "DBCC SQLPERF(LOGSPACE)");
  EXPECT_EQ(std::to_string(logs.size()), scalar(*sa, "SELECT COUNT(*) FROM master..sysdatabases"));
  bool seen = false;
  for (const auto &l : logs) {
    EXPECT_GT(std::stod(l[1]), 0.0) << l[0];
    EXPECT_GE(std::stod(l[2]), 0.0) << l[0];
    EXPECT_LE(std::stod(l[2]), 100.0) << l[0];
    EXPECT_EQ(l[3], "0");
    seen |= l[0] == "Emporium";
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(firstError(run(*sa, "DBCC SQLPERF(LRUSTATS)")), 2560);
}

TEST_F(Dbcc, InsertExecFillsTempTablesByPosition) {
  auto sa = connect("Emporium");
  auto r = run(*sa, "SET NOCOUNT ON\n"
                    "CREATE TABLE #FileStat (fileid int, filegroup int, totalextents int, usedextents int, "
                    "name varchar(1024), FileName VarChar(1024))\n"
                    "INSERT INTO #FileStat EXEC('DBCC showfilestats')\n"
                    "SELECT fileid, totalextents, usedextents, name FROM #FileStat\n"
                    "DROP TABLE #FileStat");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  ASSERT_EQ(r.sets.size(), 1u); // the inner result set went into the table
  ASSERT_EQ(r.sets[0].rows.size(), 1u);
  EXPECT_EQ(text(r.sets[0].rows[0][0]), "1");
  EXPECT_GT(std::stol(text(r.sets[0].rows[0][1])), 0);
  EXPECT_EQ(text(r.sets[0].rows[0][3]), scalar(*sa, "SELECT RTRIM(name) FROM sysfiles WHERE fileid = 1"));

  auto p = run(*sa, "SET NOCOUNT ON\n"
                    "CREATE TABLE #SQLPERF (DbName varchar(128), LogSize real, LogUsed real, Status int)\n"
                    "INSERT #SQLPERF EXEC ('DBCC SQLPERF(LOGSPACE)')\n"
                    "SELECT DbName, LogSize FROM #SQLPERF WHERE DbName = 'Emporium'\n"
                    "DROP TABLE #SQLPERF");
  ASSERT_TRUE(p.errors().empty()) << p.errorText();
  ASSERT_EQ(p.sets.size(), 1u);
  ASSERT_EQ(p.sets[0].rows.size(), 1u);
  EXPECT_GT(std::stod(text(p.sets[0].rows[0][1])), 0.0);
}

TEST_F(Dbcc, CheckDbReportsEachTableAndASoundDatabase) {
  auto sa = connect();
  auto r = run(*sa, "DBCC CHECKDB('Emporium')");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  auto texts = infoTexts(r);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts.front(), "DBCC results for 'Emporium'.");
  EXPECT_EQ(texts.back(), kCompleted);
  EXPECT_EQ(texts[texts.size() - 2],
            "CHECKDB found 0 allocation errors and 0 consistency errors in database 'Emporium'.");
  const std::string products = scalar(*sa, "SELECT COUNT(*) FROM Emporium..Products");
  bool listed = false;
  for (const auto &t : texts)
    if (t.rfind("There are " + products + " rows in ", 0) == 0 && t.ends_with(" pages for object 'Products'.")) {
      listed = true;
      EXPECT_EQ(t.find(" in 0 pages"), std::string::npos) << t;
    }
  EXPECT_TRUE(listed);

  // The current database when none is named; nothing but errors WITH NO_INFOMSGS.
  auto cur = run(*sa, "USE Emporium DBCC CHECKDB WITH NO_INFOMSGS");
  EXPECT_TRUE(cur.errors().empty()) << cur.errorText();
  for (const auto &m : cur.messages)
    EXPECT_NE(m.number, 2528) << m.text;
  EXPECT_TRUE(hasText(infoTexts(run(*sa, "DBCC CHECKDB")), "DBCC results for 'Emporium'."));

  // A check (unlike a shrink) may run inside a transaction.
  auto inTran = run(*sa, "BEGIN TRANSACTION DBCC CHECKDB('msdb') DBCC SHOWFILESTATS ROLLBACK TRANSACTION");
  EXPECT_TRUE(inTran.errors().empty()) << inTran.errorText();
  EXPECT_EQ(firstError(run(*sa, "DBCC CHECKDB('nosuchdb')")), 2520);
  EXPECT_EQ(firstError(run(*sa, "DBCC CHECKDB('Emporium', REPAIR_SOMETHING)")), 2560);
  // Repairs want the database to themselves.
  EXPECT_EQ(firstError(run(*sa, "DBCC CHECKDB('Emporium', REPAIR_FAST)")), 7919);

  for (const char *sql :
       {"DBCC CHECKTABLE('Products')", "DBCC CHECKALLOC('Emporium')", "DBCC CHECKCATALOG('Emporium')"}) {
    auto c = run(*sa, std::string("USE Emporium ") + sql);
    EXPECT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
    EXPECT_EQ(infoTexts(c).back(), kCompleted) << sql;
  }
  EXPECT_TRUE(hasText(infoTexts(run(*sa, "USE Emporium DBCC CHECKALLOC")),
                      "CHECKALLOC found 0 allocation errors and 0 consistency errors in database 'Emporium'."));
  EXPECT_EQ(firstError(run(*sa, "USE Emporium DBCC CHECKTABLE('NoSuchTable')")), 2501);
  // Another database's table by its full name.
  for (const char *sql :
       {"DBCC CHECKTABLE('Emporium.dbo.Regions')", "DBCC CHECKTABLE('[Emporium]..[Regions]')",
        "DBCC DBREINDEX('Emporium.dbo.Regions', 'PK_Regions')", "DBCC UPDATEUSAGE('Emporium', 'dbo.Regions')",
        "DBCC SHOW_STATISTICS('Emporium..Regions', 'PK_Regions')"}) {
    auto c = run(*sa, std::string("USE master ") + sql);
    EXPECT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
  }
  EXPECT_EQ(firstError(run(*sa, "DBCC CHECKTABLE('nosuchdb.dbo.Regions')")), 2520);
}

// An index whose entries no longer match its definition: the check finds it,
// a repair in single-user mode rebuilds it.
TEST_F(Dbcc, CheckDbFindsADamagedIndexAndRepairRebuildsIt) {
  auto sa = connect();
  auto made = run(*sa, "CREATE DATABASE dbccdamaged");
  ASSERT_TRUE(made.errors().empty()) << made.errorText();
  auto filled =
      run(*sa, "USE dbccdamaged CREATE TABLE Pairs (a int NOT NULL, b int NOT NULL) "
               "INSERT Pairs VALUES (1, 10) INSERT Pairs VALUES (2, 20) INSERT Pairs VALUES (3, 30) USE master");
  ASSERT_TRUE(filled.errors().empty()) << filled.errorText();
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(primaryFile(*sa, "dbccdamaged").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const char *damage = "CREATE INDEX pairs_a ON Pairs(a);"
                         "PRAGMA writable_schema = ON;"
                         "UPDATE sqlite_schema SET sql = 'CREATE INDEX pairs_a ON Pairs(b)' WHERE name = 'pairs_a';"
                         "PRAGMA writable_schema = OFF;";
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    int version = 0;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    ASSERT_EQ(
        sqlite3_exec(db, ("PRAGMA schema_version = " + std::to_string(version + 1)).c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }
  auto checked = run(*sa, "DBCC CHECKDB('dbccdamaged')");
  ASSERT_FALSE(checked.errors().empty());
  for (const auto &m : checked.messages)
    if (m.severity > 10) {
      EXPECT_EQ(m.number, 8928);
      EXPECT_EQ(m.severity, 16);
    }
  bool summary = false;
  for (const auto &t : infoTexts(checked))
    summary |=
        t.rfind("CHECKDB found 0 allocation errors and ", 0) == 0 && t.find(" 0 consistency") == std::string::npos;
  EXPECT_TRUE(summary);
  // The faults are told even WITH NO_INFOMSGS.
  EXPECT_FALSE(run(*sa, "DBCC CHECKDB('dbccdamaged') WITH NO_INFOMSGS").errors().empty());

  ASSERT_TRUE(run(*sa, "EXEC sp_dboption 'dbccdamaged', 'single user', 'true'").errors().empty());
  auto repaired = run(*sa, "DBCC CHECKDB('dbccdamaged', REPAIR_REBUILD)");
  EXPECT_TRUE(hasText(infoTexts(repaired),
                      "CHECKDB found 0 allocation errors and 0 consistency errors in database 'dbccdamaged'."))
      << repaired.errorText();
  ASSERT_TRUE(run(*sa, "EXEC sp_dboption 'dbccdamaged', 'single user', 'false'").errors().empty());
  EXPECT_TRUE(run(*sa, "DBCC CHECKDB('dbccdamaged')").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM dbccdamaged..Pairs"), "3");
}

TEST_F(Dbcc, ShrinkGivesBackFreeSpaceAndKeepsTheData) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE dbccshrink").errors().empty());
  std::string fill =
      "USE dbccshrink CREATE TABLE Filler (id int NOT NULL, pad char(2000) NOT NULL) DECLARE @i int SET @i = 0 "
      "WHILE @i < 400 BEGIN INSERT Filler VALUES (@i, 'x') SET @i = @i + 1 END";
  auto filled = run(*sa, fill);
  ASSERT_TRUE(filled.errors().empty()) << filled.errorText();
  ASSERT_TRUE(run(*sa, "DELETE Filler WHERE id >= 10 CHECKPOINT").errors().empty());
  const long before = std::stol(rows(*sa, "DBCC SHOWFILESTATS")[0][2]);

  // Not inside a transaction, which stays open.
  auto refused = run(*sa, "BEGIN TRANSACTION DBCC SHRINKDATABASE (dbccshrink, 5)");
  EXPECT_EQ(firstError(refused), 8920);
  EXPECT_EQ(scalar(*sa, "SELECT @@TRANCOUNT"), "1");
  run(*sa, "ROLLBACK TRANSACTION");

  auto shrunk = run(*sa, "DBCC SHRINKDATABASE (dbccshrink, 5)");
  ASSERT_TRUE(shrunk.errors().empty()) << shrunk.errorText();
  ASSERT_EQ(shrunk.sets.size(), 1u);
  ASSERT_EQ(shrunk.sets[0].rows.size(), 2u); // the data file and the log file
  const auto &data = shrunk.sets[0].rows[0];
  EXPECT_EQ(text(data[0]), scalar(*sa, "SELECT DB_ID('dbccshrink')"));
  EXPECT_EQ(text(data[1]), "1");
  const long current = std::stol(text(data[2])), used = std::stol(text(data[4]));
  EXPECT_GT(used, 0);
  EXPECT_GE(current, used);
  EXPECT_EQ(text(data[2]), scalar(*sa, "SELECT size FROM sysfiles WHERE fileid = 1"));
  const long after = std::stol(rows(*sa, "DBCC SHOWFILESTATS")[0][2]);
  EXPECT_LT(after, before);
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM Filler"), "10");
  EXPECT_TRUE(run(*sa, "DBCC CHECKDB").errors().empty());

  const std::string log = scalar(*sa, "SELECT RTRIM(name) FROM sysfiles WHERE (status & 64) <> 0");
  auto file = run(*sa, "DBCC SHRINKFILE ('" + log + "', 1)");
  ASSERT_TRUE(file.errors().empty()) << file.errorText();
  ASSERT_EQ(file.sets.size(), 1u);
  EXPECT_EQ(text(file.sets[0].rows[0][1]), scalar(*sa, "SELECT fileid FROM sysfiles WHERE (status & 64) <> 0"));
  EXPECT_EQ(firstError(run(*sa, "DBCC SHRINKFILE ('nosuchfile')")), 8985);
  EXPECT_EQ(firstError(run(*sa, "DBCC SHRINKFILE (1, EMPTYFILE)")), 5020);
  EXPECT_EQ(firstError(run(*sa, "DBCC SHRINKDATABASE (nosuchdb)")), 2520);
}

TEST_F(Dbcc, InputBufferShowsTheLastBatch) {
  auto sa = connect();
  auto other = connect("Emporium", "plain", "Plain1");
  ASSERT_TRUE(other);
  run(*other, "SELECT 42 AS answer");
  auto ib = rows(*sa, "DBCC INPUTBUFFER(" + std::to_string(other->spid()) + ")");
  ASSERT_EQ(ib.size(), 1u);
  EXPECT_EQ(ib[0][0], "Language Event");
  EXPECT_EQ(ib[0][1], "0");
  EXPECT_EQ(ib[0][2], "SELECT 42 AS answer");
  // Others see only their own.
  EXPECT_EQ(firstError(run(*other, "DBCC INPUTBUFFER(" + std::to_string(sa->spid()) + ")")), 2571);
  auto own = run(*other, "DBCC INPUTBUFFER(" + std::to_string(other->spid()) + ")");
  EXPECT_TRUE(own.errors().empty()) << own.errorText();
  EXPECT_EQ(firstError(run(*sa, "DBCC INPUTBUFFER(30000)")), 7940);
}

TEST_F(Dbcc, RightsAreChecked) {
  auto plain = connect("Emporium", "plain", "Plain1");
  auto owner = connect("Emporium", "owner", "Owner1");
  ASSERT_TRUE(plain && owner);
  struct Case {
    const char *sql;
    bool plainMay, ownerMay;
  } cases[] = {
      {"DBCC CHECKDB('Emporium') WITH NO_INFOMSGS", false, true},
      {"DBCC CHECKTABLE('Regions')", false, true},
      {"DBCC UPDATEUSAGE(0)", false, true},
      {"DBCC SHRINKFILE(1, TRUNCATEONLY)", false, true},
      {"DBCC DBREINDEX('Regions')", false, true},
      {"DBCC CHECKDB('master')", false, false},
      {"DBCC TRACEON(3604)", false, false},
      {"DBCC CHECKPRIMARYFILE('C:\\MSSQL7\\DATA\\msdbdata.mdf', 0)", false, false},
      {"DBCC SHOWFILESTATS", true, true},
      {"DBCC SQLPERF(LOGSPACE)", true, true},
  };
  for (const auto &c : cases) {
    auto p = run(*plain, c.sql);
    EXPECT_EQ(firstError(p), c.plainMay ? 0 : 2571) << c.sql << "\n" << p.errorText();
    auto o = run(*owner, c.sql);
    EXPECT_EQ(firstError(o), c.ownerMay ? 0 : 2571) << c.sql << "\n" << o.errorText();
  }
  for (const auto &m : run(*plain, "DBCC CHECKDB('Emporium')").messages)
    if (m.number == 2571)
      EXPECT_EQ(m.severity, 14);
}

TEST_F(Dbcc, UnknownCommandsAndBadArguments) {
  auto sa = connect("Emporium");
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"DBCC NOSUCHTHING", 2526},
      {"DBCC NOSUCHTHING(1)", 2526},
      {"DBCC SQLPERF", 2560},
      {"DBCC INPUTBUFFER", 2560},
      {"DBCC SHRINKDATABASE (Emporium, 150)", 2560},
      {"DBCC SHRINKDATABASE (Emporium, 5, SOMETIMES)", 2560},
      {"DBCC DBREINDEX('Regions', 'NoSuchIndex')", 2591},
      {"DBCC SHOW_STATISTICS('Regions', 'NoSuchIndex')", 2767},
      {"DBCC TRACEON(70000)", 2560},
  };
  for (const auto &c : cases)
    EXPECT_EQ(firstError(run(*sa, c.sql)), c.error) << c.sql;
}

TEST_F(Dbcc, UpdateUsageCorrectsThePageCounts) {
  auto sa = connect("Emporium");
  ASSERT_TRUE(
      run(*sa,
          "UPDATE sysindexes SET dpages = 0, reserved = 0, used = 0 WHERE id = OBJECT_ID('Products') AND indid < 2")
          .errors()
          .empty());
  auto r = run(*sa, "DBCC UPDATEUSAGE(0, 'Products')");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  bool told = false;
  for (const auto &t : infoTexts(r))
    told |= t.find("'Products'") != std::string::npos && t.find("DATA pages changed from (0)") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_NE(scalar(*sa, "SELECT dpages FROM sysindexes WHERE id = OBJECT_ID('Products') AND indid < 2"), "0");
  // Once right, nothing more to say.
  auto again = run(*sa, "DBCC UPDATEUSAGE('Emporium', 'Products')");
  EXPECT_EQ(infoTexts(again), std::vector<std::string>{kCompleted});
  EXPECT_TRUE(run(*sa, "DBCC UPDATEUSAGE(0) WITH COUNT_ROWS, NO_INFOMSGS").messages.empty());
  // Arguments may be variables, as a procedure passes them.
  auto byVariable = run(*sa, "DECLARE @t varchar(30) SET @t = 'Products' DBCC UPDATEUSAGE(0, @t) WITH NO_INFOMSGS");
  EXPECT_TRUE(byVariable.errors().empty()) << byVariable.errorText();
}

TEST_F(Dbcc, SessionAndServerStateCommands) {
  auto sa = connect("Emporium");
  ASSERT_TRUE(run(*sa, "DBCC TRACEON(3604)").errors().empty());
  EXPECT_EQ(rows(*sa, "DBCC TRACESTATUS(3604)"), (std::vector<std::vector<std::string>>{{"3604", "1"}}));
  ASSERT_TRUE(run(*sa, "DBCC TRACEOFF(3604)").errors().empty());
  EXPECT_EQ(rows(*sa, "DBCC TRACESTATUS(3604)"), (std::vector<std::vector<std::string>>{{"3604", "0"}}));

  run(*sa, "SET TEXTSIZE 1000");
  bool textsize = false;
  for (const auto &r : rows(*sa, "DBCC USEROPTIONS"))
    textsize |= r[0] == "textsize" && r[1] == "1000";
  EXPECT_TRUE(textsize);

  EXPECT_TRUE(hasText(infoTexts(run(*sa, "DBCC OPENTRAN")), "No active open transactions."));
  auto other = connect("Emporium");
  ASSERT_TRUE(run(*other, "BEGIN TRANSACTION UPDATE Regions SET RegionID = RegionID WHERE 1 = 0").errors().empty());
  auto open = rows(*sa, "DBCC OPENTRAN('Emporium') WITH TABLERESULTS");
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open[0][0], "OLDACT_SPID");
  EXPECT_EQ(open[0][1], std::to_string(other->spid()));
  run(*other, "ROLLBACK TRANSACTION");

  auto stats = run(*sa, "DBCC SHOW_STATISTICS('Products', 'PK_Products')");
  ASSERT_TRUE(stats.errors().empty()) << stats.errorText();
  ASSERT_EQ(stats.sets.size(), 3u);
  EXPECT_EQ(text(stats.sets[0].rows[0][1]), scalar(*sa, "SELECT COUNT(*) FROM Products"));
  EXPECT_EQ(text(stats.sets[1].rows[0][1]), "ProductID");

  auto primary = rows(*sa, "DBCC CHECKPRIMARYFILE('C:\\MSSQL7\\DATA\\msdbdata.mdf', 1)");
  ASSERT_EQ(primary.size(), 2u);
  EXPECT_EQ(primary[0][1], "1");
  EXPECT_EQ(rows(*sa, "DBCC CHECKPRIMARYFILE('C:\\MSSQL7\\DATA\\msdblog.ldf', 0)"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // A detached database's file, as the attach window reads it.
  ASSERT_TRUE(run(*sa, "CREATE DATABASE dbccdetached").errors().empty());
  const std::string file = scalar(*sa, "SELECT RTRIM(filename) FROM master..sysdatabases WHERE name = 'dbccdetached'");
  auto detached = run(*sa, "EXEC sp_detach_db 'dbccdetached'");
  ASSERT_TRUE(detached.errors().empty()) << detached.errorText();
  EXPECT_EQ(rows(*sa, "DBCC CHECKPRIMARYFILE('" + file + "', 0)"), (std::vector<std::vector<std::string>>{{"1"}}));
  auto listed = rows(*sa, "DBCC CHECKPRIMARYFILE('" + file + "', 3)");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0][3], file);
  auto props = rows(*sa, "DBCC CHECKPRIMARYFILE('" + file + "', 2)");
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props[0][1], "dbccdetached");
}

} // namespace
} // namespace septima::srv::test
