// The Agent inside septima-server, end to end through db-lib: jobs run by
// request, by schedule on a test clock and by alerts, with their history;
// stop, service control, ownership, and a server killed during a run.
#include "E2eServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace e2e;

namespace {

// The Agent's clock in these servers starts here and moves only through sp_agent_test_clock.
const char *kClock = "agent_test_clock=20001231235900";

using Table = std::vector<std::vector<std::string>>;

// Every row of every result set, each value as db-lib converts it to text (NULL: "NULL").
Table table(Db &db, const std::string &sql) {
  Table out;
  if (dbcmd(db.p, sql.c_str()) != SUCCEED || dbsqlexec(db.p) != SUCCEED)
    return out;
  while (dbresults(db.p) != NO_MORE_RESULTS)
    while (dbnextrow(db.p) == REG_ROW) {
      std::vector<std::string> row;
      for (int c = 1; c <= dbnumcols(db.p); ++c)
        row.push_back(dbdata(db.p, c) || dbdatlen(db.p, c) ? db.text(c) : "NULL");
      out.push_back(std::move(row));
    }
  return out;
}

int firstError(const std::vector<Msg> &msgs) {
  for (const auto &m : msgs)
    if (m.severity > 10)
      return m.number;
  return 0;
}

// (step_id, run_status) of a job's history, oldest first.
std::vector<std::pair<int, int>> history(Db &db, const std::string &job) {
  std::vector<std::pair<int, int>> out;
  for (const auto &r : table(db, "EXEC msdb.dbo.sp_help_jobhistory @job_name = N'" + job + "', @mode = 'FULL', @oldest_first = 1"))
    out.emplace_back(std::stoi(r[3]), std::stoi(r[8]));
  return out;
}

// Waits until a job's first step is under way (its current step shows as "1 (...)").
bool waitForFirstStep(Db &db, const std::string &job) {
  return eventually([&] {
    auto r = table(db, "EXEC msdb.dbo.sp_help_job @job_name = N'" + job + "', @job_aspect = N'JOB'");
    return !r.empty() && r[0][26].rfind("1 (", 0) == 0;
  });
}

class AgentE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    startError.clear();
    auto options = serverOptions();
    options.args = {"--set", kClock};
    server = new septima::test::LocalServer(options);
    if (!server->start())
      startError = server->error();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(startError.empty()) << startError;
    db = std::make_unique<Db>(server->port());
    ASSERT_TRUE(*db);
    Db::takeMessages();
  }
  // Moves the Agent's clock and waits until what fell due has been done.
  void advance(int seconds) { ASSERT_TRUE(db->run("EXEC msdb.dbo.sp_agent_test_clock " + std::to_string(seconds))); }
  bool run(const std::string &sql) { return db->run(sql); }

  static inline septima::test::LocalServer *server = nullptr;
  static inline std::string startError;
  std::unique_ptr<Db> db;
};

TEST_F(AgentE2e, StepsRetryAndGoToAStepWithHistoryForEveryAttempt) {
  const std::string flag = server->folder() + "/retried";
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'Three steps'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Three steps', @step_name = N'First', "
                  "@command = N'PRINT ''one''', @on_success_action = 3\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Three steps', @step_name = N'Second', @subsystem = N'CmdExec', "
                  "@command = N'test -f " + flag + " || { touch " + flag + "; exit 1; }', @retry_attempts = 1, "
                  "@retry_interval = 1, @on_success_action = 4, @on_success_step_id = 3\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Three steps', @step_name = N'Third', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Three steps'\n"
                  "EXEC msdb.dbo.sp_start_job @job_name = N'Three steps'"));
  advance(0); // the second step failed once and waits a minute for its retry
  EXPECT_EQ(history(*db, "Three steps"), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
  auto waiting = table(*db, "EXEC msdb.dbo.sp_help_job @job_name = N'Three steps', @job_aspect = N'JOB'");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0][25], "3"); // between retries
  EXPECT_EQ(waiting[0][27], "1"); // on its first retry
  advance(60);
  EXPECT_EQ(history(*db, "Three steps"), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {2, 1}, {3, 1}, {0, 1}}));
  auto job = table(*db, "EXEC msdb.dbo.sp_help_job @job_name = N'Three steps', @job_aspect = N'JOB'");
  ASSERT_EQ(job.size(), 1u);
  EXPECT_EQ(job[0][21], "1"); // last_run_outcome succeeded
  EXPECT_EQ(job[0][25], "4"); // idle
  auto steps = table(*db, "EXEC msdb.dbo.sp_help_jobstep @job_name = N'Three steps'");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1][19], "1"); // the second step's last run needed one retry
}

TEST_F(AgentE2e, AJobStartsAtTheStepAsked) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'From a step'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'From a step', @step_name = N'a', @command = N'SELECT 1', "
                  "@on_success_action = 3\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'From a step', @step_name = N'b', @command = N'SELECT 2'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'From a step'"));
  ASSERT_FALSE(run("EXEC msdb.dbo.sp_start_job @job_name = N'From a step', @step_name = N'zz'"));
  EXPECT_EQ(firstError(Db::takeMessages()), 14262);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_start_job @job_name = N'From a step', @step_name = N'b'"));
  advance(0);
  EXPECT_EQ(history(*db, "From a step"), (std::vector<std::pair<int, int>>{{2, 1}, {0, 1}}));
}

TEST_F(AgentE2e, AScheduleEveryMinuteFiresOnTheClockAndAChangeTakesEffectAtOnce) {
  ASSERT_TRUE(run("CREATE TABLE tempdb..ticks (n int)"));
  advance(30); // between two minutes
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'Every minute'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Every minute', @step_name = N'Tick', "
                  "@command = N'INSERT INTO tempdb..ticks VALUES (1)'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Every minute'\n"
                  "EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Every minute', @name = N'Minutes', @freq_type = 4, "
                  "@freq_interval = 1, @freq_subday_type = 4, @freq_subday_interval = 1"));
  advance(0);
  auto sched = table(*db, "EXEC msdb.dbo.sp_help_jobschedule @job_name = N'Every minute'");
  ASSERT_EQ(sched.size(), 1u);
  EXPECT_EQ(sched[0][14], "Occurs every 1 day(s), every 1 minute(s) between 00:00:00 and 23:59:59.");
  const std::string firstNext = sched[0][16];
  EXPECT_EQ(std::stoi(firstNext) % 100, 0); // on a whole minute
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM tempdb..ticks"), 0);
  advance(60);
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM tempdb..ticks"), 1);
  advance(60);
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM tempdb..ticks"), 2);
  auto job = table(*db, "EXEC msdb.dbo.sp_help_job @job_name = N'Every minute', @job_aspect = N'JOB'");
  ASSERT_EQ(job.size(), 1u);
  EXPECT_NE(job[0][23], firstNext); // next_run_time moved on
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_update_jobschedule @job_name = N'Every minute', @name = N'Minutes', @enabled = 0"));
  advance(120);
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM tempdb..ticks"), 2);
}

TEST_F(AgentE2e, AJobStoppedMidStepEndsCancelled) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'Long'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Long', @step_name = N'Sleep', @subsystem = N'CmdExec', "
                  "@command = N'sleep 60'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Long'\n"
                  "EXEC msdb.dbo.sp_start_job @job_name = N'Long'"));
  ASSERT_FALSE(run("EXEC msdb.dbo.sp_start_job @job_name = N'Long'")); // not idle
  EXPECT_EQ(firstError(Db::takeMessages()), 22022);
  EXPECT_EQ(table(*db, "EXEC msdb.dbo.sp_help_job @job_name = N'Long', @job_aspect = N'JOB'")[0][25], "1");
  ASSERT_TRUE(waitForFirstStep(*db, "Long"));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_stop_job @job_name = N'Long'"));
  advance(0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(history(*db, "Long"), (std::vector<std::pair<int, int>>{{1, 3}, {0, 3}}));
  ASSERT_FALSE(run("EXEC msdb.dbo.sp_stop_job @job_name = N'Long'"));
  EXPECT_EQ(firstError(Db::takeMessages()), 22022);
}

TEST_F(AgentE2e, ALoggedErrorFiresItsAlertWhichStartsItsJobAndNotifiesAnOperator) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_operator @name = N'Night desk', @email_address = N'night@example.com'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'On trouble'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'On trouble', @step_name = N'Note', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'On trouble'\n"
                  "EXEC msdb.dbo.sp_add_alert @name = N'Severity 17', @severity = 17, @job_name = N'On trouble', "
                  "@event_description_keyword = N'disk'\n"
                  "EXEC msdb.dbo.sp_add_notification @alert_name = N'Severity 17', @operator_name = N'Night desk', "
                  "@notification_method = 1"));
  run("RAISERROR ('The disk is nearly full', 17, 1)"); // not logged: no alert
  Db::takeMessages();
  advance(0);
  EXPECT_EQ(db->scalarInt("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Severity 17'"), 0);
  run("RAISERROR ('The disk is nearly full', 17, 1) WITH LOG");
  Db::takeMessages();
  advance(0);
  EXPECT_EQ(db->scalarInt("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Severity 17'"), 1);
  EXPECT_EQ(history(*db, "On trouble"), (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}}));
  EXPECT_GT(db->scalarInt("SELECT last_email_date FROM msdb.dbo.sysoperators WHERE name = N'Night desk'"), 0);

  // The Agent log, where its registry value says, names the operator.
  auto path = table(*db, "EXECUTE master.dbo.xp_regread 'HKEY_LOCAL_MACHINE', "
                         "'SOFTWARE\\Microsoft\\MSSQLServer\\SQLServerAgent', 'ErrorLogFile'");
  ASSERT_EQ(path.size(), 1u);
  bool notified = false, fired = false;
  for (const auto &line : table(*db, "EXEC master.dbo.xp_readerrorlog -1, '" + path[0][1] + "'")) {
    notified |= line[0].find("E-mail to operator 'Night desk'") != std::string::npos;
    fired |= line[0].find("Alert 'Severity 17' occurred") != std::string::npos;
  }
  EXPECT_TRUE(fired);
  EXPECT_TRUE(notified);
}

TEST_F(AgentE2e, APerformanceAlertOnUserConnectionsFires) {
  auto counters = table(*db, "EXEC msdb.dbo.sp_sqlagent_get_perf_counters 1");
  bool listed = false;
  for (const auto &c : counters)
    listed |= c[1] == "User Connections";
  EXPECT_TRUE(listed);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_alert @name = N'Crowded', "
                  "@performance_condition = N'SQLServer:General Statistics|User Connections||>|0'"));
  advance(60); // past a poll of the counters
  EXPECT_GE(db->scalarInt("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Crowded'"), 1);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_alert @name = N'Crowded'"));
}

TEST_F(AgentE2e, ALoginSeesAndChangesOnlyItsOwnJobs) {
  ASSERT_TRUE(run("EXEC sp_addlogin N'clerk', N'Clerk.Pass1'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'Admin only'"));
  Db clerk(server->port(), "Clerk.Pass1", "clerk");
  ASSERT_TRUE(clerk);
  ASSERT_TRUE(clerk.run("EXEC msdb.dbo.sp_add_job @job_name = N'Mine'"));
  auto seen = table(clerk, "EXEC msdb.dbo.sp_help_job");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][2], "Mine");
  Db::takeMessages();
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"EXEC msdb.dbo.sp_help_job @job_name = N'Admin only'", 14262},
      {"EXEC msdb.dbo.sp_delete_job @job_name = N'Admin only'", 14525},
      {"EXEC msdb.dbo.sp_update_job @job_name = N'Admin only', @enabled = 0", 14525},
      {"EXEC msdb.dbo.sp_start_job @job_name = N'Admin only'", 14525},
      {"EXEC msdb.dbo.sp_add_job @job_name = N'For sa', @owner_login_name = N'sa'", 14515},
      {"EXEC msdb.dbo.sp_add_operator @name = N'Mine too'", 15247},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(clerk.run(c.sql)) << c.sql;
    EXPECT_EQ(firstError(Db::takeMessages()), c.error) << c.sql;
  }
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'Admin only' AND enabled = 1"), 1);
  EXPECT_TRUE(clerk.run("EXEC msdb.dbo.sp_delete_job @job_name = N'Mine'"));
  EXPECT_TRUE(run("EXEC msdb.dbo.sp_delete_job @job_name = N'Admin only'"));
}

// An update that names no owner keeps the job's, also when that owner is a
// login that no longer exists; a script step keeps its language in the
// database column.
TEST_F(AgentE2e, AnUpdateKeepsTheOwnerAndAScriptStepItsLanguage) {
  ASSERT_TRUE(run("EXEC sp_addlogin N'gone', N'Gone.Pass1'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'Orphan', @owner_login_name = N'gone'\n"
                  "EXEC sp_droplogin N'gone'\n"
                  "EXEC msdb.dbo.sp_update_job @job_name = N'Orphan', @description = N'changed'"));
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'Orphan' AND owner_sid = SUSER_SID()"), 0);
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'Orphan' AND description = N'changed'"), 1);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_jobstep @job_name = N'Orphan', @step_name = N'Script', "
                  "@subsystem = N'ActiveScripting', @command = N'x = 1', @database_name = N'VBScript'\n"
                  "EXEC msdb.dbo.sp_update_jobstep @job_name = N'Orphan', @step_id = 1, @database_name = N'JScript'"));
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps WHERE database_name = N'JScript'"), 1);
  Db::takeMessages();
  EXPECT_FALSE(run("EXEC msdb.dbo.sp_add_jobstep @job_name = N'Orphan', @step_name = N'Query', "
                   "@command = N'SELECT 1', @database_name = N'JScript'"));
  EXPECT_TRUE(run("EXEC msdb.dbo.sp_delete_job @job_name = N'Orphan'"));
}

TEST_F(AgentE2e, ServiceControlStopsAndStartsTheAgent) {
  auto state = [&] { return table(*db, "EXEC master.dbo.xp_servicecontrol N'QUERYSTATE', N'SQLServerAgent'"); };
  ASSERT_EQ(state().size(), 1u);
  EXPECT_EQ(state()[0][0], "Running.");
  EXPECT_EQ(table(*db, "EXEC master.dbo.xp_servicecontrol N'STOP', N'SQLServerAgent'")[0][0], "Stopped.");
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'While stopped'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'While stopped', @step_name = N'a', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'While stopped'"));
  EXPECT_FALSE(run("EXEC msdb.dbo.sp_start_job @job_name = N'While stopped'"));
  EXPECT_EQ(firstError(Db::takeMessages()), 22022);
  EXPECT_EQ(table(*db, "EXEC master.dbo.xp_servicecontrol N'START', N'SQLServerAgent'")[0][0], "Running.");
  EXPECT_TRUE(run("EXEC msdb.dbo.sp_start_job @job_name = N'While stopped'"));
  advance(0);
  EXPECT_EQ(history(*db, "While stopped"), (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}}));
}

TEST_F(AgentE2e, AStepOfASysadminsJobRunsAsItsDatabaseUser) {
  ASSERT_TRUE(run("EXEC sp_addlogin N'stepuser', N'Step.Pass1'\n"
                  "EXEC tempdb.dbo.sp_grantdbaccess N'stepuser', N'step user'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'As a user'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'As a user', @step_name = N'Who', @database_name = N'tempdb', "
                  "@database_user_name = N'step user', "
                  "@command = N'IF USER_NAME() <> ''step user'' OR IS_SRVROLEMEMBER(''sysadmin'') = 1 RAISERROR (''wrong user'', 16, 1)'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'As a user'\n"
                  "EXEC msdb.dbo.sp_start_job @job_name = N'As a user'"));
  advance(0);
  EXPECT_EQ(history(*db, "As a user"), (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}}));
  auto rows = table(*db, "EXEC msdb.dbo.sp_help_jobhistory @job_name = N'As a user', @mode = 'FULL', @step_id = 1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][7].find("Executed as user: step user."), std::string::npos) << rows[0][7];

  // A user whose Windows login is denied the server runs nothing.
  ASSERT_TRUE(run("EXEC sp_grantlogin N'DOM\\stepdenied'\n"
                  "EXEC tempdb.dbo.sp_grantdbaccess N'DOM\\stepdenied', N'denied user'\n"
                  "EXEC sp_denylogin N'DOM\\stepdenied'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'As a denied user'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'As a denied user', @step_name = N'Who', "
                  "@database_name = N'tempdb', @database_user_name = N'denied user', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'As a denied user'\n"
                  "EXEC msdb.dbo.sp_start_job @job_name = N'As a denied user'"));
  advance(0);
  EXPECT_EQ(history(*db, "As a denied user"), (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
  rows = table(*db, "EXEC msdb.dbo.sp_help_jobhistory @job_name = N'As a denied user', @mode = 'FULL', @step_id = 1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][7].find("(DOM\\stepdenied) of job As a denied user does not have server access."), std::string::npos)
      << rows[0][7];
}

TEST_F(AgentE2e, ProceduresRefuseBadArgumentsWithTheirNumbers) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'Checked'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'a', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_operator @name = N'Checker'\n"
                  "EXEC msdb.dbo.sp_add_alert @name = N'Checked alert', @severity = 16"));
  Db::takeMessages();
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"EXEC msdb.dbo.sp_add_job @job_name = N'Checked'", 14261},
      {"EXEC msdb.dbo.sp_add_job @job_name = N'x', @notify_level_email = 4", 14266},
      {"EXEC msdb.dbo.sp_add_job @job_name = N'x', @category_name = N'No such category'", 14234},
      {"EXEC msdb.dbo.sp_add_job @job_name = N'x', @notify_email_operator_name = N'Nobody'", 14262},
      {"EXEC msdb.dbo.sp_update_job @enabled = 0", 14294},
      {"EXEC msdb.dbo.sp_update_job @job_name = N'Checked', @job_id = '00000000-0000-0000-0000-000000000001'", 14294},
      {"EXEC msdb.dbo.sp_update_job @job_id = '00000000-0000-0000-0000-000000000001', @enabled = 0", 14262},
      {"EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'a', @command = N'x'", 14261},
      {"EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'b', @subsystem = N'Shell'", 14234},
      {"EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'b', @step_id = 5", 14266},
      {"EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'b', @on_fail_action = 9", 14266},
      {"EXEC msdb.dbo.sp_add_jobstep @job_name = N'Checked', @step_name = N'b', @database_name = N'nodb'", 14262},
      {"EXEC msdb.dbo.sp_update_jobstep @job_name = N'Checked', @step_id = 7, @command = N'x'", 14262},
      {"EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Checked', @name = N's', @freq_type = 3", 14266},
      {"EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Checked', @name = N's', @freq_type = 4, @freq_interval = 1, "
       "@freq_subday_type = 1, @active_start_date = 20010105, @active_end_date = 20010101",
       14288},
      {"EXEC msdb.dbo.sp_add_jobschedule @job_name = N'Checked', @name = N's', @freq_type = 1, @active_start_time = 246000",
       14266},
      {"EXEC msdb.dbo.sp_delete_jobschedule @job_name = N'Checked', @name = N'none'", 14262},
      {"EXEC msdb.dbo.sp_add_jobserver @job_name = N'Checked', @server_name = N'ELSEWHERE'", 14262},
      {"EXEC msdb.dbo.sp_add_operator @name = N'Checker'", 14261},
      {"EXEC msdb.dbo.sp_add_operator @name = N'x', @weekday_pager_start_time = 250000", 14266},
      {"EXEC msdb.dbo.sp_add_alert @name = N'x', @severity = 16, @message_id = 50001", 14500},
      {"EXEC msdb.dbo.sp_add_alert @name = N'x'", 14500},
      {"EXEC msdb.dbo.sp_add_alert @name = N'x', @performance_condition = N'a|b|c'", 14415},
      {"EXEC msdb.dbo.sp_add_alert @name = N'x', @severity = 26", 14266},
      {"EXEC msdb.dbo.sp_add_notification @alert_name = N'Checked alert', @operator_name = N'Checker', "
       "@notification_method = 8",
       14266},
      {"EXEC msdb.dbo.sp_delete_notification @alert_name = N'Checked alert', @operator_name = N'Checker'", 14262},
      {"EXEC msdb.dbo.sp_delete_category @class = N'JOB', @name = N'[Uncategorized (Local)]'", 14276},
      {"EXEC msdb.dbo.sp_help_category @class = N'TABLE'", 14266},
      {"EXEC msdb.dbo.sp_add_job @job_name = N'x', @bad_parameter = 1", 8145},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(run(c.sql)) << c.sql;
    EXPECT_EQ(firstError(Db::takeMessages()), c.error) << c.sql;
  }
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'x'"), 0);
  EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobsteps s JOIN msdb.dbo.sysjobs j ON j.job_id = s.job_id "
                          "WHERE j.name = N'Checked'"),
            1);
}

// A category dropped gives its jobs back to the default one; a step put
// between others moves them and the go-to actions that name them.
TEST_F(AgentE2e, CategoriesAndStepOrderKeepJobsConsistent) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_category @name = N'Nightly work'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'Ordered', @category_name = N'Nightly work'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Ordered', @step_name = N'a', @command = N'SELECT 1', "
                  "@on_success_action = 4, @on_success_step_id = 2\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Ordered', @step_name = N'c', @command = N'SELECT 3'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Ordered', @step_id = 2, @step_name = N'b', @command = N'SELECT 2'"));
  auto steps = table(*db, "EXEC msdb.dbo.sp_help_jobstep @job_name = N'Ordered'");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1][1], "b");
  EXPECT_EQ(steps[2][1], "c");
  EXPECT_EQ(steps[0][7], "3"); // a still goes to c
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_jobstep @job_name = N'Ordered', @step_id = 3"));
  steps = table(*db, "EXEC msdb.dbo.sp_help_jobstep @job_name = N'Ordered'");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0][6], "1"); // a, whose target went, quits with success
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_category @class = N'JOB', @name = N'Nightly work'"));
  EXPECT_EQ(table(*db, "EXEC msdb.dbo.sp_help_job @job_name = N'Ordered', @job_aspect = N'JOB'")[0][6], "[Uncategorized (Local)]");
}

TEST_F(AgentE2e, SysperfinfoHoldsTheCountersThatPerformanceAlertsWatch) {
  const std::string users = "SELECT cntr_value FROM master.dbo.sysperfinfo WHERE object_name = N'SQLServer:General Statistics' "
                            "AND counter_name = N'User Connections'";
  const long long before = db->scalarInt(users);
  EXPECT_GE(before, 1);
  Db second(server->port());
  ASSERT_TRUE(second);
  EXPECT_EQ(db->scalarInt(users), before + 1);
  // A log counter per database and for all of them, each a percentage.
  auto logs = table(*db, "SELECT RTRIM(instance_name), cntr_value FROM master..sysperfinfo "
                         "WHERE counter_name = N'Percent Log Used' ORDER BY instance_name");
  std::vector<std::string> instances;
  for (const auto &r : logs) {
    instances.push_back(r[0]);
    EXPECT_GE(std::stoi(r[1]), 0);
    EXPECT_LE(std::stoi(r[1]), 100);
  }
  for (const char *name : {"_Total", "master", "model", "msdb", "tempdb"})
    EXPECT_NE(std::find(instances.begin(), instances.end(), name), instances.end()) << name;
  bool listed = false;
  for (const auto &c : table(*db, "EXEC msdb.dbo.sp_sqlagent_get_perf_counters 1"))
    listed |= c[1] == "Percent Log Used" && c[2] == "msdb";
  EXPECT_TRUE(listed);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_alert @name = N'Log of msdb', "
                  "@performance_condition = N'SQLServer:Databases|Percent Log Used|msdb|<|101'"));
  advance(60);
  EXPECT_GE(db->scalarInt("SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Log of msdb'"), 1);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_alert @name = N'Log of msdb'"));
}

// A message whose definition says logged (sysmessages.dlevel & 128) reaches
// the alerts however it is raised: a failed login, or RAISERROR without WITH LOG.
TEST_F(AgentE2e, AMessageDefinedAsLoggedFiresItsAlert) {
  EXPECT_EQ(db->scalarInt("SELECT dlevel & 128 FROM master.dbo.sysmessages WHERE error = 18456"), 128);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_alert @name = N'Failed logins', @message_id = 18456"));
  const std::string count = "SELECT occurrence_count FROM msdb.dbo.sysalerts WHERE name = N'Failed logins'";
  {
    Db refused(server->port(), "not the password");
    EXPECT_FALSE(refused);
  }
  Db::takeMessages();
  advance(0);
  EXPECT_EQ(db->scalarInt(count), 1);
  run("RAISERROR (18456, 14, 1, N'someone')");
  EXPECT_EQ(firstError(Db::takeMessages()), 18456);
  advance(0);
  EXPECT_EQ(db->scalarInt(count), 2);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_alert @name = N'Failed logins'"));
}

// The processor counts as idle once no session has run a request for the
// idle duration (600 seconds here); a job scheduled for an idle processor
// runs once each time it becomes idle.
TEST_F(AgentE2e, AnIdleScheduleRunsItsJobOnceTheServerHasBeenQuietLongEnough) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'When idle'\n"
                  "EXEC msdb.dbo.sp_add_jobstep @job_name = N'When idle', @step_name = N'Tidy', @command = N'SELECT 1'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'When idle'\n"
                  "EXEC msdb.dbo.sp_add_jobschedule @job_name = N'When idle', @name = N'Idle', @freq_type = 128"));
  // Another session busy in a long loop: sysprocesses shows it runnable, and the processor is not idle.
  Db busy(server->port());
  ASSERT_TRUE(busy);
  const int spid = dbspid(busy.p);
  ASSERT_EQ(dbcmd(busy.p, "DECLARE @i int SET @i = 0 WHILE @i < 2000000000 SET @i = @i + 1"), SUCCEED);
  ASSERT_EQ(dbsqlsend(busy.p), SUCCEED);
  const std::string state = "SELECT RTRIM(status), RTRIM(cmd) FROM master.dbo.sysprocesses WHERE spid = " + std::to_string(spid);
  Table seen;
  eventually([&] {
    seen = table(*db, state);
    return !seen.empty() && seen[0][0] == "runnable";
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0][0], "runnable");
  EXPECT_NE(seen[0][1], "AWAITING COMMAND");
  advance(700);
  EXPECT_TRUE(history(*db, "When idle").empty());
  dbcancel(busy.p);
  seen = table(*db, state);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0][0], "sleeping");
  EXPECT_EQ(seen[0][1], "AWAITING COMMAND");

  advance(20); // quiet from here on
  EXPECT_TRUE(history(*db, "When idle").empty());
  advance(600);
  EXPECT_EQ(history(*db, "When idle"), (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}}));
  advance(600); // still idle: it does not run again
  EXPECT_EQ(history(*db, "When idle").size(), 2u);
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_delete_job @job_name = N'When idle'"));
}

TEST_F(AgentE2e, JobListsFilterByTypeAndDates) {
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_category @name = N'Filtered'\n"
                  "EXEC msdb.dbo.sp_add_job @job_name = N'Filtered a', @category_name = N'Filtered'\n"
                  "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Filtered a'"));
  // The second job is made once the clock has passed the first one's creation.
  ASSERT_TRUE(eventually([&] {
    return db->scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobs WHERE name = N'Filtered a' AND date_created < GETDATE()") == 1;
  }));
  ASSERT_TRUE(run("EXEC msdb.dbo.sp_add_job @job_name = N'Filtered b', @category_name = N'Filtered'"));
  const std::string created =
      table(*db, "SELECT CONVERT(varchar(23), date_created, 121) FROM msdb.dbo.sysjobs WHERE name = N'Filtered a'")[0][0];
  const std::vector<std::string> both{"Filtered a", "Filtered b"}, none;
  struct Case {
    std::string filters;
    std::vector<std::string> names;
  } cases[] = {
      {"", both},
      {", @job_type = 'LOCAL'", both},
      {", @job_type = 'MULTI-SERVER'", none},
      {", @date_comparator = '>', @date_created = '19900101'", both},
      {", @date_comparator = '<', @date_created = '19900101'", none},
      {", @date_comparator = '<', @date_last_modified = '29990101'", both},
      {", @date_comparator = '>', @date_created = '" + created + "'", {"Filtered b"}},
      {", @date_created = '" + created + "'", {"Filtered a"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> names;
    for (const auto &r : table(*db, "EXEC msdb.dbo.sp_help_job @category_name = N'Filtered'" + c.filters))
      names.push_back(r[2]);
    EXPECT_EQ(names, c.names) << c.filters;
  }
  Db::takeMessages();
  for (const char *bad : {"@job_type = 'REMOTE'", "@date_comparator = '!', @date_created = '19900101'"}) {
    EXPECT_FALSE(run(std::string("EXEC msdb.dbo.sp_help_job ") + bad)) << bad;
    EXPECT_EQ(firstError(Db::takeMessages()), 14266) << bad;
  }
}

// A server killed while a job runs comes back with the job idle and its run's outcome written.
TEST(AgentCrash, AKilledServerRestartsWithTheRunEndedInHistory) {
  auto options = serverOptions();
  options.args = {"--set", kClock};
  septima::test::LocalServer server(options);
  ASSERT_TRUE(server.start()) << server.error();
  {
    Db db(server.port());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.run("EXEC msdb.dbo.sp_add_job @job_name = N'Cut short'\n"
                       "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Cut short', @step_name = N'Sleep', "
                       "@subsystem = N'CmdExec', @command = N'sleep 20'\n"
                       "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Cut short'\n"
                       "EXEC msdb.dbo.sp_start_job @job_name = N'Cut short'"));
    ASSERT_TRUE(waitForFirstStep(db, "Cut short")); // killed once the step is under way
  }
  server.kill();
  ASSERT_TRUE(server.start()) << server.error();
  Db db(server.port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("EXEC msdb.dbo.sp_agent_test_clock 0"));
  auto job = table(db, "EXEC msdb.dbo.sp_help_job @job_name = N'Cut short', @job_aspect = N'JOB'");
  ASSERT_EQ(job.size(), 1u);
  EXPECT_EQ(job[0][25], "4"); // idle
  auto rows = history(db, "Cut short");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().first, 0);
  EXPECT_NE(rows.back().second, 1);
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobrunmarkers"), 0);
}

} // namespace

namespace {

// A server asked to stop while a step runs waits its bound, cancels the step
// and writes the run's outcome before it ends.
TEST(AgentCrash, AStoppedServerCancelsARunningStepAndWritesItsOutcome) {
  auto options = serverOptions();
  options.args = {"--set", kClock, "--set", "agent_stop_wait=1"};
  septima::test::LocalServer server(options);
  ASSERT_TRUE(server.start()) << server.error();
  {
    Db db(server.port());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db.run("EXEC msdb.dbo.sp_add_job @job_name = N'Interrupted'\n"
                       "EXEC msdb.dbo.sp_add_jobstep @job_name = N'Interrupted', @step_name = N'Sleep', "
                       "@subsystem = N'CmdExec', @command = N'sleep 30'\n"
                       "EXEC msdb.dbo.sp_add_jobserver @job_name = N'Interrupted'\n"
                       "EXEC msdb.dbo.sp_start_job @job_name = N'Interrupted'"));
    ASSERT_TRUE(waitForFirstStep(db, "Interrupted"));
  }
  const auto asked = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  ASSERT_TRUE(server.start()) << server.error();
  Db db(server.port());
  ASSERT_TRUE(db);
  EXPECT_EQ(history(db, "Interrupted"), (std::vector<std::pair<int, int>>{{1, 3}, {0, 3}}));
  EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM msdb.dbo.sysjobrunmarkers"), 0);
}

} // namespace
