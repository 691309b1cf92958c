#pragma once
// The procedures of this folder, registered by name in SystemProcs.cpp.

#include "SystemProcs.h"

namespace septima::srv::procs {

using Args = std::vector<ProcArg>;

int xpAvailableMedia(ProcContext &, const Args &, ResultSink &);
int xpFixedDrives(ProcContext &, const Args &, ResultSink &);
int xpDirTree(ProcContext &, const Args &, ResultSink &);
int xpSubdirs(ProcContext &, const Args &, ResultSink &);
int xpFileExist(ProcContext &, const Args &, ResultSink &);
int xpRegRead(ProcContext &, const Args &, ResultSink &);
int xpInstanceRegRead(ProcContext &, const Args &, ResultSink &);
int xpLoginConfig(ProcContext &, const Args &, ResultSink &);
int xpMsVer(ProcContext &, const Args &, ResultSink &);
int xpGetNetName(ProcContext &, const Args &, ResultSink &);
int xpNtsecEnumDomains(ProcContext &, const Args &, ResultSink &);
int xpEnumGroups(ProcContext &, const Args &, ResultSink &);
int xpEnumErrorLogs(ProcContext &, const Args &, ResultSink &);
int xpReadErrorLog(ProcContext &, const Args &, ResultSink &);
int xpCmdShell(ProcContext &, const Args &, ResultSink &);
int spConfigureProc(ProcContext &, const Args &, ResultSink &);

} // namespace septima::srv::procs
