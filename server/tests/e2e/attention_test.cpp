// The client's cancel (a TDS attention through db-lib's dbcancel) against
// requests that never end by themselves: loops, INSERT ... SELECT of a huge
// cross join, cursor fetch loops. The request stops, the session waits for
// the next command, an open transaction stays open with the interrupted
// statement undone, and the next batch runs as if nothing happened.
#include "E2eServer.h"

#include <unistd.h>

using namespace e2e;

namespace {

class Attention : public SuiteServer {
protected:
  static void SetUpTestSuite() {
    SuiteServer::SetUpTestSuite();
    if (!startError.empty())
      return;
    Db db(server->port());
    if (!db.run("create table att_ten (i int not null)"))
      startError = "could not make att_ten";
    for (int i = 0; i < 10 && startError.empty(); ++i)
      if (!db.run("insert att_ten values (" + std::to_string(i) + ")"))
        startError = "could not fill att_ten";
  }

  // A ten-way cross join of ten rows: far more rows than any test waits for.
  static std::string endless() {
    std::string from = " from att_ten a0";
    for (int i = 1; i < 10; ++i)
      from += ", att_ten a" + std::to_string(i);
    return "select a0.i" + from;
  }

  // What sysprocesses says spid is doing.
  static std::string command(Db &watch, int spid) {
    auto r = watch.rows("select rtrim(cmd) from master..sysprocesses where spid = " + std::to_string(spid));
    return r.empty() || !r[0][0] ? std::string() : *r[0][0];
  }

  // Sends a batch on `db` and waits until `watch` sees its session run a
  // statement of that command (any but AWAITING COMMAND when empty).
  static bool startAndWait(Db &db, Db &watch, const std::string &sql, const std::string &cmd = {}) {
    if (dbcmd(db.p, sql.c_str()) != SUCCEED || dbsqlsend(db.p) != SUCCEED)
      return false;
    for (int i = 0; i < 3000; ++i) {
      const std::string now = command(watch, dbspid(db.p));
      if (cmd.empty() ? now != "AWAITING COMMAND" && !now.empty() : now == cmd)
        return true;
      usleep(10000);
    }
    return false;
  }
};

TEST_F(Attention, CancelEndsLoopsAndCursorFetchesAndTheSessionGoesOn) {
  Db db(server->port()), watch(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(watch);
  const char *requests[] = {
      "declare @i int set @i = 0 while 1 = 1 select @i = @i + 1",
      "declare @i int set @i = 0 while @i < 10000000 begin insert att_ten values (-1) set @i = @i + 1 end",
      "declare @v int declare att_c scroll cursor for select i from att_ten open att_c "
      "while 1 = 1 fetch first from att_c into @v",
  };
  for (const char *sql : requests) {
    SCOPED_TRACE(sql);
    ASSERT_TRUE(startAndWait(db, watch, sql));
    EXPECT_EQ(dbcancel(db.p), SUCCEED);
    ASSERT_FALSE(DBDEAD(db.p));
    // the answer to the attention came once the request had ended
    EXPECT_EQ(command(watch, dbspid(db.p)), "AWAITING COMMAND");
    EXPECT_EQ(db.scalarInt("select 5"), 5);
    EXPECT_EQ(db.scalarInt("select @@trancount"), 0);
  }
  // the rows the loop inserted before the cancel stay (each was a statement of its own)
  EXPECT_EQ(db.scalarInt("select count(*) from att_ten where i >= 0"), 10);
  EXPECT_TRUE(db.run("delete att_ten where i < 0"));
  db.run("deallocate att_c");
}

TEST_F(Attention, CancelUndoesTheStatementAndLeavesTheTransactionOpen) {
  Db db(server->port()), watch(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(watch);
  // a hundred thousand rows, each of which looks at a thousand others
  ASSERT_TRUE(db.run("create table att_many (i int not null) "
                     "insert att_many select a.i + 10 * b.i + 100 * c.i + 1000 * d.i + 10000 * e.i "
                     "from att_ten a, att_ten b, att_ten c, att_ten d, att_ten e"));
  const std::string others = "select * from att_ten b1, att_ten b2, att_ten b3 where b1.i + b2.i + b3.i = att_many.i % 7 + 1000";
  const std::pair<std::string, const char *> statements[] = {
      {"insert att_ten " + endless(), "INSERT"},
      {"delete att_many where exists (" + others + ") or i >= 0", "DELETE"},
      {"update att_many set i = -1 where exists (" + others + ") or i >= 0", "UPDATE"},
  };
  for (const auto &[statement, cmd] : statements) {
    SCOPED_TRACE(statement);
    ASSERT_TRUE(startAndWait(db, watch, "begin tran update att_ten set i = 100 where i = 0 " + statement, cmd));
    EXPECT_EQ(dbcancel(db.p), SUCCEED);
    ASSERT_FALSE(DBDEAD(db.p));
    EXPECT_EQ(db.scalarInt("select @@trancount"), 1);
    EXPECT_EQ(db.scalarInt("select count(*) from att_ten"), 10);
    EXPECT_EQ(db.scalarInt("select count(*) from att_ten where i = 100"), 1);
    EXPECT_EQ(db.scalarInt("select count(*) from att_many where i >= 0"), 100000);
    ASSERT_TRUE(db.run("rollback"));
    EXPECT_EQ(db.scalarInt("select count(*) from att_ten where i = 0"), 1);
  }

  // outside a transaction the statement is undone the same way
  ASSERT_TRUE(startAndWait(db, watch, "insert att_ten " + endless(), "INSERT"));
  EXPECT_EQ(dbcancel(db.p), SUCCEED);
  EXPECT_EQ(db.scalarInt("select @@trancount"), 0);
  EXPECT_EQ(db.scalarInt("select count(*) from att_ten"), 10);
}

// The cancel right behind the batch, before the server started it or as it
// starts: it never stops the batch after it, and never gets lost.
TEST_F(Attention, CancelRightAfterTheBatchNeverReachesTheNextOne) {
  Db db(server->port());
  ASSERT_TRUE(db);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(dbcmd(db.p, "declare @i int set @i = 0 while 1 = 1 select @i = @i + 1"), SUCCEED);
    ASSERT_EQ(dbsqlsend(db.p), SUCCEED);
    EXPECT_EQ(dbcancel(db.p), SUCCEED);
    ASSERT_FALSE(DBDEAD(db.p));
    Db::takeMessages();
    EXPECT_EQ(db.scalarInt("select 5"), 5);
    EXPECT_TRUE(Db::takeMessages().empty());
  }
}

} // namespace
