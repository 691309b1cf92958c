#pragma once
// A suite fixture that runs the wire layer's stand-in server
// (srvnet_fake_server: the server's main over a stand-in engine) for the
// client's wire tests.

#include "LocalServer.h"
#include "TdsConnection.h"

#include <gtest/gtest.h>

namespace {

class Wire : public testing::Test {
protected:
  static septima::test::LocalServer &server() {
    static septima::test::LocalServer s({.executable = SEPTIMA_FAKE_SERVER_EXE,
                                         .env = {{"SEPTIMA_SA_PASSWORD", "S3cret pwd"}}});
    return s;
  }
  static void SetUpTestSuite() {
    if (server().start())
      port = server().port();
  }
  static void TearDownTestSuite() { server().kill(); }
  void SetUp() override { ASSERT_TRUE(server().running()) << server().error(); }
  static tds::LoginOptions login(const QString &password = QStringLiteral("S3cret pwd")) {
    tds::LoginOptions o;
    o.server = QString::fromStdString(server().serverName());
    o.user = QStringLiteral("sa");
    o.password = password;
    o.appName = QStringLiteral("septima-test");
    o.loginTimeout = 10;
    return o;
  }
  static inline int port = 0;
};

} // namespace
