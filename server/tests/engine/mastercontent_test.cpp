// master's own content (the messages the server raises, the extended
// procedures) on a data folder an earlier build made: a start adds what
// is missing, keeps what users added, and leaves a current master alone.
#include "EngineFixture.h"
#include "Host.h"
#include "ServerMessages.h"
#include "Storage.h"
#include "SystemProcs.h"

#include <sqlite3.h>

#include <set>

namespace septima::srv::test {
namespace {

namespace fs = std::filesystem;

class MasterContent : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("septima-master-" + std::to_string(::getpid()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    o.dataDir = dir.string();
    o.serverName = "TESTHOST";
    o.saPassword = "Secret1";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs batches as sa on an engine started on the folder, then stops it.
  std::vector<CaptureSink> withEngine(const std::vector<std::string> &batches) {
    auto engine = openEngine(o);
    auto session = loginTo(*engine);
    std::vector<CaptureSink> out;
    for (const auto &b : batches) {
      out.emplace_back();
      if (session) session->executeBatch(b, out.back());
    }
    return out;
  }

  // Changes master's file directly, the engine stopped, as an earlier build
  // (or an administrator's ad hoc update) could have left it.
  void editMaster(const std::string &sql) { editFile("C:\\MSSQL7\\DATA\\master.mdf", sql); }
  void editFile(const std::string &windowsPath, const std::string &sql) {
    const auto path = HostPaths(dir.string()).toReal(windowsPath);
    ASSERT_TRUE(path);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path->c_str(), &db), SQLITE_OK);
    registerCollation(db);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  static std::string cell(const CaptureSink &c, size_t row = 0, size_t col = 0) {
    if (c.sets.empty() || c.sets.back().rows.size() <= row) return "<none>";
    return text(c.sets.back().rows[row][col]);
  }

  fs::path dir;
  EngineOptions o;
};

TEST_F(MasterContent, AStartAddsWhatAnOlderMasterLacksAndKeepsWhatUsersAdded) {
  withEngine({});
  // master as a build without the content version left it: rows missing,
  // one reworded, and a message of the users' own
  editMaster("INSERT INTO sysmessages (error, severity, dlevel, description, msglangid) "
             "VALUES (50001, 16, 0, 'Stock for %s ran out.', 1033);"
             "DELETE FROM sysmessages WHERE error IN (208, 3604, 15247, 18456);"
             "UPDATE sysmessages SET description = 'Old wording', severity = 11 WHERE error = 2812;"
             "DELETE FROM sysobjects WHERE xtype = 'X ' AND name IN ('xp_cmdshell', 'xp_fileexist');"
             "PRAGMA user_version = 0;");

  const auto xps = extendedProcedureNames();
  auto after = withEngine({
      "select error, severity, dlevel, description from master..sysmessages "
      "where error in (208, 3604, 15247, 18456, 2812, 50001) order by error",
      "select count(*), count(distinct id), count(distinct name), max(id) from master..sysobjects where xtype = 'X'",
      "select count(*) from master..sysobjects where xtype = 'X' and name in ('xp_cmdshell', 'xp_fileexist')",
      "select count(*) from master..sysmessages where error < 50000",
  });
  for (const auto &c : after) ASSERT_TRUE(c.errors().empty()) << c.errorText();
  auto listed = [](int n) {
    const auto *m = findServerMessage(n);
    return std::vector<std::string>{std::to_string(n), std::to_string(m->severity), std::to_string(m->dlevel), m->text};
  };
  std::vector<std::vector<std::string>> got;
  for (const auto &r : after[0].sets.back().rows) {
    got.emplace_back();
    for (const auto &v : r) got.back().push_back(text(v));
  }
  const std::vector<std::vector<std::string>> want{listed(208),   listed(2812),  listed(3604),
                                                   listed(15247), listed(18456), {"50001", "16", "0", "Stock for %s ran out."}};
  EXPECT_EQ(got, want);
  // every extended procedure once, with ids apart and below those of users' objects
  EXPECT_EQ(cell(after[1], 0, 0), std::to_string(xps.size()));
  EXPECT_EQ(cell(after[1], 0, 1), std::to_string(xps.size()));
  EXPECT_EQ(cell(after[1], 0, 2), std::to_string(xps.size()));
  EXPECT_LT(std::stoll(cell(after[1], 0, 3)), 117575456);
  EXPECT_EQ(cell(after[2]), "2");
  EXPECT_EQ(cell(after[3]), std::to_string(serverMessages().size()));

  // once current, a start reads the version and nothing else: a row removed
  // behind its back stays removed
  editMaster("DELETE FROM sysmessages WHERE error = 208;");
  auto again = withEngine({"select count(*) from master..sysmessages where error = 208"});
  EXPECT_EQ(cell(again[0]), "0");
}

// A database file of a build that did not keep each column's ANSI_PADDING
// stored every value as sent: its columns keep doing so, while a column made
// under OFF by this build keeps trimming after a restart.
TEST_F(MasterContent, OlderFilesKeepValuesAsSentAfterAStart) {
  auto made = withEngine({"create database Older", "create database Newer",
                          "create table Older.dbo.t (v varchar(10) null, c char(5) null)",
                          "set ansi_padding off create table Newer.dbo.t (v varchar(10) null)",
                          "select filename from master..sysdatabases where name = 'Older'"});
  for (const auto &c : made) ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // as the earlier build left the file: no flags, no mark
  editFile(cell(made.back()), "UPDATE syscolumns SET status = status & ~16; PRAGMA application_id = 0;");

  auto after = withEngine({"set ansi_padding off insert Older.dbo.t values ('a  ', 'b') insert Newer.dbo.t values ('a  ')",
                           "select datalength(v), datalength(c) from Older.dbo.t",
                           "select datalength(v) from Newer.dbo.t",
                           "select count(*) from Older.dbo.syscolumns where status & 16 = 0 and xtype in (165, 167, 173, 175)"});
  for (const auto &c : after) ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(cell(after[1], 0, 0), "3");
  EXPECT_EQ(cell(after[1], 0, 1), "5");
  EXPECT_EQ(cell(after[2]), "1");
  EXPECT_EQ(cell(after[3]), "0");
}

// The list the server checks what it sends against, and makes
// master..sysmessages from.
TEST(ServerMessages, OneEntryPerNumberInOrderWithSqlServerLevels) {
  const auto all = serverMessages();
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].error, all[i].error) << all[i].error;
  for (const auto &m : all) {
    EXPECT_GT(m.error, 0);
    EXPECT_LT(m.error, 50000) << "numbers from 50000 up are the users'";
    EXPECT_LE(m.severity, 25) << m.error;
    EXPECT_TRUE(m.dlevel == 0 || m.dlevel == 128) << m.error;
    EXPECT_NE(std::string(m.text), "") << m.error;
  }
  EXPECT_EQ(findServerMessage(49999), nullptr);
  ASSERT_NE(findServerMessage(18456), nullptr);
  EXPECT_EQ(findServerMessage(18456)->dlevel, 128);
}

} // namespace
} // namespace septima::srv::test
