// The Script members of jobs, alerts and operators: runnable T-SQL that makes
// the object again through msdb's procedures.

#include "DmoJobServer.h"
#include "DmoScriptText.h"
#include "SqlQuote.h"

namespace SQLDMO {

namespace {

QString lit(const QString &text) { return tds::quoteLiteral(text).text(); }
QString numText(qint64 n) { return QString::number(n); }

// "@name = value" pairs joined for one EXECUTE.
QString params(const QList<QPair<const char *, QString>> &items) {
  QStringList out;
  for (const auto &[name, value] : items)
    out << QLatin1String(name) + QStringLiteral(" = ") + value;
  return out.join(QStringLiteral(", "));
}

// An operator name read back from the server: "(unknown)" means none.
bool hasOperator(const QString &name) { return !name.isEmpty() && name != QLatin1String("(unknown)"); }

QList<QVariantMap> rowsOfCall(const CorePtr &core, const tds::Sql &sql) {
  auto r = core->run(sql);
  return r.sets.isEmpty() ? QList<QVariantMap>{} : toMaps(r.sets.first());
}

QString value(const QVariantMap &row, const char *key) { return row.value(QLatin1String(key)).toString(); }

} // namespace

QString Job::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  if (!core_)
    throw Error(kErrInvalidArgument, QStringLiteral("The job has not been added to a server yet"));
  ScriptBuilder out(QDateTime::currentDateTime());
  if (scriptType & kScriptIncludeHeaders)
    out.header(QStringLiteral("Job"), tds::quoteName(Name()).text());
  QStringList lines;
  lines << QStringLiteral("BEGIN TRANSACTION") << QStringLiteral("DECLARE @JobID uniqueidentifier")
        << QStringLiteral("DECLARE @ReturnCode int") << QStringLiteral("SELECT @ReturnCode = 0");
  const QString category = Category();
  if (!category.isEmpty())
    lines << QStringLiteral("IF (SELECT COUNT(*) FROM msdb.dbo.syscategories WHERE name = %1 AND category_class = 1) < 1")
                 .arg(lit(category))
          << QStringLiteral("  EXECUTE msdb.dbo.sp_add_category @class = N'JOB', @type = N'LOCAL', @name = %1").arg(lit(category));
  if (scriptType & kScriptDrops)
    lines << QStringLiteral("IF EXISTS (SELECT * FROM msdb.dbo.sysjobs WHERE name = %1)").arg(lit(Name()))
          << QStringLiteral("  EXECUTE msdb.dbo.sp_delete_job @job_name = %1").arg(lit(Name()));
  QList<QPair<const char *, QString>> job = {{"@job_id", QStringLiteral("@JobID OUTPUT")},
                                             {"@job_name", lit(Name())},
                                             {"@owner_login_name", lit(Owner())},
                                             {"@description", lit(Description())},
                                             {"@category_name", lit(category)},
                                             {"@enabled", numText(Enabled() ? 1 : 0)},
                                             {"@notify_level_eventlog", numText(EventlogLevel())},
                                             {"@delete_level", numText(DeleteLevel())}};
  if (script2Type & kScript2AgentNotify) {
    job << qMakePair("@notify_level_email", numText(EmailLevel())) << qMakePair("@notify_level_netsend", numText(NetSendLevel()))
        << qMakePair("@notify_level_page", numText(PageLevel()));
    if (hasOperator(OperatorToEmail()))
      job << qMakePair("@notify_email_operator_name", lit(OperatorToEmail()));
    if (hasOperator(OperatorToNetSend()))
      job << qMakePair("@notify_netsend_operator_name", lit(OperatorToNetSend()));
    if (hasOperator(OperatorToPage()))
      job << qMakePair("@notify_page_operator_name", lit(OperatorToPage()));
  }
  const QString check = QStringLiteral("IF (@@ERROR <> 0 OR @ReturnCode <> 0) GOTO QuitWithRollback");
  lines << QStringLiteral("EXECUTE @ReturnCode = msdb.dbo.sp_add_job ") + params(job) << check;
  const auto steps = rowsOfCall(core_, "EXEC msdb.dbo.sp_help_jobstep @job_id = "_sql + tds::quoteLiteral(JobID()));
  for (const QVariantMap &s : steps) {
    QList<QPair<const char *, QString>> step = {{"@job_id", QStringLiteral("@JobID")},
                                                {"@step_id", value(s, "step_id")},
                                                {"@step_name", lit(value(s, "step_name"))},
                                                {"@subsystem", lit(value(s, "subsystem"))},
                                                {"@command", lit(value(s, "command"))},
                                                {"@cmdexec_success_code", value(s, "cmdexec_success_code")},
                                                {"@on_success_action", value(s, "on_success_action")},
                                                {"@on_success_step_id", value(s, "on_success_step_id")},
                                                {"@on_fail_action", value(s, "on_fail_action")},
                                                {"@on_fail_step_id", value(s, "on_fail_step_id")},
                                                {"@retry_attempts", value(s, "retry_attempts")},
                                                {"@retry_interval", value(s, "retry_interval")},
                                                {"@flags", value(s, "flags")}};
    for (const char *optional : {"database_name", "database_user_name", "server", "output_file_name"})
      if (!value(s, optional).isEmpty())
        step << qMakePair(optional == QLatin1String("database_name")        ? "@database_name"
                          : optional == QLatin1String("database_user_name") ? "@database_user_name"
                          : optional == QLatin1String("server")             ? "@server"
                                                                            : "@output_file_name",
                          lit(value(s, optional)));
    lines << QStringLiteral("EXECUTE @ReturnCode = msdb.dbo.sp_add_jobstep ") + params(step) << check;
  }
  if (!steps.isEmpty())
    lines << QStringLiteral("EXECUTE @ReturnCode = msdb.dbo.sp_update_job @job_id = @JobID, @start_step_id = ") + numText(StartStepID())
          << check;
  const auto schedules = rowsOfCall(core_, "EXEC msdb.dbo.sp_help_jobschedule @job_id = "_sql + tds::quoteLiteral(JobID()));
  for (const QVariantMap &s : schedules) {
    QList<QPair<const char *, QString>> sched = {{"@job_id", QStringLiteral("@JobID")}, {"@name", lit(value(s, "schedule_name"))}};
    for (const char *key : {"enabled", "freq_type", "freq_interval", "freq_subday_type", "freq_subday_interval",
                            "freq_relative_interval", "freq_recurrence_factor", "active_start_date", "active_end_date",
                            "active_start_time", "active_end_time"})
      sched << qMakePair(key, value(s, key));
    // The parameter names are the column names with an @.
    QStringList named;
    for (const auto &[k, v] : sched)
      named << (k[0] == '@' ? QLatin1String(k) : QStringLiteral("@") + QLatin1String(k)) + QStringLiteral(" = ") + v;
    lines << QStringLiteral("EXECUTE @ReturnCode = msdb.dbo.sp_add_jobschedule ") + named.join(QStringLiteral(", ")) << check;
  }
  if (HasServer())
    lines << QStringLiteral("EXECUTE @ReturnCode = msdb.dbo.sp_add_jobserver @job_id = @JobID, @server_name = N'(local)'") << check;
  lines << QStringLiteral("COMMIT TRANSACTION") << QStringLiteral("GOTO EndSave") << QStringLiteral("QuitWithRollback:")
        << QStringLiteral("  IF (@@TRANCOUNT > 0) ROLLBACK TRANSACTION") << QStringLiteral("EndSave:");
  out.batch(lines);
  return finishScript(out.text(), scriptFile, scriptType, script2Type);
}

QString Alert::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  ScriptBuilder out(QDateTime::currentDateTime());
  if (scriptType & kScriptIncludeHeaders)
    out.header(QStringLiteral("Alert"), tds::quoteName(Name()).text());
  QStringList lines;
  if (scriptType & kScriptDrops)
    lines << QStringLiteral("IF EXISTS (SELECT * FROM msdb.dbo.sysalerts WHERE name = %1)").arg(lit(Name()))
          << QStringLiteral("  EXECUTE msdb.dbo.sp_delete_alert @name = %1").arg(lit(Name()));
  QList<QPair<const char *, QString>> alert = {{"@name", lit(Name())},
                                               {"@message_id", numText(MessageID())},
                                               {"@severity", numText(Severity())},
                                               {"@enabled", numText(Enabled() ? 1 : 0)},
                                               {"@delay_between_responses", numText(DelayBetweenResponses())},
                                               {"@include_event_description_in", numText(IncludeEventDescription())}};
  if (!NotificationMessage().isEmpty())
    alert << qMakePair("@notification_message", lit(NotificationMessage()));
  if (!DatabaseName().isEmpty())
    alert << qMakePair("@database_name", lit(DatabaseName()));
  if (!EventDescriptionKeyword().isEmpty())
    alert << qMakePair("@event_description_keyword", lit(EventDescriptionKeyword()));
  if (!PerformanceCondition().isEmpty())
    alert << qMakePair("@performance_condition", lit(PerformanceCondition()));
  if ((script2Type & kScript2AgentAlertJob) && !JobName().isEmpty())
    alert << qMakePair("@job_name", lit(JobName()));
  lines << QStringLiteral("EXECUTE msdb.dbo.sp_add_alert ") + params(alert);
  if (script2Type & kScript2AgentNotify)
    for (const QVariantMap &n : rowsOfCall(core_, "EXEC msdb.dbo.sp_help_notification @object_type = N'OPERATORS', @name = "_sql +
                                                      tds::quoteLiteral(Name()) +
                                                      ", @enum_type = N'ACTUAL', @notification_method = 7"_sql)) {
      const int methods = value(n, "use_email").toInt() | value(n, "use_pager").toInt() << 1 | value(n, "use_netsend").toInt() << 2;
      lines << QStringLiteral("EXECUTE msdb.dbo.sp_add_notification @alert_name = %1, @operator_name = %2, @notification_method = %3")
                   .arg(lit(Name()), lit(value(n, "operator_name")), numText(methods));
    }
  out.batch(lines);
  return finishScript(out.text(), scriptFile, scriptType, script2Type);
}

QString Operator::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  ScriptBuilder out(QDateTime::currentDateTime());
  if (scriptType & kScriptIncludeHeaders)
    out.header(QStringLiteral("Operator"), tds::quoteName(Name()).text());
  QStringList lines;
  if (scriptType & kScriptDrops)
    lines << QStringLiteral("IF EXISTS (SELECT * FROM msdb.dbo.sysoperators WHERE name = %1)").arg(lit(Name()))
          << QStringLiteral("  EXECUTE msdb.dbo.sp_delete_operator @name = %1").arg(lit(Name()));
  QList<QPair<const char *, QString>> op = {{"@name", lit(Name())}, {"@enabled", numText(Enabled() ? 1 : 0)}};
  if (!EmailAddress().isEmpty())
    op << qMakePair("@email_address", lit(EmailAddress()));
  if (!PagerAddress().isEmpty())
    op << qMakePair("@pager_address", lit(PagerAddress()));
  if (!NetSendAddress().isEmpty())
    op << qMakePair("@netsend_address", lit(NetSendAddress()));
  for (const char *key : {"weekday_pager_start_time", "weekday_pager_end_time", "saturday_pager_start_time",
                          "saturday_pager_end_time", "sunday_pager_start_time", "sunday_pager_end_time", "pager_days"})
    op << qMakePair(key, value(row_, key));
  QStringList named;
  for (const auto &[k, v] : op)
    named << (k[0] == '@' ? QLatin1String(k) : QStringLiteral("@") + QLatin1String(k)) + QStringLiteral(" = ") + v;
  lines << QStringLiteral("EXECUTE msdb.dbo.sp_add_operator ") + named.join(QStringLiteral(", "));
  if (script2Type & kScript2AgentNotify)
    for (const QVariantMap &n : rowsOfCall(core_, "EXEC msdb.dbo.sp_help_notification @object_type = N'ALERTS', @name = "_sql +
                                                      tds::quoteLiteral(Name()) +
                                                      ", @enum_type = N'ACTUAL', @notification_method = 7"_sql)) {
      const int methods = value(n, "use_email").toInt() | value(n, "use_pager").toInt() << 1 | value(n, "use_netsend").toInt() << 2;
      lines << QStringLiteral("EXECUTE msdb.dbo.sp_add_notification @alert_name = %1, @operator_name = %2, @notification_method = %3")
                   .arg(lit(value(n, "alert_name")), lit(Name()), numText(methods));
    }
  out.batch(lines);
  return finishScript(out.text(), scriptFile, scriptType, script2Type);
}

} // namespace SQLDMO
