/*
 * Starts jobs from schedules, requests, alerts, an idle processor and the agent's own start, and
 * answers logged errors and counter thresholds with alerts. One scheduler thread reloads changed
 * definitions, handles queued errors, polls the counters and fires due schedules, while each job
 * runs on a thread of its own. The definitions, next runs, active runs and queue are shared under
 * mutex_, which is released around calls to the store and the host. busy_ marks such gaps for
 * waitQuiet(). Requests are accepted only between start() and stop(), and stop() ends the
 * scheduler before it waits for the jobs.
 */
#include "Names.h"
#include "Agent.h"

#include "Alerts.h"
#include "TextCodec.h"

#include <unistd.h>

#include <cstdio>
#include <limits>

namespace septima::srv::agent {
namespace {

// Errors that arrive while this many are waiting are dropped by errorLogged().
constexpr size_t kMaxQueuedEvents = 1000;

AgentError agentNotRunning() {
  return {22022, 16, "SQLServerAgent is not currently running so it cannot be notified of this action."};
}

// Two decimals, so 12.5 reads 12.50. A number too long for the buffer is cut off, not written past
// its end.
std::string formatValue(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

} // namespace

// The parameter config is moved from at once, so the later members read config_. No thread starts
// here; that is left to start().
Agent::Agent(AgentConfig config, AgentStore &store, AgentHost &host, Clock &clock)
    : config_(std::move(config)), store_(store), host_(host), clock_(clock), log_(config_.logPath, clock),
      notifier_(config_.spoolFolder, log_, store, clock), ctx_{config_, store_, host_, clock_, log_, notifier_} {
  // Waits on the agent's clock sleep on cv_, so a call from the clock has to wake them. Taking
  // mutex_ first means a thread that has just tested its condition is already asleep and cannot
  // miss the call.
  clockSubscription_ = clock_.subscribe([this] {
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  });
}

// The threads are joined before the members they use go away. The subscription captures this, so
// it has to end before mutex_ and cv_ are destroyed.
Agent::~Agent() {
  stop();
  clock_.unsubscribe(clockSubscription_);
}

int Agent::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// lifeMutex_ is held throughout, so a start and a stop cannot overlap. The status stays at
// starting until the definitions are read, and job requests are refused until then.
std::optional<AgentError> Agent::start() {
  std::lock_guard life(lifeMutex_);
  {
    std::lock_guard lock(mutex_);
    if (status_ != kAgentStopped)
      return AgentError{22022, 16, "SQLServerAgent is already running."};
    status_ = kAgentStarting;
    stopping_ = false;
    // Forces the reload below to read the store. Clearing wasIdle_ makes a processor already idle
    // at the first poll count as newly idle.
    stale_ = true;
    wasIdle_ = false;
  }
  log_.write(LogType::Info, "100",
             "Microsoft SQLServerAgent version " + config_.version + " : Process ID " + std::to_string(::getpid()));
  log_.write(LogType::Info, "101", "SQL Server " + config_.serverName + " version " + config_.version);
  log_.write(LogType::Info, "102", "Error log file: " + config_.logName);
  // Comes before anything can launch, so the runs it finds cannot belong to this start.
  recoverInterruptedRuns(store_, log_, config_.serverName);
  {
    std::lock_guard lock(mutex_);
    // Runs due at this very second still fire.
    processedUpTo_ = clock_.now() - 1;
    // Started at second 1000, the agent has processed up to 999 and polls first at 1000, that is,
    // at once. Both values have to be set before reload(), which works out next runs from them.
    nextPoll_ = processedUpTo_ + 1;
  }
  reload();
  {
    std::lock_guard lock(mutex_);
    status_ = kAgentExecuting;
    // A job with several schedules for the agent's start is launched once, by the first enabled
    // one.
    for (const auto &job : data_.jobs) {
      if (!job.enabled)
        continue;
      for (const auto &s : job.schedules) {
        if (s.enabled && s.spec.freqType == kFreqAgentStart && !findRun(job.jobId)) {
          launch(job, 0, kByBoot, std::to_string(s.scheduleId), "the start of SQL Server Agent");
          break;
        }
      }
    }
    // The new thread waits for mutex_, so it first sees the agent with its status set and these
    // jobs launched.
    scheduler_ = std::thread([this] { schedulerLoop(); });
  }
  log_.write(LogType::Info, "146", "Request servicer engine started");
  return std::nullopt;
}

// Does nothing unless the agent is executing. Running jobs get stopWait to finish, are then
// cancelled, and after that are waited for without a limit.
void Agent::stop() {
  std::lock_guard life(lifeMutex_);
  std::unique_lock lock(mutex_);
  if (status_ != kAgentExecuting)
    return;
  status_ = kAgentStopping;
  stopping_ = true;
  // Ends a job's wait on the clock early; waitOnClock() tests this flag.
  for (auto &r : runs_)
    r->state.shuttingDown = true;
  cv_.notify_all();
  // The scheduler needs mutex_ to leave its loop, so joining it with the lock held would never
  // end.
  lock.unlock();
  if (scheduler_.joinable())
    scheduler_.join();
  lock.lock();

  auto allDone = [this] {
    for (auto &r : runs_)
      if (!r->done)
        return false;
    return true;
  };
  if (!cv_.wait_for(lock, config_.stopWait, allDone)) {
    // Shared pointers keep the runs alive while the lock is off for logging and cancelling.
    std::vector<std::shared_ptr<ActiveRun>> left;
    for (auto &r : runs_)
      if (!r->done)
        left.push_back(r);
    lock.unlock();
    for (auto &r : left) {
      log_.write(LogType::Warning, "LOG", "Job '" + r->job.name + "' is cancelled as SQL Server Agent stops.");
      r->state.cancel.cancel(kAgentShutdown);
    }
    lock.lock();
    // Wakes the jobs asleep in waitOnClock() so that they see the cancellation.
    cv_.notify_all();
    cv_.wait(lock, allDone);
  }
  auto runs = std::move(runs_);
  runs_.clear();
  lock.unlock();
  for (auto &r : runs)
    if (r->thread.joinable())
      r->thread.join();
  log_.write(LogType::Info, "098", "SQLServerAgent terminated (normally)");
  lock.lock();
  // Errors still queued are dropped and do not fire alerts at the next start.
  events_.clear();
  status_ = kAgentStopped;
  cv_.notify_all();
}

// Only marks the data. The scheduler reads it when it wakes, or startJob() does if it comes first.
void Agent::definitionsChanged() {
  std::lock_guard lock(mutex_);
  stale_ = true;
  cv_.notify_all();
}

// loadMutex_ lets one load run at a time. A second caller waits for it, finds the data no longer
// stale and returns with the fresh definitions in place. Call it without mutex_, which it takes
// itself.
void Agent::reload() {
  std::lock_guard load(loadMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!stale_)
      return;
    // A change made while loading marks the data stale again.
    stale_ = false;
    ++busy_;
  }
  std::vector<std::pair<ScheduleKey, std::optional<Moment>>> changed;
  log_.guard("LOG", "The jobs, alerts and operators could not be read", [&] {
    // Loaded into a local without mutex_, so requests are not held up by the store. data_ is
    // replaced only once load() has returned, so a load that throws leaves the old definitions
    // whole.
    AgentData data = store_.load();
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
    recomputeNextRuns(changed);
  });
  saveNextRuns(changed);
  std::lock_guard lock(mutex_);
  // Lowered only after the next runs are saved, so waitQuiet() does not return before they are in
  // the store.
  --busy_;
  cv_.notify_all();
}

// The caller holds mutex_. Only schedules whose next run differs from the loaded one go into
// changed, which spares the store needless writes. A disabled job or schedule has no next run and
// is recorded as date 0 and time 0.
void Agent::recomputeNextRuns(std::vector<std::pair<ScheduleKey, std::optional<Moment>>> &changed) {
  // Runs up to the moment the scheduler has dealt with have fired already.
  std::map<ScheduleKey, std::optional<Moment>> next;
  for (auto &job : data_.jobs) {
    for (auto &s : job.schedules) {
      const ScheduleKey key{job.jobId, s.scheduleId};
      const std::optional<Moment> m =
          job.enabled && s.enabled ? nextRun(s.spec, processedUpTo_ + 1) : std::nullopt;
      next[key] = m;
      const int date = m ? ymdOf(*m) : 0, time = m ? hmsOf(*m) : 0;
      if (date != s.nextRunDate || time != s.nextRunTime) {
        s.nextRunDate = date;
        s.nextRunTime = time;
        changed.emplace_back(key, m);
      }
    }
  }
  // The map is replaced whole, so schedules that are gone from the data drop out of it.
  nextRuns_ = std::move(next);
}

// Called without mutex_, from a list of copies. Each write has its own guard.
void Agent::saveNextRuns(const std::vector<std::pair<ScheduleKey, std::optional<Moment>>> &changed) {
  for (const auto &[key, m] : changed)
    log_.guard("LOG", "The next run of a schedule could not be recorded",
               [&] { store_.recordNextRun(key.first, key.second, m ? ymdOf(*m) : 0, m ? hmsOf(*m) : 0); });
}

// The caller holds mutex_ and must not keep the pointer past it, because a reload replaces the
// list it points into.
const Job *Agent::findJob(const std::string &jobId) const {
  for (const auto &j : data_.jobs)
    if (iequals(j.jobId, jobId))
      return &j;
  return nullptr;
}

// Finished runs stay in runs_ until they are reaped, so they are passed over here and their job
// can start again at once. The caller holds mutex_.
std::shared_ptr<Agent::ActiveRun> Agent::findRun(const std::string &jobId) const {
  for (const auto &r : runs_)
    if (!r->done && iequals(r->job.jobId, jobId))
      return r;
  return nullptr;
}

// The caller holds mutex_ and has checked that the job is not running. The job and the operators
// are copied, so a reload during the run does not change them. A startStepId of 0 means that no
// step was named.
void Agent::launch(const Job &job, int startStepId, int source, const std::string &sourceId,
                   const std::string &invokedBy) {
  auto run = std::make_shared<ActiveRun>();
  run->job = job;
  run->operators = data_.operators;
  run->state.jobId = job.jobId;
  run->state.requestSource = source;
  run->state.requestSourceId = sourceId;
  run->state.invokedBy = invokedBy;
  run->state.startStepId = startStepId;
  run->state.shuttingDown = stopping_;
  // A plain pointer, because a shared one held by the run's own callback would keep the run alive
  // for ever. runs_ owns it until reap() or stop() has joined the thread.
  ActiveRun *r = run.get();
  r->state.waitUntil = [this, r](Moment until) { return waitOnClock(*r, until); };
  runs_.push_back(run);
  r->thread = std::thread([this, r] {
    const RunOutcome out = runJob(ctx_, r->job, r->operators, r->state);
    std::lock_guard lock(mutex_);
    r->done = true;
    // A job deleted by its own run is still in data_, and the reload takes it out.
    if (out.jobDeleted)
      stale_ = true;
    cv_.notify_all();
  });
}

// Returns true once the moment is reached and false if the run is cancelled or the agent stops.
// Those are tested first, so a cancelled run gets false even when its time has come.
bool Agent::waitOnClock(ActiveRun &run, Moment until) {
  std::unique_lock lock(mutex_);
  bool reached = false;
  while (!run.state.cancel.cancelled() && !run.state.shuttingDown) {
    if (clock_.now() >= until) {
      reached = true;
      break;
    }
    run.waiting = true;
    run.waitingUntil = until;
    // quiet() counts a waiting run as at rest, so waitQuiet() has to look again.
    cv_.notify_all();
    clock_.waitFor(lock, cv_, until);
  }
  run.waiting = false;
  return reached;
}

std::optional<AgentError> Agent::startJob(const std::string &jobId, const std::string &stepName,
                                          const std::string &login) {
  if (status() != kAgentExecuting)
    return agentNotRunning();
  // Lets a request find a job defined a moment ago. No lock is held meanwhile, so the status is
  // tested again afterwards.
  reload();
  std::lock_guard lock(mutex_);
  if (status_ != kAgentExecuting)
    return agentNotRunning();
  const Job *job = findJob(jobId);
  if (!job)
    return AgentError{14262, 16, "The specified @job_id ('" + jobId + "') does not exist."};
  const std::string refused = "SQLServerAgent Error: Request to run job " + job->name + " (from User " + login +
                              ") refused because ";
  if (auto run = findRun(jobId))
    return AgentError{22022, 16, refused + "the job is already running from a request by " + run->state.invokedBy + "."};
  if (job->steps.empty())
    return AgentError{22022, 16, refused + "the job has no steps."};
  // 0 stands for no step, so a real step is expected to have another id. If two steps share the
  // name, the later one is taken.
  int stepId = 0;
  if (!stepName.empty()) {
    for (const auto &s : job->steps)
      if (iequals(s.name, stepName))
        stepId = s.stepId;
    if (stepId == 0)
      return AgentError{14262, 16, "The specified @step_name ('" + stepName + "') does not exist."};
  }
  launch(*job, stepId, kByUser, login, "User " + login);
  return std::nullopt;
}

// Returns once the cancellation is asked for, without waiting for the job to end.
std::optional<AgentError> Agent::stopJob(const std::string &jobId, const std::string &login) {
  std::shared_ptr<ActiveRun> run;
  {
    std::lock_guard lock(mutex_);
    if (status_ != kAgentExecuting)
      return agentNotRunning();
    run = findRun(jobId);
    if (!run) {
      const Job *job = findJob(jobId);
      return AgentError{22022, 16,
                        "SQLServerAgent Error: Request to stop job " + (job ? job->name : jobId) + " (from User " +
                            login + ") refused because the job is not currently running."};
    }
  }
  run->state.cancel.cancel("User " + login);
  // Locking before the notify closes the gap in waitOnClock() between its test and its sleep;
  // without it the wake-up could be lost.
  std::lock_guard lock(mutex_);
  cv_.notify_all();
  return std::nullopt;
}

// Only queues the error, so the thread that logged it does not wait for alerts. Nothing is kept
// while the agent is not executing.
void Agent::errorLogged(LoggedError e) {
  std::lock_guard lock(mutex_);
  if (status_ != kAgentExecuting || events_.size() >= kMaxQueuedEvents)
    return;
  events_.push_back(std::move(e));
  cv_.notify_all();
}

std::vector<JobActivity> Agent::activity() const {
  std::lock_guard lock(mutex_);
  std::vector<JobActivity> out;
  for (const auto &job : data_.jobs) {
    JobActivity a;
    a.jobId = job.jobId;
    std::optional<Moment> earliest;
    for (const auto &s : job.schedules) {
      auto it = nextRuns_.find({job.jobId, s.scheduleId});
      // The strict comparison keeps the first of two schedules due at the same moment.
      if (it != nextRuns_.end() && it->second && (!earliest || *it->second < *earliest)) {
        earliest = it->second;
        a.nextRunScheduleId = s.scheduleId;
      }
    }
    if (earliest) {
      a.nextRunDate = ymdOf(*earliest);
      a.nextRunTime = hmsOf(*earliest);
    }
    if (auto run = findRun(job.jobId)) {
      a.running = true;
      a.state = run->state.status;
      a.requestSource = run->state.requestSource;
      a.requestSourceId = run->state.requestSourceId;
      a.currentStep = run->state.currentStep;
      a.currentRetryAttempt = run->state.retryAttempt;
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The caller holds mutex_. True when nothing is left to do at the clock's present moment, or when
// the agent is not executing.
bool Agent::quiet() const {
  if (status_ != kAgentExecuting)
    return true;
  const Moment now = clock_.now();
  if (stale_ || busy_ > 0 || !events_.empty() || processedUpTo_ < now)
    return false;
  // At second 1000 a run waiting until 1001 is at rest, but one waiting until 1000 still has work
  // to do.
  for (const auto &r : runs_)
    if (!r->done && !(r->waiting && r->waitingUntil > now))
      return false;
  return true;
}

// The timeout runs in real time, not on the agent's clock, and gives false when it passes.
bool Agent::waitQuiet(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return quiet(); });
}

// Joins with mutex_ held, which cannot deadlock: a run sets done under mutex_ as its last work, so
// whoever sees it with the lock knows the thread has let go.
void Agent::reap() {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if ((*it)->done) {
      if ((*it)->thread.joinable())
        (*it)->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

// Each pass does one kind of work. Where the lock was dropped the loop starts over, since anything
// may have changed. Definitions come first, so errors and schedules are judged by current data.
void Agent::schedulerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    reap();
    if (stale_) {
      lock.unlock();
      reload();
      lock.lock();
      continue;
    }
    if (!events_.empty()) {
      auto events = std::move(events_);
      events_.clear();
      ++busy_;
      lock.unlock();
      handleEvents(std::move(events));
      lock.lock();
      --busy_;
      continue;
    }
    const Moment now = clock_.now();
    if (now >= nextPoll_) {
      // Counted from now, so polls missed while the thread was late are not made up. An interval
      // of 0 or less becomes one second.
      nextPoll_ = now + std::max(1, config_.counterPollSeconds);
      ++busy_;
      lock.unlock();
      pollCounters();
      lock.lock();
      --busy_;
      continue;
    }

    // Due schedules: each fires once however late, then looks ahead from now.
    std::vector<std::pair<ScheduleKey, std::optional<Moment>>> changed;
    for (auto &job : data_.jobs) {
      for (auto &s : job.schedules) {
        const ScheduleKey key{job.jobId, s.scheduleId};
        auto it = nextRuns_.find(key);
        if (it == nextRuns_.end() || !it->second || *it->second > now)
          continue;
        // A run skipped because the job is still busy is not kept for later; the schedule moves on
        // all the same.
        if (findRun(job.jobId))
          log_.write(LogType::Warning, "LOG",
                     "Job '" + job.name + "' is still running; schedule " + std::to_string(s.scheduleId) + " (" +
                         s.name + ") does not start it again.");
        else
          launch(job, 0, kByScheduler, std::to_string(s.scheduleId),
                 "Schedule " + std::to_string(s.scheduleId) + " (" + s.name + ")");
        // A schedule due at 1000 but seen at 1300 launches once, and its next run is sought from
        // 1301.
        it->second = nextRun(s.spec, now + 1);
        s.nextRunDate = it->second ? ymdOf(*it->second) : 0;
        s.nextRunTime = it->second ? hmsOf(*it->second) : 0;
        changed.emplace_back(key, it->second);
      }
    }
    // The maximum keeps this from going back if the clock does, so a reload does not bring past
    // runs up again.
    processedUpTo_ = std::max(processedUpTo_, now);
    cv_.notify_all();
    if (!changed.empty()) {
      ++busy_;
      lock.unlock();
      saveNextRuns(changed);
      lock.lock();
      --busy_;
      continue;
    }

    // Sleeps until the poll or the next run, whichever is nearer.
    Moment earliest = nextPoll_;
    for (const auto &[key, m] : nextRuns_)
      if (m && *m < earliest)
        earliest = *m;
    // The clock may have moved during the pass, so it is read again before sleeping. mutex_ is
    // held from here into the wait, so a change cannot slip in between.
    if (stopping_ || stale_ || !events_.empty() || clock_.now() >= earliest)
      continue;
    bool finished = false;
    for (const auto &r : runs_)
      finished = finished || r->done;
    if (finished)
      continue;
    clock_.waitFor(lock, cv_, earliest);
  }
}

// The alerts are copied because fireAlert() takes mutex_ itself. One error can fire several
// alerts.
void Agent::handleEvents(std::deque<LoggedError> events) {
  std::vector<Alert> alerts;
  {
    std::lock_guard lock(mutex_);
    alerts = data_.alerts;
  }
  for (const auto &e : events)
    for (const auto &a : alerts)
      if (eventMatches(a, e))
        fireAlert(a, "Error: " + std::to_string(e.number) + ", Severity: " + std::to_string(e.severity) + ", " +
                         e.text);
}

// Idle jobs start only when the processor turns idle, not at each idle poll. Polls reading busy,
// idle, idle, busy, idle launch at the second and the fifth. Call it without mutex_.
void Agent::pollCounters() {
  bool idle = false;
  log_.guard("LOG", "The idle state could not be read", [&] { idle = host_.cpuIdle(); });
  std::vector<Alert> alerts;
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    if (idle && !wasIdle_) {
      for (const auto &job : data_.jobs) {
        if (!job.enabled || findRun(job.jobId))
          continue;
        for (const auto &s : job.schedules) {
          if (s.enabled && s.spec.freqType == kFreqIdle) {
            launch(job, 0, kByIdle, std::to_string(s.scheduleId), "an idle CPU condition");
            break;
          }
        }
      }
    }
    wasIdle_ = idle;
    for (const auto &a : data_.alerts)
      if (a.enabled && a.isPerformanceAlert())
        alerts.push_back(a);
  }
  // The host is not asked for counters when no enabled alert uses them.
  if (alerts.empty())
    return;
  std::vector<PerfCounter> counters;
  if (!log_.guard("ALERT", "The performance counters could not be read", [&] { counters = host_.perfCounters(); }))
    return;
  for (const auto &a : alerts) {
    const auto c = parsePerfCondition(a.performanceCondition);
    if (!c)
      continue;
    // The alert fires at every poll while its condition holds; the delay in fireAlert() is what
    // spaces out the responses.
    if (const auto value = conditionHolds(*c, counters)) {
      const char *relation = c->comparator == '<' ? "below" : c->comparator == '>' ? "above" : "equal to";
      fireAlert(a, "The SQL Server performance counter '" + c->counter + "' (instance '" +
                       (c->instance.empty() ? std::string("N/A") : c->instance) + "') of object '" + c->object +
                       "' is now " + relation + " the threshold of " + formatValue(c->value) +
                       " (the current value is " + formatValue(*value) + ").");
    }
  }
}

// Records the occurrence first, even if no response follows. Then it claims the response, starts
// the job and collects the recipients under mutex_, and sends the messages after releasing it.
void Agent::fireAlert(const Alert &alert, const std::string &description) {
  const Moment now = clock_.now();
  log_.write(LogType::Info, "ALERT", "Alert '" + alert.name + "' occurred: " + description);
  log_.guard("ALERT", "The occurrence of alert '" + alert.name + "' could not be recorded",
             [&] { store_.recordAlertOccurrence(alert.id, ymdOf(now), hmsOf(now)); });

  std::string jobName;
  std::vector<std::pair<Operator, int>> recipients;
  {
    std::lock_guard lock(mutex_);
    // The argument is a copy that may be older than the last response, so the delay is judged by
    // the entry in data_. An alert removed meanwhile gets no response.
    Alert *current = nullptr;
    for (auto &a : data_.alerts)
      if (a.id == alert.id)
        current = &a;
    if (!current || stopping_)
      return;
    // With a delay of 60 and a response at second 1000, an occurrence at 1059 is passed over and
    // one at 1060 is answered. A last date of 0 means there has been no response yet.
    if (current->lastResponseDate != 0 && current->delayBetweenResponses > 0 &&
        now < momentOf(current->lastResponseDate, current->lastResponseTime) + current->delayBetweenResponses)
      return;
    // Set before the lock is released, so the next error of the same batch already meets the
    // delay.
    current->lastResponseDate = ymdOf(now);
    current->lastResponseTime = hmsOf(now);

    if (namesJob(alert.jobId)) {
      if (const Job *job = findJob(alert.jobId)) {
        jobName = job->name;
        if (findRun(job->jobId))
          log_.write(LogType::Warning, "ALERT",
                     "Alert '" + alert.name + "' does not start job '" + job->name + "': it is running.");
        else
          launch(*job, 0, kByAlerter, std::to_string(alert.id),
                 "Alert " + std::to_string(alert.id) + " (" + alert.name + ")");
      } else {
        log_.write(LogType::Warning, "ALERT", "The job of alert '" + alert.name + "' does not exist.");
      }
    }
    // Operators are copied with their methods, so a slow delivery does not hold mutex_.
    for (const auto &n : data_.notifications) {
      if (n.alertId != alert.id)
        continue;
      for (const auto &op : data_.operators)
        if (op.id == n.operatorId)
          recipients.emplace_back(op, n.methods);
    }
  }
  log_.guard("ALERT", "The response to alert '" + alert.name + "' could not be recorded",
             [&] { store_.recordAlertResponse(alert.id, ymdOf(now), hmsOf(now)); });

  const std::string subject = "SQL Server Alert System: '" + alert.name + "' occurred on \\\\" + config_.serverName;
  for (const auto &[op, methods] : recipients) {
    // Both masks are tested per method. An operator with email and net send gets two messages, and
    // if includeEventDescription has only the email bit, only the email carries the description.
    for (NotifyMethod m : {kByEmail, kByPager, kByNetSend}) {
      if (!(methods & m))
        continue;
      std::string body = "DATE/TIME:\t" + stampText(now);
      if (alert.includeEventDescription & m)
        body += "\n\nDESCRIPTION:\t" + description;
      if (!alert.notificationMessage.empty())
        body += "\n\nCOMMENT:\t" + alert.notificationMessage;
      if (!jobName.empty())
        body += "\n\nJOB RUN:\t" + jobName;
      notifier_.notify(op, m, subject, body);
    }
  }
}

} // namespace septima::srv::agent
