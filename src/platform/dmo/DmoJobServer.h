#pragma once
// The Agent of a server: its state and control, jobs with their steps,
// schedules and history, categories, operators and alerts, read through
// msdb's procedures. Property writes on an existing object apply at once.
// A login that is not sysadmin sees and changes only its own jobs; the
// server refuses the rest (Error with the server's number).

#include "DmoCollection.h"
#include "DmoQueryResults.h"

#include <QDateTime>

namespace SQLDMO {

class Job;

// Which jobs EnumJobs lists; empty, null or -1 members do not filter.
struct JobFilter {
  QString Category;
  QString Owner;
  qint32 Enabled = -1;
  QString StepSubsystem;             // jobs with a step of that subsystem
  qint32 Type = -1;                  // 1 local, 2 multi-server
  qint32 CurrentExecutionStatus = -1; // 0 not idle, 1..7 as Job::CurrentRunStatus
  // How DateJobCreated and DateJobLastModified compare: '=', '<' (before) or '>' (after).
  QChar DateFindOperand = QLatin1Char('=');
  QDateTime DateJobCreated;
  QDateTime DateJobLastModified;
};

// Which history EnumHistory lists: the job's (JobID or JobName; on
// JobServer::EnumJobHistory every job when both are empty), newest first.
// Zero or -1 members do not filter.
struct JobHistoryFilter {
  QString JobID;
  QString JobName;
  bool OldestFirst = false;
  qint32 StartRunDate = 0; // YYYYMMDD
  qint32 EndRunDate = 0;
  qint32 StartRunTime = -1; // HHMMSS
  qint32 EndRunTime = -1;
  qint32 MinimumRunDuration = -1; // HHMMSS
  qint32 MinimumRetries = -1;
  qint32 OutcomeTypes = -1; // run_status: 0 failed, 1 succeeded, 2 retry, 3 cancelled
  qint32 SQLMessageID = 0;
  qint32 SQLSeverity = 0;
};

// A server this one sends jobs to (msdb's systargetservers); none unless this
// server is a master of others.
class TargetServer : public DmoObject {
public:
  TargetServer(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("server_id"); }
  QString Location() const { return str("location"); }
  qint32 Status() const { return num("status"); }
  qint32 PollingInterval() const { return num("poll_interval"); }
};

// The encoding of a job schedule (msdb's freq_* and active_* values).
struct Schedule {
  qint32 FrequencyType = 8;
  qint32 FrequencyInterval = 1;
  qint32 FrequencyRelativeInterval = 0;
  qint32 FrequencyRecurrenceFactor = 1;
  qint32 FrequencySubDay = 1;
  qint32 FrequencySubDayInterval = 0;
  qint32 ActiveStartDate = 0; // YYYYMMDD; 0: today
  qint32 ActiveEndDate = 99991231;
  qint32 ActiveStartTimeOfDay = 0;   // HHMMSS
  qint32 ActiveEndTimeOfDay = 235959;
};

class Category : public DmoObject {
public:
  Category(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("category_id"); }
};

class JobStep : public DmoObject {
public:
  JobStep(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 StepID() const { return num("step_id"); }
  QString SubSystem() const { return str("subsystem"); }
  QString Command() const { return str("command"); }
  QString DatabaseName() const { return str("database_name"); }
  QString DatabaseUserName() const { return str("database_user_name"); }
  QString Server() const { return str("server"); }
  qint32 CmdExecSuccessCode() const { return num("cmdexec_success_code"); }
  qint32 Flags() const { return num("flags"); }
  qint32 OnSuccessAction() const { return num("on_success_action"); }
  qint32 OnSuccessStep() const { return num("on_success_step_id"); }
  qint32 OnFailAction() const { return num("on_fail_action"); }
  qint32 OnFailStep() const { return num("on_fail_step_id"); }
  QString OutputFileName() const { return str("output_file_name"); }
  qint32 RetryAttempts() const { return num("retry_attempts"); }
  qint32 RetryInterval() const { return num("retry_interval"); }
  qint32 LastRunOutcome() const { return num("last_run_outcome"); }
  qint32 LastRunDate() const { return num("last_run_date"); }
  qint32 LastRunTime() const { return num("last_run_time"); }
  qint32 LastRunDuration() const { return num("last_run_duration"); }
  qint32 LastRunRetries() const { return num("last_run_retries"); }
};

class JobSchedule : public DmoObject {
public:
  JobSchedule(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ScheduleID() const { return num("schedule_id"); }
  bool Enabled() const { return flag("enabled"); }
  SQLDMO::Schedule Schedule() const;
  // The server's sentence for it ("Occurs every 1 day(s), at 02:00:00.").
  QString Description() const { return str("schedule_description"); }
  qint32 NextRunDate() const { return num("next_run_date"); }
  qint32 NextRunTime() const { return num("next_run_time"); }
};

class Operator : public DmoObject {
public:
  Operator(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("id"); }
  bool Enabled() const { return flag("enabled"); }
  QString EmailAddress() const { return str("email_address"); }
  QString PagerAddress() const { return str("pager_address"); }
  QString NetSendAddress() const { return str("netsend_address"); }
  qint32 PagerDays() const { return num("pager_days"); }
  qint32 LastNetSendDate() const { return num("last_netsend_date"); }
  qint32 LastNetSendTime() const { return num("last_netsend_time"); }
  // YYYYMMDD and HHMMSS of the last e-mail and page.
  qint32 LastEmailDate() const { return num("last_email_date"); }
  qint32 LastEmailTime() const { return num("last_email_time"); }
  qint32 LastPageDate() const { return num("last_pager_date"); }
  qint32 LastPageTime() const { return num("last_pager_time"); }
  // On-duty times for pages, HHMMSS.
  qint32 WeekdayPagerStartTime() const { return num("weekday_pager_start_time"); }
  qint32 WeekdayPagerEndTime() const { return num("weekday_pager_end_time"); }
  qint32 SaturdayPagerStartTime() const { return num("saturday_pager_start_time"); }
  qint32 SaturdayPagerEndTime() const { return num("saturday_pager_end_time"); }
  qint32 SundayPagerStartTime() const { return num("sunday_pager_start_time"); }
  qint32 SundayPagerEndTime() const { return num("sunday_pager_end_time"); }
  // Each applies at once.
  void SetName(const QString &name);
  void SetEnabled(bool on);
  void SetEmailAddress(const QString &address);
  void SetPagerAddress(const QString &address);
  void SetNetSendAddress(const QString &address);
  void SetPagerDays(qint32 days);
  void SetWeekdayPagerStartTime(qint32 hhmmss);
  void SetWeekdayPagerEndTime(qint32 hhmmss);
  void SetSaturdayPagerStartTime(qint32 hhmmss);
  void SetSaturdayPagerEndTime(qint32 hhmmss);
  void SetSundayPagerStartTime(qint32 hhmmss);
  void SetSundayPagerEndTime(qint32 hhmmss);
  // c0 alert id, c1 alert name, c2-c4 e-mail, pager, net send (1 used);
  // enumType 1 every alert, 2 those it is notified of.
  QueryResultsPtr EnumNotifications(int methods = 7, int enumType = 1) const;
  // c0 job id, c1 job name, c2 e-mail level, c3 net-send level, c4 pager level.
  QueryResultsPtr EnumJobNotifications() const;
  void AddNotification(const QString &alert, int methods);
  void RemoveNotification(const QString &alert);
  // T-SQL that makes the operator again (Drops 0x1; AgentNotify 0x400 adds its notifications).
  QString Script(qint64 scriptType = 0x60004, const QString &scriptFile = QString(), qint64 script2Type = 0) const;

private:
  void update(const tds::Sql &assignment, const char *key, const QVariant &value);
};

class Alert : public DmoObject {
public:
  Alert(CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
  qint32 ID() const { return num("id"); }
  bool Enabled() const { return flag("enabled"); }
  qint32 Type() const { return num("type"); } // 1 event, 2 performance condition
  qint32 MessageID() const { return num("message_id"); }
  qint32 Severity() const { return num("severity"); }
  QString DatabaseName() const { return str("database_name"); }
  QString EventDescriptionKeyword() const { return str("event_description_keyword"); }
  QString PerformanceCondition() const { return str("performance_condition"); }
  QString JobID() const { return str("job_id"); }
  QString JobName() const { return str("job_name"); }
  qint32 IncludeEventDescription() const { return num("include_event_description"); }
  QString NotificationMessage() const { return str("notification_message"); }
  qint32 DelayBetweenResponses() const { return num("delay_between_responses"); }
  qint32 OccurrenceCount() const { return num("occurrence_count"); }
  // YYYYMMDD and HHMMSS.
  qint32 LastOccurrenceDate() const { return num("last_occurrence_date"); }
  qint32 LastOccurrenceTime() const { return num("last_occurrence_time"); }
  qint32 LastResponseDate() const { return num("last_response_date"); }
  qint32 LastResponseTime() const { return num("last_response_time"); }
  qint32 CountResetDate() const { return num("count_reset_date"); }
  qint32 CountResetTime() const { return num("count_reset_time"); }
  // Each applies at once. An empty job name takes the alert's job away.
  void SetName(const QString &name);
  void SetEnabled(bool on);
  void SetJobName(const QString &job);
  void SetIncludeEventDescription(qint32 methods);
  void SetNotificationMessage(const QString &text);
  void SetDelayBetweenResponses(qint32 seconds);
  void ResetOccurrenceCount();
  // c0 operator id, c1 operator name, c2-c4 e-mail, pager, net send (1 used).
  QueryResultsPtr EnumNotifications(int methods = 7, int enumType = 1) const;
  void AddNotification(const QString &op, int methods);
  void RemoveNotification(const QString &op);
  // T-SQL that makes the alert again (Drops 0x1; AgentNotify 0x400 its
  // notifications; AgentAlertJob 0x800 names its job).
  QString Script(qint64 scriptType = 0x60004, const QString &scriptFile = QString(), qint64 script2Type = 0) const;

private:
  void update(const tds::Sql &assignment, const char *key, const QVariant &value);
};

class Job : public DmoObject {
public:
  // A job read from the server.
  Job(CorePtr core, QVariantMap row);
  // A new job, built here and created by Jobs.Add.
  Job();

  QString JobID() const { return str("job_id"); }
  QString Category() const { return str("category"); }
  QString Description() const { return str("description"); }
  bool Enabled() const { return flag("enabled"); }
  QString OriginatingServer() const { return str("originating_server"); }
  QVariant DateCreated() const { return row_.value(QStringLiteral("date_created")); }
  QVariant DateLastModified() const { return row_.value(QStringLiteral("date_modified")); }
  qint32 StartStepID() const { return num("start_step_id"); }
  qint32 EventlogLevel() const { return num("notify_level_eventlog"); }
  qint32 EmailLevel() const { return num("notify_level_email"); }
  qint32 NetSendLevel() const { return num("notify_level_netsend"); }
  qint32 PageLevel() const { return num("notify_level_page"); }
  qint32 DeleteLevel() const { return num("delete_level"); }
  QString OperatorToEmail() const { return str("notify_email_operator"); }
  QString OperatorToNetSend() const { return str("notify_netsend_operator"); }
  QString OperatorToPage() const { return str("notify_page_operator"); }
  qint32 LastRunOutcome() const { return num("last_run_outcome"); }
  qint32 LastRunDate() const { return num("last_run_date"); }
  qint32 LastRunTime() const { return num("last_run_time"); }
  qint32 NextRunDate() const { return num("next_run_date"); }
  qint32 NextRunTime() const { return num("next_run_time"); }
  // 1 executing, 2 waiting for a thread, 3 between retries, 4 idle, 5 suspended, 7 completion actions.
  qint32 CurrentRunStatus() const { return num("current_execution_status"); }
  bool HasStep() const { return flag("has_step"); }
  bool HasSchedule() const { return flag("has_schedule"); }
  bool HasServer() const { return flag("has_target"); }

  // On a new job they are kept for Jobs.Add; on an existing one they apply at once.
  void SetName(const QString &name);
  void SetDescription(const QString &text);
  void SetCategory(const QString &category);
  void SetOwner(const QString &login);
  void SetEnabled(bool on);
  void SetStartStepID(qint32 step);
  // Notify levels: 0 never, 1 on success, 2 on failure, 3 always.
  void SetEventlogLevel(qint32 level);
  void SetEmailLevel(qint32 level);
  void SetNetSendLevel(qint32 level);
  void SetPageLevel(qint32 level);
  void SetDeleteLevel(qint32 level);
  // An operator's name; empty for none.
  void SetOperatorToEmail(const QString &op);
  void SetOperatorToNetSend(const QString &op);
  void SetOperatorToPage(const QString &op);

  Collection<JobStep> &JobSteps() { return steps_; }
  Collection<JobSchedule> &JobSchedules() { return schedules_; }
  void AddStep(const QString &name, const QString &subsystem, const tds::Sql &command, const QString &database = QString());
  void AddSchedule(const QString &name, const SQLDMO::Schedule &schedule, bool enabled = true);
  void RemoveAllJobSteps();
  void RemoveAllJobSchedules();
  void ApplyToTargetServer(const QString &server);
  // c0 server id, c1 server name.
  QueryResultsPtr EnumTargetServers() const;
  // c0 id, c1 name, c2 enabled, c3 type.
  QueryResultsPtr EnumAlerts() const;
  QueryResultsPtr EnumHistory(const JobHistoryFilter &filter = {}) const;
  void PurgeHistory();
  void Invoke() { Start(QString()); }
  void Start(const QString &stepName);
  void Stop();
  // Reads the job again (run state, last and next runs).
  void Refresh();
  // T-SQL that makes the job again with its steps, schedules and target
  // server (Drops 0x1; AgentNotify 0x400 keeps its operators to notify).
  QString Script(qint64 scriptType = 0x60004, const QString &scriptFile = QString(), qint64 script2Type = 0xC00) const;

private:
  friend class JobServer;
  void bind();
  tds::Sql idArg() const;
  void update(const tds::Sql &assignment, const char *key, const QVariant &value);
  Collection<JobStep> steps_;
  Collection<JobSchedule> schedules_;
};

class JobServer {
public:
  explicit JobServer(CorePtr core);
  // 0 unknown, 1 executing, 3 stopped, 4 starting, 5 stopping: as read by the last Refresh.
  qint32 Status() const { return status_; }
  void Refresh();
  void Start();
  void Stop();
  Collection<Job> &Jobs() { return jobs_; }
  Collection<Operator> &Operators() { return operators_; }
  Collection<Alert> &Alerts() { return alerts_; }
  Collection<Category> &JobCategories() { return categories_; }
  // sp_help_job's columns: c2 name, c6 category, ...
  QueryResultsPtr EnumJobs(const JobFilter &filter = {}) const;
  // c0 name, c1 description.
  QueryResultsPtr EnumSubSystems() const;
  // sp_help_jobhistory's full columns (c3 step id, c7 message, c8 run status, ...).
  QueryResultsPtr EnumJobHistory(const JobHistoryFilter &filter = {}) const;
  Collection<TargetServer> &TargetServers() { return targetServers_; }

private:
  CorePtr core_;
  qint32 status_ = 0;
  Collection<Job> jobs_;
  Collection<Operator> operators_;
  Collection<Alert> alerts_;
  Collection<Category> categories_;
  Collection<TargetServer> targetServers_;
};

} // namespace SQLDMO
