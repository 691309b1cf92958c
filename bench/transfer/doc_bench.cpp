// The database documentation of a large database against septima-server:
// 1,000 tables, each with a primary key, an index and a trigger, plus 1,000
// views and 1,000 procedures; no help file.
//   ReadCatalog  the whole catalog, row counts and dependencies as the run reads them (queries counted: the
//                same however many objects there are)
//   WritePages   every page, the home page and the index from that catalog
//   Whole        both, as one run does them
//   SEPTIMA_BENCH_DOC_OBJECTS  tables, views and procedures each (default 1000)
#include "DocCatalog.h"
#include "LocalServer.h"
#include "SQLServer.h"
#include "SqlQuote.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const char *kPassword = "Bench-Pass-1";
// The CREATE DATABASE in connection() spells this name out again, so the two have to change
// together.
const QString kDatabase = QStringLiteral("DocBench");

// Text that is not a number reads as 0, and zero and negative values fall back to 1000 as well.
int objectsWanted() {
  const char *v = std::getenv("SEPTIMA_BENCH_DOC_OBJECTS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1000;
}

// Started once, on the first call. Whether that worked is left for connection() to ask.
septima::test::LocalServer &server() {
  static septima::test::LocalServer s({.env = {{"SEPTIMA_SA_PASSWORD", kPassword}}});
  static const bool started = s.start();
  (void)started;
  return s;
}

// Builds the whole database on the first call and returns null if the server is not running. The
// benchmarks call it before their loops, which keeps the building out of the times and lets them
// skip on null. The static keeps ownership, so callers must not delete the pointer. The server's
// static is complete before this one, so at exit the connection is destroyed first.
SQLDMO::SQLServer *connection() {
  static std::shared_ptr<SQLDMO::SQLServer> s = []() -> std::shared_ptr<SQLDMO::SQLServer> {
    if (!server().running())
      return nullptr;
    auto c = std::make_shared<SQLDMO::SQLServer>();
    c->Connect(QString::fromStdString(server().serverName()), QStringLiteral("sa"), QLatin1String(kPassword));
    c->ExecuteImmediate("CREATE DATABASE DocBench"_sql);
    const int n = objectsWanted();
    tds::Sql batch;
    for (int i = 0; i < n; ++i) {
      const tds::Sql t = tds::quoteOwnerName(QStringLiteral("dbo"), QStringLiteral("T%1").arg(i));
      batch += "CREATE TABLE "_sql + t + " (Id int NOT NULL PRIMARY KEY, Name varchar(40) NULL, Up int NULL)\n"_sql +
               "CREATE INDEX "_sql + tds::quoteName(QStringLiteral("IX_%1").arg(i)) + " ON "_sql + t + " (Name)\n"_sql;
      // Tables go out 50 to a batch to save round trips, and the last index sends the remainder:
      // 120 tables make batches of 50, 50 and 20.
      if (i % 50 == 49 || i == n - 1) {
        c->core()->runIn(kDatabase, batch);
        batch = tds::Sql();
      }
    }
    // CREATE TRIGGER, CREATE VIEW and CREATE PROCEDURE must each begin a batch, so these cannot be
    // joined as the tables were. Each one refers to its own table, which gives the catalog
    // dependencies to read.
    for (int i = 0; i < n; ++i) {
      const tds::Sql t = tds::quoteOwnerName(QStringLiteral("dbo"), QStringLiteral("T%1").arg(i));
      c->core()->runIn(kDatabase, "CREATE TRIGGER "_sql + tds::quoteName(QStringLiteral("TR_%1").arg(i)) + " ON "_sql +
                                      t + " FOR INSERT AS SELECT 1"_sql);
      c->core()->runIn(kDatabase, "CREATE VIEW "_sql + tds::quoteName(QStringLiteral("V%1").arg(i)) +
                                      " AS SELECT Id, Name FROM "_sql + t);
      c->core()->runIn(kDatabase, "CREATE PROCEDURE "_sql + tds::quoteName(QStringLiteral("P%1").arg(i)) +
                                      " @a int AS SELECT Name FROM "_sql + t + " WHERE Id = @a"_sql);
    }
    return c;
  }();
  return s.get();
}

// Needs a connection() that is not null. The count of queries goes out through the pointer, so the
// benchmarks can show it beside the time.
transfer::DocCatalog readCatalog(int *queries) {
  auto c = transfer::readDocCatalog(connection()->core(), kDatabase);
  *queries = c.queries;
  return c;
}

// Feeds the writer the model, row counts and dependencies of one catalog, steps it to the end and
// then closes it with finish(). The files are counted only after that.
int writePages(const transfer::DocCatalog &c, const QTemporaryDir &out) {
  transfer::DocOptions o;
  o.folder = out.path();
  o.database = kDatabase;
  o.rows = c.rows;
  o.dependencies = c.dependencies;
  transfer::DocWriter w(c.model, o);
  while (!w.atEnd())
    w.step();
  w.finish();
  return int(w.written().size());
}

void ReadCatalog(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int queries = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(readCatalog(&queries));
  // The count comes from the last pass and is not a sum over the passes.
  state.counters["queries"] = queries;
  // Tables, views and procedures only: 1000 of each give 3000, with triggers and indexes left out.
  state.counters["objects"] = objectsWanted() * 3;
}

void WritePages(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int queries = 0;
  // Read once ahead of the loop, so only the writing is timed.
  const auto model = readCatalog(&queries);
  int files = 0;
  for (auto _ : state) {
    // Making and removing the folder is no part of a run.
    state.PauseTiming();
    // Held by pointer so that reset() can remove the folder while the clock is stopped. A plain
    // local would be removed at the end of the pass with the clock running.
    auto out = std::make_unique<QTemporaryDir>();
    state.ResumeTiming();
    files = writePages(model, *out);
    state.PauseTiming();
    out.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = files;
}

// Reads the catalog afresh in each pass, inside the timed call. The catalog is a temporary there,
// so freeing it is timed as well.
void Whole(benchmark::State &state) {
  if (!connection()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  int queries = 0, files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto out = std::make_unique<QTemporaryDir>();
    state.ResumeTiming();
    files = writePages(readCatalog(&queries), *out);
    state.PauseTiming();
    out.reset();
    state.ResumeTiming();
  }
  state.counters["queries"] = queries;
  state.counters["files"] = files;
}

BENCHMARK(ReadCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WritePages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Whole)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
  // Has to be set before QApplication is constructed, since that is when Qt picks its platform
  // plugin. With this one no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
