#pragma once
// The program's one live server connection (the explorer's), shared by every
// window. gCurServer, the key of its registered entry, lives in mainMod.h.

#include "SQLServer.h"
#include "mainMod.h"

namespace mainMod {

// Empty while disconnected.
extern SQLDMO::SQLServerPtr gSQLServer;

// True when gSQLServer exists and was connected (no server round trip).
bool IsConnected();

} // namespace mainMod
