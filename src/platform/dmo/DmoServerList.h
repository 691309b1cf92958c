#pragma once
// The servers this computer knows: the list the connect dialog offers (the
// local server and the freetds.conf entries that answer), and the local
// servers running here.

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

// A septima-server running on this computer, as its command line tells.
struct LocalServerProcess {
  qint64 pid = 0;
  QString dataFolder;
  QString settingsFile;
  int port = 1433;
};

// The local servers running here, read from procRoot (/proc).
QList<LocalServerProcess> runningLocalServers(const QString &procRoot = QStringLiteral("/proc"));

// The settings file of the local server behind connectedName (empty: not
// connected): the running one on that name's port, else the one this
// console would start, once its data folder exists. Empty for a server
// elsewhere.
QString localServerSettingsFile(const QString &connectedName, const QString &procRoot = QStringLiteral("/proc"));

} // namespace SQLDMO
