// msdb's procedures for jobs, their steps, schedules and target servers,
// their history, and starting and stopping them.

#include "AgentProcs.h"

#include "Schedule.h"
#include "SqlConvert.h"

namespace septima::srv::procs::agentprocs {
namespace {

const char *const kLevels = "0, 1, 2, 3";

// The notify and delete levels of sp_add_job / sp_update_job (argument positions).
struct LevelArgs {
  size_t eventlog, email, netsend, page, deleteLevel;
};

bool levelsValid(AgentCall &c, const LevelArgs &l) {
  return c.inRange(l.eventlog, "@notify_level_eventlog", 0, 3, kLevels) &&
         c.inRange(l.email, "@notify_level_email", 0, 3, kLevels) &&
         c.inRange(l.netsend, "@notify_level_netsend", 0, 3, kLevels) &&
         c.inRange(l.page, "@notify_level_page", 0, 3, kLevels) &&
         c.inRange(l.deleteLevel, "@delete_level", 0, 3, kLevels);
}

// An operator argument as its id: Null when absent, 0 for an empty name.
std::optional<Value> operatorArg(AgentCall &c, size_t i, const char *param) {
  if (!c.given(i))
    return Value(Null{});
  if (c.str(i)->empty())
    return Value(int64_t(0));
  auto id = operatorId(c, *c.str(i), param);
  if (!id)
    return std::nullopt;
  return Value(*id);
}

bool loginExists(AgentCall &c, const std::string &login) {
  auto n = c.number("SELECT COUNT(*) FROM master.dbo.syslogins WHERE name = @n", {{"@n", login}});
  return n && *n > 0;
}

// ---- jobs

int spAddJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_job");
  if (!c.bind(in, {"@job_name", "@enabled", "@description", "@start_step_id", "@category_name", "@category_id",
                   "@owner_login_name", "@notify_level_eventlog", "@notify_level_email", "@notify_level_netsend",
                   "@notify_level_page", "@notify_email_operator_name", "@notify_netsend_operator_name",
                   "@notify_page_operator_name", "@delete_level", "@job_id", "@originating_server"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@job_name"))
    return 1;
  const std::string name = *c.str(0);
  if (!c.inRange(1, "@enabled", 0, 1, "0, 1") || !levelsValid(c, {7, 8, 9, 10, 14}) ||
      !c.inRange(3, "@start_step_id", 1, 2147483647, "1 or more"))
    return 1;
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = @n", {{"@n", name}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@job_name", name);
  int64_t category = 0;
  if (c.given(4)) {
    auto id = categoryId(c, 1, *c.str(4), "@category_name");
    if (!id)
      return 1;
    category = *id;
  }
  std::string owner = ctx.loginName();
  if (c.given(6) && !iequals(*c.str(6), owner)) {
    if (!ctx.isSysadmin())
      return c.fail(14515, "Only a member of the sysadmin server role can add a job for a different owner with @owner_login_name.");
    owner = *c.str(6);
    if (!loginExists(c, owner))
      return c.notFound("@owner_login_name", owner);
  }
  auto email = operatorArg(c, 11, "@notify_email_operator_name");
  if (!email)
    return 1;
  auto netsend = operatorArg(c, 12, "@notify_netsend_operator_name");
  if (!netsend)
    return 1;
  auto page = operatorArg(c, 13, "@notify_page_operator_name");
  if (!page)
    return 1;
  const std::string id = conv::formatGuid(conv::newGuid());
  auto r = c.run("INSERT INTO msdb.dbo.sysjobs (job_id, originating_server, name, enabled, description, start_step_id, "
                 "category_id, owner_sid, notify_level_eventlog, notify_level_email, notify_level_netsend, "
                 "notify_level_page, notify_email_operator_id, notify_netsend_operator_id, notify_page_operator_id, "
                 "delete_level, date_created, date_modified, version_number) VALUES (CONVERT(uniqueidentifier, @id), "
                 "CONVERT(nvarchar(30), @@SERVERNAME), @name, @enabled, @description, @start, @category, SUSER_SID(@owner), "
                 "@eventlog, @email, @netsend, @page, ISNULL(@emailop, 0), ISNULL(@netsendop, 0), ISNULL(@pageop, 0), "
                 "@delete, GETDATE(), GETDATE(), 1)",
                 {{"@id", id},
                  {"@name", name},
                  {"@enabled", c.numOr(1, 1)},
                  {"@description", c.val(2)},
                  {"@start", c.numOr(3, 1)},
                  {"@category", category},
                  {"@owner", owner},
                  {"@eventlog", c.numOr(7, 2)},
                  {"@email", c.numOr(8, 0)},
                  {"@netsend", c.numOr(9, 0)},
                  {"@page", c.numOr(10, 0)},
                  {"@emailop", *email},
                  {"@netsendop", *netsend},
                  {"@pageop", *page},
                  {"@delete", c.numOr(14, 0)}});
  if (!r)
    return 1;
  for (size_t i = 0; i < in.size(); ++i)
    if (in[i].output && (iequals(in[i].name, "@job_id") || (in[i].name.empty() && i == 15)))
      ctx.setOutput(i, id);
  c.changed();
  return 0;
}

int spUpdateJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_job");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@new_name", "@enabled", "@description", "@start_step_id", "@category_name",
                   "@owner_login_name", "@notify_level_eventlog", "@notify_level_email", "@notify_level_netsend",
                   "@notify_level_page", "@notify_email_operator_name", "@notify_netsend_operator_name",
                   "@notify_page_operator_name", "@delete_level", "@automatic_post"}, JobAccess::Change);
  if (!job)
    return 1;
  if (!c.inRange(3, "@enabled", 0, 1, "0, 1") || !levelsValid(c, {8, 9, 10, 11, 15}))
    return 1;
  if (c.given(2) && !iequals(*c.str(2), job->name)) {
    auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = @n", {{"@n", *c.str(2)}});
    if (!dup)
      return 1;
    if (*dup > 0)
      return c.exists("@new_name", *c.str(2));
  }
  if (c.given(5)) {
    auto steps = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) "
                          "AND step_id = @s",
                          {{"@id", job->id}, {"@s", c.numOr(5, 0)}});
    if (!steps)
      return 1;
    if (*steps == 0)
      return c.notFound("@start_step_id", c.str(5).value_or(""));
  }
  Value category = Null{};
  if (c.given(6)) {
    auto id = categoryId(c, 1, *c.str(6), "@category_name");
    if (!id)
      return 1;
    category = *id;
  }
  Value owner = Null{};
  if (c.given(7) && !iequals(*c.str(7), job->owner)) {
    if (!ctx.isSysadmin())
      return c.fail(14242, "Only a system administrator can reassign ownership of a job.");
    if (!loginExists(c, *c.str(7)))
      return c.notFound("@owner_login_name", *c.str(7));
    owner = *c.str(7);
  }
  auto email = operatorArg(c, 12, "@notify_email_operator_name");
  if (!email)
    return 1;
  auto netsend = operatorArg(c, 13, "@notify_netsend_operator_name");
  if (!netsend)
    return 1;
  auto page = operatorArg(c, 14, "@notify_page_operator_name");
  if (!page)
    return 1;
  auto r = c.run("UPDATE msdb.dbo.sysjobs SET name = ISNULL(@name, name), enabled = ISNULL(@enabled, enabled), "
                 "description = CASE WHEN @hasdesc = 1 THEN @description ELSE description END, "
                 "start_step_id = ISNULL(@start, start_step_id), category_id = ISNULL(@category, category_id), "
                 "owner_sid = CASE WHEN @owner IS NULL THEN owner_sid ELSE ISNULL(SUSER_SID(@owner), owner_sid) END, "
                 "notify_level_eventlog = ISNULL(@eventlog, notify_level_eventlog), "
                 "notify_level_email = ISNULL(@email, notify_level_email), "
                 "notify_level_netsend = ISNULL(@netsend, notify_level_netsend), "
                 "notify_level_page = ISNULL(@page, notify_level_page), "
                 "notify_email_operator_id = ISNULL(@emailop, notify_email_operator_id), "
                 "notify_netsend_operator_id = ISNULL(@netsendop, notify_netsend_operator_id), "
                 "notify_page_operator_id = ISNULL(@pageop, notify_page_operator_id), "
                 "delete_level = ISNULL(@delete, delete_level), date_modified = GETDATE(), "
                 "version_number = version_number + 1 WHERE job_id = CONVERT(uniqueidentifier, @id)",
                 {{"@id", job->id},
                  {"@name", c.val(2)},
                  {"@enabled", c.num(3) ? Value(*c.num(3)) : Value(Null{})},
                  {"@hasdesc", int64_t(c.given(4) ? 1 : 0)},
                  {"@description", c.val(4)},
                  {"@start", c.num(5) ? Value(*c.num(5)) : Value(Null{})},
                  {"@category", category},
                  {"@owner", owner},
                  {"@eventlog", catalog::orNull(c.num(8))},
                  {"@email", catalog::orNull(c.num(9))},
                  {"@netsend", catalog::orNull(c.num(10))},
                  {"@page", catalog::orNull(c.num(11))},
                  {"@emailop", *email},
                  {"@netsendop", *netsend},
                  {"@pageop", *page},
                  {"@delete", catalog::orNull(c.num(15))}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spDeleteJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_job");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@originating_server", "@delete_history"}, JobAccess::Change);
  if (!job)
    return 1;
  if (auto *ag = c.agent())
    ag->agent().stopJob(job->id, ctx.loginName()); // a running job is stopped first; not running is no error here
  auto r = c.run("DECLARE @g uniqueidentifier\nSET @g = CONVERT(uniqueidentifier, @id)\n"
                 "DELETE FROM msdb.dbo.sysjobsteps WHERE job_id = @g\n"
                 "DELETE FROM msdb.dbo.sysjobschedules WHERE job_id = @g\n"
                 "DELETE FROM msdb.dbo.sysjobservers WHERE job_id = @g\n"
                 "IF @history = 1 DELETE FROM msdb.dbo.sysjobhistory WHERE job_id = @g\n"
                 "UPDATE msdb.dbo.sysalerts SET job_id = CONVERT(uniqueidentifier, @none) WHERE job_id = @g\n"
                 "DELETE FROM msdb.dbo.sysjobs WHERE job_id = @g",
                 {{"@id", job->id}, {"@history", c.numOr(3, 1)}, {"@none", std::string(kNoJob)}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

// The job's columns of sp_help_job; @act1/@act3/@act7 hold the ids of the
// jobs running, between retries and performing completion actions.
const char *const kJobColumns =
    "SELECT j.job_id, j.originating_server, j.name, j.enabled, j.description, j.start_step_id, "
    "category = ISNULL(c.name, N'[Uncategorized (Local)]'), owner = SUSER_SNAME(j.owner_sid), "
    "j.notify_level_eventlog, j.notify_level_email, j.notify_level_netsend, j.notify_level_page, "
    "notify_email_operator = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = j.notify_email_operator_id), N'(unknown)'), "
    "notify_netsend_operator = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = j.notify_netsend_operator_id), N'(unknown)'), "
    "notify_page_operator = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = j.notify_page_operator_id), N'(unknown)'), "
    "j.delete_level, j.date_created, j.date_modified, j.version_number, "
    "last_run_date = ISNULL(s.last_run_date, 0), last_run_time = ISNULL(s.last_run_time, 0), "
    "last_run_outcome = ISNULL(s.last_run_outcome, 5), "
    "next_run_date = ISNULL((SELECT MIN(x.next_run_date) FROM msdb.dbo.sysjobschedules x WHERE x.job_id = j.job_id "
    "AND x.enabled = 1 AND x.next_run_date > 0), 0), "
    "next_run_time = ISNULL((SELECT MIN(x.next_run_time) FROM msdb.dbo.sysjobschedules x WHERE x.job_id = j.job_id "
    "AND x.enabled = 1 AND x.next_run_date = (SELECT MIN(y.next_run_date) FROM msdb.dbo.sysjobschedules y "
    "WHERE y.job_id = j.job_id AND y.enabled = 1 AND y.next_run_date > 0)), 0), "
    "next_run_schedule_id = ISNULL((SELECT MIN(x.schedule_id) FROM msdb.dbo.sysjobschedules x WHERE x.job_id = j.job_id "
    "AND x.enabled = 1 AND x.next_run_date = (SELECT MIN(y.next_run_date) FROM msdb.dbo.sysjobschedules y "
    "WHERE y.job_id = j.job_id AND y.enabled = 1 AND y.next_run_date > 0)), 0), "
    "current_execution_status = CASE WHEN CHARINDEX(CONVERT(nvarchar(36), j.job_id), @act1) > 0 THEN 1 "
    "WHEN CHARINDEX(CONVERT(nvarchar(36), j.job_id), @act3) > 0 THEN 3 "
    "WHEN CHARINDEX(CONVERT(nvarchar(36), j.job_id), @act7) > 0 THEN 7 ELSE 4 END, "
    "current_execution_step = ISNULL(CONVERT(nvarchar(10), m.last_step_id) + N' (' + m.last_step_name + N')', N'0 (unknown)'), "
    "current_retry_attempt = CASE WHEN CHARINDEX(CONVERT(nvarchar(36), j.job_id), @retrying) > 0 THEN "
    "CONVERT(int, SUBSTRING(@retrying, CHARINDEX(CONVERT(nvarchar(36), j.job_id), @retrying) + 37, 4)) ELSE 0 END, "
    "has_step = (SELECT COUNT(*) FROM msdb.dbo.sysjobsteps x WHERE x.job_id = j.job_id), "
    "has_schedule = (SELECT COUNT(*) FROM msdb.dbo.sysjobschedules x WHERE x.job_id = j.job_id), "
    "has_target = (SELECT COUNT(*) FROM msdb.dbo.sysjobservers x WHERE x.job_id = j.job_id), type = 1 "
    "FROM msdb.dbo.sysjobs j LEFT OUTER JOIN msdb.dbo.syscategories c ON c.category_id = j.category_id "
    "LEFT OUTER JOIN msdb.dbo.sysjobservers s ON s.job_id = j.job_id AND s.server_id = 0 "
    "LEFT OUTER JOIN msdb.dbo.sysjobrunmarkers m ON m.job_id = j.job_id ";

const char *const kStepColumns =
    "SELECT step_id, step_name, subsystem, command, flags, cmdexec_success_code, on_success_action, on_success_step_id, "
    "on_fail_action, on_fail_step_id, server, database_name, database_user_name, retry_attempts, retry_interval, "
    "os_run_priority, output_file_name, last_run_outcome, last_run_duration, last_run_retries, last_run_date, last_run_time "
    "FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) ";

// @retrying lists "JOBID:nnnn;" for the running jobs whose step is on retry n
// (at most 9999, four digits).
QueryParams activityParams(AgentCall &c) {
  std::string act1, act3, act7, retrying;
  if (auto *ag = c.agent())
    for (const auto &a : ag->agent().activity()) {
      if (!a.running)
        continue;
      std::string &to = a.state == agent::kBetweenRetries ? act3 : a.state == agent::kPerformingCompletionActions ? act7 : act1;
      to += upperAscii(a.jobId) + ";";
      if (a.currentRetryAttempt > 0)
        retrying += upperAscii(a.jobId) + ":" + std::to_string(10000 + std::min(a.currentRetryAttempt, 9999)).substr(1) + ";";
    }
  return {{"@act1", act1}, {"@act3", act3}, {"@act7", act7}, {"@retrying", retrying}};
}

bool sendSchedules(AgentCall &c, const std::string &jobId, const Value &name, const Value &scheduleId);

int spHelpJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_job");
  if (!c.bind(in, {"@job_id", "@job_name", "@job_aspect", "@job_type", "@owner_login_name", "@subsystem",
                   "@category_name", "@enabled", "@execution_status", "@date_comparator", "@date_created",
                   "@date_last_modified", "@description"}))
    return 1;
  auto params = activityParams(c);
  if (c.given(0) || c.given(1)) {
    auto job = findJob(c, 0, 1, JobAccess::See);
    if (!job)
      return 1;
    const std::string aspect = upperAscii(c.str(2).value_or("ALL"));
    if (aspect != "ALL" && aspect != "JOB" && aspect != "STEPS" && aspect != "SCHEDULES" && aspect != "TARGETS")
      return c.invalid("@job_aspect", "JOB, STEPS, SCHEDULES, TARGETS, ALL");
    params.push_back({"@id", job->id});
    const bool all = aspect == "ALL";
    if ((all || aspect == "JOB") && !c.send(std::string(kJobColumns) + "WHERE j.job_id = CONVERT(uniqueidentifier, @id)", params))
      return 1;
    if ((all || aspect == "STEPS") && !c.send(std::string(kStepColumns) + "ORDER BY step_id", {{"@id", job->id}}))
      return 1;
    if ((all || aspect == "SCHEDULES") && !sendSchedules(c, job->id, Null{}, Null{}))
      return 1;
    if ((all || aspect == "TARGETS") &&
        !c.send("SELECT s.server_id, server_name = N'(local)', enlist_date = j.date_created, last_poll_date = j.date_created "
                "FROM msdb.dbo.sysjobservers s JOIN msdb.dbo.sysjobs j ON j.job_id = s.job_id "
                "WHERE s.job_id = CONVERT(uniqueidentifier, @id)",
                {{"@id", job->id}}))
      return 1;
    return 0;
  }
  if (c.given(8) && !c.inRange(8, "@execution_status", 0, 7, "0, 1, 2, 3, 4, 5, 6, 7"))
    return 1;
  // Every job here is local: targeted at this server or at none.
  const std::string jobType = upperAscii(c.str(3).value_or(""));
  if (c.given(3) && jobType != "LOCAL" && jobType != "MULTI-SERVER")
    return c.invalid("@job_type", "LOCAL, MULTI-SERVER");
  const std::string comparator = c.str(9).value_or("=");
  if (c.given(9) && comparator != "=" && comparator != "<" && comparator != ">")
    return c.invalid("@date_comparator", "=, >, <");
  const char *op = comparator == "<" ? "<" : comparator == ">" ? ">" : "=";
  auto dateClause = [op](const char *column, const char *var) {
    return std::string("AND (") + var + " IS NULL OR " + column + " " + op + " CONVERT(datetime, " + var + ")) ";
  };
  params.push_back({"@all", int64_t(ctx.isSysadmin() ? 1 : 0)});
  params.push_back({"@me", ctx.loginName()});
  params.push_back({"@owner", c.val(4)});
  params.push_back({"@subsystem", c.val(5)});
  params.push_back({"@category", c.val(6)});
  params.push_back({"@enabled", catalog::orNull(c.num(7))});
  params.push_back({"@status", catalog::orNull(c.num(8))});
  params.push_back({"@description", c.val(12)});
  params.push_back({"@multi", int64_t(jobType == "MULTI-SERVER" ? 1 : 0)});
  params.push_back({"@created", c.val(10)});
  params.push_back({"@modified", c.val(11)});
  const std::string sql = "SELECT * FROM (" + std::string(kJobColumns) +
                          "WHERE (@all = 1 OR SUSER_SNAME(j.owner_sid) = @me) "
                          "AND (@owner IS NULL OR SUSER_SNAME(j.owner_sid) = @owner) "
                          "AND (@category IS NULL OR c.name = @category) AND (@enabled IS NULL OR j.enabled = @enabled) "
                          "AND (@description IS NULL OR j.description LIKE @description) AND @multi = 0 " +
                          dateClause("j.date_created", "@created") + dateClause("j.date_modified", "@modified") +
                          "AND (@subsystem IS NULL OR EXISTS (SELECT * FROM msdb.dbo.sysjobsteps x WHERE x.job_id = j.job_id "
                          "AND x.subsystem = @subsystem))) AS jobs "
                          "WHERE (@status IS NULL OR @status = 0 AND current_execution_status <> 4 "
                          "OR current_execution_status = @status) ORDER BY name";
  return c.send(sql, params) ? 0 : 1;
}

// ---- steps

const char *const kSubsystemsValid = "returned by sp_enum_sqlagent_subsystems";

std::optional<std::string> subsystemName(AgentCall &c, const std::string &given) {
  for (const auto &s : agent::subsystems())
    if (iequals(s.name, given))
      return std::string(s.name);
  c.fail(14234, "The specified '@subsystem' is invalid (valid values are " + std::string(kSubsystemsValid) + ").");
  return std::nullopt;
}

// Only a T-SQL step names a database; the others keep their own text in
// that column (the script language of an ActiveScripting step).
bool stepArgsValid(AgentCall &c, bool tsql, size_t onSuccess, size_t onFail, size_t database, size_t retries,
                   size_t interval) {
  if (!c.inRange(onSuccess, "@on_success_action", 1, 4, "1, 2, 3, 4") || !c.inRange(onFail, "@on_fail_action", 1, 4, "1, 2, 3, 4") ||
      !c.inRange(retries, "@retry_attempts", 0, 9999, "0 to 9999") || !c.inRange(interval, "@retry_interval", 0, 9999, "0 to 9999"))
    return false;
  if (tsql && c.given(database)) {
    auto n = c.number("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = @n", {{"@n", *c.str(database)}});
    if (!n)
      return false;
    if (*n == 0) {
      c.notFound("@database_name", *c.str(database));
      return false;
    }
  }
  return true;
}

// sp_add_jobstep and sp_update_jobstep take the same parameters.
std::optional<JobRef> bindStep(AgentCall &c, const Args &in) {
  return bindJob(c, in,
                 {"@job_id", "@job_name", "@step_id", "@step_name", "@subsystem", "@command", "@additional_parameters",
                  "@cmdexec_success_code", "@on_success_action", "@on_success_step_id", "@on_fail_action",
                  "@on_fail_step_id", "@server", "@database_name", "@database_user_name", "@retry_attempts",
                  "@retry_interval", "@os_run_priority", "@output_file_name", "@flags"},
                 JobAccess::Change);
}

// The step's values from the arguments: what is not given is its default
// (adding) or Null, kept as it is (updating).
QueryParams stepValues(AgentCall &c, bool defaults) {
  auto n = [&](size_t i, int64_t fallback) { return defaults ? c.numOr(i, fallback) : catalog::orNull(c.num(i)); };
  return {{"@command", c.val(5)},         {"@additional", c.val(6)},       {"@success", n(7, 0)},
          {"@onsuccess", n(8, 1)},        {"@onsuccessstep", n(9, 0)},     {"@onfail", n(10, 2)},
          {"@onfailstep", n(11, 0)},      {"@server", c.val(12)},          {"@database", c.val(13)},
          {"@dbuser", c.val(14)},         {"@retries", n(15, 0)},          {"@interval", n(16, 0)},
          {"@priority", n(17, 0)},        {"@output", c.val(18)},          {"@flags", n(19, 0)}};
}

QueryParams addStepParams(AgentCall &c, const std::string &jobId, int64_t stepId, int64_t count, const std::string &name,
                          const std::string &subsystem) {
  QueryParams p = stepValues(c, true);
  p.insert(p.end(), {{"@id", jobId}, {"@step", stepId}, {"@count", count}, {"@name", name}, {"@subsystem", subsystem}});
  return p;
}

QueryParams updateStepParams(AgentCall &c, const std::string &jobId, int64_t stepId, const Value &subsystem) {
  QueryParams p = stepValues(c, false);
  p.insert(p.end(), {{"@id", jobId}, {"@step", stepId}, {"@name", c.val(3)}, {"@subsystem", subsystem}});
  return p;
}

int64_t stepCount(AgentCall &c, const std::string &jobId) {
  return c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", jobId}})
      .value_or(0);
}

int spAddJobStep(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_jobstep");
  auto job = bindStep(c, in);
  if (!job)
    return 1;
  if (catalog::missing(c, c.a, 3, "@step_name"))
    return 1;
  auto subsystem = subsystemName(c, c.str(4).value_or("TSQL"));
  if (!subsystem || !stepArgsValid(c, *subsystem == "TSQL", 8, 10, 13, 15, 16))
    return 1;
  if (c.given(14) && !ctx.isSysadmin())
    return c.fail(14254, "Only a member of the sysadmin server role can specify a @database_user_name.");
  const int64_t count = stepCount(c, job->id);
  const int64_t stepId = c.num(2).value_or(count + 1);
  if (stepId < 1 || stepId > count + 1)
    return c.invalid("@step_id", "1.." + std::to_string(count + 1));
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) AND step_name = @n",
                      {{"@id", job->id}, {"@n", *c.str(3)}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@step_name", *c.str(3));
  // A step put before others moves them down, and the go-to actions with them.
  auto r = c.run("DECLARE @g uniqueidentifier\nSET @g = CONVERT(uniqueidentifier, @id)\n"
                 "IF @step <= @count BEGIN\n"
                 "UPDATE msdb.dbo.sysjobsteps SET step_id = step_id + 1 WHERE job_id = @g AND step_id >= @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_success_step_id = on_success_step_id + 1 WHERE job_id = @g "
                 "AND on_success_action = 4 AND on_success_step_id >= @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_fail_step_id = on_fail_step_id + 1 WHERE job_id = @g "
                 "AND on_fail_action = 4 AND on_fail_step_id >= @step\nEND\n"
                 "INSERT INTO msdb.dbo.sysjobsteps (job_id, step_id, step_name, subsystem, command, flags, "
                 "additional_parameters, cmdexec_success_code, on_success_action, on_success_step_id, on_fail_action, "
                 "on_fail_step_id, server, database_name, database_user_name, retry_attempts, retry_interval, "
                 "os_run_priority, output_file_name, last_run_outcome, last_run_duration, last_run_retries, "
                 "last_run_date, last_run_time) VALUES (@g, @step, @name, @subsystem, @command, @flags, @additional, "
                 "@success, @onsuccess, @onsuccessstep, @onfail, @onfailstep, @server, "
                 "CASE WHEN @subsystem = N'TSQL' THEN ISNULL(@database, N'master') ELSE @database END, "
                 "@dbuser, @retries, @interval, @priority, @output, 0, 0, 0, 0, 0)",
                 addStepParams(c, job->id, stepId, count, *c.str(3), *subsystem));
  if (!r || !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spUpdateJobStep(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_jobstep");
  auto job = bindStep(c, in);
  if (!job)
    return 1;
  if (catalog::missing(c, c.a, 2, "@step_id"))
    return 1;
  const int64_t stepId = c.num(2).value_or(0);
  auto found = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) AND step_id = @s",
                        {{"@id", job->id}, {"@s", stepId}});
  if (!found)
    return 1;
  if (*found == 0)
    return c.notFound("@step_id", std::to_string(stepId));
  Value subsystem = Null{};
  if (c.given(4)) {
    auto s = subsystemName(c, *c.str(4));
    if (!s)
      return 1;
    subsystem = *s;
  }
  bool tsql = false;
  if (c.given(4)) {
    tsql = std::get<std::string>(subsystem) == "TSQL";
  } else {
    auto t = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) "
                      "AND step_id = @s AND subsystem = N'TSQL'",
                      {{"@id", job->id}, {"@s", stepId}});
    if (!t)
      return 1;
    tsql = *t > 0;
  }
  if (!stepArgsValid(c, tsql, 8, 10, 13, 15, 16))
    return 1;
  if (c.given(14) && !ctx.isSysadmin())
    return c.fail(14254, "Only a member of the sysadmin server role can specify a @database_user_name.");
  if (c.given(3)) {
    auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE job_id = CONVERT(uniqueidentifier, @id) "
                        "AND step_name = @n AND step_id <> @s",
                        {{"@id", job->id}, {"@n", *c.str(3)}, {"@s", stepId}});
    if (!dup)
      return 1;
    if (*dup > 0)
      return c.exists("@step_name", *c.str(3));
  }
  auto r = c.run("UPDATE msdb.dbo.sysjobsteps SET step_name = ISNULL(@name, step_name), subsystem = ISNULL(@subsystem, subsystem), "
                 "command = ISNULL(@command, command), additional_parameters = ISNULL(@additional, additional_parameters), "
                 "cmdexec_success_code = ISNULL(@success, cmdexec_success_code), "
                 "on_success_action = ISNULL(@onsuccess, on_success_action), "
                 "on_success_step_id = ISNULL(@onsuccessstep, on_success_step_id), on_fail_action = ISNULL(@onfail, on_fail_action), "
                 "on_fail_step_id = ISNULL(@onfailstep, on_fail_step_id), server = ISNULL(@server, server), "
                 "database_name = ISNULL(@database, database_name), database_user_name = ISNULL(@dbuser, database_user_name), "
                 "retry_attempts = ISNULL(@retries, retry_attempts), retry_interval = ISNULL(@interval, retry_interval), "
                 "os_run_priority = ISNULL(@priority, os_run_priority), output_file_name = ISNULL(@output, output_file_name), "
                 "flags = ISNULL(@flags, flags) WHERE job_id = CONVERT(uniqueidentifier, @id) AND step_id = @step",
                 updateStepParams(c, job->id, stepId, subsystem));
  if (!r || !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spDeleteJobStep(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_jobstep");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@step_id"}, JobAccess::Change);
  if (!job)
    return 1;
  if (catalog::missing(c, c.a, 2, "@step_id"))
    return 1;
  const int64_t stepId = c.num(2).value_or(-1);
  const int64_t count = stepCount(c, job->id);
  if (stepId < 0 || stepId > count)
    return c.invalid("@step_id", "0.." + std::to_string(count));
  // Go-to actions that named the step quit instead; later steps move up.
  auto r = c.run("DECLARE @g uniqueidentifier\nSET @g = CONVERT(uniqueidentifier, @id)\n"
                 "IF @step = 0 DELETE FROM msdb.dbo.sysjobsteps WHERE job_id = @g\nELSE BEGIN\n"
                 "DELETE FROM msdb.dbo.sysjobsteps WHERE job_id = @g AND step_id = @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_success_action = 1, on_success_step_id = 0 WHERE job_id = @g "
                 "AND on_success_action = 4 AND on_success_step_id = @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_fail_action = 2, on_fail_step_id = 0 WHERE job_id = @g "
                 "AND on_fail_action = 4 AND on_fail_step_id = @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_success_step_id = on_success_step_id - 1 WHERE job_id = @g "
                 "AND on_success_action = 4 AND on_success_step_id > @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET on_fail_step_id = on_fail_step_id - 1 WHERE job_id = @g "
                 "AND on_fail_action = 4 AND on_fail_step_id > @step\n"
                 "UPDATE msdb.dbo.sysjobsteps SET step_id = step_id - 1 WHERE job_id = @g AND step_id > @step\nEND",
                 {{"@id", job->id}, {"@step", stepId}});
  if (!r || !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spHelpJobStep(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_jobstep");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@step_id", "@step_name", "@suffix"}, JobAccess::See);
  if (!job)
    return 1;
  return c.send(std::string(kStepColumns) + "AND (@step IS NULL OR step_id = @step) AND (@name IS NULL OR step_name = @name) "
                                            "ORDER BY step_id",
                {{"@id", job->id}, {"@step", catalog::orNull(c.num(2))}, {"@name", c.val(3)}})
             ? 0
             : 1;
}

// ---- schedules

// The schedule arguments from position `first` on: @enabled, @freq_type,
// @freq_interval, @freq_subday_type, @freq_subday_interval,
// @freq_relative_interval, @freq_recurrence_factor, @active_start_date,
// @active_end_date, @active_start_time, @active_end_time; `base` gives what
// is not given.
agent::ScheduleSpec specOf(AgentCall &c, size_t first, const agent::ScheduleSpec &base) {
  agent::ScheduleSpec s = base;
  auto take = [&](size_t i, int &field) {
    if (auto n = c.num(first + i))
      field = int(*n);
  };
  take(1, s.freqType);
  take(2, s.freqInterval);
  take(3, s.freqSubdayType);
  take(4, s.freqSubdayInterval);
  take(5, s.freqRelativeInterval);
  take(6, s.freqRecurrenceFactor);
  take(7, s.activeStartDate);
  take(8, s.activeEndDate);
  take(9, s.activeStartTime);
  take(10, s.activeEndTime);
  return s;
}

// Agent-start and idle schedules keep the whole day.
void normalize(agent::ScheduleSpec &s) {
  if (s.freqType == agent::kFreqAgentStart || s.freqType == agent::kFreqIdle) {
    s.activeStartTime = 0;
    s.activeEndTime = agent::kEndOfDay;
  }
  if (s.activeEndTime == 0)
    s.activeEndTime = agent::kEndOfDay;
}

bool verified(AgentCall &c, const agent::ScheduleSpec &s) {
  if (auto e = agent::verifySchedule(s)) {
    c.fail(e->number, e->text, e->severity);
    return false;
  }
  return true;
}

QueryParams specParams(const agent::ScheduleSpec &s) {
  return {{"@ft", int64_t(s.freqType)},           {"@fi", int64_t(s.freqInterval)},
          {"@fst", int64_t(s.freqSubdayType)},    {"@fsi", int64_t(s.freqSubdayInterval)},
          {"@fri", int64_t(s.freqRelativeInterval)}, {"@frf", int64_t(s.freqRecurrenceFactor)},
          {"@asd", int64_t(s.activeStartDate)},   {"@aed", int64_t(s.activeEndDate)},
          {"@ast", int64_t(s.activeStartTime)},   {"@aet", int64_t(s.activeEndTime)}};
}

// A schedule read as schedule_id followed by freq_type .. active_end_time.
agent::ScheduleSpec specOfRow(const std::vector<Value> &row) {
  agent::ScheduleSpec s;
  int *fields[] = {&s.freqType, &s.freqInterval, &s.freqSubdayType, &s.freqSubdayInterval, &s.freqRelativeInterval,
                   &s.freqRecurrenceFactor, &s.activeStartDate, &s.activeEndDate, &s.activeStartTime, &s.activeEndTime};
  for (size_t k = 0; k < std::size(fields); ++k)
    *fields[k] = int(valueInt(row[k + 1]));
  return s;
}

bool sendSchedules(AgentCall &c, const std::string &jobId, const Value &name, const Value &scheduleId) {
  auto r = c.run("SELECT schedule_id, freq_type, freq_interval, freq_subday_type, freq_subday_interval, "
                 "freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date, active_start_time, "
                 "active_end_time FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) "
                 "AND (@name IS NULL OR name = @name) AND (@sid IS NULL OR schedule_id = @sid)",
                 {{"@id", jobId}, {"@name", name}, {"@sid", scheduleId}});
  if (!r)
    return false;
  // Each schedule's sentence comes in as a variable of its own.
  QueryParams params{{"@id", jobId}, {"@name", name}, {"@sid", scheduleId}};
  std::string sentence = "CASE schedule_id";
  for (size_t i = 0; i < r->rows.size(); ++i) {
    const auto &row = r->rows[i];
    const agent::ScheduleSpec s = specOfRow(row);
    const std::string var = "@d" + std::to_string(i);
    params.push_back({var, agent::describeSchedule(s)});
    sentence += " WHEN " + std::to_string(valueInt(row[0])) + " THEN " + var;
  }
  sentence += r->rows.empty() ? " WHEN 0 THEN N'' END" : " END";
  return c.send("SELECT schedule_id, schedule_name = name, enabled, freq_type, freq_interval, freq_subday_type, "
                "freq_subday_interval, freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date, "
                "active_start_time, active_end_time, date_created, schedule_description = CONVERT(nvarchar(255), " +
                    sentence +
                    "), next_run_date, next_run_time FROM msdb.dbo.sysjobschedules "
                    "WHERE job_id = CONVERT(uniqueidentifier, @id) AND (@name IS NULL OR name = @name) "
                    "AND (@sid IS NULL OR schedule_id = @sid) ORDER BY schedule_id",
                params);
}

int spAddJobSchedule(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_jobschedule");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@name", "@enabled", "@freq_type", "@freq_interval", "@freq_subday_type",
                   "@freq_subday_interval", "@freq_relative_interval", "@freq_recurrence_factor", "@active_start_date",
                   "@active_end_date", "@active_start_time", "@active_end_time"}, JobAccess::Change);
  if (!job)
    return 1;
  if (catalog::missing(c, c.a, 2, "@name") || !c.inRange(3, "@enabled", 0, 1, "0, 1"))
    return 1;
  agent::ScheduleSpec base;
  base.freqType = agent::kFreqOnce;
  base.freqInterval = 0;
  base.freqSubdayType = 0;
  base.freqRecurrenceFactor = 0;
  base.activeStartDate = int(agentNow(c).first);
  agent::ScheduleSpec s = specOf(c, 3, base);
  normalize(s);
  if (!verified(c, s))
    return 1;
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) AND name = @n",
                      {{"@id", job->id}, {"@n", *c.str(2)}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@name", *c.str(2));
  QueryParams p = specParams(s);
  p.push_back({"@id", job->id});
  p.push_back({"@name", *c.str(2)});
  p.push_back({"@enabled", c.numOr(3, 1)});
  auto r = c.run("INSERT INTO msdb.dbo.sysjobschedules (job_id, name, enabled, freq_type, freq_interval, freq_subday_type, "
                 "freq_subday_interval, freq_relative_interval, freq_recurrence_factor, active_start_date, active_end_date, "
                 "active_start_time, active_end_time, next_run_date, next_run_time, date_created) VALUES "
                 "(CONVERT(uniqueidentifier, @id), @name, @enabled, @ft, @fi, @fst, @fsi, @fri, @frf, @asd, @aed, @ast, @aet, "
                 "0, 0, GETDATE())",
                 p);
  if (!r || !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spUpdateJobSchedule(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_jobschedule");
  // @new_name sits after @name: the schedule arguments start one further on.
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@name", "@new_name", "@enabled", "@freq_type", "@freq_interval",
                   "@freq_subday_type", "@freq_subday_interval", "@freq_relative_interval", "@freq_recurrence_factor",
                   "@active_start_date", "@active_end_date", "@active_start_time", "@active_end_time"}, JobAccess::Change);
  if (!job)
    return 1;
  if (catalog::missing(c, c.a, 2, "@name") || !c.inRange(4, "@enabled", 0, 1, "0, 1"))
    return 1;
  auto r = c.run("SELECT schedule_id, freq_type, freq_interval, freq_subday_type, freq_subday_interval, freq_relative_interval, "
                 "freq_recurrence_factor, active_start_date, active_end_date, active_start_time, active_end_time "
                 "FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) AND name = @n",
                 {{"@id", job->id}, {"@n", *c.str(2)}});
  if (!r)
    return 1;
  if (r->rows.empty())
    return c.notFound("@name", *c.str(2));
  agent::ScheduleSpec s = specOf(c, 4, specOfRow(r->rows[0]));
  normalize(s);
  if (!verified(c, s))
    return 1;
  if (c.given(3) && !iequals(*c.str(3), *c.str(2))) {
    auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) AND name = @n",
                        {{"@id", job->id}, {"@n", *c.str(3)}});
    if (!dup)
      return 1;
    if (*dup > 0)
      return c.exists("@new_name", *c.str(3));
  }
  QueryParams p = specParams(s);
  p.push_back({"@sid", valueInt(r->rows[0][0])});
  p.push_back({"@name", c.val(3)});
  p.push_back({"@enabled", catalog::orNull(c.num(4))});
  auto u = c.run("UPDATE msdb.dbo.sysjobschedules SET name = ISNULL(@name, name), enabled = ISNULL(@enabled, enabled), "
                 "freq_type = @ft, freq_interval = @fi, freq_subday_type = @fst, freq_subday_interval = @fsi, "
                 "freq_relative_interval = @fri, freq_recurrence_factor = @frf, active_start_date = @asd, "
                 "active_end_date = @aed, active_start_time = @ast, active_end_time = @aet, next_run_date = 0, "
                 "next_run_time = 0 WHERE schedule_id = @sid",
                 p);
  if (!u || !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spDeleteJobSchedule(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_jobschedule");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@name"}, JobAccess::Change);
  if (!job || catalog::missing(c, c.a, 2, "@name"))
    return 1;
  const std::string name = *c.str(2);
  auto n = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) "
                    "AND (name = @n OR @n = N'ALL')",
                    {{"@id", job->id}, {"@n", name}});
  if (!n)
    return 1;
  if (*n == 0 && !iequals(name, "ALL"))
    return c.notFound("@name", name);
  if (!c.run("DELETE FROM msdb.dbo.sysjobschedules WHERE job_id = CONVERT(uniqueidentifier, @id) AND (name = @n OR @n = N'ALL')",
             {{"@id", job->id}, {"@n", name}}) ||
      !touchJob(c, job->id))
    return 1;
  c.changed();
  return 0;
}

int spHelpJobSchedule(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_jobschedule");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@schedule_name", "@schedule_id", "@include_description"}, JobAccess::See);
  if (!job)
    return 1;
  return sendSchedules(c, job->id, c.val(2), catalog::orNull(c.num(3))) ? 0 : 1;
}

// ---- target servers: only this server, "(local)"

bool localServer(AgentCall &c, const std::string &name) {
  return iequals(name, "(local)") || iequals(name, c.ctx.serverName());
}

int spAddJobServer(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_jobserver");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@server_name", "@automatic_post"}, JobAccess::Change);
  if (!job)
    return 1;
  const std::string server = c.str(2).value_or("(local)");
  if (!localServer(c, server))
    return c.notFound("@server_name", server);
  auto n = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobservers WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", job->id}});
  if (!n)
    return 1;
  if (*n > 0)
    return c.fail(14269, "Job '" + job->name + "' is already targeted at server '" + server + "'.");
  if (!c.run("INSERT INTO msdb.dbo.sysjobservers (job_id, server_id, last_run_outcome, last_outcome_message, last_run_date, "
             "last_run_time, last_run_duration) VALUES (CONVERT(uniqueidentifier, @id), 0, 5, NULL, 0, 0, 0)",
             {{"@id", job->id}}))
    return 1;
  c.changed();
  return 0;
}

int spDeleteJobServer(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_jobserver");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@server_name"}, JobAccess::Change);
  if (!job)
    return 1;
  const std::string server = c.str(2).value_or("");
  if (!localServer(c, server))
    return c.notFound("@server_name", server);
  if (!c.run("DELETE FROM msdb.dbo.sysjobservers WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", job->id}}))
    return 1;
  c.changed();
  return 0;
}

int spHelpJobServer(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_jobserver");
  auto job = bindJob(c, in, {"@job_id", "@job_name", "@show_last_run_details"}, JobAccess::See);
  if (!job)
    return 1;
  const bool details = c.num(2).value_or(0) == 1;
  return c.send(std::string("SELECT s.server_id, server_name = N'(local)', enlist_date = j.date_created, "
                            "last_poll_date = j.date_created") +
                    (details ? ", s.last_run_date, s.last_run_time, s.last_run_duration, s.last_run_outcome, "
                               "s.last_outcome_message"
                             : "") +
                    " FROM msdb.dbo.sysjobservers s JOIN msdb.dbo.sysjobs j ON j.job_id = s.job_id "
                    "WHERE s.job_id = CONVERT(uniqueidentifier, @id)",
                {{"@id", job->id}})
             ? 0
             : 1;
}

// sp_help_targetserver [@server_name]: the servers this one sends jobs to
// (none: this server is no master of others).
int spHelpTargetServer(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_targetserver");
  if (!c.bind(in, {"@server_name"}))
    return 1;
  if (c.given(0)) {
    auto n = c.number("SELECT COUNT(*) FROM msdb.dbo.systargetservers WHERE server_name = @n", {{"@n", *c.str(0)}});
    if (!n)
      return 1;
    if (*n == 0)
      return c.notFound("@server_name", *c.str(0));
  }
  return c.send("SELECT server_id, server_name, location, time_zone_adjustment, enlist_date, last_poll_date, status, "
                "unread_instructions = 0, local_time = local_time_at_last_poll, enlisted_by_nt_user, poll_interval "
                "FROM msdb.dbo.systargetservers WHERE @n IS NULL OR server_name = @n ORDER BY server_name",
                {{"@n", c.val(0)}})
             ? 0
             : 1;
}

// ---- history

int spHelpJobHistory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_jobhistory");
  if (!c.bind(in, {"@job_id", "@job_name", "@step_id", "@sql_message_id", "@sql_severity", "@start_run_date",
                   "@end_run_date", "@start_run_time", "@end_run_time", "@minimum_run_duration", "@run_status",
                   "@minimum_retries", "@oldest_first", "@server", "@mode"}))
    return 1;
  Value jobId = Null{};
  if (c.given(0) || c.given(1)) {
    auto job = findJob(c, 0, 1, JobAccess::See);
    if (!job)
      return 1;
    jobId = job->id;
  }
  const std::string mode = upperAscii(c.str(14).value_or("SUMMARY"));
  if (mode != "SUMMARY" && mode != "FULL")
    return c.invalid("@mode", "SUMMARY, FULL");
  const bool full = mode == "FULL";
  const std::string operators =
      "operator_emailed = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = h.operator_id_emailed), N''), "
      "operator_netsent = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = h.operator_id_netsent), N''), "
      "operator_paged = ISNULL((SELECT o.name FROM msdb.dbo.sysoperators o WHERE o.id = h.operator_id_paged), N''), ";
  const std::string columns =
      full ? "SELECT h.instance_id, h.job_id, job_name = j.name, h.step_id, h.step_name, h.sql_message_id, h.sql_severity, "
             "h.message, h.run_status, h.run_date, h.run_time, h.run_duration, " +
                 operators + "h.retries_attempted, h.server "
           : "SELECT h.job_id, job_name = j.name, h.run_status, h.run_date, h.run_time, h.run_duration, " + operators +
                 "h.retries_attempted, h.server ";
  const std::string sql =
      columns +
      "FROM msdb.dbo.sysjobhistory h JOIN msdb.dbo.sysjobs j ON j.job_id = h.job_id "
      "WHERE (@all = 1 OR SUSER_SNAME(j.owner_sid) = @me) AND (@job IS NULL OR h.job_id = CONVERT(uniqueidentifier, @job)) "
      "AND (@step IS NULL OR h.step_id = @step) AND (@full = 1 OR h.step_id = 0) "
      "AND (@msg IS NULL OR h.sql_message_id = @msg) AND (@sev IS NULL OR h.sql_severity = @sev) "
      "AND (@sd IS NULL OR h.run_date >= @sd) AND (@ed IS NULL OR h.run_date <= @ed) "
      "AND (@st IS NULL OR h.run_time >= @st) AND (@et IS NULL OR h.run_time <= @et) "
      "AND (@dur IS NULL OR h.run_duration >= @dur) AND (@status IS NULL OR h.run_status = @status) "
      "AND (@retries IS NULL OR h.retries_attempted >= @retries) AND (@server IS NULL OR h.server = @server) "
      "ORDER BY h.instance_id " +
      std::string(c.num(12).value_or(0) == 1 ? "ASC" : "DESC");
  return c.send(sql, {{"@all", int64_t(ctx.isSysadmin() ? 1 : 0)},
                      {"@me", ctx.loginName()},
                      {"@job", jobId},
                      {"@full", int64_t(full ? 1 : 0)},
                      {"@step", catalog::orNull(c.num(2))},
                      {"@msg", catalog::orNull(c.num(3))},
                      {"@sev", catalog::orNull(c.num(4))},
                      {"@sd", catalog::orNull(c.num(5))},
                      {"@ed", catalog::orNull(c.num(6))},
                      {"@st", catalog::orNull(c.num(7))},
                      {"@et", catalog::orNull(c.num(8))},
                      {"@dur", catalog::orNull(c.num(9))},
                      {"@status", catalog::orNull(c.num(10))},
                      {"@retries", catalog::orNull(c.num(11))},
                      {"@server", c.val(13)}})
             ? 0
             : 1;
}

int spPurgeJobHistory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_purge_jobhistory");
  if (!c.bind(in, {"@job_name", "@job_id"}))
    return 1;
  if (!c.given(0) && !c.given(1)) {
    if (!ctx.isSysadmin())
      return c.fail(14260, "You do not have sufficient permission to run this command. Contact your system administrator.");
    return c.run("DELETE FROM msdb.dbo.sysjobhistory") ? 0 : 1;
  }
  auto job = findJob(c, 1, 0, JobAccess::Change);
  if (!job)
    return 1;
  return c.run("DELETE FROM msdb.dbo.sysjobhistory WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", job->id}}) ? 0 : 1;
}

// ---- running

int agentError(AgentCall &c, const agent::AgentError &e) { return c.fail(e.number, e.text, e.severity); }

int notRunning(AgentCall &c) {
  return c.fail(22022, "SQLServerAgent is not currently running so it cannot be notified of this action.");
}

int spStartJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_start_job");
  auto job = bindJob(c, in, {"@job_name", "@job_id", "@error_flag", "@server_name", "@step_name", "@output_flag"}, JobAccess::Change);
  if (!job)
    return 1;
  auto *ag = c.agent();
  if (!ag)
    return notRunning(c);
  if (auto e = ag->agent().startJob(job->id, c.str(4).value_or(""), ctx.loginName()))
    return agentError(c, *e);
  if (c.num(5).value_or(1) != 0)
    sendMessage(ctx, sink, c.proc, 14243, 0, "Job '" + job->name + "' started successfully.");
  return 0;
}

int spStopJob(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_stop_job");
  auto job = bindJob(c, in, {"@job_name", "@job_id", "@originating_server", "@server_name"}, JobAccess::Change);
  if (!job)
    return 1;
  auto *ag = c.agent();
  if (!ag)
    return notRunning(c);
  if (auto e = ag->agent().stopJob(job->id, ctx.loginName()))
    return agentError(c, *e);
  sendMessage(ctx, sink, c.proc, 14404, 0, "Job '" + job->name + "' stopped successfully.");
  return 0;
}

// xp_sqlagent_enum_jobs @is_sysadmin, @job_owner [, @job_id]: the run state of every job.
int xpSqlAgentEnumJobs(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "xp_sqlagent_enum_jobs");
  c.a = in;
  auto *ag = c.agent();
  if (!ag || ag->agent().status() != agent::kAgentExecuting)
    return notRunning(c);
  const bool all = c.num(0).value_or(0) == 1 && ctx.isSysadmin();
  const std::string owner = c.str(1).value_or(ctx.loginName());
  std::optional<std::string> only;
  if (c.given(2))
    only = jobIdText(c.a[2].value);
  auto owners = c.run("SELECT CONVERT(nvarchar(36), j.job_id), SUSER_SNAME(j.owner_sid), ISNULL(s.last_run_date, 0), "
                      "ISNULL(s.last_run_time, 0) FROM msdb.dbo.sysjobs j LEFT OUTER JOIN msdb.dbo.sysjobservers s "
                      "ON s.job_id = j.job_id AND s.server_id = 0");
  if (!owners)
    return 1;
  std::map<std::string, std::vector<Value>> jobs;
  for (auto &row : owners->rows)
    jobs[upperAscii(valueText(row[0]))] = row;
  std::vector<std::vector<Value>> rows;
  for (const auto &a : ag->agent().activity()) {
    const std::string id = upperAscii(a.jobId);
    auto it = jobs.find(id);
    if (it == jobs.end() || (only && *only != id))
      continue;
    if (!all && !iequals(valueText(it->second[1]), ctx.isSysadmin() ? owner : ctx.loginName()))
      continue;
    auto guid = conv::parseGuid(id);
    rows.push_back({guid ? Value(*guid) : Value(Null{}), valueInt(it->second[2]), valueInt(it->second[3]),
                    int64_t(a.nextRunDate), int64_t(a.nextRunTime), int64_t(a.nextRunScheduleId),
                    int64_t(a.running ? 1 : 0), int64_t(a.requestSource),
                    a.requestSourceId.empty() ? Value(Null{}) : Value(a.requestSourceId), int64_t(a.running ? 1 : 0),
                    int64_t(a.currentStep), int64_t(a.currentRetryAttempt), int64_t(a.state)});
  }
  sendResult(sink,
             {binaryColumn("job_id", 16, false), intColumn("last_run_date", false), intColumn("last_run_time", false),
              intColumn("next_run_date", false), intColumn("next_run_time", false), intColumn("next_run_schedule_id", false),
              intColumn("requested_to_run", false), intColumn("request_source", false),
              ncharColumn("request_source_id", 128), intColumn("running", false), intColumn("current_step", false),
              intColumn("current_retry_attempt", false), intColumn("job_state", false)},
             rows);
  return 0;
}

// xp_servicecontrol 'START' | 'STOP' | 'QUERYSTATE', 'SQLServerAgent' | 'MSSQLServer'
int xpServiceControl(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "xp_servicecontrol");
  c.a = in;
  const std::string action = upperAscii(c.str(0).value_or(""));
  const std::string service = c.str(1).value_or("");
  if ((action != "START" && action != "STOP" && action != "QUERYSTATE") || service.empty())
    return c.fail(22027, "Usage: EXECUTE xp_servicecontrol N'START|STOP|QUERYSTATE', N'service'", 15);
  std::string state;
  if (iequals(service, "MSSQLServer")) {
    if (action != "QUERYSTATE")
      return c.fail(22003, "xp_servicecontrol() returned error 5, 'Access is denied.'");
    state = "Running.";
  } else if (iequals(service, "SQLServerAgent")) {
    auto *ag = c.agent();
    if (!ag)
      return c.fail(22003, "xp_servicecontrol() returned error 1060, 'The specified service does not exist as an installed service.'");
    if (action == "START") {
      if (auto e = ag->agent().start())
        return c.fail(22003, "xp_servicecontrol() returned error 1056, 'An instance of the service is already running.'");
    } else if (action == "STOP") {
      if (ag->agent().status() != agent::kAgentExecuting)
        return c.fail(22003, "xp_servicecontrol() returned error 1062, 'The service has not been started.'");
      ag->agent().stop();
    }
    switch (ag->agent().status()) {
    case agent::kAgentExecuting: state = "Running."; break;
    case agent::kAgentStarting: state = "Starting."; break;
    case agent::kAgentStopping: state = "Stopping."; break;
    default: state = "Stopped."; break;
    }
  } else {
    return c.fail(22003, "xp_servicecontrol() returned error 1060, 'The specified service does not exist as an installed service.'");
  }
  sendResult(sink, {ncharColumn("Current Service State", 64)}, {{state}});
  return 0;
}

// Test servers only (started with the setting agent_test_clock): moves the
// Agent's clock by @seconds and waits until the Agent has done what falls due.
int spAgentTestClock(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_agent_test_clock");
  if (!c.bind(in, {"@seconds"}))
    return 1;
  auto *ag = c.agent();
  if (!ag || !ag->testClock())
    return c.fail(2812, "Could not find stored procedure 'sp_agent_test_clock'.");
  // Waiting from before the clock moves: the Agent's idle test must not count this caller.
  ctx.setWaiting(true);
  if (auto n = c.num(0); n && *n > 0)
    ag->testClock()->advance(*n);
  const bool settled = ag->agent().waitQuiet(std::chrono::seconds(20));
  ctx.setWaiting(false);
  if (!settled)
    return c.fail(50000, "The Agent did not settle within 20 seconds.");
  const agent::Moment now = ag->testClock()->now();
  sendResult(sink, {intColumn("agent_date", false), intColumn("agent_time", false)},
             {{int64_t(agent::ymdOf(now)), int64_t(agent::hmsOf(now))}});
  return 0;
}

} // namespace

const std::vector<NamedProc> &jobProcedures() {
  static const std::vector<NamedProc> kProcs = {
      {"sp_add_job", spAddJob, kChecksInside},
      {"sp_update_job", spUpdateJob, kChecksInside},
      {"sp_delete_job", spDeleteJob, kChecksInside},
      {"sp_help_job", spHelpJob, kChecksInside},
      {"sp_add_jobstep", spAddJobStep, kChecksInside},
      {"sp_update_jobstep", spUpdateJobStep, kChecksInside},
      {"sp_delete_jobstep", spDeleteJobStep, kChecksInside},
      {"sp_help_jobstep", spHelpJobStep, kChecksInside},
      {"sp_add_jobschedule", spAddJobSchedule, kChecksInside},
      {"sp_update_jobschedule", spUpdateJobSchedule, kChecksInside},
      {"sp_delete_jobschedule", spDeleteJobSchedule, kChecksInside},
      {"sp_help_jobschedule", spHelpJobSchedule, kChecksInside},
      {"sp_add_jobserver", spAddJobServer, kChecksInside},
      {"sp_delete_jobserver", spDeleteJobServer, kChecksInside},
      {"sp_help_jobserver", spHelpJobServer, kChecksInside},
      {"sp_help_targetserver", spHelpTargetServer, kForAnyone},
      {"sp_help_jobhistory", spHelpJobHistory, kChecksInside},
      {"sp_purge_jobhistory", spPurgeJobHistory, kChecksInside},
      {"sp_start_job", spStartJob, kChecksInside},
      {"sp_stop_job", spStopJob, kChecksInside},
      {"xp_sqlagent_enum_jobs", xpSqlAgentEnumJobs, kChecksInside},
      {"xp_servicecontrol", xpServiceControl, sysadminOnly()},
      {"sp_agent_test_clock", spAgentTestClock, sysadminOnly()},
  };
  return kProcs;
}

} // namespace septima::srv::procs::agentprocs
