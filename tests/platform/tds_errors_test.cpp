// Logins that fail in the client library say why in plain words and keep
// db-lib's error number: nothing listening, no such host, a server that
// never answers.

#include "SilentListener.h"
#include "TdsClientError.h"
#include "TdsConnection.h"

#include <gtest/gtest.h>

namespace {

using gui::SilentListener;

int closedPort() {
  SilentListener l;
  return l.port(); // closed again when l goes
}

TEST(ClientErrors, FailedLoginsSayWhyAndKeepTheirNumbers) {
  SilentListener silent;
  const struct {
    QString server;
    int number;
    const char *says;
  } cases[] = {
      {QStringLiteral("127.0.0.1,%1").arg(closedPort()), 20009, "refused the connection"},
      {QStringLiteral("no-such-host.invalid"), 20012, "names no known computer"},
      {QStringLiteral("127.0.0.1,%1").arg(silent.port()), 20003, "did not answer within the login time-out (1 s)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.server.toStdString());
    tds::LoginOptions o;
    o.server = c.server;
    o.user = QStringLiteral("sa");
    o.loginTimeout = 1;
    tds::Connection conn;
    try {
      conn.open(o);
      FAIL() << "logged in";
    } catch (const tds::Error &e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_TRUE(e.description().contains(QLatin1String(c.says))) << e.description().toStdString();
      EXPECT_TRUE(e.description().contains(c.server)) << e.description().toStdString();
      EXPECT_FALSE(e.description().contains(QLatin1String("Adaptive Server"))) << e.description().toStdString();
      EXPECT_FALSE(e.description().contains(QLatin1String("(Success)"))) << e.description().toStdString();
    }
  }
}

TEST(ClientErrors, ABatchThatLosesItsServerSaysSo) {
  const QList<tds::ClientError> lost{{20004, 9, 104, QStringLiteral("Read from the server failed (Connection reset by peer)")},
                                     {20006, 9, 0, QStringLiteral("Write to the server failed (Success)")}};
  EXPECT_EQ(tds::describeClientErrors(lost, QStringLiteral("x"), 0, false),
            QStringLiteral("The connection to the server was lost."));
  EXPECT_EQ(tds::describeClientErrors({{20003, 6, 0, QStringLiteral("Adaptive Server connection timed out (Success)")}},
                                      QStringLiteral("x"), 15, false),
            QStringLiteral("The server did not answer within the query time-out (15 s); the command was cancelled."));
  // Anything else keeps db-lib's words, without the "(Success)" of no system error.
  EXPECT_EQ(tds::describeClientErrors({{20049, 4, 0, QStringLiteral("Data conversion resulted in overflow (Success)")}},
                                      QStringLiteral("x"), 0, false),
            QStringLiteral("Data conversion resulted in overflow"));
}

} // namespace
