// The library's JobServer against a real server: the Agent's state and
// control, jobs with steps, schedules and history, and ownership.

#include "DmoScriptText.h"
#include "ServerFixture.h"

#include <QThread>

namespace {

struct JobServerTag {};
using JobServerE2e = e2e::ServerSuite<JobServerTag>;

// Waits until a job started by request is idle again with an outcome.
void waitForTheRun(SQLDMO::Job &job) {
  for (int i = 0; i < 200; ++i) {
    job.Refresh();
    if (job.CurrentRunStatus() == 4 && job.LastRunOutcome() != 5)
      return;
    QThread::msleep(25);
  }
}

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
  waitForTheRun(*job);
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

// Property writes reach msdb at once: a fresh read of each collection shows them.
TEST_F(JobServerE2e, SettersOfJobsOperatorsAndAlertsApplyAtOnce) {
  auto s = server().connect();
  auto &agent = s->JobServer();
  s->ExecuteImmediate("EXEC msdb.dbo.sp_add_operator @name = N'Setter op'\n"
                      "EXEC msdb.dbo.sp_add_alert @name = N'Setter alert', @severity = 17"_sql);
  auto op = agent.Operators().Item(QStringLiteral("Setter op"));
  op->SetPagerAddress(QStringLiteral("pager@example.com"));
  op->SetNetSendAddress(QStringLiteral("DESK1"));
  op->SetPagerDays(62);
  op->SetWeekdayPagerStartTime(73000);
  op->SetSundayPagerEndTime(120000);
  op->SetName(QStringLiteral("Renamed op"));

  auto job = std::make_shared<SQLDMO::Job>();
  job->SetName(QStringLiteral("Setter job"));
  agent.Jobs().Add(job);
  job->SetEmailLevel(2);
  job->SetPageLevel(3);
  job->SetOperatorToEmail(QStringLiteral("Renamed op"));
  job->SetDeleteLevel(1);

  auto alert = agent.Alerts().Item(QStringLiteral("Setter alert"));
  alert->SetDelayBetweenResponses(90);
  alert->SetNotificationMessage(QStringLiteral("Call the desk"));
  alert->SetIncludeEventDescription(1);
  alert->SetJobName(QStringLiteral("Setter job"));

  agent.Operators().Refresh(true);
  agent.Jobs().Refresh(true);
  agent.Alerts().Refresh(true);
  ASSERT_FALSE(agent.Operators().Contains(QStringLiteral("Setter op")));
  auto readOp = agent.Operators().Item(QStringLiteral("Renamed op"));
  EXPECT_EQ(readOp->PagerAddress(), QStringLiteral("pager@example.com"));
  EXPECT_EQ(readOp->NetSendAddress(), QStringLiteral("DESK1"));
  EXPECT_EQ(readOp->PagerDays(), 62);
  EXPECT_EQ(readOp->WeekdayPagerStartTime(), 73000);
  EXPECT_EQ(readOp->SundayPagerEndTime(), 120000);
  auto readJob = agent.Jobs().Item(QStringLiteral("Setter job"));
  EXPECT_EQ(readJob->EmailLevel(), 2);
  EXPECT_EQ(readJob->PageLevel(), 3);
  EXPECT_EQ(readJob->OperatorToEmail(), QStringLiteral("Renamed op"));
  EXPECT_EQ(readJob->DeleteLevel(), 1);
  auto readAlert = agent.Alerts().Item(QStringLiteral("Setter alert"));
  EXPECT_EQ(readAlert->DelayBetweenResponses(), 90);
  EXPECT_EQ(readAlert->NotificationMessage(), QStringLiteral("Call the desk"));
  EXPECT_EQ(readAlert->IncludeEventDescription(), 1);
  EXPECT_EQ(readAlert->JobName(), QStringLiteral("Setter job"));
  readAlert->SetJobName(QString());
  agent.Alerts().Refresh(true);
  EXPECT_TRUE(agent.Alerts().Item(QStringLiteral("Setter alert"))->JobName().isEmpty());

  s->ExecuteImmediate("EXEC msdb.dbo.sp_delete_alert @name = N'Setter alert'\n"
                      "EXEC msdb.dbo.sp_delete_job @job_name = N'Setter job'\n"
                      "EXEC msdb.dbo.sp_delete_operator @name = N'Renamed op'"_sql);
}

TEST_F(JobServerE2e, FiltersNarrowJobsAndHistory) {
  auto s = server().connect();
  auto &agent = s->JobServer();
  s->ExecuteImmediate("EXEC msdb.dbo.sp_add_job @job_name = N'Shell job'\n"
                      "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Shell job', @step_name = N'Fails', "
                      "@subsystem = N'CmdExec', @command = N'exit 3'\n"
                      "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Shell job'"_sql);
  auto names = [&](const SQLDMO::JobFilter &f) {
    QStringList out;
    auto r = agent.EnumJobs(f);
    for (int i = 1; i <= r->Rows(); ++i)
      out << r->GetColumnString(i, 3);
    return out;
  };
  SQLDMO::JobFilter shell;
  shell.StepSubsystem = QStringLiteral("CmdExec");
  EXPECT_EQ(names(shell), QStringList{QStringLiteral("Shell job")});
  SQLDMO::JobFilter multi;
  multi.Type = 2;
  EXPECT_TRUE(names(multi).isEmpty());
  SQLDMO::JobFilter before;
  before.DateFindOperand = QLatin1Char('<');
  before.DateJobCreated = QDateTime(QDate(1990, 1, 1), QTime(0, 0));
  EXPECT_TRUE(names(before).isEmpty());
  SQLDMO::JobFilter after = before;
  after.DateFindOperand = QLatin1Char('>');
  after.StepSubsystem = QStringLiteral("CmdExec");
  EXPECT_EQ(names(after), QStringList{QStringLiteral("Shell job")});

  auto job = agent.Jobs().Item(QStringLiteral("Shell job"));
  job->Invoke();
  waitForTheRun(*job);
  SQLDMO::JobHistoryFilter failed;
  failed.JobName = QStringLiteral("Shell job");
  failed.OutcomeTypes = 0;
  auto rows = agent.EnumJobHistory(failed);
  ASSERT_EQ(rows->Rows(), 2); // the step and the job, both failed
  EXPECT_EQ(rows->GetColumnString(1, 3), QStringLiteral("Shell job"));
  failed.OutcomeTypes = 1;
  EXPECT_EQ(agent.EnumJobHistory(failed)->Rows(), 0);
  SQLDMO::JobHistoryFilter stepOnly;
  stepOnly.MinimumRetries = 1;
  EXPECT_EQ(job->EnumHistory(stepOnly)->Rows(), 0);

  // No server takes jobs from this one.
  EXPECT_EQ(agent.TargetServers().Count(), 0);
  s->ExecuteImmediate("EXEC msdb.dbo.sp_delete_job @job_name = N'Shell job'"_sql);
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
