#pragma once
// One run of a job: its steps from the start step on, each step's success
// and failure actions, retries on the clock, a history row per step attempt
// and one for the job's outcome (step 0), step output files, the
// notification of operators and the deletion of the job by their levels.

#include "AgentHost.h"
#include "AgentLog.h"
#include "AgentRecords.h"
#include "AgentStore.h"
#include "Notifier.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::agent {

struct AgentConfig {
  std::string serverName;           // history rows and notification texts
  std::string version = "7.00.1063";
  std::string logPath;              // the Agent log on this machine
  std::string logName;              // the same as the server names it (C:\MSSQL7\LOG\SQLAGENT.OUT)
  std::string spoolFolder;          // notifications
  std::string cmdExecFolder;        // where CmdExec steps start (empty: the server's own folder)
  // A server (Windows) path of a step output file to a path on this
  // machine; nullopt refuses it. Unset: output files are refused.
  std::function<std::optional<std::string>(std::string_view)> hostPath;
  std::chrono::seconds cmdExecTimeLimit{3600};
  std::chrono::milliseconds stopWait{15000}; // how long a stop waits for running steps before cancelling them
  int counterPollSeconds = 20;        // performance alerts and the idle state, on the Agent's clock
  int maxStepsPerRun = 1000;          // a run of go-to-step actions that loops is stopped there
};

struct AgentContext {
  const AgentConfig &config;
  AgentStore &store;
  AgentHost &host;
  const Clock &clock;
  AgentLog &log;
  Notifier &notifier;
};

// A run as the Agent and the running thread share it.
struct RunState {
  std::string jobId;
  int requestSource = kByUser;
  std::string requestSourceId; // the login, schedule id or alert id
  std::string invokedBy;       // "User sa", "Schedule 3 (Nightly)", ...
  int startStepId = 0;         // 0: the job's start step
  CancelToken cancel;
  std::atomic<bool> shuttingDown{false};
  std::atomic<int> status{kExecuting};
  std::atomic<int> currentStep{0};
  std::atomic<int> retryAttempt{0};
  // Waits on the Agent's clock; false when the run was cancelled or the
  // Agent is stopping.
  std::function<bool(Moment until)> waitUntil;
};

struct RunOutcome {
  int status = kRunFailed; // kRunSucceeded, kRunFailed or kRunCancelled
  bool jobDeleted = false;
};

// Who stops the runs still going when the Agent stops.
extern const char *const kAgentShutdown;

// Runs the job to its end on the calling thread.
RunOutcome runJob(const AgentContext &ctx, const Job &job, const std::vector<Operator> &operators, RunState &state);

// Writes the outcome of runs that a crash cut short (their markers are
// left in the store) and clears the markers.
void recoverInterruptedRuns(AgentStore &store, AgentLog &log, const std::string &serverName);

// The subsystems steps may name (sp_enum_sqlagent_subsystems); only TSQL and
// CmdExec run on this server.
struct Subsystem {
  const char *name;
  const char *description;
  bool available;
};
const std::vector<Subsystem> &subsystems();

} // namespace septima::srv::agent
