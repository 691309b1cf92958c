#pragma once
// The procedures of this folder, registered by name in SystemProcs.cpp.

#include "SystemProcs.h"

namespace septima::srv::procs {

using Args = std::vector<ProcArg>;

// Tables kept by the files that hold the procedures.
const std::vector<NamedProc> &catalogProcedures();     // CatalogProcs.cpp: sp_help, sp_columns, ...
const std::vector<NamedProc> &maintenanceProcedures(); // MaintenanceProcs.cpp: attach, detach, rename, ...
const std::vector<NamedProc> &dbccCommands();          // DbccCommands.cpp: CHECKDB, SHRINKFILE, ... (no "DBCC ")
const std::vector<NamedProc> &procOptionProcedures();  // ProcOptionProc.cpp: sp_procoption
const std::vector<NamedProc> &agentProcedures();       // AgentProcSupport.cpp: msdb's Agent procedures

int xpAvailableMedia(ProcContext &, const Args &, ResultSink &);
int xpFixedDrives(ProcContext &, const Args &, ResultSink &);
int xpDirTree(ProcContext &, const Args &, ResultSink &);
int xpSubdirs(ProcContext &, const Args &, ResultSink &);
int xpFileExist(ProcContext &, const Args &, ResultSink &);
int xpRegRead(ProcContext &, const Args &, ResultSink &);
int xpInstanceRegRead(ProcContext &, const Args &, ResultSink &);
int xpRegWrite(ProcContext &, const Args &, ResultSink &);
int xpInstanceRegWrite(ProcContext &, const Args &, ResultSink &);
int xpRegEnumValues(ProcContext &, const Args &, ResultSink &);
int xpInstanceRegEnumValues(ProcContext &, const Args &, ResultSink &);
int xpRegDeleteValue(ProcContext &, const Args &, ResultSink &);
int xpInstanceRegDeleteValue(ProcContext &, const Args &, ResultSink &);
int xpLoginConfig(ProcContext &, const Args &, ResultSink &);
int xpMsVer(ProcContext &, const Args &, ResultSink &);
int xpGetNetName(ProcContext &, const Args &, ResultSink &);
int xpNtsecEnumDomains(ProcContext &, const Args &, ResultSink &);
int xpEnumGroups(ProcContext &, const Args &, ResultSink &);
int xpLoginInfo(ProcContext &, const Args &, ResultSink &);
int xpEnumErrorLogs(ProcContext &, const Args &, ResultSink &);
int xpReadErrorLog(ProcContext &, const Args &, ResultSink &);
int xpCmdShell(ProcContext &, const Args &, ResultSink &);
int spConfigureProc(ProcContext &, const Args &, ResultSink &);
// logins, users, activity, databases
int spAddLogin(ProcContext &, const Args &, ResultSink &);
int spDropLogin(ProcContext &, const Args &, ResultSink &);
int spPassword(ProcContext &, const Args &, ResultSink &);
int spDefaultDb(ProcContext &, const Args &, ResultSink &);
int spDefaultLanguage(ProcContext &, const Args &, ResultSink &);
int spGrantLogin(ProcContext &, const Args &, ResultSink &);
int spDenyLogin(ProcContext &, const Args &, ResultSink &);
int spRevokeLogin(ProcContext &, const Args &, ResultSink &);
int spAddSrvRoleMember(ProcContext &, const Args &, ResultSink &);
int spDropSrvRoleMember(ProcContext &, const Args &, ResultSink &);
int spHelpSrvRole(ProcContext &, const Args &, ResultSink &);
int spHelpSrvRoleMember(ProcContext &, const Args &, ResultSink &);
int spHelpLogins(ProcContext &, const Args &, ResultSink &);
int spGrantDbAccess(ProcContext &, const Args &, ResultSink &);
int spRevokeDbAccess(ProcContext &, const Args &, ResultSink &);
int spAddUser(ProcContext &, const Args &, ResultSink &);
int spDropUser(ProcContext &, const Args &, ResultSink &);
int spAddRole(ProcContext &, const Args &, ResultSink &);
int spDropRole(ProcContext &, const Args &, ResultSink &);
int spAddAppRole(ProcContext &, const Args &, ResultSink &);
int spDropAppRole(ProcContext &, const Args &, ResultSink &);
int spSetAppRolePassword(ProcContext &, const Args &, ResultSink &);
int spSetAppRole(ProcContext &, const Args &, ResultSink &);
int spAddRoleMember(ProcContext &, const Args &, ResultSink &);
int spDropRoleMember(ProcContext &, const Args &, ResultSink &);
int spHelpUser(ProcContext &, const Args &, ResultSink &);
int spHelpRole(ProcContext &, const Args &, ResultSink &);
int spHelpRoleMember(ProcContext &, const Args &, ResultSink &);
int spChangeUsersLogin(ProcContext &, const Args &, ResultSink &);
int spChangeDbOwner(ProcContext &, const Args &, ResultSink &);
int spWho(ProcContext &, const Args &, ResultSink &);
int spWho2(ProcContext &, const Args &, ResultSink &);
int spLock(ProcContext &, const Args &, ResultSink &);
int spHelpDb(ProcContext &, const Args &, ResultSink &);
int spHelpFile(ProcContext &, const Args &, ResultSink &);
int spHelpFileGroup(ProcContext &, const Args &, ResultSink &);
int spSpaceUsed(ProcContext &, const Args &, ResultSink &);
int spDbOption(ProcContext &, const Args &, ResultSink &);
int spRenameDb(ProcContext &, const Args &, ResultSink &);
int spHelpSort(ProcContext &, const Args &, ResultSink &);
int spServerInfo(ProcContext &, const Args &, ResultSink &);

} // namespace septima::srv::procs
