// What a member of each fixed server role and of each fixed database role
// may do, as SQL Server 7 has it: every login below has a plain user in the
// database and one role, and tries each action in turn.
#include "EngineFixture.h"

using namespace septima::srv::test;

namespace {

struct Action {
  const char *name;
  std::string (*sql)(const std::string &login, int victim);
  int refusal; // the error a member of no role that may do it gets
};

const Action kActions[] = {
    {"sp_configure and RECONFIGURE",
     [](const std::string &, int) { return std::string("EXEC sp_configure 'nested triggers', 1 RECONFIGURE"); }, 15247},
    {"BACKUP LOG", [](const std::string &, int) { return std::string("BACKUP LOG RightsDb WITH TRUNCATE_ONLY"); }, 262},
    {"DBCC CHECKDB", [](const std::string &, int) { return std::string("DBCC CHECKDB (RightsDb) WITH NO_INFOMSGS"); }, 2571},
    {"GRANT", [](const std::string &, int) { return std::string("GRANT SELECT ON dbo.Shared TO public"); }, 4613},
    {"CREATE TABLE", [](const std::string &l, int) { return "CREATE TABLE t_" + l + " (a int)"; }, 262},
    {"sp_adduser", [](const std::string &l, int) { return "EXEC sp_adduser 'spare_" + l + "'"; }, 15247},
    {"KILL", [](const std::string &, int victim) { return "KILL " + std::to_string(victim); }, 6102},
};

struct Member {
  const char *role;
  bool serverRole;
  const char *allowed; // one letter per action above: y allowed, - refused
};

const Member kMembers[] = {
    {"sysadmin", true, "yyyyyyy"},
    {"securityadmin", true, "-------"},
    {"serveradmin", true, "y------"},
    {"setupadmin", true, "-------"},
    {"processadmin", true, "------y"},
    {"diskadmin", true, "-------"},
    {"dbcreator", true, "-------"},
    {"db_owner", false, "-yyyyy-"},
    {"db_accessadmin", false, "-----y-"},
    {"db_securityadmin", false, "---y---"},
    {"db_ddladmin", false, "----y--"},
    {"db_backupoperator", false, "-y-----"},
    {"db_datareader", false, "-------"},
    {"db_datawriter", false, "-------"},
    {"db_denydatareader", false, "-------"},
    {"db_denydatawriter", false, "-------"},
};

} // namespace

class Rights : public EngineTest {};

TEST_F(Rights, EachFixedRoleMayDoWhatItsMembersMay) {
  auto sa = connect();
  rows(*sa, "CREATE DATABASE RightsDb");
  rows(*sa, "USE RightsDb CREATE TABLE dbo.Shared (a int)");
  for (const auto &m : kMembers) {
    const std::string login = std::string("r_") + m.role;
    rows(*sa, "USE master EXEC sp_addlogin '" + login + "', 'Pass-1', 'RightsDb' EXEC sp_addlogin 'spare_" + login +
                  "', 'Pass-1'");
    if (m.serverRole) rows(*sa, "EXEC sp_addsrvrolemember '" + login + "', '" + m.role + "'");
    rows(*sa, "USE RightsDb EXEC sp_grantdbaccess '" + login + "'");
    if (!m.serverRole) rows(*sa, "USE RightsDb EXEC sp_addrolemember '" + std::string(m.role) + "', '" + login + "'");
  }
  for (const auto &m : kMembers) {
    const std::string login = std::string("r_") + m.role;
    for (size_t a = 0; a < std::size(kActions); ++a) {
      auto victim = connect();
      auto s = connect("RightsDb", login, "Pass-1");
      ASSERT_TRUE(s);
      auto result = run(*s, kActions[a].sql(login, victim->spid()));
      const bool allowed = m.allowed[a] == 'y';
      if (allowed)
        EXPECT_TRUE(result.errors().empty()) << m.role << " / " << kActions[a].name << "\n" << result.errorText();
      else
        EXPECT_EQ(firstError(result), kActions[a].refusal) << m.role << " / " << kActions[a].name;
    }
  }
}

// Binding a default or rule to a column, unbinding it and dropping a user
// type change someone's table or type: its owner, db_owner or db_ddladmin.
TEST_F(Rights, BindingChangesOnlyWhatTheCallerMayAlter) {
  auto sa = connect();
  rows(*sa, "CREATE DATABASE BindDb");
  rows(*sa, "USE BindDb CREATE TABLE dbo.Held (a int NULL) EXEC sp_addtype HeldT, 'int'");
  rows(*sa, "USE BindDb EXEC('CREATE DEFAULT HeldD AS 1') EXEC('CREATE RULE HeldR AS @v > 0')");
  for (const char *login : {"b_plain", "b_ddl"}) {
    rows(*sa, std::string("USE master EXEC sp_addlogin '") + login + "', 'Pass-1', 'BindDb'");
    rows(*sa, std::string("USE BindDb EXEC sp_grantdbaccess '") + login + "'");
  }
  rows(*sa, "USE BindDb EXEC sp_addrolemember 'db_ddladmin', 'b_ddl'");
  const char *calls[] = {
      "EXEC sp_bindefault 'dbo.HeldD', 'dbo.Held.a'", "EXEC sp_unbindefault 'dbo.Held.a'",
      "EXEC sp_bindrule 'dbo.HeldR', 'dbo.Held.a'",    "EXEC sp_unbindrule 'dbo.Held.a'",
      "EXEC sp_bindefault 'dbo.HeldD', 'HeldT'",       "EXEC sp_unbindefault 'HeldT'",
      "EXEC sp_droptype 'HeldT'",
  };
  auto plain = connect("BindDb", "b_plain", "Pass-1");
  auto ddl = connect("BindDb", "b_ddl", "Pass-1");
  for (const char *sql : calls) {
    EXPECT_EQ(firstError(run(*plain, sql)), 15247) << sql;
    auto done = run(*ddl, sql);
    EXPECT_TRUE(done.errors().empty()) << sql << "\n" << done.errorText();
  }
}
