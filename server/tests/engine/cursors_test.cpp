#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

// Every result set of a batch: rows joined by "|", values by ",", sets by " ; ".
std::string dump(const CaptureSink &c) {
  std::string out;
  for (size_t i = 0; i < c.sets.size(); ++i) {
    if (i) out += " ; ";
    for (size_t r = 0; r < c.sets[i].rows.size(); ++r) {
      if (r) out += "|";
      for (size_t k = 0; k < c.sets[i].rows[r].size(); ++k) out += (k ? "," : "") + text(c.sets[i].rows[r][k]);
    }
  }
  return out;
}

} // namespace

class Cursors : public EngineTest {};

TEST_F(Cursors, LoopOverSysobjectsCollectsNames) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE CurLoop2 (a int) CREATE TABLE CurLoop1 (a int) CREATE TABLE CurLoop3 (a int)");
  // the shape of the console's notify and kill batches: LOCAL, no CLOSE
  auto c = run(*s, "CREATE TABLE #names (n sysname NULL)\n"
                   "DECLARE @n sysname\n"
                   "DECLARE c CURSOR LOCAL FOR SELECT name FROM sysobjects WHERE name LIKE 'CurLoop%' ORDER BY name\n"
                   "OPEN c\n"
                   "FETCH NEXT FROM c INTO @n\n"
                   "WHILE (@@fetch_status = 0) BEGIN\n"
                   "  INSERT #names VALUES (@n)\n"
                   "  FETCH NEXT FROM c INTO @n\n"
                   "END\n"
                   "DEALLOCATE c\n"
                   "SELECT n FROM #names ORDER BY n\n"
                   "SELECT @@FETCH_STATUS, CURSOR_STATUS('local', 'c')");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(dump(c), "CurLoop1|CurLoop2|CurLoop3 ; -1,-3");
}

TEST_F(Cursors, ScrollCursorEveryDirection) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE ScrollT (id int NOT NULL, v varchar(5) NULL)\n"
           "INSERT ScrollT VALUES (3, 'c') INSERT ScrollT VALUES (1, 'a') INSERT ScrollT VALUES (5, 'e')\n"
           "INSERT ScrollT VALUES (2, 'b') INSERT ScrollT VALUES (4, 'd')");
  // a global cursor outlives its batch: one batch per fetch
  auto open = run(*s, "DECLARE sc SCROLL CURSOR FOR SELECT id, v FROM ScrollT ORDER BY id OPEN sc SELECT @@CURSOR_ROWS");
  ASSERT_TRUE(open.errors().empty()) << open.errorText();
  EXPECT_EQ(dump(open), "5");
  struct Case {
    const char *fetch;
    const char *expect; // the fetched row ; @@FETCH_STATUS
  };
  const Case cases[] = {
      {"FETCH LAST FROM sc", "5,e ; 0"},
      {"FETCH PRIOR FROM sc", "4,d ; 0"},
      {"FETCH FIRST FROM sc", "1,a ; 0"},
      {"FETCH NEXT FROM sc", "2,b ; 0"},
      {"FETCH sc", "3,c ; 0"},
      {"FETCH ABSOLUTE 2 FROM sc", "2,b ; 0"},
      {"FETCH ABSOLUTE -1 FROM sc", "5,e ; 0"},
      {"FETCH RELATIVE -3 FROM sc", "2,b ; 0"},
      {"FETCH RELATIVE 0 FROM sc", "2,b ; 0"},
      {"DECLARE @k int SET @k = 2 FETCH RELATIVE @k FROM sc", "4,d ; 0"},
      {"FETCH RELATIVE 5 FROM sc", " ; -1"},
      {"FETCH NEXT FROM sc", " ; -1"},
      {"FETCH PRIOR FROM sc", "5,e ; 0"},
      {"FETCH ABSOLUTE 0 FROM sc", " ; -1"},
      {"FETCH ABSOLUTE -9 FROM sc", " ; -1"},
      {"FETCH NEXT FROM sc", "1,a ; 0"},
      {"FETCH GLOBAL sc", "2,b ; 0"},
  };
  for (const auto &k : cases) {
    auto c = run(*s, std::string(k.fetch) + " SELECT @@FETCH_STATUS");
    EXPECT_TRUE(c.errors().empty()) << k.fetch << "\n" << c.errorText();
    EXPECT_EQ(dump(c), k.expect) << k.fetch;
  }
  // a fetch without INTO sends the cursor's columns even when there is no row
  auto c = run(*s, "FETCH ABSOLUTE 99 FROM sc");
  ASSERT_EQ(c.sets.size(), 1u);
  EXPECT_EQ(c.sets[0].columns.size(), 2u);
  EXPECT_EQ(c.sets[0].columns[1].name, "v");
  EXPECT_TRUE(c.sets[0].rows.empty());
  auto end = run(*s, "CLOSE sc SELECT @@CURSOR_ROWS, CURSOR_STATUS('global', 'sc') DEALLOCATE sc SELECT CURSOR_STATUS('global', 'sc')");
  ASSERT_TRUE(end.errors().empty()) << end.errorText();
  EXPECT_EQ(dump(end), "0,-1 ; -3");
}

// What each kind of cursor sees of changes made after OPEN: a deleted row,
// an updated row and an inserted row.
TEST_F(Cursors, KindsSeeChangesAfterOpen) {
  struct Case {
    const char *options;
    const char *expect;
  };
  const Case cases[] = {
      {"STATIC", "1a 2b 3c "},
      {"INSENSITIVE", "1a 2b 3c "},
      {"KEYSET", "1a gone 3C "},
      {"SCROLL", "1a gone 3C "}, // SQL-92 SCROLL without INSENSITIVE
      {"DYNAMIC", "1a 3C 4d "},
      {"FORWARD_ONLY", "1a 3C 4d "},
      {"", "1a 3C 4d "},
      {"FAST_FORWARD", "1a 2b 3c "},
  };
  for (const auto &k : cases) {
    auto s = connect("Emporium");
    const std::string opts = k.options;
    const bool sql92 = opts == "INSENSITIVE" || opts == "SCROLL";
    const std::string decl = sql92 ? "DECLARE k " + opts + " CURSOR FOR " : "DECLARE k CURSOR LOCAL " + opts + " FOR ";
    auto c = run(*s, "CREATE TABLE #Kt (id int NOT NULL, v varchar(5) NULL)\n"
                     "INSERT #Kt VALUES (1, 'a') INSERT #Kt VALUES (2, 'b') INSERT #Kt VALUES (3, 'c')\n" +
                         decl + "SELECT id, v FROM #Kt ORDER BY id\n"
                                "OPEN k\n"
                                "DELETE #Kt WHERE id = 2\n"
                                "UPDATE #Kt SET v = 'C' WHERE id = 3\n"
                                "INSERT #Kt VALUES (4, 'd')\n"
                                "DECLARE @id int, @v varchar(5), @out varchar(100)\n"
                                "SET @out = ''\n"
                                "FETCH NEXT FROM k INTO @id, @v\n"
                                "WHILE @@FETCH_STATUS <> -1 BEGIN\n"
                                "  SET @out = @out + CASE WHEN @@FETCH_STATUS = -2 THEN 'gone' ELSE CONVERT(varchar, @id) + @v END + ' '\n"
                                "  FETCH NEXT FROM k INTO @id, @v\n"
                                "END\n"
                                "CLOSE k DEALLOCATE k\n"
                                "SELECT @out");
    EXPECT_TRUE(c.errors().empty()) << k.options << "\n" << c.errorText();
    EXPECT_EQ(dump(c), k.expect) << k.options;
  }
}

TEST_F(Cursors, UpdateAndDeleteWhereCurrentOf) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE CurUpd (id int NOT NULL, v varchar(10) NULL)\n"
           "INSERT CurUpd VALUES (1, NULL) INSERT CurUpd VALUES (2, NULL) INSERT CurUpd VALUES (3, NULL) INSERT CurUpd VALUES (4, NULL)");
  auto c = run(*s, "DECLARE u CURSOR KEYSET FOR SELECT id FROM CurUpd ORDER BY id FOR UPDATE\n"
                   "DECLARE @id int\n"
                   "OPEN u\n"
                   "FETCH NEXT FROM u INTO @id\n"
                   "WHILE @@FETCH_STATUS = 0 BEGIN\n"
                   "  IF @id % 2 = 0 UPDATE CurUpd SET v = 'even' + CONVERT(varchar, @id) WHERE CURRENT OF u\n"
                   "  ELSE IF @id = 3 DELETE FROM CurUpd WHERE CURRENT OF u\n"
                   "  FETCH NEXT FROM u INTO @id\n"
                   "END\n"
                   "CLOSE u DEALLOCATE u\n"
                   "SELECT id, isnull(v, '-') FROM CurUpd ORDER BY id");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(dump(c), "1,-|2,even2|4,even4");
  // through a cursor variable and with a table alias
  c = run(*s, "DECLARE @c CURSOR, @id int\n"
              "SET @c = CURSOR DYNAMIC FOR SELECT id FROM CurUpd WHERE id > 1 ORDER BY id\n"
              "OPEN @c\n"
              "FETCH NEXT FROM @c INTO @id\n"
              "UPDATE x SET v = 'first' FROM CurUpd x WHERE CURRENT OF @c\n"
              "SELECT CURSOR_STATUS('variable', '@c')\n"
              "DEALLOCATE @c\n"
              "SELECT CURSOR_STATUS('variable', '@c'), CURSOR_STATUS('variable', '@none')\n"
              "SELECT id, v FROM CurUpd WHERE v = 'first'");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(dump(c), "1 ; -2,-3 ; 2,first");
}

TEST_F(Cursors, Errors) {
  {
    auto s = connect("Emporium");
    rows(*s, "CREATE TABLE CurErr (id int NOT NULL) INSERT CurErr VALUES (1)");
  }
  struct Case {
    const char *batch;
    std::vector<int> errors;
  };
  const Case cases[] = {
      {"DECLARE e CURSOR FOR SELECT 1 DECLARE e CURSOR FOR SELECT 2", {16915}},
      {"DECLARE e CURSOR LOCAL FOR SELECT 1 DECLARE e CURSOR LOCAL FOR SELECT 2", {16915}},
      {"OPEN nosuch", {16916}},
      {"DEALLOCATE nosuch", {16916}},
      {"DECLARE e CURSOR LOCAL FOR SELECT 1 FETCH GLOBAL e", {16916}},
      {"DECLARE e CURSOR FOR SELECT 1 AS a FETCH NEXT FROM e", {16917}},
      {"DECLARE e CURSOR FOR SELECT 1 AS a CLOSE e", {16917}},
      {"DECLARE e CURSOR FOR SELECT 1 AS a OPEN e OPEN e", {16905}},
      {"DECLARE e CURSOR FOR SELECT 1 AS a OPEN e FETCH PRIOR FROM e", {16911}},
      {"DECLARE e CURSOR FORWARD_ONLY STATIC FOR SELECT 1 AS a OPEN e FETCH LAST FROM e", {16911}},
      {"DECLARE e CURSOR FAST_FORWARD FOR SELECT 1 AS a OPEN e FETCH ABSOLUTE 1 FROM e", {16911}},
      {"DECLARE e CURSOR FOR SELECT id FROM CurErr OPEN e UPDATE CurErr SET id = 2 WHERE CURRENT OF e", {16931}},
      {"DECLARE e CURSOR FOR SELECT id FROM CurErr OPEN e FETCH e CLOSE e DELETE CurErr WHERE CURRENT OF e", {16917}},
      {"DECLARE e CURSOR STATIC FOR SELECT id FROM CurErr OPEN e FETCH e DELETE CurErr WHERE CURRENT OF e", {16929}},
      {"DECLARE e CURSOR FOR SELECT id FROM CurErr OPEN e FETCH e DELETE sysobjects WHERE CURRENT OF e", {16933}},
      {"DECLARE e CURSOR STATIC FOR SELECT id FROM CurErr FOR UPDATE", {16957}},
      {"DECLARE e CURSOR FOR SELECT id FROM CurErr FOR UPDATE OF other OPEN e FETCH e UPDATE CurErr SET id = 2 WHERE CURRENT OF e", {16932}},
      {"DECLARE @a int DECLARE e CURSOR FOR SELECT 1, 2 OPEN e FETCH e INTO @a", {16924}},
      {"DECLARE e CURSOR FOR SELECT 1 OPEN e FETCH e INTO @missing", {137}},
      {"DECLARE @c CURSOR FETCH NEXT FROM @c", {16950}},
      {"DECLARE e CURSOR FOR SELECT * FROM NoSuchTable OPEN e", {208}},
      // statement errors: the batch goes on
      {"OPEN nosuch SELECT 1 DEALLOCATE nosuch", {16916, 16916}},
  };
  for (const auto &k : cases) {
    auto s = connect("Emporium");
    auto c = run(*s, k.batch);
    EXPECT_EQ(c.errors(), k.errors) << k.batch << "\n" << c.errorText();
  }
}

TEST_F(Cursors, ScopeOfLocalAndGlobalCursors) {
  auto s = connect("Emporium");
  auto c = run(*s, "CREATE PROCEDURE CurScope AS\n"
                   "DECLARE pc CURSOR LOCAL FOR SELECT 1 AS one\n"
                   "DECLARE gc CURSOR GLOBAL FOR SELECT 2 AS two\n"
                   "OPEN pc OPEN gc\n"
                   "SELECT CURSOR_STATUS('local', 'pc'), CURSOR_STATUS('global', 'gc')");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  c = run(*s, "EXEC CurScope SELECT CURSOR_STATUS('local', 'pc'), CURSOR_STATUS('global', 'pc'), CURSOR_STATUS('global', 'gc')");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(dump(c), "1,1 ; -3,-3,1");
  // the global cursor stays open for the session; the local one of a batch ends with it
  c = run(*s, "FETCH gc DECLARE lc CURSOR LOCAL FOR SELECT 3 OPEN lc");
  EXPECT_EQ(dump(c), "2");
  c = run(*s, "FETCH lc");
  EXPECT_EQ(c.errors(), std::vector<int>{16916});
  // a procedure does not see its caller's local cursor
  rows(*s, "CREATE PROCEDURE CurPeek AS SELECT CURSOR_STATUS('local', 'outerc')");
  c = run(*s, "DECLARE outerc CURSOR LOCAL FOR SELECT 1 OPEN outerc EXEC CurPeek SELECT CURSOR_STATUS('local', 'outerc')");
  EXPECT_EQ(dump(c), "-3 ; 1");
  c = run(*s, "CLOSE gc DEALLOCATE gc DECLARE gc CURSOR FOR SELECT 9 DEALLOCATE gc");
  EXPECT_TRUE(c.errors().empty()) << c.errorText();
  // another session has cursors of its own
  auto other = connect("Emporium");
  rows(*s, "DECLARE shared CURSOR FOR SELECT 1 OPEN shared");
  EXPECT_EQ(scalar(*other, "SELECT CURSOR_STATUS('global', 'shared')"), "-3");
}

TEST_F(Cursors, CursorOverLiveProcessList) {
  auto s = connect("master");
  auto c = run(*s, "DECLARE @spid int, @n int SET @n = 0\n"
                   "DECLARE p CURSOR LOCAL FOR SELECT spid FROM master..sysprocesses WHERE spid = @@SPID\n"
                   "OPEN p\n"
                   "FETCH NEXT FROM p INTO @spid\n"
                   "WHILE @@FETCH_STATUS = 0 BEGIN SET @n = @n + 1 FETCH NEXT FROM p INTO @spid END\n"
                   "SELECT @n, CASE WHEN @spid = @@SPID THEN 'me' ELSE 'other' END");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_EQ(dump(c), "1,me");
}

TEST_F(Cursors, DynamicCursorSeesOtherSessionsChanges) {
  auto a = connect("Emporium");
  auto b = connect("Emporium");
  rows(*a, "CREATE TABLE CurDyn (id int NOT NULL) INSERT CurDyn VALUES (1) INSERT CurDyn VALUES (3)");
  auto c = run(*a, "DECLARE dyn CURSOR DYNAMIC FOR SELECT id FROM CurDyn ORDER BY id "
                   "DECLARE st CURSOR STATIC FOR SELECT id FROM CurDyn ORDER BY id OPEN dyn OPEN st FETCH dyn FETCH st");
  EXPECT_EQ(dump(c), "1 ; 1");
  rows(*b, "INSERT CurDyn VALUES (2)");
  EXPECT_EQ(dump(run(*a, "FETCH dyn FETCH st")), "2 ; 3");
  rows(*b, "DELETE CurDyn WHERE id = 3");
  EXPECT_EQ(dump(run(*a, "FETCH dyn SELECT @@FETCH_STATUS")), " ; -1");
}
