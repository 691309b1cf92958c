#include "AgentProcs.h"

#include "SqlConvert.h"

namespace septima::srv::procs {

namespace agentprocs {

bool AgentCall::bind(const Args &in, std::initializer_list<const char *> names) {
  auto bound = bindArgs(*this, in, names);
  if (!bound)
    return false;
  a = std::move(*bound);
  return true;
}

Value AgentCall::val(size_t i) const { return given(i) ? a[i].value : Value(Null{}); }

bool AgentCall::inRange(size_t i, const char *param, int64_t lo, int64_t hi, const char *valid) {
  if (!given(i))
    return true;
  const auto n = num(i);
  if (n && *n >= lo && *n <= hi)
    return true;
  invalid(param, valid);
  return false;
}

bool AgentCall::send(std::string_view sql, const QueryParams &params) {
  const int error = ctx.execute(sql, params, sink);
  return error == 0;
}

void AgentCall::changed() {
  if (auto *ag = agent())
    ag->agent().definitionsChanged();
}

std::optional<std::string> jobIdText(const Value &v) {
  if (auto b = std::get_if<Bytes>(&v))
    return b->size() == 16 ? std::optional(conv::formatGuid(*b)) : std::nullopt;
  if (auto s = std::get_if<std::string>(&v)) {
    auto g = conv::parseGuid(*s);
    if (g)
      return conv::formatGuid(*g);
  }
  return std::nullopt;
}

bool mayAdminister(AgentCall &c, const std::string &owner) {
  return c.ctx.isSysadmin() || iequals(owner, c.ctx.loginName());
}

std::optional<JobRef> findJob(AgentCall &c, size_t idArg, size_t nameArg, JobAccess access) {
  const bool byId = c.given(idArg), byName = c.given(nameArg);
  if (byId == byName) {
    c.fail(14294, "Supply either @job_id or @job_name to identify the job.");
    return std::nullopt;
  }
  std::optional<QueryResult> r;
  std::string shown;
  if (byId) {
    auto id = jobIdText(c.a[idArg].value);
    shown = id.value_or(c.str(idArg).value_or(""));
    if (!id) {
      c.notFound("@job_id", shown);
      return std::nullopt;
    }
    r = c.run("SELECT CONVERT(nvarchar(36), job_id), name, SUSER_SNAME(owner_sid) FROM msdb.dbo.sysjobs "
              "WHERE job_id = CONVERT(uniqueidentifier, @id)",
              {{"@id", *id}});
  } else {
    shown = *c.str(nameArg);
    r = c.run("SELECT CONVERT(nvarchar(36), job_id), name, SUSER_SNAME(owner_sid) FROM msdb.dbo.sysjobs WHERE name = @n",
              {{"@n", shown}});
  }
  if (!r)
    return std::nullopt;
  if (r->rows.empty() || (!mayAdminister(c, valueText(r->rows[0][2])) && access == JobAccess::See)) {
    c.notFound(byId ? "@job_id" : "@job_name", shown);
    return std::nullopt;
  }
  JobRef j{upperAscii(valueText(r->rows[0][0])), valueText(r->rows[0][1]), valueText(r->rows[0][2])};
  if (!mayAdminister(c, j.owner)) {
    c.fail(14525, "Only members of sysadmin role are allowed to update or delete jobs owned by a different login.");
    return std::nullopt;
  }
  return j;
}

std::optional<JobRef> bindJob(AgentCall &c, const Args &in, std::initializer_list<const char *> names, JobAccess access) {
  if (!c.bind(in, names))
    return std::nullopt;
  size_t idArg = 0, nameArg = 0, i = 0;
  for (const char *n : names) {
    if (iequals(n, "@job_id"))
      idArg = i;
    else if (iequals(n, "@job_name"))
      nameArg = i;
    ++i;
  }
  return findJob(c, idArg, nameArg, access);
}

bool touchJob(AgentCall &c, const std::string &jobId) {
  return c.run("UPDATE msdb.dbo.sysjobs SET date_modified = GETDATE(), version_number = version_number + 1 "
               "WHERE job_id = CONVERT(uniqueidentifier, @id)",
               {{"@id", jobId}})
      .has_value();
}

std::optional<int64_t> categoryId(AgentCall &c, int categoryClass, const std::string &name, const char *param) {
  auto r = c.run("SELECT category_id FROM msdb.dbo.syscategories WHERE category_class = @k AND name = @n",
                 {{"@k", int64_t(categoryClass)}, {"@n", name}});
  if (!r)
    return std::nullopt;
  if (r->rows.empty()) {
    c.fail(14234, "The specified '" + std::string(param) + "' is invalid (valid values are returned by sp_help_category).");
    return std::nullopt;
  }
  return valueInt(r->rows[0][0]);
}

std::optional<int64_t> idByName(AgentCall &c, std::string_view sql, const std::string &name, const char *param) {
  auto r = c.run(sql, {{"@n", name}});
  if (!r)
    return std::nullopt;
  if (r->rows.empty()) {
    c.notFound(param, name);
    return std::nullopt;
  }
  return valueInt(r->rows[0][0]);
}

std::optional<int64_t> operatorId(AgentCall &c, const std::string &name, const char *param) {
  return idByName(c, "SELECT id FROM msdb.dbo.sysoperators WHERE name = @n", name, param);
}

std::pair<int64_t, int64_t> agentNow(AgentCall &c) {
  agent::Moment now = 0;
  if (auto *ag = c.agent())
    now = ag->now();
  else
    now = agent::SystemClock().now();
  return {agent::ymdOf(now), agent::hmsOf(now)};
}

} // namespace agentprocs

const std::vector<NamedProc> &agentProcedures() {
  static const std::vector<NamedProc> all = [] {
    std::vector<NamedProc> v = agentprocs::jobProcedures();
    const auto &o = agentprocs::objectProcedures();
    v.insert(v.end(), o.begin(), o.end());
    return v;
  }();
  return all;
}

} // namespace septima::srv::procs
