#include "DmoAlerts.h"

#include "SQLServer.h"
#include "SqlQuote.h"

namespace SQLDMO {

namespace {
tds::Sql alertNum(qint64 n) { return tds::Sql::number(n); }
tds::Sql alertLit(const QString &s) { return tds::quoteLiteral(s); }
const QString kNoJobId = QStringLiteral("00000000-0000-0000-0000-000000000000");
} // namespace

void AddOperator(SQLServer &server, const OperatorDefinition &d) {
  server.ExecuteImmediate(
      "EXEC msdb.dbo.sp_add_operator @name = "_sql + alertLit(d.Name) + ", @enabled = "_sql + alertNum(d.Enabled ? 1 : 0) +
      ", @email_address = "_sql + alertLit(d.EmailAddress) + ", @pager_address = "_sql + alertLit(d.PagerAddress) +
      ", @netsend_address = "_sql + alertLit(d.NetSendAddress) + ", @pager_days = "_sql + alertNum(d.PagerDays) +
      ", @weekday_pager_start_time = "_sql + alertNum(d.WeekdayPagerStartTime) + ", @weekday_pager_end_time = "_sql +
      alertNum(d.WeekdayPagerEndTime) + ", @saturday_pager_start_time = "_sql + alertNum(d.SaturdayPagerStartTime) +
      ", @saturday_pager_end_time = "_sql + alertNum(d.SaturdayPagerEndTime) + ", @sunday_pager_start_time = "_sql +
      alertNum(d.SundayPagerStartTime) + ", @sunday_pager_end_time = "_sql + alertNum(d.SundayPagerEndTime));
  server.JobServer().Operators().Refresh(true);
}

void AddAlert(SQLServer &server, const AlertDefinition &d) {
  tds::Sql sql = "EXEC msdb.dbo.sp_add_alert @name = "_sql + alertLit(d.Name) + ", @enabled = "_sql + alertNum(d.Enabled ? 1 : 0) +
                 ", @delay_between_responses = "_sql + alertNum(d.DelayBetweenResponses) +
                 ", @include_event_description_in = "_sql + alertNum(d.IncludeEventDescription) +
                 ", @notification_message = "_sql + alertLit(d.NotificationMessage);
  if (!d.PerformanceCondition.isEmpty()) {
    sql = sql + ", @performance_condition = "_sql + alertLit(d.PerformanceCondition);
  } else {
    if (d.Severity != 0)
      sql = sql + ", @severity = "_sql + alertNum(d.Severity);
    else
      sql = sql + ", @message_id = "_sql + alertNum(d.MessageID);
    if (!d.DatabaseName.isEmpty())
      sql = sql + ", @database_name = "_sql + alertLit(d.DatabaseName);
    if (!d.EventDescriptionKeyword.isEmpty())
      sql = sql + ", @event_description_keyword = "_sql + alertLit(d.EventDescriptionKeyword);
  }
  if (!d.JobID.isEmpty())
    sql = sql + ", @job_id = "_sql + alertLit(d.JobID);
  server.ExecuteImmediate(sql);
  server.JobServer().Alerts().Refresh(true);
}

void SetAlertJobID(SQLServer &server, const QString &alert, const QString &jobId) {
  server.ExecuteImmediate("EXEC msdb.dbo.sp_update_alert @name = "_sql + alertLit(alert) + ", @job_id = "_sql +
                          alertLit(jobId.isEmpty() ? kNoJobId : jobId));
}

bool MessageExists(SQLServer &server, qint32 number) {
  auto r = server.ExecuteWithResults("SELECT COUNT(*) FROM master.dbo.sysmessages WHERE error = "_sql + alertNum(number));
  return r && r->Rows() > 0 && r->GetColumnLong(1, 1) > 0;
}

} // namespace SQLDMO
