// A session keeps the metadata of the tables it used until the catalog
// changes: what it, or another session once committed, wrote to a catalog
// table is seen, and what was rolled back is not.

#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

class Metadata : public EngineTest {
protected:
  struct Step {
    int session;         // 0 or 1
    const char *batch;
    const char *expect;  // the first value of the last result; "" when there is none; "error" when it fails
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // Each case on two fresh sessions in tempdb.
  static void play(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      std::unique_ptr<Session> sessions[2] = {connect("tempdb"), connect("tempdb")};
      for (const auto &step : c.steps) {
        SCOPED_TRACE(step.batch);
        auto out = run(*sessions[step.session], step.batch);
        if (std::string(step.expect) == "error") {
          EXPECT_NE(firstError(out), 0);
          continue;
        }
        EXPECT_EQ(firstError(out), 0) << out.errorText();
        std::string got;
        if (!out.sets.empty() && !out.sets.back().rows.empty()) got = text(out.sets.back().rows[0][0]);
        EXPECT_EQ(got, step.expect);
      }
    }
  }
};

TEST_F(Metadata, CatalogChangesAreSeenOnceTheyHold) {
  const std::vector<Case> cases = {
      {"a column another session added",
       {{0, "CREATE TABLE m1 (a int)", ""},
        {1, "INSERT m1 VALUES (1) SELECT count(*) FROM m1", "1"},
        {0, "ALTER TABLE m1 ADD b int NULL", ""},
        {1, "INSERT m1 VALUES (2, 3) SELECT sum(b) FROM m1", "3"}}},
      {"a column added while another session read the table",
       {{0, "CREATE TABLE m2 (a int)", ""},
        {0, "BEGIN TRANSACTION ALTER TABLE m2 ADD b int NULL", ""},
        {1, "SELECT count(*) FROM m2", "0"},
        {0, "COMMIT", ""},
        {1, "INSERT m2 VALUES (2, 3) SELECT sum(b) FROM m2", "3"}}},
      {"a column whose adding was rolled back",
       {{0, "CREATE TABLE m3 (a int)", ""},
        {0, "BEGIN TRANSACTION ALTER TABLE m3 ADD b int NULL", ""},
        {0, "INSERT m3 VALUES (1, 2) SELECT count(*) FROM m3", "1"},
        {0, "ROLLBACK", ""},
        {0, "INSERT m3 VALUES (4) SELECT sum(a) FROM m3", "4"},
        {0, "INSERT m3 VALUES (5, 6)", "error"}}},
      {"a column added and undone back to a savepoint",
       {{0, "CREATE TABLE m4 (a int)", ""},
        {0, "BEGIN TRANSACTION SAVE TRANSACTION s ALTER TABLE m4 ADD b int NULL "
            "INSERT m4 VALUES (1, 2) ROLLBACK TRANSACTION s INSERT m4 VALUES (4) COMMIT SELECT sum(a) FROM m4", "4"},
        {0, "INSERT m4 VALUES (5, 6)", "error"}}},
      {"a catalog row written directly",
       {{0, "CREATE TABLE m5 (a int NOT NULL)", ""},
        {1, "INSERT m5 VALUES (1) SELECT count(*) FROM m5", "1"},
        {0, "UPDATE syscolumns SET name = 'renamed' WHERE id = OBJECT_ID('m5')", ""},
        {1, "SELECT name FROM syscolumns WHERE id = OBJECT_ID('m5')", "renamed"},
        {1, "INSERT m5 (a) VALUES (2)", "error"}}},
  };
  play(cases);
}

// Names are resolved from what the session keeps: another session's new,
// renamed or dropped object is seen once committed.
TEST_F(Metadata, NamesFollowOtherSessionsObjects) {
  play({
      {"a table made after its name was missed",
       {{1, "SELECT count(*) FROM n1", "error"},
        {0, "CREATE TABLE n1 (a int)", ""},
        {1, "INSERT n1 VALUES (1) SELECT count(*) FROM n1", "1"}}},
      {"a table renamed",
       {{0, "CREATE TABLE n2 (a int)", ""},
        {1, "INSERT n2 VALUES (1) SELECT count(*) FROM n2", "1"},
        {0, "EXEC sp_rename 'n2', 'n2b'", ""},
        {1, "INSERT n2 VALUES (2)", "error"},
        {1, "INSERT n2b VALUES (2) SELECT count(*) FROM n2b", "2"}}},
      {"a table dropped, and one made under its name inside a transaction not yet committed",
       {{0, "CREATE TABLE n3 (a int)", ""},
        {1, "INSERT n3 VALUES (1)", ""},
        {0, "DROP TABLE n3", ""},
        {1, "INSERT n3 VALUES (2)", "error"},
        {0, "BEGIN TRANSACTION CREATE TABLE n3 (b varchar(5))", ""},
        {0, "INSERT n3 VALUES ('x') SELECT b FROM n3", "x"},
        {0, "ROLLBACK", ""},
        {0, "INSERT n3 VALUES ('y')", "error"}}},
  });
}

// Row counts (sysindexes) that INSERTs inside a transaction change are right
// wherever they are read and whichever way the transaction ends.
TEST_F(Metadata, RowCountsHoldWhateverTheTransactionDoes) {
  const std::string count = " SELECT rows FROM sysindexes WHERE id = OBJECT_ID('r') AND indid < 2";
  const std::string table = "CREATE TABLE r (id int NOT NULL PRIMARY KEY, v varchar(10) NULL)";
  const std::vector<std::string> batches[] = {
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b')" + count + " COMMIT"},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b') ROLLBACK" + count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (1, 'b') INSERT r VALUES (2, 'c') COMMIT" + count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') SAVE TRANSACTION s INSERT r VALUES (2, 'b') INSERT r VALUES (3, 'c') "
       "ROLLBACK TRANSACTION s COMMIT" + count},
      {"SET XACT_ABORT ON BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b') INSERT r VALUES (1, 'c')",
       "SET XACT_ABORT OFF" + count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b')", "INSERT r VALUES (3, 'c') ROLLBACK" + count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b')", "INSERT r VALUES (3, 'c') COMMIT",
       "SELECT count(*) FROM r" + count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b') INSERT r SELECT max(id) + 1, 'c' FROM r "
       "INSERT r VALUES (9, 'd') INSERT r SELECT rows, 'e' FROM sysindexes WHERE id = OBJECT_ID('r') AND indid < 2 COMMIT" +
       count},
      {"BEGIN TRANSACTION INSERT r VALUES (1, 'a') DELETE r WHERE id = 1 INSERT r VALUES (2, 'b') INSERT r VALUES (3, 'c') "
       "COMMIT" + count},
  };
  const char *expect[] = {"2", "0", "2", "1", "0", "0", "3", "5", "2"};
  for (size_t i = 0; i < std::size(batches); ++i) {
    SCOPED_TRACE(batches[i].front());
    auto s = connect("tempdb");
    rows(*s, table);
    CaptureSink out;
    for (const auto &b : batches[i]) out = run(*s, b);
    ASSERT_FALSE(out.sets.empty()) << out.errorText();
    EXPECT_EQ(text(out.sets.back().rows.at(0).at(0)), expect[i]);
    // what another session reads once the transaction has ended
    auto other = connect("tempdb");
    EXPECT_EQ(scalar(*other, "SELECT rows FROM sysindexes WHERE id = OBJECT_ID('r') AND indid < 2"), expect[i]);
    rows(*s, "IF @@TRANCOUNT > 0 ROLLBACK DROP TABLE r");
  }
  // sp_spaceused inside the transaction
  auto s = connect("tempdb");
  rows(*s, table);
  auto used = run(*s, "BEGIN TRANSACTION INSERT r VALUES (1, 'a') INSERT r VALUES (2, 'b') EXEC sp_spaceused 'r' COMMIT");
  ASSERT_FALSE(used.sets.empty()) << used.errorText();
  EXPECT_EQ(text(used.sets.back().rows.at(0).at(1)), "2");
  rows(*s, "DROP TABLE r");
}
