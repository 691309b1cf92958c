// A session keeps the metadata of the tables it used until the catalog
// changes: what it, or another session once committed, wrote to a catalog
// table is seen, and what was rolled back is not.

#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

class Metadata : public EngineTest {};

TEST_F(Metadata, CatalogChangesAreSeenOnceTheyHold) {
  struct Step {
    int session;         // 0 or 1
    const char *batch;
    const char *expect;  // the first value of the last result; "" when there is none; "error" when it fails
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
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
