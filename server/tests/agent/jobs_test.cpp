// Job runs: the step flow, retries on the clock, history rows, subsystems,
// output files, cancel, a start at a step and the completion actions.
#include "AgentFakes.h"

using namespace septima::srv::agent;
using namespace septima::srv::agent::test;

namespace {

class Jobs : public AgentFixture {
protected:
  // Starts the job as sa and waits until it has ended (or waits on the clock).
  void run(const std::string &jobId, const std::string &step = {}) {
    const auto e = agent->startJob(jobId, step, "sa");
    ASSERT_FALSE(e) << e->text;
    ASSERT_TRUE(settle());
  }
  std::vector<int> stepsRun(const std::string &jobId) const {
    std::vector<int> out;
    for (const auto &h : store.historyOf(jobId))
      out.push_back(h.stepId);
    return out;
  }
  const HistoryRow jobRow(const std::string &jobId) const {
    const auto rows = store.historyOf(jobId);
    return rows.empty() ? HistoryRow{} : rows.back();
  }
};

TEST_F(Jobs, ThreeStepsWithARetryThenGoToStepThree) {
  const std::string marker = (folder / "second-run").string();
  JobStep cmd = makeStep(2, "Copy", "test -f '" + marker + "' || { touch '" + marker + "'; echo not yet; exit 1; }",
                         kGoToStep);
  cmd.subsystem = "CmdExec";
  cmd.onSuccessStepId = 3;
  cmd.retryAttempts = 2;
  cmd.retryInterval = 1;
  addJob(makeJob("J1", "Nightly", {makeStep(1, "Load", "print loaded"), cmd, makeStep(3, "Check", "print checked")}));
  startAgent();
  run("J1");

  // Step 2 failed once and waits a minute on the clock.
  auto act = agent->activity();
  ASSERT_EQ(act.size(), 1u);
  EXPECT_TRUE(act[0].running);
  EXPECT_EQ(act[0].state, kBetweenRetries);
  EXPECT_EQ(act[0].currentStep, 2);
  EXPECT_EQ(act[0].currentRetryAttempt, 1);
  advance(59);
  EXPECT_EQ(statusesOf("J1"), (std::vector<int>{kRunSucceeded, kRunRetry}));
  advance(1);

  EXPECT_EQ(stepsRun("J1"), (std::vector<int>{1, 2, 2, 3, 0}));
  EXPECT_EQ(statusesOf("J1"), (std::vector<int>{kRunSucceeded, kRunRetry, kRunSucceeded, kRunSucceeded, kRunSucceeded}));
  const auto rows = store.historyOf("J1");
  EXPECT_EQ(rows[1].message, "Executed as user: sa. not yet  Process Exit Code 1.  The step failed.");
  EXPECT_EQ(rows[1].retriesAttempted, 0);
  EXPECT_EQ(rows[2].message, "Executed as user: sa.  Process Exit Code 0.  The step succeeded.");
  EXPECT_EQ(rows[2].retriesAttempted, 1);
  EXPECT_EQ(rows[2].runTime, 100100);
  EXPECT_EQ(rows[3].message, "Executed as user: sa. checked  The step succeeded.");
  EXPECT_EQ(rows[4].stepName, "(Job outcome)");
  EXPECT_EQ(rows[4].message, "The job succeeded.  The Job was invoked by User sa.  The last step to run was step 3 (Check).");
  EXPECT_EQ(rows[4].runDate, 20010101);
  EXPECT_EQ(rows[4].runTime, 100000);
  EXPECT_EQ(rows[4].runDuration, 100);
  EXPECT_EQ(rows[4].server, "SEPTIMA");
  EXPECT_EQ(store.stepRuns.at({"J1", 2}).retries, 1);
  EXPECT_EQ(store.jobRuns.at("J1").first.outcome, kRunSucceeded);
  EXPECT_TRUE(store.markers.empty());
  EXPECT_FALSE(agent->activity()[0].running);
}

struct FlowCase {
  const char *label;
  std::vector<JobStep> steps;
  std::vector<int> run; // step ids of the history, 0 the job row
  int outcome;
  const char *note;     // in the job row's message
};

JobStep withFail(JobStep s, int action, int target = 0) {
  s.onFailAction = action;
  s.onFailStepId = target;
  return s;
}
JobStep withSuccess(JobStep s, int action, int target = 0) {
  s.onSuccessAction = action;
  s.onSuccessStepId = target;
  return s;
}

TEST_F(Jobs, StepFlowFollowsTheActions) {
  const FlowCase cases[] = {
      {"all succeed", {makeStep(1, "a", "print a"), withSuccess(makeStep(2, "b", "print b"), kQuitWithSuccess)}, {1, 2, 0}, kRunSucceeded, ""},
      {"failure goes to step 3",
       {withFail(makeStep(1, "a", "error 50000 16"), kGoToStep, 3), makeStep(2, "b", ""),
        withSuccess(makeStep(3, "c", ""), kQuitWithSuccess)},
       {1, 3, 0}, kRunSucceeded, "step 3 (c)"},
      {"failure goes on", {withFail(makeStep(1, "a", "error 50000 16"), kGoToNextStep), withSuccess(makeStep(2, "b", ""), kQuitWithSuccess)},
       {1, 2, 0}, kRunSucceeded, ""},
      {"success quits with failure", {withSuccess(makeStep(1, "a", ""), kQuitWithFailure), makeStep(2, "b", "")},
       {1, 0}, kRunFailed, "The job failed."},
      {"failure quits", {makeStep(1, "a", "error 8134 16"), makeStep(2, "b", "")}, {1, 0}, kRunFailed, "step 1 (a)"},
      {"missing target", {withSuccess(makeStep(1, "a", ""), kGoToStep, 9)}, {1, 0}, kRunFailed,
       "Step 9, the step to run next, does not exist."},
      {"next step after the last", {withSuccess(makeStep(1, "a", ""), kGoToNextStep)}, {1, 0}, kRunFailed,
       "Step 2, the step to run next, does not exist."},
      {"a loop is ended", {withSuccess(makeStep(1, "a", ""), kGoToStep, 2), withSuccess(makeStep(2, "b", ""), kGoToStep, 1)},
       {1, 2, 1, 2, 0}, kRunFailed, "ended after 4 steps"},
  };
  config.maxStepsPerRun = 4;
  startAgent();
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "F" + std::to_string(++n);
    Job j = makeJob(id, c.label, {});
    j.steps = c.steps; // as they stand: no quit added to the last step
    addJob(j);
    run(id);
    EXPECT_EQ(stepsRun(id), c.run);
    EXPECT_EQ(jobRow(id).runStatus, c.outcome);
    EXPECT_NE(jobRow(id).message.find(c.note), std::string::npos) << jobRow(id).message;
  }
}

TEST_F(Jobs, StepRowsCarryTheirErrorTimeAndDuration) {
  addJob(makeJob("J1", "Timed", {makeStep(1, "Work", "advance 3725; print done; error 2627 14")}));
  startAgent();
  run("J1");
  const auto rows = store.historyOf("J1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sqlMessageId, 2627);
  EXPECT_EQ(rows[0].sqlSeverity, 14);
  EXPECT_EQ(rows[0].runStatus, kRunFailed);
  EXPECT_EQ(rows[0].runDuration, 10205); // 1 h 2 min 5 s
  EXPECT_EQ(rows[0].message, "Executed as user: sa. done\nError 2627  The step failed.");
  EXPECT_EQ(rows[1].runDuration, 10205);
  const LastRun last = store.stepRuns.at({"J1", 1});
  EXPECT_EQ(last.outcome, kRunFailed);
  EXPECT_EQ(last.date, 20010101);
  EXPECT_EQ(last.time, 100000);
  EXPECT_EQ(last.duration, 10205);
  EXPECT_TRUE(logHas("! [LOG] Step 1 (Work) of job 'Timed' failed."));
}

TEST_F(Jobs, TsqlStepsRunAsTheOwnerOrTheUserASysadminChose) {
  JobStep asUser = makeStep(1, "a", "print x");
  asUser.databaseName = "pubs";
  asUser.databaseUserName = "guest";
  addJob(makeJob("S", "By sa", {asUser}));
  addJob(makeJob("U", "By joe", {asUser}, "joe"));
  addJob(makeJob("M", "Default database", {makeStep(1, "a", "print x")}, "joe"));
  startAgent();
  run("S");
  run("U");
  run("M");
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].login, "sa");
  EXPECT_EQ(calls[0].userName, "guest");
  EXPECT_EQ(calls[0].database, "pubs");
  EXPECT_EQ(calls[1].login, "joe");
  EXPECT_EQ(calls[1].userName, ""); // only a sysadmin's job runs as another user
  EXPECT_EQ(calls[2].database, "master");
}

struct SubsystemCase {
  const char *label;
  std::string subsystem;
  std::string command;
  int successCode;
  std::string owner;
  int status;
  const char *message;
};

TEST_F(Jobs, Subsystems) {
  config.cmdExecTimeLimit = std::chrono::seconds(1);
  const SubsystemCase cases[] = {
      {"exit code is the success code", "CmdExec", "echo hi; exit 3", 3, "sa", kRunSucceeded,
       "Executed as user: sa. hi  Process Exit Code 3.  The step succeeded."},
      {"another exit code", "cmdexec", "exit 0", 3, "sa", kRunFailed, "Process Exit Code 0.  The step failed."},
      {"not a sysadmin's job", "CmdExec", "exit 0", 0, "joe", kRunFailed,
       "Non-SysAdmins have been denied permission to run CmdExec job steps.  The step failed."},
      {"what it leaves running goes", "CmdExec", "sleep 30 & echo started", 0, "sa", kRunSucceeded,
       "Executed as user: sa. started  Process Exit Code 0.  The step succeeded."},
      {"time limit", "CmdExec", "sleep 30", 0, "sa", kRunFailed,
       "The process was stopped after its time limit of 1 seconds.  The step failed."},
      {"script", "ActiveScripting", "x", 0, "sa", kRunFailed,
       "The subsystem 'ActiveScripting' is not available on this server.  The step failed."},
      {"replication", "Snapshot", "x", 0, "sa", kRunFailed, "The subsystem 'Snapshot' is not available on this server."},
      {"unknown", "Perl", "x", 0, "sa", kRunFailed, "The subsystem 'Perl' is not valid.  The step failed."},
  };
  startAgent();
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "X" + std::to_string(++n);
    JobStep s = makeStep(1, "a", c.command);
    s.subsystem = c.subsystem;
    s.cmdExecSuccessCode = c.successCode;
    addJob(makeJob(id, c.label, {s}, c.owner));
    run(id);
    const auto rows = store.historyOf(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].runStatus, c.status);
    EXPECT_NE(rows[0].message.find(c.message), std::string::npos) << rows[0].message;
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(Jobs, OutputFiles) {
  std::filesystem::create_directories(folder / "C" / "OUT");
  JobStep over = makeStep(1, "Over", "print first");
  over.outputFileName = "C:\\OUT\\over.txt";
  JobStep append = makeStep(1, "Append", "print second");
  append.outputFileName = "C:\\OUT\\append.txt";
  append.flags = kAppendOutputFile | kOutputToHistory;
  JobStep nowhere = makeStep(1, "Nowhere", "print third");
  nowhere.outputFileName = "C:\\MISSING\\x.txt";
  addJob(makeJob("O", "Over", {over}));
  addJob(makeJob("A", "Append", {append}));
  addJob(makeJob("N", "Nowhere", {nowhere}));
  startAgent();
  run("O");
  run("O");
  run("A");
  run("A");
  run("N");

  auto read = [&](const char *name) {
    std::ifstream in(folder / "C" / "OUT" / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string header = "Job 'Over' : Step 1, 'Over' : Began Executing 2001-01-01 10:00:00\n\n";
  EXPECT_EQ(read("over.txt"), header + "first\n");
  EXPECT_EQ(read("append.txt"), "Job 'Append' : Step 1, 'Append' : Began Executing 2001-01-01 10:00:00\n\nsecond\n"
                                "Job 'Append' : Step 1, 'Append' : Began Executing 2001-01-01 10:00:00\n\nsecond\n");
  // The output goes to the file, and to the history only with flag 4.
  EXPECT_EQ(store.historyOf("O")[0].message, "Executed as user: sa.  The step succeeded.");
  EXPECT_EQ(store.historyOf("A")[0].message, "Executed as user: sa. second  The step succeeded.");
  // A file that cannot be opened fails the step before its command runs.
  EXPECT_EQ(store.historyOf("N")[0].message, "Executed as user: sa. Unable to open Step output file.  The step failed.");
  EXPECT_EQ(host.calls().size(), 4u);
}

TEST_F(Jobs, LongOutputIsCutToTheMessageColumn) {
  addJob(makeJob("L", "Long", {makeStep(1, "a", "print " + std::string(3000, 'x'))}));
  startAgent();
  run("L");
  const std::string m = store.historyOf("L")[0].message;
  EXPECT_EQ(m.size(), 1024u);
  EXPECT_TRUE(m.ends_with("xxx...  The step succeeded.")) << m.substr(1000);
}

TEST_F(Jobs, StartAtAStepSkipsTheStepsBefore) {
  addJob(makeJob("J", "Steps", {makeStep(1, "One", ""), makeStep(2, "Two", ""), makeStep(3, "Three", "")}));
  startAgent();
  run("J", "two");
  EXPECT_EQ(stepsRun("J"), (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(store.markerLog.front().lastStepId, 0);
  EXPECT_EQ(store.markerLog.back().lastStepId, 3);
}

TEST_F(Jobs, StopMidStep) {
  addJob(makeJob("J", "Blocking", {makeStep(1, "Wait", "block"), makeStep(2, "Never", "")}));
  startAgent();
  ASSERT_FALSE(agent->startJob("J", "", "sa"));
  ASSERT_TRUE(host.waitBlocked());
  EXPECT_EQ(agent->activity()[0].state, kExecuting);
  ASSERT_FALSE(agent->stopJob("J", "joe"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(stepsRun("J"), (std::vector<int>{1, 0}));
  EXPECT_EQ(statusesOf("J"), (std::vector<int>{kRunCancelled, kRunCancelled}));
  EXPECT_NE(store.historyOf("J")[0].message.find("The step was cancelled (stopped) as the result of a stop job request."),
            std::string::npos);
  EXPECT_EQ(jobRow("J").message, "The job was stopped prior to completion by User joe.  The Job was invoked by User sa.  "
                                 "The last step to run was step 1 (Wait).");
  EXPECT_EQ(store.jobRuns.at("J").first.outcome, kRunCancelled);
}

TEST_F(Jobs, StopDuringARetryWaitOrACommand) {
  JobStep retry = makeStep(1, "Retry", "error 50000 16");
  retry.retryAttempts = 5;
  retry.retryInterval = 10;
  const auto started = folder / "started";
  JobStep sleeper = makeStep(1, "Sleep", "touch '" + started.string() + "'; sleep 30");
  sleeper.subsystem = "CmdExec";
  addJob(makeJob("R", "Retrying", {retry}));
  addJob(makeJob("C", "Sleeping", {sleeper}));
  startAgent();
  run("R");
  ASSERT_FALSE(agent->startJob("C", "", "sa"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
  ASSERT_FALSE(agent->stopJob("R", "sa"));
  ASSERT_FALSE(agent->stopJob("C", "sa"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(statusesOf("R"), (std::vector<int>{kRunRetry, kRunCancelled}));
  EXPECT_EQ(statusesOf("C"), (std::vector<int>{kRunCancelled, kRunCancelled}));
  EXPECT_EQ(store.stepRuns.at({"R", 1}).outcome, kRunCancelled);
}

TEST_F(Jobs, StartAndStopRefusals) {
  addJob(makeJob("J", "Blocking", {makeStep(1, "Wait", "block")}));
  addJob(makeJob("E", "Empty", {}));
  agent = std::make_unique<Agent>(config, store, host, clock);
  EXPECT_EQ(agent->startJob("J", "", "sa")->text,
            "SQLServerAgent is not currently running so it cannot be notified of this action.");
  startAgent();
  struct Refusal {
    std::optional<AgentError> error;
    int number;
    const char *text;
  };
  const Refusal before[] = {
      {agent->startJob("nope", "", "sa"), 14262, "The specified @job_id ('nope') does not exist."},
      {agent->startJob("J", "Other", "sa"), 14262, "The specified @step_name ('Other') does not exist."},
      {agent->startJob("E", "", "sa"), 22022,
       "SQLServerAgent Error: Request to run job Empty (from User sa) refused because the job has no steps."},
      {agent->stopJob("J", "sa"), 22022,
       "SQLServerAgent Error: Request to stop job Blocking (from User sa) refused because the job is not currently "
       "running."},
  };
  for (const auto &r : before) {
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->number, r.number);
    EXPECT_EQ(r.error->text, r.text);
  }
  ASSERT_FALSE(agent->startJob("J", "", "sa"));
  ASSERT_TRUE(host.waitBlocked());
  const auto again = agent->startJob("J", "", "joe");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "SQLServerAgent Error: Request to run job Blocking (from User joe) refused because the job is "
                         "already running from a request by User sa.");
  agent->stopJob("J", "sa");
}

TEST_F(Jobs, CompletionNotifiesOperatorsByLevel) {
  Operator mail;
  mail.id = 1;
  mail.name = "Ops team";
  mail.emailAddress = "ops@example.com";
  Operator pager = mail;
  pager.id = 2;
  pager.name = "Night/pager";
  pager.pagerAddress = "555";
  pager.pagerDays = 1 | 2; // Sunday and Monday
  pager.weekdayPagerStartTime = 80000;
  pager.weekdayPagerEndTime = 90000; // off duty at 10:00 on Monday
  Operator netsend = mail;
  netsend.id = 3;
  netsend.name = "Console";
  netsend.netsendAddress = "ADMINPC";
  store.data.operators = {mail, pager, netsend};

  Job j = makeJob("J", "Backup", {makeStep(1, "a", "error 3201 16")});
  j.notifyLevelEmail = kNotifyOnFailure;
  j.notifyEmailOperatorId = 1;
  j.notifyLevelPage = kNotifyAlways;
  j.notifyPageOperatorId = 2;
  j.notifyLevelNetsend = kNotifyOnSuccess;
  j.notifyNetsendOperatorId = 3;
  addJob(j);
  startAgent();
  run("J");

  const HistoryRow row = jobRow("J");
  EXPECT_EQ(row.operatorIdEmailed, 1);
  EXPECT_EQ(row.operatorIdPaged, 0);
  EXPECT_EQ(row.operatorIdNetsent, 0);
  EXPECT_NE(row.message.find("NOTE: Failed to notify 'Night/pager' via pager."), std::string::npos) << row.message;
  EXPECT_EQ(store.notified.count({1, kByEmail}), 1u);
  EXPECT_EQ(store.notified.count({2, kByPager}), 0u);

  const auto files = spooled();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string(), "20010101-100000-000001-email-Ops_team.txt");
  std::ifstream in(files[0]);
  const std::string mailText(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(mailText.find("To: ops@example.com\n"), std::string::npos);
  EXPECT_NE(mailText.find("Subject: SQL Server Job System: 'Backup' completed on \\\\SEPTIMA."), std::string::npos);
  EXPECT_NE(mailText.find("STATUS:\tFailed"), std::string::npos);
  EXPECT_TRUE(logHas("? [NOTIFY] E-mail to operator 'Ops team' (ops@example.com)"));
  EXPECT_TRUE(logHas("? [NOTIFY] No page to operator 'Night/pager': it is not on pager duty."));
  // The event log level (on failure by default) writes the outcome to the Agent log.
  EXPECT_TRUE(logHas("! [LOG] Job 'Backup': The job failed."));
}

TEST_F(Jobs, PagerDuty) {
  Operator op;
  op.pagerDays = 1 | 2 | 64; // Sunday, Monday, Saturday
  op.weekdayPagerStartTime = 80000;
  op.weekdayPagerEndTime = 180000;
  op.saturdayPagerStartTime = 220000; // on past midnight
  op.saturdayPagerEndTime = 60000;
  op.sundayPagerStartTime = 0;
  op.sundayPagerEndTime = 235959;
  const std::pair<Moment, bool> cases[] = {
      {momentOf(20010101, 80000), true},   // Monday, start
      {momentOf(20010101, 180001), false}, // Monday, after the end
      {momentOf(20010102, 120000), false}, // Tuesday: not a pager day
      {momentOf(20010106, 230000), true},  // Saturday night
      {momentOf(20010106, 50000), true},   // Saturday early morning
      {momentOf(20010106, 120000), false}, // Saturday noon
      {momentOf(20010107, 120000), true},  // Sunday
  };
  for (const auto &[at, duty] : cases)
    EXPECT_EQ(onPagerDuty(op, at), duty) << stampText(at);
}

TEST_F(Jobs, DeleteLevelRemovesTheJob) {
  Job keep = makeJob("K", "Keep", {makeStep(1, "a", "error 1 16")});
  keep.deleteLevel = kNotifyOnSuccess;
  Job drop = makeJob("D", "Drop", {makeStep(1, "a", "")});
  drop.deleteLevel = kNotifyOnSuccess;
  addJob(keep);
  addJob(drop);
  startAgent();
  run("K");
  run("D");
  EXPECT_EQ(store.job("K").name, "Keep");
  EXPECT_EQ(store.job("D").name, "");
  ASSERT_TRUE(settle());
  EXPECT_EQ(agent->activity().size(), 1u);
  EXPECT_TRUE(logHas("Job 'Drop' was deleted after its run"));
}

} // namespace
