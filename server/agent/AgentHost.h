#pragma once
// What the Agent needs of the server it runs in: T-SQL steps run in a
// session, the owner's rights, performance counters and the idle state.
// The engine implements it; tests use a fake.

#include "AgentRecords.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace septima::srv::agent {

// Asked to stop a running step (a stop job request, the Agent's stop).
// Thread-safe: cancel() comes from another thread than the step's.
class CancelToken {
public:
  // The first call wins; `by` names who stopped it ("User sa").
  void cancel(const std::string &by);
  bool cancelled() const;
  std::string cancelledBy() const;
  // Runs f on cancel (at once when already cancelled); an empty f removes it.
  // f must not call back into the token.
  void onCancel(std::function<void()> f);

private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::string by_;
  std::function<void()> onCancel_;
};

struct StepContext {
  const Job &job;
  const JobStep &step;
  std::string login;       // who the step runs as: the owner, or for a sysadmin's job its database user's login
  std::string userName;    // the step's database_user_name when it applies, else empty
  std::string database;    // the step's database (master when none is set)
  CancelToken &cancel;
};

struct StepResult {
  bool succeeded = false;
  int sqlMessageId = 0; // the last error's number and severity (T-SQL)
  int sqlSeverity = 0;
  std::string executedAs; // "dbo": written as "Executed as user: dbo."
  std::string output;     // the messages or the process output, lines joined by '\n'
};

class AgentHost {
public:
  virtual ~AgentHost() = default;
  // Runs a TSQL step's command as one batch in a new session of ctx.login
  // (and ctx.userName when set) in ctx.database. Called on a job's thread;
  // must end soon after ctx.cancel fires (the session's cancel). A step
  // fails on an error of severity 11 or more.
  virtual StepResult runTsql(const StepContext &ctx) = 0;
  // Whether the login is a member of sysadmin (CmdExec steps, database users).
  virtual bool isSysadmin(const std::string &login) = 0;
  // The counters performance alerts are checked against (sysperfinfo).
  virtual std::vector<PerfCounter> perfCounters() { return {}; }
  // Whether the server's processors count as idle now (schedules of type 128).
  virtual bool cpuIdle() { return false; }
};

} // namespace septima::srv::agent
