// The Agent error log window on lines it is given: the filters, the line that
// names the file, short lines, and a log of its header alone.

#include "WindowWatch.h"
#include "fAgentLg.h"
#include "fDlgQry.h"
#include "fResult.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// An entry is a time, a dash, a type sign and the message. Four of these eight lines reach the
// list, and the tests count on their order: row 0 is the 'Nightly' line and row 2 the 'Backup'
// line.
const QStringList kLog = {
    QStringLiteral("ERRORLOG"),
    QStringLiteral("2000-12-31 10:00:00 - ? [100] SQLServerAgent starting under the log file C:\\MSSQL7\\LOG\\SQLAGENT.OUT"),
    QStringLiteral("2000-12-31 10:00:01 - + [LOG] Job 'Nightly' took longer than its schedule"),
    QStringLiteral("2000-12-31 10:00:02 - + [LOG] The disk is nearly full"),
    QStringLiteral("2000-12-31 10:00:03 - ! [LOG] Job 'Backup' failed: the JOB step 1 failed"),
    QStringLiteral("2000-12-31 10:00:04 - ? [ALERT] Alert 'Severity 17' occurred"),
    QStringLiteral("2000-12-31 10:00:05 - ?"), // no message
    QStringLiteral("short line"),
};

// The click goes to the tool bar's button for the action, not to the action itself, so the tests
// show the window before they call this.
void run(agent::fAgentLg &w) {
  auto *bar = w.findChild<QToolBar *>(QStringLiteral("tBar"));
  QTest::mouseClick(bar->widgetForAction(w.Button(QStringLiteral("Run"))), Qt::LeftButton);
}

// Joins the type sign and the message of each row in display order. The time in column 1 is left
// out and checked separately.
QStringList messages(const agent::fAgentLg &w) {
  QStringList out;
  for (int r = 0; r < w.Flex()->rowCount(); ++r)
    out << w.Flex()->item(r, 0)->text() + QLatin1Char(' ') + w.Flex()->item(r, 2)->text();
  return out;
}

TEST(AgentLog, ALogOfItsHeaderAloneShowsAnEmptyListAndAFullBar) {
  // Two inputs without entries: the header alone, and no lines at all. Nothing is there to count
  // progress against, yet the bar has to end at 100.
  for (const QStringList &lines : {QStringList{QStringLiteral("ERRORLOG")}, QStringList{}}) {
    agent::fAgentLg w;
    w.Stuff(lines);
    w.show();
    EXPECT_EQ(w.Flex()->rowCount(), 0);
    EXPECT_EQ(w.Flex()->columnCount(), 3);
    EXPECT_EQ(w.pBar()->value(), 100);
    run(w); // and again from the Run button
    EXPECT_EQ(w.Flex()->rowCount(), 0);
    EXPECT_EQ(w.pBar()->value(), 100);
  }
}

TEST(AgentLog, LinesAreSplitAndFilteredByTypeAndText) {
  agent::fAgentLg w;
  w.Stuff(kLog);
  w.show();
  // The file's own line and the lines without a message are not shown.
  EXPECT_EQ(messages(w), (QStringList{QStringLiteral("+ [LOG] Job 'Nightly' took longer than its schedule"),
                                      QStringLiteral("+ [LOG] The disk is nearly full"),
                                      QStringLiteral("! [LOG] Job 'Backup' failed: the JOB step 1 failed"),
                                      QStringLiteral("? [ALERT] Alert 'Severity 17' occurred")}));
  EXPECT_TRUE(w.Label(2)->text().startsWith(mainMod::GetText(2221)));
  // Row 0 is the third line given, one second after the start, because the header and the line
  // naming the file are skipped.
  EXPECT_EQ(w.Flex()->item(0, 1)->text(), QStringLiteral("2000-12-31 10:00:01"));
  EXPECT_EQ(w.pBar()->value(), 100);
  // Warnings about jobs, in any letter case.
  auto *type = w.findChild<QComboBox *>(QStringLiteral("cbo"));
  // Two presses of Down lead from entry 0 to entry 2, which lets the '+' lines through. The index
  // is asserted because the filter results below mean nothing on another entry.
  type->setFocus();
  QTest::keyClick(type, Qt::Key_Down);
  QTest::keyClick(type, Qt::Key_Down);
  ASSERT_EQ(type->currentIndex(), 2);
  QTest::keyClicks(w.findChild<QLineEdit *>(QStringLiteral("txtFilter")), QStringLiteral("job"));
  run(w);
  EXPECT_EQ(messages(w), QStringList{QStringLiteral("+ [LOG] Job 'Nightly' took longer than its schedule")});
  // Errors with the same text.
  QTest::keyClick(type, Qt::Key_Up);
  // One press of Up gives entry 1, the '!' lines, while "job" stays in the text box. The 'Backup'
  // line holds the word twice, as "Job" and "JOB", and is still listed once.
  run(w);
  EXPECT_EQ(messages(w), QStringList{QStringLiteral("! [LOG] Job 'Backup' failed: the JOB step 1 failed")});
}

TEST(AgentLog, ADoubleClickShowsTheEntryWhole) {
  agent::fAgentLg w;
  w.Stuff(kLog);
  w.show();
  QTableWidget *g = w.Flex();
  // Asserted, since item(2, 2) below would be null in a shorter list.
  ASSERT_EQ(g->rowCount(), 4);
  QString text;
  {
    gui::OnWindow<fResult> detail([&text](fResult *r) {
      text = r->Text();
      r->close();
    });
    // visualItemRect gives viewport coordinates, so the double click is sent to the viewport and
    // not to the table around it.
    const QPoint at = g->visualItemRect(g->item(2, 2)).center();
    uikeys::doubleClick(g->viewport(), at);
    EXPECT_EQ(detail.count, 1);
  }
  // Row 2 is the '!' entry of 10:00:03. Its sign is replaced by a word from GetText, followed by
  // the time between # marks.
  EXPECT_TRUE(text.startsWith(QStringLiteral("# ") + mainMod::GetText(2211) + QStringLiteral(" # occurred on # 2000-12-31 10:00:03 #")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("[LOG] Job 'Backup' failed: the JOB step 1 failed")));
}

TEST(AgentLog, ALogLongerThanTheLimitAsksWhatToShow) {
  QStringList lines{QStringLiteral("ERRORLOG")};
  // 2100 entries after the header are more than the 2000 rows that one of the choices below
  // allows.
  for (int i = 0; i < 2100; ++i)
    lines << QStringLiteral("2000-12-31 10:00:00 - ? [LOG] line %1").arg(i + 1);
  // Entry 0 shows nothing, entry 1 stops at 2000 rows and entry 3 shows all 2100.
  const struct {
    int choice; // entry of the dialog's list
    int rows;
  } cases[] = {{0, 0}, {1, 2000}, {3, 2100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.choice);
    agent::fAgentLg w;
    // The watcher is in place before Stuff, because the question comes up during that call,
    // without the window having been shown.
    gui::OnWindow<fDlgQry> ask([&c](fDlgQry *d) {
      auto *list = d->findChild<QComboBox *>(QStringLiteral("cboAction"));
      list->setFocus();
      // Home makes entry 0 current whatever the dialog preselects, so the number of Down presses
      // equals the entry wanted.
      QTest::keyClick(list, Qt::Key_Home);
      for (int i = 0; i < c.choice; ++i)
        QTest::keyClick(list, Qt::Key_Down);
      QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cmd(1)")), Qt::LeftButton);
    });
    w.Stuff(lines);
    EXPECT_EQ(ask.count, 1);
    EXPECT_EQ(w.Flex()->rowCount(), c.rows);
    // The three columns are set up even when the choice leaves no rows.
    EXPECT_EQ(w.Flex()->columnCount(), 3);
  }
}

} // namespace
