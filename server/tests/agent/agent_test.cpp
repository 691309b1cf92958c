// The Agent service: schedules fired from the clock, alerts, its log, its
// stop and the recovery of runs a crash cut short.
#include "AgentFakes.h"
#include "Alerts.h"

using namespace septima::srv::agent;
using namespace septima::srv::agent::test;

namespace {

JobSchedule ofType(int id, int type) {
  JobSchedule s;
  s.scheduleId = id;
  s.name = "Type " + std::to_string(type);
  s.spec.freqType = type;
  s.spec.activeStartDate = 20000101;
  return s;
}

JobSchedule everyMinutes(int id, int minutes) {
  JobSchedule s = ofType(id, kFreqDaily);
  s.name = "Every " + std::to_string(minutes);
  s.spec.freqSubdayType = kSubdayMinutes;
  s.spec.freqSubdayInterval = minutes;
  return s;
}

class AgentService : public AgentFixture {
protected:
  int jobRuns(const std::string &jobId) const {
    int n = 0;
    for (const auto &h : store.historyOf(jobId))
      n += h.stepId == 0;
    return n;
  }
  std::pair<int, int> storedNextRun(const std::string &jobId) const {
    const Job j = store.job(jobId);
    return j.schedules.empty() ? std::pair<int, int>{} : std::pair{j.schedules[0].nextRunDate, j.schedules[0].nextRunTime};
  }
};

TEST_F(AgentService, EveryMinuteFiresOnTheClock) {
  clock.set(momentOf(20010101, 100030));
  Job j = makeJob("J", "Minutely", {makeStep(1, "a", "print tick")});
  j.schedules = {everyMinutes(1, 1)};
  addJob(j);
  startAgent();
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 100100}));
  EXPECT_EQ(jobRuns("J"), 0);
  advance(29);
  EXPECT_EQ(jobRuns("J"), 0);
  advance(1);
  EXPECT_EQ(jobRuns("J"), 1);
  advance(60);
  EXPECT_EQ(jobRuns("J"), 2);
  const auto rows = store.historyOf("J");
  EXPECT_EQ(rows.back().runTime, 100200);
  EXPECT_EQ(rows.back().message, "The job succeeded.  The Job was invoked by Schedule 1 (Every 1).  "
                                 "The last step to run was step 1 (a).");
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 100300}));
  const auto act = agent->activity();
  EXPECT_EQ(act[0].nextRunDate, 20010101);
  EXPECT_EQ(act[0].nextRunTime, 100300);
  EXPECT_EQ(act[0].nextRunScheduleId, 1);
  // Missed runs are not caught up: a jump of ten minutes runs the job once.
  advance(600);
  EXPECT_EQ(jobRuns("J"), 3);
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 101300}));
}

TEST_F(AgentService, AChangedScheduleTakesEffectAtOnce) {
  Job j = makeJob("J", "Nightly", {makeStep(1, "a", "")});
  JobSchedule nightly = everyMinutes(1, 1);
  nightly.spec.freqSubdayType = kSubdayAtTime;
  nightly.spec.activeStartTime = 230000;
  j.schedules = {nightly};
  addJob(j);
  startAgent();
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 230000}));

  store.edit([](AgentData &d) { d.jobs[0].schedules[0] = everyMinutes(1, 5); });
  agent->definitionsChanged();
  ASSERT_TRUE(settle());
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 100500}));
  advance(300);
  EXPECT_EQ(jobRuns("J"), 1);
  // Read again within the second it fired: it does not fire twice.
  agent->definitionsChanged();
  ASSERT_TRUE(settle());
  EXPECT_EQ(jobRuns("J"), 1);
  EXPECT_EQ(storedNextRun("J"), (std::pair{20010101, 101000}));

  // Disabled: no next run, and nothing fires.
  store.edit([](AgentData &d) { d.jobs[0].schedules[0].enabled = false; });
  agent->definitionsChanged();
  ASSERT_TRUE(settle());
  EXPECT_EQ(storedNextRun("J"), (std::pair{0, 0}));
  advance(600);
  EXPECT_EQ(jobRuns("J"), 1);
}

TEST_F(AgentService, AgentStartAndIdleSchedules) {
  Job boot = makeJob("B", "At start", {makeStep(1, "a", "")});
  boot.schedules = {ofType(1, kFreqAgentStart)};
  Job idle = makeJob("I", "When idle", {makeStep(1, "a", "")});
  idle.schedules = {ofType(1, kFreqIdle)};
  Job off = makeJob("O", "Disabled", {makeStep(1, "a", "")});
  off.enabled = false;
  off.schedules = {ofType(1, kFreqAgentStart), everyMinutes(2, 1)};
  addJob(boot);
  addJob(idle);
  addJob(off);
  startAgent();
  EXPECT_EQ(jobRuns("B"), 1);
  EXPECT_NE(store.historyOf("B").back().message.find("invoked by the start of SQL Server Agent"), std::string::npos);
  EXPECT_EQ(jobRuns("O"), 0);
  EXPECT_EQ(storedNextRun("B"), (std::pair{0, 0}));

  host.setIdle(true);
  advance(config.counterPollSeconds);
  EXPECT_EQ(jobRuns("I"), 1);
  advance(config.counterPollSeconds); // still idle: not again
  EXPECT_EQ(jobRuns("I"), 1);
  host.setIdle(false);
  advance(config.counterPollSeconds);
  host.setIdle(true);
  advance(config.counterPollSeconds);
  EXPECT_EQ(jobRuns("I"), 2);
  EXPECT_EQ(jobRuns("O"), 0);
}

TEST_F(AgentService, AScheduleDoesNotStartARunningJob) {
  clock.set(momentOf(20010101, 100030));
  Job j = makeJob("J", "Slow", {makeStep(1, "a", "block")});
  j.schedules = {everyMinutes(1, 1)};
  addJob(j);
  startAgent();
  clock.advance(30);
  ASSERT_TRUE(host.waitBlocked());
  clock.advance(60); // not quiet while the step blocks: look for the log line
  EXPECT_TRUE(eventually(
      [&] { return logHas("+ [LOG] Job 'Slow' is still running; schedule 1 (Every 1) does not start it again."); }));
  agent->stopJob("J", "sa");
  ASSERT_TRUE(settle());
  EXPECT_EQ(jobRuns("J"), 1);
}

struct MatchCase {
  const char *label;
  int messageId, severity;
  const char *database, *keyword;
  LoggedError event;
  bool fires;
};

TEST(Alerts, WhichEventsMatch) {
  const MatchCase cases[] = {
      {"number", 50001, 0, "", "", {50001, 16, "pubs", "Disk full"}, true},
      {"other number", 50001, 0, "", "", {50002, 16, "pubs", "Disk full"}, false},
      {"severity", 0, 17, "", "", {9002, 17, "pubs", "log full"}, true},
      {"other severity", 0, 17, "", "", {9002, 16, "pubs", "log full"}, false},
      {"database, any case", 50001, 0, "PUBS", "", {50001, 16, "pubs", ""}, true},
      {"other database", 50001, 0, "northwind", "", {50001, 16, "pubs", ""}, false},
      {"keyword, any case", 0, 16, "", "DISK", {50001, 16, "pubs", "The disk is full"}, true},
      {"keyword missing", 0, 16, "", "tape", {50001, 16, "pubs", "The disk is full"}, false},
      {"neither number nor severity", 0, 0, "", "", {50001, 16, "pubs", ""}, false},
  };
  for (const auto &c : cases) {
    Alert a;
    a.messageId = c.messageId;
    a.severity = c.severity;
    a.databaseName = c.database;
    a.eventDescriptionKeyword = c.keyword;
    EXPECT_EQ(eventMatches(a, c.event), c.fires) << c.label;
  }
}

TEST(Alerts, PerformanceConditions) {
  const std::vector<PerfCounter> counters = {{"SQLServer:General Statistics", "User Connections", "", 7},
                                             {"SQLServer:Databases", "Percent Log Used", "pubs", 85}};
  const std::pair<const char *, std::optional<double>> cases[] = {
      {"SQLServer:General Statistics|User Connections||>|5", 7},
      {"sqlserver:general statistics|user connections||<|5", std::nullopt},
      {"SQLServer:Databases|Percent Log Used|pubs|>|080", 85},
      {"SQLServer:Databases|Percent Log Used|pubs|=|85", 85},
      {"SQLServer:Databases|Percent Log Used|tempdb|>|80", std::nullopt},
      {"SQLServer:Databases|Percent Log Used|pubs|>", std::nullopt},   // four parts
      {"SQLServer:Databases|Percent Log Used|pubs|!|80", std::nullopt}, // comparator
      {"SQLServer:Databases|Percent Log Used|pubs|>|eighty", std::nullopt},
  };
  for (const auto &[text, expected] : cases) {
    const auto c = parsePerfCondition(text);
    EXPECT_EQ(c ? conditionHolds(*c, counters) : std::nullopt, expected) << text;
  }
  EXPECT_FALSE(namesJob(""));
  EXPECT_FALSE(namesJob("00000000-0000-0000-0000-000000000000"));
  EXPECT_TRUE(namesJob("6A2C1F0E-0000-0000-0000-000000000001"));
}

class AlertService : public AgentFixture {
protected:
  void SetUp() override {
    Operator op;
    op.id = 7;
    op.name = "dba";
    op.emailAddress = "dba@example.com";
    op.netsendAddress = "DBAPC";
    store.data.operators = {op};
    addJob(makeJob("6A2C1F0E-0000-0000-0000-000000000001", "Respond", {makeStep(1, "a", "print responding")}));
  }
  Alert &addAlert(int id, std::string name) {
    Alert a;
    a.id = id;
    a.name = std::move(name);
    store.data.alerts.push_back(a);
    return store.data.alerts.back();
  }
  int jobRuns() const {
    int n = 0;
    for (const auto &h : store.historyOf("6A2C1F0E-0000-0000-0000-000000000001"))
      n += h.stepId == 0;
    return n;
  }
};

TEST_F(AlertService, ALoggedErrorStartsTheJobAndNotifiesTheOperator) {
  Alert &a = addAlert(3, "Disk alert");
  a.messageId = 50001;
  a.jobId = "6A2C1F0E-0000-0000-0000-000000000001";
  a.includeEventDescription = kByEmail;
  a.notificationMessage = "Call the vendor.";
  a.delayBetweenResponses = 60;
  store.data.notifications = {{3, 7, kByEmail | kByNetSend}};
  startAgent();

  agent->errorLogged({50001, 16, "pubs", "The disk is full."});
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.occurrences[3].first, 1);
  EXPECT_EQ(store.occurrences[3].second, 20010101);
  EXPECT_EQ(store.responses[3], 1);
  EXPECT_EQ(jobRuns(), 1);
  EXPECT_NE(store.historyOf("6A2C1F0E-0000-0000-0000-000000000001").back().message.find(
                "invoked by Alert 3 (Disk alert)"),
            std::string::npos);
  EXPECT_TRUE(logHas("? [ALERT] Alert 'Disk alert' occurred: Error: 50001, Severity: 16, The disk is full."));
  EXPECT_TRUE(logHas("? [NOTIFY] E-mail to operator 'dba' (dba@example.com): SQL Server Alert System: 'Disk alert' "
                     "occurred on \\\\SEPTIMA"));
  EXPECT_TRUE(logHas("? [NOTIFY] Net send to operator 'dba' (DBAPC)"));
  EXPECT_EQ(store.notified.count({7, kByEmail}), 1u);
  EXPECT_EQ(store.notified.count({7, kByNetSend}), 1u);
  const auto files = spooled();
  ASSERT_EQ(files.size(), 2u);
  std::ifstream mail(files[0]);
  const std::string text(std::istreambuf_iterator<char>(mail), {});
  EXPECT_NE(text.find("DESCRIPTION:\tError: 50001, Severity: 16, The disk is full."), std::string::npos) << text;
  EXPECT_NE(text.find("COMMENT:\tCall the vendor."), std::string::npos);
  EXPECT_NE(text.find("JOB RUN:\tRespond"), std::string::npos);
  std::ifstream netsend(files[1]);
  const std::string sent(std::istreambuf_iterator<char>(netsend), {});
  EXPECT_EQ(sent.find("DESCRIPTION"), std::string::npos); // only e-mails carry the event's text

  // Within the delay between responses: counted, no response.
  advance(30);
  agent->errorLogged({50001, 16, "pubs", "The disk is full."});
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.occurrences[3].first, 2);
  EXPECT_EQ(store.responses[3], 1);
  EXPECT_EQ(jobRuns(), 1);
  advance(30);
  agent->errorLogged({50001, 16, "pubs", "The disk is full."});
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.responses[3], 2);
  EXPECT_EQ(jobRuns(), 2);

  // Other errors and disabled alerts fire nothing.
  agent->errorLogged({50002, 16, "pubs", "Other"});
  store.edit([](AgentData &d) { d.alerts[0].enabled = false; });
  agent->definitionsChanged();
  agent->errorLogged({50001, 16, "pubs", "The disk is full."});
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.occurrences[3].first, 3);
}

TEST_F(AlertService, APerformanceAlertOnUserConnectionsFires) {
  Alert &a = addAlert(4, "Busy");
  a.performanceCondition = "SQLServer:General Statistics|User Connections||>|5";
  a.jobId = "6A2C1F0E-0000-0000-0000-000000000001";
  store.data.notifications = {{4, 7, kByEmail}};
  host.setCounter("SQLServer:General Statistics", "User Connections", "", 3);
  startAgent();
  EXPECT_EQ(store.occurrences.count(4), 0u);

  host.setCounter("SQLServer:General Statistics", "User Connections", "", 6);
  advance(config.counterPollSeconds - 1);
  EXPECT_EQ(store.occurrences.count(4), 0u); // polled on the clock
  advance(1);
  EXPECT_EQ(store.occurrences[4].first, 1);
  EXPECT_EQ(jobRuns(), 1);
  EXPECT_TRUE(logHas("The SQL Server performance counter 'User Connections' (instance 'N/A') of object "
                     "'SQLServer:General Statistics' is now above the threshold of 5.00 (the current value is 6.00)."));
  EXPECT_EQ(spooled().size(), 1u);
}

TEST_F(AgentFixture, StopWaitsForRunningStepsThenCancels) {
  addJob(makeJob("J", "Long", {makeStep(1, "Wait", "block"), makeStep(2, "Next", "")}));
  startAgent();
  ASSERT_FALSE(agent->startJob("J", "", "sa"));
  ASSERT_TRUE(host.waitBlocked());
  agent->stop();
  EXPECT_EQ(agent->status(), kAgentStopped);
  EXPECT_EQ(statusesOf("J"), (std::vector<int>{kRunCancelled, kRunCancelled}));
  EXPECT_EQ(store.historyOf("J").back().message,
            "The job was stopped prior to completion by the shutdown of SQL Server Agent.  The Job was invoked by "
            "User sa.  The last step to run was step 1 (Wait).");
  EXPECT_TRUE(store.markers.empty());
  EXPECT_TRUE(logHas("+ [LOG] Job 'Long' is cancelled as SQL Server Agent stops."));

  // A step that ends within the wait ends the run: no further step starts.
  const auto gate = folder / "gate", started = folder / "started";
  JobStep slow = makeStep(1, "Slow", "touch '" + started.string() + "'; while [ ! -f '" + gate.string() +
                                         "' ]; do sleep 0.05; done");
  slow.subsystem = "CmdExec";
  addJob(makeJob("K", "Finishing", {slow, makeStep(2, "Next", "")}));
  config.stopWait = std::chrono::seconds(20);
  agent = std::make_unique<Agent>(config, store, host, clock);
  ASSERT_FALSE(agent->start());
  ASSERT_FALSE(agent->startJob("K", "", "sa"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
  // The step ends once the Agent is stopping and waits for it.
  std::thread opener([&] {
    EXPECT_TRUE(eventually([&] { return agent->status() == kAgentStopping; }));
    std::ofstream(gate) << "";
  });
  agent->stop();
  opener.join();
  EXPECT_EQ(statusesOf("K"), (std::vector<int>{kRunSucceeded, kRunCancelled}));
}

TEST_F(AgentFixture, ARunCutShortByACrashIsRecordedAtTheNextStart) {
  addJob(makeJob("J", "Interrupted", {makeStep(1, "One", "")}));
  store.markers["J"] = {"J", "Interrupted", 20001231, 235000, "Schedule 2 (Nightly)", 1, "One"};
  startAgent();
  const auto rows = store.historyOf("J");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stepId, 0);
  EXPECT_EQ(rows[0].runStatus, kRunFailed);
  EXPECT_EQ(rows[0].runDate, 20001231);
  EXPECT_EQ(rows[0].runTime, 235000);
  EXPECT_EQ(rows[0].message, "The job failed.  The server stopped while the job was running.  The Job was invoked by "
                             "Schedule 2 (Nightly).  The last step to run was step 1 (One).");
  EXPECT_EQ(store.jobRuns.at("J").first.outcome, kRunFailed);
  EXPECT_TRUE(store.markers.empty());
  EXPECT_FALSE(agent->activity()[0].running);
  EXPECT_TRUE(logHas("+ [LOG] Job 'Interrupted' was running when the server stopped; its run is recorded as failed."));
}

TEST_F(AgentFixture, TheLogReadsBackLineByLine) {
  startAgent();
  EXPECT_EQ(agent->start()->text, "SQLServerAgent is already running.");
  agent->stop();
  agent->stop(); // twice is harmless
  startAgent();
  const auto lines = logLines();
  int starts = 0, stops = 0, names = 0;
  for (const auto &l : lines) {
    // Date and time in columns 1-19, " - ", the type in column 23, the message after it.
    ASSERT_GE(l.size(), 24u) << l;
    EXPECT_EQ(l.substr(0, 19), "2001-01-01 10:00:00");
    EXPECT_EQ(l.substr(19, 3), " - ");
    EXPECT_NE(std::string("!+?").find(l[22]), std::string::npos) << l;
    starts += l.find("? [100] Microsoft SQLServerAgent version 7.00.1063") != std::string::npos;
    stops += l.find("? [098] SQLServerAgent terminated (normally)") != std::string::npos;
    names += l.find("C:\\MSSQL7\\LOG\\SQLAGENT.OUT") != std::string::npos;
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(names, 2);
  EXPECT_EQ(AgentLog::formatLine(momentOf(20001231, 100000), LogType::Error, "LOG", "two\nlines "),
            "2000-12-31 10:00:00 - ! [LOG] two lines");
}

} // namespace
