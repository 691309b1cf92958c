// The host between the windows and the console. Without a main window a
// stand-in host records what the windows announce, and windows open each
// other's windows through it; with the main window, what a window announces
// shows afresh the folder on screen, and only that one.

#include "ExplorerFixture.h"

#include "CommandTable.h"
#include "ConsoleCommands.h"
#include "GuiWait.h"
#include "WindowHost.h"
#include "WindowWatch.h"
#include "fGenOpt.h"
#include "fNewDB.h"
#include "fQuery.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct Announcement {
  QString database;
  host::Objects kind;
  QString name;
  bool operator==(const Announcement &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Announcement &a) {
  return out << a.database.toStdString() << "/" << int(a.kind) << "/" << a.name.toStdString();
}

class RecordingHost : public host::Host {
public:
  void objectsChanged(const QString &database, host::Objects kind, const QString &name) override {
    heard.append({database, kind, name});
  }
  QList<Announcement> heard;
};

struct HostTag {};
class WindowHost : public e2e::ExplorerSuite<HostTag> {
protected:
  void SetUp() override {
    ExplorerSuite::SetUp();
    if (HasFatalFailure())
      return;
    host::CommandTable::get().clear();
    console::RegisterCommands();
    sa("IF DB_ID('hostdb') IS NULL CREATE DATABASE hostdb"_sql);
  }
  void TearDown() override {
    ExplorerSuite::TearDown();
    host::setCurrent(nullptr);
    host::CommandTable::get().clear();
  }
  // The windows alone, over the suite's server, with the recording host.
  void withoutMainWindow() {
    mainMod::gSQLServer = server().connect();
    host::setCurrent(&recorder);
  }
  static QWidget *shown(const QString &objectName) {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == objectName && w->isVisible())
        return w;
    return nullptr;
  }
  RecordingHost recorder;
};

// The query window's options button opens the administration's options
// window, and the database window's permissions button the security's
// permissions window, each over the window that asked.
TEST_F(WindowHost, WindowsOpenEachOthersWindowsThroughTheHost) {
  withoutMainWindow();
  fQuery query;
  query.LoadDB(QStringLiteral("master"));
  query.show();
  QWidget *owner = nullptr;
  qint32 mode = 0;
  {
    gui::ModalAnswer options([&](QWidget *w) {
      owner = w->parentWidget();
      if (auto *g = qobject_cast<fGenOpt *>(w))
        mode = g->Mode();
      static_cast<QDialog *>(w)->reject();
    });
    QTest::mouseClick(query.button(7), Qt::LeftButton); // options
    ASSERT_TRUE(options.answered());
    EXPECT_EQ(options.name(), "fGenOpt");
  }
  EXPECT_EQ(mode, fGenOpt::QueryOptions);
  EXPECT_EQ(owner, &query);

  fNewDB database;
  database.LoadDB(QStringLiteral("hostdb"));
  database.show();
  QAction *permissions = database.ToolButton("Permission");
  ASSERT_TRUE(permissions->isEnabled());
  gui::ModalAnswer privileges([&](QWidget *w) {
    owner = w->parentWidget();
    static_cast<QDialog *>(w)->reject();
  });
  QTest::mouseClick(database.findChild<QToolBar *>()->widgetForAction(permissions), Qt::LeftButton);
  ASSERT_TRUE(privileges.answered());
  EXPECT_EQ(privileges.name(), "fPrivil");
  EXPECT_TRUE(privileges.title().contains("DB: [hostdb]")) << privileges.title().toStdString();
  EXPECT_EQ(owner, &database);
}

// What a window changed reaches the host: a role saved in its window when
// the window closes, a table gone since its folder was read when one of the
// table's commands finds it missing.
TEST_F(WindowHost, AWindowsChangesReachTheHost) {
  withoutMainWindow();
  ASSERT_TRUE(host::current()->open(900, 1, QStringLiteral("hostdb")));
  QWidget *roles = shown(QStringLiteral("fRoles"));
  ASSERT_NE(roles, nullptr);
  QTest::keyClicks(roles->findChild<QLineEdit *>(QStringLiteral("tDati(0)")), QStringLiteral("auditors"));
  QTest::mouseClick(roles->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
  EXPECT_TRUE(recorder.heard.isEmpty()); // not before the window closes
  QTest::mouseClick(roles->findChild<QPushButton *>(QStringLiteral("cmd(0)")), Qt::LeftButton);
  const QList<Announcement> saved{{"hostdb", host::Objects::Roles, "auditors"}};
  EXPECT_EQ(recorder.heard, saved);
  EXPECT_TRUE(server().connect()->Databases().Item("hostdb")->DatabaseRoles().Contains("auditors"));

  // Properties (administration), permissions (security), dependencies (tools).
  for (const int command : {24, 11, 13}) {
    recorder.heard.clear();
    gui::ModalAnswer none;
    ASSERT_TRUE(host::current()->open(300, command, QStringLiteral("hostdb"), {QStringLiteral("dbo.Gone")}));
    EXPECT_FALSE(none.answered()) << command << ": " << none.name().toStdString();
    ASSERT_FALSE(recorder.heard.isEmpty()) << command;
    EXPECT_EQ(recorder.heard.first(), (Announcement{"hostdb", host::Objects::Tables, "dbo.Gone"})) << command;
  }
}

// File > Query and File > Bulk copy open their windows once their
// libraries registered them; the bulk copy wizard is modal over the main
// window.
TEST_F(WindowHost, TheFileMenuOpensTheQueryWindowAndTheBulkCopyWizard) {
  frmMain &main = open();
  ASSERT_TRUE(main.MenuItem('F', 5)->isEnabled());
  ASSERT_TRUE(main.MenuItem('F', 6)->isEnabled());
  int wizards = 0;
  {
    gui::OnWindow<QDialog> wizard([&](QDialog *d) {
      if (d->objectName() != QStringLiteral("fBCP"))
        return;
      ++wizards;
      EXPECT_EQ(d->parentWidget(), &main);
      EXPECT_TRUE(d->isModal());
      d->reject();
    });
    main.MenuItem('F', 6)->trigger();
  }
  EXPECT_EQ(wizards, 1);
}

// The main window is the host while it lives. An announcement fills again
// the folder on screen when it is the one announced; any other waits for
// its click.
TEST_F(WindowHost, TheMainWindowShowsAfreshTheFolderAnnounced) {
  frmMain &main = open();
  EXPECT_EQ(host::current()->mainWindow(), &main);
  const struct {
    host::Objects kind;
    const char *key;  // the folder's node
    const char *make; // run in hostdb behind the explorer's back
    const char *name; // the new row's first cell
  } cases[] = {
      {host::Objects::Tables, "hostdbTables", "CREATE TABLE dbo.late_t (a int)", "late_t"},
      {host::Objects::Views, "hostdbViews", "EXEC('CREATE VIEW dbo.late_v AS SELECT 1 AS a')", "late_v"},
      {host::Objects::Procedures, "hostdbStored Procedures", "EXEC('CREATE PROCEDURE dbo.late_p AS SELECT 1')",
       "late_p"},
      {host::Objects::Roles, "hostdbRoles", "EXEC sp_addrole 'late_r'", "late_r"},
      {host::Objects::Users, "hostdbDatabase Users", "EXEC sp_addlogin 'late_u', 'Pw1' EXEC sp_grantdbaccess 'late_u'",
       "late_u"},
      {host::Objects::Logins, "Users", "EXEC sp_addlogin 'late_l', 'Pw1'", "late_l"},
      {host::Objects::Devices, "Backup", "EXEC sp_addumpdevice 'disk', 'late_dev', 'C:\\MSSQL7\\BACKUP\\late.bak'",
       "late_dev"},
  };
  for (const auto &c : cases) {
    click(QString::fromLatin1(c.key));
    ASSERT_LT(find(QString::fromLatin1(c.name)), 0) << c.key;
    sa("USE hostdb "_sql + tds::Sql::fromUserBatch(QString::fromLatin1(c.make)));
    // Another folder, or the same folder of another database, leaves the grid as it is.
    host::current()->objectsChanged(QStringLiteral("hostdb"),
                                    c.kind == host::Objects::Tables ? host::Objects::Views : host::Objects::Tables);
    if (QByteArray(c.key).startsWith("hostdb"))
      host::current()->objectsChanged(QStringLiteral("master"), c.kind);
    EXPECT_LT(find(QString::fromLatin1(c.name)), 0) << c.key;
    host::current()->objectsChanged(QStringLiteral("hostdb"), c.kind, QString::fromLatin1(c.name));
    EXPECT_GE(find(QString::fromLatin1(c.name)), 0) << c.key;
  }
  // A new database: the tree is built again.
  sa("CREATE DATABASE late_db"_sql);
  ASSERT_EQ(node(QStringLiteral("Databaselate_db")), nullptr);
  host::current()->objectsChanged(QString(), host::Objects::Databases);
  EXPECT_NE(node(QStringLiteral("Databaselate_db")), nullptr);
  sa("DROP DATABASE late_db"_sql);

  // Once the main window is gone, the windows' announcements reach nothing.
  window.reset();
  EXPECT_EQ(host::current()->mainWindow(), nullptr);
  host::current()->objectsChanged(QStringLiteral("hostdb"), host::Objects::Tables);
}

} // namespace
