// Parameterized batches (sp_executesql), system procedures run in another
// database, procedure parameters of user types, the input buffer of an RPC,
// a database id used again, and money shown as text.
#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

class StatusSink : public CaptureSink {
public:
  std::vector<int32_t> statuses;
  std::vector<OutputParam> outputs;
  void returnStatus(int32_t s) override { statuses.push_back(s); }
  void returnValue(const OutputParam &p) override { outputs.push_back(p); }
};

RpcParam param(const char *name, SqlType type, int length, Value v, bool output = false) {
  RpcParam p;
  p.name = name;
  p.type.type = type;
  p.type.length = length;
  p.value = std::move(v);
  p.output = output;
  return p;
}

} // namespace

class ExecSql : public EngineTest {};

TEST_F(ExecSql, StatementRunsWithItsDeclaredParameters) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE ExT (a int NOT NULL, b varchar(10) NULL) INSERT ExT VALUES (1, 'one') "
           "INSERT ExT VALUES (2, 'two') INSERT ExT VALUES (3, 'three')");
  rows(*s, "EXEC sp_addtype ExCode, 'varchar(3)'");
  rows(*s, "CREATE PROC DeclaresX AS DECLARE @x int SET @x = 4 SELECT @x");
  const std::pair<const char *, const char *> cases[] = {
      {"EXEC sp_executesql N'SELECT b FROM ExT WHERE a = @a', N'@a int', @a = 2", "two"},
      {"EXEC sp_executesql N'SELECT @a + @b', N'@a int, @b int', 3, 4", "7"},
      {"EXEC sp_executesql @stmt = N'SELECT @a * 10', @params = N'@a int', @a = 3", "30"},
      {"DECLARE @sql nvarchar(100) SET @sql = N'SELECT count(*) FROM ExT WHERE a > @min' "
       "EXEC sp_executesql @sql, N'@min int', 1",
       "2"},
      {"DECLARE @x varchar(10) EXEC sp_executesql N'SELECT @b = b FROM ExT WHERE a = @a', "
       "N'@a int, @b varchar(10) OUTPUT', @a = 1, @b = @x OUTPUT SELECT @x",
       "one"},
      // OUTPUT written back only when the caller asks for it
      {"DECLARE @x int SET @x = 5 EXEC sp_executesql N'SET @o = 99', N'@o int OUTPUT', @x SELECT @x", "5"},
      // values take the declared types
      {"EXEC sp_executesql N'SELECT @d * 2', N'@d decimal(5,1)', '2.25'", "4.6"},
      {"EXEC sp_executesql N'SELECT @c', N'@c ExCode', 'ABCDEF'", "ABC"},
      {"EXEC sp_executesql N'SELECT @a', N'@a int = 5'", "5"},
      // the caller's variables stay outside; its database comes back
      {"DECLARE @a int SET @a = 9 EXEC sp_executesql N'SELECT @a', N'@a int', 1", "1"},
      {"EXEC sp_executesql N'USE master' SELECT DB_NAME()", "Emporium"},
      {"EXEC sp_executesql N'SELECT @@NESTLEVEL'", "1"},
      {"EXEC sp_executesql N'SELECT * FROM ExT' SELECT @@ROWCOUNT", "3"},
      {"EXEC sp_executesql N'CREATE TABLE #inner (x int) INSERT #inner VALUES (1)' SELECT OBJECT_ID('tempdb..#inner')",
       "NULL"},
      {"DECLARE @rc int EXEC @rc = sp_executesql N'SELECT 1' SELECT @rc", "0"},
      // each run declares its variables afresh
      {"EXEC sp_executesql N'DECLARE @x int SET @x = 1 SELECT @x' EXEC sp_executesql N'DECLARE @x int SET @x = 2 SELECT @x'",
       "2"},
      {"EXEC ('DECLARE @x int SET @x = 1 SELECT @x') EXEC ('DECLARE @x int SET @x = 3 SELECT @x')", "3"},
      {"EXEC DeclaresX EXEC DeclaresX", "4"},
  };
  for (const auto &[sql, expect] : cases) EXPECT_EQ(scalar(*s, sql), expect) << sql;

  // an error inside is the status and @@ERROR afterwards; the batch goes on
  auto c = run(*s, "DECLARE @rc int EXEC @rc = sp_executesql N'RAISERROR(''inner'', 16, 1)' SELECT @rc, @@ERROR");
  EXPECT_EQ(c.errors(), std::vector<int>{50000});
  ASSERT_FALSE(c.sets.empty());
  EXPECT_EQ(text(c.sets.back().rows[0][0]), "50000");
  EXPECT_EQ(text(c.sets.back().rows[0][1]), "50000");
  EXPECT_TRUE(c.messages[0].procedure.empty());
}

TEST_F(ExecSql, BadCallsAreRefused) {
  auto s = connect("Emporium");
  const std::pair<const char *, int> cases[] = {
      {"EXEC sp_executesql", 201},
      {"EXEC sp_executesql 'SELECT 1'", 214},
      {"DECLARE @sql varchar(20) SET @sql = 'SELECT 1' EXEC sp_executesql @sql", 214},
      {"EXEC sp_executesql N'SELECT @a', 'a int', 1", 214},
      {"EXEC sp_executesql N'SELECT @a', N'@a int'", 8178},
      {"EXEC sp_executesql N'SELECT @a', N'@a int', 1, 2", 8144},
      {"EXEC sp_executesql N'SELECT @a', N'@a int', @b = 1", 8145},
      {"EXEC sp_executesql N'SELECT @a', N'@a nosuchtype', 1", 2715},
      {"EXEC sp_executesql N'SELECT @a', N'@a int, @a int', 1, 2", 134},
      {"EXEC sp_executesql N'SELECT @a', N'@a int', @a = 1 OUTPUT", 179},
      {"EXEC sp_executesql N'SELECT @a', N'@a int AS SELECT 1', 1", 102},
      {"EXEC sp_executesql N'SELECT @a', N'@a int WITH RECOMPILE', 1", 102},
  };
  for (const auto &[sql, number] : cases) {
    auto c = run(*s, sql);
    ASSERT_FALSE(c.errors().empty()) << sql;
    EXPECT_EQ(c.errors().front(), number) << sql << "\n" << c.errorText();
    EXPECT_TRUE(c.sets.empty()) << sql;
  }
  // a syntax error in the statement is reported and the caller goes on
  auto c = run(*s, "EXEC sp_executesql N'SELECT FROM WHERE' SELECT 5");
  EXPECT_FALSE(c.errors().empty());
  ASSERT_EQ(c.sets.size(), 1u);
  EXPECT_EQ(text(c.sets[0].rows[0][0]), "5");
}

TEST_F(ExecSql, RpcReturnsOutputValuesAndShowsInTheInputBuffer) {
  auto s = connect("Emporium");
  RpcRequest req;
  req.procedure = "sp_executesql";
  req.params = {param("", SqlType::NVarChar, 200, std::string("SELECT @a * 2 AS d SET @b = @a + 1")),
                param("", SqlType::NVarChar, 200, std::string("@a int, @b int OUTPUT")),
                param("@a", SqlType::Int, 4, int64_t(21)), param("@b", SqlType::Int, 4, Null{}, true)};
  StatusSink sink;
  s->executeRpc(req, sink);
  ASSERT_TRUE(sink.errors().empty()) << sink.errorText();
  ASSERT_EQ(sink.sets.size(), 1u);
  EXPECT_EQ(text(sink.sets[0].rows[0][0]), "42");
  EXPECT_EQ(sink.statuses, std::vector<int32_t>{0});
  ASSERT_EQ(sink.outputs.size(), 1u);
  EXPECT_EQ(sink.outputs[0].name, "@b");
  EXPECT_EQ(text(sink.outputs[0].value), "22");

  auto other = connect();
  EXPECT_EQ(rows(*other, "DBCC INPUTBUFFER(" + std::to_string(s->spid()) + ")"),
            (std::vector<std::vector<std::string>>{{"RPC Event", "4", "sp_executesql"}}));
  rows(*s, "SELECT 1");
  EXPECT_EQ(rows(*other, "DBCC INPUTBUFFER(" + std::to_string(s->spid()) + ")"),
            (std::vector<std::vector<std::string>>{{"Language Event", "0", "SELECT 1"}}));

  // the statement must come as Unicode text
  RpcRequest narrow;
  narrow.procedure = "sp_executesql";
  narrow.params = {param("", SqlType::VarChar, 20, std::string("SELECT 1"))};
  StatusSink n;
  s->executeRpc(narrow, n);
  EXPECT_EQ(n.errors(), std::vector<int>{214});
}

TEST_F(ExecSql, SystemProceduresRunInTheDatabaseTheyAreNamedWith) {
  auto s = connect("master");
  rows(*s, "EXEC sp_addtype MasterOnlyT, 'int'");
  const std::pair<const char *, const char *> cases[] = {
      // sp_help sees Emporium's tables; the caller stays in master
      {"EXEC Emporium..sp_help 'Products' SELECT DB_NAME()", "master"},
      {"EXEC Emporium.dbo.sp_helpdb 'Emporium' SELECT DB_NAME()", "master"},
      {"EXEC msdb..sp_delete_backuphistory @oldest_date = '20260101' SELECT DB_NAME()", "master"},
      {"DECLARE @p varchar(60) SET @p = 'Emporium..sp_spaceused' EXEC @p SELECT DB_NAME()", "master"},
  };
  for (const auto &[sql, expect] : cases) EXPECT_EQ(scalar(*s, sql), expect) << sql;
  auto help = run(*s, "EXEC Emporium..sp_help 'Products'");
  ASSERT_TRUE(help.errors().empty()) << help.errorText();
  ASSERT_FALSE(help.sets.empty());
  EXPECT_EQ(text(help.sets[0].rows[0][0]), "Products");

  // a native procedure: sp_helptext of a procedure that exists only in Emporium
  auto e = connect("Emporium");
  rows(*e, "CREATE PROC OnlyInEmporium AS SELECT 1");
  auto txt = run(*s, "EXEC Emporium..sp_helptext 'OnlyInEmporium'");
  ASSERT_TRUE(txt.errors().empty()) << txt.errorText();
  ASSERT_FALSE(txt.sets.empty());
  EXPECT_NE(text(txt.sets[0].rows[0][0]).find("CREATE PROC OnlyInEmporium"), std::string::npos);

  // an sp_ procedure of master runs in the database it is called from or named with
  rows(*s, "CREATE PROC sp_whereami AS SELECT DB_NAME()");
  EXPECT_EQ(scalar(*e, "EXEC sp_whereami"), "Emporium");
  EXPECT_EQ(scalar(*s, "EXEC Emporium..sp_whereami"), "Emporium");
  EXPECT_EQ(scalar(*s, "EXEC sp_whereami"), "master");

  const std::pair<const char *, int> errors[] = {
      {"EXEC NoSuchDb..sp_help", 911},
      {"EXEC Emporium..xp_msver", 2812},
  };
  for (const auto &[sql, number] : errors) EXPECT_EQ(run(*s, sql).errors(), std::vector<int>{number}) << sql;
  EXPECT_EQ(scalar(*s, "SELECT DB_NAME()"), "master");
}

TEST_F(ExecSql, ProcedureParametersMayHaveUserTypes) {
  auto s = connect("Emporium");
  rows(*s, "EXEC sp_addtype ShortCode, 'varchar(3)'");
  auto c = run(*s, "CREATE PROC UtProc @c ShortCode, @o ShortCode OUTPUT AS SET @o = @c + 'x'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(scalar(*s, "SELECT t.name FROM syscolumns c JOIN systypes t ON t.xusertype = c.xusertype "
                       "WHERE c.id = OBJECT_ID('UtProc') AND c.name = '@c'"),
            "ShortCode");
  const std::pair<const char *, const char *> cases[] = {
      {"DECLARE @r varchar(10) EXEC UtProc 'AB', @r OUTPUT SELECT @r", "ABx"},
      {"DECLARE @r varchar(10) EXEC UtProc 'ABCD', @r OUTPUT SELECT @r", "ABC"},
  };
  for (const auto &[sql, expect] : cases) EXPECT_EQ(scalar(*s, sql), expect) << sql;
}

TEST_F(ExecSql, ADatabaseIdUsedAgainIsReadAsTheNewDatabase) {
  auto a = connect("master");
  auto b = connect("master");
  rows(*a, "CREATE DATABASE ReuseX");
  rows(*a, "USE ReuseX CREATE TABLE OldT (v int) INSERT OldT VALUES (1) USE master");
  const std::string oldId = scalar(*a, "SELECT DB_ID('ReuseX')");
  EXPECT_EQ(scalar(*b, "SELECT count(*) FROM ReuseX..OldT"), "1");
  rows(*a, "DROP DATABASE ReuseX");
  rows(*a, "CREATE DATABASE ReuseY");
  ASSERT_EQ(scalar(*a, "SELECT DB_ID('ReuseY')"), oldId);
  rows(*a, "USE ReuseY CREATE TABLE NewT (w varchar(5)) INSERT NewT VALUES ('new') USE master");
  EXPECT_EQ(scalar(*b, "SELECT w FROM ReuseY..NewT"), "new");
  EXPECT_EQ(scalar(*b, "SELECT count(*) FROM ReuseY..sysobjects WHERE name = 'OldT'"), "0");
  rows(*a, "DROP DATABASE ReuseY");
}

TEST_F(ExecSql, MoneyShowsTwoDecimalsAsText) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE MoneyT (m money NULL, sm smallmoney NULL) INSERT MoneyT VALUES (1234.5678, 3)");
  const std::pair<const char *, const char *> cases[] = {
      {"DECLARE @m money SET @m = 12.5 SELECT CONVERT(varchar, @m)", "12.50"},
      {"SELECT CAST(CONVERT(money, -1234.5678) AS varchar(20))", "-1234.57"},
      {"SELECT CONVERT(varchar(30), CONVERT(money, 1234567.5678), 1)", "1,234,567.57"},
      {"SELECT CONVERT(varchar(30), CONVERT(money, 1234.5), 2)", "1234.5000"},
      {"SELECT CONVERT(nvarchar(30), m) FROM MoneyT", "1234.57"},
      {"SELECT CONVERT(varchar, sm) FROM MoneyT", "3.00"},
      {"DECLARE @m money SET @m = 7 SELECT 'x' + CONVERT(varchar, @m)", "x7.00"},
      {"SELECT CONVERT(char(8), CONVERT(money, 1.005))", "1.01    "},
      {"SELECT CONVERT(varchar, CONVERT(money, NULL))", "NULL"},
      {"DECLARE @m money, @s varchar(20) SET @m = -1234.5678 SET @s = @m SELECT @s", "-1234.57"},
      {"DECLARE @m money, @s varchar(20) SET @m = 12.5 SELECT @s = @m SELECT @s", "12.50"},
      {"DECLARE @s varchar(20) SELECT @s = m FROM MoneyT SELECT @s", "1234.57"},
      {"CREATE TABLE #mt (v varchar(20), w varchar(20) NULL) INSERT #mt (v) VALUES (CONVERT(money, 3.5)) "
       "UPDATE #mt SET w = CONVERT(money, 3.5) * 2 SELECT v + '/' + w FROM #mt DROP TABLE #mt", "3.50/7.00"},
  };
  for (const auto &[sql, expect] : cases) EXPECT_EQ(scalar(*s, sql), expect) << sql;
  auto c = run(*s, "DECLARE @m money SET @m = 2.5 PRINT @m");
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0].text, "2.50");
}
