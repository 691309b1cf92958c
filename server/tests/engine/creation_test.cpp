// What CREATE and ALTER leave in the catalog, and what the engine does with it:
// disabled triggers, constraints checked again, view columns, new databases,
// the live tables of master and procedures run at startup.

#include "EngineFixture.h"

#include "ErrorLog.h"

#include <fstream>
#include <iterator>

using namespace septima::srv;
using namespace septima::srv::test;

class Creation : public EngineTest {
protected:
  static void ok(Session &s, const std::string &sql) {
    auto c = run(s, sql);
    ASSERT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
  }
  static int errorOf(Session &s, const std::string &sql) {
    auto e = run(s, sql).errors();
    return e.empty() ? 0 : e.front();
  }
};

TEST_F(Creation, DisabledTriggerDoesNotFireUntilEnabled) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE CrTrig (Id int NOT NULL) CREATE TABLE CrTrigLog (Id int NOT NULL)");
  ok(*s, "CREATE TRIGGER CrTrigIns ON CrTrig FOR INSERT AS INSERT CrTrigLog SELECT Id FROM inserted");
  ok(*s, "CREATE TRIGGER CrTrigIns2 ON CrTrig FOR INSERT AS INSERT CrTrigLog SELECT Id + 100 FROM inserted");
  auto logged = [&] { return scalar(*s, "SELECT count(*) FROM CrTrigLog"); };

  ok(*s, "INSERT CrTrig VALUES (1)");
  EXPECT_EQ(logged(), "2");
  ok(*s, "ALTER TABLE CrTrig DISABLE TRIGGER CrTrigIns");
  ok(*s, "INSERT CrTrig VALUES (2)");
  EXPECT_EQ(logged(), "3"); // only the other one fired
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM CrTrigLog WHERE Id = 2"), "0");
  ok(*s, "ALTER TABLE CrTrig DISABLE TRIGGER ALL");
  ok(*s, "INSERT CrTrig VALUES (3)");
  EXPECT_EQ(logged(), "3");
  ok(*s, "ALTER TABLE CrTrig ENABLE TRIGGER CrTrigIns");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CrTrigIns'), 'ExecIsTriggerDisabled')"), "0");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CrTrigIns2'), 'ExecIsTriggerDisabled')"), "1");
  ok(*s, "INSERT CrTrig VALUES (4)");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM CrTrigLog WHERE Id = 4"), "1");
  EXPECT_EQ(logged(), "4");
  ok(*s, "ALTER TABLE CrTrig ENABLE TRIGGER ALL");
  ok(*s, "INSERT CrTrig VALUES (5)");
  EXPECT_EQ(logged(), "6");

  // a trigger of another table, or none at all, is refused
  ok(*s, "CREATE TABLE CrOther (Id int NULL)");
  ok(*s, "CREATE TRIGGER CrOtherIns ON CrOther FOR INSERT AS RETURN");
  EXPECT_EQ(errorOf(*s, "ALTER TABLE CrTrig DISABLE TRIGGER CrOtherIns"), 4920);
  EXPECT_EQ(errorOf(*s, "ALTER TABLE CrTrig ENABLE TRIGGER NoSuchTrigger"), 4920);
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CrOtherIns'), 'ExecIsTriggerDisabled')"), "0");
  ok(*s, "DROP TABLE CrTrig DROP TABLE CrTrigLog DROP TABLE CrOther");
}

TEST_F(Creation, ConstraintsAreTrustedOnlyAfterTheRowsWereChecked) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE CrTrust (Qty int NULL) INSERT CrTrust VALUES (-5)");
  ok(*s, "ALTER TABLE CrTrust WITH NOCHECK ADD CONSTRAINT CK_CrTrust CHECK (Qty > 0)");
  auto trust = [&] { return scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CK_CrTrust'), 'CnstIsNotTrusted')"); };
  EXPECT_EQ(trust(), "1");
  EXPECT_EQ(errorOf(*s, "INSERT CrTrust VALUES (-1)"), 547); // new rows are checked all the same

  // turned off and on again without checking: still not trusted
  ok(*s, "ALTER TABLE CrTrust NOCHECK CONSTRAINT CK_CrTrust");
  ok(*s, "ALTER TABLE CrTrust CHECK CONSTRAINT CK_CrTrust");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CK_CrTrust'), 'CnstIsDisabled')"), "0");
  EXPECT_EQ(trust(), "1");

  // checking finds the bad row; the constraint keeps its state
  EXPECT_EQ(errorOf(*s, "ALTER TABLE CrTrust WITH CHECK CHECK CONSTRAINT CK_CrTrust"), 547);
  EXPECT_EQ(trust(), "1");
  ok(*s, "UPDATE CrTrust SET Qty = 5");
  ok(*s, "ALTER TABLE CrTrust WITH CHECK CHECK CONSTRAINT ALL");
  EXPECT_EQ(trust(), "0");
  EXPECT_EQ(errorOf(*s, "INSERT CrTrust VALUES (-1)"), 547);

  // a foreign key added the way scripts write it
  ok(*s, "CREATE TABLE CrTrustRef (Id int NOT NULL CONSTRAINT PK_CrTrustRef PRIMARY KEY, Qty int NULL)");
  ok(*s, "INSERT CrTrustRef VALUES (1, 99)");
  ok(*s, "ALTER TABLE [dbo].[CrTrustRef] WITH NOCHECK ADD\r\n\tCONSTRAINT [FK_CrTrustRef]\r\n\t\tForeign Key\r\n\t\t\t( [Qty] )\r\n"
         "\t\t\tReferences [dbo].[CrTrustRef] ( [Id] )\r\n\t\t\tNOT FOR REPLICATION");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('FK_CrTrustRef'), 'CnstIsNotRepl')"), "1");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('FK_CrTrustRef'), 'CnstIsNotTrusted')"), "1");
  EXPECT_EQ(errorOf(*s, "ALTER TABLE CrTrustRef WITH CHECK CHECK CONSTRAINT FK_CrTrustRef"), 547);
  ok(*s, "UPDATE CrTrustRef SET Qty = 1");
  ok(*s, "ALTER TABLE CrTrustRef WITH CHECK CHECK CONSTRAINT FK_CrTrustRef");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('FK_CrTrustRef'), 'CnstIsNotTrusted')"), "0");
  ok(*s, "DROP TABLE CrTrust DROP TABLE CrTrustRef");
}

TEST_F(Creation, OneRowGuidColumnPerTable) {
  auto s = connect("Emporium");
  EXPECT_EQ(errorOf(*s, "CREATE TABLE CrGuid2 (a uniqueidentifier ROWGUIDCOL NULL, b uniqueidentifier ROWGUIDCOL NULL)"), 8196);
  EXPECT_EQ(scalar(*s, "SELECT ISNULL(OBJECT_ID('CrGuid2'), 0)"), "0");
  ok(*s, "CREATE TABLE CrGuid (a uniqueidentifier ROWGUIDCOL NULL)");
  EXPECT_EQ(errorOf(*s, "ALTER TABLE CrGuid ADD b uniqueidentifier ROWGUIDCOL NULL"), 8196);
  ok(*s, "ALTER TABLE CrGuid ADD c uniqueidentifier NULL, d int IDENTITY (1, 1) NOT FOR REPLICATION");
  EXPECT_EQ(scalar(*s, "SELECT COLUMNPROPERTY(OBJECT_ID('CrGuid'), 'd', 'IsIdNotForRepl')"), "1");
  EXPECT_EQ(scalar(*s, "SELECT COLUMNPROPERTY(OBJECT_ID('CrGuid'), 'c', 'IsRowGuidCol')"), "0");
  ok(*s, "DROP TABLE CrGuid");
}

TEST_F(Creation, ViewColumnsAllowNullsAsTheirSourceDoes) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE CrVBase (Id int NOT NULL, Name varchar (20) NULL) CREATE TABLE CrVSide (Id int NOT NULL)");
  ok(*s, "CREATE VIEW CrView AS SELECT b.Id, b.Name, b.Id + 1 AS Next, COUNT(*) AS N FROM CrVBase b GROUP BY b.Id, b.Name");
  ok(*s, "CREATE VIEW CrViewOuter AS SELECT b.Id, s.Id AS SideId FROM CrVBase b LEFT JOIN CrVSide s ON s.Id = b.Id");
  ok(*s, "CREATE VIEW CrViewInner AS SELECT b.Id, s.Id AS SideId FROM CrVBase b JOIN CrVSide s ON s.Id = b.Id");
  struct Case {
    const char *call, *want;
  };
  const Case cases[] = {
      {"COLUMNPROPERTY(OBJECT_ID('CrView'), 'Id', 'AllowsNull')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('CrView'), 'Name', 'AllowsNull')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('CrView'), 'Next', 'AllowsNull')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('CrViewInner'), 'SideId', 'AllowsNull')", "0"},
      // an outer join gives NULL for a column that holds none
      {"COLUMNPROPERTY(OBJECT_ID('CrViewOuter'), 'SideId', 'AllowsNull')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('ProductList'), 'ProductName', 'AllowsNull')", "0"},
  };
  for (const auto &k : cases) EXPECT_EQ(scalar(*s, std::string("SELECT ") + k.call), k.want) << k.call;
  // ALTER VIEW describes the columns again
  ok(*s, "ALTER VIEW CrView AS SELECT Name AS Id FROM CrVBase");
  EXPECT_EQ(scalar(*s, "SELECT COLUMNPROPERTY(OBJECT_ID('CrView'), 'Id', 'AllowsNull')"), "1");
  ok(*s, "DROP VIEW CrView DROP VIEW CrViewOuter DROP VIEW CrViewInner DROP TABLE CrVBase DROP TABLE CrVSide");
}

TEST_F(Creation, NewDatabasesTakeTheOptionsOfModel) {
  auto m = connect("master");
  EXPECT_EQ(scalar(*m, "SELECT DATABASEPROPERTY('Emporium', 'IsAutoCreateStatistics')"), "1");
  EXPECT_EQ(scalar(*m, "SELECT DATABASEPROPERTY('Emporium', 'IsAutoUpdateStatistics')"), "1");
  ok(*m, "EXEC sp_dboption 'model', 'auto create statistics', 'false'");
  ok(*m, "EXEC sp_dboption 'model', 'ANSI nulls', 'true'");
  ok(*m, "CREATE DATABASE CrFromModel");
  EXPECT_EQ(scalar(*m, "SELECT DATABASEPROPERTY('CrFromModel', 'IsAutoCreateStatistics')"), "0");
  EXPECT_EQ(scalar(*m, "SELECT DATABASEPROPERTY('CrFromModel', 'IsAutoUpdateStatistics')"), "1");
  EXPECT_EQ(scalar(*m, "SELECT DATABASEPROPERTY('CrFromModel', 'IsAnsiNullsEnabled')"), "1");
  ok(*m, "EXEC sp_dboption 'model', 'auto create statistics', 'true'");
  ok(*m, "EXEC sp_dboption 'model', 'ANSI nulls', 'false'");
  ok(*m, "DROP DATABASE CrFromModel");
}

TEST_F(Creation, LiveTablesOfMasterHaveCatalogRows) {
  auto m = connect("master");
  EXPECT_NE(scalar(*m, "SELECT ISNULL(OBJECT_ID('master..sysprocesses'), 0)"), "0");
  EXPECT_NE(scalar(*m, "SELECT ISNULL(OBJECT_ID('syslockinfo'), 0)"), "0");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('sysprocesses'), 'IsSystemTable')"), "1");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('sysprocesses'), 'TableIsFake')"), "1");
  EXPECT_EQ(scalar(*m, "SELECT COUNT(*) FROM syscolumns WHERE id = OBJECT_ID('sysprocesses') AND name = 'loginame'"), "1");
  // still read from the live state
  EXPECT_EQ(scalar(*m, "SELECT COUNT(*) FROM master..sysprocesses WHERE spid = @@SPID"), "1");
  EXPECT_NE(scalar(*m, "SELECT COUNT(*) FROM syslockinfo"), "0");
  auto e = connect("Emporium");
  EXPECT_NE(scalar(*e, "SELECT ISNULL(OBJECT_ID('master..sysprocesses'), 0)"), "0");
  EXPECT_EQ(scalar(*e, "SELECT ISNULL(OBJECT_ID('sysprocesses'), 0)"), "0");
}

TEST_F(Creation, ProcOptionIsForDboProceduresOfMasterAndSysadmins) {
  auto m = connect("master");
  ok(*m, "CREATE PROCEDURE CrStart AS RETURN 0");
  ok(*m, "CREATE VIEW CrStartView AS SELECT 1 AS x");
  ok(*m, "EXEC sp_procoption @ProcName = 'dbo.CrStart', @OptionName = 'startup', @OptionValue = 'true'");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('CrStart'), 'ExecIsStartup')"), "1");
  ok(*m, "EXEC sp_procoption 'CrStart', 'startup', 'false'");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('CrStart'), 'ExecIsStartup')"), "0");
  auto e = connect("Emporium");
  EXPECT_EQ(errorOf(*e, "EXEC sp_procoption 'CustomerOrderCount', 'startup', 'true'"), 15009);
  EXPECT_EQ(errorOf(*e, "EXEC sp_procoption 'Emporium.dbo.CustomerOrderCount', 'startup', 'true'"), 15398);
  EXPECT_EQ(errorOf(*m, "EXEC sp_procoption 'CrStartView', 'startup', 'true'"), 15398);
  EXPECT_EQ(errorOf(*m, "EXEC sp_procoption 'CrStart', 'recompile', 'true'"), 15600);
  EXPECT_EQ(errorOf(*m, "EXEC sp_procoption 'CrStart', 'startup', 'maybe'"), 15600);
  ok(*m, "EXEC sp_addlogin 'crplain', 'Pw1', 'master'");
  {
    auto plain = connect("master", "crplain", "Pw1");
    ASSERT_TRUE(plain);
    EXPECT_NE(errorOf(*plain, "EXEC sp_procoption 'CrStart', 'startup', 'true'"), 0);
  }
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('CrStart'), 'ExecIsStartup')"), "0");
  ok(*m, "EXEC sp_droplogin 'crplain'");
  ok(*m, "DROP PROCEDURE CrStart DROP VIEW CrStartView");
}

TEST(StartupProcedures, RunOnceWhenTheServerStarts) {
  auto dir = std::filesystem::temp_directory_path() / ("septima-startup-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "log");
  EngineOptions o;
  o.dataDir = dir.string();
  o.serverName = "STARTUP";
  o.errorLog = std::make_shared<ErrorLog>((dir / "log").string());
  auto batch = [](Engine &e, const std::string &sql) {
    LoginRequest r;
    r.user = "sa";
    r.database = "master";
    auto l = e.login(r);
    EXPECT_TRUE(l.session);
    CaptureSink c;
    if (l.session) l.session->executeBatch(sql, c);
    EXPECT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
    std::string first;
    if (!c.sets.empty() && !c.sets.back().rows.empty()) first = text(c.sets.back().rows[0][0]);
    return first;
  };
  {
    auto e = openEngine(o);
    batch(*e, "CREATE TABLE CrStartLog (n int NOT NULL)");
    batch(*e, "CREATE PROCEDURE CrMark AS INSERT CrStartLog VALUES (1)");
    batch(*e, "CREATE PROCEDURE CrBroken AS RAISERROR ('start went wrong', 16, 1)");
    batch(*e, "CREATE PROCEDURE CrNotMarked AS INSERT CrStartLog VALUES (100)");
    batch(*e, "EXEC sp_procoption 'CrBroken', 'startup', 'true' EXEC sp_procoption 'CrMark', 'startup', 'true'");
    EXPECT_EQ(batch(*e, "SELECT COUNT(*) FROM CrStartLog"), "0");
  }
  {
    auto e = openEngine(o);
    // the failing one did not keep the other from running, nor the server from starting
    EXPECT_EQ(batch(*e, "SELECT SUM(n) FROM CrStartLog"), "1");
  }
  {
    auto e = openEngine(o);
    EXPECT_EQ(batch(*e, "SELECT SUM(n) FROM CrStartLog"), "2");
  }
  std::ifstream in(o.errorLog->path());
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("CrBroken"), std::string::npos);
  EXPECT_NE(log.find("start went wrong"), std::string::npos);
  o.errorLog.reset();
  std::filesystem::remove_all(dir);
}
