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
#include "LocalServer.h"
#include "SQLServer.h"
#include "ScriptDatabase.h"
#include "SqlQuote.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTables = 1000;
const char *kPassword = "Bench-Pass-1";
const QString kDatabase = QStringLiteral("ScriptBench");

// Started on first use, stopped at exit.
septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

// The connection, with the database built on first use.
SQLDMO::SQLServer *connection() {
  static std::unique_ptr<SQLDMO::SQLServer> s = [] {
    auto c = std::make_unique<SQLDMO::SQLServer>();
    if (!server().running())
      return std::unique_ptr<SQLDMO::SQLServer>();
    c->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    makeScriptDatabase(*c, "ScriptBench"_sql, kTables);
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
