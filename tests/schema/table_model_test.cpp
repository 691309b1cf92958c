// The table designer's model without a server: the column rows' type flags,
// the column-definition rule, what counts as a change, and the statements of
// the three saves pinned by golden files (tests/schema/golden).
// SEPTIMA_UPDATE_GOLDEN=1 rewrites the golden files from the current output:
//   SEPTIMA_UPDATE_GOLDEN=1 build/tests/schema/schema_table_model_test

#include "TableDesign.h"
#include "TdsConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace schema;
namespace cat = SQLDMO::catalog;

// The root comes from the SEPTIMA_SOURCE_DIR environment variable. When it is unset the prefix is
// empty and the path starts at /tests, so the test run has to set it.
QString goldenPath(const QString &name) {
  return qEnvironmentVariable("SEPTIMA_SOURCE_DIR") + QStringLiteral("/tests/schema/golden/") + name +
         QStringLiteral(".sql");
}

// Compares text with the stored file, or replaces the file when the update variable is set. An
// update run returns before any comparison, so it cannot show a regression. The ASSERT macros
// leave only this helper, and the calling test goes on after a failed open.
void expectGolden(const QString &name, const QString &text) {
  const QString path = goldenPath(name);
  if (qEnvironmentVariableIsSet("SEPTIMA_UPDATE_GOLDEN")) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    // Opened without text mode, here and for reading, so the \r\n line ends of the statements are
    // stored and compared unchanged on every platform.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(text.toUtf8());
    return;
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "missing golden file " << path.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), text.toStdString()) << name.toStdString();
}

// All steps of a save as one text, each under its label.
QString joined(const QList<SaveStep> &steps) {
  QString out;
  // The order of the steps is part of the result, so a golden file built from this text also pins
  // the sequence of a save. A GO line closes each step.
  for (const SaveStep &s : steps)
    out += QStringLiteral("-- ") + s.label + QStringLiteral("\r\n") + s.sql.text() + QStringLiteral("\r\nGO\r\n");
  return out;
}

// Without a base the type is its own base type. Only a column of a user type passes one: Price has
// type Money2 and base decimal. The length is in bytes, so an nvarchar column of 50 characters is
// given 100.
cat::Column column(const char *name, const char *type, int length, bool nullable, const char *base = nullptr) {
  cat::Column c;
  c.name = QString::fromUtf8(name);
  c.type = QString::fromUtf8(type);
  c.baseType = QString::fromUtf8(base ? base : type);
  c.length = length;
  c.nullable = nullable;
  return c;
}

// dbo.Orders: an identity key, a foreign key out and one in, an index, a
// check, a default, a bound rule, a trigger and permissions on the table and
// on columns.
cat::DatabaseModel ordersDatabase() {
  cat::DatabaseModel db;
  db.name = QStringLiteral("shop");
  cat::UserType money2;
  money2.name = QStringLiteral("Money2");
  money2.owner = QStringLiteral("dbo");
  money2.baseType = QStringLiteral("decimal");
  money2.precision = 12;
  money2.scale = 2;
  db.userTypes << money2;
  db.fileGroups << cat::FileGroup{QStringLiteral("PRIMARY"), false, true};

  cat::Table t;
  t.id = 101;
  t.name = QStringLiteral("Orders");
  t.owner = QStringLiteral("dbo");
  t.fileGroup = QStringLiteral("PRIMARY");
  cat::Column id = column("Id", "int", 4, false);
  // The ids run from 1 to 8 in list order. Total is the eighth, which is the position the loading
  // test expects from computedPositions().
  id.id = 1;
  id.identity = true;
  id.seed = QStringLiteral("1");
  id.increment = QStringLiteral("1");
  cat::Column customer = column("CustomerId", "int", 4, false);
  customer.id = 2;
  cat::Column code = column("Code", "varchar", 10, true);
  code.id = 3;
  code.boundRule = {QStringLiteral("dbo"), QStringLiteral("CodeRule")};
  cat::Column qty = column("Qty", "int", 4, false);
  qty.id = 4;
  cat::Column amount = column("Amount", "decimal", 9, true);
  amount.id = 5;
  amount.precision = 18;
  amount.scale = 2;
  cat::Column note = column("Note", "nvarchar", 100, true);
  note.id = 6;
  cat::Column price = column("Price", "Money2", 9, true, "decimal");
  price.id = 7;
  price.precision = 12;
  price.scale = 2;
  cat::Column total = column("Total", "decimal", 9, true);
  total.id = 8;
  total.computed = true;
  // Names Qty and Price on purpose of the rebuild tests: renaming Qty has to show up inside this
  // expression too.
  total.computedText = QStringLiteral("([Qty] * [Price])");
  t.columns = {id, customer, code, qty, amount, note, price, total};

  cat::Key pk;
  pk.name = QStringLiteral("PK_Orders");
  pk.type = cat::Key::PrimaryKey;
  pk.clustered = true;
  pk.columns = {QStringLiteral("Id")};
  cat::Key fk;
  fk.name = QStringLiteral("FK_Orders_Customers");
  fk.type = cat::Key::Foreign;
  fk.columns = {QStringLiteral("CustomerId")};
  fk.referenced = {QStringLiteral("dbo"), QStringLiteral("Customers")};
  fk.referencedColumns = {QStringLiteral("Id")};
  t.keys = {pk, fk};

  cat::Index pkIndex;
  pkIndex.indid = 1;
  // The index carries the same name and column as the primary key above, so the key appears in the
  // model both as a key and as an index.
  pkIndex.name = QStringLiteral("PK_Orders");
  pkIndex.status = 2 | 16 | 2048;
  pkIndex.fileGroup = QStringLiteral("PRIMARY");
  pkIndex.columns = {QStringLiteral("Id")};
  cat::Index codeIndex;
  codeIndex.indid = 2;
  codeIndex.name = QStringLiteral("IX_Orders_Code");
  codeIndex.fillFactor = 80;
  codeIndex.fileGroup = QStringLiteral("PRIMARY");
  // The index covers two columns, so dropping Code or renaming Qty both touch it. It holds neither
  // Id nor CustomerId and must stay when only those change.
  codeIndex.columns = {QStringLiteral("Code"), QStringLiteral("Qty")};
  cat::Index stats;
  stats.indid = 3;
  stats.name = QStringLiteral("_WA_Sys_Amount");
  stats.status = 64 | 8388608;
  stats.columns = {QStringLiteral("Amount")};
  t.indexes = {pkIndex, codeIndex, stats};

  cat::Check check;
  check.name = QStringLiteral("CK_Orders_Qty");
  check.text = QStringLiteral("([Qty] > 0)");
  t.checks = {check};
  cat::DefaultConstraint def;
  def.name = QStringLiteral("DF_Orders_Qty");
  def.column = QStringLiteral("Qty");
  def.text = QStringLiteral("((1))");
  cat::DefaultConstraint noteDefault;
  noteDefault.name = QStringLiteral("DF_Orders_Note");
  noteDefault.column = QStringLiteral("Note");
  // The doubled quote is one quote inside a string literal; the text has to reach the script
  // unchanged.
  noteDefault.text = QStringLiteral("(N'it''s')");
  t.defaults = {def, noteDefault};

  cat::Trigger tr;
  tr.name = QStringLiteral("tr_Orders");
  tr.owner = QStringLiteral("dbo");
  tr.texts = {QStringLiteral("CREATE TRIGGER tr_Orders ON dbo.Orders FOR INSERT AS SELECT 1")};
  t.triggers = {tr};

  cat::Permission pub;
  pub.grantee = QStringLiteral("public");
  // The privileges are bits that add up. The rebuild test expects this entry as GRANT SELECT,
  // INSERT and the clerk's value 1 as SELECT alone.
  pub.privileges = 1 | 2;
  cat::Permission clerk;
  clerk.grantee = QStringLiteral("clerk");
  clerk.privileges = 1;
  clerk.kind = cat::Permission::GrantWithGrantOption;
  clerk.columns = {QStringLiteral("Code"), QStringLiteral("Qty")};
  cat::Permission denyNote;
  denyNote.grantee = QStringLiteral("clerk");
  denyNote.privileges = 4;
  denyNote.kind = cat::Permission::Deny;
  // Note is the only column of this entry, so once Note is dropped nothing of the DENY remains to
  // be written.
  denyNote.columns = {QStringLiteral("Note")};
  t.permissions = {pub, clerk, denyNote};
  db.tables << t;
  // Runs after the table is appended, since db holds a copy of t; a later change to t would not
  // reach the model.
  db.index();
  return db;
}

// The key belongs to dbo.OrderLines, a table that ordersDatabase() does not contain, so it is
// handed to fromCatalog separately from the keys of Orders itself.
QList<ReferencingKey> ordersReferencing() {
  cat::Key k;
  k.name = QStringLiteral("FK_Lines_Orders");
  k.type = cat::Key::Foreign;
  k.columns = {QStringLiteral("OrderId")};
  k.referenced = {QStringLiteral("dbo"), QStringLiteral("Orders")};
  k.referencedColumns = {QStringLiteral("Id")};
  return {{QStringLiteral("dbo"), QStringLiteral("OrderLines"), k}};
}

// The default of 3 rows makes this a table with data, which matters for added NOT NULL columns.
// The catalog model ends with this function, so the returned design has to live without it.
TableDesign orders(qint64 rows = 3) {
  const cat::DatabaseModel db = ordersDatabase();
  return TableDesign::fromCatalog(db, db.tables.first(), ordersReferencing(), rows);
}

// The comparison is exact, including case, and the first match wins. Without a match the result is
// -1, which must not be used as an index.
int rowNamed(const TableDesign &d, const char *name) {
  for (qsizetype i = 0; i < d.rows.size(); ++i)
    if (d.rows[i].oName == QLatin1String(name))
      return int(i);
  return -1;
}

// Drops a current row as the grid does: gone from the rows, its as-loaded row marked.
void dropRow(TableDesign &d, const char *name) {
  const int i = rowNamed(d, name);
  ASSERT_GE(i, 0) << name;
  // Point2 counts from 1, so Id with Point2 1 marks loaded[0]. The mark is set before the removal
  // because afterwards index i belongs to the next row. Only rows that came from the catalog can
  // be dropped this way.
  d.loaded[d.rows[i].Point2 - 1].oStatus = kDropped;
  d.rows.removeAt(i);
}

// What is not passed keeps the default of a fresh cRow: the column is nullable and has no
// identity. Callers clear oNull or set the identity afterwards.
cRow newRow(const char *name, const char *type, int status) {
  cRow r;
  r.oName = QString::fromUtf8(name);
  r.setType(QString::fromUtf8(type));
  r.oStatus = status;
  return r;
}

TEST(TableModel, TypeFlagsFollowTheTypeName) {
  // The flags overlap: decimal is an integer candidate, numeric and decimal at once, while money
  // lacks only the first. Both string and binary types are sizeble, and timestamp counts as a
  // date.
  struct Case {
    const char *type;
    bool canBeInt, numeric, decimal, sizeble, date, string, binary;
  } cases[] = {
      {"decimal", true, true, true, false, false, false, false},
      {"numeric", true, true, true, false, false, false, false},
      {"float", false, true, true, false, false, false, false},
      {"money", false, true, true, false, false, false, false},
      {"real", false, true, true, false, false, false, false},
      {"smallmoney", false, true, true, false, false, false, false},
      {"int", true, true, false, false, false, false, false},
      {"smallint", true, true, false, false, false, false, false},
      {"tinyint", true, true, false, false, false, false, false},
      {"char", false, false, false, true, false, true, false},
      {"varchar", false, false, false, true, false, true, false},
      {"nchar", false, false, false, true, false, true, false},
      {"nvarchar", false, false, false, true, false, true, false},
      {"datetime", false, false, false, false, true, false, false},
      {"smalldatetime", false, false, false, false, true, false, false},
      {"timestamp", false, false, false, false, true, false, false},
      {"image", false, false, false, false, false, false, false},
      {"text", false, false, false, false, false, false, false},
      {"ntext", false, false, false, false, false, false, false},
      {"binary", false, false, false, true, false, false, true},
      {"varbinary", false, false, false, true, false, false, true},
      {"bit", false, false, false, false, false, false, false},
      {"uniqueidentifier", false, false, false, false, false, false, false},
      {"INT", false, false, false, false, false, false, false},  // names are exact
  };
  for (const Case &c : cases) {
    cRow r;
    r.setType(QStringLiteral("varchar"));  // flags of an earlier type never linger
    r.setType(QString::fromUtf8(c.type));
    // Adds the type name to each failure below, which would otherwise show only the flag and not
    // the row of the table.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(r.CanBeInt(), c.canBeInt);
    EXPECT_EQ(r.isONumeric(), c.numeric);
    EXPECT_EQ(r.isODecimal(), c.decimal);
    EXPECT_EQ(r.isOSizeble(), c.sizeble);
    EXPECT_EQ(r.isODate(), c.date);
    EXPECT_EQ(r.IsString(), c.string);
    EXPECT_EQ(r.IsBinary(), c.binary);
  }

  // A new row, the two identity kinds, and what a rebuild copies.
  cRow r;
  // These defaults carry the short cases of the other tests: a row with nothing but a name is
  // already a nullable varchar of 10.
  EXPECT_EQ(r.oType(), QStringLiteral("varchar"));
  EXPECT_EQ(r.oSize, 10);
  EXPECT_TRUE(r.oNull);
  EXPECT_EQ(r.oStatus, kUnchanged);
  EXPECT_TRUE(r.IsString());
  // The two identity kinds exclude each other and the last one set wins, so neither setter needs
  // the other cleared first.
  r.setIdentity(true);
  r.setIdentityNotForReplica(true);
  EXPECT_FALSE(r.oIdentity());
  EXPECT_TRUE(r.IdentityNotForReplica());
  r.setIdentity(true);
  EXPECT_FALSE(r.IdentityNotForReplica());
  // IsComputed follows the text: a non-empty text turns it on and an empty one turns it off. A
  // computed column has no stored value, so a rebuild must not select it.
  r.setComputedText(QStringLiteral("a + 1"));
  EXPECT_TRUE(r.IsComputed);
  EXPECT_FALSE(r.InSelectList());
  r.setComputedText(QString());
  EXPECT_FALSE(r.IsComputed);
  // The mixed case is deliberate. Unlike the type flags above, InSelectList() and CanBeRowGuid()
  // recognise a type name in any case.
  r.setType(QStringLiteral("TimeStamp"));
  EXPECT_FALSE(r.InSelectList());
  r.setType(QStringLiteral("UniqueIdentifier"));
  EXPECT_TRUE(r.CanBeRowGuid());
}

TEST(TableModel, ColumnDefinitionRule) {
  const TableDesign d = TableDesign::newTable(QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("Table_1"));
  // Each case starts from a fresh row and sets only what differs from the defaults. The expected
  // text is compared exactly, trailing blank included.
  struct Case {
    const char *what;
    std::function<void(cRow &)> set;
    const char *expected;
  } cases[] = {
      {"identity seeds 0 become 1",
       [](cRow &r) {
         // The seed and increment are not set here, so the written ( 1, 1 ) comes from the rule
         // and not from the row.
         r.oName = QStringLiteral("Id");
         r.setType(QStringLiteral("int"));
         r.oNull = false;
         r.setIdentity(true);
       },
       "[Id] [int] IDENTITY ( 1, 1 ) NOT NULL "},
      {"decimal with scale",
       [](cRow &r) {
         r.oName = QStringLiteral("Amount");
         r.setType(QStringLiteral("decimal"));
         r.oPrecision = 18;
         r.oScale = 2;
       },
       "[Amount] [decimal] ( 18 , 2 ) NULL "},
      {"decimal without scale",
       [](cRow &r) {
         r.oName = QStringLiteral("N");
         r.setType(QStringLiteral("numeric"));
         // With no scale set, only the precision goes between the parentheses.
         r.oPrecision = 9;
       },
       "[N] [numeric] ( 9 ) NULL "},
      {"varchar size", [](cRow &r) { r.oName = QStringLiteral("Name"), r.oSize = 50; }, "[Name] [varchar] ( 50 ) NULL "},
      {"server default ((0))",
       [](cRow &r) {
         r.oName = QStringLiteral("Qty");
         r.setType(QStringLiteral("int"));
         r.oNull = false;
         // The blanks are trimmed, both enclosing pairs are removed to leave 0, and one pair is
         // put back: (0).
         r.oDefault = QStringLiteral(" ((0)) ");
       },
       "[Qty] [int] DEFAULT (0) NOT NULL "},
      {"parentheses that do not enclose the whole default stay",
       [](cRow &r) {
         r.oName = QStringLiteral("S");
         r.setType(QStringLiteral("int"));
         // The first parenthesis closes after the 1, so it does not match the last one and nothing
         // is stripped. The added pair gives ((1) + (2)); stripping by first and last character
         // would leave the broken text 1) + (2.
         r.oDefault = QStringLiteral("(1) + (2)");
       },
       "[S] [int] DEFAULT ((1) + (2)) NULL "},
      {"a parenthesis inside a string",
       [](cRow &r) {
         r.oName = QStringLiteral("T");
         // Parentheses between quotes must not be counted. If they were, the one after a would
         // seem to close the outer pair, nothing would be stripped, and the result would be
         // (('a)(b')).
         r.oDefault = QStringLiteral("('a)(b')");
       },
       "[T] [varchar] ( 10 ) DEFAULT ('a)(b') NULL "},
      {"identity not for replication has no null clause",
       [](cRow &r) {
         r.oName = QStringLiteral("Id");
         r.setType(QStringLiteral("int"));
         // This form ends right after NOT FOR REPLICATION, without the trailing blank that the
         // other definitions have.
         r.setIdentityNotForReplica(true);
         r.oIDInit = 5;
         r.oIDInc = 2;
       },
       "[Id] [int] IDENTITY ( 5, 2 ) NOT FOR REPLICATION"},
      {"an identity never takes nulls",
       [](cRow &r) {
         r.oName = QStringLiteral("Id");
         r.setType(QStringLiteral("smallint"));
         // oNull is still true from the defaults, yet NOT NULL is written: the identity overrides
         // the flag.
         r.setIdentity(true);
         r.oIDInit = 10;
       },
       "[Id] [smallint] IDENTITY ( 10, 1 ) NOT NULL "},
      {"rowguid only when not null",
       [](cRow &r) {
         r.oName = QStringLiteral("G");
         r.setType(QStringLiteral("uniqueidentifier"));
         r.oGuid = true;
         r.oNull = false;
         r.oDefault = QStringLiteral("(newid())");
       },
       "[G] [uniqueidentifier] ROWGUIDCOL DEFAULT (newid()) NOT NULL "},
      {"rowguid on a nullable column is not written",
       [](cRow &r) {
         r.oName = QStringLiteral("G");
         r.setType(QStringLiteral("uniqueidentifier"));
         // oNull keeps its default of true, which alone is enough to suppress ROWGUIDCOL.
         r.oGuid = true;
       },
       "[G] [uniqueidentifier] NULL "},
      {"computed column", [](cRow &r) { r.oName = QStringLiteral("Total"), r.setComputedText(QStringLiteral("[a] + [b]")); },
       "[Total] AS [a] + [b] "},
      {"user type",
       [](cRow &r) {
         r.oName = QStringLiteral("Price");
         r.IsUDT = true;
         r.UdtName = QStringLiteral("Money2");
         r.setType(QStringLiteral("decimal"));
         // Precision and scale belong to the user type, so they are not written although the row
         // holds them and its base type is decimal.
         r.oPrecision = 12;
         r.oScale = 2;
       },
       "[Price] [Money2] NULL "},
      {"names with brackets",
       [](cRow &r) {
         // Inside a bracketed name a closing bracket is doubled, so a]b becomes [a]]b].
         r.oName = QStringLiteral("a]b");
         r.setType(QStringLiteral("text"));
       },
       "[a]]b] [text] NULL "},
      {"seed of a column that is not an identity is not written",
       [](cRow &r) {
         r.oName = QStringLiteral("N");
         r.setType(QStringLiteral("int"));
         r.oIDInit = 4;
         r.oIDInc = 4;
       },
       "[N] [int] NULL "},
      {"binary size", [](cRow &r) { r.oName = QStringLiteral("B"), r.setType(QStringLiteral("varbinary")), r.oSize = 16; },
       "[B] [varbinary] ( 16 ) NULL "},
  };
  for (const Case &c : cases) {
    cRow r;
    c.set(r);
    EXPECT_EQ(d.columnSql(r).text().toStdString(), c.expected) << c.what;
  }

  cRow seeds;
  seeds.setType(QStringLiteral("int"));
  seeds.oIDInit = 3;
  // The adjustment works in both directions. Without an identity the seed 3 is reset to 0; once
  // the row is an identity, the 0 becomes 1 and so does the increment.
  TableDesign::adjustIdentity(seeds);
  EXPECT_EQ(seeds.oIDInit, 0);
  seeds.setIdentity(true);
  TableDesign::adjustIdentity(seeds);
  EXPECT_EQ(seeds.oIDInit, 1);
  EXPECT_EQ(seeds.oIDInc, 1);

  // All pairs that enclose the whole text go, but the parentheses of a call stay: (getdate())
  // loses one pair only. A text of nothing but parentheses counts as no default.
  EXPECT_EQ(TableDesign::bareDefault(QStringLiteral("((0))")), QStringLiteral("0"));
  EXPECT_EQ(TableDesign::bareDefault(QStringLiteral("(getdate())")), QStringLiteral("getdate()"));
  EXPECT_EQ(TableDesign::bareDefault(QStringLiteral("()")), QString());
}

TEST(TableModel, NewTableCreateAndScript) {
  TableDesign d = TableDesign::newTable(QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("Table_1"));
  // A new table opens with one blank row. The ASSERT guards the rows[0] accesses below.
  ASSERT_EQ(d.rows.size(), 1);
  EXPECT_FALSE(d.changed());  // the one row has no name yet
  EXPECT_TRUE(d.scriptSql().isEmpty());
  d.rows[0].oName = QStringLiteral("Id");
  d.rows[0].setType(QStringLiteral("int"));
  d.rows[0].oNull = false;
  d.rows[0].setIdentity(true);
  d.rows[0].oStatus = kAppended;
  EXPECT_TRUE(d.changed());
  // No file group has been chosen yet, so the statement ends in ON [DEFAULT].
  EXPECT_EQ(d.createSql().text(),
            QStringLiteral("CREATE TABLE [dbo].[Table_1] \r\n( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL  )\r\nON [DEFAULT]"));

  cRow name = newRow("Name", "varchar", kAppended);
  name.oSize = 50;
  d.rows << name << cRow();  // a blank new row is no column yet
  // The bracket in the name checks that file groups are quoted like columns: FG]2 becomes [FG]]2].
  d.fileGroup = QStringLiteral("FG]2");
  EXPECT_EQ(d.scriptSql().text(), QStringLiteral("CREATE TABLE [dbo].[Table_1] (\r\n"
                                                 "\t\t[Id] [int] IDENTITY ( 1, 1 ) NOT NULL \r\n"
                                                 "\t,\t[Name] [varchar] ( 50 ) NULL \r\n"
                                                 "\t )\r\n"
                                                 "\tON [FG]]2]"));
  // There is no old table to replace, so the save is a single CREATE step.
  const QList<SaveStep> steps = d.saveSteps();
  ASSERT_EQ(steps.size(), 1);
  EXPECT_TRUE(steps[0].sql.text().endsWith(QLatin1String("ON [FG]]2]")));
  // An empty pair of brackets would mean that the blank third row had been written as a column
  // without a name.
  EXPECT_FALSE(steps[0].sql.text().contains(QLatin1String("[]")));
}

TEST(TableModel, LoadedRowsFromTheCatalog) {
  const TableDesign d = orders();
  ASSERT_EQ(d.rows.size(), 8);
  ASSERT_EQ(d.loaded.size(), 8);
  EXPECT_FALSE(d.changed());
  EXPECT_EQ(d.computedPositions(), QList<int>{8});
  const cRow &id = d.rows[0];
  EXPECT_TRUE(id.oPkey);
  EXPECT_TRUE(id.oIdentity());
  // Links the row to its as-loaded counterpart, counting from 1. dropRow relies on it.
  EXPECT_EQ(id.Point2, 1);
  EXPECT_EQ(d.rows[2].RuleName, QStringLiteral("[dbo].[CodeRule]"));
  EXPECT_EQ(d.rows[3].oDefault, QStringLiteral("((1))"));
  EXPECT_EQ(d.rows[5].oSize, 50);  // nvarchar: characters, not bytes
  EXPECT_EQ(d.rows[4].oPrecision, 18);
  const cRow &price = d.rows[6];
  EXPECT_TRUE(price.IsUDT);
  EXPECT_EQ(price.UdtName, QStringLiteral("Money2"));
  // For a user type oType() is the base type, and that is what the flags follow; the user type's
  // own name is kept in UdtName.
  EXPECT_EQ(price.oType(), QStringLiteral("decimal"));
  EXPECT_TRUE(price.isONumeric());
  EXPECT_EQ(d.rows[7].ComputedText(), QStringLiteral("([Qty] * [Price])"));
  // An untouched table's rebuild copies every stored column under its name.
  const QList<QPair<QString, QString>> map = d.copyMap();
  // Eight columns less the computed Total leaves seven. Index 3 is still Qty because Total comes
  // last.
  ASSERT_EQ(map.size(), 7);
  EXPECT_EQ(map[3], qMakePair(QStringLiteral("Qty"), QStringLiteral("Qty")));

  // A NOT FOR REPLICATION identity loads as that kind only.
  cat::DatabaseModel db = ordersDatabase();
  // The plain identity flag of Id stays set in the catalog, so loading has to choose the
  // replication kind when both are present.
  db.tables[0].columns[0].identityNotForReplication = true;
  const TableDesign nfr = TableDesign::fromCatalog(db, db.tables[0], {}, 0);
  EXPECT_FALSE(nfr.rows[0].oIdentity());
  EXPECT_TRUE(nfr.rows[0].IdentityNotForReplica());
}

TEST(TableModel, ChangesAndThePath) {
  struct Case {
    const char *what;
    std::function<void(TableDesign &)> edit;
    // alterOn and alterOff are the answers expected from alterApplies(true) and
    // alterApplies(false). With false the alter batch is never allowed, whatever the edit.
    bool changed, alterOn, alterOff;
  } cases[] = {
      {"nothing", [](TableDesign &) {}, false, false, false},
      {"an appended column", [](TableDesign &d) { d.rows << newRow("Extra", "int", kAppended); }, true, true, false},
      {"a dropped column", [](TableDesign &d) { dropRow(d, "Code"); }, true, true, false},
      {"dropped and appended",
       [](TableDesign &d) {
         dropRow(d, "Code");
         d.rows << newRow("Extra", "int", kAppended);
       },
       true, true, false},
      {"a renamed column",
       [](TableDesign &d) {
         d.rows[2].oName = QStringLiteral("Code2");
         // A rename rules out the alter batch: the flag is true for changed and false for both
         // alter columns.
         d.rows[2].oStatus = kModified;
       },
       true, false, false},
      {"appended and renamed",
       [](TableDesign &d) {
         d.rows << newRow("Extra", "int", kAppended);
         // The status alone decides here; the row keeps its name and still counts as modified,
         // which blocks the alter batch despite the harmless append.
         d.rows[2].oStatus = kModified;
       },
       true, false, false},
      {"an inserted column", [](TableDesign &d) { d.rows.insert(1, newRow("Extra", "int", kInserted)); }, true, false, false},
      {"the seed of the identity alone",  // the grid does not mark it
       [](TableDesign &d) { d.rows[0].oIDInit = 100; }, false, false, false},
      {"a row less without a status",  // the row count alone is a change
       [](TableDesign &d) { d.rows.removeLast(); }, true, true, false},
  };
  for (const Case &c : cases) {
    // Each edit gets its own design, so one case cannot leak into the next.
    TableDesign d = orders();
    c.edit(d);
    EXPECT_EQ(d.changed(), c.changed) << c.what;
    EXPECT_EQ(d.alterApplies(true), c.alterOn) << c.what;
    EXPECT_EQ(d.alterApplies(false), c.alterOff) << c.what;
    // One step means the alter batch. An unchanged design and a rebuild both give another number
    // of steps.
    EXPECT_EQ(d.steps(true).size() == 1, c.alterOn) << c.what;
  }
  // A new table never takes the alter batch.
  TableDesign n = TableDesign::newTable(QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"));
  n.rows[0].oName = QStringLiteral("a");
  // The new table has a single appended row, the same status that allows an alter batch on a
  // loaded table. It is refused here because there is no table on the server to alter.
  n.rows[0].oStatus = kAppended;
  EXPECT_TRUE(n.changed());
  EXPECT_FALSE(n.alterApplies(true));
}

TEST(TableModel, GoldenCreateAlterAndRebuild) {
  // The CREATE of the whole table under its own name.
  TableDesign d = orders();
  expectGolden(QStringLiteral("orders_create"), d.createSql().text());

  // Alter: Code (in an index, bound to a rule) and Qty (default, check) are
  // dropped; a NOT NULL column without default and an identity are added
  // to a table with rows.
  TableDesign alter = orders();
  dropRow(alter, "Code");
  dropRow(alter, "Qty");
  cRow flag = newRow("Flag", "bit", kAppended);
  // Asked for as NOT NULL, but the table has 3 rows and the column has no default to fill them
  // with, so the batch is expected to write [Flag] [bit] NULL.
  flag.oNull = false;
  cRow seq = newRow("Seq", "int", kAppended);
  seq.oNull = false;
  // An identity is numbered by the server for the existing rows too, so this column can stay NOT
  // NULL where Flag cannot.
  seq.setIdentity(true);
  alter.rows << flag << seq;
  // Stops the test if the edits no longer qualify, since the golden text is only meaningful for a
  // design that takes the alter batch.
  ASSERT_TRUE(alter.alterApplies(true));
  const QString batch = alter.alterSql().text();
  EXPECT_TRUE(batch.contains(QLatin1String("DROP CONSTRAINT [DF_Orders_Qty]")));
  EXPECT_TRUE(batch.contains(QLatin1String("DROP CONSTRAINT [CK_Orders_Qty]")));
  EXPECT_TRUE(batch.contains(QLatin1String("DROP INDEX [dbo].[Orders].[IX_Orders_Code]")));
  EXPECT_TRUE(batch.contains(QLatin1String("[Flag] [bit] NULL ")));
  EXPECT_TRUE(batch.contains(QLatin1String("[Seq] [int] IDENTITY ( 1, 1 ) NOT NULL ")));
  expectGolden(QStringLiteral("orders_alter"), batch);

  // Dropping the key column: the keys pointing at it go first, then the key,
  // then the column; the table's own key of another column stays.
  TableDesign key = orders();
  dropRow(key, "Id");
  const QString keyBatch = key.alterSql().text();
  const qsizetype in = keyBatch.indexOf(QLatin1String("ALTER TABLE [dbo].[OrderLines] DROP CONSTRAINT [FK_Lines_Orders]"));
  const qsizetype pk = keyBatch.indexOf(QLatin1String("ALTER TABLE [dbo].[Orders] DROP CONSTRAINT [PK_Orders]"));
  const qsizetype col = keyBatch.indexOf(QLatin1String("Column [Id]"));
  // indexOf gives -1 for a missing text. With the first position at least 0 and each later one
  // greater, the three checks prove presence as well as order.
  EXPECT_GE(in, 0);
  EXPECT_GT(pk, in);
  EXPECT_GT(col, pk);
  EXPECT_FALSE(keyBatch.contains(QLatin1String("FK_Orders_Customers")));
  EXPECT_FALSE(keyBatch.contains(QLatin1String("IX_Orders_Code")));

  // Rebuild: Qty renamed to Quantity, Note dropped, Amount moved first.
  TableDesign re = orders();
  re.rows[rowNamed(re, "Qty")].oName = QStringLiteral("Quantity");
  // The lookup already uses the new name, because the line above has changed it.
  re.rows[rowNamed(re, "Quantity")].oStatus = kModified;
  dropRow(re, "Note");
  re.rows.move(rowNamed(re, "Amount"), 0);
  // After the move Amount is row 0. Marking it as modified mirrors a changed position, and like
  // the rename it excludes the alter batch.
  re.rows[0].oStatus = kModified;
  ASSERT_FALSE(re.alterApplies(true));
  expectGolden(QStringLiteral("orders_rebuild"), joined(re.saveSteps()));
}

TEST(TableModel, RebuildStepsKeepWhatTheTableOwns) {
  TableDesign d = orders();
  // Qty is the widest rename available: the index, the check, the computed column, a default and
  // the clerk's permission all refer to it.
  d.rows[rowNamed(d, "Qty")].oName = QStringLiteral("Quantity");
  d.rows[rowNamed(d, "Quantity")].oStatus = kModified;
  dropRow(d, "Note");
  const QList<SaveStep> steps = d.saveSteps();
  QStringList labels;
  for (const SaveStep &s : steps) {
    labels << s.label;
    // A non-empty refusal stops the whole save, so no step of a permitted rebuild may carry one.
    EXPECT_TRUE(s.refusal.isEmpty());
  }
  const QString all = joined(steps);
  // The identity's values are copied, with IDENTITY_INSERT around the copy.
  EXPECT_TRUE(all.contains(QLatin1String("SET IDENTITY_INSERT [dbo].[Vantel_Tmp_@@_Orders] ON")));
  // The source list uses the old names, hence Qty and not Quantity. Note is missing because it is
  // dropped, Total because it is computed.
  EXPECT_TRUE(all.contains(QLatin1String("SELECT [Id], [CustomerId], [Code], [Qty], [Amount], [Price] FROM")));
  // The foreign key pointing in is dropped before the table and comes back after.
  EXPECT_LT(labels.indexOf(QStringLiteral("ForeignKey: FK_Lines_Orders")), labels.indexOf(QStringLiteral("Table: Orders")));
  // The label occurs twice, once for the drop and once for the re-creation, so the last occurrence
  // is the one that must follow the rename.
  EXPECT_GT(labels.lastIndexOf(QStringLiteral("ForeignKey: FK_Lines_Orders")), labels.indexOf(QStringLiteral("Rename: Vantel_Tmp_@@_Orders")));
  // Column permissions: renamed follows, dropped is left out, grant option kept.
  EXPECT_TRUE(all.contains(QLatin1String("GRANT SELECT ON [dbo].[Orders] ([Code], [Quantity]) TO [clerk] WITH GRANT OPTION")));
  EXPECT_FALSE(all.contains(QLatin1String("DENY UPDATE")));
  EXPECT_TRUE(all.contains(QLatin1String("GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]")));
  EXPECT_TRUE(all.contains(QLatin1String("ON [dbo].[Orders] ([Code], [Quantity])")));  // the index follows too
  // Checks and computed columns name a renamed column anew; strings and
  // function names that look like it stay.
  EXPECT_TRUE(all.contains(QLatin1String("CHECK (([Quantity] > 0))")));
  EXPECT_TRUE(all.contains(QLatin1String("[Total] AS ([Quantity] * [Price])")));
  cat::DatabaseModel db = ordersDatabase();
  // Qty appears bare and as a string, and len both as a function and, after the next line, as a
  // column name. Only the bare Qty may change, to [Amount]]2]; 'Qty' and the call len (Code) stay,
  // even though the column len is renamed to Size.
  db.tables[0].checks[0].text = QStringLiteral("(Qty > 0 AND [Code] <> 'Qty' AND len (Code) > 0)");
  db.tables[0].columns[2].name = QStringLiteral("len");
  TableDesign tricky = TableDesign::fromCatalog(db, db.tables[0], {}, 0);
  tricky.rows[3].oName = QStringLiteral("Amount]2");
  tricky.rows[3].oStatus = kModified;
  tricky.rows[2].oName = QStringLiteral("Size");
  tricky.rows[2].oStatus = kModified;
  EXPECT_TRUE(joined(tricky.saveSteps()).contains(QLatin1String("CHECK (([Amount]]2] > 0 AND [Code] <> 'Qty' AND len (Code) > 0))")));

  // A new identity column is numbered by the server: no IDENTITY_INSERT.
  TableDesign added = orders();
  // A table can have only one identity column, so Id gives it up before Seq takes it. Id's old
  // values are then copied as ordinary data.
  added.rows[0].setIdentity(false);
  cRow seq = newRow("Seq", "int", kInserted);
  seq.setIdentity(true);
  seq.oNull = false;
  added.rows.insert(0, seq);
  const QString addedText = joined(added.saveSteps());
  EXPECT_FALSE(addedText.contains(QLatin1String("IDENTITY_INSERT")));
  EXPECT_TRUE(addedText.contains(QLatin1String("[Seq] [int] IDENTITY ( 1, 1 ) NOT NULL ")));

  // Every old column dropped: nothing copied, the rest still comes back.
  TableDesign empty = orders();
  for (const char *n : {"Id", "CustomerId", "Code", "Qty", "Amount", "Note", "Price", "Total"})
    dropRow(empty, n);
  empty.rows << newRow("Only", "int", kAppended);
  const QList<SaveStep> emptySteps = empty.saveSteps();
  QStringList emptyLabels;
  for (const SaveStep &s : emptySteps)
    emptyLabels << s.label;
  EXPECT_FALSE(emptyLabels.contains(QStringLiteral("Copy")));
  EXPECT_TRUE(emptyLabels.contains(QStringLiteral("Trigger: tr_Orders")));
  EXPECT_TRUE(emptyLabels.contains(QStringLiteral("ForeignKey: FK_Lines_Orders")));  // dropped, not re-created
  // The count of one is the drop alone. The referenced column Id no longer exists, so the key
  // cannot be created again; PK_Orders is left out for the same reason.
  EXPECT_EQ(emptyLabels.count(QStringLiteral("ForeignKey: FK_Lines_Orders")), 1);
  EXPECT_FALSE(emptyLabels.contains(QStringLiteral("Key: PK_Orders")));

  // A long name: the temporary name takes its first 110 characters.
  TableDesign longName = orders();
  longName.name = QString(130, u'x');
  // The prefix has 14 characters, so the result is 124 long and fits the 128 that SQL Server
  // allows for a name.
  EXPECT_EQ(longName.rebuildName(), QStringLiteral("Vantel_Tmp_@@_") + QString(110, u'x'));
}

TEST(TableModel, AnEncryptedTriggerRefusesTheRebuild) {
  cat::DatabaseModel db = ordersDatabase();
  db.tables[0].triggers[0].encrypted = true;
  // An encrypted trigger has no readable text. A rebuild drops the table together with its
  // triggers and could not create this one again, hence the refusal.
  db.tables[0].triggers[0].texts.clear();
  TableDesign d = TableDesign::fromCatalog(db, db.tables[0], {}, 3);
  // A modified row forces the rebuild; the alter batch would leave the trigger in place.
  d.rows[1].oStatus = kModified;
  const QList<SaveStep> steps = d.saveSteps();
  // first() needs a non-empty list, so this has to be fatal.
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_FALSE(steps.first().refusal.isEmpty());
  EXPECT_TRUE(steps.first().refusal.contains(QLatin1String("encrypted")));

  // The runner refuses before sending anything (the connection is not even open).
  tds::Connection unopened;
  const TableSaver::Outcome out = TableSaver::run(unopened, steps);
  EXPECT_FALSE(out.ok);
  // The log names the trigger, so the user can tell which object blocks the save.
  EXPECT_TRUE(out.log.contains(QLatin1String("tr_Orders")));
}

} // namespace
