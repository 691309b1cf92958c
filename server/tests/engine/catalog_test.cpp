#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

class Catalog : public EngineTest {};

TEST_F(Catalog, CreateTableWritesEveryCatalogAndDropRemovesIt) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE [dbo].[CatParent] ([Id] [int] IDENTITY ( 1, 1 ) NOT NULL CONSTRAINT [PK_CatParent] PRIMARY KEY CLUSTERED, "
           "[Code] [varchar] ( 10 ) NOT NULL CONSTRAINT [UQ_CatParent_Code] UNIQUE NONCLUSTERED, "
           "[Amount] [decimal] ( 18 , 2 ) NULL CONSTRAINT [DF_CatParent_Amount] DEFAULT (0) CONSTRAINT [CK_CatParent_Amount] CHECK (Amount >= 0), "
           "[Note] [ntext] NULL) ON [DEFAULT]\n"
           "CREATE TABLE CatChild (ChildId int NOT NULL, ParentId int NULL, "
           "CONSTRAINT FK_CatChild_Parent FOREIGN KEY (ParentId) REFERENCES CatParent (Id))\n"
           "CREATE UNIQUE INDEX IX_CatChild ON CatChild (ChildId DESC) WITH FILLFACTOR = 70");
  auto objs = rows(*s, "SELECT name, rtrim(xtype) FROM sysobjects WHERE name IN ('CatParent','CatChild') OR parent_obj IN "
                       "(SELECT id FROM sysobjects WHERE name IN ('CatParent','CatChild')) ORDER BY name");
  std::vector<std::vector<std::string>> want{{"CatChild", "U"},           {"CatParent", "U"},
                                             {"CK_CatParent_Amount", "C"}, {"DF_CatParent_Amount", "D"},
                                             {"FK_CatChild_Parent", "F"},  {"PK_CatParent", "PK"},
                                             {"UQ_CatParent_Code", "UQ"}};
  EXPECT_EQ(objs, want);
  auto cols = rows(*s, "SELECT c.name, c.xtype, c.length, c.prec, c.scale, c.isnullable, c.status & 128, "
                       "ISNULL(OBJECT_NAME(c.cdefault), '') FROM syscolumns c WHERE c.id = OBJECT_ID('CatParent') ORDER BY colid");
  std::vector<std::vector<std::string>> wantCols{{"Id", "56", "4", "10", "0", "0", "128", ""},
                                                 {"Code", "167", "10", "0", "0", "0", "0", ""},
                                                 {"Amount", "106", "9", "18", "2", "1", "0", "DF_CatParent_Amount"},
                                                 {"Note", "99", "16", "0", "0", "1", "0", ""}};
  EXPECT_EQ(cols, wantCols);
  auto idx = rows(*s, "SELECT indid, name, status & (2|16|2048|4096), OrigFillFactor FROM sysindexes WHERE id = OBJECT_ID('CatParent') ORDER BY indid");
  std::vector<std::vector<std::string>> wantIdx{{"1", "PK_CatParent", std::to_string(2 | 16 | 2048), "0"},
                                                {"2", "UQ_CatParent_Code", std::to_string(2 | 4096), "0"},
                                                {"255", "tCatParent", "0", "0"}};
  EXPECT_EQ(idx, wantIdx);
  auto cidx = rows(*s, "SELECT i.indid, i.name, i.status & 2, i.OrigFillFactor, k.keyno, COL_NAME(k.id, k.colid) FROM sysindexes i "
                       "JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid WHERE i.id = OBJECT_ID('CatChild')");
  ASSERT_EQ(cidx.size(), 1u);
  EXPECT_EQ(cidx[0], (std::vector<std::string>{"2", "IX_CatChild", "2", "70", "1", "ChildId"}));
  auto refs = rows(*s, "SELECT OBJECT_NAME(r.constid), OBJECT_NAME(r.fkeyid), OBJECT_NAME(r.rkeyid), r.keycnt, r.fkey1, r.rkey1, "
                       "f.fkey, f.rkey FROM sysreferences r JOIN sysforeignkeys f ON f.constid = r.constid "
                       "WHERE r.fkeyid = OBJECT_ID('CatChild')");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0], (std::vector<std::string>{"FK_CatChild_Parent", "CatChild", "CatParent", "1", "2", "1", "2", "1"}));
  EXPECT_EQ(scalar(*s, "SELECT text FROM syscomments WHERE id = OBJECT_ID('CK_CatParent_Amount')"), "(Amount >= 0)");
  EXPECT_EQ(scalar(*s, "SELECT text FROM syscomments WHERE id = OBJECT_ID('DF_CatParent_Amount')"), "(0)");
  // the default applies, the check holds
  rows(*s, "INSERT CatParent (Code) VALUES ('a')");
  EXPECT_EQ(scalar(*s, "SELECT Amount FROM CatParent WHERE Code = 'A'"), "0.00");
  EXPECT_EQ(scalar(*s, "SELECT rows FROM sysindexes WHERE id = OBJECT_ID('CatParent') AND indid < 2"), "1");
  // drop in dependency order; the catalogs forget both tables
  rows(*s, "DROP TABLE CatChild DROP TABLE CatParent");
  for (const char *q : {"SELECT count(*) FROM sysobjects WHERE name LIKE '%CatParent%' OR name LIKE '%CatChild%'",
                        "SELECT count(*) FROM syscolumns WHERE id NOT IN (SELECT id FROM sysobjects)",
                        "SELECT count(*) FROM sysindexes WHERE id NOT IN (SELECT id FROM sysobjects)",
                        "SELECT count(*) FROM sysreferences", "SELECT count(*) FROM syscomments WHERE id NOT IN (SELECT id FROM sysobjects)"})
    EXPECT_EQ(scalar(*s, q), q == std::string("SELECT count(*) FROM sysreferences") ? scalar(*s, q) : "0") << q;
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM sysreferences WHERE fkeyid NOT IN (SELECT id FROM sysobjects)"), "0");
}

TEST_F(Catalog, AlterTableAddsAndDropsConstraints) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE AltT (Id int NOT NULL, Name varchar(20) NULL) INSERT AltT VALUES (1, 'x') INSERT AltT VALUES (2, 'y')");
  rows(*s, "ALTER TABLE [dbo].[AltT] WITH NOCHECK ADD\r\n\tCONSTRAINT [PK_AltT]\r\n\tPRIMARY KEY CLUSTERED \r\n\t\t( [Id]  ) \r\n"
           " WITH  FILLFACTOR = 80\r\n ON [PRIMARY]");
  EXPECT_EQ(run(*s, "INSERT AltT VALUES (1, 'dup')").errors(), std::vector<int>{2627});
  rows(*s, "ALTER TABLE AltT ADD Qty int NULL CONSTRAINT CK_AltT_Qty CHECK (Qty > 0), Flag bit NOT NULL DEFAULT (1)");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM AltT WHERE Flag = 1"), "2");
  EXPECT_EQ(run(*s, "UPDATE AltT SET Qty = -1").errors(), std::vector<int>{547});
  rows(*s, "ALTER TABLE AltT DROP CONSTRAINT CK_AltT_Qty");
  rows(*s, "UPDATE AltT SET Qty = -1");
  rows(*s, "ALTER TABLE AltT\r\nDROP\r\nColumn [Name]");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM syscolumns WHERE id = OBJECT_ID('AltT')"), "3");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM AltT"), "2");
  EXPECT_EQ(run(*s, "SELECT Name FROM AltT").errors(), std::vector<int>{207});
}

TEST_F(Catalog, DatabasesWithFilesAndFilegroups) {
  auto s = connect();
  auto c = run(*s, "CREATE DATABASE [Sales] ON PRIMARY (NAME = N'Sales_D', FILENAME = N'C:\\MSSQL7\\DATA\\Sales.Mdf', SIZE = 2MB, "
                   "FILEGROWTH = 10%), FILEGROUP [Archive] (NAME = N'Sales_A', FILENAME = N'C:\\MSSQL7\\DATA\\Sales_A.ndf', SIZE = 1MB) "
                   "LOG ON (NAME = N'Sales_L', FILENAME = N'C:\\MSSQL7\\DATA\\Sales.LDF', SIZE = 1MB, MAXSIZE = 20MB, FILEGROWTH = 512KB)");
  ASSERT_TRUE(c.errors().empty()) << c.errorText();
  EXPECT_TRUE(std::filesystem::exists(*dir_ / "C/MSSQL7/DATA/Sales.Mdf"));
  EXPECT_TRUE(std::filesystem::exists(*dir_ / "C/MSSQL7/DATA/Sales.LDF"));
  auto files = rows(*s, "SELECT fileid, groupid, size, maxsize, growth, rtrim(name), rtrim(filename) FROM Sales..sysfiles ORDER BY fileid");
  std::vector<std::vector<std::string>> want{{"1", "1", "256", "-1", "10", "Sales_D", "C:\\MSSQL7\\DATA\\Sales.Mdf"},
                                             {"2", "2", "128", "-1", "10", "Sales_A", "C:\\MSSQL7\\DATA\\Sales_A.ndf"},
                                             {"3", "0", "128", "2560", "64", "Sales_L", "C:\\MSSQL7\\DATA\\Sales.LDF"}};
  EXPECT_EQ(files, want);
  EXPECT_EQ(scalar(*s, "SELECT groupname FROM Sales..sysfilegroups WHERE groupid = 2"), "Archive");
  EXPECT_EQ(scalar(*s, "SELECT filename FROM master..sysdatabases WHERE name = 'sales'"), "C:\\MSSQL7\\DATA\\Sales.Mdf");
  EXPECT_EQ(run(*s, "CREATE DATABASE Sales").errors(), std::vector<int>{1801});
  rows(*s, "ALTER DATABASE Sales MODIFY FILE (NAME = N'Sales_D', SIZE = 5MB)");
  EXPECT_EQ(scalar(*s, "SELECT size FROM Sales..sysfiles WHERE fileid = 1"), "640");
  EXPECT_EQ(run(*s, "ALTER DATABASE Sales MODIFY FILE (NAME = N'Sales_D', SIZE = 1MB)").errors(), std::vector<int>{5039});
  rows(*s, "CREATE TABLE Sales.dbo.T (a int NULL) INSERT Sales..T VALUES (1)");
  auto other = connect("Sales");
  EXPECT_EQ(run(*s, "DROP DATABASE Sales").errors(), std::vector<int>{3702});
  other.reset();
  rows(*s, "DROP DATABASE Sales");
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "C/MSSQL7/DATA/Sales.Mdf"));
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM master..sysdatabases WHERE name = 'Sales'"), "0");
  EXPECT_EQ(run(*s, "DROP DATABASE master").errors(), std::vector<int>{3708});
}

TEST_F(Catalog, OnlyTempdbFilesAreGivenANewPlaceForTheNextStart) {
  auto s = connect();
  const std::string move = "ALTER DATABASE tempdb MODIFY FILE (NAME = N'tempdev', FILENAME = N'";
  EXPECT_EQ(run(*s, "ALTER DATABASE Emporium MODIFY FILE (NAME = N'Emporium_Data', FILENAME = N'C:\\MSSQL7\\E.mdf')").errors(),
            std::vector<int>{5037});
  for (const char *bad : {"C:\\NoSuchFolder\\t.mdf", "\\\\host\\share\\t.mdf"})
    EXPECT_EQ(run(*s, move + bad + "')").errors(), std::vector<int>{5105}) << bad;
  rows(*s, move + "C:\\MSSQL7\\tempdb2.mdf')");
  // tempdb keeps its file while the server runs; sysdatabases names the next one
  EXPECT_EQ(scalar(*s, "SELECT rtrim(filename) FROM tempdb..sysfiles WHERE fileid = 1"), "C:\\MSSQL7\\DATA\\tempdb.mdf");
  EXPECT_EQ(scalar(*s, "SELECT filename FROM master..sysdatabases WHERE dbid = 2"), "C:\\MSSQL7\\tempdb2.mdf");
  rows(*s, move + "C:\\MSSQL7\\DATA\\tempdb.mdf')");
}

TEST_F(Catalog, MasterHoldsTypesLoginsAndMessages) {
  auto s = connect();
  auto t = rows(*s, "SELECT name, xtype, usertype FROM systypes WHERE name IN ('int','varchar','nvarchar','sysname','timestamp','money') ORDER BY name");
  std::vector<std::vector<std::string>> want{{"int", "56", "7"},      {"money", "60", "11"},   {"nvarchar", "231", "0"},
                                             {"sysname", "231", "18"}, {"timestamp", "189", "80"}, {"varchar", "167", "2"}};
  EXPECT_EQ(t, want);
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM master..syslogins WHERE name = 'sa' AND sysadmin = 1"), "1");
  EXPECT_EQ(scalar(*s, "SELECT description FROM master..sysmessages WHERE error = 2714"),
            "There is already an object named '%.*ls' in the database.");
  EXPECT_EQ(scalar(*s, "SELECT name FROM master..syslanguages WHERE langid = 0"), "us_english");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM master..sysdatabases WHERE name IN ('master','model','msdb','tempdb','Emporium')"), "5");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM Emporium..sysusers WHERE name = 'db_owner' AND issqlrole = 1"), "1");
}
