#pragma once
// One septima-server per test suite (LocalServer: its own data folder, a port
// it picked itself), sa with the default empty password, reached through the
// console's own SQLServer object.

#include "LocalServer.h"
#include "SQLServer.h"
#include "SqlQuote.h"

#include <gtest/gtest.h>
#include <memory>

namespace e2e {

class Server : public septima::test::LocalServer {
public:
  using LocalServer::LocalServer;
  // The server's name as the console takes it.
  QString name() const { return QString::fromStdString(serverName()); }

  std::shared_ptr<SQLDMO::SQLServer> connect(const QString &login = QStringLiteral("sa"),
                                             const QString &password = QString()) const {
    auto s = std::make_shared<SQLDMO::SQLServer>();
    s->ApplicationName = QStringLiteral("septima-e2e");
    s->LoginTimeout = 30;
    s->Connect(name(), login, password);
    return s;
  }
};

// Test fixture base: one server per suite.
template <class Tag>
class ServerSuite : public testing::Test {
protected:
  static Server &server() {
    static Server s;
    return s;
  }
  static void SetUpTestSuite() { server().start(); }
  static void TearDownTestSuite() { server().stop(); }
  void SetUp() override { ASSERT_TRUE(server().running()) << server().error(); }

  // The demonstration database: the first database that is not a system one.
  static QString demoDatabase(SQLDMO::SQLServer &s) {
    for (const auto &d : s.Databases())
      if (!d->SystemObject())
        return d->Name();
    return QString();
  }
};

} // namespace e2e
