// The operator and alert window, the message picker, the Agent error log and
// the scripts of Agent objects against septima-server, driven by keys and
// clicks: objects made and edited in place, an alert fired by a logged error
// that runs its job and notifies its operator, bad input refused with nothing
// saved, and scripts that make the same objects on a fresh server.

#include "AgentCommands.h"
#include "AgentScriptWindow.h"
#include "CommandTable.h"
#include "WindowHost.h"
#include "fLista.h"
#include "fResult.h"
#include "DmoScriptText.h"
#include "FlexEdit.h"
#include "ServerFixture.h"
#include "WindowWatch.h"
#include "fAgentLg.h"
#include "fMessage.h"
#include "fOpe_Ale.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "ui_keys.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using agent::fOpe_Ale;
using mainMod::gSQLServer;

namespace {

// The options are handed to the suite's shared server alone. The fresh server of the script test
// is started without them.
e2e::Server::Options clockOptions() {
  e2e::Server::Options o;
  // The Agent's clock stands still until a test moves it: what falls due is
  // done by the time sp_agent_test_clock returns.
  o.args = {"--set", "agent_test_clock=20001231235900"};
  return o;
}

class AlertWindows : public testing::Test {
protected:
  // The server is a local static, built on first use and shared by the whole suite. What one test
  // makes is still there for the next, so the tests use their own object names and compare counts
  // with one taken beforehand rather than with a fixed number.
  static e2e::Server &server() {
    static e2e::Server s(clockOptions());
    return s;
  }
  // The result of start() is not looked at here. A server that did not come up is reported by
  // SetUp, which asserts running() and prints the server's error for the test at hand.
  static void SetUpTestSuite() { server().start(); }
  static void TearDownTestSuite() { server().stop(); }
  void SetUp() override {
    ASSERT_TRUE(server().running()) << server().error();
    // Each test gets its own connection in this global, and run, scalar and demoDatabase below all
    // go through it, so they can be called only between SetUp and TearDown.
    gSQLServer = server().connect();
  }
  void TearDown() override { gSQLServer.reset(); }

  // An error of the batch leaves here as an SQLDMO::Error and fails the calling test. Text that is
  // meant to raise an error goes through raise, which swallows it.
  static void run(const QString &sql, const QString &db = QStringLiteral("master")) {
    gSQLServer->Databases().Item(db)->ExecuteImmediate(tds::Sql::fromUserBatch(sql)); // the test's own set-up text
  }
  // A logged error raised in a database: the error comes back to the caller too.
  static void raise(const QString &sql, const QString &db) {
    // Just SQLDMO::Error is caught, which is how the RAISERROR itself comes back. Any other
    // exception still ends the test.
    try {
      run(sql, db);
    } catch (const SQLDMO::Error &) {
    }
  }
  static QString scalar(const QString &sql) {
    // Rows and columns count from 1. No result or no row gives an empty QString, so a missing row
    // fails a comparison with a filled value instead of crashing.
    auto r = gSQLServer->ExecuteWithResults(tds::Sql::fromUserBatch(sql));
    return r && r->Rows() > 0 ? r->GetColumnString(1, 1) : QString();
  }
  // Gives the first database that is not a system object, or an empty string when there is none.
  // The caller has to assert that it got a name before it uses it.
  static QString demoDatabase() {
    for (const auto &d : gSQLServer->Databases())
      if (!d->SystemObject())
        return d->Name();
    return QString();
  }

  // A click on a cell, as the user makes it.
  static void clickCell(QTableWidget *g, int row, int column) {
    // The cell is scrolled into view first because visualItemRect answers in viewport coordinates,
    // and the centre of a cell out of sight would lie outside the viewport. For the same reason
    // the click goes to the viewport and not to the table. The cell must have an item.
    g->scrollToItem(g->item(row, column));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(row, column)).center());
  }
  // F2 on the row's value, the old text cleared, the new one typed, Enter.
  static void typeRow(fOpe_Ale &w, int row, const QString &text) {
    // Column 2 of the first grid holds the value. The click makes the row current, and F2 then
    // opens the editor on it.
    clickCell(w.Flex(0), row, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    // ASSERT leaves just this helper, not the test that called it: the failure is recorded with
    // the row number, and the test carries on with its next line. The same holds for the other
    // helpers that assert.
    ASSERT_TRUE(w.tFlex()->isVisible()) << row;
    QTest::keyClick(w.tFlex(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.tFlex(), Qt::Key_Backspace);
    QTest::keyClicks(w.tFlex(), text);
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
  }
  // A number row: the digits typed on the grid replace the number, Enter.
  static void typeNumber(fOpe_Ale &w, int row, const QString &digits) {
    clickCell(w.Flex(0), row, 2);
    // The first digit goes to the grid, which opens the editor with it, and the rest goes to the
    // editor. For "80" the grid gets 8 and the editor 0. For "5" the rest is empty and nothing
    // more is typed before Enter.
    QTest::keyClicks(w.Flex(0), digits.left(1));
    ASSERT_TRUE(w.tFlex()->isVisible()) << row;
    QTest::keyClicks(w.tFlex(), digits.mid(1));
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
  }
  // A time row: F2, the digits typed over the "##:##:##" mask, Enter.
  static void typeTime(fOpe_Ale &w, int row, const QString &digits) {
    clickCell(w.Flex(0), row, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    ASSERT_TRUE(w.tFlex()->isVisible()) << row;
    // Digits alone are typed, since the mask supplies the colons: "070000" becomes 07:00:00. The
    // old text is not cleared first as in typeRow; the digits overwrite it from the left.
    QTest::keyClicks(w.tFlex(), digits);
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
  }
  // A list row: F2 opens the list, the entry is chosen by its first letters, Enter.
  static void chooseRow(fOpe_Ale &w, int row, const QString &entry) {
    clickCell(w.Flex(0), row, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    ASSERT_TRUE(w.cbo()->isVisible()) << row;
    // findText compares the whole text and its letter case, so the entry must be given exactly as
    // the list shows it. The index found is also the number of Down presses after Home: an entry
    // at index 3 takes three.
    const int i = w.cbo()->findText(entry);
    ASSERT_GE(i, 0) << entry.toStdString();
    QTest::keyClick(w.cbo(), Qt::Key_Home);
    for (int k = 0; k < i; ++k)
      QTest::keyClick(w.cbo(), Qt::Key_Down);
    QTest::keyClick(w.cbo(), Qt::Key_Return);
  }
  static void toggleRow(fOpe_Ale &w, int row) {
    // The result is not checked here, because a locked row is expected to ignore the key. Callers
    // look at the row's value or at its ReadOnly flag themselves.
    clickCell(w.Flex(0), row, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_Space);
  }
  static void press(QToolBar *bar, QAction *a) {
    // The click goes to the button that the toolbar made for the action, not to QAction::trigger,
    // so the test takes the same way as the user's mouse. The cast gives null when the action has
    // no tool button in this bar.
    auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
    ASSERT_TRUE(b);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // A save can be refused, and this helper does not tell. The tests ask SavedOperation()
  // afterwards.
  static void save(fOpe_Ale &w) { press(w.findChild<QToolBar *>(QStringLiteral("tBar")), w.Button(QStringLiteral("Save"))); }
  // Column 1 holds the name in the grids of the second tab. The answer is -1 when no line has
  // exactly this name, and callers assert on that before they pass the line to clickCell, which
  // needs an existing item.
  static int lineOf(QTableWidget *g, const QString &name) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 1) && g->item(r, 1)->text() == name)
        return r;
    return -1;
  }
  static void secondTab(fOpe_Ale &w) {
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tStrip"));
    // Ctrl+Tab moves on from the current tab, so the window must stand on its first one when this
    // is called. The tests press the same keys again to come back.
    QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(tabs->currentIndex(), 1);
  }
};

TEST_F(AlertWindows, OperatorWithPagerDaysAndOnDutyTimesIsMadeAndEditedInPlace) {
  // The apostrophe is typed into the window as it is, while the SQL texts below have to double it.
  // A save that did not quote the name properly would fail on it.
  const QString name = QStringLiteral("Night o'desk");
  {
    fOpe_Ale w;
    // The order is the same for each window here: Stuff hands over the name, Action picks the mode
    // and loads, ErrLoading tells whether that worked, and only then is the window shown. Without
    // a name the window is for a new object.
    w.Stuff(QString());
    w.Action(fOpe_Ale::OperatorMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    EXPECT_EQ(w.windowTitle(), mainMod::GetText(2110));
    // Save is off while nothing has been changed.
    EXPECT_FALSE(w.Button(QStringLiteral("Save"))->isEnabled());
    typeRow(w, fOpe_Ale::oName, name);
    typeRow(w, fOpe_Ale::oEmail, QStringLiteral("night@example.com"));
    // No pager address: the pager days and hours are locked.
    EXPECT_TRUE(w.Row(fOpe_Ale::oMonday).ReadOnly);
    // Space on a locked row must do nothing, so the value is still false afterwards. Once the
    // pager address is in, the same key ticks the day.
    toggleRow(w, fOpe_Ale::oMonday);
    EXPECT_FALSE(w.Row(fOpe_Ale::oMonday).row.Value.toBool());
    typeRow(w, fOpe_Ale::oPager, QStringLiteral("night-pager@example.com"));
    EXPECT_FALSE(w.Row(fOpe_Ale::oMonday).ReadOnly);
    EXPECT_TRUE(w.Row(fOpe_Ale::oWorkdayBegin).ReadOnly); // no working day ticked yet
    toggleRow(w, fOpe_Ale::oMonday);
    toggleRow(w, fOpe_Ale::oFriday);
    EXPECT_FALSE(w.Row(fOpe_Ale::oWorkdayBegin).ReadOnly);
    // The Saturday hours hang on Saturday itself: Monday and Friday have opened the workday hours,
    // but this row stays locked until Saturday is ticked. Sunday follows the same rule.
    EXPECT_TRUE(w.Row(fOpe_Ale::oSaturdayBegin).ReadOnly);
    toggleRow(w, fOpe_Ale::oSaturday);
    EXPECT_FALSE(w.Row(fOpe_Ale::oSaturdayBegin).ReadOnly);
    EXPECT_TRUE(w.Row(fOpe_Ale::oSundayBegin).ReadOnly);
    typeTime(w, fOpe_Ale::oWorkdayBegin, QStringLiteral("070000"));
    EXPECT_EQ(w.Row(fOpe_Ale::oWorkdayBegin).row.Value.toString(), QStringLiteral("07:00:00"));
    typeTime(w, fOpe_Ale::oSaturdayEnd, QStringLiteral("123000"));
    // A time past the day is refused with a beep and the old one kept.
    const int beeps = mainMod::BeepCount();
    typeTime(w, fOpe_Ale::oWorkdayEnd, QStringLiteral("250000"));
    EXPECT_GT(mainMod::BeepCount(), beeps);
    // The row was not touched before, so 18:00:00 is the time a new operator starts with. It is
    // also what reaches the table as 180000 below.
    EXPECT_EQ(w.Row(fOpe_Ale::oWorkdayEnd).row.Value.toString(), QStringLiteral("18:00:00"));
    EXPECT_TRUE(w.Button(QStringLiteral("Save"))->isEnabled());
    save(w);
    EXPECT_TRUE(w.SavedOperation());
    // After the save the window holds the new operator's name, which can no longer be changed in
    // place.
    EXPECT_EQ(w.Stuff(), name);
    EXPECT_TRUE(w.Row(fOpe_Ale::oName).ReadOnly); // reloaded as an existing operator
  }
  const QString where = QStringLiteral(" FROM msdb.dbo.sysoperators WHERE name = N'Night o''desk'");
  // The days are bits, with Sunday as 1, Monday 2, Friday 32 and Saturday 64. The three ticked
  // days give 2 + 32 + 64 = 98.
  EXPECT_EQ(scalar(QStringLiteral("SELECT pager_days") + where), QStringLiteral("98")); // Monday, Friday, Saturday
  // Times are stored as whole numbers in the form HHMMSS, and the leading zero is lost: 07:00:00
  // becomes 70000.
  EXPECT_EQ(scalar(QStringLiteral("SELECT weekday_pager_start_time") + where), QStringLiteral("70000"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT weekday_pager_end_time") + where), QStringLiteral("180000"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT saturday_pager_end_time") + where), QStringLiteral("123000"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT email_address") + where), QStringLiteral("night@example.com"));

  // Edited in place: the address changed, Friday taken off, disabled.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_job @job_name = N'Tells the desk', @notify_level_email = 2, "
                     "@notify_email_operator_name = N'Night o''desk'"));
  {
    fOpe_Ale w;
    w.Stuff(name);
    w.Action(fOpe_Ale::OperatorMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    EXPECT_EQ(w.Row(fOpe_Ale::oWorkdayBegin).row.Value.toString(), QStringLiteral("07:00:00"));
    EXPECT_TRUE(w.Row(fOpe_Ale::oFriday).row.Value.toBool());
    // Two dots stand for a date and time that are not there: this operator has not been mailed
    // yet.
    EXPECT_EQ(w.Row(fOpe_Ale::oLastEmail).row.Value.toString(), QStringLiteral(".."));
    // The jobs that notify the operator, read-only.
    secondTab(w);
    // The grid lists alerts until this box is clicked, and the jobs after that. Without the click
    // the job's line would not be found.
    QTest::mouseClick(w.findChild<QCheckBox *>(QStringLiteral("chkType")), Qt::LeftButton);
    const int job = lineOf(w.Flex(1), QStringLiteral("Tells the desk"));
    ASSERT_GE(job, 0);
    EXPECT_EQ(w.Flex(1)->item(job, 2)->text(), mainMod::GetText(2201));
    // Space on a job's line must not count as a change. Save staying off is the proof, as nothing
    // else has been edited in this window so far.
    clickCell(w.Flex(1), job, 3);
    QTest::keyClick(w.Flex(1), Qt::Key_Space);
    EXPECT_FALSE(w.Button(QStringLiteral("Save"))->isEnabled());
    QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
    typeRow(w, fOpe_Ale::oEmail, QStringLiteral("desk@example.com"));
    toggleRow(w, fOpe_Ale::oFriday);
    toggleRow(w, fOpe_Ale::oEnabled);
    // Save while a cell is being edited only closes the editor.
    clickCell(w.Flex(0), fOpe_Ale::oNetSend, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    QTest::keyClicks(w.tFlex(), QStringLiteral("NIGHTPC"));
    // The first press ends the edit and takes NIGHTPC into the row, but writes nothing. The second
    // press does the saving, and the query on netsend_address below shows that the typed text was
    // kept.
    save(w);
    EXPECT_FALSE(w.SavedOperation());
    save(w);
    EXPECT_TRUE(w.SavedOperation());
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT email_address") + where), QStringLiteral("desk@example.com"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT netsend_address") + where), QStringLiteral("NIGHTPC"));
  // Friday's bit is gone from the earlier mask: 98 - 32 = 66.
  EXPECT_EQ(scalar(QStringLiteral("SELECT pager_days") + where), QStringLiteral("66"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT enabled") + where), QStringLiteral("0"));
}

TEST_F(AlertWindows, BadOperatorInputIsRefusedAndNothingIsSaved) {
  // The operator serves the case of a name already taken, where "taken" is typed in another letter
  // case. The alert gives the last case a line to tick on the second tab.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_operator @name = N'Taken'\n"
                     "EXEC msdb.dbo.sp_add_alert @name = N'Any severity 16', @severity = 16"));
  const QString count = QStringLiteral("SELECT COUNT(*) FROM msdb.dbo.sysoperators");
  // Counted after the set-up, so the operator just made is part of the number that must stay the
  // same.
  const QString before = scalar(count);
  // Each case is a label for the trace, an edit made on a fresh window, and a piece of the message
  // that the save must show. An ASSERT inside an edit leaves that edit alone, and the loop goes on
  // to the save.
  const struct {
    const char *what;
    std::function<void(fOpe_Ale &)> edit;
    const char *message;
  } cases[] = {
      {"no name", [](fOpe_Ale &) {}, "Invalid operator name"},
      {"a name taken", [](fOpe_Ale &w) { typeRow(w, fOpe_Ale::oName, QStringLiteral("taken")); }, "already exists"},
      {"on duty ending before it starts",
       [](fOpe_Ale &w) {
         typeRow(w, fOpe_Ale::oName, QStringLiteral("Early bird"));
         // The pager address and a working day are needed to unlock the time rows. Without them
         // the editor would not open on the end time.
         typeRow(w, fOpe_Ale::oPager, QStringLiteral("early@example.com"));
         toggleRow(w, fOpe_Ale::oMonday);
         // The start is left as a new operator has it, which is later than 06:00:00, so each time
         // is valid by itself and the pair is refused at save.
         typeTime(w, fOpe_Ale::oWorkdayEnd, QStringLiteral("060000"));
       },
       "is before"},
      {"an e-mail notification without an address",
       [](fOpe_Ale &w) {
         typeRow(w, fOpe_Ale::oName, QStringLiteral("No mail"));
         secondTab(w);
         const int line = lineOf(w.Flex(1), QStringLiteral("Any severity 16"));
         ASSERT_GE(line, 0);
         clickCell(w.Flex(1), line, 2);
         QTest::keyClick(w.Flex(1), Qt::Key_Space);
         // Notifications() has the same order as the lines of the grid, and Methods[0] is the
         // e-mail column. The tick is accepted here although the operator has no address; the
         // refusal comes with the save.
         EXPECT_TRUE(w.Notifications()[line].Methods[0]);
       },
       "no e-mail address"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new window, so no text or tick is carried over from the case before.
    fOpe_Ale w;
    w.Stuff(QString());
    w.Action(fOpe_Ale::OperatorMode);
    w.show();
    c.edit(w);
    toggleRow(w, fOpe_Ale::oEnabled); // something changed, so Save is there
    {
      // The collector has to exist before the save, because it gathers the texts of the boxes that
      // come up while it is alive.
      gui::Boxes boxes;
      save(w);
      EXPECT_TRUE(boxes.all().contains(QString::fromLatin1(c.message))) << boxes.all().toStdString();
    }
    EXPECT_FALSE(w.SavedOperation());
    EXPECT_EQ(scalar(count), before);
  }
}

TEST_F(AlertWindows, EventAlertOnAPickedMessageRunsItsJobAndNotifiesItsOperator) {
  const QString demo = demoDatabase();
  ASSERT_FALSE(demo.isEmpty());
  // The job needs a step to run and a target server, which sp_add_jobserver gives it; without one
  // the Agent would not run it. Level 3 has the job write to the event log however it ends.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_operator @name = N'Login desk', @email_address = N'desk@example.com'\n"
                     "EXEC msdb.dbo.sp_add_job @job_name = N'On login trouble', @notify_level_eventlog = 3\n"
                     "EXEC msdb.dbo.sp_add_jobstep @job_name = N'On login trouble', @step_name = N'Note', @command = N'SELECT 1'\n"
                     "EXEC msdb.dbo.sp_add_jobserver @job_name = N'On login trouble'"));
  {
    fOpe_Ale w;
    w.Stuff(QString());
    w.Action(fOpe_Ale::AlertMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    // A new alert: an event alert of severity 10, enabled.
    EXPECT_EQ(w.Row(fOpe_Ale::aSeverity).row.Value.toString(), QStringLiteral("010 - ") + mainMod::GetText(1779));
    EXPECT_TRUE(w.Row(fOpe_Ale::aEnabled).row.Value.toBool());
    typeRow(w, fOpe_Ale::aName, QStringLiteral("Login trouble"));
    {
      // The message picker: the logged messages about failed logins, the one
      // of number 18456 chosen from the list.
      bool picked = false;
      // The watcher must be in place before the key that opens the picker, since the picker is
      // worked and closed from inside this callback. The flag picked shows that the callback
      // really ran to its end.
      gui::OnWindow<agent::fMessage> picker([&](agent::fMessage *m) {
        EXPECT_FALSE(m->Button(QStringLiteral("Select"))->isEnabled());
        auto *text = m->findChild<QLineEdit *>(QStringLiteral("txtError(0)"));
        QTest::keyClicks(text, QStringLiteral("login failed"));
        QTest::mouseClick(m->findChild<QCheckBox *>(QStringLiteral("ChkInc(0)")), Qt::LeftButton);
        press(m->findChild<QToolBar *>(QStringLiteral("tBar")), m->Button(QStringLiteral("Run")));
        QTableWidget *g = m->Flex();
        int row = -1;
        for (int r = 0; r < g->rowCount(); ++r) {
          // The list must be narrowed to the text searched for. The number 1204 among the rows
          // would mean that the search had let an unrelated message through.
          EXPECT_NE(g->item(r, 1)->text(), QStringLiteral("1204"));
          if (g->item(r, 1)->text() == QStringLiteral("18456"))
            row = r;
        }
        EXPECT_GE(row, 0);
        // A row that was not found is reported above, and the click is then skipped, because
        // clickCell needs an existing item. Select is pressed in both cases.
        if (row >= 0) {
          EXPECT_EQ(g->item(row, 4)->text(), mainMod::GetText(1841)); // logged
          clickCell(g, row, 5);
        }
        press(m->findChild<QToolBar *>(QStringLiteral("tBar")), m->Button(QStringLiteral("Select")));
        picked = true;
      });
      clickCell(w.Flex(0), fOpe_Ale::aError, 2);
      QTest::keyClick(w.Flex(0), Qt::Key_Space);
      EXPECT_TRUE(picked);
    }
    EXPECT_EQ(w.Row(fOpe_Ale::aError).row.Value.toInt(), 18456);
    EXPECT_EQ(w.Row(fOpe_Ale::aSeverity).row.Value.toString(), QString()); // a message or a severity
    chooseRow(w, fOpe_Ale::aDatabase, demo);
    typeRow(w, fOpe_Ale::aKeyword, QStringLiteral("someone"));
    secondTab(w);
    auto *chkJob = w.findChild<QCheckBox *>(QStringLiteral("chkJob"));
    auto *cboJob = w.findChild<QComboBox *>(QStringLiteral("cboJob"));
    QTest::mouseClick(chkJob, Qt::LeftButton);
    ASSERT_TRUE(cboJob->isEnabled());
    cboJob->setFocus();
    QTest::keyClick(cboJob, Qt::Key_Home);
    // The second condition stops the walk at the last entry, so a missing job ends the loop and is
    // reported by the assertion below it.
    while (cboJob->currentText() != QStringLiteral("On login trouble") && cboJob->currentIndex() < cboJob->count() - 1)
      QTest::keyClick(cboJob, Qt::Key_Down);
    ASSERT_EQ(cboJob->currentText(), QStringLiteral("On login trouble"));
    // For an alert the operators stand in grid 2, while the operator window keeps its alerts and
    // jobs in grid 1.
    const int line = lineOf(w.Flex(2), QStringLiteral("Login desk"));
    ASSERT_GE(line, 0);
    clickCell(w.Flex(2), line, 2); // e-mail
    QTest::keyClick(w.Flex(2), Qt::Key_Space);
    EXPECT_TRUE(w.Notifications()[line].Methods[0]);
    QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
    save(w);
    ASSERT_TRUE(w.SavedOperation());
    EXPECT_EQ(w.Stuff(), QStringLiteral("Login trouble"));
    // A saved alert that has not fired shows a bare 0. After a reset the same row has a date
    // behind the number.
    EXPECT_EQ(w.Row(fOpe_Ale::aCount).row.Value.toString(), QStringLiteral("0"));
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT message_id FROM msdb.dbo.sysalerts WHERE name = N'Login trouble'")), QStringLiteral("18456"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT database_name FROM msdb.dbo.sysalerts WHERE name = N'Login trouble'")), demo);

  // Raised elsewhere or without the keyword: no occurrence. Raised logged in
  // the database with the keyword: it fires.
  raise(QStringLiteral("RAISERROR (18456, 14, 1, N'someone') WITH LOG"), QStringLiteral("master"));
  raise(QStringLiteral("RAISERROR (18456, 14, 1, N'nobody') WITH LOG"), demo);
  // The call has the Agent deal with what is due before the count is read. Without it a count of 0
  // might just mean that the errors had not been looked at yet.
  run(QStringLiteral("EXEC msdb.dbo.sp_agent_test_clock 0"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Login trouble'")), QStringLiteral("0"));
  // Now the message number, the database and the keyword all fit, and the count goes from 0 to 1.
  raise(QStringLiteral("RAISERROR (18456, 14, 1, N'someone') WITH LOG"), demo);
  run(QStringLiteral("EXEC msdb.dbo.sp_agent_test_clock 0"));
  {
    fOpe_Ale w;
    w.Stuff(QStringLiteral("Login trouble"));
    w.Action(fOpe_Ale::AlertMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    EXPECT_EQ(w.Row(fOpe_Ale::aCount).row.Value.toString(), QStringLiteral("1"));
    EXPECT_NE(w.Row(fOpe_Ale::aLastOccurred).row.Value.toString(), QStringLiteral(".."));
    EXPECT_TRUE(w.findChild<QCheckBox *>(QStringLiteral("chkJob"))->isChecked());
    EXPECT_EQ(w.findChild<QComboBox *>(QStringLiteral("cboJob"))->currentText(), QStringLiteral("On login trouble"));
    // Reset count acts at once: the count starts again from the reset's date.
    clickCell(w.Flex(0), fOpe_Ale::aReset, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_Space);
    EXPECT_TRUE(w.Row(fOpe_Ale::aCount).row.Value.toString().startsWith(QStringLiteral("0  ")))
        << w.Row(fOpe_Ale::aCount).row.Value.toString().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Login trouble'")),
              QStringLiteral("0"));
    // The alert's window as the user sees it, on its Response tab.
    QTest::qWaitForWindowExposed(&w);
    secondTab(w);
    EXPECT_EQ(w.findChild<QLineEdit *>(QStringLiteral("tInterval(0)"))->text(), QStringLiteral("1"));
  }
  // Step 0 is the history row for the job as a whole, and status 1 means success. Exactly one such
  // row shows that the alert started the job once and that the two unfitting errors did not.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM msdb.dbo.sysjobhistory h JOIN msdb.dbo.sysjobs j ON j.job_id = h.job_id "
                                  "WHERE j.name = N'On login trouble' AND h.step_id = 0 AND h.run_status = 1")),
            QStringLiteral("1"));

  // The Agent error log window shows the firing, the job's run and the e-mail.
  QStringList lines;
  QString description;
  // The log is read apart from the window: 0 means success, and otherwise the description says
  // what went wrong. The window is then given the lines through Stuff.
  ASSERT_EQ(agent::ReadAgentErrorLog(lines, description), 0) << description.toStdString();
  agent::fAgentLg log;
  log.Stuff(lines);
  log.show();
  EXPECT_EQ(log.pBar()->value(), 100);
  EXPECT_TRUE(log.Label(2)->text().startsWith(mainMod::GetText(2221)));
  EXPECT_TRUE(log.Label(2)->text().contains(QStringLiteral(".OUT"), Qt::CaseInsensitive));
  // Looks through the rows the grid holds at the moment of the call, so the same check serves for
  // the whole log and again after the filter has run.
  const auto shown = [&log](const QString &part) {
    for (int r = 0; r < log.Flex()->rowCount(); ++r)
      if (log.Flex()->item(r, 2)->text().contains(part))
        return true;
    return false;
  };
  EXPECT_TRUE(shown(QStringLiteral("Alert 'Login trouble' occurred")));
  EXPECT_TRUE(shown(QStringLiteral("Job 'On login trouble': The job succeeded.")));
  EXPECT_TRUE(shown(QStringLiteral("E-mail to operator 'Login desk'")));
  // The text filter keeps the lines naming the operator, in any letter case.
  auto *filter = log.findChild<QLineEdit *>(QStringLiteral("txtFilter"));
  QTest::keyClicks(filter, QStringLiteral("LOGIN DESK"));
  press(log.findChild<QToolBar *>(QStringLiteral("tBar")), log.Button(QStringLiteral("Run")));
  // Without this check an empty grid would pass, as the loop below would have no row to test.
  ASSERT_GT(log.Flex()->rowCount(), 0);
  for (int r = 0; r < log.Flex()->rowCount(); ++r)
    EXPECT_TRUE(log.Flex()->item(r, 2)->text().contains(QStringLiteral("login desk"), Qt::CaseInsensitive));
  EXPECT_TRUE(shown(QStringLiteral("E-mail to operator 'Login desk'")));
  QTest::qWaitForWindowExposed(&log);
}

TEST_F(AlertWindows, PerformanceAlertIsComposedSavedReloadedAndEditedInPlace) {
  const QString object = QStringLiteral("SQLServer:Databases");
  {
    fOpe_Ale w;
    w.Stuff(QString());
    w.Action(fOpe_Ale::AlertMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    typeRow(w, fOpe_Ale::aName, QStringLiteral("Log filling"));
    // Changing the type swaps what can be edited: the message number is locked, the performance
    // object opens, and the value starts at 1000.
    chooseRow(w, fOpe_Ale::aType, mainMod::GetText(1759));
    EXPECT_EQ(w.Row(fOpe_Ale::aValue).row.Value.toInt(), 1000);
    EXPECT_TRUE(w.Row(fOpe_Ale::aError).ReadOnly);
    EXPECT_FALSE(w.Row(fOpe_Ale::aObject).ReadOnly);
    // The Counter list does not open while no object is chosen.
    clickCell(w.Flex(0), fOpe_Ale::aCounter, 2);
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    EXPECT_FALSE(w.cbo()->isVisible());
    // Choosing the object fills the counter and the instance, so the order object, counter,
    // instance matters: a later choice higher up could replace what stands below it.
    chooseRow(w, fOpe_Ale::aObject, object);
    // The object's first counter and that counter's first instance follow.
    EXPECT_FALSE(w.Row(fOpe_Ale::aCounter).row.Value.toString().isEmpty());
    chooseRow(w, fOpe_Ale::aCounter, QStringLiteral("Percent Log Used"));
    EXPECT_FALSE(w.Row(fOpe_Ale::aInstance).ReadOnly);
    chooseRow(w, fOpe_Ale::aInstance, QStringLiteral("msdb"));
    typeNumber(w, fOpe_Ale::aValue, QStringLiteral("80"));
    save(w);
    ASSERT_TRUE(w.SavedOperation());
  }
  const QString cond = QStringLiteral("SELECT performance_condition FROM msdb.dbo.sysalerts WHERE name = N'Log filling'");
  // The condition is five parts joined by bars: object, counter, instance, comparator and value.
  // The comparator was not touched, so the > is what a new alert starts with.
  EXPECT_EQ(scalar(cond), QStringLiteral("SQLServer:Databases|Percent Log Used|msdb|>|80"));
  {
    fOpe_Ale w;
    w.Stuff(QStringLiteral("Log filling"));
    w.Action(fOpe_Ale::AlertMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    EXPECT_EQ(w.Row(fOpe_Ale::aType).row.MaxLength, 2);
    EXPECT_EQ(w.Row(fOpe_Ale::aObject).row.Value.toString(), object);
    EXPECT_EQ(w.Row(fOpe_Ale::aCounter).row.Value.toString(), QStringLiteral("Percent Log Used"));
    EXPECT_EQ(w.Row(fOpe_Ale::aInstance).row.Value.toString(), QStringLiteral("msdb"));
    EXPECT_EQ(w.Row(fOpe_Ale::aValue).row.Value.toInt(), 80);
    chooseRow(w, fOpe_Ale::aComparator, QStringLiteral("<"));
    // Both edits go into the one stored text, which changes from "|>|80" to "|<|5" at its end
    // while the first three parts stay as they were loaded.
    typeNumber(w, fOpe_Ale::aValue, QStringLiteral("5"));
    save(w);
    ASSERT_TRUE(w.SavedOperation());
    EXPECT_EQ(w.Row(fOpe_Ale::aValue).row.Value.toInt(), 5);
  }
  EXPECT_EQ(scalar(cond), QStringLiteral("SQLServer:Databases|Percent Log Used|msdb|<|5"));
}

TEST_F(AlertWindows, BadAlertInputIsRefusedAndNothingIsSaved) {
  // The operator without any address is needed for the last case, and the alert for the case where
  // its name is typed in capitals.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_operator @name = N'No address'\n"
                     "EXEC msdb.dbo.sp_add_alert @name = N'Taken alert', @severity = 17"));
  const QString count = QStringLiteral("SELECT COUNT(*) FROM msdb.dbo.sysalerts");
  const QString before = scalar(count);
  const struct {
    const char *what;
    std::function<void(fOpe_Ale &)> edit;
    const char *message;
  } cases[] = {
      {"no name", [](fOpe_Ale &) {}, "Invalid alert name"},
      {"a name taken", [](fOpe_Ale &w) { typeRow(w, fOpe_Ale::aName, QStringLiteral("TAKEN ALERT")); }, "already exists"},
      {"an unknown message number",
       [](fOpe_Ale &w) {
         typeRow(w, fOpe_Ale::aName, QStringLiteral("Unknown message"));
         // The row takes the number without a question: 9 goes to the grid, 87654 to the editor,
         // and 987654 stands in the row. Whether such a message exists is looked up at save.
         typeNumber(w, fOpe_Ale::aError, QStringLiteral("987654"));
         EXPECT_EQ(w.Row(fOpe_Ale::aError).row.Value.toInt(), 987654);
       },
       "no message number 987654"},
      {"an e-mail to an operator without an address",
       [](fOpe_Ale &w) {
         typeRow(w, fOpe_Ale::aName, QStringLiteral("Mail nobody"));
         secondTab(w);
         const int line = lineOf(w.Flex(2), QStringLiteral("No address"));
         ASSERT_GE(line, 0);
         clickCell(w.Flex(2), line, 2);
         // F2 ticks the e-mail cell here, as Space does in the other tests. The missing address is
         // reported when the alert is saved.
         QTest::keyClick(w.Flex(2), Qt::Key_F2);
       },
       "no e-mail address"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fOpe_Ale w;
    w.Stuff(QString());
    w.Action(fOpe_Ale::AlertMode);
    w.show();
    c.edit(w);
    toggleRow(w, fOpe_Ale::aEnabled);
    {
      gui::Boxes boxes;
      save(w);
      EXPECT_TRUE(boxes.all().contains(QString::fromLatin1(c.message))) << boxes.all().toStdString();
    }
    EXPECT_FALSE(w.SavedOperation());
    EXPECT_EQ(scalar(count), before);
  }
}

TEST_F(AlertWindows, ScriptsOfAJobAnAlertAndAnOperatorMakeTheSameObjectsOnAFreshServer) {
  // The values are chosen to be seen again in the comparison: days 62 are Monday to Friday (2 + 4
  // + 8 + 16 + 32), success action 3 goes on to the next step, frequency 4 with interval 1 is
  // daily, 20000 is 02:00:00, and method 3 is e-mail and pager (1 + 2).
  run(QStringLiteral(
      "EXEC msdb.dbo.sp_add_operator @name = N'Script desk', @email_address = N'script@example.com', "
      "@pager_address = N'pager@example.com', @pager_days = 62, @weekday_pager_start_time = 70000, "
      "@weekday_pager_end_time = 190000\n"
      "EXEC msdb.dbo.sp_add_job @job_name = N'Scripted job', @description = N'It''s scripted'\n"
      "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Scripted job', @step_name = N'One', @command = N'SELECT ''one''', @on_success_action = 3\n"
      "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Scripted job', @step_name = N'Two', @command = N'SELECT 2'\n"
      "EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Scripted job', @name = N'Nightly', @freq_type = 4, @freq_interval = 1, @freq_subday_type = 1, "
      "@active_start_time = 20000\n"
      "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Scripted job'\n"
      "EXEC msdb.dbo.sp_add_alert @name = N'Scripted alert', @severity = 19, @job_name = N'Scripted job', "
      "@delay_between_responses = 90, @notification_message = N'Look at it', @include_event_description_in = 1\n"
      "EXEC msdb.dbo.sp_add_notification @alert_name = N'Scripted alert', @operator_name = N'Script desk', @notification_method = 3"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The order counts, because the files are run in it on the fresh server: the alert names the job
  // and notifies the operator, so both must exist before its script runs.
  const struct {
    agent::fScrAge::ObjectType type;
    const char *name;
    bool notifications;
  } objects[] = {{agent::fScrAge::ScriptJob, "Scripted job", true},
                 {agent::fScrAge::ScriptOperator, "Script desk", false},
                 {agent::fScrAge::ScriptAlert, "Scripted alert", true}};
  QStringList files;
  for (const auto &o : objects) {
    SCOPED_TRACE(o.name);
    agent::fScrAge w;
    w.ScriptObject(o.type, QString::fromLatin1(o.name));
    w.show();
    QTableWidget *g = w.Flex();
    // Rows 5 and 6 hold what the type has to offer.
    EXPECT_EQ(w.RowAt(agent::fScrAge::rNotify).ReadOnly, o.type == agent::fScrAge::ScriptJob);
    EXPECT_EQ(w.RowAt(agent::fScrAge::rJob).ReadOnly, o.type != agent::fScrAge::ScriptAlert);
    // Saving to a file is off until a file has been named.
    EXPECT_FALSE(w.cmd(1)->isEnabled());
    const QString file = dir.filePath(QString::fromLatin1(o.name) + QStringLiteral(".sql"));
    clickCell(g, agent::fScrAge::rFile, 2);
    QTest::keyClick(g, Qt::Key_F2);
    // The path is typed with blanks around it, and the row must hold it without them. The file is
    // later looked for under the trimmed name.
    QTest::keyClicks(w.tFlex(), QStringLiteral("  ") + file + QStringLiteral(" "));
    QTest::keyClick(w.tFlex(), Qt::Key_Return);
    EXPECT_EQ(w.RowAt(agent::fScrAge::rFile).row.Value.toString(), file);
    EXPECT_TRUE(w.cmd(1)->isEnabled());
    // ANSI chosen: OEM and Unicode go off; the checked one stays checked.
    clickCell(g, agent::fScrAge::rAnsi, 2);
    QTest::keyClick(g, Qt::Key_Space);
    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_TRUE(w.RowAt(agent::fScrAge::rAnsi).row.Value.toBool());
    EXPECT_FALSE(w.RowAt(agent::fScrAge::rOem).row.Value.toBool());
    // The operator is scripted without its notifications, because its script runs before the alert
    // exists on the fresh server. The notification arrives with the alert's script instead.
    if (!o.notifications) {
      clickCell(g, agent::fScrAge::rNotify, 2);
      QTest::keyClick(g, Qt::Key_Space);
    }
    EXPECT_EQ(w.ScriptType(), 0x60005);
    {
      // The preview is the script in the text window, in the OEM form whatever the rows say.
      QString preview;
      // The text is copied out before the window is closed, as the preview is checked after the
      // click has returned.
      gui::OnWindow<fResult> shown([&preview](fResult *r) {
        preview = r->Text();
        r->close();
      });
      QTest::mouseClick(w.cmd(2), Qt::LeftButton);
      EXPECT_EQ(shown.count, 1);
      EXPECT_TRUE(preview.contains(QString::fromLatin1(o.name))) << preview.toStdString();
      EXPECT_EQ(w.Script2Type(true) & 0xFF, 0);
    }
    QTest::mouseClick(w.cmd(1), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(file));
    files << file;
  }

  // A fresh server runs the three scripts.
  e2e::Server fresh;
  ASSERT_TRUE(fresh.start()) << fresh.error();
  // A second connection is used beside gSQLServer, which stays on the suite's server, so the same
  // query can be put to both.
  auto other = fresh.connect();
  for (const QString &file : files) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file was written as ANSI and is read as UTF-8. The names and texts scripted here are
    // plain ASCII, which is the same in both.
    const QString text = QString::fromUtf8(f.readAll());
    // The script is cut into its batches and each is sent by itself, since the GO between them is
    // a mark for client tools and not a statement the server runs.
    for (const QString &batch : SQLDMO::splitBatches(text))
      ASSERT_NO_THROW(other->ExecuteImmediate(tds::Sql::fromUserBatch(batch))) << batch.toStdString(); // the script file's text
  }
  // Turns a result into one string per row, with the columns joined by bars, so that two servers
  // can be compared in one step. The first step of the job, for instance, ends in "|1|One|SELECT
  // 'one'|3". No result gives an empty list.
  const auto rows = [](SQLDMO::SQLServer &s, const QString &sql) {
    QStringList out;
    auto r = s.ExecuteWithResults(tds::Sql::fromUserBatch(sql));
    for (int i = 1; r && i <= r->Rows(); ++i) {
      QStringList row;
      for (int c = 1; c <= r->Columns(); ++c)
        row << r->GetColumnString(i, c);
      out << row.join(QLatin1Char('|'));
    }
    return out;
  };
  // The ids are used to join the tables but not selected, apart from the step number: a job or
  // alert may get another id on the fresh server although it is the same object.
  const QString queries[] = {
      QStringLiteral("SELECT name, enabled, email_address, pager_address, pager_days, weekday_pager_start_time, "
                     "weekday_pager_end_time FROM msdb.dbo.sysoperators WHERE name = N'Script desk'"),
      QStringLiteral("SELECT j.name, j.description, s.step_id, s.step_name, s.command, s.on_success_action FROM msdb.dbo.sysjobs j "
                     "JOIN msdb.dbo.sysjobsteps s ON s.job_id = j.job_id WHERE j.name = N'Scripted job' ORDER BY s.step_id"),
      QStringLiteral("SELECT s.name, s.freq_type, s.freq_interval, s.active_start_time FROM msdb.dbo.sysjobschedules s "
                     "JOIN msdb.dbo.sysjobs j ON j.job_id = s.job_id WHERE j.name = N'Scripted job'"),
      QStringLiteral("SELECT a.name, a.severity, a.delay_between_responses, a.notification_message, a.include_event_description, "
                     "j.name FROM msdb.dbo.sysalerts a JOIN msdb.dbo.sysjobs j ON j.job_id = a.job_id WHERE a.name = N'Scripted alert'"),
      QStringLiteral("SELECT a.name, o.name, n.notification_method FROM msdb.dbo.sysnotifications n "
                     "JOIN msdb.dbo.sysalerts a ON a.id = n.alert_id JOIN msdb.dbo.sysoperators o ON o.id = n.operator_id "
                     "WHERE a.name = N'Scripted alert'"),
  };
  for (const QString &q : queries) {
    SCOPED_TRACE(q.toStdString());
    const QStringList here = rows(*gSQLServer, q);
    // Two empty answers would be equal too, so the first server must have rows before the
    // comparison means anything.
    EXPECT_FALSE(here.isEmpty());
    EXPECT_EQ(rows(*other, q), here);
  }
  // The connection is let go before its server is stopped.
  other.reset();
  fresh.stop();
}

// A stored condition the server's counters no longer answer: the alert
// opens with it, and a save is refused until it names a real counter.
TEST_F(AlertWindows, AStoredConditionOnAnUnknownCounterIsRefusedAtSave) {
  // The alert is made with a counter that exists, and each case below then writes its own
  // condition straight into the table. The empty third part stands for no instance.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_alert @name = N'Old counter', "
                     "@performance_condition = N'SQLServer:General Statistics|User Connections||>|10'"));
  // The first condition has a known object with an unknown counter, the second an unknown object,
  // and the third cannot be split into five parts at all. Each leads to its own message.
  const struct {
    const char *stored;
    const char *message;
  } cases[] = {{"SQLServer:General Statistics|Logins Gone||>|10", "has no counter \"Logins Gone\""},
               {"SQLServer:Gone Away|User Connections||>|10", "no performance object \"SQLServer:Gone Away\""},
               // not five parts: the rows stay empty and the object is asked for
               {"User Connections over ten", "Invalid performance object name"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    try {
      run(QStringLiteral("UPDATE msdb.dbo.sysalerts SET performance_condition = N'%1' WHERE name = N'Old counter'")
              .arg(QString::fromLatin1(c.stored)));
    } catch (const SQLDMO::Error &e) {
      // A server that refuses direct changes to this table leaves nothing to test, so the test
      // ends as skipped and not as failed.
      GTEST_SKIP() << "the catalog cannot be changed by hand here: " << e.Description().toStdString();
    }
    fOpe_Ale w;
    w.Stuff(QStringLiteral("Old counter"));
    w.Action(fOpe_Ale::AlertMode);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    // The new value is fine by itself. It is there to have something to save, so the refusal comes
    // from the stored object or counter.
    typeNumber(w, fOpe_Ale::aValue, QStringLiteral("20"));
    {
      gui::Boxes boxes;
      save(w);
      EXPECT_TRUE(boxes.all().contains(QString::fromLatin1(c.message))) << boxes.all().toStdString();
    }
    EXPECT_FALSE(w.SavedOperation());
    // The stored text must be the same to the letter, with neither the 20 nor a repaired name in
    // it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT performance_condition FROM msdb.dbo.sysalerts WHERE name = N'Old counter'")),
              QString::fromLatin1(c.stored));
  }
}

TEST_F(AlertWindows, ExplorerCommandsOpenTheWindowsAndDropWithALog) {
  auto &table = host::CommandTable::get();
  // The table is one for the whole program. It is emptied first so that the checks below see just
  // what RegisterAlertCommands puts in, and again at the end so that nothing is left for later
  // tests.
  table.clear();
  agent::RegisterAlertCommands();
  // The calls below show the kinds in use: 1610 is for alerts and 1620 for operators, with 1 for a
  // new object, 5 for dropping and 7 for properties.
  for (int kind : {1610, 1620})
    for (int command : {1, 3, 5, 7})
      EXPECT_TRUE(table.has(kind, command)) << kind << "/" << command;
  EXPECT_TRUE(table.has(1600, 5));
  EXPECT_TRUE(table.has(1630, 10));
  EXPECT_FALSE(table.has(1610, 2)); // separators
  // Runs a command as the explorer would, checks that the table knew it, and gives back the
  // refresh flag the command left in the call.
  const auto call = [&table](int kind, int command, const QStringList &args) {
    host::CommandCall c{*host::current(), nullptr, kind, command, QString(), args};
    EXPECT_TRUE(table.run(c));
    return c.refresh;
  };

  // Dropping three alerts of which the second is not there.
  run(QStringLiteral("EXEC msdb.dbo.sp_add_alert @name = N'Drop one', @severity = 21\n"
                     "EXEC msdb.dbo.sp_add_alert @name = N'Drop three', @severity = 22"));
  QString log;
  {
    // Both watchers are set before the command runs, because the confirmation and the log window
    // come up one after the other inside that one call.
    gui::OnWindow<fLista> confirm([](fLista *l) { QTest::mouseClick(l->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton); });
    gui::OnWindow<fResult> result([&log](fResult *r) {
      log = r->Text();
      r->close();
    });
    // A refresh is asked for although one of the three names failed, since the other two are gone
    // from the list.
    EXPECT_TRUE(call(1610, 5, {QStringLiteral("Drop one"), QStringLiteral("Not there"), QStringLiteral("Drop three")}));
    EXPECT_EQ(confirm.count, 1);
    EXPECT_EQ(result.count, 1);
  }
  // The log parts its entries with twenty equal signs. Empty pieces are skipped, so three names
  // give three blocks, in the order they were passed.
  const QStringList blocks = log.split(QString(20, QLatin1Char('=')), Qt::SkipEmptyParts);
  ASSERT_EQ(blocks.size(), 3) << log.toStdString();
  EXPECT_TRUE(blocks[0].contains(QStringLiteral("'Drop one'\tok.")));
  EXPECT_TRUE(blocks[1].contains(QStringLiteral("'Not there'")));
  EXPECT_TRUE(blocks[1].contains(mainMod::GetText(1986) + QStringLiteral(": ")));
  // The third alert is dropped too: an error on the second is written to the log and does not stop
  // the run.
  EXPECT_TRUE(blocks[2].contains(QStringLiteral("'Drop three'\tok.")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM msdb.dbo.sysalerts WHERE name LIKE N'Drop%'")), QStringLiteral("0"));

  // Properties of an operator that is gone: the error, and no window.
  {
    gui::Boxes boxes;
    // No window is expected. Should one come up all the same, the callback closes it and the count
    // tells of it.
    gui::OnWindow<fOpe_Ale> shown([](fOpe_Ale *w) { w->close(); });
    call(1620, 7, {QStringLiteral("Gone since")});
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(shown.count, 0);
  }

  // A new operator from the explorer: the window shows, End closes it, nothing is made.
  {
    gui::OnWindow<fOpe_Ale> shown([](fOpe_Ale *w) {
      EXPECT_EQ(w->windowTitle(), mainMod::GetText(2110));
      QTest::keyClick(w, Qt::Key_Escape); // Esc does not close it
      EXPECT_TRUE(w->isVisible());
      press(w->findChild<QToolBar *>(QStringLiteral("tBar")), w->Button(QStringLiteral("End")));
    });
    // The refresh flag is set even though the window was closed without a save.
    EXPECT_TRUE(call(1620, 1, {}));
    EXPECT_EQ(shown.count, 1);
  }

  // The Agent error log from the Agent's node.
  {
    // Starts at -1, so a callback that did not run cannot be taken for an empty log.
    int rows = -1;
    gui::OnWindow<agent::fAgentLg> shown([&rows](agent::fAgentLg *w) {
      rows = w->Flex()->rowCount();
      press(w->findChild<QToolBar *>(QStringLiteral("tBar")), w->Button(QStringLiteral("End")));
    });
    call(1600, 5, {});
    EXPECT_EQ(shown.count, 1);
    EXPECT_GT(rows, 0);
  }
  table.clear();
}

TEST_F(AlertWindows, ThePickerCancelledKeepsTheNumberAndEmptiesTheSeverity) {
  fOpe_Ale w;
  w.Stuff(QString());
  w.Action(fOpe_Ale::AlertMode);
  w.show();
  typeNumber(w, fOpe_Ale::aError, QStringLiteral("18456"));
  chooseRow(w, fOpe_Ale::aSeverity, fOpe_Ale::SeverityText(16));
  EXPECT_EQ(w.Row(fOpe_Ale::aError).row.Value.toInt(), 0); // a severity takes the number away
  // The number is typed again because choosing the severity had set it to 0. The picker is thus
  // opened on a row that has a number to lose.
  typeNumber(w, fOpe_Ale::aError, QStringLiteral("18456"));
  {
    gui::OnWindow<agent::fMessage> picker([](agent::fMessage *m) {
      // The picker takes over the number from the row and shows it with a thousands separator.
      EXPECT_EQ(m->findChild<QLineEdit *>(QStringLiteral("txtError(1)"))->text(), QStringLiteral("18,456"));
      // Select stays off until a search found something; End cancels.
      EXPECT_FALSE(m->Button(QStringLiteral("Select"))->isEnabled());
      press(m->findChild<QToolBar *>(QStringLiteral("tBar")), m->Button(QStringLiteral("End")));
    });
    clickCell(w.Flex(0), fOpe_Ale::aError, 2);
    // F2 opens the picker on this row, as Space does in the event alert test, while a typed digit
    // opens the plain editor.
    QTest::keyClick(w.Flex(0), Qt::Key_F2);
    EXPECT_EQ(picker.count, 1);
  }
  EXPECT_EQ(w.Row(fOpe_Ale::aError).row.Value.toInt(), 18456);
  EXPECT_EQ(w.Row(fOpe_Ale::aSeverity).row.Value.toString(), QString());
  // Beside its text the severity row has a number in MaxLength, and both must be emptied together.
  EXPECT_EQ(w.Row(fOpe_Ale::aSeverity).row.MaxLength, 0);
}

} // namespace
