// The Agent error log window on lines it is given: the filters, the line that
// names the file, short lines, and a log of its header alone.

#include "fAgentLg.h"
#include "mainMod.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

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

void run(agent::fAgentLg &w) {
  auto *bar = w.findChild<QToolBar *>(QStringLiteral("tBar"));
  QTest::mouseClick(bar->widgetForAction(w.Button(QStringLiteral("Run"))), Qt::LeftButton);
}

QStringList messages(const agent::fAgentLg &w) {
  QStringList out;
  for (int r = 0; r < w.Flex()->rowCount(); ++r)
    out << w.Flex()->item(r, 0)->text() + QLatin1Char(' ') + w.Flex()->item(r, 2)->text();
  return out;
}

TEST(AgentLog, ALogOfItsHeaderAloneShowsAnEmptyListAndAFullBar) {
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
  EXPECT_EQ(w.Flex()->item(0, 1)->text(), QStringLiteral("2000-12-31 10:00:01"));
  EXPECT_EQ(w.pBar()->value(), 100);
  // Warnings about jobs, in any letter case.
  auto *type = w.findChild<QComboBox *>(QStringLiteral("cbo"));
  type->setFocus();
  QTest::keyClick(type, Qt::Key_Down);
  QTest::keyClick(type, Qt::Key_Down);
  ASSERT_EQ(type->currentIndex(), 2);
  QTest::keyClicks(w.findChild<QLineEdit *>(QStringLiteral("txtFilter")), QStringLiteral("job"));
  run(w);
  EXPECT_EQ(messages(w), QStringList{QStringLiteral("+ [LOG] Job 'Nightly' took longer than its schedule")});
  // Errors with the same text.
  QTest::keyClick(type, Qt::Key_Up);
  run(w);
  EXPECT_EQ(messages(w), QStringList{QStringLiteral("! [LOG] Job 'Backup' failed: the JOB step 1 failed")});
}

} // namespace
