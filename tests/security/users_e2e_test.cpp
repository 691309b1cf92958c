// Database users and orphaned users, the NT account picker and the explorer's
// security commands against septima-server.

#include "CommandTable.h"
#include "WindowHost.h"
#include "ExplorerFixture.h"
#include "GuiWait.h"
#include "SecurityCommands.h"
#include "SecuritySuite.h"
#include "fNtG_U.h"
#include "fRoles.h"
#include "fUserP.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "FlexEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

struct UsersTag {};

class Users : public sectest::SecuritySuite<UsersTag> {
protected:
  static QString scalar(const QString &sql, const QString &db) {
    return gSQLServer->Databases().Item(db)->ExecuteWithResults(tds::Sql::fromUserBatch(sql))->GetColumnString(1, 1);
  }
  static void loadUsers(fUserP &w, const QString &db) {
    QList<mainMod::DbUserEntry> users;
    QString description;
    ASSERT_EQ(mainMod::GetDatabaseUsers(db, users, description), 0) << description.toStdString();
    w.UsersData(users, db);
  }
  static QStringList items(QComboBox *c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
      out << c->itemText(i);
    return out;
  }
};

TEST_F(Users, OrphanFoundThenMappedToAnotherLoginOrDropped) {
  const QString db = QStringLiteral("usr");
  run(QStringLiteral("CREATE DATABASE usr"));
  for (const char *l : {"o'brien", "keeper", "spare", "gone"})
    run(QStringLiteral("EXEC sp_addlogin '%1', 'Pw1', 'usr'").arg(QString::fromLatin1(l).replace(QLatin1String("'"), QLatin1String("''"))));
  run(QStringLiteral("EXEC sp_grantdbaccess 'o''brien' EXEC sp_grantdbaccess 'keeper' EXEC sp_grantdbaccess 'gone'"), db);
  // The logins go behind the procedures' back, as when the database comes
  // from another server; a login made afterwards must not inherit them.
  run(QStringLiteral("DELETE FROM master..sysxlogins WHERE name IN ('o''brien', 'gone')"));
  run(QStringLiteral("EXEC sp_addlogin 'later', 'Pw1', 'master'"));

  fUserP w;
  loadUsers(w, db);
  QTableWidget *g = w.Grid();
  struct Row {
    const char *user, *login;
    int picture;
    bool actions;
  };
  for (const Row &r : {Row{"o'brien", "", FlexEdit::PicCross, true}, Row{"gone", "", FlexEdit::PicCross, true},
                       Row{"keeper", "keeper", FlexEdit::PicCheckTicked, false}, Row{"dbo", "sa", FlexEdit::PicCheckTicked, false}}) {
    const int row = rowOf(g, QString::fromLatin1(r.user), 3);
    ASSERT_GE(row, 0) << r.user;
    EXPECT_EQ(g->item(row, 2)->text(), QString::fromLatin1(r.login)) << r.user;
    EXPECT_EQ(FlexEdit::CellPicture(g, row, 1), r.picture) << r.user;
    g->setCurrentCell(row, 2);
    EXPECT_EQ(FlexEdit::CellPicture(g, row, 0), FlexEdit::PicRowMarker) << r.user;
    EXPECT_EQ(w.Button("Delete")->isEnabled(), r.actions) << r.user;
    EXPECT_EQ(w.Button("Property")->isEnabled(), r.actions) << r.user;
  }

  // Fixing: only orphans other than dbo, only SQL Server logins without a user here.
  g->setCurrentCell(rowOf(g, QStringLiteral("o'brien"), 3), 2);
  QStringList orphansSeen, loginsSeen;
  bool runLeftDisabled = false;
  gui::ModalAnswer fix([&](QWidget *m) {
    auto *f = qobject_cast<fChgUser *>(m);
    orphansSeen = items(f->Orphans());
    loginsSeen = items(f->Logins());
    f->Orphans()->setCurrentIndex(f->Orphans()->findText(QStringLiteral("o'brien")));
    f->Logins()->setCurrentIndex(f->Logins()->findText(QStringLiteral("spare")));
    f->Button("Run")->trigger();
    runLeftDisabled = !f->Button("Run")->isEnabled() && f->Logins()->currentIndex() < 0 &&
                      f->Orphans()->findText(QStringLiteral("o'brien")) < 0 && f->Logins()->findText(QStringLiteral("spare")) < 0;
    f->reject();
  });
  w.FixOrphans();
  ASSERT_TRUE(fix.answered());
  orphansSeen.sort();
  EXPECT_EQ(orphansSeen, (QStringList{"gone", "o'brien"}));
  EXPECT_TRUE(loginsSeen.contains(QStringLiteral("spare")));
  EXPECT_TRUE(loginsSeen.contains(QStringLiteral("later")));
  EXPECT_FALSE(loginsSeen.contains(QStringLiteral("keeper"))); // has a user here
  EXPECT_FALSE(loginsSeen.contains(QStringLiteral("sa")));     // dbo here
  EXPECT_TRUE(runLeftDisabled);
  // back in the list, the fixed user now shows its login
  const int fixed = rowOf(w.Grid(), QStringLiteral("o'brien"), 3);
  ASSERT_GE(fixed, 0);
  EXPECT_EQ(w.Grid()->item(fixed, 2)->text(), QStringLiteral("spare"));
  EXPECT_EQ(FlexEdit::CellPicture(w.Grid(), fixed, 1), FlexEdit::PicCheckTicked);
  EXPECT_EQ(as(QStringLiteral("spare"), QStringLiteral("Pw1"), db, QStringLiteral("SELECT USER_NAME()")), QStringLiteral("o'brien"));

  // Dropping: a failure is shown and nothing changes; then the drop goes through.
  run(QStringLiteral("CREATE TABLE gone.kept (a int)"), db);
  w.Grid()->setCurrentCell(rowOf(w.Grid(), QStringLiteral("gone"), 3), 2);
  int step = 0;
  QString failure;
  gui::ModalAnswer answers([&](QWidget *m) {
    auto *box = qobject_cast<QMessageBox *>(m);
    if (step++ == 0) {
      EXPECT_EQ(box->text(), mainMod::ReplaceTokens(mainMod::GetText(1106), {QStringLiteral("1%")}, {QStringLiteral("gone")}));
      box->button(QMessageBox::Ok)->click();
    } else {
      failure = box->text();
      box->reject();
    }
  });
  answers.keepAnswering();
  w.DropCurrent();
  EXPECT_EQ(step, 2);
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_GE(rowOf(w.Grid(), QStringLiteral("gone"), 3), 0);
  run(QStringLiteral("DROP TABLE gone.kept"), db);
  step = 0;
  w.DropCurrent();
  EXPECT_EQ(step, 1);
  EXPECT_LT(rowOf(w.Grid(), QStringLiteral("gone"), 3), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sysusers WHERE name = 'gone'"), db), QStringLiteral("0"));
}

TEST_F(Users, NtPickerPutsAHostGroupIntoANewLogin) {
  // A group of this machine that no user shares its name with.
  QString group;
  setgrent();
  while (const struct group *gr = getgrent())
    if (group.isEmpty() && !getpwnam(gr->gr_name))
      group = QString::fromLocal8Bit(gr->gr_name);
  endgrent();
  ASSERT_FALSE(group.isEmpty());
  frmLogin w;
  w.SetLogName(QString());
  w.Load_Data();
  auto *nt = w.findChild<QCheckBox *>(QStringLiteral("chkNT"));
  auto *domain = w.findChild<QComboBox *>(QStringLiteral("cboDomain"));
  auto *browse = w.findChild<QPushButton *>(QStringLiteral("cmdBrowse"));
  auto *name = w.findChild<QLineEdit *>(QStringLiteral("txtName"));
  ASSERT_GT(domain->count(), 0);
  nt->click();
  domain->setCurrentIndex(0);
  const QString dom = domain->currentText();
  ASSERT_TRUE(browse->isEnabled());

  // Picks the group by its row; the login's name becomes DOMAIN\group.
  auto pick = [&](int filter, QStringList *listed) {
    return [=](QWidget *m) {
      auto *list = qobject_cast<fNtG_U *>(m);
      ASSERT_NE(list, nullptr) << m->objectName().toStdString();
      list->Filter()->setCurrentIndex(filter);
      QTableWidget *g = list->Grid();
      for (int r = 0; r < g->rowCount(); ++r) {
        *listed << g->item(r, 2)->text();
        if (g->item(r, 2)->text() == group)
          g->setCurrentCell(r, 2);
      }
      list->findChild<QPushButton *>(QStringLiteral("cmd(1)"))->click();
    };
  };
  QStringList listed;
  {
    gui::ModalAnswer answer(pick(1, &listed));
    w.BrowseNtAccounts();
    ASSERT_TRUE(answer.answered());
  }
  ASSERT_TRUE(listed.contains(group));
  EXPECT_EQ(name->text(), dom + QLatin1Char('\\') + group);
  w.SaveLogin();
  EXPECT_EQ(w.LogName(), dom + QLatin1Char('\\') + group);
  EXPECT_EQ(scalar(QStringLiteral("SELECT isntgroup FROM syslogins WHERE name = '%1'").arg(dom + QLatin1Char('\\') + group),
                   QStringLiteral("master")),
            QStringLiteral("1"));

  // A second new login: the granted group now shows among the granted ones only.
  frmLogin again;
  again.SetLogName(QString());
  again.Load_Data();
  again.findChild<QCheckBox *>(QStringLiteral("chkNT"))->click();
  again.findChild<QComboBox *>(QStringLiteral("cboDomain"))->setCurrentIndex(0);
  QStringList granted, notGranted;
  {
    gui::ModalAnswer answer(pick(2, &granted));
    again.BrowseNtAccounts();
  }
  {
    gui::ModalAnswer answer(pick(1, &notGranted));
    again.BrowseNtAccounts();
  }
  EXPECT_TRUE(granted.contains(group)) << granted.join(u',').toStdString();
  EXPECT_FALSE(notGranted.contains(group));

  // A member comes with its domain already: the name box takes it as it is.
  QString member;
  {
    gui::ModalAnswer answer([&](QWidget *m) {
      QTableWidget *g = m->findChild<QTableWidget *>(QStringLiteral("Flex"));
      for (int r = 0; r < g->rowCount() && member.isEmpty(); ++r)
        if (FlexEdit::CellPicture(g, r, 1) == FlexEdit::PicUser) {
          member = g->item(r, 2)->text();
          g->setCurrentCell(r, 2);
        }
      m->findChild<QPushButton *>(QStringLiteral("cmd(1)"))->click();
    });
    again.BrowseNtAccounts();
    ASSERT_TRUE(answer.answered());
  }
  ASSERT_TRUE(member.startsWith(dom + QLatin1Char('\\'), Qt::CaseInsensitive)) << member.toStdString();
  EXPECT_EQ(again.findChild<QLineEdit *>(QStringLiteral("txtName"))->text(), member);
}

TEST_F(Users, EachCommandOpensItsWindow) {
  run(QStringLiteral("CREATE DATABASE cmds"));
  run(QStringLiteral("EXEC sp_addlogin 'cal', 'Pw1', 'cmds'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'cal' EXEC sp_addrole 'crew' CREATE TABLE dbo.T (a int) "
                     "EXEC('CREATE VIEW dbo.V AS SELECT a FROM dbo.T') EXEC('CREATE PROCEDURE dbo.P AS SELECT 1')"),
      QStringLiteral("cmds"));
  host::CommandTable::get().clear();
  security::RegisterCommands();
  frmMain main;
  struct Case {
    int kind, command;
    QStringList args;
    const char *window;
    const char *caption; // what the window's caption shows of the command's arguments
  };
  const QList<Case> cases{
      {500, 1, {}, "frmLogin", ""},                {500, 7, {"cal"}, "frmLogin", "['cal']"},
      {500, 5, {"cal"}, "fEditPWD", "cal"},        {200, 5, {"cal"}, "fPrivil", "[cmds] User # cal #"},
      {300, 11, {"dbo.T"}, "fPrivil", "# dbo.T #"}, {600, 6, {"dbo.P"}, "fPrivil", "# dbo.P #"},
      {800, 11, {"dbo.V"}, "fPrivil", "# dbo.V #"}, {200, 7, {"cal"}, "fUserP", "[cmds]"},
  };
  for (const Case &c : cases) {
    QStringList seen;
    QString caption;
    gui::ModalAnswer answer([&](QWidget *m) {
      seen << m->objectName();
      if (m->objectName() == QLatin1String(c.window))
        caption = m->windowTitle();
      qobject_cast<QDialog *>(m)->reject();
    });
    answer.keepAnswering();
    ASSERT_TRUE(host::CommandTable::get().run({*host::current(), &main, c.kind, c.command, QStringLiteral("cmds"), c.args}))
        << c.kind << "/" << c.command;
    EXPECT_TRUE(seen.contains(QString::fromLatin1(c.window))) << c.kind << "/" << c.command << " " << seen.join(u',').toStdString();
    EXPECT_TRUE(caption.contains(QString::fromLatin1(c.caption))) << c.kind << "/" << c.command << " " << caption.toStdString();
  }
  // Roles open modeless, one window each.
  for (const Case &c : {Case{900, 1, {}, "fRoles"}, Case{900, 5, {"crew"}, "fRoles"}}) {
    ASSERT_TRUE(host::CommandTable::get().run({*host::current(), &main, c.kind, c.command, QStringLiteral("cmds"), c.args}));
    QDialog *open = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
      if (t->objectName() == QLatin1String("fRoles") && t->isVisible())
        open = qobject_cast<QDialog *>(t);
    ASSERT_NE(open, nullptr) << c.command;
    open->reject();
    gui::spin(10);
  }
  // A table gone since the grid was read opens nothing.
  gui::ModalAnswer none;
  host::CommandTable::get().run({*host::current(), &main, 300, 11, QStringLiteral("cmds"), {QStringLiteral("dbo.Gone")}});
  EXPECT_FALSE(none.answered());
  host::CommandTable::get().clear();
}

struct RolesTag {};
class RolesFolder : public e2e::ExplorerSuite<RolesTag> {};

TEST_F(RolesFolder, ClosingTheRoleWindowShowsTheRolesAfresh) {
  sa("CREATE DATABASE rolesdb"_sql);
  frmMain &main = open();
  click(QStringLiteral("rolesdbRoles"));
  ASSERT_LT(find(QStringLiteral("auditors")), 0);
  host::CommandTable::get().clear();
  security::RegisterCommands();
  ASSERT_TRUE(host::CommandTable::get().run({*host::current(), &main, 900, 1, QStringLiteral("rolesdb"), {}}));
  fRoles *w = main.findChild<fRoles *>();
  ASSERT_NE(w, nullptr);
  w->findChild<QLineEdit *>(QStringLiteral("tDati(0)"))->setText(QStringLiteral("auditors"));
  w->Save();
  EXPECT_LT(find(QStringLiteral("auditors")), 0); // not before the window closes
  w->reject();
  EXPECT_GE(find(QStringLiteral("auditors")), 0);
  host::CommandTable::get().clear();
}

} // namespace
