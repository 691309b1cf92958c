// Registry writes: values behind the server's settings (checked, saved in
// the settings file, seen at once and after a restart), values kept in the
// server's registry file, and the values that cannot change.
#include "Support.h"

#include "../engine/EngineFixture.h"
#include "ServerSettings.h"

#include <sstream>

using namespace systest;
namespace et = septima::srv::test;

namespace {

const std::string kHklm = "HKEY_LOCAL_MACHINE";
const std::string kServerKey = "SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer";

// Binary mode keeps CR LF endings byte for byte, which the exact comparisons of the settings file
// rely on. A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

} // namespace

// Wraps the registry procedures so that tests compare plain strings. Each helper takes the context
// as an argument, which lets a test write through one context and read through another, or write
// as sysadmin and read as someone else.
class Registry : public ServerFolder {
protected:
  // Data of one value as xp_regread answers it ("<error N>" when refused).
  std::string read(FakeProcContext &ctx, const std::string &key, const std::string &name) {
    RecordingSink sink;
    // A refusal becomes part of the returned string, so a test can expect it like any other value,
    // for example "<error 22001>" after a delete.
    if (run("xp_regread", {arg(kHklm), arg(key), arg(name)}, sink, &ctx) != 0)
      return "<error " + std::to_string(sink.firstError()) + ">";
    const auto &rs = sink.only();
    if (rs.rows.size() != 1)
      return "<no row>";
    // Column 0 holds the value's name and column 1 its data. Binary data gets a prefix that tells
    // it from text, and building the string from iterators keeps zero bytes that a C string would
    // end at.
    if (auto b = std::get_if<Bytes>(&rs.rows[0][1]))
      return "bytes:" + std::string(b->begin(), b->end());
    return text(rs.rows[0][1]);
  }
  // Returns the procedure's status, 0 when the write was accepted. The sink belongs to the caller,
  // so one sink can gather the messages of several writes and be checked once at the end.
  int write(FakeProcContext &ctx, const std::string &key, const std::string &name, const std::string &type, Value v,
            RecordingSink &sink, const std::string &proc = "xp_regwrite") {
    return run(proc, {arg(kHklm), arg(key), arg(name), arg(type), arg(std::move(v))}, sink, &ctx);
  }
  std::vector<std::pair<std::string, std::string>> enumValues(FakeProcContext &ctx, const std::string &key) {
    RecordingSink sink;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(run("xp_instance_regenumvalues", {arg(kHklm), arg(key)}, sink, &ctx), 0);
    EXPECT_EQ(shape(sink.only()), "Value:nvarchar, Data:nvarchar");
    std::vector<std::pair<std::string, std::string>> out;
    // Rows are kept in the order they were sent, because the tests compare the order as well as
    // the content. The data column is text for numbers too, so a DWORD 2 arrives as "2".
    for (const auto &r : sink.only().rows)
      out.emplace_back(text(r[0]), text(r[1]));
    return out;
  }
};

TEST_F(Registry, SettingBackedValuesAreWrittenAndReadBack) {
  auto ctx = context();
  struct Case {
    std::string name, type;
    Value value;
    std::string expected;
  } cases[] = {
      {"LoginMode", "REG_DWORD", int64_t(1), "1"},
      {"AuditLevel", "reg_dword", std::string("3"), "3"},
      {"DefaultData", "REG_SZ", std::string("C:\\MSSQL7\\NEWDATA"), "C:\\MSSQL7\\NEWDATA"},
      {"DefaultLog", "REG_EXPAND_SZ", std::string("C:\\Logs"), "C:\\Logs"},
      {"BackupDirectory", "REG_SZ", std::string("C:\\MSSQL7\\BACKUP\\Nightly"), "C:\\MSSQL7\\BACKUP\\Nightly"},
  };
  // The cases share one context, so what they write stays in place: LoginMode 1 and AuditLevel 3
  // are what the login configuration checks further down depend on.
  for (const auto &c : cases) {
    RecordingSink sink;
    EXPECT_EQ(write(*ctx, kServerKey, c.name, c.type, c.value, sink, "xp_instance_regwrite"), 0) << c.name;
    // The streamed part is evaluated only when the expectation fails, that is when there is at
    // least one message, so at(0) does not throw on the empty list of a passing case.
    EXPECT_TRUE(sink.messages.empty()) << c.name << ": " << sink.messages.at(0).text;
    // Written through xp_instance_regwrite and read through xp_regread: both names must reach the
    // same value.
    EXPECT_EQ(read(*ctx, kServerKey, c.name), c.expected) << c.name;
  }
  RecordingSink sink;
  EXPECT_EQ(write(*ctx, "SOFTWARE\\Microsoft\\MSSQLServer\\SQLServerAgent", "ErrorLogFile", "REG_SZ",
                  std::string("C:\\MSSQL7\\LOG\\AGENT2.OUT"), sink),
            0);
  // Looks into the settings map itself, since this value sits under the agent's key but is kept as
  // the setting agent_log_file.
  EXPECT_EQ(ctx->settings().at("agent_log_file"), "C:\\MSSQL7\\LOG\\AGENT2.OUT");
  // the login configuration follows the written values
  RecordingSink config;
  run("xp_loginconfig", {}, config, ctx.get());
  // Row 0 follows the LoginMode 1 written in the loop, and row 3 follows AuditLevel 3, which was
  // written as the string "3" and still counts as the number.
  EXPECT_EQ(text(config.only().rows.at(0)[1]), "Windows NT Authentication");
  EXPECT_EQ(text(config.only().rows.at(3)[1]), "all");

  // Deleting such a value gives back its default.
  RecordingSink del;
  EXPECT_EQ(run("xp_regdeletevalue", {arg(kHklm), arg(kServerKey), arg(std::string("LoginMode"))}, del, ctx.get()), 0);
  // The loop left LoginMode at 1, so a 2 here can only be the default coming back.
  EXPECT_EQ(read(*ctx, kServerKey, "LoginMode"), "2");
}

TEST_F(Registry, BadValuesAndReadOnlyValuesAreRefused) {
  auto ctx = context();
  const std::string setup = "SOFTWARE\\Microsoft\\MSSQLServer\\Setup";
  // The cases cover numbers just outside the range (AuditLevel 3 is accepted in the test above, 4
  // is not), a type that does not fit the setting, paths that do not lead to a folder on a known
  // drive, a line break inside a path, values that are fixed, and another root. An unknown type
  // name or a null value gives 22027, the others 22001. The number 1 << 33 is 8589934592 and does
  // not fit a DWORD, whose largest value is 4294967295.
  struct Case {
    std::string root, key, name, type;
    Value value;
    int error;
  } cases[] = {
      {kHklm, kServerKey, "LoginMode", "REG_DWORD", int64_t(0), 22001},
      {kHklm, kServerKey, "LoginMode", "REG_DWORD", int64_t(3), 22001},
      {kHklm, kServerKey, "LoginMode", "REG_SZ", std::string("1"), 22001},
      {kHklm, kServerKey, "AuditLevel", "REG_DWORD", int64_t(4), 22001},
      {kHklm, kServerKey, "AuditLevel", "REG_DWORD", std::string("two"), 22001},
      {kHklm, kServerKey, "DefaultData", "REG_DWORD", int64_t(1), 22001},
      {kHklm, kServerKey, "DefaultData", "REG_SZ", std::string("MSSQL7\\DATA"), 22001},
      {kHklm, kServerKey, "DefaultData", "REG_SZ", std::string("/var/lib/data"), 22001},
      {kHklm, kServerKey, "DefaultData", "REG_SZ", std::string("\\\\server\\share"), 22001},
      {kHklm, kServerKey, "DefaultData", "REG_SZ", std::string("C:\\MSSQL7\\..\\..\\..\\etc"), 22001},
      {kHklm, kServerKey, "DefaultLog", "REG_SZ", std::string("C:\\MSSQL7\\escape"), 22001}, // symlink out
      {kHklm, kServerKey, "DefaultLog", "REG_SZ", std::string("Q:\\Logs"), 22001},         // no such drive
      {kHklm, kServerKey, "BackupDirectory", "REG_SZ", std::string("C:\\B\nxp_cmdshell=1"), 22001},
      {kHklm, setup, "SQLPath", "REG_SZ", std::string("C:\\Other"), 22001},
      {kHklm, setup, "SQLDataRoot", "REG_SZ", std::string("C:\\Other"), 22001},
      {kHklm, kServerKey + "\\Parameters", "SQLArg1", "REG_SZ", std::string("-eC:\\x"), 22001},
      {kHklm, kServerKey + "\\Parameters", "SQLArg5", "REG_DWORD", int64_t(1204), 22001},
      {kHklm, kServerKey + "\\Parameters", "SQLArgX", "REG_SZ", std::string("-T1204"), 22001},
      {kHklm, kServerKey + "\\Parameters", "SQLArg", "REG_SZ", std::string("-T1204"), 22001},
      {kHklm, kServerKey + "\\CurrentVersion", "CurrentVersion", "REG_SZ", std::string("8.0"), 22001},
      {kHklm, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "REG_SZ",
       std::string("X"), 22001},
      {"HKEY_CURRENT_USER", "Software\\Mine", "Value", "REG_SZ", std::string("x"), 22001},
      {kHklm, "SOFTWARE\\Mine", "Value", "REG_QWORD", int64_t(1), 22027},
      {kHklm, "SOFTWARE\\Mine", "Value", "REG_DWORD", int64_t(1) << 33, 22001},
      {kHklm, "SOFTWARE\\Mine", "Value", "REG_SZ", Null{}, 22027},
  };
  // One context serves all the cases, so a single write that got through would show up in the
  // checks after the loop.
  for (const auto &c : cases) {
    RecordingSink sink;
    EXPECT_EQ(run("xp_regwrite", {arg(c.root), arg(c.key), arg(c.name), arg(c.type), arg(c.value)}, sink, ctx.get()),
              1)
        << c.name << " " << text(c.value);
    EXPECT_EQ(sink.firstError(), c.error) << c.name << " " << text(c.value);
  }
  // A refused write must leave no trace: no entry in the settings, and not even an empty registry
  // file, since these cases include keys that would be stored there.
  EXPECT_TRUE(ctx->settings().empty());
  EXPECT_FALSE(fs::exists(data / "registry.ini"));
  EXPECT_EQ(read(*ctx, kServerKey, "LoginMode"), "2");
  EXPECT_EQ(read(*ctx, setup, "SQLPath"), "C:\\MSSQL7");

  RecordingSink del;
  // A fixed value cannot be deleted either, and it must still read the same after the attempt.
  EXPECT_EQ(run("xp_regdeletevalue", {arg(kHklm), arg(setup), arg(std::string("SQLDataRoot"))}, del, ctx.get()), 1);
  EXPECT_EQ(del.firstError(), 22001);
  EXPECT_EQ(read(*ctx, setup, "SQLDataRoot"), "C:\\MSSQL7");
}

TEST_F(Registry, OnlySysadminWrites) {
  auto ctx = context(false);
  // Covers both names of the write and of the delete. The value under SOFTWARE\Mine would go to
  // the registry file and the others to the settings, so both places are checked for changes after
  // the loop.
  const std::vector<std::pair<std::string, std::vector<ProcArg>>> calls{
      {"xp_regwrite", {arg(kHklm), arg(kServerKey), arg(std::string("LoginMode")), arg(std::string("REG_DWORD")),
                       arg(int64_t(1))}},
      {"xp_instance_regwrite", {arg(kHklm), arg(std::string("SOFTWARE\\Mine")), arg(std::string("V")),
                                arg(std::string("REG_SZ")), arg(std::string("x"))}},
      {"xp_regdeletevalue", {arg(kHklm), arg(kServerKey), arg(std::string("AuditLevel"))}},
      {"xp_instance_regdeletevalue", {arg(kHklm), arg(kServerKey), arg(std::string("AuditLevel"))}},
  };
  for (const auto &[proc, args] : calls) {
    RecordingSink sink;
    EXPECT_EQ(run(proc, args, sink, ctx.get()), 1) << proc;
    // 229 is the permission error. It has to come before any look at the arguments, because the
    // arguments of these writes are acceptable ones.
    EXPECT_EQ(sink.firstError(), 229) << proc;
  }
  EXPECT_TRUE(ctx->settings().empty());
  EXPECT_FALSE(fs::exists(data / "registry.ini"));
  // reading stays open to everyone
  EXPECT_EQ(enumValues(*ctx, kServerKey).size(), 5u);
}

TEST_F(Registry, EnumValuesListsTheValuesOfOneKey) {
  // Set before the context is made. The listing then has to show 2 for AuditLevel instead of its
  // default 0, while the other four values show their defaults.
  options.settings["audit_level"] = "2";
  auto ctx = context();
  const std::vector<std::pair<std::string, std::string>> expected{
      {"LoginMode", "2"},
      {"AuditLevel", "2"},
      {"DefaultData", "C:\\MSSQL7\\DATA"},
      {"DefaultLog", "C:\\MSSQL7\\DATA"},
      {"BackupDirectory", "C:\\MSSQL7\\BACKUP"},
  };
  // Comparing whole vectors fixes the order of the values too, and that there are exactly these
  // five.
  EXPECT_EQ(enumValues(*ctx, kServerKey), expected);
  // The key exists, so the call succeeds with no rows; the helper itself expects status 0. A key
  // that does not exist is an error instead, as the next call shows.
  EXPECT_EQ(enumValues(*ctx, "SOFTWARE\\Microsoft").size(), 0u); // a key with subkeys only
  RecordingSink sink;
  EXPECT_EQ(run("xp_regenumvalues", {arg(kHklm), arg(kServerKey + "\\Nothing")}, sink, ctx.get()), 1);
  EXPECT_EQ(sink.firstError(), 22001);
}

TEST_F(Registry, OtherValuesLiveInTheRegistryFile) {
  auto ctx = context();
  const std::string key = "SOFTWARE\\Septima Tools\\Console";
  // text with the characters the file must carry through
  const std::string awkward = "tab\there, 100% sure\r\nnext line \xc3\xa9";
  RecordingSink sink;
  // The text holds a tab, a percent sign, a CR LF pair and a two-byte UTF-8 character. It must
  // come back unchanged, although a line break would otherwise end an entry in a file made of
  // lines.
  EXPECT_EQ(write(*ctx, key, "Text", "REG_SZ", awkward, sink), 0);
  // The trailing backslash must name the same key, since the value is read back without it.
  // 4294967295 is 0xFFFFFFFF, the largest DWORD, and reads back as the signed 32-bit number -1.
  EXPECT_EQ(write(*ctx, key + "\\", "Count", "REG_DWORD", int64_t(4294967295), sink), 0);
  EXPECT_EQ(write(*ctx, key, "Blob", "REG_BINARY", Bytes{'a', 0, 'b'}, sink), 0);
  // A name that no setting stands behind can live under the server's own key, next to the values
  // that are settings.
  EXPECT_EQ(write(*ctx, kServerKey, "Extra", "REG_MULTI_SZ", std::string("one"), sink), 0);
  EXPECT_TRUE(sink.messages.empty());

  // a fresh context reads them from the file
  auto again = context(false);
  EXPECT_EQ(read(*again, key, "Text"), awkward);
  // Written as "Count" and read as "count": value names match without regard to case.
  EXPECT_EQ(read(*again, key, "count"), "-1");
  // The length is given because the literal has a zero byte inside: 6 characters for "bytes:" and
  // 3 for the data make 9. Without it the string would stop after "a".
  EXPECT_EQ(read(*again, key, "Blob"), std::string("bytes:a\0b", 9));
  EXPECT_EQ(read(*again, kServerKey, "Extra"), "one");
  // Values are listed in the order they were first written, with their names spelled as written.
  // Binary data is shown as hex text: 'a' is 61, then 00, then 'b' is 62, giving 0x610062.
  const std::vector<std::pair<std::string, std::string>> listed{
      {"Text", awkward}, {"Count", "-1"}, {"Blob", "0x610062"}};
  EXPECT_EQ(enumValues(*again, key), listed);
  // Values from the registry file come after the ones backed by settings, so Extra is the last.
  EXPECT_EQ(enumValues(*again, kServerKey).back(), std::make_pair(std::string("Extra"), std::string("one")));
  RecordingSink exists;
  run("xp_regread", {arg(kHklm), arg(std::string("SOFTWARE\\Septima Tools"))}, exists, again.get());
  // Nothing was written to this key itself. It exists only because the key Console below it holds
  // values.
  EXPECT_EQ(num(exists.only().rows.at(0)[0]), 1);

  // rewriting replaces; deleting removes only that value
  EXPECT_EQ(write(*ctx, key, "TEXT", "REG_SZ", std::string("short"), sink), 0);
  EXPECT_EQ(read(*ctx, key, "Text"), "short");
  RecordingSink del;
  EXPECT_EQ(run("xp_instance_regdeletevalue", {arg(kHklm), arg(key), arg(std::string("Text"))}, del, ctx.get()), 0);
  EXPECT_EQ(read(*ctx, key, "Text"), "<error 22001>");
  EXPECT_EQ(enumValues(*ctx, key).size(), 2u);
  RecordingSink missing;
  // Deleting a value that is already gone is an error, not a silent success.
  EXPECT_EQ(run("xp_regdeletevalue", {arg(kHklm), arg(key), arg(std::string("Text"))}, missing, ctx.get()), 1);
  EXPECT_EQ(missing.firstError(), 22001);
}

TEST_F(Registry, FurtherStartupParametersAreKeptAfterTheInstallationsThree) {
  auto ctx = context();
  const std::string key = kServerKey + "\\Parameters";
  RecordingSink sink;
  // The installation takes SQLArg0 to SQLArg2, so further parameters start at 3.
  EXPECT_EQ(write(*ctx, key, "SQLArg3", "REG_SZ", std::string("-T1204"), sink), 0);
  EXPECT_EQ(write(*ctx, key, "SQLArg4", "REG_SZ", std::string("-f"), sink), 0);
  auto again = context(false);
  const auto listed = enumValues(*again, key);
  // Three parameters of the installation and two written here. This is an ASSERT because the lines
  // below index up to listed[4].
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0].first, "SQLArg0");
  EXPECT_EQ(listed[3], std::make_pair(std::string("SQLArg3"), std::string("-T1204")));
  EXPECT_EQ(listed[4], std::make_pair(std::string("SQLArg4"), std::string("-f")));
  RecordingSink del;
  EXPECT_EQ(run("xp_regdeletevalue", {arg(kHklm), arg(key), arg(std::string("SQLArg3"))}, del, ctx.get()), 0);
  EXPECT_EQ(read(*ctx, key, "SQLArg3"), "<error 22001>");
  RecordingSink fixed;
  // The added SQLArg3 could be deleted, but the installation's own parameters cannot.
  EXPECT_EQ(run("xp_regdeletevalue", {arg(kHklm), arg(key), arg(std::string("SQLArg0"))}, fixed, ctx.get()), 1);
  EXPECT_EQ(fixed.firstError(), 22001);
}

// Through a running engine: the settings file of the data folder.
class RegistryEngine : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. The
    // folder is cleared first because an earlier run with the same id may have left files behind.
    dir = fs::temp_directory_path() / ("septima-registry-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The engine is destroyed before its folder is removed, so it does not work on files that are
    // disappearing.
    engine.reset();
    fs::remove_all(dir);
  }
  // Starts the engine as the server does: settings read from the data folder.
  void start() {
    // The old engine must be gone before another one opens the same folder. Sessions belong to the
    // tests, so a test that restarts lets go of its sessions before it calls start().
    engine.reset();
    const std::string d = dir.string();
    const char *argv[] = {"septima-server", "--data", d.c_str()};
    std::string error;
    auto config = loadServerConfig(3, argv, error);
    // An ASSERT in a helper leaves only the helper. The engine then stays null, which is why each
    // call of start() is followed by ASSERT_TRUE(engine) in the test.
    ASSERT_TRUE(config) << error;
    // Keeps what this start read from the disk, so a test can tell what was saved from what the
    // running engine merely remembers.
    settingsAtStart = config->settings;
    EngineOptions o;
    o.dataDir = d;
    o.serverName = "TESTHOST";
    o.saPassword = "Secret1";
    o.settings = config->settings;
    engine = openEngine(o);
  }
  std::unique_ptr<Session> connect() {
    LoginRequest r;
    r.user = "sa";
    r.password = "Secret1";
    auto res = engine->login(r);
    // A failed login is recorded here but still returns a null session, so callers check the
    // pointer before they use it.
    EXPECT_TRUE(res.session);
    return std::move(res.session);
  }
  // Each batch gets a sink of its own, so errors and result sets of earlier batches do not mix
  // with the ones being checked.
  static et::CaptureSink exec(Session &s, const std::string &sql) {
    et::CaptureSink c;
    s.executeBatch(sql, c);
    return c;
  }
  static std::string loginMode(Session &s) {
    auto c = exec(s, "EXECUTE master.dbo.xp_regread 'HKEY_LOCAL_MACHINE', "
                     "'SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer', 'LoginMode'");
    // When no row came back, the error text becomes part of the result, so the failed comparison
    // in the test shows the reason.
    if (c.sets.empty() || c.sets.back().rows.empty())
      return "<none> " + c.errorText();
    return et::text(c.sets.back().rows[0][1]);
  }

  fs::path dir;
  std::unique_ptr<Engine> engine;
  std::map<std::string, std::string> settingsAtStart;
};

TEST_F(RegistryEngine, AWrittenSettingIsSeenAtOnceAndAfterARestart) {
  // The file mixes comments, spaces around "=", a section line and a single CR LF among LF
  // endings. A write that rebuilt the file instead of changing one line would lose some of this
  // and fail the exact comparison.
  const std::string before = "# my server\nport = 1500\n[network]\nlogin_mode=2\r\nxp_cmdshell=0\n; end\n";
  {
    std::ofstream(dir / "septima-server.ini", std::ios::binary) << before;
  }
  start();
  ASSERT_TRUE(engine);
  auto writer = connect();
  auto reader = connect();
  ASSERT_TRUE(writer && reader);
  EXPECT_EQ(loginMode(*reader), "2");

  auto w = exec(*writer, "EXECUTE master..xp_instance_regwrite N'HKEY_LOCAL_MACHINE', "
                         "N'SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer', N'LoginMode', N'REG_DWORD', 1");
  EXPECT_TRUE(w.errors().empty()) << w.errorText();
  EXPECT_EQ(loginMode(*reader), "1"); // another session sees it
  // Only the digit after login_mode= has changed. Its line keeps its CR LF, and the lines around
  // it stay as they were.
  EXPECT_EQ(readFile(dir / "septima-server.ini"),
            "# my server\nport = 1500\n[network]\nlogin_mode=1\r\nxp_cmdshell=0\n; end\n");

  // a refused value leaves the file as it was
  auto bad = exec(*writer, "EXECUTE xp_regwrite 'HKEY_LOCAL_MACHINE', 'SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer', "
                           "'BackupDirectory', 'REG_SZ', 'C:\\..\\..\\tmp'");
  EXPECT_EQ(bad.errors(), std::vector<int>{22001});
  // The path climbs above the root of the drive. The setting was not in the file before, so even
  // its name must not appear there now.
  EXPECT_EQ(readFile(dir / "septima-server.ini").find("backup_directory"), std::string::npos);

  // audit_level has no line in the file yet, so this write has to add one; the last check of the
  // test shows it at the end of the file.
  auto audit = exec(*writer, "EXECUTE xp_regwrite 'HKEY_LOCAL_MACHINE', 'SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer', "
                             "'AuditLevel', 'REG_DWORD', 2");
  EXPECT_TRUE(audit.errors().empty()) << audit.errorText();
  // Both sessions belong to the engine that start() is about to destroy, so they are released
  // first.
  writer.reset();
  reader.reset();

  start();
  ASSERT_TRUE(engine);
  // login_mode and audit_level come from the writes above, port and xp_cmdshell from the original
  // file. All four must be found by an ordinary start.
  EXPECT_EQ(settingsAtStart.at("login_mode"), "1");
  EXPECT_EQ(settingsAtStart.at("audit_level"), "2");
  EXPECT_EQ(settingsAtStart.at("port"), "1500");
  EXPECT_EQ(settingsAtStart.at("xp_cmdshell"), "0");
  auto s = connect();
  ASSERT_TRUE(s);
  EXPECT_EQ(loginMode(*s), "1");

  // deleting the value takes the setting out of the file: the default again
  auto del = exec(*s, "EXECUTE xp_regdeletevalue 'HKEY_LOCAL_MACHINE', "
                      "'SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer', 'LoginMode'");
  EXPECT_TRUE(del.errors().empty()) << del.errorText();
  EXPECT_EQ(loginMode(*s), "2");
  // The whole login_mode line is gone together with its CR LF, and audit_level stands after the
  // closing comment, where the earlier write put it.
  EXPECT_EQ(readFile(dir / "septima-server.ini"),
            "# my server\nport = 1500\n[network]\nxp_cmdshell=0\n; end\naudit_level=2\n");
}
