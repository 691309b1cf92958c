#include "gServer.h"

namespace mainMod {

SQLDMO::SQLServerPtr gSQLServer;

bool IsConnected() {
  return gSQLServer && gSQLServer->IsConnected();
}

void ReleaseServer(bool disconnect) {
  if (!gSQLServer)
    return;
  if (disconnect) {
    try {
      gSQLServer->DisConnect();
    } catch (...) {
    }
    try {
      gSQLServer->Close();
    } catch (...) {
    }
  }
  gSQLServer.reset();
}

} // namespace mainMod
