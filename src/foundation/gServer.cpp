#include "gServer.h"

#include "LongWork.h"

#include <QWidget>

namespace mainMod {

SQLDMO::SQLServerPtr gSQLServer;

bool IsConnected() {
  return gSQLServer && gSQLServer->IsConnected();
}

SQLDMO::SQLServerPtr MakeConnectedServer(const ConnectRecipe &r, const QString &applicationName) {
  auto server = std::make_shared<SQLDMO::SQLServer>();
  server->AutoReConnect = true;
  server->ApplicationName = applicationName;
  server->LoginTimeout = r.timeOut;
  if (r.trusted)
    server->LoginSecure = true;
  if (!r.autoStart) {
    server->Connect(r.instance, r.user, r.password);
    return server;
  }
  try {
    server->Start(true, r.instance, r.user, r.password);
  } catch (const SQLDMO::Error &err) {
    if (err.Number() != SQLDMO::kErrServiceRunning)
      throw;
    server->Connect(r.instance, r.user, r.password);
  }
  return server;
}

void ConnectServer(const ConnectRecipe &r, QWidget *window) {
  // The worker hands its object over through this, also when nobody waits
  // for it any more.
  auto made = std::make_shared<SQLDMO::SQLServerPtr>();
  const QString applicationName = ExeBaseName();
  work::LongWork login(window);
  login.setBusyCursor(false); // the callers show their own hourglass
  login.start([made, r, applicationName](work::WorkContext &) { *made = MakeConnectedServer(r, applicationName); });
  if (!login.wait())
    throw SQLDMO::Error(login.errorNumber(), login.errorDescription());
  gSQLServer = *made;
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
