// Long work off the user-interface thread: the main window stays live while
// a long batch runs, a cancel stops it at once and the connection serves the
// next command; two helpers work on two connections at the same time;
// messages and rows reach the window in order while the batch still runs;
// closing the window cancels its work; a window's work through the runner
// holds the window's input but not its Stop, defers its close, and hands back
// a value or the server's error.

#include "GuiWait.h"
#include "INIbas.h"
#include "LongWork.h"
#include "RowCacheModel.h"
#include "RowFeeder.h"
#include "WorkRunner.h"
#include "ServerFixture.h"
#include "frmMain.h"
#include "gServer.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct LongWorkTag {};

class LongWorkTest : public e2e::ServerSuite<LongWorkTag> {
protected:
  void SetUp() override {
    e2e::ServerSuite<LongWorkTag>::SetUp();
    if (IsSkipped())
      return;
    INIbas::WriteSetting(AppSettingId::ConnectWelcome, QStringLiteral("3"));
    mainMod::gSQLServer = server().connect();
  }
  void TearDown() override { mainMod::ReleaseServer(); }
  static int spid(SQLDMO::ServerCore &core) { return core.scalar("SELECT @@SPID"_sql).toInt(); }
  // Sessions running that command now, as the server lists them.
  static int running(const char *command) {
    return mainMod::gSQLServer->core()
        ->scalar("SELECT COUNT(*) FROM master..sysprocesses WHERE cmd = "_sql + tds::quoteLiteral(QLatin1String(command)))
        .toInt();
  }
};

TEST_F(LongWorkTest, ALongBatchLeavesTheWindowLiveAndACancelStopsItAtOnce) {
  frmMain w;
  w.Form_Load();
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  const int shared = spid(*core);

  work::LongWork job(&w);
  QStringList messages;
  QObject::connect(&job, &work::LongWork::message, [&](const tds::Message &m) { messages << m.text; });
  job.start(core, [](work::WorkContext &ctx) {
    ctx.progress(0, QStringLiteral("waiting"));
    ctx.connection().execute("RAISERROR('waiting', 0, 1) WITH NOWAIT WAITFOR DELAY '00:01:00'"_sql,
                             ctx.messageSink());
  });
  gui::Heartbeat heartbeat;
  ASSERT_TRUE(gui::waitFor([&] { return !messages.isEmpty(); }));
  EXPECT_TRUE(job.isRunning());
  // The window repaints its status bar and handles events meanwhile.
  QLabel *status = w.StatusPanel(1);
  status->setText(QStringLiteral("Working..."));
  gui::spin(100);
  EXPECT_TRUE(job.isRunning());
  EXPECT_GT(heartbeat.beats(), 3);
  EXPECT_TRUE(QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);

  job.cancel();
  // A minute's wait, stopped within the test's patience.
  ASSERT_TRUE(gui::waitFor([&] { return !job.isRunning(); }, 10000));
  EXPECT_EQ(job.errorNumber(), SQLDMO::kErrCancelled);
  EXPECT_EQ(messages, QStringList{QStringLiteral("waiting")});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The shared connection is back and serves the next command at once.
  EXPECT_EQ(spid(*core), shared);
  EXPECT_EQ(mainMod::gSQLServer->ExecuteWithResults("SELECT 3 AS n"_sql)->GetColumnLong(1, 1), 3);
}

TEST_F(LongWorkTest, TwoHelpersWorkOnTwoConnectionsAtTheSameTime) {
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  const int shared = spid(*core);
  work::LongWork first, second;
  QList<int> spids;
  int waiting = 0;
  bool bothWaitedTogether = false;
  auto body = [&](work::WorkContext &ctx) {
    const int mine = core->scalar("SELECT @@SPID"_sql).toInt();
    ctx.post([&, mine] {
      spids << mine;
      ++waiting;
    });
    // Each waits until the other one is waiting too, or a while.
    core->run("WAITFOR DELAY '00:00:01'"_sql);
  };
  QObject::connect(&first, &work::LongWork::finished, [&] { bothWaitedTogether = bothWaitedTogether || waiting == 2; });
  first.start(core, body);
  second.start(core, body);
  ASSERT_TRUE(gui::waitFor([&] { return !first.isRunning() && !second.isRunning(); }));
  EXPECT_EQ(first.errorNumber(), 0) << first.errorDescription().toStdString();
  EXPECT_EQ(second.errorNumber(), 0) << second.errorDescription().toStdString();
  ASSERT_EQ(spids.size(), 2);
  EXPECT_NE(spids[0], spids[1]);
  EXPECT_TRUE(spids.contains(shared));
  EXPECT_TRUE(bothWaitedTogether);
}

TEST_F(LongWorkTest, MessagesAndRowsReachTheWindowInOrderWhileTheBatchRuns) {
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  // Rows and messages as the worker reads them, posted one by one.
  struct Relay : tds::ResultSink {
    work::WorkContext *ctx = nullptr;
    QStringList *seen = nullptr;
    void add(const QString &what) {
      QStringList *list = seen;
      ctx->post([list, what] { list->append(what); });
    }
    bool row(tds::Row &r) override {
      add(QStringLiteral("row ") + r.first().toString());
      return true;
    }
    bool message(const tds::Message &m) override {
      add(QStringLiteral("message ") + m.text);
      return true;
    }
  };
  QStringList seen;
  bool firstSeenWhileRunning = false;
  work::LongWork job;
  job.start(core, [&seen](work::WorkContext &ctx) {
    Relay relay;
    relay.ctx = &ctx;
    relay.seen = &seen;
    ctx.connection().execute("SELECT 1 AS n RAISERROR('between', 0, 1) WITH NOWAIT SELECT 2 AS n "
                                            "WAITFOR DELAY '00:00:02' SELECT 3 AS n"_sql,
                             relay);
  });
  // The server sends what it has when the message goes out; row 2 waits for
  // the end of the batch like any row not yet sent.
  ASSERT_TRUE(gui::waitFor([&] { return seen.size() >= 2; }));
  firstSeenWhileRunning = job.isRunning();
  ASSERT_TRUE(gui::waitFor([&] { return !job.isRunning(); }));
  EXPECT_TRUE(firstSeenWhileRunning);
  EXPECT_EQ(seen, (QStringList{"row 1", "message between", "row 2", "row 3"}));
}

TEST_F(LongWorkTest, AGridShowsItsFirstRowsWhileTheRestStillArrive) {
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  RowCacheModel first, second;
  QTableView view;
  view.setModel(&first);
  view.show();
  work::LongWork job(&view);
  job.start(core, [&first, &second](work::WorkContext &ctx) {
    RowFeeder feeder([&ctx](std::function<void()> fn) { ctx.post(std::move(fn)); },
                     [&first, &second](int set, const QList<tds::Column> &) -> RowCacheModel * {
                       return set == 0 ? &first : set == 1 ? &second : nullptr;
                     });
    ctx.connection().execute("SELECT TOP 300 id, name FROM master.dbo.syscolumns "
                                            "RAISERROR('first set sent', 0, 1) WITH NOWAIT "
                                            "WAITFOR DELAY '00:00:01' "
                                            "SELECT TOP 60000 a.id, b.name FROM master.dbo.syscolumns a, "
                                            "master.dbo.syscolumns b"_sql,
                             feeder);
    feeder.finish();
  });
  ASSERT_TRUE(gui::waitFor([&] { return first.rowCount() == 300; }));
  EXPECT_TRUE(job.isRunning());
  EXPECT_TRUE(first.isLoading());
  EXPECT_EQ(first.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
  ASSERT_TRUE(gui::waitFor([&] { return !job.isRunning(); }));
  EXPECT_EQ(job.errorNumber(), 0) << job.errorDescription().toStdString();
  EXPECT_EQ(second.rowCount(), 60000);
  EXPECT_FALSE(first.isLoading());
  EXPECT_FALSE(second.isLoading());
  view.setModel(&second);
  view.scrollToBottom();
  gui::spin(20);
  EXPECT_FALSE(second.text(59999, 1).isEmpty());
}

TEST_F(LongWorkTest, ClosingTheWindowCancelsItsWork) {
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  const int shared = spid(*core);
  QDialog window;
  window.show();
  work::LongWork job(&window);
  bool aborted = false;
  QObject::connect(&job, &work::LongWork::aborted, [&](qint32 number, const QString &) {
    aborted = number == SQLDMO::kErrCancelled;
  });
  job.start(core, [core](work::WorkContext &) { core->run("WAITFOR DELAY '00:01:00'"_sql); });
  gui::spin(200);
  ASSERT_TRUE(job.isRunning());
  window.close();
  ASSERT_TRUE(gui::waitFor([&] { return !job.isRunning(); }, 10000));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(spid(*core), shared);

  // A window that goes away takes its work with it.
  auto *gone = new QDialog;
  auto *orphan = new work::LongWork(gone);
  bool ended = false;
  QObject::connect(orphan, &work::LongWork::aborted, [&] { ended = true; });
  orphan->start(core, [core](work::WorkContext &) { core->run("WAITFOR DELAY '00:01:00'"_sql); });
  gui::spin(200);
  delete gone;
  ASSERT_TRUE(gui::waitFor([&] { return ended; }, 10000));
  delete orphan;
  ASSERT_TRUE(work::LongWork::waitForAll(10000));
  EXPECT_EQ(spid(*core), shared);
}

TEST_F(LongWorkTest, AWindowsWorkHoldsItsInputButNotItsStopAndItsCloseWaitsForIt) {
  QDialog window;
  auto *other = new QPushButton(QStringLiteral("Other"), &window);
  auto *stop = new QPushButton(QStringLiteral("Stop"), &window);
  auto *layout = new QVBoxLayout(&window);
  layout->addWidget(other);
  layout->addWidget(stop);
  stop->setEnabled(false);
  int otherClicks = 0;
  QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
  window.show();
  SQLDMO::CorePtr core = mainMod::gSQLServer->core();
  const int shared = spid(*core);

  work::WorkRunner runner(&window, {stop});
  gui::Heartbeat heartbeat;
  int mark = 0;
  bool stopOn = false, stayedOpen = false;
  gui::Steps steps;
  steps.then([] { return running("WAITFOR") == 1; }, [&] { mark = heartbeat.beats(); })
      .then([&] { return heartbeat.beats() > mark + 5; },
            [&] {
              // The window's other input waits; closing it waits for the work.
              QTest::mouseClick(other, Qt::LeftButton);
              window.close();
              stayedOpen = window.isVisible();
              stopOn = stop->isEnabled();
              QTest::mouseClick(stop, Qt::LeftButton);
            });
  const bool ok = runner.run(mainMod::gSQLServer, [](work::WorkContext &ctx) {
    ctx.connection().execute("WAITFOR DELAY '00:01:00'"_sql, ctx.messageSink());
  });
  EXPECT_TRUE(steps.finished());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(runner.cancelled());
  EXPECT_EQ(otherClicks, 0);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(stopOn);
  EXPECT_FALSE(stop->isEnabled());
  // The close asked meanwhile comes once the work has ended.
  EXPECT_TRUE(gui::waitFor([&] { return !window.isVisible(); }));
  // The batch was stopped on the server and the shared connection is back.
  EXPECT_EQ(running("WAITFOR"), 0);
  EXPECT_EQ(spid(*core), shared);
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(otherClicks, 1);

  // A value comes back as the body made it; a server error as the windows show it.
  EXPECT_EQ(work::load(&window, mainMod::gSQLServer, [core](work::WorkContext &) {
              return core->scalar("SELECT 6 * 7"_sql).toInt();
            }),
            42);
  try {
    work::save(&window, mainMod::gSQLServer,
               [core](work::WorkContext &) { core->run("RAISERROR('no good here', 16, 1)"_sql); });
    ADD_FAILURE() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 50000);
    EXPECT_TRUE(e.Description().contains(QStringLiteral("no good here"))) << e.Description().toStdString();
  }
  mainMod::ReleaseServer();
  EXPECT_THROW(work::save(&window, mainMod::gSQLServer, [](work::WorkContext &) {}), SQLDMO::Error);
}

TEST_F(LongWorkTest, AWindowsWorkShowsItsProgressWhileItRunsAndThenWhatWasThere) {
  QDialog window;
  auto *bar = new QProgressBar(&window);
  auto *label = new QLabel(QStringLiteral("Ready"), &window);
  auto *layout = new QVBoxLayout(&window);
  layout->addWidget(bar);
  layout->addWidget(label);
  window.show();
  bar->hide();
  work::WorkRunner reading(&window, {nullptr, bar, label, QStringLiteral("Reading")});
  bool seen = false;
  gui::Steps steps;
  steps.then([&] { return bar->isVisible() && bar->value() == 40 && label->text() == QStringLiteral("40 percent read"); },
             [&] {
               seen = true;
               reading.stop();
             });
  reading.run([](work::WorkContext &ctx) {
    ctx.progress(40, QStringLiteral("40 percent read"));
    ctx.pause(60000);
  });
  EXPECT_TRUE(steps.finished());
  EXPECT_TRUE(seen);
  EXPECT_TRUE(reading.cancelled());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("Ready"));
}

} // namespace
