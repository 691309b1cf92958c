// A batch run in another database goes out as one batch and leaves the
// connection where it was; leases keep two threads off one connection.

#include "GuiWait.h"
#include "ServerFixture.h"

#include <QStringList>

#include <future>
#include <thread>

namespace {

struct ContextTag {};
using Context = e2e::ServerSuite<ContextTag>;

QString dbName(SQLDMO::ServerCore &core) {
  return core.scalar("SELECT DB_NAME()"_sql).toString();
}

int spidOf(SQLDMO::ServerCore &core) {
  return core.scalar("SELECT @@SPID"_sql).toInt();
}

// Waits until the session runs a WAITFOR, as the server's process list shows
// it to another connection; false when it does not within a while.
bool waiting(SQLDMO::ServerCore &core, int spid) {
  const tds::Sql sql = "SELECT COUNT(*) FROM master.dbo.sysprocesses WHERE RTRIM(cmd) = 'WAITFOR' AND spid = "_sql + tds::Sql::number(spid);
  return gui::waitFor([&] { return core.scalar(sql).toInt() == 1; });
}

TEST_F(Context, ABatchInAnotherDatabaseIsOneBatchAndComesBack) {
  auto s = server().connect();
  SQLDMO::ServerCore &core = *s->core();
  const QString demo = demoDatabase(*s);
  ASSERT_FALSE(demo.isEmpty());
  ASSERT_EQ(dbName(core), QStringLiteral("master"));

  QString messages;
  const tds::BatchResult r = core.runIn(demo, "PRINT 'hello' SELECT DB_NAME() AS d"_sql, &messages);
  ASSERT_EQ(r.sets.size(), 1);
  EXPECT_EQ(r.sets.first().rows.first().first().toString(), demo);
  // The context changes are not the caller's messages.
  EXPECT_EQ(messages, QStringLiteral("hello"));
  EXPECT_EQ(s->core()->conn.currentDatabase(), QStringLiteral("master"));
  EXPECT_EQ(dbName(core), QStringLiteral("master"));

  // The server saw one batch: the caller's statements between the two USEs.
  auto watcher = server().connect();
  const int spid = spidOf(core);
  core.runIn(demo, "SELECT 'probe' AS p"_sql);
  const QString last = watcher->ProcessInputBuffer(spid);
  EXPECT_TRUE(last.contains(QStringLiteral("SELECT 'probe'"))) << last.toStdString();
  EXPECT_TRUE(last.startsWith(("USE "_sql + tds::quoteName(demo)).text())) << last.toStdString();
  EXPECT_TRUE(last.trimmed().endsWith(QStringLiteral("USE [master]"))) << last.toStdString();
}

TEST_F(Context, EveryWayOutLeavesTheConnectionWhereItWas) {
  auto s = server().connect();
  SQLDMO::ServerCore &core = *s->core();
  const QString demo = demoDatabase(*s);
  const struct {
    const char *what;
    QString db;
    tds::Sql sql;
    qint32 error; // 0: no error
  } cases[] = {
      {"missing database: nothing runs", QStringLiteral("no such db"),
       "CREATE TABLE context_probe (a int)"_sql, 911},
      {"an error in the batch", demo, "SELECT * FROM no_such_table"_sql, 208},
      {"a RETURN skips the way back", demo, "SELECT 1 RETURN"_sql, 0},
      {"the batch's own USE", demo, "USE tempdb SELECT 1"_sql, 0},
      {"an open comment swallows the way back", demo, "SELECT 1 /* unterminated"_sql, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    qint32 number = 0;
    try {
      core.runIn(c.db, c.sql);
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
    }
    if (c.error)
      EXPECT_EQ(number, c.error);
    EXPECT_EQ(dbName(core), QStringLiteral("master"));
  }
  EXPECT_TRUE(core.rows(QStringLiteral("databases")).size() > 0);
  EXPECT_TRUE(core.run("SELECT name FROM master.dbo.sysobjects WHERE name = 'context_probe'"_sql)
                  .sets.first()
                  .rows.isEmpty());
}

TEST_F(Context, AModuleDefinitionKeepsItsBatchToItself) {
  auto s = server().connect();
  SQLDMO::ServerCore &core = *s->core();
  const QString demo = demoDatabase(*s);
  core.runIn(demo, "-- a comment first\nCREATE PROCEDURE context_proc AS SELECT 1 AS one"_sql);
  const tds::BatchResult text = core.runIn(
      demo, "SELECT c.text FROM syscomments c JOIN sysobjects o ON o.id = c.id WHERE o.name = 'context_proc'"_sql);
  ASSERT_FALSE(text.sets.first().rows.isEmpty());
  const QString body = text.sets.first().rows.first().first().toString();
  EXPECT_FALSE(body.contains(QStringLiteral("USE"), Qt::CaseInsensitive)) << body.toStdString();
  EXPECT_EQ(dbName(core), QStringLiteral("master"));
  core.runIn(demo, "DROP PROCEDURE context_proc"_sql);
}

TEST_F(Context, LeasesKeepThreadsOffEachOthersConnection) {
  auto s = server().connect();
  SQLDMO::CorePtr core = s->core();
  const int sharedSpid = spidOf(*core);

  // The first worker gets the shared connection; a second one its own,
  // opened with the same login in the same database.
  core->run("USE tempdb"_sql);
  std::promise<void> firstHolds, secondDone;
  std::promise<int> firstSpid, secondSpid;
  std::promise<QString> secondDb;
  std::thread first([&] {
    SQLDMO::ConnectionLease lease = core->lease();
    EXPECT_TRUE(lease.isShared());
    firstSpid.set_value(spidOf(*core));
    firstHolds.set_value();
    secondDone.get_future().wait();
    // Stopped from outside by the test below.
    try {
      core->run("WAITFOR DELAY '00:01:00'"_sql);
      ADD_FAILURE() << "the wait was not cancelled";
    } catch (const SQLDMO::Error &e) {
      EXPECT_EQ(e.Number(), SQLDMO::kErrCancelled);
    }
  });
  firstHolds.get_future().wait();
  std::thread second([&] {
    SQLDMO::ConnectionLease lease = core->lease();
    EXPECT_FALSE(lease.isShared());
    secondSpid.set_value(spidOf(*core));
    secondDb.set_value(dbName(*core));
    secondDone.set_value();
  });
  second.join();
  EXPECT_EQ(firstSpid.get_future().get(), sharedSpid);
  const int other = secondSpid.get_future().get();
  EXPECT_NE(other, sharedSpid);
  EXPECT_EQ(secondDb.get_future().get(), QStringLiteral("tempdb"));

  // While the first worker waits on the shared connection, this thread's
  // batches go elsewhere and do not wait for it.
  ASSERT_TRUE(waiting(*core, sharedSpid));
  const int mine = spidOf(*core);
  EXPECT_NE(mine, sharedSpid);
  EXPECT_EQ(dbName(*core), QStringLiteral("tempdb"));
  core->conn.cancel();
  first.join();
  // Given back: the shared connection again, usable at once.
  EXPECT_EQ(spidOf(*core), sharedSpid);
}

TEST_F(Context, AnOpenTransactionKeepsTheSharedConnectionHome) {
  auto s = server().connect();
  SQLDMO::CorePtr core = s->core();
  const int sharedSpid = spidOf(*core);
  s->BeginTransaction();
  int leasedSpid = 0;
  std::thread([&] {
    SQLDMO::ConnectionLease lease = core->lease();
    leasedSpid = spidOf(*core);
  }).join();
  EXPECT_NE(leasedSpid, sharedSpid);
  EXPECT_EQ(core->scalar("SELECT @@TRANCOUNT"_sql).toInt(), 1);
  s->RollbackTransaction();
  std::thread([&] {
    SQLDMO::ConnectionLease lease = core->lease();
    leasedSpid = spidOf(*core);
  }).join();
  EXPECT_EQ(leasedSpid, sharedSpid);
}

TEST_F(Context, DisconnectingStopsTheWorkerThatHoldsTheConnection) {
  auto s = server().connect();
  SQLDMO::CorePtr core = s->core();
  const int sharedSpid = spidOf(*core);
  std::promise<void> holds;
  std::promise<qint32> ended;
  std::thread worker([&] {
    SQLDMO::ConnectionLease lease = core->lease();
    holds.set_value();
    qint32 number = 0;
    try {
      core->run("WAITFOR DELAY '00:01:00'"_sql);
      core->run("SELECT 1"_sql);
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
    }
    ended.set_value(number);
  });
  holds.get_future().wait();
  ASSERT_TRUE(waiting(*core, sharedSpid));
  s->DisConnect();
  const qint32 number = ended.get_future().get();
  EXPECT_TRUE(number == SQLDMO::kErrCancelled || number == SQLDMO::kErrNotConnected) << number;
  worker.join();
  EXPECT_FALSE(s->IsConnected());
  s->ReConnect();
  EXPECT_EQ(core->scalar("SELECT 5"_sql).toInt(), 5);
}

} // namespace
