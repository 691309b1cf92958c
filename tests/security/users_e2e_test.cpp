// Database users and orphaned users, the NT account picker and the explorer's
// security commands against septima-server.

#include "CommandTable.h"
#include "WindowHost.h"
#include "ExplorerFixture.h"
#include "GuiWait.h"
#include "SecurityCommands.h"
#include "SecuritySuite.h"
#include "WindowWatch.h"
#include "fNtG_U.h"
#include "fRoles.h"
#include "fUserP.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "gServer.h"
#include "mainMod.h"
#include "ui_keys.h"
#include "FlexEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QCloseEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

// Drives the program's user, account and role windows against a live server, then checks both what
// the widgets show and what the server itself answers. Orphaned users are made by deleting their
// logins' rows from sysxlogins. A call that opens a modal window does not return until that window
// closes, so each answering object (gui::ModalAnswer or gui::Steps) is set up before the call and
// works from inside it. Results noted there are checked once the call is back. The helpers send
// real keys and clicks to widgets found by object name, and the fixture's static helpers query the
// server and fill the list of users.
struct UsersTag {};

// The modal window showing now when it is named `name`.
QWidget *modalNamed(const char *name) {
  // The object name is compared, not the caption. The null result for a hidden or different window
  // lets the same call serve as a step's waiting condition and as the way to reach the window.
  QWidget *m = QApplication::activeModalWidget();
  return m && m->isVisible() && m->objectName() == QLatin1String(name) ? m : nullptr;
}
QMessageBox *modalBox() {
  // qobject_cast gives null both for no modal window and for one that is not a message box, so a
  // step can wait on this too.
  auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  return m && m->isVisible() ? m : nullptr;
}
// A window in which no child has had the focus returns null here; the keys then go to the window
// itself.
QWidget *focusOf(QWidget *window) { return window->focusWidget() ? window->focusWidget() : window; }
// What the window system sends for a click on a window's close box.
// The button of a toolbar action `key` of a window.
QWidget *toolButton(QWidget *window, const char *key) {
  // The window must have a toolbar named tBar holding the action, as neither lookup is checked.
  // Returning the button rather than the action lets the tests send mouse clicks to what the user
  // sees.
  auto *bar = window->findChild<QToolBar *>(QStringLiteral("tBar"));
  return bar->widgetForAction(bar->findChild<QAction *>(QLatin1String(key)));
}
// The click is left to the event loop, so the caller returns first. Steps need this for buttons
// that open a modal window: a direct click would not return until that window closed, with the
// step still running. With the button as context, the click is dropped if the button is destroyed
// meanwhile.
void clickLater(QWidget *button) {
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}
// Moves the current row by Up and Down until `column` reads `text`.
bool rowByKeys(QTableWidget *g, int column, const QString &text) {
  // Up is pressed until row 0, then the rows are read downwards. From row 0 of 3 with the text in
  // row 2, the second loop reads row 0, presses Down, reads row 1, presses Down, and returns true
  // at row 2. Both loops are bounded by the row count, so a text that is not there ends in false.
  g->setFocus();
  for (int i = 0; i < g->rowCount() && g->currentRow() > 0; ++i)
    QTest::keyClick(g, Qt::Key_Up);
  for (int i = 0; i < g->rowCount(); ++i) {
    // The current row is -1 when no cell is current; item() must not be asked for a text then.
    if (g->currentRow() >= 0 && g->item(g->currentRow(), column)->text() == text)
      return true;
    QTest::keyClick(g, Qt::Key_Down);
  }
  return false;
}
// Chooses an entry of a list box by Home and Down.
bool comboByKeys(QComboBox *c, const QString &text) {
  // Home makes the start independent of the present choice. The text is compared before each Down,
  // so the first entry needs no further key, and the bound on the count ends the search for a
  // missing entry.
  c->setFocus();
  QTest::keyClick(c, Qt::Key_Home);
  for (int i = 0; i < c->count() && c->currentText() != text; ++i)
    QTest::keyClick(c, Qt::Key_Down);
  return c->currentText() == text;
}

class Users : public sectest::SecuritySuite<UsersTag> {
protected:
  static QString scalar(const QString &sql, const QString &db) {
    // Runs over the program's own connection, in the given database, unlike as(), which signs in
    // as another login. The cell comes back as text, so counts are compared with "0" or "1".
    return gSQLServer->Databases().Item(db)->ExecuteWithResults(tds::Sql::fromUserBatch(sql))->GetColumnString(1, 1);
  }
  static void loadUsers(fUserP &w, const QString &db) {
    QList<mainMod::DbUserEntry> users;
    QString description;
    // A result of 0 is success; otherwise the description holds the error text. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_EQ(mainMod::GetDatabaseUsers(db, users, description), 0) << description.toStdString();
    w.UsersData(users, db);
  }
  static QStringList items(QComboBox *c) {
    // The texts are copied because the box changes while a test works with it. They keep the order
    // of the box, so a caller that does not care about order sorts them.
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
      out << c->itemText(i);
    return out;
  }
};

// Four logins are made and three get a user; deleting two logins then leaves two orphans. One is
// mapped to the login without a user, the other is dropped. The apostrophe in o'brien takes a name
// that needs quoting through the same path.
TEST_F(Users, OrphanFoundThenMappedToAnotherLoginOrDropped) {
  const QString db = QStringLiteral("usr");
  run(QStringLiteral("CREATE DATABASE usr"));
  // Doubling the apostrophe keeps the name inside its SQL literal: o'brien is sent as 'o''brien'.
  // The login spare gets no user below, which keeps it free to be chosen in the fix window.
  for (const char *l : {"o'brien", "keeper", "spare", "gone"})
    run(QStringLiteral("EXEC sp_addlogin '%1', 'Pw1', 'usr'").arg(QString::fromLatin1(l).replace(QLatin1String("'"), QLatin1String("''"))));
  run(QStringLiteral("EXEC sp_grantdbaccess 'o''brien' EXEC sp_grantdbaccess 'keeper' EXEC sp_grantdbaccess 'gone'"), db);
  // The logins go behind the procedures' back, as when the database comes
  // from another server; a login made afterwards must not inherit them.
  run(QStringLiteral("DELETE FROM master..sysxlogins WHERE name IN ('o''brien', 'gone')"));
  run(QStringLiteral("EXEC sp_addlogin 'later', 'Pw1', 'master'"));

  // The test does not show this list itself; it calls the list's methods directly and answers the
  // windows they open.
  fUserP w;
  loadUsers(w, db);
  QTableWidget *g = w.Grid();
  // One expected grid row. Column 3 holds the user, 2 the login, 1 the picture and 0 the marker of
  // the current row; actions is the expected state of both the Delete and the Property button.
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
    // The marker and both buttons follow the current row, so the row has to be made current before
    // they are checked.
    g->setCurrentCell(row, 2);
    EXPECT_EQ(FlexEdit::CellPicture(g, row, 0), FlexEdit::PicRowMarker) << r.user;
    EXPECT_EQ(w.Button("Delete")->isEnabled(), r.actions) << r.user;
    EXPECT_EQ(w.Button("Property")->isEnabled(), r.actions) << r.user;
  }

  // Fixing: only orphans other than dbo, only SQL Server logins without a user here.
  g->setCurrentCell(rowOf(g, QStringLiteral("o'brien"), 3), 2);
  QStringList orphansSeen, loginsSeen;
  bool runLeftDisabled = false;
  // Runs inside FixOrphans. Both lists are copied before Run is triggered, because a successful
  // fix takes the chosen user and login out of them.
  gui::ModalAnswer fix([&](QWidget *m) {
    auto *f = qobject_cast<fChgUser *>(m);
    orphansSeen = items(f->Orphans());
    loginsSeen = items(f->Logins());
    // findText gives -1 for a missing name, which would clear the choice instead of making one.
    f->Orphans()->setCurrentIndex(f->Orphans()->findText(QStringLiteral("o'brien")));
    f->Logins()->setCurrentIndex(f->Logins()->findText(QStringLiteral("spare")));
    f->Button("Run")->trigger();
    // After a fix nothing may be left to run again: the button is off, no login is chosen, o'brien
    // is no longer an orphan, and spare has a user here and so is not offered.
    runLeftDisabled = !f->Button("Run")->isEnabled() && f->Logins()->currentIndex() < 0 &&
                      f->Orphans()->findText(QStringLiteral("o'brien")) < 0 && f->Logins()->findText(QStringLiteral("spare")) < 0;
    f->reject();
  });
  w.FixOrphans();
  // Without this the lists below would be empty merely because the window never came.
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
  // The grid alone could show a mapping the server does not have, so spare signs in and must be
  // known in the database as o'brien.
  EXPECT_EQ(as(QStringLiteral("spare"), QStringLiteral("Pw1"), db, QStringLiteral("SELECT USER_NAME()")), QStringLiteral("o'brien"));

  // Dropping: a failure is shown and nothing changes; then the drop goes through.
  run(QStringLiteral("CREATE TABLE gone.kept (a int)"), db);
  w.Grid()->setCurrentCell(rowOf(w.Grid(), QStringLiteral("gone"), 3), 2);
  // Counts the boxes of one drop: the first is the question, a later one is taken as the failure
  // message. The refused drop ends with 2; after the reset to 0, the successful one ends with 1.
  int step = 0;
  QString failure;
  gui::ModalAnswer answers([&](QWidget *m) {
    auto *box = qobject_cast<QMessageBox *>(m);
    if (step++ == 0) {
      // The message text carries the token 1% where the user's name goes.
      EXPECT_EQ(box->text(), mainMod::ReplaceTokens(mainMod::GetText(1106), {QStringLiteral("1%")}, {QStringLiteral("gone")}));
      box->button(QMessageBox::Ok)->click();
    } else {
      failure = box->text();
      box->reject();
    }
  });
  // One answer is not enough: the refused drop shows two boxes, and the second drop asks again.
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

// The orphaned users as a user works them from the database's command: the
// warning closed by Esc, an orphan's row reached by the keys, the fix window
// opening on that user, its login chosen by the keys and kept through
// Refresh, Run clicked, the fix window closed by its close box; another orphan's row kept through Fit
// Grid and Refresh, kept by Esc at the question, then dropped. Enter leaves
// the list open.
TEST_F(Users, OrphansFixedAndDroppedByKeysAndClicks) {
  const QString db = QStringLiteral("usrkeys");
  run(QStringLiteral("CREATE DATABASE usrkeys"));
  run(QStringLiteral("EXEC sp_addlogin 'lost1', 'Pw1', 'usrkeys' EXEC sp_addlogin 'lost2', 'Pw1', 'usrkeys' "
                     "EXEC sp_addlogin 'spare2', 'Pw1', 'usrkeys'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'lost1' EXEC sp_grantdbaccess 'lost2'"), db);
  run(QStringLiteral("DELETE FROM master..sysxlogins WHERE name IN ('lost1', 'lost2')"));
  // Both pointers are filled by the steps once the windows exist. Later conditions ask modalNamed
  // first, so a pointer is followed only while a window of that name is showing.
  fUserP *list = nullptr;
  fChgUser *fix = nullptr;
  // Noted inside the steps and checked after the command returns. They start as false, so a step
  // that is never reached also fails its check.
  bool enterKept = false, rowByKey = false, opensOnRow = false, chosenByKeys = false, choiceKept = false, rowKept = false,
       keptOnEsc = false;
  // A missing user gives an empty text, which keeps the condition that waits for spare2 from
  // asking for row -1.
  const auto loginOf = [&](const QString &user) {
    const int r = rowOf(list->Grid(), user, 3);
    return r < 0 ? QString() : list->Grid()->item(r, 2)->text();
  };
  const auto currentUser = [&] {
    const int r = list->Grid()->currentRow();
    return r < 0 ? QString() : list->Grid()->item(r, 3)->text();
  };
  // Each entry pairs a condition to wait for with an action, and they run in the order given. The
  // whole chain must exist before SearchOrphanedUsers is called, as that call stays inside its
  // windows.
  gui::Steps steps;
  steps.then([] { return modalNamed("fResult"); }, [] { QTest::keyClick(focusOf(modalNamed("fResult")), Qt::Key_Escape); })
      .then([] { return modalNamed("fUserP"); },
            [&] {
              list = qobject_cast<fUserP *>(modalNamed("fUserP"));
              list->Grid()->setFocus();
              QTest::keyClick(list->Grid(), Qt::Key_Return);
              enterKept = list->isVisible();
              rowByKey = rowByKeys(list->Grid(), 3, QStringLiteral("lost2")) && list->Button("Property")->isEnabled();
              // Property opens the fix window modally, so the click is deferred; the next step can
              // then take over.
              clickLater(toolButton(list, "Property"));
            })
      .then([] { return modalNamed("fChgUser"); },
            [&] {
              fix = qobject_cast<fChgUser *>(modalNamed("fChgUser"));
              opensOnRow = fix->Orphans()->currentText() == QLatin1String("lost2");
              // The user is chosen again although the window should already be on it: this checks
              // that the keys alone leave both lists set and Run enabled.
              chosenByKeys = comboByKeys(fix->Orphans(), QStringLiteral("lost2")) && comboByKeys(fix->Logins(), QStringLiteral("spare2")) &&
                             fix->Button("Run")->isEnabled();
              // Refresh opens no window, so it can be clicked directly and its effect read on the
              // next line.
              QTest::mouseClick(toolButton(fix, "Refresh"), Qt::LeftButton);
              choiceKept = fix->Orphans()->currentText() == QLatin1String("lost2") &&
                           fix->Logins()->currentText() == QLatin1String("spare2") && fix->Button("Run")->isEnabled();
              if (!choiceKept) { // chosen again, for the rest of the path
                comboByKeys(fix->Orphans(), QStringLiteral("lost2"));
                comboByKeys(fix->Logins(), QStringLiteral("spare2"));
              }
              clickLater(toolButton(fix, "Run"));
            })
      .then([&] { return modalNamed("fChgUser") && fix->Orphans()->findText(QStringLiteral("lost2")) < 0; }, [&] { gui::PressCloseBox(fix); })
      .then([&] { return modalNamed("fUserP") && loginOf(QStringLiteral("lost2")) == QLatin1String("spare2"); },
            [&] {
              rowByKeys(list->Grid(), 3, QStringLiteral("lost1"));
              QTest::mouseClick(toolButton(list, "FitGrid"), Qt::LeftButton);
              QTest::mouseClick(toolButton(list, "Refresh"), Qt::LeftButton);
              rowKept = currentUser() == QLatin1String("lost1");
              // Delete acts on the current row. If the row has moved, the question would be about
              // another user, so the click is left out and the rescue below ends the test.
              if (rowKept)
                clickLater(toolButton(list, "Delete"));
            })
      .then([] { return modalBox(); }, [] { QTest::keyClick(modalBox(), Qt::Key_Escape); })
      .then([] { return modalNamed("fUserP"); },
            [&] {
              // The same row is still current after Esc, so the second Delete asks about lost1
              // again.
              keptOnEsc = rowOf(list->Grid(), QStringLiteral("lost1"), 3) >= 0;
              clickLater(toolButton(list, "Delete"));
            })
      .then([] { return modalBox(); }, [] { QTest::mouseClick(modalBox()->button(QMessageBox::Ok), Qt::LeftButton); })
      .then([&] { return modalNamed("fUserP") && rowOf(list->Grid(), QStringLiteral("lost1"), 3) < 0; }, [&] { gui::PressCloseBox(list); });
  // Fails the test rather than hanging it when a step never comes.
  gui::Steps rescue;
  // The fifth step is the one that sets rowKept. If it stays false, no question box comes and the
  // sixth step would wait on, so this closes the list and lets the command return. While rowKept
  // is true the condition cannot hold.
  rescue.then([&] { return !rowKept && steps.done() >= 5 && modalNamed("fUserP"); }, [&] { gui::PressCloseBox(list); });
  // Returns only after the list has been closed, by the last step or by the rescue.
  security::SearchOrphanedUsers(db, nullptr);
  EXPECT_TRUE(steps.finished()) << "stopped after step " << steps.done();
  EXPECT_TRUE(enterKept) << "Enter closed the list";
  EXPECT_TRUE(rowByKey) << "the row reached by the keys left the fix button grey";
  EXPECT_TRUE(opensOnRow) << "the fix window opened on another user";
  EXPECT_TRUE(chosenByKeys) << "the lists chosen by the keys left Run grey";
  EXPECT_TRUE(choiceKept) << "Refresh in the fix window lost the chosen user or login";
  EXPECT_TRUE(rowKept) << "Fit Grid or Refresh moved the row";
  EXPECT_TRUE(keptOnEsc) << "Esc at the question dropped the user";
  EXPECT_EQ(as(QStringLiteral("spare2"), QStringLiteral("Pw1"), db, QStringLiteral("SELECT USER_NAME()")), QStringLiteral("lost2"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sysusers WHERE name = 'lost1'"), db), QStringLiteral("0"));
}

// Esc, the close box and the End button close the idle list of users and the
// idle fix window; Enter closes neither, and nothing is mapped.
TEST_F(Users, OrphanWindowsCloseByEscCloseBoxAndEndNotEnter) {
  const QString db = QStringLiteral("usrclose");
  run(QStringLiteral("CREATE DATABASE usrclose"));
  run(QStringLiteral("EXEC sp_addlogin 'lost3', 'Pw1', 'usrclose' EXEC sp_addlogin 'spare3', 'Pw1', 'usrclose'"));
  run(QStringLiteral("EXEC sp_grantdbaccess 'lost3'"), db);
  run(QStringLiteral("DELETE FROM master..sysxlogins WHERE name = 'lost3'"));
  // One way of leaving a window and whether it should close it. The action takes a QDialog, so the
  // same entry serves both the list and the fix window.
  struct Way {
    const char *how;
    std::function<void(QDialog *)> act;
    bool closes;
  };
  const QList<Way> ways{
      {"Esc", [](QDialog *d) { QTest::keyClick(focusOf(d), Qt::Key_Escape); }, true},
      {"Enter", [](QDialog *d) { QTest::keyClick(focusOf(d), Qt::Key_Return); }, false},
      {"close box", [](QDialog *d) { gui::PressCloseBox(d); }, true},
      {"End", [](QDialog *d) { QTest::mouseClick(toolButton(d, "End"), Qt::LeftButton); }, true},
  };
  for (const Way &way : ways) {
    {
      // Each way gets a new list, and the inner block destroys it before the fix window is shown,
      // so that an Enter that rightly left it open cannot affect what follows.
      fUserP w;
      loadUsers(w, db);
      // Showing the list brings up a warning, which is modal and would keep keys and clicks from
      // the list. The answer must exist before show(), and the test waits for it before going on.
      gui::ModalAnswer warning;
      w.show();
      ASSERT_TRUE(gui::waitFor([&] { return warning.answered(); })) << way.how;
      w.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
      // An orphan's row is made current so that Enter has something it could act on.
      ASSERT_TRUE(rowByKeys(w.Grid(), 3, QStringLiteral("lost3")));
      way.act(&w);
      EXPECT_EQ(!w.isVisible(), way.closes) << "list: " << way.how;
    }
    fChgUser f;
    QList<mainMod::DbUserEntry> orphans;
    QString description;
    ASSERT_EQ(mainMod::GetOrphanUsers(db, orphans, description), 0) << description.toStdString();
    // The fix window is given its orphans and database first; FillLists then builds the two boxes
    // from them. It is shown without a modal loop, so the action below returns straight to the
    // test.
    f.UsersData(orphans, db);
    f.FillLists();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // With a login chosen, an Enter that ran the fix would leave a mapping behind, which the
    // sign-in after the loop would reveal.
    ASSERT_TRUE(comboByKeys(f.Logins(), QStringLiteral("spare3")));
    way.act(&f);
    EXPECT_EQ(!f.isVisible(), way.closes) << "fix: " << way.how;
  }
  // spare3 has no user in this database unless something mapped it, so its sign-in has to come
  // back as an error text.
  EXPECT_TRUE(as(QStringLiteral("spare3"), QStringLiteral("Pw1"), db, QStringLiteral("SELECT USER_NAME()")).startsWith(QStringLiteral("error")));
}

// The account list as a user works it from a new Windows login: the filter
// chosen by the keys refills the list, a group found by typing its name
// (after a click on another row's picture) and taken by Enter becomes the
// login's name, which Save makes; Esc, the close box and Cancel keep the
// name typed before.
TEST_F(Users, NtPickerByKeysAndClicks) {
  // Groups of this machine that no user shares a name with, from the last
  // (the first is another test's): a group whose name begins no other's is
  // picked, another is granted.
  QStringList groups;
  // setgrent starts the group list from its beginning and endgrent closes it. getpwnam gives null
  // when no user has the group's name. The name is copied at once, as the entry may be overwritten
  // by the next getgrent.
  setgrent();
  while (const struct group *gr = getgrent())
    if (!getpwnam(gr->gr_name))
      groups << QString::fromLocal8Bit(gr->gr_name);
  endgrent();
  QString picked, granted;
  // Stopping above index 0 leaves that group to the other test. With adm, disk, ssh, sshd the walk
  // starts at sshd, which begins no other name and is picked; ssh begins sshd, but picked is
  // already set, so it becomes the granted one.
  for (qsizetype i = groups.size() - 1; i > 0 && (picked.isEmpty() || granted.isEmpty()); --i) {
    bool prefix = false;
    // Typing a name in the list searches by its beginning, so a group such as ssh could be found
    // at the row of sshd. Letter case is ignored here for the same reason.
    for (const QString &other : groups)
      prefix = prefix || (other != groups[i] && other.startsWith(groups[i], Qt::CaseInsensitive));
    if (picked.isEmpty() && !prefix)
      picked = groups[i];
    else if (granted.isEmpty())
      granted = groups[i];
  }
  // Both names are found only if the machine has at least three such groups, as the first one is
  // left out.
  ASSERT_FALSE(picked.isEmpty());
  ASSERT_FALSE(granted.isEmpty());

  frmLogin w;
  // An empty name makes the window one for a new login; it is set before Load_Data, which fills
  // the window.
  w.SetLogName(QString());
  w.Load_Data();
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("chkNT")), Qt::LeftButton);
  auto *domain = w.findChild<QComboBox *>(QStringLiteral("cboDomain"));
  domain->setFocus();
  QTest::keyClick(domain, Qt::Key_Down);
  const QString dom = domain->currentText();
  ASSERT_FALSE(dom.isEmpty());
  // This login is made before the picker opens, so that a list of accounts without a login must
  // leave the group out.
  run(QStringLiteral("EXEC sp_grantlogin '%1'").arg(dom + QLatin1Char('\\') + granted));
  auto *browse = w.findChild<QPushButton *>(QStringLiteral("cmdBrowse"));
  ASSERT_TRUE(browse->isEnabled());
  auto *name = w.findChild<QLineEdit *>(QStringLiteral("txtName"));
  const QString typed = dom + QStringLiteral("\\typed");
  QTest::keyClicks(name, QStringLiteral("typed")); // after the domain's prefix the domain put there
  ASSERT_EQ(name->text(), typed);

  // The last field is what the name box should hold after the picker has been left this way.
  struct Leave {
    const char *how;
    std::function<void(fNtG_U *)> act;
    QString name;
  };
  // Enter comes last because it is the one way that changes the name. The earlier three must leave
  // the typed one in place, and the Save after the loop then creates the login for the picked
  // group.
  const QList<Leave> leaves{
      {"Esc", [](fNtG_U *l) { QTest::keyClick(l->Grid(), Qt::Key_Escape); }, typed},
      {"close box", [](fNtG_U *l) { gui::PressCloseBox(l); }, typed},
      {"Cancel", [](fNtG_U *l) { QTest::mouseClick(l->findChild<QPushButton *>(QStringLiteral("cmd(0)")), Qt::LeftButton); }, typed},
      {"Enter", [](fNtG_U *l) { QTest::keyClick(l->Grid(), Qt::Key_Return); }, dom + QLatin1Char('\\') + picked},
  };
  for (const Leave &leave : leaves) {
    QStringList notGranted;
    QString found;
    bool closed = false;
    gui::ModalAnswer answer([&](QWidget *m) {
      auto *l = qobject_cast<fNtG_U *>(m);
      // Focus goes to the filter first and the grid is read only after the key, since changing the
      // filter refills it.
      l->Filter()->setFocus();
      QTest::keyClick(l->Filter(), Qt::Key_Down); // the accounts without a login
      QTableWidget *g = l->Grid();
      for (int r = 0; r < g->rowCount(); ++r)
        notGranted << g->item(r, 2)->text();
      if (const int last = g->rowCount() - 1; last >= 0) {
        // a click on the picture of the last row, then the name typed
        g->scrollToItem(g->item(last, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(last, 1)).center());
      }
      QTest::keyClicks(g, picked);
      // Read before the window is left, to separate what the typing found from what the way of
      // leaving did with it.
      found = l->SelectedItem();
      leave.act(l);
      closed = !l->isVisible();
      // A way that failed to close the picker is noted first; the picker is then closed anyway, or
      // the click on the browse button would not return.
      if (!closed)
        l->reject();
    });
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_TRUE(answer.answered()) << leave.how;
    EXPECT_TRUE(closed) << leave.how;
    EXPECT_TRUE(notGranted.contains(picked)) << leave.how;
    EXPECT_FALSE(notGranted.contains(granted)) << leave.how << ": the filter chosen by the keys did not refill the list";
    EXPECT_EQ(found, picked) << leave.how;
    EXPECT_EQ(name->text(), leave.name) << leave.how;
  }
  // Has no handler: it is there to catch an error box from Save, whose text is then shown with the
  // failure.
  gui::ModalAnswer noError;
  QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("cmdSave")), Qt::LeftButton);
  EXPECT_FALSE(noError.answered()) << noError.text().toStdString();
  // A 1 here says the server took the account for a Windows group and not for a single user.
  EXPECT_EQ(scalar(QStringLiteral("SELECT isntgroup FROM syslogins WHERE name = '%1'").arg(dom + QLatin1Char('\\') + picked),
                   QStringLiteral("master")),
            QStringLiteral("1"));
}

TEST_F(Users, NtPickerPutsAHostGroupIntoANewLogin) {
  // A group of this machine that no user shares its name with.
  QString group;
  // Takes the first group that no user shares its name with and skips the rest.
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
  // The domain is chosen after the Windows option is on, and only with both set is the browse
  // button expected to be enabled.
  nt->click();
  domain->setCurrentIndex(0);
  const QString dom = domain->currentText();
  ASSERT_TRUE(browse->isEnabled());

  // Picks the group by its row; the login's name becomes DOMAIN\group.
  auto pick = [&](int filter, QStringList *listed) {
    // The returned handler runs after pick has ended, so it copies the filter and the pointer to
    // the caller's list; that list must outlive the answer. Filter 1 is used for accounts without
    // a login, 2 for those with one.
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
      // Pressed even when the group is not listed, so the picker closes in either case and the
      // caller judges by the texts collected.
      list->findChild<QPushButton *>(QStringLiteral("cmd(1)"))->click();
    };
  };
  QStringList listed;
  {
    // The block ends the answer's life with this one picker; the later ones get a handler with
    // their own filter and list.
    gui::ModalAnswer answer(pick(1, &listed));
    w.BrowseNtAccounts();
    ASSERT_TRUE(answer.answered());
  }
  ASSERT_TRUE(listed.contains(group));
  EXPECT_EQ(name->text(), dom + QLatin1Char('\\') + group);
  w.SaveLogin();
  // After saving, the window is no longer one for a new login: it carries the name it has just
  // created.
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
      // The loop stops at the first row with a user's picture, which becomes the current row and
      // so the one taken by the button.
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
  // Also fails when no user was listed, as an empty text does not start with the domain. A group's
  // row holds the bare name and gets the domain put before it; a member's row already has both.
  ASSERT_TRUE(member.startsWith(dom + QLatin1Char('\\'), Qt::CaseInsensitive)) << member.toStdString();
  EXPECT_EQ(again.findChild<QLineEdit *>(QStringLiteral("txtName"))->text(), member);
}

TEST_F(Users, EachCommandOpensItsWindow) {
  run(QStringLiteral("CREATE DATABASE cmds"));
  run(QStringLiteral("EXEC sp_addlogin 'cal', 'Pw1', 'cmds'"));
  // CREATE VIEW and CREATE PROCEDURE must each be the first statement of a batch, so EXEC gives
  // each a batch of its own inside this one.
  run(QStringLiteral("EXEC sp_grantdbaccess 'cal' EXEC sp_addrole 'crew' CREATE TABLE dbo.T (a int) "
                     "EXEC('CREATE VIEW dbo.V AS SELECT a FROM dbo.T') EXEC('CREATE PROCEDURE dbo.P AS SELECT 1')"),
      QStringLiteral("cmds"));
  // The table is shared by the whole process. Clearing it first leaves only the security commands
  // to answer, and clearing it at the end leaves none to later tests.
  host::CommandTable::get().clear();
  security::RegisterCommands();
  frmMain main;
  // Kind and command together select the entry to run; window is the object name that has to
  // appear among the modal windows the command opens.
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
    // A command may show another window besides the expected one, so every name is noted, the
    // caption is taken only from the expected window, and each window is rejected to let the
    // command return.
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
    // The command returns with the window still open, so it is looked for among the visible
    // top-level windows instead of being answered as a modal one.
    for (QWidget *t : QApplication::topLevelWidgets())
      if (t->objectName() == QLatin1String("fRoles") && t->isVisible())
        open = qobject_cast<QDialog *>(t);
    ASSERT_NE(open, nullptr) << c.command;
    open->reject();
    // Gives events posted by the closing a chance to run before the next command opens its window.
    gui::spin(10);
  }
  // A table gone since the grid was read opens nothing.
  gui::ModalAnswer none;
  // The result is not checked, only that no modal window came up, which covers a message box as
  // well.
  host::CommandTable::get().run({*host::current(), &main, 300, 11, QStringLiteral("cmds"), {QStringLiteral("dbo.Gone")}});
  EXPECT_FALSE(none.answered());
  host::CommandTable::get().clear();
}

struct RolesTag {};
class RolesFolder : public e2e::ExplorerSuite<RolesTag> {};

// Follows one role through the explorer's list: absent at first, still absent after it has been
// saved, and present once the role window has closed. find gives a negative number for a name that
// is not listed.
TEST_F(RolesFolder, ClosingTheRoleWindowShowsTheRolesAfresh) {
  sa("CREATE DATABASE rolesdb"_sql);
  frmMain &main = open();
  // The tree node's key is the database name followed by Roles.
  click(QStringLiteral("rolesdbRoles"));
  ASSERT_LT(find(QStringLiteral("auditors")), 0);
  host::CommandTable::get().clear();
  security::RegisterCommands();
  ASSERT_TRUE(host::CommandTable::get().run({*host::current(), &main, 900, 1, QStringLiteral("rolesdb"), {}}));
  // The role window is modeless and a child of the main window, so it can be fetched by type as
  // soon as the command returns.
  fRoles *w = main.findChild<fRoles *>();
  ASSERT_NE(w, nullptr);
  w->findChild<QLineEdit *>(QStringLiteral("tDati(0)"))->setText(QStringLiteral("auditors"));
  w->Save();
  EXPECT_LT(find(QStringLiteral("auditors")), 0); // not before the window closes
  // Closing is what makes the explorer read the roles again; the same find before and after shows
  // that it was this step.
  w->reject();
  EXPECT_GE(find(QStringLiteral("auditors")), 0);
  host::CommandTable::get().clear();
}

} // namespace
