// msdb's procedures for job categories, operators, alerts and their
// notifications, and the Agent's lists of subsystems and counters.

#include "AgentProcs.h"

#include "Alerts.h"
#include "JobRunner.h"

namespace septima::srv::procs::agentprocs {
namespace {

// ---- categories

// 'JOB' 1, 'ALERT' 2, 'OPERATOR' 3; 0 (error sent) when neither.
int categoryClass(AgentCall &c, size_t i) {
  const std::string k = upperAscii(c.str(i).value_or("JOB"));
  if (k == "JOB")
    return 1;
  if (k == "ALERT")
    return 2;
  if (k == "OPERATOR")
    return 3;
  c.invalid("@class", "JOB, ALERT, OPERATOR");
  return 0;
}

// The default category of a class: where objects of a dropped category go.
int64_t defaultCategory(int categoryClass) { return categoryClass == 1 ? 0 : categoryClass == 2 ? 98 : 99; }

int spHelpCategory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_category");
  if (!c.bind(in, {"@class", "@type", "@name", "@suffix"}))
    return 1;
  const int k = categoryClass(c, 0);
  if (!k)
    return 1;
  Value type = Null{};
  if (c.given(1)) {
    const std::string t = upperAscii(*c.str(1));
    if (t != "LOCAL" && t != "MULTI-SERVER" && t != "NONE")
      return c.invalid("@type", "LOCAL, MULTI-SERVER, NONE");
    type = int64_t(t == "LOCAL" ? 1 : t == "MULTI-SERVER" ? 2 : 3);
  }
  const bool suffix = c.num(3).value_or(0) == 1;
  return c.send(std::string("SELECT category_id, ") +
                    (suffix ? "category_type = CASE category_type WHEN 1 THEN N'LOCAL' WHEN 2 THEN N'MULTI-SERVER' "
                              "ELSE N'NONE' END, "
                            : "category_type, ") +
                    "name FROM msdb.dbo.syscategories WHERE category_class = @k AND (@t IS NULL OR category_type = @t) "
                    "AND (@n IS NULL OR name = @n) ORDER BY category_type, name",
                {{"@k", int64_t(k)}, {"@t", type}, {"@n", c.val(2)}})
             ? 0
             : 1;
}

int spAddCategory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_category");
  if (!c.bind(in, {"@class", "@type", "@name"}))
    return 1;
  const int k = categoryClass(c, 0);
  if (!k || catalog::missing(c, c.a, 2, "@name"))
    return 1;
  const std::string t = upperAscii(c.str(1).value_or(k == 1 ? "LOCAL" : "NONE"));
  if (t != "LOCAL" && t != "MULTI-SERVER" && t != "NONE")
    return c.invalid("@type", "LOCAL, MULTI-SERVER, NONE");
  const std::string name = *c.str(2);
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.syscategories WHERE category_class = @k AND name = @n",
                      {{"@k", int64_t(k)}, {"@n", name}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@name", name);
  return c.run("INSERT INTO msdb.dbo.syscategories (category_id, category_class, category_type, name) SELECT "
               "CASE WHEN MAX(category_id) < 100 THEN 100 ELSE MAX(category_id) + 1 END, @k, @t, @n FROM msdb.dbo.syscategories",
               {{"@k", int64_t(k)}, {"@t", int64_t(t == "LOCAL" ? 1 : t == "MULTI-SERVER" ? 2 : 3)}, {"@n", name}})
             ? 0
             : 1;
}

// The category by class and name; nullopt (error sent) when there is none.
std::optional<int64_t> existingCategory(AgentCall &c, int k, const std::string &name) {
  auto id = c.number("SELECT category_id FROM msdb.dbo.syscategories WHERE category_class = @k AND name = @n",
                     {{"@k", int64_t(k)}, {"@n", name}});
  if (!id)
    c.notFound("@name", name);
  return id;
}

int spUpdateCategory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_category");
  if (!c.bind(in, {"@class", "@name", "@new_name"}))
    return 1;
  const int k = categoryClass(c, 0);
  if (!k || catalog::missing(c, c.a, 1, "@name") || catalog::missing(c, c.a, 2, "@new_name"))
    return 1;
  auto id = existingCategory(c, k, *c.str(1));
  if (!id)
    return 1;
  if (*id < 100)
    return c.fail(14276, "'" + *c.str(1) + "' is a permanent category and cannot be changed.");
  return c.run("UPDATE msdb.dbo.syscategories SET name = @n WHERE category_id = @id", {{"@n", *c.str(2)}, {"@id", *id}}) ? 0 : 1;
}

int spDeleteCategory(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_category");
  if (!c.bind(in, {"@class", "@name"}))
    return 1;
  const int k = categoryClass(c, 0);
  if (!k || catalog::missing(c, c.a, 1, "@name"))
    return 1;
  auto id = existingCategory(c, k, *c.str(1));
  if (!id)
    return 1;
  if (*id < 100)
    return c.fail(14276, "'" + *c.str(1) + "' is a permanent category and cannot be deleted.");
  // What was in it goes back to its class's default category.
  auto r = c.run("UPDATE msdb.dbo.sysjobs SET category_id = @def WHERE category_id = @id AND @k = 1\n"
                 "UPDATE msdb.dbo.sysalerts SET category_id = @def WHERE category_id = @id AND @k = 2\n"
                 "UPDATE msdb.dbo.sysoperators SET category_id = @def WHERE category_id = @id AND @k = 3\n"
                 "DELETE FROM msdb.dbo.syscategories WHERE category_id = @id",
                 {{"@id", *id}, {"@k", int64_t(k)}, {"@def", defaultCategory(k)}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

// ---- operators

const char *const kTimes = "000000 to 235959";

// @weekday_pager_start_time .. @sunday_pager_end_time from `first`, then @pager_days.
bool operatorArgsValid(AgentCall &c, size_t first) {
  static const char *names[] = {"@weekday_pager_start_time",  "@weekday_pager_end_time", "@saturday_pager_start_time",
                                "@saturday_pager_end_time", "@sunday_pager_start_time", "@sunday_pager_end_time"};
  for (size_t i = 0; i < 6; ++i)
    if (c.given(first + i) && !agent::validHms(int(c.num(first + i).value_or(-1)))) {
      c.invalid(names[i], kTimes);
      return false;
    }
  return c.inRange(first + 6, "@pager_days", 0, 127, "0 to 127");
}

int spAddOperator(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_operator");
  if (!c.bind(in, {"@name", "@enabled", "@email_address", "@pager_address", "@weekday_pager_start_time",
                   "@weekday_pager_end_time", "@saturday_pager_start_time", "@saturday_pager_end_time",
                   "@sunday_pager_start_time", "@sunday_pager_end_time", "@pager_days", "@netsend_address",
                   "@category_name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name") || !c.inRange(1, "@enabled", 0, 1, "0, 1") || !operatorArgsValid(c, 4))
    return 1;
  const std::string name = *c.str(0);
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysoperators WHERE name = @n", {{"@n", name}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@name", name);
  int64_t category = 99;
  if (c.given(12)) {
    auto id = categoryId(c, 3, *c.str(12), "@category_name");
    if (!id)
      return 1;
    category = *id;
  }
  auto r = c.run("INSERT INTO msdb.dbo.sysoperators (id, name, enabled, email_address, last_email_date, last_email_time, "
                 "pager_address, last_pager_date, last_pager_time, weekday_pager_start_time, weekday_pager_end_time, "
                 "saturday_pager_start_time, saturday_pager_end_time, sunday_pager_start_time, sunday_pager_end_time, "
                 "pager_days, netsend_address, last_netsend_date, last_netsend_time, category_id) "
                 "SELECT ISNULL(MAX(id), 0) + 1, @n, @enabled, @email, 0, 0, @pager, 0, 0, @ws, @we, @ss, @se, @us, @ue, "
                 "@days, @netsend, 0, 0, @category FROM msdb.dbo.sysoperators",
                 {{"@n", name},
                  {"@enabled", c.numOr(1, 1)},
                  {"@email", c.val(2)},
                  {"@pager", c.val(3)},
                  {"@ws", c.numOr(4, 80000)},
                  {"@we", c.numOr(5, 180000)},
                  {"@ss", c.numOr(6, 80000)},
                  {"@se", c.numOr(7, 180000)},
                  {"@us", c.numOr(8, 80000)},
                  {"@ue", c.numOr(9, 180000)},
                  {"@days", c.numOr(10, 0)},
                  {"@netsend", c.val(11)},
                  {"@category", category}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spUpdateOperator(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_operator");
  if (!c.bind(in, {"@name", "@new_name", "@enabled", "@email_address", "@pager_address", "@weekday_pager_start_time",
                   "@weekday_pager_end_time", "@saturday_pager_start_time", "@saturday_pager_end_time",
                   "@sunday_pager_start_time", "@sunday_pager_end_time", "@pager_days", "@netsend_address",
                   "@category_name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name") || !c.inRange(2, "@enabled", 0, 1, "0, 1") || !operatorArgsValid(c, 5))
    return 1;
  auto id = operatorId(c, *c.str(0), "@name");
  if (!id)
    return 1;
  if (c.given(1) && !iequals(*c.str(1), *c.str(0))) {
    auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysoperators WHERE name = @n", {{"@n", *c.str(1)}});
    if (!dup)
      return 1;
    if (*dup > 0)
      return c.exists("@new_name", *c.str(1));
  }
  Value category = Null{};
  if (c.given(13)) {
    auto cid = categoryId(c, 3, *c.str(13), "@category_name");
    if (!cid)
      return 1;
    category = *cid;
  }
  // An address given empty clears it.
  auto r = c.run("UPDATE msdb.dbo.sysoperators SET name = ISNULL(@n, name), enabled = ISNULL(@enabled, enabled), "
                 "email_address = CASE WHEN @email IS NULL THEN email_address WHEN @email = N'' THEN NULL ELSE @email END, "
                 "pager_address = CASE WHEN @pager IS NULL THEN pager_address WHEN @pager = N'' THEN NULL ELSE @pager END, "
                 "weekday_pager_start_time = ISNULL(@ws, weekday_pager_start_time), "
                 "weekday_pager_end_time = ISNULL(@we, weekday_pager_end_time), "
                 "saturday_pager_start_time = ISNULL(@ss, saturday_pager_start_time), "
                 "saturday_pager_end_time = ISNULL(@se, saturday_pager_end_time), "
                 "sunday_pager_start_time = ISNULL(@us, sunday_pager_start_time), "
                 "sunday_pager_end_time = ISNULL(@ue, sunday_pager_end_time), pager_days = ISNULL(@days, pager_days), "
                 "netsend_address = CASE WHEN @netsend IS NULL THEN netsend_address WHEN @netsend = N'' THEN NULL "
                 "ELSE @netsend END, category_id = ISNULL(@category, category_id) WHERE id = @id",
                 {{"@id", *id},
                  {"@n", c.val(1)},
                  {"@enabled", catalog::orNull(c.num(2))},
                  {"@email", c.given(3) ? c.val(3) : Value(Null{})},
                  {"@pager", c.val(4)},
                  {"@ws", catalog::orNull(c.num(5))},
                  {"@we", catalog::orNull(c.num(6))},
                  {"@ss", catalog::orNull(c.num(7))},
                  {"@se", catalog::orNull(c.num(8))},
                  {"@us", catalog::orNull(c.num(9))},
                  {"@ue", catalog::orNull(c.num(10))},
                  {"@days", catalog::orNull(c.num(11))},
                  {"@netsend", c.val(12)},
                  {"@category", category}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spDeleteOperator(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_operator");
  if (!c.bind(in, {"@name", "@reassign_to_operator"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name"))
    return 1;
  auto id = operatorId(c, *c.str(0), "@name");
  if (!id)
    return 1;
  int64_t to = 0;
  if (c.given(1)) {
    auto other = operatorId(c, *c.str(1), "@reassign_to_operator");
    if (!other)
      return 1;
    to = *other;
  }
  auto r = c.run("UPDATE msdb.dbo.sysjobs SET notify_email_operator_id = @to, notify_level_email = CASE WHEN @to = 0 THEN 0 "
                 "ELSE notify_level_email END WHERE notify_email_operator_id = @id\n"
                 "UPDATE msdb.dbo.sysjobs SET notify_netsend_operator_id = @to, notify_level_netsend = CASE WHEN @to = 0 "
                 "THEN 0 ELSE notify_level_netsend END WHERE notify_netsend_operator_id = @id\n"
                 "UPDATE msdb.dbo.sysjobs SET notify_page_operator_id = @to, notify_level_page = CASE WHEN @to = 0 THEN 0 "
                 "ELSE notify_level_page END WHERE notify_page_operator_id = @id\n"
                 "IF @to <> 0 UPDATE msdb.dbo.sysnotifications SET operator_id = @to WHERE operator_id = @id AND alert_id NOT IN "
                 "(SELECT alert_id FROM msdb.dbo.sysnotifications WHERE operator_id = @to)\n"
                 "DELETE FROM msdb.dbo.sysnotifications WHERE operator_id = @id\n"
                 "UPDATE msdb.dbo.sysalerts SET has_notification = (SELECT COUNT(*) FROM msdb.dbo.sysnotifications n "
                 "WHERE n.alert_id = sysalerts.id)\n"
                 "DELETE FROM msdb.dbo.sysoperators WHERE id = @id",
                 {{"@id", *id}, {"@to", to}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spHelpOperator(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_operator");
  if (!c.bind(in, {"@operator_name", "@operator_id"}))
    return 1;
  if (c.given(0) && !operatorId(c, *c.str(0), "@operator_name"))
    return 1;
  return c.send("SELECT o.id, o.name, o.enabled, o.email_address, o.last_email_date, o.last_email_time, o.pager_address, "
                "o.last_pager_date, o.last_pager_time, o.weekday_pager_start_time, o.weekday_pager_end_time, "
                "o.saturday_pager_start_time, o.saturday_pager_end_time, o.sunday_pager_start_time, "
                "o.sunday_pager_end_time, o.pager_days, o.netsend_address, o.last_netsend_date, o.last_netsend_time, "
                "category_name = ISNULL(c.name, N'[Uncategorized]') FROM msdb.dbo.sysoperators o "
                "LEFT OUTER JOIN msdb.dbo.syscategories c ON c.category_id = o.category_id "
                "WHERE (@n IS NULL OR o.name = @n) AND (@id IS NULL OR o.id = @id) ORDER BY o.name",
                {{"@n", c.val(0)}, {"@id", catalog::orNull(c.num(1))}})
             ? 0
             : 1;
}

int spHelpOperatorJobs(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_operator_jobs");
  if (!c.bind(in, {"@operator_name"}))
    return 1;
  Value id = Null{};
  if (c.given(0)) {
    auto found = operatorId(c, *c.str(0), "@operator_name");
    if (!found)
      return 1;
    id = *found;
  }
  return c.send("SELECT j.job_id, job_name = j.name, j.notify_level_email, j.notify_level_netsend, j.notify_level_page "
                "FROM msdb.dbo.sysjobs j WHERE (@all = 1 OR SUSER_SNAME(j.owner_sid) = @me) AND "
                "(@id IS NULL AND (j.notify_email_operator_id <> 0 OR j.notify_netsend_operator_id <> 0 OR "
                "j.notify_page_operator_id <> 0) OR j.notify_email_operator_id = @id OR j.notify_netsend_operator_id = @id "
                "OR j.notify_page_operator_id = @id) ORDER BY j.name",
                {{"@id", id}, {"@all", int64_t(ctx.isSysadmin() ? 1 : 0)}, {"@me", ctx.loginName()}})
             ? 0
             : 1;
}

// ---- alerts

// The job of an alert from @job_id (idArg) or @job_name (nameArg): its id,
// the all-zeros id for "no job" (an empty name or a zero id), Null when
// neither was given; nullopt (error sent) when there is no such job.
std::optional<Value> alertJob(AgentCall &c, size_t idArg, size_t nameArg) {
  if (c.given(idArg)) {
    auto id = jobIdText(c.a[idArg].value);
    if (!id || !agent::namesJob(*id)) {
      if (!id && !c.str(idArg).value_or("").empty() && !agent::namesJob(*c.str(idArg)))
        return Value(std::string(kNoJob));
      if (!id)
        return c.notFound("@job_id", c.str(idArg).value_or("")), std::nullopt;
      return Value(std::string(kNoJob));
    }
    auto n = c.number("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE job_id = CONVERT(uniqueidentifier, @id)", {{"@id", *id}});
    if (!n)
      return std::nullopt;
    if (*n == 0)
      return c.notFound("@job_id", *id), std::nullopt;
    return Value(*id);
  }
  if (c.given(nameArg)) {
    if (c.str(nameArg)->empty())
      return Value(std::string(kNoJob));
    auto id = c.text("SELECT CONVERT(nvarchar(36), job_id) FROM msdb.dbo.sysjobs WHERE name = @n", {{"@n", *c.str(nameArg)}});
    if (!id)
      return c.notFound("@job_name", *c.str(nameArg)), std::nullopt;
    return Value(*id);
  }
  return Value(Null{});
}

// The event or condition of an alert being added or changed: a message id,
// a severity or a performance condition, exactly one of them.
bool alertDefinitionValid(AgentCall &c, int64_t messageId, int64_t severity, const std::optional<std::string> &condition,
                          const std::optional<std::string> &database) {
  const int kinds = (messageId != 0) + (severity != 0) + (condition && !condition->empty());
  if (kinds != 1) {
    c.fail(14500, "Supply either a non-zero message ID, non-zero severity, or non-null performance condition.");
    return false;
  }
  if (messageId != 0) {
    auto n = c.number("SELECT COUNT(*) FROM master.dbo.sysmessages WHERE error = @m", {{"@m", messageId}});
    if (!n)
      return false;
    if (*n == 0) {
      c.notFound("@message_id", std::to_string(messageId));
      return false;
    }
  }
  if (severity < 0 || severity > 25) {
    c.invalid("@severity", "0 to 25");
    return false;
  }
  if (condition && !condition->empty() && !agent::parsePerfCondition(*condition)) {
    c.fail(14415, "The @performance_condition must use the format "
                  "'object_name|counter_name|instance_name|comparator(> or < or =)|numeric value'.");
    return false;
  }
  if (database && !database->empty()) {
    auto n = c.number("SELECT COUNT(*) FROM master.dbo.sysdatabases WHERE name = @n", {{"@n", *database}});
    if (!n)
      return false;
    if (*n == 0) {
      c.notFound("@database_name", *database);
      return false;
    }
  }
  return true;
}

std::optional<int64_t> alertId(AgentCall &c, const std::string &name, const char *param) {
  return idByName(c, "SELECT id FROM msdb.dbo.sysalerts WHERE name = @n", name, param);
}

int spAddAlert(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_add_alert");
  if (!c.bind(in, {"@name", "@message_id", "@severity", "@enabled", "@delay_between_responses", "@notification_message",
                   "@include_event_description_in", "@database_name", "@event_description_keyword", "@job_id",
                   "@job_name", "@raise_snmp_trap", "@performance_condition", "@category_name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name") || !c.inRange(3, "@enabled", 0, 1, "0, 1") ||
      !c.inRange(4, "@delay_between_responses", 0, 2147483647, "0 or more") ||
      !c.inRange(6, "@include_event_description_in", 0, 7, "0 to 7"))
    return 1;
  const std::string name = *c.str(0);
  auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysalerts WHERE name = @n", {{"@n", name}});
  if (!dup)
    return 1;
  if (*dup > 0)
    return c.exists("@name", name);
  if (!alertDefinitionValid(c, c.num(1).value_or(0), c.num(2).value_or(0), c.str(12), c.str(7)))
    return 1;
  auto job = alertJob(c, 9, 10);
  if (!job)
    return 1;
  int64_t category = 98;
  if (c.given(13)) {
    auto id = categoryId(c, 2, *c.str(13), "@category_name");
    if (!id)
      return 1;
    category = *id;
  }
  auto r = c.run("INSERT INTO msdb.dbo.sysalerts (id, name, event_source, event_category_id, event_id, message_id, severity, "
                 "enabled, delay_between_responses, last_occurrence_date, last_occurrence_time, last_response_date, "
                 "last_response_time, notification_message, include_event_description, database_name, "
                 "event_description_keyword, occurrence_count, count_reset_date, count_reset_time, job_id, "
                 "has_notification, flags, performance_condition, category_id) "
                 "SELECT ISNULL(MAX(id), 0) + 1, @n, N'MSSQLServer', NULL, NULL, @msg, @sev, @enabled, @delay, 0, 0, 0, 0, "
                 "@text, @include, @db, @keyword, 0, 0, 0, CONVERT(uniqueidentifier, ISNULL(@job, @none)), 0, 0, @cond, "
                 "@category FROM msdb.dbo.sysalerts",
                 {{"@n", name},
                  {"@msg", c.numOr(1, 0)},
                  {"@sev", c.numOr(2, 0)},
                  {"@enabled", c.numOr(3, 1)},
                  {"@delay", c.numOr(4, 0)},
                  {"@text", c.val(5)},
                  {"@include", c.numOr(6, 5)},
                  {"@db", c.val(7)},
                  {"@keyword", c.val(8)},
                  {"@job", *job},
                  {"@none", std::string(kNoJob)},
                  {"@cond", c.val(12)},
                  {"@category", category}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spUpdateAlert(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_update_alert");
  if (!c.bind(in, {"@name", "@new_name", "@enabled", "@message_id", "@severity", "@delay_between_responses",
                   "@notification_message", "@include_event_description_in", "@database_name",
                   "@event_description_keyword", "@job_id", "@job_name", "@occurrence_count", "@count_reset_date",
                   "@count_reset_time", "@last_occurrence_date", "@last_occurrence_time", "@last_response_date",
                   "@last_response_time", "@raise_snmp_trap", "@performance_condition", "@category_name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name") || !c.inRange(2, "@enabled", 0, 1, "0, 1") ||
      !c.inRange(5, "@delay_between_responses", 0, 2147483647, "0 or more") ||
      !c.inRange(7, "@include_event_description_in", 0, 7, "0 to 7") ||
      !c.inRange(12, "@occurrence_count", 0, 0, "0"))
    return 1;
  auto id = alertId(c, *c.str(0), "@name");
  if (!id)
    return 1;
  if (c.given(1) && !iequals(*c.str(1), *c.str(0))) {
    auto dup = c.number("SELECT COUNT(*) FROM msdb.dbo.sysalerts WHERE name = @n", {{"@n", *c.str(1)}});
    if (!dup)
      return 1;
    if (*dup > 0)
      return c.exists("@new_name", *c.str(1));
  }
  // A changed definition is checked as a whole: the given parts over the kept ones.
  if (c.given(3) || c.given(4) || c.given(20) || c.given(8)) {
    auto cur = c.run("SELECT message_id, severity, performance_condition, database_name FROM msdb.dbo.sysalerts WHERE id = @id",
                     {{"@id", *id}});
    if (!cur || cur->rows.empty())
      return 1;
    const auto &row = cur->rows[0];
    const int64_t msg = c.num(3).value_or(valueInt(row[0]));
    const int64_t sev = c.num(4).value_or(valueInt(row[1]));
    auto cond = c.given(20) ? c.str(20) : isNull(row[2]) ? std::nullopt : std::optional(valueText(row[2]));
    auto db = c.given(8) ? c.str(8) : std::nullopt;
    if (!alertDefinitionValid(c, msg, sev, cond, db))
      return 1;
  }
  auto job = alertJob(c, 10, 11);
  if (!job)
    return 1;
  Value category = Null{};
  if (c.given(21)) {
    auto cid = categoryId(c, 2, *c.str(21), "@category_name");
    if (!cid)
      return 1;
    category = *cid;
  }
  const auto [today, now] = agentNow(c);
  auto r = c.run(
      "UPDATE msdb.dbo.sysalerts SET name = ISNULL(@n, name), enabled = ISNULL(@enabled, enabled), "
      "message_id = ISNULL(@msg, message_id), severity = ISNULL(@sev, severity), "
      "delay_between_responses = ISNULL(@delay, delay_between_responses), "
      "notification_message = ISNULL(@text, notification_message), "
      "include_event_description = ISNULL(@include, include_event_description), "
      "database_name = CASE WHEN @db IS NULL THEN database_name WHEN @db = N'' THEN NULL ELSE @db END, "
      "event_description_keyword = CASE WHEN @keyword IS NULL THEN event_description_keyword WHEN @keyword = N'' THEN NULL "
      "ELSE @keyword END, job_id = ISNULL(CONVERT(uniqueidentifier, @job), job_id), "
      "occurrence_count = CASE WHEN @reset = 1 THEN 0 ELSE occurrence_count END, "
      "count_reset_date = CASE WHEN @reset = 1 THEN ISNULL(@crd, @today) ELSE ISNULL(@crd, count_reset_date) END, "
      "count_reset_time = CASE WHEN @reset = 1 THEN ISNULL(@crt, @now) ELSE ISNULL(@crt, count_reset_time) END, "
      "last_occurrence_date = ISNULL(@lod, last_occurrence_date), last_occurrence_time = ISNULL(@lot, last_occurrence_time), "
      "last_response_date = ISNULL(@lrd, last_response_date), last_response_time = ISNULL(@lrt, last_response_time), "
      "performance_condition = CASE WHEN @cond IS NULL THEN performance_condition WHEN @cond = N'' THEN NULL ELSE @cond END, "
      "category_id = ISNULL(@category, category_id) WHERE id = @id",
      {{"@id", *id},
       {"@n", c.val(1)},
       {"@enabled", catalog::orNull(c.num(2))},
       {"@msg", catalog::orNull(c.num(3))},
       {"@sev", catalog::orNull(c.num(4))},
       {"@delay", catalog::orNull(c.num(5))},
       {"@text", c.val(6)},
       {"@include", catalog::orNull(c.num(7))},
       {"@db", c.val(8)},
       {"@keyword", c.val(9)},
       {"@job", *job},
       {"@reset", int64_t(c.given(12) ? 1 : 0)},
       {"@crd", catalog::orNull(c.num(13))},
       {"@crt", catalog::orNull(c.num(14))},
       {"@lod", catalog::orNull(c.num(15))},
       {"@lot", catalog::orNull(c.num(16))},
       {"@lrd", catalog::orNull(c.num(17))},
       {"@lrt", catalog::orNull(c.num(18))},
       {"@cond", c.val(20)},
       {"@category", category},
       {"@today", today},
       {"@now", now}});
  if (!r)
    return 1;
  c.changed();
  return 0;
}

int spDeleteAlert(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_delete_alert");
  if (!c.bind(in, {"@name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@name"))
    return 1;
  auto id = alertId(c, *c.str(0), "@name");
  if (!id)
    return 1;
  if (!c.run("DELETE FROM msdb.dbo.sysnotifications WHERE alert_id = @id\nDELETE FROM msdb.dbo.sysalerts WHERE id = @id",
             {{"@id", *id}}))
    return 1;
  c.changed();
  return 0;
}

int spHelpAlert(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_alert");
  if (!c.bind(in, {"@alert_name", "@order_by", "@alert_id", "@category_name"}))
    return 1;
  if (c.given(0) && !alertId(c, *c.str(0), "@alert_name"))
    return 1;
  const std::string order = lowerAscii(c.str(1).value_or("name"));
  const char *orderBy = order == "id" ? "a.id" : order == "severity" ? "a.severity, a.name" : "a.name";
  return c.send("SELECT a.id, a.name, a.event_source, a.event_category_id, a.event_id, a.message_id, a.severity, a.enabled, "
                "a.delay_between_responses, a.last_occurrence_date, a.last_occurrence_time, a.last_response_date, "
                "a.last_response_time, a.notification_message, a.include_event_description, a.database_name, "
                "a.event_description_keyword, a.occurrence_count, a.count_reset_date, a.count_reset_time, a.job_id, "
                "job_name = j.name, a.has_notification, a.flags, a.performance_condition, "
                "category_name = ISNULL(c.name, N'[Uncategorized]'), "
                "type = CASE WHEN a.performance_condition IS NULL THEN 1 ELSE 2 END "
                "FROM msdb.dbo.sysalerts a LEFT OUTER JOIN msdb.dbo.sysjobs j ON j.job_id = a.job_id "
                "LEFT OUTER JOIN msdb.dbo.syscategories c ON c.category_id = a.category_id "
                "WHERE (@n IS NULL OR a.name = @n) AND (@id IS NULL OR a.id = @id) AND (@cat IS NULL OR c.name = @cat) "
                "ORDER BY " +
                    std::string(orderBy),
                {{"@n", c.val(0)}, {"@id", catalog::orNull(c.num(2))}, {"@cat", c.val(3)}})
             ? 0
             : 1;
}

// ---- notifications

struct Pair {
  int64_t alert = 0, op = 0;
};

std::optional<Pair> notificationPair(AgentCall &c) {
  if (catalog::missing(c, c.a, 0, "@alert_name") || catalog::missing(c, c.a, 1, "@operator_name"))
    return std::nullopt;
  auto alert = alertId(c, *c.str(0), "@alert_name");
  if (!alert)
    return std::nullopt;
  auto op = operatorId(c, *c.str(1), "@operator_name");
  if (!op)
    return std::nullopt;
  return Pair{*alert, *op};
}

const char *const kHasNotification =
    "UPDATE msdb.dbo.sysalerts SET has_notification = (SELECT COUNT(*) FROM msdb.dbo.sysnotifications n "
    "WHERE n.alert_id = sysalerts.id) WHERE id = @alert";

int changeNotification(ProcContext &ctx, const Args &in, ResultSink &sink, const char *proc, int what) {
  AgentCall c(ctx, sink, proc);
  if (!c.bind(in, what == 2 ? std::initializer_list<const char *>{"@alert_name", "@operator_name"}
                            : std::initializer_list<const char *>{"@alert_name", "@operator_name", "@notification_method"}))
    return 1;
  auto p = notificationPair(c);
  if (!p)
    return 1;
  if (what != 2 && (catalog::missing(c, c.a, 2, "@notification_method") || !c.inRange(2, "@notification_method", 1, 7, "1 to 7")))
    return 1;
  auto n = c.number("SELECT COUNT(*) FROM msdb.dbo.sysnotifications WHERE alert_id = @alert AND operator_id = @op",
                    {{"@alert", p->alert}, {"@op", p->op}});
  if (!n)
    return 1;
  std::string sql;
  if (what == 0) { // add
    if (*n > 0)
      return c.fail(14261, "The specified notification of '" + *c.str(1) + "' for '" + *c.str(0) + "' already exists.");
    sql = "INSERT INTO msdb.dbo.sysnotifications (alert_id, operator_id, notification_method) VALUES (@alert, @op, @m)";
  } else {
    if (*n == 0)
      return c.fail(14262, "The specified notification of '" + *c.str(1) + "' for '" + *c.str(0) + "' does not exist.");
    sql = what == 1 ? "UPDATE msdb.dbo.sysnotifications SET notification_method = @m WHERE alert_id = @alert AND operator_id = @op"
                    : "DELETE FROM msdb.dbo.sysnotifications WHERE alert_id = @alert AND operator_id = @op";
  }
  if (!c.run(sql + "\n" + kHasNotification, {{"@alert", p->alert}, {"@op", p->op}, {"@m", c.numOr(2, 0)}}))
    return 1;
  c.changed();
  return 0;
}

int spAddNotification(ProcContext &ctx, const Args &in, ResultSink &sink) {
  return changeNotification(ctx, in, sink, "sp_add_notification", 0);
}
int spUpdateNotification(ProcContext &ctx, const Args &in, ResultSink &sink) {
  return changeNotification(ctx, in, sink, "sp_update_notification", 1);
}
int spDeleteNotification(ProcContext &ctx, const Args &in, ResultSink &sink) {
  return changeNotification(ctx, in, sink, "sp_delete_notification", 2);
}

// sp_help_notification @object_type 'ALERTS' (the alerts of operator @name)
// or 'OPERATORS' (the operators of alert @name); @enum_type 'ALL' every one,
// 'ACTUAL' those notified, 'TARGET' only @target_name.
int spHelpNotification(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_help_notification");
  if (!c.bind(in, {"@object_type", "@name", "@enum_type", "@notification_method", "@target_name"}))
    return 1;
  if (catalog::missing(c, c.a, 0, "@object_type") || catalog::missing(c, c.a, 1, "@name") ||
      catalog::missing(c, c.a, 2, "@enum_type") || catalog::missing(c, c.a, 3, "@notification_method"))
    return 1;
  const std::string type = upperAscii(*c.str(0)), en = upperAscii(*c.str(2));
  if (type != "ALERTS" && type != "OPERATORS")
    return c.invalid("@object_type", "ALERTS, OPERATORS");
  if (en != "ALL" && en != "ACTUAL" && en != "TARGET")
    return c.invalid("@enum_type", "ALL, ACTUAL, TARGET");
  if (!c.inRange(3, "@notification_method", 1, 7, "1 to 7"))
    return 1;
  if (en == "TARGET" && catalog::missing(c, c.a, 4, "@target_name"))
    return 1;
  const bool alerts = type == "ALERTS";
  std::optional<int64_t> owner = alerts ? operatorId(c, *c.str(1), "@name") : alertId(c, *c.str(1), "@name");
  if (!owner)
    return 1;
  const std::string use = "use_email = CASE WHEN n.notification_method & 1 = 1 THEN 1 ELSE 0 END, "
                          "use_pager = CASE WHEN n.notification_method & 2 = 2 THEN 1 ELSE 0 END, "
                          "use_netsend = CASE WHEN n.notification_method & 4 = 4 THEN 1 ELSE 0 END, ";
  const std::string filter = "AND (@enum = N'ALL' OR @enum = N'ACTUAL' AND n.notification_method & @m <> 0 "
                             "OR @enum = N'TARGET' AND x.name = @target) ";
  const std::string sql =
      alerts ? "SELECT alert_id = x.id, alert_name = x.name, " + use +
                   "has_email = CASE WHEN o.email_address IS NULL THEN 0 ELSE 1 END, "
                   "has_pager = CASE WHEN o.pager_address IS NULL THEN 0 ELSE 1 END, "
                   "has_netsend = CASE WHEN o.netsend_address IS NULL THEN 0 ELSE 1 END "
                   "FROM msdb.dbo.sysalerts x JOIN msdb.dbo.sysoperators o ON o.id = @owner "
                   "LEFT OUTER JOIN msdb.dbo.sysnotifications n ON n.alert_id = x.id AND n.operator_id = @owner "
                   "WHERE 1 = 1 " + filter + "ORDER BY x.name"
             : "SELECT operator_id = x.id, operator_name = x.name, " + use +
                   "has_email = CASE WHEN x.email_address IS NULL THEN 0 ELSE 1 END, "
                   "has_pager = CASE WHEN x.pager_address IS NULL THEN 0 ELSE 1 END, "
                   "has_netsend = CASE WHEN x.netsend_address IS NULL THEN 0 ELSE 1 END "
                   "FROM msdb.dbo.sysoperators x "
                   "LEFT OUTER JOIN msdb.dbo.sysnotifications n ON n.operator_id = x.id AND n.alert_id = @owner "
                   "WHERE 1 = 1 " + filter + "ORDER BY x.name";
  return c.send(sql, {{"@owner", *owner}, {"@enum", en}, {"@m", c.numOr(3, 7)}, {"@target", c.val(4)}}) ? 0 : 1;
}

// ---- the Agent's lists

int spEnumSubsystems(ProcContext &ctx, const Args &, ResultSink &sink) {
  (void)ctx;
  std::vector<std::vector<Value>> rows;
  for (const auto &s : agent::subsystems())
    rows.push_back({std::string(s.name), std::string(s.description), std::string(s.available ? "(built in)" : "(not available)"),
                    std::string("septima-server"), Value(Null{}), Value(Null{}), Value(Null{}), int64_t(s.available ? 10 : 0)});
  sendResult(sink,
             {catalog::sysnameColumn("subsystem", false), ncharColumn("description", 80), ncharColumn("subsystem_dll", 255),
              ncharColumn("agent_exe", 80), catalog::sysnameColumn("start_entry_point"),
              catalog::sysnameColumn("event_entry_point"), catalog::sysnameColumn("stop_entry_point"),
              intColumn("max_worker_threads", false)},
             rows);
  return 0;
}

// sp_sqlagent_get_perf_counters [@all_counters]: every counter (1), or those
// the enabled performance alerts watch (0).
int spGetPerfCounters(ProcContext &ctx, const Args &in, ResultSink &sink) {
  AgentCall c(ctx, sink, "sp_sqlagent_get_perf_counters");
  if (!c.bind(in, {"@all_counters"}))
    return 1;
  auto counters = c.run("SELECT RTRIM(object_name), RTRIM(counter_name), RTRIM(instance_name), cntr_value "
                        "FROM master.dbo.sysperfinfo");
  if (!counters)
    return 1;
  std::vector<agent::PerfCondition> watched;
  if (c.num(0).value_or(0) != 1) {
    auto r = c.run("SELECT performance_condition FROM msdb.dbo.sysalerts WHERE enabled = 1 AND performance_condition IS NOT NULL");
    if (!r)
      return 1;
    for (const auto &row : r->rows)
      if (auto p = agent::parsePerfCondition(valueText(row[0])))
        watched.push_back(*p);
  }
  std::vector<std::vector<Value>> rows;
  for (const auto &k : counters->rows) {
    const std::string object = valueText(k[0]), counter = valueText(k[1]), instance = valueText(k[2]);
    bool wanted = c.num(0).value_or(0) == 1;
    for (const auto &w : watched)
      wanted |= iequals(w.object, object) && iequals(w.counter, counter) && (w.instance.empty() || iequals(w.instance, instance));
    if (wanted)
      rows.push_back({object, counter, instance, valueInt(k[3])});
  }
  sendResult(sink,
             {ncharColumn("object_name", 128, false), ncharColumn("counter_name", 128, false),
              ncharColumn("instance_name", 128, false), intColumn("cntr_value", false)},
             rows);
  return 0;
}

} // namespace

const std::vector<NamedProc> &objectProcedures() {
  static const std::vector<NamedProc> kProcs = {
      {"sp_help_category", spHelpCategory, kForAnyone},
      {"sp_add_category", spAddCategory, sysadminOnly(15247)},
      {"sp_update_category", spUpdateCategory, sysadminOnly(15247)},
      {"sp_delete_category", spDeleteCategory, sysadminOnly(15247)},
      {"sp_help_operator", spHelpOperator, kForAnyone},
      {"sp_add_operator", spAddOperator, sysadminOnly(15247)},
      {"sp_update_operator", spUpdateOperator, sysadminOnly(15247)},
      {"sp_delete_operator", spDeleteOperator, sysadminOnly(15247)},
      {"sp_help_operator_jobs", spHelpOperatorJobs, kChecksInside},
      {"sp_help_alert", spHelpAlert, kForAnyone},
      {"sp_add_alert", spAddAlert, sysadminOnly(15247)},
      {"sp_update_alert", spUpdateAlert, sysadminOnly(15247)},
      {"sp_delete_alert", spDeleteAlert, sysadminOnly(15247)},
      {"sp_help_notification", spHelpNotification, kForAnyone},
      {"sp_add_notification", spAddNotification, sysadminOnly(15247)},
      {"sp_update_notification", spUpdateNotification, sysadminOnly(15247)},
      {"sp_delete_notification", spDeleteNotification, sysadminOnly(15247)},
      {"sp_enum_sqlagent_subsystems", spEnumSubsystems, kForAnyone},
      {"sp_sqlagent_get_perf_counters", spGetPerfCounters, kForAnyone},
  };
  return kProcs;
}

} // namespace septima::srv::procs::agentprocs
