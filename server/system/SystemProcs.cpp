/*
 * Finds the handler for a procedure name, checks the caller's right to it and runs it, and
 * supplies the helpers with which handlers read arguments and send results. A lookup gives a
 * NamedProc, which joins name, handler and right. runProcedure passes the right to holdsRight and
 * calls the handler only if that succeeds; a refusal has by then been sent to the sink. Handlers
 * read their arguments through argText and argInt and answer through sendResult or sendMessage,
 * while their return value is the status.
 */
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

// The right in the third column is checked by runProcedure before the handler starts. regWrite and
// regDeleteValue do no check of their own, so sysadminOnly() here is what restricts registry
// changes.
const Entry kExtended[] = {
    {"xp_availablemedia", xpAvailableMedia, kForAnyone},
    {"xp_cmdshell", xpCmdShell, sysadminOnly()},
    {"xp_dirtree", xpDirTree, kForAnyone},
    {"xp_enumerrorlogs", xpEnumErrorLogs, sysadminOnly()},
    {"xp_enumgroups", xpEnumGroups, kForAnyone},
    {"xp_fileexist", xpFileExist, kForAnyone},
    {"xp_fixeddrives", xpFixedDrives, kForAnyone},
    {"xp_getnetname", xpGetNetName, kForAnyone},
    {"xp_instance_regdeletevalue", xpInstanceRegDeleteValue, sysadminOnly()},
    {"xp_instance_regenumvalues", xpInstanceRegEnumValues, kForAnyone},
    {"xp_instance_regread", xpInstanceRegRead, kForAnyone},
    {"xp_instance_regwrite", xpInstanceRegWrite, sysadminOnly()},
    {"xp_loginconfig", xpLoginConfig, kForAnyone},
    {"xp_logininfo", xpLoginInfo, sysadminOnly()},
    {"xp_msver", xpMsVer, kForAnyone},
    {"xp_ntsec_enumdomains", xpNtsecEnumDomains, kForAnyone},
    {"xp_readerrorlog", xpReadErrorLog, sysadminOnly()},
    {"xp_regdeletevalue", xpRegDeleteValue, sysadminOnly()},
    {"xp_regenumvalues", xpRegEnumValues, kForAnyone},
    {"xp_regread", xpRegRead, kForAnyone},
    {"xp_regwrite", xpRegWrite, sysadminOnly()},
    {"xp_subdirs", xpSubdirs, kForAnyone},
};

constexpr ProcRight kSecurityAdmin = serverRole("securityadmin");
// The '|' separates alternatives: membership of one of the roles is enough. holdsRight splits the
// text.
constexpr ProcRight kAccessAdmin = databaseRole("db_owner|db_accessadmin");
constexpr ProcRight kRoleAdmin = databaseRole("db_owner|db_securityadmin");

// kChecksInside lets the call through to the handler, which then has to do the refusing itself. It
// suits procedures whose right depends on the arguments, such as listing against setting in
// sp_configure.
const Entry kServer[] = {
    {"sp_configure", spConfigureProc, kChecksInside}, // anyone lists; setting takes serveradmin
    {"sp_addapprole", spAddAppRole, kRoleAdmin},
    {"sp_addlogin", spAddLogin, kSecurityAdmin},
    {"sp_addrole", spAddRole, kRoleAdmin},
    {"sp_addrolemember", spAddRoleMember, kChecksInside},
    {"sp_addsrvrolemember", spAddSrvRoleMember, kChecksInside},
    {"sp_adduser", spAddUser, kAccessAdmin},
    {"sp_change_users_login", spChangeUsersLogin, kChecksInside},
    {"sp_changedbowner", spChangeDbOwner, sysadminOnly(15247)},
    {"sp_dboption", spDbOption, kChecksInside},
    {"sp_defaultdb", spDefaultDb, kChecksInside},
    {"sp_defaultlanguage", spDefaultLanguage, kChecksInside},
    {"sp_denylogin", spDenyLogin, kSecurityAdmin},
    {"sp_dropapprole", spDropAppRole, kRoleAdmin},
    {"sp_droplogin", spDropLogin, kSecurityAdmin},
    {"sp_droprole", spDropRole, kRoleAdmin},
    {"sp_droprolemember", spDropRoleMember, kChecksInside},
    {"sp_dropsrvrolemember", spDropSrvRoleMember, kChecksInside},
    {"sp_dropuser", spDropUser, kAccessAdmin},
    {"sp_grantdbaccess", spGrantDbAccess, kAccessAdmin},
    {"sp_grantlogin", spGrantLogin, kSecurityAdmin},
    {"sp_helpdb", spHelpDb, kForAnyone},
    {"sp_helpfile", spHelpFile, kForAnyone},
    {"sp_helpfilegroup", spHelpFileGroup, kForAnyone},
    {"sp_helplogins", spHelpLogins, kSecurityAdmin},
    {"sp_helprole", spHelpRole, kForAnyone},
    {"sp_helprolemember", spHelpRoleMember, kForAnyone},
    {"sp_helpsort", spHelpSort, kForAnyone},
    {"sp_helpsrvrole", spHelpSrvRole, kForAnyone},
    {"sp_helpsrvrolemember", spHelpSrvRoleMember, kForAnyone},
    {"sp_helpuser", spHelpUser, kForAnyone},
    {"sp_lock", spLock, kForAnyone},
    {"sp_password", spPassword, kChecksInside}, // one's own, or sysadmin
    {"sp_renamedb", spRenameDb, sysadminOnly(15247)},
    {"sp_revokedbaccess", spRevokeDbAccess, kAccessAdmin},
    {"sp_revokelogin", spRevokeLogin, kSecurityAdmin},
    {"sp_server_info", spServerInfo, kForAnyone},
    {"sp_setapprole", spSetAppRole, kForAnyone},
    {"sp_setapprolepassword", spSetAppRolePassword, kRoleAdmin},
    {"sp_spaceused", spSpaceUsed, kForAnyone},
    {"sp_who", spWho, kForAnyone},
    {"sp_who2", spWho2, kForAnyone},
};

// [database.][owner.]name, only dbo's. Extended procedures live in master only;
// a system procedure named with another database runs in that database.
template <typename Table>
const NamedProc *lookup(const Table &table, std::string_view qualified, bool anyDatabase = false) {
  // Parts are counted from the end: the name is last and the owner stands before it. An empty
  // owner or database is accepted, so master..xp_regread is found, while pubs.dbo.xp_regread is
  // refused unless anyDatabase is set. The database part is only checked here; nothing switches to
  // it.
  auto parts = splitObjectName(qualified);
  if (parts.size() > 3 || parts.back().empty())
    return nullptr;
  if (parts.size() == 3 && !parts[0].empty() && !anyDatabase && !iequals(parts[0], "master"))
    return nullptr;
  if (parts.size() >= 2 && !parts[parts.size() - 2].empty() && !iequals(parts[parts.size() - 2], "dbo"))
    return nullptr;
  // The result points into the table, so a table passed to lookup must outlive the use of that
  // pointer.
  for (const auto &e : table)
    if (iequals(e.name, parts.back()))
      return &e;
  return nullptr;
}

// Sends the message that fits the right's refusal number; numbers without a case of their own are
// reported as 229. For 2571 the procedure field stays empty and the command name goes into the
// text instead.
void refuse(ProcContext &ctx, ResultSink &sink, const ProcRight &right, std::string_view proc) {
  switch (right.refusal) {
  case 15247:
    sendMessage(ctx, sink, proc, 15247, 16, "User does not have permission to perform this action.");
    break;
  case 2571:
    sendMessage(ctx, sink, "", 2571, 14,
                "User '" + ctx.loginName() + "' does not have permission to run DBCC " + std::string(proc) + ".");
    break;
  default:
    sendMessage(ctx, sink, proc, 229, 14,
                "EXECUTE permission denied on object '" + std::string(proc) + "', database 'master', owner 'dbo'.");
  }
}

} // namespace

const NamedProc *findExtendedProcedure(std::string_view name) { return lookup(kExtended, name); }

// Tables are tried in turn and the first match wins, so a name present in two of them resolves to
// the earlier one. The calls without true accept no database but master.
const NamedProc *findServerProcedure(std::string_view name) {
  if (auto h = lookup(kExtended, name))
    return h;
  if (auto h = lookup(kServer, name, true))
    return h;
  if (auto h = lookup(catalogProcedures(), name, true))
    return h;
  if (auto h = lookup(procOptionProcedures(), name))
    return h;
  if (auto h = lookup(agentProcedures(), name, true))
    return h;
  return lookup(maintenanceProcedures(), name, true);
}

// A command is compared as a whole, without the splitting into database and owner that lookup
// does.
const NamedProc *findDbccCommand(std::string_view command) {
  for (const auto &e : dbccCommands())
    if (iequals(e.name, command))
      return &e;
  return nullptr;
}

// Sends the refusal itself, so a caller that gets false must not report again. A right left
// Undeclared is refused, which makes a forgotten declaration fail closed. Inside counts as held
// because the handler decides.
bool holdsRight(ProcContext &ctx, const ProcRight &right, std::string_view proc, ResultSink &sink) {
  bool held = false;
  switch (right.kind) {
  case ProcRight::Undeclared: held = false; break;
  case ProcRight::Anyone:
  case ProcRight::Inside: held = true; break;
  case ProcRight::Sysadmin: held = ctx.isSysadmin(); break;
  case ProcRight::ServerRole: held = ctx.isServerRoleMember(right.role); break;
  case ProcRight::DatabaseRole: {
    const std::string_view all = right.role;
    // Walks the '|' separated roles and stops at the first one held. For
    // "db_owner|db_accessadmin", bar is 8 and db_owner is tested; i becomes 9, find gives npos,
    // which min cuts to the size 23, and db_accessadmin is tested. i is then 24 and the loop ends.
    for (size_t i = 0; !held && i <= all.size();) {
      const size_t bar = std::min(all.find('|', i), all.size());
      held = ctx.isDbRoleMember(all.substr(i, bar - i));
      i = bar + 1;
    }
    break;
  }
  }
  if (!held)
    refuse(ctx, sink, right, proc);
  return held;
}

int runProcedure(ProcContext &ctx, const NamedProc &proc, const std::vector<ProcArg> &args, ResultSink &sink) {
  if (!holdsRight(ctx, proc.right, proc.name, sink))
    return 1;
  return proc.handler(ctx, args, sink);
}

std::vector<std::string> extendedProcedureNames() {
  std::vector<std::string> out;
  for (const auto &e : kExtended)
    out.emplace_back(e.name);
  return out;
}

// A setting that is present but empty counts as not set and gives the fallback.
std::string procSetting(const ProcContext &ctx, std::string_view key, std::string_view fallback) {
  const auto &s = ctx.settings();
  auto it = s.find(std::string(key));
  if (it == s.end() || it->second.empty())
    return std::string(fallback);
  return it->second;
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

// more is set because this ends one result set and not the whole procedure, so a handler may send
// several in a row.
void endResult(ResultSink &sink, int64_t rows) {
  DoneInfo d;
  d.kind = DoneKind::DoneInProc;
  d.more = true;
  d.hasCount = true;
  d.curCmd = 0xC1;
  d.rowCount = rows;
  sink.done(d);
}

// The columns must reach the sink before the rows. Each row needs its values in the order of cols,
// which is not checked here. With no rows the client still gets the columns and a count of 0.
void sendResult(ResultSink &sink, const std::vector<ColumnInfo> &cols, const std::vector<std::vector<Value>> &rows) {
  sink.columns(cols);
  for (const auto &r : rows)
    sink.row(r);
  endResult(sink, int64_t(rows.size()));
}

// Only sends; it does not end the procedure, so the handler has to return its failure status as
// well.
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

// Integers are written in decimal and binary data is taken byte for byte. A nullopt does not tell
// a missing argument from NULL or from another kind of value.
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
    // Drops the decimal places by dividing, which cuts toward zero: unscaled 1999 with scale 2
    // gives 19, not 20.
    __int128 u = dec->unscaled;
    for (int k = 0; k < dec->scale; ++k)
      u /= 10;
    return int64_t(u);
  }
  if (auto s = std::get_if<std::string>(&v)) {
    std::string t;
    // Blanks are removed everywhere, not just at the ends, so "1 000" reads as 1000.
    for (char c : *s)
      if (c != ' ')
        t += c;
    if (t.empty())
      return std::nullopt;
    size_t k = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // Refuses a lone sign and bounds the length, sign included. Nineteen digits can still
    // overflow, as 9223372036854775808 does, and the catch below handles that.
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
// n is the number of continuation bytes the lead byte calls for. C0 and C1 could only start
// overlong forms, and F5 upward would lie beyond U+10FFFF, so those are refused.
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
    // The sequence is cut off by the end of the text. This test also keeps the loop below from
    // reading past it.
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

// The bytes C3 A9 are valid and stay "é". A lone E9 calls for two more bytes, fails the check and
// is read as Windows-1252, where it is also "é".
std::string hostText(std::string_view bytes) {
  if (validUtf8(bytes))
    return std::string(bytes);
  return conv::cp1252ToUtf8(bytes);
}

} // namespace procs
} // namespace septima::srv
