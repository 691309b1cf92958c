#pragma once
// The servers the connect dialog offers: the local server and the
// freetds.conf entries that answer.

#include "DmoQueryResults.h"
#include "TdsServerName.h"

#include <functional>

namespace SQLDMO {

struct Endpoint {
  QString host;
  int port = 1433;
};

// For each endpoint, whether it took a TCP connection within timeoutMs. All
// are tried at once; events other than user input run meanwhile.
QList<bool> probeEndpoints(const QList<Endpoint> &endpoints, int timeoutMs);
using ServerProbe = std::function<QList<bool>(const QList<Endpoint> &endpoints, int timeoutMs)>;

struct ServerListSources {
  int localPort = 1433;
  bool localInstalled = false; // the local server can be started from here
  QList<tds::ConfiguredServer> configured;
  int timeoutMs = 500;
  ServerProbe probe; // empty: probeEndpoints
};

// "(local)" first when the local server answers or can be started, then each
// configured server that answers, once per name, in the files' order.
NameList listAvailableServers(const ServerListSources &sources);

} // namespace SQLDMO
