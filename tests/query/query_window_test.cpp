// The query window against septima-server: scripts of several batches with
// a failing one, messages in order with the results, USE following, text
// mode, Unicode text, a long batch stopped and the window used again.

#include "GuiWait.h"
#include "INIbas.h"
#include "QueryGrid.h"
#include "ServerFixture.h"
#include "fQuery.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using mainMod::gSQLServer;

// Each test drives a real fQuery window: run() puts a script in the editor and calls Execute(),
// and the checks then read the grid, the messages pane, the tabs and the buttons. The connection
// is the global gSQLServer, filled in SetUp before the window is built and dropped in TearDown
// after the window is deleted. Execute() returns when the script has ended, so checks can follow
// run() directly, and an action needed in mid-run has to come from a timer set beforehand.
struct QueryTag {};

class QueryWindow : public e2e::ServerSuite<QueryTag> {
protected:
  void SetUp() override {
    e2e::ServerSuite<QueryTag>::SetUp();
    gSQLServer = server().connect();
    // Both settings are written before each window is built, so a value left by another test
    // cannot change how the scripts are split or shown.
    INIbas::WriteSetting(AppSettingId::QueryGrd, QStringLiteral("1"));
    INIbas::WriteSetting(AppSettingId::QueryTerm, QStringLiteral("GO"));
    w = new fQuery();
    w->LoadDB(QStringLiteral("master"));
  }
  void TearDown() override {
    // The window goes first, while the connection it was using is still there.
    delete w;
    gSQLServer.reset();
  }
  void run(const QString &text) {
    w->editor()->SetText(text);
    w->Execute();
  }
  // Under a display, SEPTIMA_HOLD_MS keeps the window up that long on each
  // tab, for a look or a screenshot; offscreen runs skip it.
  void hold() {
    // The value is 0 when the variable is unset or not a number, so both cases end at the return
    // below.
    const int ms = qEnvironmentVariableIntValue("SEPTIMA_HOLD_MS");
    if (ms <= 0)
      return;
    w->resize(900, 620);
    w->show();
    for (int tab : {0, 1}) {
      w->tabs()->setCurrentIndex(tab);
      gui::spin(ms);
    }
  }
  QStringList messageLines() const {
    // Blank lines are dropped, so the expected lists hold just the lines with text.
    return w->messagesPane()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  fQuery *w = nullptr;
};

TEST_F(QueryWindow, AFailingMiddleBatchLeavesTheOthersAndItsErrorInOrder) {
  run(QStringLiteral("print 'first'\nselect 1 as a\nGO\n\nselect * from nosuch_table\nGO\n"
                     "print 'third'\nselect 'x' as b, 3 as c"));
  auto *m = w->gridModel();
  // The failing batch adds no set, and the count of 2 shows that the batch after it still ran.
  EXPECT_EQ(m->sets(), 2);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("a"));
  QStringList titles;
  // The first set's column names are in the header, while a later set gets a title row inside the
  // grid. Data begins at column 1.
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->text(r, 1).startsWith(QLatin1String("Resultset ")))
      titles << m->text(r, 1);
  EXPECT_EQ(titles, QStringList() << QStringLiteral("Resultset 2"));
  const QStringList lines = messageLines();
  EXPECT_EQ(lines, QStringList() << QStringLiteral("first") << query::RowsAffectedText(1) << QStringLiteral("----------")
                                 << QStringLiteral("Error: 208 - Line 2: Invalid object name 'nosuch_table'.")
                                 << QStringLiteral("third") << query::RowsAffectedText(1))
      << w->messagesPane()->toPlainText().toStdString();
  // Tab 0 stays in front despite the error, unlike a run that yields no set at all, which ends on
  // tab 1.
  EXPECT_EQ(w->tabs()->currentIndex(), 0);
  EXPECT_FALSE(w->Busy());
  hold();
}

TEST_F(QueryWindow, PrintAndRaiserrorArriveInOrderBetweenResults) {
  // Severity 10 is informational, so 'two' arrives as a plain message, while severity 16 is an
  // error. Neither ends the batch, so the third select and the last print still run.
  run(QStringLiteral("print 'one'\nselect 1 as a\nraiserror('two', 10, 1)\nselect 2 as b\n"
                     "raiserror('three %d', 16, 1, 3)\nselect 3 as c\nprint 'four'"));
  EXPECT_EQ(w->gridModel()->sets(), 3);
  const QString one = query::RowsAffectedText(1);
  EXPECT_EQ(messageLines(), QStringList() << QStringLiteral("one") << one << QStringLiteral("two") << one << one
                                          << QStringLiteral("four")
                                          << QStringLiteral("----------")
                                          << QStringLiteral("Error: 50000 - Line 5: three 3"));
}

TEST_F(QueryWindow, UseMovesLaterBatchesAndTheDatabaseList) {
  const QString demo = demoDatabase(*gSQLServer);
  ASSERT_FALSE(demo.isEmpty());
  run(QStringLiteral("select db_name() as here\nGO\nUSE [") + demo + QStringLiteral("];\nGO\nselect db_name() as here"));
  auto *m = w->gridModel();
  // The USE batch gives no set, so the two sets are the selects before and after it.
  ASSERT_EQ(m->sets(), 2);
  EXPECT_EQ(m->text(0, 1), QStringLiteral("master"));
  EXPECT_EQ(m->text(m->rowCount() - 1, 1), demo);
  EXPECT_EQ(w->databaseList()->currentText(), demo);

  // A database that is not there stops the run at the next terminator.
  run(QStringLiteral("USE no_such_db\nGO\nselect 1 as never"));
  // Zero also shows that the sets of the run before were cleared.
  EXPECT_EQ(w->gridModel()->sets(), 0);
  EXPECT_TRUE(w->messagesPane()->toPlainText().contains(QStringLiteral("no_such_db")))
      << w->messagesPane()->toPlainText().toStdString();
  EXPECT_EQ(w->tabs()->currentIndex(), 1);
}

TEST_F(QueryWindow, TextModeWritesEachSetUnderItsTitle) {
  // Button 5 is checked in grid mode; the assertion below makes sure that the switch took effect
  // before the script runs.
  w->button(5)->setChecked(false);
  ASSERT_FALSE(w->GridMode());
  run(QStringLiteral("select 1 as a, 'xy' as b\nselect 22 as wide_name"));
  const QString text = w->resultsPane()->toPlainText();
  // A column is as wide as the longer of its name and its value: 'xy' widens b to two places, and
  // 22 is padded with seven blanks to the nine of wide_name.
  EXPECT_EQ(text, QStringLiteral("Resultset 1\na b \n- --\n1 xy\n"
                                 "Resultset 2\nwide_name\n---------\n22       \n"))
      << text.toStdString();
  EXPECT_EQ(w->gridModel()->rowCount(), 0);
}

TEST_F(QueryWindow, TextStaysUnicodeFromEditorToServerAndBack) {
  // The word mixes accented, Greek and Chinese characters with one that takes two UTF-16 units, so
  // a conversion to a single code page would lose some of it.
  const QString word = QStringLiteral("ÅßΩ€ 漢字 🙂");
  run(QStringLiteral("create table #u (t nvarchar(40))\ninsert #u values (N'") + word +
      QStringLiteral("')\nselect t, len(t) as n from #u where t = N'") + word + QStringLiteral("'"));
  auto *m = w->gridModel();
  // The row is found by comparing with the same word, so a count of 1 shows that the insert and
  // the where clause carried equal text.
  ASSERT_EQ(m->rowCount(), 1) << w->messagesPane()->toPlainText().toStdString();
  EXPECT_EQ(m->text(0, 1), word);
  // The session lasts from one run to the next: the temporary table is there.
  run(QStringLiteral("select count(*) as n from #u"));
  EXPECT_EQ(w->gridModel()->text(0, 1), QStringLiteral("1"));
}

TEST_F(QueryWindow, ALongBatchIsStoppedAndTheWindowRunsAgain) {
  gui::Heartbeat beats;
  QElapsedTimer clock;
  w->show();
  // run() below does not return while the batch waits, so the stop is scheduled first and fires
  // from the event loop inside Execute(). The 300 ms fall well within the one-minute delay.
  QTimer::singleShot(300, w, [this] {
    EXPECT_TRUE(w->Busy());
    EXPECT_TRUE(w->stopButton()->isEnabled());
    // Closing is refused while the batch runs.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    w->stopButton()->click();
  });
  clock.start();
  run(QStringLiteral("select 1 as before\nwaitfor delay '00:01:00'\nselect 2 as never\nGO\nselect 3 as never"));
  // The limit is far below the 60 seconds of the waitfor, so it can be met just by cutting the
  // wait short.
  EXPECT_LT(clock.elapsed(), 20000);
  // The beats show that the event loop kept turning while the batch was waiting.
  EXPECT_GT(beats.beats(), 5);
  EXPECT_FALSE(w->Busy());
  EXPECT_FALSE(w->stopButton()->isEnabled());
  // Nothing after the stop ran: no batch after the cancelled one.
  for (int c = 0; c < w->gridModel()->columnCount(); ++c)
    EXPECT_NE(w->gridModel()->headerData(c, Qt::Horizontal).toString(), QStringLiteral("never"));
  EXPECT_TRUE(w->messagesPane()->toPlainText().contains(QStringLiteral("cancelled")))
      << w->messagesPane()->toPlainText().toStdString();
  run(QStringLiteral("select @@spid as s, 5 as five"));
  // The session number in column 1 varies, so the fixed value in column 2 is the one compared.
  EXPECT_EQ(w->gridModel()->text(0, 2), QStringLiteral("5"));
}

} // namespace
