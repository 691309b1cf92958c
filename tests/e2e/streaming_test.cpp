// Results handed out as they arrive: rows and messages in the order the
// server sends them, a message of a statement that still runs, a batch that
// a sink stops, a cancel from another thread (the connection usable at once
// after) and the database the server says the connection is in.

#include "ServerFixture.h"
#include "TdsConnection.h"

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <ctime>
#include <future>
#include <thread>

namespace {

struct StreamingTag {};
using Streaming = e2e::ServerSuite<StreamingTag>;

tds::LoginOptions loginTo(const e2e::Server &s) {
  tds::LoginOptions o;
  o.server = s.name();
  o.user = QStringLiteral("sa");
  o.appName = QStringLiteral("septima-e2e");
  o.loginTimeout = 30;
  return o;
}

// Writes what arrives as one line per event: M message, C columns, R row, D done.
class Trace : public tds::ResultSink {
public:
  QStringList events;
  int stopAfterRows = -1;
  int rows = 0;
  qint64 messageAt = -1;
  QElapsedTimer clock;

  bool columns(const QList<tds::Column> &cols) override {
    QStringList names;
    for (const auto &c : cols)
      names << c.name;
    events << QStringLiteral("C ") + names.join(QLatin1Char(','));
    return true;
  }
  bool row(tds::Row &row) override {
    ++rows;
    if (events.size() < 50)
      events << QStringLiteral("R ") + row.first().toString();
    return stopAfterRows < 0 || rows < stopAfterRows;
  }
  bool message(const tds::Message &m) override {
    if (messageAt < 0 && clock.isValid())
      messageAt = clock.elapsed();
    events << QStringLiteral("M ") + m.text;
    return true;
  }
  bool done(const tds::StatementDone &d) override {
    events << (d.rowCount ? QStringLiteral("D %1").arg(*d.rowCount) : QStringLiteral("D"));
    return true;
  }
};

// The connection serves the next batch.
void expectAnswers(tds::Connection &c, int n) {
  const tds::BatchResult next = c.execute("SELECT "_sql + tds::Sql::number(n) + " AS n"_sql);
  ASSERT_EQ(next.sets.size(), 1);
  EXPECT_EQ(next.sets.first().rows.first().first().toInt(), n);
  EXPECT_FALSE(next.cancelled);
}

// A result of a million rows without a table: the system tables crossed.
const tds::Sql kManyRows = "SELECT TOP 1000000 a.id, b.name FROM master.dbo.syscolumns a, master.dbo.syscolumns b, "
                           "master.dbo.syscolumns c"_sql;

TEST_F(Streaming, RowsAndMessagesArriveInServerOrder) {
  tds::Connection c;
  c.open(loginTo(server()));
  Trace t;
  const tds::BatchStatus st =
      c.execute("PRINT 'one' SELECT 1 AS a UNION ALL SELECT 2 PRINT 'two' SELECT 3 AS b "
                               "RAISERROR('three', 0, 1) SELECT 4 AS c WHERE 1 = 0"_sql,
                t);
  EXPECT_FALSE(st.failed);
  EXPECT_FALSE(st.cancelled);
  const QStringList expected{"M one", "C a", "R 1", "R 2", "D 2",     "M two", "C b",
                             "R 3",   "D 1", "M three", "D", "C c", "D 0"};
  EXPECT_EQ(t.events, expected) << t.events.join(QLatin1String(" | ")).toStdString();

  // The collecting call sees the same batch whole.
  const tds::BatchResult r = c.execute("PRINT 'one' SELECT 1 AS a UNION ALL SELECT 2"_sql);
  ASSERT_EQ(r.sets.size(), 1);
  EXPECT_EQ(r.sets.first().rows.size(), 2);
  EXPECT_EQ(r.infoText(), QStringLiteral("one"));
  EXPECT_EQ(r.rowCounts, QList<int>{2});
}

TEST_F(Streaming, AMessageArrivesWhileItsStatementStillRuns) {
  tds::Connection c;
  c.open(loginTo(server()));
  Trace t;
  t.clock.start();
  c.execute("RAISERROR('10 percent', 0, 1) WITH NOWAIT WAITFOR DELAY '00:00:02' SELECT 1 AS done"_sql, t);
  const qint64 ended = t.clock.elapsed();
  ASSERT_GE(t.messageAt, 0);
  // Held back to the end it would come with the rows, two seconds late.
  EXPECT_GE(ended - t.messageAt, 1000) << "message at " << t.messageAt << " ms, batch ended at " << ended << " ms";
  EXPECT_EQ(t.events.first(), QStringLiteral("M 10 percent"));
  EXPECT_EQ(t.events.last(), QStringLiteral("D 1"));
}

TEST_F(Streaming, ASinkStopsTheBatchAndTheConnectionGoesOn) {
  tds::Connection c;
  c.open(loginTo(server()));
  Trace t;
  t.stopAfterRows = 10;
  const tds::BatchStatus st =
      c.execute("SELECT TOP 1000 id FROM master.dbo.syscolumns SELECT 'after' AS x"_sql, t);
  EXPECT_TRUE(st.cancelled);
  EXPECT_EQ(t.rows, 10);
  EXPECT_FALSE(t.events.contains(QStringLiteral("C x")));
  expectAnswers(c, 42);
}

TEST_F(Streaming, CancelFromAnotherThreadStopsAWaitAtOnce) {
  tds::Connection c;
  c.open(loginTo(server()));
  // Cancelled while the server waits (nothing to read), and while rows pour in.
  const tds::Sql batches[] = {"WAITFOR DELAY '00:01:00' SELECT 1 AS never"_sql, kManyRows};
  for (const tds::Sql &batch : batches) {
    SCOPED_TRACE(batch.text().toStdString());
    for (int round = 0; round < 5; ++round) {
      std::atomic<bool> started{false};
      struct Started : Trace {
        std::atomic<bool> *flag;
        bool message(const tds::Message &m) override {
          *flag = true;
          return Trace::message(m);
        }
        bool row(tds::Row &r) override {
          *flag = true;
          return Trace::row(r);
        }
      } sink;
      sink.flag = &started;
      auto running = std::async(std::launch::async, [&] {
        return c.execute("RAISERROR('go', 0, 1) WITH NOWAIT "_sql + batch, sink);
      });
      while (!started)
        std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
      c.cancel();
      ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the cancel did not stop it";
      const tds::BatchStatus st = running.get();
      EXPECT_TRUE(st.cancelled);
      EXPECT_LT(sink.rows, 1000000);
      EXPECT_FALSE(sink.events.contains(QStringLiteral("C never")));
      // Usable at once.
      expectAnswers(c, 7);
    }
  }
}

TEST_F(Streaming, DatesKeepTheirFieldsInAnyTimeZone) {
  // 02:30 on that night does not exist in Rome: a date read as local time
  // would move to 03:30.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Rome");
  tzset();
  tds::Connection c;
  c.open(loginTo(server()));
  const tds::BatchResult r =
      c.execute("SELECT CONVERT(datetime, '2024-03-31 02:30:15.500') AS gap, "
                               "CONVERT(smalldatetime, '2024-10-27 02:30') AS twice"_sql);
  if (oldTz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", oldTz);
  tzset();
  ASSERT_EQ(r.sets.size(), 1);
  const tds::Row &row = r.sets.first().rows.first();
  EXPECT_EQ(row[0].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QStringLiteral("2024-03-31 02:30:15.500"));
  EXPECT_EQ(row[1].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2024-10-27 02:30"));
}

TEST_F(Streaming, TheCurrentDatabaseFollowsTheServer) {
  tds::Connection c;
  c.open(loginTo(server()));
  EXPECT_EQ(c.currentDatabase(), QStringLiteral("master"));
  auto s = server().connect();
  const QString demo = demoDatabase(*s);
  ASSERT_FALSE(demo.isEmpty());
  c.execute("USE "_sql + tds::quoteName(demo));
  EXPECT_EQ(c.currentDatabase(), demo);
  // A USE inside a longer batch counts, and a failed one changes nothing.
  c.execute("SELECT 1 USE master SELECT 2"_sql);
  EXPECT_EQ(c.currentDatabase(), QStringLiteral("master"));
  c.execute("USE [no such database]"_sql);
  EXPECT_EQ(c.currentDatabase(), QStringLiteral("master"));
  c.close();
  EXPECT_TRUE(c.currentDatabase().isEmpty());
}

} // namespace
