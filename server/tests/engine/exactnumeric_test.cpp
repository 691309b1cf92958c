/*
 * Sends numbers that differ past the digits a double can hold and compares the returned text
 * exactly. Several tests fill the temporary table #w from one shared script, then hand pairs of a
 * statement and its expected rows to a common helper, while failures are checked as the complete
 * list of error numbers. Each test has its own session, so temporary tables of the same name do
 * not meet. The last test also writes to the database file through sqlite3, past the engine, and
 * reads the result back through SQL.
 */
#include "EngineFixture.h"

#include <sqlite3.h>

// decimal, numeric, money and smallmoney keep every digit: values past the
// 15 a double carries compare, sort, key, convert and travel exactly.

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Holds one session in tempdb and two helpers: exec for statements that must succeed, expectRows
// for queries whose result is known.
class ExactNumeric : public EngineTest {
protected:
  void SetUp() override {
    s = connect("tempdb");
    ASSERT_TRUE(s);
  }
  // Runs each statement of a table of cases and compares the rows it returns.
  void expectRows(const std::vector<std::pair<std::string, Rows>> &cases) {
    // Rows are compared as text, so the number of decimals counts: 1.5 is not 1.50. Order counts
    // too, so statements returning several rows need an ORDER BY. EXPECT lets the remaining cases
    // run after a failure.
    for (const auto &[sql, want] : cases) EXPECT_EQ(rows(*s, sql), want) << sql;
  }
  void exec(const std::string &sql) {
    auto r = run(*s, sql);
    // ASSERT leaves this helper, not the test that called it; the test goes on with the failure
    // recorded.
    ASSERT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
  }
  std::unique_ptr<Session> s;
};

// Values that differ only past the 15th digit, each side of zero, with short ones among them.
const char *kWide =
    "CREATE TABLE #w (k int PRIMARY KEY, d decimal(28,10) NULL, m money NULL, n numeric(38,0) NULL) "
    "INSERT #w VALUES (1, 123456789012345678.0123456789, 922337203685477.5807, 12345678901234567890123456789012345678) "
    "INSERT #w VALUES (2, 123456789012345678.0123456788, 922337203685477.5806, 12345678901234567890123456789012345677) "
    "INSERT #w VALUES (3, -123456789012345678.0123456789, -922337203685477.5807, -12345678901234567890123456789012345678) "
    "INSERT #w VALUES (4, 1.5, 12.3456, 7) "
    "INSERT #w VALUES (5, -0.0000000001, -0.0001, -7) "
    "INSERT #w VALUES (6, NULL, NULL, NULL)";

TEST_F(ExactNumeric, LongValuesCompareAndSortExactly) {
  exec(kWide);
  // Row 6 is all NULL: it sorts lowest, matches no comparison, not even <> or NOT IN, and is
  // skipped by the aggregates. AVG rounds at the fourth decimal: -922337203685477.5807 + 12.3456 =
  // -922337203685465.2351, half of which is -461168601842732.61755 and becomes .6176. DATALENGTH
  // follows the declared type, so 1.5 takes 13 bytes like the long values.
  expectRows({
      {"SELECT d, m, n FROM #w WHERE k = 3",
       {{"-123456789012345678.0123456789", "-922337203685477.5807", "-12345678901234567890123456789012345678"}}},
      {"SELECT k FROM #w WHERE d = 123456789012345678.0123456789", {{"1"}}},
      {"SELECT k FROM #w WHERE m = 922337203685477.5806", {{"2"}}},
      {"SELECT k FROM #w WHERE d = '-123456789012345678.0123456789' OR m = '12.3456' ORDER BY k", {{"3"}, {"4"}}},
      {"SELECT k FROM #w WHERE n = 12345678901234567890123456789012345677", {{"2"}}},
      {"SELECT k FROM #w WHERE d > 123456789012345678.0123456788 ORDER BY k", {{"1"}}},
      {"SELECT k FROM #w WHERE m < 0 ORDER BY k", {{"3"}, {"5"}}},
      {"SELECT k FROM #w WHERE d <> 1.5 ORDER BY k", {{"1"}, {"2"}, {"3"}, {"5"}}},
      {"SELECT k FROM #w WHERE n BETWEEN -7 AND 12345678901234567890123456789012345677 ORDER BY k",
       {{"2"}, {"4"}, {"5"}}},
      {"SELECT k FROM #w WHERE d IN (123456789012345678.0123456788, 1.5) ORDER BY k", {{"2"}, {"4"}}},
      {"SELECT k FROM #w WHERE n NOT IN (12345678901234567890123456789012345677, 7) ORDER BY k", {{"1"}, {"3"}, {"5"}}},
      {"SELECT k FROM #w ORDER BY d, k", {{"6"}, {"3"}, {"5"}, {"4"}, {"2"}, {"1"}}},
      {"SELECT m, k FROM #w WHERE k < 6 ORDER BY 1",
       {{"-922337203685477.5807", "3"}, {"-0.0001", "5"}, {"12.3456", "4"}, {"922337203685477.5806", "2"},
        {"922337203685477.5807", "1"}}},
      {"SELECT k FROM #w ORDER BY m DESC, k", {{"1"}, {"2"}, {"4"}, {"5"}, {"3"}, {"6"}}},
      {"SELECT k FROM #w ORDER BY n, k", {{"6"}, {"3"}, {"5"}, {"4"}, {"2"}, {"1"}}},
      {"SELECT MIN(d), MAX(d), MIN(m), MAX(n) FROM #w",
       {{"-123456789012345678.0123456789", "123456789012345678.0123456789", "-922337203685477.5807",
         "12345678901234567890123456789012345678"}}},
      {"SELECT SUM(d) FROM #w WHERE k IN (1, 2, 4)", {{"246913578024691357.5246913577"}}},
      {"SELECT SUM(m), AVG(m) FROM #w WHERE k IN (3, 4)", {{"-922337203685465.2351", "-461168601842732.6176"}}},
      {"SELECT SUM(n) FROM #w WHERE k IN (1, 3, 4)", {{"7"}}},
      {"SELECT DATALENGTH(d), DATALENGTH(m), DATALENGTH(n) FROM #w WHERE k IN (1, 4, 6) ORDER BY k",
       {{"13", "8", "17"}, {"13", "8", "17"}, {"NULL", "NULL", "NULL"}}},
      // columns of one type, and of two scales
      {"SELECT a.k, b.k FROM #w a JOIN #w b ON a.d = b.d ORDER BY a.k", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}},
      {"SELECT a.k FROM #w a JOIN #w b ON b.k = 4 WHERE a.m > b.d ORDER BY a.k", {{"1"}, {"2"}, {"4"}}},
  });
}

TEST_F(ExactNumeric, ShortValuesOfWideScalesStayPlainNumbers) {
  // With scale 38 in a precision of 38, x has no digit left before the point, and its smallest
  // step is the value in row 1.
  exec("CREATE TABLE #s (k int, d decimal(38,20) NULL, x decimal(38,38) NULL)");
  // The long d in row 2 has 18 digits before the point and 20 after, which fills the precision of
  // 38.
  exec("INSERT #s VALUES (1, 1.5, 0.00000000000000000000000000000000000001) "
       "INSERT #s VALUES (2, 123456789012345678.12345678901234567891, 0.5)");
  expectRows({
      {"SELECT d, x FROM #s WHERE k = 1", {{"1.50000000000000000000", "0.00000000000000000000000000000000000001"}}},
      {"SELECT k FROM #s WHERE d = 1.5 AND x < 0.1", {{"1"}}},
      {"SELECT k FROM #s WHERE d > 1.5", {{"2"}}},
      {"SELECT k FROM #s ORDER BY x DESC", {{"2"}, {"1"}}},
  });
}

TEST_F(ExactNumeric, MoneyPastItsRangeIsAnError) {
  // Rows 1 and 3 hold m at 922337203685477.5807 on either side of zero, so a step outward leaves
  // the range.
  exec(kWide);
  const char *sqls[] = {"SELECT SUM(m) FROM #w WHERE k IN (1, 2)", "SELECT m + 1 FROM #w WHERE k = 1",
                        "SELECT m * 2 FROM #w WHERE k = 3"};
  // Comparing the whole list demands exactly one error, and no result that was rounded or wrapped
  // instead.
  for (const char *sql : sqls) EXPECT_EQ(run(*s, sql).errors(), std::vector<int>{8115}) << sql;
}

TEST_F(ExactNumeric, ViewsAndDerivedTablesKeepTheColumnTypes) {
  exec("CREATE TABLE ExactBase (k int PRIMARY KEY, d decimal(28,10) NULL)");
  exec("INSERT ExactBase VALUES (1, 123456789012345678.0123456789) INSERT ExactBase VALUES (2, -123456789012345678.0123456789) "
       "INSERT ExactBase VALUES (3, 2.5)");
  // The column is renamed on the way, so its type has to follow the expression and not the name.
  exec("CREATE VIEW ExactView AS SELECT k, d AS amount FROM ExactBase");
  // If the type were lost in the view, the long negative value could be compared or sorted as
  // something other than a decimal. Sorted right, row 2 comes before row 3 with its 2.5.
  expectRows({
      {"SELECT k FROM ExactView WHERE amount < 3 ORDER BY amount", {{"2"}, {"3"}}},
      {"SELECT x.k, x.amount + 1 FROM (SELECT k, d AS amount FROM ExactBase) x WHERE x.amount > 3",
       {{"1", "123456789012345679.0123456789"}}},
      {"SELECT MAX(amount), MIN(amount) FROM ExactView",
       {{"123456789012345678.0123456789", "-123456789012345678.0123456789"}}},
  });
  // The tables are not temporary and would outlive the session, so the test removes them, the view
  // before its base.
  exec("DROP VIEW ExactView DROP TABLE ExactBase");
}

TEST_F(ExactNumeric, KeysTellLongValuesApart) {
  // Both the primary key and the UNIQUE column are tested, one on money and one on decimal.
  exec("CREATE TABLE #k (m money PRIMARY KEY, d decimal(28,0) NULL UNIQUE)");
  exec("INSERT #k VALUES (922337203685477.5807, 1234567890123456789012345678)");
  // the same double, another value
  exec("INSERT #k VALUES (922337203685477.5806, 1234567890123456789012345677)");
  // Each case repeats a value in one column and brings a new one in the other, so it is clear
  // which key refused it. The last gives the money value as text, which must be converted before
  // the key is compared.
  const std::pair<const char *, int> dups[] = {
      {"INSERT #k VALUES (922337203685477.5807, 1)", 2627},
      {"INSERT #k VALUES (1, 1234567890123456789012345678)", 2627},
      {"INSERT #k VALUES ('922337203685477.5806', 2)", 2627},
  };
  for (auto &[sql, num] : dups) EXPECT_EQ(run(*s, sql).errors(), std::vector<int>{num}) << sql;
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM #k"), "2");
  // DISTINCT has to tell the two values apart just as the key does.
  EXPECT_EQ(scalar(*s, "SELECT COUNT(DISTINCT d) FROM #k"), "2");
}

TEST_F(ExactNumeric, ConversionsToAndFromTextAreExact) {
  exec(kWide);
  // Going to a smaller scale rounds, and in the case of the nines the carry runs through all the
  // digits. Going to int cuts off instead: 1.5 gives 1. The way through float is the one that is
  // expected to lose digits: 123456789012345678.0123456789 comes back as 123456789012345680.
  expectRows({
      {"SELECT CAST('1234567890123456789012345678.5' AS decimal(38,1))", {{"1234567890123456789012345678.5"}}},
      {"SELECT CONVERT(decimal(38,2), '-99999999999999999999999999999999999.995')",
       {{"-100000000000000000000000000000000000.00"}}},
      {"SELECT CAST(d AS varchar(40)), CONVERT(varchar(40), n) FROM #w WHERE k = 3",
       {{"-123456789012345678.0123456789", "-12345678901234567890123456789012345678"}}},
      {"SELECT CAST(CAST(d AS varchar(40)) AS decimal(28,10)) FROM #w WHERE k = 1", {{"123456789012345678.0123456789"}}},
      {"SELECT CAST(d AS decimal(38,4)), CAST(m AS decimal(19,2)) FROM #w WHERE k = 2",
       {{"123456789012345678.0123", "922337203685477.58"}}},
      {"SELECT CAST(m AS money), CAST(n AS decimal(38,0)) FROM #w WHERE k = 1",
       {{"922337203685477.5807", "12345678901234567890123456789012345678"}}},
      {"SELECT CAST(d AS int), CAST(m AS float) FROM #w WHERE k = 4", {{"1", "12.3456"}}},
      {"SELECT CAST(CAST(d AS float) AS decimal(28,0)) FROM #w WHERE k = 1", {{"123456789012345680"}}},
      {"SELECT CAST(1234567890123456789 AS decimal(19,0)), CAST(-1234567890123456789.5 AS decimal(20,1))",
       {{"1234567890123456789", "-1234567890123456789.5"}}},
  });
  // Digits before the point cannot be rounded away, so a number too big for the target type is an
  // error, here for decimal(10,0) and next for smallmoney.
  EXPECT_EQ(run(*s, "SELECT CAST(n AS decimal(10,0)) FROM #w WHERE k = 1").errors(), std::vector<int>{8115});
  EXPECT_EQ(run(*s, "SELECT CAST(m AS smallmoney) FROM #w WHERE k = 1").errors(), std::vector<int>{8115});
}

TEST_F(ExactNumeric, ArithmeticOnShortValuesStaysRight) {
  exec("CREATE TABLE #a (d decimal(10,2) NULL, m money NULL, sm smallmoney NULL, i int NULL)");
  // The values of i serve as row names and also make the divisor zero for one row further down.
  exec("INSERT #a VALUES (12.25, 10.0001, 3.5, 4) INSERT #a VALUES (-0.75, 0.0001, -1, 6)");
  // Exactness for long values must not disturb ordinary ones. In the last case a decimal with two
  // decimals is compared with money by value: 12.25 is not below 10.0001, but -0.75 is below
  // 0.0001.
  expectRows({
      {"SELECT d + 1, d - 0.25, d * 2, -d, d + i, m + m FROM #a WHERE i = 4",
       {{"13.25", "12.00", "24.50", "-12.25", "16.25", "20.0002"}}},
      {"SELECT SUM(d), AVG(d), SUM(m), MIN(sm), MAX(sm) FROM #a", {{"11.50", "5.75", "10.0002", "-1.0000", "3.5000"}}},
      {"SELECT i FROM #a WHERE d * 2 > 1 AND m + 1 < 100", {{"4"}}},
      {"SELECT i FROM #a WHERE d < m ORDER BY i", {{"6"}}},
  });
  exec("UPDATE #a SET d = d + 0.01, m = m * 3 WHERE i = 6");
  expectRows({{"SELECT d, m FROM #a WHERE i = 6", {{"-0.74", "0.0003"}}}});
  // The divisor is 0 for the row where i is 4; that one row makes the statement report 8134.
  EXPECT_EQ(run(*s, "SELECT d / (i - 4) FROM #a").errors(), std::vector<int>{8134});
}

TEST_F(ExactNumeric, ArithmeticOnLongValuesKeepsEveryDigit) {
  exec(kWide);
  // d / 2 needs an eleventh decimal and is rounded: .00617283945 becomes .0061728395. Adding first
  // and halving afterwards gives back d unchanged.
  expectRows({
      {"SELECT d + 1, d - 0.0123456789, m - 0.0001, n + 1, n * 2 FROM #w WHERE k = 2",
       {{"123456789012345679.0123456788", "123456789012345677.9999999999", "922337203685477.5805",
         "12345678901234567890123456789012345678", "24691357802469135780246913578024691354"}}},
      {"SELECT -d, -m FROM #w WHERE k = 3", {{"123456789012345678.0123456789", "922337203685477.5807"}}},
      {"SELECT d / 2, (d + d) / 2 FROM #w WHERE k = 1",
       {{"61728394506172839.0061728395", "123456789012345678.0123456789"}}},
      {"SELECT k FROM #w WHERE d + 0.0000000001 = 123456789012345678.0123456789", {{"2"}}},
  });
  // The results keep the column's ten decimals and are filled with zeros. The third argument of
  // ROUND cuts instead of rounding, so the last 9 becomes 0 and does not carry. Below zero, FLOOR
  // goes away from zero to 679 and CEILING towards it to 678. Halves go away from zero: 2.675
  // gives 2.68 and -2.5 gives -3.
  expectRows({
      {"SELECT ROUND(d, 2), ROUND(d, -3), ROUND(d, 9, 1), ABS(m), FLOOR(d), CEILING(d) FROM #w WHERE k = 3",
       {{"-123456789012345678.0100000000", "-123456789012346000.0000000000", "-123456789012345678.0123456780",
         "922337203685477.5807", "-123456789012345679.0000000000", "-123456789012345678.0000000000"}}},
      {"SELECT ROUND(CAST(2.675 AS money), 2), ROUND(CAST(-2.5 AS decimal(5,1)), 0)", {{"2.6800", "-3.0"}}},
  });
  // This brings row 1 down to exactly row 2's value, so the query below must find both.
  exec("UPDATE #w SET m = m - 0.0001 WHERE k = 1");
  expectRows({{"SELECT k FROM #w WHERE m = 922337203685477.5806 ORDER BY k", {{"1"}, {"2"}}}});
  // The value already has 38 digits, and ten times as much would need 39.
  EXPECT_EQ(run(*s, "SELECT n * 10 FROM #w WHERE k = 1").errors(), std::vector<int>{8115});
  // Row 1 now ends in .5806, but adding 1 still goes past the largest money value; the assignment
  // must fail just as the SELECT does.
  EXPECT_EQ(run(*s, "UPDATE #w SET m = m + 1 WHERE k = 1").errors(), std::vector<int>{8115});
}

TEST_F(ExactNumeric, VariablesAndParametersKeepEveryDigit) {
  exec(kWide);
  // The procedure returns its parameters and also searches with one, so a digit lost in the call
  // shows up as a missing row.
  exec("CREATE PROCEDURE #echo @v decimal(28,10), @m money AS SELECT @v, @m, k FROM #w WHERE d = @v");
  // Row 3 holds the smallest n, so >= finds all rows but the NULL one. With @m at .5806, < must
  // leave out row 2, which is equal, and row 1, which is greater by 0.0001.
  expectRows({
      {"DECLARE @m money SET @m = -922337203685477.5807 SELECT @m", {{"-922337203685477.5807"}}},
      {"DECLARE @d decimal(28,10) SELECT @d = d FROM #w WHERE k = 2 SELECT @d, k FROM #w WHERE d = @d",
       {{"123456789012345678.0123456788", "2"}}},
      {"DECLARE @n numeric(38,0) SET @n = (SELECT n FROM #w WHERE k = 3) SELECT k FROM #w WHERE n >= @n ORDER BY k",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
      {"DECLARE @m money SET @m = '922337203685477.5806' SELECT k FROM #w WHERE m < @m ORDER BY k",
       {{"3"}, {"4"}, {"5"}}},
      {"EXEC #echo 123456789012345678.0123456789, 922337203685477.5807",
       {{"123456789012345678.0123456789", "922337203685477.5807", "1"}}},
  });
}

TEST_F(ExactNumeric, SelectIntoAndInsertSelectKeepValues) {
  exec(kWide);
  // SELECT INTO has to work out the column types itself, while #ins declares them; both ways must
  // end with the same values.
  exec("SELECT k, d, m, n INTO #copy FROM #w");
  exec("CREATE TABLE #ins (k int, d decimal(28,10) NULL, m money NULL, n numeric(38,0) NULL)");
  exec("INSERT #ins SELECT k, d, m, n FROM #w");
  const char *want[] = {"123456789012345678.0123456789", "922337203685477.5807",
                        "12345678901234567890123456789012345678"};
  for (const char *t : {"#copy", "#ins"}) {
    auto r = rows(*s, std::string("SELECT d, m, n FROM ") + t + " WHERE k = 1");
    ASSERT_EQ(r.size(), 1u) << t;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[0][size_t(i)], want[i]) << t;
    // Five of the six rows find themselves again in #w; the sixth is NULL and equals nothing. A
    // digit lost in any of the three columns would break the match for its row.
    EXPECT_EQ(scalar(*s, std::string("SELECT COUNT(*) FROM ") + t + " a JOIN #w b ON a.d = b.d AND a.m = b.m AND a.n = b.n"),
              "5")
        << t;
  }
}

TEST_F(ExactNumeric, TriggerCopiesKeepValues) {
  exec("CREATE TABLE ExactAudit (d decimal(28,10) NULL, was decimal(28,10) NULL)");
  exec("CREATE TABLE ExactTrig (d decimal(28,10) NULL)");
  // inserted and deleted are joined without a condition, which gives one audit row because the
  // UPDATE changes one row.
  exec("CREATE TRIGGER ExactTrigU ON ExactTrig FOR UPDATE AS "
       "INSERT ExactAudit SELECT i.d, x.d FROM inserted i, deleted x");
  // The trigger fires on UPDATE alone, so this row is not audited. Its sign is the opposite of the
  // new value's, which makes old and new easy to tell apart.
  exec("INSERT ExactTrig VALUES (-123456789012345678.0123456789)");
  exec("UPDATE ExactTrig SET d = 123456789012345678.0123456789");
  expectRows({{"SELECT d, was FROM ExactAudit", {{"123456789012345678.0123456789", "-123456789012345678.0123456789"}}}});
  exec("DROP TABLE ExactTrig DROP TABLE ExactAudit");
}

TEST_F(ExactNumeric, ChecksAndComputedColumnsSeeLongValues) {
  // The check needs the sign of a long value, and the computed column must double it without
  // losing digits.
  exec("CREATE TABLE #c (d decimal(28,10) NULL CHECK (d >= 0), twice AS d * 2)");
  exec("INSERT #c VALUES (123456789012345678.0123456789)");
  EXPECT_EQ(run(*s, "INSERT #c VALUES (-123456789012345678.0123456789)").errors(), std::vector<int>{547});
  expectRows({{"SELECT CAST(twice AS varchar(40)) FROM #c", {{"246913578024691356.0246913578"}}}});
}

// A value a server kept as a REAL before long values were kept exactly.
TEST_F(ExactNumeric, RealsWrittenEarlierStillRead) {
  // This session stays in master, so that it can drop the database at the end.
  auto m = connect("master");
  ASSERT_TRUE(run(*m, "CREATE DATABASE ExactOld").errors().empty());
  auto o = connect("ExactOld");
  // exec and expectRows work on s, so s itself has to move into the new database.
  exec("USE ExactOld");
  exec("CREATE TABLE Old (k int PRIMARY KEY, d decimal(18,4) NULL, m money NULL)");
  exec("INSERT Old VALUES (1, 5, 5) INSERT Old VALUES (2, 99999999999999.9999, 0) INSERT Old VALUES (3, -1, -1)");
  std::string file;
  // The file is searched for under the engine's directory by name. Names are put in lower case
  // first, so the spelling on disk does not matter; the cast to unsigned char keeps tolower
  // defined for bytes above 127.
  for (auto &e : std::filesystem::recursive_directory_iterator(*dir_)) {
    std::string n = e.path().filename().string();
    for (auto &ch : n) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (n.find("exactold") != std::string::npos && e.path().extension() != "" && n.size() > 4 &&
        n.substr(n.size() - 4) == ".mdf")
      file = e.path().string();
  }
  // This has to stop the test here, since SQLite opens an empty name as a new temporary database
  // and the UPDATE would miss the real one.
  ASSERT_FALSE(file.empty());
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Lets SQLite retry for up to two seconds if the file is locked at that moment.
  sqlite3_busy_timeout(db, 2000);
  // unscaled numbers, as they were kept: whole ones as INTEGER, others as REAL
  char *err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, "UPDATE Old SET d = 12345678901234.5678, m = 12.5 WHERE k = 1", nullptr, nullptr, &err),
            SQLITE_OK)
      << (err ? err : "");
  // SQLite allocated the message, so its own function frees it; a null pointer is allowed.
  sqlite3_free(err);
  // The connection is closed before the engine reads the rows, so it can hold no lock on the file.
  sqlite3_close(db);
  // Row 1 now holds REAL values beside rows the engine wrote itself, and both kinds must sort,
  // compare and add up together: 12.5 + 0 - 1 = 11.5. The REAL cannot carry all the digits, so
  // .5678 reads as .5680.
  expectRows({
      {"SELECT d, m FROM Old WHERE k = 1", {{"12345678901234.5680", "12.5000"}}},
      {"SELECT k FROM Old ORDER BY d", {{"3"}, {"1"}, {"2"}}},
      {"SELECT k FROM Old WHERE d > 12345678901234 AND m = 12.5", {{"1"}}},
      {"SELECT SUM(m) FROM Old", {{"11.5000"}}},
  });
  // Both s and o must be out of the database before m drops it.
  exec("USE tempdb");
  o.reset();
  run(*m, "DROP DATABASE ExactOld");
}

} // namespace
