// Logins, server roles, users and roles as a client sees them through a
// running engine: result shapes, refusals and what the rights then allow.

#include "../engine/EngineFixture.h"
#include "HostAccounts.h"

#include <algorithm>

namespace septima::srv::test {
namespace {

bool loginWorks(Engine &e, const std::string &user, const std::string &pwd, const std::string &db = {}) {
  LoginRequest r;
  r.user = user;
  r.password = pwd;
  r.database = db;
  return bool(e.login(r).session);
}

class SecurityProcs : public EngineTest {
protected:
  static std::unique_ptr<Session> as(const std::string &user, const std::string &pwd, const std::string &db = {}) {
    return connect(db, user, pwd);
  }
};

TEST_F(SecurityProcs, ResultColumnsAreTheServersOwn) {
  auto sa = connect();
  ASSERT_TRUE(sa);
  struct Case {
    const char *sql;
    std::vector<std::string> sets;
  } cases[] = {
      {"EXEC sp_helpsrvrole", {"ServerRole,Description"}},
      {"EXEC master..sp_helpsrvrolemember 'sysadmin'", {"ServerRole,MemberName,MemberSID"}},
      {"EXEC sp_helplogins",
       {"LoginName,SID,DefDBName,DefLangName,AUser,ARemote", "LoginName,DBName,UserName,UserOrAlias"}},
      {"EXEC dbo.sp_helpuser", {"UserName,GroupName,LoginName,DefDBName,UserID,SID"}},
      {"EXEC sp_helpuser 'db_owner'", {"Group_Name,Group_id,Users_in_group,Userid"}},
      {"EXEC sp_helprole", {"RoleName,RoleId,IsAppRole"}},
      {"EXEC sp_helprolemember", {"DbRole,MemberName,MemberSID"}},
      {"EXEC sp_change_users_login 'Report'", {"UserName,UserSID"}},
      {"EXEC sp_who", {"spid,ecid,status,loginame,hostname,blk,dbname,cmd"}},
      {"EXEC sp_lock", {"spid,dbid,ObjId,IndId,Type,Resource,Mode,Status"}},
      {"EXEC sp_helpdb", {"name,db_size,owner,dbid,created,status"}},
      {"EXEC sp_helpdb 'master'",
       {"name,db_size,owner,dbid,created,status", "name,fileid,filename,filegroup,size,maxsize,growth,usage"}},
      {"EXEC sp_helpfile", {"name,fileid,filename,filegroup,size,maxsize,growth,usage"}},
      {"EXEC sp_helpfilegroup", {"groupname,groupid,filecount"}},
      {"EXEC sp_spaceused", {"database_name,database_size,unallocated space", "reserved,data,index_size,unused"}},
      {"EXEC sp_spaceused 'sysobjects'", {"name,rows,reserved,data,index_size,unused"}},
      {"EXEC sp_dboption", {"Settable database options:"}},
      {"EXEC sp_dboption 'msdb'", {"The following options are set:"}},
      {"EXEC sp_server_info 2", {"attribute_id,attribute_name,attribute_value"}},
  };
  for (const auto &c : cases) {
    auto r = run(*sa, c.sql);
    EXPECT_TRUE(r.errors().empty()) << c.sql << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), c.sets.size()) << c.sql;
    for (size_t i = 0; i < c.sets.size(); ++i)
      EXPECT_EQ(names(r.sets[i]), c.sets[i]) << c.sql;
  }
}

TEST_F(SecurityProcs, RealisticAnswers) {
  auto sa = connect();
  auto roles = rows(*sa, "EXEC sp_helpsrvrole");
  ASSERT_EQ(roles.size(), 7u);
  EXPECT_EQ(roles[0][0], "sysadmin");
  EXPECT_EQ(roles[6][1], "Database Creators");
  auto members = rows(*sa, "EXEC sp_helpsrvrolemember 'sysadmin'");
  bool saListed = false;
  for (auto &m : members) saListed |= m[1] == "sa";
  EXPECT_TRUE(saListed);
  // this session shows itself, in master, as sa
  bool me = false;
  for (auto &w : rows(*sa, "EXEC sp_who")) {
    if (w[0] == std::to_string(sa->spid())) {
      me = true;
      EXPECT_EQ(w[3].substr(0, 2), "sa");
      EXPECT_EQ(w[6], "master");
    }
  }
  EXPECT_TRUE(me);
  const std::string spid = std::to_string(sa->spid());
  auto byId = rows(*sa, "EXEC sp_who " + spid);
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId[0][0], spid);
  for (auto &w : rows(*sa, "EXEC sp_who 'sa'")) EXPECT_EQ(w[3], "sa");
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_who 'nosuchlogin'")), 15007);
  auto locks = rows(*sa, "EXEC sp_lock " + spid);
  ASSERT_FALSE(locks.empty());
  for (auto &l : locks) EXPECT_EQ(l[0], spid);
  EXPECT_EQ(locks[0][4].substr(0, 2), "DB");
  EXPECT_EQ(locks[0][7], "GRANT");
  auto db = run(*sa, "EXEC sp_helpdb 'master'");
  ASSERT_EQ(db.sets.size(), 2u);
  ASSERT_EQ(db.sets[0].rows.size(), 1u);
  EXPECT_EQ(text(db.sets[0].rows[0][0]), "master");
  EXPECT_EQ(text(db.sets[0].rows[0][2]), "sa");
  EXPECT_NE(text(db.sets[0].rows[0][1]).find(" MB"), std::string::npos);
  ASSERT_FALSE(db.sets[1].rows.empty());
  EXPECT_EQ(text(db.sets[1].rows[0][7]), "data only");
  auto missing = run(*sa, "EXEC sp_helpdb 'nosuchdb'");
  EXPECT_EQ(firstError(missing), 15010);
}

TEST_F(SecurityProcs, AddedLoginLogsInAndChangesItsPassword) {
  auto sa = connect();
  auto add = run(*sa, "EXEC sp_addlogin 'alice', 'First1', 'master'");
  ASSERT_TRUE(add.errors().empty()) << add.errorText();
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addlogin 'ALICE', 'x'")), 15025);
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'scripted', 'p', 'msdb', 'Italiano', 0x00112233445566778899AABBCCDDEEFF").errors().empty());
  EXPECT_EQ(rows(*sa, "SELECT sid, dbname, language FROM master..syslogins WHERE name = 'scripted'"),
            (std::vector<std::vector<std::string>>{{"0x00112233445566778899AABBCCDDEEFF", "msdb", "Italiano"}}));
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addlogin 'twin', 'p', 'master', NULL, 0x00112233445566778899AABBCCDDEEFF")), 15433);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addlogin 'x', 'p', 'nosuchdb'")), 15010);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addlogin 'x', 'p', 'master', 'Klingon'")), 15033);
  // stored hashed, never in clear
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..syslogins WHERE name = 'alice' AND password LIKE '%First1%'"), "0");
  EXPECT_EQ(scalar(*sa, "SELECT hasaccess FROM master..syslogins WHERE name = 'alice'"), "1");
  EXPECT_TRUE(loginWorks(*engine_, "alice", "First1"));
  EXPECT_FALSE(loginWorks(*engine_, "alice", "wrong"));

  auto alice = as("alice", "First1");
  ASSERT_TRUE(alice);
  EXPECT_EQ(firstError(run(*alice, "EXEC sp_password 'bad', 'Second2'")), 15211);
  EXPECT_EQ(firstError(run(*alice, "EXEC sp_password 'First1', 'x', 'sa'")), 15247);
  auto ok = run(*alice, "EXEC sp_password 'First1', 'Second2'");
  EXPECT_TRUE(ok.errors().empty()) << ok.errorText();
  EXPECT_FALSE(loginWorks(*engine_, "alice", "First1"));
  EXPECT_TRUE(loginWorks(*engine_, "alice", "Second2"));
  // a sysadmin resets without the old one
  EXPECT_TRUE(run(*sa, "EXEC sp_password NULL, 'Third3', 'alice'").errors().empty());
  EXPECT_TRUE(loginWorks(*engine_, "alice", "Third3"));
  // but an old password given must be the right one, a sysadmin's call too
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_password 'wrong', 'Fourth4', 'alice'")), 15211);
  EXPECT_TRUE(loginWorks(*engine_, "alice", "Third3"));

  EXPECT_TRUE(run(*sa, "EXEC sp_droplogin 'alice'").errors().empty());
  EXPECT_FALSE(loginWorks(*engine_, "alice", "Third3"));
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_droplogin 'alice'")), 15007);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_droplogin 'sa'")), 15405);
}

TEST_F(SecurityProcs, ServerRolesAreEnforced) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'sec', 'Pw1'").errors().empty());
  auto sec = as("sec", "Pw1");
  ASSERT_TRUE(sec);
  struct Refused {
    const char *sql;
    int error;
  } refused[] = {
      {"EXEC sp_addlogin 'x1', 'p'", 15247},
      {"EXEC sp_droplogin 'sa'", 15247},
      {"EXEC sp_grantlogin 'DOM\\x1'", 15247},
      {"EXEC sp_addsrvrolemember 'sec', 'sysadmin'", 15247},
      {"EXEC sp_addsrvrolemember 'sec', 'securityadmin'", 15247},
      {"EXEC sp_helplogins", 15247},
      {"EXEC sp_defaultdb 'sa', 'msdb'", 15247},
      {"EXEC sp_addsrvrolemember 'sec', 'nosuchrole'", 15402},
  };
  for (const auto &r : refused)
    EXPECT_EQ(firstError(run(*sec, r.sql)), r.error) << r.sql;
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..syslogins WHERE name = 'x1'"), "0");

  ASSERT_TRUE(run(*sa, "EXEC sp_addsrvrolemember 'sec', 'securityadmin'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT securityadmin FROM master..syslogins WHERE name = 'sec'"), "1");
  auto sec2 = as("sec", "Pw1");
  auto made = run(*sec2, "EXEC sp_addlogin 'x1', 'p'");
  EXPECT_TRUE(made.errors().empty()) << made.errorText();
  // still not a sysadmin
  EXPECT_EQ(firstError(run(*sec2, "EXEC sp_addsrvrolemember 'x1', 'sysadmin'")), 15247);

  ASSERT_TRUE(run(*sa, "EXEC sp_dropsrvrolemember 'sec', 'securityadmin'").errors().empty());
  auto sec3 = as("sec", "Pw1");
  EXPECT_EQ(firstError(run(*sec3, "EXEC sp_addlogin 'x2', 'p'")), 15247);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dropsrvrolemember 'sa', 'sysadmin'")), 15405);
}

// The host's own accounts: a member of a granted host group comes in as the
// group's login; a denial of the group or of the account shuts it out.
TEST_F(SecurityProcs, HostGroupsAdmitAndDenyTheirMembers) {
  const std::string host = hostaccounts::domain();
  // "nobody" and its primary group "nogroup" exist on Debian hosts
  if (!hostaccounts::isUser(host + "\\nobody") || !hostaccounts::isGroup(host + "\\nogroup"))
    GTEST_SKIP() << "no nobody/nogroup accounts on this host";
  auto sa = connect();
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_grantlogin '" + host + "\\no_such_account_here'")), 15401);
  ASSERT_TRUE(run(*sa, "EXEC sp_grantlogin '" + host + "\\nogroup'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT isntgroup FROM master..syslogins WHERE name = '" + host + "\\nogroup'"), "1");
  auto info = rows(*sa, "EXEC master..xp_logininfo '" + host + "\\nobody'");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0][4], host + "\\nogroup");
  auto groups = rows(*sa, "EXEC master..xp_enumgroups '" + host + "'");
  EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const auto &r) { return r[0] == "nogroup"; }));

  LoginRequest r;
  r.trusted = true;
  r.osAccount = host + "\\nobody";
  auto in = engine_->login(r);
  ASSERT_TRUE(in.session) << (in.error ? in.error->text : "");
  EXPECT_EQ(scalar(*in.session, "SELECT SUSER_SNAME()"), host + "\\nogroup");
  ASSERT_TRUE(run(*sa, "EXEC sp_denylogin '" + host + "\\nobody'").errors().empty());
  EXPECT_FALSE(engine_->login(r).session); // the account denied, its group still granted
  ASSERT_TRUE(run(*sa, "EXEC sp_revokelogin '" + host + "\\nobody'").errors().empty());
  ASSERT_TRUE(engine_->login(r).session);
  ASSERT_TRUE(run(*sa, "EXEC sp_denylogin '" + host + "\\nogroup'").errors().empty());
  EXPECT_FALSE(engine_->login(r).session);
}

TEST_F(SecurityProcs, NtLoginsAreGrantedAndDenied) {
  auto sa = connect();
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_grantlogin 'nodomain'")), 15407);
  ASSERT_TRUE(run(*sa, "EXEC sp_grantlogin 'DOM\\carol'").errors().empty());
  EXPECT_EQ(rows(*sa, "SELECT isntname, isntuser, isntgroup, denylogin, hasaccess FROM master..syslogins WHERE name = 'DOM\\carol'"),
            (std::vector<std::vector<std::string>>{{"1", "1", "0", "0", "1"}}));
  auto msdb = connect("msdb");
  ASSERT_TRUE(run(*msdb, "EXEC sp_grantdbaccess 'DOM\\carol'").errors().empty());
  EXPECT_EQ(rows(*msdb, "SELECT status, isntname, isntuser, issqluser FROM sysusers WHERE name = 'DOM\\carol'"),
            (std::vector<std::vector<std::string>>{{"14", "1", "1", "0"}}));
  ASSERT_TRUE(run(*msdb, "EXEC sp_revokedbaccess 'DOM\\carol'").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_denylogin 'DOM\\carol'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT denylogin FROM master..syslogins WHERE name = 'DOM\\carol'"), "1");
  LoginRequest r;
  r.trusted = true;
  r.osAccount = "DOM\\carol";
  EXPECT_FALSE(engine_->login(r).session);
  ASSERT_TRUE(run(*sa, "EXEC sp_revokelogin 'DOM\\carol'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..syslogins WHERE name = 'DOM\\carol'"), "0");
}

TEST_F(SecurityProcs, DatabaseAccessAndRoles) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE sectest").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'dave', 'Pw1', 'master'").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'erin', 'Pw1', 'master'").errors().empty());
  auto dave = as("dave", "Pw1");
  ASSERT_TRUE(dave);
  EXPECT_EQ(firstError(run(*dave, "USE sectest")), 916);

  auto sad = connect("sectest");
  auto g = run(*sad, "EXEC sp_grantdbaccess 'dave'");
  ASSERT_TRUE(g.errors().empty()) << g.errorText();
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_grantdbaccess 'dave', 'other'")), 15063);
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_grantdbaccess 'nobody'")), 15007);
  EXPECT_EQ(rows(*sad, "SELECT status, hasdbaccess, issqluser FROM sysusers WHERE name = 'dave'"),
            (std::vector<std::vector<std::string>>{{"2", "1", "1"}}));
  EXPECT_TRUE(run(*dave, "USE sectest").errors().empty());
  // the users list as a client of version 7 reads it, joined on suid
  auto mapped = rows(*sad, "SELECT ms.name, db.name FROM master..syslogins AS ms RIGHT JOIN sectest..sysusers AS db "
                           "ON ms.suid = db.suid WHERE (db.status = 2 OR db.status = 14) AND db.hasdbaccess = 1 "
                           "ORDER BY db.name");
  EXPECT_EQ(mapped, (std::vector<std::vector<std::string>>{{"dave", "dave"}, {"sa", "dbo"}}));
  EXPECT_TRUE(loginWorks(*engine_, "dave", "Pw1", "sectest"));
  EXPECT_FALSE(loginWorks(*engine_, "erin", "Pw1", "sectest"));
  // guest lets in every login while it has access
  ASSERT_TRUE(run(*sad, "EXEC sp_grantdbaccess 'guest'").errors().empty());
  EXPECT_TRUE(loginWorks(*engine_, "erin", "Pw1", "sectest"));
  ASSERT_TRUE(run(*sad, "EXEC sp_revokedbaccess 'guest'").errors().empty());
  EXPECT_FALSE(loginWorks(*engine_, "erin", "Pw1", "sectest"));

  // dave may not manage users until db_accessadmin holds him
  EXPECT_EQ(firstError(run(*dave, "EXEC sp_grantdbaccess 'erin'")), 15247);
  EXPECT_EQ(firstError(run(*dave, "EXEC sp_addrole 'clerks'")), 15247);
  ASSERT_TRUE(run(*sad, "EXEC sp_addrolemember 'db_accessadmin', 'dave'").errors().empty());
  auto byDave = run(*dave, "EXEC sp_grantdbaccess 'erin', 'erin_u'");
  EXPECT_TRUE(byDave.errors().empty()) << byDave.errorText();
  EXPECT_TRUE(loginWorks(*engine_, "erin", "Pw1", "sectest"));

  ASSERT_TRUE(run(*sad, "EXEC sp_addrole 'clerks'").errors().empty());
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_addrole 'clerks'")), 15023);
  ASSERT_TRUE(run(*sad, "EXEC sp_addrolemember 'clerks', 'erin_u'").errors().empty());
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_addrolemember 'public', 'erin_u'")), 15405);
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_addrolemember 'clerks', 'ghost'")), 15410);
  EXPECT_EQ(rows(*sad, "EXEC sp_helprolemember 'clerks'")[0][1], "erin_u");
  EXPECT_EQ(scalar(*sad, "SELECT COUNT(*) FROM sysmembers m JOIN sysusers r ON r.uid = m.groupuid "
                         "JOIN sysusers u ON u.uid = m.memberuid WHERE r.name = 'clerks' AND u.name = 'erin_u'"),
            "1");
  auto erin = as("erin", "Pw1", "sectest");
  EXPECT_EQ(scalar(*erin, "SELECT IS_MEMBER('clerks')"), "1");
  bool listed = false;
  for (auto &u : rows(*sad, "EXEC sp_helpuser 'erin_u'"))
    listed |= u[1] == "clerks" && u[2] == "erin";
  EXPECT_TRUE(listed);

  EXPECT_EQ(firstError(run(*sad, "EXEC sp_droprole 'clerks'")), 15144);
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_droprole 'db_owner'")), 15142);
  ASSERT_TRUE(run(*sad, "EXEC sp_droprolemember 'clerks', 'erin_u'").errors().empty());
  ASSERT_TRUE(run(*sad, "EXEC sp_droprole 'clerks'").errors().empty());
  EXPECT_EQ(scalar(*erin, "SELECT IS_MEMBER('clerks')"), "NULL") << "the role is gone";

  // application roles: kept apart from roles and users, password never in the clear
  EXPECT_EQ(firstError(run(*dave, "EXEC sp_addapprole 'till', 'Till-1'")), 15247);
  ASSERT_TRUE(run(*sad, "EXEC sp_addapprole 'till', 'Till-1'").errors().empty());
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_addapprole 'till', 'Till-2'")), 15023);
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_addapprole 'nopass'")), 201);
  EXPECT_EQ(rows(*sad, "SELECT issqlrole, isapprole, hasdbaccess FROM sysusers WHERE name = 'till'"),
            (std::vector<std::vector<std::string>>{{"0", "1", "0"}}));
  EXPECT_EQ(scalar(*sad, "SELECT COUNT(*) FROM sysusers WHERE name = 'till' AND CHARINDEX('Till-1', "
                         "CONVERT(varchar(256), password)) = 0"),
            "1");
  EXPECT_TRUE(run(*sad, "GRANT SELECT ON sysobjects TO till").errors().empty());
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_droprole 'till'")), 15014) << "an application role is not a role";
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_setapprolepassword 'clerks_gone', 'x'")), 15014);
  EXPECT_TRUE(run(*sad, "EXEC sp_setapprolepassword 'till', 'Till-3'").errors().empty());
  ASSERT_TRUE(run(*sad, "EXEC sp_dropapprole 'till'").errors().empty());
  EXPECT_EQ(scalar(*sad, "SELECT COUNT(*) FROM sysprotects p JOIN sysusers u ON u.uid = p.uid WHERE u.name = 'till'"),
            "0");
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_dropapprole 'till'")), 15014);

  // a login mapped to a user cannot go; revoking access lets it
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_droplogin 'erin'")), 15175);
  ASSERT_TRUE(run(*sad, "EXEC sp_revokedbaccess 'erin_u'").errors().empty());
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_revokedbaccess 'erin_u'")), 15008);
  EXPECT_EQ(firstError(run(*sad, "EXEC sp_dropuser 'dbo'")), 15150);
  EXPECT_FALSE(loginWorks(*engine_, "erin", "Pw1", "sectest"));
  EXPECT_TRUE(run(*sa, "EXEC sp_droplogin 'erin'").errors().empty());
}

TEST_F(SecurityProcs, OrphanedUsersAreReportedAndFixed) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE orphans").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'frank', 'Pw1'").errors().empty());
  auto db = connect("orphans");
  ASSERT_TRUE(run(*db, "EXEC sp_adduser 'frank'").errors().empty());
  // the login goes behind the procedures' back, as after restoring a database elsewhere
  ASSERT_TRUE(run(*sa, "DELETE FROM master..sysxlogins WHERE name = 'frank'").errors().empty());
  auto report = rows(*db, "EXEC sp_change_users_login 'Report'");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0][0], "frank");
  EXPECT_EQ(firstError(run(*db, "EXEC sp_change_users_login 'Mend'")), 15286);
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'frank', 'Pw2'").errors().empty());
  EXPECT_FALSE(loginWorks(*engine_, "frank", "Pw2", "orphans"));
  ASSERT_TRUE(run(*db, "EXEC sp_change_users_login 'Auto_Fix', 'frank'").errors().empty());
  EXPECT_TRUE(rows(*db, "EXEC sp_change_users_login 'Report'").empty());
  EXPECT_TRUE(loginWorks(*engine_, "frank", "Pw2", "orphans"));
}

TEST_F(SecurityProcs, LoginIdsAreNeverGivenTwice) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE suids").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'ida', 'Pw1' EXEC sp_addlogin 'ivo', 'Pw1'").errors().empty());
  auto db = connect("suids");
  ASSERT_TRUE(run(*db, "EXEC sp_grantdbaccess 'ivo'").errors().empty());
  // the newest login goes behind the procedures' back; the next must not take its users
  ASSERT_TRUE(run(*sa, "DELETE FROM master..sysxlogins WHERE name = 'ivo'").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'ina', 'Pw1' EXEC sp_grantlogin 'BUILTIN\\Users'").errors().empty());
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sysusers u JOIN master..syslogins l ON l.suid = u.suid WHERE u.name = 'ivo'"), "0");
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(DISTINCT suid) - COUNT(*) FROM master..syslogins"), "0");
}

TEST_F(SecurityProcs, DatabaseOptionsAndOwner) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE opts").errors().empty());
  {
    auto inside = connect("opts");
    EXPECT_EQ(firstError(run(*sa, "EXEC sp_dboption 'opts', 'single user', 'true'")), 5070);
  }
  ASSERT_TRUE(run(*sa, "EXEC sp_dboption 'opts', 'read only', 'true'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT status & 1024 FROM master..sysdatabases WHERE name = 'opts'"), "1024");
  ASSERT_TRUE(run(*sa, "EXEC sp_dboption 'opts', 'trunc.', 'on'").errors().empty());
  auto set = rows(*sa, "EXEC sp_dboption 'opts'");
  std::vector<std::string> names;
  for (auto &r : set) names.push_back(r[0]);
  EXPECT_NE(std::find(names.begin(), names.end(), "read only"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "trunc. log on chkpt."), names.end());
  EXPECT_EQ(rows(*sa, "EXEC sp_dboption 'opts', 'read only'"),
            (std::vector<std::vector<std::string>>{{"read only", "ON"}}));
  ASSERT_TRUE(run(*sa, "EXEC sp_dboption 'opts', 'read only', 'false'").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT status & 1024 FROM master..sysdatabases WHERE name = 'opts'"), "0");
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dboption 'opts', 'auto', 'true'")), 15242);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dboption 'opts', 'no such', 'true'")), 15011);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dboption 'opts', 'read only', 'maybe'")), 15241);

  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'gina', 'Pw1'").errors().empty());
  auto gina = as("gina", "Pw1");
  EXPECT_EQ(firstError(run(*gina, "EXEC sp_dboption 'opts', 'read only', 'true'")), 15247);
  auto db = connect("opts");
  ASSERT_TRUE(run(*db, "EXEC sp_changedbowner 'gina'").errors().empty());
  auto help = run(*sa, "EXEC sp_helpdb 'opts'");
  ASSERT_FALSE(help.sets.empty());
  EXPECT_EQ(text(help.sets[0].rows.at(0)[2]), "gina");
  // the owner now sets its options and enters it as dbo
  auto gina2 = as("gina", "Pw1", "opts");
  ASSERT_TRUE(gina2);
  EXPECT_TRUE(run(*gina2, "EXEC sp_dboption 'opts', 'dbo use only', 'true'").errors().empty());
  EXPECT_EQ(firstError(run(*gina2, "EXEC sp_changedbowner 'sa'")), 15247);
}

TEST_F(SecurityProcs, RenamedDatabaseIsReachedByItsNewName) {
  auto sa = connect();
  ASSERT_TRUE(run(*sa, "CREATE DATABASE oldname").errors().empty());
  {
    auto user = connect("oldname");
    EXPECT_EQ(firstError(run(*sa, "EXEC sp_renamedb 'oldname', 'newname'")), 5030);
  }
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_renamedb 'oldname', 'master'")), 1801);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_renamedb 'msdb', 'other'")), 15227);
  ASSERT_TRUE(run(*sa, "EXEC sp_renamedb 'oldname', 'newname'").errors().empty());
  EXPECT_EQ(firstError(run(*sa, "USE oldname")), 911);
  EXPECT_TRUE(run(*sa, "CREATE TABLE newname..kept (a int)").errors().empty());
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'newname'"), "1");
  auto again = connect("newname");
  EXPECT_TRUE(again);
  EXPECT_TRUE(run(*again, "SELECT * FROM kept").errors().empty());
  ASSERT_TRUE(run(*sa, "EXEC sp_addlogin 'hal', 'Pw1'").errors().empty());
  EXPECT_EQ(firstError(run(*as("hal", "Pw1"), "EXEC sp_renamedb 'newname', 'x'")), 15247);
}

} // namespace
} // namespace septima::srv::test
