// Rights tests of the connected login: sa, and a login with only some roles.

#include "ServerFixture.h"
#include "bObjDmo.h"
#include "gServer.h"
#include "mainModServer.h"

namespace {

struct RightsTag {};

class Rights : public e2e::ServerSuite<RightsTag> {
protected:
  static QString &demo() {
    static QString d;
    return d;
  }
  // A login that is a user of the demonstration database with db_datareader,
  // a dbcreator, and has no user in a second database.
  static void prepare() {
    static bool done = false;
    if (done)
      return;
    auto sa = server().connect();
    demo() = demoDatabase(*sa);
    sa->ExecuteImmediate("EXEC sp_addlogin 'e2e_reader', 'Reader#1'"_sql);
    sa->ExecuteImmediate("EXEC sp_addsrvrolemember 'e2e_reader', 'dbcreator'"_sql);
    auto db = sa->Databases().Item(demo());
    db->ExecuteImmediate("EXEC sp_grantdbaccess 'e2e_reader', 'e2e_reader'"_sql);
    db->ExecuteImmediate("EXEC sp_addrolemember 'db_datareader', 'e2e_reader'"_sql);
    db->ExecuteImmediate("EXEC sp_addrole 'e2e_makers'"_sql);
    db->ExecuteImmediate("EXEC sp_addrolemember 'e2e_makers', 'e2e_reader'"_sql);
    db->ExecuteImmediate("GRANT CREATE TABLE, CREATE VIEW TO e2e_makers"_sql);
    db->ExecuteImmediate("DENY CREATE VIEW TO e2e_reader"_sql);
    sa->ExecuteImmediate("CREATE DATABASE e2e_noaccess"_sql);
    done = true;
  }
  void SetUp() override {
    e2e::ServerSuite<RightsTag>::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    prepare();
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
};

TEST_F(Rights, SaHasEveryRole) {
  mainMod::gSQLServer = server().connect();
  for (int code : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16})
    EXPECT_TRUE(mainMod::LoginHasRole(mainMod::RoleTest(code), demo())) << code;
  EXPECT_TRUE(mainMod::LoginHasRole(mainMod::RoleTest::DbDdlAdmin, QString()));
  EXPECT_TRUE(mainMod::CanUseDatabase(QStringLiteral("e2e_noaccess")));
  EXPECT_TRUE(bObjDmo::HasDatabaseAccess(QStringLiteral("e2e_noaccess")));
  EXPECT_EQ(bObjDmo::GetNewObjectOwner(demo()), QStringLiteral("dbo"));
  bool flags[5];
  mainMod::GetStatementPermissions(flags, demo());
  for (bool f : flags)
    EXPECT_TRUE(f);
}

TEST_F(Rights, ALoginWithSomeRoles) {
  mainMod::gSQLServer = server().connect(QStringLiteral("e2e_reader"), QStringLiteral("Reader#1"));
  using mainMod::RoleTest;
  const struct {
    RoleTest code;
    const char *db;
    bool want;
  } cases[] = {
      {RoleTest::SysAdmin, "", false},
      {RoleTest::DbCreator, "", true},
      {RoleTest::SecurityAdmin, "", false},
      {RoleTest::DbDataReader, nullptr, true},
      {RoleTest::DbUser, nullptr, true},
      {RoleTest::DbDdlAdmin, nullptr, false},
      {RoleTest::DbOwner, nullptr, false},
      {RoleTest::DbDdlAdmin, "", false},
      {RoleTest::DbUser, "e2e_noaccess", false},
      {RoleTest(9), nullptr, false},
  };
  for (const auto &c : cases) {
    const QString db = c.db ? QString::fromUtf8(c.db) : demo();
    EXPECT_EQ(mainMod::LoginHasRole(c.code, db), c.want) << int(c.code) << " in " << db.toStdString();
  }
  EXPECT_TRUE(mainMod::CanUseDatabase(demo()));
  EXPECT_FALSE(mainMod::CanUseDatabase(QStringLiteral("e2e_noaccess")));
  EXPECT_TRUE(bObjDmo::HasDatabaseAccess(demo()));
  EXPECT_FALSE(bObjDmo::HasDatabaseAccess(QStringLiteral("e2e_noaccess")));
  EXPECT_EQ(bObjDmo::GetNewObjectOwner(demo()), QStringLiteral("e2e_reader"));
  EXPECT_EQ(bObjDmo::UserNameOfLogin(QStringLiteral("e2e_reader"), QStringLiteral("e2e_noaccess")), QStringLiteral("dbo"));

  // CREATE TABLE granted through a role; CREATE VIEW granted there but denied to the user.
  bool flags[5];
  mainMod::GetStatementPermissions(flags, demo());
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  EXPECT_FALSE(flags[2]);
}

} // namespace
