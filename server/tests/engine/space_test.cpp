// The page figures of sysindexes: measured again when read after a commit
// changed the table, but a table too large to walk then waits for CHECKPOINT;
// a read while another session holds the write lock leaves the figures for
// later instead of waiting.

#include "EngineFixture.h"

#include <cstdlib>

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

class SpaceFigures : public EngineTest {
protected:
  static long long dataPages(Session &s, const std::string &table) {
    return std::atoll(scalar(s, "SELECT dpages FROM sysindexes WHERE id = OBJECT_ID('" + table + "') AND indid < 2").c_str());
  }
};

TEST_F(SpaceFigures, ALargeTableWaitsForCheckpoint) {
  auto s = connect();
  ASSERT_EQ(firstError(run(*s, "CREATE DATABASE sp_big")), 0);
  ASSERT_EQ(firstError(run(*s, "USE sp_big CREATE TABLE w (id int NOT NULL, pad char(3000) NOT NULL) "
                               "INSERT w VALUES (1, 'x')")),
            0);
  EXPECT_EQ(dataPages(*s, "w"), 1);
  // some 16,000 rows of a page each: beyond what a read walks
  std::string grow = "DECLARE @n int SET @n = 1 WHILE @n < 16384 BEGIN INSERT w SELECT id + @n, pad FROM w SET @n = @n * 2 END";
  ASSERT_EQ(firstError(run(*s, grow)), 0);
  EXPECT_EQ(dataPages(*s, "w"), 1);
  ASSERT_EQ(firstError(run(*s, "CHECKPOINT")), 0);
  EXPECT_GE(dataPages(*s, "w"), 8000);
  EXPECT_LE(dataPages(*s, "w"), 8400);
  // once measured it is small changes that a read takes up again
  ASSERT_EQ(firstError(run(*s, "USE sp_big CREATE TABLE small (id int) INSERT small VALUES (1)")), 0);
  EXPECT_EQ(dataPages(*s, "small"), 1);
  run(*s, "USE master DROP DATABASE sp_big");
}

TEST_F(SpaceFigures, AReadDoesNotWaitForAnotherSessionsWriteLock) {
  auto a = connect();
  auto b = connect();
  ASSERT_EQ(firstError(run(*a, "CREATE DATABASE sp_lock")), 0);
  ASSERT_EQ(firstError(run(*a, "USE sp_lock CREATE TABLE t (id int, pad char(500)) "
                               "DECLARE @i int SET @i = 0 WHILE @i < 100 BEGIN INSERT t VALUES (@i, 'p') SET @i = @i + 1 END")),
            0);
  ASSERT_EQ(firstError(run(*b, "USE sp_lock CREATE TABLE other (id int) BEGIN TRAN INSERT other VALUES (1)")), 0);
  // b holds the file's write lock: the figures wait, the read goes on
  auto read = run(*a, "SELECT dpages FROM sysindexes WHERE id = OBJECT_ID('t') AND indid = 0");
  ASSERT_EQ(firstError(read), 0) << read.errorText();
  EXPECT_EQ(text(read.sets.at(0).rows.at(0).at(0)), "0");
  ASSERT_EQ(firstError(run(*b, "COMMIT")), 0);
  EXPECT_GE(dataPages(*a, "t"), 6);
  b.reset();
  run(*a, "USE master DROP DATABASE sp_lock");
}

} // namespace
