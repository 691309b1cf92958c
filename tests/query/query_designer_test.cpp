// The visual designer's model and its SELECT text without a server: box and
// column aliases, free indexes, joins; the composed statement of a table of
// designs pinned by golden files (tests/query/golden), each read back into
// the same design. SEPTIMA_UPDATE_GOLDEN=1 rewrites the golden files:
//   SEPTIMA_UPDATE_GOLDEN=1 build/tests/query/query_query_designer_test

#include "QueryDesign.h"
#include "fJoin.h"
#include "SelectComposer.h"
#include "SelectReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace query;

// SEPTIMA_SOURCE_DIR has to name the source tree, because an unset variable gives an empty prefix
// and so a path at the root of the file system. The design "left_join" maps to
// tests/query/golden/left_join.sql below that tree.
QString goldenPath(const QString &name) {
  return qEnvironmentVariable("SEPTIMA_SOURCE_DIR") + QStringLiteral("/tests/query/golden/") + name +
         QStringLiteral(".sql");
}

// In update mode the text is written and nothing is compared, so such a run says nothing about the
// composer. A failed ASSERT leaves this helper alone and not its caller: the loop over the designs
// goes on with its read-back checks.
void expectGolden(const QString &name, const QString &text) {
  const QString path = goldenPath(name);
  if (qEnvironmentVariableIsSet("SEPTIMA_UPDATE_GOLDEN")) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    // Opened without the Text flag, as is the read below, so the "\r\n" breaks of the statement
    // pass through byte for byte on every platform.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(text.toUtf8());
    return;
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "missing golden file " << path.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), text.toStdString()) << name.toStdString();
}

// A design built as the user builds it: boxes added, columns ticked, joins
// dragged from the related box onto the base box.
struct Builder {
  QueryDesign d;
  // Returns the box's control index, the handle that tick and join expect. It is not a position in
  // the list of tables: the first box of a new design gets 1, and removed numbers are given out
  // again.
  qint16 box(const char *owner, const char *name, bool table = true) {
    return d.AddBox(BracketOwnerName(QString::fromUtf8(owner), QString::fromUtf8(name)), table).iControl;
  }
  // The row is searched for after the tick because a column joins the rows of its own box and may
  // land in the middle. The index holds until a later tick inserts a row above it, so use it at
  // once. A column that is not found gives -1, which row() must not be given.
  int tick(qint16 b, const char *column, qint16 item = 1) {
    d.ColumnChecked(b, item, QString::fromUtf8(column), true);
    for (int i = 0; i < d.RowCount(); ++i)
      if (d.rows[size_t(i)].BoxIndex == b && d.rows[size_t(i)].Column == QString::fromUtf8(column))
        return i;
    return -1;
  }
  // There is no bounds check, and the reference points into a vector, so it must not be kept
  // across a tick or a removal that moves the rows.
  QueryDesignRow &row(int i) { return d.rows[size_t(i)]; }
  // The base box comes first and the related box second, the reverse of the drag. Pass a pair that
  // AddJoin accepts, for the lines after the check take the last join in the list as the new one.
  // The type is set there because AddJoin hands back a pointer to const.
  clsJoin &join(qint16 base, const char *field, qint16 related, const char *relatedField, qint32 type = JoinInner) {
    const clsJoin *j = d.AddJoin(base, QString::fromUtf8(field), related, QString::fromUtf8(relatedField));
    EXPECT_NE(j, nullptr);
    d.joins.back().JoinType = type;
    return d.joins.back();
  }
};

// The name serves as the label in failure messages and as the golden file's name, so two cases
// with the same name would share one file.
struct Case {
  const char *name;
  std::function<void(Builder &)> build;
};

// The order counts: SpecExampleIsFourLines picks the left_join design by its position, 4, so a
// case put in above it shifts that test to another design. A new case also needs its golden file.
const Case kDesigns[] = {
    {"no_box", [](Builder &) {}},
    {"one_table",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders");
       // The star is item 0 of a box's list, and the real columns are ticked with the default item
       // 1.
       b.tick(o, "*", 0);
       b.tick(o, "OrderID");
       b.tick(o, "ShipCity");
     }},
    {"two_boxes_no_join",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers");
       b.tick(o, "OrderID");
       b.tick(c, "CompanyName");
     }},
    // Orders is the base box: the drag went from Customers onto Orders.
    {"inner_join",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers");
       b.join(o, "CustomerID", c, "CustomerID");
       b.tick(o, "OrderID");
       b.tick(c, "CompanyName");
     }},
    {"left_join",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers");
       b.join(o, "CustomerID", c, "CustomerID", JoinLeft);
       b.tick(o, "OrderID");
       b.tick(c, "CompanyName");
       // Country is a condition without being a result column: with Show off it appears in the
       // WHERE clause and not in the SELECT list.
       const int country = b.tick(c, "Country");
       b.row(country).Criteria = QStringLiteral("= 'Italy'");
       b.row(country).Show = false;
     }},
    {"right_join",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers");
       b.join(o, "CustomerID", c, "CustomerID", JoinRight);
       b.tick(c, "CompanyName");
       b.tick(o, "OrderDate");
     }},
    {"full_join",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers");
       b.join(o, "CustomerID", c, "CustomerID", JoinFull);
       b.tick(o, "OrderID");
       b.tick(c, "CompanyName");
     }},
    {"two_joins_same_pair",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), s = b.box("dbo", "Shipments");
       b.join(o, "OrderID", s, "OrderID");
       // The second join links boxes that are both in the statement already. The count of joins
       // read back must still be two, so the conditions have to be told apart again.
       b.join(o, "ShipVia", s, "CarrierID");
       b.tick(s, "ShippedOn");
     }},
    {"three_boxes_two_joined",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers"), p = b.box("dbo", "Products");
       b.join(o, "CustomerID", c, "CustomerID");
       b.tick(o, "OrderID");
       b.tick(p, "ProductName");
     }},
    // The joins come in the order drawn; the one between the same boxes as
    // the first is taken next, so the two share one ON clause.
    {"join_order",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers"), d = b.box("dbo", "Order Details");
       b.join(o, "CustomerID", c, "CustomerID");
       b.join(d, "OrderID", o, "OrderID");
       // Drawn third, but between the same boxes as the first and with base and related exchanged.
       // The joins are therefore taken in the order first, third, second, and reading back must
       // still yield Customers as the base here.
       b.join(c, "Region", o, "ShipRegion");
       b.tick(d, "Quantity");
       b.tick(c, "CompanyName");
     }},
    // The third join's base box comes in on the right: the side that keeps
    // all its rows stays the same.
    {"chain_outer_turned_round",
     [](Builder &b) {
       const qint16 c = b.box("dbo", "Customers"), o = b.box("dbo", "Orders"), d = b.box("dbo", "Order Details");
       b.join(c, "CustomerID", o, "CustomerID");
       // JoinLeft keeps every row of the base box, Order Details. Orders is in the statement by
       // then, so Order Details enters on the right, and in a chain read from the left it is RIGHT
       // OUTER JOIN that keeps the rows of that side.
       b.join(d, "OrderID", o, "OrderID", JoinLeft);
       b.tick(c, "CompanyName");
       b.tick(d, "Quantity");
     }},
    // A join between boxes already in the statement becomes one more condition.
    {"cycle",
     [](Builder &b) {
       // The box B is held in bb because b is the builder itself.
       const qint16 a = b.box("dbo", "A"), bb = b.box("dbo", "B"), c = b.box("dbo", "C");
       b.join(a, "b_id", bb, "id");
       b.join(bb, "c_id", c, "id");
       b.join(c, "a_id", a, "id");
       b.tick(a, "*", 0);
     }},
    {"disjoint_joins",
     [](Builder &b) {
       const qint16 a = b.box("dbo", "A"), bb = b.box("dbo", "B"), c = b.box("dbo", "C"), d = b.box("dbo", "D");
       b.join(a, "id", bb, "a_id");
       b.join(c, "id", d, "c_id", JoinFull);
       b.tick(a, "id");
       b.tick(d, "id");
     }},
    {"group_by_having",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders");
       // Grouping is switched on before any column is ticked, so these rows are added in group
       // mode and not converted afterwards.
       b.d.SetGrouping(true);
       b.tick(o, "*", 0);
       b.tick(o, "ShipCountry");
       const int freight = b.tick(o, "Freight");
       b.row(freight).GroupFunction = 6;
       b.row(freight).Alias = QStringLiteral("EXPR1");
       b.row(freight).Criteria = QStringLiteral("> 100");
       const int cities = b.tick(o, "ShipCity");
       b.row(cities).GroupFunction = 8;
       b.row(cities).Alias = QStringLiteral("Cities");
       const int via = b.tick(o, "ShipVia");
       b.row(via).Show = false;
       b.d.props.Extention = true;
       b.d.props.ExtOpt = 1;
     }},
    {"group_by_all_cube",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders");
       b.d.SetGrouping(true);
       b.tick(o, "ShipCountry");
       b.tick(o, "ShipCity");
       const int n = b.tick(o, "OrderID");
       // Function 3 is COUNT and 1 is plain GROUP BY, as the grid test in the window tests shows.
       // The alias is set by hand here, since writing to the row directly bypasses the grid that
       // would supply one.
       b.row(n).GroupFunction = 3;
       b.row(n).Alias = QStringLiteral("EXPR1");
       b.d.props.Extention = true;
       b.d.props.ExtOpt = 2;
     }},
    {"criteria_or_rows",
     [](Builder &b) {
       const qint16 t = b.box("dbo", "t");
       const int c = b.tick(t, "c");
       b.row(c).Criteria = QStringLiteral("> 5");
       b.row(c).OrCriteria = QStringLiteral("< 2");
       const int d = b.tick(t, "d");
       // The bracket inside the literal has no partner, so pairing brackets in the WHERE clause
       // works only if quoted text is skipped.
       b.row(d).Criteria = QStringLiteral("LIKE 'a(b'");
       b.row(d).OrCriteria = QStringLiteral("IS NULL");
       const int e = b.tick(t, "e");
       // This column has an alternative but no first criterion, so the two conditions of a row
       // cannot be assumed to come in pairs.
       b.row(e).OrCriteria = QStringLiteral("IN (1, 2)");
     }},
    {"top_distinct",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders");
       b.tick(o, "ShipCity");
       b.d.props.bOption[0] = true;
       b.d.props.TopRec = 10;
     }},
    {"top_zero_writes_none",
     [](Builder &b) {
       const qint16 o = b.box("dbo", "Orders");
       b.tick(o, "ShipCity");
       b.d.props.TopRec = 0;
     }},
    // The same table twice, joined to itself; the same column name twice.
    {"aliases",
     [](Builder &b) {
       const qint16 e = b.box("dbo", "Employees"), m = b.box("dbo", "Employees");
       b.join(e, "ReportsTo", m, "EmployeeID", JoinLeft);
       b.tick(e, "LastName");
       b.tick(m, "LastName");
       // FirstName is ticked last but belongs to the first box, so it lands in row 1, ahead of the
       // second box's LastName. Taking the last row instead of the returned index would name the
       // wrong column.
       const int first = b.tick(e, "FirstName");
       b.row(first).Alias = QStringLiteral("Given name");
     }},
    {"aliases_without_join",
     [](Builder &b) {
       const qint16 e = b.box("dbo", "Employees"), m = b.box("dbo", "Employees");
       b.tick(e, "EmployeeID");
       b.tick(m, "EmployeeID");
     }},
    {"names_need_brackets",
     [](Builder &b) {
       // These names break naive splitting: a point within the owner, a closing bracket that must
       // be doubled, as in [we]]ird], and columns called select and from that would be keywords
       // without their brackets.
       const qint16 a = b.box("my.owner", "Order Details"), c = b.box("dbo", "we]ird");
       b.join(a, "Order]ID", c, "select");
       const int col = b.tick(a, "Unit Price");
       b.row(col).Alias = QStringLiteral("Price]x");
       b.row(col).Criteria = QStringLiteral("> 0");
       b.tick(c, "from");
     }},
};

// Each design goes through the whole circle: built, composed, held against its golden file, then
// read into an empty design whose boxes and joins must match. The checks in the loop are EXPECT,
// so one bad design does not hide the results of those after it.
TEST(QueryDesignerComposer, GoldenTextsOfDesignsReadBackAlike) {
  for (const Case &c : kDesigns) {
    Builder b;
    c.build(b);
    const QString text = ComposeSelect(b.d);
    expectGolden(QString::fromUtf8(c.name), text);
    QueryDesign back;
    QString reason;
    EXPECT_TRUE(ReadSelect(text, back, reason)) << c.name << ": " << reason.toStdString();
    // Turning one side into a std::string makes this a comparison of characters and not of two
    // pointers. The empty design must still be readable, but its boxes and joins are not counted.
    if (c.name != std::string("no_box")) {
      EXPECT_EQ(back.tables.size(), b.d.tables.size()) << c.name;
      EXPECT_EQ(back.joins.size(), b.d.joins.size()) << c.name;
    }
    // The same joins, each with its base box and outer side.
    QStringList drawn, read;
    for (const clsJoin &j : b.d.joins)
      drawn << JoinText(j);
    for (const clsJoin &j : back.joins)
      read << JoinText(j);
    // Both lists are sorted because the composer may take joins in another order than they were
    // drawn, as join_order shows. Each line carries the type, the base side and the related side,
    // so equal lines mean equal direction too.
    drawn.sort();
    read.sort();
    EXPECT_EQ(read, drawn) << c.name;
  }
}

TEST(QueryDesignerComposer, SpecExampleIsFourLines) {
  Builder b;
  kDesigns[4].build(b);
  // The exact breaks and spaces matter beyond looks, since the reader refuses a statement whose
  // line breaks differ from those the composer writes. The criterion text is put straight after
  // the column's name, inside the brackets.
  EXPECT_EQ(ComposeSelect(b.d).toStdString(),
            "SELECT [dbo].[Orders].[OrderID]\r\n, [dbo].[Customers].[CompanyName]\r\n FROM [dbo].[Orders] LEFT OUTER "
            "JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]\r\n WHERE "
            "([dbo].[Customers].[Country] = 'Italy')");
  EXPECT_EQ(JoinText(b.d.joins[0]).toStdString(),
            "LEFT OUTER JOIN [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]");
}

TEST(QueryDesignerModel, BoxAliasesAndFreeIndexes) {
  QueryDesign d;
  const QString orders = BracketOwnerName(QStringLiteral("dbo"), QStringLiteral("Orders"));
  EXPECT_EQ(d.AddBox(orders, true).sName, orders);
  // A second box over the same table takes its name from the table without the owner, plus _x1.
  // Its sAlias goes on holding the full table name, which is what the check on the third box pins.
  EXPECT_EQ(d.AddBox(orders, true).sName, QStringLiteral("[Orders_x1]"));
  const cViewIt third = d.AddBox(orders, true);
  EXPECT_EQ(third.sName, QStringLiteral("[Orders_x2]"));
  EXPECT_EQ(third.sAlias, orders);
  // The argument is a control index. Number 2 is the box [Orders_x1], and the next box takes over
  // both the freed number and the freed name instead of going on to _x3.
  d.RemoveBox(2);
  const cViewIt again = d.AddBox(orders, true);
  EXPECT_EQ(again.sName, QStringLiteral("[Orders_x1]"));
  EXPECT_EQ(again.iControl, 2);

  QueryDesign gaps;
  for (int i = 0; i < 4; ++i)
    gaps.AddBox(BracketOwnerName(QStringLiteral("dbo"), QStringLiteral("t%1").arg(i)), true);
  gaps.RemoveBox(3);
  EXPECT_EQ(gaps.FreeTableControl(), 3);
  // The result is a place in the list counted from 1 and not a control index: t3 holds control 4,
  // but with t2 removed it is the third box. The lookup respects case and gives -1 when nothing
  // matches.
  EXPECT_EQ(gaps.FindTableByName(QStringLiteral("[dbo].[t3]")), 3);
  EXPECT_EQ(gaps.FindTableByName(QStringLiteral("[dbo].[T3]")), -1);
}

TEST(QueryDesignerModel, ColumnAliasesAndRowsGroupedByBox) {
  Builder b;
  const qint16 a = b.box("dbo", "A"), c = b.box("dbo", "C"), e = b.box("dbo", "E");
  b.tick(a, "id");
  b.tick(c, "id");
  b.tick(e, "ID");
  EXPECT_EQ(b.row(0).Alias, QString());
  EXPECT_EQ(b.row(1).Alias, QStringLiteral("EXPR1"));
  EXPECT_EQ(b.row(2).Alias, QString());  // case differs: not the same name
  // EXPR1 is taken by box C's column, so the next clash counts on to EXPR2.
  b.tick(e, "id");
  EXPECT_EQ(b.row(3).Alias, QStringLiteral("EXPR2"));
  // A later column of box A goes after A's rows, not at the end.
  b.tick(a, "name");
  EXPECT_EQ(b.row(1).Column, QStringLiteral("name"));
  EXPECT_EQ(b.row(1).BoxIndex, a);
  // The list ends in an empty row that RowCount leaves out. Five columns are ticked at this point,
  // so unticking one gives 4, and removing box E with its ID and id gives 2.
  EXPECT_EQ(b.d.rows.back(), QueryDesignRow());
  // Unticking removes the box's row of that column; the empty row stays.
  b.d.ColumnChecked(a, 1, QStringLiteral("id"), false);
  EXPECT_EQ(b.d.RowCount(), 4);
  b.d.RemoveBox(e);
  EXPECT_EQ(b.d.RowCount(), 2);
  // Ten deletions against two remaining rows: once only the empty row is left, deleting row 0 must
  // do nothing, as the grid needs a row to type into.
  for (int i = 0; i < 10; ++i)
    b.d.RemoveDesignRow(0);
  EXPECT_EQ(b.d.rows.size(), 1u);
}

TEST(QueryDesignerModel, JoinsOnceEachWayAndTypesShared) {
  Builder b;
  const qint16 o = b.box("dbo", "Orders"), c = b.box("dbo", "Customers"), p = b.box("dbo", "Products");
  EXPECT_NE(b.d.AddJoin(o, QStringLiteral("CustomerID"), c, QStringLiteral("CustomerID")), nullptr);
  // Field names are compared without regard to case when looking for a duplicate join, unlike the
  // column aliases, where id and ID count as different names.
  EXPECT_EQ(b.d.AddJoin(o, QStringLiteral("customerid"), c, QStringLiteral("CUSTOMERID")), nullptr);
  EXPECT_EQ(b.d.AddJoin(o, QStringLiteral("OrderID"), o, QStringLiteral("OrderID")), nullptr);
  EXPECT_EQ(b.d.AddJoin(o, QStringLiteral("*"), c, QStringLiteral("CustomerID")), nullptr);
  // The same pair drawn the other way round is a join of its own, because base and related have
  // changed places.
  EXPECT_NE(b.d.AddJoin(c, QStringLiteral("CustomerID"), o, QStringLiteral("CustomerID")), nullptr);
  EXPECT_NE(b.d.AddJoin(p, QStringLiteral("id"), o, QStringLiteral("ProductID")), nullptr);
  ASSERT_EQ(b.d.joins.size(), 3u);
  EXPECT_NE(b.d.joins[0].Id, b.d.joins[1].Id);
  EXPECT_EQ(b.d.joins[2].iControl, 3);
  b.d.joins[0].JoinType = JoinFull;
  // The type spreads to the other join between the same two boxes although that one runs in the
  // opposite direction. The join with Products shares just one of the boxes and stays inner.
  b.d.SpreadJoinType(b.d.joins[0]);
  EXPECT_EQ(b.d.joins[1].JoinType, JoinFull);
  EXPECT_EQ(b.d.joins[2].JoinType, JoinInner);
  // Removing box 1 takes its joins; box 3's join to it goes too.
  b.d.RemoveBox(o);
  EXPECT_TRUE(b.d.joins.empty());
}

TEST(QueryDesignerReader, ViewTextsItDoesNotWriteAreRefused) {
  // The texts cover a UNION, a subquery in a condition, a derived table, bare names, an ORDER BY
  // and different line breaks. Several are valid SQL: the reader accepts what the composer itself
  // would write, so that a view is not redrawn with parts lost.
  const char *refused[] = {
      "SELECT [dbo].[t].[a]\r\n FROM [dbo].[t]\r\nUNION SELECT [dbo].[u].[a]\r\n FROM [dbo].[u]",
      "SELECT [dbo].[t].[a]\r\n FROM [dbo].[t]\r\n WHERE ([dbo].[t].[a] IN (SELECT 1))  AND x",
      "SELECT [x].[a]\r\n FROM (SELECT 1 AS a) x",
      "SELECT a FROM t",
      "SELECT [dbo].[t].[a]\r\n FROM [dbo].[t] ORDER BY 1",
      "SELECT [dbo].[t].[a] FROM [dbo].[t]",  // edited by hand: the line breaks differ
  };
  for (const char *text : refused) {
    QueryDesign d;
    QString reason;
    EXPECT_FALSE(ReadSelect(QString::fromUtf8(text), d, reason)) << text;
    EXPECT_FALSE(reason.isEmpty());
  }
  ViewText v;
  // The owner's point stays inside its brackets and the doubled bracket comes back single, so the
  // parts are plain names and not quoted ones.
  ASSERT_TRUE(SplitViewText(QStringLiteral("CREATE VIEW [my.o].[v]]1]\r\n WITH ENCRYPTION AS\r\nSELECT 1"), v));
  EXPECT_EQ(v.owner, QStringLiteral("my.o"));
  EXPECT_EQ(v.name, QStringLiteral("v]1"));
  EXPECT_TRUE(v.encrypted);
  EXPECT_EQ(v.select, QStringLiteral("SELECT 1"));
  // The same ViewText is filled a second time, so the encryption flag has to be reset from the
  // first call and not merely left alone.
  ASSERT_TRUE(SplitViewText(QStringLiteral("create view dbo.v as select 2"), v));
  EXPECT_FALSE(v.encrypted);
  EXPECT_EQ(v.select, QStringLiteral("select 2"));
}

// The properties dialog driven by keys and clicks, shown modal as the
// designer shows it; each case answers the dialog from a timer.
void runModal(fJoin &d, const std::function<void()> &act) {
  // exec blocks, so the action is queued first and runs inside the dialog's own event loop. It has
  // to close the dialog, or exec does not return.
  QTimer::singleShot(0, &d, act);
  d.exec();
}

TEST(QueryDesignerProperties, JoinSidesOperatorAndCancel) {
  clsJoin j;
  j.BaseTbl = QStringLiteral("[dbo].[Orders]");
  j.RelatedTbl = QStringLiteral("[dbo].[Customers]");
  j.Field = j.RelatedField = QStringLiteral("CustomerID");
  j.JoinType = JoinLeft;
  {
    fJoin d;
    d.LetJoin(j);
    // Box 0 stands for the base table and box 1 for the related one, and a tick means that all
    // rows of that side are kept. JoinLeft therefore ticks 0 alone, and moving the tick to 1 gives
    // JoinRight.
    EXPECT_TRUE(d.chkJoin(0)->isChecked());
    EXPECT_FALSE(d.chkJoin(1)->isChecked());
    EXPECT_TRUE(d.chkJoin(0)->text().endsWith(QStringLiteral("[dbo].[Orders]")));
    runModal(d, [&] {
      QTest::keyClick(d.chkJoin(0), Qt::Key_Space);
      QTest::keyClick(d.chkJoin(1), Qt::Key_Space);
      EXPECT_EQ(d.joinType(), JoinRight);  // the picture follows at once
      d.cbo()->setFocus();
      QTest::keyClick(d.cbo(), Qt::Key_Down);
      QTest::mouseClick(d.cmd(1), Qt::LeftButton);
    });
    ASSERT_FALSE(d.Cancelled());
    // GetJoin writes into a copy of the original, so j still holds the left join when the second
    // dialog is loaded for the Escape case.
    clsJoin out = j;
    d.GetJoin(out);
    EXPECT_EQ(out.JoinType, JoinRight);
    EXPECT_EQ(out.JoinOperator, 1);
  }
  {
    fJoin d;
    d.LetJoin(j);
    runModal(d, [&] {
      QTest::keyClick(d.chkJoin(1), Qt::Key_Space);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_TRUE(d.Cancelled());
  }
}

TEST(QueryDesignerProperties, ViewOptionsAndQueryMode) {
  cViewPrp p;
  p.oName = QStringLiteral("v");
  p.bOptionEnab[0] = p.bOptionEnab[1] = true;
  {
    fJoin d;
    d.ViewOptions(p);
    EXPECT_FALSE(d.chkProp(3)->isEnabled());  // no grouping: no extensions
    EXPECT_TRUE(d.chkProp(1)->isEnabled());
  }
  p.IsGroup = true;
  // The expected pair follows what the user did: ticked with an option chosen, ticked without one,
  // and not touched. An option of -1 means that no radio button is selected.
  struct Case {
    bool tick;
    int option;
    bool extention;
    int extOpt;
  } cases[] = {{true, 1, true, 1}, {true, -1, true, -1}, {false, -1, false, -1}};
  for (const Case &c : cases) {
    fJoin d;
    d.ViewOptions(p);
    runModal(d, [&] {
      EXPECT_TRUE(d.chkProp(3)->isEnabled());
      if (c.tick)
        QTest::keyClick(d.chkProp(3), Qt::Key_Space);
      if (c.option >= 0) {
        EXPECT_TRUE(d.opt(c.option)->isEnabled());
        // The click goes near the left edge because a radio button reacts on its mark and text,
        // and the centre of a wide widget can lie beyond both.
        QTest::mouseClick(d.opt(c.option), Qt::LeftButton, {}, QPoint(5, d.opt(c.option)->height() / 2));
      }
      d.tTop()->selectAll();
      // 40000 is past the largest 16-bit count, 32767. The check below accepts any count within
      // the limit, whether the field refuses a digit or the value is cut down.
      QTest::keyClicks(d.tTop(), QStringLiteral("40000"));
      QTest::mouseClick(d.cmd(1), Qt::LeftButton);
    });
    cViewPrp out = p;
    d.GetView(out);
    EXPECT_EQ(out.Extention, c.extention);
    EXPECT_EQ(out.ExtOpt, c.extOpt);
    // A count beyond what TOP holds is not taken.
    EXPECT_LE(out.TopRec, 32767);
  }
  fJoin query;
  query.ViewOptions(p, true);
  // isHidden tells an explicit hide from a dialog that has not been shown; isVisible would be
  // false here in either case.
  EXPECT_TRUE(query.tJoin(4)->isHidden());
  // Both options are off although p permits encryption and has grouping on, so the query mode
  // overrides what the view's settings allow.
  EXPECT_FALSE(query.chkProp(1)->isEnabled());
  EXPECT_FALSE(query.chkProp(3)->isEnabled());
  EXPECT_TRUE(query.chkProp(0)->isEnabled());
}

} // namespace
