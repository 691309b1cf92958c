// What the view designer sends: its SELECT forms inside views (TOP and
// DISTINCT, inner, left, right, full and cross joins, a cycle's extra ON
// condition, grouping with HAVING), the text of an encrypted view kept
// unreadable, and SET PARSEONLY checking a batch without running it.

#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

// Fixture for the view tests. Customer 3 has no order and order 13 names customer 9, who does not
// exist, so outer joins find an unmatched row on either side. The tests read these rows through s
// and add none.
class DesignerViews : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    s = connect("tempdb");
    // The drops come before the creates so that tables left by an earlier test cannot make CREATE
    // TABLE fail. Statements go one at a time, so a failure names the one that caused it.
    for (const char *sql :
         {"IF OBJECT_ID('dv_c') IS NOT NULL DROP TABLE dv_c", "IF OBJECT_ID('dv_o') IS NOT NULL DROP TABLE dv_o",
         "CREATE TABLE dv_c (id int PRIMARY KEY, name varchar(10), country varchar(10))",
          "CREATE TABLE dv_o (id int PRIMARY KEY, customer int, freight int)",
          "INSERT dv_c VALUES (1, 'Rossi', 'Italy')", "INSERT dv_c VALUES (2, 'Smith', 'UK')",
          "INSERT dv_c VALUES (3, 'Bianchi', 'Italy')", "INSERT dv_o VALUES (10, 1, 5)",
          "INSERT dv_o VALUES (11, 1, 7)", "INSERT dv_o VALUES (12, 2, 1)", "INSERT dv_o VALUES (13, 9, 4)"}) {
      auto c = run(*s, sql);
      // A fatal failure in SetUp keeps the test body from running on half-made tables.
      ASSERT_TRUE(c.errors().empty()) << sql << ": " << c.errorText();
    }
  }
  // The view made from the designer's text, then its rows in order.
  std::vector<std::vector<std::string>> through(const std::string &name, const std::string &select,
                                                const std::string &order) {
    // CREATE VIEW has to open its batch, so the view is made in one run and read in another.
    auto c = run(*s, "CREATE VIEW [dbo].[" + name + "]\r\nAS\r\n" + select);
    // EXPECT is used because ASSERT cannot return from a function that has a value to give back.
    EXPECT_TRUE(c.errors().empty()) << name << ": " << c.errorText();
    // The sort is on the outer query, since a view's own select promises no order. The callers
    // pass column positions, such as "1, 2".
    return rows(*s, "SELECT * FROM " + name + " ORDER BY " + order);
  }
  std::unique_ptr<Session> s;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(DesignerViews, JoinsTopDistinctAndGroupingInViews) {
  // Bianchi has no order and comes back with NULL, while order 13 has no customer and is left out.
  EXPECT_EQ(through("dv_left",
                    "SELECT [dbo].[dv_c].[name], [dbo].[dv_o].[id] AS [EXPR1]\r\n FROM [dbo].[dv_c] LEFT OUTER JOIN "
                    "[dbo].[dv_o] ON [dbo].[dv_c].[id] = [dbo].[dv_o].[customer]",
                    "1, 2"),
            (Rows{{"Bianchi", "NULL"}, {"Rossi", "10"}, {"Rossi", "11"}, {"Smith", "12"}}));
  // The other side is kept now: order 13 shows with a NULL name and Bianchi disappears.
  EXPECT_EQ(through("dv_right",
                    "SELECT [dbo].[dv_c].[name], [dbo].[dv_o].[id]\r\n FROM [dbo].[dv_c] RIGHT OUTER JOIN "
                    "[dbo].[dv_o] ON [dbo].[dv_c].[id] = [dbo].[dv_o].[customer]",
                    "2"),
            (Rows{{"Rossi", "10"}, {"Rossi", "11"}, {"Smith", "12"}, {"NULL", "13"}}));
  // Both unmatched rows stay. NULL sorts lowest, so sorting by order id puts Bianchi first.
  EXPECT_EQ(through("dv_full",
                    "SELECT [dbo].[dv_c].[name], [dbo].[dv_o].[id]\r\n FROM [dbo].[dv_c] FULL OUTER JOIN "
                    "[dbo].[dv_o] ON [dbo].[dv_c].[id] = [dbo].[dv_o].[customer]",
                    "2, 1"),
            (Rows{{"Bianchi", "NULL"}, {"Rossi", "10"}, {"Rossi", "11"}, {"Smith", "12"}, {"NULL", "13"}}));
  // Two conditions between the same boxes, and a box joined to itself.
  EXPECT_EQ(through("dv_self",
                    "SELECT [dbo].[dv_o].[id], [dv_o_x1].[id] AS [EXPR1]\r\n FROM [dbo].[dv_o] INNER JOIN "
                    "[dbo].[dv_o] AS [dv_o_x1] ON [dbo].[dv_o].[customer] = [dv_o_x1].[customer]\r\n  AND "
                    "[dbo].[dv_o].[id] < [dv_o_x1].[id]",
                    "1"),
            (Rows{{"10", "11"}}));
  // DISTINCT must work before TOP. The three matched orders times three customers give nine rows
  // with two countries, so TOP 2 returns both; cutting to two rows first could leave Italy alone.
  EXPECT_EQ(through("dv_cross",
                    "SELECT DISTINCT TOP 2 [dbo].[dv_c].[country]\r\n FROM [dbo].[dv_c] INNER JOIN [dbo].[dv_o] ON "
                    "[dbo].[dv_c].[id] = [dbo].[dv_o].[customer]\r\n CROSS JOIN [dbo].[dv_c] AS [dv_c_x1]",
                    "1"),
            (Rows{{"Italy"}, {"UK"}}));
  // The comma list is a cross join of nine rows. Three times id 1 means that the left table is the
  // outer loop.
  EXPECT_EQ(through("dv_list", "SELECT TOP 3 [dbo].[dv_c].[id]\r\n FROM [dbo].[dv_c], [dbo].[dv_c] [dv_c_x1]", "1"),
            (Rows{{"1"}, {"1"}, {"1"}}));
  // Italy sums 5 + 7 = 12 and passes HAVING; the UK has 1, which is not above 2.
  EXPECT_EQ(through("dv_group",
                    "SELECT [dbo].[dv_c].[country],  SUM([dbo].[dv_o].[freight]) AS [EXPR1]\r\n FROM [dbo].[dv_c] "
                    "INNER JOIN [dbo].[dv_o] ON [dbo].[dv_c].[id] = [dbo].[dv_o].[customer]\r\n GROUP BY "
                    "[dbo].[dv_c].[country] \r\n HAVING (SUM([dbo].[dv_o].[freight]) > 2)",
                    "1"),
            (Rows{{"Italy", "12"}}));
}

TEST_F(DesignerViews, EncryptedViewTextIsNotReadBack) {
  auto c = run(*s, "CREATE VIEW [dbo].[dv_secret]\r\n WITH ENCRYPTION AS\r\nSELECT [dbo].[dv_c].[name]\r\n FROM "
                   "[dbo].[dv_c]");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  // Encryption hides the text but the view must still run: three customers, three rows.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM dv_secret"), "3");
  EXPECT_EQ(scalar(*s, "SELECT c.encrypted FROM syscomments c JOIN sysobjects o ON o.id = c.id WHERE o.name = "
                       "'dv_secret'"),
            "1");
  const std::string stored =
      scalar(*s, "SELECT c.text FROM syscomments c JOIN sysobjects o ON o.id = c.id WHERE o.name = 'dv_secret'");
  // The base table's name stands for the whole text here; the view's own name does not contain it.
  EXPECT_EQ(stored.find("dv_c"), std::string::npos) << stored;
  auto help = run(*s, "EXEC sp_helptext 'dv_secret'");
  for (const auto &set : help.sets)
    for (const auto &row : set.rows)
      EXPECT_EQ(text(row[0]).find("dv_c"), std::string::npos);
}

TEST_F(DesignerViews, ParseOnlyChecksWithoutRunning) {
  // The doubled equals sign is a syntax error, which must be reported although nothing runs.
  auto bad = run(*s, "SET PARSEONLY ON SELECT ([dbo].[dv_c].[name] = = 'x') FROM [dbo].[dv_c] SET PARSEONLY OFF");
  EXPECT_FALSE(bad.errors().empty());
  // The OFF inside a batch that does not parse cannot be relied on, so it is sent again alone
  // before the next case.
  run(*s, "SET PARSEONLY OFF");
  // Key 4 is free, so this INSERT would succeed if it ran. The count of 3 below proves that it was
  // parsed and no more.
  auto good = run(*s, "SET PARSEONLY ON INSERT dv_c VALUES (4, 'New', 'FR') SET PARSEONLY OFF");
  EXPECT_TRUE(good.errors().empty()) << good.errorText();
  EXPECT_TRUE(good.sets.empty());
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM dv_c"), "3");
}

} // namespace
