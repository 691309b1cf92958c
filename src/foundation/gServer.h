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

// Drops the shared connection: disconnects (when asked) and closes it,
// ignoring errors of a server that may already be gone, then empties it.
void ReleaseServer(bool disconnect = true);

} // namespace mainMod
