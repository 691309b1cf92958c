// Procedures, views and triggers through db-lib as the dialect's own server
// keeps them: temporary procedures per session, the SET options an object
// was made with, and text made WITH ENCRYPTION that no query reads back.
#include "E2eServer.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace e2e;

namespace {

// A batch's rows (the last result set's first column, as text) and the
// numbers of the errors it raised.
struct Outcome {
  std::vector<std::string> values;
  std::vector<int> errors;
  std::string messages;
};

Outcome outcome(Db &db, const std::string &sql) {
  Db::takeMessages();
  Outcome o;
  for (const auto &r : db.rows(sql))
    o.values.push_back(r.empty() || !r[0] ? "NULL" : *r[0]);
  for (const Msg &m : Db::takeMessages()) {
    if (m.severity > 10) o.errors.push_back(m.number);
    o.messages += "Msg " + std::to_string(m.number) + ": " + m.text + "\n";
  }
  return o;
}

using Values = std::vector<std::string>;
using Errors = std::vector<int>;

class Modules : public SuiteServer {};

// #p is the session's own and goes with it; ##p is everyone's until its
// maker leaves.
TEST_F(Modules, TemporaryProceduresBelongToTheirSession) {
  auto one = std::make_unique<Db>(server->port());
  Db two(server->port());
  ASSERT_TRUE(*one && two);
  ASSERT_TRUE(one->run("create procedure #p as select 'one'"));
  EXPECT_EQ(outcome(two, "exec #p").errors, Errors{2812});
  // a second session makes its own #p (no 2714)
  ASSERT_TRUE(two.run("create procedure #p @x varchar(10) = 'two' as select @x"));
  EXPECT_EQ(outcome(*one, "exec #p").values, Values{"one"});
  EXPECT_EQ(outcome(two, "exec #p").values, Values{"two"});
  EXPECT_EQ(outcome(two, "exec tempdb..#p 'given'").values, Values{"given"});

  // kept in tempdb for its session only; it runs in the caller's database
  EXPECT_EQ(outcome(*one, "select case when object_id('tempdb..#p') is null then 'none' else 'found' end").values,
            Values{"found"});
  // listed there under its name padded to 116 characters and the session's number
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%012X", unsigned(one->scalarInt("select @@spid")));
  const Outcome listed = outcome(*one, "select convert(varchar, len(name)) + ' ' + left(name, 4) + ' ' + substring(name, 117, 12) "
                                       "+ ' ' + rtrim(xtype) from tempdb..sysobjects where name like '#p[_]%'");
  EXPECT_EQ(listed.values, Values{std::string("128 #p__ ") + suffix + " P"}) << listed.messages;
  ASSERT_TRUE(one->run("create table ##beside (a int)"));
  EXPECT_EQ(outcome(*one, "select rtrim(xtype) from tempdb..sysobjects where id = object_id('tempdb..#p') "
                          "select rtrim(xtype) from tempdb..sysobjects where id = object_id('tempdb..##beside')").values,
            (Values{"P", "U"}));
  EXPECT_EQ(outcome(*one, "create procedure #d as select db_name()").errors, Errors{});
  EXPECT_EQ(outcome(*one, "use msdb exec #d use master").values, Values{"msdb"});

  // DROP PROCEDURE takes only the session's own
  ASSERT_TRUE(two.run("drop procedure #p"));
  EXPECT_EQ(outcome(two, "exec #p").errors, Errors{2812});
  EXPECT_EQ(outcome(two, "drop procedure #p").errors, Errors{3701});
  EXPECT_EQ(outcome(*one, "exec #p").values, Values{"one"});

  // anyone may make one: a login with no CREATE PROCEDURE right here
  ASSERT_TRUE(one->run("exec sp_addlogin 'tmp_maker', 'Maker.pw1', 'master' exec sp_grantdbaccess 'tmp_maker'"));
  {
    Db plain(server->port(), "Maker.pw1", "tmp_maker");
    ASSERT_TRUE(plain);
    EXPECT_EQ(outcome(plain, "create procedure plain_p as select 1").errors, Errors{262});
    EXPECT_EQ(outcome(plain, "create procedure #mine as select 'mine'").errors, Errors{});
    EXPECT_EQ(outcome(plain, "exec #mine").values, Values{"mine"});
  }

  ASSERT_TRUE(one->run("create procedure ##g as select 'global'"));
  EXPECT_EQ(outcome(two, "exec ##g").values, Values{"global"});
  EXPECT_EQ(outcome(two, "create procedure ##g as select 'again'").errors, Errors{2714});
  one.reset();
  // the maker's session ends on the server a moment after the client leaves
  Outcome after;
  for (int i = 0; i < 100; ++i) {
    after = outcome(two, "exec ##g");
    if (!after.errors.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(after.errors, Errors{2812}) << after.messages;

  // and a new session starts with none of the old one's
  Db three(server->port());
  ASSERT_TRUE(three);
  EXPECT_EQ(outcome(three, "exec #p").errors, Errors{2812});
  ASSERT_TRUE(three.run("create procedure #p as select 'three'"));
  EXPECT_EQ(outcome(three, "exec #p").values, Values{"three"});
}

// ANSI_NULLS and QUOTED_IDENTIFIER as they were at CREATE hold whenever the
// object runs, whatever the calling session has.
TEST_F(Modules, ObjectsRunWithTheOptionsTheyWereMadeWith) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const char *nullTest = " as declare @v int if @v = null select 'equal' else select 'not equal'";
  // a module is its batch's only statement: the options are set by the batch before
  ASSERT_TRUE(db.run("set ansi_nulls off set quoted_identifier off"));
  ASSERT_TRUE(db.run(std::string("create procedure opt_off") + nullTest));
  ASSERT_TRUE(db.run("create procedure opt_dq as select \"text\""));
  ASSERT_TRUE(db.run("create table opt_t (a int null, b varchar(10) null) insert opt_t values (null, 'n') "
                     "insert opt_t values (1, 'one') create table opt_log (what varchar(20))"));
  ASSERT_TRUE(db.run("create view opt_v as select b, \"view\" as tag from opt_t where a = null"));
  ASSERT_TRUE(db.run("create trigger opt_tr on opt_t for insert as "
                     "declare @v int if @v = null insert opt_log values ('equal') else insert opt_log values ('not equal')"));
  ASSERT_TRUE(db.run("set ansi_nulls on set quoted_identifier on"));
  ASSERT_TRUE(db.run(std::string("create procedure opt_on") + nullTest));

  struct Case {
    const char *what, *sql;
    Values expected;
  };
  const Case cases[] = {
      {"made OFF, called ON", "set ansi_nulls on exec opt_off", {"equal"}},
      {"made ON, called OFF", "set ansi_nulls off exec opt_on", {"not equal"}},
      {"caller's setting back afterwards", "set ansi_nulls on exec opt_off declare @v int if @v = null select 'equal' else select 'not equal'",
       {"equal", "not equal"}},
      {"double quotes read as made", "set quoted_identifier on exec opt_dq", {"text"}},
      {"view read as made", "set ansi_nulls on set quoted_identifier on select b + '/' + tag from opt_v", {"n/view"}},
      {"trigger runs as made", "set ansi_nulls on insert opt_t values (2, 'two') select what from opt_log", {"equal"}},
      {"properties of the procedures",
       "select convert(varchar, objectproperty(object_id('opt_off'), 'ExecIsAnsiNullsOn')) + "
       "convert(varchar, objectproperty(object_id('opt_off'), 'ExecIsQuotedIdentOn')) + "
       "convert(varchar, objectproperty(object_id('opt_on'), 'ExecIsAnsiNullsOn')) + "
       "convert(varchar, objectproperty(object_id('opt_on'), 'ExecIsQuotedIdentOn'))",
       {"0011"}},
      {"properties of the view and trigger",
       "select convert(varchar, objectproperty(object_id('opt_v'), 'IsAnsiNullsOn')) + "
       "convert(varchar, objectproperty(object_id('opt_v'), 'IsQuotedIdentOn')) + "
       "convert(varchar, objectproperty(object_id('opt_tr'), 'ExecIsAnsiNullsOn'))",
       {"000"}},
  };
  for (const auto &c : cases) {
    const Outcome o = outcome(db, c.sql);
    EXPECT_EQ(o.values, c.expected) << c.what << "\n" << o.messages;
    EXPECT_EQ(o.errors, Errors{}) << c.what << "\n" << o.messages;
  }
  // refreshing a view from a session with other options keeps the view's own
  const Outcome refreshed =
      outcome(db, "set ansi_nulls on set quoted_identifier on exec sp_refreshview opt_v "
                  "select b + '/' + tag from opt_v "
                  "select convert(varchar, objectproperty(object_id('opt_v'), 'IsAnsiNullsOn')) + "
                  "convert(varchar, objectproperty(object_id('opt_v'), 'IsQuotedIdentOn')) "
                  "select convert(varchar, @@options & (32 | 256))");
  EXPECT_EQ(refreshed.values, (Values{"n/view", "00", "288"})) << refreshed.messages;
  EXPECT_EQ(refreshed.errors, Errors{}) << refreshed.messages;
  // ALTER keeps the options of its own moment
  ASSERT_TRUE(db.run("set ansi_nulls on"));
  ASSERT_TRUE(db.run(std::string("alter procedure opt_off") + nullTest));
  EXPECT_EQ(outcome(db, "set ansi_nulls off exec opt_off").values, Values{"not equal"});
}

// WITH ENCRYPTION: the server runs the object, no query shows its text.
TEST_F(Modules, EncryptedTextIsNotReadBack) {
  Db db(server->port());
  ASSERT_TRUE(db);
  std::string longBody;
  for (int i = 0; i < 400; ++i) longBody += "-- padding line " + std::to_string(i) + " of the hidden words\n";
  ASSERT_TRUE(db.run("create table enc_t (a int) create table enc_log (what varchar(30))"));
  ASSERT_TRUE(db.run("create procedure enc_p with encryption as select 'hidden words'"));
  ASSERT_TRUE(db.run("create procedure enc_long with encryption as\n" + longBody + "select 'long hidden words'"));
  ASSERT_TRUE(db.run("create view enc_v with encryption as select 'hidden view words' as w"));
  ASSERT_TRUE(db.run("create view enc_tv with encryption as select a from enc_t where a > 5 with check option"));
  ASSERT_TRUE(db.run("create trigger enc_tr on enc_t with encryption for insert as insert enc_log values ('hidden trigger words')"));
  // one of a group encrypted, the other not
  ASSERT_TRUE(db.run("create procedure enc_g;1 as select 'plain one'"));
  ASSERT_TRUE(db.run("create procedure enc_g;2 with encryption as select 'hidden two'"));

  struct Case {
    const char *sql;
    Values expected;
  };
  const Case runs[] = {
      {"exec enc_p", {"hidden words"}},
      {"exec enc_long", {"long hidden words"}},
      {"select w from enc_v", {"hidden view words"}},
      {"insert enc_t values (1) select what from enc_log", {"hidden trigger words"}},
      {"insert enc_tv values (7) select convert(varchar, a) from enc_tv", {"7"}},
      {"exec enc_g;1", {"plain one"}},
      {"exec enc_g;2", {"hidden two"}},
      {"select convert(varchar, encrypted) from syscomments where id = object_id('enc_g') order by number", {"0", "1"}},
      {"select case when count(*) > 1 then 'rows' else 'one row' end from syscomments where id = object_id('enc_long') and encrypted = 1",
       {"rows"}},
  };
  for (const auto &c : runs) {
    const Outcome o = outcome(db, c.sql);
    EXPECT_EQ(o.values, c.expected) << c.sql << "\n" << o.messages;
  }
  // the view's own text still guards what goes in through it
  EXPECT_EQ(outcome(db, "insert enc_tv values (1)").errors, Errors{550});
  // sp_refreshview reads the sealed text and keeps it sealed
  ASSERT_TRUE(db.run("create table enc_w (a int)"));
  ASSERT_TRUE(db.run("create view enc_wv with encryption as select * from enc_w"));
  const Outcome refreshed = outcome(db, "alter table enc_w add b int null exec sp_refreshview enc_wv "
                                        "select convert(varchar, count(*)) from syscolumns where id = object_id('enc_wv') "
                                        "select convert(varchar, encrypted) from syscomments where id = object_id('enc_wv')");
  EXPECT_EQ(refreshed.values, (Values{"2", "1"})) << refreshed.messages;
  EXPECT_EQ(refreshed.errors, Errors{}) << refreshed.messages;
  const Outcome texts = outcome(db, "select text from syscomments where encrypted = 1");
  ASSERT_GE(texts.values.size(), 7u) << texts.messages;
  for (const auto &t : texts.values) {
    EXPECT_EQ(t.find("hidden"), std::string::npos) << t;
    EXPECT_EQ(t.find("select"), std::string::npos) << t;
  }
  const Outcome help = outcome(db, "exec sp_helptext enc_p");
  EXPECT_TRUE(help.values.empty());
  EXPECT_NE(help.messages.find("encrypted"), std::string::npos) << help.messages;

  // the key is the server's, in its data folder, for its owner's eyes only
  struct stat st {};
  const std::string key = server->dataDir() + "/module-text.key";
  ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // ALTER without the option keeps the text readable again
  ASSERT_TRUE(db.run("alter procedure enc_p as select 'open words'"));
  const Outcome altered = outcome(db, "select text + '/' + convert(varchar, encrypted) from syscomments where id = object_id('enc_p')");
  EXPECT_EQ(altered.values, Values{"alter procedure enc_p as select 'open words'/0"}) << altered.messages;
}

// A backup restored on the same server runs its encrypted objects, after a
// restart too; on another server (another key) they stay sealed and say why.
TEST(ModulesKey, EncryptedObjectsNeedTheServersKey) {
  septima::test::LocalServer first(serverOptions()), second(serverOptions());
  ASSERT_TRUE(first.start()) << first.error();
  ASSERT_TRUE(second.start()) << second.error();
  {
    Db db(first.port());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.run("create database keydb"));
    ASSERT_TRUE(db.run("use keydb"));
    ASSERT_TRUE(db.run("create procedure key_p with encryption as select 'kept words'"));
    ASSERT_TRUE(db.run("create procedure key_plain as select 'plain words'"));
    ASSERT_TRUE(db.run("backup database keydb to disk = 'C:\\keydb.bak'"));
    ASSERT_TRUE(db.run("use master drop database keydb"));
    ASSERT_TRUE(db.run("restore database keydb from disk = 'C:\\keydb.bak'"));
    EXPECT_EQ(outcome(db, "exec keydb..key_p").values, Values{"kept words"});
  }
  first.stop();
  ASSERT_TRUE(first.start()) << first.error();
  {
    Db db(first.port());
    ASSERT_TRUE(db);
    EXPECT_EQ(outcome(db, "exec keydb..key_p").values, Values{"kept words"});
  }

  fs::create_directories(second.dataDir() + "/C");
  fs::copy_file(first.dataDir() + "/C/keydb.bak", second.dataDir() + "/C/keydb.bak");
  Db db(second.port());
  ASSERT_TRUE(db);
  const Outcome restored = outcome(db, "restore database keydb from disk = 'C:\\keydb.bak'");
  ASSERT_EQ(restored.errors, Errors{}) << restored.messages;
  const Outcome o = outcome(db, "exec keydb..key_p");
  EXPECT_EQ(o.errors, Errors{15471}) << o.messages;
  EXPECT_EQ(outcome(db, "exec keydb..key_plain").values, Values{"plain words"});
  // this server's own encrypted objects run
  ASSERT_TRUE(db.run("use keydb"));
  ASSERT_TRUE(db.run("create procedure key_new with encryption as select 'new words'"));
  EXPECT_EQ(outcome(db, "exec key_new").values, Values{"new words"});
  EXPECT_EQ(outcome(db, "exec key_p").errors, Errors{15471});
}

} // namespace
