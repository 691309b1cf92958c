#pragma once
// The Agent inside the server: a scheduler thread that fires schedules,
// event and performance alerts on the Agent's clock, and one thread per
// running job.
//
// Threading: every public member may be called from any thread. The
// scheduler thread waits on a condition variable that the clock, a change of
// definitions, a logged error, a finished run and stop() wake; it never
// sleeps a whole schedule interval. AgentStore and AgentHost are called from
// the scheduler thread, the job threads and the callers of startJob() and
// definitionsChanged(), never while the Agent holds its own lock.

#include "AgentLog.h"
#include "JobRunner.h"
#include "Notifier.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace septima::srv::agent {

// JobServer.Status
enum AgentStatus : int { kAgentExecuting = 1, kAgentStopped = 3, kAgentStarting = 4, kAgentStopping = 5 };

// One job as xp_sqlagent_enum_jobs shows it.
struct JobActivity {
  std::string jobId;
  bool running = false;
  int state = kIdle;           // ExecutionStatus
  int requestSource = 0;       // RequestSource of the run, 0 when idle
  std::string requestSourceId; // the login, schedule id or alert id
  int currentStep = 0;
  int currentRetryAttempt = 0;
  int nextRunDate = 0; // the earliest next run of its enabled schedules
  int nextRunTime = 0;
  int nextRunScheduleId = 0;
};

class Agent {
public:
  Agent(AgentConfig config, AgentStore &store, AgentHost &host, Clock &clock);
  ~Agent(); // stops
  Agent(const Agent &) = delete;
  Agent &operator=(const Agent &) = delete;

  // Writes the outcome of runs a crash cut short, loads msdb's data, keeps
  // the next run of every schedule and runs the jobs scheduled for the
  // Agent's start. An error when it is not stopped.
  std::optional<AgentError> start();
  // Starts no more runs; waits config.stopWait for the running steps, then
  // cancels them; every run writes its outcome before stop() returns.
  void stop();
  int status() const; // AgentStatus

  // msdb's jobs, steps, schedules, operators, alerts or notifications
  // changed: read again before the next decision (next runs are recomputed
  // at once).
  void definitionsChanged();

  // sp_start_job: at the named step (empty: the job's start step).
  std::optional<AgentError> startJob(const std::string &jobId, const std::string &stepName, const std::string &login);
  // sp_stop_job: cancels the running step; the run ends as cancelled.
  std::optional<AgentError> stopJob(const std::string &jobId, const std::string &login);

  // A logged error (RAISERROR WITH LOG, severity over 18, or a message
  // logged by its definition): the feed of event alerts.
  void errorLogged(LoggedError e);

  // Every known job with its run state and next run (xp_sqlagent_enum_jobs).
  std::vector<JobActivity> activity() const;

  // Tests: waits (real time) until nothing can happen before the clock moves
  // again: the scheduler has caught up with the clock, no event is queued
  // and every run has ended or waits on the clock. False on time-out.
  bool waitQuiet(std::chrono::milliseconds timeout);

  AgentLog &log() { return log_; }

private:
  struct ActiveRun {
    Job job;
    std::vector<Operator> operators;
    RunState state;
    std::thread thread;
    bool done = false;
    bool waiting = false; // on the clock, until waitingUntil
    Moment waitingUntil = 0;
  };
  using ScheduleKey = std::pair<std::string, int>;

  void reload();
  void recomputeNextRuns(std::vector<std::pair<ScheduleKey, std::optional<Moment>>> &changed);
  void saveNextRuns(const std::vector<std::pair<ScheduleKey, std::optional<Moment>>> &changed);
  void schedulerLoop();
  void handleEvents(std::deque<LoggedError> events);
  void pollCounters();
  void fireAlert(const Alert &alert, const std::string &description);
  // Under mutex_.
  const Job *findJob(const std::string &jobId) const;
  std::shared_ptr<ActiveRun> findRun(const std::string &jobId) const;
  void launch(const Job &job, int startStepId, int source, const std::string &sourceId, const std::string &invokedBy);
  bool waitOnClock(ActiveRun &run, Moment until);
  bool quiet() const;
  void reap();

  AgentConfig config_;
  AgentStore &store_;
  AgentHost &host_;
  Clock &clock_;
  AgentLog log_;
  Notifier notifier_;
  AgentContext ctx_;
  int clockSubscription_ = 0;

  std::mutex loadMutex_; // one load at a time
  std::mutex lifeMutex_; // one start or stop at a time
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int status_ = kAgentStopped;
  bool stopping_ = false;
  bool stale_ = true;
  int busy_ = 0; // loads, events and polls under way outside the lock
  AgentData data_;
  std::map<ScheduleKey, std::optional<Moment>> nextRuns_;
  std::deque<LoggedError> events_;
  std::list<std::shared_ptr<ActiveRun>> runs_;
  Moment processedUpTo_ = 0;
  Moment nextPoll_ = 0;
  bool wasIdle_ = false;
  std::thread scheduler_;
};

} // namespace septima::srv::agent
