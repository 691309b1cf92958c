#include "gServer.h"

namespace mainMod {

SQLDMO::SQLServerPtr gSQLServer;

bool IsConnected() {
  return gSQLServer && gSQLServer->IsConnected();
}

void ConnectServer(const ConnectRecipe &r) {
  auto server = std::make_shared<SQLDMO::SQLServer>();
  gSQLServer = server;
  server->AutoReConnect = true;
  server->ApplicationName = ExeBaseName();
  server->LoginTimeout = r.timeOut;
  if (r.trusted)
    server->LoginSecure = true;
  if (!r.autoStart) {
    server->Connect(r.instance, r.user, r.password);
    return;
  }
  try {
    server->Start(true, r.instance, r.user, r.password);
  } catch (const SQLDMO::Error &err) {
    if (err.Number() != SQLDMO::kErrServiceRunning)
      throw;
    server->Connect(r.instance, r.user, r.password);
  }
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
