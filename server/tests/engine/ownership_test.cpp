#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

// Two plain users of Emporium: amy may create tables, views and procedures,
// bo holds no rights of his own.
class Ownership : public EngineTest {
protected:
  void SetUp() override {
    sa = connect("Emporium");
    ASSERT_TRUE(sa);
    if (!made_) {
      auto setup = run(*sa, "EXEC sp_addlogin 'own_amy', 'Pw1', 'Emporium'\n"
                            "EXEC sp_grantdbaccess 'own_amy'\n"
                            "EXEC sp_addlogin 'own_bo', 'Pw1', 'Emporium'\n"
                            "EXEC sp_grantdbaccess 'own_bo'\n"
                            "GRANT CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE DEFAULT TO own_amy\n");
      ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
      made_ = true;
    }
    amy = connect("Emporium", "own_amy", "Pw1");
    bo = connect("Emporium", "own_bo", "Pw1");
    ASSERT_TRUE(amy && bo);
  }
  // Batches that must each succeed (CREATE VIEW and the like stand alone in theirs).
  static void each(Session &s, std::initializer_list<const char *> batches) {
    for (const char *b : batches) {
      auto r = run(s, b);
      EXPECT_TRUE(r.errors().empty()) << b << "\n" << r.errorText();
    }
  }
  std::string ownerOf(const std::string &name) {
    return scalar(*sa, "SELECT u.name FROM sysobjects o JOIN sysusers u ON u.uid = o.uid WHERE o.name = '" + name + "'");
  }
  std::unique_ptr<Session> sa, amy, bo;
  static inline bool made_ = false;
};

TEST_F(Ownership, ObjectsBelongToTheUserWhoMakesThem) {
  each(*amy, {"CREATE TABLE OwnT (a int NOT NULL CONSTRAINT PK_OwnT PRIMARY KEY, b int NULL CONSTRAINT DF_OwnT_b DEFAULT 0)",
              "CREATE VIEW OwnV AS SELECT a FROM OwnT", "CREATE PROCEDURE OwnP AS SELECT count(*) FROM OwnT",
              "CREATE DEFAULT OwnD AS 1", "CREATE TRIGGER OwnTr ON OwnT FOR INSERT AS RETURN"});
  for (const char *n : {"OwnT", "OwnV", "OwnP", "OwnD", "PK_OwnT", "DF_OwnT_b", "OwnTr"}) EXPECT_EQ(ownerOf(n), "own_amy") << n;

  // a sysadmin's objects are dbo's
  rows(*sa, "CREATE TABLE OwnSaT (a int NULL)");
  EXPECT_EQ(ownerOf("OwnSaT"), "dbo");

  // the catalog procedures and property functions read the same owner
  auto help = run(*sa, "EXEC sp_help 'own_amy.OwnT'");
  ASSERT_TRUE(help.errors().empty()) << help.errorText();
  ASSERT_FALSE(help.sets.empty());
  ASSERT_FALSE(help.sets[0].rows.empty());
  EXPECT_EQ(text(help.sets[0].rows[0][1]), "own_amy");
  EXPECT_EQ(scalar(*sa, "SELECT CASE WHEN OBJECTPROPERTY(OBJECT_ID('own_amy.OwnT'), 'OwnerId') = USER_ID('own_amy') THEN 1 ELSE 0 END"),
            "1");
  auto tables = run(*sa, "EXEC sp_tables 'OwnT'");
  ASSERT_FALSE(tables.sets.empty());
  ASSERT_EQ(tables.sets[0].rows.size(), 1u);
  EXPECT_EQ(text(tables.sets[0].rows[0][1]), "own_amy");
}

TEST_F(Ownership, BareNamesReachOwnThenDboAndQualifiedNamesTheirOwner) {
  each(*amy, {"CREATE TABLE ResT (a int NULL) INSERT ResT VALUES (1)", "CREATE PROCEDURE ResP AS SELECT 7"});
  rows(*sa, "CREATE TABLE ResDboT (a int NULL) INSERT ResDboT VALUES (2) GRANT SELECT ON ResDboT TO own_amy");

  struct Case {
    Session *who;
    const char *sql;
    int error;
  };
  const Case cases[] = {
      {amy.get(), "SELECT a FROM ResT", 0},
      {amy.get(), "SELECT a FROM own_amy.ResT", 0},
      {amy.get(), "SELECT a FROM ResDboT", 0}, // not hers: dbo's
      {amy.get(), "SELECT a FROM dbo.ResDboT", 0},
      {amy.get(), "SELECT a FROM dbo.ResT", 208},
      {amy.get(), "SELECT a FROM own_bo.ResDboT", 208},
      {amy.get(), "EXEC ResP", 0},
      {bo.get(), "SELECT a FROM ResT", 208},
      {bo.get(), "SELECT a FROM own_amy.ResT", 229},
      {sa.get(), "SELECT a FROM ResT", 208},    // dbo too must name the owner
      {sa.get(), "SELECT a FROM Emporium..ResT", 208},
      {sa.get(), "SELECT a FROM own_amy.ResT", 0},
      {sa.get(), "SELECT a FROM Emporium.own_amy.ResT", 0},
      {sa.get(), "UPDATE ResT SET a = 3", 208},
      {sa.get(), "EXEC ResP", 2812},
      {sa.get(), "EXEC dbo.ResP", 2812},
      {sa.get(), "EXEC own_amy.ResP", 0},
      {sa.get(), "DROP TABLE ResT", 3701},
      {sa.get(), "DROP TABLE dbo.ResT", 3701},
      {sa.get(), "DROP PROCEDURE ResP", 3701},
      {sa.get(), "GRANT SELECT ON ResT TO own_bo", 208},
      {sa.get(), "GRANT SELECT ON own_amy.ResT TO own_bo", 0},
  };
  for (auto &c : cases) EXPECT_EQ(firstError(run(*c.who, c.sql)), c.error) << c.sql;

  EXPECT_EQ(scalar(*sa, "SELECT ISNULL(OBJECT_ID('ResT'), 0)"), "0");
  EXPECT_EQ(scalar(*sa, "SELECT ISNULL(OBJECT_ID('dbo.ResT'), 0)"), "0");
  EXPECT_EQ(scalar(*sa, "SELECT CASE WHEN OBJECT_ID('own_amy.ResT') > 0 THEN 1 ELSE 0 END"), "1");
  EXPECT_EQ(scalar(*amy, "SELECT CASE WHEN OBJECT_ID('ResT') = OBJECT_ID('own_amy.ResT') THEN 1 ELSE 0 END"), "1");

  // one object per name in a database, whoever owns it
  EXPECT_EQ(firstError(run(*sa, "CREATE TABLE ResT (a int NULL)")), 2714);
  EXPECT_EQ(firstError(run(*sa, "CREATE TABLE own_bo.ResT (a int NULL)")), 2714);
  EXPECT_EQ(firstError(run(*amy, "CREATE TABLE ResDboT (a int NULL)")), 2714);

  // a new owner is seen at once
  rows(*sa, "EXEC sp_changeobjectowner 'own_amy.ResT', 'dbo'");
  EXPECT_EQ(scalar(*sa, "SELECT a FROM ResT"), "1");
  EXPECT_EQ(firstError(run(*amy, "SELECT a FROM own_amy.ResT")), 208);
}

TEST_F(Ownership, TheOwnerHoldsEveryRightOthersNeedGrants) {
  const char *owned[] = {
      "CREATE TABLE RightT (a int NULL)",
      "INSERT RightT VALUES (1)",
      "UPDATE RightT SET a = 2",
      "SELECT a FROM RightT",
      "DELETE RightT WHERE a = 5",
      "ALTER TABLE RightT ADD b int NULL",
      "CREATE INDEX IX_RightT ON RightT (a)",
      "CREATE TRIGGER RightTr ON RightT FOR UPDATE AS RETURN",
      "CREATE PROCEDURE RightP AS SELECT 1",
      "EXEC RightP",
      "GRANT SELECT ON RightT TO own_bo",
  };
  for (const char *sql : owned) {
    auto r = run(*amy, sql);
    EXPECT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
  }

  struct Case {
    const char *sql;
    int error;
  };
  const Case others[] = {
      {"SELECT a FROM own_amy.RightT", 0}, // granted above
      {"INSERT own_amy.RightT VALUES (3, 3)", 229},
      {"EXEC own_amy.RightP", 229},
      {"ALTER TABLE own_amy.RightT ADD c int NULL", 3704},
      {"CREATE INDEX IX_RightT2 ON own_amy.RightT (b)", 3704},
      {"DROP INDEX own_amy.RightT.IX_RightT", 3704},
      {"DROP TRIGGER own_amy.RightTr", 3704},
      {"DROP PROCEDURE own_amy.RightP", 3704},
      {"DROP TABLE own_amy.RightT", 3704},
      {"GRANT SELECT ON own_amy.RightT TO public", 4613},
  };
  for (auto &c : others) EXPECT_EQ(firstError(run(*bo, c.sql)), c.error) << c.sql;
  EXPECT_EQ(ownerOf("RightT"), "own_amy");
  // the owner's grant, as the catalog reports it
  auto prot = run(*sa, "EXEC sp_helprotect 'own_amy.RightT'");
  ASSERT_FALSE(prot.sets.empty()) << prot.errorText();
  ASSERT_EQ(prot.sets[0].rows.size(), 1u);
  EXPECT_EQ(text(prot.sets[0].rows[0][0]), "own_amy");
  EXPECT_EQ(text(prot.sets[0].rows[0][2]), "own_bo");
  EXPECT_EQ(text(prot.sets[0].rows[0][3]), "own_amy");

  const char *dropped[] = {"DROP INDEX RightT.IX_RightT", "DROP TRIGGER RightTr", "DROP PROCEDURE RightP", "DROP TABLE RightT"};
  for (const char *sql : dropped) {
    auto r = run(*amy, sql);
    EXPECT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
  }
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM sysobjects WHERE name IN ('RightT', 'RightP', 'RightTr')"), "0");
}

TEST_F(Ownership, ModulesReachTheirOwnersTablesWithoutFurtherRights) {
  rows(*sa, "CREATE TABLE ChainDboT (a int NULL) INSERT ChainDboT VALUES (9) GRANT SELECT ON ChainDboT TO own_amy");
  each(*amy, {"CREATE TABLE ChainT (a int NULL) INSERT ChainT VALUES (1) INSERT ChainT VALUES (2)",
              "CREATE VIEW ChainV AS SELECT a FROM ChainT", "CREATE PROCEDURE ChainP AS SELECT count(*) FROM ChainT",
              "CREATE PROCEDURE ChainBroken AS SELECT a FROM ChainDboT", "CREATE VIEW ChainBrokenV AS SELECT a FROM ChainDboT",
              "GRANT SELECT ON ChainV TO own_bo GRANT EXECUTE ON ChainP TO own_bo GRANT EXECUTE ON ChainBroken TO own_bo "
              "GRANT SELECT ON ChainBrokenV TO own_bo GRANT INSERT, UPDATE, DELETE ON ChainV TO own_bo"});

  struct Case {
    const char *sql;
    int error;
    const char *value;
  };
  const Case cases[] = {
      {"SELECT count(*) FROM own_amy.ChainV", 0, "2"},
      {"EXEC own_amy.ChainP", 0, "2"},
      {"SELECT count(*) FROM own_amy.ChainT", 229, nullptr},
      {"INSERT own_amy.ChainV VALUES (3)", 0, nullptr},
      {"UPDATE own_amy.ChainV SET a = 4 WHERE a = 3", 0, nullptr},
      {"DELETE own_amy.ChainV WHERE a = 4", 0, nullptr},
      {"INSERT own_amy.ChainT VALUES (3)", 229, nullptr},
      // the owners differ: the caller's own rights count
      {"EXEC own_amy.ChainBroken", 229, nullptr},
      {"SELECT a FROM own_amy.ChainBrokenV", 229, nullptr},
  };
  for (auto &c : cases) {
    auto r = run(*bo, c.sql);
    EXPECT_EQ(firstError(r), c.error) << c.sql << "\n" << r.errorText();
    if (c.value && !r.sets.empty() && !r.sets.back().rows.empty()) EXPECT_EQ(text(r.sets.back().rows[0][0]), c.value) << c.sql;
  }
  EXPECT_EQ(scalar(*amy, "SELECT count(*) FROM ChainT"), "2");
  rows(*sa, "GRANT SELECT ON ChainDboT TO own_bo");
  EXPECT_EQ(firstError(run(*bo, "EXEC own_amy.ChainBroken")), 0);
  EXPECT_EQ(scalar(*bo, "SELECT a FROM own_amy.ChainBrokenV"), "9");
}

TEST_F(Ownership, OnlyTheMightyNameAnotherOwner) {
  struct Case {
    Session *who;
    const char *sql;
    int error;
    const char *object, *owner;
  };
  const Case cases[] = {
      {amy.get(), "CREATE TABLE own_bo.NameT1 (a int NULL)", 2760, nullptr, nullptr},
      {amy.get(), "CREATE TABLE nobody.NameT2 (a int NULL)", 2760, nullptr, nullptr},
      {amy.get(), "CREATE VIEW dbo.NameV1 AS SELECT 1 AS x", 2760, nullptr, nullptr},
      {amy.get(), "CREATE PROCEDURE own_bo.NameP1 AS SELECT 1", 2760, nullptr, nullptr},
      {amy.get(), "CREATE TABLE own_amy.NameT3 (a int NULL)", 0, "NameT3", "own_amy"},
      {sa.get(), "CREATE TABLE own_bo.NameT4 (a int NULL)", 0, "NameT4", "own_bo"},
      {sa.get(), "CREATE PROCEDURE own_amy.NameP2 AS SELECT 1", 0, "NameP2", "own_amy"},
      {sa.get(), "CREATE TABLE nobody.NameT5 (a int NULL)", 2760, nullptr, nullptr},
  };
  for (auto &c : cases) {
    auto r = run(*c.who, c.sql);
    EXPECT_EQ(firstError(r), c.error) << c.sql << "\n" << r.errorText();
    if (c.object) EXPECT_EQ(ownerOf(c.object), c.owner) << c.sql;
  }
  EXPECT_EQ(scalar(*sa, "SELECT count(*) FROM sysobjects WHERE name IN ('NameT1', 'NameT2', 'NameV1', 'NameP1', 'NameT5')"), "0");

  // db_ddladmin may make objects for others
  rows(*sa, "EXEC sp_addrolemember 'db_ddladmin', 'own_amy'");
  EXPECT_EQ(firstError(run(*amy, "CREATE TABLE own_bo.NameT6 (a int NULL)")), 0);
  EXPECT_EQ(ownerOf("NameT6"), "own_bo");
  rows(*sa, "EXEC sp_droprolemember 'db_ddladmin', 'own_amy'");
  // bo owns it and may use it without a grant
  EXPECT_EQ(firstError(run(*bo, "INSERT NameT6 VALUES (1) SELECT a FROM NameT6")), 0);
}
