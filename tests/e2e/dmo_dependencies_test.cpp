// Dependencies between objects as the dependency viewer reads them, and the
// bound-column lists of rules, defaults and types.

#include "ServerFixture.h"

namespace {

struct DependenciesTag {};
using Dependencies = e2e::ServerSuite<DependenciesTag>;

// (type, name, owner, sequence) of every row, by the 1-based column reads the viewer uses.
QList<std::tuple<int, QString, QString, int>> rowsOf(SQLDMO::QueryResults &qr) {
  QList<std::tuple<int, QString, QString, int>> out;
  for (int rs = 1; rs <= qr.ResultSets(); ++rs) {
    qr.SetCurrentResultSet(rs);
    for (int r = 1; r <= qr.Rows(); ++r)
      out.append({int(qr.GetColumnLong(r, 1)), qr.GetColumnString(r, 2), qr.GetColumnString(r, 3), int(qr.GetColumnLong(r, 4))});
  }
  return out;
}

TEST_F(Dependencies, ChildrenAndParentsOfTablesViewsAndProcedures) {
  auto s = server().connect();
  s->ExecuteImmediate(
      "USE tempdb\n"
      "CREATE TABLE dbo.dep_parent (id int NOT NULL PRIMARY KEY)\n"
      "CREATE TABLE dbo.dep_child (id int NOT NULL, pid int NULL REFERENCES dbo.dep_parent (id))\n"
      "USE master"_sql);
  s->ExecuteImmediate("USE tempdb"_sql);
  s->ExecuteImmediate("CREATE VIEW dbo.dep_view AS SELECT id FROM dbo.dep_parent"_sql);
  s->ExecuteImmediate("CREATE PROCEDURE dbo.dep_proc AS SELECT id FROM dbo.dep_view"_sql);
  s->ExecuteImmediate("USE master"_sql);

  auto db = s->Databases().Item(QStringLiteral("tempdb"));
  using Row = std::tuple<int, QString, QString, int>;
  auto parent = db->Tables().Item(QStringLiteral("dep_parent"), QStringLiteral("dbo"));
  EXPECT_EQ(rowsOf(*parent->EnumDependencies(0x40000)),
            (QList<Row>{{8, QStringLiteral("dep_child"), QStringLiteral("dbo"), 1}, {4, QStringLiteral("dep_view"), QStringLiteral("dbo"), 1}}));
  EXPECT_TRUE(rowsOf(*parent->EnumDependencies(0)).isEmpty());

  auto child = db->Tables().Item(QStringLiteral("dep_child"), QStringLiteral("dbo"));
  EXPECT_EQ(rowsOf(*child->EnumDependencies(0)), (QList<Row>{{8, QStringLiteral("dep_parent"), QStringLiteral("dbo"), 1}}));

  auto view = db->Views().Item(QStringLiteral("dep_view"), QStringLiteral("dbo"));
  EXPECT_EQ(rowsOf(*view->EnumDependencies(0)), (QList<Row>{{8, QStringLiteral("dep_parent"), QStringLiteral("dbo"), 1}}));
  EXPECT_EQ(rowsOf(*view->EnumDependencies(0x40000)), (QList<Row>{{16, QStringLiteral("dep_proc"), QStringLiteral("dbo"), 1}}));

  auto proc = db->StoredProcedures().Item(QStringLiteral("dep_proc"), QStringLiteral("dbo"));
  EXPECT_EQ(rowsOf(*proc->EnumDependencies(0)), (QList<Row>{{4, QStringLiteral("dep_view"), QStringLiteral("dbo"), 1}}));
}

TEST_F(Dependencies, BoundColumnsCarryTheirTable) {
  auto s = server().connect();
  s->ExecuteImmediate("CREATE TABLE tempdb.dbo.bound_t (a int NULL, b varchar(3) NULL, c int NULL)"_sql);
  // By type (xusertype 56 is int): the int columns, each with its table.
  const auto cols = SQLDMO::readBoundColumns(s->core(), QStringLiteral("tempdb"), u'T', 56);
  QStringList seen;
  for (const auto &c : cols)
    if (c->Parent().Name == QLatin1String("bound_t"))
      seen << c->Name() + QLatin1Char('@') + c->Parent().Owner;
  EXPECT_EQ(seen, (QStringList{QStringLiteral("a@dbo"), QStringLiteral("c@dbo")}));
  EXPECT_EQ(cols.first()->Parent().Type, 8);
  // Nothing is bound to an object that does not exist.
  EXPECT_TRUE(SQLDMO::readBoundColumns(s->core(), QStringLiteral("tempdb"), u'R', 987654).isEmpty());
  EXPECT_TRUE(SQLDMO::readBoundColumns(s->core(), QStringLiteral("tempdb"), u'D', 987654).isEmpty());
  EXPECT_TRUE(SQLDMO::readBoundDatatypes(s->core(), QStringLiteral("tempdb"), u'R', 987654).isEmpty());
}

} // namespace
