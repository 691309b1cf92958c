// What BACKUP and RESTORE will stand on: a database's files copied while
// sessions work, and replaced only once no session holds the database, after
// which every session reads the new files.

#include "DatabaseFiles.h"
#include "EngineFixture.h"
#include "SessionImpl.h"

using namespace septima::srv;
using namespace septima::srv::test;

class FileHooks : public EngineTest {};

TEST_F(FileHooks, FilesAreReplacedOnlyWithNoSessionHoldingTheDatabase) {
  auto &engine = dynamic_cast<EngineImpl &>(*engine_);
  auto owner = connect();
  rows(*owner, "CREATE DATABASE HookDb");
  rows(*owner, "USE HookDb CREATE TABLE t (a int) INSERT t VALUES (1)");
  const auto db = engine.database("HookDb");
  ASSERT_TRUE(db);
  const std::string copy = (*dir_ / "HookDb.copy").string();

  // the copy takes what is committed, not what a transaction holds
  rows(*owner, "BEGIN TRANSACTION INSERT t VALUES (2)");
  ASSERT_EQ(dbfiles::copyDatabase(db->hostPath, copy), std::nullopt);
  rows(*owner, "COMMIT");
  auto reader = connect();
  EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM HookDb..t"), "2");

  auto &caller = dynamic_cast<SessionImpl &>(*owner);
  bool ran = false;
  auto replace = [&](const DbInfo &d) {
    ran = true;
    return !dbfiles::replaceDatabase(d.hostPath, copy);
  };
  // the database is in use: nothing happens
  EXPECT_FALSE(engine.withDatabaseReleased(db->dbid, caller, replace));
  EXPECT_FALSE(ran);
  rows(*owner, "USE master");
  auto user = connect("HookDb");
  EXPECT_FALSE(engine.withDatabaseReleased(db->dbid, caller, replace));
  user.reset();

  // the reader had it attached: it reads the new file afterwards
  EXPECT_TRUE(engine.withDatabaseReleased(db->dbid, caller, replace));
  EXPECT_TRUE(ran);
  EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM HookDb..t"), "1");
  EXPECT_EQ(scalar(*owner, "SELECT count(*) FROM HookDb..t"), "1");
  rows(*owner, "INSERT HookDb..t VALUES (3)");
  EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM HookDb..t"), "2");
}
