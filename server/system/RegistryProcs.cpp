// The registry values the server answers, emulated from its settings. Only
// HKEY_LOCAL_MACHINE exists; the keys are those a SQL Server 7 installation
// has and clients read.

#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

namespace septima::srv::procs {
namespace {

struct RegValue {
  std::string key; // below HKEY_LOCAL_MACHINE, '\' separated
  std::string name;
  bool dword = false;
  std::string text;
  int64_t number = 0;
};

int64_t settingInt(const ProcContext &ctx, std::string_view key, int64_t fallback, int64_t lo, int64_t hi) {
  const std::string v = procSetting(ctx, key, "");
  try {
    size_t used = 0;
    const long long n = std::stoll(v, &used);
    if (used == v.size() && n >= lo && n <= hi)
      return n;
  } catch (...) {
  }
  return fallback;
}

std::vector<RegValue> registryValues(const ProcContext &ctx) {
  const std::string root = procSetting(ctx, "data_root", "C:\\MSSQL7");
  const std::string data = procSetting(ctx, "default_data", root + "\\DATA");
  const std::string base = "SOFTWARE\\Microsoft\\MSSQLServer\\";
  auto sz = [](std::string key, std::string name, std::string text) {
    return RegValue{std::move(key), std::move(name), false, std::move(text), 0};
  };
  auto dw = [](std::string key, std::string name, int64_t n) {
    return RegValue{std::move(key), std::move(name), true, {}, n};
  };
  return {
      sz(base + "Setup", "SQLDataRoot", root),
      sz(base + "Setup", "SQLPath", root),
      dw(base + "MSSQLServer", "LoginMode", settingInt(ctx, "login_mode", 2, 0, 2)),
      dw(base + "MSSQLServer", "AuditLevel", settingInt(ctx, "audit_level", 0, 0, 3)),
      sz(base + "MSSQLServer", "DefaultData", data),
      sz(base + "MSSQLServer", "DefaultLog", procSetting(ctx, "default_log", data)),
      sz(base + "MSSQLServer", "BackupDirectory", procSetting(ctx, "backup_directory", root + "\\BACKUP")),
      sz(base + "MSSQLServer\\Parameters", "SQLArg0", "-d" + root + "\\DATA\\master.mdf"),
      sz(base + "MSSQLServer\\Parameters", "SQLArg1", "-e" + root + "\\LOG\\ERRORLOG"),
      sz(base + "MSSQLServer\\Parameters", "SQLArg2", "-l" + root + "\\DATA\\mastlog.ldf"),
      sz(base + "MSSQLServer\\CurrentVersion", "CurrentVersion", ctx.version()),
      sz(base + "SQLServerAgent", "ErrorLogFile", procSetting(ctx, "agent_log_file", root + "\\LOG\\SQLAGENT.OUT")),
      sz(base + "SQLServerAgent", "WorkingDirectory", root + "\\JOBS"),
      sz("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", ctx.netName()),
  };
}

std::string normalizeKey(std::string_view k) {
  std::string out;
  for (char c : k)
    out += c == '/' ? '\\' : c;
  while (!out.empty() && out.front() == '\\')
    out.erase(out.begin());
  while (!out.empty() && out.back() == '\\')
    out.pop_back();
  return lower(out);
}

bool isLocalMachine(std::string_view root) {
  return conv::equalsNoCase(root, "HKEY_LOCAL_MACHINE") || conv::equalsNoCase(root, "HKLM");
}

bool keyExists(const std::vector<RegValue> &values, const std::string &key) {
  for (const auto &v : values) {
    const std::string k = lower(v.key);
    if (k == key || (k.size() > key.size() && k.compare(0, key.size(), key) == 0 && k[key.size()] == '\\'))
      return true;
  }
  return false;
}

const char *kNotFound = "returned error 2, 'The system cannot find the file specified.'";

int regRead(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto root = argText(args, 0);
  auto key = argText(args, 1);
  if (!root || !key) {
    sendMessage(ctx, sink, proc, 22027, 15,
                std::string("Usage: EXECUTE ") + proc + " <rootkey>, <key>[, <value_name> [, <value> OUTPUT]]");
    return 1;
  }
  const auto values = registryValues(ctx);
  const std::string k = normalizeKey(*key);
  const bool exists = isLocalMachine(*root) && keyExists(values, k);
  auto valueName = argText(args, 2);
  if (!valueName) {
    // Two arguments: does the key exist?
    if (args.size() >= 3 && args[2].output) {
      ctx.setOutput(2, int64_t(exists));
      return 0;
    }
    sendResult(sink, {intColumn("KeyExist")}, {{int64_t(exists)}});
    return 0;
  }
  if (!exists) {
    sendMessage(ctx, sink, proc, 22001, 16, std::string("RegOpenKeyEx() ") + kNotFound);
    return 1;
  }
  const RegValue *found = nullptr;
  for (const auto &v : values)
    if (lower(v.key) == k && conv::equalsNoCase(v.name, *valueName))
      found = &v;
  if (!found) {
    sendMessage(ctx, sink, proc, 22001, 16, std::string("RegQueryValueEx() ") + kNotFound);
    return 1;
  }
  const Value data = found->dword ? Value(found->number) : Value(found->text);
  if (args.size() >= 4 && args[3].output) {
    ctx.setOutput(3, data);
    return 0;
  }
  sendResult(sink, {ncharColumn("Value", 255), found->dword ? intColumn("Data") : ncharColumn("Data", 255)},
             {{found->name, data}});
  return 0;
}

} // namespace

int xpRegRead(ProcContext &ctx, const Args &args, ResultSink &sink) { return regRead("xp_regread", ctx, args, sink); }

int xpInstanceRegRead(ProcContext &ctx, const Args &args, ResultSink &sink) {
  // One default instance: its keys are the plain ones.
  return regRead("xp_instance_regread", ctx, args, sink);
}

int xpLoginConfig(ProcContext &ctx, const Args &args, ResultSink &sink) {
  const auto values = registryValues(ctx);
  int64_t mode = 2, audit = 0;
  for (const auto &v : values) {
    if (v.name == "LoginMode")
      mode = v.number;
    if (v.name == "AuditLevel")
      audit = v.number;
  }
  static const char *modes[] = {"Standard", "Windows NT Authentication", "Mixed"};
  static const char *audits[] = {"none", "success", "failure", "all"};
  const std::vector<std::pair<std::string, std::string>> all{
      {"login mode", modes[mode]},          {"default login", "guest"},
      {"default domain", ctx.netName()},    {"audit level", audits[audit]},
      {"set hostname", "false"},            {"map _", "domain separator"},
      {"map $", "space"},                   {"map #", "-"},
  };
  auto wanted = argText(args, 0);
  std::vector<std::vector<Value>> rows;
  for (const auto &[n, v] : all)
    if (!wanted || conv::equalsNoCase(*wanted, n))
      rows.push_back({n, v});
  if (wanted && rows.empty()) {
    sendMessage(ctx, sink, "xp_loginconfig", 22027, 15, "Usage: EXECUTE xp_loginconfig ['config_name']");
    return 1;
  }
  sendResult(sink, {ncharColumn("name", 128), ncharColumn("config_value", 128)}, rows);
  return 0;
}

} // namespace septima::srv::procs
