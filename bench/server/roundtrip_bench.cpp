// septima-server against SQLite on the same work: the ratio is the figure.
//   SELECT 1 round trip through FreeTDS db-lib (TDS 7.0)
//   100,000 INSERTs in one transaction, sent as batches of 1,000 statements
// The server runs as a child process (LocalServer) with a fresh data folder
// that is removed afterwards.
#include "BenchServer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace benchserver;

constexpr int kRows = 100000;
constexpr int kPerBatch = 1000;

std::string insertBatch(int from) {
  std::string sql;
  for (int i = from; i < from + kPerBatch; ++i)
    sql += "INSERT INTO bench_rows (id, name) VALUES (" + std::to_string(i) + ", 'row number " + std::to_string(i) +
           "');\n";
  return sql;
}

void BM_SelectOne_Server(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  if (!db) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  for (auto _ : state)
    if (!run(db, "SELECT 1"))
      state.SkipWithError("SELECT 1 failed");
  dbclose(db);
}

void BM_SelectOne_SQLite(benchmark::State &state) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

void BM_Insert100k_Server(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  if (!db || !run(db, "CREATE TABLE bench_rows (id int NOT NULL PRIMARY KEY, name varchar(50) NULL)")) {
    state.SkipWithError("septima-server did not start or refused the table");
    return;
  }
  for (auto _ : state) {
    run(db, "BEGIN TRANSACTION");
    for (int i = 0; i < kRows; i += kPerBatch)
      if (!run(db, insertBatch(i)))
        state.SkipWithError("INSERT failed");
    run(db, "COMMIT TRANSACTION");
    state.PauseTiming();
    run(db, "DELETE FROM bench_rows");
    state.ResumeTiming();
  }
  run(db, "DROP TABLE bench_rows");
  dbclose(db);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_Insert100k_SQLite(benchmark::State &state) {
  const fs::path file = fs::temp_directory_path() / ("septima-bench-" + std::to_string(getpid()) + ".sqlite");
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE bench_rows (id int NOT NULL PRIMARY KEY, name varchar(50) NULL)", nullptr, nullptr,
               nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; i += kPerBatch)
      sqlite3_exec(db, insertBatch(i).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM bench_rows", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(db);
  fs::remove(file);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

} // namespace

BENCHMARK(BM_SelectOne_Server)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectOne_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert100k_Server)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert100k_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
