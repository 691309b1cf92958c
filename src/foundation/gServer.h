#pragma once
// The program's one live server connection (the explorer's), shared by every
// window. gCurServer, the key of its registered entry, lives in mainMod.h.

#include "SQLServer.h"
#include "mainMod.h"

class QWidget;

namespace mainMod {

// Empty while disconnected.
extern SQLDMO::SQLServerPtr gSQLServer;

// True when gSQLServer exists and was connected (no server round trip).
bool IsConnected();

// What one connection needs of a registered entry.
struct ConnectRecipe {
  QString instance;
  QString user;
  QString password;
  bool trusted = false;
  bool autoStart = false;
  qint32 timeOut = 30;
};

// The program's one way to connect: makes a server object and connects it;
// with autoStart the server's service is started first, and "already
// running" is followed by a plain connect. The login (and the start) run on
// a worker while `window` stays live; closing it gives the attempt up. On
// success the object becomes gSQLServer. Failures throw SQLDMO::Error, a
// given-up attempt SQLDMO::kErrCancelled.
void ConnectServer(const ConnectRecipe &recipe, QWidget *window = nullptr);
// The blocking part of ConnectServer, on the calling thread: the connected
// object, not yet shared.
SQLDMO::SQLServerPtr MakeConnectedServer(const ConnectRecipe &recipe, const QString &applicationName);

// Drops the shared connection: disconnects (when asked) and closes it,
// ignoring errors of a server that may already be gone, then empties it.
void ReleaseServer(bool disconnect = true);

} // namespace mainMod
