#include "DmoServerList.h"
#include "SQLServer.h"

#include <QDir>
#include <QSet>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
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

namespace {

// The port a settings file names ("port = N"), or 0.
int settingsPort(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return 0;
  static const QRegularExpression line(QStringLiteral("^\\s*port\\s*=\\s*(\\d+)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  for (const QString &l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
    if (const auto m = line.match(l); m.hasMatch())
      return m.captured(1).toInt();
  return 0;
}

} // namespace

// The TCP ports process pid listens on: its socket descriptors matched with
// the listening entries of the kernel's tables (a server started with
// --port 0 names no port on its command line).
static QList<int> listeningPorts(const QDir &proc, const QString &pid) {
  QSet<QString> inodes;
  const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
  for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString target = fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
    const QString name = QFileInfo(target).fileName();
    if (name.startsWith(QLatin1String("socket:[")))
      inodes << name.mid(8, name.size() - 9);
  }
  QList<int> ports;
  if (inodes.isEmpty())
    return ports;
  for (const char *table : {"/net/tcp", "/net/tcp6"}) {
    QFile f(proc.filePath(pid + QLatin1String(table)));
    if (!f.open(QIODevice::ReadOnly))
      continue;
    f.readLine(); // header
    while (!f.atEnd()) {
      const QList<QByteArray> cols = f.readLine().simplified().split(' ');
      // sl local rem st tx:rx tr:when retr uid timeout inode
      if (cols.size() < 10 || cols.at(3) != "0A" || !inodes.contains(QString::fromLatin1(cols.at(9))))
        continue;
      const QByteArray local = cols.at(1);
      const int colon = local.lastIndexOf(':');
      bool ok = false;
      const int port = local.mid(colon + 1).toInt(&ok, 16);
      if (ok && port > 0 && !ports.contains(port))
        ports << port;
    }
  }
  return ports;
}

QList<LocalServerProcess> runningLocalServers(const QString &procRoot) {
  QList<LocalServerProcess> out;
  const QDir proc(procRoot);
  const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &pid : pids) {
    bool numeric = false;
    const qint64 id = pid.toLongLong(&numeric);
    if (!numeric)
      continue;
    QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly))
      continue;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.isEmpty() || QFileInfo(QString::fromLocal8Bit(args.first())).fileName() != QLatin1String("septima-server"))
      continue;
    LocalServerProcess p;
    p.pid = id;
    int port = 0;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
      const QByteArray &a = args.at(i);
      const QString value = QString::fromLocal8Bit(args.at(i + 1));
      if (a == "--data")
        p.dataFolder = value;
      else if (a == "--settings")
        p.settingsFile = value;
      else if (a == "--port")
        port = value.toInt();
    }
    if (p.dataFolder.isEmpty())
      continue; // it refuses to start without one
    if (p.settingsFile.isEmpty())
      p.settingsFile = QDir(p.dataFolder).filePath(QStringLiteral("septima-server.ini"));
    if (port <= 0) {
      const QList<int> listening = listeningPorts(proc, pid);
      port = listening.isEmpty() ? settingsPort(p.settingsFile) : listening.first();
    }
    p.port = port > 0 ? port : 1433;
    out << p;
  }
  return out;
}

QString localServerSettingsFile(const QString &connectedName, const QString &procRoot) {
  int port = 0; // any
  if (!connectedName.isEmpty()) {
    const tds::ServerAddress a = tds::resolveServerName(connectedName);
    // A loopback address reaches this computer as well as its names do.
    if (!a.local && !QHostAddress(a.host).isLoopback())
      return QString();
    port = a.port;
  }
  for (const LocalServerProcess &p : runningLocalServers(procRoot))
    if (port == 0 || p.port == port)
      return p.settingsFile;
  // Not running: the server this console would start, once it has a folder.
  const QString folder = SQLServer::localServerDataFolder();
  if (QFileInfo(folder).isDir())
    return QDir(folder).filePath(QStringLiteral("septima-server.ini"));
  return QString();
}

NameList ListAvailableSQLServers() {
  ServerListSources sources;
  sources.localInstalled = !SQLServer::localServerExecutable().isEmpty();
  sources.configured = tds::freetdsConfigServers();
  return listAvailableServers(sources);
}

} // namespace SQLDMO
