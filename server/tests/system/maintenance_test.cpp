// Detach and attach, backup devices, renames, per-table commands and the
// activity snapshots, through sessions of a running engine.

#include "../engine/EngineFixture.h"

#include <fstream>

namespace septima::srv::test {
namespace {

namespace fs = std::filesystem;

// dir_ is static and so shared by the tests of this fixture, and server state can outlast a single
// test. That is why many tests drop what they create, and why plainUser looks for its login before
// adding it.
class Maintenance : public EngineTest {
protected:
  // Gives the real path behind C:\MSSQL7\DATA, so a test can check on disk what its SQL names by a
  // Windows path.
  static fs::path data(const std::string &file) { return *dir_ / "C" / "MSSQL7" / "DATA" / file; }
  // Compares the whole text, so wording and punctuation are part of what is checked.
  static bool hasMessage(const CaptureSink &c, const std::string &text) {
    for (const auto &m : c.messages)
      if (m.text == text) return true;
    return false;
  }
  // A failed ASSERT returns from this helper only. The test that called it is marked as failed but
  // carries on with its next statement.
  static void ok(Session &s, const std::string &sql) {
    auto r = run(s, sql);
    ASSERT_TRUE(r.errors().empty()) << sql << "\n" << r.errorText();
  }
  // A login without server roles, a user of Emporium.
  static std::unique_ptr<Session> plainUser() {
    auto sa = connect();
    // The login stays after the session that made it ends, so only the first call adds it. USE and
    // sp_grantdbaccess share one batch so that access is granted in Emporium.
    if (scalar(*sa, "SELECT COUNT(*) FROM master..syslogins WHERE name = 'plain'") == "0") {
      run(*sa, "EXEC sp_addlogin 'plain', 'Plain1pw', 'Emporium'");
      run(*sa, "USE Emporium EXEC sp_grantdbaccess 'plain'");
    }
    return connect("Emporium", "plain", "Plain1pw");
  }
};

// Runs two round trips on the same data: first with both files, then from the data file alone
// under a new database name. The rows inserted at the start have to survive both.
TEST_F(Maintenance, DetachKeepsTheFilesAndAttachBringsTheDataBack) {
  auto sa = connect();
  ok(*sa, "CREATE DATABASE Ledger");
  ok(*sa, "USE Ledger CREATE TABLE dbo.Entries (Id int PRIMARY KEY, Memo varchar(20)) "
          "INSERT dbo.Entries VALUES (1, 'one') INSERT dbo.Entries VALUES (2, 'two') USE master");
  auto r = run(*sa, "EXEC sp_detach_db 'Ledger', 'true'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'Ledger'"), "0");
  EXPECT_TRUE(fs::exists(data("Ledger_Data.MDF")));
  EXPECT_TRUE(fs::exists(data("Ledger_Log.LDF")));
  // The files are still on disk, but the name Ledger must no longer resolve. The exact error is
  // left open.
  EXPECT_NE(firstError(run(*sa, "SELECT COUNT(*) FROM Ledger..Entries")), 0);

  // The arguments are parted by line breaks and tabs, which the parser must treat as plain white
  // space.
  r = run(*sa, "EXEC sp_attach_db @dbname = N'Ledger',\r\n\t@filename1 = N'C:\\MSSQL7\\DATA\\Ledger_Data.MDF',\r\n\t"
               "@filename2 = N'C:\\MSSQL7\\DATA\\Ledger_Log.LDF'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_EQ(rows(*sa, "SELECT Id, Memo FROM Ledger..Entries ORDER BY Id"),
            (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}}));
  EXPECT_EQ(scalar(*sa, "SELECT RTRIM(filename) FROM master..sysdatabases WHERE name = 'Ledger'"),
            "C:\\MSSQL7\\DATA\\Ledger_Data.MDF");
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM Ledger..sysfiles"), "2");

  // again, under another name from its data file alone; a lost log is made anew
  ok(*sa, "EXEC sp_detach_db 'Ledger'");
  // The log is removed only after the detach, while no database is using it.
  fs::remove(data("Ledger_Log.LDF"));
  r = run(*sa, "EXEC sp_attach_single_file_db @dbname = 'Books', @physname = 'C:\\MSSQL7\\DATA\\Ledger_Data.MDF'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  // The new log gets the old file name, Ledger_Log.LDF, although the database is now called Books.
  EXPECT_TRUE(fs::exists(data("Ledger_Log.LDF")));
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM Books..Entries"), "2");
  // Reading alone would not need a working log, so a write is tried as well.
  ok(*sa, "INSERT Books..Entries VALUES (3, 'three')");
  EXPECT_EQ(scalar(*sa, "SELECT Memo FROM Books..Entries WHERE Id = 3"), "three");
  ok(*sa, "DROP DATABASE Books");
}

// A refused command must leave Spare attached and the session usable, since the steps after the
// table depend on both.
TEST_F(Maintenance, AttachAndDetachRefusals) {
  auto sa = connect();
  ok(*sa, "CREATE DATABASE Spare");
  {
    // The inner block closes the stream, so the text is on disk before sp_attach_db reads the
    // file.
    std::ofstream junk(data("junk.mdf"));
    junk << "not a database file, though it is long enough to be read";
  }
  // The error tells how far an attach got. 1801 means the database name is taken, and 5105 that
  // the path leads to no file on the host. 5172 rejects the file itself, for junk.mdf and
  // master.mdf alike. 5120 is for a file the attached Spare still uses, even under the new name
  // Other. The detach rows cover a system database, an unknown name and an open transaction.
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"EXEC sp_attach_db 'Spare', 'C:\\MSSQL7\\DATA\\Spare_Data.MDF'", 1801},
      {"EXEC sp_attach_db 'Other', 'C:\\..\\..\\..\\etc\\passwd'", 5105},
      {"EXEC sp_attach_db 'Other', '\\\\server\\share\\x.mdf'", 5105},
      {"EXEC sp_attach_db 'Other', '/etc/passwd'", 5105},
      {"EXEC sp_attach_db 'Other', 'C:\\MSSQL7\\DATA\\missing.mdf'", 5105},
      {"EXEC sp_attach_db 'Other', 'C:\\MSSQL7\\DATA\\junk.mdf'", 5172},
      {"EXEC sp_attach_db 'Other', 'C:\\MSSQL7\\DATA\\master.mdf'", 5172},
      {"EXEC sp_attach_db 'Other', 'C:\\MSSQL7\\DATA\\Spare_Data.MDF'", 5120},
      {"EXEC sp_attach_db 'Other', 'C:\\MSSQL7\\DATA\\Spare_Data.MDF', 'C:\\MSSQL7\\DATA\\junk.mdf'", 5173},
      {"EXEC sp_attach_db 'Other'", 201},
      {"EXEC sp_detach_db 'msdb'", 7940},
      {"EXEC sp_detach_db 'NoSuchDb'", 15010},
      {"BEGIN TRAN EXEC sp_detach_db 'Spare' ROLLBACK", 226},
  };
  for (const auto &c : cases)
    EXPECT_EQ(firstError(run(*sa, c.sql)), c.error) << c.sql;
  // in use by another session, then free
  auto other = connect("Spare");
  // The other session has Spare as its current database, which is enough to block the detach. Once
  // reset() ends that session, the same command succeeds.
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_detach_db 'Spare'")), 3703);
  other.reset();
  ok(*sa, "EXEC sp_detach_db 'Spare'");
  EXPECT_TRUE(fs::exists(data("Spare_Data.MDF")));
}

TEST_F(Maintenance, DumpDevicesAddAndDrop) {
  auto sa = connect();
  auto r = run(*sa, "EXEC sp_addumpdevice 'disk', 'Nightly', 'C:\\MSSQL7\\BACKUP\\Nightly.bak'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  // The type was passed as 'disk', but the message spells it 'Disk'.
  EXPECT_TRUE(hasMessage(r, "'Disk' device added."));
  EXPECT_EQ(rows(*sa, "SELECT status, cntrltype, RTRIM(phyname) FROM master..sysdevices WHERE name = 'Nightly'"),
            (std::vector<std::vector<std::string>>{{"16", "2", "C:\\MSSQL7\\BACKUP\\Nightly.bak"}}));
  // The logical name is what must be unique: a different file under the same name is still refused
  // with 15026.
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addumpdevice 'disk', 'Nightly', 'C:\\MSSQL7\\BACKUP\\x.bak'")), 15026);
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_addumpdevice 'disk', 'Far', '\\\\srv\\share\\x.bak'")), 15061);

  const fs::path file = *dir_ / "C" / "MSSQL7" / "BACKUP" / "Nightly.bak";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // sp_dropdevice is asked to delete it.
  std::ofstream(file) << "backup";
  r = run(*sa, "EXEC sp_dropdevice @logicalname = 'Nightly', @delfile = 'delfile'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_TRUE(hasMessage(r, "Device dropped."));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..sysdevices WHERE name = 'Nightly'"), "0");
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_dropdevice 'Nightly'")), 15012);

  // delfile never deletes a database's own file
  ok(*sa, "EXEC sp_addumpdevice 'disk', 'Wrong', 'C:\\MSSQL7\\DATA\\msdbdata.mdf'");
  // The drop itself still succeeds without an error, so only the look at the disk afterwards shows
  // that the file was kept. The log file gets the same check because it is a separate kind of
  // file.
  ok(*sa, "EXEC sp_dropdevice 'Wrong', 'delfile'");
  EXPECT_TRUE(fs::exists(data("msdbdata.mdf")));
  ok(*sa, "EXEC sp_addumpdevice 'disk', 'WrongLog', 'C:\\MSSQL7\\DATA\\msdblog.ldf'");
  ok(*sa, "EXEC sp_dropdevice 'WrongLog', 'delfile'");
  EXPECT_TRUE(fs::exists(data("msdblog.ldf")));
}

TEST_F(Maintenance, RenamesRollBackWithTheTransaction) {
  auto sa = connect("Emporium");
  ok(*sa, "CREATE TABLE dbo.Parts (Code int NOT NULL, Label varchar(20) NULL) "
          "CREATE UNIQUE INDEX ixLabel ON dbo.Parts (Label) "
          "INSERT dbo.Parts VALUES (1, 'bolt') INSERT dbo.Parts VALUES (2, 'nut')");
  // Each step relies on the one before: 'Pieces.Code' and 'Pieces.ixLabel' resolve only if the
  // table's new name already counts inside the open transaction. The indid range leaves out 0, the
  // heap's own entry, and 255, the one for text data.
  auto r = run(*sa, "BEGIN TRANSACTION\n"
                    "EXEC sp_rename 'Parts', 'Pieces'\n"
                    "EXEC sp_rename 'Pieces.Code', 'Number', 'COLUMN'\n"
                    "EXEC sp_rename 'Pieces.ixLabel', 'ixName', 'INDEX'\n"
                    "SELECT Number, Label FROM Pieces ORDER BY Number\n"
                    "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Pieces') AND indid BETWEEN 1 AND 254");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_TRUE(hasMessage(r, "The object was renamed to 'Pieces'."));
  EXPECT_TRUE(hasMessage(r, "The column was renamed to 'Number'."));
  EXPECT_TRUE(hasMessage(r, "Caution: Changing any part of an object name could break scripts and stored procedures."));
  // Renames send messages and no result sets, so the two sets belong to the two SELECTs.
  ASSERT_EQ(r.sets.size(), 2u);
  EXPECT_EQ(r.sets[0].rows.size(), 2u);
  ASSERT_EQ(r.sets[1].rows.size(), 1u);
  EXPECT_EQ(text(r.sets[1].rows[0][0]), "ixName");
  // the unique index still holds under its new name
  EXPECT_NE(firstError(run(*sa, "INSERT Pieces VALUES (3, 'bolt')")), 0);
  ok(*sa, "ROLLBACK TRANSACTION");

  // The rollback has to bring back the table, column and index names together, so each is looked
  // up separately.
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM sysobjects WHERE name IN ('Pieces')"), "0");
  EXPECT_EQ(firstError(run(*sa, "SELECT Number FROM Pieces")), 208);
  EXPECT_EQ(rows(*sa, "SELECT Code, Label FROM dbo.Parts ORDER BY Code"),
            (std::vector<std::vector<std::string>>{{"1", "bolt"}, {"2", "nut"}}));
  EXPECT_EQ(scalar(*sa, "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Parts') AND indid BETWEEN 1 AND 254"), "ixLabel");

  // committed, the index keeps working and can be dropped by its new name
  ok(*sa, "EXEC sp_rename 'Parts', 'Pieces'");
  // Without a type argument, the two-part name must be recognised as an index of the table.
  ok(*sa, "EXEC sp_rename 'Pieces.ixLabel', 'ixName'");
  // The same row is refused while the index exists and accepted once it is dropped, which shows
  // that the renamed index did the refusing.
  EXPECT_NE(firstError(run(*sa, "INSERT Pieces VALUES (3, 'nut')")), 0);
  ok(*sa, "DROP INDEX Pieces.ixName");
  ok(*sa, "INSERT Pieces VALUES (3, 'nut')");
  // 15248 means the old name was not found. 15335 means the new one is taken, by another table for
  // Customers or by another column for Label. 15249 rejects 'TABLE' as an object type, and 15001
  // protects a system table.
  struct Case {
    const char *sql;
    int error;
  } refusals[] = {
      {"EXEC sp_rename 'NoSuchTable', 'X'", 15248},
      {"EXEC sp_rename 'Pieces', 'Customers'", 15335},
      {"EXEC sp_rename 'Pieces.Code', 'Label', 'COLUMN'", 15335},
      {"EXEC sp_rename 'Pieces', 'X', 'TABLE'", 15249},
      {"EXEC sp_rename 'sysobjects', 'X'", 15001},
  };
  for (const auto &c : refusals)
    EXPECT_EQ(firstError(run(*sa, c.sql)), c.error) << c.sql;
  ok(*sa, "DROP TABLE Pieces");
}

// The foreign key in Tools was declared against Makers and Id. After both are renamed it must
// still accept maker 1 and refuse maker 99.
TEST_F(Maintenance, RenamedTablesKeepTheirKeysAndReferences) {
  auto sa = connect("Emporium");
  ok(*sa, "CREATE TABLE dbo.Makers (Id int CONSTRAINT PK_Makers PRIMARY KEY, Name varchar(20)) "
          "CREATE TABLE dbo.Tools (Id int, MakerId int CONSTRAINT FK_Tools_Makers REFERENCES dbo.Makers (Id)) "
          "INSERT dbo.Makers VALUES (1, 'Acme')");
  ok(*sa, "EXEC sp_rename 'Makers', 'Brands'");
  // The column is addressed through the table's new name, so this has to follow the table rename.
  ok(*sa, "EXEC sp_rename 'dbo.Brands.Id', 'BrandId'");
  ok(*sa, "EXEC sp_rename 'PK_Makers', 'PK_Brands'");
  // The primary key's index carries the constraint's name, so renaming the constraint must rename
  // the index too.
  EXPECT_EQ(scalar(*sa, "SELECT name FROM sysindexes WHERE id = OBJECT_ID('Brands') AND indid = 1"), "PK_Brands");
  ok(*sa, "INSERT dbo.Tools VALUES (1, 1)");
  EXPECT_NE(firstError(run(*sa, "INSERT dbo.Tools VALUES (2, 99)")), 0);
  // BrandId 1 exists already, so the primary key must still reject it after its own rename.
  EXPECT_NE(firstError(run(*sa, "INSERT dbo.Brands VALUES (1, 'Again')")), 0);
  // a change of case alone
  ok(*sa, "EXEC sp_rename 'Brands', 'BRANDS'");
  // The new name equals the old one but for case, so it must not be refused as taken. Lookup
  // ignores case, while the catalog keeps the spelling last given.
  EXPECT_EQ(scalar(*sa, "SELECT name FROM sysobjects WHERE id = OBJECT_ID('brands')"), "BRANDS");
  EXPECT_EQ(scalar(*sa, "SELECT Name FROM BRANDS WHERE BrandId = 1"), "Acme");
  // Tools goes first because its foreign key refers to BRANDS.
  ok(*sa, "DROP TABLE dbo.Tools DROP TABLE dbo.BRANDS");
}

TEST_F(Maintenance, RenamedProceduresAndViewsStillRun) {
  auto sa = connect("Emporium");
  ok(*sa, "CREATE TABLE dbo.Src (v int) INSERT dbo.Src VALUES (5)");
  // CREATE PROCEDURE and CREATE VIEW must each begin a batch, hence the separate calls.
  ok(*sa, "CREATE PROCEDURE dbo.GetSrc AS SELECT v FROM dbo.Src");
  ok(*sa, "CREATE VIEW dbo.SrcView AS SELECT v FROM dbo.Src");
  ok(*sa, "EXEC sp_rename 'GetSrc', 'FetchSrc'");
  ok(*sa, "EXEC sp_rename 'dbo.SrcView', 'SourceView', 'OBJECT'");
  EXPECT_EQ(scalar(*sa, "EXEC FetchSrc"), "5");
  EXPECT_EQ(scalar(*sa, "SELECT v FROM SourceView"), "5");
  // The old name must be gone, not kept as an alias: 2812 is the error for an unknown procedure.
  EXPECT_EQ(firstError(run(*sa, "EXEC GetSrc")), 2812);
  // a renamed view is refreshed under its present name; its text stays as written
  ok(*sa, "EXEC sp_refreshview '[dbo].[SourceView]'");
  EXPECT_EQ(scalar(*sa, "SELECT text FROM syscomments WHERE id = OBJECT_ID('SourceView')"),
            "CREATE VIEW dbo.SrcView AS SELECT v FROM dbo.Src");
  EXPECT_EQ(scalar(*sa, "SELECT v FROM SourceView"), "5");
  ok(*sa, "DROP VIEW SourceView DROP PROCEDURE FetchSrc DROP TABLE Src");
}

TEST_F(Maintenance, OwnerRecompileAndRefreshView) {
  auto sa = connect("Emporium");
  // Only the side effect is wanted: the user plain must exist in Emporium to become an owner. The
  // returned session is closed at once.
  plainUser();
  ok(*sa, "CREATE TABLE dbo.Owned (a int, b int)");
  ok(*sa, "CREATE VIEW dbo.OwnedView AS SELECT * FROM dbo.Owned");
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_changeobjectowner '[dbo].[Owned]', 'nobody'")), 15410);
  ok(*sa, "EXEC sp_changeobjectowner '[dbo].[Owned]', 'plain'");
  EXPECT_EQ(scalar(*sa, "SELECT USER_NAME(uid) FROM sysobjects WHERE name = 'Owned'"), "plain");
  ok(*sa, "EXEC sp_changeobjectowner '[plain].[Owned]', 'plain'"); // unchanged: nothing to do
  // Ownership goes back to dbo because the statements below refer to dbo.Owned.
  ok(*sa, "EXEC sp_changeobjectowner '[plain].[Owned]', 'dbo'");

  auto r = run(*sa, "EXEC sp_recompile @objname =  'Owned'");
  EXPECT_TRUE(hasMessage(r, "Object 'Owned' was successfully marked for recompilation.")) << r.errorText();
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_recompile 'NoSuchThing'")), 15165);

  ok(*sa, "ALTER TABLE dbo.Owned ADD c int");
  // The view's SELECT * was expanded to a and b when it was created, so adding column c leaves its
  // count at 2. Only sp_refreshview brings it to 3, and the stored text keeps its asterisk.
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM syscolumns WHERE id = OBJECT_ID('OwnedView')"), "2");
  ok(*sa, "EXEC sp_refreshview  @viewname =  '[dbo].[OwnedView]'");
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM syscolumns WHERE id = OBJECT_ID('OwnedView')"), "3");
  EXPECT_EQ(scalar(*sa, "SELECT text FROM syscomments WHERE id = OBJECT_ID('OwnedView')"),
            "CREATE VIEW dbo.OwnedView AS SELECT * FROM dbo.Owned");
  // Owned exists but is a table, so it gets the same error as a missing object.
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_refreshview 'Owned'")), 15165);
  ok(*sa, "DROP VIEW OwnedView DROP TABLE Owned");
}

TEST_F(Maintenance, ForEachTableFillsTheCallersTempTable) {
  auto sa = connect();
  ok(*sa, "CREATE DATABASE Tally");
  // [B]]2] is a table named B]2, since a closing bracket is doubled inside brackets. It checks
  // that the name put in place of the question mark is quoted again properly.
  ok(*sa, "USE Tally CREATE TABLE A1 (x int) CREATE TABLE [B]]2] (y int) INSERT A1 VALUES (1) INSERT A1 VALUES (2)");
  // The temp table belongs to the outer batch, yet the command run for each table must be able to
  // fill it. The doubled quotes become single ones, so sp_spaceused receives the table name as a
  // string. INSERT EXEC matches columns by position, so the column names need not agree.
  auto r = run(*sa, "SET NOCOUNT ON\n"
                    "CREATE TABLE #spu (Name sysname, Rows char(11), reseved varchar(18), Data varchar(18), "
                    "Index_Size varchar(18), Unused varchar(18))\n"
                    "EXEC sp_MSforeachtable 'INSERT INTO #spu EXEC sp_spaceused ''?'', @updateusage = ''true'''\n"
                    "SELECT Name, RTRIM(Rows) FROM #spu ORDER BY Name\n"
                    "DROP TABLE #spu");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  ASSERT_EQ(r.sets.size(), 1u); // nothing stray before the final SELECT
  ASSERT_EQ(r.sets[0].rows.size(), 2u);
  EXPECT_EQ(text(r.sets[0].rows[0][0]), "A1");
  EXPECT_EQ(text(r.sets[0].rows[0][1]), "2");
  EXPECT_EQ(text(r.sets[0].rows[1][0]), "B]2");

  // @whereand is added to the condition that picks the tables, where o is the alias for the
  // object. LIKE 'A%' leaves A1 alone, and the stored value shows the form in which a name is
  // substituted.
  auto counts = rows(*sa, "CREATE TABLE #n (t varchar(300))\n"
                          "EXEC sp_MSforeachtable @command1 = 'INSERT #n VALUES (''?'')', @whereand = 'AND o.name LIKE ''A%'''\n"
                          "SELECT t FROM #n");
  EXPECT_EQ(counts, (std::vector<std::vector<std::string>>{{"[dbo].[A1]"}}));
  EXPECT_EQ(firstError(run(*sa, "EXEC sp_spaceused 'A1', @updateusage = 'maybe'")), 15143);
  // The session has to leave Tally first, as a database in use cannot be dropped.
  ok(*sa, "USE master DROP DATABASE Tally");
}

TEST_F(Maintenance, ActivitySnapshotHasTheTwentyColumns) {
  auto sa = connect();
  auto other = connect("Emporium");
  // The snapshot's number comes back twice, as a result set and through the OUTPUT variable. The
  // second set shows that both agree and that the return code is 0.
  auto r = run(*sa, "declare @spid int, @rc int EXEC @rc=dbo.sp_MSset_current_activity @spid OUTPUT SELECT @spid, @rc");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  ASSERT_EQ(r.sets.size(), 2u);
  const std::string id = text(r.sets[0].rows[0][0]);
  EXPECT_NE(id, "0");
  EXPECT_EQ(text(r.sets[1].rows[0][0]), id);
  EXPECT_EQ(text(r.sets[1].rows[0][1]), "0");

  // The number from the first call picks the snapshot. Option 1 gives the sessions, and option 2
  // below gives the locks.
  auto a = run(*sa, "EXEC dbo.sp_MSget_current_activity @id=" + id + ",@option=1");
  ASSERT_TRUE(a.errors().empty()) << a.errorText();
  ASSERT_EQ(a.sets.size(), 1u);
  ASSERT_EQ(a.sets[0].columns.size(), 20u);
  int system = 0;
  bool sawOther = false;
  for (const auto &row : a.sets[0].rows) {
    if (text(row[1]) == "system") ++system;
    // The row is found by session number because the order of rows is not relied on. The other
    // session has run nothing since connecting, so it shows as sleeping in Emporium.
    if (text(row[0]) == std::to_string(other->spid())) {
      sawOther = true;
      EXPECT_EQ(text(row[1]), "sa");
      EXPECT_EQ(text(row[2]), "Emporium");
      EXPECT_EQ(text(row[3]), "sleeping");
      EXPECT_EQ(text(row[6]), "tests");
      EXPECT_EQ(text(row[15]), "testbox");
      EXPECT_EQ(text(row[18]), "0");
    }
  }
  EXPECT_EQ(system, 6);
  // Without this flag, the column checks in the loop could be skipped unnoticed if the session
  // were missing.
  EXPECT_TRUE(sawOther);
  auto locks = run(*sa, "EXEC dbo.sp_MSget_current_activity @id=" + id + ",@option=2");
  ASSERT_TRUE(locks.errors().empty()) << locks.errorText();
  // at() throws if no result set came back, where an index would be undefined.
  EXPECT_EQ(locks.sets.at(0).columns.size(), 9u);
  // 0 is never a valid snapshot number, which is also why the number is compared with "0" above.
  EXPECT_EQ(firstError(run(*sa, "EXEC dbo.sp_MSget_current_activity @id=0,@option=1")), 15600);
}

TEST_F(Maintenance, BackupHistoryGoesByDate) {
  auto sa = connect("msdb");
  ok(*sa, "INSERT backupmediaset (name) VALUES ('old') INSERT backupmediaset (name) VALUES ('new')");
  // The ids are handed out by the server in rising order, so the lowest is 'old' and the highest
  // 'new'. This, like the single-row checks at the end, relies on the backup tables holding no
  // other rows.
  const std::string oldSet = scalar(*sa, "SELECT MIN(media_set_id) FROM backupmediaset");
  const std::string newSet = scalar(*sa, "SELECT MAX(media_set_id) FROM backupmediaset");
  ok(*sa, "INSERT backupmediafamily (media_set_id, family_sequence_number, physical_device_name, device_type) VALUES (" +
              oldSet + ", 1, 'C:\\old.bak', 2) "
              "INSERT backupmediafamily (media_set_id, family_sequence_number, physical_device_name, device_type) VALUES (" +
              newSet + ", 1, 'C:\\new.bak', 2) "
              "INSERT backupset (media_set_id, database_name, backup_finish_date, type) VALUES (" + oldSet +
              ", 'Emporium', '20000101', 'D') "
              "INSERT backupset (media_set_id, database_name, backup_finish_date, type) VALUES (" + newSet +
              ", 'Emporium', '20300101', 'D')");
  // Gives each backup set one file row, so the count must fall from 2 to 1 when the old set is
  // deleted.
  ok(*sa, "INSERT backupfile (backup_set_id, file_number, logical_name) SELECT backup_set_id, 1, 'x' FROM backupset");
  // The cut-off lies between the two finish dates, 2000 and 2030. Deleting the older set must also
  // remove its rows from the file, family and media tables, which are checked one by one.
  auto r = run(*sa, "USE msdb EXEC sp_delete_backuphistory @oldest_date = '20100101'");
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_EQ(rows(*sa, "SELECT database_name FROM backupset"), (std::vector<std::vector<std::string>>{{"Emporium"}}));
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM backupfile"), "1");
  EXPECT_EQ(scalar(*sa, "SELECT RTRIM(physical_device_name) FROM backupmediafamily"), "C:\\new.bak");
  EXPECT_EQ(scalar(*sa, "SELECT name FROM backupmediaset"), "new");
}

// The targets are created by sa first, so the refusals come from missing rights and not from
// missing objects. x.mdf is never created, yet attaching it gives 15247 and not 5105: rights are
// checked before the path.
TEST_F(Maintenance, OthersAreRefused) {
  auto sa = connect("Emporium");
  ok(*sa, "CREATE TABLE dbo.Guarded (v int) INSERT dbo.Guarded VALUES (7)");
  ok(*sa, "EXEC sp_addumpdevice 'disk', 'Keep', 'C:\\MSSQL7\\BACKUP\\Keep.bak'");
  auto plain = plainUser();
  // Stops here if the login failed, since the loop below dereferences the session.
  ASSERT_TRUE(plain);
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"EXEC sp_detach_db 'Emporium'", 229},
      {"EXEC sp_attach_db 'X', 'C:\\MSSQL7\\DATA\\x.mdf'", 15247},
      {"EXEC sp_attach_single_file_db 'X', 'C:\\MSSQL7\\DATA\\x.mdf'", 15247},
      {"EXEC sp_addumpdevice 'disk', 'Mine', 'C:\\MSSQL7\\BACKUP\\Mine.bak'", 15247},
      {"EXEC sp_dropdevice 'Keep', 'delfile'", 15247},
      {"EXEC sp_delete_backuphistory '20991231'", 229},
      {"EXEC sp_rename 'Guarded', 'Taken'", 15247},
      {"EXEC sp_rename 'Guarded.v', 'w', 'COLUMN'", 15247},
      {"EXEC sp_changeobjectowner 'Guarded', 'plain'", 15247},
      {"EXEC sp_MSforeachtable 'DELETE FROM ?'", 229},
  };
  for (const auto &c : cases)
    EXPECT_EQ(firstError(run(*plain, c.sql)), c.error) << c.sql;
  // An error number alone does not prove that nothing happened, so sa checks that the table, its
  // row and the device are still there under their old names.
  EXPECT_EQ(scalar(*sa, "SELECT v FROM dbo.Guarded"), "7");
  EXPECT_EQ(scalar(*sa, "SELECT COUNT(*) FROM master..sysdevices WHERE name = 'Keep'"), "1");
  ok(*sa, "EXEC sp_dropdevice 'Keep' DROP TABLE dbo.Guarded");
}

} // namespace
} // namespace septima::srv::test
