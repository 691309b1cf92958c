// The job windows end to end against a local server, driven by keys and
// clicks: a job made in the editor with a step of every subsystem, schedules
// of every kind, a notification and a category, read back and reopened;
// steps moved and deleted with their references; a start at step 2 and its
// history; a running job stopped; the jobs report; the grids of a login
// that is not sysadmin; and the input the windows refuse.

#include "ServerFixture.h"
#include "GuiWait.h"
#include "WindowWatch.h"

#include "AgentCommands.h"
#include "AgentGrids.h"
#include "CommandTable.h"
#include "FlexEdit.h"
#include "JobMod.h"
#include "JobSave.h"
#include "JobsReport.h"
#include "RowCacheModel.h"
#include "WindowHost.h"
#include "bMask.h"
#include "fBckMain.h"
#include "fJobCat.h"
#include "fJobHist.h"
#include "fJobMgr.h"
#include "fJobStep.h"
#include "fSchedu.h"
#include "gServer.h"
#include "mainMod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// Texts in failure messages as text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using agent::fJobHist;
using agent::fJobMgr;
using agent::fJobStar;
using agent::fJobStep;
using agent::fSchedu;

// Expected captions are looked up by id through mainMod::GetText, so assertions such as the window
// title or the "no operator" text don't hard-code the wording.
QString T(int id) { return mainMod::GetText(id); }

// A main window as the Agent's grids and commands see it: a grid named Flex.
class FakeMain : public QWidget {
public:
  // The view is a child of this widget and the model a child of the view, so Qt frees both with
  // the window and neither pointer needs a delete.
  FakeMain() {
    auto *lay = new QVBoxLayout(this);
    flex = new QTableView(this);
    flex->setObjectName(QStringLiteral("Flex"));
    model = new RowCacheModel(flex);
    flex->setModel(model);
    lay->addWidget(flex);
    resize(800, 300);
  }
  // Reads one column from top to bottom; an empty grid gives an empty list. Comparing the result
  // with a one-item list therefore checks the number of rows as well as the text.
  QStringList column(int c) const {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
      out << model->text(r, c);
    return out;
  }
  QTableView *flex;
  RowCacheModel *model;
};

// QDesktopServices calls its handler by method name through the meta-object, which is why the
// class needs Q_OBJECT and open() is Q_INVOKABLE. Because the class is declared in a .cpp, the
// .moc include at the end of the file is needed too.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

// The host that commands run against in these tests. server() reads the global at every call
// instead of keeping a copy, so when a test puts another login's connection into
// mainMod::gSQLServer, the host follows at once.
class TestHost : public host::Host {
public:
  explicit TestHost(QWidget *main) : main_(main) {}
  QWidget *mainWindow() const override { return main_; }
  std::shared_ptr<SQLDMO::SQLServer> server() const override { return mainMod::gSQLServer; }
  QStringList statuses;
  void status(const QString &text) override { statuses << text; }

private:
  QWidget *main_;
};

// Clicks the middle of the tab's own rectangle instead of calling setCurrentIndex, so the tab bar
// must really react to the mouse. i counts from 0.
void clickTab(QTabWidget *tabs, int i) {
  QTabBar *bar = tabs->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
  // The page lays itself out as it shows.
  QCoreApplication::processEvents();
}

// Picks entry i of a drop-down list by keys, as a user does.
void pickByKeys(QComboBox *box, int i) {
  // Home goes to entry 0 and each Down moves on by one, so the result does not depend on what was
  // chosen before: i = 2 sends Home, Down, Down and lands on the third entry. With i = 0 or less
  // no Down is sent and the first entry stays chosen.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Home);
  for (int k = 0; k < i; ++k)
    QTest::keyClick(box, Qt::Key_Down);
}

// A check box or option reacts only on its box and text: a click near its left edge.
void click(QAbstractButton *b) {
  if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b))
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  else
    QTest::mouseClick(b, Qt::LeftButton);
}

// Replaces the whole text of the box, whatever it held. Use typeTime for the time boxes, whose
// text is typed over and not cleared.
void typeInto(QLineEdit *box, const QString &text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
  QTest::keyClick(box, Qt::Key_Return); // the box's value is taken as on leaving it
}

// Types the digits over the existing hh:mm:ss text from its start, without clearing it and without
// typing the colons. "093000" in the Once case is expected back as the number 93000, and "020000"
// in the backup test as 20000.
void typeTime(QLineEdit *box, const QString &digits) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Home);
  QTest::keyClicks(box, digits);
  QTest::keyClick(box, Qt::Key_Return);
}

// Looks at any depth below w and needs both the type and the object name to match; otherwise it
// returns null. The object names of the controls, such as "optType(0)", are thus part of what
// these tests depend on and must be changed together with them.
template <class W>
W *child(QWidget *w, const QString &name) {
  return w->findChild<W *>(name);
}

// An empty type that makes this instantiation of ServerSuite distinct from one with another tag;
// static members of a template are separate per instantiation.
struct JobsTag {};
class JobWindows : public e2e::ServerSuite<JobsTag> {
protected:
  // The order matters. The base prepares the server before server() is asked for a connection, and
  // that connection is in the global before the commands are registered and the Agent is reached
  // through srv(). The Agent has to run because several tests start jobs and wait for their
  // outcome.
  void SetUp() override {
    ServerSuite::SetUp();
    bMask::InitSeparators();
    mainMod::gSQLServer = server().connect();
    previous_ = host::setCurrent(&host_);
    // Starts from an empty table, so a command found by run() was registered by RegisterCommands
    // just below and not left over from elsewhere.
    host::CommandTable::get().clear();
    agent::RegisterCommands();
    auto &agent = srv().JobServer();
    // Read the state from the server before testing it; a status other than 1 leads to a start.
    agent.Refresh();
    if (agent.Status() != 1)
      agent.Start();
  }
  // host_ is a member of the fixture, so the current host must be set back to the earlier one
  // before the fixture is destroyed, or the global would point at a dead object. The reset drops
  // the global's share of the connection, which may be the clerk's by then.
  void TearDown() override {
    host::setCurrent(previous_);
    host::CommandTable::get().clear();
    mainMod::gSQLServer.reset();
  }
  SQLDMO::SQLServer &srv() { return *mainMod::gSQLServer; }
  void sa(const tds::Sql &sql) { srv().ExecuteImmediate(sql); }
  // Refreshes the collection before the lookup, so changes made by the Agent, by a window or by
  // another connection are seen. After such a change the tests call job() again instead of reading
  // on from the Job they already hold.
  std::shared_ptr<SQLDMO::Job> job(const QString &name) {
    auto &jobs = srv().JobServer().Jobs();
    jobs.Refresh(true);
    return jobs.Item(name);
  }
  // Runs a command as the main window would, without a menu. 1630 is the id that also loads the
  // jobs grid in LoadAgentGrid. The command numbers used here are 3 to start, 4 to stop, 7 for the
  // history and 9 for the report; args holds job names.
  bool run(int command, const QStringList &args) {
    host::CommandCall call{host_, &main_, 1630, command, QString(), args};
    return host::CommandTable::get().run(call);
  }
  // Two conditions are needed. A start returns before the Agent has begun the run, so status 4 by
  // itself would also hold for a job that has yet to start; the outcome must also be something
  // other than 5. False means the wait ran out. The tests use it on a job's first run, since an
  // outcome left by an earlier run would meet the second condition at once.
  bool waitIdle(const QString &name) {
    return gui::waitFor([&] {
      auto j = job(name);
      return j->CurrentRunStatus() == 4 && j->LastRunOutcome() != 5;
    });
  }
  // main_ is declared before host_ because host_ is built with its address; members are destroyed
  // in reverse, so the host goes before the window it points to.
  FakeMain main_;
  TestHost host_{&main_};
  host::Host *previous_ = nullptr;
};

// One schedule of each kind, made in the schedule editor: what to click and
// the sentence the editor must show.
struct ScheduleCase {
  const char *name;
  // Runs after the name is typed and before Save is clicked. The editor is new for each case, so a
  // case only has to click what differs from the editor's starting state.
  std::function<void(fSchedu *)> drive;
  // Holds no start date, as encoded() doesn't set one. The checks add 20301231 for the Once case
  // just before they compare.
  SQLDMO::Schedule expected;
};

// Packs the values in the order of the parameters. Times are the digits of hhmmss read as a
// number, so 09:30:00 is 93000, 01:30:00 is 13000 and midnight is 0; 235959 as the end means the
// whole day.
SQLDMO::Schedule encoded(qint32 type, qint32 interval, qint32 subDay, qint32 subInterval, qint32 relative, qint32 factor,
                         qint32 start, qint32 end) {
  SQLDMO::Schedule s;
  s.FrequencyType = type;
  s.FrequencyInterval = interval;
  s.FrequencySubDay = subDay;
  s.FrequencySubDayInterval = subInterval;
  s.FrequencyRelativeInterval = relative;
  s.FrequencyRecurrenceFactor = factor;
  s.ActiveStartTimeOfDay = start;
  s.ActiveEndTimeOfDay = end;
  return s;
}

// What a schedule of its type means, the values it does not read left out.
QString scheduleKey(const SQLDMO::Schedule &s) {
  const qint32 t = s.FrequencyType;
  QStringList k{QString::number(t)};
  if (t == 1)
    k << QString::number(s.ActiveStartDate) << QString::number(s.ActiveStartTimeOfDay);
  if (t == 4 || t == 8 || t == 16 || t == 32) {
    k << QString::number(s.FrequencyInterval) << QString::number(s.FrequencySubDay)
      << QString::number(s.ActiveStartTimeOfDay);
    if (t != 4)
      k << QString::number(s.FrequencyRecurrenceFactor);
    if (t == 32)
      k << QString::number(s.FrequencyRelativeInterval);
    if (s.FrequencySubDay != 1)
      k << QString::number(s.FrequencySubDayInterval) << QString::number(s.ActiveEndTimeOfDay);
  }
  return k.join(QLatin1Char(' '));
}

TEST_F(JobWindows, AJobMadeInTheEditorIsStoredWholeAndReopensAsSaved) {
  // The operator and the category must exist before the window is opened, so that its lists can
  // offer them.
  sa("EXEC msdb.dbo.sp_add_operator @name = N'Night Operator', @email_address = N'night@example.org'\n"
     "EXEC msdb.dbo.sp_add_category @class = N'JOB', @type = N'LOCAL', @name = N'Nightly'"_sql);
  // Lives to the end of the test because the second window needs it too: it answers the question
  // asked when a step is deleted there. The texts it collects are printed when a save fails.
  gui::Boxes boxes; // the notes shown before every save
  const QString name = QStringLiteral("E2E nightly");
  QStringList subsystems;
  // sentences and wanted outlive the first window and its table of cases. They are compared again
  // with what the server stored and with the reopened window.
  QStringList sentences;
  QList<SQLDMO::Schedule> wanted;
  {
    fJobMgr w;
    // An empty name opens the editor for a new job. Called without an argument, Stuff() gives the
    // name of the stored job the window stands for, which stays empty until a save has succeeded.
    w.Stuff(QString());
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.windowTitle().contains(T(103)));
    EXPECT_EQ(w.cboJob(1)->currentText(), QStringLiteral("sa"));
    QTest::keyClicks(w.txtName(), name);
    w.cboJob(0)->setFocus();
    QTest::keyClicks(w.cboJob(0), QStringLiteral("Nightly"));
    EXPECT_EQ(w.cboJob(0)->currentText(), QStringLiteral("Nightly"));
    w.txtDescription()->setFocus();
    QTest::keyClicks(w.txtDescription(), QStringLiteral("made by keys"));

    // A step of every subsystem the server offers; the third goes to the
    // second when it fails.
    clickTab(w.tStrip(), 1);
    int made = 0;
    {
      // The guard acts on fJobStep windows that open while it is in scope, so it has to exist
      // before the button is clicked. Its count tells how many it handled.
      gui::OnWindow<fJobStep> stepper([&](fJobStep *s) {
        // The counter numbers the editors from 0, while step ids count from 1: S0 becomes step 1
        // and S7 step 8. The same i also picks the subsystem, so the steps cover the list in its
        // own order.
        const int i = made++;
        QTest::keyClicks(s->txtName(), QStringLiteral("S%1").arg(i));
        pickByKeys(s->cboSubsystem(), i);
        subsystems << s->cboSubsystem()->currentText();
        s->txtCommand()->setFocus();
        QTest::keyClicks(s->txtCommand(), QStringLiteral("PRINT 'step %1'").arg(i));
        clickTab(s->tabs(), 1);
        click(s->findChild<QPushButton *>(QStringLiteral("cmdSave")));
      });
      // Fills an editor without showing it, just to count the subsystems. It is not among the
      // windows the guard handles, so the later check still finds a count of 8.
      const int kinds = [] {
        fJobStep probe;
        probe.Stuff(nullptr, {});
        return probe.cboSubsystem()->count();
      }();
      ASSERT_EQ(kinds, 8);
      for (int i = 0; i < kinds; ++i)
        click(w.cmd(3));
      EXPECT_EQ(stepper.count, 8);
    }
    EXPECT_EQ(w.Flex(0)->rowCount(), 8);
    // Then S2 is told to go to step 2 when it fails.
    {
      gui::OnWindow<fJobStep> editor([](fJobStep *s) {
        EXPECT_TRUE(s->txtName()->isReadOnly());
        clickTab(s->tabs(), 1);
        pickByKeys(s->cboOnFail(), 4); // "Goto step.. [2] S1"
        click(s->findChild<QPushButton *>(QStringLiteral("cmdSave")));
      });
      QTableWidget *steps = w.Flex(0);
      // The click makes row 2 the current row, and cmd(5) edits the current row. Row 2 is S2,
      // whose step id is 3, since rows count from 0 and ids from 1.
      QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->visualItemRect(steps->item(2, 1)).center());
      click(w.cmd(5));
      EXPECT_EQ(editor.count, 1);
    }
    // Column 4 shows what happens on failure: action 4 is "go to step" and its target is the step
    // id 2, which is S1. The expected text comes from the same function that words such actions
    // elsewhere.
    EXPECT_EQ(w.Flex(0)->item(2, 4)->text(), JobMod::StepActionText(4, 2));
    EXPECT_EQ(w.cboJob(2)->currentData().toInt(), 1);

    // A schedule of every kind.
    clickTab(w.tStrip(), 2);
    // A new editor starts as a recurring weekly schedule with Sunday ticked, so Weekly clicks no
    // type or frequency and only has to untick Sunday. Where a value comes from a list the index
    // is one less than the number: index 1 in cboDays means every 2 days.
    const ScheduleCase cases[] = {
        {"At start",
         [](fSchedu *s) { click(child<QRadioButton>(s, QStringLiteral("optType(0)"))); },
         encoded(64, 0, 0, 0, 0, 0, 0, 235959)},
        {"When idle",
         [](fSchedu *s) { click(child<QRadioButton>(s, QStringLiteral("optType(1)"))); },
         encoded(128, 0, 0, 0, 0, 0, 0, 235959)},
        {"Once",
         [](fSchedu *s) {
           click(child<QRadioButton>(s, QStringLiteral("optType(2)")));
           // Dates are typed as day, month, year without separators: 31122030 is stored as
           // 20301231.
           typeInto(child<QLineEdit>(s, QStringLiteral("txtOnceDate")), QStringLiteral("31122030"));
           typeTime(child<QLineEdit>(s, QStringLiteral("txtOnceTime")), QStringLiteral("093000"));
         },
         encoded(1, 0, 0, 0, 0, 0, 93000, 235959)},
        {"Daily",
         [](fSchedu *s) {
           click(child<QRadioButton>(s, QStringLiteral("optFreq(0)")));
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboDays")), 1);
           typeTime(child<QLineEdit>(s, QStringLiteral("txtOnceAt")), QStringLiteral("013000"));
         },
         encoded(4, 2, 1, 0, 0, 1, 13000, 235959)},
        {"Weekly",
         [](fSchedu *s) {
           // The days add up as bits, with Sunday 1, Monday 2 and so on to Saturday 64. Monday and
           // Friday give 2 + 32 = 34; with Sunday still ticked it would be 35.
           click(child<QCheckBox>(s, QStringLiteral("chkDay(0)")));
           click(child<QCheckBox>(s, QStringLiteral("chkDay(4)")));
           click(child<QCheckBox>(s, QStringLiteral("chkDay(6)"))); // Sunday off
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboWeeks")), 1);
           click(child<QRadioButton>(s, QStringLiteral("optSubDay(1)")));
           typeInto(child<QLineEdit>(s, QStringLiteral("txtEvery")), QStringLiteral("30"));
           typeTime(child<QLineEdit>(s, QStringLiteral("txtStartAt")), QStringLiteral("080000"));
           typeTime(child<QLineEdit>(s, QStringLiteral("txtEndAt")), QStringLiteral("180000"));
         },
         encoded(8, 34, 4, 30, 0, 2, 80000, 180000)},
        {"Monthly",
         [](fSchedu *s) {
           click(child<QRadioButton>(s, QStringLiteral("optFreq(2)")));
           // Index 14 is day 15 of the month, and index 2 in the next list is every 3 months; they
           // become the interval 15 and the factor 3.
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboMonthDay")), 14);
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboMonthEvery")), 2);
         },
         encoded(16, 15, 1, 0, 0, 3, 0, 235959)},
        {"Second Monday",
         [](fSchedu *s) {
           click(child<QRadioButton>(s, QStringLiteral("optFreq(2)")));
           click(child<QRadioButton>(s, QStringLiteral("optMonthly(1)")));
           // Index 1 is "second" here and Monday in the next list, giving the relative interval 2
           // and the interval 2. Index 2 of cboMonthEvery2 gives the factor 3. Further down,
           // picking index 1 in cboUnit gives the sub-day unit 8, where the Weekly case keeps the
           // first unit, 4.
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboOrdinal")), 1);
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboDayKind")), 1);
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboMonthEvery2")), 2);
           click(child<QRadioButton>(s, QStringLiteral("optSubDay(1)")));
           pickByKeys(child<QComboBox>(s, QStringLiteral("cboUnit")), 1);
           typeInto(child<QLineEdit>(s, QStringLiteral("txtEvery")), QStringLiteral("4"));
         },
         encoded(32, 2, 8, 4, 2, 3, 0, 235959)},
    };
    int shown = 0;
    {
      gui::OnWindow<fSchedu> scheduler([&](fSchedu *s) {
        // Windows are matched to cases by the order in which they open, so the loop below must
        // open one editor for each entry, in the order of the table.
        const ScheduleCase &c = cases[shown++];
        // A new schedule runs once a day at midnight until told otherwise.
        EXPECT_TRUE(child<QRadioButton>(s, QStringLiteral("optSubDay(0)"))->isChecked());
        EXPECT_EQ(child<QLineEdit>(s, QStringLiteral("txtOnceAt"))->text(), QStringLiteral("00:00:00"));
        QTest::keyClicks(s->txtName(), QLatin1String(c.name));
        c.drive(s);
        // Driving the case must not have closed the editor. The typing helpers send Return, which
        // in a dialog can also press a default button.
        EXPECT_TRUE(child<QRadioButton>(s, QStringLiteral("optType(1)"))->isVisible()) << c.name;
        // Taken before Save, while the window is still there to be read.
        sentences << s->txtDescription()->toPlainText();
        click(child<QPushButton>(s, QStringLiteral("cmdSave")));
      });
      for (const ScheduleCase &c : cases) {
        click(w.cmd(7));
        wanted << c.expected;
      }
    }
    ASSERT_EQ(shown, 7);
    for (int i = 0; i < 7; ++i) {
      // Works on a copy, so wanted keeps its entries without a date and the later check against
      // the server can add the date in the same way.
      SQLDMO::Schedule e = wanted[i];
      if (e.FrequencyType == 1)
        e.ActiveStartDate = 20301231;
      EXPECT_EQ(sentences[i], JobMod::DescribeSchedule(&e)) << cases[i].name;
      // The check above compares the window with DescribeSchedule, so it would also pass if both
      // gave nothing. This one rules that out.
      EXPECT_FALSE(sentences[i].isEmpty()) << cases[i].name;
    }
    EXPECT_EQ(w.Flex(1)->rowCount(), 7);

    // E-mail the operator when the job fails.
    clickTab(w.tStrip(), 3);
    EXPECT_TRUE(w.chkJob(1)->isEnabled()) << w.cboJob(3)->count();
    EXPECT_TRUE(w.chkJob(1)->isVisible());
    // Ticking the box is enough to name the operator, as the list holds the one created at the
    // start. The level is picked next: index 1 carries the value 2, which the server and the
    // reopened window must both show.
    click(w.chkJob(1));
    EXPECT_EQ(w.cboJob(3)->currentText(), QStringLiteral("Night Operator"));
    pickByKeys(w.cboJob(4), 1);
    click(w.tool(QStringLiteral("Save")));
    EXPECT_EQ(w.Stuff(), name) << boxes.all().toStdString();
    // A disabled Save means the window regards itself as unchanged since the save.
    EXPECT_FALSE(w.tool(QStringLiteral("Save"))->isEnabled());
  }

  // On the server: everything, as made.
  auto j = job(name);
  EXPECT_EQ(j->Category(), QStringLiteral("Nightly"));
  EXPECT_EQ(j->Description(), QStringLiteral("made by keys"));
  EXPECT_EQ(j->Owner(), QStringLiteral("sa"));
  EXPECT_EQ(j->EmailLevel(), 2);
  EXPECT_EQ(j->OperatorToEmail(), QStringLiteral("Night Operator"));
  EXPECT_EQ(j->PageLevel(), 0);
  // A job must be targeted at a server before the Agent will run it; the save has to do that as
  // well as create the job.
  EXPECT_TRUE(j->HasServer());
  j->JobSteps().Refresh(true);
  ASSERT_EQ(j->JobSteps().Count(), 8);
  QStringList stored;
  // These collections count from 1. The name, id and subsystem are joined and looked up as a
  // whole, so the test doesn't depend on the order in which the collection lists the steps.
  for (int i = 1; i <= 8; ++i) {
    const auto s = j->JobSteps().Item(i);
    stored << QStringLiteral("%1 %2 %3").arg(QString::number(s->StepID()), s->Name(), s->SubSystem());
  }
  EXPECT_TRUE(stored.contains(QStringLiteral("1 S0 ActiveScripting"))) << stored.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(stored.contains(QStringLiteral("8 S7 TSQL"))) << stored.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(j->JobSteps().Item(QStringLiteral("S2"))->OnFailAction(), 4);
  EXPECT_EQ(j->JobSteps().Item(QStringLiteral("S2"))->OnFailStep(), 2);
  EXPECT_EQ(j->JobSteps().Item(QStringLiteral("S7"))->OnSuccessAction(), 1); // the last step ends the job
  j->JobSchedules().Refresh(true);
  ASSERT_EQ(j->JobSchedules().Count(), 7);
  const char *const scheduleNames[7] = {"At start", "When idle", "Once", "Daily", "Weekly", "Monthly", "Second Monday"};
  for (int i = 0; i < 7; ++i) {
    const SQLDMO::Schedule s = j->JobSchedules().Item(QLatin1String(scheduleNames[i]))->Schedule();
    SQLDMO::Schedule e = wanted[i];
    if (e.FrequencyType == 1)
      e.ActiveStartDate = 20301231;
    EXPECT_EQ(scheduleKey(s), scheduleKey(e)) << scheduleNames[i];
  }

  // Reopened: as saved. Then step S1 moves up and is deleted, and the
  // step that went to it on failure quits with failure instead.
  {
    fJobMgr w;
    w.Stuff(name);
    ASSERT_FALSE(w.ErrLoading());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.cboJob(0)->currentText(), QStringLiteral("Nightly"));
    EXPECT_TRUE(w.chkJob(1)->isChecked());
    EXPECT_EQ(w.cboJob(3)->currentText(), QStringLiteral("Night Operator"));
    EXPECT_EQ(w.cboJob(4)->currentData().toInt(), 2);
    EXPECT_EQ(w.Flex(0)->rowCount(), 8);
    EXPECT_EQ(w.Flex(1)->rowCount(), 7);
    // Row 3 is Daily, the fourth schedule made. The sentence rebuilt from the stored values must
    // equal the one the editor showed before the save.
    EXPECT_EQ(w.Flex(1)->item(3, 4)->text(), sentences[3]);
    clickTab(w.tStrip(), 1);
    QTableWidget *steps = w.Flex(0);
    QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->visualItemRect(steps->item(1, 1)).center());
    // The move and the delete work on the current row, so going on with another row selected would
    // make the checks below meaningless.
    ASSERT_EQ(steps->currentRow(), 1);
    click(w.cmd(1));
    EXPECT_EQ(steps->item(0, 1)->text(), QStringLiteral("S1"));
    // Moving S1 up swaps it with S0 and changes its id from 2 to 1. S2 stays in row 2, but its
    // target must follow S1 and not the number, so it now reads step 1.
    EXPECT_EQ(steps->item(2, 4)->text(), JobMod::StepActionText(4, 1));
    QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->visualItemRect(steps->item(0, 1)).center());
    click(w.cmd(6)); // answered Ok by the boxes
    // Without S1 the rest move up by one and S2 is in row 1. Its failure target is gone, so the
    // action must fall back to 2 with target 0 and not point at S0, which now has the id 1.
    EXPECT_EQ(steps->rowCount(), 7);
    EXPECT_EQ(steps->item(1, 1)->text(), QStringLiteral("S2"));
    EXPECT_EQ(steps->item(1, 4)->text(), JobMod::StepActionText(2, 0));
    click(w.tool(QStringLiteral("Save")));
  }
  j = job(name);
  j->JobSteps().Refresh(true);
  ASSERT_EQ(j->JobSteps().Count(), 7);
  QStringList order;
  // Puts the names in order of step id, whatever order the collection uses. An id that is missing
  // or used twice would show up as a changed list.
  for (int id = 1; id <= 7; ++id)
    for (int i = 1; i <= 7; ++i)
      if (j->JobSteps().Item(i)->StepID() == id)
        order << j->JobSteps().Item(i)->Name();
  EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("S0 S2 S3 S4 S5 S6 S7"));
  EXPECT_EQ(j->JobSteps().Item(QStringLiteral("S2"))->OnFailAction(), 2);
  EXPECT_EQ(j->JobSteps().Item(QStringLiteral("S2"))->OnFailStep(), 0);
  EXPECT_EQ(j->JobSchedules().Count(), 7); // untouched
}

TEST_F(JobWindows, StartAtStepTwoThenHistoryThenPurge) {
  // The job needs sp_add_jobserver to be runnable at all. The first step goes on to the next one
  // on success, so a wrong start at step 1 would run both and leave a row for First in the
  // history.
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E two steps', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'First', @command = N'SELECT 1', @on_success_action = 3\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Second', @command = N'SELECT 2'"_sql);
  gui::Boxes boxes;
  int starts = 0;
  {
    // A job with more than one step opens a window asking where to start. The guard must be in
    // place before the command runs, as the click on Start is made from inside it.
    gui::OnWindow<fJobStar> starter([&](fJobStar *s) {
      ++starts;
      QTableWidget *g = s->Flex();
      EXPECT_EQ(g->rowCount(), 2);
      EXPECT_EQ(g->currentRow(), 0); // the start step
      // Clicking any cell of a row must move the start marker in column 0, not just the selection;
      // the click is therefore made in column 2.
      QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(1, 2)).center());
      EXPECT_EQ(FlexEdit::CellPicture(g, 1, 0), int(FlexEdit::PicRowMarker));
      click(s->cmdStart());
    });
    ASSERT_TRUE(run(3, {QStringLiteral("E2E two steps")}));
  }
  EXPECT_EQ(starts, 1);
  // The history can be read only once the run has finished, since the command returns as soon as
  // the job has been started.
  ASSERT_TRUE(waitIdle(QStringLiteral("E2E two steps")));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
  // The grid was read again after the start.
  EXPECT_TRUE(main_.column(0).contains(QStringLiteral("E2E two steps")));

  QStringList withoutDetails, withDetails;
  QString operators;
  int afterPurge = -1;
  {
    // Everything is read inside the handler and checked after it, because the grid is gone once
    // the window is closed. Column 1 holds the outcome while details are off; with details on,
    // columns 0 and 1 hold the step id and the step name.
    gui::OnWindow<fJobHist> history([&](fJobHist *h) {
      QTableWidget *g = h->Flex();
      for (int r = 0; r < g->rowCount(); ++r)
        withoutDetails << g->item(r, 1)->text();
      operators = h->txtOperators()->text();
      click(h->chkDetails());
      for (int r = 0; r < g->rowCount(); ++r)
        withDetails << g->item(r, 0)->text() + QLatin1Char(' ') + g->item(r, 1)->text();
      QTest::keyClick(h, Qt::Key_Escape); // reads the history again, the window stays
      EXPECT_TRUE(h->isVisible());
      EXPECT_EQ(g->rowCount(), withDetails.size());
      click(h->cmdClear()); // Ok by the boxes
      afterPurge = g->rowCount();
      // Escape doesn't close this window, so it is closed with its own button.
      click(h->findChild<QPushButton *>(QStringLiteral("cmdClose")));
    });
    ASSERT_TRUE(run(7, {QStringLiteral("E2E two steps")}));
    EXPECT_EQ(history.count, 1);
  }
  EXPECT_EQ(withoutDetails, QStringList{JobMod::RunOutcomeText(1)});
  EXPECT_EQ(operators, T(2632));
  // Step 1 was skipped: only the job's row and step 2's.
  EXPECT_EQ(withDetails.size(), 2) << withDetails.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(withDetails.contains(QStringLiteral("2 Second"))) << withDetails.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(withDetails.contains(QStringLiteral("1 First")));
  EXPECT_EQ(afterPurge, 0);
  // Asks the server, so the purge is known to have deleted the rows there and not just emptied the
  // grid.
  EXPECT_EQ(job(QStringLiteral("E2E two steps"))->EnumHistory()->Rows(), 0);
}

TEST_F(JobWindows, StopEndsARunningJob) {
  // The step waits ten minutes, so the job cannot finish by itself while the test is looking; if
  // it becomes idle, the stop ended it.
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E long', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Wait', @command = N'WAITFOR DELAY ''00:10:00'''"_sql);
  gui::Boxes boxes;
  ASSERT_TRUE(run(3, {QStringLiteral("E2E long")})); // one step: starts at once
  // The start is asynchronous. Without this wait, the checks below could meet a job that is still
  // idle.
  ASSERT_TRUE(gui::waitFor([&] { return job(QStringLiteral("E2E long"))->CurrentRunStatus() == 1; }));
  EXPECT_FALSE(JobMod::CheckOrStopJob(nullptr, QStringLiteral("E2E long"), true)); // not idle: no second start
  ASSERT_TRUE(run(4, {QStringLiteral("E2E long")}));
  ASSERT_TRUE(waitIdle(QStringLiteral("E2E long")));
  // Outcome 3 is the one for a cancelled run. A run that had ended by itself would show success or
  // failure here.
  EXPECT_EQ(job(QStringLiteral("E2E long"))->LastRunOutcome(), 3);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
}

TEST_F(JobWindows, TheReportEscapesWhatTheServerHolds) {
  // The name holds the characters that matter in HTML: angle brackets, an ampersand and double
  // quotes. The description and the step name add a script tag and a lone bracket.
  const QString name = QStringLiteral("Costs <b> & \"sums\"");
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = "_sql +
     tds::quoteLiteral(name) +
     ", @description = N'<script>x</script>', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'a<b', @command = N'SELECT 1 -- one\r\nSELECT 2 -- two'"_sql);
  // The second name belongs to no job. The report must still be made for the first one.
  const QString html = agent::JobsReportHtml({name, QStringLiteral("no such job")});
  // Looks for "<b> &" and not for "<b>" alone, because the report may use bold tags of its own.
  EXPECT_FALSE(html.contains(QStringLiteral("<b> &"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
  // Rendering the HTML and reading it back as plain text shows that the escaping is undone exactly
  // once. Text escaped twice would come back as "&lt;b&gt;" and fail the checks below.
  QTextDocument doc;
  doc.setHtml(html);
  const QString text = doc.toPlainText();
  EXPECT_TRUE(text.contains(name)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<script>x</script>")));
  EXPECT_TRUE(text.contains(QStringLiteral("a<b")));
  // The command is stored with \r\n, which must come back as one line break. It may be read either
  // as a newline or as U+2028, the character Qt uses for a break within a paragraph.
  EXPECT_TRUE(text.contains(QStringLiteral("SELECT 1 -- one\nSELECT 2 -- two")) ||
              text.contains(QStringLiteral("SELECT 1 -- one") + QChar(0x2028) + QStringLiteral("SELECT 2 -- two")))
      << text.toStdString();
  // The command writes the file and hands it to the desktop.
  UrlCatcher catcher;
  // Takes file URLs away from the desktop, so no browser opens during the test.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  // Removes a report left by an earlier run, so the file opened below must have been written by
  // this command.
  QFile::remove(agent::JobsReportPath());
  gui::Boxes boxes;
  // The result is kept and the handler removed before the assertion. A failed ASSERT leaves the
  // function, and Qt would be left with a handler pointing at the destroyed catcher.
  const bool ran = run(9, {name});
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_TRUE(ran);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
  QFile f(agent::JobsReportPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(name.toHtmlEscaped()));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.first().toLocalFile(), agent::JobsReportPath());
}

TEST_F(JobWindows, ALoginThatIsNotSysadminSeesItsOwnJobsOnly) {
  sa("EXEC master.dbo.sp_addlogin 'e2e_clerk', 'Pw-123456'\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'Owned by sa, hidden'"_sql);
  // A connection of its own for the clerk. The job is created through it, so the clerk becomes its
  // owner without being named.
  auto clerk = server().connect(QStringLiteral("e2e_clerk"), QStringLiteral("Pw-123456"));
  clerk->ExecuteImmediate("EXEC msdb.dbo.sp_add_job @job_name = N'The clerk''s job'"_sql);
  // From here on srv(), the host and the functions that use the global all work as the clerk.
  mainMod::gSQLServer = clerk;
  agent::LoadAgentGrid(main_, 1630);
  // Comparing the complete column also proves that the job owned by sa is absent.
  EXPECT_EQ(main_.column(0), QStringList{QStringLiteral("The clerk's job")});
  EXPECT_EQ(main_.column(2), QStringList{QStringLiteral("e2e_clerk")});
  EXPECT_TRUE(JobMod::CanEditJob(QStringLiteral("The clerk's job")));
  EXPECT_FALSE(JobMod::CanEditJob(QStringLiteral("Owned by sa, hidden")));
  agent::LoadAgentGrid(main_, 1620);
  // In place of its normal rows this grid shows the clerk a single row with a message. The
  // beginning of text 1700 is compared, just its first 20 characters.
  ASSERT_EQ(main_.model->rowCount(), 1);
  EXPECT_TRUE(main_.model->text(0, 0).startsWith(T(1700).left(20))) << main_.model->text(0, 0).toStdString();
  // The editor: its owner list is closed to the clerk.
  fJobMgr w;
  w.Stuff(QStringLiteral("The clerk's job"));
  ASSERT_FALSE(w.ErrLoading());
  EXPECT_FALSE(w.cboJob(1)->isEnabled());
  EXPECT_EQ(w.cboJob(1)->currentText(), QStringLiteral("e2e_clerk"));
}

TEST_F(JobWindows, RefusedInputLeavesTheJobAsItWas) {
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E kept', @owner_login_name = N'sa', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'One', @command = N'SELECT 1', @on_success_action = 3\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Two', @command = N'SELECT 2'"_sql);
  // A save that fails half way stores nothing of it.
  {
    auto j = job(QStringLiteral("E2E kept"));
    agent::JobSaveInput in;
    in.jobId = j->JobID();
    in.name = j->Name();
    in.category = j->Category();
    in.description = QStringLiteral("changed");
    // Tells the save to replace the steps; otherwise the list below would have no bearing on the
    // job.
    in.stepsChanged = true;
    agent::cJobStep good, bad;
    good.StepID = 1;
    good.Name = QStringLiteral("New one");
    good.SubSystem = QStringLiteral("TSQL");
    good.OnSuccessAction = 3;
    good.OnFailAction = 2;
    // Copies the valid step and changes its id, name and subsystem. The valid one comes first, so
    // the save has work behind it when the server refuses the second, and that work must be undone
    // as well.
    bad = good;
    bad.StepID = 2;
    bad.Name = QStringLiteral("Broken");
    bad.SubSystem = QStringLiteral("NoSuchSubsystem");
    in.steps = {good, bad};
    EXPECT_THROW(agent::SaveJobAsOneUnit(srv(), in), SQLDMO::Error);
    // Read afresh from the server: the description must still be empty and the two old steps
    // present, although the new description and the first new step were acceptable by themselves.
    j = job(QStringLiteral("E2E kept"));
    EXPECT_EQ(j->Description(), QString());
    j->JobSteps().Refresh(true);
    ASSERT_EQ(j->JobSteps().Count(), 2);
    EXPECT_TRUE(j->JobSteps().Contains(QStringLiteral("One")));
    EXPECT_TRUE(j->JobSteps().Contains(QStringLiteral("Two")));
  }
  gui::Boxes boxes;
  // A name already taken.
  {
    fJobMgr w;
    w.Stuff(QString());
    w.show();
    QTest::keyClicks(w.txtName(), QStringLiteral("E2E kept"));
    clickTab(w.tStrip(), 1);
    {
      gui::OnWindow<fJobStep> stepper([](fJobStep *s) {
        QTest::keyClicks(s->txtName(), QStringLiteral("Only"));
        s->txtCommand()->setFocus();
        QTest::keyClicks(s->txtCommand(), QStringLiteral("SELECT 1"));
        click(s->findChild<QPushButton *>(QStringLiteral("cmdSave")));
      });
      click(w.cmd(3));
    }
    // Boxes keeps collecting, so the earlier texts are cleared before the save whose message is
    // checked. The same is done before the later checks.
    boxes.texts.clear();
    click(w.tool(QStringLiteral("Save")));
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("E2E kept"))) << boxes.all().toStdString();
    // The empty name shows that the window hasn't turned into an editor for the existing job of
    // that name; the step typed into it is still there too.
    EXPECT_TRUE(w.Stuff().isEmpty()); // still the new job, with the user's edits
    EXPECT_EQ(w.Flex(0)->rowCount(), 1);
  }
  // Counted in the table itself, so a second job with the same name would be noticed. The row and
  // the column count from 1.
  EXPECT_EQ(srv().ExecuteWithResults("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'E2E kept'"_sql)->GetColumnLong(1, 1), 1);
  // A command that does not parse: Parse shows the server's message.
  {
    fJobStep s;
    s.Stuff(nullptr, {});
    s.show();
    s.txtCommand()->setFocus();
    QTest::keyClicks(s.txtCommand(), QStringLiteral("SELEC 1 FROM"));
    boxes.texts.clear();
    click(child<QPushButton>(&s, QStringLiteral("cmdParse")));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("syntax"), Qt::CaseInsensitive)) << boxes.all().toStdString();
    // The connection is not left parsing only.
    EXPECT_EQ(srv().ExecuteWithResults("SELECT 7"_sql)->GetColumnLong(1, 1), 7);
    // An output file whose folder the server has not: the step is not taken.
    QTest::keyClicks(s.txtName(), QStringLiteral("Writer"));
    clickTab(s.tabs(), 1);
    QTest::keyClicks(s.txtOutputFile(), QStringLiteral("C:\\No such folder\\out.txt"));
    boxes.texts.clear();
    click(child<QPushButton>(&s, QStringLiteral("cmdSave")));
    // Cancelled() still being true means that the editor hasn't been accepted, so its caller would
    // take nothing from it.
    EXPECT_TRUE(s.Cancelled());
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("folder does not exist"))) << boxes.all().toStdString();
  }
  // A go-to target that is no step: the save says so and writes nothing.
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E lost target', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'One', @command = N'SELECT 1', "
     "@on_success_action = 4, @on_success_step_id = 5\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Two', @command = N'SELECT 2'\n"
     "EXEC msdb.dbo.sp_add_jobschedule @job_id = @id, @name = N'Daily', @freq_type = 4, @freq_interval = 1, "
     "@freq_subday_type = 1"_sql);
  {
    fJobMgr w;
    w.Stuff(QStringLiteral("E2E lost target"));
    w.show();
    w.txtDescription()->setFocus();
    // The edit enables Save and gives the check something to look for: if any part of the save got
    // through, the description would no longer be empty.
    QTest::keyClicks(w.txtDescription(), QStringLiteral("never stored"));
    boxes.texts.clear();
    click(w.tool(QStringLiteral("Save")));
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("step 5"))) << boxes.all().toStdString();
    EXPECT_EQ(job(QStringLiteral("E2E lost target"))->Description(), QString());
  }
  // A schedule that ends before it starts.
  {
    fSchedu s;
    // The list holds the names already in use. "taken" must be refused against "Taken", so the
    // comparison ignores case.
    s.Stuff(nullptr, {QStringLiteral("Taken")});
    s.show();
    QTest::keyClicks(s.txtName(), QStringLiteral("taken"));
    boxes.texts.clear();
    click(child<QPushButton>(&s, QStringLiteral("cmdSave")));
    EXPECT_TRUE(s.Cancelled());
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("taken"))) << boxes.all().toStdString();
    // Replaces the refused name first, so that the next refusal can only be about the dates.
    typeInto(s.txtName(), QStringLiteral("Bounded"));
    // Chooses the option with an end date. The start is then typed as 1 January 2031 and the end
    // as 1 January 2030, a year earlier.
    click(child<QRadioButton>(&s, QStringLiteral("optEnd(0)")));
    typeInto(child<QLineEdit>(&s, QStringLiteral("txtStartDate")), QStringLiteral("01012031"));
    typeInto(child<QLineEdit>(&s, QStringLiteral("txtEndDate")), QStringLiteral("01012030"));
    boxes.texts.clear();
    click(child<QPushButton>(&s, QStringLiteral("cmdSave")));
    EXPECT_TRUE(s.Cancelled());
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("01/01/2030"))) << boxes.all().toStdString();
    // A time that is no time goes back to the stored one.
    QLineEdit *onceAt = child<QLineEdit>(&s, QStringLiteral("txtOnceAt"));
    // Hour 25 does not exist. The box must return to the midnight it held before, not to the
    // nearest valid time.
    typeTime(onceAt, QStringLiteral("250000"));
    EXPECT_EQ(onceAt->text(), QStringLiteral("00:00:00"));
  }
  // Esc leaves the editor without a save.
  {
    fJobMgr w;
    w.Stuff(QStringLiteral("E2E kept"));
    w.show();
    w.txtDescription()->setFocus();
    QTest::keyClicks(w.txtDescription(), QStringLiteral("dropped by Esc"));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // Still empty, which also depends on the earlier blocks having stored nothing in this job. The
    // job is used throughout the test and is therefore deleted at the very end.
    EXPECT_EQ(job(QStringLiteral("E2E kept"))->Description(), QString());
  }
  // A job dropped by another connection while its window was open.
  {
    fJobMgr w;
    w.Stuff(QStringLiteral("E2E kept"));
    w.show();
    w.txtDescription()->setFocus();
    QTest::keyClicks(w.txtDescription(), QStringLiteral("late edit"));
    // The other connection changes the job after the window has loaded it. The save must notice
    // this and leave "other" in place, not overwrite it with "late edit".
    server().connect()->ExecuteImmediate("EXEC msdb.dbo.sp_update_job @job_name = N'E2E kept', @description = N'other'"_sql);
    boxes.texts.clear();
    click(w.tool(QStringLiteral("Save")));
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("another connection"))) << boxes.all().toStdString();
    EXPECT_EQ(job(QStringLiteral("E2E kept"))->Description(), QStringLiteral("other"));
    // Now the job itself is removed while the same window stays open with its edit. The second
    // save has to report that, and not create the job again.
    server().connect()->ExecuteImmediate("EXEC msdb.dbo.sp_delete_job @job_name = N'E2E kept'"_sql);
    boxes.texts.clear();
    click(w.tool(QStringLiteral("Save")));
    EXPECT_TRUE(boxes.all().contains(QStringLiteral("no longer exists"))) << boxes.all().toStdString();
  }
}

TEST_F(JobWindows, TheOwnerStaysUnlessTheUserPicksAnother) {
  sa("EXEC master.dbo.sp_addlogin 'e2e_other', 'Pw-123456'\n"
     "DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E owned', @owner_login_name = N'e2e_other', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'One', @command = N'SELECT 1'\n"
     "EXEC msdb.dbo.sp_add_jobschedule @job_id = @id, @name = N'Daily', @freq_type = 4, @freq_interval = 1, "
     "@freq_subday_type = 1"_sql);
  gui::Boxes boxes;
  fJobMgr w;
  w.Stuff(QStringLiteral("E2E owned"));
  w.show();
  EXPECT_EQ(w.cboJob(1)->currentText(), QStringLiteral("e2e_other"));
  w.txtDescription()->setFocus();
  // Edits only the description, so the save has no reason to touch the owner even though it is
  // made by sa.
  QTest::keyClicks(w.txtDescription(), QStringLiteral("edited"));
  click(w.tool(QStringLiteral("Save")));
  // Saved by sa, the job is still e2e_other's; no operator means level 0.
  EXPECT_EQ(job(QStringLiteral("E2E owned"))->Owner(), QStringLiteral("e2e_other")) << boxes.all().toStdString();
  EXPECT_EQ(job(QStringLiteral("E2E owned"))->Description(), QStringLiteral("edited"));
  EXPECT_EQ(job(QStringLiteral("E2E owned"))->EmailLevel(), 0);
  // Picking another owner changes it.
  pickByKeys(w.cboJob(1), w.cboJob(1)->findText(QStringLiteral("sa")));
  click(w.tool(QStringLiteral("Save")));
  EXPECT_EQ(job(QStringLiteral("E2E owned"))->Owner(), QStringLiteral("sa")) << boxes.all().toStdString();

  // An owner the editor cannot list (a dropped login) is never named in the
  // save; channels without an operator name it as an empty literal.
  agent::JobSaveInput in;
  // JobSaveStatements only builds the SQL and nothing here runs it, so no job with this id has to
  // exist. The owner and the operators are left empty on purpose.
  in.jobId = QStringLiteral("00000000-0000-0000-0000-000000000001");
  in.name = QStringLiteral("x");
  QStringList all;
  for (const tds::Sql &q : agent::JobSaveStatements(in, in.jobId))
    all << q.text();
  const QString text = all.join(QLatin1Char('\n'));
  EXPECT_FALSE(text.contains(QStringLiteral("@owner_login_name"))) << text.toStdString();
  // The empty operator and the level 0 belong together: they switch the channel off, including for
  // a job that had an operator before.
  EXPECT_TRUE(text.contains(QStringLiteral("@notify_email_operator_name = N'', @notify_level_email = 0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("@notify_page_operator_name = N'', @notify_level_page = 0")));
  EXPECT_TRUE(text.contains(QStringLiteral("@notify_netsend_operator_name = N'', @notify_level_netsend = 0")));
}

// Each editor loaded from what the server holds, as the user sees it.
TEST_F(JobWindows, TheEditorsShowAStoredStepAndJobAsTheyAre) {
  // The flags 6 are 2 + 4, for appending to the output file and for keeping the output in the
  // history, which the editor must show as optAppend and chkHistory. The interval 62 is 2 + 4 + 8
  // + 16 + 32, Monday to Friday, and 23000 is 02:30:00. The start step is set after both steps
  // exist.
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E shown', @description = N'Checks the catalog every night', "
     "@job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Check', @command = N'DBCC CHECKDB\r\nSELECT 1', "
     "@database_name = N'msdb', @retry_attempts = 2, @retry_interval = 5, @on_success_action = 3, "
     "@output_file_name = N'C:\\MSSQL7\\LOG\\check.txt', @flags = 6\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Report', @command = N'SELECT 2'\n"
     "EXEC msdb.dbo.sp_update_job @job_id = @id, @start_step_id = 2\n"
     "EXEC msdb.dbo.sp_add_jobschedule @job_id = @id, @name = N'Nights', @freq_type = 8, @freq_interval = 62, "
     "@freq_subday_type = 1, @freq_recurrence_factor = 1, @active_start_time = 23000"_sql);
  fJobMgr w;
  w.Stuff(QStringLiteral("E2E shown"));
  ASSERT_FALSE(w.ErrLoading());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_TRUE(w.txtName()->isReadOnly());
  EXPECT_EQ(w.txtDescription()->toPlainText(), QStringLiteral("Checks the catalog every night"));
  EXPECT_EQ(w.cboJob(2)->currentData().toInt(), 2);
  // The start step's row carries the marker.
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(0), 1, 0), int(FlexEdit::PicRowMarker));
  // Row 0 must be without the marker, so the mark follows the stored start step 2 and isn't simply
  // put on the first row.
  EXPECT_EQ(FlexEdit::CellPicture(w.Flex(0), 0, 0), 0);
  clickTab(w.tStrip(), 1);
  int seen = 0;
  {
    // Opened twice: the general page, then the advanced one.
    gui::OnWindow<fJobStep> step([&](fJobStep *s) {
      if (++seen == 1) {
        EXPECT_EQ(s->cboDatabase()->currentText(), QStringLiteral("msdb"));
        // The stored \r\n must show as one line break, not two, so two lines of SQL contain one
        // newline.
        EXPECT_EQ(s->txtCommand()->toPlainText().count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(s->txtName()->isReadOnly());
      } else {
        clickTab(s->tabs(), 1);
        EXPECT_EQ(s->txtOutputFile()->text(), QStringLiteral("C:\\MSSQL7\\LOG\\check.txt"));
        EXPECT_TRUE(child<QRadioButton>(s, QStringLiteral("optAppend"))->isChecked());
        EXPECT_TRUE(child<QCheckBox>(s, QStringLiteral("chkHistory"))->isChecked());
        EXPECT_EQ(child<QLineEdit>(s, QStringLiteral("txtRetries"))->text(), QStringLiteral("2"));
        EXPECT_EQ(child<QLineEdit>(s, QStringLiteral("txtInterval"))->text(), QStringLiteral("5"));
        EXPECT_EQ(s->cboOnSuccess()->currentIndex(), 2); // go to the next step
      }
      // Leaves by Close, so the step in the job's grid keeps its values and the row stays selected
      // for the second opening.
      click(child<QPushButton>(s, QStringLiteral("cmdClose")));
    });
    QTableWidget *steps = w.Flex(0);
    QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->visualItemRect(steps->item(0, 1)).center());
    click(w.cmd(5));
    click(w.cmd(5));
  }
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(w.tool(QStringLiteral("Save"))->isEnabled()); // closed without saving: nothing changed
  clickTab(w.tStrip(), 0);
  // The schedules page: the schedule with its sentence.
  fJobMgr again;
  again.Stuff(QStringLiteral("E2E shown"));
  again.show();
  clickTab(again.tStrip(), 2);
  ASSERT_EQ(again.Flex(1)->rowCount(), 1);
  SQLDMO::Schedule nights = encoded(8, 62, 1, 0, 0, 1, 23000, 235959);
  EXPECT_EQ(again.Flex(1)->item(0, 4)->text(), JobMod::DescribeSchedule(&nights));
  EXPECT_EQ(FlexEdit::CellPicture(again.Flex(1), 0, 3), 104);
}

TEST_F(JobWindows, TheBackupWindowSchedulesItsBackupAsAJob) {
  const QString db = demoDatabase(srv());
  gui::Boxes boxes;
  fBckMain w;
  w.InitDB(db);
  w.show();
  QTest::keyClicks(w.Text(0), QStringLiteral("nightly set"));
  // The destination is set directly, without the dialogs for choosing a file. Once there is one,
  // the button that schedules the backup must be enabled.
  w.SetDestination(true, QStringLiteral("C:\\MSSQL7\\BACKUP\\scheduled.bak"));
  ASSERT_TRUE(w.Button(7)->isEnabled());
  int shown = 0;
  {
    gui::OnWindow<fSchedu> scheduler([&](fSchedu *s) {
      ++shown;
      QTest::keyClicks(s->txtName(), QStringLiteral("Every night"));
      click(child<QRadioButton>(s, QStringLiteral("optFreq(0)")));
      typeTime(child<QLineEdit>(s, QStringLiteral("txtOnceAt")), QStringLiteral("020000"));
      click(child<QPushButton>(s, QStringLiteral("cmdSave")));
    });
    click(w.Button(7));
  }
  ASSERT_EQ(shown, 1);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts.first().contains(db)) << boxes.all().toStdString();
  auto &jobs = srv().JobServer().Jobs();
  jobs.Refresh(true);
  std::shared_ptr<SQLDMO::Job> made;
  // The job's name ends with something the test can't know, so it is found by its beginning, which
  // contains the name of the database.
  for (int i = 1; i <= jobs.Count(); ++i)
    if (jobs.Item(i)->Name().startsWith(QStringLiteral("BackUp DB ['") + db + QStringLiteral("'] - #")))
      made = jobs.Item(i);
  ASSERT_TRUE(made);
  made->JobSteps().Refresh(true);
  ASSERT_EQ(made->JobSteps().Count(), 1);
  EXPECT_TRUE(made->JobSteps().Item(1)->Command().contains(QStringLiteral("BACKUP DATABASE"), Qt::CaseInsensitive));
  EXPECT_EQ(made->JobSteps().Item(1)->DatabaseName(), db);
  made->JobSchedules().Refresh(true);
  ASSERT_EQ(made->JobSchedules().Count(), 1);
  const SQLDMO::Schedule sched = made->JobSchedules().Item(1)->Schedule();
  EXPECT_EQ(sched.FrequencyType, 4);
  // 02:00:00, typed as 020000, is stored as the number 20000.
  EXPECT_EQ(sched.ActiveStartTimeOfDay, 20000);
}

// Answers the next file dialog with `path`.
void answerFileDialog(const QString &path, QWidget *notThis) {
  gui::onNextModal([path](QWidget *w) {
    auto *fd = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(fd, nullptr);
    // The name is also put straight into the edit box, as a file that is about to be saved doesn't
    // exist yet and can't be selected in the list. fileNameEdit is the object name in Qt's own
    // dialog, so this doesn't work with a native one. accept() is protected in QFileDialog and is
    // therefore invoked by name.
    fd->selectFile(path);
    fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
    QMetaObject::invokeMethod(fd, "accept");
  }, notThis);
}

TEST_F(JobWindows, AStepCommandComesFromAndGoesToAClientFile) {
  QTemporaryDir dir;
  const QString in = dir.filePath(QStringLiteral("in.sql")), out = dir.filePath(QStringLiteral("out.sql"));
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SELECT 1\nSELECT 'last line'\n");
  }
  fJobStep s;
  s.Stuff(nullptr, {});
  s.show();
  answerFileDialog(in, &s);
  click(child<QPushButton>(&s, QStringLiteral("cmdOpen")));
  EXPECT_TRUE(s.txtCommand()->toPlainText().contains(QStringLiteral("SELECT 'last line'")));
  // The command box's menu: Save.
  answerFileDialog(out, &s);
  // Armed before the menu is requested, since the menu keeps control until it is closed. Save is
  // found by its text, made active and triggered with Return, as from the keyboard.
  gui::onNextPopup([](QMenu *m) {
    QAction *save = gui::actionNamed(m, T(29));
    ASSERT_NE(save, nullptr);
    m->setActiveAction(save);
    QTest::keyClick(m, Qt::Key_Return);
  });
  QPlainTextEdit *box = s.txtCommand();
  // Asks for the menu with the signal a right click would cause, so no mouse events are needed.
  emit box->customContextMenuRequested(QPoint(10, 10));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), s.txtCommand()->toPlainText());
}

TEST_F(JobWindows, AStepOutputFileIsShownWhole) {
  sa("DECLARE @id uniqueidentifier\n"
     "EXEC msdb.dbo.sp_add_job @job_name = N'E2E output', @job_id = @id OUTPUT\n"
     "EXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
     "EXEC msdb.dbo.sp_add_jobstep @job_id = @id, @step_name = N'Talk', @command = N'PRINT ''first''\r\nPRINT ''last''', "
     "@output_file_name = N'C:\\MSSQL7\\LOG\\e2e_step.txt'"_sql);
  // Starts the job directly, without the command or a window. The file is read only after
  // waitIdle, when the step has finished writing it.
  job(QStringLiteral("E2E output"))->Invoke();
  ASSERT_TRUE(waitIdle(QStringLiteral("E2E output")));
  QString error;
  // The path is one on the server. The function brings the file over and returns the path of a
  // local copy, which is opened like any other file.
  const QString copy = fJobStep::CopyOutputFile(QStringLiteral("C:\\MSSQL7\\LOG\\e2e_step.txt"), error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  QFile f(copy);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("first"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("last"))) << text.toStdString();
  // The same error variable was empty after the copy that worked, so the text found now comes from
  // this call.
  fJobStep::CopyOutputFile(QStringLiteral("C:\\MSSQL7\\LOG\\no such file.txt"), error);
  EXPECT_EQ(error, T(2950));
}

} // namespace

#include "job_windows_test.moc"
