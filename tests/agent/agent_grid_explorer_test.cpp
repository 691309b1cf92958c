// The Agent's folders in the main window against a local server: the jobs,
// operators and alerts grids, the job menu's items un-greyed, and a drop
// from the grid's menu with its log.

#include "ExplorerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "CommandTable.h"
#include "ConsoleCommands.h"
#include "FlexEdit.h"
#include "JobMod.h"
#include "SqlQuote.h"
#include "fJobCat.h"
#include "fJobMgr.h"
#include "fLista.h"
#include "fResult.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

// GoogleTest finds PrintTo through the namespace of the argument's type. QString is global, so
// this has to stay outside the anonymous namespace; a failed comparison then prints the text in
// quotes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using mainMod::GetText;

struct GridTag {};
// The empty GridTag gives this suite its own instantiation of the ExplorerSuite template, so
// static members of the template are not shared with a suite that uses another tag.
class AgentGrids : public e2e::ExplorerSuite<GridTag> {
protected:
  void SetUp() override {
    ExplorerSuite::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
    // here before going on.
    if (HasFatalFailure())
      return;
    // The table is reached through get() and outlives a single test. Emptying it first means that
    // a command found later was put there by RegisterCommands.
    host::CommandTable::get().clear();
    console::RegisterCommands();
  }
  void TearDown() override {
    ExplorerSuite::TearDown();
    host::CommandTable::get().clear();
  }
};

TEST_F(AgentGrids, JobsOperatorsAndAlertsFillTheGrid) {
  // One batch, because @id has to live from sp_add_job to the job server and step calls. The
  // notification comes last, since it refers to both the alert and the operator.
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'Grid job', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'One', @command = N'SELECT 1'\n"
     "EXEC msdb.dbo.sp_add_operator @name = N'Grid operator', @email_address = N'a@example.org', @pager_address = N'p'\n"
     "EXEC msdb.dbo.sp_add_alert @name = N'Grid alert', @severity = 17\n"
     "EXEC msdb.dbo.sp_add_notification @alert_name = N'Grid alert', @operator_name = N'Grid operator', "
     "@notification_method = 2"_sql);
  open();
  click(QStringLiteral("Jobs"));
  // The header list also pins the column order, on which the numeric column indexes below depend.
  EXPECT_EQ(headers(), (QStringList{GetText(200), GetText(1720), GetText(515), GetText(1911), GetText(1722), GetText(753),
                                    GetText(1723), GetText(1724)}));
  const int r = find(QStringLiteral("Grid job"));
  ASSERT_GE(r, 0);
  EXPECT_EQ(row(r).value(2), QStringLiteral("sa"));
  EXPECT_EQ(row(r).value(5), JobMod::JobExecutionStatusText(4));
  // Never run: an unknown outcome at "..", and no next run.
  EXPECT_EQ(row(r).value(6), JobMod::RunOutcomeText(5) + QStringLiteral(" (..-00:00:00)"));
  EXPECT_EQ(row(r).value(7), QStringLiteral(".."));
  // These columns show a state as a picture, so the model is asked for PictureRole instead of a
  // text.
  EXPECT_EQ(grid().data(grid().index(r, 3), FlexEdit::PictureRole).toInt(), 104);
  EXPECT_EQ(grid().data(grid().index(r, 4), FlexEdit::PictureRole).toInt(), 103);

  click(QStringLiteral("Operators"));
  const int o = find(QStringLiteral("Grid operator"));
  ASSERT_GE(o, 0);
  EXPECT_EQ(row(o).value(3), QStringLiteral("..")); // never paged

  click(QStringLiteral("Alerts"));
  const int a = find(QStringLiteral("Grid alert"));
  ASSERT_GE(a, 0);
  EXPECT_EQ(row(a).value(3), QStringLiteral("17"));
  // Notified by pager only.
  EXPECT_EQ(grid().data(grid().index(a, 6), FlexEdit::PictureRole).toInt(), 103);
  // Method 2 in the batch is the pager, so of columns 6, 7 and 8 only the middle one has picture
  // 104; the other two have 103.
  EXPECT_EQ(grid().data(grid().index(a, 7), FlexEdit::PictureRole).toInt(), 104);
  EXPECT_EQ(grid().data(grid().index(a, 8), FlexEdit::PictureRole).toInt(), 103);
}

TEST_F(AgentGrids, TheJobCommandsAreThereAndADropWritesItsLog) {
  // 1630 is the group that AgentCommand is given below, and its commands 12 and 6 are in this
  // list. EXPECT keeps the loop going, so one run reports each missing number.
  for (int command : {1, 3, 4, 6, 7, 9, 10, 12, 14})
    EXPECT_TRUE(host::CommandTable::get().has(1630, command)) << command;
  sa("EXEC msdb.dbo.sp_add_job @job_name = N'Dropped job'\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'Kept job'"_sql);
  open();
  click(QStringLiteral("Jobs"));
  ASSERT_GE(find(QStringLiteral("Dropped job")), 0);
  QString log;
  {
    // Both watchers must exist before AgentCommand is called, because the windows they answer open
    // during that call. The counts are checked while the watchers are still in scope.
    gui::OnWindow<fLista> confirm([](fLista *l) { l->cmd(1)->click(); });
    gui::OnWindow<fResult> result([&](fResult *r) {
      // The text is copied out before the window is closed, as the log is examined after the
      // command has returned.
      log = r->Text();
      r->close();
    });
    // One name exists and one does not, so a single run has to log a success and a failure side by
    // side.
    window->AgentCommand(12, 1630, {QStringLiteral("Dropped job"), QStringLiteral("No such job")});
    EXPECT_EQ(confirm.count, 1);
    EXPECT_EQ(result.count, 1);
  }
  EXPECT_TRUE(log.contains(GetText(2604) + QStringLiteral(" 'Dropped job'\tok."))) << log.toStdString();
  EXPECT_TRUE(log.contains(GetText(2604) + QStringLiteral(" 'No such job'") + GetText(1986))) << log.toStdString();
  // The grid was read again.
  EXPECT_EQ(find(QStringLiteral("Dropped job")), -1);
  EXPECT_GE(find(QStringLiteral("Kept job")), 0);
}

TEST_F(AgentGrids, CategoriesAreMadeFilledAndDropped) {
  sa("EXEC msdb.dbo.sp_add_job @job_name = N'Categorised job'"_sql);
  open();
  click(QStringLiteral("Jobs"));
  gui::Boxes boxes;
  bool changed = false;
  {
    // This handler runs twice, in the reverse order of its branches. Add opens the window with an
    // editable name, so the lower part creates the category; Edit opens it with the name
    // read-only, so the branch fills it.
    gui::OnWindow<agent::fAddCat> adder([](agent::fAddCat *a) {
      if (a->txtName()->isReadOnly()) {
        // The existing category: every job listed, this one ticked by Space.
        QTest::mouseClick(a->chkAll(), Qt::LeftButton, {}, QPoint(6, a->chkAll()->height() / 2));
        QTableWidget *g = a->Flex();
        for (int r = 0; r < g->rowCount(); ++r)
          if (g->item(r, 0)->text() == QStringLiteral("Categorised job")) {
            // Space acts on the current cell of the focused table, so focus and cell are set
            // before the key is sent.
            g->setFocus();
            g->setCurrentCell(r, 2);
            QTest::keyClick(g, Qt::Key_Space);
          }
        a->cmdOk()->click();
        a->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
        return;
      }
      QTest::keyClicks(a->txtName(), QStringLiteral("Reports"));
      a->cmdOk()->click(); // makes it; the window stays for its jobs
      EXPECT_TRUE(a->txtName()->isReadOnly());
      a->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
    });
    gui::OnWindow<agent::fJobCat> cats([&](agent::fJobCat *c) {
      c->cmd(1)->click(); // Add
      // Then Edit.. on the new category.
      QTreeWidget *t = c->tree();
      for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (t->topLevelItem(i)->text(0).startsWith(QStringLiteral("Reports")))
          t->setCurrentItem(t->topLevelItem(i));
      EXPECT_TRUE(c->cmd(2)->isEnabled()); // empty: may be dropped
      // Edit opens the other window inside this click, and its handler has ticked the job by the
      // time the next check reads the button.
      c->cmd(3)->click();
      EXPECT_FALSE(c->cmd(2)->isEnabled()); // it has a job now
      // The default category is never offered for dropping.
      t->setCurrentItem(t->topLevelItem(0));
      EXPECT_FALSE(c->cmd(2)->isEnabled());
      // Changed() is read while the window is still open; the next click ends it.
      changed = c->Changed();
      c->cmd(0)->click();
    });
    window->AgentCommand(6, 1630, {});
    EXPECT_EQ(cats.count, 1);
    EXPECT_EQ(adder.count, 2);
  }
  EXPECT_TRUE(changed);
  // Jobs is not clicked again, so the new category in column 1 shows that the command refreshed
  // the grid itself.
  EXPECT_EQ(row(find(QStringLiteral("Categorised job"))).value(1), QStringLiteral("Reports")) << boxes.all().toStdString();
}

} // namespace
