// Registry values, version rows, error logs and the command shell.
#include "Support.h"

#include <chrono>
#include <thread>

using namespace systest;

namespace {
// Ends in a backslash, so a test can append a whole key name, or part of one, to ask for a key
// that does not exist.
const std::string kBase = "SOFTWARE\\Microsoft\\MSSQLServer\\";
}

class ServerProcs : public ServerFolder {};

TEST_F(ServerProcs, RegReadAnswersTheKeysClientsRead) {
  // 1 differs from the default login mode 2, so the answer below must come from the setting.
  options.settings["login_mode"] = "1";
  options.settings["agent_log_file"] = "C:\\MSSQL7\\LOG\\AGENT.OUT";
  // dword tells which type the Data column must have: int for numbers, nvarchar for text. The
  // column's type follows the value that is read.
  struct Case {
    std::string key, value, expected;
    bool dword;
  } cases[] = {
      {kBase + "SQLServerAgent", "ErrorLogFile", "C:\\MSSQL7\\LOG\\AGENT.OUT", false},
      {kBase + "Setup", "SQLDataRoot", "C:\\MSSQL7", false},
      {kBase + "setup", "sqlpath", "C:\\MSSQL7", false},
      {kBase + "MSSQLServer", "DefaultData", "C:\\MSSQL7\\DATA", false},
      {kBase + "MSSQLServer", "DefaultLog", "C:\\MSSQL7\\DATA", false},
      {kBase + "MSSQLServer", "LoginMode", "1", true},
      {kBase + "MSSQLServer", "AuditLevel", "0", true},
      {kBase + "MSSQLServer\\Parameters", "SQLArg0", "-dC:\\MSSQL7\\DATA\\master.mdf", false},
      {kBase + "MSSQLServer\\Parameters", "SQLArg1", "-eC:\\MSSQL7\\LOG\\ERRORLOG", false},
      {kBase + "MSSQLServer\\CurrentVersion", "CurrentVersion", "7.00.1063", false},
  };
  for (const auto &c : cases) {
    RecordingSink sink;
    // The name with database and owner in front must find the same procedure as the bare name used
    // in other tests.
    EXPECT_EQ(run("master.dbo.xp_regread", {arg(std::string("HKEY_LOCAL_MACHINE")), arg(c.key), arg(c.value)}, sink),
              0)
        << c.value;
    const auto &rs = sink.only();
    EXPECT_EQ(shape(rs), c.dword ? "Value:nvarchar, Data:int" : "Value:nvarchar, Data:nvarchar");
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(text(rs.rows[0][1]), c.expected);
  }
}

TEST_F(ServerProcs, RegReadErrorsAndOtherForms) {
  // Each entry has one part wrong: the key, the root, or the value's name. All of them give the
  // same error.
  const std::vector<std::vector<std::string>> missing{
      {"HKEY_LOCAL_MACHINE", kBase + "NoSuchKey", "x"},
      {"HKEY_CURRENT_USER", kBase + "Setup", "SQLPath"},
      {"HKEY_LOCAL_MACHINE", kBase + "Setup", "NoSuchValue"},
  };
  for (const auto &m : missing) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_regread", {arg(m[0]), arg(m[1]), arg(m[2])}, sink), 1);
    EXPECT_EQ(sink.firstError(), 22001);
    // A failed read sends no result set at all, not an empty one.
    EXPECT_TRUE(sink.sets.empty());
  }
  // Two arguments: whether the key exists.
  for (const auto &[key, exists] : {std::pair<std::string, int64_t>{kBase + "Setup", 1},
                                    {"SOFTWARE\\Microsoft", 1},
                                    {kBase + "Set", 0}}) {
    RecordingSink sink;
    run("xp_regread", {arg(std::string("HKEY_LOCAL_MACHINE")), arg(key)}, sink);
    EXPECT_EQ(shape(sink.only()), "KeyExist:int");
    // "Set" is only the beginning of the key name "Setup" and must answer 0, so a key is matched
    // by whole names and not by a prefix.
    EXPECT_EQ(num(sink.only().rows.at(0)[0]), exists) << key;
  }
  // The output form sets the variable and sends no rows.
  auto ctx = context(false);
  RecordingSink sink;
  EXPECT_EQ(run("xp_regread",
                {arg(std::string("HKEY_LOCAL_MACHINE")), arg(kBase + "Setup"), arg(std::string("SQLDataRoot")), out()},
                sink, ctx.get()),
            0);
  EXPECT_TRUE(sink.sets.empty());
  // Outputs are stored by the position of the argument, counted from 0, so the fourth argument is
  // found at 3.
  EXPECT_EQ(text(ctx->outputs.at(3)), "C:\\MSSQL7");
}

TEST_F(ServerProcs, MsVerNamesThisServer) {
  RecordingSink sink;
  EXPECT_EQ(run("xp_msver", {}, sink), 0);
  const auto &rs = sink.only();
  EXPECT_EQ(shape(rs), "Index:smallint, Name:nvarchar, Internal_Value:int, Character_Value:nvarchar");
  std::map<std::string, std::vector<Value>> byName;
  for (const auto &r : rs.rows) {
    // The name is in column 1. Rows are looked up by name so that the checks below do not depend
    // on the order of the rows.
    byName[text(r[1])] = r;
    for (const auto &v : r)
      EXPECT_EQ(text(v).find("Microsoft"), std::string::npos);
  }
  EXPECT_EQ(text(byName["ProductName"][3]), "Septima Local Server");
  EXPECT_EQ(text(byName["ProductVersion"][3]), "7.00.1063");
  // The major version sits in the upper 16 bits: 7 << 16 is 458752.
  EXPECT_EQ(num(byName["ProductVersion"][2]), 7 << 16);
  EXPECT_GT(num(byName["PhysicalMemory"][2]), 0);
  EXPECT_EQ(num(rs.rows[0][0]), 1);

  RecordingSink one;
  // Names may be given in any case, and several at once give one row each.
  run("xp_msver", {arg(std::string("productversion")), arg(std::string("ProcessorCount"))}, one);
  ASSERT_EQ(one.only().rows.size(), 2u);
  EXPECT_EQ(num(one.only().rows[0][0]), 2); // keeps its index
  EXPECT_EQ(text(one.only().rows[1][1]), "ProcessorCount");
}

TEST_F(ServerProcs, NetNameAndLoginConfig) {
  RecordingSink sink;
  run("xp_getnetname", {}, sink);
  EXPECT_EQ(shape(sink.only()), "Server Net Name:nvarchar");
  EXPECT_EQ(text(sink.only().rows.at(0)[0]), "TESTBOX");

  RecordingSink cfg;
  run("xp_loginconfig", {arg(std::string("login mode"))}, cfg);
  EXPECT_EQ(shape(cfg.only()), "name:nvarchar, config_value:nvarchar");
  // No login mode is set here, so "Mixed" is the default, the same state that xp_regread reports
  // as LoginMode 2.
  EXPECT_EQ(text(cfg.only().rows.at(0)[1]), "Mixed");

  RecordingSink domains;
  run("xp_ntsec_enumdomains", {}, domains);
  EXPECT_EQ(text(domains.only().rows.at(0)[0]), "TESTBOX");
  RecordingSink groups;
  run("master..xp_enumgroups", {arg(std::string("TESTBOX"))}, groups);
  EXPECT_EQ(shape(groups.only()), "group:nvarchar, comment:nvarchar");
  // The set is still sent with its columns, so a client finds the expected shape even without
  // groups.
  EXPECT_TRUE(groups.only().rows.empty());
}

TEST_F(ServerProcs, ErrorLogsAreListedAndRead) {
  RecordingSink logs;
  EXPECT_EQ(run("xp_enumerrorlogs", {}, logs), 0);
  EXPECT_EQ(shape(logs.only()), "Archive #:int, Date:varchar");
  // Number 0 is the current log and 1 the archive before it. The row count is an ASSERT because
  // both rows are indexed below.
  ASSERT_EQ(logs.only().rows.size(), 2u);
  EXPECT_EQ(num(logs.only().rows[0][0]), 0);
  EXPECT_EQ(num(logs.only().rows[1][0]), 1);
  EXPECT_EQ(text(logs.only().rows[1][1]).size(), 17u); // "mm/dd/yyyy  hh:mi"

  RecordingSink current;
  EXPECT_EQ(run("xp_readerrorlog", {}, current), 0);
  const auto &rs = current.only();
  EXPECT_EQ(shape(rs), "ERRORLOG:nvarchar, ContinuationRow:int");
  ASSERT_EQ(rs.rows.size(), 3u); // the 300-character line goes on in a second row
  EXPECT_NE(text(rs.rows[0][0]).find("Septima Local Server is starting."), std::string::npos);
  EXPECT_EQ(num(rs.rows[1][1]), 0);
  // A row takes at most 255 characters. The rest of the line follows in the next row, marked with
  // 1 in ContinuationRow.
  EXPECT_EQ(text(rs.rows[1][0]).size(), 255u);
  EXPECT_EQ(num(rs.rows[2][1]), 1);

  RecordingSink archive;
  run("xp_readerrorlog", {arg(int64_t(1))}, archive);
  EXPECT_EQ(text(archive.only().rows.at(0)[0]), "2000-12-30 10:00:00.00 server   previous start");

  // A file named by its host path: CR LF lines, file order.
  RecordingSink file;
  // -1 in place of an archive number goes with a path in the second argument.
  EXPECT_EQ(run("xp_readerrorlog", {arg(int64_t(-1)), arg(std::string("c:\\mssql7\\jobs\\STEP1.TXT"))}, file), 0);
  ASSERT_EQ(file.only().rows.size(), 2u);
  // The text must match without a trailing CR, so the whole CR LF pair is taken as the line end.
  EXPECT_EQ(text(file.only().rows[0][0]), "first");
  EXPECT_EQ(text(file.only().rows[1][0]), "second");
}

TEST_F(ServerProcs, ErrorLogReadingIsRefusedOffTheHostAndToOthers) {
  // The paths climb above the drive's root, pass through a link that leads outside, name a data
  // file, use the host's own path form, name a folder, and name another drive. The answer is the
  // same error for each, without any rows.
  for (const char *p : {"C:\\..\\..\\outside\\secret.txt", "C:\\MSSQL7\\escape\\secret.txt",
                        "C:\\MSSQL7\\DATA\\stolen.mdf", "/etc/passwd", "C:\\MSSQL7\\LOG", "D:\\x"}) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_readerrorlog", {arg(int64_t(-1)), arg(std::string(p))}, sink), 1) << p;
    EXPECT_EQ(sink.firstError(), 22004) << p;
    EXPECT_TRUE(sink.sets.empty());
  }
  RecordingSink noArchive;
  // Only 0 and 1 exist in this folder, as the listing test shows, so 5 names no archive.
  EXPECT_EQ(run("xp_readerrorlog", {arg(int64_t(5))}, noArchive), 1);
  EXPECT_EQ(noArchive.firstError(), 22004);

  // The command shell is also switched off here, yet xp_cmdshell must answer 229 and not 50001:
  // the caller's right is checked before the setting.
  for (const char *proc : {"xp_readerrorlog", "xp_enumerrorlogs", "xp_cmdshell"}) {
    auto ctx = context(false);
    RecordingSink sink;
    EXPECT_EQ(run(proc, {arg(std::string("echo hi"))}, sink, ctx.get()), 1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].number, 229);
    EXPECT_EQ(sink.messages[0].severity, 14);
    EXPECT_EQ(sink.messages[0].text,
              "EXECUTE permission denied on object '" + std::string(proc) + "', database 'master', owner 'dbo'.");
    EXPECT_TRUE(sink.sets.empty());
  }
}

TEST_F(ServerProcs, CmdShellIsOffUnlessAllowed) {
  // The command would create this file, so its absence shows that nothing was started, beyond the
  // error being reported.
  const fs::path marker = root / "ran";
  RecordingSink sink;
  EXPECT_EQ(run("xp_cmdshell", {arg("touch '" + marker.string() + "'")}, sink), 1);
  EXPECT_EQ(sink.firstError(), 50001);
  EXPECT_TRUE(sink.sets.empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ServerProcs, CmdShellReturnsOutputLinesAndStatus) {
  options.allowCmdShell = true;
  // An empty output line comes back as a null row, and a null row also closes the output:
  // "one\n\ntwo" gives one, null, two, null. The status is not the command's own code, since exit
  // 3 gives 1. The last case counts open descriptors, so a descriptor inherited from the server
  // would raise the 4.
  struct Case {
    const char *command;
    std::vector<std::string> rows;
    int status;
  } cases[] = {
      {"printf 'one\\n\\ntwo'", {"one", "<null>", "two", "<null>"}, 0},
      {"echo to-stderr >&2; exit 3", {"to-stderr", "<null>"}, 1},
      {"cat; echo after", {"after", "<null>"}, 0},              // stdin is empty
      {"tty >/dev/null && echo tty || echo no-tty", {"no-tty", "<null>"}, 0},
      {"ls /proc/self/fd | wc -l", {"4", "<null>"}, 0},       // 0, 1, 2 and ls's own
  };
  for (const auto &c : cases) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_cmdshell", {arg(std::string(c.command))}, sink), c.status) << c.command;
    const auto &rs = sink.only();
    EXPECT_EQ(shape(rs), "output:nvarchar");
    std::vector<std::string> got;
    for (const auto &r : rs.rows)
      got.push_back(text(r[0]));
    EXPECT_EQ(got, c.rows) << c.command;
  }
  RecordingSink quiet;
  // no_output drops the result set altogether, but the command still runs and its status is still
  // returned.
  EXPECT_EQ(run("xp_cmdshell", {arg(std::string("echo hidden")), arg(std::string("no_output"))}, quiet), 0);
  EXPECT_TRUE(quiet.sets.empty());
}

TEST_F(ServerProcs, CmdShellStopsACommandAtItsTimeLimit) {
  options.allowCmdShell = true;
  // The limit is in seconds. The command sleeps for 30, so it is cut off long before it could
  // finish by itself.
  options.settings["xp_cmdshell_timeout"] = "1";
  const fs::path marker = root / "late";
  RecordingSink sink;
  EXPECT_EQ(run("xp_cmdshell", {arg("echo early; sleep 30; touch '" + marker.string() + "'")}, sink), 1);
  ASSERT_EQ(sink.sets.size(), 1u);
  // Output written before the limit is still delivered, together with the error.
  EXPECT_EQ(text(sink.sets[0].rows.at(0)[0]), "early");
  EXPECT_EQ(sink.firstError(), 50001);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ServerProcs, CmdShellLeavesNothingRunning) {
  options.allowCmdShell = true;
  // A cancelled batch stops the command at once, without a message of its own.
  {
    auto ctx = context();
    // Reports a cancel from the very first check, so the command has to be stopped although it
    // would sleep for 30 seconds.
    ctx->cancelCheck = [] { return true; };
    const fs::path marker = root / "cancelled";
    RecordingSink sink;
    EXPECT_EQ(run("xp_cmdshell", {arg("sleep 30; touch '" + marker.string() + "'")}, sink, ctx.get()), 1);
    // 0 means that no error was sent. This is the difference from the time limit, which reports
    // 50001.
    EXPECT_EQ(sink.firstError(), 0);
    EXPECT_FALSE(fs::exists(marker));
  }
  // What the command started in the background ends with it.
  RecordingSink sink;
  // The background process sends its output to /dev/null so that it does not hold the command's
  // output open. The shell then prints the process id, which becomes the first row.
  EXPECT_EQ(run("xp_cmdshell", {arg(std::string("sleep 60 >/dev/null 2>&1 & echo $!"))}, sink), 0);
  const std::string pid = text(sink.only().rows.at(0)[0]);
  ASSERT_FALSE(pid.empty());
  // A process counts as ended when its stat file cannot be read, or when its state is Z: it has
  // exited but its parent has not collected it yet.
  auto gone = [&] {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      return true;
    // The process name stands in parentheses and may itself contain one, so the last ")" is
    // searched for. The state letter comes two characters after it: in "12 (sleep) Z 1" that is
    // the Z.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
  };
  bool ended = false;
  // Waits up to 500 times 10 ms, about 5 seconds, because the end of the process may show a little
  // late. That is far less than its 60 seconds of sleep, so it cannot pass by finishing on its
  // own.
  for (int i = 0; i < 500 && !(ended = gone()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended) << "pid " << pid;
}
