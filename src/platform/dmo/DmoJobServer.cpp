#include "DmoJobServer.h"

namespace SQLDMO {

namespace {

// The rows of the first result set of a batch.
QList<QVariantMap> rowsOf(const CorePtr &core, const tds::Sql &sql) {
  auto r = core->run(sql);
  return r.sets.isEmpty() ? QList<QVariantMap>{} : toMaps(r.sets.first());
}

// A row with its name also under "Name", where the collections look for it.
QVariantMap named(QVariantMap row, const char *key) {
  row.insert(QStringLiteral("Name"), row.value(QLatin1String(key)));
  if (row.contains(QStringLiteral("owner")))
    row.insert(QStringLiteral("Owner"), row.value(QStringLiteral("owner")));
  return row;
}

template <class T>
typename Collection<T>::Loader loaderOf(CorePtr core, std::function<tds::Sql()> sql, const char *nameKey) {
  return [core, sql, nameKey]() {
    QList<std::shared_ptr<T>> out;
    for (const QVariantMap &r : rowsOf(core, sql()))
      out.append(std::make_shared<T>(core, named(r, nameKey)));
    return out;
  };
}

QueryResultsPtr results(const CorePtr &core, const tds::Sql &sql) {
  return std::make_shared<QueryResults>(core->run(sql).sets);
}

// A value written to a server object, kept in its row (a name under "Name" too).
void keep(QVariantMap &row, const char *key, const QVariant &value) {
  row.insert(QLatin1String(key), value);
  if (qstrcmp(key, "name") == 0)
    row.insert(QStringLiteral("Name"), value);
  if (qstrcmp(key, "owner") == 0)
    row.insert(QStringLiteral("Owner"), value);
}

// sp_help_jobhistory's filter arguments, each after ", ".
tds::Sql historyArgs(const JobHistoryFilter &f) {
  tds::Sql a = ", @mode = N'FULL', @oldest_first = "_sql + tds::Sql::number(f.OldestFirst ? 1 : 0);
  auto add = [&](const tds::Sql &param, qint32 v, bool given) {
    if (given)
      a = a + ", "_sql + param + " = "_sql + tds::Sql::number(v);
  };
  add("@start_run_date"_sql, f.StartRunDate, f.StartRunDate > 0);
  add("@end_run_date"_sql, f.EndRunDate, f.EndRunDate > 0);
  add("@start_run_time"_sql, f.StartRunTime, f.StartRunTime >= 0);
  add("@end_run_time"_sql, f.EndRunTime, f.EndRunTime >= 0);
  add("@minimum_run_duration"_sql, f.MinimumRunDuration, f.MinimumRunDuration >= 0);
  add("@minimum_retries"_sql, f.MinimumRetries, f.MinimumRetries >= 0);
  add("@run_status"_sql, f.OutcomeTypes, f.OutcomeTypes >= 0);
  add("@sql_message_id"_sql, f.SQLMessageID, f.SQLMessageID > 0);
  add("@sql_severity"_sql, f.SQLSeverity, f.SQLSeverity > 0);
  return a;
}

Error notOnServer() { return Error(kErrInvalidArgument, QStringLiteral("The job has not been added to a server yet")); }

} // namespace

// ---- JobSchedule

Schedule JobSchedule::Schedule() const {
  SQLDMO::Schedule s;
  s.FrequencyType = num("freq_type");
  s.FrequencyInterval = num("freq_interval");
  s.FrequencyRelativeInterval = num("freq_relative_interval");
  s.FrequencyRecurrenceFactor = num("freq_recurrence_factor");
  s.FrequencySubDay = num("freq_subday_type");
  s.FrequencySubDayInterval = num("freq_subday_interval");
  s.ActiveStartDate = num("active_start_date");
  s.ActiveEndDate = num("active_end_date");
  s.ActiveStartTimeOfDay = num("active_start_time");
  s.ActiveEndTimeOfDay = num("active_end_time");
  return s;
}

// ---- Operator

void Operator::update(const tds::Sql &assignment, const char *key, const QVariant &value) {
  core_->run("EXEC msdb.dbo.sp_update_operator @name = "_sql + tds::quoteLiteral(Name()) + ", "_sql + assignment);
  keep(row_, key, value);
}

void Operator::SetName(const QString &name) { update("@new_name = "_sql + tds::quoteLiteral(name), "name", name); }
void Operator::SetEnabled(bool on) { update("@enabled = "_sql + tds::Sql::number(on ? 1 : 0), "enabled", on ? 1 : 0); }
void Operator::SetEmailAddress(const QString &address) {
  update("@email_address = "_sql + tds::quoteLiteral(address), "email_address", address);
}
void Operator::SetPagerAddress(const QString &address) {
  update("@pager_address = "_sql + tds::quoteLiteral(address), "pager_address", address);
}
void Operator::SetNetSendAddress(const QString &address) {
  update("@netsend_address = "_sql + tds::quoteLiteral(address), "netsend_address", address);
}
void Operator::SetPagerDays(qint32 days) { update("@pager_days = "_sql + tds::Sql::number(days), "pager_days", days); }
void Operator::SetWeekdayPagerStartTime(qint32 t) {
  update("@weekday_pager_start_time = "_sql + tds::Sql::number(t), "weekday_pager_start_time", t);
}
void Operator::SetWeekdayPagerEndTime(qint32 t) {
  update("@weekday_pager_end_time = "_sql + tds::Sql::number(t), "weekday_pager_end_time", t);
}
void Operator::SetSaturdayPagerStartTime(qint32 t) {
  update("@saturday_pager_start_time = "_sql + tds::Sql::number(t), "saturday_pager_start_time", t);
}
void Operator::SetSaturdayPagerEndTime(qint32 t) {
  update("@saturday_pager_end_time = "_sql + tds::Sql::number(t), "saturday_pager_end_time", t);
}
void Operator::SetSundayPagerStartTime(qint32 t) {
  update("@sunday_pager_start_time = "_sql + tds::Sql::number(t), "sunday_pager_start_time", t);
}
void Operator::SetSundayPagerEndTime(qint32 t) {
  update("@sunday_pager_end_time = "_sql + tds::Sql::number(t), "sunday_pager_end_time", t);
}

QueryResultsPtr Operator::EnumNotifications(int methods, int enumType) const {
  return results(core_, "EXEC msdb.dbo.sp_help_notification @object_type = N'ALERTS', @name = "_sql + tds::quoteLiteral(Name()) +
                            ", @enum_type = "_sql + (enumType == 2 ? "N'ACTUAL'"_sql : "N'ALL'"_sql) +
                            ", @notification_method = "_sql + tds::Sql::number(methods));
}

QueryResultsPtr Operator::EnumJobNotifications() const {
  return results(core_, "EXEC msdb.dbo.sp_help_operator_jobs @operator_name = "_sql + tds::quoteLiteral(Name()));
}

void Operator::AddNotification(const QString &alert, int methods) {
  core_->run("EXEC msdb.dbo.sp_add_notification @alert_name = "_sql + tds::quoteLiteral(alert) + ", @operator_name = "_sql +
             tds::quoteLiteral(Name()) + ", @notification_method = "_sql + tds::Sql::number(methods));
}

void Operator::RemoveNotification(const QString &alert) {
  core_->run("EXEC msdb.dbo.sp_delete_notification @alert_name = "_sql + tds::quoteLiteral(alert) + ", @operator_name = "_sql +
             tds::quoteLiteral(Name()));
}

// ---- Alert

void Alert::update(const tds::Sql &assignment, const char *key, const QVariant &value) {
  core_->run("EXEC msdb.dbo.sp_update_alert @name = "_sql + tds::quoteLiteral(Name()) + ", "_sql + assignment);
  keep(row_, key, value);
}

void Alert::SetName(const QString &name) { update("@new_name = "_sql + tds::quoteLiteral(name), "name", name); }
void Alert::SetEnabled(bool on) { update("@enabled = "_sql + tds::Sql::number(on ? 1 : 0), "enabled", on ? 1 : 0); }
void Alert::SetJobName(const QString &job) {
  if (job.isEmpty()) {
    update("@job_id = N'00000000-0000-0000-0000-000000000000'"_sql, "job_name", QString());
    row_.insert(QStringLiteral("job_id"), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    return;
  }
  update("@job_name = "_sql + tds::quoteLiteral(job), "job_name", job);
}
void Alert::SetIncludeEventDescription(qint32 methods) {
  update("@include_event_description_in = "_sql + tds::Sql::number(methods), "include_event_description", methods);
}
void Alert::SetNotificationMessage(const QString &text) {
  update("@notification_message = "_sql + tds::quoteLiteral(text), "notification_message", text);
}
void Alert::SetDelayBetweenResponses(qint32 seconds) {
  update("@delay_between_responses = "_sql + tds::Sql::number(seconds), "delay_between_responses", seconds);
}

void Alert::ResetOccurrenceCount() {
  core_->run("EXEC msdb.dbo.sp_update_alert @name = "_sql + tds::quoteLiteral(Name()) + ", @occurrence_count = 0"_sql);
  row_.insert(QStringLiteral("occurrence_count"), 0);
}

QueryResultsPtr Alert::EnumNotifications(int methods, int enumType) const {
  return results(core_, "EXEC msdb.dbo.sp_help_notification @object_type = N'OPERATORS', @name = "_sql +
                            tds::quoteLiteral(Name()) + ", @enum_type = "_sql +
                            (enumType == 2 ? "N'ACTUAL'"_sql : "N'ALL'"_sql) + ", @notification_method = "_sql +
                            tds::Sql::number(methods));
}

void Alert::AddNotification(const QString &op, int methods) {
  core_->run("EXEC msdb.dbo.sp_add_notification @alert_name = "_sql + tds::quoteLiteral(Name()) + ", @operator_name = "_sql +
             tds::quoteLiteral(op) + ", @notification_method = "_sql + tds::Sql::number(methods));
}

void Alert::RemoveNotification(const QString &op) {
  core_->run("EXEC msdb.dbo.sp_delete_notification @alert_name = "_sql + tds::quoteLiteral(Name()) + ", @operator_name = "_sql +
             tds::quoteLiteral(op));
}

// ---- Job

Job::Job(CorePtr core, QVariantMap row) : DmoObject(std::move(core), named(std::move(row), "name")) { bind(); }

Job::Job() : DmoObject(nullptr, {}) {
  row_.insert(QStringLiteral("enabled"), 1);
  row_.insert(QStringLiteral("start_step_id"), 1);
}

void Job::bind() {
  CorePtr c = core_;
  const QString id = JobID();
  steps_ = Collection<JobStep>(
      loaderOf<JobStep>(c, [id] { return "EXEC msdb.dbo.sp_help_jobstep @job_id = "_sql + tds::quoteLiteral(id); }, "step_name"),
      [c, id](const std::shared_ptr<JobStep> &s) {
        c->run("EXEC msdb.dbo.sp_delete_jobstep @job_id = "_sql + tds::quoteLiteral(id) + ", @step_id = "_sql +
               tds::Sql::number(s->StepID()));
      });
  schedules_ = Collection<JobSchedule>(
      loaderOf<JobSchedule>(
          c, [id] { return "EXEC msdb.dbo.sp_help_jobschedule @job_id = "_sql + tds::quoteLiteral(id); }, "schedule_name"),
      [c, id](const std::shared_ptr<JobSchedule> &s) {
        c->run("EXEC msdb.dbo.sp_delete_jobschedule @job_id = "_sql + tds::quoteLiteral(id) + ", @name = "_sql +
               tds::quoteLiteral(s->Name()));
      });
}

tds::Sql Job::idArg() const {
  if (!core_)
    throw notOnServer();
  return "@job_id = "_sql + tds::quoteLiteral(JobID());
}

void Job::update(const tds::Sql &assignment, const char *key, const QVariant &value) {
  if (core_)
    core_->run("EXEC msdb.dbo.sp_update_job "_sql + idArg() + ", "_sql + assignment);
  keep(row_, key, value);
}

void Job::SetName(const QString &name) { update("@new_name = "_sql + tds::quoteLiteral(name), "name", name); }
void Job::SetDescription(const QString &text) { update("@description = "_sql + tds::quoteLiteral(text), "description", text); }
void Job::SetCategory(const QString &category) {
  update("@category_name = "_sql + tds::quoteLiteral(category), "category", category);
}
void Job::SetOwner(const QString &login) { update("@owner_login_name = "_sql + tds::quoteLiteral(login), "owner", login); }
void Job::SetEnabled(bool on) { update("@enabled = "_sql + tds::Sql::number(on ? 1 : 0), "enabled", on ? 1 : 0); }
void Job::SetStartStepID(qint32 step) { update("@start_step_id = "_sql + tds::Sql::number(step), "start_step_id", step); }
void Job::SetEventlogLevel(qint32 level) {
  update("@notify_level_eventlog = "_sql + tds::Sql::number(level), "notify_level_eventlog", level);
}
void Job::SetEmailLevel(qint32 level) { update("@notify_level_email = "_sql + tds::Sql::number(level), "notify_level_email", level); }
void Job::SetNetSendLevel(qint32 level) {
  update("@notify_level_netsend = "_sql + tds::Sql::number(level), "notify_level_netsend", level);
}
void Job::SetPageLevel(qint32 level) { update("@notify_level_page = "_sql + tds::Sql::number(level), "notify_level_page", level); }
void Job::SetDeleteLevel(qint32 level) { update("@delete_level = "_sql + tds::Sql::number(level), "delete_level", level); }
void Job::SetOperatorToEmail(const QString &op) {
  update("@notify_email_operator_name = "_sql + tds::quoteLiteral(op), "notify_email_operator", op);
}
void Job::SetOperatorToNetSend(const QString &op) {
  update("@notify_netsend_operator_name = "_sql + tds::quoteLiteral(op), "notify_netsend_operator", op);
}
void Job::SetOperatorToPage(const QString &op) {
  update("@notify_page_operator_name = "_sql + tds::quoteLiteral(op), "notify_page_operator", op);
}

void Job::AddStep(const QString &name, const QString &subsystem, const tds::Sql &command, const QString &database) {
  core_->run("EXEC msdb.dbo.sp_add_jobstep "_sql + idArg() + ", @step_name = "_sql + tds::quoteLiteral(name) +
             ", @subsystem = "_sql + tds::quoteLiteral(subsystem) + ", @command = "_sql + tds::quoteLiteral(command.text()) +
             (database.isEmpty() ? tds::Sql() : ", @database_name = "_sql + tds::quoteLiteral(database)));
  steps_.Refresh();
}

void Job::AddSchedule(const QString &name, const SQLDMO::Schedule &s, bool enabled) {
  core_->run("EXEC msdb.dbo.sp_add_jobschedule "_sql + idArg() + ", @name = "_sql + tds::quoteLiteral(name) +
             ", @enabled = "_sql + tds::Sql::number(enabled ? 1 : 0) + ", @freq_type = "_sql +
             tds::Sql::number(s.FrequencyType) + ", @freq_interval = "_sql + tds::Sql::number(s.FrequencyInterval) +
             ", @freq_subday_type = "_sql + tds::Sql::number(s.FrequencySubDay) + ", @freq_subday_interval = "_sql +
             tds::Sql::number(s.FrequencySubDayInterval) + ", @freq_relative_interval = "_sql +
             tds::Sql::number(s.FrequencyRelativeInterval) + ", @freq_recurrence_factor = "_sql +
             tds::Sql::number(s.FrequencyRecurrenceFactor) +
             (s.ActiveStartDate ? ", @active_start_date = "_sql + tds::Sql::number(s.ActiveStartDate) : tds::Sql()) +
             ", @active_end_date = "_sql + tds::Sql::number(s.ActiveEndDate) + ", @active_start_time = "_sql +
             tds::Sql::number(s.ActiveStartTimeOfDay) + ", @active_end_time = "_sql + tds::Sql::number(s.ActiveEndTimeOfDay));
  schedules_.Refresh();
}

void Job::RemoveAllJobSteps() {
  core_->run("EXEC msdb.dbo.sp_delete_jobstep "_sql + idArg() + ", @step_id = 0"_sql);
  steps_.Refresh();
}

void Job::RemoveAllJobSchedules() {
  core_->run("EXEC msdb.dbo.sp_delete_jobschedule "_sql + idArg() + ", @name = N'ALL'"_sql);
  schedules_.Refresh();
}

void Job::ApplyToTargetServer(const QString &server) {
  core_->run("EXEC msdb.dbo.sp_add_jobserver "_sql + idArg() + ", @server_name = "_sql + tds::quoteLiteral(server));
}

QueryResultsPtr Job::EnumTargetServers() const { return results(core_, "EXEC msdb.dbo.sp_help_jobserver "_sql + idArg()); }

QueryResultsPtr Job::EnumAlerts() const {
  return results(core_, "SELECT id, name, enabled, type = CASE WHEN performance_condition IS NULL THEN 1 ELSE 2 END "
                        "FROM msdb.dbo.sysalerts WHERE job_id = CONVERT(uniqueidentifier, "_sql +
                            tds::quoteLiteral(JobID()) + ") ORDER BY name"_sql);
}

QueryResultsPtr Job::EnumHistory(const JobHistoryFilter &filter) const {
  return results(core_, "EXEC msdb.dbo.sp_help_jobhistory "_sql + idArg() + historyArgs(filter));
}

void Job::PurgeHistory() { core_->run("EXEC msdb.dbo.sp_purge_jobhistory "_sql + idArg()); }

void Job::Start(const QString &stepName) {
  core_->run("EXEC msdb.dbo.sp_start_job "_sql + idArg() +
             (stepName.isEmpty() ? tds::Sql() : ", @step_name = "_sql + tds::quoteLiteral(stepName)));
}

void Job::Stop() { core_->run("EXEC msdb.dbo.sp_stop_job "_sql + idArg()); }

void Job::Refresh() {
  const auto rows = rowsOf(core_, "EXEC msdb.dbo.sp_help_job "_sql + idArg() + ", @job_aspect = N'JOB'"_sql);
  if (rows.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("The job '%1' no longer exists").arg(Name()));
  row_ = named(rows.first(), "name");
  steps_.Refresh();
  schedules_.Refresh();
}

// ---- JobServer

JobServer::JobServer(CorePtr core) : core_(std::move(core)) {
  CorePtr c = core_;
  jobs_ = Collection<Job>(
      loaderOf<Job>(c, [] { return "EXEC msdb.dbo.sp_help_job"_sql; }, "name"),
      [c](const std::shared_ptr<Job> &j) { c->run("EXEC msdb.dbo.sp_delete_job @job_id = "_sql + tds::quoteLiteral(j->JobID())); },
      [c](const std::shared_ptr<Job> &j) {
        // A new job runs on this server.
        auto r = c->run("DECLARE @id uniqueidentifier\nEXEC msdb.dbo.sp_add_job @job_name = "_sql + tds::quoteLiteral(j->Name()) +
                        ", @enabled = "_sql + tds::Sql::number(j->Enabled() ? 1 : 0) + ", @description = "_sql +
                        tds::quoteLiteral(j->Description()) + ", @start_step_id = "_sql + tds::Sql::number(j->StartStepID()) +
                        (j->Category().isEmpty() ? tds::Sql() : ", @category_name = "_sql + tds::quoteLiteral(j->Category())) +
                        (j->Owner().isEmpty() ? tds::Sql() : ", @owner_login_name = "_sql + tds::quoteLiteral(j->Owner())) +
                        ", @job_id = @id OUTPUT\nEXEC msdb.dbo.sp_add_jobserver @job_id = @id, @server_name = N'(local)'\n"
                        "SELECT CONVERT(nvarchar(36), @id)"_sql);
        if (!r.sets.isEmpty() && !r.sets.first().rows.isEmpty()) {
          const auto rows = rowsOf(c, "EXEC msdb.dbo.sp_help_job @job_id = "_sql +
                                          tds::quoteLiteral(r.sets.first().rows.first().first().toString()) +
                                          ", @job_aspect = N'JOB'"_sql);
          if (!rows.isEmpty()) {
            j->core_ = c;
            j->row_ = named(rows.first(), "name");
            j->bind();
          }
        }
      });
  operators_ = Collection<Operator>(
      loaderOf<Operator>(c, [] { return "EXEC msdb.dbo.sp_help_operator"_sql; }, "name"),
      [c](const std::shared_ptr<Operator> &o) { c->run("EXEC msdb.dbo.sp_delete_operator @name = "_sql + tds::quoteLiteral(o->Name())); },
      [c](const std::shared_ptr<Operator> &o) { c->run("EXEC msdb.dbo.sp_add_operator @name = "_sql + tds::quoteLiteral(o->Name())); });
  alerts_ = Collection<Alert>(
      loaderOf<Alert>(c, [] { return "EXEC msdb.dbo.sp_help_alert"_sql; }, "name"),
      [c](const std::shared_ptr<Alert> &a) { c->run("EXEC msdb.dbo.sp_delete_alert @name = "_sql + tds::quoteLiteral(a->Name())); });
  categories_ = Collection<Category>(
      loaderOf<Category>(c, [] { return "EXEC msdb.dbo.sp_help_category @class = N'JOB'"_sql; }, "name"),
      [c](const std::shared_ptr<Category> &k) {
        c->run("EXEC msdb.dbo.sp_delete_category @class = N'JOB', @name = "_sql + tds::quoteLiteral(k->Name()));
      },
      [c](const std::shared_ptr<Category> &k) {
        c->run("EXEC msdb.dbo.sp_add_category @class = N'JOB', @type = N'LOCAL', @name = "_sql + tds::quoteLiteral(k->Name()));
      });
  targetServers_ = Collection<TargetServer>(loaderOf<TargetServer>(c, [] { return "EXEC msdb.dbo.sp_help_targetserver"_sql; }, "server_name"));
}

void JobServer::Refresh() {
  // Failures (no right to ask, no Agent) read as unknown.
  try {
    const auto rows = rowsOf(core_, "EXEC master.dbo.xp_servicecontrol N'QUERYSTATE', N'SQLServerAgent'"_sql);
    const QString state = rows.isEmpty() ? QString() : rows.first().first().toString();
    status_ = state == QLatin1String("Running.")    ? 1
              : state == QLatin1String("Stopped.")  ? 3
              : state == QLatin1String("Starting.") ? 4
              : state == QLatin1String("Stopping.") ? 5
                                                     : 0;
  } catch (const Error &) {
    status_ = 0;
  }
}

void JobServer::Start() {
  core_->run("EXEC master.dbo.xp_servicecontrol N'START', N'SQLServerAgent'"_sql);
  Refresh();
}

void JobServer::Stop() {
  core_->run("EXEC master.dbo.xp_servicecontrol N'STOP', N'SQLServerAgent'"_sql);
  Refresh();
}

QueryResultsPtr JobServer::EnumJobs(const JobFilter &filter) const {
  tds::Sql args;
  auto add = [&](const tds::Sql &a) { args = args.isEmpty() ? " "_sql + a : args + ", "_sql + a; };
  if (!filter.Category.isEmpty())
    add("@category_name = "_sql + tds::quoteLiteral(filter.Category));
  if (!filter.Owner.isEmpty())
    add("@owner_login_name = "_sql + tds::quoteLiteral(filter.Owner));
  if (filter.Enabled >= 0)
    add("@enabled = "_sql + tds::Sql::number(filter.Enabled ? 1 : 0));
  if (!filter.StepSubsystem.isEmpty())
    add("@subsystem = "_sql + tds::quoteLiteral(filter.StepSubsystem));
  if (filter.Type == 1 || filter.Type == 2)
    add(filter.Type == 1 ? "@job_type = 'LOCAL'"_sql : "@job_type = 'MULTI-SERVER'"_sql);
  if (filter.CurrentExecutionStatus >= 0)
    add("@execution_status = "_sql + tds::Sql::number(filter.CurrentExecutionStatus));
  if (filter.DateJobCreated.isValid() || filter.DateJobLastModified.isValid()) {
    const QChar op = filter.DateFindOperand;
    add(op == QLatin1Char('<') ? "@date_comparator = '<'"_sql : op == QLatin1Char('>') ? "@date_comparator = '>'"_sql
                                                                                        : "@date_comparator = '='"_sql);
    auto when = [](const QDateTime &d) {
      return tds::quoteLiteral(d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    };
    if (filter.DateJobCreated.isValid())
      add("@date_created = "_sql + when(filter.DateJobCreated));
    if (filter.DateJobLastModified.isValid())
      add("@date_last_modified = "_sql + when(filter.DateJobLastModified));
  }
  return results(core_, "EXEC msdb.dbo.sp_help_job"_sql + args);
}

QueryResultsPtr JobServer::EnumJobHistory(const JobHistoryFilter &filter) const {
  const tds::Sql job = !filter.JobID.isEmpty()     ? "@job_id = "_sql + tds::quoteLiteral(filter.JobID)
                       : !filter.JobName.isEmpty() ? "@job_name = "_sql + tds::quoteLiteral(filter.JobName)
                                                   : "@job_id = NULL"_sql;
  return results(core_, "EXEC msdb.dbo.sp_help_jobhistory "_sql + job + historyArgs(filter));
}

QueryResultsPtr JobServer::EnumSubSystems() const {
  return results(core_, "EXEC msdb.dbo.sp_enum_sqlagent_subsystems"_sql);
}

} // namespace SQLDMO
