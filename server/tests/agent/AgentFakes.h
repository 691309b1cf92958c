#pragma once
// An in-memory msdb for the Agent, a scripted server and a fixture that
// runs an Agent on a manual clock in a folder of its own.
//
// The fake server runs a TSQL step's command as ';'-separated actions:
//   print <text>          a message line
//   error <n> <severity>  an error: the step fails
//   fail <k>              fails its first k runs
//   advance <seconds>     moves the clock (the step takes that long)
//   block                 waits until the step is cancelled

#include "Agent.h"
#include "AgentStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace septima::srv::agent::test {

class MemoryStore : public AgentStore {
public:
  AgentData data;
  std::vector<HistoryRow> history;
  std::map<std::pair<std::string, int>, LastRun> stepRuns;
  std::map<std::string, std::pair<LastRun, std::string>> jobRuns;
  std::map<int, std::pair<int, int>> occurrences; // alert id -> count, last date
  std::map<int, int> responses;                   // alert id -> count
  std::map<std::pair<int, int>, int> notified;    // (operator, method) -> date
  std::map<std::string, RunMarker> markers;
  std::vector<RunMarker> markerLog; // every marker saved, in order
  mutable std::mutex mutex;

  AgentData load() override {
    std::lock_guard lock(mutex);
    return data;
  }
  int64_t appendHistory(const HistoryRow &row) override {
    std::lock_guard lock(mutex);
    history.push_back(row);
    history.back().instanceId = int64_t(history.size());
    return history.back().instanceId;
  }
  void recordStepRun(const std::string &jobId, int stepId, const LastRun &run) override {
    std::lock_guard lock(mutex);
    stepRuns[{jobId, stepId}] = run;
  }
  void recordJobRun(const std::string &jobId, const LastRun &run, const std::string &message) override {
    std::lock_guard lock(mutex);
    jobRuns[jobId] = {run, message};
  }
  void recordNextRun(const std::string &jobId, int scheduleId, int date, int time) override {
    std::lock_guard lock(mutex);
    for (auto &j : data.jobs)
      if (j.jobId == jobId)
        for (auto &s : j.schedules)
          if (s.scheduleId == scheduleId) {
            s.nextRunDate = date;
            s.nextRunTime = time;
          }
  }
  void recordAlertOccurrence(int alertId, int date, int) override {
    std::lock_guard lock(mutex);
    occurrences[alertId].first++;
    occurrences[alertId].second = date;
  }
  void recordAlertResponse(int alertId, int date, int time) override {
    std::lock_guard lock(mutex);
    responses[alertId]++;
    for (auto &a : data.alerts)
      if (a.id == alertId) {
        a.lastResponseDate = date;
        a.lastResponseTime = time;
      }
  }
  void recordOperatorNotified(int operatorId, NotifyMethod method, int date, int) override {
    std::lock_guard lock(mutex);
    notified[{operatorId, int(method)}] = date;
  }
  void deleteJob(const std::string &jobId) override {
    std::lock_guard lock(mutex);
    std::erase_if(data.jobs, [&](const Job &j) { return j.jobId == jobId; });
    std::erase_if(history, [&](const HistoryRow &h) { return h.jobId == jobId; });
  }
  void saveRunMarker(const RunMarker &m) override {
    std::lock_guard lock(mutex);
    markers[m.jobId] = m;
    markerLog.push_back(m);
  }
  void clearRunMarker(const std::string &jobId) override {
    std::lock_guard lock(mutex);
    markers.erase(jobId);
  }
  std::vector<RunMarker> runMarkers() override {
    std::lock_guard lock(mutex);
    std::vector<RunMarker> out;
    for (auto &[id, m] : markers)
      out.push_back(m);
    return out;
  }

  // Copies for the test thread.
  std::vector<HistoryRow> historyOf(const std::string &jobId) const {
    std::lock_guard lock(mutex);
    std::vector<HistoryRow> out;
    for (const auto &h : history)
      if (h.jobId == jobId)
        out.push_back(h);
    return out;
  }
  Job job(const std::string &jobId) const {
    std::lock_guard lock(mutex);
    for (const auto &j : data.jobs)
      if (j.jobId == jobId)
        return j;
    return {};
  }
  template <class F> void edit(F &&f) {
    std::lock_guard lock(mutex);
    f(data);
  }
};

struct TsqlCall {
  std::string jobId;
  int stepId = 0;
  std::string login, userName, database, command;
};

class FakeHost : public AgentHost {
public:
  explicit FakeHost(ManualClock &clock) : clock_(clock) {}

  std::vector<std::string> sysadmins{"sa"};
  std::vector<PerfCounter> counters;
  bool idle = false;

  StepResult runTsql(const StepContext &ctx) override {
    int runNo = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({ctx.job.jobId, ctx.step.stepId, ctx.login, ctx.userName, ctx.database, ctx.step.command});
      runNo = ++runs_[{ctx.job.jobId, ctx.step.stepId}];
    }
    StepResult r;
    r.succeeded = true;
    r.executedAs = ctx.userName.empty() ? ctx.login : ctx.userName;
    std::istringstream actions(ctx.step.command);
    for (std::string action; std::getline(actions, action, ';');) {
      std::istringstream in(action);
      std::string verb;
      in >> verb;
      if (verb == "print") {
        std::string text;
        std::getline(in >> std::ws, text);
        r.output += (r.output.empty() ? "" : "\n") + text;
      } else if (verb == "error") {
        in >> r.sqlMessageId >> r.sqlSeverity;
        r.succeeded = false;
        r.output += (r.output.empty() ? "" : "\n") + std::string("Error ") + std::to_string(r.sqlMessageId);
      } else if (verb == "fail") {
        int k = 0;
        in >> k;
        if (runNo <= k) {
          r.succeeded = false;
          r.output += (r.output.empty() ? "" : "\n") + std::string("failing run ") + std::to_string(runNo);
        }
      } else if (verb == "advance") {
        int64_t s = 0;
        in >> s;
        clock_.advance(s);
      } else if (verb == "block") {
        std::unique_lock lock(mutex_);
        bool stopped = false;
        ctx.cancel.onCancel([&] {
          std::lock_guard l(mutex_);
          stopped = true;
          blockedCv_.notify_all();
        });
        ++blocked_;
        blockedCv_.notify_all();
        blockedCv_.wait(lock, [&] { return stopped; });
        --blocked_;
        lock.unlock();
        ctx.cancel.onCancel(nullptr);
        r.succeeded = false;
        r.output += "Query cancelled.";
      }
    }
    return r;
  }
  bool isSysadmin(const std::string &login) override {
    return std::find(sysadmins.begin(), sysadmins.end(), login) != sysadmins.end();
  }
  std::vector<PerfCounter> perfCounters() override {
    std::lock_guard lock(mutex_);
    return counters;
  }
  bool cpuIdle() override {
    std::lock_guard lock(mutex_);
    return idle;
  }
  void setCounter(const std::string &object, const std::string &counter, const std::string &instance, double v) {
    std::lock_guard lock(mutex_);
    for (auto &c : counters)
      if (c.object == object && c.counter == counter && c.instance == instance) {
        c.value = v;
        return;
      }
    counters.push_back({object, counter, instance, v});
  }
  void setIdle(bool v) {
    std::lock_guard lock(mutex_);
    idle = v;
  }
  std::vector<TsqlCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits (real time) until a step blocks.
  bool waitBlocked() {
    std::unique_lock lock(mutex_);
    return blockedCv_.wait_for(lock, std::chrono::seconds(20), [&] { return blocked_ > 0; });
  }

private:
  ManualClock &clock_;
  mutable std::mutex mutex_;
  std::condition_variable blockedCv_;
  int blocked_ = 0;
  std::vector<TsqlCall> calls_;
  std::map<std::pair<std::string, int>, int> runs_;
};

inline JobStep makeStep(int id, std::string name, std::string command, int onSuccess = kGoToNextStep,
                        int onFail = kQuitWithFailure) {
  JobStep s;
  s.stepId = id;
  s.name = std::move(name);
  s.command = std::move(command);
  s.onSuccessAction = onSuccess;
  s.onFailAction = onFail;
  return s;
}

inline Job makeJob(std::string id, std::string name, std::vector<JobStep> steps, std::string owner = "sa") {
  Job j;
  j.jobId = std::move(id);
  j.name = std::move(name);
  j.owner = std::move(owner);
  j.steps = std::move(steps);
  if (!j.steps.empty())
    j.steps.back().onSuccessAction = j.steps.back().onSuccessAction == kGoToNextStep ? kQuitWithSuccess
                                                                                      : j.steps.back().onSuccessAction;
  return j;
}

class AgentFixture : public ::testing::Test {
protected:
  // Monday 1 January 2001, 10:00:00.
  AgentFixture() : clock(momentOf(20010101, 100000)), host(clock) {
    static int n = 0;
    folder = std::filesystem::temp_directory_path() / ("agent-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::create_directories(folder / "C");
    config.serverName = "SEPTIMA";
    config.logPath = (folder / "SQLAGENT.OUT").string();
    config.logName = "C:\\MSSQL7\\LOG\\SQLAGENT.OUT";
    config.spoolFolder = (folder / "spool").string();
    config.cmdExecFolder = folder.string();
    config.hostPath = [this](std::string_view p) -> std::optional<std::string> {
      if (p.size() < 3 || p.substr(0, 3) != "C:\\" || p.find("..") != std::string_view::npos)
        return std::nullopt;
      std::string rel(p.substr(3));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      return (folder / "C" / rel).string();
    };
    config.stopWait = std::chrono::milliseconds(300);
  }
  ~AgentFixture() override {
    agent.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  Agent &startAgent() {
    agent = std::make_unique<Agent>(config, store, host, clock);
    EXPECT_FALSE(agent->start());
    EXPECT_TRUE(settle());
    return *agent;
  }
  bool settle() { return agent->waitQuiet(std::chrono::seconds(20)); }
  // Polls (real time) for what a test cannot wait for quietly: a run that blocks.
  template <class F> static bool eventually(F &&f) {
    for (int i = 0; i < 2000; ++i) {
      if (f())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void advance(int64_t seconds) {
    clock.advance(seconds);
    EXPECT_TRUE(settle());
  }
  void addJob(Job j) {
    store.edit([&](AgentData &d) { d.jobs.push_back(std::move(j)); });
    if (agent)
      agent->definitionsChanged();
  }
  std::vector<int> statusesOf(const std::string &jobId) const {
    std::vector<int> out;
    for (const auto &h : store.historyOf(jobId))
      out.push_back(h.runStatus);
    return out;
  }
  std::vector<std::string> logLines() const {
    std::ifstream in(config.logPath);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  bool logHas(const std::string &part) const {
    for (const auto &l : logLines())
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
  std::vector<std::filesystem::path> spooled() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(config.spoolFolder, ec))
      out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path folder;
  ManualClock clock;
  FakeHost host;
  MemoryStore store;
  AgentConfig config;
  std::unique_ptr<Agent> agent;
};

} // namespace septima::srv::agent::test
