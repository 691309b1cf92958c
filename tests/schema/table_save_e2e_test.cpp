// Table designer saves against septima-server: new tables, the alter batch
// and rebuilds on tables with rows, keys, indexes, checks, defaults, foreign
// keys both ways, a trigger and permissions; and saves that fail half way,
// which must leave the table exactly as it was.

#include "ServerFixture.h"
#include "TableDesign.h"

#include "DmoCore.h"

#include <functional>

namespace {

using namespace schema;
namespace cat = SQLDMO::catalog;

// Loads a table into a TableDesign, edits its rows in memory, turns the design into steps and runs
// them through TableSaver, then judges the outcome by loading the table again and querying the
// server. Each test works in databases of its own, so identity values and counts start from a
// known state. What a row's status says decides what is written: edited rows carry kModified, new
// ones kInserted or kAppended, while a dropped one is marked in `loaded` and taken out of `rows`.
// Failure tests compare two snapshots as text; rebuild tests go through expectShopKept, which
// itself adds an order to the table.
struct TableSaveTag {};
using TableSave = e2e::ServerSuite<TableSaveTag>;

// The result is thrown away; a server error comes out as SQLDMO::Error, so a setup statement that
// fails ends the test unless it goes through failure().
void exec(SQLDMO::SQLServer &s, const QString &db, const QString &sql) {
  s.core()->runIn(db, tds::Sql::fromUserBatch(sql));
}

// The rows of a query, each as "a|b|c".
QStringList rows(SQLDMO::SQLServer &s, const QString &db, const QString &sql) {
  // Only the first result set is read, so a query whose answer comes in a later set of the batch
  // would be missed.
  const tds::BatchResult r = s.core()->runIn(db, tds::Sql::fromUserBatch(sql));
  QStringList out;
  // A batch without a result set gives an empty list; first() may not be called on an empty one.
  if (r.sets.isEmpty())
    return out;
  for (const tds::Row &row : r.sets.first().rows) {
    QStringList cells;
    // NULL is spelled out so that it differs from an empty string: the second order of the shop
    // reads "2|B2|3|NULL" for Id, Code, Qty and Note. A text 'NULL' in the data would look the
    // same.
    for (const QVariant &v : row)
      cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
    out << cells.join(u'|');
  }
  return out;
}

// A server error of a statement that must fail, as its number (0: none).
int failure(SQLDMO::SQLServer &s, const QString &db, const QString &sql) {
  try {
    exec(s, db, sql);
  } catch (const SQLDMO::Error &e) {
    // An error that carries the number 0 is reported as -1, which leaves 0 to mean success alone;
    // callers that expect a failure compare with 0.
    return e.Number() ? e.Number() : -1;
  }
  return 0;
}

// The design is taken const and its steps are made afresh on each call, so the same design can be
// saved again after a failed or stopped run. `stop` is handed to the run, which ends as cancelled
// when it answers true.
TableSaver::Outcome save(SQLDMO::SQLServer &s, const QString &db, const TableDesign &d, bool alter = false,
                         const std::function<bool()> &stop = {}) {
  // The lease is held until run returns: a transaction belongs to one connection, so the steps and
  // a rollback have to share it.
  SQLDMO::ConnectionLease lease = s.core()->lease();
  return TableSaver::run(lease.connection(), db, d.steps(alter), {}, stop);
}

// Label and SQL of each step in order, so a changed text, a missing step or a different order all
// show up when two results are compared.
QString joinedSteps(const QList<SaveStep> &steps) {
  QString out;
  for (const SaveStep &st : steps)
    out += st.label + QStringLiteral("\n") + st.sql.text() + QStringLiteral("\n");
  return out;
}

// Everything a save may change: the table as a rebuild would write it back
// (columns, defaults, triggers, keys, indexes, checks, foreign keys both
// ways, permissions), its constraints' names and its rows.
std::string snapshot(SQLDMO::SQLServer &s, const QString &db, const QString &table) {
  // The steps are only turned into text and never run, so taking a snapshot leaves the table
  // alone.
  TableDesign d = TableDesign::load(s, db, QStringLiteral("dbo"), table);
  // One row marked as modified makes the design count as edited, which gets the whole rebuild
  // written out. The table needs at least one column for this.
  d.rows[0].oStatus = kModified;
  // The names from sysobjects catch a constraint that came back under another name. The rows are
  // ordered by their first column, which must be unique for the text to be stable; in Orders and
  // Lines it is the key.
  return (joinedSteps(d.saveSteps()) +
         rows(s, db, QStringLiteral("SELECT name FROM sysobjects WHERE parent_obj = OBJECT_ID('dbo.%1') ORDER BY name")
                         .arg(table))
             .join(u'\n') +
         QStringLiteral("\n") + rows(s, db, QStringLiteral("SELECT * FROM dbo.%1 ORDER BY 1").arg(table)).join(u'\n'))
      .toStdString();
}

// A fresh database with the shop: Customers <- Orders <- Lines. Orders has an
// identity key, a foreign key out and one in, an index, a check, a default,
// a bound rule, a trigger, and permissions on the table and on columns.
void makeShop(SQLDMO::SQLServer &s, const QString &db) {
  // A database left by an earlier run is dropped first, so the orders below get the Ids 1, 2 and 3
  // each time. The batch runs in master because a database in use cannot be dropped.
  exec(s, QStringLiteral("master"),
       QStringLiteral("IF DB_ID('%1') IS NOT NULL DROP DATABASE [%1]\nCREATE DATABASE [%1]").arg(db));
  // Tables and rows go in from the referenced side to the referencing one, or the foreign keys
  // would refuse them. Orders 1 and 3 have a line and order 2 has none; one Code and one Note are
  // NULL, so a copy has to carry NULLs as well.
  exec(s, db,
       QStringLiteral(
           "CREATE TABLE dbo.Customers (Id int NOT NULL CONSTRAINT PK_Customers PRIMARY KEY, Name varchar(20) NULL)\n"
           "CREATE TABLE dbo.Orders (Id int IDENTITY(1,1) NOT NULL CONSTRAINT PK_Orders PRIMARY KEY CLUSTERED,\n"
           " CustomerId int NOT NULL CONSTRAINT FK_Orders_Customers REFERENCES dbo.Customers (Id),\n"
           " Code varchar(10) NULL,\n"
           " Qty int NOT NULL CONSTRAINT DF_Orders_Qty DEFAULT (1) CONSTRAINT CK_Orders_Qty CHECK (Qty > 0),\n"
           " Note varchar(20) NULL)\n"
           "CREATE INDEX IX_Orders_Code ON dbo.Orders (Code) WITH FILLFACTOR = 80\n"
           "CREATE TABLE dbo.Lines (LineId int NOT NULL CONSTRAINT PK_Lines PRIMARY KEY,\n"
           " OrderId int NOT NULL CONSTRAINT FK_Lines_Orders REFERENCES dbo.Orders (Id))\n"
           "CREATE TABLE dbo.Audit (n int NULL)\n"
           "INSERT dbo.Customers VALUES (1, 'one')\n"
           "INSERT dbo.Customers VALUES (2, 'two')\n"
           "INSERT dbo.Orders (CustomerId, Code, Qty, Note) VALUES (1, 'A1', 2, 'x')\n"
           "INSERT dbo.Orders (CustomerId, Code, Qty, Note) VALUES (2, 'B2', 3, NULL)\n"
           "INSERT dbo.Orders (CustomerId, Code, Qty, Note) VALUES (1, NULL, 1, 'z')\n"
           "INSERT dbo.Lines VALUES (10, 1)\n"
           "INSERT dbo.Lines VALUES (11, 3)\n"
           "DELETE dbo.Audit"));
  // CREATE RULE has to be alone in its batch, and so does CREATE TRIGGER below, hence the separate
  // calls.
  exec(s, db, QStringLiteral("CREATE RULE dbo.CodeRule AS @c LIKE '[A-Z]%'"));
  exec(s, db, QStringLiteral("EXEC sp_bindrule 'dbo.CodeRule', 'dbo.Orders.Code'"));
  // The trigger writes one row per INSERT statement, holding the number of rows inserted. It is
  // created after the shop's orders are in, so Audit starts out empty.
  exec(s, db, QStringLiteral("CREATE TRIGGER tr_Orders ON dbo.Orders FOR INSERT AS INSERT dbo.Audit SELECT count(*) FROM inserted"));
  // Three kinds of permission, which permissionLines later shows as 205 for the plain grant, 204
  // for the one with grant option and 206 for the denial. SELECT with INSERT reads as 3, SELECT
  // alone as 1 and UPDATE as 4.
  exec(s, db,
       QStringLiteral("EXEC sp_addrole 'clerk'\n"
                      "GRANT SELECT, INSERT ON dbo.Orders TO public\n"
                      "GRANT SELECT ON dbo.Orders (Code, Qty) TO clerk WITH GRANT OPTION\n"
                      "DENY UPDATE ON dbo.Orders (Note) TO clerk"));
}

// Goes by the current name and ignores case, so a renamed row is found under its new name only; -1
// when there is none.
int rowNamed(const TableDesign &d, const QString &name) {
  for (qsizetype i = 0; i < d.rows.size(); ++i)
    if (d.rows[i].oName.compare(name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

// The reference points into d.rows and holds only until rows are added, moved or removed. A
// missing name is recorded as a failure and row 0 is returned in its place, since ASSERT cannot be
// used in a function that returns a value; the design must therefore have a row.
cRow &row(TableDesign &d, const char *name) {
  const int i = rowNamed(d, QString::fromUtf8(name));
  EXPECT_GE(i, 0) << name;
  return d.rows[i < 0 ? 0 : i];
}

// The status is set after the edit, so an edit that touches oStatus itself has no effect on the
// mark.
void modify(TableDesign &d, const char *name, const std::function<void(cRow &)> &edit) {
  cRow &r = row(d, name);
  edit(r);
  r.oStatus = kModified;
}

// Works on rows that came from the table. A failed ASSERT leaves this helper only, and the calling
// test goes on.
void dropRow(TableDesign &d, const char *name) {
  const int i = rowNamed(d, QString::fromUtf8(name));
  ASSERT_GE(i, 0) << name;
  // Point2 is the row's 1-based place in `loaded`. It stays right when `rows` shifts: after Code
  // is removed, Qty sits one place earlier in `rows`, yet its Point2 still finds it in `loaded`.
  d.loaded[d.rows[i].Point2 - 1].oStatus = kDropped;
  d.rows.removeAt(i);
}

// Length, precision, scale and nullability are left for the caller to set afterwards. The alter
// test passes kAppended for rows it puts at the end, the rebuild cases kInserted for rows they put
// ahead of loaded ones.
cRow newRow(const char *name, const char *type, int status) {
  cRow r;
  r.oName = QString::fromUtf8(name);
  r.setType(QString::fromUtf8(type));
  r.oStatus = status;
  return r;
}

// The permissions of a loaded table, one line each.
QStringList permissionLines(const TableDesign &d) {
  // A line is "grantee kind privileges columns". A permission on the whole table has no columns
  // and so ends in a blank, as in "public 205 3 ".
  QStringList out;
  for (const cat::Permission &p : d.table.permissions)
    out << QStringLiteral("%1 %2 %3 %4").arg(p.grantee, QString::number(p.kind), QString::number(p.privileges), p.columns.join(u','));
  // Sorted, because the order in which the permissions are loaded is not what the tests are about.
  out.sort();
  return out;
}

// What the shop's Orders must still own after a rebuild, with `qty` and
// `note` the current names of those columns.
void expectShopKept(SQLDMO::SQLServer &s, const QString &db, const QString &qty = QStringLiteral("Qty"),
                    const QString &note = QStringLiteral("Note"), bool idIsIdentity = true) {
  // New rows name their Id when it is no longer an identity.
  const QString idColumn = idIsIdentity ? QString() : QStringLiteral("Id, ");
  // 50 is clear of the copied Ids 1 to 3. The inserts that must fail can use it too, because they
  // leave no row behind to collide with the good one.
  const QString idValue = idIsIdentity ? QString() : QStringLiteral("50, ");
  const TableDesign d = TableDesign::load(s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  QStringList keys, indexes, checks, triggers, referencing;
  // A primary key refers to no columns, so its line ends in a colon: "PK_Orders:Id:". The foreign
  // key gives "FK_Orders_Customers:CustomerId:Id".
  for (const cat::Key &k : d.table.keys)
    keys << k.name + u':' + k.columns.join(u',') + u':' + k.referencedColumns.join(u',');
  // The primary key has an index of its own in the server; the filter keeps it out, as the list
  // expected below names IX_Orders_Code alone. The fill factor is there to show that index options
  // survive, not just names.
  for (const cat::Index &i : d.table.indexes)
    if (i.isPlainIndex())
      indexes << i.name + u':' + i.columns.join(u',') + u':' + QString::number(i.fillFactor);
  for (const cat::Check &c : d.table.checks)
    checks << c.name;
  for (const cat::Trigger &t : d.table.triggers)
    triggers << t.name;
  // These are the keys of other tables that point at Orders. A rebuild replaces the table they
  // refer to, so they must be found attached to the new one.
  for (const ReferencingKey &k : d.referencing)
    referencing << k.table + u'.' + k.key.name + u':' + k.key.referencedColumns.join(u',');
  EXPECT_EQ(keys, (QStringList{QStringLiteral("PK_Orders:Id:"), QStringLiteral("FK_Orders_Customers:CustomerId:Id")}));
  EXPECT_EQ(indexes, QStringList{QStringLiteral("IX_Orders_Code:Code:80")});
  EXPECT_EQ(checks, QStringList{QStringLiteral("CK_Orders_Qty")});
  EXPECT_EQ(triggers, QStringList{QStringLiteral("tr_Orders")});
  EXPECT_EQ(referencing, QStringList{QStringLiteral("Lines.FK_Lines_Orders:Id")});
  EXPECT_EQ(row(const_cast<TableDesign &>(d), qty.toUtf8().constData()).oDefault, QStringLiteral("(1)"));
  EXPECT_EQ(row(const_cast<TableDesign &>(d), "Code").RuleName, QStringLiteral("[dbo].[CodeRule]"));
  // A permission on a dropped column (`note` empty) is left out.
  QStringList permissions{QStringLiteral("clerk 204 1 Code,") + qty, QStringLiteral("public 205 3 ")};
  if (!note.isEmpty())
    permissions << QStringLiteral("clerk 206 4 ") + note;
  // Lists compare position by position, so the expected lines need the same sorting as
  // permissionLines gives.
  permissions.sort();
  EXPECT_EQ(permissionLines(d), permissions);

  // And they still act: the check, the rule, the keys both ways, the trigger.
  auto insert = [&](const QString &columns, const QString &values) {
    // With an identity both Id parts are empty and the text is "INSERT dbo.Orders (CustomerId,
    // Code) VALUES (1, '9')"; without one it becomes "(Id, CustomerId, Code) VALUES (50, 1, '9')".
    return QStringLiteral("INSERT dbo.Orders (%1%2) VALUES (%3%4)").arg(idColumn, columns, idValue, values);
  };
  EXPECT_NE(failure(s, db, insert(QStringLiteral("CustomerId, Code, ") + qty, QStringLiteral("1, 'C', 0"))), 0);
  EXPECT_NE(failure(s, db, insert(QStringLiteral("CustomerId, Code"), QStringLiteral("1, '9'"))), 0);
  EXPECT_NE(failure(s, db, insert(QStringLiteral("CustomerId, Code"), QStringLiteral("7, 'C'"))), 0);
  EXPECT_NE(failure(s, db, QStringLiteral("DELETE dbo.Orders WHERE Id = 1")), 0);
  EXPECT_NE(failure(s, db, QStringLiteral("INSERT dbo.Lines VALUES (12, 99)")), 0);
  // Audit is emptied in the same batch, so the one row found next comes from this insert. Qty is
  // left out and has to come from the default, 1. The D4 order stays in the table, which is why
  // callers either select Id < 4 or expect a fourth row.
  exec(s, db, QStringLiteral("DELETE dbo.Audit ") + insert(QStringLiteral("CustomerId, Code"), QStringLiteral("2, 'D4'")));
  EXPECT_EQ(rows(s, db, QStringLiteral("SELECT n FROM dbo.Audit")), QStringList{QStringLiteral("1")});
  EXPECT_EQ(rows(s, db, QStringLiteral("SELECT %1 FROM dbo.Orders WHERE Code = 'D4'").arg(qty)),
            QStringList{QStringLiteral("1")});
}

TEST_F(TableSave, NewTableWithEveryColumnType) {
  auto s = server().connect();
  const QString db = QStringLiteral("design_new");
  exec(*s, QStringLiteral("master"),
       QStringLiteral("IF DB_ID('%1') IS NOT NULL DROP DATABASE [%1]\nCREATE DATABASE [%1]").arg(db));
  exec(*s, db, QStringLiteral("EXEC sp_addtype 'Money2', 'decimal(12,2)', 'NULL'"));
  exec(*s, db, QStringLiteral("CREATE DEFAULT dbo.ZeroDefault AS 0"));

  // The name holds a blank and a closing bracket, so any statement that quotes it wrongly fails:
  // the bracket has to be doubled, giving [All Types]]].
  TableDesign d = TableDesign::newTable(db, QStringLiteral("dbo"), QStringLiteral("All Types]"));
  // Fills the lists of user types and file groups that a designer offers. The type made above is
  // the only one in the database, and its base type is expected without precision and scale.
  TableDesign::loadLists(*s, d);
  ASSERT_EQ(d.userTypes.size(), 1);
  EXPECT_EQ(d.userTypes[0].name, QStringLiteral("Money2"));
  EXPECT_EQ(d.userTypes[0].baseType, QStringLiteral("decimal"));
  EXPECT_TRUE(d.fileGroups.contains(QStringLiteral("PRIMARY"))) << d.fileGroups.join(u',').toStdString();
  // Whatever rows a new design starts with are removed, so that the positions compared after
  // reading back are those filled in here.
  d.rows.clear();
  // A 0 stands for a length, precision or scale that the type does not take or that is not of
  // interest. The columns are named after their types, so reserved words such as int must be
  // quoted in the generated SQL.
  struct Col {
    const char *name, *type;
    int size, precision, scale;
    bool nullable;
  } cols[] = {
      {"bit", "bit", 0, 0, 0, false},          {"tinyint", "tinyint", 0, 0, 0, true},
      {"smallint", "smallint", 0, 0, 0, true}, {"int", "int", 0, 0, 0, true},
      {"decimal", "decimal", 0, 10, 2, true},  {"numeric", "numeric", 0, 9, 0, true},
      {"float", "float", 0, 0, 0, true},       {"real", "real", 0, 0, 0, true},
      {"money", "money", 0, 0, 0, true},       {"smallmoney", "smallmoney", 0, 0, 0, true},
      {"datetime", "datetime", 0, 0, 0, true}, {"smalldatetime", "smalldatetime", 0, 0, 0, true},
      {"char", "char", 5, 0, 0, true},         {"varchar", "varchar", 20, 0, 0, true},
      {"nchar", "nchar", 4, 0, 0, true},       {"nvarchar", "nvarchar", 30, 0, 0, true},
      {"text", "text", 0, 0, 0, true},         {"ntext", "ntext", 0, 0, 0, true},
      {"binary", "binary", 4, 0, 0, true},     {"varbinary", "varbinary", 8, 0, 0, true},
      {"image", "image", 0, 0, 0, true},       {"timestamp", "timestamp", 0, 0, 0, true},
      {"guid", "uniqueidentifier", 0, 0, 0, false},
  };
  for (const Col &c : cols) {
    cRow r = newRow(c.name, c.type, kAppended);
    r.oSize = c.size;
    r.oPrecision = qint16(c.precision);
    r.oScale = qint16(c.scale);
    r.oNull = c.nullable;
    d.rows << r;
  }
  // The column refuses NULL and the INSERT further down does not name it, so newid() has to supply
  // the value.
  row(d, "guid").oGuid = true;
  row(d, "guid").oDefault = QStringLiteral("(newid())");
  cRow id = newRow("Id", "int", kAppended);
  id.setIdentity(true);
  // An identity column cannot allow NULL.
  id.oNull = false;
  d.rows.insert(0, id);
  // A column of a user type also carries the base type with precision 12 and scale 2, as in the
  // sp_addtype call, because those are what is compared after reading back.
  cRow price = newRow("Price", "decimal", kAppended);
  price.IsUDT = true;
  price.UdtName = QStringLiteral("Money2");
  price.oPrecision = 12;
  price.oScale = 2;
  d.rows << price;
  // The default here is an object bound to the column rather than text in the column's definition;
  // it is expected back in DefaultName in the same bracketed form.
  cRow bound = newRow("Bound", "int", kAppended);
  bound.DefaultName = QStringLiteral("[dbo].[ZeroDefault]");
  d.rows << bound;
  // The expression refers to the column named int, so the brackets belong to the test: without
  // them it would read as the type.
  cRow total = newRow("Total", "int", kAppended);
  total.setComputedText(QStringLiteral("[int] * 2"));
  d.rows << total;
  ASSERT_TRUE(d.changed());

  const TableSaver::Outcome out = save(*s, db, d);
  ASSERT_TRUE(out.ok) << out.log.toStdString();

  // Read back, every column is what was designed.
  const TableDesign back = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("All Types]"));
  // An ASSERT, because the loop reads both lists at the same index and would run past the shorter
  // one.
  ASSERT_EQ(back.rows.size(), d.rows.size());
  for (qsizetype i = 0; i < d.rows.size(); ++i) {
    const cRow &want = d.rows[i], &got = back.rows[i];
    SCOPED_TRACE(want.oName.toStdString());
    EXPECT_EQ(got.oName, want.oName);
    EXPECT_EQ(got.oType(), want.oType());
    EXPECT_EQ(got.UdtName, want.UdtName);
    // Length is compared only for types that let it be chosen, and precision only where the design
    // gave one. Nullability is skipped for computed, timestamp and identity columns: an identity
    // never allows NULL, and the server derives a computed column's from its expression.
    if (want.isOSizeble())
      EXPECT_EQ(got.oSize, want.oSize);
    if (want.isODecimal() && want.oPrecision)
      EXPECT_EQ(got.oPrecision, want.oPrecision);
    EXPECT_EQ(got.oScale, want.oScale);
    EXPECT_EQ(got.oIdentity(), want.oIdentity());
    EXPECT_EQ(got.IsComputed, want.IsComputed);
    EXPECT_EQ(got.DefaultName, want.DefaultName);
    if (!want.IsComputed && want.oType() != QLatin1String("timestamp") && !want.oIdentity())
      EXPECT_EQ(got.oNull, want.oNull);
  }
  EXPECT_TRUE(back.rows[rowNamed(back, QStringLiteral("guid"))].oGuid);
  // Only two columns are given; `bit` has to be, as it takes no NULL and has no default. The rest
  // follows: Id 1 from the identity, Bound 0 from ZeroDefault, Total 21 * 2 = 42.
  exec(*s, db, QStringLiteral("INSERT dbo.[All Types]]] ([bit], [int]) VALUES (1, 21)"));
  EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT Id, Bound, Total FROM dbo.[All Types]]]")),
            QStringList{QStringLiteral("1|0|42")});

  // Bad input in a new table: nothing is created.
  struct Bad {
    // Also compared as text below to single out the user type case, so a changed wording must be
    // changed in both places.
    const char *what;
    std::function<void(TableDesign &)> edit;
  } bad[] = {
      {"duplicate column name", [](TableDesign &t) { t.rows << newRow("a", "int", kAppended) << newRow("A", "int", kAppended); }},
      {"length out of range",
       [](TableDesign &t) {
         cRow r = newRow("a", "varchar", kAppended);
         // varchar holds 8000 at most.
         r.oSize = 9000;
         t.rows << r;
       }},
      {"default that does not parse",
       [](TableDesign &t) {
         cRow r = newRow("a", "int", kAppended);
         r.oDefault = QStringLiteral("1 +");
         t.rows << r;
       }},
      {"unknown user type",
       [](TableDesign &t) {
         cRow r = newRow("a", "int", kAppended);
         r.IsUDT = true;
         r.UdtName = QStringLiteral("NoSuchType");
         t.rows << r;
       }},
  };
  // All the cases use the same table name, so a table left behind by one would also show in the
  // count after the next.
  for (const Bad &b : bad) {
    TableDesign t = TableDesign::newTable(db, QStringLiteral("dbo"), QStringLiteral("Bad"));
    t.rows.clear();
    b.edit(t);
    const TableSaver::Outcome o = save(*s, db, t);
    EXPECT_FALSE(o.ok) << b.what;
    // A user type in the table: the log says it may be missing.
    EXPECT_EQ(o.log.contains(QLatin1String("user-defined data type")), QByteArray(b.what) == "unknown user type")
        << b.what << " " << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QLatin1String("Error: "))) << b.what << " " << o.log.toStdString();
    EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT count(*) FROM sysobjects WHERE name = 'Bad'")),
              QStringList{QStringLiteral("0")})
        << b.what;
  }
}

TEST_F(TableSave, AlterBatchDropsAndAddsOnATableWithRows) {
  auto s = server().connect();
  const QString db = QStringLiteral("design_alter");
  makeShop(*s, db);
  TableDesign d = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  // The row count matters to the save: a NOT NULL column without a default cannot be added to a
  // table that has rows, so Flag is expected to come back holding NULL.
  EXPECT_EQ(d.rowCount, 3);
  dropRow(d, "Code");  // an index and a rule
  dropRow(d, "Qty");   // a default and a check
  cRow flag = newRow("Flag", "bit", kAppended);
  flag.oNull = false;  // no default, rows: added as NULL
  cRow stamp = newRow("Stamp", "varchar", kAppended);
  stamp.oNull = false;
  stamp.oDefault = QStringLiteral("('new')");
  d.rows << flag << stamp;
  // Only drops and columns added at the end, so the change can be made without a rebuild.
  ASSERT_TRUE(d.alterApplies(true));
  const TableSaver::Outcome out = save(*s, db, d, true);
  ASSERT_TRUE(out.ok) << out.log.toStdString();
  // Flag has nothing to fill it and reads NULL in the old rows, while Stamp takes its default
  // 'new' in each of them.
  EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT Id, CustomerId, Note, Flag, Stamp FROM dbo.Orders ORDER BY Id")),
            (QStringList{QStringLiteral("1|1|x|NULL|new"), QStringLiteral("2|2|NULL|NULL|new"),
                         QStringLiteral("3|1|z|NULL|new")}));
  // What belonged to the dropped columns is gone; the rest stays.
  const TableDesign back = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  EXPECT_TRUE(back.table.checks.isEmpty());
  // The primary key and the key to Customers stay, as does the one from Lines, because neither
  // Code nor Qty is part of a key.
  EXPECT_EQ(back.table.keys.size(), 2);
  EXPECT_EQ(back.referencing.size(), 1);

  // An identity added by the alter batch numbers the rows.
  TableDesign again = back;
  // One row used twice: refused on Orders, which has its identity in Id, and accepted on
  // Customers.
  cRow seq = newRow("Seq", "smallint", kAppended);
  seq.setIdentity(true);
  seq.oNull = false;
  TableDesign noIdentity = again;
  // The table has one identity already: the server refuses a second one,
  // and the batch rolls back.
  const std::string before = snapshot(*s, db, QStringLiteral("Orders"));
  noIdentity.rows << seq;
  // The drop gives the batch something to undo; had it stayed in effect, Note would be missing
  // from the second snapshot.
  dropRow(noIdentity, "Note");
  const TableSaver::Outcome refused = save(*s, db, noIdentity, true);
  EXPECT_FALSE(refused.ok);
  // The log opens with the label of the step that failed; drop and add together are the single
  // step "Alter: Orders".
  EXPECT_TRUE(refused.log.startsWith(QLatin1String("Alter: Orders"))) << refused.log.toStdString();
  EXPECT_EQ(snapshot(*s, db, QStringLiteral("Orders")), before);

  // A duplicate name in the ADD after a DROP: neither happens.
  TableDesign dup = back;
  dropRow(dup, "Note");
  // Flag has been in the table since the first save, so the ADD fails.
  dup.rows << newRow("Flag", "int", kAppended);
  EXPECT_FALSE(save(*s, db, dup, true).ok);
  EXPECT_EQ(snapshot(*s, db, QStringLiteral("Orders")), before);

  // Customers has no identity: one added there numbers its rows.
  TableDesign customers = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Customers"));
  customers.rows << seq;
  ASSERT_TRUE(customers.alterApplies(true));
  const TableSaver::Outcome added = save(*s, db, customers, true);
  ASSERT_TRUE(added.ok) << added.log.toStdString();
  EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT Id, Seq FROM dbo.Customers ORDER BY Id")),
            (QStringList{QStringLiteral("1|1"), QStringLiteral("2|2")}));
}

TEST_F(TableSave, RebuildsKeepRowsAndEverythingTheTableOwns) {
  auto s = server().connect();
  // `qty` and `note` are the names those columns have after the edit, as expectShopKept wants
  // them; an empty `note` means the column was dropped.
  struct Case {
    const char *what;
    std::function<void(TableDesign &)> edit;
    const char *qty, *note;
    const char *select;  // the rows afterwards, in the current names
    QStringList expected;
  } cases[] = {
      {"reorder columns",
       [](TableDesign &d) {
         d.rows.move(rowNamed(d, QStringLiteral("Note")), 0);
         // After the move Note is at index 0, so this marks the row that was moved.
         d.rows[0].oStatus = kModified;
       },
       "Qty", "Note", "SELECT Id, CustomerId, Code, Qty, Note FROM dbo.Orders WHERE Id < 4 ORDER BY Id",
       {"1|1|A1|2|x", "2|2|B2|3|NULL", "3|1|NULL|1|z"}},
      {"rename a column",
       [](TableDesign &d) { modify(d, "Qty", [](cRow &r) { r.oName = QStringLiteral("Quantity"); }); }, "Quantity",
       "Note", "SELECT Id, Quantity FROM dbo.Orders WHERE Id < 4 ORDER BY Id", {"1|2", "2|3", "3|1"}},
      {"change a type",
       [](TableDesign &d) {
         // 'x' is one character and takes two bytes as nvarchar, so DATALENGTH gives 2 and proves
         // that the type changed as well as the length.
         modify(d, "Note", [](cRow &r) {
           r.setType(QStringLiteral("nvarchar"));
           r.oSize = 40;
         });
       },
       "Qty", "Note", "SELECT Id, Note, DATALENGTH(Note) FROM dbo.Orders WHERE Id < 4 ORDER BY Id",
       {"1|x|2", "2|NULL|NULL", "3|z|2"}},
      {"allow nulls and a new default",
       [](TableDesign &d) {
         // The query has no Id limit, so it includes the order added by expectShopKept: that one
         // gets 'n/a', while the NULL of order 2 is data and must not be replaced by the new
         // default.
         modify(d, "CustomerId", [](cRow &r) { r.oNull = true; });
         modify(d, "Note", [](cRow &r) { r.oDefault = QStringLiteral("('n/a')"); });
       },
       "Qty", "Note", "SELECT CustomerId, Note FROM dbo.Orders ORDER BY Id", {"1|x", "2|NULL", "1|z", "2|n/a"}},
      {"insert a column and drop another",
       [](TableDesign &d) {
         // The old rows must be given the default too, since the column refuses NULL: 7 in the
         // three copied rows and in the one added later.
         cRow r = newRow("Extra", "int", kInserted);
         r.oNull = false;
         r.oDefault = QStringLiteral("(7)");
         d.rows.insert(1, r);
         dropRow(d, "Note");
       },
       "Qty", "", "SELECT CustomerId, Extra FROM dbo.Orders ORDER BY Id", {"1|7", "2|7", "1|7", "2|7"}},
      {"add an identity",
       [](TableDesign &d) {
         // A table can have one identity only, so Id gives it up before Seq takes it.
         modify(d, "Id", [](cRow &r) { r.setIdentity(false); });
         cRow seq = newRow("Seq", "int", kInserted);
         seq.setIdentity(true);
         // The three copied orders are numbered 100, 101 and 102, and the next insert must come
         // out above 102.
         seq.oIDInit = 100;
         seq.oNull = false;
         d.rows.insert(0, seq);
       },
       "Qty", "Note", "SELECT Id, Seq FROM dbo.Orders WHERE Id < 4 ORDER BY Id", {"1|100", "2|101", "3|102"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A database for each case, because the edits and the order added by the checks would change
    // the start of the next one.
    const QString db = QStringLiteral("design_rebuild%1").arg(++n);
    makeShop(*s, db);
    TableDesign d = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
    c.edit(d);
    // The alter batch is allowed but cannot express the edit, so the save, though called with
    // alter true, has to take the rebuild.
    ASSERT_FALSE(d.alterApplies(true));
    const TableSaver::Outcome out = save(*s, db, d, true);
    ASSERT_TRUE(out.ok) << out.log.toStdString();
    const bool newIdentity = QByteArray(c.what) == "add an identity";
    // Has to run before the queries below, which look for the D4 order it adds.
    expectShopKept(*s, db, QString::fromUtf8(c.qty), QString::fromUtf8(c.note), !newIdentity);
    if (newIdentity) {
      // The key stays on Id; the new column numbered the old rows and goes on.
      EXPECT_EQ(rows(*s, db, QString::fromUtf8(c.select)), c.expected);
      EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT count(*) FROM dbo.Orders WHERE Code = 'D4' AND Seq > 102")),
                QStringList{QStringLiteral("1")});
      continue;
    }
    EXPECT_EQ(rows(*s, db, QString::fromUtf8(c.select)), c.expected);
    // The copied identity goes on after the copied values (failed inserts take numbers too).
    EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT count(*) FROM dbo.Orders WHERE Code = 'D4' AND Id > 3")),
              QStringList{QStringLiteral("1")});
    // The brackets make the underscore literal, as LIKE would otherwise let it match any
    // character. A count of 0 means that the working table of the rebuild is gone.
    EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT count(*) FROM sysobjects WHERE name LIKE 'Vantel[_]Tmp%'")),
              QStringList{QStringLiteral("0")});
  }
}

TEST_F(TableSave, ARebuildThatFailsLeavesTheTableAsItWas) {
  auto s = server().connect();
  const QString db = QStringLiteral("design_fail");
  makeShop(*s, db);
  // One snapshot serves all the cases, since each must bring the table back to this same state.
  // Lines is watched as well because its foreign key refers to the table being replaced.
  const std::string before = snapshot(*s, db, QStringLiteral("Orders"));
  const std::string linesBefore = snapshot(*s, db, QStringLiteral("Lines"));
  // The label tells how far the rebuild got. A bad definition stops it at the new table; 'A1' is
  // no int and does not fit into length 1, so those fail in the copy; keys, checks and triggers
  // fail when they are put on.
  struct Case {
    const char *what;
    std::function<void(TableDesign &)> edit;
    const char *label;  // the step that fails
  } cases[] = {
      {"a check on a dropped column", [](TableDesign &d) { dropRow(d, "Qty"); }, "Check: CK_Orders_Qty"},
      {"a type the data does not convert to",
       [](TableDesign &d) { modify(d, "Code", [](cRow &r) { r.setType(QStringLiteral("int")); }); }, "Copy"},
      {"a change that would truncate data", [](TableDesign &d) { modify(d, "Code", [](cRow &r) { r.oSize = 1; }); },
       "Copy"},
      {"a key on a nullable column",
       [](TableDesign &d) {
         // The identity is taken off first, as an identity column that allows NULL would be
         // refused with the table and the key step would not be reached.
         modify(d, "Id", [](cRow &r) {
           r.setIdentity(false);
           r.oNull = true;
         });
       },
       "Key: PK_Orders"},
      {"a length out of range", [](TableDesign &d) { modify(d, "Code", [](cRow &r) { r.oSize = 9000; }); },
       "Table: Vantel_Tmp_@@_Orders"},
      {"a duplicate column name", [](TableDesign &d) { modify(d, "Note", [](cRow &r) { r.oName = QStringLiteral("code"); }); },
       "Table: Vantel_Tmp_@@_Orders"},
      {"a default that does not parse",
       [](TableDesign &d) { modify(d, "Note", [](cRow &r) { r.oDefault = QStringLiteral("'a' +"); }); },
       "Table: Vantel_Tmp_@@_Orders"},
      {"a trigger text that fails",
       [](TableDesign &d) {
         // The text is replaced in the loaded design only, not in the database. Widening Note
         // gives the save a column change to carry out, and one that succeeds by itself.
         d.table.triggers[0].texts = {QStringLiteral("CREATE TRIGGER tr_Orders ON dbo.Orders FOR INSERT AS SELEKT 1")};
         modify(d, "Note", [](cRow &r) { r.oSize = 30; });
       },
       "Trigger: tr_Orders"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableDesign d = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
    c.edit(d);
    // No alter batch here, so dropping Qty goes through a rebuild, which still has the check on it
    // to create; the alter test drops the same column and succeeds.
    const TableSaver::Outcome out = save(*s, db, d);
    EXPECT_FALSE(out.ok);
    // The newline makes the whole label count, not just its beginning.
    EXPECT_TRUE(out.log.startsWith(QString::fromUtf8(c.label) + u'\n')) << out.log.toStdString();
    EXPECT_TRUE(out.log.contains(QLatin1String("Error: "))) << out.log.toStdString();
    EXPECT_EQ(snapshot(*s, db, QStringLiteral("Orders")), before);
    EXPECT_EQ(snapshot(*s, db, QStringLiteral("Lines")), linesBefore);
  }

  // Stopped between two steps (after the old table was dropped): rolled back.
  TableDesign d = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  // A change that is good in itself, so the stop is the only reason for the save to fail.
  modify(d, "Note", [](cRow &r) { r.oSize = 30; });
  int asked = 0;
  // Read only to find the position of the step that drops the old table; the count below relies on
  // the save running this same list.
  const QList<SaveStep> steps = d.saveSteps();
  int dropAt = 0;
  for (int i = 0; i < steps.size(); ++i)
    if (steps[i].label == QLatin1String("Table: Orders"))
      dropAt = i;
  // The count is taken before it goes up. With dropAt at 4 the first five questions get false and
  // the sixth true, so the run stops just after the step at index 4, when the old table is already
  // gone inside the transaction.
  const TableSaver::Outcome out = save(*s, db, d, false, [&] { return asked++ > dropAt; });
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(snapshot(*s, db, QStringLiteral("Orders")), before);

  // The connection is usable afterwards and the same change then goes through.
  const TableSaver::Outcome ok = save(*s, db, d);
  ASSERT_TRUE(ok.ok) << ok.log.toStdString();
  expectShopKept(*s, db);
}

} // namespace

namespace {

// Constraints that were not enforced and a disabled trigger come back as they
// were, with the rows that break those constraints.
TEST_F(TableSave, ARebuildKeepsWhatWasDisabled) {
  auto s = server().connect();
  const QString db = QStringLiteral("design_disabled");
  makeShop(*s, db);
  // The order matters: constraints and trigger are switched off before the row goes in. Customer
  // 99 does not exist and Qty 0 breaks the check; 'Z9' still has to satisfy the rule, which stays
  // bound.
  exec(*s, db,
       QStringLiteral("ALTER TABLE dbo.Orders NOCHECK CONSTRAINT CK_Orders_Qty\n"
                      "ALTER TABLE dbo.Orders NOCHECK CONSTRAINT FK_Orders_Customers\n"
                      "ALTER TABLE dbo.Orders DISABLE TRIGGER tr_Orders\n"
                      "INSERT dbo.Orders (CustomerId, Code, Qty) VALUES (99, 'Z9', 0)"));
  TableDesign d = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  // An unrelated change, enough to force the rebuild that has to copy the offending row.
  modify(d, "Note", [](cRow &r) { r.oSize = 30; });
  const TableSaver::Outcome out = save(*s, db, d);
  ASSERT_TRUE(out.ok) << out.log.toStdString();

  const TableDesign back = TableDesign::load(*s, db, QStringLiteral("dbo"), QStringLiteral("Orders"));
  // Stops here if the check is lost, before element 0 is read.
  ASSERT_EQ(back.table.checks.size(), 1);
  EXPECT_TRUE(back.table.checks[0].disabled);
  ASSERT_EQ(back.table.triggers.size(), 1);
  EXPECT_TRUE(back.table.triggers[0].disabled);
  // Found by name because the primary key is in the same list. It stays false if the key is
  // missing, so a lost key fails the test too.
  bool fkDisabled = false;
  for (const cat::Key &k : back.table.keys)
    if (k.name == QLatin1String("FK_Orders_Customers"))
      fkDisabled = k.disabled;
  EXPECT_TRUE(fkDisabled);
  EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT CustomerId, Qty FROM dbo.Orders WHERE Code = 'Z9'")),
            QStringList{QStringLiteral("99|0")});
  // Still not enforced, and the trigger still does not fire.
  exec(*s, db, QStringLiteral("INSERT dbo.Orders (CustomerId, Code, Qty) VALUES (98, 'Z8', -1)"));
  // Neither this insert nor the one made before the rebuild may leave a row in Audit.
  EXPECT_EQ(rows(*s, db, QStringLiteral("SELECT count(*) FROM dbo.Audit")), QStringList{QStringLiteral("0")});
}

} // namespace
