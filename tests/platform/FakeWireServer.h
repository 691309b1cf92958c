#pragma once
// A suite fixture that runs the wire layer's stand-in server
// (srvnet_fake_server) on a free loopback port for the client's wire tests.

#include "TdsConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(quint16(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class Wire : public testing::Test {
protected:
  static QString exe() {
    // The build tree's root: from the environment, else two levels above this test.
    QString root = QString::fromLocal8Bit(qgetenv("SEPTIMA_BINARY_DIR"));
    if (root.isEmpty())
      root = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    return root + QStringLiteral("/server/tests/net/srvnet_fake_server");
  }
  static void SetUpTestSuite() {
    if (!QFileInfo(exe()).isExecutable())
      return;
    dir = new QTemporaryDir;
    proc = new QProcess;
    port = freePort();
    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SEPTIMA_SA_PASSWORD"), QStringLiteral("S3cret pwd"));
    proc->setProcessEnvironment(env);
    proc->start(exe(), {QStringLiteral("--data"), dir->path(), QStringLiteral("--port"), QString::number(port)});
    proc->waitForStarted(10000);
    for (int i = 0; i < 300 && !answers(port); ++i)
      QThread::msleep(50);
  }
  static void TearDownTestSuite() {
    if (proc) {
      proc->kill();
      proc->waitForFinished(5000);
    }
    delete proc;
    delete dir;
    proc = nullptr;
    dir = nullptr;
  }
  void SetUp() override {
    if (!proc)
      GTEST_SKIP() << "the stand-in server srvnet_fake_server is not built";
    ASSERT_TRUE(answers(port));
  }
  static tds::LoginOptions login(const QString &password = QStringLiteral("S3cret pwd")) {
    tds::LoginOptions o;
    o.server = QStringLiteral("127.0.0.1,%1").arg(port);
    o.user = QStringLiteral("sa");
    o.password = password;
    o.appName = QStringLiteral("septima-test");
    o.loginTimeout = 10;
    return o;
  }
  static inline QTemporaryDir *dir = nullptr;
  static inline QProcess *proc = nullptr;
  static inline int port = 0;
};

} // namespace
