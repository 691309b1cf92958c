// The keys of the explorer's log and lock nodes stay unique when numbers
// cannot be read or repeat: every log and every lock keeps its own entry.

#include "DmoQueryResults.h"
#include "clsLocks.h"
#include "frmMain.h"

#include <gtest/gtest.h>

namespace {

tds::Column column(const char *name, tds::SqlType type) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = type;
  return c;
}

TEST(ExplorerKeys, ErrorLogNodes) {
  tds::ResultSet logs;
  logs.columns = {column("Archive #", tds::SqlType::Int), column("Date", tds::SqlType::VarChar)};
  logs.rows = {{0, QStringLiteral("12/01/2026 10:00")},
               {1, QStringLiteral("11/30/2026 09:00")},
               {QStringLiteral("?"), QStringLiteral("11/29/2026 08:00")},  // number unreadable: keeps 1
               {QStringLiteral("?"), QStringLiteral("11/28/2026 07:00")}};
  const auto nodes = frmMain::ErrorLogNodeList(SQLDMO::QueryResults({logs}));
  const QList<QPair<QString, QString>> expected{
      {QStringLiteral("0*"), QStringLiteral("Current - 0     12/01/2026 10:00")},
      {QStringLiteral("1*"), QStringLiteral("Archive #1     11/30/2026 09:00")},
      {QStringLiteral("1*2"), QStringLiteral("     11/29/2026 08:00")},
      {QStringLiteral("1*3"), QStringLiteral("     11/28/2026 07:00")}};
  EXPECT_EQ(nodes, expected);
  EXPECT_TRUE(frmMain::ErrorLogNodeList(SQLDMO::QueryResults()).isEmpty());
}

TEST(ExplorerKeys, LocksOfTwoResultSets) {
  tds::ResultSet set;
  set.columns = {column("spid", tds::SqlType::Int),     column("mode", tds::SqlType::VarChar),
                 column("table", tds::SqlType::VarChar), column("index", tds::SqlType::VarChar),
                 column("db", tds::SqlType::VarChar),    column("status", tds::SqlType::Int)};
  tds::ResultSet first = set, second = set;
  first.rows = {{52, "S", "", "", "pubs", 1}, {51, "X", "authors", "", "pubs", 1}};
  second.rows = {{52, "IX", "titles", "", "pubs", 3},          // row 1 again: its own key
                 {QStringLiteral("?"), "U", "sales", "", "pubs", 2}}; // keeps process 52
  LockCollection locks;
  locks.AddResults(SQLDMO::QueryResults({first, second}));
  ASSERT_EQ(locks.Count(), 2);
  EXPECT_EQ(locks.At(0).Spid, 52);
  EXPECT_EQ(locks.At(1).Spid, 51);
  const clsLocks *p52 = locks.Item(QStringLiteral("*52"));
  ASSERT_NE(p52, nullptr);
  ASSERT_EQ(p52->Count(), 3);
  struct Expect {
    const char *table;
    const char *status;
  };
  const Expect expected[] = {{"", "Granted"}, {"titles", "Waiting"}, {"sales", "Converting"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p52->Item(i + 1)->LockTbName, QLatin1String(expected[i].table)) << i;
    EXPECT_EQ(p52->Item(i + 1)->strLockStatus(), QLatin1String(expected[i].status)) << i;
  }
  EXPECT_NE(p52->Item(QStringLiteral("*1")), p52->Item(QStringLiteral("*1#2")));
  EXPECT_EQ(locks.Item(QStringLiteral("*53")), nullptr);
}

} // namespace
