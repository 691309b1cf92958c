#include "EngineFixture.h"

#include <map>

using namespace septima::srv;
using namespace septima::srv::test;

class Statements : public EngineTest {};

struct ErrCase {
  const char *setup;
  const char *sql;
  int number;
  const char *textPart;
};

TEST_F(Statements, ErrorsCarryServerNumbersAndTexts) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE ErrParent (id int NOT NULL CONSTRAINT PK_ErrParent PRIMARY KEY, name varchar(5) NOT NULL "
           "CONSTRAINT UQ_ErrParent UNIQUE, qty int NULL CONSTRAINT CK_ErrParent_qty CHECK (qty > 0)) "
           "CREATE TABLE ErrChild (id int NOT NULL, pid int NULL CONSTRAINT FK_ErrChild FOREIGN KEY REFERENCES ErrParent(id), "
           "n int IDENTITY(1,1)) "
           "INSERT ErrParent (id, name) VALUES (1, 'a')");
  const ErrCase cases[] = {
      {"", "SELECT * FROM NoSuchTable", 208, "Invalid object name 'NoSuchTable'."},
      {"", "SELECT nosuchcol FROM ErrParent", 207, "Invalid column name 'nosuchcol'."},
      {"", "CREATE TABLE ErrParent (x int)", 2714, "There is already an object named 'ErrParent' in the database."},
      {"", "INSERT ErrParent (id, name) VALUES (1, 'b')", 2627,
       "Violation of PRIMARY KEY constraint 'PK_ErrParent'. Cannot insert duplicate key in object 'ErrParent'."},
      {"", "INSERT ErrParent (id, name) VALUES (2, 'A')", 2627,
       "Violation of UNIQUE KEY constraint 'UQ_ErrParent'. Cannot insert duplicate key in object 'ErrParent'."},
      {"", "INSERT ErrParent (id, name, qty) VALUES (3, 'c', 0)", 547,
       "INSERT statement conflicted with COLUMN CHECK constraint 'CK_ErrParent_qty'. The conflict occurred in database 'Emporium', table 'ErrParent', column 'qty'."},
      {"", "INSERT ErrChild (id, pid) VALUES (1, 99)", 547,
       "INSERT statement conflicted with COLUMN FOREIGN KEY constraint 'FK_ErrChild'. The conflict occurred in database 'Emporium', table 'ErrParent', column 'id'."},
      {"", "INSERT ErrParent (id) VALUES (4)", 515,
       "Cannot insert the value NULL into column 'name', table 'Emporium.dbo.ErrParent'; column does not allow nulls. INSERT fails."},
      {"", "INSERT ErrParent (id, name) VALUES (5, 'toolong')", 8152, "String or binary data would be truncated."},
      {"", "INSERT ErrChild (id, n) VALUES (1, 5)", 544,
       "Cannot insert explicit value for identity column in table 'ErrChild' when IDENTITY_INSERT is set to OFF."},
      {"", "USE NoSuchDb", 911, "Could not locate entry in sysdatabases for database 'NoSuchDb'."},
      {"", "DROP TABLE NoSuchTable", 3701, "Cannot drop the table 'NoSuchTable', because it does not exist in the system catalog."},
      {"", "DROP TABLE ErrParent", 3726, "Could not drop object 'ErrParent' because it is referenced by a FOREIGN KEY constraint."},
      {"", "SELECT * FROM", 156, "Incorrect syntax near the keyword 'FROM'."},
      {"", "SELECT 1/0", 8134, "Divide by zero error encountered."},
      {"", "SELECT CONVERT(int, 'abc')", 245, "Syntax error converting the varchar value 'abc' to a column of data type int."},
      {"", "INSERT ErrParent (id, name) VALUES (7, 'g') INSERT ErrChild (id, pid) VALUES (1, 7) DELETE ErrParent WHERE id = 7", 547,
       "DELETE statement conflicted with COLUMN REFERENCE constraint 'FK_ErrChild'."},
  };
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    auto e = r.errors();
    ASSERT_FALSE(e.empty()) << c.sql;
    EXPECT_EQ(e.back(), c.number) << c.sql << "\n" << r.errorText();
    EXPECT_NE(r.errorText().find(c.textPart), std::string::npos) << c.sql << "\n" << r.errorText();
    ASSERT_FALSE(r.dones.empty());
    EXPECT_TRUE(r.dones.back().error || std::any_of(r.dones.begin(), r.dones.end(), [](auto &d) { return d.error; }));
  }
}

// Constraint errors name what the table's own definition holds: its owner,
// the column or constraint that failed; a function's error is its own.
TEST_F(Statements, ConstraintErrorsNameTheTablesOwnDefinition) {
  auto sa = connect("Emporium");
  rows(*sa, "EXEC sp_addlogin 'keeper', 'Keeper1', 'Emporium' EXEC sp_grantdbaccess 'keeper' GRANT CREATE TABLE TO keeper");
  auto keeper = connect("Emporium", "keeper", "Keeper1");
  rows(*keeper, "CREATE TABLE Kept (a int NOT NULL, b varchar(5) NOT NULL, c int NULL, CONSTRAINT CK_Kept CHECK (c > a)) "
                "CREATE UNIQUE INDEX UX_Kept ON Kept (b, a) INSERT Kept VALUES (1, 'x', 5)");
  struct Case {
    Session &session;
    const char *sql;
    int number;
    const char *textPart;
  } cases[] = {
      {*keeper, "INSERT Kept (a) VALUES (2)", 515,
       "Cannot insert the value NULL into column 'b', table 'Emporium.keeper.Kept'; column does not allow nulls. INSERT fails."},
      {*keeper, "INSERT Kept (b) VALUES ('y')", 515, "column 'a', table 'Emporium.keeper.Kept'"},
      {*keeper, "UPDATE Kept SET b = NULL", 515, "column 'b', table 'Emporium.keeper.Kept'; column does not allow nulls. UPDATE fails."},
      {*sa, "INSERT keeper.Kept (a) VALUES (3)", 515, "table 'Emporium.keeper.Kept'"},
      {*keeper, "INSERT Kept VALUES (1, 'x', 6)", 2601, "Cannot insert duplicate key row in object 'Kept' with unique index 'UX_Kept'."},
      {*keeper, "INSERT Kept VALUES (4, 'z', 0)", 547,
       "INSERT statement conflicted with TABLE CHECK constraint 'CK_Kept'. The conflict occurred in database 'Emporium', table 'Kept'."},
      {*keeper, "UPDATE Kept SET c = CONVERT(int, b)", 245, "Syntax error converting the varchar value 'x' to a column of data type int."},
  };
  for (const auto &c : cases) {
    auto r = run(c.session, c.sql);
    ASSERT_EQ(r.errors(), std::vector<int>{c.number}) << c.sql << "\n" << r.errorText();
    EXPECT_NE(r.errorText().find(c.textPart), std::string::npos) << c.sql << "\n" << r.errorText();
  }
  EXPECT_EQ(rows(*keeper, "SELECT a, b, c FROM Kept"), (std::vector<std::vector<std::string>>{{"1", "x", "5"}}));
}

TEST_F(Statements, StatementErrorsContinueTheBatchAndSetError) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE ContT (id int NOT NULL PRIMARY KEY) INSERT ContT VALUES (1)");
  // the batch has an error message but goes on
  auto c = run(*s, "INSERT ContT VALUES (1) SELECT @@ERROR");
  ASSERT_EQ(c.errors(), std::vector<int>{2627});
  ASSERT_EQ(c.sets.size(), 1u);
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "2627");
  EXPECT_FALSE(c.dones.back().more);
}

TEST_F(Statements, RowCountsIdentityAndDoneTokens) {
  auto s = connect("Emporium");
  auto c = run(*s, "CREATE TABLE RcT (id int IDENTITY(100, 5) NOT NULL, v varchar(10) NULL DEFAULT ('dflt')) "
                   "INSERT RcT (v) VALUES ('a') INSERT RcT DEFAULT VALUES INSERT RcT (v) SELECT v FROM RcT "
                   "SELECT @@IDENTITY, @@ROWCOUNT UPDATE RcT SET v = 'z' WHERE id > 100 DELETE RcT WHERE id = 100 "
                   "SELECT id, v FROM RcT ORDER BY id");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  ASSERT_EQ(c.sets.size(), 2u);
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "115");
  EXPECT_EQ(text(c.sets[0].rows[0][1]), "2");
  ASSERT_EQ(c.sets[1].rows.size(), 3u);
  EXPECT_EQ(text(c.sets[1].rows[0][1]), "z");
  std::vector<int64_t> counts;
  for (auto &d : c.dones)
    if (d.hasCount) counts.push_back(d.rowCount);
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 1, 2, 1, 3, 1, 3}));
  EXPECT_TRUE(c.dones.back().hasCount && !c.dones.back().more);
  for (size_t i = 0; i + 1 < c.dones.size(); ++i) EXPECT_TRUE(c.dones[i].more);
  auto n = run(*s, "SET NOCOUNT ON INSERT RcT (v) VALUES ('q')");
  for (auto &d : n.dones) EXPECT_FALSE(d.hasCount);
  run(*s, "SET NOCOUNT OFF");
}

TEST_F(Statements, UseChangesContextAndReportsIt) {
  auto s = connect();
  auto c = run(*s, "USE Emporium SELECT DB_NAME()");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  ASSERT_EQ(c.envs.size(), 1u);
  EXPECT_EQ(c.envs[0].first, EnvKind::Database);
  EXPECT_EQ(c.envs[0].second, "Emporium");
  bool info = false;
  for (auto &m : c.messages) info |= m.number == 5701 && m.text == "Changed database context to 'Emporium'.";
  EXPECT_TRUE(info);
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "Emporium");
  // persists across batches
  EXPECT_EQ(scalar(*s, "SELECT db_name()"), "Emporium");
  run(*s, "use [master];");
  EXPECT_EQ(scalar(*s, "SELECT DB_NAME()"), "master");
}

TEST_F(Statements, ThreePartNamesAndCrossDatabaseJoins) {
  auto s = connect("master");
  // DDL and DML on another database from a fresh session
  rows(*s, "CREATE TABLE tempdb..ThreePart (a int NULL) INSERT tempdb.dbo.ThreePart VALUES (1)");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM [tempdb]..[ThreePart]"), "1");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Emporium.dbo.Regions"), "6");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM [Emporium]..Regions r JOIN Emporium..Suppliers s ON s.RegionID = r.RegionID "
                       "WHERE r.RegionID > 0"),
            scalar(*s, "SELECT count(*) FROM Emporium..Suppliers WHERE RegionID IS NOT NULL"));
  EXPECT_EQ(scalar(*s, "SELECT name FROM master.dbo.sysdatabases WHERE dbid = DB_ID('emporium')"), "Emporium");
  auto users = rows(*s, "SELECT db.name, CASE WHEN ms.name IS NULL THEN 0 ELSE 1 END AS Mapped FROM master..syslogins AS ms "
                        "RIGHT JOIN Emporium..sysusers AS db ON ms.sid = db.sid WHERE db.name = 'dbo'");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0][1], "1");
}

TEST_F(Statements, CaseInsensitiveNamesAndComparisons) {
  auto s = connect("Emporium");
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM REGIONS WHERE regionname = 'NORTH COAST'"), "1");
  EXPECT_EQ(scalar(*s, "SELECT CASE WHEN 'abc' = 'ABC  ' THEN 1 ELSE 0 END"), "1");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Regions WHERE upper(RegionName) LIKE '%coast%'"), "1");
  EXPECT_EQ(scalar(*s, "SELECT CASE WHEN '50%_[x]''' LIKE '50[%][_][[]x]''%' THEN 1 ELSE 0 END"), "1");
  EXPECT_EQ(scalar(*s, "SELECT CASE WHEN 'b' LIKE '[a-c]' AND 'd' NOT LIKE '[^d]' THEN 1 ELSE 0 END"), "1");
}

TEST_F(Statements, CaseTextIsAsLongAsItsLongestBranch) {
  auto s = connect("master");
  const struct {
    const char *sql, *expected;
  } cases[] = {
      {"SELECT CASE WHEN 1 = 0 THEN 'ab' ELSE 'abcdef' END", "abcdef"},
      {"SELECT CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN N'longer text' END", "longer text"},
      {"SELECT CASE WHEN 1 = 0 THEN 'Shared Memory' ELSE RTRIM(net_library) END FROM sysprocesses WHERE spid = @@SPID",
       "dbmssocn"},
      {"SELECT CASE WHEN 1 = 1 THEN 7 ELSE 12345 END", "7"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(scalar(*s, c.sql), c.expected) << c.sql;
}

TEST_F(Statements, QueryFeatures) {
  auto s = connect("Emporium");
  EXPECT_EQ(rows(*s, "SELECT TOP 3 RegionID FROM Regions ORDER BY RegionID DESC").size(), 3u);
  EXPECT_EQ(scalar(*s, "SELECT DISTINCT TOP 10 Country FROM Customers WHERE Country = 'Norland'"), "Norland");
  auto g = rows(*s, "SELECT CategoryID, COUNT(*) AS n, MIN(UnitPrice) FROM Products GROUP BY CategoryID "
                    "HAVING COUNT(*) >= 5 ORDER BY CategoryID");
  EXPECT_EQ(g.size(), 8u);
  EXPECT_EQ(scalar(*s, "SELECT COUNT(DISTINCT CategoryID) FROM Products"), "8");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM (SELECT RegionID FROM Regions UNION ALL SELECT RegionID FROM Regions) AS u"), "12");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Regions WHERE RegionID IN (SELECT RegionID FROM Suppliers) "
                       "OR NOT EXISTS (SELECT * FROM Suppliers WHERE Suppliers.RegionID = Regions.RegionID)"), "6");
  EXPECT_EQ(scalar(*s, "SELECT 7 / 2 * 2 + 7 % 2"), "7");
  EXPECT_EQ(scalar(*s, "SELECT 'a' + 'b' + CONVERT(varchar(3), 12)"), "ab12");
  EXPECT_EQ(scalar(*s, "SELECT CHARINDEX(' KB', '123 KB')"), "4");
  EXPECT_EQ(scalar(*s, "SELECT CONVERT(int, LEFT('512 KB', CHARINDEX(' KB', '512 KB')))"), "512");
  EXPECT_EQ(scalar(*s, "SELECT ISNULL(NULL, 'x') + REPLACE('O''Brien', '''', '''''')"), "xO''Brien");
  EXPECT_EQ(scalar(*s, "SELECT CONVERT(varchar(30), CONVERT(datetime, '2000-01-31 13:45:10.123'), 121)"), "2000-01-31 13:45:10.123");
  EXPECT_EQ(scalar(*s, "SELECT CONVERT(varchar(30), CONVERT(datetime, '20000131'), 112)"), "20000131");
  EXPECT_EQ(scalar(*s, "SELECT CONVERT(varchar(30), CONVERT(datetime, 'Jan 31 2000 1:45PM'), 100)"), "Jan 31 2000  1:45PM");
  EXPECT_EQ(scalar(*s, "SELECT DATEDIFF(day, '20000101', '20000301')"), "60");
  // date columns compare with date strings in any accepted form
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Orders WHERE OrderDate >= '19990101'"),
            scalar(*s, "SELECT count(*) FROM Orders WHERE OrderDate >= 'Jan 1 1999'"));
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Orders WHERE OrderDate BETWEEN '1/1/1998' AND '12/31/1999 23:59'"),
            scalar(*s, "SELECT count(*) FROM Orders"));
  EXPECT_EQ(scalar(*s, "SELECT CONVERT(varchar(10), DATEADD(month, 1, '20000131'), 120)"), "2000-02-29");
  EXPECT_EQ(scalar(*s, "SELECT n = LEN('abc  ') + DATALENGTH('abc')"), "6");
  auto a = run(*s, "SELECT [used%] = 1, 2 AS [x y], 3 z, 4");
  ASSERT_EQ(a.sets.size(), 1u);
  EXPECT_EQ(a.sets[0].columns[0].name, "used%");
  EXPECT_EQ(a.sets[0].columns[1].name, "x y");
  EXPECT_EQ(a.sets[0].columns[2].name, "z");
  EXPECT_EQ(a.sets[0].columns[3].name, "");
}

// ORDER BY of a UNION names the first branch's columns or aliases, whatever the
// later branches call theirs, and each branch keeps its own GROUP BY.
TEST_F(Statements, UnionOrderByNamesTheFirstBranchsColumns) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE UnionLeft (a varchar(10), b int) CREATE TABLE UnionRight (b varchar(10), c int) "
           "INSERT UnionLeft VALUES ('x', 1) INSERT UnionLeft VALUES ('x', 2) INSERT UnionLeft VALUES ('Z', 3) "
           "INSERT UnionRight VALUES ('y', 3)");
  struct Case {
    const char *sql, *expected;
  } cases[] = {
      {"SELECT a AS col, COUNT(*) AS len FROM UnionLeft GROUP BY a UNION "
       "SELECT b AS col, COUNT(*) AS len FROM UnionRight GROUP BY b ORDER BY col, len", "x 2|y 1|Z 1|"},
      {"SELECT a AS col, COUNT(*) AS len FROM UnionLeft GROUP BY a UNION "
       "SELECT b, COUNT(*) FROM UnionRight GROUP BY b ORDER BY len DESC, col", "x 2|y 1|Z 1|"},
      {"SELECT a AS col, COUNT(*) AS len FROM UnionLeft GROUP BY a UNION ALL "
       "SELECT b AS other, MAX(c) FROM UnionRight GROUP BY b HAVING COUNT(*) > 0 ORDER BY 2, 1", "Z 1|x 2|y 3|"},
      {"SELECT a, SUM(b) AS total FROM UnionLeft GROUP BY a UNION "
       "SELECT b, c FROM UnionRight ORDER BY a", "x 3|y 3|Z 3|"},
  };
  for (const auto &c : cases) {
    std::string got;
    for (const auto &r : rows(*s, c.sql)) got += r[0] + " " + r[1] + "|";
    EXPECT_EQ(got, c.expected) << c.sql;
  }
  // a name only a later branch uses is no column of the result
  for (const char *bad : {"SELECT a AS col FROM UnionLeft UNION SELECT b FROM UnionRight GROUP BY b ORDER BY b",
                          "SELECT a FROM UnionLeft UNION SELECT b FROM UnionRight ORDER BY nope"})
    EXPECT_EQ(firstError(run(*s, bad)), 104) << bad;
}

// A RECONFIGURE that fails installs nothing and says so in @@ERROR; the bad
// value waits in sysconfigures, and once corrected the next one installs.
TEST_F(Statements, FailedReconfigureLeavesTheRunningValues) {
  auto s = connect("master");
  const std::string values = "SELECT c.value, r.value FROM sysconfigures c JOIN syscurconfigs r ON r.config = c.config "
                             "WHERE c.config = ";
  const auto both = [&](int config) {
    auto r = rows(*s, values + std::to_string(config));
    return r.empty() ? std::string("none") : r[0][0] + "/" + r[0][1];
  };
  const std::string minBefore = both(1543), maxBefore = both(1544), advancedBefore = both(518);
  rows(*s, "EXEC sp_configure 'show advanced options', 1 RECONFIGURE");
  rows(*s, "EXEC sp_configure 'min server memory (MB)', 500 EXEC sp_configure 'max server memory (MB)', 100 "
           "EXEC sp_configure 'nested triggers', 0");
  auto failed = run(*s, "RECONFIGURE SELECT @@ERROR");
  EXPECT_EQ(failed.errors(), std::vector<int>{5831});
  ASSERT_EQ(failed.sets.size(), 1u);
  EXPECT_EQ(text(failed.sets[0].rows.at(0).at(0)), "5831");
  EXPECT_EQ(both(1543), "500/" + minBefore.substr(minBefore.find('/') + 1));
  EXPECT_EQ(both(1544), "100/" + maxBefore.substr(maxBefore.find('/') + 1));
  EXPECT_EQ(both(115), "0/1");
  // WITH OVERRIDE does not force it either
  EXPECT_EQ(run(*s, "RECONFIGURE WITH OVERRIDE").errors(), std::vector<int>{5831});
  EXPECT_EQ(both(115), "0/1");

  rows(*s, "EXEC sp_configure 'min server memory (MB)', 50");
  EXPECT_EQ(scalar(*s, "RECONFIGURE SELECT @@ERROR"), "0");
  EXPECT_EQ(both(1543), "50/50");
  EXPECT_EQ(both(1544), "100/100");
  EXPECT_EQ(both(115), "0/0");

  rows(*s, "EXEC sp_configure 'min server memory (MB)', " + minBefore.substr(0, minBefore.find('/')) +
               " EXEC sp_configure 'max server memory (MB)', " + maxBefore.substr(0, maxBefore.find('/')) +
               " EXEC sp_configure 'nested triggers', 1 RECONFIGURE EXEC sp_configure 'show advanced options', " +
               advancedBefore.substr(0, advancedBefore.find('/')) + " RECONFIGURE");
  EXPECT_EQ(both(1543), minBefore);
  EXPECT_EQ(both(1544), maxBefore);
  EXPECT_EQ(both(518), advancedBefore);
}

TEST_F(Statements, GlobalsAndIdentityFunctions) {
  auto s = connect("Emporium");
  EXPECT_NE(scalar(*s, "SELECT @@VERSION").find("7.00.1063"), std::string::npos);
  EXPECT_EQ(scalar(*s, "SELECT @@VERSION").find("Microsoft"), std::string::npos);
  EXPECT_EQ(scalar(*s, "SELECT @@SERVERNAME"), "TESTHOST");
  EXPECT_EQ(scalar(*s, "SELECT SUSER_SNAME()"), "sa");
  EXPECT_EQ(scalar(*s, "SELECT USER_NAME()"), "dbo");
  EXPECT_EQ(scalar(*s, "SELECT @@TRANCOUNT"), "0");
  EXPECT_EQ(scalar(*s, "SELECT OBJECT_NAME(OBJECT_ID('dbo.Products'))"), "Products");
  EXPECT_EQ(scalar(*s, "SELECT OBJECT_ID(N'[dbo].[NoSuch]')"), "NULL");
  EXPECT_EQ(scalar(*s, "SELECT IS_SRVROLEMEMBER('sysadmin')"), "1");
  EXPECT_EQ(scalar(*s, "SELECT SERVERPROPERTY('ProductVersion')"), "7.00.1063");
  auto spid = scalar(*s, "SELECT @@SPID");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM master..sysprocesses p WHERE p.spid = @@SPID AND p.dbid = DB_ID()"), "1");
  EXPECT_EQ(scalar(*s, "SELECT rtrim(program_name) FROM master.dbo.sysprocesses WHERE spid = " + spid), "tests");
}

TEST_F(Statements, TransactionsRollBackDmlAndDdl) {
  auto s = connect("Emporium");
  auto c = run(*s, "BEGIN TRAN CREATE TABLE TxT (a int NULL) INSERT TxT VALUES (1) SELECT @@TRANCOUNT ROLLBACK "
                   "SELECT OBJECT_ID('TxT')");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "1");
  EXPECT_EQ(text(c.sets[1].rows[0][0]), "NULL");
  auto d = run(*s, "BEGIN TRAN BEGIN TRAN SELECT @@TRANCOUNT COMMIT SELECT @@TRANCOUNT COMMIT COMMIT");
  EXPECT_EQ(text(d.sets[0].rows[0][0]), "2");
  EXPECT_EQ(text(d.sets[1].rows[0][0]), "1");
  EXPECT_EQ(d.errors(), std::vector<int>{3902});
  EXPECT_EQ(scalar(*s, "DECLARE @iErr int SET @iErr = 0 BEGIN TRAN IF @@TRANCOUNT > 0 BEGIN IF @iErr = 0 COMMIT ELSE ROLLBACK END "
                       "SELECT @@TRANCOUNT"), "0");
}

TEST_F(Statements, BatchLanguageBasics) {
  auto s = connect("Emporium");
  auto c = run(*s, "DECLARE @i int, @s varchar(20) SET @i = 0 SET @s = '' WHILE (@i < 5) BEGIN SET @i = @i + 1 "
                   "SET @s = @s + CONVERT(varchar(2), @i) END PRINT 'done ' + @s SELECT @i, @s "
                   "DECLARE @n int select @n = count(*) from Regions select @n EXEC('SELECT 40 + 2')");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  ASSERT_EQ(c.sets.size(), 3u);
  EXPECT_EQ(text(c.sets[0].rows[0][1]), "12345");
  EXPECT_EQ(text(c.sets[1].rows[0][0]), "6");
  EXPECT_EQ(text(c.sets[2].rows[0][0]), "42");
  bool printed = false;
  for (auto &m : c.messages) printed |= m.text == "done 12345" && m.severity == 0;
  EXPECT_TRUE(printed);
  auto bin = run(*s, "DECLARE @JobID binary(16) SET @JobID = 0 SELECT @JobID");
  EXPECT_EQ(text(bin.sets[0].rows[0][0]), "0x00000000000000000000000000000000");
  EXPECT_EQ(run(*s, "SELECT @undeclared").errors(), std::vector<int>{137});
  EXPECT_EQ(run(*s, "SELECT @undeclared = 1").errors(), std::vector<int>{137});
  EXPECT_EQ(run(*s, "DECLARE @a int DECLARE @a int").errors(), std::vector<int>{134});
  EXPECT_EQ(scalar(*s, "DECLARE @i int SET @i = 0 WHILE @i < 3 BEGIN DECLARE @t int SET @t = ISNULL(@t, 0) + 1 SET @i = @i + 1 END SELECT @t"), "3");
}

TEST_F(Statements, JoinedUpdateDeleteAndSelectInto) {
  auto s = connect("Emporium");
  rows(*s, "SELECT ProductID, ProductName, UnitPrice INTO #p FROM Products WHERE CategoryID = 1 "
           "CREATE TABLE #adj (ProductID int NOT NULL, Pct int NOT NULL) "
           "INSERT #adj SELECT TOP 2 ProductID, 10 FROM #p ORDER BY ProductID");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM #p"), "5");
  auto before = scalar(*s, "SELECT sum(UnitPrice) FROM #p p JOIN #adj a ON a.ProductID = p.ProductID");
  auto c = run(*s, "UPDATE p SET UnitPrice = p.UnitPrice * 2 FROM #p p INNER JOIN #adj a ON a.ProductID = p.ProductID WHERE a.Pct = 10");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(c.dones.back().rowCount, 2);
  EXPECT_DOUBLE_EQ(std::stod(scalar(*s, "SELECT sum(UnitPrice) FROM #p p JOIN #adj a ON a.ProductID = p.ProductID")),
                   2 * std::stod(before));
  auto d = run(*s, "DELETE p FROM #p p JOIN #adj a ON a.ProductID = p.ProductID");
  ASSERT_TRUE(d.errors().empty()) << d.errorText();
  EXPECT_EQ(d.dones.back().rowCount, 2);
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM #p"), "3");
  EXPECT_EQ(rows(*s, "SELECT TOP 50 PERCENT * FROM Regions").size(), 3u);
  // temporary tables belong to their session
  auto other = connect("Emporium");
  EXPECT_EQ(run(*other, "SELECT * FROM #p").errors(), std::vector<int>{208});
}

TEST_F(Statements, FilePathsStayInsideTheDataFolder) {
  auto s = connect();
  for (const char *f : {"C:\\..\\..\\escape.mdf", "\\\\server\\share\\x.mdf", "relative.mdf"}) {
    auto c = run(*s, std::string("CREATE DATABASE Escape ON (NAME = e, FILENAME = '") + f + "')");
    ASSERT_FALSE(c.errors().empty()) << f;
    EXPECT_FALSE(std::filesystem::exists(dir_->parent_path() / "escape.mdf"));
  }
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM master..sysdatabases WHERE name = 'Escape'"), "0");
}

TEST_F(Statements, BulkLoadAfterInsertBulkAndFormatOnlyMetadata) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE BulkT (id int IDENTITY(1,1) NOT NULL, name varchar(10) NOT NULL, at datetime NULL)");
  auto meta = run(*s, "SET FMTONLY ON select * from BulkT SET FMTONLY OFF");
  ASSERT_EQ(meta.sets.size(), 1u) << meta.errorText();
  EXPECT_EQ(meta.sets[0].columns.size(), 3u);
  EXPECT_TRUE(meta.sets[0].rows.empty());
  EXPECT_TRUE(run(*s, "insert bulk [Emporium].[dbo].[BulkT] (id int, name varchar(10), at datetime)").errors().empty());
  BulkLoad load;
  load.columns = meta.sets[0].columns;
  load.rows.push_back({int64_t(77), std::string("one"), DateTimeValue{36524, 0}});
  load.rows.push_back({int64_t(78), std::string("two"), Null{}});
  CaptureSink c;
  s->executeBulk(load, c);
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(c.dones.back().rowCount, 2);
  // without KEEP_IDENTITY the server numbers the rows itself
  EXPECT_EQ(rows(*s, "SELECT id, name, CONVERT(varchar(10), at, 120) FROM BulkT ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "one", "2000-01-01"}, {"2", "two", "NULL"}}));
  // a load without its INSERT BULK is refused
  CaptureSink lone;
  s->executeBulk(load, lone);
  EXPECT_EQ(lone.errors(), std::vector<int>{4801});
}

TEST_F(Statements, RollupAndCubeAddSummaryRows) {
  auto s = connect("tempdb");
  rows(*s, "CREATE TABLE #g (a char(1) NOT NULL, b int NOT NULL, v int NOT NULL) "
           "INSERT #g VALUES ('x', 1, 10) INSERT #g VALUES ('x', 2, 20) INSERT #g VALUES ('y', 1, 5)");
  auto r = rows(*s, "SELECT a, b, SUM(v) FROM #g GROUP BY a, b WITH ROLLUP ORDER BY 1, 2");
  std::vector<std::vector<std::string>> want{{"NULL", "NULL", "35"}, {"x", "NULL", "30"}, {"x", "1", "10"},
                                             {"x", "2", "20"},       {"y", "NULL", "5"},   {"y", "1", "5"}};
  EXPECT_EQ(r, want);
  EXPECT_EQ(rows(*s, "SELECT a, b, SUM(v) FROM #g GROUP BY a, b WITH CUBE").size(), 8u);
}

TEST_F(Statements, ServerProceduresRunFromAnyDatabase) {
  auto s = connect("Emporium");
  auto v = run(*s, "EXEC master..xp_msver");
  ASSERT_TRUE(v.errors().empty()) << v.errorText();
  ASSERT_FALSE(v.sets.empty());
  bool sawVersion = false;
  for (auto &r : v.sets[0].rows)
    for (auto &x : r) sawVersion |= text(x).find("7.00.1063") != std::string::npos;
  EXPECT_TRUE(sawVersion);
  auto c = run(*s, "USE msdb EXEC dbo.xp_fileexist 'C:\\MSSQL7\\DATA\\master.mdf'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  ASSERT_FALSE(c.sets.empty());
  EXPECT_EQ(text(c.sets.back().rows.at(0).at(0)), "1");
  auto cfg = run(*s, "EXEC sp_configure 'show advanced options', 1 RECONFIGURE WITH OVERRIDE "
                     "SELECT value FROM master..syscurconfigs WHERE config = 518");
  ASSERT_TRUE(cfg.errors().empty()) << cfg.errorText();
  EXPECT_EQ(text(cfg.sets.back().rows.at(0).at(0)), "1");
  EXPECT_EQ(run(*s, "EXEC sp_no_such_procedure").errors(), std::vector<int>{2812});
}

TEST_F(Statements, InsertExecTakesTheRowsOfProceduresAndDynamicBatches) {
  auto s = connect("tempdb");
  auto c = run(*s, "SET NOCOUNT ON CREATE TABLE #d (drive char(1) NULL, mb int NULL) "
                   "INSERT #d EXEC master..xp_fixeddrives "
                   "CREATE TABLE #n (n int NOT NULL, t varchar(10) NULL) "
                   "INSERT INTO #n EXEC('SELECT 1, ''a'' UNION ALL SELECT 2, ''b''') "
                   "SELECT (SELECT count(*) FROM #d WHERE drive = 'C'), (SELECT sum(n) FROM #n)");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // with NOCOUNT ON the client sees only the final SELECT
  ASSERT_EQ(c.sets.size(), 1u);
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "1");
  EXPECT_EQ(text(c.sets[0].rows[0][1]), "3");
  EXPECT_EQ(run(*s, "INSERT #n EXEC('SELECT 1')").errors(), std::vector<int>{213});
}

// INSERTs that differ only in their literals store what each literal says,
// whether each runs in a batch of its own or all run in one batch, where
// every one after the first of its shape is made from the kept statement:
// a literal's kind (whole number, decimal of its own scale, float, money,
// string or national string, binary) still decides its value and how it
// converts, and errors and counts stay those of the statement alone.
TEST_F(Statements, InsertsDifferingOnlyInLiteralsKeepEachLiteralsTypeAndValue) {
  struct Case {
    const char *column;
    const char *literal;
    const char *stored; // as the column holds it; the error's number when it fails
    int error;
  };
  const Case cases[] = {
      {"i", "7", "7", 0},
      {"i", "-7", "-7", 0},
      {"i", "2147483647", "2147483647", 0},
      {"i", "2.5", "2", 0},
      {"i", "1e1", "10", 0},
      {"i", "$3", "3", 0},
      {"i", "'12'", "12", 0},
      {"i", "N'13'", "13", 0},
      {"i", "3000000000", "", 8115},
      {"i", "NULL", "NULL", 0},
      {"d", "1.5", "1.500", 0},
      {"d", "1.2345", "1.235", 0},
      {"d", "-0.0005", "-0.001", 0},
      {"d", "12", "12.000", 0},
      {"d", "1e-3", "0.001", 0},
      {"d", "'2.25'", "2.250", 0},
      {"d", "$4.125", "4.125", 0},
      {"d", "1234567.125", "", 8115},
      {"d", "12345678901234567890", "", 8115},
      {"f", "1.5", "1.5", 0},
      {"f", "0.1", "0.1", 0},
      {"f", "-2.5E-3", "-0.0025", 0},
      {"f", "1e300", "1e+300", 0},
      {"f", "7", "7", 0},
      {"f", "'3.25'", "3.25", 0},
      {"f", "123456789012345678901", "1.23457e+20", 0},
      {"m", "$12.34", "12.3400", 0},
      {"m", "12.3456", "12.3456", 0},
      {"m", "-5", "-5.0000", 0},
      {"c", "12", "12", 0},
      {"c", "1.50", "1.50", 0},
      {"c", "1.500", "1.500", 0},
      {"c", "-0.50", "-0.50", 0},
      {"c", "1e2", "100", 0},
      {"c", "$4.5", "4.5", 0},
      {"c", "123456789012", "123456789012", 0},
      {"c", "'abc'", "abc", 0},
      {"c", "N'xyz'", "xyz", 0},
      {"c", "0x41", "A", 0},
      {"c", "'abcdefghijklmnop'", "", 8152},
      {"c", "1234567890123456789012", "", 8152},
      {"n", "1.50", "1.50", 0},
      {"n", "'ab'", "ab", 0},
      {"n", "N'cd'", "cd", 0},
      {"dt", "'2001-02-03'", "dt:36923:0", 0},
      {"dt", "'20010203 04:05:06'", "dt:36923:4411800", 0},
      {"dt", "'Feb 3 2001 4:05PM'", "dt:36923:17370000", 0},
      {"dt", "36000", "dt:36000:0", 0},
      {"b", "0x0102", "0x0102", 0},
      {"b", "0x1", "0x01", 0},
      {"b", "12", "0x0000000C", 0},
  };
  const std::string columns = " (id int NOT NULL PRIMARY KEY, i int NULL, d decimal(9,3) NULL, f float NULL, "
                              "m money NULL, c varchar(12) NULL, n nvarchar(12) NULL, dt datetime NULL, b varbinary(4) NULL)";
  auto alone = connect(), together = connect();
  rows(*alone, "CREATE TABLE LitAlone" + columns + " CREATE TABLE LitTogether" + columns);
  auto insert = [&](const char *table, size_t k) {
    return std::string("INSERT ") + table + " (id, " + cases[k].column + ") VALUES (" + std::to_string(k) + ", " +
           cases[k].literal + ")\n";
  };
  // IF keeps each statement out of the kept shapes
  std::string batch;
  size_t good = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    auto r = run(*alone, "IF 1 = 1 " + insert("LitAlone", k));
    EXPECT_EQ(firstError(r), cases[k].error) << cases[k].literal << "\n" << r.errorText();
    if (!cases[k].error) batch += insert("LitTogether", k), ++good;
  }
  // twice over: the second batch meets every shape already kept
  for (int pass = 0; pass < 2; ++pass) {
    rows(*together, "DELETE LitTogether");
    auto r = run(*together, batch);
    EXPECT_EQ(r.errorText(), "");
    size_t counts = 0;
    for (const auto &d : r.dones) counts += d.hasCount && d.rowCount == 1;
    EXPECT_EQ(counts, good);
  }
  // a failing one (its error ends the batch) made from a kept shape
  for (size_t k = 0; k < std::size(cases); ++k)
    if (cases[k].error) {
      auto r = run(*together, insert("LitTogether", k));
      EXPECT_EQ(r.errors(), std::vector<int>{cases[k].error}) << cases[k].literal << "\n" << r.errorText();
    }
  auto a = run(*alone, "SELECT * FROM LitAlone ORDER BY id");
  auto t = run(*together, "SELECT * FROM LitTogether ORDER BY id");
  ASSERT_EQ(a.sets.size(), 1u);
  ASSERT_EQ(t.sets.size(), 1u);
  ASSERT_EQ(a.sets[0].rows.size(), t.sets[0].rows.size());
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < a.sets[0].columns.size(); ++i) at[a.sets[0].columns[i].name] = i;
  size_t row = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    if (cases[k].error) continue;
    const auto &ra = a.sets[0].rows[row], &rt = t.sets[0].rows[row];
    ++row;
    const size_t col = at[cases[k].column];
    EXPECT_EQ(text(ra[col]), cases[k].stored) << cases[k].column << " " << cases[k].literal;
    EXPECT_EQ(text(rt[col]), text(ra[col])) << cases[k].column << " " << cases[k].literal;
    EXPECT_EQ(rt[col].index(), ra[col].index()) << cases[k].column << " " << cases[k].literal;
  }
}

// An INSERT made from a kept shape follows its table as it is now: dropped and
// made again with other types, given a default by another session, or
// another database's table of the same name after USE.
TEST_F(Statements, KeptInsertsFollowTheTableAsItIsNow) {
  auto s = connect(), other = connect();
  const std::string insert = "INSERT PlanT (id, v) VALUES (1, 1.50) INSERT PlanT (id, v) VALUES (2, 2.25)";
  rows(*s, "CREATE TABLE PlanT (id int NOT NULL, v varchar(10) NULL)");
  rows(*s, insert);
  rows(*s, insert);
  EXPECT_EQ(rows(*s, "SELECT v FROM PlanT ORDER BY id"), (std::vector<std::vector<std::string>>{{"1.50"}, {"1.50"}, {"2.25"}, {"2.25"}}));
  rows(*s, "DROP TABLE PlanT CREATE TABLE PlanT (id int NOT NULL, v decimal(5,1) NULL)");
  rows(*s, insert);
  EXPECT_EQ(rows(*s, "SELECT v FROM PlanT ORDER BY id"), (std::vector<std::vector<std::string>>{{"1.5"}, {"2.3"}}));
  rows(*other, "ALTER TABLE PlanT ADD w int NOT NULL CONSTRAINT DF_PlanT_w DEFAULT 7");
  rows(*s, insert);
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM PlanT WHERE w = 7"), "4");
  rows(*s, "CREATE DATABASE PlanDb");
  rows(*s, "USE PlanDb CREATE TABLE PlanT (id int NOT NULL, v int NULL)");
  rows(*s, insert);
  EXPECT_EQ(rows(*s, "SELECT v FROM PlanT ORDER BY id"), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM master..PlanT"), "4");
  rows(*s, "USE master DROP DATABASE PlanDb DROP TABLE PlanT");
}
