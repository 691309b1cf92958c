#include "DmoServerList.h"
#include "SQLServer.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace SQLDMO {

QList<bool> probeEndpoints(const QList<Endpoint> &endpoints, int timeoutMs) {
  QList<bool> answered(endpoints.size(), false);
  if (endpoints.isEmpty())
    return answered;
  QEventLoop loop;
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  QList<bool> settled(endpoints.size(), false);
  qsizetype pending = endpoints.size();
  const auto settle = [&](qsizetype i, bool up) {
    if (settled[i])
      return;
    settled[i] = true;
    answered[i] = up;
    if (--pending == 0)
      loop.quit();
  };
  for (qsizetype i = 0; i < endpoints.size(); ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    QObject::connect(socket.get(), &QTcpSocket::connected, &loop, [&settle, i] { settle(i, true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &loop, [&settle, i] { settle(i, false); });
    sockets.push_back(std::move(socket));
  }
  // Connected only once every socket is wired, so an answer cannot come early.
  for (qsizetype i = 0; i < endpoints.size(); ++i)
    sockets[size_t(i)]->connectToHost(endpoints[i].host, quint16(endpoints[i].port));
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (pending > 0)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  for (auto &s : sockets) {
    s->disconnect();
    s->abort();
  }
  return answered;
}

NameList listAvailableServers(const ServerListSources &sources) {
  QList<Endpoint> endpoints;
  QList<qsizetype> entryOf; // the configured entry behind each endpoint, -1 for the local one
  if (sources.localPort > 0) {
    endpoints.append({QStringLiteral("127.0.0.1"), sources.localPort});
    entryOf.append(-1);
  }
  QStringList seen;
  for (qsizetype i = 0; i < sources.configured.size(); ++i) {
    const tds::ConfiguredServer &c = sources.configured.at(i);
    if (c.name.trimmed().isEmpty() || c.host.trimmed().isEmpty() || seen.contains(c.name, Qt::CaseInsensitive))
      continue;
    seen << c.name;
    endpoints.append({c.host.trimmed(), c.port});
    entryOf.append(i);
  }
  const QList<bool> answered =
      sources.probe ? sources.probe(endpoints, sources.timeoutMs) : probeEndpoints(endpoints, sources.timeoutMs);
  QStringList out;
  for (qsizetype k = 0; k < endpoints.size(); ++k) {
    const bool up = k < answered.size() && answered.at(k);
    if (entryOf.at(k) < 0) {
      if (up || sources.localInstalled)
        out.prepend(QStringLiteral("(local)"));
    } else if (up) {
      out << sources.configured.at(entryOf.at(k)).name;
    }
  }
  return NameList(out);
}

NameList ListAvailableSQLServers() {
  ServerListSources sources;
  sources.localInstalled = !SQLServer::localServerExecutable().isEmpty();
  sources.configured = tds::freetdsConfigServers();
  return listAvailableServers(sources);
}

} // namespace SQLDMO
