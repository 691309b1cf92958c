// Answers a client of the real server sees through db-lib, each the one the
// dialect's own server gives: values kept whole, result types from every
// part of a query, session options as the client kind expects.
#include "E2eServer.h"

namespace {

using namespace e2e;

// A batch's last result set as db-lib shows it: values as text ("NULL" for
// NULL), with the column types and lengths it was described with.
struct Answer {
  bool ok = false;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> types, lengths;
  std::vector<std::string> names;
  std::vector<bool> nullable;
  std::vector<Msg> messages;
};

Answer ask(Db &db, const std::string &sql) {
  Answer a;
  Db::takeMessages();
  a.ok = dbcmd(db.p, sql.c_str()) == SUCCEED && dbsqlexec(db.p) == SUCCEED;
  RETCODE rc;
  while ((rc = dbresults(db.p)) != NO_MORE_RESULTS) {
    if (rc == FAIL) {
      a.ok = false;
      if (DBDEAD(db.p)) break;
      continue;
    }
    if (dbnumcols(db.p) > 0) {
      a.rows.clear();
      a.types.clear();
      a.lengths.clear();
      a.names.clear();
      a.nullable.clear();
      for (int c = 1; c <= dbnumcols(db.p); ++c) {
        a.types.push_back(dbcoltype(db.p, c));
        a.lengths.push_back(int(dbcollen(db.p, c)));
        a.names.push_back(dbcolname(db.p, c));
        a.nullable.push_back(dbvarylen(db.p, c) == TRUE);
      }
    }
    while (dbnextrow(db.p) == REG_ROW) {
      std::vector<std::string> r;
      for (int c = 1; c <= dbnumcols(db.p); ++c)
        r.push_back(dbdata(db.p, c) == nullptr && dbdatlen(db.p, c) == 0 ? "NULL" : db.text(c));
      a.rows.push_back(r);
    }
  }
  a.messages = Db::takeMessages();
  for (const Msg &m : a.messages)
    if (m.severity > 10) a.ok = false;
  return a;
}

std::string show(const Answer &a) {
  std::string s;
  for (const auto &r : a.rows) {
    for (const auto &c : r) s += "[" + c + "]";
    s += "\n";
  }
  for (const Msg &m : a.messages) s += "Msg " + std::to_string(m.number) + ": " + m.text + "\n";
  return s;
}

using Rows = std::vector<std::vector<std::string>>;

struct ValueCase {
  const char *what;
  const char *batch;
  Rows expected;
};

class Compat : public SuiteServer {};

// Each batch succeeds with its rows.
template <size_t N> void expectValues(Db &db, const ValueCase (&cases)[N]) {
  for (const auto &c : cases) {
    const Answer a = ask(db, c.batch);
    EXPECT_TRUE(a.ok) << c.what << "\n" << show(a);
    EXPECT_EQ(a.rows, c.expected) << c.what << "\n" << show(a);
  }
}

TEST_F(Compat, ValuesComeBackWhole) {
  const ValueCase cases[] = {
      {"empty image and text kept, not NULL",
       "create table #e (i int, b image null, t text null, v varbinary(10) null)\n"
       "insert #e values (1, '', '', 0x)\n"
       "insert #e values (2, 0x, '', convert(varbinary(10), ''))\n"
       "select i, datalength(b), datalength(t), datalength(v), datalength(convert(varbinary(10), '')) from #e order by i",
       {{"1", "0", "0", "0", "0"}, {"2", "0", "0", "0", "0"}}},
      {"empty variable kept", "declare @b varbinary(10) select @b = 0x select datalength(@b), datalength(@b + 0x01)",
       {{"0", "1"}}},
      {"later union branch longer than the first", "select 'ab' as x union select 'abcdef' order by x",
       {{"ab"}, {"abcdef"}}},
      {"union of a short char with a longer Unicode value",
       "select convert(char(1), 'a') as x union all select convert(nvarchar(5), N'bcdef')", {{"a"}, {"bcdef"}}},
      {"union of exact types keeps every digit", "select 1 as x union select 2.5 union select 123456.125 order by x",
       {{"1.000"}, {"2.500"}, {"123456.125"}}},
      {"replace grows past its input", "select replace('abc', 'b', 'xxxx'), replace('it''s', '''', '''''')",
       {{"axxxxc", "it''s"}}},
      {"concatenation with a column of a table that has no fixed shape",
       "select rtrim(loginame) + '#' + convert(varchar(40), replicate('x', 40)) from master..sysprocesses where spid = @@spid",
       {{"sa#xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}}},
      {"datalength of Unicode counts two bytes a character",
       "select datalength(N'ab'), datalength('ab'), datalength(convert(nvarchar(10), 'abc')), datalength(N'\xc3\xa9')",
       {{"4", "2", "6", "2"}}},
      {"binary beside an integer is an integer", "select 16 & 0x10, 0x10 + 0, 0x0102 | 1, convert(int, 0x0100)",
       {{"16", "16", "259", "256"}}},
      {"float styles", "select convert(varchar(40), 1.5e0), convert(varchar(40), 1.5e0, 1), convert(varchar(40), 1.5e0, 2), "
                       "convert(varchar(40), 1e0 / 3), convert(varchar(40), 123456789e0), convert(varchar(40), convert(real, 0.25), 2)",
       {{"1.5", "1.5000000e+000", "1.500000000000000e+000", "0.333333", "1.23457e+008", "2.500000000000000e-001"}}},
      {"money styles", "select convert(varchar(20), convert(money, 1234.5)), convert(varchar(20), convert(money, 1234.5), 1), "
                       "convert(varchar(20), convert(money, 1234.5), 2)",
       {{"1234.50", "1,234.50", "1234.5000"}}},
      {"decimals keep their digits whatever the style",
       "create table #d (n numeric(10,2)) insert #d values (1234567.5) "
       "select convert(varchar(20), n), convert(varchar(20), n, 1), convert(varchar(20), 1234567.5) from #d",
       {{"1234567.50", "1234567.50", "1234567.5"}}},
      {"quotename", "select quotename('a]b'), quotename('it''s', ''''), quotename('x', '\"'), quotename('x', '('), "
                    "quotename(replicate('x', 129))",
       {{"[a]]b]", "'it''s'", "\"x\"", "NULL", "NULL"}}},
  };
  Db db(server->port());
  ASSERT_TRUE(db);
  expectValues(db, cases);
}

struct ErrorCase {
  const char *batch;
  int number;
};

// Each batch fails with its own error first.
template <size_t N> void expectErrors(Db &db, const ErrorCase (&cases)[N]) {
  for (const auto &c : cases) {
    const Answer a = ask(db, c.batch);
    int first = 0;
    for (const Msg &m : a.messages)
      if (m.severity > 10 && !first) first = m.number;
    EXPECT_EQ(first, c.number) << c.batch << "\n" << show(a);
  }
}

TEST_F(Compat, DeclarationsRefusedWithTheirOwnErrors) {
  const ErrorCase cases[] = {
      {"create table #m (a varchar(max))", 102},
      {"declare @m nvarchar(max)", 102},
      {"create table #m (a nvarchar(4001))", 131},
      {"create table #m (a nchar(4001))", 131},
      {"create table #m (a varbinary(8001))", 131},
      {"declare @m nvarchar(4001)", 131},
      {"create procedure #pm @p varbinary(8001) as select 1", 131},
  };
  Db db(server->port());
  ASSERT_TRUE(db);
  expectErrors(db, cases);
}

// A db-lib client clears the login record's ODBC bit: its session starts with
// the ANSI options off. tsql sets the bit and gets them on.
TEST_F(Compat, SessionOptionsFollowTheClientKind) {
  Db db(server->port());
  ASSERT_TRUE(db);
  Answer a = ask(db, "select \"abc\", @@options & (16 | 32 | 256 | 1024)");
  EXPECT_EQ(a.rows, (Rows{{"abc", "0"}})) << show(a);

  const fs::path in = dir->path / "options.in", out = dir->path / "options.out";
  std::ofstream(in) << "select 'opts=' + convert(varchar, @@options & (16 | 32 | 256 | 1024))\ngo\nexit\n";
  const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 tsql -H 127.0.0.1 -p " + std::to_string(server->port()) +
                          " -U sa -P '" + kSaPassword + "' < " + in.string() + " > " + out.string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_NE(text.str().find("opts=1328"), std::string::npos) << text.str();
}

// Stored expressions keep the QUOTED_IDENTIFIER setting they were made with,
// whatever the session that later uses them has.
TEST_F(Compat, DefaultsAndChecksKeepTheirQuotedIdentifierSetting) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(ask(db, "create table qd (a int, b varchar(10) default \"x\", constraint qd_c check (b <> \"y\"))").ok);
  Answer a = ask(db, "set quoted_identifier on insert qd (a) values (1) select b from qd");
  EXPECT_EQ(a.rows, (Rows{{"x"}})) << show(a);
  a = ask(db, "set quoted_identifier on insert qd values (2, 'y')");
  ASSERT_FALSE(a.messages.empty());
  EXPECT_EQ(a.messages.front().number, 547) << show(a);
  // and a table rebuilt by ALTER TABLE reads them the same way
  a = ask(db, "set quoted_identifier on alter table qd add c int null insert qd (a) values (3) "
              "select b from qd where a = 3 set quoted_identifier off");
  EXPECT_EQ(a.rows, (Rows{{"x"}})) << show(a);
}

// Settings that stay with the connection, and descriptions that follow the
// tables as they are now.
TEST_F(Compat, SessionStateAcrossBatches) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(ask(db, "create table fm (a int)").ok);
  ASSERT_TRUE(ask(db, "select * from fm").ok);
  ASSERT_TRUE(ask(db, "drop table fm create table fm (b varchar(5) null, c int null)").ok);
  Answer a = ask(db, "set fmtonly on select * from fm set fmtonly off");
  EXPECT_EQ(a.names, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(a.types, (std::vector<int>{SYBCHAR, SYBINT4}));

  ASSERT_TRUE(ask(db, "set parseonly on").ok);
  a = ask(db, "select 1");
  EXPECT_TRUE(a.rows.empty()) << show(a);
  ASSERT_TRUE(ask(db, "set parseonly off").ok);
  EXPECT_EQ(ask(db, "select 1").rows, (Rows{{"1"}}));
}

// How values are described on the wire: a literal is never NULL (a fixed
// type), a column that may be NULL has a nullable one.
TEST_F(Compat, LiteralsAreDescribedAsNotNull) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const Answer a = ask(db, "create table #n (i int null) insert #n values (1) select 1, -2, i from #n");
  EXPECT_EQ(a.types, (std::vector<int>{SYBINT4, SYBINT4, SYBINT4})) << show(a);
  EXPECT_EQ(a.nullable, (std::vector<bool>{false, false, true})) << show(a);
}

// char and binary meet byte for byte in the server's code page (1252),
// n-types in UCS-2.
TEST_F(Compat, CharAndBinaryConvertInTheCodePage) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const Answer a = ask(db, "select datalength(convert(varchar(255), 0xC280C290)), "
                           "convert(varbinary(10), convert(varchar(255), 0xC280C290)), "
                           "convert(varbinary(4), 'caf\xc3\xa9'), convert(varbinary(4), N'ab'), "
                           "convert(nvarchar(4), 0x61006200), convert(varchar(4), 0x636166E9)");
  EXPECT_EQ(a.rows, (Rows{{"4", "c280c290", "636166e9", "61006200", "ab", "caf\xc3\xa9"}})) << show(a);
}

// What a batch leaves to the next ones, and what an error ends.
TEST_F(Compat, BatchesAndTheirAftermath) {
  Db db(server->port());
  ASSERT_TRUE(db);
  // a temporary table that failed first does not spoil the later ones
  EXPECT_FALSE(ask(db, "create table #bad (a nchar(4001))").ok);
  Answer a = ask(db, "create table #good (a int) insert #good values (5) select a from #good");
  EXPECT_EQ(a.rows, (Rows{{"5"}})) << show(a);
  // and neither does one rolled back with its transaction
  ASSERT_TRUE(ask(db, "begin tran create table #gone (a int) rollback").ok);
  a = ask(db, "create table #after (a int) insert #after values (6) select a from #after");
  EXPECT_EQ(a.rows, (Rows{{"6"}})) << show(a);

  // a failed USE ends its batch
  a = ask(db, "use no_such_database select 'ran on'");
  EXPECT_TRUE(a.rows.empty()) << show(a);
  ASSERT_FALSE(a.messages.empty());
  EXPECT_EQ(a.messages.front().number, 911);

  // a savepoint is known to the later batches of its transaction
  ASSERT_TRUE(ask(db, "create table #sv (a int) begin tran insert #sv values (1) save tran s1").ok);
  ASSERT_TRUE(ask(db, "insert #sv values (2)").ok);
  a = ask(db, "rollback tran s1 select @@trancount, count(*) from #sv");
  EXPECT_EQ(a.rows, (Rows{{"1", "1"}})) << show(a);
  ASSERT_TRUE(ask(db, "commit").ok);
}

// The catalogs stay whole whatever DDL is tried on them, and dynamic SQL
// runs at any length its parts give it.
TEST_F(Compat, CatalogsRefuseDdlAndLongDynamicSqlRuns) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const ErrorCase refused[] = {
      {"use tempdb drop table sysobjects", 3708},
      {"use master drop table sysdatabases", 3708},
      {"use master alter table sysxlogins add extra int null", 3708},
      {"use tempdb create table bd (i int identity, t timestamp, v int null) "
       "exec('create default bd_zero as 0') exec sp_bindefault 'bd_zero', 'bd.i'", 15102},
      {"use tempdb exec sp_bindefault 'bd_zero', 'bd.t'", 15101},
      {"use tempdb alter table bd add d int null default 1 exec sp_bindefault 'bd_zero', 'bd.d'", 15103},
      {"use tempdb exec sp_bindefault 'bd_zero', 'bd.v' drop table bd drop default bd_zero", 0},
  };
  expectErrors(db, refused);
  EXPECT_EQ(db.scalarInt("select count(*) from master..sysdatabases where name = 'master'"), 1);
  EXPECT_EQ(db.scalarInt("select count(*) from tempdb..sysobjects where name = 'sysobjects'"), 1);

  Answer a = ask(db, "declare @s varchar(8000) select @s = 'select datalength(''' + replicate('x', 4500) + ''')' exec (@s)");
  EXPECT_EQ(a.rows, (Rows{{"4500"}})) << show(a);
  a = ask(db, "declare @a varchar(8000), @b varchar(8000) "
              "select @a = 'select datalength(''' + replicate('x', 7000), @b = replicate('y', 3000) + ''')' exec (@a + @b)");
  EXPECT_EQ(a.rows, (Rows{{"10000"}})) << show(a);
}

TEST_F(Compat, NullComparisonsGroupsAndTypeOwners) {
  const ValueCase cases[] = {
      {"ANSI_NULLS OFF: = and <> against NULL or a variable treat NULL as a value",
       "set ansi_nulls off create table #n (a int null) insert #n values (1) insert #n values (null) "
       "declare @v int, @w int select @w = 1 "
       "select (select count(*) from #n where a = null), (select count(*) from #n where a = @v), "
       "(select count(*) from #n where a <> null), (select count(*) from #n where a <> @w), "
       "case when null = null then 1 else 0 end, (select count(*) from #n x, #n y where x.a = y.a)",
       {{"1", "1", "1", "0", "1", "1"}}},
      {"ANSI_NULLS ON: NULL equals nothing",
       "set ansi_nulls on create table #m (a int null) insert #m values (null) declare @v int "
       "select (select count(*) from #m where a = null), (select count(*) from #m where a = @v), "
       "case when null = null then 1 else 0 end set ansi_nulls off",
       {{"0", "0", "0"}}},
      {"GROUP BY ALL keeps the groups the WHERE leaves empty",
       "create table #g (k int, v int) insert #g values (1, 10) insert #g values (2, 20) insert #g values (2, 5) "
       "select k, count(*), sum(v), max(v) from #g where v > 15 group by all k order by k",
       {{"1", "0", "NULL", "NULL"}, {"2", "1", "20", "20"}}},
      {"IGNORE_DUP_KEY leaves the duplicates out and keeps the other rows",
       "create table #u (k int, v varchar(5)) create unique index ux on #u (k) with ignore_dup_key "
       "insert #u values (1, 'a') insert #u values (1, 'b') "
       "insert #u select 2, 'c' union all select 2, 'd' union all select 3, 'e' "
       "select count(*), min(v), max(k) from #u",
       {{"3", "a", "3"}}},
      {"extended procedures are master's objects of type X",
       "select count(*) from master..sysobjects where xtype = 'X' and name in ('xp_cmdshell', 'xp_fileexist', 'xp_dirtree')",
       {{"3"}}},
      {"sp_addtype names the type's owner",
       "exec sp_addtype N'owned_t', 'int', 'NULL', @owner = 'dbo' "
       "select user_name(uid) from systypes where name = 'owned_t' exec sp_droptype 'owned_t'",
       {{"dbo"}}},
  };
  Db db(server->port());
  ASSERT_TRUE(db);
  expectValues(db, cases);
  const ErrorCase errors[] = {
      {"exec sp_addtype N'unowned_t', 'int', 'NULL', @owner = 'nobody'", 15008},
      // without the option a duplicate still fails the statement
      {"create table #w (k int) create unique index wx on #w (k) insert #w select 1 union all select 1", 2601},
  };
  expectErrors(db, errors);
  // the duplicate is a warning: the statement counts the rows it kept
  const Answer a = ask(db, "create table #x (k int) create unique index xx on #x (k) with ignore_dup_key "
                           "insert #x select 1 union all select 1 select @@rowcount");
  EXPECT_TRUE(a.ok) << show(a);
  ASSERT_EQ(a.messages.size(), 1u) << show(a);
  EXPECT_EQ(a.messages[0].number, 3604);
  EXPECT_EQ(a.messages[0].severity, 10);
  EXPECT_EQ(a.messages[0].text, "Duplicate key was ignored.");
  EXPECT_EQ(a.rows, (Rows{{"1"}})) << show(a);
}

TEST_F(Compat, TheAskingSessionIsRunnable) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const Answer a = ask(db, "select rtrim(status), rtrim(cmd) from master..sysprocesses where spid = @@spid");
  EXPECT_EQ(a.rows, (Rows{{"runnable", "SELECT"}})) << show(a);
}

TEST_F(Compat, OnlySysadminReadsPasswordHashes) {
  Db sa(server->port());
  ASSERT_TRUE(sa);
  ASSERT_TRUE(ask(sa, "exec sp_addlogin 'c_plain', 'Plain.1'").ok);
  const char *query = "select count(*), count(password) from master..sysxlogins x where x.name in ('sa', 'c_plain')";
  EXPECT_EQ(ask(sa, query).rows, (Rows{{"2", "2"}}));
  Db plain(server->port(), "Plain.1", "c_plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(ask(plain, query).rows, (Rows{{"2", "0"}}));
}

} // namespace
