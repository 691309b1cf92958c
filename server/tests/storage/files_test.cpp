// Database files worked on without a session: a copy that holds only what
// was committed while a writer is in the middle of a transaction, and a file
// put in a database's place.

#include "DatabaseFiles.h"
#include "Storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace septima::srv;

namespace {

class Files : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("septima-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A connection to a WAL database file, as sessions keep them.
  sqlite3 *open(const fs::path &p) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL");
    return db;
  }
  static void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
  }
  static int64_t count(const fs::path &p) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }
  fs::path dir;
};

} // namespace

TEST_F(Files, ACopyHoldsWhatWasCommittedWhileWritersGoOn) {
  const fs::path data = dir / "data.mdf", copy = dir / "copy.bak";
  sqlite3 *writer = open(data);
  exec(writer, "CREATE TABLE t (a int); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
               "INSERT INTO t SELECT i FROM n");
  exec(writer, "BEGIN; INSERT INTO t VALUES (0)");
  EXPECT_EQ(dbfiles::copyDatabase(data.string(), copy.string()), std::nullopt);
  exec(writer, "COMMIT");
  sqlite3_close(writer);
  // a file of its own: no log beside it, and only the committed rows
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  EXPECT_FALSE(fs::exists(copy.string() + ".partial"));
  EXPECT_EQ(count(copy), 500);
  EXPECT_EQ(count(data), 501);

  // a copy that cannot be made leaves nothing behind
  EXPECT_NE(dbfiles::copyDatabase((dir / "nosuch.mdf").string(), (dir / "other.bak").string()), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "other.bak"));
}

TEST_F(Files, AReplacementTakesTheDatabasesPlaceWithoutItsLog) {
  const fs::path data = dir / "data.mdf", copy = dir / "copy.bak";
  sqlite3 *db = open(data);
  exec(db, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (a int); INSERT INTO t VALUES (1)");
  ASSERT_EQ(dbfiles::copyDatabase(data.string(), copy.string()), std::nullopt);
  exec(db, "INSERT INTO t VALUES (2)"); // left in the log, not in the file
  sqlite3_close_v2(db);
  ASSERT_EQ(dbfiles::replaceDatabase(data.string(), copy.string()), std::nullopt);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(data.string() + "-wal"));
  EXPECT_EQ(count(data), 1);
  EXPECT_NE(dbfiles::replaceDatabase(data.string(), (dir / "nosuch").string()), std::nullopt);
  EXPECT_EQ(count(data), 1);
}

TEST_F(Files, OnlyAServersPrimaryFileListsItsFiles) {
  const fs::path data = dir / "data.mdf", plain = dir / "plain.db", text = dir / "notes.txt";
  sqlite3 *db = open(data);
  exec(db, "CREATE TABLE sysobjects (id int); CREATE TABLE syscolumns (id int); CREATE TABLE sysusers (uid int); "
           "CREATE TABLE sysfiles (fileid smallint, groupid smallint, size int, maxsize int, growth int, status int, "
           "name nchar(128), filename nchar(260)); "
           "INSERT INTO sysfiles VALUES (1, 1, 128, -1, 10, 2, 'd', 'C:\\d.mdf'), (2, 0, 64, -1, 10, 66, 'l', 'C:\\d.ldf')");
  sqlite3_close(db);
  db = open(plain);
  exec(db, "CREATE TABLE t (a int)");
  sqlite3_close(db);
  std::ofstream(text) << "not a database";
  auto files = dbfiles::storedFiles(data.string());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1].fileName, "C:\\d.ldf");
  EXPECT_EQ((*files)[1].size, 64);
  EXPECT_FALSE(dbfiles::storedFiles(plain.string()));
  EXPECT_FALSE(dbfiles::storedFiles(text.string()));
  EXPECT_FALSE(dbfiles::storedFiles((dir / "nosuch").string()));
}

// The mark a file's header holds, as the file was last closed; a short or
// missing file has none.
TEST_F(Files, TheHeaderGivesTheApplicationIdWithoutOpeningTheDatabase) {
  const fs::path marked = dir / "marked.mdf", plain = dir / "plain.mdf", text = dir / "notes.txt";
  sqlite3 *db = open(marked);
  exec(db, "CREATE TABLE t (a int); PRAGMA application_id = 1397773361");
  sqlite3_close(db);
  db = open(plain);
  exec(db, "CREATE TABLE t (a int)");
  sqlite3_close(db);
  std::ofstream(text) << "short";
  EXPECT_EQ(dbfiles::headerApplicationId(marked.string()), 0x53505431u);
  EXPECT_EQ(dbfiles::headerApplicationId(plain.string()), 0u);
  EXPECT_FALSE(dbfiles::headerApplicationId(text.string()));
  EXPECT_FALSE(dbfiles::headerApplicationId((dir / "nosuch").string()));
}
