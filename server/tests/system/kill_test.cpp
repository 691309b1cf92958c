// The checks KILL makes before it ends a session.

#include "Support.h"

namespace systest {

namespace {
// Plays session 52 on a server where 60 is the one session that can be ended. The killed list lets
// the test tell a refusal from a kill that took place.
class KillContext : public FakeProcContext {
public:
  using FakeProcContext::FakeProcContext;
  int mySpid = 52;
  std::vector<int> killed;
  int spid() const override { return mySpid; }
  bool killSession(int spid) override {
    if (spid != 60)
      return false;
    killed.push_back(spid);
    return true;
  }
};
} // namespace

// A sysadmin or processadmin may kill; others get 6102. The caller's own session 52 gives 6104,
// session 3 gives 6107, and the unknown 61 and -1 give 6106.
TEST_F(ServerFolder, KillChecksRightsAndTargets) {
  struct Case {
    bool sysadmin;
    std::vector<std::string> roles;
    int64_t spid;
    int error; // 0: killed
  } cases[] = {
      {true, {}, 60, 0},          {false, {"processadmin"}, 60, 0}, {false, {"serveradmin"}, 60, 6102},
      {false, {}, 60, 6102},      {true, {}, 52, 6104},             {true, {}, 3, 6107},
      {true, {}, 61, 6106},       {true, {}, -1, 6106},
  };
  for (const auto &c : cases) {
    KillContext ctx(options);
    ctx.login = "someone";
    ctx.sysadmin = c.sysadmin;
    ctx.serverRoles = c.roles;
    RecordingSink sink;
    const bool ok = killProcess(ctx, c.spid, sink);
    EXPECT_EQ(ok, c.error == 0) << c.spid;
    EXPECT_EQ(sink.firstError(), c.error) << c.spid;
    EXPECT_EQ(ctx.killed.size(), c.error == 0 ? 1u : 0u) << c.spid;
  }
}

} // namespace systest
