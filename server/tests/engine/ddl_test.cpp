/*
 * Drives table and index DDL through a live session and checks the outcome by error number,
 * message text and values read back with queries. The tests connect to Emporium, set up their own
 * tables, then send batches in a fixed order, so a step usually depends on what earlier steps left
 * behind, including the refused ones that must leave nothing. Scripted cases go through runSteps,
 * which looks at the last error of a batch; tests that care about the whole error list,
 * informational messages or several result columns call run, rows and scalar directly. Reordering
 * or removing a step shifts the counts and identity values that later steps expect.
 */
#include "EngineFixture.h"

// Table-designer groundwork: identity inserts, the ALTER TABLE forms, DDL in a
// user transaction and the CREATE INDEX options, each read back from the catalog.

using namespace septima::srv;
using namespace septima::srv::test;

// Adds nothing to the fixture; it gives these tests a suite name of their own to group and filter
// by.
class Ddl : public EngineTest {};

namespace {
// One statement and what it must give: an error number with part of its text,
// or (number 0) success and, when a check query is given, its first value.
struct Step {
  // Sent as one batch, so it may hold several statements, such as a SET IDENTITY_INSERT followed
  // by the INSERT that relies on it. Steps whose sql is SELECT 1 exist only to carry one more
  // check query for the step before them.
  const char *sql;
  // Compared with the last error of the batch, not the first: a refused ALTER COLUMN that raises
  // 5074 and then 4922 is listed as 4922.
  int number;
  // Not read when number is 0 and there is no check, which is why such steps pass an empty string.
  const char *expect; // error text part, or the check query's value
  // Ignored when number is not 0, because runSteps moves on after looking at the error. It may
  // change data itself before its final SELECT.
  const char *check = nullptr;
};

// Runs the steps in order on one session, so tables, SET switches and identity counters carry over
// from step to step. It has to return void because ASSERT_FALSE returns from the function on
// failure; that ends this list of steps but not the calling test, which goes on with its next
// statement.
void runSteps(Session &s, const std::vector<Step> &steps) {
  for (const auto &st : steps) {
    // A fresh sink for each step keeps the errors of one step from being counted against the next.
    CaptureSink c;
    s.executeBatch(st.sql, c);
    auto e = c.errors();
    if (st.number) {
      // This must be an ASSERT: with no errors captured, back() on the next line would read an
      // empty vector.
      ASSERT_FALSE(e.empty()) << st.sql;
      EXPECT_EQ(e.back(), st.number) << st.sql << "\n" << c.errorText();
      // A substring search, so a step may give only the telling part of a message, such as a
      // constraint name.
      EXPECT_NE(c.errorText().find(st.expect), std::string::npos) << st.sql << "\n" << c.errorText();
      continue;
    }
    // An EXPECT rather than an ASSERT, so the check query still runs after an unexpected error and
    // shows what state the table was left in.
    EXPECT_TRUE(e.empty()) << st.sql << "\n" << c.errorText();
    if (!st.check) continue;
    // A second sink keeps result sets produced by the step itself from being taken for the answer
    // of the check.
    CaptureSink q;
    s.executeBatch(st.check, q);
    EXPECT_TRUE(q.errors().empty()) << st.check << "\n" << q.errorText();
    // Stays in place when the check gives no set or no row, so that case reads differently in a
    // failure from a value that is an empty string.
    std::string got = "<none>";
    // Takes the first column of the first row of the last result set. Using the last set lets a
    // check insert a row first and then select, as the IdOther and qty default checks do.
    if (!q.sets.empty() && !q.sets.back().rows.empty()) got = text(q.sets.back().rows[0][0]);
    EXPECT_EQ(got, st.expect) << st.sql << "\nchecked by: " << st.check;
  }
}
} // namespace

// The switch belongs to the session and outlives its batch: IdIns turned ON in one step still
// blocks IdOther in the next. Turning it ON again for the same table is accepted, and only one
// table may hold it at a time.
TEST_F(Ddl, IdentityInsertFollowsItsSwitch) {
  auto s = connect("Emporium");
  // The generated values follow the highest id stored. Row 'a' gets 1, then 10 is given explicitly
  // and 5 after it, so the count is 3 and 'e' gets 11, not 6. The inserts refused with 544, 545
  // and 8101 leave neither a row nor a gap. IdOther goes from 7 to 8 without touching IdIns, whose
  // 'g' gets 12. The last pair inserts 40 before 35, so 'l' gets 41; a counter that followed the
  // last row would give 36.
  runSteps(*s, {
      {"CREATE TABLE IdIns (id int IDENTITY(1,1) NOT NULL, v varchar(10) NULL) CREATE TABLE IdOther (id int IDENTITY(1,1), v int)", 0, ""},
      {"INSERT IdIns (v) VALUES ('a')", 0, "1", "SELECT max(id) FROM IdIns"},
      {"INSERT IdIns (id, v) VALUES (10, 'b')", 544,
       "Cannot insert explicit value for identity column in table 'IdIns' when IDENTITY_INSERT is set to OFF."},
      {"SET IDENTITY_INSERT IdIns ON", 0, ""},
      {"SET IDENTITY_INSERT IdOther ON", 8107,
       "IDENTITY_INSERT is already ON for table 'Emporium.dbo.IdIns'. Cannot perform SET operation for table 'IdOther'."},
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns (id, v) VALUES (10, 'b')", 0, "1", "SELECT count(*) FROM IdIns WHERE id = 10"},
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns (v) VALUES ('c')", 545,
       "Explicit value must be specified for identity column in table 'IdIns' when IDENTITY_INSERT is set to ON."},
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns VALUES (30, 'h')", 8101,
       "An explicit value for the identity column in table 'IdIns' can only be specified when a column list is used and IDENTITY_INSERT is ON."},
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns (v) SELECT 'i'", 545, "Explicit value must be specified for identity column in table 'IdIns'"},
      // a lower value leaves the next one where the highest put it
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns (id, v) VALUES (5, 'd')", 0, "3", "SELECT count(*) FROM IdIns"},
      {"SET IDENTITY_INSERT IdIns OFF", 0, ""},
      {"INSERT IdIns (v) VALUES ('e')", 0, "11", "SELECT id FROM IdIns WHERE v = 'e'"},
      // with the first switch off another table's may go on
      {"SET IDENTITY_INSERT IdOther ON INSERT IdOther (id, v) VALUES (7, 7) SET IDENTITY_INSERT IdOther OFF", 0, "8",
       "INSERT IdOther (v) VALUES (8) SELECT max(id) FROM IdOther"},
      {"INSERT IdIns (v) VALUES ('g')", 0, "12", "SELECT @@IDENTITY"},
      {"INSERT IdIns (id, v) VALUES (20, 'f')", 544, "when IDENTITY_INSERT is set to OFF."},
      // several rows at once: the highest of them counts, whatever its place
      {"SET IDENTITY_INSERT IdIns ON INSERT IdIns (id, v) SELECT 40, 'j' UNION ALL SELECT 35, 'k' SET IDENTITY_INSERT IdIns OFF", 0, ""},
      {"INSERT IdIns (v) VALUES ('l')", 0, "41", "SELECT id FROM IdIns WHERE v = 'l'"},
  });
}

// Walks one parent and one child table through adding, disabling, dropping and altering, in that
// order. The constraint drops come before the column changes on purpose, since pid could not be
// set to 0 while its foreign key was in force.
TEST_F(Ddl, AlterTableForms) {
  auto s = connect("Emporium");
  // The second AtChild row is bad by design: pid 9 has no parent and qty is -1. It makes the later
  // foreign key and CHECK fail on existing data unless WITH NOCHECK is given. The two distinct
  // codes in AtParent let the UNIQUE constraint be added before a third row with 'a' breaks it.
  rows(*s, "CREATE TABLE AtParent (id int NOT NULL, code varchar(10) NOT NULL) "
           "CREATE TABLE AtChild (id int NOT NULL, pid int NULL, name varchar(20) NULL, qty int NULL) "
           "INSERT AtParent VALUES (1, 'a') INSERT AtParent VALUES (2, 'b') "
           "INSERT AtChild VALUES (1, 1, 'one', 5) INSERT AtChild VALUES (2, 9, 'two', -1)");
  // CHECK CONSTRAINT ALL turns the constraints on without looking at stored rows, so the qty
  // values -1 and -6 remain and WITH CHECK CHECK then fails with 547. Narrowing name to 2 fails on
  // 'one', and the following step confirms the length is still 40. Making pid NOT NULL fails
  // because rows 5 and 6 left it out; after the UPDATE it succeeds. The final count of 5 is rows
  // 1, 2, 5, 6 and 7, as the inserts of 3, 4 and 8 were refused. The type sysobjects gives for a
  // CHECK is 'C ' with a trailing blank, because that column is two characters wide.
  runSteps(*s, {
      // columns
      {"ALTER TABLE AtChild ADD note varchar(5) NULL, extra int NULL", 0, "6",
       "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('AtChild')"},
      {"ALTER TABLE AtChild ADD must int NOT NULL", 4901, "Column 'must' cannot be added to table 'AtChild'"},
      {"ALTER TABLE AtChild ADD withdef int NOT NULL CONSTRAINT DF_AtChild_withdef DEFAULT 7", 0, "7",
       "SELECT min(withdef) FROM AtChild"},
      {"ALTER TABLE AtChild DROP COLUMN extra", 0, "0", "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('AtChild') AND name = 'extra'"},
      {"ALTER TABLE AtChild DROP COLUMN nosuch", 4924, "column 'nosuch' does not exist in table 'AtChild'"},
      // keys
      {"ALTER TABLE AtParent ADD CONSTRAINT PK_AtParent PRIMARY KEY CLUSTERED (id)", 0, "1",
       "SELECT INDEXPROPERTY(OBJECT_ID('AtParent'), 'PK_AtParent', 'IsClustered')"},
      {"ALTER TABLE AtParent ADD CONSTRAINT UQ_AtParent_code UNIQUE NONCLUSTERED (code)", 0, "1",
       "SELECT OBJECTPROPERTY(OBJECT_ID('UQ_AtParent_code'), 'IsUniqueCnst')"},
      {"INSERT AtParent VALUES (3, 'a')", 2627, "Violation of UNIQUE KEY constraint 'UQ_AtParent_code'."},
      {"ALTER TABLE AtChild ADD CONSTRAINT PK_AtChild PRIMARY KEY (id)", 0, ""},
      {"ALTER TABLE AtChild ADD CONSTRAINT PK_AtChild2 PRIMARY KEY (name)", 1779, "Table 'AtChild' already has a primary key defined on it."},
      // a foreign key checks the rows already there unless WITH NOCHECK
      {"ALTER TABLE AtChild ADD CONSTRAINT FK_AtChild_p FOREIGN KEY (pid) REFERENCES AtParent (id)", 547,
       "ALTER TABLE statement conflicted with COLUMN FOREIGN KEY constraint 'FK_AtChild_p'."},
      {"ALTER TABLE AtChild WITH NOCHECK ADD CONSTRAINT FK_AtChild_p FOREIGN KEY (pid) REFERENCES AtParent (id)", 0, "1",
       "SELECT OBJECTPROPERTY(OBJECT_ID('FK_AtChild_p'), 'CnstIsNotTrusted')"},
      {"INSERT AtChild (id, pid) VALUES (3, 8)", 547, "INSERT statement conflicted with COLUMN FOREIGN KEY constraint 'FK_AtChild_p'."},
      {"ALTER TABLE AtChild ADD CONSTRAINT CK_AtChild_qty CHECK (qty >= 0)", 547,
       "ALTER TABLE statement conflicted with TABLE CHECK constraint 'CK_AtChild_qty'."},
      {"ALTER TABLE AtChild WITH CHECK ADD CONSTRAINT CK_AtChild_qty CHECK (qty >= 0)", 547,
       "ALTER TABLE statement conflicted with TABLE CHECK constraint 'CK_AtChild_qty'."},
      {"ALTER TABLE AtChild WITH NOCHECK ADD CONSTRAINT CK_AtChild_qty CHECK (qty >= 0)", 0, "C ",
       "SELECT xtype FROM sysobjects WHERE name = 'CK_AtChild_qty'"},
      {"INSERT AtChild (id, qty) VALUES (4, -3)", 547, "INSERT statement conflicted with TABLE CHECK constraint 'CK_AtChild_qty'."},
      {"ALTER TABLE AtChild ADD CONSTRAINT CK_AtChild_bad CHECK (nosuch > 0)", 207, "Invalid column name 'nosuch'."},
      {"ALTER TABLE AtChild ADD CONSTRAINT DF_AtChild_qty DEFAULT 0 FOR qty", 0, "0",
       "INSERT AtChild (id) VALUES (5) SELECT qty FROM AtChild WHERE id = 5"},
      {"ALTER TABLE AtChild ADD CONSTRAINT DF_AtChild_qty2 DEFAULT 1 FOR qty", 1781, "Column already has a DEFAULT bound to it."},
      // turning constraints off and on
      {"ALTER TABLE AtChild NOCHECK CONSTRAINT CK_AtChild_qty", 0, "1",
       "SELECT OBJECTPROPERTY(OBJECT_ID('CK_AtChild_qty'), 'CnstIsDisabled')"},
      {"INSERT AtChild (id, qty) VALUES (6, -6)", 0, "-6", "SELECT qty FROM AtChild WHERE id = 6"},
      {"ALTER TABLE AtChild NOCHECK CONSTRAINT ALL", 0, "1", "SELECT OBJECTPROPERTY(OBJECT_ID('FK_AtChild_p'), 'CnstIsDisabled')"},
      {"INSERT AtChild (id, pid) VALUES (7, 77)", 0, "1", "SELECT count(*) FROM AtChild WHERE id = 7"},
      {"ALTER TABLE AtChild CHECK CONSTRAINT ALL", 0, "0", "SELECT OBJECTPROPERTY(OBJECT_ID('CK_AtChild_qty'), 'CnstIsDisabled')"},
      {"INSERT AtChild (id, qty) VALUES (8, -8)", 547, "CK_AtChild_qty"},
      {"ALTER TABLE AtChild NOCHECK CONSTRAINT nosuch", 4917, "Constraint 'nosuch' does not exist."},
      {"ALTER TABLE AtChild WITH CHECK CHECK CONSTRAINT CK_AtChild_qty", 547, "CK_AtChild_qty"},
      // dropping constraints
      {"ALTER TABLE AtParent DROP CONSTRAINT PK_AtParent", 3725, "The constraint 'PK_AtParent' is being referenced by table"},
      {"ALTER TABLE AtChild DROP CONSTRAINT FK_AtChild_p", 0, "0", "SELECT count(*) FROM sysreferences WHERE fkeyid = OBJECT_ID('AtChild')"},
      {"ALTER TABLE AtChild DROP CONSTRAINT CK_AtChild_qty, DF_AtChild_qty", 0, "0",
       "SELECT count(*) FROM sysobjects WHERE name IN ('CK_AtChild_qty', 'DF_AtChild_qty')"},
      {"ALTER TABLE AtChild DROP CONSTRAINT nosuch", 3728, "'nosuch' is not a constraint."},
      // altering a column keeps its data and refuses what would not fit
      {"ALTER TABLE AtChild ALTER COLUMN name varchar(40) NULL", 0, "40",
       "SELECT length FROM syscolumns WHERE id = OBJECT_ID('AtChild') AND name = 'name'"},
      {"SELECT 1", 0, "one", "SELECT name FROM AtChild WHERE id = 1"},
      {"ALTER TABLE AtChild ALTER COLUMN name varchar(2) NULL", 8152, "String or binary data would be truncated."},
      {"SELECT 1", 0, "40", "SELECT length FROM syscolumns WHERE id = OBJECT_ID('AtChild') AND name = 'name'"},
      {"ALTER TABLE AtChild ALTER COLUMN qty bigint NULL", 2715, "Cannot find data type bigint."},
      {"ALTER TABLE AtChild ALTER COLUMN note int NULL", 0, "56",
       "SELECT xtype FROM syscolumns WHERE id = OBJECT_ID('AtChild') AND name = 'note'"},
      {"ALTER TABLE AtChild ALTER COLUMN pid int NOT NULL", 515, "Cannot insert the value NULL into column 'pid'"},
      {"UPDATE AtChild SET pid = 0 WHERE pid IS NULL ALTER TABLE AtChild ALTER COLUMN pid int NOT NULL", 0, "0",
       "SELECT isnullable FROM syscolumns WHERE id = OBJECT_ID('AtChild') AND name = 'pid'"},
      {"SELECT 1", 0, "5", "SELECT count(*) FROM AtChild"},
  });
}

// Runs each DDL form inside a transaction that is rolled back, then compares both catalog and rows
// with the starting state. The cases share TxKeep, so a change that survives its rollback also
// disturbs the cases after it.
TEST_F(Ddl, DdlInAUserTransactionRollsBackWhole) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE TxKeep (id int NOT NULL, v varchar(10) NULL) INSERT TxKeep VALUES (1, 'x') INSERT TxKeep VALUES (2, 'y') "
           "CREATE INDEX IX_TxKept ON TxKeep (id)");
  // Packs three counts into one number so that a single comparison covers objects, columns and
  // indexes: 50 objects, 300 columns and 80 indexes would give 50300080. Only equality matters, so
  // a count that overruns its three digits does no harm by itself. Changes that keep the counts
  // the same, such as a rename or a new column length, need the separate checks in the loop.
  const std::string catalog =
      "SELECT (SELECT count(*) FROM sysobjects) * 1000000 + (SELECT count(*) FROM syscolumns) * 1000 + "
      "(SELECT count(*) FROM sysindexes)";
  // Taken after TxKeep and its index exist, so they are part of the baseline.
  const std::string before = scalar(*s, catalog);
  // Each entry must succeed on TxKeep as first created, with columns id and v and the index
  // IX_TxKept on id. The last entry mixes a row insert with DDL, so that data and catalog have to
  // be undone together.
  const char *cases[] = {
      "CREATE TABLE TxNew (a int)",
      "ALTER TABLE TxKeep ADD w int NULL",
      "ALTER TABLE TxKeep DROP COLUMN v",
      "ALTER TABLE TxKeep ALTER COLUMN v varchar(20) NULL",
      "ALTER TABLE TxKeep ADD CONSTRAINT PK_TxKeep PRIMARY KEY (id)",
      "CREATE INDEX IX_TxKeep ON TxKeep (v)",
      "EXEC sp_rename 'TxKeep', 'TxMoved'",
      "EXEC sp_rename 'TxKeep.v', 'vv', 'COLUMN'",
      "DROP TABLE TxKeep",
      "CREATE CLUSTERED INDEX IX_TxKept ON TxKeep (v) WITH DROP_EXISTING",
      "DROP INDEX TxKeep.IX_TxKept",
      "INSERT TxKeep VALUES (3, 'z') ALTER TABLE TxKeep WITH NOCHECK ADD CONSTRAINT CK_TxKeep CHECK (id > 0)",
  };
  for (const char *c : cases) {
    // BEGIN TRAN, the case and ROLLBACK go in one batch. An empty error list shows that the DDL
    // really ran, so the checks below are testing an undo and not a statement that was refused.
    auto r = run(*s, std::string("BEGIN TRAN ") + c + " ROLLBACK");
    EXPECT_TRUE(r.errors().empty()) << c << "\n" << r.errorText();
    EXPECT_EQ(scalar(*s, catalog), before) << c;
    // Reads v by name and by value, so it fails if the column stays dropped or renamed, or comes
    // back without its data.
    EXPECT_EQ(scalar(*s, "SELECT count(*) FROM TxKeep WHERE v IN ('x', 'y')"), "2") << c;
    // Catches the row (3, 'z') of the last case, which the query above would not count.
    EXPECT_EQ(scalar(*s, "SELECT count(*) FROM TxKeep"), "2") << c;
    // Catches the ALTER COLUMN case, which changes the length from 10 to 20 while the catalog
    // counts stay the same.
    EXPECT_EQ(scalar(*s, "SELECT length FROM syscolumns WHERE id = OBJECT_ID('TxKeep') AND name = 'v'"), "10") << c;
    EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name IN ('TxNew', 'TxMoved', 'PK_TxKeep', 'CK_TxKeep')"), "0") << c;
    // A transaction left open here would also enclose the next case, whose BEGIN TRAN would then
    // only nest inside it.
    EXPECT_EQ(scalar(*s, "SELECT @@TRANCOUNT"), "0") << c;
    // str pads each number to ten characters, so the three values read as one string: one key
    // column, column 1 (id), index id 2. The DROP_EXISTING case moves the index to v and makes it
    // clustered, which would show as column 2 and index id 1 if it were not undone.
    EXPECT_EQ(scalar(*s, "SELECT str(count(*)) + str(min(k.colid)) + str(min(i.indid)) FROM sysindexkeys k JOIN sysindexes i ON i.id = k.id "
                         "AND i.indid = k.indid WHERE i.name = 'IX_TxKept'"),
              "         1         1         2") << c;
    // A table has one row with an indid below 2: 0 for a heap, 1 for a clustered index. Expecting
    // one such row with a row count of 2 shows that the table entry was neither doubled nor left
    // with the count from the rolled-back insert.
    EXPECT_EQ(scalar(*s, "SELECT str(count(*)) + str(max(rows)) FROM sysindexes WHERE id = OBJECT_ID('TxKeep') AND indid < 2"),
              "         1         2") << c;
  }
}

// Creates, refuses and replaces indexes on one small table and reads the recorded options back.
// The refused statements reuse names from other steps, so an index left half made would upset a
// later step.
TEST_F(Ddl, CreateIndexOptionsReachTheCatalog) {
  auto s = connect("Emporium");
  // Column a is distinct so that a unique index can be built on it, while c holds 1 twice so that
  // a unique index on it must fail with 1505.
  rows(*s, "CREATE TABLE IxOpt (a int NOT NULL, b varchar(10) NULL, c int NULL) "
           "INSERT IxOpt VALUES (1, 'x', 1) INSERT IxOpt VALUES (2, 'y', 1)");
  // The mask 16777217 is 16777216 + 1, so that check passes only when both bits are set.
  // DROP_EXISTING replaces the one-column IX_IxOpt_b by one on (c, b), hence two key rows, and it
  // needs an index of that name: 7999 when there is none, while leaving the option out gives 1913
  // when there is one. Near the end the table's own catalog entry moves from indid 1 to indid 0
  // and still has to report 2 rows. The last insert repeats a = 1 to show that the replaced index
  // is still unique.
  runSteps(*s, {
      {"CREATE UNIQUE CLUSTERED INDEX IX_IxOpt_a ON IxOpt (a) WITH PAD_INDEX, FILLFACTOR = 70 ON [PRIMARY]", 0, "70",
       "SELECT INDEXPROPERTY(OBJECT_ID('IxOpt'), 'IX_IxOpt_a', 'IndexFillFactor')"},
      {"SELECT 1", 0, "1", "SELECT INDEXPROPERTY(OBJECT_ID('IxOpt'), 'IX_IxOpt_a', 'IsPadIndex')"},
      {"SELECT 1", 0, "1", "SELECT INDEXPROPERTY(OBJECT_ID('IxOpt'), 'IX_IxOpt_a', 'IsClustered')"},
      {"SELECT 1", 0, "1", "SELECT INDEXPROPERTY(OBJECT_ID('IxOpt'), 'IX_IxOpt_a', 'IsUnique')"},
      {"SELECT 1", 0, "1", "SELECT indid FROM sysindexes WHERE name = 'IX_IxOpt_a'"},
      {"CREATE NONCLUSTERED INDEX IX_IxOpt_b ON IxOpt (b) WITH IGNORE_DUP_KEY, STATISTICS_NORECOMPUTE", 0, "16777217",
       "SELECT status & 16777217 FROM sysindexes WHERE name = 'IX_IxOpt_b'"},
      {"CREATE CLUSTERED INDEX IX_IxOpt_c ON IxOpt (c)", 1902, "Cannot create more than one clustered index on table 'IxOpt'."},
      {"CREATE UNIQUE INDEX IX_IxOpt_c ON IxOpt (c)", 1505, "CREATE UNIQUE INDEX terminated because a duplicate key was found."},
      {"CREATE INDEX IX_IxOpt_b ON IxOpt (c)", 1913, "There is already an index on table 'IxOpt' named 'IX_IxOpt_b'."},
      {"CREATE INDEX IX_IxOpt_b ON IxOpt (c, b) WITH DROP_EXISTING, FILLFACTOR = 50", 0, "2",
       "SELECT count(*) FROM sysindexkeys k JOIN sysindexes i ON i.id = k.id AND i.indid = k.indid WHERE i.name = 'IX_IxOpt_b'"},
      {"SELECT 1", 0, "50", "SELECT OrigFillFactor FROM sysindexes WHERE name = 'IX_IxOpt_b'"},
      {"CREATE INDEX IX_IxOpt_none ON IxOpt (c) WITH DROP_EXISTING", 7999, "Could not find any index named 'IX_IxOpt_none' for table 'IxOpt'."},
      {"CREATE INDEX IX_IxOpt_g ON IxOpt (b) ON [NoSuchGroup]", 1921, "Invalid filegroup 'NoSuchGroup' specified."},
      {"CREATE INDEX IX_IxOpt_g ON IxOpt (b) ON [DEFAULT]", 0, "1", "SELECT groupid FROM sysindexes WHERE name = 'IX_IxOpt_g'"},
      {"SELECT 1", 0, "IX_IxOpt_a", "EXEC sp_helpindex 'IxOpt'"},
      {"SELECT 1", 0, "2", "SELECT rows FROM sysindexes WHERE id = OBJECT_ID('IxOpt') AND indid = 1"},
      // a clustered index replaced by a nonclustered one leaves the table a heap with its rows counted
      {"CREATE UNIQUE NONCLUSTERED INDEX IX_IxOpt_a ON IxOpt (a) WITH DROP_EXISTING", 0, "2",
       "SELECT rows FROM sysindexes WHERE id = OBJECT_ID('IxOpt') AND indid = 0"},
      {"SELECT 1", 0, "0", "SELECT INDEXPROPERTY(OBJECT_ID('IxOpt'), 'IX_IxOpt_a', 'IsClustered')"},
      {"INSERT IxOpt VALUES (1, 'z', 3)", 2601, "Cannot insert duplicate key row in object 'IxOpt' with unique index 'IX_IxOpt_a'."},
  });
}

// The statements a table designer writes, byte for byte: line breaks and tabs
// inside, mixed-case keywords, bracketed names.
TEST_F(Ddl, DesignerScriptShapes) {
  // The script text is the subject of this test, so its line breaks, tabs and odd spacing must not
  // be tidied.
  auto s = connect("Emporium");
  // ShC starts with five columns; the column counts in the steps below build on that number.
  rows(*s, "CREATE TABLE [dbo].[ShP] ( [Id] [int] NOT NULL , [Code] [varchar] ( 10 ) NULL ) ON [PRIMARY] "
           "CREATE TABLE [dbo].[ShC] ( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL , [PId] [int] NULL , [a] [int] NULL , "
           "[b] [int] NULL , [c] [int] NULL ) ON [DEFAULT]");
  // The column count goes from 5 to 7 with d and e, to 5 without b and c, and to 3 without d and
  // e. After DROP COLUMN a comma may be followed by a name or by another Column, but CONSTRAINT
  // there is a syntax error. The index status is compared whole: 16777491 is 16777216 + 256 + 16 +
  // 2 + 1, so a missing or extra bit fails. PId can become varchar only after FK_ShC is gone; its
  // 1 turns into '1', and the stored 'x' then blocks the way back to int.
  runSteps(*s, {
      {"ALTER TABLE [dbo].[ShP] WITH NOCHECK ADD\r\n\tCONSTRAINT [PK_ShP]\r\n\tPRIMARY KEY CLUSTERED \r\n\t\t( [Id]  ) \r\n WITH  FILLFACTOR = 80\r\n ON [PRIMARY]",
       0, "80", "SELECT INDEXPROPERTY(OBJECT_ID('ShP'), 'PK_ShP', 'IndexFillFactor')"},
      {"ALTER TABLE [dbo].[ShP] WITH NOCHECK ADD\r\n\tCONSTRAINT [UQ_ShP]\r\n\tUNIQUE NONCLUSTERED \r\n\t\t( [Code]  ) \r\n ON [PRIMARY]",
       0, "0", "SELECT INDEXPROPERTY(OBJECT_ID('ShP'), 'UQ_ShP', 'IsClustered')"},
      {"ALTER TABLE [dbo].[ShC]\r\n\tADD CONSTRAINT [FK_ShC]\r\n\t\tForeign Key\r\n\t\t\t( [PId] )\r\n\t\t\tReferences [dbo].[ShP] ( [Id] )\r\n\t\t\tNOT FOR REPLICATION",
       0, "1", "SELECT OBJECTPROPERTY(OBJECT_ID('FK_ShC'), 'CnstIsNotRepl')"},
      {"ALTER TABLE [dbo].[ShC] WITH NOCHECK ADD\r\n\tCONSTRAINT [CK_ShC] CHECK NOT FOR REPLICATION ( [a] > 0 )", 0, "1",
       "SELECT OBJECTPROPERTY(OBJECT_ID('CK_ShC'), 'CnstIsNotRepl')"},
      {"ALTER TABLE [dbo].[ShC] ADD\r\n[d] [varchar] ( 5 ) NULL ,\r\n[e] [decimal] ( 18 , 2 ) NULL ", 0, "7",
       "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('ShC')"},
      {"ALTER TABLE [dbo].[ShC]\r\nDROP\r\nColumn [b] ,\r\nColumn [c]", 0, "5",
       "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('ShC')"},
      {"ALTER TABLE [dbo].[ShC] DROP COLUMN [d], [e]", 0, "3", "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('ShC')"},
      {"ALTER TABLE [dbo].[ShC] DROP COLUMN [a], CONSTRAINT [CK_ShC]", 102, "Incorrect syntax near 'CK_ShC'."},
      {"ALTER TABLE [dbo].[ShC] NOCHECK CONSTRAINT [FK_ShC]", 0, "1", "SELECT OBJECTPROPERTY(OBJECT_ID('FK_ShC'), 'CnstIsDisabled')"},
      {"ALTER TABLE [dbo].[ShC] CHECK CONSTRAINT [FK_ShC]", 0, "0", "SELECT OBJECTPROPERTY(OBJECT_ID('FK_ShC'), 'CnstIsDisabled')"},
      {"ALTER TABLE [dbo].[ShC] DROP CONSTRAINT [FK_ShC]", 0, "0", "SELECT count(*) FROM sysobjects WHERE name = 'FK_ShC'"},
      {"CREATE UNIQUE CLUSTERED INDEX [IX_ShC] ON [dbo].[ShC] \r\n( [Id] ) \r\n WITH PAD_INDEX , FILLFACTOR = 60 , IGNORE_DUP_KEY , STATISTICS_NORECOMPUTE \r\n ON [PRIMARY]",
       0, "16777491", "SELECT status FROM sysindexes WHERE name = 'IX_ShC'"},
      {"INSERT ShC (PId, a) VALUES (1, 1) ALTER TABLE ShC ALTER COLUMN PId varchar(1) NULL", 0, "1",
       "SELECT PId FROM ShC"},
      {"INSERT ShC (PId, a) VALUES ('x', 1)", 0, ""},
      {"ALTER TABLE ShC ALTER COLUMN PId int NULL", 245, "Syntax error converting the varchar value 'x' to a column of data type int."},
  });
}

// ALTER COLUMN leaves alone a column something is built on: SQL Server names
// the object (5074) and refuses (4922); a length change stays open where it allows one.
TEST_F(Ddl, AlterColumnRefusedUnderDependents) {
  auto s = connect("Emporium");
  // The columns differ in what is built on them: a primary key, a plain index, a foreign key, a
  // column CHECK, a default and a UNIQUE constraint. Column w has nothing on it and serves as the
  // control. The tables stay empty, so a refusal cannot come from the data.
  rows(*s, "CREATE TABLE DepP (id int NOT NULL CONSTRAINT PK_DepP PRIMARY KEY, v varchar(10) NULL, w int NULL) CREATE INDEX IX_DepP ON DepP (v) "
           "CREATE TABLE DepC (id int NULL CONSTRAINT FK_DepC REFERENCES DepP (id), q int NULL CONSTRAINT CK_DepC CHECK (q > 0), "
           "r int NULL CONSTRAINT DF_DepC DEFAULT 3, u varchar(10) NULL CONSTRAINT UQ_DepC UNIQUE)");
  // Leaves out the column name so that one text serves several steps; the first step spells out
  // the full message.
  const char *refused = "failed because one or more objects access this column.";
  // The last three steps mark the limits of the refusal. Column r keeps its type and changes only
  // to NOT NULL, which its default allows. Column u may grow from varchar(10) to varchar(30) under
  // its UNIQUE constraint, though a change to char is refused, whereas v may not grow under a
  // plain index. Column w changes type freely.
  runSteps(*s, {
      {"ALTER TABLE DepP ALTER COLUMN id smallint NOT NULL", 4922, "ALTER TABLE ALTER COLUMN id failed because one or more objects access this column."},
      {"ALTER TABLE DepP ALTER COLUMN v varchar(20) NULL", 4922, refused},
      {"ALTER TABLE DepC ALTER COLUMN id smallint NULL", 4922, refused},
      {"ALTER TABLE DepC ALTER COLUMN q smallint NULL", 4922, refused},
      {"ALTER TABLE DepC ALTER COLUMN r smallint NULL", 4922, refused},
      {"ALTER TABLE DepC ALTER COLUMN u char(20) NULL", 4922, refused},
      {"ALTER TABLE DepC ALTER COLUMN r int NOT NULL", 0, "0", "SELECT isnullable FROM syscolumns WHERE id = OBJECT_ID('DepC') AND name = 'r'"},
      {"ALTER TABLE DepC ALTER COLUMN u varchar(30) NULL", 0, "30", "SELECT length FROM syscolumns WHERE id = OBJECT_ID('DepC') AND name = 'u'"},
      {"ALTER TABLE DepP ALTER COLUMN w smallint NULL", 0, "52", "SELECT xtype FROM syscolumns WHERE id = OBJECT_ID('DepP') AND name = 'w'"},
  });
  // a table CHECK is tied to no column: its text says which it reads
  rows(*s, "CREATE TABLE DepT (a int NULL, b int NULL, c int NULL, note varchar(10) NULL, CONSTRAINT CK_DepT CHECK (a < [b] AND note <> 'c'))");
  // Column b can be neither retyped nor dropped, note may still grow although the CHECK reads it,
  // and dropping c leaves 3 of the 4 columns.
  runSteps(*s, {
      {"ALTER TABLE DepT ALTER COLUMN b smallint NULL", 4922, "ALTER TABLE ALTER COLUMN b failed"},
      {"ALTER TABLE DepT DROP COLUMN b", 5074, "The object is dependent on column 'b'."},
      {"ALTER TABLE DepT ALTER COLUMN note varchar(20) NULL", 0, "20", "SELECT length FROM syscolumns WHERE id = OBJECT_ID('DepT') AND name = 'note'"},
      {"ALTER TABLE DepT DROP COLUMN c", 0, "3", "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('DepT')"},
  });
  // Goes round runSteps, which sees only the last error, to check that 5074 comes first and 4922
  // second.
  auto r = run(*s, "ALTER TABLE DepP ALTER COLUMN id smallint NOT NULL");
  // An ASSERT, so that the test stops before it reads a first message that may not be there.
  ASSERT_EQ(r.errors(), (std::vector<int>{5074, 4922}));
  EXPECT_EQ(r.messages[0].text, "The object 'PK_DepP' is dependent on column 'id'.");
}

// What the options do once recorded: sp_helpindex describes them, IGNORE_DUP_KEY
// leaves a duplicate row out with a warning, a DROP_EXISTING that fails keeps the old index.
TEST_F(Ddl, IndexOptionsShowAndHold) {
  auto s = connect("Emporium");
  // Column b holds 1 twice, which is what makes the unique rebuild of IX_IxHold_b fail at the end
  // of the test.
  rows(*s, "CREATE TABLE IxHold (a int NOT NULL, b int NULL) INSERT IxHold VALUES (1, 1) INSERT IxHold VALUES (2, 1) "
           "CREATE UNIQUE INDEX IX_IxHold_a ON IxHold (a) WITH IGNORE_DUP_KEY, STATISTICS_NORECOMPUTE "
           "CREATE INDEX IX_IxHold_b ON IxHold (b) WITH FILLFACTOR = 40");
  auto help = rows(*s, "EXEC sp_helpindex 'IxHold'");
  // Guards the two indexed reads below; the table has exactly these two indexes at this point.
  ASSERT_EQ(help.size(), 2u);
  // The whole description is compared, so the order of its parts matters as well as their
  // presence. The second index shows that a fill factor is not mentioned there.
  EXPECT_EQ(help[0][1], "nonclustered, ignore duplicate keys, unique, stats no recompute located on PRIMARY");
  EXPECT_EQ(help[1][1], "nonclustered located on PRIMARY");

  // Of the two rows, 3 is new and 1 is already in the unique index. The statement must keep the
  // first and skip the second without an error, so the table goes from 2 rows to 3.
  auto r = run(*s, "INSERT IxHold SELECT 3, 0 UNION ALL SELECT 1, 0");
  EXPECT_TRUE(r.errors().empty()) << r.errorText();
  // The warning arrives as a message and not in errors(), so its presence has to be asserted
  // before the first one is read.
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages[0].number, 3604);
  EXPECT_EQ(r.messages[0].text, "Duplicate key was ignored.");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM IxHold"), "3");

  // a key's own index is built again with new options, never with a new shape
  rows(*s, "ALTER TABLE IxHold ADD CONSTRAINT PK_IxHold PRIMARY KEY NONCLUSTERED (a)");
  // Repeating the key's own definition with other options is accepted, and the index remains the
  // primary key. Adding column b or making it clustered gives 1907, and leaving out DROP_EXISTING
  // gives 1913 because the name is taken.
  runSteps(*s, {
      {"CREATE UNIQUE NONCLUSTERED INDEX PK_IxHold ON IxHold (a) WITH DROP_EXISTING, PAD_INDEX, FILLFACTOR = 90", 0, "90",
       "SELECT INDEXPROPERTY(OBJECT_ID('IxHold'), 'PK_IxHold', 'IndexFillFactor')"},
      {"SELECT 1", 0, "1", "SELECT OBJECTPROPERTY(OBJECT_ID('PK_IxHold'), 'IsPrimaryKey')"},
      {"SELECT 1", 0, "1", "SELECT INDEXPROPERTY(OBJECT_ID('IxHold'), 'PK_IxHold', 'IsPadIndex')"},
      {"CREATE UNIQUE NONCLUSTERED INDEX PK_IxHold ON IxHold (a, b) WITH DROP_EXISTING", 1907,
       "Cannot re-create index 'PK_IxHold'. The new index definition does not match the constraint being enforced by the existing index."},
      {"CREATE UNIQUE CLUSTERED INDEX PK_IxHold ON IxHold (a) WITH DROP_EXISTING", 1907, "Cannot re-create index 'PK_IxHold'."},
      {"CREATE INDEX PK_IxHold ON IxHold (a)", 1913, "There is already an index on table 'IxHold' named 'PK_IxHold'."},
  });

  // Column b now holds 1, 1 and 0, so a unique index cannot be built on it.
  r = run(*s, "CREATE UNIQUE INDEX IX_IxHold_b ON IxHold (b) WITH DROP_EXISTING");
  EXPECT_EQ(r.errors(), std::vector<int>{1505});
  // The old fill factor of 40 shows that the earlier index is still in place; the failed statement
  // gave none.
  EXPECT_EQ(scalar(*s, "SELECT INDEXPROPERTY(OBJECT_ID('IxHold'), 'IX_IxHold_b', 'IndexFillFactor')"), "40");
  // One key column for each of IX_IxHold_a, IX_IxHold_b and PK_IxHold. The refused key on (a, b)
  // would have made it 4.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysindexkeys WHERE id = OBJECT_ID('IxHold')"), "3");
}

// A constraint ALTER TABLE cannot add reports why, then 1750.
TEST_F(Ddl, AddConstraintRefusals) {
  auto s = connect("Emporium");
  // Each column is there to fail in its own way: a is nullable and holds 1 twice, c is 1 in all
  // rows, and d differs only in case. Column b alone is distinct and NOT NULL, and the two
  // constraints that succeed at the end rest on it.
  rows(*s, "CREATE TABLE AcE (a int NULL, b int NOT NULL, c int NOT NULL, d varchar(5) NULL) "
           "INSERT AcE VALUES (1, 1, 1, 'x') INSERT AcE VALUES (1, 2, 1, 'X') INSERT AcE VALUES (2, 3, 1, NULL)");
  struct Case {
    const char *sql;
    // The complete list in order, so a missing or additional 1750 fails the case.
    std::vector<int> errors;
    // Looked for in the first message only, which must carry the reason and not the closing 1750.
    const char *first;
  } cases[] = {
      {"ALTER TABLE AcE ADD CONSTRAINT PK_AcE PRIMARY KEY (a)", {8111, 1750},
       "Cannot define PRIMARY KEY constraint on nullable column in table 'AcE'."},
      {"ALTER TABLE AcE ADD CONSTRAINT PK_AcE PRIMARY KEY (c)", {1505, 1750},
       "CREATE UNIQUE INDEX terminated because a duplicate key was found. Most significant primary key is '1'."},
      {"ALTER TABLE AcE WITH NOCHECK ADD CONSTRAINT UQ_AcE UNIQUE (a)", {1505, 1750}, "Most significant primary key is '1'."},
      // the server's names compare without regard to case
      {"ALTER TABLE AcE ADD CONSTRAINT UQ_AcE UNIQUE (d)", {1505, 1750}, "Most significant primary key is 'x'."},
      {"ALTER TABLE AcE ADD CONSTRAINT AcE CHECK (a > 0)", {2714}, "There is already an object named 'AcE' in the database."},
      {"ALTER TABLE AcE ADD CONSTRAINT DF_AcE DEFAULT 1 FOR nosuch", {1911}, "Column name 'nosuch' does not exist in the target table."},
      {"ALTER TABLE NoSuch ADD x int NULL", {4902}, "Cannot alter table 'NoSuch' because this table does not exist in database 'Emporium'."},
      {"CREATE UNIQUE INDEX IX_AcE ON AcE (c, a)", {1505}, "Most significant primary key is '1'."},
      {"CREATE UNIQUE INDEX IX_AcE ON AcE (d)", {1505}, "Most significant primary key is 'x'."},
      {"ALTER TABLE AcE ADD CONSTRAINT FK_AcE FOREIGN KEY (a) REFERENCES NoSuch (x)", {1767}, "Foreign key 'FK_AcE' references invalid table 'NoSuch'."},
  };
  // All the cases are refused, so they run against the same unchanged table and their order does
  // not matter. The index on (c, a) meets the key (1, 1) twice, and the message names only its
  // first column, '1'.
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    EXPECT_EQ(r.errors(), c.errors) << c.sql << "\n" << r.errorText();
    // Ends the whole test when nothing was reported, since the next line reads the first message.
    ASSERT_FALSE(r.messages.empty()) << c.sql;
    EXPECT_NE(r.messages[0].text.find(c.first), std::string::npos) << c.sql << "\n" << r.errorText();
  }
  // Must come before the two constraints added below. A count of 0 shows that no refused
  // constraint left an object behind.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE parent_obj = OBJECT_ID('AcE')"), "0");
  // The pairs (b, c) and (a, b) are unique thanks to b. UNIQUE accepts the nullable column a,
  // which PRIMARY KEY refused above.
  runSteps(*s, {{"ALTER TABLE AcE ADD CONSTRAINT PK_AcE PRIMARY KEY (b, c)", 0, "PK", "SELECT xtype FROM sysobjects WHERE name = 'PK_AcE'"},
                {"ALTER TABLE AcE ADD CONSTRAINT UQ_AcE UNIQUE (a, b)", 0, "3", "SELECT rows FROM sysindexes WHERE name = 'UQ_AcE'"}});
}

// The designer saves a changed table by building it anew under a temporary
// name, copying the rows with their identity values, and renaming it back.
TEST_F(Ddl, RebuildUnderATemporaryName) {
  auto s = connect("Emporium");
  // Deleting 'a' leaves ids 2 and 3. With that gap, a copy that numbered the rows afresh would
  // show up as 1 and 2.
  rows(*s, "CREATE TABLE [dbo].[Rb] ( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL , [Name] [varchar] ( 10 ) NULL ) ON [PRIMARY] "
           "INSERT Rb (Name) VALUES ('a') INSERT Rb (Name) VALUES ('b') DELETE Rb WHERE Name = 'a' INSERT Rb (Name) VALUES ('c')");
  // The order matters. IDENTITY_INSERT has to be ON before the copy, and it must hold inside the
  // nested EXEC as well. The old table has to be dropped before the rename, because the name Rb
  // must be free, and the key is added once the table bears its final name. The copy does not list
  // Qty, so its default of 0 fills it.
  const char *save =
      "BEGIN TRANSACTION\r\n"
      "CREATE TABLE [dbo].[Vantel_Tmp_@@_Rb] ( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL , [Name] [varchar] ( 20 ) NULL , "
      "[Qty] [int] NULL CONSTRAINT [DF_Rb_Qty] DEFAULT (0) ) ON [DEFAULT]\r\n"
      "SET IDENTITY_INSERT [dbo].[Vantel_Tmp_@@_Rb] ON\r\n"
      "IF EXISTS(SELECT * FROM [dbo].[Rb])\r\n"
      "\tEXEC('INSERT INTO [dbo].[Vantel_Tmp_@@_Rb] ([Id], [Name]) SELECT [Id], [Name] FROM [dbo].[Rb] TABLOCKX')\r\n"
      "SET IDENTITY_INSERT [dbo].[Vantel_Tmp_@@_Rb] OFF\r\n"
      "DROP TABLE [dbo].[Rb]\r\n"
      "EXECUTE sp_rename N'dbo.[Vantel_Tmp_@@_Rb]', N'Rb', 'OBJECT'\r\n"
      "ALTER TABLE [dbo].[Rb] WITH NOCHECK ADD\r\n\tCONSTRAINT [PK_Rb]\r\n\tPRIMARY KEY CLUSTERED \r\n\t\t( [Id]  ) \r\n ON [PRIMARY]\r\n"
      "COMMIT";
  auto r = run(*s, save);
  EXPECT_TRUE(r.errors().empty()) << r.errorText();
  // Four numbers padded to ten characters each: 2 rows, lowest id 2, highest id 3, and a Qty sum
  // of 0. Had the default not been applied, the sum would be NULL.
  EXPECT_EQ(scalar(*s, "SELECT str(count(*)) + str(min(Id)) + str(max(Id)) + str(sum(Qty)) FROM Rb"), "         2         2         3         0");
  EXPECT_EQ(scalar(*s, "SELECT length FROM syscolumns WHERE id = OBJECT_ID('Rb') AND name = 'Name'"), "20");
  // The brackets make the underscore literal; a bare one in LIKE matches any single character.
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysobjects WHERE name LIKE 'Vantel[_]Tmp%'"), "0");
  // The counter has to survive the rename and go on from the highest copied id, 3.
  EXPECT_EQ(scalar(*s, "INSERT Rb (Name) VALUES ('d') SELECT @@IDENTITY"), "4");
}

// A table that other tables' rows point at is rebuilt inside a transaction
// (a column dropped, a key of its own dropped): the rows that point at it
// still have their parents, so the transaction commits.
TEST_F(Ddl, RebuildOfAReferencedTableCommits) {
  auto s = connect("Emporium");
  // Three child rows point at parents 1 and 2, so the join must still give 3 after the commit.
  // Deleting parent 1 and inserting a child of 9 test the foreign key from either side, to catch a
  // rebuild that keeps the rows but loses the link. The add and drop of column more repeat this
  // without a transaction. In RfSelf rows 2 and 3 point at 1 and 2, so parent and child are the
  // same table being rebuilt; two links must remain and row 1 must still be held.
  runSteps(*s, {
      {"CREATE TABLE RfParent (id int NOT NULL CONSTRAINT PK_RfParent PRIMARY KEY, other int NULL, gone int NULL)\n"
       "CREATE TABLE RfOther (id int NOT NULL PRIMARY KEY)\n"
       "CREATE TABLE RfChild (cid int NOT NULL, pid int NULL CONSTRAINT FK_RfChild REFERENCES RfParent (id))\n"
       "INSERT RfOther VALUES (5)\n"
       "INSERT RfParent VALUES (1, 5, 0) INSERT RfParent VALUES (2, 5, 0)\n"
       "INSERT RfChild VALUES (10, 1) INSERT RfChild VALUES (11, 2) INSERT RfChild VALUES (12, 2)\n"
       "ALTER TABLE RfParent ADD CONSTRAINT FK_RfParent_Other FOREIGN KEY (other) REFERENCES RfOther (id)",
       0, ""},
      {"BEGIN TRANSACTION\n"
       "ALTER TABLE RfParent DROP CONSTRAINT FK_RfParent_Other\n"
       "ALTER TABLE RfParent DROP COLUMN gone\n"
       "COMMIT TRANSACTION",
       0, "0", "SELECT @@TRANCOUNT"},
      {"SELECT 1", 0, "3", "SELECT count(*) FROM RfChild c JOIN RfParent p ON p.id = c.pid"},
      // the key still holds both ways
      {"DELETE RfParent WHERE id = 1", 547, "REFERENCE constraint"},
      {"INSERT RfChild VALUES (13, 9)", 547, "FOREIGN KEY constraint"},
      // and outside a transaction too
      {"ALTER TABLE RfParent ADD more int NULL", 0, "2", "SELECT count(*) FROM RfParent"},
      {"ALTER TABLE RfParent DROP COLUMN more", 0, "3", "SELECT count(*) FROM RfChild"},
      {"DELETE RfParent WHERE id = 2", 547, "REFERENCE constraint"},
      // a table whose rows point at its own rows
      {"CREATE TABLE RfSelf (id int NOT NULL PRIMARY KEY, up int NULL REFERENCES RfSelf (id), gone int NULL)\n"
       "INSERT RfSelf VALUES (1, NULL, 0) INSERT RfSelf VALUES (2, 1, 0) INSERT RfSelf VALUES (3, 2, 0)",
       0, ""},
      {"BEGIN TRANSACTION ALTER TABLE RfSelf DROP COLUMN gone COMMIT TRANSACTION", 0, "2",
       "SELECT count(*) FROM RfSelf WHERE up IS NOT NULL"},
      {"DELETE RfSelf WHERE id = 1", 547, "REFERENCE constraint"},
  });
}

// An identity column added to a table with rows numbers them from its seed
// by its increment, and the next insert goes on after the last of them.
TEST_F(Ddl, AddedIdentityNumbersTheRows) {
  auto s = connect("Emporium");
  // Three rows from seed 10 by 5 get 10, 15 and 20, and the next insert 25. The 15 in the check is
  // worked out as min + 5, so the count of distinct values follows to show that the rows really
  // differ. A bare IDENTITY starts at 1 and steps by 1: the four rows get 1 to 4 and the next one
  // 5. The last two steps cover both ways to reach 2744: a table that already has an identity
  // column, and two of them in one ADD.
  runSteps(*s, {
      {"CREATE TABLE AddIdent (v varchar(5) NULL) INSERT AddIdent VALUES ('a') INSERT AddIdent VALUES ('b') "
       "INSERT AddIdent VALUES ('c')",
       0, ""},
      {"ALTER TABLE AddIdent ADD n int IDENTITY (10, 5) NOT NULL", 0, "10,15,20",
       "SELECT CAST(min(n) AS varchar) + ',' + CAST(min(n) + 5 AS varchar) + ',' + CAST(max(n) AS varchar) FROM AddIdent"},
      {"SELECT 1", 0, "3", "SELECT count(DISTINCT n) FROM AddIdent"},
      {"INSERT AddIdent (v) VALUES ('d')", 0, "25", "SELECT n FROM AddIdent WHERE v = 'd'"},
      {"BEGIN TRAN ALTER TABLE AddIdent DROP COLUMN n ALTER TABLE AddIdent ADD m smallint IDENTITY NOT NULL COMMIT", 0,
       "4", "SELECT max(m) FROM AddIdent"},
      {"INSERT AddIdent (v) VALUES ('e')", 0, "5", "SELECT m FROM AddIdent WHERE v = 'e'"},
      // one identity column per table
      {"ALTER TABLE AddIdent ADD k int IDENTITY NOT NULL", 2744, "Multiple identity columns specified for table 'AddIdent'"},
      {"ALTER TABLE AddIdent DROP COLUMN m ALTER TABLE AddIdent ADD k int IDENTITY NOT NULL, j int IDENTITY NOT NULL", 2744,
       "Only one identity column per table is allowed."},
  });
}
