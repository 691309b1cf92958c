// Who is connected and what they hold, from the live master..sysprocesses
// and master..syslockinfo.

#include "Handlers.h"
#include "ProcSupport.h"

namespace septima::srv::procs {

namespace {

// sp_who's argument: a login name, a spid or 'active'.
struct WhoFilter {
  std::string sql;
  QueryParams params;
};

std::optional<WhoFilter> whoFilter(Call &c, const Args &a) {
  auto who = argText(a, 0);
  if (!who)
    return WhoFilter{"", {}};
  if (iequals(*who, "active"))
    return WhoFilter{" AND (status NOT LIKE 'sleeping%' OR open_tran > 0 OR blocked <> 0)", {}};
  if (auto spid = argInt(a, 0))
    return WhoFilter{" AND spid = @spid", {{"@spid", *spid}}};
  if (!c.number("SELECT 1 FROM master..sysxlogins WHERE srvid IS NULL AND name = @l", {{"@l", *who}})) {
    c.fail(15007, "The login '" + *who + "' does not exist.");
    return std::nullopt;
  }
  return WhoFilter{" AND RTRIM(loginame) = @l", {{"@l", *who}}};
}

} // namespace

int spWho(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_who"};
  auto f = whoFilter(c, a);
  if (!f)
    return 1;
  return ctx.execute("SELECT spid, ecid, status, RTRIM(loginame) AS loginame, hostname, CONVERT(char(5), blocked) AS blk, "
                     "DB_NAME(dbid) AS dbname, cmd FROM master..sysprocesses WHERE 1 = 1" +
                         f->sql + " ORDER BY spid",
                     f->params, sink)
             ? 1
             : 0;
}

int spWho2(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_who2"};
  auto f = whoFilter(c, a);
  if (!f)
    return 1;
  return ctx.execute("SELECT CONVERT(char(5), spid) AS SPID, CONVERT(char(20), status) AS Status, "
                     "CONVERT(char(20), RTRIM(loginame)) AS Login, CONVERT(char(20), RTRIM(hostname)) AS HostName, "
                     "CASE WHEN blocked = 0 THEN '  .' ELSE CONVERT(char(5), blocked) END AS BlkBy, "
                     "CONVERT(char(10), DB_NAME(dbid)) AS DBName, cmd AS Command, cpu AS CPUTime, physical_io AS DiskIO, "
                     "CONVERT(char(5), last_batch, 1) + ' ' + CONVERT(char(8), last_batch, 8) AS LastBatch, "
                     "CONVERT(char(30), RTRIM(program_name)) AS ProgramName, CONVERT(char(5), spid) AS SPID "
                     "FROM master..sysprocesses p WHERE 1 = 1" +
                         f->sql + " ORDER BY p.spid",
                     f->params, sink)
             ? 1
             : 0;
}

int spLock(ProcContext &ctx, const Args &a, ResultSink &sink) {
  QueryParams p;
  std::string where;
  for (size_t i = 0; i < 2; ++i)
    if (auto spid = argInt(a, i)) {
      const std::string n = "@spid" + std::to_string(i + 1);
      where += (where.empty() ? " WHERE req_spid IN (" : ", ") + n;
      p.emplace_back(n, *spid);
    }
  if (!where.empty())
    where += ")";
  return ctx.execute(
             "SELECT req_spid AS spid, rsc_dbid AS dbid, rsc_objid AS ObjId, rsc_indid AS IndId, "
             "CONVERT(nchar(4), CASE rsc_type WHEN 1 THEN 'NUL' WHEN 2 THEN 'DB' WHEN 3 THEN 'FIL' WHEN 5 THEN 'TAB' "
             "WHEN 6 THEN 'PAG' WHEN 7 THEN 'KEY' WHEN 8 THEN 'EXT' WHEN 9 THEN 'RID' ELSE '' END) AS Type, "
             "CONVERT(nchar(16), ISNULL(rsc_text, '')) AS Resource, "
             "CONVERT(nvarchar(8), CASE req_mode WHEN 1 THEN 'Sch-S' WHEN 2 THEN 'Sch-M' WHEN 3 THEN 'S' WHEN 4 THEN 'U' "
             "WHEN 5 THEN 'X' WHEN 6 THEN 'IS' WHEN 7 THEN 'IU' WHEN 8 THEN 'IX' WHEN 9 THEN 'SIU' WHEN 10 THEN 'SIX' "
             "WHEN 11 THEN 'UIX' WHEN 12 THEN 'BU' ELSE 'NULL' END) AS Mode, "
             "CONVERT(nvarchar(5), CASE req_status WHEN 1 THEN 'GRANT' WHEN 2 THEN 'CNVT' WHEN 3 THEN 'WAIT' ELSE '' END) "
             "AS Status FROM master..syslockinfo" +
                 where + " ORDER BY req_spid",
             p, sink)
             ? 1
             : 0;
}

} // namespace septima::srv::procs

namespace septima::srv {

bool killProcess(ProcContext &ctx, int64_t spid, ResultSink &sink) {
  procs::Call c{ctx, sink, ""};
  if (!ctx.isServerRoleMember("processadmin")) {
    c.fail(6102, "User does not have permission to use the KILL statement.", 14);
    return false;
  }
  if (spid == ctx.spid()) {
    c.fail(6104, "Cannot use KILL to kill your own process.");
    return false;
  }
  if (spid >= 1 && spid <= 6) {
    c.fail(6107, "Only user processes can be killed.", 14);
    return false;
  }
  if (spid < 1 || !ctx.killSession(int(spid))) {
    c.fail(6106, "Process ID " + std::to_string(spid) + " is not an active process ID.");
    return false;
  }
  return true;
}

} // namespace septima::srv
