// The security windows against septima-server: a login made and edited in
// the login window and then used, object, column and statement permissions
// stepped and applied in the permissions windows and then enforced.

#include "FlexEdit.h"
#include "GuiWait.h"
#include "SecuritySuite.h"
#include "WindowWatch.h"
#include "fEditPWD.h"
#include "fPrivCol.h"
#include "fPrivil.h"
#include "fRoles.h"
#include "frmLogin.h"
#include "gServer.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QListWidget>
#include <QRadioButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

struct SecTag {};

// What the window system sends for a click on a window's close box.

// The middle of an entry's check box in a list: a click there ticks it.
QPoint checkBoxOf(QListWidget *list, QListWidgetItem *item) {
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.rect = list->visualItemRect(item);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = item->text();
  return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

class Security : public sectest::SecuritySuite<SecTag> {
protected:
  // Types the password again in the confirmation prompt and presses Ok.
  static gui::ModalAnswer::Act confirming(const QString &password) {
    return [password](QWidget *w) {
      w->findChild<QLineEdit *>(QStringLiteral("txtStuff"))->setText(password);
      w->findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
    };
  }
};

TEST_F(Security, LoginMadeWithRolesAndAccessHasExactlyThoseRights) {
  run(QStringLiteral("CREATE DATABASE secone"));
  run(QStringLiteral("CREATE DATABASE sectwo"));
  const QString name = QStringLiteral("o'neil]x");
  {
    frmLogin w;
    w.SetLogName(QString());
    w.Load_Data();
    auto *nameBox = w.findChild<QLineEdit *>(QStringLiteral("txtName"));
    auto *pwd = w.findChild<QLineEdit *>(QStringLiteral("txtPassword"));
    nameBox->setText(name);
    emit nameBox->textEdited(name);
    pwd->setText(QStringLiteral("it's \"q\""));
    emit pwd->textEdited(pwd->text());
    gui::ModalAnswer confirm(confirming(QStringLiteral("it's \"q\"")));
    w.SaveLogin();
    ASSERT_TRUE(confirm.answered());
    EXPECT_EQ(w.LogName(), name);
  }
  {
    frmLogin w;
    w.SetLogName(name);
    w.Load_Data();
    QTableWidget *roles = w.Grid(0), *access = w.Grid(1), *dbRoles = w.Grid(2);
    roles->setCurrentCell(rowOf(roles, QStringLiteral("dbcreator")), 1);
    w.ToggleCurrent(0);
    for (const QString &db : {QStringLiteral("secone"), QStringLiteral("sectwo")}) {
      access->setCurrentCell(rowOf(access, db), 2);
      w.ToggleCurrent(1);
    }
    access->setCurrentCell(rowOf(access, QStringLiteral("secone")), 2);
    const int reader = rowOf(dbRoles, QStringLiteral("db_datareader"));
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(dbRoles->isRowHidden(reader)); // access granted: the roles show
    dbRoles->setCurrentCell(reader, 1);
    w.ToggleCurrent(2);
    // public stays ticked and locked
    const int pub = rowOf(dbRoles, QStringLiteral("public"));
    dbRoles->setCurrentCell(pub, 1);
    w.ToggleCurrent(2);
    w.SaveLogin();
    EXPECT_EQ(w.Grid(1)->item(rowOf(w.Grid(1), QStringLiteral("secone")), 1)->text(), name);
  }
  const QString pw = QStringLiteral("it's \"q\"");
  EXPECT_EQ(as(name, pw, QStringLiteral("master"), QStringLiteral("SELECT IS_SRVROLEMEMBER('dbcreator')")), QStringLiteral("1"));
  EXPECT_EQ(as(name, pw, QStringLiteral("master"), QStringLiteral("SELECT IS_SRVROLEMEMBER('sysadmin')")), QStringLiteral("0"));
  EXPECT_EQ(as(name, pw, QStringLiteral("secone"), QStringLiteral("SELECT IS_MEMBER('db_datareader')")), QStringLiteral("1"));
  EXPECT_EQ(as(name, pw, QStringLiteral("sectwo"), QStringLiteral("SELECT IS_MEMBER('db_datareader')")), QStringLiteral("0"));
  EXPECT_EQ(as(name, pw, QStringLiteral("sectwo"), QStringLiteral("SELECT USER_NAME()")), name);
  EXPECT_TRUE(as(name, QStringLiteral("wrong"), QStringLiteral("master"), QStringLiteral("SELECT 1")).startsWith(QStringLiteral("error")));

  // Taking the access away drops the user; sa's cells cannot be toggled.
  {
    frmLogin w;
    w.SetLogName(name);
    w.Load_Data();
    w.Grid(1)->setCurrentCell(rowOf(w.Grid(1), QStringLiteral("sectwo")), 2);
    w.ToggleCurrent(1);
    const int hidden = rowOf(w.Grid(2), QStringLiteral("db_owner"));
    EXPECT_TRUE(w.Grid(2)->isRowHidden(hidden));
    w.SaveLogin();
  }
  EXPECT_TRUE(as(name, pw, QStringLiteral("sectwo"), QStringLiteral("SELECT 1")).startsWith(QStringLiteral("error")));
  frmLogin sa;
  sa.SetLogName(QStringLiteral("sa"));
  sa.Load_Data();
  sa.Grid(0)->setCurrentCell(0, 1);
  sa.ToggleCurrent(0);
  EXPECT_TRUE(sa.Current().ServerRoleMember.value(0));
}

TEST_F(Security, ExistingLoginNameIsRefusedAndNothingIsLost) {
  frmLogin w;
  w.SetLogName(QString());
  w.Load_Data();
  auto *nameBox = w.findChild<QLineEdit *>(QStringLiteral("txtName"));
  nameBox->setText(QStringLiteral("sa"));
  emit nameBox->textEdited(nameBox->text());
  gui::ModalAnswer box;
  w.SaveLogin();
  ASSERT_TRUE(box.answered());
  EXPECT_TRUE(box.text().contains(QStringLiteral("15025"))) << box.text().toStdString();
  EXPECT_EQ(nameBox->text(), QStringLiteral("sa"));
}

TEST_F(Security, PasswordChangeNeedsTheRightOldPassword) {
  run(QStringLiteral("EXEC sp_addlogin 'pat', 'Old1', 'master'"));
  const QString fresh = QStringLiteral("N'ew\"1");
  struct Try {
    const char *what;
    QString old;
    bool changed;
  };
  for (const Try &t : {Try{"wrong old password", QStringLiteral("nope"), false}, Try{"right old password", QStringLiteral("Old1"), true}}) {
    fEditPWD w;
    w.SetLoginName(QStringLiteral("pat"));
    EXPECT_FALSE(w.findChild<QPushButton *>(QStringLiteral("cmdSave"))->isEnabled()) << t.what;
    w.findChild<QLineEdit *>(QStringLiteral("txtOld"))->setText(t.old);
    auto *box = w.findChild<QLineEdit *>(QStringLiteral("txtNew"));
    box->setText(fresh);
    emit box->textEdited(fresh);
    bool sawError = false;
    gui::ModalAnswer answers([&](QWidget *m) {
      if (m->objectName() == QLatin1String("fPwd")) {
        confirming(fresh)(m);
      } else {
        sawError = true;
        qobject_cast<QDialog *>(m)->reject();
      }
    });
    answers.keepAnswering();
    w.Save();
    EXPECT_EQ(w.Changed(), t.changed) << t.what;
    EXPECT_EQ(sawError, !t.changed) << t.what;
  }
  EXPECT_EQ(as(QStringLiteral("pat"), fresh, QStringLiteral("master"), QStringLiteral("SELECT 'in'")), QStringLiteral("in"));
  EXPECT_TRUE(as(QStringLiteral("pat"), QStringLiteral("Old1"), QStringLiteral("master"), QStringLiteral("SELECT 1")).startsWith(QStringLiteral("error")));
}

TEST_F(Security, ObjectAndColumnPermissionsAppliedAndEnforced) {
  run(QStringLiteral("CREATE DATABASE secperm"));
  run(QStringLiteral("EXEC sp_addlogin 'reader', 'Pw1', 'secperm'"));
  run(QStringLiteral("CREATE TABLE dbo.T (a int, b int, [c]]x] int) INSERT dbo.T VALUES (1, 2, 3) "
                     "EXEC sp_grantdbaccess 'reader' EXEC sp_addrole 'clerks'"),
      QStringLiteral("secperm"));
  auto db = gSQLServer->Databases().Item(QStringLiteral("secperm"));
  auto table = db->Tables().Item(QStringLiteral("T"));
  {
    fPrivil w;
    w.SetObj(db, table, QStringLiteral("dbo.T"), 300);
    QTableWidget *g = w.Grid();
    const int reader = rowOf(g, QStringLiteral("reader"), 1);
    ASSERT_GE(reader, 0);
    EXPECT_GE(rowOf(g, QStringLiteral("public"), 1), 0);
    EXPECT_GE(rowOf(g, QStringLiteral("clerks"), 1), 0);
    EXPECT_LT(rowOf(g, QStringLiteral("dbo"), 1), 0);
    EXPECT_LT(rowOf(g, QStringLiteral("db_owner"), 1), 0);
    w.StepCell(reader, 3); // SELECT granted
    w.StepCell(reader, 7); // EXEC of a table: grey, never steps
    EXPECT_EQ(w.Rows()[w.RowIndexOfGridRow(reader)].ItemVal(4), 0);
    EXPECT_EQ(FlexEdit::CellPicture(g, reader, 7), 0);
    gui::ModalAnswer none;
    w.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->click();
    EXPECT_FALSE(none.answered());
    EXPECT_EQ(w.Rows()[w.RowIndexOfGridRow(rowOf(g, QStringLiteral("reader"), 1))].ItemVal(0), PermGranted);
  }
  EXPECT_EQ(as(QStringLiteral("reader"), QStringLiteral("Pw1"), QStringLiteral("secperm"), QStringLiteral("SELECT b FROM dbo.T")),
            QStringLiteral("2"));
  {
    fPrivCol cols;
    cols.Stuff(db, QStringLiteral("dbo.T"), false, QStringLiteral("reader"));
    ASSERT_EQ(cols.Columns().size(), 3);
    cols.StepCell(2, 2); // c]x: SELECT granted
    cols.StepCell(2, 2); // then denied
    cols.Save();
    EXPECT_FALSE(cols.Cancelled());
    EXPECT_EQ(cols.Columns()[2].loadSelect, 2);
  }
  const QString reader = QStringLiteral("reader");
  EXPECT_EQ(as(reader, QStringLiteral("Pw1"), QStringLiteral("secperm"), QStringLiteral("SELECT a + b FROM dbo.T")), QStringLiteral("3"));
  EXPECT_EQ(as(reader, QStringLiteral("Pw1"), QStringLiteral("secperm"), QStringLiteral("SELECT [c]]x] FROM dbo.T")), QStringLiteral("error 230"));
  {
    // a column deny splits the whole grant into the other columns' grants: the mixed picture
    fPrivil w;
    w.SetObj(db, table, QStringLiteral("dbo.T"), 300);
    const int r = rowOf(w.Grid(), reader, 1);
    EXPECT_EQ(w.Rows()[w.RowIndexOfGridRow(r)].ItemVal(0), 9);
    w.StepCell(r, 3); // partial -> none: revoke SELECT
    w.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->click();
    EXPECT_EQ(w.Rows()[w.RowIndexOfGridRow(rowOf(w.Grid(), reader, 1))].ItemVal(0), 0);
  }
  EXPECT_TRUE(as(reader, QStringLiteral("Pw1"), QStringLiteral("secperm"), QStringLiteral("SELECT a FROM dbo.T")).startsWith(QStringLiteral("error 229")));

  // A user's grid by object, and a failing grant reported with its number.
  {
    fPrivil w;
    w.SetObj(db, nullptr, reader, 200);
    const int r = rowOf(w.Grid(), QStringLiteral("T"), 1);
    ASSERT_GE(r, 0);
    w.StepCell(r, 6); // DELETE granted
    run(QStringLiteral("EXEC sp_revokedbaccess 'reader'"), QStringLiteral("secperm"));
    gui::ModalAnswer box;
    w.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->click();
    ASSERT_TRUE(box.answered());
    EXPECT_TRUE(box.text().contains(QStringLiteral("4604"))) << box.text().toStdString();
    EXPECT_FALSE(box.text().contains(QStringLiteral(": 0 -")));
  }
}

TEST_F(Security, StatementPermissionsAppliedAndEnforced) {
  run(QStringLiteral("CREATE DATABASE secstmt"));
  run(QStringLiteral("EXEC sp_addlogin 'maker', 'Pw1', 'secstmt'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'maker' EXEC sp_addrole 'builders' EXEC sp_addrolemember 'builders', 'maker'"),
      QStringLiteral("secstmt"));
  auto db = gSQLServer->Databases().Item(QStringLiteral("secstmt"));
  fPrivil w;
  w.SetObj(db, nullptr, QStringLiteral("secstmt"), 100);
  const int builders = rowOf(w.Grid(), QStringLiteral("builders"), 1);
  const int maker = rowOf(w.Grid(), QStringLiteral("maker"), 1);
  ASSERT_GE(builders, 0);
  ASSERT_GE(maker, 0);
  w.StepCell(builders, 2); // CREATE TABLE granted to the role
  w.StepCell(maker, 3);    // CREATE VIEW granted to the user
  w.StepCell(maker, 8);
  w.StepCell(maker, 8);    // BACKUP LOG denied to the user
  w.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->click();
  const auto &rows = w.Rows();
  const cPrivil &m = rows[w.RowIndexOfGridRow(rowOf(w.Grid(), QStringLiteral("maker"), 1))];
  EXPECT_EQ(m.ItemVal(1), 1);
  EXPECT_EQ(m.ItemVal(6), 2);
  EXPECT_EQ(as(QStringLiteral("maker"), QStringLiteral("Pw1"), QStringLiteral("secstmt"),
               QStringLiteral("CREATE TABLE t1 (a int) SELECT 'made'")),
            QStringLiteral("made"));
  // DENY to the user beats the GRANT through the role
  w.StepCell(rowOf(w.Grid(), QStringLiteral("maker"), 1), 2);
  w.StepCell(rowOf(w.Grid(), QStringLiteral("maker"), 1), 2);
  w.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->click();
  EXPECT_EQ(as(QStringLiteral("maker"), QStringLiteral("Pw1"), QStringLiteral("secstmt"), QStringLiteral("CREATE TABLE t2 (a int) SELECT 'made'")),
            QStringLiteral("error 262"));
}

TEST_F(Security, RolesWithMembersAndAnApplicationRoleWithItsPassword) {
  run(QStringLiteral("CREATE DATABASE secroles"));
  run(QStringLiteral("EXEC sp_addlogin 'ann', 'Pw1', 'secroles'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'ann' CREATE TABLE dbo.Secret (v int) INSERT dbo.Secret VALUES (42)"),
      QStringLiteral("secroles"));
  {
    fRoles w;
    w.LoadRole(QStringLiteral("secroles"), QString());
    w.findChild<QLineEdit *>(QStringLiteral("tDati(0)"))->setText(QStringLiteral("  clerks  "));
    w.Save();
    QString err;
    EXPECT_EQ(w.ErrStat(err), 0);
    EXPECT_TRUE(w.findChild<QPushButton *>(QStringLiteral("cmd(3)"))->isEnabled()); // now an existing role
    gui::ModalAnswer pick([](QWidget *m) {
      auto *list = m->findChild<QListWidget *>(QStringLiteral("lst"));
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String("ann"))
          list->item(i)->setCheckState(Qt::Checked);
      m->findChild<QPushButton *>(QStringLiteral("cmd(1)"))->click();
    });
    w.AddMembers();
    ASSERT_TRUE(pick.answered());
    EXPECT_EQ(w.Members(), QStringList{QStringLiteral("ann")});
    gui::ModalAnswer nothingLeft; // ann is the only candidate: no picker, text 77
    w.AddMembers();
    EXPECT_EQ(nothingLeft.text(), mainMod::GetText(77));
  }
  EXPECT_EQ(as(QStringLiteral("ann"), QStringLiteral("Pw1"), QStringLiteral("secroles"), QStringLiteral("SELECT IS_MEMBER('clerks')")),
            QStringLiteral("1"));
  {
    fRoles pub;
    pub.LoadRole(QStringLiteral("secroles"), QStringLiteral("public"));
    EXPECT_FALSE(pub.findChild<QPushButton *>(QStringLiteral("cmd(4)"))->isEnabled());
    EXPECT_TRUE(pub.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->isEnabled());
    fRoles owner;
    owner.LoadRole(QStringLiteral("secroles"), QStringLiteral("db_owner"));
    EXPECT_FALSE(owner.findChild<QPushButton *>(QStringLiteral("cmd(2)"))->isEnabled());
  }
  {
    fRoles app;
    app.LoadRole(QStringLiteral("secroles"), QString());
    app.findChild<QLineEdit *>(QStringLiteral("tDati(0)"))->setText(QStringLiteral("reports"));
    app.findChild<QRadioButton *>(QStringLiteral("opt(1)"))->click();
    app.findChild<QLineEdit *>(QStringLiteral("tDati(1)"))->setText(QStringLiteral("it's secret"));
    app.Save();
    EXPECT_FALSE(app.findChild<QPushButton *>(QStringLiteral("cmd(3)"))->isEnabled()); // no members for an application role
  }
  run(QStringLiteral("GRANT SELECT ON dbo.Secret TO reports"), QStringLiteral("secroles"));
  const QString activated = QStringLiteral("EXEC sp_setapprole 'reports', 'it''s secret' SELECT v FROM dbo.Secret");
  EXPECT_EQ(as(QStringLiteral("ann"), QStringLiteral("Pw1"), QStringLiteral("secroles"), activated), QStringLiteral("42"));
  EXPECT_TRUE(as(QStringLiteral("ann"), QStringLiteral("Pw1"), QStringLiteral("secroles"),
                 QStringLiteral("EXEC sp_setapprole 'reports', 'wrong' SELECT v FROM dbo.Secret"))
                  .startsWith(QStringLiteral("error")));
}

// The role window as a user fills it by keys: a name typed, Down on the kind
// to Application Role (which opens the password box), a password typed, Save
// clicked; Esc closes the idle window.
TEST_F(Security, RoleWindowDrivenByKeys) {
  run(QStringLiteral("CREATE DATABASE secrolekeys"));
  run(QStringLiteral("EXEC sp_addlogin 'rolekim', 'Pw1', 'secrolekeys'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'rolekim'"), QStringLiteral("secrolekeys"));
  {
    fRoles w;
    w.LoadRole(QStringLiteral("secrolekeys"), QString());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClicks(w.findChild<QLineEdit *>(QStringLiteral("tDati(0)")), QStringLiteral("keyed app"));
    auto *standard = w.findChild<QRadioButton *>(QStringLiteral("opt(0)"));
    auto *application = w.findChild<QRadioButton *>(QStringLiteral("opt(1)"));
    auto *password = w.findChild<QLineEdit *>(QStringLiteral("tDati(1)"));
    EXPECT_FALSE(password->isEnabled()); // a standard role has none
    standard->setFocus();
    QTest::keyClick(standard, Qt::Key_Down);
    ASSERT_TRUE(application->isChecked());
    ASSERT_TRUE(password->isEnabled()) << "the kind chosen by keys did not run its handler";
    QTest::keyClicks(password, QStringLiteral("Pw9"));
    gui::ModalAnswer noError;
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
    EXPECT_FALSE(noError.answered()) << noError.text().toStdString();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
  }
  EXPECT_EQ(as(QStringLiteral("rolekim"), QStringLiteral("Pw1"), QStringLiteral("secrolekeys"),
               QStringLiteral("EXEC sp_setapprole 'keyed app', 'Pw9' SELECT 'on'")),
            QStringLiteral("on"));
}

// The member picker of a role as a user works it: Add clicked, one entry
// ticked by Space and another by a click on its check box; Esc, the close
// box and Close add nothing, Enter adds what is ticked.
TEST_F(Security, MemberPickerByKeysAndClicks) {
  const QString db = QStringLiteral("secpick");
  run(QStringLiteral("CREATE DATABASE secpick"));
  run(QStringLiteral("EXEC sp_addlogin 'pia', 'Pw1', 'secpick' EXEC sp_addlogin 'pol', 'Pw1', 'secpick' "
                     "EXEC sp_addlogin 'pum', 'Pw1', 'secpick'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'pia' EXEC sp_grantdbaccess 'pol' EXEC sp_grantdbaccess 'pum' "
                     "EXEC sp_addrole 'pickers'"),
      db);
  fRoles w;
  w.LoadRole(db, QStringLiteral("pickers"));
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto *add = w.findChild<QPushButton *>(QStringLiteral("cmd(3)"));
  ASSERT_TRUE(add->isEnabled());
  struct Leave {
    const char *how;
    std::function<void(QDialog *, QListWidget *)> act;
    bool adds;
  };
  const QList<Leave> leaves{
      {"Esc", [](QDialog *, QListWidget *l) { QTest::keyClick(l, Qt::Key_Escape); }, false},
      {"close box", [](QDialog *d, QListWidget *) { gui::PressCloseBox(d); }, false},
      {"Close", [](QDialog *d, QListWidget *) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cmd(0)")), Qt::LeftButton); }, false},
      {"Enter", [](QDialog *, QListWidget *l) { QTest::keyClick(l, Qt::Key_Return); }, true},
  };
  for (const Leave &leave : leaves) {
    bool ticked = false, closed = false;
    gui::ModalAnswer picker([&](QWidget *m) {
      auto *d = qobject_cast<QDialog *>(m);
      auto *list = m->findChild<QListWidget *>(QStringLiteral("lst"));
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Home);
      while (list->currentItem() && list->currentItem()->text() != QLatin1String("pia") && list->currentRow() + 1 < list->count())
        QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Space);
      QListWidgetItem *pol = list->findItems(QStringLiteral("pol"), Qt::MatchExactly).value(0);
      if (pol)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(list, pol));
      QStringList checked;
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
          checked << list->item(i)->text();
      ticked = checked == QStringList{QStringLiteral("pia"), QStringLiteral("pol")} ||
               checked == QStringList{QStringLiteral("pol"), QStringLiteral("pia")};
      EXPECT_TRUE(ticked) << leave.how << ": " << checked.join(u',').toStdString();
      leave.act(d, list);
      closed = !d->isVisible();
      if (!closed)
        d->reject();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(picker.answered()) << leave.how;
    EXPECT_TRUE(closed) << leave.how;
    QStringList members = w.Members();
    members.sort();
    EXPECT_EQ(members, leave.adds ? QStringList({QStringLiteral("pia"), QStringLiteral("pol")}) : QStringList()) << leave.how;
  }
  EXPECT_GE(rowOf(w.findChild<QTableWidget *>(QStringLiteral("Flex")), QStringLiteral("pol"), 1), 0);
  for (const char *login : {"pia", "pol", "pum"})
    EXPECT_EQ(as(QString::fromLatin1(login), QStringLiteral("Pw1"), db, QStringLiteral("SELECT IS_MEMBER('pickers')")),
              QLatin1String(login) == QLatin1String("pum") ? QStringLiteral("0") : QStringLiteral("1"))
        << login;
}

// An application role's password is kept exactly as typed, blanks and all.
// An existing application role shows no password box: its password is set
// when the role is made, as the window has always done.
// Blanks around an application role's password go, as around a login's.
TEST_F(Security, ApplicationRolePasswordTrimmedAsLoginPasswordsAre) {
  const QString db = QStringLiteral("secapppw");
  run(QStringLiteral("CREATE DATABASE secapppw"));
  run(QStringLiteral("EXEC sp_addlogin 'apper', 'Pw1', 'secapppw'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'apper'"), db);
  const QString typed = QStringLiteral("  two words ");
  {
    fRoles w;
    w.LoadRole(db, QString());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClicks(w.findChild<QLineEdit *>(QStringLiteral("tDati(0)")), QStringLiteral("spaced"));
    auto *application = w.findChild<QRadioButton *>(QStringLiteral("opt(1)"));
    QTest::mouseClick(application, Qt::LeftButton, {}, QPoint(4, application->height() / 2)); // on its button
    auto *password = w.findChild<QLineEdit *>(QStringLiteral("tDati(1)"));
    ASSERT_TRUE(password->isEnabled());
    QTest::keyClicks(password, typed);
    gui::ModalAnswer noError;
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
    EXPECT_FALSE(noError.answered()) << noError.text().toStdString();
    EXPECT_FALSE(password->isEnabled());
  }
  const auto activate = [&](const QString &pw) {
    return as(QStringLiteral("apper"), QStringLiteral("Pw1"), db,
              QStringLiteral("EXEC sp_setapprole 'spaced', '%1' SELECT 'on'").arg(pw));
  };
  EXPECT_EQ(activate(typed.trimmed()), QStringLiteral("on"));
  EXPECT_TRUE(activate(typed).startsWith(QStringLiteral("error")));
}

// A permission cell as a user clicks it: one click ticks, the next unticks
// (a mis-click never leaves a DENY behind); Space steps the cell through
// none, grant and deny; a double click counts as one click. Only what
// differs from what was read is sent.
TEST_F(Security, PermissionCellsFollowClicksAndKeys) {
  run(QStringLiteral("CREATE DATABASE secclick"));
  run(QStringLiteral("EXEC sp_addlogin 'clicker', 'Pw1', 'secclick'"));
  run(QStringLiteral("CREATE TABLE dbo.K (a int) INSERT dbo.K VALUES (7) EXEC sp_grantdbaccess 'clicker'"),
      QStringLiteral("secclick"));
  auto db = gSQLServer->Databases().Item(QStringLiteral("secclick"));
  fPrivil w;
  w.SetObj(db, db->Tables().Item(QStringLiteral("K")), QStringLiteral("dbo.K"), 300);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTableWidget *g = w.Grid();
  const int r = rowOf(g, QStringLiteral("clicker"), 1);
  ASSERT_GE(r, 0);
  const auto select = [&] { return w.Rows()[w.RowIndexOfGridRow(r)].ItemVal(0); };
  const QPoint cell = g->visualRect(g->model()->index(r, 3)).center();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(select(), PermGranted);
  EXPECT_EQ(FlexEdit::CellPicture(g, r, 3), int(FlexEdit::PicCheckTicked));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(select(), PermNone) << "the second click made a DENY";
  for (const qint32 expected : {PermGranted, PermDenied, PermNone}) {
    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_EQ(select(), expected);
  }
  QTest::mousePress(g->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(select(), PermGranted) << "a double click stepped twice";
  // The EXEC cell of a table is grey: a click leaves it.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(r, 7)).center());
  EXPECT_EQ(w.Rows()[w.RowIndexOfGridRow(r)].ItemVal(4), 0);
  {
    // Esc with a change pending asks, as Close does; Cancel keeps the window.
    gui::ModalAnswer ask(gui::pressing(QMessageBox::Cancel));
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_TRUE(ask.answered());
    EXPECT_TRUE(w.isVisible());
  }
  gui::ModalAnswer none;
  QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("cmd(2)")), Qt::LeftButton);
  EXPECT_FALSE(none.answered()) << none.text().toStdString();
  EXPECT_EQ(as(QStringLiteral("clicker"), QStringLiteral("Pw1"), QStringLiteral("secclick"), QStringLiteral("SELECT a FROM dbo.K")),
            QStringLiteral("7"));

  // The column window's cells and the login window's role grid the same way.
  fPrivCol cols;
  cols.Stuff(db, QStringLiteral("dbo.K"), false, QStringLiteral("clicker"));
  cols.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cols));
  QTableWidget *cg = cols.findChild<QTableWidget *>(QStringLiteral("Flex"));
  ASSERT_NE(cg, nullptr);
  const QPoint update = cg->visualRect(cg->model()->index(0, 3)).center();
  QTest::mouseClick(cg->viewport(), Qt::LeftButton, {}, update);
  EXPECT_EQ(cols.Columns()[0].curUpdate, 1);
  QTest::mouseClick(cg->viewport(), Qt::LeftButton, {}, update);
  EXPECT_EQ(cols.Columns()[0].curUpdate, 0);

  frmLogin login;
  login.SetLogName(QStringLiteral("clicker"));
  login.Load_Data();
  login.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
  QTableWidget *roles = login.Grid(0);
  const int creator = rowOf(roles, QStringLiteral("dbcreator"));
  ASSERT_GE(creator, 0);
  roles->scrollToItem(roles->item(creator, 0));
  const QPoint tick = roles->visualRect(roles->model()->index(creator, 1)).center();
  QTest::mouseClick(roles->viewport(), Qt::LeftButton, {}, tick);
  EXPECT_TRUE(login.Current().ServerRoleMember.value(creator));
  QTest::mouseClick(roles->viewport(), Qt::LeftButton, {}, tick);
  EXPECT_FALSE(login.Current().ServerRoleMember.value(creator));
}

// The domain of a new Windows login is typed: a listed domain never
// completes what the user types.
TEST_F(Security, TypedDomainIsNotCompleted) {
  frmLogin w;
  w.SetLogName(QString());
  w.Load_Data();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto *domain = w.findChild<QComboBox *>(QStringLiteral("cboDomain"));
  ASSERT_NE(domain, nullptr);
  ASSERT_GT(domain->count(), 0) << "the server lists no domain";
  QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("chkNT")), Qt::LeftButton);
  ASSERT_TRUE(domain->isEnabled());
  const QString listed = domain->itemText(0);
  ASSERT_GE(listed.size(), 2);
  domain->lineEdit()->clear();
  domain->setFocus();
  QTest::keyClicks(domain->lineEdit(), listed.left(2));
  EXPECT_EQ(domain->currentText(), listed.left(2));
}

// The login's defaults changed with the keyboard enable Save as a mouse
// choice does, and Save by Enter writes the new default database.
TEST_F(Security, DefaultsChangedByKeysAreSaved) {
  run(QStringLiteral("CREATE DATABASE seckeys"));
  run(QStringLiteral("EXEC sp_addlogin 'keyer', 'Pw1', 'master'"));
  fEditPWD w;
  w.SetLoginName(QStringLiteral("keyer"));
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto *database = w.findChild<QComboBox *>(QStringLiteral("cboDatabase"));
  auto *save = w.findChild<QPushButton *>(QStringLiteral("cmdSave"));
  ASSERT_FALSE(save->isEnabled());
  database->setFocus();
  while (database->currentText() != QLatin1String("seckeys") && database->currentIndex() + 1 < database->count())
    QTest::keyClick(database, Qt::Key_Down);
  ASSERT_EQ(database->currentText(), QStringLiteral("seckeys"));
  EXPECT_TRUE(save->isEnabled()) << "a change by the keys left Save grey";
  QTest::keyClick(database, Qt::Key_Return);
  EXPECT_TRUE(w.Changed());
  EXPECT_EQ(gSQLServer->ExecuteWithResults("SELECT dbname FROM master.dbo.syslogins WHERE name = 'keyer'"_sql)->GetColumnString(1, 1),
            QStringLiteral("seckeys"));
}

} // namespace
