#include "AgentService.h"

#include "DatabaseAccess.h"
#include "ErrorLog.h"
#include "Host.h"
#include "ProcContextImpl.h"
#include "SessionImpl.h"

#include <filesystem>

namespace septima::srv {

namespace {

constexpr int kAgentSpid = 3;

std::string setting(const EngineOptions &o, const std::string &key, const std::string &fallback) {
  auto it = o.settings.find(key);
  return it == o.settings.end() || it->second.empty() ? fallback : it->second;
}

int64_t settingNumber(const EngineOptions &o, const std::string &key, int64_t fallback, int64_t lo, int64_t hi) {
  try {
    size_t used = 0;
    const std::string v = setting(o, key, "");
    const long long n = std::stoll(v, &used);
    if (used == v.size() && n >= lo && n <= hi)
      return n;
  } catch (...) {
  }
  return fallback;
}

// Keeps the last result set and the first error of a batch.
class CollectSink : public DiscardingSink {
public:
  QueryResult result;
  void columns(const std::vector<ColumnInfo> &cols) override {
    result.columns.clear();
    for (const auto &c : cols)
      result.columns.push_back(c.name);
    result.rows.clear();
  }
  void row(const std::vector<Value> &values) override { result.rows.push_back(values); }
  void message(const Message &m) override {
    if (m.severity > 10 && !result.error)
      result.error = m;
  }
};

// A step's messages as the Agent writes them into history, and its worst error.
class StepSink : public DiscardingSink {
public:
  std::string output;
  int worstSeverity = 0;
  int lastNumber = 0;
  void message(const Message &m) override {
    const bool error = m.severity > 10;
    if (!output.empty())
      output += '\n';
    output += m.text + (error ? " [SQLSTATE 42000] (Error " : " [SQLSTATE 01000] (Message ") + std::to_string(m.number) + ")";
    if (error && m.severity >= worstSeverity) {
      worstSeverity = m.severity;
      lastNumber = m.number;
    }
  }
};

std::string text(const Value &v) {
  if (auto s = std::get_if<std::string>(&v))
    return *s;
  if (auto n = std::get_if<int64_t>(&v))
    return std::to_string(*n);
  return {};
}

int number(const Value &v) {
  if (auto n = std::get_if<int64_t>(&v))
    return int(*n);
  if (auto d = std::get_if<double>(&v))
    return int(*d);
  if (auto s = std::get_if<std::string>(&v))
    return std::atoi(s->c_str());
  return 0;
}

// Reads a row's cells in order into fields of int, bool or text.
class Cells {
public:
  explicit Cells(const std::vector<Value> &row, size_t first = 0) : row_(row), next_(first) {}
  Cells &operator>>(int &v) {
    v = number(row_[next_++]);
    return *this;
  }
  Cells &operator>>(bool &v) {
    v = number(row_[next_++]) != 0;
    return *this;
  }
  Cells &operator>>(std::string &v) {
    v = text(row_[next_++]);
    return *this;
  }

private:
  const std::vector<Value> &row_;
  size_t next_;
};

} // namespace

EngineAgent::EngineAgent(EngineImpl &engine) : engine_(engine) {
  const auto &o = engine.options();
  const std::string test = setting(o, "agent_test_clock", "");
  if (test.size() == 14 && test.find_first_not_of("0123456789") == std::string::npos &&
      agent::validYmd(std::stoi(test.substr(0, 8))) && agent::validHms(std::stoi(test.substr(8)))) {
    auto manual = std::make_unique<agent::ManualClock>(agent::momentOf(std::stoi(test.substr(0, 8)), std::stoi(test.substr(8))));
    testClock_ = manual.get();
    clock_ = std::move(manual);
  } else {
    clock_ = std::make_unique<agent::SystemClock>();
  }
  session_ = std::make_unique<SessionImpl>(engine, kAgentSpid, true);
  session_->identity().login = "sa";
  session_->identity().sysadmin = true;
  session_->identity().program = "SQLAgent - Generic Refresher";

  agent::AgentConfig config;
  config.serverName = o.serverName;
  config.version = o.reportedVersion;
  config.logName = setting(o, "agent_log_file", "C:\\MSSQL7\\LOG\\SQLAGENT.OUT");
  config.logPath = engine.hostPath(config.logName);
  config.spoolFolder = engine.hostPath("C:\\MSSQL7\\JOBS\\SPOOL");
  config.cmdExecFolder = engine.hostPath("C:\\");
  std::error_code ec;
  if (!config.spoolFolder.empty())
    std::filesystem::create_directories(config.spoolFolder, ec);
  const std::string dataDir = o.dataDir;
  config.hostPath = [dataDir](std::string_view win) { return HostPaths(dataDir).toReal(win); };
  config.cmdExecTimeLimit = std::chrono::seconds(settingNumber(o, "agent_cmdexec_timeout", 3600, 1, 86400));
  config.stopWait = std::chrono::seconds(settingNumber(o, "agent_stop_wait", 5, 0, 600));
  idleDuration_ = settingNumber(o, "agent_idle_cpu_duration", 600, 20, 86400);
  agent_ = std::make_unique<agent::Agent>(std::move(config), static_cast<agent::AgentStore &>(*this),
                                          static_cast<agent::AgentHost &>(*this), *clock_);
}

EngineAgent::~EngineAgent() {
  agent_->stop();
  agent_.reset();
}

void EngineAgent::startWithServer() {
  if (settingNumber(engine_.options(), "agent_autostart", 1, 0, 1) == 0)
    return;
  if (auto e = agent_->start())
    if (auto *log = engine_.options().errorLog.get())
      log->write("spid" + std::to_string(kAgentSpid), "SQLServerAgent could not start: " + e->text);
}

void EngineAgent::errorLogged(int number, int severity, const std::string &database, const std::string &text) {
  agent_->errorLogged({number, severity, database, text});
}

QueryResult EngineAgent::query(const std::string &sql, const QueryParams &params) {
  std::lock_guard lock(sessionMutex_);
  CollectSink sink;
  session_->clearCancel();
  session_->detachStale();
  session_->currentDbId = 4;
  runNestedBatch(*session_, sql, params, sink);
  if (sink.result.error)
    throw std::runtime_error(std::to_string(sink.result.error->number) + ": " + sink.result.error->text);
  return std::move(sink.result);
}

std::optional<LoginStatus> EngineAgent::login(const std::string &name) {
  std::lock_guard lock(sessionMutex_);
  session_->detachStale();
  return loginStatus(*session_, name);
}

// ---- the store

agent::AgentData EngineAgent::load() {
  agent::AgentData d;
  auto jobs = query("SELECT CONVERT(nvarchar(36), j.job_id), j.name, j.enabled, j.description, j.start_step_id, "
                    "ISNULL(c.name, N''), SUSER_SNAME(j.owner_sid), j.notify_level_eventlog, j.notify_level_email, "
                    "j.notify_level_netsend, j.notify_level_page, j.notify_email_operator_id, j.notify_netsend_operator_id, "
                    "j.notify_page_operator_id, j.delete_level FROM msdb.dbo.sysjobs j "
                    "LEFT OUTER JOIN msdb.dbo.syscategories c ON c.category_id = j.category_id ORDER BY j.name");
  std::map<std::string, size_t> byId;
  for (const auto &r : jobs.rows) {
    agent::Job j;
    Cells(r) >> j.jobId >> j.name >> j.enabled >> j.description >> j.startStepId >> j.category >> j.owner >>
        j.notifyLevelEventlog >> j.notifyLevelEmail >> j.notifyLevelNetsend >> j.notifyLevelPage >>
        j.notifyEmailOperatorId >> j.notifyNetsendOperatorId >> j.notifyPageOperatorId >> j.deleteLevel;
    j.jobId = upperAscii(j.jobId);
    byId[j.jobId] = d.jobs.size();
    d.jobs.push_back(std::move(j));
  }
  // The job a row of steps or schedules belongs to; null when it has gone.
  auto jobOf = [&](const std::vector<Value> &r) -> agent::Job * {
    auto it = byId.find(upperAscii(text(r[0])));
    return it == byId.end() ? nullptr : &d.jobs[it->second];
  };
  auto steps = query("SELECT CONVERT(nvarchar(36), job_id), step_id, step_name, subsystem, command, flags, cmdexec_success_code, "
                     "on_success_action, on_success_step_id, on_fail_action, on_fail_step_id, server, database_name, "
                     "database_user_name, retry_attempts, retry_interval, output_file_name FROM msdb.dbo.sysjobsteps "
                     "ORDER BY step_id");
  for (const auto &r : steps.rows) {
    agent::Job *job = jobOf(r);
    if (!job)
      continue;
    agent::JobStep s;
    Cells(r, 1) >> s.stepId >> s.name >> s.subsystem >> s.command >> s.flags >> s.cmdExecSuccessCode >>
        s.onSuccessAction >> s.onSuccessStepId >> s.onFailAction >> s.onFailStepId >> s.server >> s.databaseName >>
        s.databaseUserName >> s.retryAttempts >> s.retryInterval >> s.outputFileName;
    job->steps.push_back(std::move(s));
  }
  auto schedules = query("SELECT CONVERT(nvarchar(36), job_id), schedule_id, name, enabled, freq_type, freq_interval, "
                         "freq_subday_type, freq_subday_interval, freq_relative_interval, freq_recurrence_factor, "
                         "active_start_date, active_end_date, active_start_time, active_end_time, next_run_date, "
                         "next_run_time FROM msdb.dbo.sysjobschedules ORDER BY schedule_id");
  for (const auto &r : schedules.rows) {
    agent::Job *job = jobOf(r);
    if (!job)
      continue;
    agent::JobSchedule s;
    Cells(r, 1) >> s.scheduleId >> s.name >> s.enabled >> s.spec.freqType >> s.spec.freqInterval >>
        s.spec.freqSubdayType >> s.spec.freqSubdayInterval >> s.spec.freqRelativeInterval >>
        s.spec.freqRecurrenceFactor >> s.spec.activeStartDate >> s.spec.activeEndDate >> s.spec.activeStartTime >>
        s.spec.activeEndTime >> s.nextRunDate >> s.nextRunTime;
    job->schedules.push_back(std::move(s));
  }
  auto ops = query("SELECT id, name, enabled, email_address, pager_address, netsend_address, pager_days, "
                   "weekday_pager_start_time, weekday_pager_end_time, saturday_pager_start_time, saturday_pager_end_time, "
                   "sunday_pager_start_time, sunday_pager_end_time FROM msdb.dbo.sysoperators ORDER BY id");
  for (const auto &r : ops.rows) {
    agent::Operator op;
    Cells(r) >> op.id >> op.name >> op.enabled >> op.emailAddress >> op.pagerAddress >> op.netsendAddress >>
        op.pagerDays >> op.weekdayPagerStartTime >> op.weekdayPagerEndTime >> op.saturdayPagerStartTime >>
        op.saturdayPagerEndTime >> op.sundayPagerStartTime >> op.sundayPagerEndTime;
    d.operators.push_back(std::move(op));
  }
  auto alerts = query("SELECT id, name, enabled, message_id, severity, database_name, event_description_keyword, "
                      "performance_condition, delay_between_responses, last_response_date, last_response_time, "
                      "notification_message, include_event_description, CONVERT(nvarchar(36), job_id) "
                      "FROM msdb.dbo.sysalerts ORDER BY id");
  for (const auto &r : alerts.rows) {
    agent::Alert a;
    Cells(r) >> a.id >> a.name >> a.enabled >> a.messageId >> a.severity >> a.databaseName >>
        a.eventDescriptionKeyword >> a.performanceCondition >> a.delayBetweenResponses >> a.lastResponseDate >>
        a.lastResponseTime >> a.notificationMessage >> a.includeEventDescription >> a.jobId;
    a.jobId = upperAscii(a.jobId);
    d.alerts.push_back(std::move(a));
  }
  auto notes = query("SELECT alert_id, operator_id, notification_method FROM msdb.dbo.sysnotifications");
  for (const auto &r : notes.rows)
    d.notifications.push_back({number(r[0]), number(r[1]), number(r[2])});
  return d;
}

int64_t EngineAgent::appendHistory(const agent::HistoryRow &h) {
  auto r = query("INSERT INTO msdb.dbo.sysjobhistory (job_id, step_id, step_name, sql_message_id, sql_severity, message, "
                 "run_status, run_date, run_time, run_duration, operator_id_emailed, operator_id_netsent, "
                 "operator_id_paged, retries_attempted, server) VALUES (CONVERT(uniqueidentifier, @id), @step, @name, "
                 "@msgid, @sev, @msg, @status, @date, @time, @dur, @em, @ns, @pg, @retries, @server)\n"
                 "SELECT @@IDENTITY",
                 {{"@id", h.jobId},
                  {"@step", int64_t(h.stepId)},
                  {"@name", h.stepName.empty() ? std::string("(Job outcome)") : h.stepName},
                  {"@msgid", int64_t(h.sqlMessageId)},
                  {"@sev", int64_t(h.sqlSeverity)},
                  {"@msg", h.message.substr(0, 1024)},
                  {"@status", int64_t(h.runStatus)},
                  {"@date", int64_t(h.runDate)},
                  {"@time", int64_t(h.runTime)},
                  {"@dur", int64_t(h.runDuration)},
                  {"@em", int64_t(h.operatorIdEmailed)},
                  {"@ns", int64_t(h.operatorIdNetsent)},
                  {"@pg", int64_t(h.operatorIdPaged)},
                  {"@retries", int64_t(h.retriesAttempted)},
                  {"@server", h.server.substr(0, 30)}});
  return r.rows.empty() ? 0 : number(r.rows[0][0]);
}

void EngineAgent::recordStepRun(const std::string &jobId, int stepId, const agent::LastRun &run) {
  query("UPDATE msdb.dbo.sysjobsteps SET last_run_outcome = @o, last_run_date = @d, last_run_time = @t, "
        "last_run_duration = @dur, last_run_retries = @r WHERE job_id = CONVERT(uniqueidentifier, @id) AND step_id = @s",
        {{"@id", jobId},
         {"@s", int64_t(stepId)},
         {"@o", int64_t(run.outcome)},
         {"@d", int64_t(run.date)},
         {"@t", int64_t(run.time)},
         {"@dur", int64_t(run.duration)},
         {"@r", int64_t(run.retries)}});
}

void EngineAgent::recordJobRun(const std::string &jobId, const agent::LastRun &run, const std::string &message) {
  query("UPDATE msdb.dbo.sysjobservers SET last_run_outcome = @o, last_outcome_message = @m, last_run_date = @d, "
        "last_run_time = @t, last_run_duration = @dur WHERE job_id = CONVERT(uniqueidentifier, @id) AND server_id = 0",
        {{"@id", jobId},
         {"@o", int64_t(run.outcome)},
         {"@m", message.substr(0, 1024)},
         {"@d", int64_t(run.date)},
         {"@t", int64_t(run.time)},
         {"@dur", int64_t(run.duration)}});
}

void EngineAgent::recordNextRun(const std::string &jobId, int scheduleId, int date, int time) {
  query("UPDATE msdb.dbo.sysjobschedules SET next_run_date = @d, next_run_time = @t WHERE schedule_id = @s "
        "AND job_id = CONVERT(uniqueidentifier, @id)",
        {{"@id", jobId}, {"@s", int64_t(scheduleId)}, {"@d", int64_t(date)}, {"@t", int64_t(time)}});
}

void EngineAgent::recordAlertOccurrence(int alertId, int date, int time) {
  query("UPDATE msdb.dbo.sysalerts SET occurrence_count = occurrence_count + 1, last_occurrence_date = @d, "
        "last_occurrence_time = @t WHERE id = @id",
        {{"@id", int64_t(alertId)}, {"@d", int64_t(date)}, {"@t", int64_t(time)}});
}

void EngineAgent::recordAlertResponse(int alertId, int date, int time) {
  query("UPDATE msdb.dbo.sysalerts SET last_response_date = @d, last_response_time = @t WHERE id = @id",
        {{"@id", int64_t(alertId)}, {"@d", int64_t(date)}, {"@t", int64_t(time)}});
}

void EngineAgent::recordOperatorNotified(int operatorId, agent::NotifyMethod method, int date, int time) {
  const char *sql = method == agent::kByEmail ? "UPDATE msdb.dbo.sysoperators SET last_email_date = @d, last_email_time = @t WHERE id = @id"
                    : method == agent::kByPager
                        ? "UPDATE msdb.dbo.sysoperators SET last_pager_date = @d, last_pager_time = @t WHERE id = @id"
                        : "UPDATE msdb.dbo.sysoperators SET last_netsend_date = @d, last_netsend_time = @t WHERE id = @id";
  query(sql, {{"@id", int64_t(operatorId)}, {"@d", int64_t(date)}, {"@t", int64_t(time)}});
}

void EngineAgent::deleteJob(const std::string &jobId) {
  query("DECLARE @g uniqueidentifier\nSET @g = CONVERT(uniqueidentifier, @id)\n"
        "DELETE FROM msdb.dbo.sysjobsteps WHERE job_id = @g\nDELETE FROM msdb.dbo.sysjobschedules WHERE job_id = @g\n"
        "DELETE FROM msdb.dbo.sysjobservers WHERE job_id = @g\nDELETE FROM msdb.dbo.sysjobhistory WHERE job_id = @g\n"
        "UPDATE msdb.dbo.sysalerts SET job_id = CONVERT(uniqueidentifier, N'00000000-0000-0000-0000-000000000000') "
        "WHERE job_id = @g\nDELETE FROM msdb.dbo.sysjobs WHERE job_id = @g",
        {{"@id", jobId}});
}

void EngineAgent::saveRunMarker(const agent::RunMarker &m) {
  query("DELETE FROM msdb.dbo.sysjobrunmarkers WHERE job_id = CONVERT(uniqueidentifier, @id)\n"
        "INSERT INTO msdb.dbo.sysjobrunmarkers (job_id, job_name, start_date, start_time, invoked_by, last_step_id, "
        "last_step_name) VALUES (CONVERT(uniqueidentifier, @id), @name, @d, @t, @by, @step, @stepname)",
        {{"@id", m.jobId},
         {"@name", m.jobName},
         {"@d", int64_t(m.startDate)},
         {"@t", int64_t(m.startTime)},
         {"@by", m.invokedBy},
         {"@step", int64_t(m.lastStepId)},
         {"@stepname", m.lastStepName}});
}

void EngineAgent::clearRunMarker(const std::string &jobId) {
  query("DELETE FROM msdb.dbo.sysjobrunmarkers WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", jobId}});
}

std::vector<agent::RunMarker> EngineAgent::runMarkers() {
  auto r = query("SELECT CONVERT(nvarchar(36), job_id), job_name, start_date, start_time, invoked_by, last_step_id, "
                 "ISNULL(last_step_name, N'') FROM msdb.dbo.sysjobrunmarkers");
  std::vector<agent::RunMarker> out;
  for (const auto &row : r.rows)
    out.push_back({upperAscii(text(row[0])), text(row[1]), number(row[2]), number(row[3]), text(row[4]), number(row[5]),
                   text(row[6])});
  return out;
}

// ---- the host

bool EngineAgent::isSysadmin(const std::string &name) {
  const auto l = login(name);
  return l && l->sysadmin();
}

agent::StepResult EngineAgent::runTsql(const agent::StepContext &ctx) {
  agent::StepResult result;
  auto fail = [&](std::string why) {
    result.succeeded = false;
    result.output = std::move(why);
    return result;
  };
  auto db = engine_.database(ctx.database.empty() ? std::string("master") : ctx.database);
  if (!db)
    return fail("Cannot open database '" + ctx.database + "'. The step failed.");
  // A step of a sysadmin's job may name a database user: it runs as that user's login.
  std::string runAs = ctx.login;
  if (!ctx.userName.empty()) {
    auto user = query("SELECT SUSER_SNAME(sid) FROM " + quoteName(db->name) + ".dbo.sysusers WHERE name = @u AND issqlrole = 0 "
                      "AND isapprole = 0",
                      {{"@u", ctx.userName}});
    if (user.rows.empty() || text(user.rows[0][0]).empty())
      return fail("The user '" + ctx.userName + "' of the step does not exist in database '" + db->name +
                  "' or has no login. The step failed.");
    runAs = text(user.rows[0][0]);
  }
  const std::optional<LoginStatus> login = this->login(runAs);
  if (!login || !login->mayConnect())
    return fail("The owner (" + runAs + ") of job " + ctx.job.name + " does not have server access.");
  auto s = std::make_unique<SessionImpl>(engine_, engine_.allocSpid());
  s->identity().login = login->name;
  s->identity().sysadmin = login->sysadmin();
  s->identity().host = engine_.options().hostName;
  s->identity().program = "SQLAgent - TSQL JobStep (Job " + ctx.job.jobId + " : Step " + std::to_string(ctx.step.stepId) + ")";
  if (auto no = databaseUseRefusal(*s, db->dbid))
    return fail(std::string(no->what()) + " [SQLSTATE 08004] (Error " + std::to_string(no->number) + ").  The step failed.");
  s->useDatabase(*db);
  SessionImpl *raw = s.get();
  ctx.cancel.onCancel([raw] { raw->cancel(); });
  StepSink sink;
  try {
    s->executeBatch(ctx.step.command, sink);
  } catch (const std::exception &e) {
    sink.message({50000, 1, 16, e.what()});
  }
  ctx.cancel.onCancel({});
  result.succeeded = sink.worstSeverity < 11 && !ctx.cancel.cancelled();
  result.sqlMessageId = sink.lastNumber;
  result.sqlSeverity = sink.worstSeverity;
  result.executedAs = s->userName();
  result.output = sink.output;
  return result;
}

// The work of this server is its sessions' requests: the processor counts as
// idle once no session has been running one (waits aside) for the idle
// duration, as the Agent's clock measures it at each poll.
bool EngineAgent::cpuIdle() {
  const agent::Moment now = clock_->now();
  for (const auto &s : engine_.snapshot())
    if (s.spid != kAgentSpid && s.status == "runnable") {
      quietSince_.reset();
      return false;
    }
  if (!quietSince_)
    quietSince_ = now;
  return now - *quietSince_ >= idleDuration_;
}

std::vector<agent::PerfCounter> EngineAgent::perfCounters() {
  std::vector<agent::PerfCounter> out;
  auto r = query("SELECT RTRIM(object_name), RTRIM(counter_name), RTRIM(instance_name), cntr_value "
                 "FROM master.dbo.sysperfinfo");
  for (const auto &row : r.rows)
    out.push_back({text(row[0]), text(row[1]), text(row[2]), double(number(row[3]))});
  return out;
}

} // namespace septima::srv
