// Backup and restore of a SQLite database through server/backup, beside a
// plain copy of the same file on the same disk: the ratio is the figure.
//   SEPTIMA_BENCH_BACKUP_MB   size of the generated database (default 1024)
//   SEPTIMA_BENCH_DIR         folder for the database and the copies (default: the temp folder)
// The database is generated once, in WAL mode as the server keeps it, and
// removed at the end.
#include "Backup.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace septima::srv::backup;

namespace {

int64_t sizeMb() {
  const char *v = std::getenv("SEPTIMA_BENCH_BACKUP_MB");
  return v && std::atoll(v) > 0 ? std::atoll(v) : 1024;
}

void exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string what = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + what);
  }
}

struct Workspace {
  fs::path dir;
  std::string database;
  uint64_t bytes = 0;

  Workspace() {
    const char *base = std::getenv("SEPTIMA_BENCH_DIR");
    dir = fs::path(base ? base : fs::temp_directory_path().string()) / ("septima-bench-backup-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    database = (dir / "bench.mdf").string();
    sqlite3 *db = nullptr;
    sqlite3_open(database.c_str(), &db);
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, payload BLOB)");
    const int64_t rows = sizeMb() * 1024 * 1024 / 1050; // a row takes about 1050 bytes of the file
    for (int64_t from = 1; from <= rows; from += 100000) {
      const int64_t to = std::min(rows, from + 99999);
      exec(db, "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(to) + ") INSERT INTO t SELECT i, 'row ' || i, randomblob(1000) FROM n");
    }
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    bytes = fs::file_size(database);
  }
  ~Workspace() { fs::remove_all(dir); }
  std::string path(const std::string &name) const { return (dir / name).string(); }
};

Workspace &workspace() {
  static Workspace w;
  return w;
}

BackupRequest fullBackup(const std::string &media) {
  BackupRequest r;
  r.sourcePath = workspace().database;
  r.media = {{media, media}};
  r.init = true;
  r.databaseName = "bench";
  return r;
}

void syncFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Each timed run starts with nothing left to write back from the one before:
// otherwise whichever runs later pays for the writes of the others.
void settle(benchmark::State &state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

void report(benchmark::State &state, uint64_t bytes) {
  state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
  state.counters["db_MB"] = double(bytes) / 1048576.0;
}

// The reference: the database's file copied as a file (the kernel copies it).
void BM_PlainCopy(benchmark::State &state) {
  auto &w = workspace();
  const bool durable = state.range(0) != 0;
  for (auto _ : state) {
    settle(state);
    const std::string copy = w.path("copy.mdf");
    fs::copy_file(w.database, copy, fs::copy_options::overwrite_existing);
    if (durable) syncFile(copy);
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  report(state, w.bytes);
}

// A second reference: the file read and written through a buffer, as any copy
// that looks at its data must.
void BM_BufferedCopy(benchmark::State &state) {
  auto &w = workspace();
  const bool durable = state.range(0) != 0;
  std::vector<char> buf(8u << 20);
  for (auto _ : state) {
    settle(state);
    const std::string copy = w.path("copy.mdf");
    const int in = ::open(w.database.c_str(), O_RDONLY);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(in, buf.data(), buf.size(), at);
      if (got <= 0 || ::pwrite(out, buf.data(), size_t(got), at) != got) break;
      at += got;
    }
    if (durable) ::fsync(out);
    ::close(in);
    ::close(out);
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  report(state, w.bytes);
}

void BM_Backup(benchmark::State &state) {
  auto &w = workspace();
  for (auto _ : state) {
    settle(state);
    auto req = fullBackup(w.path("full.bak"));
    req.durable = state.range(0) != 0;
    benchmark::DoNotOptimize(backupDatabase(req).set.storedPages);
    state.PauseTiming();
    fs::remove(w.path("full.bak"));
    state.ResumeTiming();
  }
  report(state, w.bytes);
}

void BM_Restore(benchmark::State &state) {
  auto &w = workspace();
  const std::string media = w.path("restore.bak");
  if (!fs::exists(media)) backupDatabase(fullBackup(media));
  for (auto _ : state) {
    settle(state);
    RestoreRequest req;
    req.media = {{media, media}};
    req.targetPath = w.path("restored.mdf");
    req.durable = state.range(0) != 0;
    benchmark::DoNotOptimize(restoreSet(req).pagesWritten);
    state.PauseTiming();
    fs::remove(req.targetPath);
    state.ResumeTiming();
  }
  report(state, w.bytes);
}

// Other connections keep reading and writing while the backup runs.
void BM_BackupWhileOthersWork(benchmark::State &state) {
  auto &w = workspace();
  for (auto _ : state) {
    settle(state);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> writes{0}, reads{0};
    std::thread writer([&] {
      sqlite3 *db = nullptr;
      sqlite3_open(w.database.c_str(), &db);
      sqlite3_busy_timeout(db, 30000);
      for (int64_t id = 100000000; !stop; ++id) {
        exec(db, "INSERT INTO t VALUES (" + std::to_string(id) + ", 'new', randomblob(100))");
        ++writes;
      }
      sqlite3_close(db);
    });
    std::thread reader([&] {
      sqlite3 *db = nullptr;
      sqlite3_open(w.database.c_str(), &db);
      sqlite3_busy_timeout(db, 30000);
      for (int64_t id = 1; !stop; id += 7919) {
        exec(db, "SELECT name FROM t WHERE id = " + std::to_string(id % 900000 + 1));
        ++reads;
      }
      sqlite3_close(db);
    });
    const int64_t writesBefore = writes, readsBefore = reads;
    backupDatabase(fullBackup(w.path("busy.bak")));
    state.counters["writes_during"] = double(writes - writesBefore);
    state.counters["reads_during"] = double(reads - readsBefore);
    stop = true;
    writer.join();
    reader.join();
    state.PauseTiming();
    fs::remove(w.path("busy.bak"));
    state.ResumeTiming();
  }
  report(state, w.bytes);
}

} // namespace

// Argument: 1 = synced to disk at the end (as a backup always is), 0 = left in
// the page cache. Five runs each; the median is the figure (a shared machine
// makes single runs vary).
#define SEPTIMA_RUNS(b) b->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime()
SEPTIMA_RUNS(BENCHMARK(BM_PlainCopy)->Arg(0)->Arg(1));
SEPTIMA_RUNS(BENCHMARK(BM_BufferedCopy)->Arg(0)->Arg(1));
SEPTIMA_RUNS(BENCHMARK(BM_Backup)->Arg(0)->Arg(1));
SEPTIMA_RUNS(BENCHMARK(BM_Restore)->Arg(0)->Arg(1));
BENCHMARK(BM_BackupWhileOthersWork)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
