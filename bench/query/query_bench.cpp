// The query window running SELECT * of a 100,000-row x 40-column table
// against septima-server on loopback, beside FreeTDS's bsqldb writing the
// same rows to /dev/null, in the same run:
//   - when the first rows are in the window's grid, and when all are;
//   - the whole job in a process of its own (login, window, query, exit) and
//     its peak memory, at 100,000 and at 10,000 rows (what grows with rows);
// Usage: bench_query [runs]   (default 3; medians are shown)

#include "BenchProcess.h"
#include "LocalServer.h"
#include "QueryGrid.h"
#include "SQLServer.h"
#include "fQuery.h"
#include "fResult.h"
#include "INIbas.h"
#include "gServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 40;

QString selectText(int rows) {
  return QStringLiteral("SELECT TOP %1 * FROM tempdb.dbo.bench_wide").arg(rows);
}

void connectServer(const QString &server) {
  auto s = std::make_shared<SQLDMO::SQLServer>();
  s->ApplicationName = QStringLiteral("bench_query");
  s->Connect(server, QStringLiteral("sa"), QString());
  mainMod::gSQLServer = s;
}

struct Times {
  double first = -1, last = -1;
  int rows = 0;
};

Times runWindow(int rows) {
  fQuery w;
  w.LoadDB(QStringLiteral("tempdb"));
  w.editor()->SetText(selectText(rows));
  Times t;
  QElapsedTimer clock;
  QObject::connect(w.gridModel(), &QAbstractItemModel::rowsInserted, [&] {
    if (t.first < 0)
      t.first = clock.nsecsElapsed() / 1e6;
  });
  clock.start();
  w.Execute();
  t.last = clock.nsecsElapsed() / 1e6;
  t.rows = w.gridModel()->dataRows();
  return t;
}

} // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Settings of its own, never the user's; the grid mode is the one measured.
  QTemporaryDir config;
  if (!getenv("SEPTIMA_BENCH_CONFIG"))
    setenv("SEPTIMA_BENCH_CONFIG", config.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", getenv("SEPTIMA_BENCH_CONFIG"), 1);
  QApplication app(argc, argv);
  QDir().mkpath(QString::fromLocal8Bit(getenv("XDG_CONFIG_HOME")) + QStringLiteral("/septima"));
  INIbas::WriteSetting(AppSettingId::QueryGrd, QStringLiteral("1"));
  const QStringList args = app.arguments();
  if (args.size() >= 5 && args[1] == QLatin1String("--child")) {
    connectServer(args[3]);
    return runWindow(args[4].toInt()).rows == args[4].toInt() ? 0 : 1;
  }
  const int runs = args.size() > 1 ? qMax(1, args[1].toInt()) : 3;

  septima::test::LocalServer localServer;
  if (!localServer.start()) {
    std::fprintf(stderr, "septima-server did not start: %s\n", localServer.error().c_str());
    return 1;
  }
  const QString server = QString::fromStdString(localServer.serverName());
  connectServer(server);

  // 40 columns: ten each of int, varchar, float and datetime.
  QString create = QStringLiteral("CREATE TABLE tempdb.dbo.bench_wide (");
  QString select = QStringLiteral("INSERT INTO tempdb.dbo.bench_wide SELECT TOP %1 ").arg(kRows);
  for (int i = 0; i < kColumns / 4; ++i) {
    create += QStringLiteral("%1i%2 int, s%2 varchar(20), f%2 float, d%2 datetime")
                  .arg(i ? QStringLiteral(", ") : QString(), QString::number(i));
    select += QStringLiteral("%1a.id + %2, LEFT(b.name, 20), a.colid / 3.0 + %2, DATEADD(day, a.id % 999, '2001-01-01')")
                  .arg(i ? QStringLiteral(", ") : QString(), QString::number(i));
  }
  create += QStringLiteral(")");
  select += QStringLiteral(" FROM master.dbo.syscolumns a, master.dbo.syscolumns b, master.dbo.syscolumns c");
  try {
    mainMod::gSQLServer->ExecuteImmediate(tds::Sql::fromUserBatch(create + QLatin1Char('\n') + select)); // bench set-up
  } catch (const SQLDMO::Error &e) {
    std::fprintf(stderr, "the bench table was not made: %s\n", qPrintable(e.Description()));
    return 1;
  }
  QTemporaryDir dir;
  QFile query(dir.path() + QStringLiteral("/query.sql"));
  query.open(QIODevice::WriteOnly);
  query.write(selectText(kRows).toUtf8() + "\ngo\n");
  query.close();

  std::printf("SELECT of %d rows x %d columns in the query window (grid mode), septima-server on loopback, median of %d runs\n\n",
              kRows, kColumns, runs);
  std::vector<double> first, last;
  for (int i = 0; i < runs; ++i) {
    const Times t = runWindow(kRows);
    if (t.rows != kRows)
      std::fprintf(stderr, "the grid got %d rows\n", t.rows);
    first.push_back(t.first);
    last.push_back(t.last);
  }
  std::printf("In one process, after the login       first rows in the grid   all rows in the grid\n");
  std::printf("  query window                        %10.1f ms          %10.1f ms\n\n", bench::median(first),
              bench::median(last));

  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string hostPort = localServer.dbLibName();
  const std::vector<bench::ChildJob> jobs = {
      {"bsqldb, 100,000 rows to /dev/null",
       {"bsqldb", "-S", hostPort, "-U", "sa", "-P", "", "-i", query.fileName().toStdString(), "-o", "/dev/null"}},
      {"query window, 100,000 rows", {self, "--child", "window", server.toStdString(), "100000"}},
      {"query window, 10,000 rows", {self, "--child", "window", server.toStdString(), "10000"}},
  };
  bench::printChildJobs("Whole job in its own process (login, query, exit)", jobs, runs, "bsqldb");
  mainMod::gSQLServer.reset();
  localServer.stop();
  return 0;
}
