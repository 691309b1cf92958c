// Editable recordsets against septima-server: rows written back by their
// primary key, a unique index or all their columns; a row changed or deleted
// by another connection is reported and left alone; identity values, NULLs,
// long text and images round trip; bad values bring the server's error and
// change nothing; sources whose rows cannot be told apart stay read-only.

#include "AdoConnection.h"
#include "AdoRecordset.h"
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace {

// Tables are created and checked over one connection while a recordset opened on another does the
// editing, so the comparisons see what the server stored and not what the recordset holds. An edit
// goes from moveTo or AddNew through SetValue to Update, and after a refusal CancelUpdate must
// clear the pending edit before the next one starts. The database is made once for the suite and
// both connections are opened anew for each test. Nothing here drops the tables, so their names
// must stay distinct across the tests.
struct GridRecordsetTag {};

class GridRecordset : public e2e::ServerSuite<GridRecordsetTag> {
protected:
  // The base set-up has to come first, as server() is used right after it. The database must exist
  // before the first SetUp, because connect() names it as the initial catalog.
  static void SetUpTestSuite() {
    e2e::ServerSuite<GridRecordsetTag>::SetUpTestSuite();
    auto s = server().connect();
    s->ExecuteImmediate("CREATE DATABASE grid_rs"_sql);
  }
  ADODB::ConnectionPtr connect() {
    auto c = std::make_shared<ADODB::Connection>();
    c->Open(QStringLiteral("Provider=SQLOLEDB;Server=") + server().name() +
            QStringLiteral(";User Id=sa;Initial Catalog=grid_rs"));
    return c;
  }
  // Both connections reach the same database as separate sessions: mine carries the recordsets
  // under test, other plays the second user and also reads the results.
  void SetUp() override {
    e2e::ServerSuite<GridRecordsetTag>::SetUp();
    mine = connect();
    other = connect();
  }
  void run(const tds::Sql &sql) { other->Execute(sql); }
  // Under optimistic locking the rows read are not held locked, so other can change or delete one
  // between the open and the Update. The conflict tests depend on that.
  ADODB::RecordsetPtr open(const tds::Sql &select) {
    auto rs = std::make_shared<ADODB::Recordset>();
    rs->CursorLocation = ADODB::adUseClient;
    rs->Open(select, mine, ADODB::adOpenKeyset, ADODB::adLockOptimistic);
    return rs;
  }
  // The table's rows as text, "a|b" per row, ordered by the first column.
  QStringList rows(const tds::Sql &table) {
    // The table name goes into the statement as it stands, so the caller passes it already quoted
    // where it needs quoting. Sorting by position needs at least two sortable columns; the second
    // one settles ties in the first.
    auto rs = other->Execute("SELECT * FROM "_sql + table + " ORDER BY 1, 2"_sql);
    QStringList out;
    while (rs->State() == ADODB::adStateOpen && !rs->Eof()) {
      QStringList cells;
      for (int c = 0; c < rs->FieldCount(); ++c) {
        // NULL arrives as an invalid QVariant and is spelled out, which keeps it distinct from an
        // empty string.
        const QVariant v = rs->Value(c);
        cells << (v.isValid() ? v.toString() : QStringLiteral("NULL"));
      }
      out << cells.join(QLatin1Char('|'));
      rs->MoveNext();
    }
    return out;
  }
  // Values are compared as text, whatever the column's type. The ASSERT leaves this helper alone,
  // so after a missing value the calling test still runs on.
  void moveTo(ADODB::Recordset &rs, const QString &firstValue) {
    rs.MoveFirst();
    while (!rs.Eof() && rs.Value(0).toString() != firstValue)
      rs.MoveNext();
    ASSERT_FALSE(rs.Eof()) << firstValue.toStdString();
  }
  ADODB::ConnectionPtr mine, other;
};

TEST_F(GridRecordset, RowsAreWrittenByPrimaryKeyUniqueIndexOrAllColumns) {
  // The same edits run against each table; what differs is how a row can be identified, and kind
  // is the way the writer is expected to pick.
  struct Case {
    const char *table, *create;
    ADODB::KeyKind kind;
  } cases[] = {
      {"[dbo].[pk]", "CREATE TABLE pk (a int NOT NULL PRIMARY KEY, b varchar(20) NULL)", ADODB::KeyKind::PrimaryKey},
      {"[dbo].[uq]", "CREATE TABLE uq (a int NOT NULL, b varchar(20) NULL) CREATE UNIQUE INDEX uq_a ON uq (a)",
       ADODB::KeyKind::UniqueIndex},
      {"[dbo].[nk]", "CREATE TABLE nk (a int NULL, b varchar(20) NULL)", ADODB::KeyKind::AllColumns},
      // Hostile names: brackets and quotes inside the names and the values.
      {"[dbo].[we]]ird 'one]", "CREATE TABLE [we]]ird 'one] ([a]]x] int NOT NULL PRIMARY KEY, [b'] varchar(20) NULL)",
       ADODB::KeyKind::PrimaryKey},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    // The name is already in brackets here. Inside them ]] stands for one ], so the last table is
    // really called we]ird 'one.
    const tds::Sql table = tds::Sql::fromUserBatch(QString::fromUtf8(c.table));
    run(tds::Sql::fromUserBatch(QString::fromUtf8(c.create)));
    run("INSERT INTO "_sql + table + " VALUES (1, 'one') INSERT INTO "_sql + table + " VALUES (2, 'two')"_sql);
    auto rs = open("SELECT * FROM "_sql + table);
    // A null writer marks a read-only recordset, and the next line dereferences it, hence ASSERT
    // and not EXPECT.
    ASSERT_NE(rs->writer(), nullptr) << rs->ReadOnlyReason().toStdString();
    EXPECT_EQ(rs->writer()->keyKind(), c.kind);
    EXPECT_TRUE(rs->Supports(ADODB::adUpdate));

    // From (1, one) and (2, two), row 2 gets new text, row 3 is added with NULL and row 1 is
    // deleted, which leaves the two rows compared at the end.
    moveTo(*rs, QStringLiteral("2"));
    rs->SetValue(1, QStringLiteral("it's ]two["));
    EXPECT_EQ(rs->EditMode(), ADODB::adEditInProgress);
    rs->Update();
    rs->Update(); // nothing left to write: harmless
    EXPECT_EQ(rs->EditMode(), ADODB::adEditNone);
    rs->AddNew();
    rs->SetValue(0, QStringLiteral("3"));
    rs->SetValue(1, QVariant());
    rs->Update();
    // The added row is the current one after Update, so its key can be read without moving.
    EXPECT_EQ(rs->Value(0).toInt(), 3);
    moveTo(*rs, QStringLiteral("1"));
    rs->Delete();
    EXPECT_EQ(rows(table), (QStringList{QStringLiteral("2|it's ]two["), QStringLiteral("3|NULL")}));
  }
}

TEST_F(GridRecordset, ARowChangedOrDeletedByAnotherConnectionIsReportedNotOverwritten) {
  // These values are easily damaged on the way through text: 0.1 has no exact binary form, 1e300
  // needs its exponent, and datetime keeps milliseconds ending in 0, 3 or 7. A lost digit would
  // keep a row from matching its stored values.
  run("CREATE TABLE conc (id int NOT NULL PRIMARY KEY, v varchar(10) NULL, n float NULL, d datetime NULL)"
      " INSERT INTO conc VALUES (1, 'a', 0.1, '20260102 03:04:05.007')"
      " INSERT INTO conc VALUES (2, 'b', NULL, NULL) INSERT INTO conc VALUES (3, 'c', 1e300, NULL)"_sql);
  auto rs = open("SELECT * FROM conc"_sql);
  // As read, every value (a float, a date with milliseconds) finds its row.
  moveTo(*rs, QStringLiteral("1"));
  rs->SetValue(1, QStringLiteral("a2"));
  rs->Update();
  moveTo(*rs, QStringLiteral("3"));
  rs->SetValue(1, QStringLiteral("c2"));
  rs->Update();

  // The recordset read row 2 earlier and still holds 'b' as its original value, while the server
  // now has 'theirs'. The Update must therefore find no row to change, although the key still
  // exists.
  run("UPDATE conc SET v = 'theirs' WHERE id = 2"_sql);
  moveTo(*rs, QStringLiteral("2"));
  rs->SetValue(1, QStringLiteral("mine"));
  try {
    rs->Update();
    FAIL() << "overwritten";
  } catch (const ADODB::Error &e) {
    EXPECT_EQ(e.Number(), ADODB::kErrRowNotLocated);
  }
  // The edit is kept to be dropped or tried again.
  EXPECT_EQ(rs->EditMode(), ADODB::adEditInProgress);
  EXPECT_EQ(rs->Fields(1).Value.toString(), QStringLiteral("mine"));
  rs->CancelUpdate();
  // Dropping the edit does not fetch the row again: the copy is still out of date, so the Delete
  // is refused as well.
  EXPECT_THROW(rs->Delete(), ADODB::Error);

  run("DELETE FROM conc WHERE id = 1"_sql);
  moveTo(*rs, QStringLiteral("1"));
  rs->SetValue(1, QStringLiteral("gone"));
  EXPECT_THROW(rs->Update(), ADODB::Error);
  rs->CancelUpdate();
  // Row 1 was deleted by the other connection, row 2 keeps its value, and row 3 shows the edit
  // made before the conflicts.
  EXPECT_EQ(rows("conc"_sql), (QStringList{QStringLiteral("2|theirs|NULL|NULL"), QStringLiteral("3|c2|1e+300|NULL")}));
}

TEST_F(GridRecordset, RowsThatCannotBeToldApartAreNeverChangedTogether) {
  // Without a key all columns identify a row, and (1, 'x') matches two of them.
  run("CREATE TABLE twins (a int NULL, b varchar(10) NULL) INSERT INTO twins VALUES (1, 'x')"
      " INSERT INTO twins VALUES (1, 'x') INSERT INTO twins VALUES (2, 'y')"_sql);
  auto rs = open("SELECT * FROM twins"_sql);
  ASSERT_NE(rs->writer(), nullptr);
  rs->MoveFirst();
  rs->SetValue(1, QStringLiteral("z"));
  try {
    rs->Update();
    FAIL() << "both twins changed";
  } catch (const ADODB::Error &e) {
    EXPECT_EQ(e.Number(), ADODB::kErrTooManyRows);
  }
  rs->CancelUpdate();
  EXPECT_THROW(rs->Delete(), ADODB::Error);
  // Both twins must still hold 'x': reporting the error is not enough if the write that matched
  // two rows had been kept.
  EXPECT_EQ(rows("twins"_sql), (QStringList{QStringLiteral("1|x"), QStringLiteral("1|x"), QStringLiteral("2|y")}));
}

TEST_F(GridRecordset, IdentityNullsLongTextAndImagesRoundTrip) {
  // IDENTITY(10, 5) gives 10 to the first row and 15 to the second. The title allows no NULL and
  // has no default, so each added row has to set it.
  run("CREATE TABLE docs (id int IDENTITY(10, 5) PRIMARY KEY, title nvarchar(40) NOT NULL, body text NULL,"
      " wide ntext NULL, pic image NULL, stamp datetime NULL DEFAULT '20250101')"_sql);
  auto rs = open("SELECT * FROM docs"_sql);
  ASSERT_NE(rs->writer(), nullptr);
  EXPECT_FALSE(rs->writer()->writable(0)); // identity
  QString body;
  for (int i = 0; body.size() < 100000; ++i)
    body += QStringLiteral("line %1 with 'quotes', ]brackets[ and Grüße\r\n").arg(i);
  // The snowman goes to the ntext column alone, since a text column holds just the characters of
  // its code page.
  const QString wide = QStringLiteral("Grüße ☃ ") + body.left(70000);
  // The cast keeps the low eight bits: byte 36 is 252, byte 37 is 259 - 256 = 3. As 7 is odd, 256
  // bytes in a row take every byte value, zero included, so a value cut at a zero byte would be
  // noticed.
  QByteArray pic(70000, '\0');
  for (int i = 0; i < pic.size(); ++i)
    pic[i] = char(i * 7);
  rs->AddNew();
  rs->SetValue(1, QStringLiteral("first"));
  rs->SetValue(2, body);
  rs->SetValue(3, wide);
  rs->SetValue(4, pic);
  rs->Update();
  EXPECT_EQ(rs->Value(0).toInt(), 10); // the identity, read back
  EXPECT_EQ(rs->Value(5).toDateTime().date(), QDate(2025, 1, 1)); // the default too
  rs->AddNew();
  rs->SetValue(1, QStringLiteral("second"));
  rs->Update();
  EXPECT_EQ(rs->Value(0).toInt(), 15);
  EXPECT_FALSE(rs->Value(2).isValid());

  // Written whole, read whole; then changed to NULL and back by the same row.
  auto back = other->Execute("SELECT body, wide, pic FROM docs WHERE id = 10"_sql);
  EXPECT_EQ(back->Value(0).toString(), body);
  EXPECT_EQ(back->Value(1).toString(), wide);
  EXPECT_EQ(back->Value(2).toByteArray(), pic);
  moveTo(*rs, QStringLiteral("10"));
  rs->SetValue(2, QVariant());
  rs->SetValue(4, QVariant());
  rs->Update();
  // The second change follows without moving or reopening, so the first Update must have made the
  // written values the ones the row is next looked up by.
  rs->SetValue(2, body + QStringLiteral("!"));
  rs->Update();
  back = other->Execute("SELECT body, pic FROM docs WHERE id = 10"_sql);
  EXPECT_EQ(back->Value(0).toString(), body + QStringLiteral("!"));
  EXPECT_FALSE(back->Value(1).isValid());
  // A row with long text as read is found again.
  rs->SetValue(1, QStringLiteral("retitled"));
  rs->Update();
  // Long text changed by another connection is noticed too.
  run("UPDATE docs SET wide = N'theirs' WHERE id = 10"_sql);
  // The edit touches just the title, yet the change to wide must block it: the comparison covers
  // more than the key and the edited column.
  rs->SetValue(1, QStringLiteral("renamed"));
  EXPECT_THROW(rs->Update(), ADODB::Error);
}

TEST_F(GridRecordset, BadValuesBringTheServersErrorAndChangeNothing) {
  run("CREATE TABLE strict (id int NOT NULL PRIMARY KEY, qty int NOT NULL, name varchar(10) NULL)"
      " INSERT INTO strict VALUES (1, 10, 'a') INSERT INTO strict VALUES (2, 20, 'b')"_sql);
  auto rs = open("SELECT * FROM strict"_sql);
  struct Case {
    int column;
    QVariant value;
    bool insert;
  } cases[] = {
      {1, QStringLiteral("ten"), false}, // does not convert
      {1, QVariant(), false},            // NULL in NOT NULL
      {0, QStringLiteral("2"), false},   // duplicate key
      {0, QStringLiteral("1"), true},    // duplicate key on insert
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    if (c.insert) {
      rs->AddNew();
      // An added row needs a quantity, or the server would refuse it for the missing NOT NULL
      // value and the duplicate key would go untested.
      rs->SetValue(1, QStringLiteral("5"));
    } else {
      moveTo(*rs, QStringLiteral("1"));
    }
    // SetValue stands outside the try block because it must accept the bad value; the refusal
    // comes from the server at Update.
    rs->SetValue(c.column, c.value);
    try {
      rs->Update();
      FAIL() << "accepted";
    } catch (const ADODB::Error &e) {
      EXPECT_FALSE(e.Description().isEmpty());
      EXPECT_GT(mine->Errors().Count(), 0);
    }
    // Compared with adEditNone because the cases include both a changed row and an added one,
    // whose edit modes differ.
    EXPECT_NE(rs->EditMode(), ADODB::adEditNone);
    EXPECT_EQ(rs->Fields(c.column).Value, c.value);
    rs->CancelUpdate();
    // No transaction is left open behind the error.
    EXPECT_EQ(mine->Execute("SELECT @@TRANCOUNT"_sql)->Value(0).toInt(), 0);
  }
  EXPECT_EQ(rows("strict"_sql), (QStringList{QStringLiteral("1|10|a"), QStringLiteral("2|20|b")}));
}

TEST_F(GridRecordset, SourcesWhoseRowsCannotBeWrittenBackStayReadOnly) {
  run("CREATE TABLE ro1 (id int PRIMARY KEY, v int NULL) CREATE TABLE ro2 (id int PRIMARY KEY, w int NULL)"
      " INSERT INTO ro1 VALUES (1, 1) INSERT INTO ro2 VALUES (1, 2)"_sql);
  // CREATE VIEW must be alone in its batch, so it cannot join the statements above.
  run("CREATE VIEW ro_view AS SELECT id, v FROM ro1"_sql);
  run("CREATE TABLE ro_long (t text NULL) INSERT INTO ro_long VALUES ('x')"_sql);
  const char *readOnly[] = {
      "SELECT * FROM ro1 JOIN ro2 ON ro1.id = ro2.id",
      "SELECT * FROM ro1, ro2",
      "SELECT id, v + 1 FROM ro1",
      "SELECT DISTINCT v FROM ro1",
      "SELECT v, COUNT(*) FROM ro1 GROUP BY v",
      "SELECT * FROM ro_view",
      "SELECT v FROM ro1",     // the key is not among the columns
      "SELECT * FROM ro_long", // nothing to compare
      "SELECT * FROM ro1 UNION SELECT * FROM ro2",
  };
  for (const char *s : readOnly) {
    SCOPED_TRACE(s);
    auto rs = open(tds::Sql::fromUserBatch(QString::fromUtf8(s)));
    EXPECT_EQ(rs->writer(), nullptr);
    EXPECT_FALSE(rs->ReadOnlyReason().isEmpty());
    EXPECT_FALSE(rs->Supports(ADODB::adUpdate));
    // Each of these sources returns at least one row, so the SetValue below fails for being
    // read-only and not for want of a current row.
    rs->MoveFirst();
    EXPECT_THROW(rs->SetValue(0, 5), ADODB::Error);
  }
  // TOP, an alias, a subquery in WHERE and a trailing comment still leave one table with its key
  // selected. The comma in the comment must not be taken for a second table, as in the ro1, ro2
  // case above; the newline ends that comment.
  const char *editable[] = {
      "SELECT TOP 5  * FROM [dbo].[ro1]",
      "select id, v from ro1 as r where v in (select w from ro2) or id = 1 order by id, v desc",
      "SELECT r.id, r.v FROM ro1 r -- a comment, with a comma\n",
  };
  for (const char *s : editable) {
    SCOPED_TRACE(s);
    auto rs = open(tds::Sql::fromUserBatch(QString::fromUtf8(s)));
    EXPECT_NE(rs->writer(), nullptr) << rs->ReadOnlyReason().toStdString();
  }
}

} // namespace
