// BACKUP DATABASE and RESTORE DATABASE through the wire against septima-server,
// beside a plain copy of the database's file on the same disk, and what
// another connection gets done meanwhile:
//   BM_PlainCopy            copy of the database's file, synced (the reference)
//   BM_BackupStatement      BACKUP DATABASE ... WITH INIT, MB/s of the database
//   BM_RestoreStatement     RESTORE DATABASE ... WITH REPLACE under another name
//   BM_WritesWithoutBackup  one writer's committed inserts a second, and a
//   BM_WritesDuringBackup   reader's queries, with no backup and during one
//   SEPTIMA_BENCH_SERVER_BACKUP_MB  size of the database (default 256)
// The server runs as a child process (LocalServer) with a fresh data folder.
#include "BenchServer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace benchserver;

int64_t sizeMb() {
  const char *v = std::getenv("SEPTIMA_BENCH_SERVER_BACKUP_MB");
  return v && std::atoll(v) > 0 ? std::atoll(v) : 256;
}

DBPROCESS *connect() {
  DBPROCESS *p = connectServer();
  if (p)
    dbsettime(3600);
  return p;
}

// The database (rows of 4000 bytes doubled up to the size), made once.
std::string databaseFile() {
  static const std::string file = [] {
    DBPROCESS *db = connect();
    if (!db)
      return std::string();
    run(db, "CREATE DATABASE bench_bk");
    run(db, "EXEC sp_dboption 'bench_bk', 'trunc. log on chkpt.', 'false'");
    run(db, "USE bench_bk");
    run(db, "CREATE TABLE pad (id int IDENTITY PRIMARY KEY, filler char(4000))");
    run(db, "CREATE TABLE w (id int PRIMARY KEY, v varchar(40))");
    run(db, "INSERT pad (filler) VALUES ('x')");
    for (int64_t rows = 1; rows * 4096 < sizeMb() * 1048576; rows *= 2)
      run(db, "INSERT pad (filler) SELECT filler FROM pad");
    run(db, "CHECKPOINT");
    dbclose(db);
    return server().dataDir() + "/C/MSSQL7/DATA/bench_bk_Data.MDF";
  }();
  return file;
}

const char *kBackup = "BACKUP DATABASE bench_bk TO DISK = N'C:\\MSSQL7\\BACKUP\\bench_bk.bak' WITH INIT";

void BM_PlainCopy(benchmark::State &state) {
  const std::string file = databaseFile();
  if (file.empty()) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  const std::string copy = server().dataDir() + "/C/MSSQL7/BACKUP/plain-copy.mdf";
  for (auto _ : state) {
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    // a backup is on the disk when it ends: so is the copy
    const int fd = ::open(copy.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
  fs::remove(copy);
}

void BM_BackupStatement(benchmark::State &state) {
  const std::string file = databaseFile();
  DBPROCESS *db = connect();
  if (file.empty() || !db) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  for (auto _ : state)
    if (!run(db, kBackup))
      state.SkipWithError("BACKUP failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
  dbclose(db);
}

void BM_RestoreStatement(benchmark::State &state) {
  const std::string file = databaseFile();
  DBPROCESS *db = connect();
  if (file.empty() || !db || !run(db, kBackup)) {
    state.SkipWithError("septima-server did not start or BACKUP failed");
    return;
  }
  for (auto _ : state)
    if (!run(db, "RESTORE DATABASE bench_bk_copy FROM DISK = N'C:\\MSSQL7\\BACKUP\\bench_bk.bak' WITH REPLACE, "
                 "MOVE N'bench_bk_Data' TO N'C:\\MSSQL7\\DATA\\bench_bk_copy.mdf', "
                 "MOVE N'bench_bk_Log' TO N'C:\\MSSQL7\\DATA\\bench_bk_copy.ldf'"))
      state.SkipWithError("RESTORE failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
  dbclose(db);
}

// A writer (one committed insert a statement) and a reader (a count over
// the writer's table) run for as long as `during` takes; their rates per
// second are the counters.
void measureOthers(benchmark::State &state, bool withBackup) {
  const std::string file = databaseFile();
  DBPROCESS *db = connect(), *writer = connect(), *reader = connect();
  if (file.empty() || !db || !writer || !reader) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  run(writer, "USE bench_bk");
  run(reader, "USE bench_bk");
  static std::atomic<int> nextId{1};
  double writes = 0, reads = 0, seconds = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> w{0}, r{0};
    std::thread tw([&] {
      while (!stop) {
        const int id = nextId++;
        if (run(writer, "INSERT w VALUES (" + std::to_string(id) + ", 'during')"))
          ++w;
      }
    });
    std::thread tr([&] {
      while (!stop)
        if (run(reader, "SELECT COUNT(*) FROM w"))
          ++r;
    });
    const auto start = std::chrono::steady_clock::now();
    if (withBackup) {
      if (!run(db, kBackup))
        state.SkipWithError("BACKUP failed");
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    stop = true;
    tw.join();
    tr.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writes += double(w);
    reads += double(r);
  }
  state.counters["writes_per_s"] = writes / seconds;
  state.counters["reads_per_s"] = reads / seconds;
  dbclose(db);
  dbclose(writer);
  dbclose(reader);
}

void BM_WritesWithoutBackup(benchmark::State &state) { measureOthers(state, false); }
void BM_WritesDuringBackup(benchmark::State &state) { measureOthers(state, true); }

} // namespace

BENCHMARK(BM_PlainCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackupStatement)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreStatement)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritesWithoutBackup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritesDuringBackup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
