// A server that goes away is noticed: the probe, the lost-connection test and
// the next statement all say so.

#include "ServerFixture.h"
#include "mainModServer.h"

namespace {

struct LostTag {};
using LostConnection = e2e::ServerSuite<LostTag>;

TEST_F(LostConnection, KilledServerIsDetected) {
  auto s = server().connect();
  ASSERT_TRUE(s->VerifyConnection(2));
  EXPECT_FALSE(mainMod::IsConnectionLost(s.get()));
  server().kill();
  EXPECT_FALSE(s->VerifyConnection(2));
  EXPECT_TRUE(mainMod::IsConnectionLost(s.get()));
  EXPECT_THROW(s->ExecuteImmediate("SELECT 1"_sql), SQLDMO::Error);
  QString description;
  // The reconnect attempt fails too: an error number, never success.
  auto &s2 = *s;
  try {
    s2.ExecuteWithResults("SELECT 1"_sql);
    FAIL() << "ran on a dead server";
  } catch (const SQLDMO::Error &e) {
    EXPECT_NE(e.Number(), 0);
    EXPECT_FALSE(e.Description().isEmpty());
  }
}

} // namespace
