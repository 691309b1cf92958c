#pragma once
// The Agent inside the server: msdb as its store, sessions of the engine for
// its T-SQL steps, the server's counters, and its control for the msdb
// procedures. Made when the engine opens and started unless the setting
// agent_autostart is 0; stopped before the engine closes.
//
// Settings (lower-case keys; defaults in brackets):
//   agent_autostart         1 starts the Agent with the server [1]
//   agent_log_file          the Agent log's Windows path [C:\MSSQL7\LOG\SQLAGENT.OUT]
//   agent_cmdexec_timeout   seconds a CmdExec step may run [3600]
//   agent_idle_cpu_duration seconds without a running request before the processor counts as
//                           idle (schedules of type 128) [600]
//   agent_stop_wait         seconds a stop waits for running steps before cancelling them [5]
//   agent_test_clock        tests only: YYYYMMDDHHMMSS, a clock that moves only through
//                           sp_agent_test_clock [unset: the machine's clock]

#include "AgentControl.h"
#include "AgentHost.h"
#include "AgentStore.h"
#include "LoginStatus.h"
#include "SystemProcs.h"

#include <memory>
#include <mutex>
#include <optional>

namespace septima::srv {

class EngineImpl;
class SessionImpl;

class EngineAgent : public AgentControl, private agent::AgentStore, private agent::AgentHost {
public:
  explicit EngineAgent(EngineImpl &engine);
  ~EngineAgent() override;
  EngineAgent(const EngineAgent &) = delete;
  EngineAgent &operator=(const EngineAgent &) = delete;

  // Starts the Agent when the settings want it; a failure goes to the error log.
  void startWithServer();
  // A logged error (RAISERROR WITH LOG, severity over 18): the feed of event alerts.
  void errorLogged(int number, int severity, const std::string &database, const std::string &text);

  agent::Agent &agent() override { return *agent_; }
  agent::ManualClock *testClock() override { return testClock_; }
  agent::Moment now() override { return clock_->now(); }

private:
  // AgentStore over msdb's tables
  agent::AgentData load() override;
  int64_t appendHistory(const agent::HistoryRow &row) override;
  void recordStepRun(const std::string &jobId, int stepId, const agent::LastRun &run) override;
  void recordJobRun(const std::string &jobId, const agent::LastRun &run, const std::string &message) override;
  void recordNextRun(const std::string &jobId, int scheduleId, int date, int time) override;
  void recordAlertOccurrence(int alertId, int date, int time) override;
  void recordAlertResponse(int alertId, int date, int time) override;
  void recordOperatorNotified(int operatorId, agent::NotifyMethod method, int date, int time) override;
  void deleteJob(const std::string &jobId) override;
  void saveRunMarker(const agent::RunMarker &marker) override;
  void clearRunMarker(const std::string &jobId) override;
  std::vector<agent::RunMarker> runMarkers() override;

  // AgentHost over the engine's sessions
  agent::StepResult runTsql(const agent::StepContext &ctx) override;
  bool isSysadmin(const std::string &login) override;
  // master..sysperfinfo.
  std::vector<agent::PerfCounter> perfCounters() override;
  // No session has run a request for agent_idle_cpu_duration seconds of the Agent's clock.
  bool cpuIdle() override;

  // T-SQL on the Agent's own session, one batch at a time; throws on an error.
  QueryResult query(const std::string &sql, const QueryParams &params = {});
  // A login's status, read on the Agent's own session.
  std::optional<LoginStatus> login(const std::string &name);

  EngineImpl &engine_;
  std::unique_ptr<agent::Clock> clock_;
  agent::ManualClock *testClock_ = nullptr;
  int64_t idleDuration_ = 600;
  std::optional<agent::Moment> quietSince_; // since when no session has been running (scheduler thread only)
  std::mutex sessionMutex_;
  std::unique_ptr<SessionImpl> session_;
  std::unique_ptr<agent::Agent> agent_;
};

} // namespace septima::srv
