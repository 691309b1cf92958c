#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

namespace {

struct Case {
  std::string call; // the function call, as sent in a SELECT
  std::string want; // its value as text, "NULL" for NULL
};

} // namespace

class Properties : public EngineTest {
protected:
  static void expectAll(Session &s, const std::vector<Case> &cases) {
    for (const auto &k : cases) EXPECT_EQ(scalar(s, "SELECT " + k.call), k.want) << k.call;
  }
  static void ok(Session &s, const std::string &sql) {
    auto c = run(s, sql);
    ASSERT_TRUE(c.errors().empty()) << sql << "\n" << c.errorText();
  }
};

TEST_F(Properties, ObjectPropertyKnowsEveryKindOfObject) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE PropParent (Id int NOT NULL CONSTRAINT PK_PropParent PRIMARY KEY NONCLUSTERED, "
         "Code char(4) NOT NULL CONSTRAINT UQ_PropParent_Code UNIQUE CLUSTERED, Stamp timestamp NULL, Memo text NULL)");
  ok(*s, "CREATE TABLE PropChild (Id int NOT NULL, ParentId int NULL CONSTRAINT FK_PropChild_Parent REFERENCES PropParent (Id), "
         "Qty int NULL CONSTRAINT CK_PropChild_Qty CHECK (Qty > 0), Price int NULL, "
         "CONSTRAINT CK_PropChild_Price CHECK (Price >= 0))");
  ok(*s, "ALTER TABLE PropChild NOCHECK CONSTRAINT CK_PropChild_Price");
  ok(*s, "CREATE TRIGGER PropChildDel ON PropChild FOR DELETE AS RETURN");
  ok(*s, "CREATE TRIGGER PropChildDel2 ON PropChild FOR DELETE, UPDATE AS RETURN");

  expectAll(*s, {
      // kinds of object
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'IsUserTable')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'IsTable')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'IsView')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'IsMSShipped')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'OwnerId')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'IsSystemTable')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'IsUserTable')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'IsMSShipped')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('sysobjects'), 'TableIsFake')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('sysfiles'), 'TableIsFake')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('ProductList'), 'IsView')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('ProductList'), 'IsTable')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('ProductList'), 'IsExecuted')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CustomerOrderCount'), 'IsProcedure')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CustomerOrderCount'), 'IsExtendedProc')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('CustomerOrderCount'), 'ExecIsStartup')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('QuantityLimitRule'), 'IsRule')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('NoPhoneDefault'), 'IsDefault')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('NoPhoneDefault'), 'IsDefaultCnst')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('NoPhoneDefault'), 'IsConstraint')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('DF_Products_UnitPrice'), 'IsDefaultCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('DF_Products_UnitPrice'), 'IsDefault')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('DF_Products_UnitPrice'), 'IsConstraint')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PK_Products'), 'IsPrimaryKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('UQ_Regions_Name'), 'IsUniqueCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('FK_Products_Suppliers'), 'IsForeignKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_Products_UnitPrice'), 'IsCheckCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_Products_UnitPrice'), 'IsConstraint')", "1"},
      // triggers
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'IsTrigger')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'ExecIsInsertTrigger')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'ExecIsUpdateTrigger')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'ExecIsDeleteTrigger')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'ExecIsTriggerDisabled')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders'), 'TableHasInsertTrigger')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders'), 'TableHasDeleteTrigger')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableHasDeleteTrigger')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableDeleteTriggerCount')", "2"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableUpdateTriggerCount')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableInsertTriggerCount')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableDeleteTrigger') - OBJECT_ID('PropChildDel')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableUpdateTrigger') - OBJECT_ID('PropChildDel2')", "0"},
      // constraints: one turned off by NOCHECK
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Price'), 'CnstIsDisabled')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Price'), 'CnstIsNotTrusted')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Price'), 'CnstIsColumn')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Qty'), 'CnstIsDisabled')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Qty'), 'CnstIsNotTrusted')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Qty'), 'CnstIsColumn')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Qty'), 'CnstIsNotRepl')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('FK_PropChild_Parent'), 'CnstIsDisabled')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PK_PropParent'), 'CnstIsClustKey')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PK_PropParent'), 'CnstIsNonclustKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('UQ_PropParent_Code'), 'CnstIsClustKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('UQ_PropParent_Code'), 'CnstIsNonclustKey')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('FK_PropChild_Parent'), 'CnstIsClustKey')", "0"},
      // what a table has
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasIdentity')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropParent'), 'TableHasIdentity')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasPrimaryKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableHasPrimaryKey')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasForeignKey')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Regions'), 'TableHasForeignKey')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Regions'), 'TableHasForeignRef')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableHasForeignRef')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasCheckCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Regions'), 'TableHasCheckCnst')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasDefaultCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Regions'), 'TableHasDefaultCnst')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Regions'), 'TableHasUniqueCnst')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasUniqueCnst')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasIndex')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableHasIndex')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasClustIndex')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasNonclustIndex')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Categories'), 'TableHasNonclustIndex')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropParent'), 'TableHasTimestamp')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasTimestamp')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropParent'), 'TableHasTextImage')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasTextImage')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableHasRowGuidCol')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableFulltextCatalogId')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'TableIsFake')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'IsIndexable')", "1"},
      // names in any case
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'tablehasidentity')", "1"},
      // NULL: no such object, no such property, a property of another kind of object, bad input
      {"OBJECTPROPERTY(-12345, 'IsUserTable')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'NoSuchProperty')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('ProductList'), 'TableHasIdentity')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'ExecIsTriggerDisabled')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), 'CnstIsDisabled')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_Products_UnitPrice'), 'TableHasIndex')", "NULL"},
      {"OBJECTPROPERTY(NULL, 'IsUserTable')", "NULL"},
      {"OBJECTPROPERTY(OBJECT_ID('Products'), NULL)", "NULL"},
      {"OBJECTPROPERTY('abc', 'IsUserTable')", "NULL"},
  });

  // the fake system tables of master; ids are read in the current database
  auto m = connect("master");
  expectAll(*m, {
      {"OBJECTPROPERTY(OBJECT_ID('syscurconfigs'), 'TableIsFake')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('sysconfigures'), 'TableIsFake')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('sysdatabases'), 'IsSystemTable')", "1"},
  });
  const std::string productsId = scalar(*s, "SELECT OBJECT_ID('Products')");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(" + productsId + ", 'IsUserTable')"), "NULL");

  // re-enabled, the constraint is on again; dropped, the table no longer has it
  ok(*s, "ALTER TABLE PropChild CHECK CONSTRAINT CK_PropChild_Price");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('CK_PropChild_Price'), 'CnstIsDisabled')"), "0");
  ok(*s, "DROP TRIGGER PropChildDel");
  EXPECT_EQ(scalar(*s, "SELECT OBJECTPROPERTY(OBJECT_ID('PropChild'), 'TableDeleteTriggerCount')"), "1");
  ok(*s, "DROP TABLE PropChild DROP TABLE PropParent");
}

// What CREATE and ALTER said stays with the object: the SET options in force,
// NOT FOR REPLICATION, ROWGUIDCOL, WITH NOCHECK, disabled triggers, startup.
TEST_F(Properties, ObjectsKeepWhatTheirCreationSaid) {
  auto s = connect("Emporium");
  ok(*s, "SET QUOTED_IDENTIFIER OFF SET ANSI_NULLS ON");
  ok(*s, "CREATE VIEW PropViewQiOff AS SELECT 1 AS x");
  ok(*s, "SET QUOTED_IDENTIFIER ON SET ANSI_NULLS OFF");
  ok(*s, "CREATE PROCEDURE PropProcAnOff AS RETURN 0");
  ok(*s, "SET ANSI_NULLS ON");
  ok(*s, "CREATE TABLE PropRepl (Id int IDENTITY (1, 1) NOT FOR REPLICATION NOT NULL, "
         "Rg uniqueidentifier ROWGUIDCOL NULL, Qty int NULL CONSTRAINT CK_PropRepl_Qty CHECK NOT FOR REPLICATION (Qty > 0))");
  ok(*s, "ALTER TABLE PropRepl WITH NOCHECK ADD CONSTRAINT CK_PropRepl_Id CHECK (Id > 0)");
  ok(*s, "CREATE TRIGGER PropReplIns ON PropRepl FOR INSERT AS RETURN");
  ok(*s, "ALTER TABLE PropRepl DISABLE TRIGGER PropReplIns");
  expectAll(*s, {
      {"OBJECTPROPERTY(OBJECT_ID('PropViewQiOff'), 'ExecIsQuotedIdentOn')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropViewQiOff'), 'ExecIsAnsiNullsOn')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropProcAnOff'), 'ExecIsQuotedIdentOn')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropProcAnOff'), 'ExecIsAnsiNullsOn')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('Orders_FreightLimit'), 'ExecIsQuotedIdentOn')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropRepl'), 'IsAnsiNullsOn')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('PropRepl'), 'TableHasRowGuidCol')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropRepl'), 'Rg', 'IsRowGuidCol')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropRepl'), 'Id', 'IsIdNotForRepl')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropRepl_Qty'), 'CnstIsNotRepl')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropRepl_Qty'), 'CnstIsNotTrusted')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropRepl_Id'), 'CnstIsNotTrusted')", "1"},
      {"OBJECTPROPERTY(OBJECT_ID('CK_PropRepl_Id'), 'CnstIsDisabled')", "0"},
      {"OBJECTPROPERTY(OBJECT_ID('PropReplIns'), 'ExecIsTriggerDisabled')", "1"},
  });
  ok(*s, "DROP VIEW PropViewQiOff DROP PROCEDURE PropProcAnOff DROP TABLE PropRepl");
  auto m = connect("master");
  ok(*m, "CREATE PROCEDURE PropAtStartup AS RETURN 0");
  ok(*m, "EXEC sp_procoption 'PropAtStartup', 'startup', 'true'");
  EXPECT_EQ(scalar(*m, "SELECT OBJECTPROPERTY(OBJECT_ID('PropAtStartup'), 'ExecIsStartup')"), "1");
  ok(*m, "DROP PROCEDURE PropAtStartup");
}

TEST_F(Properties, ColumnPropertyReadsColumnsAndParameters) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE PropCols (Id int IDENTITY (5, 2) NOT NULL, Amount decimal (18, 2) NULL, Name nvarchar (40) NOT NULL, "
         "Code char (6) NULL, Ratio float NULL, Doubled AS Id * 2, Memo ntext NULL, When_ datetime NULL)");
  expectAll(*s, {
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'IsIdentity')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'AllowsNull')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'ColumnId')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'Precision')", "10"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'Scale')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'IsIdNotForRepl')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Amount', 'IsIdentity')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Amount', 'AllowsNull')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Amount', 'Precision')", "18"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Amount', 'Scale')", "2"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'name', 'Precision')", "40"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Name', 'Scale')", "NULL"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Name', 'ColumnId')", "3"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Code', 'Precision')", "6"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Ratio', 'Precision')", "53"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Memo', 'Precision')", "1073741823"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'When_', 'Scale')", "3"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Doubled', 'IsComputed')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Amount', 'IsComputed')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Code', 'IsRowGuidCol')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Code', 'IsFulltextIndexed')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Code', 'UsesAnsiTrim')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Code', 'IsOutParam')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('Products'), 'UnitPrice', 'Precision')", "19"},
      {"COLUMNPROPERTY(OBJECT_ID('Products'), 'UnitPrice', 'Scale')", "4"},
      // a procedure's parameters
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@Orders', 'IsOutParam')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@LastOrder', 'IsOutParam')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@CustomerID', 'IsOutParam')", "0"},
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@CustomerID', 'Precision')", "6"},
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@CustomerID', 'ColumnId')", "1"},
      {"COLUMNPROPERTY(OBJECT_ID('CustomerOrderCount'), '@LastOrder', 'ColumnId')", "3"},
      // NULL for what is not there
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'NoSuchColumn', 'AllowsNull')", "NULL"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), 'Id', 'NoSuchProperty')", "NULL"},
      {"COLUMNPROPERTY(-12345, 'Id', 'AllowsNull')", "NULL"},
      {"COLUMNPROPERTY(OBJECT_ID('PropCols'), NULL, 'AllowsNull')", "NULL"},
  });
  ok(*s, "DROP TABLE PropCols");
}

TEST_F(Properties, IndexPropertyReadsTheIndexRows) {
  auto s = connect("Emporium");
  ok(*s, "CREATE TABLE PropIdx (a int NOT NULL, b varchar (20) NULL, c int NULL)");
  ok(*s, "CREATE UNIQUE CLUSTERED INDEX PropIdx_a ON PropIdx (a) WITH PAD_INDEX, FILLFACTOR = 60");
  ok(*s, "CREATE INDEX PropIdx_bc ON PropIdx (b, c)");
  expectAll(*s, {
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsClustered')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsUnique')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsPadIndex')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IndexFillFactor')", "60"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsStatistics')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsAutoStatistics')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsFulltextKey')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsPageLockDisallowed')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IsRowLockDisallowed')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'IndexDepth')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'propidx_bc', 'IsClustered')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_bc', 'IsUnique')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_bc', 'IsPadIndex')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_bc', 'IndexFillFactor')", "0"},
      // the keys of constraints are indexes too
      {"INDEXPROPERTY(OBJECT_ID('Products'), 'PK_Products', 'IsClustered')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('Products'), 'PK_Products', 'IsUnique')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('Products'), 'IX_Products_Name', 'IsClustered')", "0"},
      {"INDEXPROPERTY(OBJECT_ID('Products'), 'IX_Products_Name', 'IndexFillFactor')", "80"},
      {"INDEXPROPERTY(OBJECT_ID('Regions'), 'UQ_Regions_Name', 'IsUnique')", "1"},
      {"INDEXPROPERTY(OBJECT_ID('Products'), 'PK_Products', 'IndexDepth')", "1"},
      // NULL: no such index, the heap or text rows are no index, no such property
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'NoSuchIndex', 'IsUnique')", "NULL"},
      {"INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_a', 'NoSuchProperty')", "NULL"},
      {"INDEXPROPERTY(OBJECT_ID('Categories'), 'Categories', 'IsClustered')", "NULL"},
      {"INDEXPROPERTY(-12345, 'PropIdx_a', 'IsUnique')", "NULL"},
  });
  // a table big enough for a second level
  ok(*s, "DECLARE @i int SELECT @i = 0 WHILE @i < 2000 BEGIN INSERT PropIdx VALUES (@i, 'row', @i) SELECT @i = @i + 1 END");
  EXPECT_EQ(scalar(*s, "SELECT INDEXPROPERTY(OBJECT_ID('PropIdx'), 'PropIdx_bc', 'IndexDepth')"), "2");
  ok(*s, "DROP TABLE PropIdx");
}

TEST_F(Properties, TypePropertyCoversSystemAndUserTypes) {
  auto s = connect("Emporium");
  ok(*s, "EXEC sp_addtype PropPrice, 'decimal(10,2)', 'NOT NULL'");
  expectAll(*s, {
      {"TYPEPROPERTY('int', 'Precision')", "10"},
      {"TYPEPROPERTY('int', 'Scale')", "0"},
      {"TYPEPROPERTY('int', 'AllowsNull')", "1"},
      {"TYPEPROPERTY('int', 'OwnerId')", "1"},
      {"TYPEPROPERTY('bit', 'AllowsNull')", "0"},
      {"TYPEPROPERTY('varchar', 'Precision')", "8000"},
      {"TYPEPROPERTY('nvarchar', 'Precision')", "4000"},
      {"TYPEPROPERTY('varchar', 'Scale')", "NULL"},
      {"TYPEPROPERTY('money', 'Scale')", "4"},
      {"TYPEPROPERTY('sysname', 'Precision')", "128"},
      {"TYPEPROPERTY('PhoneNumber', 'Precision')", "24"},
      {"TYPEPROPERTY('PhoneNumber', 'AllowsNull')", "1"},
      {"TYPEPROPERTY('PhoneNumber', 'UsesAnsiTrim')", "1"},
      {"TYPEPROPERTY('PropPrice', 'Precision')", "10"},
      {"TYPEPROPERTY('propprice', 'Scale')", "2"},
      {"TYPEPROPERTY('PropPrice', 'AllowsNull')", "0"},
      {"TYPEPROPERTY('PropPrice', 'OwnerId')", "1"},
      {"TYPEPROPERTY('NoSuchType', 'Precision')", "NULL"},
      {"TYPEPROPERTY('int', 'NoSuchProperty')", "NULL"},
      {"TYPEPROPERTY(NULL, 'Precision')", "NULL"},
  });
  ok(*s, "EXEC sp_droptype PropPrice");
  EXPECT_EQ(scalar(*s, "SELECT TYPEPROPERTY('PropPrice', 'Precision')"), "NULL");
}

TEST_F(Properties, DatabasePropertyFollowsTheOptions) {
  auto s = connect("master");
  ok(*s, "CREATE DATABASE PropDb");
  struct Opt {
    const char *option, *property;
  };
  const Opt opts[] = {
      {"autoclose", "IsAutoClose"},
      {"auto create statistics", "IsAutoCreateStatistics"},
      {"auto update statistics", "IsAutoUpdateStatistics"},
      {"autoshrink", "IsAutoShrink"},
      {"dbo use only", "IsDboOnly"},
      {"offline", "IsOffline"},
      {"read only", "IsReadOnly"},
      {"select into/bulkcopy", "IsBulkCopy"},
      {"single user", "IsSingleUser"},
      {"torn page detection", "IsTornPageDetectionEnabled"},
      {"trunc. log on chkpt.", "IsTruncLog"},
      {"ANSI null default", "IsAnsiNullDefault"},
      {"ANSI nulls", "IsAnsiNullsEnabled"},
      {"ANSI warnings", "IsAnsiWarningsEnabled"},
      {"cursor close on commit", "IsCloseCursorsOnCommitEnabled"},
      {"default to local cursor", "IsLocalCursorsDefault"},
      {"concat null yields null", "IsNullConcat"},
      {"recursive triggers", "IsRecursiveTriggersEnabled"},
      {"quoted identifier", "IsQuotedIdentifiersEnabled"},
  };
  for (const auto &o : opts) {
    const std::string get = std::string("SELECT DATABASEPROPERTY('PropDb', '") + o.property + "')";
    for (const char *value : {"true", "false"}) {
      ok(*s, std::string("EXEC sp_dboption 'PropDb', '") + o.option + "', '" + value + "'");
      EXPECT_EQ(scalar(*s, get), value == std::string("true") ? "1" : "0") << o.option << " " << value;
    }
  }
  expectAll(*s, {
      {"DATABASEPROPERTY('PropDb', 'Version')", "515"},
      {"DATABASEPROPERTY('PropDb', 'IsSuspect')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsInLoad')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsInRecovery')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsInStandBy')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsEmergencyMode')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsNotRecovered')", "0"},
      {"DATABASEPROPERTY('PropDb', 'IsFulltextEnabled')", "0"},
      {"DATABASEPROPERTY('master', 'IsAutoCreateStatistics')", "1"},
      {"DATABASEPROPERTY('MASTER', 'istrunclog')", "1"},
      {"DATABASEPROPERTY('tempdb', 'IsTruncLog')", "1"},
      {"DATABASEPROPERTY('NoSuchDb', 'IsReadOnly')", "NULL"},
      {"DATABASEPROPERTY('PropDb', 'NoSuchProperty')", "NULL"},
      {"DATABASEPROPERTY(NULL, 'IsReadOnly')", "NULL"},
  });
  ok(*s, "DROP DATABASE PropDb");
  EXPECT_EQ(scalar(*s, "SELECT DATABASEPROPERTY('PropDb', 'Version')"), "NULL");
}

TEST_F(Properties, PermissionsAndMembershipOfTheCurrentUser) {
  auto sa = connect("Emporium");
  ok(*sa, "EXEC sp_addlogin 'propuser', 'Pw1', 'Emporium'\n"
          "EXEC sp_grantdbaccess 'propuser'\n"
          "EXEC sp_addrole 'PropOuter'\n"
          "EXEC sp_addrole 'PropInner'\n"
          "EXEC sp_addrolemember 'PropOuter', 'PropInner'\n"
          "EXEC sp_addrolemember 'PropInner', 'propuser'\n"
          "CREATE TABLE PropPerm (a int NULL, b int NULL)\n"
          "GRANT SELECT ON PropPerm TO propuser\n"
          "GRANT UPDATE (a) ON PropPerm TO PropOuter\n"
          "GRANT INSERT ON PropPerm TO propuser WITH GRANT OPTION\n"
          "DENY DELETE ON PropPerm TO PropInner\n"
          "GRANT DELETE ON PropPerm TO propuser\n"
          "GRANT EXECUTE ON CustomerOrderCount TO PropOuter\n"
          "GRANT CREATE TABLE TO PropOuter\n"
          "GRANT CREATE VIEW TO propuser\n"
          "DENY CREATE VIEW TO PropInner\n");
  auto u = connect("Emporium", "propuser", "Pw1");
  ASSERT_TRUE(u);
  const std::string t = "OBJECT_ID('PropPerm')";
  expectAll(*u, {
      // SELECT ALL + SELECT ANY + UPDATE ANY + INSERT, INSERT grantable; the deny through a role wins
      {("PERMISSIONS(" + t + ")"), std::to_string(1 | 8 | 4096 | 8192 | (8 << 16))},
      {("PERMISSIONS(" + t + ", 'a')"), "3"},
      {("PERMISSIONS(" + t + ", 'b')"), "1"},
      {"PERMISSIONS(OBJECT_ID('CustomerOrderCount'))", "32"},
      {"PERMISSIONS(OBJECT_ID('ProductsInCategory'))", "0"},
      {"PERMISSIONS(OBJECT_ID('sysobjects')) & 1", "1"},
      // CREATE TABLE through the role; CREATE VIEW denied through the role
      {"PERMISSIONS()", "2"},
      {("PERMISSIONS(" + t + ", 'nosuchcolumn')"), "NULL"},
      {"PERMISSIONS(-12345)", "NULL"},
      {"IS_MEMBER('PropInner')", "1"},
      {"IS_MEMBER('PropOuter')", "1"},
      {"IS_MEMBER('public')", "1"},
      {"IS_MEMBER('db_owner')", "0"},
      {"IS_MEMBER('NoSuchRole')", "NULL"},
      {"HAS_DBACCESS('Emporium')", "1"},
      {"HAS_DBACCESS('model')", "0"},
      {"HAS_DBACCESS('NoSuchDb')", "NULL"},
  });
  // the owner of everything: every permission, each grantable
  const int64_t table = 1 | 2 | 4 | 8 | 16 | 4096 | 8192 | 16384;
  expectAll(*sa, {
      {("PERMISSIONS(" + t + ")"), std::to_string(table | (table << 16))},
      {"PERMISSIONS(OBJECT_ID('CustomerOrderCount'))", std::to_string(32 | (32 << 16))},
      {"PERMISSIONS(OBJECT_ID('ProductList')) & 4", "0"},
      {"PERMISSIONS()", std::to_string(254 | (254 << 16))},
      {"IS_MEMBER('db_owner')", "1"},
      {"HAS_DBACCESS('model')", "1"},
  });
  ok(*sa, "DROP TABLE PropPerm");
}
