#pragma once
// One septima-server per test suite: a free loopback port, a temporary data
// folder, sa with the default empty password. Suites skip when the server
// has not been built.

#include "SQLServer.h"
#include "SqlQuote.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <memory>

namespace e2e {

inline QString serverExecutable() {
  return QStringLiteral(SEPTIMA_SERVER_EXE);
}

inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline bool portAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(quint16(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A running server of this test process.
class LocalServer {
public:
  bool start() {
    error.clear();
    const QString exe = serverExecutable();
    if (!QFileInfo(exe).isExecutable()) {
      missing = true;
      error = QStringLiteral("septima-server has not been built (%1): end-to-end tests skipped").arg(exe);
      return false;
    }
    if (!dir.isValid()) {
      error = QStringLiteral("no temporary folder");
      return false;
    }
    port = freeLoopbackPort();
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(exe, {QStringLiteral("--data"), dir.path() + QStringLiteral("/data"), QStringLiteral("--port"),
                         QString::number(port)});
    if (!process->waitForStarted(10000)) {
      error = QStringLiteral("septima-server did not start: ") + process->errorString();
      return false;
    }
    // A fresh data folder is built first (system and demonstration databases).
    for (int i = 0; i < 1200 && !portAnswers(port); ++i) {
      if (process->state() != QProcess::Running) {
        error = QStringLiteral("septima-server ended: ") + QString::fromLocal8Bit(process->readAll());
        return false;
      }
      QThread::msleep(100);
    }
    if (!portAnswers(port)) {
      error = QStringLiteral("septima-server does not listen on port %1").arg(port);
      return false;
    }
    return true;
  }

  void stop() {
    if (!process)
      return;
    process->terminate();
    if (!process->waitForFinished(15000)) {
      process->kill();
      process->waitForFinished(5000);
    }
    process.reset();
  }

  void kill() {
    if (!process)
      return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
  }

  QString name() const { return QStringLiteral("127.0.0.1,%1").arg(port); }

  std::shared_ptr<SQLDMO::SQLServer> connect(const QString &login = QStringLiteral("sa"),
                                             const QString &password = QString()) const {
    auto s = std::make_shared<SQLDMO::SQLServer>();
    s->ApplicationName = QStringLiteral("septima-e2e");
    s->LoginTimeout = 30;
    s->Connect(name(), login, password);
    return s;
  }

  QTemporaryDir dir;
  std::unique_ptr<QProcess> process;
  int port = 0;
  bool missing = false;
  QString error;
};

// Test fixture base: one server per suite.
template <class Tag>
class ServerSuite : public testing::Test {
protected:
  static LocalServer &server() {
    static LocalServer s;
    return s;
  }
  static void SetUpTestSuite() { started() = server().start(); }
  static void TearDownTestSuite() { server().stop(); }
  static bool &started() {
    static bool b = false;
    return b;
  }
  void SetUp() override {
    if (server().missing)
      GTEST_SKIP() << server().error.toStdString();
    ASSERT_TRUE(started()) << server().error.toStdString();
  }

  // The demonstration database: the first database that is not a system one.
  static QString demoDatabase(SQLDMO::SQLServer &s) {
    for (const auto &d : s.Databases())
      if (!d->SystemObject())
        return d->Name();
    return QString();
  }
};

} // namespace e2e
