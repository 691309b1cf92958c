// The right a procedure's registry entry declares is checked before its
// handler runs; an entry that declares none runs for no one.

#include "Support.h"

namespace systest {

namespace {
// Counts handler calls. The test sets it back to 0 before each case, so 1 afterwards means the
// handler ran exactly once and 0 means the check stopped it.
int ran = 0;
int handler(ProcContext &, const std::vector<ProcArg> &, ResultSink &) {
  ++ran;
  return 0;
}
} // namespace

TEST_F(ServerFolder, DeclaredRightsAreCheckedBeforeTheProcedureRuns) {
  struct Caller {
    bool sysadmin;
    std::vector<std::string> serverRoles, databaseRoles;
  };
  const Caller nobody{false, {}, {}}, admin{true, {}, {}}, disk{false, {"diskadmin"}, {}}, accessAdmin{false, {}, {"db_accessadmin"}};
  struct Case {
    ProcRight right;
    const Caller *caller;
    int error; // 0: it ran
  } cases[] = {
      {ProcRight{}, &admin, 229},
      {ProcRight{}, &nobody, 229},
      {kForAnyone, &nobody, 0},
      {kChecksInside, &nobody, 0},
      {sysadminOnly(), &admin, 0},
      {sysadminOnly(), &disk, 229},
      {sysadminOnly(15247), &nobody, 15247},
      {serverRole("diskadmin"), &disk, 0},
      {serverRole("diskadmin"), &admin, 0},
      {serverRole("diskadmin"), &accessAdmin, 15247},
      {databaseRole("db_owner|db_accessadmin"), &accessAdmin, 0},
      {databaseRole("db_owner|db_accessadmin"), &disk, 15247},
      {sysadminOnly(2571), &nobody, 2571},
  };
  for (const auto &c : cases) {
    // The entry is built here and given straight to runProcedure, so only its right differs from
    // case to case.
    const NamedProc proc{"sp_probe", handler, c.right};
    auto ctx = context(c.caller->sysadmin);
    ctx->login = "someone";
    ctx->serverRoles = c.caller->serverRoles;
    ctx->databaseRoles = c.caller->databaseRoles;
    RecordingSink sink;
    ran = 0;
    // A refused call returns 1 and a handler that ran returns its own 0. For ProcRight{} even the
    // sysadmin caller gets 1, with error 229.
    EXPECT_EQ(runProcedure(*ctx, proc, {}, sink), c.error ? 1 : 0) << c.error;
    EXPECT_EQ(ran, c.error ? 0 : 1) << c.error;
    // Cases that ran expect 0 here, so nothing may have been reported for them.
    EXPECT_EQ(sink.firstError(), c.error);
  }
}

} // namespace systest
