// The console's client library against septima-server on loopback, beside
// FreeTDS's bsqldb writing the same rows to /dev/null, in the same run:
//   - time to the first and to the last row of a 100,000-row x 10-column
//     result: streamed to a sink, collected whole, and fed into a grid model;
//   - the whole job in a process of its own (login, query, exit) and its peak
//     memory, beside bsqldb doing the same;
//   - when a progress message of a statement that still runs reaches the sink.
// Usage: bench_client [runs]   (default 5; medians are shown)

#include "BenchProcess.h"
#include "LocalServer.h"
#include "RowCacheModel.h"
#include "RowFeeder.h"
#include "TdsConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 100000;
const char *kQuery = "SELECT * FROM tempdb.dbo.bench_rows";
// The same query for the library (bsqldb reads kQuery).
tds::Sql benchQuery() { return "SELECT * FROM tempdb.dbo.bench_rows"_sql; }

using bench::median;

tds::LoginOptions loginTo(const QString &server) {
  tds::LoginOptions o;
  o.server = server;
  o.user = QStringLiteral("sa");
  o.appName = QStringLiteral("bench_client");
  return o;
}

// Counts rows and notes when the first and the last arrived.
class Timing : public tds::ResultSink {
public:
  explicit Timing(const QElapsedTimer &clock) : clock_(clock) {}
  bool row(tds::Row &) override {
    if (rows++ == 0)
      first = clock_.nsecsElapsed() / 1e6;
    last = clock_.nsecsElapsed() / 1e6;
    return true;
  }
  bool message(const tds::Message &) override {
    if (messageAt < 0)
      messageAt = clock_.nsecsElapsed() / 1e6;
    return true;
  }
  int rows = 0;
  double first = -1, last = -1, messageAt = -1;

private:
  const QElapsedTimer &clock_;
};

// The child job: "--child stream|collect|model SERVER".
int childJob(const QString &mode, const QString &server) {
  tds::Connection c;
  c.open(loginTo(server));
  QElapsedTimer clock;
  clock.start();
  if (mode == QLatin1String("collect"))
    return c.execute(benchQuery()).sets.value(0).rows.size() == kRows ? 0 : 1;
  if (mode == QLatin1String("model")) {
    RowCacheModel model;
    RowFeeder feeder([](std::function<void()> fn) { fn(); }, &model);
    c.execute(benchQuery(), feeder);
    feeder.finish();
    return model.rowCount() == kRows ? 0 : 1;
  }
  Timing sink(clock);
  c.execute(benchQuery(), sink);
  return sink.rows == kRows ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == QLatin1String("--child"))
    return childJob(args[2], args[3]);
  const int runs = args.size() > 1 ? qMax(1, args[1].toInt()) : 5;

  // The server: a fresh data folder, a port of its choosing.
  septima::test::LocalServer localServer;
  if (!localServer.start()) {
    std::fprintf(stderr, "septima-server did not start: %s\n", localServer.error().c_str());
    return 1;
  }
  const QString server = QString::fromStdString(localServer.serverName());
  const std::string hostPort = localServer.dbLibName();
  QTemporaryDir dir;

  tds::Connection c;
  c.open(loginTo(server));
  const tds::BatchResult made = c.execute("CREATE TABLE tempdb.dbo.bench_rows (id int, part int, name varchar(20), label varchar(40), "
      "made datetime, ratio float, price money, kind int, title nvarchar(30), flag bit) "
      "INSERT INTO tempdb.dbo.bench_rows SELECT TOP 100000 a.id * 1000 + b.colid, a.colid, LEFT(a.name, 20), "
      "LEFT(b.name + '-' + a.name, 40), DATEADD(day, a.id % 3650, '2000-01-01'), a.id / 7.0, b.id * 1.25, b.xtype, "
      "LEFT(N'n' + b.name, 30), a.id % 2 FROM master.dbo.syscolumns a, master.dbo.syscolumns b, "
      "master.dbo.syscolumns c"_sql);
  const tds::BatchResult count = c.execute("SELECT COUNT(*) FROM tempdb.dbo.bench_rows"_sql);
  if (made.hasError() || count.sets.isEmpty() || count.sets.first().rows.first().first().toInt() != kRows) {
    std::fprintf(stderr, "the bench table was not made: %s\n", qPrintable(made.errorText()));
    return 1;
  }
  QFile query(dir.path() + QStringLiteral("/query.sql"));
  query.open(QIODevice::WriteOnly);
  query.write(QByteArray(kQuery) + "\ngo\n");
  query.close();

  std::printf("%d rows x 10 columns through septima-server on loopback, median of %d runs\n\n", kRows, runs);

  // In this process, after the login.
  std::vector<double> streamFirst, streamLast, collectLast, modelFirst, modelLast;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer clock;
    clock.start();
    Timing sink(clock);
    c.execute(benchQuery(), sink);
    streamFirst.push_back(sink.first);
    streamLast.push_back(clock.nsecsElapsed() / 1e6);

    clock.restart();
    const tds::BatchResult all = c.execute(benchQuery());
    collectLast.push_back(clock.nsecsElapsed() / 1e6);
    if (all.sets.isEmpty() || all.sets.first().rows.size() != kRows)
      std::fprintf(stderr, "collected %d rows\n", int(all.sets.isEmpty() ? 0 : all.sets.first().rows.size()));

    RowCacheModel model;
    double firstInModel = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
      if (firstInModel < 0)
        firstInModel = clock.nsecsElapsed() / 1e6;
    });
    clock.restart();
    RowFeeder feeder([](std::function<void()> fn) { fn(); }, &model);
    c.execute(benchQuery(), feeder);
    feeder.finish();
    modelFirst.push_back(firstInModel);
    modelLast.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::printf("In one process, after the login           first row    last row\n");
  std::printf("  streamed to a sink                      %7.2f ms  %8.1f ms\n", median(streamFirst), median(streamLast));
  std::printf("  collected whole (BatchResult)               -      %8.1f ms\n", median(collectLast));
  std::printf("  fed into a grid model (RowFeeder)       %7.2f ms  %8.1f ms\n", median(modelFirst), median(modelLast));
  std::printf("\n");

  // Whole jobs in processes of their own: login, query, exit.
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string queryFile = query.fileName().toStdString();
  const std::vector<bench::ChildJob> jobs = {
      {"bsqldb, rows to /dev/null", {"bsqldb", "-S", hostPort, "-U", "sa", "-P", "", "-i", queryFile, "-o", "/dev/null"}},
      {"library, streamed to a sink", {self, "--child", "stream", server.toStdString()}},
      {"library, collected whole", {self, "--child", "collect", server.toStdString()}},
      {"library, into a grid model", {self, "--child", "model", server.toStdString()}},
  };
  bench::printChildJobs("Whole job in its own process (login, query, exit)", jobs, runs, "bsqldb");

  // A progress message of a long statement, as the sink sees it.
  QElapsedTimer clock;
  clock.start();
  Timing progress(clock);
  c.execute("RAISERROR('10 percent', 0, 1) WITH NOWAIT WAITFOR DELAY '00:00:01' SELECT 1 AS done"_sql,
            progress);
  std::printf("\nProgress message of a 1 s statement: reached the sink at %.1f ms; the statement ended at %.1f ms\n",
              progress.messageAt, progress.last);

  c.close();
  localServer.stop();
  return 0;
}
