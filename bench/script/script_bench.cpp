// Scripting a database of 1,000 tables (primary key, foreign key, index,
// check, trigger, permission) and 1,000 views and 1,000 procedures through
// the management library against septima-server:
//   WholeDatabase     every object's Script in one run, catalog reading included
//   CatalogOnly       the run's catalog reading alone
//   OneObject         a single table's Script outside a run
// and beside them the reference the run replaces: reading the same tables
// object by object through the library's collections (columns, keys,
// indexes, checks, triggers). The "queries" counter is the number of
// catalog queries a run sent.
#include "DmoCatalogLoader.h"
#include "SQLServer.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTables = 1000;
const char *kPassword = "Bench-Pass-1";
const QString kDatabase = QStringLiteral("ScriptBench");

bench::ServerProcess &server() {
  static bench::ServerProcess s(SEPTIMA_SERVER_EXE, kPassword);
  return s;
}

// The connection, with the database built on first use.
SQLDMO::SQLServer *connection() {
  static std::unique_ptr<SQLDMO::SQLServer> s = [] {
    auto c = std::make_unique<SQLDMO::SQLServer>();
    if (server().port <= 0)
      return std::unique_ptr<SQLDMO::SQLServer>();
    c->Connect(QStringLiteral("127.0.0.1,%1").arg(server().port), QStringLiteral("sa"), QLatin1String(kPassword));
    c->ExecuteImmediate(QStringLiteral("CREATE DATABASE ScriptBench"));
    c->ExecuteImmediate(QStringLiteral("USE ScriptBench"));
    for (int i = 1; i <= kTables; ++i) {
      const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
      const QString ref = i > 1 ? QStringLiteral("CONSTRAINT fk_t%1 REFERENCES t%2 (id)")
                                      .arg(n, QStringLiteral("%1").arg(i - 1, 4, 10, QLatin1Char('0')))
                                : QString();
      c->ExecuteImmediate(QStringLiteral("CREATE TABLE t%1 (id int NOT NULL CONSTRAINT pk_t%1 PRIMARY KEY, "
                                         "code varchar(20) NULL, qty int NULL CONSTRAINT ck_t%1 CHECK (qty >= 0), "
                                         "ref int NULL %2)\n"
                                         "CREATE INDEX ix_t%1 ON t%1 (code)\nGRANT SELECT, UPDATE ON t%1 TO public")
                              .arg(n, ref));
      c->ExecuteImmediate(QStringLiteral("CREATE TRIGGER tr_t%1 ON t%1 FOR INSERT AS\nUPDATE t%1 SET qty = 0 "
                                         "WHERE qty IS NULL AND id IN (SELECT id FROM inserted)")
                              .arg(n));
      c->ExecuteImmediate(QStringLiteral("CREATE VIEW v%1 AS SELECT id, code FROM t%1").arg(n));
      c->ExecuteImmediate(QStringLiteral("CREATE PROCEDURE p%1 @id int AS SELECT code FROM v%1 WHERE id = @id").arg(n));
    }
    c->ExecuteImmediate(QStringLiteral("USE master"));
    return c;
  }();
  return s.get();
}

constexpr qint64 kEverything = 0x1FC3213F;  // drops, object, DRI, indexes, triggers, permissions, headers

void BM_ScriptWholeDatabase(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  qint64 bytes = 0;
  int queries = 0;
  for (auto _ : state) {
    SQLDMO::ScriptRun run(*s);
    auto db = s->Databases().Item(kDatabase);
    db->Tables().Refresh();
    db->Views().Refresh();
    db->StoredProcedures().Refresh();
    for (const auto &t : db->Tables())
      if (!t->SystemObject())
        bytes += t->Script(kEverything, QString(), QString(), 2).size();
    for (const auto &v : db->Views())
      if (!v->SystemObject())
        bytes += v->Script(kEverything, QString(), 2).size();
    for (const auto &p : db->StoredProcedures())
      if (!p->SystemObject())
        bytes += p->Script(kEverything, QString(), 2).size();
    queries = run.queries();
  }
  state.counters["queries"] = queries;
  state.counters["chars"] = double(bytes) / double(state.iterations());
}

void BM_ScriptCatalogOnly(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int queries = 0, tables = 0;
  for (auto _ : state) {
    SQLDMO::ScriptRun run(*s);
    tables = int(run.database(kDatabase).tables.size());
    queries = run.queries();
  }
  state.counters["queries"] = queries;
  state.counters["tables"] = tables;
}

void BM_ScriptOneTableOutsideARun(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  auto table = s->Databases().Item(kDatabase)->Tables().Item(QStringLiteral("t0500"));
  for (auto _ : state)
    benchmark::DoNotOptimize(table->Script(kEverything, QString(), QString(), 2));
}

// The reference: each table's parts read one query at a time.
void BM_ReadTablesObjectByObject(benchmark::State &state) {
  SQLDMO::SQLServer *s = connection();
  if (!s) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  for (auto _ : state) {
    auto db = s->Databases().Item(kDatabase);
    db->Tables().Refresh();
    int parts = 0;
    for (const auto &t : db->Tables()) {
      if (t->SystemObject())
        continue;
      parts += t->Columns().Count() + t->Keys().Count() + t->Indexes().Count() + t->Checks().Count() +
               t->Triggers().Count() + int(t->ListPermissions().size());
    }
    benchmark::DoNotOptimize(parts);
  }
}

} // namespace

BENCHMARK(BM_ScriptWholeDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptCatalogOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptOneTableOutsideARun)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadTablesObjectByObject)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
