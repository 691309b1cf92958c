// The registry values the server answers. Only HKEY_LOCAL_MACHINE exists;
// the keys are those a SQL Server 7 installation has and clients read. Most
// values come from the server's settings (and writing them changes the
// setting); a few follow the data folder and cannot be written; any other
// value written is kept in DIR/registry.ini.

#include "Handlers.h"
#include "ProcSupport.h"
#include "ServerSettings.h"
#include "TextCodec.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace septima::srv::procs {
namespace {

// One registry value, in a form shared by those built from the server's settings and those kept in
// the registry file. dword and type decide which data field counts: number for a DWORD, bytes for
// REG_BINARY, text for the other types. The code below fills the first five fields by position in
// braces, so a new field belongs after number.
struct RegValue {
  std::string key; // below HKEY_LOCAL_MACHINE, '\' separated
  std::string name;
  bool dword = false;
  std::string text;
  int64_t number = 0;
  std::string type = "REG_SZ"; // REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY
  Bytes bytes;                 // REG_BINARY
  bool emulated = true;        // false: kept in the registry file
  const char *setting = nullptr; // the setting behind an emulated value; none: read-only
};

// Gives fallback for anything but a whole number from lo to hi. A login_mode of "7" with the range
// 0 to 2 therefore reads as the fallback 2.
int64_t settingInt(const ProcContext &ctx, std::string_view key, int64_t fallback, int64_t lo, int64_t hi) {
  const std::string v = procSetting(ctx, key, "");
  try {
    size_t used = 0;
    const long long n = std::stoll(v, &used);
    // used is where stoll stopped: for "2x" it is 1 while the size is 2, so the text is refused
    // instead of read as 2.
    if (used == v.size() && n >= lo && n <= hi)
      return n;
  } catch (...) {
  }
  // Reached for a number out of range or with trailing text, and after stoll threw because the
  // text was empty, not a number or too large.
  return fallback;
}

// Builds the list from ctx at each call, so there is no cache to refresh after a write. An entry
// made without a setting name is read-only: readOnlyByNature tests for that null pointer.
std::vector<RegValue> registryValues(const ProcContext &ctx) {
  const std::string root = procSetting(ctx, "data_root", "C:\\MSSQL7");
  // The defaults form a chain: DefaultData falls back to a folder below root, and DefaultLog falls
  // back to data. With data_root D:\SQL and neither of the two set, both read D:\SQL\DATA.
  const std::string data = procSetting(ctx, "default_data", root + "\\DATA");
  const std::string base = "SOFTWARE\\Microsoft\\MSSQLServer\\";
  auto sz = [](std::string key, std::string name, std::string text, const char *setting = nullptr) {
    RegValue v{std::move(key), std::move(name), false, std::move(text), 0};
    v.setting = setting;
    return v;
  };
  auto dw = [](std::string key, std::string name, int64_t n, const char *setting) {
    RegValue v{std::move(key), std::move(name), true, {}, n};
    v.type = "REG_DWORD";
    v.setting = setting;
    return v;
  };
  return {
      sz(base + "Setup", "SQLDataRoot", root),
      sz(base + "Setup", "SQLPath", root),
      dw(base + "MSSQLServer", "LoginMode", settingInt(ctx, "login_mode", 2, 0, 2), "login_mode"),
      dw(base + "MSSQLServer", "AuditLevel", settingInt(ctx, "audit_level", 0, 0, 3), "audit_level"),
      sz(base + "MSSQLServer", "DefaultData", data, "default_data"),
      sz(base + "MSSQLServer", "DefaultLog", procSetting(ctx, "default_log", data), "default_log"),
      sz(base + "MSSQLServer", "BackupDirectory", procSetting(ctx, "backup_directory", root + "\\BACKUP"),
         "backup_directory"),
      sz(base + "MSSQLServer\\Parameters", "SQLArg0", "-d" + root + "\\DATA\\master.mdf"),
      sz(base + "MSSQLServer\\Parameters", "SQLArg1", "-e" + root + "\\LOG\\ERRORLOG"),
      sz(base + "MSSQLServer\\Parameters", "SQLArg2", "-l" + root + "\\DATA\\mastlog.ldf"),
      sz(base + "MSSQLServer\\CurrentVersion", "CurrentVersion", ctx.version()),
      sz(base + "SQLServerAgent", "ErrorLogFile", procSetting(ctx, "agent_log_file", root + "\\LOG\\SQLAGENT.OUT"),
         "agent_log_file"),
      sz(base + "SQLServerAgent", "WorkingDirectory", root + "\\JOBS"),
      sz("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", ctx.netName()),
  };
}

// '/' read as '\', no '\' at either end; spelling kept.
std::string cleanKey(std::string_view k) {
  std::string out;
  for (char c : k)
    out += c == '/' ? '\\' : c;
  // Slashes are already turned at this point, so the trimming also removes a '/' at either end:
  // /SOFTWARE/Microsoft/ becomes SOFTWARE\Microsoft. Doubled separators in the middle stay.
  while (!out.empty() && out.front() == '\\')
    out.erase(out.begin());
  while (!out.empty() && out.back() == '\\')
    out.pop_back();
  return out;
}

// The form used to compare keys. keyExists and findValue lower-case the key of each listed value
// themselves and expect this form in their key argument.
std::string normalizeKey(std::string_view k) { return lowerAscii(cleanKey(k)); }

bool isLocalMachine(std::string_view root) {
  return iequals(root, "HKEY_LOCAL_MACHINE") || iequals(root, "HKLM");
}

// ---- the registry file -------------------------------------------------------
// One value a line: key, value name, type and data separated by tabs; '%',
// tabs and line breaks inside a field written as %XX. DWORD data in decimal,
// binary data in hex.

std::mutex gFileMutex; // one writer at a time across sessions

std::string registryFile(const ProcContext &ctx) {
  return (std::filesystem::path(ctx.host().dataDir()) / "registry.ini").string();
}

// Bytes below 0x20 include the tab and line breaks that readStored splits on, and '%' is escaped
// so that a literal one survives the way back. A tab becomes %09 and 50% becomes 50%25; bytes from
// 0x80 up pass unchanged.
std::string escapeField(std::string_view s) {
  static const char *hx = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // Without the cast, a signed char from 0x80 up would be negative, count as below 0x20 and give
    // a negative index into hx.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '%') {
      out += '%';
      out += hx[u >> 4];
      out += hx[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = char(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Undoes escapeField. A '%' without two hex digits after it is kept as it stands, so a plain 100%
// stays 100%.
std::string unescapeField(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test comes first so that both digits exist before they are read. For %41 the
    // result is 4 * 16 + 1 = 65, the letter A.
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string hexText(const Bytes &b) {
  static const char *hx = "0123456789ABCDEF";
  std::string out;
  for (auto c : b) {
    out += hx[c >> 4];
    out += hx[c & 15];
  }
  return out;
}

// Reads the registry file anew. If it cannot be opened, the loop does not run and the result is
// empty. This takes no lock itself: callers hold gFileMutex.
std::vector<RegValue> readStored(const ProcContext &ctx) {
  std::vector<RegValue> out;
  std::ifstream f(registryFile(ctx), std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    // Binary mode leaves the CR of a CR LF line end in the line.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> fields;
    std::stringstream ls(line);
    // Splitting comes before unescaping: a tab inside a field is still %09 here and cannot be
    // mistaken for a separator.
    for (std::string field; std::getline(ls, field, '\t');)
      fields.push_back(unescapeField(field));
    // getline yields no field after a trailing tab, so a value with empty data arrives as three
    // fields.
    if (fields.size() == 3)
      fields.emplace_back(); // empty data
    if (fields.size() != 4)
      continue;
    RegValue v{fields[0], fields[1], false, {}, 0};
    v.emulated = false;
    v.type = fields[2];
    if (v.type == "REG_DWORD") {
      v.dword = true;
      try {
        v.number = std::stoll(fields[3]);
      } catch (...) {
        // Goes on with the next line of the file, so a DWORD that does not parse is dropped
        // instead of showing up as 0.
        continue;
      }
    } else if (v.type == "REG_BINARY") {
      if (fields[3].size() % 2)
        continue;
      for (size_t i = 0; i < fields[3].size(); i += 2)
        v.bytes.push_back(uint8_t(hexDigit(fields[3][i]) * 16 + hexDigit(fields[3][i + 1])));
    } else {
      v.text = fields[3];
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Replaces the whole file with values, so the caller must pass the full list from readStored with
// its change applied. gFileMutex has to be held from that read until this write ends, or two
// sessions could each write back a list that lacks the other's change.
bool writeStored(const ProcContext &ctx, const std::vector<RegValue> &values, std::string &error) {
  std::string out = "# Registry values written to this server: key, value name, type, data (tab separated)\n";
  for (const auto &v : values) {
    const std::string data = v.dword ? std::to_string(v.number) : v.type == "REG_BINARY" ? hexText(v.bytes) : v.text;
    out += escapeField(v.key) + '\t' + escapeField(v.name) + '\t' + v.type + '\t' + escapeField(data) + '\n';
  }
  return replaceFileAtomically(registryFile(ctx), out, error);
}

// Emulated values first, then the stored ones.
std::vector<RegValue> allValues(const ProcContext &ctx) {
  auto values = registryValues(ctx);
  // std::mutex is not recursive, so allValues must not be called by code that already holds this
  // lock.
  std::lock_guard<std::mutex> lock(gFileMutex);
  for (auto &v : readStored(ctx))
    values.push_back(std::move(v));
  return values;
}

// Keys are not stored on their own; one exists when it holds a value or lies above a key that
// does. The test for '\' after the prefix makes "software" match "software\microsoft" while "soft"
// does not.
bool keyExists(const std::vector<RegValue> &values, const std::string &key) {
  for (const auto &v : values) {
    const std::string k = lowerAscii(v.key);
    if (k == key || (k.size() > key.size() && k.compare(0, key.size(), key) == 0 && k[key.size()] == '\\'))
      return true;
  }
  return false;
}

// Returns the first match, so in a list from allValues an emulated value wins over a stored one of
// the same name. The pointer leads into values and is valid only as long as that vector is
// unchanged.
const RegValue *findValue(const std::vector<RegValue> &values, const std::string &key, std::string_view name) {
  for (const auto &v : values)
    if (lowerAscii(v.key) == key && iequals(v.name, name))
      return &v;
  return nullptr;
}

// Follows the name of the registry call in a message, as in "RegOpenKeyEx() returned error 2,
// ...".
const char *kNotFound = "returned error 2, 'The system cannot find the file specified.'";

// Answers in one of two forms. Without a value name it reports whether the key exists, and a
// missing key is then an answer of 0, not an error. With a name it returns the data, and a missing
// key or value gives a message and status 1. In both forms an OUTPUT argument receives the answer
// in place of a result set.
int regRead(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto root = argText(args, 0);
  auto key = argText(args, 1);
  if (!root || !key) {
    sendMessage(ctx, sink, proc, 22027, 15,
                std::string("Usage: EXECUTE ") + proc + " <rootkey>, <key>[, <value_name> [, <value> OUTPUT]]");
    return 1;
  }
  const auto values = allValues(ctx);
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
  const RegValue *found = findValue(values, k, *valueName);
  if (!found) {
    sendMessage(ctx, sink, proc, 22001, 16, std::string("RegQueryValueEx() ") + kNotFound);
    return 1;
  }
  const bool binary = found->type == "REG_BINARY";
  // Value is a variant, so the choice made here must agree with the type of the Data column below:
  // integer, binary or text.
  const Value data = found->dword ? Value(found->number) : binary ? Value(found->bytes) : Value(found->text);
  if (args.size() >= 4 && args[3].output) {
    ctx.setOutput(3, data);
    return 0;
  }
  sendResult(sink,
             {ncharColumn("Value", 255), found->dword ? intColumn("Data")
                                         : binary     ? binaryColumn("Data", 8000)
                                                      : ncharColumn("Data", 4000)},
             {{found->name, data}});
  return 0;
}

// Lists the values directly in one key, emulated ones first. A key that has only subkeys exists
// and gives an empty result set, whereas an unknown key is an error.
int regEnumValues(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto root = argText(args, 0);
  auto key = argText(args, 1);
  if (!root || !key) {
    sendMessage(ctx, sink, proc, 22027, 15, std::string("Usage: EXECUTE ") + proc + " <rootkey>, <key>");
    return 1;
  }
  const auto values = allValues(ctx);
  const std::string k = normalizeKey(*key);
  if (!isLocalMachine(*root) || !keyExists(values, k)) {
    sendMessage(ctx, sink, proc, 22001, 16, std::string("RegOpenKeyEx() ") + kNotFound);
    return 1;
  }
  std::vector<std::vector<Value>> rows;
  for (const auto &v : values) {
    if (lowerAscii(v.key) != k)
      continue;
    // Data is a single text column for mixed types, so numbers and bytes are converted: a DWORD 2
    // becomes "2" and the byte 0x0A becomes "0x0A".
    std::string data = v.dword ? std::to_string(v.number) : v.type == "REG_BINARY" ? "0x" + hexText(v.bytes) : v.text;
    rows.push_back({v.name, std::move(data)});
  }
  sendResult(sink, {ncharColumn("Value", 255), ncharColumn("Data", 4000)}, rows);
  return 0;
}

// ---- writes ------------------------------------------------------------------

const char *kTypes[] = {"REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD", "REG_BINARY"};

// A folder or file of the server's host: "X:\..." on a drive the host has,
// no "." or ".." steps, nothing that leads out of the data folder. The
// reason when refused.
std::optional<std::string> hostPathProblem(const ProcContext &ctx, const std::string &path) {
  if (path.size() < 3 || path.size() > 259 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      path[2] != '\\')
    return "'" + path + "' is not a full path of the server's host (like C:\\MSSQL7\\DATA)";
  // The colon is allowed only at index 1, behind the drive letter. '/' is refused, not turned into
  // '\' as it is in key names.
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::string_view("/<>\"|?*").find(char(c)) != std::string_view::npos || (c == ':' && i != 1))
      return "'" + path + "' holds characters a path cannot have";
  }
  std::stringstream parts(path.substr(3));
  for (std::string part; std::getline(parts, part, '\\');)
    if (part == "." || part == ".." || (part.empty() && parts.peek() != EOF))
      return "'" + path + "' has an empty, '.' or '..' step";
  if (!ctx.host().toReal(path))
    return "'" + path + "' is not inside a drive of the server's host";
  return std::nullopt;
}

bool isStartupParameters(const std::string &key) {
  return key == "software\\microsoft\\mssqlserver\\mssqlserver\\parameters";
}

// The installation's own start-up parameters (SQLArg0 to SQLArg2) follow the
// data folder; further SQLArgN values are the administrator's, kept as text.
bool readOnlyByNature(const RegValue *emulated, const std::string &key, std::string_view name) {
  // An emulated value with no setting behind it has nowhere to write a change to.
  if (emulated && !emulated->setting)
    return true;
  // Below the Parameters key, SQLArg3 may be written, but a bare SQLArg or SQLArgX may not, since
  // the prefix must be followed by digits. Position 6 is the length of "sqlarg".
  return isStartupParameters(key) && lowerAscii(name).rfind("sqlarg", 0) == 0 && !emulated &&
         (name.size() == 6 || name.find_first_not_of("0123456789", 6) != std::string_view::npos);
}

// The checked start of a write or delete. key keeps the caller's spelling for storing and for
// messages; comparisons use a lower-cased copy. call holds references to the context and sink, so
// a Write must not outlive the procedure call.
struct Write {
  Call call;
  std::string key, name;
};

// The common arguments of the writing procedures; nullopt when refused (sent).
std::optional<Write> writeArgs(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink,
                               const std::string &usage) {
  Write w{Call{ctx, sink, proc}, {}, {}};
  auto root = argText(args, 0);
  auto key = argText(args, 1);
  auto name = argText(args, 2);
  // A key made up of separators, such as "\", is empty once cleaned and is refused like a missing
  // one.
  if (!root || !key || !name || cleanKey(*key).empty()) {
    w.call.fail(22027, "Usage: EXECUTE " + std::string(proc) + " " + usage, 15);
    return std::nullopt;
  }
  if (!isLocalMachine(*root)) {
    w.call.fail(22001, "Only HKEY_LOCAL_MACHINE can be changed on this server.");
    return std::nullopt;
  }
  w.key = cleanKey(*key);
  w.name = *name;
  if (w.key.size() > 255 || w.name.size() > 255) {
    w.call.fail(22001, "Registry key paths and value names are at most 255 characters long.");
    return std::nullopt;
  }
  return w;
}

// Checks the type and converts the value first, then decides where it goes: an emulated value
// changes the setting behind it, and the rest goes to the registry file. The refusals come before
// either write, so a refused call changes nothing.
int regWrite(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto w = writeArgs(proc, ctx, args, sink, "<rootkey>, <key>, <value_name>, <type>, <value>");
  if (!w)
    return 1;
  Call &call = w->call;
  auto typeArg = argText(args, 3);
  // A missing type becomes an empty text, which is not in kTypes and so gets the same message as a
  // wrong one.
  std::string type = upperAscii(typeArg ? typeArg->c_str() : "");
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
    return call.fail(22027, "The value type must be REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD or REG_BINARY.", 15);
  if (args.size() < 5 || args[4].isDefault || isNull(args[4].value))
    return call.fail(22027, "Usage: EXECUTE " + std::string(proc) + " <rootkey>, <key>, <value_name>, <type>, <value>",
                     15);

  RegValue v{w->key, w->name, type == "REG_DWORD", {}, 0};
  v.type = type;
  v.emulated = false;
  if (v.dword) {
    auto n = argInt(args, 4);
    // Signed and unsigned spellings of 32 bits are both accepted. Numbers above INT32_MAX are
    // folded to the signed value with the same bits: 4294967295 - 4294967296 = -1. The Data column
    // in regRead is a signed int.
    if (!n || *n < INT32_MIN || *n > int64_t(UINT32_MAX))
      return call.fail(22001, "A REG_DWORD value is a 32-bit number.");
    v.number = *n > INT32_MAX ? *n - (int64_t(1) << 32) : *n;
  } else if (type == "REG_BINARY") {
    if (auto b = std::get_if<Bytes>(&args[4].value))
      v.bytes = *b;
    else if (auto t = argText(args, 4))
      v.bytes.assign(t->begin(), t->end());
    // Matches the width of the binary Data column that regRead declares, just as the 4000 below
    // matches its text column.
    if (v.bytes.size() > 8000)
      return call.fail(22001, "A REG_BINARY value here is at most 8000 bytes long.");
  } else {
    v.text = argText(args, 4).value_or("");
    if (conv::splitUtf8(v.text, 4000).size() > 1)
      return call.fail(22001, "A text value here is at most 4000 characters long.");
  }

  const std::string k = lowerAscii(w->key);
  // Taken from the emulated list alone, because a stored value of the same name must not decide
  // where the write goes.
  const auto emulatedValues = registryValues(ctx);
  const RegValue *emulated = findValue(emulatedValues, k, w->name);
  if (readOnlyByNature(emulated, k, w->name))
    return call.fail(22001, "The value '" + w->name + "' of key '" + w->key +
                                "' follows the server's installation and cannot be changed.");
  if (isStartupParameters(k) && type != "REG_SZ")
    return call.fail(22001, "A start-up parameter is a REG_SZ value.");
  if (emulated) {
    // a value behind one of the server's settings
    std::string setting;
    // readOnlyByNature has already turned away values without a setting, so emulated->setting is
    // not null from here on.
    if (emulated->dword) {
      if (!v.dword)
        return call.fail(22001, "'" + emulated->name + "' is a REG_DWORD value.");
      // LoginMode and AuditLevel are the two emulated DWORDs, so whatever is not LoginMode is
      // AuditLevel. Another one added to registryValues needs its own range and message here.
      const bool login = emulated->name == "LoginMode";
      const int64_t lo = login ? 1 : 0, hi = login ? 2 : 3;
      if (v.number < lo || v.number > hi)
        return call.fail(22001, login ? "LoginMode must be 1 (Windows authentication only) or 2 (mixed)."
                                      : "AuditLevel must be 0 (none), 1 (success), 2 (failure) or 3 (all).");
      setting = std::to_string(v.number);
    } else {
      if (type != "REG_SZ" && type != "REG_EXPAND_SZ")
        return call.fail(22001, "'" + emulated->name + "' is a REG_SZ value.");
      if (auto problem = hostPathProblem(ctx, v.text))
        return call.fail(22001, "Cannot set " + emulated->name + ": " + *problem + ".");
      setting = v.text;
    }
    if (!ctx.writeSetting(emulated->setting, setting))
      return call.fail(22001, "The server's settings file could not be written; " + emulated->name +
                                  " is unchanged (see the error log).");
    return 0;
  }

  // Held to the end of the function, so that reading, changing and replacing the file are one step
  // for other sessions.
  std::lock_guard<std::mutex> lock(gFileMutex);
  auto stored = readStored(ctx);
  bool replaced = false;
  // The new entry takes over the old one's place, type and spelling included, so writing the same
  // value twice does not add a second line.
  for (auto &s : stored)
    if (lowerAscii(s.key) == k && iequals(s.name, w->name)) {
      s = v;
      replaced = true;
    }
  if (!replaced)
    stored.push_back(v);
  std::string error;
  if (!writeStored(ctx, stored, error))
    return call.fail(22001, "The value could not be kept: " + error);
  return 0;
}

// Shares the argument checks and read-only rule with regWrite. Deleting an emulated value clears
// its setting, after which registryValues supplies the default, so the value itself does not
// disappear.
int regDeleteValue(const char *proc, ProcContext &ctx, const Args &args, ResultSink &sink) {
  auto w = writeArgs(proc, ctx, args, sink, "<rootkey>, <key>, <value_name>");
  if (!w)
    return 1;
  Call &call = w->call;
  const std::string k = lowerAscii(w->key);
  const auto emulatedValues = registryValues(ctx);
  const RegValue *emulated = findValue(emulatedValues, k, w->name);
  if (readOnlyByNature(emulated, k, w->name))
    return call.fail(22001, "The value '" + w->name + "' of key '" + w->key +
                                "' follows the server's installation and cannot be deleted.");
  if (emulated) {
    // the setting goes back to its default
    if (!ctx.writeSetting(emulated->setting, std::nullopt))
      return call.fail(22001, "The server's settings file could not be written; " + emulated->name +
                                  " is unchanged (see the error log).");
    return 0;
  }
  std::lock_guard<std::mutex> lock(gFileMutex);
  auto stored = readStored(ctx);
  const auto before = stored.size();
  std::erase_if(stored, [&](const RegValue &s) { return lowerAscii(s.key) == k && iequals(s.name, w->name); });
  // An unchanged size means nothing matched; the call then fails without rewriting the file.
  if (stored.size() == before)
    return call.fail(22001, std::string("RegDeleteValue() ") + kNotFound);
  std::string error;
  if (!writeStored(ctx, stored, error))
    return call.fail(22001, "The value could not be deleted: " + error);
  return 0;
}

} // namespace

// The name passed here appears in messages and usage texts, so each wrapper gives its own.
int xpRegRead(ProcContext &ctx, const Args &args, ResultSink &sink) { return regRead("xp_regread", ctx, args, sink); }

// One default instance: the instance forms use the plain keys.
int xpInstanceRegRead(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regRead("xp_instance_regread", ctx, args, sink);
}
int xpRegWrite(ProcContext &ctx, const Args &args, ResultSink &sink) { return regWrite("xp_regwrite", ctx, args, sink); }
int xpInstanceRegWrite(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regWrite("xp_instance_regwrite", ctx, args, sink);
}
int xpRegEnumValues(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regEnumValues("xp_regenumvalues", ctx, args, sink);
}
int xpInstanceRegEnumValues(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regEnumValues("xp_instance_regenumvalues", ctx, args, sink);
}
int xpRegDeleteValue(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regDeleteValue("xp_regdeletevalue", ctx, args, sink);
}
int xpInstanceRegDeleteValue(ProcContext &ctx, const Args &args, ResultSink &sink) {
  return regDeleteValue("xp_instance_regdeletevalue", ctx, args, sink);
}

// Returns the rows whose name matches the argument, or the whole list when there is none. Mode and
// audit level come from the emulated registry values, so xp_regread and this procedure agree.
int xpLoginConfig(ProcContext &ctx, const Args &args, ResultSink &sink) {
  const auto values = registryValues(ctx);
  int64_t mode = 2, audit = 0;
  for (const auto &v : values) {
    if (v.name == "LoginMode")
      mode = v.number;
    if (v.name == "AuditLevel")
      audit = v.number;
  }
  // Indexed directly by mode and audit. This holds because registryValues limits them to 0 to 2
  // and 0 to 3; widening a range there needs another entry here. Mode 1 gives "Windows NT
  // Authentication".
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
    if (!wanted || iequals(*wanted, n))
      rows.push_back({n, v});
  if (wanted && rows.empty()) {
    sendMessage(ctx, sink, "xp_loginconfig", 22027, 15, "Usage: EXECUTE xp_loginconfig ['config_name']");
    return 1;
  }
  sendResult(sink, {ncharColumn("name", 128), ncharColumn("config_value", 128)}, rows);
  return 0;
}

} // namespace septima::srv::procs
