// septima-server against SQLite on the same work: the ratio is the figure.
//   SELECT 1 round trip through FreeTDS db-lib (TDS 7.0)
//   100,000 INSERTs in one transaction, sent as batches of 1,000 statements
//   CREATE TABLE as a database grows to 10,000 tables: the first 1,000
//     beside the last 1,000 (counters first_ms, last_ms)
//   sp_help on one table of a 100-table and of a 10,000-table database
//   a new connection (login and logout) beside a 10,000-table database
//   a new connection's first statement in a 5,000-table database beside a
//     one-table one
//   INSERTs while three other connections read the same table, beside
//     the same INSERTs alone (counters alone_ms, beside_ms)
// The server runs as a child process (LocalServer) with a fresh data folder
// that is removed afterwards.
#include "BenchServer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// A SQLite file with its write-ahead log and shared-memory index.
void removeDatabaseFile(const fs::path &file) {
  fs::remove(file);
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

constexpr int kTables = 10000;
constexpr int kPerTableBatch = 100;

std::string createTables(int from, int count) {
  std::string sql;
  for (int i = from; i < from + count; ++i)
    sql += "CREATE TABLE grow_" + std::to_string(i) + " (id int NOT NULL PRIMARY KEY, name varchar(50) NULL, made datetime NULL)\n";
  return sql;
}

// Makes tables grow_<from> .. grow_<to - 1> in the connection's database; the time taken.
double makeTables(DBPROCESS *db, int from, int to, bool &ok) {
  const auto t = Clock::now();
  for (int i = from; i < to; i += kPerTableBatch) ok &= run(db, createTables(i, std::min(kPerTableBatch, to - i)));
  return msSince(t);
}

// The 10,000-table database (BenchBig) and a 100-table one (BenchSmall),
// made once: by the CREATE TABLE benchmark, or by whichever needs them first.
struct BigDatabase {
  double firstMs = 0, lastMs = 0;
  bool ok = true;
};
BigDatabase &bigDatabase() {
  static BigDatabase big = [] {
    BigDatabase b;
    DBPROCESS *db = connectServer();
    if (!db || !run(db, "CREATE DATABASE BenchBig") || !run(db, "CREATE DATABASE BenchSmall") || !run(db, "USE BenchSmall")) {
      b.ok = false;
      return b;
    }
    makeTables(db, 0, 100, b.ok);
    run(db, "USE BenchBig");
    b.firstMs = makeTables(db, 0, 1000, b.ok);
    makeTables(db, 1000, kTables - 1000, b.ok);
    b.lastMs = makeTables(db, kTables - 1000, kTables, b.ok);
    dbclose(db);
    return b;
  }();
  return big;
}

void BM_CreateTable10k_Server(benchmark::State &state) {
  for (auto _ : state) {
    auto &b = bigDatabase();
    if (!b.ok) state.SkipWithError("the tables could not be made");
    state.counters["first_ms"] = b.firstMs;
    state.counters["last_ms"] = b.lastMs;
    state.counters["last_over_first"] = b.firstMs > 0 ? b.lastMs / b.firstMs : 0;
  }
}

void BM_CreateTable10k_SQLite(benchmark::State &state) {
  const fs::path file = fs::temp_directory_path() / ("septima-bench-grow-" + std::to_string(getpid()) + ".sqlite");
  for (auto _ : state) {
    fs::remove(file);
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    auto make = [&](int from, int to) {
      const auto t = Clock::now();
      for (int i = from; i < to; i += kPerTableBatch) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int k = i; k < std::min(i + kPerTableBatch, to); ++k)
          sqlite3_exec(db, createTables(k, 1).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
      return msSince(t);
    };
    const double first = make(0, 1000);
    make(1000, kTables - 1000);
    const double last = make(kTables - 1000, kTables);
    state.counters["first_ms"] = first;
    state.counters["last_ms"] = last;
    state.counters["last_over_first"] = last / first;
    sqlite3_close(db);
  }
  removeDatabaseFile(file);
}

// sp_help on one table; the argument is the number of tables in its database.
void BM_SpHelp_Server(benchmark::State &state) {
  if (!bigDatabase().ok) {
    state.SkipWithError("the tables could not be made");
    return;
  }
  DBPROCESS *db = connectServer();
  if (!db || !run(db, state.range(0) == 100 ? "USE BenchSmall" : "USE BenchBig")) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state)
    if (!run(db, "EXEC sp_help 'grow_50'"))
      state.SkipWithError("sp_help failed");
  dbclose(db);
}

// The same question of SQLite: a table's columns and indexes in a file of that many tables.
void BM_SpHelp_SQLite(benchmark::State &state) {
  const fs::path file = fs::temp_directory_path() / ("septima-bench-help-" + std::to_string(getpid()) + ".sqlite");
  fs::remove(file);
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_exec(db, createTables(0, int(state.range(0))).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    for (const char *sql : {"PRAGMA table_info('grow_50')", "PRAGMA index_list('grow_50')"}) {
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW)
        benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  fs::remove(file);
}

// Login and logout while the 10,000-table database exists (the argument 1) or before it is made (0).
void BM_Connect_Server(benchmark::State &state) {
  if (state.range(0) && !bigDatabase().ok) {
    state.SkipWithError("the tables could not be made");
    return;
  }
  for (auto _ : state) {
    DBPROCESS *db = connectServer();
    if (!db || !run(db, "SELECT 1"))
      state.SkipWithError("no connection");
    if (db)
      dbclose(db);
  }
}

// BenchFive (5,000 tables) and BenchOne (one table), made once.
bool sizedDatabases() {
  static const bool ok = [] {
    DBPROCESS *db = connectServer();
    bool made = db && run(db, "CREATE DATABASE BenchOne") && run(db, "CREATE DATABASE BenchFive") &&
                run(db, "USE BenchOne");
    if (made) {
      makeTables(db, 0, 1, made);
      made &= run(db, "USE BenchFive");
      makeTables(db, 0, 5000, made);
    }
    if (db)
      dbclose(db);
    return made;
  }();
  return ok;
}

// A new connection's first statement in a database of 1 or 5,000 tables (the
// argument): USE and sp_help on one table, timed alone; login and logout are not.
void BM_FirstStatement_Server(benchmark::State &state) {
  if (!sizedDatabases()) {
    state.SkipWithError("the databases could not be made");
    return;
  }
  const std::string sql = std::string("USE ") + (state.range(0) == 1 ? "BenchOne" : "BenchFive") + " EXEC sp_help 'grow_0'";
  for (auto _ : state) {
    DBPROCESS *db = connectServer();
    if (!db) {
      state.SkipWithError("no connection");
      break;
    }
    const auto t = Clock::now();
    if (!run(db, sql))
      state.SkipWithError("sp_help failed");
    state.SetIterationTime(msSince(t) / 1000.0);
    dbclose(db);
  }
}

// Opening a SQLite file of 10,000 tables and reading its schema.
void BM_Connect_SQLite(benchmark::State &state) {
  const fs::path file = fs::temp_directory_path() / ("septima-bench-open-" + std::to_string(getpid()) + ".sqlite");
  fs::remove(file);
  {
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db, createTables(0, state.range(0) ? kTables : 1).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (auto _ : state) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "SELECT 1 FROM grow_0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  fs::remove(file);
}

// 20,000 INSERTs in batches of 1,000, each batch a transaction, alone, then
// while three other connections read the table over and over.
template <typename Writer, typename Reader>
void writersBesideReaders(benchmark::State &state, Writer write, Reader read) {
  constexpr int kRounds = 20;
  for (auto _ : state) {
    auto t = Clock::now();
    for (int i = 0; i < kRounds; ++i) write(i);
    const double alone = msSince(t);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) readers.emplace_back([&] { read(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t = Clock::now();
    for (int i = kRounds; i < 2 * kRounds; ++i) write(i);
    const double beside = msSince(t);
    stop = true;
    for (auto &r : readers) r.join();
    state.counters["alone_ms"] = alone;
    state.counters["beside_ms"] = beside;
    state.counters["beside_over_alone"] = beside / alone;
  }
}

void BM_WriteBesideReaders_Server(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  if (!db || !run(db, "CREATE TABLE bench_shared (id int NOT NULL PRIMARY KEY, name varchar(50) NULL)")) {
    state.SkipWithError("septima-server did not start or refused the table");
    return;
  }
  bool ok = true;
  writersBesideReaders(
      state,
      [&](int round) {
        std::string sql = insertBatch(round * kPerBatch);
        for (size_t p; (p = sql.find("bench_rows")) != std::string::npos;) sql.replace(p, 10, "bench_shared");
        ok &= run(db, "BEGIN TRANSACTION\n" + sql + "COMMIT TRANSACTION");
      },
      [&](std::atomic<bool> &stop) {
        DBPROCESS *r = connectServer();
        while (r && !stop) run(r, "SELECT count(*), max(name) FROM bench_shared");
        if (r)
          dbclose(r);
      });
  if (!ok)
    state.SkipWithError("INSERT failed");
  run(db, "DROP TABLE bench_shared");
  dbclose(db);
}

void BM_WriteBesideReaders_SQLite(benchmark::State &state) {
  const fs::path file = fs::temp_directory_path() / ("septima-bench-shared-" + std::to_string(getpid()) + ".sqlite");
  fs::remove(file);
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE bench_rows (id int NOT NULL PRIMARY KEY, name varchar(50) NULL)", nullptr, nullptr,
               nullptr);
  sqlite3_busy_timeout(db, 30000);
  writersBesideReaders(
      state,
      [&](int round) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, insertBatch(round * kPerBatch).c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      },
      [&](std::atomic<bool> &stop) {
        sqlite3 *r = nullptr;
        sqlite3_open(file.c_str(), &r);
        sqlite3_busy_timeout(r, 30000);
        while (!stop)
          sqlite3_exec(r, "SELECT count(*), max(name) FROM bench_rows", nullptr, nullptr, nullptr);
        sqlite3_close(r);
      });
  sqlite3_close(db);
  removeDatabaseFile(file);
}

} // namespace

BENCHMARK(BM_SelectOne_Server)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectOne_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert100k_Server)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert100k_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteBesideReaders_Server)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteBesideReaders_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Connect_Server)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Connect_SQLite)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateTable10k_Server)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateTable10k_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpHelp_Server)->Arg(100)->Arg(kTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpHelp_SQLite)->Arg(100)->Arg(kTables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Connect_Server)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstStatement_Server)->Arg(1)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Connect_SQLite)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
