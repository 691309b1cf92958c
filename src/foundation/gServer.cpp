#include "gServer.h"

namespace mainMod {

SQLDMO::SQLServerPtr gSQLServer;

bool IsConnected() {
  return gSQLServer && gSQLServer->IsConnected();
}

} // namespace mainMod
