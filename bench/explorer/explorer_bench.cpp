// The explorer against septima-server on loopback, beside FreeTDS's bsqldb
// running the same catalog query, in the same run:
//   - the tree of a server with 200 more databases (connect, build);
//   - a click on the Tables folder of a database with 1,000 and with 10,000
//     tables, until the grid holds every row and has painted;
//   - the peak memory of the console's process doing it.
// Each measurement runs in a process of its own (offscreen), so its peak
// memory is its own.
// Usage: bench_explorer [runs]   (default 3; medians are shown)

#include "BenchProcess.h"
#include "DmoSqlTemplate.h"
#include "INIbas.h"
#include "LocalServer.h"
#include "RowCacheModel.h"
#include "SqlQuote.h"
#include "TdsConnection.h"
#include "bSvrIni.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kMoreDatabases = 200;
struct Case {
  const char *db;
  int tables;
};
constexpr Case kCases[] = {{"bench_1k", 1000}, {"bench_10k", 10000}};

using bench::ChildRun;
using bench::median;
using bench::peakKb;
using bench::runChild;

// The child: the explorer connects, builds its tree and opens the Tables
// folder of `db`, twice. Prints "treeMs fillMs againMs rows peakKb queryMs".
int childJob(int argc, char **argv, const QString &server, const QString &db) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  QDir().mkpath(mainMod::ProgramFolder());
  mainMod::gLanguage = QStringLiteral("English");
  INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
  mainMod::gCurServer = QStringLiteral("Bench");
  bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::SqlName, server);
  bSvrIni::WriteServerSetting(mainMod::gCurServer, ServerSettingId::UserName, QStringLiteral("sa"));
  int result = 1;
  {
    frmMain w;
    w.Form_Load();
    QElapsedTimer clock;
    clock.start();
    mainMod::ConnectServer({server, QStringLiteral("sa"), QString(), false, false, 30}, &w);
    w.LoadServer();
    QApplication::processEvents();
    const double treeMs = clock.nsecsElapsed() / 1e6;
    QTreeWidgetItem *folder = w.FindNode(db + QStringLiteral("Tables"));
    if (folder) {
      clock.restart();
      w.tView()->setCurrentItem(folder);
      w.tView_NodeClick(folder);
      w.Flex()->viewport()->repaint();
      QApplication::processEvents();
      const double fillMs = clock.nsecsElapsed() / 1e6;
      const long kb = peakKb(getpid());
      // Once more: the server has this database's catalog at hand now.
      clock.restart();
      w.tView_NodeClick(folder);
      w.Flex()->viewport()->repaint();
      QApplication::processEvents();
      const double againMs = clock.nsecsElapsed() / 1e6;
      // The catalog query alone, on the explorer's connection, after it.
      clock.restart();
      mainMod::gSQLServer->ExecuteWithResults(SQLDMO::query(QStringLiteral("tables"), {{QStringLiteral("db"), db}}));
      const double queryMs = clock.nsecsElapsed() / 1e6;
      std::printf("%.1f %.1f %.1f %d %ld %.1f\n", treeMs, fillMs, againMs, w.FlexModel()->rowCount(), kb, queryMs);
      result = 0;
    }
  }
  mainMod::ReleaseServer(true);
  return result;
}

void run(tds::Connection &c, const tds::Sql &batch) {
  const tds::BatchResult r = c.execute(batch);
  for (const tds::Message &m : r.messages)
    if (m.severity > 10) {
      std::fprintf(stderr, "set-up batch failed: %s\n", qPrintable(m.text));
      break;
    }
}

QString numbered(const char *stem, int n, int digits) {
  return QLatin1String(stem) + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 5 && std::string(argv[1]) == "--child") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return childJob(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  septima::test::LocalServer localServer;
  if (!localServer.start()) {
    std::fprintf(stderr, "septima-server did not start: %s\n", localServer.error().c_str());
    return 1;
  }
  const QString server = QString::fromStdString(localServer.serverName());
  tds::Connection c;
  tds::LoginOptions login;
  login.server = server;
  login.user = QStringLiteral("sa");
  login.appName = QStringLiteral("bench_explorer");
  c.open(login);

  QElapsedTimer setup;
  setup.start();
  for (int i = 1; i <= kMoreDatabases; ++i)
    run(c, "CREATE DATABASE "_sql + tds::quoteName(numbered("bench_db_", i, 3)));
  for (const Case &k : kCases) {
    const tds::Sql db = tds::quoteName(QLatin1String(k.db));
    run(c, "CREATE DATABASE "_sql + db);
    QList<tds::Sql> batch;
    for (int t = 1; t <= k.tables; ++t) {
      batch << "CREATE TABLE "_sql + db + ".dbo."_sql + tds::quoteName(numbered("t", t, 5)) +
                   " (id int NOT NULL PRIMARY KEY, name varchar(40) NULL)"_sql;
      if (t % 500 == 0 || t == k.tables) {
        run(c, tds::Sql::join(batch, "\n"_sql));
        batch.clear();
      }
    }
  }
  std::printf("Set-up: %d more databases, then %d and %d tables: %.1f s\n\n", kMoreDatabases, kCases[0].tables,
              kCases[1].tables, setup.nsecsElapsed() / 1e9);

  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string hostPort = localServer.dbLibName();
  QTemporaryDir scratch;

  std::printf("%-10s %6s | %-62s | %-9s | %-20s\n", "database", "tables",
              "explorer: tree / first click / next click (rows) / peak memory", "query", "bsqldb, same query");
  for (const Case &k : kCases) {
    std::vector<double> tree, fill, again, peak, query, refMs, refPeak;
    int rows = -1, failures = 0;
    for (int i = 0; i < runs; ++i) {
      const ChildRun r = runChild({self, "--child", server.toStdString(), k.db, "x"}, true, true);
      double t = 0, f = 0, f2 = 0, q = 0;
      long kb = 0;
      if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 ||
          std::sscanf(r.out.c_str(), "%lf %lf %lf %d %ld %lf", &t, &f, &f2, &rows, &kb, &q) != 6) {
        ++failures;
        continue;
      }
      tree.push_back(t);
      fill.push_back(f);
      again.push_back(f2);
      peak.push_back(double(std::max(kb, r.maxRssKb)));
      query.push_back(q);
    }
    // The reference: the same catalog query through bsqldb, rows to /dev/null.
    const QString queryPath = scratch.filePath(QStringLiteral("%1.sql").arg(QLatin1String(k.db)));
    {
      QFile q(queryPath);
      q.open(QIODevice::WriteOnly);
      q.write(SQLDMO::query(QStringLiteral("tables"), {{QStringLiteral("db"), QLatin1String(k.db)}}).text().toUtf8());
    }
    for (int i = 0; i < runs; ++i) {
      const ChildRun r = runChild(
          {"bsqldb", "-S", hostPort, "-U", "sa", "-P", "", "-i", queryPath.toStdString()});
      refMs.push_back(r.ms);
      refPeak.push_back(double(r.maxRssKb));
    }
    std::printf("%-10s %6d | %6.1f ms / %6.1f ms / %6.1f ms (%5d) / %5.1f MB | %6.1f ms | %6.1f ms / %5.1f MB%s\n",
                k.db, k.tables, median(tree), median(fill), median(again), rows, median(peak) / 1024, median(query),
                median(refMs), median(refPeak) / 1024, failures ? "  (FAILED runs)" : "");
  }
  std::printf("\nTree: connect and build with %d+ databases; folder click: from the click until the grid holds\n"
              "every row and has painted (first: the first read of that folder on the console's connection,\n"
              "which the server answers slower; next: a second click); query: the catalog query alone, after them;\n"
              "bsqldb: login, the same catalog query, rows to a pipe, exit (whole process).\n",
              kMoreDatabases);
  c.close();
  localServer.stop();
  return 0;
}
