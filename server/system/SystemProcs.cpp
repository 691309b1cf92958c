#include "SystemProcs.h"

#include "ErrorLog.h"
#include "Handlers.h"
#include "ProcSupport.h"
#include "TextCodec.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace septima::srv {

using namespace procs;

namespace {

using Entry = NamedProc;

const Entry kExtended[] = {
    {"xp_availablemedia", xpAvailableMedia},
    {"xp_cmdshell", xpCmdShell},
    {"xp_dirtree", xpDirTree},
    {"xp_enumerrorlogs", xpEnumErrorLogs},
    {"xp_enumgroups", xpEnumGroups},
    {"xp_fileexist", xpFileExist},
    {"xp_fixeddrives", xpFixedDrives},
    {"xp_getnetname", xpGetNetName},
    {"xp_instance_regdeletevalue", xpInstanceRegDeleteValue},
    {"xp_instance_regenumvalues", xpInstanceRegEnumValues},
    {"xp_instance_regread", xpInstanceRegRead},
    {"xp_instance_regwrite", xpInstanceRegWrite},
    {"xp_loginconfig", xpLoginConfig},
    {"xp_msver", xpMsVer},
    {"xp_ntsec_enumdomains", xpNtsecEnumDomains},
    {"xp_readerrorlog", xpReadErrorLog},
    {"xp_regdeletevalue", xpRegDeleteValue},
    {"xp_regenumvalues", xpRegEnumValues},
    {"xp_regread", xpRegRead},
    {"xp_regwrite", xpRegWrite},
    {"xp_subdirs", xpSubdirs},
};

const Entry kServer[] = {
    {"sp_configure", spConfigureProc},
    {"sp_addlogin", spAddLogin},
    {"sp_addrole", spAddRole},
    {"sp_addrolemember", spAddRoleMember},
    {"sp_addsrvrolemember", spAddSrvRoleMember},
    {"sp_adduser", spAddUser},
    {"sp_change_users_login", spChangeUsersLogin},
    {"sp_changedbowner", spChangeDbOwner},
    {"sp_dboption", spDbOption},
    {"sp_defaultdb", spDefaultDb},
    {"sp_defaultlanguage", spDefaultLanguage},
    {"sp_denylogin", spDenyLogin},
    {"sp_droplogin", spDropLogin},
    {"sp_droprole", spDropRole},
    {"sp_droprolemember", spDropRoleMember},
    {"sp_dropsrvrolemember", spDropSrvRoleMember},
    {"sp_dropuser", spDropUser},
    {"sp_grantdbaccess", spGrantDbAccess},
    {"sp_grantlogin", spGrantLogin},
    {"sp_helpdb", spHelpDb},
    {"sp_helpfile", spHelpFile},
    {"sp_helpfilegroup", spHelpFileGroup},
    {"sp_helplogins", spHelpLogins},
    {"sp_helprole", spHelpRole},
    {"sp_helprolemember", spHelpRoleMember},
    {"sp_helpsort", spHelpSort},
    {"sp_helpsrvrole", spHelpSrvRole},
    {"sp_helpsrvrolemember", spHelpSrvRoleMember},
    {"sp_helpuser", spHelpUser},
    {"sp_lock", spLock},
    {"sp_password", spPassword},
    {"sp_renamedb", spRenameDb},
    {"sp_revokedbaccess", spRevokeDbAccess},
    {"sp_revokelogin", spRevokeLogin},
    {"sp_server_info", spServerInfo},
    {"sp_spaceused", spSpaceUsed},
    {"sp_who", spWho},
    {"sp_who2", spWho2},
};

// [database.][owner.]name, only dbo's. Extended procedures live in master only;
// a system procedure named with another database runs in that database.
template <typename Table> ProcHandler lookup(const Table &table, std::string_view qualified, bool anyDatabase = false) {
  auto parts = splitObjectName(qualified);
  if (parts.size() > 3 || parts.back().empty())
    return nullptr;
  if (parts.size() == 3 && !parts[0].empty() && !anyDatabase && !iequals(parts[0], "master"))
    return nullptr;
  if (parts.size() >= 2 && !parts[parts.size() - 2].empty() && !iequals(parts[parts.size() - 2], "dbo"))
    return nullptr;
  for (const auto &e : table)
    if (iequals(e.name, parts.back()))
      return e.handler;
  return nullptr;
}

} // namespace

ProcHandler findExtendedProcedure(std::string_view name) { return lookup(kExtended, name); }

ProcHandler findServerProcedure(std::string_view name) {
  if (auto h = lookup(kExtended, name))
    return h;
  if (auto h = lookup(kServer, name, true))
    return h;
  if (auto h = lookup(catalogProcedures(), name, true))
    return h;
  if (auto h = lookup(procOptionProcedures(), name))
    return h;
  return lookup(maintenanceProcedures(), name, true);
}

ProcHandler findDbccCommand(std::string_view command) {
  for (const auto &e : dbccCommands())
    if (iequals(e.name, command))
      return e.handler;
  return nullptr;
}

std::vector<std::string> extendedProcedureNames() {
  std::vector<std::string> out;
  for (const auto &e : kExtended)
    out.emplace_back(e.name);
  return out;
}

std::string procSetting(const ProcContext &ctx, std::string_view key, std::string_view fallback) {
  const auto &s = ctx.settings();
  auto it = s.find(std::string(key));
  if (it == s.end() || it->second.empty())
    return std::string(fallback);
  return it->second;
}

BasicProcContext::BasicProcContext(const EngineOptions &o)
    : ownHost_(std::in_place, o.dataDir), host_(&*ownHost_), errorLog_(o.errorLog), settings_(o.settings),
      serverName_(o.serverName), version_(o.reportedVersion), edition_(o.edition),
      netName_(o.hostName.empty() ? o.serverName : o.hostName), allowCmdShell_(o.allowCmdShell) {}

BasicProcContext::BasicProcContext(const EngineOptions &o, const HostPaths &host)
    : host_(&host), errorLog_(o.errorLog), settings_(o.settings), serverName_(o.serverName),
      version_(o.reportedVersion), edition_(o.edition), netName_(o.hostName.empty() ? o.serverName : o.hostName),
      allowCmdShell_(o.allowCmdShell) {}

bool BasicProcContext::writeSetting(std::string_view key, std::optional<std::string> value) {
  if (value)
    settings_[std::string(key)] = std::move(*value);
  else
    settings_.erase(std::string(key));
  return true;
}

bool BasicProcContext::isServerRoleMember(std::string_view role) const {
  if (sysadmin)
    return true;
  return std::any_of(serverRoles.begin(), serverRoles.end(),
                     [&](const std::string &r) { return iequals(r, role); });
}

// ---- helpers ----------------------------------------------------------------

namespace procs {

namespace {
ColumnInfo column(std::string name, SqlType t, int length, bool nullable) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = t;
  c.length = length;
  c.nullable = nullable;
  return c;
}
} // namespace

ColumnInfo intColumn(std::string name, bool nullable) { return column(std::move(name), SqlType::Int, 4, nullable); }
ColumnInfo smallintColumn(std::string name, bool nullable) {
  return column(std::move(name), SqlType::SmallInt, 2, nullable);
}
ColumnInfo ncharColumn(std::string name, int length, bool nullable) {
  return column(std::move(name), SqlType::NVarChar, length, nullable);
}
ColumnInfo charColumn(std::string name, int length, bool nullable) {
  return column(std::move(name), SqlType::VarChar, length, nullable);
}
ColumnInfo fixedCharColumn(std::string name, int length, bool nullable) {
  return column(std::move(name), SqlType::Char, length, nullable);
}

void endResult(ResultSink &sink, int64_t rows) {
  DoneInfo d;
  d.kind = DoneKind::DoneInProc;
  d.more = true;
  d.hasCount = true;
  d.curCmd = 0xC1;
  d.rowCount = rows;
  sink.done(d);
}

void sendResult(ResultSink &sink, const std::vector<ColumnInfo> &cols, const std::vector<std::vector<Value>> &rows) {
  sink.columns(cols);
  for (const auto &r : rows)
    sink.row(r);
  endResult(sink, int64_t(rows.size()));
}

void sendMessage(ProcContext &ctx, ResultSink &sink, std::string_view proc, int number, int severity,
                 std::string text) {
  Message m;
  m.number = number;
  m.severity = severity;
  m.state = 1;
  m.text = std::move(text);
  m.server = ctx.serverName();
  m.procedure = std::string(proc);
  m.line = 0;
  sink.message(m);
}

bool requireSysadmin(ProcContext &ctx, ResultSink &sink, std::string_view proc) {
  if (ctx.isSysadmin())
    return true;
  sendMessage(ctx, sink, proc, 229, 14,
              "EXECUTE permission denied on object '" + std::string(proc) + "', database 'master', owner 'dbo'.");
  return false;
}

std::optional<std::string> argText(const std::vector<ProcArg> &args, size_t i) {
  if (i >= args.size() || args[i].isDefault)
    return std::nullopt;
  const Value &v = args[i].value;
  if (auto s = std::get_if<std::string>(&v))
    return *s;
  if (auto n = std::get_if<int64_t>(&v))
    return std::to_string(*n);
  if (auto b = std::get_if<Bytes>(&v))
    return std::string(b->begin(), b->end());
  return std::nullopt;
}

std::optional<int64_t> argInt(const std::vector<ProcArg> &args, size_t i) {
  if (i >= args.size() || args[i].isDefault)
    return std::nullopt;
  const Value &v = args[i].value;
  if (auto n = std::get_if<int64_t>(&v))
    return *n;
  if (auto d = std::get_if<double>(&v))
    return int64_t(*d);
  if (auto dec = std::get_if<DecimalValue>(&v)) {
    __int128 u = dec->unscaled;
    for (int k = 0; k < dec->scale; ++k)
      u /= 10;
    return int64_t(u);
  }
  if (auto s = std::get_if<std::string>(&v)) {
    std::string t;
    for (char c : *s)
      if (c != ' ')
        t += c;
    if (t.empty())
      return std::nullopt;
    size_t k = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (k == t.size() || t.size() > 19)
      return std::nullopt;
    for (size_t j = k; j < t.size(); ++j)
      if (!std::isdigit(static_cast<unsigned char>(t[j])))
        return std::nullopt;
    try {
      return std::stoll(t);
    } catch (const std::out_of_range &) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (s.size() - i <= n)
      return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += n + 1;
  }
  return true;
}
} // namespace

std::string hostText(std::string_view bytes) {
  if (validUtf8(bytes))
    return std::string(bytes);
  return conv::cp1252ToUtf8(bytes);
}

} // namespace procs
} // namespace septima::srv
