/*
 * Builds the msdb procedure calls that store a job and runs them as one transaction.
 * SaveJobAsOneUnit first checks that an existing job is still as it was loaded, or creates a new
 * one inside the transaction to get its id. It then runs the list from JobSaveStatements in order
 * and commits; an SQLDMO error rolls back and is passed on to the caller. Run-time values enter
 * the statements through jobSaveText or jobSaveNum, as quoted literals or numbers.
 */
#include "JobSave.h"

#include "DmoCore.h"
#include "SQLServer.h"
#include "SqlQuote.h"

#include <algorithm>

namespace agent {

namespace {

tds::Sql jobSaveText(const QString &s) { return tds::quoteLiteral(s); }
tds::Sql jobSaveNum(qint64 n) { return tds::Sql::number(n); }

// Builds one sp_add_jobstep call. `job` is the ready "@job_id = ..." parameter, so it stands first
// and each later piece brings its own leading comma.
tds::Sql jobSaveStep(const tds::Sql &job, const cJobStep &s) {
  tds::Sql q = "EXEC msdb.dbo.sp_add_jobstep "_sql + job + ", @step_id = "_sql + jobSaveNum(s.StepID) +
               ", @step_name = "_sql + jobSaveText(s.Name) + ", @subsystem = "_sql + jobSaveText(s.SubSystem) +
               ", @command = "_sql + jobSaveText(s.Command) + ", @cmdexec_success_code = "_sql +
               jobSaveNum(s.CmdExecSuccessCode) + ", @on_success_action = "_sql + jobSaveNum(s.OnSuccessAction) +
               ", @on_success_step_id = "_sql + jobSaveNum(s.OnSuccessStep) + ", @on_fail_action = "_sql +
               jobSaveNum(s.OnFailAction) + ", @on_fail_step_id = "_sql + jobSaveNum(s.OnFailStep) +
               ", @retry_attempts = "_sql + jobSaveNum(s.RetryAttempts) + ", @retry_interval = "_sql +
               jobSaveNum(s.RetryInterval) + ", @flags = "_sql + jobSaveNum(s.Flags);
  // Optional texts are left out when empty, so the procedure applies its own default instead of
  // receiving an empty name.
  if (!s.Server.isEmpty())
    q = q + ", @server = "_sql + jobSaveText(s.Server);
  // A script step keeps its language in the database column.
  if (!s.DatabaseName.isEmpty())
    q = q + ", @database_name = "_sql + jobSaveText(s.DatabaseName);
  if (!s.DatabaseUserName.isEmpty())
    q = q + ", @database_user_name = "_sql + jobSaveText(s.DatabaseUserName);
  if (!s.OutputFileName.isEmpty())
    q = q + ", @output_file_name = "_sql + jobSaveText(s.OutputFileName);
  return q;
}

// Builds one sp_add_jobschedule call from the edited schedule. Dates and times go over as the
// integers the Agent uses, for example 20001231 and 70000, with no conversion.
tds::Sql jobSaveSchedule(const tds::Sql &job, const ScheduleEdit &e) {
  const SQLDMO::Schedule &s = e.Schedule;
  tds::Sql q = "EXEC msdb.dbo.sp_add_jobschedule "_sql + job + ", @name = "_sql + jobSaveText(e.Name) + ", @enabled = "_sql +
               jobSaveNum(e.Enabled ? 1 : 0) + ", @freq_type = "_sql + jobSaveNum(s.FrequencyType) +
               ", @freq_interval = "_sql + jobSaveNum(s.FrequencyInterval) + ", @freq_relative_interval = "_sql +
               jobSaveNum(s.FrequencyRelativeInterval) + ", @freq_recurrence_factor = "_sql +
               jobSaveNum(s.FrequencyRecurrenceFactor) + ", @active_end_date = "_sql + jobSaveNum(s.ActiveEndDate) +
               ", @active_start_time = "_sql + jobSaveNum(s.ActiveStartTimeOfDay) + ", @active_end_time = "_sql +
               jobSaveNum(s.ActiveEndTimeOfDay);
  // A sub-day kind of 0 means none was set; type and interval are then both left out, since one is
  // of no use without the other.
  if (s.FrequencySubDay != 0)
    q = q + ", @freq_subday_type = "_sql + jobSaveNum(s.FrequencySubDay) + ", @freq_subday_interval = "_sql +
        jobSaveNum(s.FrequencySubDayInterval);
  // A start date of 0 is no date, so the parameter is omitted and the procedure chooses the start
  // itself.
  if (s.ActiveStartDate != 0)
    q = q + ", @active_start_date = "_sql + jobSaveNum(s.ActiveStartDate);
  return q;
}

// One channel: its level and operator, or level 0 with an empty operator
// name (no operator).
tds::Sql jobSaveChannel(const tds::Sql &lp, const tds::Sql &op_, qint32 level, const QString &op) {
  // The parameters are passed by name, so their order does not matter. Level and operator always
  // travel together: a level of 0 or less also clears the operator, even if `op` still holds a
  // name.
  if (level <= 0)
    return op_ + " = N''"_sql + ", "_sql + lp + " = 0"_sql;
  return lp + " = "_sql + jobSaveNum(level) + ", "_sql + op_ + " = "_sql + jobSaveText(op);
}

} // namespace

// Two ids are in play. `in.jobId` only tells a new job (empty) from an existing one, while `jobId`
// is the id the statements use. For a new job the first is still empty when the second is already
// known.
QList<tds::Sql> JobSaveStatements(const JobSaveInput &in, const QString &jobId) {
  const tds::Sql job = "@job_id = "_sql + jobSaveText(jobId);
  // The prefix ends with a comma, so each use must append at least one parameter. sp_update_job
  // leaves properties that are not passed as they are, which allows several small updates in a
  // row.
  const tds::Sql update = "EXEC msdb.dbo.sp_update_job "_sql + job + ", "_sql;
  QList<tds::Sql> out;
  // A new job received these properties from sp_add_job, so they are sent only for an existing
  // one.
  if (!in.jobId.isEmpty()) {
    tds::Sql props = update + "@description = "_sql + jobSaveText(in.description) + ", @category_name = "_sql +
                     jobSaveText(in.category) + ", @enabled = "_sql + jobSaveNum(in.enabled ? 1 : 0);
    if (!in.owner.isEmpty())
      props = props + ", @owner_login_name = "_sql + jobSaveText(in.owner);
    out << props;
  }
  if (in.stepsChanged || in.jobId.isEmpty()) {
    // Step id 0 deletes all steps of the job. Without this the inserts below would meet the old
    // steps; a new job has none to delete.
    if (!in.jobId.isEmpty())
      out << "EXEC msdb.dbo.sp_delete_jobstep "_sql + job + ", @step_id = 0"_sql;
    // Added in id order, so that every id follows the ones before it.
    QList<cJobStep> ordered = in.steps;
    // Ids 3, 1, 2 are sent as 1, 2, 3. The sort works on a copy because the input is const, and it
    // keeps the given order of equal ids.
    std::stable_sort(ordered.begin(), ordered.end(), [](const cJobStep &a, const cJobStep &b) { return a.StepID < b.StepID; });
    for (const cJobStep &s : ordered)
      out << jobSaveStep(job, s);
  }
  // Handled like the steps: the old schedules go before the edited list is added, so none is left
  // beside its new version. With the flag off, an existing job's schedules are not touched.
  if (in.schedulesChanged || in.jobId.isEmpty()) {
    if (!in.jobId.isEmpty())
      out << "EXEC msdb.dbo.sp_delete_jobschedule "_sql + job + ", @name = N'ALL'"_sql;
    for (const ScheduleEdit &e : in.schedules)
      out << jobSaveSchedule(job, e);
  }
  // Comes after the steps so that the start step refers to one already stored. Without steps there
  // is nothing to start at.
  if (!in.steps.isEmpty())
    out << update + "@start_step_id = "_sql + jobSaveNum(in.startStep);
  // The notification and delete levels are sent for new and existing jobs alike, because
  // sp_add_job is not given them.
  out << update + jobSaveChannel("@notify_level_email"_sql, "@notify_email_operator_name"_sql, in.emailLevel, in.emailOperator);
  out << update + jobSaveChannel("@notify_level_page"_sql, "@notify_page_operator_name"_sql, in.pageLevel, in.pageOperator);
  out << update + jobSaveChannel("@notify_level_netsend"_sql, "@notify_netsend_operator_name"_sql, in.netSendLevel, in.netSendOperator);
  out << update + "@notify_level_eventlog = "_sql + jobSaveNum(in.eventlogLevel);
  out << update + "@delete_level = "_sql + jobSaveNum(in.deleteLevel);
  return out;
}

QString SaveJobAsOneUnit(SQLDMO::SQLServer &server, const JobSaveInput &in) {
  QString jobId = in.jobId;
  if (!jobId.isEmpty()) {
    // Another connection may have changed or dropped the job meanwhile.
    auto r = server.ExecuteWithResults("SELECT date_modified FROM msdb.dbo.sysjobs WHERE job_id = CONVERT(uniqueidentifier, "_sql +
                                       jobSaveText(jobId) + ")"_sql);
    if (!r || r->ResultSets() < 1 || r->Rows() < 1)
      throw SQLDMO::Error(SQLDMO::kErrNotFound,
                          QStringLiteral("The job '%1' no longer exists: another connection dropped it.").arg(in.name));
    const QDateTime now = r->GetColumnDate(1, 1), then = in.loadedModified.toDateTime();
    // The dates are compared only when both are valid, so a job loaded without a modification date
    // is saved without this check.
    if (then.isValid() && now.isValid() && now != then)
      throw SQLDMO::Error(SQLDMO::kErrInvalidArgument,
                          QStringLiteral("The job '%1' was changed by another connection since it was loaded. "
                                         "Refresh to see it as it is now; nothing was saved.")
                              .arg(in.name));
  }
  // A transaction belongs to its connection, so everything up to the commit must run through this
  // same `server`.
  server.ExecuteImmediate("BEGIN TRANSACTION"_sql);
  try {
    if (jobId.isEmpty()) {
      tds::Sql add = "DECLARE @id uniqueidentifier\nEXEC msdb.dbo.sp_add_job @job_name = "_sql + jobSaveText(in.name) +
                     ", @enabled = "_sql + jobSaveNum(in.enabled ? 1 : 0) + ", @description = "_sql +
                     jobSaveText(in.description);
      if (!in.category.isEmpty())
        add = add + ", @category_name = "_sql + jobSaveText(in.category);
      if (!in.owner.isEmpty())
        add = add + ", @owner_login_name = "_sql + jobSaveText(in.owner);
      // The whole batch runs in one call because @id lives only as long as the batch.
      // sp_add_jobserver ties the job to the local server, without which the Agent would not run
      // it, and the final SELECT hands the id back.
      add = add + ", @job_id = @id OUTPUT\nEXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
                  "SELECT CONVERT(nvarchar(36), @id)"_sql;
      auto r = server.ExecuteWithResults(add);
      if (!r || r->ResultSets() < 1 || r->Rows() < 1)
        throw SQLDMO::Error(SQLDMO::kErrNotFound, QStringLiteral("The server did not give the new job's id."));
      // The id comes from the last statement, so the last result set is chosen in case the
      // procedures returned sets of their own.
      r->SetCurrentResultSet(r->ResultSets());
      jobId = r->GetColumnString(1, 1);
    }
    for (const tds::Sql &s : JobSaveStatements(in, jobId))
      server.ExecuteImmediate(s);
    server.ExecuteImmediate("COMMIT TRANSACTION"_sql);
  } catch (const SQLDMO::Error &) {
    try {
      // An error may already have ended the transaction on the server, and a rollback without one
      // would raise another error; hence the test. A failure here is swallowed so that the rethrow
      // below reports the original cause.
      server.ExecuteImmediate("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"_sql);
    } catch (const SQLDMO::Error &) {
    }
    throw;
  }
  return jobId;
}

} // namespace agent
