// The library's JobServer against a real server: the Agent's state and
// control, jobs with steps, schedules and history, and ownership.

#include "ServerFixture.h"

#include <QThread>

namespace {

struct JobServerTag {};
using JobServerE2e = e2e::ServerSuite<JobServerTag>;

TEST_F(JobServerE2e, StatusFollowsStopAndStart) {
  auto s = server().connect();
  auto &agent = s->JobServer();
  agent.Refresh();
  EXPECT_EQ(agent.Status(), 1);
  agent.Stop();
  EXPECT_EQ(agent.Status(), 3);
  agent.Start();
  EXPECT_EQ(agent.Status(), 1);
}

TEST_F(JobServerE2e, TheDemonstrationJobShowsItsStepsAndSchedule) {
  auto s = server().connect();
  auto &agent = s->JobServer();
  auto job = agent.Jobs().Item(QStringLiteral("Emporium nightly check"));
  EXPECT_EQ(job->Category(), QStringLiteral("Database Maintenance"));
  EXPECT_EQ(job->Owner(), QStringLiteral("sa"));
  EXPECT_TRUE(job->HasStep());
  EXPECT_TRUE(job->HasSchedule());
  EXPECT_TRUE(job->HasServer());
  EXPECT_EQ(job->CurrentRunStatus(), 4);
  EXPECT_EQ(job->LastRunOutcome(), 5); // never run
  ASSERT_EQ(job->JobSteps().Count(), 2);
  EXPECT_EQ(job->JobSteps().Item(1)->SubSystem(), QStringLiteral("TSQL"));
  EXPECT_EQ(job->JobSteps().Item(1)->OnSuccessAction(), 3);
  auto schedule = job->JobSchedules().Item(QStringLiteral("Nightly"));
  EXPECT_EQ(schedule->Schedule().FrequencyType, 4);
  EXPECT_EQ(schedule->Description(), QStringLiteral("Occurs every 1 day(s), at 02:00:00."));
  EXPECT_GT(job->NextRunDate(), 0);

  auto subsystems = agent.EnumSubSystems();
  ASSERT_EQ(subsystems->Rows(), 8);
  QStringList names;
  for (int r = 1; r <= subsystems->Rows(); ++r)
    names << subsystems->GetColumnString(r, 1);
  EXPECT_TRUE(names.contains(QStringLiteral("TSQL")));
  EXPECT_TRUE(names.contains(QStringLiteral("CmdExec")));
  SQLDMO::JobFilter filter;
  filter.Category = QStringLiteral("Database Maintenance");
  auto listed = agent.EnumJobs(filter);
  ASSERT_GE(listed->Rows(), 1);
  EXPECT_EQ(listed->GetColumnString(1, 7), QStringLiteral("Database Maintenance"));
}

TEST_F(JobServerE2e, ANewJobRunsAndKeepsItsHistory) {
  auto s = server().connect();
  auto &agent = s->JobServer();
  auto job = std::make_shared<SQLDMO::Job>();
  job->SetName(QStringLiteral("Library job"));
  job->SetDescription(QStringLiteral("made by the library"));
  agent.Jobs().Add(job);
  ASSERT_FALSE(job->JobID().isEmpty());
  EXPECT_TRUE(job->HasServer());
  job->AddStep(QStringLiteral("Only"), QStringLiteral("TSQL"), "SELECT 1"_sql);
  job->SetDescription(QStringLiteral("changed live"));
  EXPECT_EQ(agent.Jobs().Item(QStringLiteral("Library job"))->Description(), QStringLiteral("changed live"));
  job->Invoke();
  for (int i = 0; i < 200; ++i) {
    job->Refresh();
    if (job->CurrentRunStatus() == 4 && job->LastRunOutcome() != 5)
      break;
    QThread::msleep(25);
  }
  EXPECT_EQ(job->LastRunOutcome(), 1);
  auto history = job->EnumHistory();
  ASSERT_EQ(history->Rows(), 2);
  EXPECT_EQ(history->GetColumnLong(1, 4), 0); // the job's row, newest first
  EXPECT_EQ(history->GetColumnLong(2, 4), 1);
  job->PurgeHistory();
  EXPECT_EQ(job->EnumHistory()->Rows(), 0);
  agent.Jobs().Remove(QStringLiteral("Library job"));
  EXPECT_FALSE(agent.Jobs().Contains(QStringLiteral("Library job")));
}

TEST_F(JobServerE2e, ALoginListsAndRemovesOnlyItsOwnJobs) {
  auto s = server().connect();
  s->ExecuteImmediate("EXEC master.dbo.sp_addlogin 'e2e_jobs', 'Pw-123456'\n"
                      "EXEC msdb.dbo.sp_add_job @job_name = N'Owned by sa'"_sql);
  auto clerk = server().connect(QStringLiteral("e2e_jobs"), QStringLiteral("Pw-123456"));
  auto mine = std::make_shared<SQLDMO::Job>();
  mine->SetName(QStringLiteral("Owned by the clerk"));
  clerk->JobServer().Jobs().Add(mine);
  QStringList seen;
  for (const auto &j : clerk->JobServer().Jobs())
    seen << j->Name();
  EXPECT_EQ(seen, QStringList{QStringLiteral("Owned by the clerk")});
  const QString other = s->JobServer().Jobs().Item(QStringLiteral("Owned by sa"))->JobID();
  try {
    clerk->ExecuteImmediate("EXEC msdb.dbo.sp_delete_job @job_id = "_sql + tds::quoteLiteral(other));
    ADD_FAILURE() << "another login's job was deleted";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 14525);
  }
  EXPECT_TRUE(s->JobServer().Jobs().Contains(QStringLiteral("Owned by sa")));
  clerk->JobServer().Jobs().Remove(QStringLiteral("Owned by the clerk"));
  clerk->JobServer().Jobs().Refresh();
  EXPECT_EQ(clerk->JobServer().Jobs().Count(), 0);
}

} // namespace
