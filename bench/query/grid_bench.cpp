// The data grid on SELECT * of a 1,000,000-row x 5-column table against
// septima-server on loopback, beside FreeTDS's bsqldb writing the same rows
// to /dev/null, in the same run:
//   - when the first rows are in the grid, and when the last one is;
//   - the whole job in a process of its own (login, window, rows, exit) and
//     its peak memory, at 1,000,000 and at 100,000 rows (what grows with rows).
// Usage: bench_grid [runs]   (default 3; medians are shown)

#include "BenchProcess.h"
#include "DataGridModel.h"
#include "INIbas.h"
#include "LocalServer.h"
#include "SQLServer.h"
#include "TableSet.h"
#include "gServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRows = 1000000;

QString gridSelect(int rows) {
  return QStringLiteral("SELECT TOP %1 * FROM dbo.bench_grid").arg(rows);
}

void connectGridServer(const QString &server) {
  auto s = std::make_shared<SQLDMO::SQLServer>();
  s->ApplicationName = QStringLiteral("bench_grid");
  s->Connect(server, QStringLiteral("sa"), QString());
  mainMod::gSQLServer = s;
}

struct GridTimes {
  double first = -1, last = -1;
  int rows = 0;
};

GridTimes runGrid(int rows) {
  auto *w = new query::TableSet;
  w->DBName(QStringLiteral("tempdb"));
  w->SqlStatement(gridSelect(rows));
  GridTimes t;
  QElapsedTimer clock;
  QObject::connect(w->model(), &QAbstractItemModel::rowsInserted, [&] {
    if (t.first < 0)
      t.first = clock.nsecsElapsed() / 1e6;
  });
  clock.start();
  w->Execute();
  w->show();
  if (w->model()->isLoading()) {
    QEventLoop loop;
    QObject::connect(w->model()->source(), &RowCacheModel::loadingFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  t.last = clock.nsecsElapsed() / 1e6;
  t.rows = w->model()->rowsRead();
  delete w;
  return t;
}

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir config;
  if (!getenv("SEPTIMA_BENCH_CONFIG"))
    setenv("SEPTIMA_BENCH_CONFIG", config.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", getenv("SEPTIMA_BENCH_CONFIG"), 1);
  QApplication app(argc, argv);
  QDir().mkpath(QString::fromLocal8Bit(getenv("XDG_CONFIG_HOME")) + QStringLiteral("/septima"));
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == QLatin1String("--child")) {
    connectGridServer(args[2]);
    return runGrid(args[3].toInt()).rows == args[3].toInt() ? 0 : 1;
  }
  const int runs = args.size() > 1 ? qMax(1, args[1].toInt()) : 3;

  septima::test::LocalServer localServer;
  if (!localServer.start()) {
    std::fprintf(stderr, "septima-server did not start: %s\n", localServer.error().c_str());
    return 1;
  }
  const QString server = QString::fromStdString(localServer.serverName());
  connectGridServer(server);

  // Five columns: identity key, varchar, float, datetime, int.
  try {
    mainMod::gSQLServer->ExecuteImmediate(tds::Sql::fromUserBatch(QStringLiteral( // bench set-up
        "USE tempdb\n"
        "CREATE TABLE dbo.bench_grid (id int IDENTITY(1, 1) PRIMARY KEY, name varchar(20) NULL, amount float NULL,"
        " stamp datetime NULL, qty int NULL)\n"
        "INSERT INTO dbo.bench_grid (name, amount, stamp, qty) SELECT TOP %1 LEFT(b.name, 20), a.colid / 3.0,"
        " DATEADD(day, c.colid % 999, '2001-01-01'), b.colid"
        " FROM master.dbo.syscolumns a, master.dbo.syscolumns b, master.dbo.syscolumns c").arg(kRows)));
    const int have = mainMod::gSQLServer->core()->scalar("SELECT COUNT(*) FROM tempdb.dbo.bench_grid"_sql).toInt();
    if (have != kRows)
      throw SQLDMO::Error(0, QStringLiteral("only %1 rows").arg(have));
  } catch (const SQLDMO::Error &e) {
    std::fprintf(stderr, "the bench table was not made: %s\n", qPrintable(e.Description()));
    return 1;
  }
  QTemporaryDir dir;
  QFile query(dir.path() + QStringLiteral("/grid.sql"));
  query.open(QIODevice::WriteOnly);
  query.write("USE tempdb\ngo\n" + gridSelect(kRows).toUtf8() + "\ngo\n");
  query.close();

  std::printf("SELECT of %d rows x 5 columns in the data grid, septima-server on loopback, median of %d runs\n\n", kRows,
              runs);
  std::vector<double> first, last;
  for (int i = 0; i < runs; ++i) {
    const GridTimes t = runGrid(kRows);
    if (t.rows != kRows)
      std::fprintf(stderr, "the grid got %d rows\n", t.rows);
    first.push_back(t.first);
    last.push_back(t.last);
  }
  std::printf("In one process, after the login       first rows in the grid   last row in the grid\n");
  std::printf("  data grid                           %10.1f ms          %10.1f ms\n\n", bench::median(first),
              bench::median(last));

  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string hostPort = localServer.dbLibName();
  const std::vector<bench::ChildJob> jobs = {
      {"bsqldb, 1,000,000 rows to /dev/null",
       {"bsqldb", "-S", hostPort, "-U", "sa", "-P", "", "-i", query.fileName().toStdString(), "-o", "/dev/null"}},
      {"data grid, 1,000,000 rows", {self, "--child", server.toStdString(), "1000000"}},
      {"data grid, 100,000 rows", {self, "--child", server.toStdString(), "100000"}},
  };
  bench::printChildJobs("Whole job in its own process (login, rows, exit)", jobs, runs, "bsqldb");
  mainMod::gSQLServer.reset();
  localServer.stop();
  return 0;
}
