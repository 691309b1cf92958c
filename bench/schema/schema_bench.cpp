// The table designer's rebuild of a table of 1,000,000 rows with a clustered
// primary key and three more indexes against septima-server, beside the
// references a rebuild is measured against, in the same run:
//   Rebuild           load the design, widen a column, run the save's steps
//                     in one transaction (create, copy, drop, rename, keys,
//                     indexes, permissions)
//   InsertSelect      CREATE TABLE, INSERT ... SELECT of every row, DROP
//   InsertSelectKeys  the same with the primary key and the three indexes
//                     built on the copy
//   SEPTIMA_BENCH_SCHEMA_ROWS   rows of the table (default 1000000)
//   SEPTIMA_BENCH_SCHEMA_STEPS  set: the time of each step of a rebuild on stderr
#include "LocalServer.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "TableDesign.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char *kPassword = "Bench-Pass-1";
const QString kDatabase = QStringLiteral("SchemaBench");

qint64 rowsWanted() {
  const char *v = std::getenv("SEPTIMA_BENCH_SCHEMA_ROWS");
  return v && std::atoll(v) > 0 ? std::atoll(v) : 1000000;
}

septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

void run(SQLDMO::SQLServer &s, const tds::Sql &sql) {
  s.core()->runIn(kDatabase, sql);
}

// The connection, with the table built on first use: rows made by cross
// joins of a table of ten digits, then the indexes.
SQLDMO::SQLServer *connection() {
  static std::unique_ptr<SQLDMO::SQLServer> s = []() -> std::unique_ptr<SQLDMO::SQLServer> {
    auto c = std::make_unique<SQLDMO::SQLServer>();
    if (!server().running())
      return nullptr;
    c->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    c->ExecuteImmediate("CREATE DATABASE SchemaBench"_sql);
    run(*c, "CREATE TABLE dbo.Digits (d int NOT NULL)\n"
            "INSERT dbo.Digits VALUES (0) INSERT dbo.Digits VALUES (1) INSERT dbo.Digits VALUES (2)\n"
            "INSERT dbo.Digits VALUES (3) INSERT dbo.Digits VALUES (4) INSERT dbo.Digits VALUES (5)\n"
            "INSERT dbo.Digits VALUES (6) INSERT dbo.Digits VALUES (7) INSERT dbo.Digits VALUES (8)\n"
            "INSERT dbo.Digits VALUES (9)\n"
            "CREATE TABLE dbo.Big (Id int IDENTITY (1, 1) NOT NULL, Code varchar(20) NOT NULL, Qty int NOT NULL,\n"
            " Price money NULL, Note varchar(40) NULL)"_sql);
    const qint64 wanted = rowsWanted();
    // 100,000 rows a batch: a + 10 b + ... + 10^4 e, shifted by the batch.
    for (qint64 from = 0; from < wanted; from += 100000) {
      const qint64 count = std::min<qint64>(100000, wanted - from);
      run(*c, "INSERT dbo.Big (Code, Qty, Price, Note)\n"
              "SELECT 'C' + CAST(n % 9973 AS varchar(10)), n % 1000, n / 7.0, 'note ' + CAST(n AS varchar(10))\n"
              "FROM (SELECT "_sql +
                  tds::Sql::number(from) +
                  " + a.d + 10 * b.d + 100 * c.d + 1000 * d.d + 10000 * e.d AS n\n"
                  "      FROM dbo.Digits a, dbo.Digits b, dbo.Digits c, dbo.Digits d, dbo.Digits e) x\n"
                  "WHERE n < "_sql +
                  tds::Sql::number(from + count));
    }
    run(*c, "ALTER TABLE dbo.Big ADD CONSTRAINT PK_Big PRIMARY KEY CLUSTERED (Id)\n"
            "CREATE INDEX IX_Big_Code ON dbo.Big (Code)\n"
            "CREATE INDEX IX_Big_Qty ON dbo.Big (Qty, Price)\n"
            "CREATE UNIQUE INDEX UX_Big_Note ON dbo.Big (Note)\n"
            "GRANT SELECT ON dbo.Big TO public"_sql);
    return c;
  }();
  return s.get();
}

void report(benchmark::State &state, SQLDMO::SQLServer &s) {
  const tds::BatchResult r = s.core()->runIn(kDatabase, "SELECT count(*) FROM dbo.Big"_sql);
  state.counters["rows"] = r.sets.isEmpty() || r.sets[0].rows.isEmpty() ? 0 : r.sets[0].rows[0][0].toDouble();
}

void BM_Rebuild(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int width = 40;
  for (auto _ : state) {
    schema::TableDesign d = schema::TableDesign::load(*s, kDatabase, QStringLiteral("dbo"), QStringLiteral("Big"));
    width = width == 40 ? 41 : 40;
    for (schema::cRow &r : d.rows)
      if (r.oName == QLatin1String("Note")) {
        r.oSize = width;
        r.oStatus = schema::kModified;
      }
    SQLDMO::ConnectionLease lease = s->core()->lease();
    const QList<schema::SaveStep> steps = d.steps(false);
    // With SEPTIMA_BENCH_SCHEMA_STEPS set, each step's time goes to stderr.
    QElapsedTimer clock;
    clock.start();
    const bool perStep = std::getenv("SEPTIMA_BENCH_SCHEMA_STEPS") != nullptr;
    const schema::TableSaver::Outcome out =
        schema::TableSaver::run(lease.connection(), kDatabase, steps, [&](int done, int) {
          if (perStep)
            std::fprintf(stderr, "%8lld ms  %s\n", static_cast<long long>(clock.restart()),
                         qPrintable(steps[done - 1].label));
        });
    if (!out.ok) {
      state.SkipWithError(out.log.toStdString().c_str());
      return;
    }
  }
  report(state, *s);
}

void copyBySelect(benchmark::State &state, bool keys) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  for (auto _ : state) {
    tds::Sql sql = "CREATE TABLE dbo.Copy (Id int IDENTITY (1, 1) NOT NULL, Code varchar(20) NOT NULL, Qty int NOT NULL,\n"
                   " Price money NULL, Note varchar(41) NULL)\n"
                   "SET IDENTITY_INSERT dbo.Copy ON\n"
                   "INSERT dbo.Copy (Id, Code, Qty, Price, Note) SELECT Id, Code, Qty, Price, Note FROM dbo.Big\n"
                   "SET IDENTITY_INSERT dbo.Copy OFF\n"_sql;
    if (keys)
      sql += "ALTER TABLE dbo.Copy ADD CONSTRAINT PK_Copy PRIMARY KEY CLUSTERED (Id)\n"
             "CREATE INDEX IX_Copy_Code ON dbo.Copy (Code)\n"
             "CREATE INDEX IX_Copy_Qty ON dbo.Copy (Qty, Price)\n"
             "CREATE UNIQUE INDEX UX_Copy_Note ON dbo.Copy (Note)\n"_sql;
    run(*s, sql);
    state.PauseTiming();
    run(*s, "DROP TABLE dbo.Copy"_sql);
    state.ResumeTiming();
  }
  report(state, *s);
}

void BM_InsertSelect(benchmark::State &state) {
  copyBySelect(state, false);
}

void BM_InsertSelectKeys(benchmark::State &state) {
  copyBySelect(state, true);
}

} // namespace

BENCHMARK(BM_InsertSelect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InsertSelectKeys)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
