// septima-server against SQLite on the same work: the ratio is the figure.
//   The three comparisons (BM_Compare_*), each server and reference run in
//   turns within the one benchmark, medians of the rounds reported with
//   their ratio:
//     100,000 single-row INSERTs as 100 batches of 1,000 statements in one
//       transaction, beside SQLite running the same SQL on a file in WAL
//       mode with synchronous=NORMAL, in one transaction
//     SELECT of 100,000 rows x 10 columns read through db-lib, beside
//       SQLite's own read of the same rows (and the server's peak memory
//       growth while it streams them)
//     SELECT 1 round trips, beside a loopback TCP echo of the same request
//       and reply sizes
//   Beside wall times (ratio) they report processor time (cpu_ratio: the
//   server process and the client thread against the SQLite thread) and the
//   server process's own share; SEPTIMA_BENCH_ROUNDS sets the rounds (5).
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

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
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

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A SQLite file in WAL mode with synchronous=NORMAL, as the server keeps its databases.
sqlite3 *openWalFile(const fs::path &file) {
  removeDatabaseFile(file);
  sqlite3 *db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  return db;
}

void reportRatio(benchmark::State &state, const std::vector<double> &server, const std::vector<double> &reference,
                 const char *unit, const char *prefix = "") {
  const double s = medianOf(server), r = medianOf(reference);
  state.counters[std::string(prefix) + "server_" + unit] = s;
  state.counters[std::string(prefix) + "reference_" + unit] = r;
  state.counters[std::string(prefix) + "ratio"] = r > 0 ? s / r : 0;
}

// CPU time, in ms, of this thread and of a whole process: with other work on
// the machine the wall times of the rounds vary, the processor time they
// take much less.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double processCpuMs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}
// The server's and this client thread's CPU time together.
double bothCpuMs() { return processCpuMs(server().pid()) + threadCpuMs(); }

// SEPTIMA_BENCH_ROUNDS gives more rounds (for a profiler to watch).
const int kRounds = [] {
  const char *r = std::getenv("SEPTIMA_BENCH_ROUNDS");
  return r && std::atoi(r) > 0 ? std::atoi(r) : 5;
}();

// 100 batches of 1,000 single-row INSERTs in one transaction, each round
// emptying the table untimed; the server's rounds and SQLite's alternate.
void BM_Compare_InsertBatches(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  const char *create = "CREATE TABLE bench_rows (id int NOT NULL PRIMARY KEY, name varchar(50) NULL)";
  if (!db || !run(db, create)) {
    state.SkipWithError("septima-server did not start or refused the table");
    return;
  }
  const fs::path file = fs::temp_directory_path() / ("septima-bench-ins-" + std::to_string(getpid()) + ".sqlite");
  sqlite3 *lite = openWalFile(file);
  sqlite3_exec(lite, create, nullptr, nullptr, nullptr);
  std::vector<std::string> batches;
  for (int i = 0; i < kRows; i += kPerBatch) batches.push_back(insertBatch(i));
  std::vector<double> srvTimes, refTimes, srvCpu, refCpu;
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto t = Clock::now();
      double cpu = bothCpuMs();
      ok &= run(db, "BEGIN TRANSACTION");
      for (const auto &b : batches) ok &= run(db, b);
      ok &= run(db, "COMMIT TRANSACTION");
      srvTimes.push_back(msSince(t));
      srvCpu.push_back(bothCpuMs() - cpu);
      run(db, "DELETE FROM bench_rows");

      t = Clock::now();
      cpu = threadCpuMs();
      sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
      for (const auto &b : batches) ok &= sqlite3_exec(lite, b.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
      refTimes.push_back(msSince(t));
      refCpu.push_back(threadCpuMs() - cpu);
      sqlite3_exec(lite, "DELETE FROM bench_rows", nullptr, nullptr, nullptr);
    }
  }
  if (!ok) state.SkipWithError("an INSERT failed");
  reportRatio(state, srvTimes, refTimes, "ms");
  reportRatio(state, srvCpu, refCpu, "ms", "cpu_");
  run(db, "DROP TABLE bench_rows");
  dbclose(db);
  sqlite3_close(lite);
  removeDatabaseFile(file);
}

// Ten columns of the common kinds.
const char *kWideTable = "CREATE TABLE bench_wide (id int NOT NULL PRIMARY KEY, qty int NOT NULL, code int NULL, "
                         "price float NOT NULL, rate float NULL, name varchar(40) NOT NULL, city varchar(40) NULL, "
                         "note varchar(60) NULL, made datetime NULL, flag bit NOT NULL)";

std::string wideBatch(int from) {
  std::string sql;
  for (int i = from; i < from + kPerBatch; ++i) {
    const std::string n = std::to_string(i);
    sql += "INSERT INTO bench_wide VALUES (" + n + ", " + std::to_string(i % 977) + ", " +
           (i % 10 ? std::to_string(i * 7) : "NULL") + ", " + std::to_string(i) + ".25, " + std::to_string(i % 13) +
           ".5, 'name " + n + "', 'city " + std::to_string(i % 100) + "', 'a note on row " + n +
           "', '2001-02-03 04:05:06', " + std::to_string(i & 1) + ");\n";
  }
  return sql;
}

long processKb(pid_t pid, const char *field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0)
      return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

// Every row of the 100,000 x 10 table read through db-lib, beside SQLite
// stepping through the same rows and reading each column.
void BM_Compare_SelectStream(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  bool ok = db && run(db, kWideTable);
  const fs::path file = fs::temp_directory_path() / ("septima-bench-sel-" + std::to_string(getpid()) + ".sqlite");
  sqlite3 *lite = openWalFile(file);
  sqlite3_exec(lite, kWideTable, nullptr, nullptr, nullptr);
  sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
  if (ok) run(db, "BEGIN TRANSACTION");
  for (int i = 0; ok && i < kRows; i += kPerBatch) {
    const std::string b = wideBatch(i);
    ok &= run(db, b);
    ok &= sqlite3_exec(lite, b.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (ok) ok &= run(db, "COMMIT TRANSACTION");
  sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
  if (!ok) {
    state.SkipWithError("septima-server did not start or refused the rows");
    sqlite3_close(lite);
    removeDatabaseFile(file);
    return;
  }
  const char *query = "SELECT id, qty, code, price, rate, name, city, note, made, flag FROM bench_wide";
  const long peakBefore = processKb(server().pid(), "VmHWM:");
  std::vector<double> srvTimes, refTimes, srvCpu, refCpu, serverOnly;
  long rowsSeen = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      auto t = Clock::now();
      double cpu = bothCpuMs();
      const double serverCpu = processCpuMs(server().pid());
      dbcmd(db, query);
      long rows = 0;
      if (dbsqlexec(db) == SUCCEED)
        while (dbresults(db) == SUCCEED) {
          const int cols = dbnumcols(db);
          while (dbnextrow(db) != NO_MORE_ROWS) {
            ++rows;
            for (int c = 1; c <= cols; ++c) benchmark::DoNotOptimize(dbdata(db, c));
          }
        }
      srvTimes.push_back(msSince(t));
      srvCpu.push_back(bothCpuMs() - cpu);
      serverOnly.push_back(processCpuMs(server().pid()) - serverCpu);
      rowsSeen = rows;

      t = Clock::now();
      cpu = threadCpuMs();
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(lite, query, -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 10; ++c) {
          switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st, c)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st, c)); break;
          case SQLITE_TEXT: benchmark::DoNotOptimize(sqlite3_column_text(st, c)); break;
          default: break;
          }
        }
      }
      sqlite3_finalize(st);
      refTimes.push_back(msSince(t));
      refCpu.push_back(threadCpuMs() - cpu);
    }
  }
  if (rowsSeen != kRows) state.SkipWithError("the server did not return every row");
  reportRatio(state, srvTimes, refTimes, "ms");
  reportRatio(state, srvCpu, refCpu, "ms", "cpu_");
  // of which the server process alone (the rest is db-lib reading the rows)
  state.counters["cpu_server_process_ms"] = medianOf(serverOnly);
  state.counters["server_peak_growth_kb"] = double(processKb(server().pid(), "VmHWM:") - peakBefore);
  run(db, "DROP TABLE bench_wide");
  dbclose(db);
  sqlite3_close(lite);
  removeDatabaseFile(file);
}

// Bytes a socket has sent (acknowledged) and received so far.
std::pair<uint64_t, uint64_t> socketBytes(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len);
  return {info.tcpi_bytes_acked, info.tcpi_bytes_received};
}

bool sendAll(int fd, const char *p, size_t n) {
  while (n) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}
bool recvAll(int fd, char *p, size_t n) {
  while (n) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// A loopback TCP echo: a thread answers each request of `ask` bytes with
// `reply` bytes, as a server answers SELECT 1.
class Echo {
public:
  Echo(size_t ask, size_t reply) : ask_(ask), reply_(reply) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr *>(&a), len);
    ::listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    thread_ = std::thread([this] {
      const int fd = ::accept(listen_, nullptr, nullptr);
      noDelay(fd);
      std::vector<char> in(ask_), out(reply_, 'x');
      while (recvAll(fd, in.data(), ask_) && sendAll(fd, out.data(), reply_)) {
      }
      ::close(fd);
    });
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    noDelay(client_);
    ::connect(client_, reinterpret_cast<sockaddr *>(&a), len);
  }
  ~Echo() {
    ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    ::close(client_);
    ::close(listen_);
  }
  bool roundTrip() {
    std::vector<char> buf(std::max(ask_, reply_), 'q');
    return sendAll(client_, buf.data(), ask_) && recvAll(client_, buf.data(), reply_);
  }

private:
  static void noDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  size_t ask_, reply_;
  int listen_ = -1, client_ = -1;
  std::thread thread_;
};

// SELECT 1 through db-lib beside the echo, in microseconds per round trip.
// The echo's sizes are the ones SELECT 1 took on the wire in this run. The
// echo is almost all wake-ups: with this client and whoever answers on one
// processor a round trip takes about 12 us, across two 25-35 us, and the
// scheduler moves between the two within a run. SELECT 1 carries the same
// wake-ups beside its own work, so its ratio is about 2.7 on one processor
// and about 1.5 across two. The two take turns every 200 round trips, so
// that both meet the same placement and load; pair_ratio is the median of
// the turns' own ratios, min_ratio the fastest turn against the fastest,
// reference_min_us and reference_max_us the echo's spread. Under taskset
// with one processor the figures hold still from run to run.
void BM_Compare_SelectOne(benchmark::State &state) {
  DBPROCESS *db = connectServer();
  if (!db || !run(db, "SELECT 1")) {
    state.SkipWithError("septima-server did not start");
    return;
  }
  constexpr int kTrips = 200;
  const int fd = dbiordesc(db);
  const auto before = socketBytes(fd);
  for (int i = 0; i < 100; ++i) run(db, "SELECT 1");
  const auto after = socketBytes(fd);
  const size_t ask = (after.first - before.first) / 100, reply = (after.second - before.second) / 100;
  state.counters["request_bytes"] = double(ask);
  state.counters["reply_bytes"] = double(reply);
  if (ask == 0 || reply == 0) {
    state.SkipWithError("the sizes of SELECT 1 could not be read");
    dbclose(db);
    return;
  }
  Echo echo(ask, reply);
  std::vector<double> srvTimes, refTimes, pairs;
  double serverCpuMs = 0; // in clock ticks: summed over the rounds, too coarse for one
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; round < 30 * kRounds; ++round) {
      auto t = Clock::now();
      const double cpu = processCpuMs(server().pid());
      for (int i = 0; i < kTrips; ++i) ok &= run(db, "SELECT 1");
      srvTimes.push_back(msSince(t) * 1000 / kTrips);
      serverCpuMs += processCpuMs(server().pid()) - cpu;
      t = Clock::now();
      for (int i = 0; i < kTrips; ++i) ok &= echo.roundTrip();
      refTimes.push_back(msSince(t) * 1000 / kTrips);
      pairs.push_back(srvTimes.back() / refTimes.back());
    }
  }
  if (!ok) state.SkipWithError("a round trip failed");
  reportRatio(state, srvTimes, refTimes, "us");
  state.counters["pair_ratio"] = medianOf(pairs);
  if (!refTimes.empty()) {
    const double srvMin = *std::min_element(srvTimes.begin(), srvTimes.end()),
                 refMin = *std::min_element(refTimes.begin(), refTimes.end());
    state.counters["server_min_us"] = srvMin;
    state.counters["reference_min_us"] = refMin;
    state.counters["reference_max_us"] = *std::max_element(refTimes.begin(), refTimes.end());
    state.counters["min_ratio"] = srvMin / refMin;
  }
  // the server process's own share of a round trip
  state.counters["cpu_server_process_us"] = srvTimes.empty() ? 0 : serverCpuMs * 1000 / double(srvTimes.size() * kTrips);
  dbclose(db);
}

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

BENCHMARK(BM_Compare_InsertBatches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Compare_SelectStream)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Compare_SelectOne)->Unit(benchmark::kMillisecond)->Iterations(1);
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
