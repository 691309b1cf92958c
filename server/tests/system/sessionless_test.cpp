// Procedures over a context without a session: those that only describe the
// server answer, those that need T-SQL fail with an error instead of crashing.

#include "Support.h"

namespace systest {

TEST_F(ServerFolder, DescriptiveProceduresNeedNoSession) {
  RecordingSink roles;
  EXPECT_EQ(run("master.dbo.sp_helpsrvrole", {arg(std::string("dbcreator"))}, roles), 0);
  EXPECT_EQ(shape(roles.only()), "ServerRole:nvarchar, Description:nvarchar");
  ASSERT_EQ(roles.only().rows.size(), 1u);
  EXPECT_EQ(text(roles.only().rows[0][1]), "Database Creators");

  RecordingSink bad;
  EXPECT_EQ(run("sp_helpsrvrole", {arg(std::string("janitor"))}, bad), 1);
  EXPECT_EQ(bad.firstError(), 15412);

  RecordingSink info;
  EXPECT_EQ(run("SP_SERVER_INFO", {arg(int64_t(2))}, info), 0);
  EXPECT_EQ(shape(info.only()), "attribute_id:int, attribute_name:varchar, attribute_value:varchar");
  ASSERT_EQ(info.only().rows.size(), 1u);
  EXPECT_EQ(text(info.only().rows[0][1]), "DBMS_VER");
}

TEST_F(ServerFolder, ProceduresNeedingASessionFailCleanly) {
  for (const char *name : {"sp_addlogin", "sp_helpuser", "sp_who", "sp_helpdb", "sp_grantdbaccess", "sp_dboption"}) {
    RecordingSink sink;
    EXPECT_EQ(run(name, {arg(std::string("x")), arg(std::string("y"))}, sink), 1) << name;
    EXPECT_NE(sink.firstError(), 0) << name;
  }
}

} // namespace systest
