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
      for (int c = 1; c <= dbnumcols(db.p); ++c) {
        a.types.push_back(dbcoltype(db.p, c));
        a.lengths.push_back(int(dbcollen(db.p, c)));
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
  };
  Db db(server->port());
  ASSERT_TRUE(db);
  for (const auto &c : cases) {
    const Answer a = ask(db, c.batch);
    EXPECT_TRUE(a.ok) << c.what << "\n" << show(a);
    EXPECT_EQ(a.rows, c.expected) << c.what << "\n" << show(a);
  }
}

} // namespace
