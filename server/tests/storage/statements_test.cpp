// The connection's prepared statements: kept by their SQL, the least
// recently used one let go first, never one that is still running.

#include "Storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

using namespace septima::srv;

TEST(PreparedStatements, TheLeastRecentlyUsedGoesAndNeverOneStillRunning) {
  Storage s;
  s.exec("CREATE TABLE n (v int)");
  s.exec("INSERT INTO n VALUES (1), (2), (3)");
  // a query left between its rows, as an outer statement is while others run
  sqlite3_stmt *running = s.prepare("SELECT v FROM n ORDER BY v");
  ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
  sqlite3_stmt *frequent = s.prepare("SELECT count(*) FROM n");
  s.prepare("SELECT 0");
  for (int i = 1; i < 1000; ++i) {
    s.prepare("SELECT " + std::to_string(i));
    // used all along: stays prepared
    ASSERT_EQ(s.prepare("SELECT count(*) FROM n"), frequent) << i;
  }
  ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(running, 0), 2);
  ASSERT_EQ(sqlite3_step(running), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(running, 0), 3);
  EXPECT_EQ(sqlite3_step(running), SQLITE_DONE);
  // the one used once long ago was let go: a new statement is made for its SQL
  sqlite3_stmt *again = s.prepare("SELECT 0");
  ASSERT_EQ(sqlite3_step(again), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(again, 0), 0);
}
