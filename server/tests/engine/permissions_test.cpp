#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

class Permissions : public EngineTest {
protected:
  // sysprotects rows of one grantee for an object and the statement permissions,
  // as "action|protecttype|columns" (statement rows prefixed with "db:").
  static std::vector<std::string> protects(Session &s, const std::string &object, const std::string &grantee) {
    std::vector<std::string> out;
    for (auto &r : rows(s, "SELECT id, action, protecttype, columns FROM sysprotects WHERE uid = USER_ID('" + grantee +
                               "') AND (id = OBJECT_ID('" + object + "') OR id = 0) ORDER BY id, action, protecttype"))
      out.push_back((r[0] == "0" ? "db:" : "") + r[1] + "|" + r[2] + "|" + r[3]);
    return out;
  }
};

TEST_F(Permissions, StatementsLeaveTheCatalogRows) {
  auto sa = connect("Emporium");
  ASSERT_TRUE(run(*sa, "CREATE TABLE PermRows (a int NULL, b int NULL, c int NULL) EXEC sp_addrole 'PermRowsRole'").errors().empty());
  using V = std::vector<std::string>;
  struct Step {
    const char *sql;
    int error;
    V expect;
  };
  const Step steps[] = {
      {"GRANT SELECT, INSERT ON PermRows TO PermRowsRole", 0, {"193|205|0x01", "195|205|NULL"}},
      {"GRANT UPDATE (b, c) ON dbo.PermRows TO PermRowsRole", 0, {"193|205|0x01", "195|205|NULL", "197|205|0x0C"}},
      // a column denied out of an object grant leaves the other columns granted
      {"DENY SELECT ON PermRows (a) TO PermRowsRole", 0, {"193|205|0x0C", "193|206|0x02", "195|205|NULL", "197|205|0x0C"}},
      {"GRANT UPDATE (a) ON PermRows TO PermRowsRole", 0, {"193|205|0x0C", "193|206|0x02", "195|205|NULL", "197|205|0x01"}},
      {"REVOKE SELECT ON PermRows FROM PermRowsRole", 0, {"195|205|NULL", "197|205|0x01"}},
      {"GRANT ALL PRIVILEGES ON PermRows TO PermRowsRole WITH GRANT OPTION", 0,
       {"26|204|0x01", "193|204|0x01", "195|204|NULL", "196|204|NULL", "197|204|0x01"}},
      {"REVOKE INSERT ON PermRows TO PermRowsRole", 4611,
       {"26|204|0x01", "193|204|0x01", "195|204|NULL", "196|204|NULL", "197|204|0x01"}},
      {"REVOKE GRANT OPTION FOR INSERT ON PermRows FROM PermRowsRole", 0,
       {"26|204|0x01", "193|204|0x01", "195|205|NULL", "196|204|NULL", "197|204|0x01"}},
      {"REVOKE ALL ON PermRows FROM PermRowsRole CASCADE", 0, {}},
      {"GRANT CREATE TABLE, BACKUP LOG, CREATE PROC TO PermRowsRole", 0, {"db:198|205|NULL", "db:222|205|NULL", "db:235|205|NULL"}},
      {"DENY CREATE TABLE TO PermRowsRole", 0, {"db:198|206|NULL", "db:222|205|NULL", "db:235|205|NULL"}},
      {"REVOKE ALL FROM PermRowsRole", 0, {}},
      {"GRANT ALL TO PermRowsRole", 0,
       {"db:198|205|NULL", "db:207|205|NULL", "db:222|205|NULL", "db:228|205|NULL", "db:233|205|NULL", "db:235|205|NULL",
        "db:236|205|NULL"}},
      {"REVOKE ALL TO PermRowsRole", 0, {}},
      // the shapes the console sends: bracketed names, AS the owner, CASCADE
      {"GRANT SELECT ON [dbo].[PermRows] ([a]) TO [PermRowsRole] AS [dbo]", 0, {"193|205|0x02"}},
      {"DENY SELECT ON [dbo].[PermRows] ([b]) TO [PermRowsRole] CASCADE", 0, {"193|205|0x02", "193|206|0x04"}},
      {"REVOKE SELECT ON [dbo].[PermRows] ([a], [b]) TO [PermRowsRole] CASCADE", 0, {}},
      // refusals leave nothing behind
      {"GRANT SELECT ON NoSuchPermTable TO PermRowsRole", 208, {}},
      {"GRANT SELECT ON PermRows TO nobody_here", 4604, {}},
      {"GRANT SELECT ON PermRows TO PermRowsRole, nobody_here", 4604, {}},
      {"GRANT EXECUTE ON PermRows TO PermRowsRole", 4606, {}},
      {"GRANT INSERT (a) ON PermRows TO PermRowsRole", 4606, {}},
      {"GRANT SELECT (zz) ON PermRows TO PermRowsRole", 207, {}},
      {"GRANT SELECT ON PermRows TO db_datareader", 4617, {}},
      {"GRANT CREATE DATABASE TO PermRowsRole", 4606, {}},
      {"GRANT SELECT ON PermRows", 102, {}},
      {"DENY SELECT ON PermRows TO PermRowsRole WITH GRANT OPTION", 156, {}},
  };
  for (const auto &st : steps) {
    auto c = run(*sa, st.sql);
    EXPECT_EQ(firstError(c), st.error) << st.sql << "\n" << c.errorText();
    EXPECT_EQ(protects(*sa, "PermRows", "PermRowsRole"), st.expect) << st.sql;
  }
  // the grantor is the granting user; public takes grants like any role
  ASSERT_TRUE(run(*sa, "GRANT SELECT ON PermRows TO public").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT grantor FROM sysprotects WHERE id = OBJECT_ID('PermRows') AND uid = 0"), "1");
}

TEST_F(Permissions, ALoginNeedsAGrantAndADenyWins) {
  auto sa = connect("Emporium");
  auto setup = run(*sa, "EXEC sp_addlogin 'permuser', 'Pw1', 'Emporium'\n"
                        "EXEC sp_grantdbaccess 'permuser'\n"
                        "EXEC sp_addrole 'PermRole'\n"
                        "EXEC sp_addrolemember 'PermRole', 'permuser'\n"
                        "EXEC sp_addrole 'PermOther'\n"
                        "CREATE TABLE PermT (a int NULL, b int NULL)\n"
                        "INSERT PermT VALUES (1, 2)\n");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  auto u = connect("Emporium", "permuser", "Pw1");
  ASSERT_TRUE(u);

  auto denied = run(*u, "SELECT a FROM PermT");
  ASSERT_EQ(denied.messages.size(), 1u);
  EXPECT_EQ(denied.messages[0].number, 229);
  EXPECT_EQ(denied.messages[0].severity, 14);
  EXPECT_EQ(denied.messages[0].text, "SELECT permission denied on object 'PermT', database 'Emporium', owner 'dbo'.");

  struct Step {
    bool asSa;
    const char *sql;
    int error;
  };
  const Step steps[] = {
      {false, "INSERT PermT VALUES (3, 4)", 229},
      {true, "GRANT SELECT ON PermT TO permuser", 0},
      {false, "SELECT a FROM PermT", 0},
      {false, "SELECT d.a FROM (SELECT a FROM PermT) d JOIN PermT p ON p.a = d.a", 0},
      {false, "UPDATE PermT SET b = 5", 229},
      {true, "GRANT UPDATE (b) ON PermT TO PermRole", 0},
      {false, "UPDATE PermT SET b = 5", 0},
      {false, "UPDATE PermT SET a = 5", 229},
      // a deny to a role of the user beats the user's own grant, in subqueries too
      {true, "DENY SELECT ON PermT TO PermRole", 0},
      {false, "SELECT a FROM PermT", 229},
      {false, "SELECT 1 WHERE EXISTS (SELECT * FROM PermT)", 229},
      {false, "INSERT PermT SELECT a, b FROM PermT", 229},
      {true, "REVOKE SELECT ON PermT FROM PermRole", 0},
      {false, "SELECT a FROM PermT", 0},
      {true, "DENY SELECT ON PermT TO public", 0},
      {false, "SELECT a FROM PermT", 229},
      {true, "REVOKE SELECT ON PermT FROM public", 0},
      // a column denied refuses that column only
      {true, "DENY SELECT ON PermT (a) TO permuser", 0},
      {false, "SELECT b FROM PermT", 0},
      {false, "SELECT b FROM PermT WHERE b > 0 ORDER BY b", 0},
      {false, "SELECT a FROM PermT", 230},
      {false, "SELECT b FROM PermT WHERE a > 0", 230},
      {false, "SELECT * FROM PermT", 230},
      {false, "SELECT b FROM PermT WHERE EXISTS (SELECT 1 FROM PermT WHERE a = 1)", 230},
      {true, "REVOKE SELECT ON PermT FROM permuser", 0},
      {true, "GRANT SELECT ON PermT TO permuser", 0},
      // fixed roles
      {true, "EXEC sp_addrolemember 'db_datawriter', 'permuser'", 0},
      {false, "INSERT PermT VALUES (7, 8)", 0},
      {true, "EXEC sp_addrolemember 'db_denydatawriter', 'permuser'", 0},
      {false, "DELETE PermT WHERE a = 7", 229},
      {true, "EXEC sp_droprolemember 'db_denydatawriter', 'permuser'", 0},
      {false, "DELETE PermT WHERE a = 7", 0},
      // granting needs ownership, a grant option or a security role
      {false, "GRANT SELECT ON PermT TO PermOther", 4613},
      {false, "GRANT CREATE TABLE TO PermOther", 4613},
      {true, "GRANT DELETE ON PermT TO permuser WITH GRANT OPTION", 0},
      {false, "GRANT DELETE ON PermT TO PermOther", 0},
      {false, "GRANT INSERT ON PermT TO PermOther", 4613},
      {true, "EXEC sp_addrolemember 'db_securityadmin', 'permuser'", 0},
      {false, "GRANT INSERT ON PermT TO PermOther", 0},
  };
  for (const auto &st : steps) {
    auto c = run(st.asSa ? *sa : *u, st.sql);
    EXPECT_EQ(firstError(c), st.error) << (st.asSa ? "sa: " : "user: ") << st.sql << "\n" << c.errorText();
  }
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM sysprotects WHERE id = OBJECT_ID('PermT') AND uid = USER_ID('PermOther')"), "2");
  EXPECT_EQ(scalar(*sa, "SELECT grantor FROM sysprotects WHERE id = OBJECT_ID('PermT') AND uid = USER_ID('PermOther') "
                        "AND action = 196"),
            scalar(*sa, "SELECT CONVERT(varchar(10), USER_ID('permuser'))"));
}

TEST_F(Permissions, ExecuteAndOwnershipChains) {
  auto sa = connect("Emporium");
  auto setup = run(*sa, "EXEC sp_addlogin 'execuser', 'Pw1', 'Emporium'\n"
                        "EXEC sp_grantdbaccess 'execuser'\n"
                        "CREATE TABLE ChainT (a int NULL)\n"
                        "INSERT ChainT VALUES (1)\n");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  ASSERT_TRUE(run(*sa, "CREATE PROCEDURE ChainProc AS SELECT count(*) FROM ChainT").errors().empty());
  ASSERT_TRUE(run(*sa, "CREATE VIEW ChainView AS SELECT a FROM ChainT").errors().empty());
  auto u = connect("Emporium", "execuser", "Pw1");
  ASSERT_TRUE(u);
  struct Step {
    bool asSa;
    const char *sql;
    int error;
  };
  const Step steps[] = {
      {false, "EXEC ChainProc", 229},
      {false, "SELECT a FROM ChainView", 229},
      {true, "GRANT EXECUTE ON ChainProc TO public", 0},
      {true, "GRANT SELECT ON ChainView TO execuser", 0},
      // the procedure and the view reach the table through their owner
      {false, "EXEC ChainProc", 0},
      {false, "SELECT a FROM ChainView", 0},
      {false, "SELECT a FROM ChainT", 229},
      {true, "DENY EXECUTE ON ChainProc TO execuser", 0},
      {false, "EXEC ChainProc", 229},
      {true, "REVOKE EXECUTE ON ChainProc FROM execuser", 0},
      {false, "EXEC ChainProc", 0},
      // system procedures and catalog tables stay open
      {false, "EXEC sp_helpuser 'execuser'", 0},
      {false, "SELECT count(*) FROM sysobjects", 0},
  };
  for (const auto &st : steps) {
    auto c = run(st.asSa ? *sa : *u, st.sql);
    EXPECT_EQ(firstError(c), st.error) << (st.asSa ? "sa: " : "user: ") << st.sql << "\n" << c.errorText();
  }
  EXPECT_EQ(scalar(*sa, "SELECT protecttype FROM sysprotects WHERE id = OBJECT_ID('ChainProc') AND uid = 0 AND action = 224"),
            "205");
}
