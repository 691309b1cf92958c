// The Windows NT account enumeration of the login window and its list:
// which accounts come from the host, the fallback to the server, and how the
// list filters and finds a row as the user types.

#include "cGrp_Usr.h"
#include "fNtG_U.h"
#include "gServer.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// A host with two groups; "STAFF" lists ann twice (once as the primary group).
class FakeHost : public HostGroupSource {
public:
  quint32 enumStatus = 0;
  QString serverSeen;
  quint32 LocalGroupEnum(const QString &server, QList<Group> &groups) override {
    serverSeen = server;
    if (enumStatus)
      return enumStatus;
    groups = {{QStringLiteral("STAFF"), QStringLiteral("office")}, {QStringLiteral("ops"), QString()}};
    return 0;
  }
  quint32 LocalGroupGetMembers(const QString &, const QString &group, QStringList &members) override {
    if (group == QLatin1String("ops"))
      return 2220;
    members = {QStringLiteral("HOST\\ann"), QStringLiteral("HOST\\bob"), QStringLiteral("HOST\\ann")};
    return 0;
  }
};

TEST(NtAccounts, HostGroupsAndMembersEachOnceWithFailuresRecorded) {
  struct Case {
    const char *domain;
    const char *server;
  };
  for (const Case &c : {Case{"HOST", "\\\\HOST"}, Case{"\\\\HOST", "\\\\HOST"}}) {
    FakeHost host;
    cGrp_Usr e(&host);
    e.SetDomain(QString::fromLatin1(c.domain));
    bool acl = false;
    const QList<cNTuser> list = e.EnumObjects(acl);
    EXPECT_EQ(host.serverSeen, QString::fromLatin1(c.server));
    EXPECT_TRUE(acl);
    QStringList names;
    for (const auto &u : list)
      names << u.Name + (u.IsGroup ? QStringLiteral("/g") : QString());
    EXPECT_EQ(names, (QStringList{"STAFF/g", "HOST\\ann", "HOST\\bob", "ops/g"})) << names.join(u' ').toStdString();
    EXPECT_EQ(list[0].Description, QStringLiteral("office"));
    // the members of "ops" could not be read: one entry, and the rest stays
    ASSERT_EQ(e.Errors().size(), 1);
    EXPECT_TRUE(e.Errors()[0].startsWith(QStringLiteral("Error calling NetLocalGroupGetMembers API: RetCode = 2220\r\n")));
    EXPECT_TRUE(e.Errors()[0].endsWith(QStringLiteral("The group name could not be found.\r\n----------")));
  }
}

TEST(NtAccounts, NothingFromTheHostFallsBackToTheServer) {
  mainMod::gSQLServer.reset();
  FakeHost host;
  host.enumStatus = 53;
  cGrp_Usr e(&host);
  e.SetDomain(QStringLiteral("O'DOM"));
  bool acl = true;
  EXPECT_TRUE(e.EnumObjects(acl).isEmpty());
  EXPECT_FALSE(acl);
  ASSERT_EQ(e.Errors().size(), 3);
  EXPECT_TRUE(e.Errors()[0].contains(QStringLiteral("RetCode = 53\r\n")));
  EXPECT_TRUE(e.Errors()[1].contains(QStringLiteral("domain's # O'DOM #"))) << e.Errors()[1].toStdString();
  // the domain goes to the server as one literal
  EXPECT_TRUE(e.Errors()[2].startsWith(QStringLiteral("Error calling EXEC master..xp_enumgroups 'O''DOM' - ")))
      << e.Errors()[2].toStdString();
}

QStringList column(QTableWidget *g, int c) {
  QStringList out;
  for (int r = 0; r < g->rowCount(); ++r)
    out << g->item(r, c)->text();
  return out;
}

TEST(NtAccounts, ListFiltersByLoginAndFindsTypedPrefixes) {
  QList<cNTuser> accounts{{QStringLiteral("HOST\\zed"), QString(), false, true},
                          {QStringLiteral("admins"), QStringLiteral("the admins"), true, false},
                          {QStringLiteral("HOST\\adam"), QString(), false, false},
                          {QStringLiteral("backup_ops"), QString(), true, true}};
  fNtG_U w;
  w.CollGrpUser(accounts, false);
  w.FillGrid();
  // groups first, then users, each in the order given
  EXPECT_EQ(column(w.Grid(), 2), (QStringList{"admins", "backup_ops", "HOST\\zed", "HOST\\adam"}));
  EXPECT_EQ(w.windowTitle(), mainMod::ReplaceTokens(mainMod::GetText(1595), {QStringLiteral("1%")}, {QStringLiteral("4")}));
  EXPECT_EQ(w.SelectedItem(), QStringLiteral("admins"));
  EXPECT_EQ(w.Grid()->toolTip(), QStringLiteral("admins - the admins"));

  struct Key {
    const char *typed;
    const char *current;
  };
  // "h" "o" "s" "t" "\" "a" narrows to HOST\adam; "x" matches nothing (the
  // row stays); "b" alone then starts again.
  for (const Key &k : {Key{"host\\a", "HOST\\adam"}, Key{"x", "HOST\\adam"}, Key{"b", "backup_ops"}}) {
    uikeys::type(w.Grid(), QString::fromLatin1(k.typed));
    EXPECT_EQ(w.SelectedItem(), QString::fromLatin1(k.current)) << k.typed;
  }

  struct Filter {
    int index;
    QStringList names;
  };
  for (const Filter &f : {Filter{1, {"admins", "HOST\\adam"}}, Filter{2, {"backup_ops", "HOST\\zed"}}}) {
    w.Filter()->setCurrentIndex(f.index);
    EXPECT_EQ(column(w.Grid(), 2), f.names) << f.index;
  }
  // nothing granted: only the header, and an empty pick
  for (auto &a : accounts)
    a.IsUsed = false;
  fNtG_U none;
  none.CollGrpUser(accounts, true);
  none.Filter()->setCurrentIndex(2);
  EXPECT_EQ(none.Grid()->rowCount(), 0);
  EXPECT_EQ(none.SelectedItem(), QString());
}

} // namespace
