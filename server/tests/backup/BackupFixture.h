#pragma once
// A temporary folder with SQLite databases in WAL mode (as the server keeps
// them) and helpers to back them up, restore them and read their rows.

#include "Backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace septima::srv::backup::test {

namespace fs = std::filesystem;

class Db {
public:
  explicit Db(const std::string &path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    sqlite3_busy_timeout(db_, 30000);
    exec("PRAGMA journal_mode = WAL");
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  void exec(const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << sql << ": " << err;
    sqlite3_free(err);
  }
  std::string text(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        auto *t = sqlite3_column_text(st, c);
        out += t ? reinterpret_cast<const char *>(t) : "NULL";
        out += c + 1 < sqlite3_column_count(st) ? "|" : "\n";
      }
    }
    sqlite3_finalize(st);
    return out;
  }
  int64_t integer(const std::string &sql) { return std::stoll("0" + text(sql)); }
  // Every row of t, in order: what a restore must bring back exactly.
  std::string rows() { return text("SELECT id, hex(payload) FROM t ORDER BY id"); }
  std::string integrity() { return text("PRAGMA integrity_check"); }

private:
  sqlite3 *db_ = nullptr;
};

class BackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (c == '/') c = '_';
    dir = fs::temp_directory_path() / ("septima-backup-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    source = (dir / "sales.mdf").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string &name) const { return (dir / name).string(); }
  MediaPath media(const std::string &name) const { return {path(name), "C:\\MSSQL7\\BACKUP\\" + name}; }

  // t(id, payload) with `rows` rows of `bytes` random bytes each.
  void makeDatabase(int rows, int bytes = 200) {
    Db db(source);
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, payload BLOB)");
    insert(db, 1, rows, bytes);
  }
  static void insert(Db &db, int from, int count, int bytes = 200) {
    db.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(from + count - 1) + ") INSERT INTO t SELECT i, randomblob(" + std::to_string(bytes) +
            ") FROM n");
  }

  BackupRequest request(SetType type, std::vector<MediaPath> to) const {
    BackupRequest r;
    r.type = type;
    r.sourcePath = source;
    r.media = std::move(to);
    r.databaseName = "sales";
    r.serverName = "HOST";
    r.machineName = "HOST";
    r.userName = "sa";
    r.name = "sales backup";
    r.files = {{"sales_Data", "C:\\MSSQL7\\DATA\\sales.mdf", 'D', "PRIMARY", 1 << 20, -1},
               {"sales_Log", "C:\\MSSQL7\\DATA\\sales_log.ldf", 'L', "", 1 << 19, 1 << 24}};
    r.chain = chain;
    return r;
  }
  // Backs up and keeps the chain, as the server keeps it with the database.
  BackupSet backup(SetType type, std::vector<MediaPath> to) {
    auto result = backupDatabase(request(type, std::move(to)));
    chain = result.chain;
    return result.set;
  }

  static std::string bytesOf(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void writeBytes(const std::string &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir;
  std::string source;
  ChainState chain;
};

// The error number a call raises (0: none).
template <class Fn> int errorOf(Fn fn) {
  try {
    fn();
  } catch (const Error &e) {
    return e.number;
  }
  return 0;
}

} // namespace septima::srv::backup::test
