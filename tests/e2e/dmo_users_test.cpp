// The user name of a login in a database (own user, alias, none) and the
// owners the object filter offers.

#include "ServerFixture.h"
#include "bObjDmo.h"
#include "fFiltObj.h"
#include "gServer.h"

#include <QComboBox>

namespace {

struct UsersTag {};
using Users = e2e::ServerSuite<UsersTag>;

// Logins: one with its own user, one aliased to dbo (an old-style alias row),
// one without access; two users of tempdb in db_ddladmin, one not.
void makeLogins(SQLDMO::SQLServer &s) {
  for (const char *login : {"e2e_own", "e2e_alias", "e2e_none", "e2e_ddl"})
    s.ExecuteImmediate("EXEC master.dbo.sp_addlogin "_sql + tds::quoteLiteral(QLatin1String(login)) + ", 'Pw-123456'"_sql);
  s.ExecuteImmediate(
      "USE tempdb\n"
      "EXEC dbo.sp_grantdbaccess 'e2e_own', 'own''s user'\n"
      "EXEC dbo.sp_grantdbaccess 'e2e_ddl', 'b_ddl'\n"
      "EXEC dbo.sp_addrolemember 'db_ddladmin', 'b_ddl'\n"
      "EXEC dbo.sp_addrolemember 'db_ddladmin', 'own''s user'\n"
      "INSERT INTO dbo.sysusers (uid, status, name, sid, createdate, updatedate, altuid, gid, hasdbaccess, islogin,"
      " isntname, isntgroup, isntuser, issqluser, isaliased, issqlrole, isapprole)"
      " SELECT 900, 16, '\\e2e_alias', sid, GETDATE(), GETDATE(), 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0"
      " FROM master.dbo.syslogins WHERE name = 'e2e_alias'\n"
      "USE master"_sql);
}

TEST_F(Users, UserNameOfALoginFollowsAliases) {
  auto s = server().connect();
  makeLogins(*s);
  const struct {
    const char *login, *user;
  } cases[] = {{"sa", "dbo"}, {"e2e_own", "own's user"}, {"e2e_alias", "dbo"}, {"e2e_none", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(s->Logins().Item(QLatin1String(c.login))->GetUserName(QStringLiteral("tempdb")), QString::fromUtf8(c.user))
        << c.login;
}

TEST_F(Users, ObjectFilterOffersTheDdlAdminsInUserOrder) {
  mainMod::gSQLServer = server().connect();
  EXPECT_EQ(bObjDmo::DdlAdminUsers(QStringLiteral("tempdb")), (QStringList{QStringLiteral("b_ddl"), QStringLiteral("own's user")}));
  EXPECT_TRUE(bObjDmo::DdlAdminUsers(QStringLiteral("no_such_db_e2e")).isEmpty());

  bObjDmo::InstallObjectFilterOwners();
  fFiltObj f;
  f.Stuff(QStringLiteral("tempdb"));
  auto *owners = f.findChild<QComboBox *>(QStringLiteral("cboOwner"));
  ASSERT_TRUE(owners);
  QStringList shown;
  for (int i = 0; i < owners->count(); ++i)
    shown << owners->itemText(i);
  EXPECT_EQ(shown, (QStringList{QString(), QStringLiteral("dbo"), QStringLiteral("b_ddl"), QStringLiteral("own's user")}));

  mainMod::gSQLServer.reset();
  EXPECT_TRUE(bObjDmo::DdlAdminUsers(QStringLiteral("tempdb")).isEmpty());
  fFiltObj::SetOwnerSource({});
}

} // namespace
