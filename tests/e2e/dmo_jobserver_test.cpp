// The library's JobServer against a real server: the Agent's state and
// control, jobs with steps, schedules and history, and ownership.

#include "DmoScriptText.h"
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

// Runs a generated script batch by batch, as a script file is run.
void replay(SQLDMO::SQLServer &s, const QString &script) {
  for (const QString &batch : SQLDMO::splitBatches(script))
    s.ExecuteImmediate(tds::Sql::fromUserBatch(batch));
}

TEST_F(JobServerE2e, ScriptsOfJobsAlertsAndOperatorsMakeThemAgain) {
  auto s = server().connect();
  s->ExecuteImmediate("EXEC msdb.dbo.sp_add_operator @name = N'Scripted op', @email_address = N'o''brien@example.com', "
                      "@pager_days = 62\n"
                      "EXEC msdb.dbo.sp_add_job @job_name = N'Scripted job', @description = N'it''s scripted', "
                      "@notify_level_email = 2, @notify_email_operator_name = N'Scripted op'\n"
                      "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Scripted job', @step_name = N'One', "
                      "@command = N'PRINT ''a''', @on_success_action = 3, @database_name = N'tempdb'\n"
                      "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Scripted job', @step_name = N'Two', @subsystem = N'CmdExec', "
                      "@command = N'true', @retry_attempts = 2, @retry_interval = 3\n"
                      "EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Scripted job', @name = N'Weekly', @freq_type = 8, "
                      "@freq_interval = 34, @freq_subday_type = 1, @freq_recurrence_factor = 1, @active_start_time = 83000\n"
                      "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Scripted job'\n"
                      "EXEC msdb.dbo.sp_add_alert @name = N'Scripted alert', @severity = 19, @job_name = N'Scripted job'\n"
                      "EXEC msdb.dbo.sp_add_notification @alert_name = N'Scripted alert', @operator_name = N'Scripted op', "
                      "@notification_method = 3"_sql);
  auto &agent = s->JobServer();
  const qint64 replace = 0x60004 | SQLDMO::kScriptDrops;
  const QString job = agent.Jobs().Item(QStringLiteral("Scripted job"))->Script(replace, QString(), 0xC00);
  const QString alert = agent.Alerts().Item(QStringLiteral("Scripted alert"))->Script(replace, QString(), 0xC00);
  // An operator's notifications need their alerts: it is made again without them, the alert brings them.
  const QString op = agent.Operators().Item(QStringLiteral("Scripted op"))->Script(replace, QString(), 0);
  EXPECT_TRUE(agent.Operators().Item(QStringLiteral("Scripted op"))->Script(replace, QString(), 0x400).contains(
      QStringLiteral("sp_add_notification @alert_name = N'Scripted alert', @operator_name = N'Scripted op', "
                     "@notification_method = 3")));
  EXPECT_TRUE(job.startsWith(QStringLiteral("/****** Object:  Job [Scripted job]"))) << job.toStdString();
  s->ExecuteImmediate("EXEC msdb.dbo.sp_delete_alert @name = N'Scripted alert'\n"
                      "EXEC msdb.dbo.sp_delete_job @job_name = N'Scripted job'\n"
                      "EXEC msdb.dbo.sp_delete_operator @name = N'Scripted op'"_sql);
  replay(*s, op);
  replay(*s, job);
  replay(*s, alert);
  replay(*s, alert); // with Drops, a script runs again over what it made

  agent.Jobs().Refresh();
  auto again = agent.Jobs().Item(QStringLiteral("Scripted job"));
  EXPECT_EQ(again->Description(), QStringLiteral("it's scripted"));
  EXPECT_EQ(again->EmailLevel(), 2);
  EXPECT_EQ(again->OperatorToEmail(), QStringLiteral("Scripted op"));
  EXPECT_TRUE(again->HasServer());
  ASSERT_EQ(again->JobSteps().Count(), 2);
  EXPECT_EQ(again->JobSteps().Item(1)->DatabaseName(), QStringLiteral("tempdb"));
  EXPECT_EQ(again->JobSteps().Item(2)->RetryInterval(), 3);
  auto weekly = again->JobSchedules().Item(QStringLiteral("Weekly"))->Schedule();
  EXPECT_EQ(weekly.FrequencyInterval, 34);
  EXPECT_EQ(weekly.ActiveStartTimeOfDay, 83000);
  agent.Alerts().Refresh();
  auto a = agent.Alerts().Item(QStringLiteral("Scripted alert"));
  EXPECT_EQ(a->Severity(), 19);
  EXPECT_EQ(a->JobName(), QStringLiteral("Scripted job"));
  auto notified = a->EnumNotifications(7, 2);
  ASSERT_EQ(notified->Rows(), 1);
  EXPECT_EQ(notified->GetColumnString(1, 2), QStringLiteral("Scripted op"));
  EXPECT_EQ(notified->GetColumnLong(1, 3), 1); // e-mail
  EXPECT_EQ(notified->GetColumnLong(1, 4), 1); // pager
  agent.Operators().Refresh();
  EXPECT_EQ(agent.Operators().Item(QStringLiteral("Scripted op"))->PagerDays(), 62);
}

} // namespace
