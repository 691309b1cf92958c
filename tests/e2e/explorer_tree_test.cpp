// The explorer tree against the demonstration server: its nodes with their
// keys, texts and order, the filters of system and unusable databases, the
// routing of a click, collapse, the root's double click, the rebuild with
// its reconnect, and a server object given up for good.

#include "ExplorerFixture.h"

#include "DmoQueryResults.h"
#include "mainModUtil.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QLocale>

namespace {

using mainMod::GetText;

struct TreeTag {};

class Tree : public e2e::ExplorerSuite<TreeTag> {
protected:
  static void prepare() {
    static bool done = false;
    if (done)
      return;
    sa("EXEC sp_addlogin 'e2e_low', 'Low#Pass1'\n"
       "CREATE DATABASE e2e_private\n"
       "CREATE DATABASE [Tables]\n"_sql);
    sa("USE Emporium EXEC sp_grantdbaccess 'e2e_low'"_sql);
    done = true;
  }
  void SetUp() override {
    ExplorerSuite::SetUp();
    if (!HasFatalFailure())
      prepare();
  }
  struct Child {
    QString key;
    QString text;
    bool expanded;
  };
  void expectChildren(const QString &parent, const QList<Child> &children) {
    QTreeWidgetItem *p = node(parent);
    ASSERT_NE(p, nullptr) << parent.toStdString();
    ASSERT_EQ(p->childCount(), children.size()) << parent.toStdString();
    for (int i = 0; i < children.size(); ++i) {
      EXPECT_EQ(frmMain::NodeKey(p->child(i)), children[i].key) << parent.toStdString() << " child " << i;
      EXPECT_EQ(p->child(i)->text(0), children[i].text) << children[i].key.toStdString();
      EXPECT_EQ(p->child(i)->isExpanded(), children[i].expanded) << children[i].key.toStdString();
    }
  }
  qint64 spid() const {
    return mainMod::gSQLServer->ExecuteWithResults("SELECT @@SPID"_sql)->GetColumnLong(1, 1);
  }
};

TEST_F(Tree, DemonstrationServerTree) {
  frmMain &w = open();
  QTreeWidgetItem *root = w.tView()->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(frmMain::NodeKey(root), QStringLiteral("ServerGroup"));
  EXPECT_EQ(root->text(0), QStringLiteral("SQL Server"));
  EXPECT_EQ(frmMain::NodeTag(root), QStringLiteral("MasterRoot"));
  EXPECT_TRUE(root->isExpanded());
  expectChildren(QStringLiteral("ServerGroup"),
                 {{QStringLiteral("Server"), server().name() + QStringLiteral(" (Windows NT)"), true}});
  EXPECT_EQ(frmMain::NodeTag(node(QStringLiteral("Server"))), QStringLiteral("Root"));
  expectChildren(QStringLiteral("Server"), {{QStringLiteral("Database"), GetText(1970), true},
                                            {QStringLiteral("Backup"), GetText(1978), true},
                                            {QStringLiteral("Users"), GetText(1977), true},
                                            {QStringLiteral("Management"), GetText(720), false}});

  // The databases in the server's order, each with its eight folders.
  QList<Child> databases;
  for (const auto &db : mainMod::gSQLServer->Databases())
    databases.append({QStringLiteral("Database") + db->Name(), db->Name(), false});
  expectChildren(QStringLiteral("Database"), databases);
  const QString demo = QStringLiteral("Emporium");
  expectChildren(QStringLiteral("Database") + demo, {{demo + QStringLiteral("Database Users"), GetText(1971), false},
                                                     {demo + QStringLiteral("Roles"), GetText(1975), false},
                                                     {demo + QStringLiteral("Tables"), GetText(1972), false},
                                                     {demo + QStringLiteral("Views"), GetText(1973), false},
                                                     {demo + QStringLiteral("Stored Procedures"), GetText(1974), false},
                                                     {demo + QStringLiteral("Rules"), GetText(278), false},
                                                     {demo + QStringLiteral("Defaults"), GetText(517), false},
                                                     {demo + QStringLiteral("UDTs"), GetText(1976), false}});

  expectChildren(QStringLiteral("Management"),
                 {{QStringLiteral("SqlServerAgent"), QStringLiteral("SQL Server Agent"), false},
                  {QStringLiteral("Activity"),
                   GetText(721) + QStringLiteral(" - ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")),
                   false},
                  {QStringLiteral("Err Logs"), GetText(1979), false}});
  expectChildren(QStringLiteral("SqlServerAgent"), {{QStringLiteral("Alerts"), GetText(1965), false},
                                                    {QStringLiteral("Operators"), GetText(1966), false},
                                                    {QStringLiteral("Jobs"), GetText(1967), false}});
  QTreeWidgetItem *activity = node(QStringLiteral("Activity"));
  ASSERT_EQ(activity->childCount(), 2);
  EXPECT_EQ(frmMain::NodeKey(activity->child(0)), QStringLiteral("ProcInfo"));
  EXPECT_EQ(activity->child(0)->text(0), GetText(722));
  EXPECT_EQ(frmMain::NodeKey(activity->child(1)), QStringLiteral("locksID"));
  EXPECT_EQ(activity->child(1)->text(0), GetText(1980));

  // The current log first: its number, five blanks and its date.
  QTreeWidgetItem *logs = node(QStringLiteral("Err Logs"));
  ASSERT_GE(logs->childCount(), 1);
  EXPECT_EQ(frmMain::NodeKey(logs->child(0)), QStringLiteral("0*"));
  EXPECT_TRUE(logs->child(0)->text(0).startsWith(QStringLiteral("Current - 0     "))) << logs->child(0)->text(0).toStdString();
  EXPECT_GT(logs->child(0)->text(0).size(), 16);
}

TEST_F(Tree, FiltersLeaveOutSystemAndUnusableDatabases) {
  struct Case {
    const char *sysObj;
    const char *showAll;
    bool low;
    bool master;
    bool privateDb;
  };
  const Case cases[] = {
      {"1", "1", false, true, true},
      {"0", "1", false, false, true},
      {"1", "0", true, false, false}, // no user of its own in master or e2e_private
      {"1", "1", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("SYSOBJ ") + c.sysObj + " SHOWALL " + c.showAll + (c.low ? " low login" : " sa"));
    INIbas::WriteSetting(AppSettingId::ConnectSysObj, QLatin1String(c.sysObj));
    INIbas::WriteSetting(AppSettingId::DefaultShowAll, QLatin1String(c.showAll));
    if (c.low)
      open(QStringLiteral("e2e_low"), QStringLiteral("Low#Pass1"));
    else
      open();
    EXPECT_EQ(node(QStringLiteral("Databasemaster")) != nullptr, c.master);
    EXPECT_EQ(node(QStringLiteral("Databasee2e_private")) != nullptr, c.privateDb);
    EXPECT_NE(node(QStringLiteral("DatabaseEmporium")), nullptr);
    window.reset();
    mainMod::ReleaseServer(true);
  }
}

TEST_F(Tree, ClickCollapseAndDoubleClick) {
  frmMain &w = open();
  // A database named like a folder still shows its own properties.
  click(QStringLiteral("DatabaseTables"));
  EXPECT_EQ(w.gSelectedDatabase, QStringLiteral("Tables"));
  ASSERT_GE(grid().rowCount(), 1);
  EXPECT_EQ(row(0), (QStringList{GetText(752), QStringLiteral("Tables")}));
  EXPECT_EQ(w.StatusPanel(1)->text(), GetText(2999));

  // Nodes without a pane of their own leave it empty.
  for (const char *key : {"ServerGroup", "Server", "Management", "SqlServerAgent", "Activity", "Alerts"}) {
    click(QLatin1String(key));
    EXPECT_EQ(grid().rowCount(), 0) << key;
    EXPECT_FALSE(w.Flex()->isHidden()) << key;
  }

  // Collapsing refills the pane of the selected node.
  click(QStringLiteral("Database"));
  const int databases = grid().rowCount();
  ASSERT_GT(databases, 0);
  w.FlexModel()->clear();
  w.tView()->collapseItem(node(QStringLiteral("Database")));
  EXPECT_EQ(grid().rowCount(), databases);

  // Double-clicking the root opens the connect dialog only while disconnected.
  {
    gui::ModalAnswer watch;
    w.tView()->setCurrentItem(w.tView()->topLevelItem(0));
    w.tView_DblClick();
    gui::spin(100);
    EXPECT_FALSE(watch.answered());
  }
  w.DisconnectServer(false);
  {
    gui::ModalAnswer watch;
    w.tView()->setCurrentItem(w.tView()->topLevelItem(0));
    w.tView_DblClick();
    EXPECT_TRUE(watch.answered());
    EXPECT_EQ(watch.title(), GetText(705));
  }
}

TEST_F(Tree, RebuildReconnectsAndKeepsTheSelection) {
  frmMain &w = open();
  click(QStringLiteral("EmporiumTables"));
  const qint64 before = spid();
  w.MenuItem('F', 3)->trigger();
  EXPECT_NE(spid(), before) << "a rebuild reconnects";
  EXPECT_EQ(frmMain::NodeKey(w.tView()->currentItem()), QStringLiteral("EmporiumTables"));
  EXPECT_NE(find(QStringLiteral("Orders")), -1);
}

TEST_F(Tree, AGivenUpConnectionIsClosed) {
  frmMain &w = open();
  click(QStringLiteral("EmporiumTables"));
  const std::shared_ptr<SQLDMO::SQLServer> held = mainMod::gSQLServer;
  const qint64 id = spid();
  w.CallBackReattach();
  gui::ModalAnswer watch;
  EXPECT_TRUE(w.ReattachIfNeeded());
  EXPECT_EQ(watch.text(), GetText(1516).replace(u'|', QStringLiteral("\r\n")));
  EXPECT_FALSE(mainMod::gSQLServer);
  EXPECT_FALSE(held->IsConnected());
  // The server no longer has the explorer's process.
  auto admin = server().connect();
  EXPECT_TRUE(gui::waitFor([&] {
    return admin->ExecuteWithResults("SELECT COUNT(*) FROM master.dbo.sysprocesses WHERE spid = "_sql +
                                     tds::Sql::number(id))
               ->GetColumnLong(1, 1) == 0;
  }, 5000));
  EXPECT_EQ(w.tView()->topLevelItem(0)->childCount(), 0);
  EXPECT_FALSE(w.MenuItem('F', 3)->isEnabled());
  EXPECT_FALSE(w.ReattachIfNeeded()) << "the flag is cleared";
}

} // namespace
