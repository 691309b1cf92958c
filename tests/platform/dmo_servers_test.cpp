// The server list of the connect dialog: the local server, and the configured
// servers that answer, probed all at once.

#include "DmoServerList.h"
#include "SQLServer.h"
#include "SilentListener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A probe that answers for the hosts named "up*" and for the local server
// when asked to, and records how it was called.
struct FakeProbe {
  bool localUp = false;
  int calls = 0;
  QList<SQLDMO::Endpoint> asked;
  int timeout = 0;
  SQLDMO::ServerProbe fn() {
    return [this](const QList<SQLDMO::Endpoint> &endpoints, int timeoutMs) {
      ++calls;
      asked = endpoints;
      timeout = timeoutMs;
      QList<bool> out;
      for (const SQLDMO::Endpoint &e : endpoints)
        out << (e.host == QLatin1String("127.0.0.1") ? localUp : e.host.startsWith(QLatin1String("up")));
      return out;
    };
  }
};

TEST(ServerList, OffersTheLocalServerAndTheEntriesThatAnswer) {
  // freetds.conf's sample entries name hosts that do not exist.
  const QString conf = QStringLiteral("[global]\n\ttds version = auto\n"
                                      "[egServer50]\n\thost = symachine.domain.com\n\tport = 5000\n"
                                      "[sales]\n\thost = up.sales.example\n\tport = 2433\n"
                                      "[SALES]\n\thost = up.other.example\n"
                                      "[hr]\n\thost = up.hr.example\n");
  const struct {
    const char *name;
    bool localInstalled, localUp;
    QStringList expected;
  } cases[] = {
      {"installed, stopped", true, false, {"(local)", "sales", "hr"}},
      {"installed, running", true, true, {"(local)", "sales", "hr"}},
      {"elsewhere, running", false, true, {"(local)", "sales", "hr"}},
      {"not here", false, false, {"sales", "hr"}},
  };
  for (const auto &c : cases) {
    FakeProbe probe;
    probe.localUp = c.localUp;
    SQLDMO::ServerListSources sources;
    sources.localInstalled = c.localInstalled;
    sources.configured = tds::parseFreetdsConfigServers(conf);
    sources.timeoutMs = 250;
    sources.probe = probe.fn();
    EXPECT_EQ(SQLDMO::listAvailableServers(sources).names(), c.expected) << c.name;
    // One probe of every endpoint at once, each name once, with the wait given.
    EXPECT_EQ(probe.calls, 1) << c.name;
    ASSERT_EQ(probe.asked.size(), 4) << c.name;
    EXPECT_EQ(probe.asked[1].host, QStringLiteral("symachine.domain.com"));
    EXPECT_EQ(probe.asked[1].port, 5000);
    EXPECT_EQ(probe.asked[2].port, 2433);
    EXPECT_EQ(probe.timeout, 250);
  }
}

TEST(ServerList, ConfiguredHostsAndPorts) {
  const QString conf = QStringLiteral("; comment\n[global]\n  port = 1500\n"
                                      "[named]\n  host = db.example\n"
                                      "[own port]\n  HOST=10.0.0.7\n  Port = 2433\n"
                                      "# host = ignored\n[bare]\n"
                                      "[bad port]\n  host = x.example\n  port = 99999\n");
  const QList<tds::ConfiguredServer> servers = tds::parseFreetdsConfigServers(conf);
  ASSERT_EQ(servers.size(), 4);
  const struct {
    const char *name, *host;
    int port;
  } expected[] = {{"named", "db.example", 1500},
                  {"own port", "10.0.0.7", 2433},
                  {"bare", "bare", 1500},
                  {"bad port", "x.example", 1500}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(servers[i].name, QString::fromUtf8(expected[i].name));
    EXPECT_EQ(servers[i].host, QString::fromUtf8(expected[i].host)) << expected[i].name;
    EXPECT_EQ(servers[i].port, expected[i].port) << expected[i].name;
  }
  EXPECT_EQ(tds::parseFreetdsConfigServers(QStringLiteral("[solo]\n"))[0].port, 1433);
}

TEST(ServerList, ProbeTellsListeningPortsFromClosedOnes) {
  gui::SilentListener up, down;
  ASSERT_GT(up.port(), 0);
  ASSERT_GT(down.port(), 0);
  const int closed = down.port();
  down.close();
  const QList<bool> answered = SQLDMO::probeEndpoints(
      {{QStringLiteral("127.0.0.1"), closed}, {QStringLiteral("127.0.0.1"), up.port()}, {QStringLiteral("host.invalid"), 1433}},
      2000);
  EXPECT_EQ(answered, (QList<bool>{false, true, false}));
  EXPECT_TRUE(SQLDMO::probeEndpoints({}, 10).isEmpty());
}

// A /proc of a few processes, the way the kernel shows their command lines.
class FakeProc {
public:
  void add(int pid, const QList<QByteArray> &args) {
    QDir(dir.path()).mkpath(QString::number(pid));
    QFile f(dir.filePath(QString::number(pid) + QStringLiteral("/cmdline")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const QByteArray &a : args)
      f.write(a + '\0');
  }
  QString root() const { return dir.path(); }
  QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
};

TEST(LocalServers, RunningOnesAndTheSettingsOfTheOneConnectedTo) {
  FakeProc proc;
  {
    QFile ini(proc.path("b.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("# settings\nport = 1500\n");
  }
  proc.add(101, {"/bin/bash", "-c", "septima-server --data x"});
  proc.add(202, {"/opt/septima/server/septima-server", "--data", proc.path("a").toUtf8(), "--port", "14330"});
  proc.add(303, {"septima-server", "--settings", proc.path("b.ini").toUtf8(), "--data", proc.path("b").toUtf8()});
  proc.add(404, {"septima-server", "--port", "1444"}); // no data folder: it does not run
  QDir(proc.root()).mkpath(QStringLiteral("self"));

  const QList<SQLDMO::LocalServerProcess> running = SQLDMO::runningLocalServers(proc.root());
  ASSERT_EQ(running.size(), 2);
  EXPECT_EQ(running[0].pid, 202);
  EXPECT_EQ(running[0].settingsFile, proc.path("a/septima-server.ini"));
  EXPECT_EQ(running[0].port, 14330);
  EXPECT_EQ(running[1].settingsFile, proc.path("b.ini"));
  EXPECT_EQ(running[1].port, 1500);

  // The one this console would start, once it has a data folder.
  const QString own = QDir(SQLDMO::SQLServer::localServerDataFolder()).filePath(QStringLiteral("septima-server.ini"));
  QDir(SQLDMO::SQLServer::localServerDataFolder()).removeRecursively();
  const struct {
    const char *connected;
    QString expected;
    bool ownFolder;
  } cases[] = {
      {"127.0.0.1,14330", proc.path("a/septima-server.ini"), false},
      {"(local),1500", proc.path("b.ini"), false},
      {"", proc.path("a/septima-server.ini"), false}, // not connected: the first running
      {"localhost", QString(), false},                 // 1433: none runs, no folder yet
      {"localhost", own, true},
      {"db.example", QString(), true}, // a server elsewhere
  };
  for (const auto &c : cases) {
    if (c.ownFolder)
      QDir().mkpath(SQLDMO::SQLServer::localServerDataFolder());
    EXPECT_EQ(SQLDMO::localServerSettingsFile(QString::fromLatin1(c.connected), proc.root()).toStdString(),
              c.expected.toStdString())
        << c.connected;
  }
  QDir(SQLDMO::SQLServer::localServerDataFolder()).removeRecursively();
}

} // namespace
