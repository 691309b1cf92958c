#pragma once
// What the msdb procedures of the Agent share (AgentJobProcs.cpp: jobs,
// steps, schedules, target servers, history, starting and stopping;
// AgentObjectProcs.cpp: categories, operators, alerts, notifications and
// the Agent's lists). They read and write msdb's tables with the
// procedure's rights; every value the caller gives reaches the T-SQL as a
// variable. A login that is not sysadmin sees and changes only the jobs it
// owns; operators, alerts and categories are changed by sysadmin only.

#include "AgentControl.h"
#include "CatalogProcs.h"

#include <initializer_list>

namespace septima::srv::procs::agentprocs {

using catalog::bindArgs;

// One call with its arguments ordered by the procedure's parameter list.
struct AgentCall : Call {
  AgentCall(ProcContext &x, ResultSink &s, const char *name) : Call{x, s, name} {}
  Args a;
  bool bind(const Args &in, std::initializer_list<const char *> names);
  bool given(size_t i) const { return i < a.size() && !a[i].isDefault && !isNull(a[i].value); }
  std::optional<std::string> str(size_t i) const { return argText(a, i); }
  std::optional<int64_t> num(size_t i) const { return catalog::argNumber(a, i); }
  Value val(size_t i) const; // the argument as given (Null when absent)
  Value numOr(size_t i, int64_t fallback) const { return num(i).value_or(fallback); }
  // 14266 when a given number is not in [lo, hi].
  bool inRange(size_t i, const char *param, int64_t lo, int64_t hi, const char *valid);
  int invalid(const char *param, const std::string &valid) {
    return fail(14266, "The specified '" + std::string(param) + "' is invalid (valid values are: " + valid + ").");
  }
  int notFound(const char *param, const std::string &value) {
    return fail(14262, "The specified " + std::string(param) + " ('" + value + "') does not exist.");
  }
  int exists(const char *param, const std::string &value) {
    return fail(14261, "The specified " + std::string(param) + " ('" + value + "') already exists.");
  }
  // Runs T-SQL whose result sets go to the caller; false (the error sent) on failure.
  bool send(std::string_view sql, const QueryParams &params = {});
  // Tells the Agent that msdb's definitions changed.
  void changed();
  AgentControl *agent() { return ctx.agent(); }
};

struct JobRef {
  std::string id; // upper-case uniqueidentifier text
  std::string name;
  std::string owner;
};

enum class JobAccess { See, Change };

// The job named by @job_id (argument idArg) or @job_name (nameArg): exactly
// one must be given (14294). A job the caller may not see does not exist
// for it (14262); one it may see but not change is refused (14525).
std::optional<JobRef> findJob(AgentCall &c, size_t idArg, size_t nameArg, JobAccess access);
// Binds the arguments by the parameter names and finds the job that
// @job_id / @job_name (both among the names) identify; nullopt (the error
// sent) when either fails.
std::optional<JobRef> bindJob(AgentCall &c, const Args &in, std::initializer_list<const char *> names, JobAccess access);
// A uniqueidentifier given as text or as 16 bytes; nullopt when it is neither.
std::optional<std::string> jobIdText(const Value &v);
// The caller may change jobs of that owner.
bool mayAdminister(AgentCall &c, const std::string &owner);
// The job's definition changed: date_modified and version_number.
bool touchJob(AgentCall &c, const std::string &jobId);
// A category of class 1 job, 2 alert, 3 operator by name; nullopt (14234 sent) when unknown.
std::optional<int64_t> categoryId(AgentCall &c, int categoryClass, const std::string &name, const char *param);
// The id the query (one variable, @n) finds for a name; nullopt (14262 for param sent) when none.
std::optional<int64_t> idByName(AgentCall &c, std::string_view sql, const std::string &name, const char *param);
// An operator's id by name; nullopt (14262 sent) when unknown.
std::optional<int64_t> operatorId(AgentCall &c, const std::string &name, const char *param);
// The Agent's date and time now (YYYYMMDD, HHMMSS).
std::pair<int64_t, int64_t> agentNow(AgentCall &c);

constexpr const char *kNoJob = "00000000-0000-0000-0000-000000000000";

const std::vector<NamedProc> &jobProcedures();
const std::vector<NamedProc> &objectProcedures();

} // namespace septima::srv::procs::agentprocs
