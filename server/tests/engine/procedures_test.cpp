/*
 * Runs T-SQL batches and RPC calls against a session on the Emporium database and checks what
 * comes back: rows, error numbers, message details, return statuses and output values. Most checks
 * go through the fixture's run, rows and scalar helpers, while RpcSink is used where the order of
 * tokens or the RPC results matter. Within a test the statements build on each other: objects are
 * created, used, altered and dropped in sequence, so moving a line can change what later checks
 * see. Catalog tables such as syscomments, sysobjects and sysdepends are queried to confirm that
 * stored state follows the statements.
 */
#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

// Records return statuses, output parameters and the order of tokens.
class RpcSink : public CaptureSink {
public:
  // Statuses are kept in arrival order, so a nested EXEC contributes its own entry ahead of its
  // caller's.
  std::vector<int32_t> statuses;
  std::vector<OutputParam> outputs;
  // Holds one short label per event across all the kinds recorded here, which lets a test compare
  // the sequence of tokens and not just their contents.
  std::vector<std::string> order;
  // The label is pushed and the event is then handed on to CaptureSink, because the tests also
  // read inherited state such as sets, dones and messages from the same sink.
  void columns(const std::vector<ColumnInfo> &c) override {
    order.push_back("cols");
    CaptureSink::columns(c);
  }
  void done(const DoneInfo &d) override {
    // Any kind other than DoneProc and DoneInProc is labelled "done", so a new kind would be
    // counted there without notice.
    order.push_back(d.kind == DoneKind::DoneProc ? "doneproc" : d.kind == DoneKind::DoneInProc ? "doneinproc" : "done");
    CaptureSink::done(d);
  }
  void message(const Message &m) override {
    order.push_back("msg");
    CaptureSink::message(m);
  }
  // Statuses and output values are stored in this class's own vectors and are not forwarded to
  // CaptureSink.
  void returnStatus(int32_t s) override {
    order.push_back("status");
    statuses.push_back(s);
  }
  void returnValue(const OutputParam &p) override {
    order.push_back("value");
    outputs.push_back(p);
  }
};

// Appends the first column of every row with no separator, so the result equals a source text only
// if the rows themselves carry the line ends. A set without rows gives an empty string, and a row
// must have at least one column.
std::string joinRows(const ResultSet &rs) {
  std::string r;
  for (auto &row : rs.rows) r += text(row[0]);
  return r;
}

} // namespace

// TEST_F takes the suite name from a fixture class, so this empty subclass gives the tests their
// own suite while keeping everything EngineTest provides.
class Procedures : public EngineTest {};

TEST_F(Procedures, OutputParametersReturnStatusAndDefaults) {
  auto s = connect("Emporium");
  // The ids 1 and 2 make the count depend on @min: from 0 or 1 it is two rows, from 2 it is one.
  rows(*s, "CREATE TABLE ProcT (id int NOT NULL, v varchar(20) NULL) INSERT ProcT VALUES (1, 'one') INSERT ProcT VALUES (2, 'two')");
  // The body changes @label and returns the count plus 40, so the status cannot be mistaken for
  // @n, and a caller's variable shows by its '!' whether OUTPUT carried the value back. @n is the
  // only parameter without a default.
  auto c = run(*s, "CREATE PROCEDURE CountProc @min int = 0, @label varchar(20) = 'dflt' OUTPUT, @n int OUTPUT\n"
                   "AS\n"
                   "SELECT @n = count(*) FROM ProcT WHERE id >= @min\n"
                   "SET @label = @label + '!'\n"
                   "RETURN @n + 40\n");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();

  struct Case {
    const char *call;
    const char *expect; // rc|label|n
  };
  // In the first call @min = 2 leaves one row, giving status 41, label 'x!' and count 1. In the
  // second, @min falls back to 0 and @label is not passed, so the caller's 'x' stays. The third
  // asks for the default by keyword and uses the short form OUT. The fourth passes @label without
  // OUTPUT, so the added '!' is lost on return.
  const Case cases[] = {
      {"EXEC @rc = CountProc 2, @l OUTPUT, @n OUTPUT", "41|x!|1"},
      {"EXEC @rc = CountProc @n = @n OUTPUT", "42|x|2"},
      {"EXEC @rc = CountProc DEFAULT, @l OUTPUT, @n OUT", "42|x!|2"},
      {"EXEC @rc = CountProc @min = 1, @label = @l, @n = @n OUTPUT", "42|x|2"},
  };
  for (const auto &k : cases) {
    // Variables live only for one batch, so each case declares them afresh and sets @l to 'x'
    // before the call.
    auto r = rows(*s, std::string("DECLARE @rc int, @l varchar(20), @n int SET @l = 'x' ") + k.call +
                          " SELECT CONVERT(varchar, @rc) + '|' + @l + '|' + CONVERT(varchar, @n)");
    ASSERT_EQ(r.size(), 1u) << k.call;
    EXPECT_EQ(r[0][0], k.expect) << k.call;
  }

  // The calls fail for different reasons: a positional argument after a named one, an unknown
  // parameter name, four arguments for three parameters, @n left out although it has no default,
  // OUTPUT on a constant, and an unknown procedure.
  const std::pair<const char *, int> errors[] = {
      {"EXEC CountProc 1, 'a', @n = 5, 7", 119},
      {"EXEC CountProc @nosuch = 1", 8145},
      {"EXEC CountProc 1, 'a', 2, 3", 8144},
      {"EXEC CountProc 1", 201},
      {"EXEC CountProc 1, 'a', 5 OUTPUT", 179},
      {"EXEC NoSuchProc", 2812},
  };
  for (const auto &[sql, num] : errors) {
    auto r = run(*s, sql);
    // The whole error list is compared, so an additional error after the expected one also fails
    // the case.
    EXPECT_EQ(r.errors(), std::vector<int>{num}) << sql << "\n" << r.errorText();
  }
}

TEST_F(Procedures, NestingScopesErrorsAndTokens) {
  auto s = connect("Emporium");
  auto c = run(*s, "CREATE PROC Inner1 AS SELECT @@NESTLEVEL AS lvl");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // With @x = 3 the procedure's own @y becomes 6, and the call to Inner1 in between runs one level
  // deeper.
  c = run(*s, "CREATE PROC Outer1 @x int AS\nDECLARE @y int\nSET @y = @x * 2\nEXEC Inner1\nSELECT @y");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // a procedure's variables are its own; results and nesting level come back
  RpcSink r;
  // Three sets are expected in order: Inner1 reports level 2 because it is called from Outer1,
  // then Outer1 sends its @y of 6, then the batch sends its own @y, still 5, together with level
  // 0.
  s->executeBatch("DECLARE @y int SET @y = 5 EXEC Outer1 3 SELECT @y, @@NESTLEVEL", r);
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  ASSERT_EQ(r.sets.size(), 3u);
  EXPECT_EQ(text(r.sets[0].rows[0][0]), "2");
  EXPECT_EQ(text(r.sets[1].rows[0][0]), "6");
  EXPECT_EQ(text(r.sets[2].rows[0][0]), "5");
  EXPECT_EQ(text(r.sets[2].rows[0][1]), "0");
  // Neither procedure has a RETURN, so both report 0, one entry for Inner1 and one for Outer1.
  EXPECT_EQ(r.statuses, (std::vector<int32_t>{0, 0}));
  EXPECT_NE(std::find(r.order.begin(), r.order.end(), "doneinproc"), r.order.end());

  // errors inside carry the procedure's name and its own line
  rows(*s, "CREATE TABLE FailT (id int NOT NULL PRIMARY KEY) INSERT FailT VALUES (1)");
  rows(*s, "CREATE PROC FailProc AS\nSELECT 1\nINSERT FailT VALUES (1)\nRETURN 3");
  CaptureSink f = run(*s, "DECLARE @rc int EXEC @rc = FailProc SELECT @rc, @@ERROR");
  ASSERT_EQ(f.errors(), std::vector<int>{2627});
  for (auto &m : f.messages)
    if (m.number == 2627) {
      EXPECT_EQ(m.procedure, "FailProc");
      EXPECT_EQ(m.line, 3);
    }
  // The last set is the batch's own SELECT; the one before it comes from the SELECT 1 inside
  // FailProc.
  EXPECT_EQ(text(f.sets.back().rows[0][0]), "3");
  // a batch-aborting error inside stops the caller's batch too
  rows(*s, "CREATE PROC AbortProc AS\nSELECT 1/0\nSELECT 'not reached'");
  CaptureSink a = run(*s, "EXEC AbortProc SELECT 'after'");
  EXPECT_EQ(a.errors(), std::vector<int>{8134});
  // Passes if there is no set, if the last set has no rows, or if its first value is not 'after'.
  // The Null stands in for the missing cell so that rows[0] is not read from an empty set.
  EXPECT_TRUE(a.sets.empty() || text(a.sets.back().rows.empty() ? Value(Null{}) : a.sets.back().rows[0][0]) != "after");

  // runaway recursion stops at 32 levels
  rows(*s, "CREATE PROC Deep @n int AS DECLARE @m int SET @m = @n + 1 EXEC Deep @m");
  // Deep has no stopping condition and refers to itself before it exists, so creating it must not
  // require the called procedure to be present. Only the last error is checked, which leaves room
  // for others before 217.
  auto d = run(*s, "EXEC Deep 1");
  ASSERT_FALSE(d.errors().empty());
  EXPECT_EQ(d.errors().back(), 217);

  // ALTER replaces the body, DROP removes it; CREATE must start its batch
  rows(*s, "ALTER PROC Inner1 AS SELECT 'altered'");
  EXPECT_EQ(scalar(*s, "EXEC Inner1"), "altered");
  // CREATE PROC follows another statement here, which gives 111 for its place in the batch and not
  // an error about the body.
  EXPECT_EQ(run(*s, "SELECT 1 CREATE PROC Late AS SELECT 1").errors(), std::vector<int>{111});
  // The altered Inner1 still exists, so creating it again is a duplicate name; only after the DROP
  // below do EXEC and DROP report it missing, each with its own number.
  EXPECT_EQ(run(*s, "CREATE PROC Inner1 AS SELECT 1").errors(), std::vector<int>{2714});
  rows(*s, "DROP PROCEDURE Inner1");
  EXPECT_EQ(run(*s, "EXEC Inner1").errors(), std::vector<int>{2812});
  EXPECT_EQ(run(*s, "DROP PROC Inner1").errors(), std::vector<int>{3701});
}

TEST_F(Procedures, TemporaryTablesEndWithTheProcedure) {
  auto s = connect("Emporium");
  // #outer does not exist when the procedure is created. The name is found at run time, among the
  // tables of the batch that calls it.
  rows(*s, "CREATE PROC TempMaker AS\nCREATE TABLE #inner (x int NULL)\nINSERT #inner VALUES (1)\nINSERT #outer SELECT x FROM #inner");
  // The second EXEC creates #inner again, which works only if the first call's table is already
  // gone. Each call copies one row into #outer, so the count is 2.
  auto c = run(*s, "CREATE TABLE #outer (x int NULL) EXEC TempMaker EXEC TempMaker SELECT count(*) FROM #outer");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(text(c.sets.back().rows[0][0]), "2");
  // #inner is out of reach for the session as well, not just for a later call of the procedure.
  EXPECT_EQ(run(*s, "SELECT * FROM #inner").errors(), std::vector<int>{208});
}

TEST_F(Procedures, GotoNumberedGroupsAndEncryptedText) {
  auto s = connect("Emporium");
  // GOTO goes on from its label, inside a procedure and in a batch
  rows(*s, "CREATE PROC GotoProc @n int AS\nDECLARE @out varchar(20)\nSET @out = ''\n"
           "again:\nSET @out = @out + CONVERT(varchar, @n)\nSET @n = @n - 1\nIF @n > 0 GOTO again\nSELECT @out");
  // @out grows as '3', '32', '321' while @n counts down from 3; at 0 the IF no longer jumps and
  // the loop ends.
  EXPECT_EQ(scalar(*s, "EXEC GotoProc 3"), "321");
  // The jump goes forward over a SELECT, so the skipped statement must not deliver the value that
  // is read here.
  EXPECT_EQ(scalar(*s, "GOTO skip\nSELECT 'skipped' FROM sysobjects\nskip:\nSELECT 'landed'"), "landed");
  EXPECT_EQ(run(*s, "GOTO nowhere").errors(), std::vector<int>{133});

  // numbered procedures share a name
  rows(*s, "CREATE PROC GroupProc AS SELECT 'one'");
  rows(*s, "CREATE PROC GroupProc;2 AS SELECT 'two'");
  // Without a number the name means the first procedure of the group, so creating ;2 must leave it
  // as it was.
  EXPECT_EQ(scalar(*s, "EXEC GroupProc"), "one");
  EXPECT_EQ(scalar(*s, "EXEC GroupProc;2"), "two");
  // A taken number within a group reports 2729, unlike the 2714 for an ungrouped duplicate, while
  // a missing number reports 2812 like any unknown procedure.
  EXPECT_EQ(run(*s, "CREATE PROC GroupProc;2 AS SELECT 2").errors(), std::vector<int>{2729});
  EXPECT_EQ(run(*s, "EXEC GroupProc;3").errors(), std::vector<int>{2812});
  rows(*s, "DROP PROC GroupProc");
  // Dropping by name takes the numbered procedures along. A text row whose id is no longer in
  // sysobjects would be an orphan, and there must be none.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects)"), "0");

  // encrypted text is not shown
  rows(*s, "CREATE PROC SecretProc WITH ENCRYPTION AS SELECT 'hidden'");
  EXPECT_EQ(scalar(*s, "EXEC SecretProc"), "hidden");
  auto h = run(*s, "sp_helptext SecretProc");
  EXPECT_TRUE(h.errors().empty());
  // Hidden text is reported by a message that is not an error, and no result set is sent, not even
  // an empty one.
  EXPECT_TRUE(h.sets.empty());
  ASSERT_FALSE(h.messages.empty());
  EXPECT_EQ(h.messages[0].text, "The object comments have been encrypted.");
}

TEST_F(Procedures, InsertExecTakesTheRows) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE IeT (id int NOT NULL, v varchar(10) NULL)");
  rows(*s, "CREATE PROC IeRows @k int AS SELECT @k, 'a' UNION ALL SELECT @k + 1, 'b'");
  // The procedure's columns have no names, so its rows go into IeT by position: with @k = 10 they
  // are (10, 'a') and (11, 'b').
  auto r = rows(*s, "INSERT IeT EXEC IeRows 10 SELECT id, v FROM IeT ORDER BY id");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (std::vector<std::string>{"10", "a"}));
  EXPECT_EQ(r[1], (std::vector<std::string>{"11", "b"}));
}

TEST_F(Procedures, RpcSendsStatusOutputValuesAndDoneProc) {
  auto s = connect("Emporium");
  rows(*s, "CREATE PROC RpcProc @a int, @b varchar(30) OUTPUT, @c decimal(9,2) = 1.5 OUTPUT AS\n"
           "SELECT @a * 2 AS doubled\nSET @b = 'got ' + CONVERT(varchar, @a)\nSET @c = @c * @a\nRETURN 7");
  RpcRequest req;
  // The request names the procedure with its owner and carries typed parameters, so this path does
  // not go through the text of an EXEC statement.
  req.procedure = "dbo.RpcProc";
  RpcParam a;
  a.name = "@a";
  a.type.type = SqlType::Int;
  a.value = int64_t(21);
  RpcParam b;
  b.name = "@b";
  b.type.type = SqlType::VarChar;
  b.type.length = 30;
  // @b goes in as null and is flagged as output; the procedure assigns it before returning, so the
  // null is not what comes back.
  b.value = Null{};
  b.output = true;
  RpcParam c;
  c.name = "@c";
  c.type.type = SqlType::Decimal;
  c.type.precision = 9;
  c.type.scale = 2;
  // The digits 150 with scale 2 mean 1.50. The procedure multiplies this by @a, 21, which gives
  // the 31.50 expected below.
  c.value = DecimalValue{150, 2};
  c.output = true;
  req.params = {a, b, c};
  RpcSink sink;
  s->executeRpc(req, sink);
  ASSERT_TRUE(sink.errors().empty()) << sink.errorText();
  ASSERT_EQ(sink.sets.size(), 1u);
  EXPECT_EQ(text(sink.sets[0].rows[0][0]), "42");
  EXPECT_EQ(sink.statuses, std::vector<int32_t>{7});
  // Only the parameters flagged as output return, in the order they were passed; @a is not among
  // them.
  ASSERT_EQ(sink.outputs.size(), 2u);
  EXPECT_EQ(sink.outputs[0].name, "@b");
  EXPECT_EQ(text(sink.outputs[0].value), "got 21");
  EXPECT_EQ(sink.outputs[1].name, "@c");
  EXPECT_EQ(text(sink.outputs[1].value), "31.50");
  // status, then the values, then the final DONEPROC
  ASSERT_GE(sink.order.size(), 4u);
  // Only the last four labels are compared, since the tokens of the procedure's SELECT come before
  // them. The size check above keeps end() - 4 inside the vector.
  EXPECT_EQ(std::vector<std::string>(sink.order.end() - 4, sink.order.end()),
            (std::vector<std::string>{"status", "value", "value", "doneproc"}));
  // The final done must not announce more results, or a client would go on waiting for them.
  EXPECT_FALSE(sink.dones.back().more);

  RpcRequest missing;
  missing.procedure = "NoSuchRpcProc";
  RpcSink m;
  s->executeRpc(missing, m);
  EXPECT_EQ(m.errors(), std::vector<int>{2812});
}

TEST_F(Procedures, LongTextRoundTripsThroughSyscommentsAndHelptext) {
  auto s = connect("Emporium");
  // comments, odd spacing, a line longer than 255 characters and non-ASCII text
  std::string body = "/* leading comment */\r\nCREATE   PROCEDURE LongProc\r\nAS\r\n";
  for (int i = 0; i < 120; ++i)
    body += "SELECT " + std::to_string(i) + " AS n,  'caf\xC3\xA9 \t text'  -- line " + std::to_string(i) + "\r\n";
  // This line is over 255 characters, so sp_helptext has to split it, and the blank line after it
  // checks that trailing line ends are kept.
  body += "SELECT '" + std::string(600, 'x') + "'\r\n\r\n";
  // The text must be long enough to need more than one syscomments row, or the joining below would
  // prove nothing.
  ASSERT_GT(body.size(), 4000u);
  auto c = run(*s, body);
  ASSERT_TRUE(c.errors().empty()) << c.errorText();

  // The order by colid matters because the parts are joined as they arrive.
  auto parts = run(*s, "SELECT c.colid, c.text FROM syscomments c JOIN sysobjects o ON o.id = c.id "
                       "WHERE o.name = 'LongProc' ORDER BY c.colid");
  ASSERT_TRUE(parts.errors().empty()) << parts.errorText();
  ASSERT_GE(parts.sets.back().rows.size(), 2u);
  std::string joined;
  int expectColid = 1;
  for (auto &row : parts.sets.back().rows) {
    // The parts must be numbered 1, 2, 3 and so on, without a gap or a repeat.
    EXPECT_EQ(text(row[0]), std::to_string(expectColid++));
    joined += text(row[1]);
  }
  EXPECT_EQ(joined, body);

  auto h = run(*s, "EXEC sp_helptext 'dbo.LongProc'");
  ASSERT_TRUE(h.errors().empty()) << h.errorText();
  ASSERT_EQ(h.sets.size(), 1u);
  EXPECT_EQ(h.sets[0].columns[0].name, "Text");
  EXPECT_EQ(joinRows(h.sets[0]), body);
  // A row holds at most 255 bytes and a line end may stand only at its very end. The long SELECT,
  // 611 bytes with its quotes and line end, therefore needs at least three rows.
  for (auto &row : h.sets[0].rows) {
    const std::string t = text(row[0]);
    EXPECT_LE(t.size(), 255u);
    // No line end is found in the leading pieces of a split line; in other rows it has to be the
    // last character.
    auto nl = t.find('\n');
    EXPECT_TRUE(nl == std::string::npos || nl == t.size() - 1) << t;
  }
  EXPECT_EQ(text(h.sets[0].rows[0][0]), "/* leading comment */\r\n");

  // a view and a trigger as long
  rows(*s, "CREATE TABLE LongBase (id int NULL)");
  // The view gets its length from a comment and the trigger from branches that are never taken, so
  // both stay simple to execute despite their size.
  std::string view = "CREATE VIEW LongView\nAS\n/*", trigger = "CREATE TRIGGER LongTrg ON LongBase FOR INSERT\nAS\n";
  for (int i = 0; i < 90; ++i) {
    view += "  comment line " + std::to_string(i) + " with text \xE2\x82\xAC and\ttabs   \n";
    trigger += "IF 1 = 0 PRINT 'branch " + std::to_string(i) + " of a long trigger body'\n";
  }
  view += "*/\nSELECT id FROM LongBase\n";
  for (const auto &[name, sql] : {std::pair<std::string, std::string>{"LongView", view}, {"LongTrg", trigger}}) {
    // The view passes this only narrowly: its 90 comment lines take 3950 bytes and the start and
    // end add 53, which makes 4003. Shortening a line or the loop would fail here.
    ASSERT_GT(sql.size(), 4000u);
    auto made = run(*s, sql);
    ASSERT_TRUE(made.errors().empty()) << made.errorText();
    std::string stored;
    for (auto &row : rows(*s, "SELECT text FROM syscomments WHERE id = OBJECT_ID('" + name + "') ORDER BY colid")) stored += row[0];
    EXPECT_EQ(stored, sql) << name;
    auto help = run(*s, "sp_helptext " + name);
    ASSERT_EQ(help.sets.size(), 1u);
    EXPECT_EQ(joinRows(help.sets[0]), sql) << name;
  }
  // This fires LongTrg, whose branches are all false, and the count that follows shows that the
  // long view can also be queried.
  rows(*s, "INSERT LongBase VALUES (1)");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM LongView"), "1");

  // An unknown name gives 15009, while an object that exists but has no stored text, such as a
  // table, gives 15197.
  EXPECT_EQ(run(*s, "EXEC sp_helptext 'NoSuchThing'").errors(), std::vector<int>{15009});
  rows(*s, "CREATE TABLE NoTextT (id int NULL)");
  EXPECT_EQ(run(*s, "EXEC sp_helptext NoTextT").errors(), std::vector<int>{15197});
}

TEST_F(Procedures, DependenciesFollowCreateAlterDrop) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE DepA (id int NULL) CREATE TABLE DepB (id int NULL)");
  rows(*s, "CREATE PROC DepLeaf AS SELECT 1");
  // DepB and DepLeaf are used only inside the IF block, so dependencies must be collected from
  // nested statements too.
  rows(*s, "CREATE PROC DepProc AS\nSELECT id FROM DepA\nIF 1 = 1 BEGIN UPDATE DepB SET id = 1 EXEC DepLeaf END");
  // In sysdepends id is the object that depends and depid the one it uses, hence the two joins to
  // sysobjects. The query runs anew on each call and so shows the state after the latest ALTER.
  auto deps = [&] {
    return rows(*s, "SELECT o.name FROM sysdepends d JOIN sysobjects o ON o.id = d.depid JOIN sysobjects p ON p.id = d.id "
                    "WHERE p.name = 'DepProc' ORDER BY o.name");
  };
  EXPECT_EQ(deps(), (std::vector<std::vector<std::string>>{{"DepA"}, {"DepB"}, {"DepLeaf"}}));
  auto d = run(*s, "EXEC sp_depends 'DepProc'");
  ASSERT_TRUE(d.errors().empty()) << d.errorText();
  ASSERT_EQ(d.sets.size(), 1u);
  EXPECT_EQ(d.sets[0].rows.size(), 3u);
  EXPECT_EQ(text(d.sets[0].rows[0][0]), "dbo.DepA");
  EXPECT_EQ(text(d.sets[0].rows[0][1]), "user table");
  // For a table the listing turns round and shows the objects that use it.
  auto back = run(*s, "EXEC sp_depends DepA");
  ASSERT_EQ(back.sets.size(), 1u);
  EXPECT_EQ(text(back.sets[0].rows[0][0]), "dbo.DepProc");
  EXPECT_EQ(text(back.sets[0].rows[0][1]), "stored procedure");

  rows(*s, "ALTER PROC DepProc AS SELECT id FROM DepB");
  // ALTER replaces the recorded rows: DepA and DepLeaf must disappear, not just DepB remain.
  EXPECT_EQ(deps(), (std::vector<std::vector<std::string>>{{"DepB"}}));
  rows(*s, "DROP PROC DepProc");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysdepends WHERE depid = OBJECT_ID('DepB')"), "0");
}

TEST_F(Procedures, ViewsAreQueriedAndKeptInTheCatalog) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE VwBase (id int NOT NULL, name varchar(20) NULL, price money NULL) "
           "INSERT VwBase VALUES (1, 'pen', 2) INSERT VwBase VALUES (2, 'ink', 5) INSERT VwBase VALUES (3, 'pad', 9)");
  // With the limit of 6 the view shows 'pen' at 2 and 'ink' at 5 but not 'pad' at 9. The leading
  // comment belongs to the text that sp_helptext must return later.
  auto c = run(*s, "-- cheap things\nCREATE VIEW CheapV (ItemId, ItemName)\nAS\nSELECT id, name FROM VwBase WHERE price < 6\nWITH CHECK OPTION");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // A view over a view: it has to follow CheapV when that is altered further down.
  rows(*s, "CREATE VIEW CheapCount AS SELECT count(*) AS n FROM CheapV");

  EXPECT_EQ(rows(*s, "SELECT ItemName FROM CheapV WHERE ItemId > 1"), (std::vector<std::vector<std::string>>{{"ink"}}));
  EXPECT_EQ(scalar(*s, "SELECT n FROM dbo.CheapCount"), "2");
  EXPECT_EQ(rows(*s, "SELECT v.ItemName, b.price FROM CheapV v JOIN VwBase b ON b.id = v.ItemId ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"ink", "5.0000"}, {"pen", "2.0000"}}));
  auto cols = run(*s, "SELECT * FROM CheapV ORDER BY ItemId");
  ASSERT_EQ(cols.sets.size(), 1u);
  // The names come from the view's column list and not from the base columns id and name.
  EXPECT_EQ(cols.sets[0].columns[0].name, "ItemId");
  EXPECT_EQ(cols.sets[0].columns[1].name, "ItemName");
  EXPECT_EQ(cols.sets[0].columns[1].type, SqlType::VarChar);

  // catalog: type V, the column rows and the text as sent
  EXPECT_EQ(scalar(*s, "SELECT rtrim(xtype) FROM sysobjects WHERE name = 'CheapV'"), "V");
  EXPECT_EQ(rows(*s, "SELECT name FROM syscolumns WHERE id = OBJECT_ID('CheapV') ORDER BY colid"),
            (std::vector<std::vector<std::string>>{{"ItemId"}, {"ItemName"}}));
  auto h = run(*s, "sp_helptext CheapV");
  ASSERT_EQ(h.sets.size(), 1u);
  EXPECT_EQ(joinRows(h.sets[0]),
            "-- cheap things\nCREATE VIEW CheapV (ItemId, ItemName)\nAS\nSELECT id, name FROM VwBase WHERE price < 6\nWITH CHECK OPTION");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysdepends WHERE id = OBJECT_ID('CheapCount') AND depid = OBJECT_ID('CheapV')"), "1");

  // A column list shorter than the SELECT gives 8158 and a longer one 8159; an expression without
  // a name gives 4511. A missing base table is already refused when the view is created.
  const std::pair<const char *, int> errors[] = {
      {"CREATE VIEW BadV (a) AS SELECT id, name FROM VwBase", 8158},
      {"CREATE VIEW BadV (a, b, c) AS SELECT id, name FROM VwBase", 8159},
      {"CREATE VIEW BadV AS SELECT id + 1 FROM VwBase", 4511},
      {"CREATE VIEW BadV AS SELECT id FROM NoSuchBase", 208},
      {"CREATE VIEW CheapV AS SELECT 1 AS x", 2714},
      {"SELECT 1 CREATE VIEW BadV AS SELECT 1 AS x", 111},
      {"DROP VIEW NoSuchView", 3701},
  };
  for (const auto &[sql, num] : errors) {
    auto r = run(*s, sql);
    ASSERT_FALSE(r.errors().empty()) << sql;
    // Only the last error has to match, so a statement may report others before it.
    EXPECT_EQ(r.errors().back(), num) << sql << "\n" << r.errorText();
  }

  // changes through a view over one table reach that table, limited to the rows it shows
  // a new row with no price would not show through the view: WITH CHECK OPTION refuses it
  EXPECT_EQ(run(*s, "INSERT CheapV (ItemId, ItemName) VALUES (4, 'cap')").errors(), std::vector<int>{550});
  // Added through the base table with price 1, so the row is visible through the view for the
  // UPDATE that follows.
  rows(*s, "INSERT VwBase (id, name, price) VALUES (4, 'cap', 1)");
  // Rows 2 and 4 get the '!', but 'pad' does not: its id qualifies, yet its price of 9 keeps it
  // out of the view.
  rows(*s, "UPDATE CheapV SET ItemName = ItemName + '!' WHERE ItemId >= 2");
  rows(*s, "DELETE CheapV WHERE ItemName = 'pen'");
  EXPECT_EQ(rows(*s, "SELECT id, name FROM VwBase ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"2", "ink!"}, {"3", "pad"}, {"4", "cap!"}}));
  const std::pair<const char *, int> viewErrors[] = {
      {"UPDATE CheapCount SET n = 1", 4403},
      {"INSERT CheapV (ItemId, NoSuch) VALUES (1, 'x')", 207},
  };
  for (const auto &[sql, num] : viewErrors) EXPECT_EQ(run(*s, sql).errors(), std::vector<int>{num}) << sql;
  rows(*s, "CREATE VIEW CalcV AS SELECT id, price * 2 AS dbl FROM VwBase");
  // The view itself can be updated, but dbl is computed from price and has no column to write to.
  EXPECT_EQ(run(*s, "UPDATE CalcV SET dbl = 1").errors(), std::vector<int>{4406});
  rows(*s, "DROP VIEW CalcV");

  rows(*s, "ALTER VIEW CheapV AS SELECT id AS ItemId, name AS ItemName FROM VwBase");
  // The altered CheapV has no price limit, so CheapCount now counts all three remaining rows
  // without being changed itself.
  EXPECT_EQ(scalar(*s, "SELECT n FROM CheapCount"), "3");
  rows(*s, "UPDATE CheapV SET ItemName = 'all'");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM VwBase WHERE name = 'all'"), "3");
  rows(*s, "DROP VIEW CheapCount DROP VIEW CheapV");
  EXPECT_EQ(run(*s, "SELECT * FROM CheapV").errors(), std::vector<int>{208});
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects)"), "0");
}

TEST_F(Procedures, TriggersSeeInsertedAndDeletedAndCanUndoTheStatement) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE TrgItem (id int NOT NULL PRIMARY KEY, qty int NOT NULL, note varchar(20) NULL) "
           "CREATE TABLE TrgLog (what varchar(10) NOT NULL, id int NULL, qty int NULL, n int NULL, upd int NULL)");
  // @@ROWCOUNT, read in the trigger's first statement, still holds the row count of the statement
  // that fired it; a statement placed before this INSERT would change it.
  auto c = run(*s, "CREATE TRIGGER TrgItemIns ON TrgItem FOR INSERT AS\n"
                   "INSERT TrgLog SELECT 'ins', id, qty, @@ROWCOUNT, NULL FROM inserted");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // Joining inserted and deleted on the key pairs new with old values, so qty is logged as a
  // difference. When the UPDATE does not set qty, one row with upd 0 is logged instead.
  rows(*s, "CREATE TRIGGER TrgItemUpd ON TrgItem AFTER UPDATE AS\n"
           "IF UPDATE(qty) INSERT TrgLog SELECT 'upd', d.id, i.qty - d.qty, NULL, 1 FROM inserted i JOIN deleted d ON d.id = i.id\n"
           "ELSE INSERT TrgLog VALUES ('upd', NULL, NULL, NULL, 0)");
  rows(*s, "CREATE TRIGGER TrgItemDel ON TrgItem FOR DELETE AS\n"
           "IF EXISTS (SELECT * FROM deleted WHERE qty > 100)\n"
           "BEGIN\n  ROLLBACK TRANSACTION\n  RETURN\nEND\n"
           "INSERT TrgLog SELECT 'del', id, qty, NULL, NULL FROM deleted");

  // Row 2 gets qty 500 so that deleting it later trips the limit of 100 in the delete trigger.
  rows(*s, "INSERT TrgItem VALUES (1, 5, 'a') INSERT TrgItem SELECT 2, 500, 'b' UNION ALL SELECT 3, 7, 'c'");
  rows(*s, "UPDATE TrgItem SET qty = qty + 1 WHERE id IN (1, 3) UPDATE TrgItem SET note = 'x' WHERE id = 1");
  rows(*s, "DELETE TrgItem WHERE id = 3");
  // Triggers fire once per statement: the two rows inserted together both carry n = 2. Row 3 was
  // raised from 7 to 8 before it was deleted, and the NULL id sorts first among the 'upd' rows.
  EXPECT_EQ(rows(*s, "SELECT what, id, qty, n, upd FROM TrgLog ORDER BY what, id"),
            (std::vector<std::vector<std::string>>{{"del", "3", "8", "NULL", "NULL"},
                                                   {"ins", "1", "5", "1", "NULL"},
                                                   {"ins", "2", "500", "2", "NULL"},
                                                   {"ins", "3", "7", "2", "NULL"},
                                                   {"upd", "NULL", "NULL", "NULL", "0"},
                                                   {"upd", "1", "1", "NULL", "1"},
                                                   {"upd", "3", "1", "NULL", "1"}}));

  // ROLLBACK in the trigger undoes the statement and ends the batch with 3609
  auto r = run(*s, "DELETE TrgItem WHERE id = 2 SELECT 'not reached'");
  EXPECT_EQ(r.errors(), std::vector<int>{3609});
  EXPECT_TRUE(r.sets.empty());
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM TrgItem WHERE id = 2"), "1");
  EXPECT_EQ(scalar(*s, "SELECT @@TRANCOUNT"), "0");
  // inside an explicit transaction everything before is undone too
  r = run(*s, "BEGIN TRAN INSERT TrgItem VALUES (9, 1, 'z') DELETE TrgItem WHERE id = 2");
  EXPECT_EQ(r.errors(), std::vector<int>{3609});
  // Row 9 was inserted before the failing DELETE in the same transaction, so the trigger's
  // ROLLBACK removes it as well.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM TrgItem WHERE id = 9"), "0");
  EXPECT_EQ(scalar(*s, "SELECT @@TRANCOUNT"), "0");

  // an error in a trigger names the trigger; TRUNCATE fires nothing
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('TrgItemDel'), 'ExecIsDeleteTrigger')"), "1");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('TrgItemDel'), 'ExecIsInsertTrigger')"), "0");
  rows(*s, "DROP TRIGGER TrgItemDel");
  rows(*s, "DELETE TrgLog TRUNCATE TABLE TrgItem");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM TrgLog"), "0");
  EXPECT_EQ(run(*s, "DROP TRIGGER TrgItemDel").errors(), std::vector<int>{3701});
  EXPECT_EQ(run(*s, "CREATE TRIGGER BadTrg ON NoSuchTable FOR INSERT AS SELECT 1").errors(), std::vector<int>{208});

  // nested: a trigger's insert fires the other table's trigger
  rows(*s, "CREATE TRIGGER TrgLogIns ON TrgLog FOR INSERT AS UPDATE TrgLog SET upd = @@NESTLEVEL WHERE upd IS NULL");
  rows(*s, "INSERT TrgItem VALUES (20, 1, NULL)");
  // TrgItemIns runs at level 1 and logs the row with upd NULL; its insert fires TrgLogIns at level
  // 2, which writes that level into upd.
  EXPECT_EQ(scalar(*s, "SELECT upd FROM TrgLog WHERE id = 20"), "2");
  // The table takes its remaining triggers with it; the LIKE pattern matches their names as well
  // as the table's.
  rows(*s, "DROP TABLE TrgItem");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name LIKE 'TrgItem%'"), "0");
}

TEST_F(Procedures, RulesDefaultsAndUserTypes) {
  auto s = connect("Emporium");
  auto c = run(*s, "EXEC sp_addtype 'PriceT', 'decimal(9,2)', 'NOT NULL' EXEC sp_addtype CodeT, 'varchar(6)', 'NULL'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // The xtype values 106 and 167 are those of decimal and varchar. The length is in bytes, 5 for a
  // decimal of precision 9, and allownulls follows the third argument of sp_addtype.
  EXPECT_EQ(rows(*s, "SELECT name, xtype, length, allownulls FROM systypes WHERE name IN ('PriceT', 'CodeT') ORDER BY usertype"),
            (std::vector<std::vector<std::string>>{{"PriceT", "106", "5", "0"}, {"CodeT", "167", "6", "1"}}));
  rows(*s, "CREATE RULE PositiveR AS @value > 0");
  rows(*s, "CREATE RULE CodeR AS @c LIKE '[A-Z]%'");
  rows(*s, "CREATE DEFAULT ZeroD AS 1.5");
  rows(*s, "CREATE DEFAULT CodeD AS 'AAA' + 'B'");
  // These are bound to the type before RuleT exists, so its price column takes both from PriceT
  // when it is created.
  rows(*s, "EXEC sp_bindrule PositiveR, 'PriceT' EXEC sp_bindefault ZeroD, PriceT");
  // Neither price nor code states its nullability here, so it comes from the user types.
  rows(*s, "CREATE TABLE RuleT (id int NOT NULL, price PriceT, code CodeT, qty int NULL)");
  c = run(*s, "EXEC sp_bindrule 'CodeR', 'RuleT.code' EXEC sp_bindefault CodeD, 'RuleT.code' EXEC sp_bindrule PositiveR, 'dbo.RuleT.qty'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();

  // bound defaults fill in, user-type nullability holds
  rows(*s, "INSERT RuleT (id) VALUES (1)");
  // The unnamed columns are filled from their defaults: 1.5 appears as 1.50 at scale 2, and 'AAA'
  // + 'B' is evaluated to 'AAAB'.
  EXPECT_EQ(rows(*s, "SELECT price, code FROM RuleT"), (std::vector<std::vector<std::string>>{{"1.50", "AAAB"}}));
  EXPECT_EQ(scalar(*s, "SELECT COLUMNPROPERTY(OBJECT_ID('RuleT'), 'price', 'AllowsNull')"), "0");

  // rules hold on INSERT and UPDATE, and undo the whole statement
  const std::pair<const char *, const char *> bad[] = {
      {"INSERT RuleT (id, price) VALUES (2, -1)", "price"},
      {"INSERT RuleT (id, code) SELECT 3, 'AB' UNION ALL SELECT 4, '9x'", "code"},
      {"UPDATE RuleT SET qty = 0", "qty"},
  };
  for (const auto &[sql, col] : bad) {
    auto r = run(*s, sql);
    ASSERT_EQ(r.errors(), std::vector<int>{513}) << sql;
    EXPECT_NE(r.errorText().find("table 'RuleT', column '" + std::string(col) + "'"), std::string::npos) << r.errorText();
  }
  // Still the first row only: 'AB' satisfied the rule but was undone together with '9x' from the
  // same statement.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM RuleT"), "1");
  // A NULL qty passes, since NULL > 0 is unknown and not false.
  rows(*s, "INSERT RuleT (id, price, code, qty) VALUES (5, 3, 'Q1', NULL) UPDATE RuleT SET qty = 4 WHERE id = 5");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM RuleT"), "2");

  // unbinding stops enforcement; futureonly keeps existing columns bound
  rows(*s, "EXEC sp_unbindrule 'RuleT.code'");
  // The code '1' would break CodeR, so this insert works only once the column is unbound.
  rows(*s, "INSERT RuleT (id, code) VALUES (6, '1')");
  rows(*s, "EXEC sp_unbindrule PriceT, futureonly");
  // With futureonly, RuleT.price keeps the rule it already had, while RuleT2, created afterwards
  // from the same type, accepts -2.
  EXPECT_EQ(run(*s, "INSERT RuleT (id, price) VALUES (7, -2)").errors(), std::vector<int>{513});
  rows(*s, "CREATE TABLE RuleT2 (p PriceT)");
  rows(*s, "INSERT RuleT2 VALUES (-2)");

  // The last bound states matter here: PriceT cannot be dropped while tables use it, nor PositiveR
  // while columns are bound to it.
  const std::pair<const char *, int> errors[] = {
      {"EXEC sp_addtype PriceT, 'int'", 15029},
      {"EXEC sp_addtype OddT, 'nosuchtype'", 15036},
      {"EXEC sp_bindrule NoSuchRule, 'RuleT.qty'", 15017},
      {"EXEC sp_bindefault ZeroD, 'RuleT.nosuchcol'", 15148},
      {"EXEC sp_droptype PriceT", 15180},
      {"DROP RULE PositiveR", 3716},
      {"DROP DEFAULT NoSuchDefault", 3701},
  };
  for (const auto &[sql, num] : errors) {
    auto r = run(*s, sql);
    ASSERT_FALSE(r.errors().empty()) << sql;
    EXPECT_EQ(r.errors().back(), num) << sql << "\n" << r.errorText();
  }
  // The order is needed: the tables go first so that no column uses PriceT, then its default is
  // unbound, and then the type can be dropped.
  rows(*s, "DROP TABLE RuleT DROP TABLE RuleT2 EXEC sp_unbindefault PriceT EXEC sp_droptype PriceT");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM systypes WHERE name = 'PriceT'"), "0");
  rows(*s, "DROP RULE CodeR DROP DEFAULT CodeD");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name IN ('CodeR', 'CodeD')"), "0");
}

// A column named through a bracketed table name with "]]" in it.
TEST_F(Procedures, BindingReachesAColumnOfAnOddlyNamedTable) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE [Odd]]Tab] (c int NULL)");
  rows(*s, "CREATE RULE OddR AS @v > 0");
  rows(*s, "CREATE DEFAULT OddD AS 7");
  // Inside brackets "]]" stands for one "]", so the table is named Odd]Tab. The column is given
  // plain, in brackets and behind an owner, and the dot must be found outside the brackets each
  // time.
  const char *binds[] = {"EXEC sp_bindefault OddD, '[Odd]]Tab].c'", "EXEC sp_bindrule OddR, '[Odd]]Tab].[c]'",
                         "EXEC sp_bindefault OddD, 'dbo.[Odd]]Tab].c'"};
  for (const char *sql : binds) {
    auto r = run(*s, sql);
    EXPECT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
  }
  // The default of 7 also meets OddR, so the row goes in with both bound.
  rows(*s, "INSERT [Odd]]Tab] DEFAULT VALUES");
  EXPECT_EQ(scalar(*s, "SELECT c FROM [Odd]]Tab]"), "7");
  EXPECT_EQ(run(*s, "INSERT [Odd]]Tab] VALUES (-1)").errors(), std::vector<int>{513});
  rows(*s, "DROP TABLE [Odd]]Tab] DROP RULE OddR DROP DEFAULT OddD");
}

TEST_F(Procedures, DemonstrationDatabaseHasProgrammableObjects) {
  auto s = connect("Emporium");
  // The xtype is trimmed because one-letter types are padded with a blank.
  EXPECT_EQ(rows(*s, "SELECT name, rtrim(xtype) FROM sysobjects WHERE name IN ('CustomerOrderCount', 'NoPhoneDefault', "
                     "'Orders_FreightLimit', 'OrderTotals', 'QuantityLimitRule', 'ProductList', 'ProductsInCategory') ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"CustomerOrderCount", "P"},
                                                   {"NoPhoneDefault", "D"},
                                                   {"Orders_FreightLimit", "TR"},
                                                   {"OrderTotals", "V"},
                                                   {"ProductList", "V"},
                                                   {"ProductsInCategory", "P"},
                                                   {"QuantityLimitRule", "R"}}));
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM systypes WHERE name = 'PhoneNumber'"), "1");
  // the procedure with OUTPUT parameters and a return status
  auto r = rows(*s, "DECLARE @n int, @last datetime, @rc int, @c char(6) SELECT TOP 1 @c = CustomerID FROM Orders "
                    "EXEC @rc = CustomerOrderCount @c, @n OUTPUT, @last OUTPUT "
                    "SELECT @rc, CASE WHEN @n = (SELECT count(*) FROM Orders WHERE CustomerID = @c) THEN 'ok' ELSE 'bad' END, "
                    "CASE WHEN @last IS NULL THEN 'null' ELSE 'set' END");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (std::vector<std::string>{"0", "ok", "set"}));
  // An unknown customer returns status 1. The third parameter is left out, so the procedure must
  // have a default for it.
  EXPECT_EQ(scalar(*s, "DECLARE @n int, @rc int EXEC @rc = CustomerOrderCount 'NOSUCH', @n OUTPUT SELECT @rc"), "1");
  // Ties the view to its source: as many orders with a positive total as there are distinct orders
  // with lines.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM OrderTotals WHERE Total > 0"), scalar(*s, "SELECT count(DISTINCT OrderID) FROM OrderLines"));
  EXPECT_NE(scalar(*s, "SELECT count(*) FROM ProductList"), "0");
  // the trigger and the rule guard the data
  EXPECT_EQ(run(*s, "UPDATE Orders SET Freight = 9000 WHERE OrderID = 10000").errors(), std::vector<int>{3609});
  // The rule refuses the value with 513, whereas the limit on Freight above is enforced by a
  // trigger and so shows up as 3609.
  EXPECT_EQ(run(*s, "UPDATE OrderLines SET Quantity = 5000 WHERE OrderID = 10000").errors(), std::vector<int>{513});
  auto h = run(*s, "EXEC sp_helptext 'CustomerOrderCount'");
  ASSERT_EQ(h.sets.size(), 1u);
  EXPECT_EQ(text(h.sets[0].rows[0][0]), "CREATE PROCEDURE dbo.CustomerOrderCount\r\n");
}

TEST_F(Procedures, RaiserrorFormatsAndSetsError) {
  auto s = connect("Emporium");
  // RETURN must follow RAISERROR directly, because @@ERROR is reset by the next statement.
  rows(*s, "CREATE PROC RaiseProc @n int AS\nRAISERROR ('Item %d of %s: %5.2s|%-4d|%04d', 16, 3, @n, 'list', 'abcdef', 7, -5)\nRETURN @@ERROR");
  auto c = run(*s, "DECLARE @rc int EXEC @rc = RaiseProc 12 SELECT @rc, @@ERROR");
  ASSERT_EQ(c.errors(), std::vector<int>{50000});
  const Message *m = nullptr;
  for (auto &x : c.messages)
    if (x.number == 50000) m = &x;
  ASSERT_NE(m, nullptr);
  // %5.2s cuts 'abcdef' to 'ab' and pads it on the left to five characters, %-4d pads 7 on the
  // right to four, and %04d fills -5 with zeros up to four characters, sign included.
  EXPECT_EQ(m->text, "Item 12 of list:    ab|7   |-005");
  EXPECT_EQ(m->severity, 16);
  EXPECT_EQ(m->state, 3);
  EXPECT_EQ(m->procedure, "RaiseProc");
  EXPECT_EQ(m->line, 2);
  ASSERT_FALSE(c.sets.empty());
  EXPECT_EQ(text(c.sets.back().rows[0][0]), "50000");

  // informational severities leave @@ERROR alone unless SETERROR
  EXPECT_EQ(scalar(*s, "RAISERROR ('just saying', 10, 1) SELECT @@ERROR"), "0");
  EXPECT_EQ(scalar(*s, "RAISERROR ('just saying', 10, 1) WITH SETERROR SELECT @@ERROR"), "50000");
  // numbers must be user message numbers found in sysmessages
  EXPECT_EQ(run(*s, "RAISERROR (8134, 16, 1)").errors(), std::vector<int>{2732});
  // This number lies in the user range but has no entry in sysmessages, which is a different error
  // from using a system number such as 8134.
  EXPECT_EQ(run(*s, "RAISERROR (70001, 16, 1)").errors(), std::vector<int>{2758});
  // Severities above 18 need WITH LOG, which is missing here.
  EXPECT_EQ(run(*s, "RAISERROR ('x', 20, 1)").errors(), std::vector<int>{2754});
  // WAITFOR takes a time text
  EXPECT_EQ(scalar(*s, "WAITFOR DELAY '00:00:00.010' SELECT 'waited'"), "waited");
  EXPECT_EQ(run(*s, "WAITFOR DELAY 'soon'").errors(), std::vector<int>{148});
}

// A default whose value does not convert to the column's or the type's data
// type is refused when it is bound, and nothing is bound.
TEST_F(Procedures, DefaultThatDoesNotConvertIsNotBound) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE ConvT (n int NULL, d datetime NULL, v varchar(10) NULL)");
  rows(*s, "CREATE DEFAULT WordD AS 'abc'");
  rows(*s, "EXEC sp_addtype NumT, 'int', 'NULL'");
  // Covers an int column, a datetime column named with its owner, and a user type based on int;
  // 'abc' converts to none of them.
  for (const char *sql : {"EXEC sp_bindefault WordD, 'ConvT.n'", "EXEC sp_bindefault WordD, 'dbo.ConvT.d'",
                          "EXEC sp_bindefault WordD, 'NumT'"}) {
    auto r = run(*s, sql);
    EXPECT_FALSE(r.errors().empty()) << sql;
  }
  // Checks the catalog as well as the errors, so a binding written before the refusal would be
  // noticed; in tdefault, 0 means no default is bound.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM syscolumns WHERE cdefault = OBJECT_ID('WordD')"), "0");
  EXPECT_EQ(scalar(*s, "SELECT tdefault FROM systypes WHERE name = 'NumT'"), "0");
  // Where it converts it binds.
  auto ok = run(*s, "EXEC sp_bindefault WordD, 'ConvT.v'");
  EXPECT_TRUE(ok.errors().empty()) << ok.errorText();
  // Leaving v out makes the insert use the bound default, which proves that the binding takes
  // effect.
  rows(*s, "INSERT ConvT (n) VALUES (1)");
  EXPECT_EQ(scalar(*s, "SELECT v FROM ConvT"), "abc");
  rows(*s, "DROP TABLE ConvT DROP DEFAULT WordD EXEC sp_droptype NumT");
}
