// The catalog helper procedures through a running engine, against the
// demonstration database: result shapes, real answers and refusals.

#include "../engine/EngineFixture.h"

namespace septima::srv::test {
namespace {

std::vector<std::vector<std::string>> textRows(const ResultSet &rs) {
  std::vector<std::vector<std::string>> out;
  for (const auto &r : rs.rows) {
    std::vector<std::string> t;
    for (const auto &v : r)
      t.push_back(text(v));
    out.push_back(t);
  }
  return out;
}

// The row whose column `col` holds `value`; empty when none.
std::vector<std::string> rowWith(const ResultSet &rs, size_t col, const std::string &value) {
  for (auto &r : textRows(rs))
    if (r.size() > col && r[col] == value)
      return r;
  return {};
}

std::vector<std::string> column(const ResultSet &rs, size_t col) {
  std::vector<std::string> out;
  for (auto &r : textRows(rs))
    out.push_back(r.at(col));
  return out;
}

bool hasMessage(const CaptureSink &c, int number) {
  for (const auto &m : c.messages)
    if (m.number == number)
      return true;
  return false;
}

class CatalogProcs : public EngineTest {};

TEST_F(CatalogProcs, ResultColumnsAreTheServersOwn) {
  auto s = connect("Emporium");
  ASSERT_TRUE(s);
  const std::string odbcColumns =
      "DATA_TYPE,TYPE_NAME,PRECISION,LENGTH,SCALE,RADIX,NULLABLE,REMARKS,COLUMN_DEF,SQL_DATA_TYPE,SQL_DATETIME_SUB,"
      "CHAR_OCTET_LENGTH,ORDINAL_POSITION,IS_NULLABLE,SS_DATA_TYPE";
  const std::string helpColumns =
      "Column_name,Type,Computed,Length,Prec,Scale,Nullable,TrimTrailingBlanks,FixedLenNullInSource";
  const std::string constraintColumns = "constraint_type,constraint_name,status_enabled,status_for_replication,constraint_keys";
  struct Case {
    std::string sql;
    std::vector<std::string> sets;
  } cases[] = {
      {"EXEC sp_help",
       {"Name,Owner,Object_type", "User_type,Storage_type,Length,Prec,Scale,Nullable,Default_name,Rule_name"}},
      {"EXEC sp_help 'Products'",
       {"Name,Owner,Type,Created_datetime", helpColumns, "Identity,Seed,Increment,Not For Replication", "RowGuidCol",
        "Data_located_on_filegroup", "index_name,index_description,index_keys", constraintColumns,
        "Table is referenced by foreign key"}},
      {"EXEC sp_help '[dbo].[ProductList]'",
       {"Name,Owner,Type,Created_datetime", helpColumns, "Identity,Seed,Increment,Not For Replication", "RowGuidCol"}},
      {"EXEC sp_help 'dbo.CustomerOrderCount'",
       {"Name,Owner,Type,Created_datetime", "Parameter_name,Type,Length,Prec,Scale,Param_order"}},
      {"EXEC sp_help 'PhoneNumber'", {"Type_name,Storage_type,Length,Prec,Scale,Nullable,Default_name,Rule_name"}},
      {"EXEC sp_helpindex '[dbo].[Orders]'", {"index_name,index_description,index_keys"}},
      {"EXEC sp_helpconstraint '[dbo].[Orders]'",
       {"Object Name", constraintColumns, "Table is referenced by foreign key"}},
      {"EXEC sp_helpconstraint 'Orders', 'nomsg'", {constraintColumns, "Table is referenced by foreign key"}},
      {"GRANT SELECT ON Regions TO public EXEC sp_helprotect 'Regions'",
       {"Owner,Object,Grantee,Grantor,ProtectType,Action,Column"}},
      {"EXEC sp_fkeys @pktable_name =  'Customers'  , @pktable_owner =  'dbo'",
       {"PKTABLE_QUALIFIER,PKTABLE_OWNER,PKTABLE_NAME,PKCOLUMN_NAME,FKTABLE_QUALIFIER,FKTABLE_OWNER,FKTABLE_NAME,"
        "FKCOLUMN_NAME,KEY_SEQ,UPDATE_RULE,DELETE_RULE,FK_NAME,PK_NAME"}},
      {"EXEC sp_pkeys @table_name = 'Orders', @table_owner = 'dbo'",
       {"TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,COLUMN_NAME,KEY_SEQ,PK_NAME"}},
      {"EXEC sp_columns 'Orders'", {"TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,COLUMN_NAME," + odbcColumns}},
      {"EXEC sp_tables", {"TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,TABLE_TYPE,REMARKS"}},
      {"EXEC sp_stored_procedures",
       {"PROCEDURE_QUALIFIER,PROCEDURE_OWNER,PROCEDURE_NAME,NUM_INPUT_PARAMS,NUM_OUTPUT_PARAMS,NUM_RESULT_SETS,REMARKS,"
        "PROCEDURE_TYPE"}},
      {"EXEC sp_sproc_columns 'CustomerOrderCount'",
       {"PROCEDURE_QUALIFIER,PROCEDURE_OWNER,PROCEDURE_NAME,COLUMN_NAME,COLUMN_TYPE," + odbcColumns}},
      {"EXEC sp_MSdependencies N'[dbo].[Orders]', NULL, 0x401fd", {"oType,oObjName,oOwner,oSequence"}},
      {"EXEC sp_statistics 'Orders'",
       {"TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,NON_UNIQUE,INDEX_QUALIFIER,INDEX_NAME,TYPE,SEQ_IN_INDEX,COLUMN_NAME,"
        "COLLATION,CARDINALITY,PAGES,FILTER_CONDITION"}},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount'",
       {"PROCEDURE_CATALOG,PROCEDURE_SCHEMA,PROCEDURE_NAME,PARAMETER_NAME,ORDINAL_POSITION,PARAMETER_TYPE,"
        "PARAMETER_HASDEFAULT,PARAMETER_DEFAULT,IS_NULLABLE,DATA_TYPE,CHARACTER_MAXIMUM_LENGTH,CHARACTER_OCTET_LENGTH,"
        "NUMERIC_PRECISION,NUMERIC_SCALE,DESCRIPTION,TYPE_NAME,LOCAL_TYPE_NAME"}},
  };
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    EXPECT_TRUE(r.errors().empty()) << c.sql << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), c.sets.size()) << c.sql;
    for (size_t i = 0; i < c.sets.size(); ++i)
      EXPECT_EQ(names(r.sets[i]), c.sets[i]) << c.sql << " set " << i;
  }
}

TEST_F(CatalogProcs, ColumnTypesFollowTheOdbcCatalog) {
  auto s = connect("Emporium");
  auto r = run(*s, "EXEC sp_columns 'Orders'");
  ASSERT_EQ(r.sets.size(), 1u);
  const auto &cols = r.sets[0].columns;
  ASSERT_EQ(cols.size(), 19u);
  EXPECT_EQ(cols[4].type, SqlType::SmallInt);  // DATA_TYPE
  EXPECT_EQ(cols[6].type, SqlType::Int);       // PRECISION
  EXPECT_EQ(cols[12].type, SqlType::NVarChar); // COLUMN_DEF
  EXPECT_EQ(cols[18].type, SqlType::TinyInt);  // SS_DATA_TYPE
  auto f = run(*s, "EXEC sp_fkeys 'Customers'");
  ASSERT_EQ(f.sets.size(), 1u);
  EXPECT_EQ(f.sets[0].columns[8].type, SqlType::SmallInt); // KEY_SEQ
  auto h = run(*s, "EXEC sp_help 'Orders'");
  ASSERT_GE(h.sets.size(), 1u);
  EXPECT_EQ(h.sets[0].columns[3].type, SqlType::DateTime);
}

TEST_F(CatalogProcs, HelpDescribesTablesViewsProceduresAndTypes) {
  auto s = connect("Emporium");
  auto all = run(*s, "EXEC sp_help");
  ASSERT_EQ(all.sets.size(), 2u);
  EXPECT_EQ(rowWith(all.sets[0], 0, "Orders"), (std::vector<std::string>{"Orders", "dbo", "user table"}));
  EXPECT_EQ(rowWith(all.sets[0], 0, "ProductList"), (std::vector<std::string>{"ProductList", "dbo", "view"}));
  EXPECT_EQ(rowWith(all.sets[0], 0, "CustomerOrderCount")[2], "stored procedure");
  EXPECT_EQ(rowWith(all.sets[0], 0, "PK_Orders")[2], "primary key cns");
  EXPECT_EQ(rowWith(all.sets[1], 0, "PhoneNumber"),
            (std::vector<std::string>{"PhoneNumber", "varchar", "24", "24", "NULL", "yes", "NoPhoneDefault", "none"}));

  auto t = run(*s, "EXEC sp_help '[dbo].[Orders]'");
  ASSERT_EQ(t.sets.size(), 8u) << t.errorText();
  EXPECT_EQ(textRows(t.sets[0])[0][0], "Orders");
  EXPECT_EQ(textRows(t.sets[0])[0][2], "user table");
  struct ColCase {
    std::vector<std::string> row;
  } columns[] = {
      {{"OrderID", "int", "no", "4", "10   ", "0    ", "no", "(n/a)", "(n/a)"}},
      {{"CustomerID", "char", "no", "6", "     ", "     ", "no", "no", "no"}},
      {{"ShippedDate", "datetime", "no", "8", "     ", "     ", "yes", "(n/a)", "(n/a)"}},
      {{"Freight", "money", "no", "8", "19   ", "4    ", "no", "(n/a)", "(n/a)"}},
  };
  for (const auto &c : columns)
    EXPECT_EQ(rowWith(t.sets[1], 0, c.row[0]), c.row);
  EXPECT_EQ(column(t.sets[1], 0),
            (std::vector<std::string>{"OrderID", "CustomerID", "EmployeeID", "OrderDate", "ShippedDate", "Freight"}));
  EXPECT_EQ(textRows(t.sets[2])[0], (std::vector<std::string>{"OrderID", "10000", "1", "0"}));
  EXPECT_EQ(textRows(t.sets[3])[0][0], "No rowguidcol column defined.");
  EXPECT_EQ(textRows(t.sets[4])[0][0], "PRIMARY");
  EXPECT_EQ(column(t.sets[5], 0), (std::vector<std::string>{"IX_Orders_CustomerID", "PK_Orders"}));
  EXPECT_FALSE(rowWith(t.sets[6], 1, "FK_Orders_Customers").empty());
  EXPECT_EQ(textRows(t.sets[7])[0][0], "Emporium.dbo.OrderLines: FK_OrderLines_Orders");

  auto v = run(*s, "EXEC sp_help 'OrderTotals'");
  ASSERT_EQ(v.sets.size(), 4u);
  EXPECT_EQ(column(v.sets[1], 0), (std::vector<std::string>{"OrderID", "Lines", "Total"}));
  EXPECT_EQ(textRows(v.sets[2])[0], (std::vector<std::string>{"No identity column defined.", "NULL", "NULL", "NULL"}));

  auto p = run(*s, "EXEC sp_help CustomerOrderCount");
  ASSERT_EQ(p.sets.size(), 2u);
  EXPECT_EQ(textRows(p.sets[1]), (std::vector<std::vector<std::string>>{{"@CustomerID", "char", "6", "6", "NULL", "1"},
                                                                        {"@Orders", "int", "4", "10", "0", "2"},
                                                                        {"@LastOrder", "datetime", "8", "23", "3", "3"}}));
}

TEST_F(CatalogProcs, HelpIndexDescribesEachIndex) {
  auto s = connect("Emporium");
  struct Case {
    std::string table;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"[dbo].[Products]",
       {{"IX_Products_Name", "nonclustered located on PRIMARY", "ProductName"},
        {"PK_Products", "clustered, unique, primary key located on PRIMARY", "ProductID"}}},
      {"OrderLines", {{"PK_OrderLines", "clustered, unique, primary key located on PRIMARY", "OrderID, LineNo"}}},
      {"dbo.Regions",
       {{"PK_Regions", "clustered, unique, primary key located on PRIMARY", "RegionID"},
        {"UQ_Regions_Name", "nonclustered, unique, unique key located on PRIMARY", "RegionName"}}},
  };
  for (const auto &c : cases) {
    auto r = run(*s, "EXEC sp_helpindex '" + c.table + "'");
    ASSERT_EQ(r.sets.size(), 1u) << c.table << r.errorText();
    EXPECT_EQ(textRows(r.sets[0]), c.rows) << c.table;
  }
  auto none = run(*s, "EXEC sp_helpindex 'ProductList'");
  EXPECT_TRUE(none.sets.empty());
  EXPECT_TRUE(none.errors().empty());
  bool said = false;
  for (auto &m : none.messages)
    said |= m.text == "The object does not have any indexes.";
  EXPECT_TRUE(said);
}

TEST_F(CatalogProcs, HelpConstraintListsKeysChecksDefaultsAndReferences) {
  auto s = connect("Emporium");
  auto r = run(*s, "EXEC sp_helpconstraint '[dbo].[Products]'");
  ASSERT_EQ(r.sets.size(), 3u) << r.errorText();
  EXPECT_EQ(textRows(r.sets[0])[0][0], "[dbo].[Products]");
  const auto rows = textRows(r.sets[1]);
  const std::vector<std::vector<std::string>> expected = {
      {"CHECK on column UnitPrice", "CK_Products_UnitPrice", "Enabled", "Is_For_Replication", "([UnitPrice] >= 0)"},
      {"CHECK on column UnitsInStock", "CK_Products_UnitsInStock", "Enabled", "Is_For_Replication", "([UnitsInStock] >= 0)"},
      {"DEFAULT on column Discontinued", "DF_Products_Discontinued", "(n/a)", "(n/a)", "(0)"},
      {"DEFAULT on column UnitPrice", "DF_Products_UnitPrice", "(n/a)", "(n/a)", "(0)"},
      {"DEFAULT on column UnitsInStock", "DF_Products_UnitsInStock", "(n/a)", "(n/a)", "(0)"},
      {"FOREIGN KEY", "FK_Products_Categories", "Enabled", "Is_For_Replication", "CategoryID"},
      {" ", " ", " ", " ", "REFERENCES Emporium.dbo.Categories (CategoryID)"},
      {"FOREIGN KEY", "FK_Products_Suppliers", "Enabled", "Is_For_Replication", "SupplierID"},
      {" ", " ", " ", " ", "REFERENCES Emporium.dbo.Suppliers (SupplierID)"},
      {"PRIMARY KEY (clustered)", "PK_Products", "(n/a)", "(n/a)", "ProductID"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(textRows(r.sets[2]), (std::vector<std::vector<std::string>>{{"Emporium.dbo.OrderLines: FK_OrderLines_Products"}}));

  // a check naming two columns belongs to the table; a composite key lists its columns
  auto o = run(*s, "EXEC sp_helpconstraint 'Orders'");
  ASSERT_GE(o.sets.size(), 2u);
  EXPECT_EQ(rowWith(o.sets[1], 1, "CK_Orders_Shipped")[0], "CHECK Table Level ");
  auto lines = run(*s, "EXEC sp_helpconstraint 'OrderLines'");
  ASSERT_EQ(lines.sets.size(), 2u);
  EXPECT_EQ(rowWith(lines.sets[1], 1, "PK_OrderLines")[4], "OrderID, LineNo");
  EXPECT_EQ(rowWith(lines.sets[1], 1, "CK_OrderLines_Quantity")[0], "CHECK on column Quantity");
  EXPECT_TRUE(hasMessage(lines, 15470)); // nothing references order lines
}

TEST_F(CatalogProcs, ForeignAndPrimaryKeys) {
  auto s = connect("Emporium");
  // every table that references Employees, one row per key column
  auto byPk = rows(*s, "EXEC sp_fkeys @pktable_name =  'Employees'  , @pktable_owner =  'dbo'");
  EXPECT_EQ(byPk, (std::vector<std::vector<std::string>>{
                      {"Emporium", "dbo", "Employees", "EmployeeID", "Emporium", "dbo", "Employees", "ReportsTo", "1", "1",
                       "1", "FK_Employees_Employees", "PK_Employees"},
                      {"Emporium", "dbo", "Employees", "EmployeeID", "Emporium", "dbo", "Orders", "EmployeeID", "1", "1",
                       "1", "FK_Orders_Employees", "PK_Employees"}}));
  auto byFk = rows(*s, "EXEC sp_fkeys @fktable_name = N'OrderLines'");
  ASSERT_EQ(byFk.size(), 2u);
  EXPECT_EQ(byFk[0][2], "Orders");
  EXPECT_EQ(byFk[1][2], "Products");
  EXPECT_EQ(byFk[1][11], "FK_OrderLines_Products");
  EXPECT_EQ(rows(*s, "EXEC sp_fkeys 'Customers', 'dbo', NULL, 'Orders'").size(), 1u);
  EXPECT_TRUE(rows(*s, "EXEC sp_fkeys 'Customers', 'nobody'").empty());

  auto pk = rows(*s, "EXEC sp_pkeys 'OrderLines'");
  EXPECT_EQ(pk, (std::vector<std::vector<std::string>>{{"Emporium", "dbo", "OrderLines", "OrderID", "1", "PK_OrderLines"},
                                                       {"Emporium", "dbo", "OrderLines", "LineNo", "2", "PK_OrderLines"}}));
  EXPECT_TRUE(rows(*s, "EXEC sp_pkeys 'ProductList'").empty());
}

TEST_F(CatalogProcs, ColumnsDescribeEachTypeForOdbc) {
  auto s = connect("Emporium");
  auto r = rows(*s, "EXEC sp_columns @table_name = 'Orders', @table_owner = 'dbo'");
  ASSERT_EQ(r.size(), 6u);
  // TABLE_QUALIFIER .. SS_DATA_TYPE
  const std::vector<std::vector<std::string>> expected = {
      {"Emporium", "dbo", "Orders", "OrderID", "4", "int identity", "10", "4", "0", "10", "0", "NULL", "NULL", "4", "NULL",
       "NULL", "1", "NO", "56"},
      {"Emporium", "dbo", "Orders", "CustomerID", "1", "char", "6", "6", "NULL", "NULL", "0", "NULL", "NULL", "1", "NULL",
       "6", "2", "NO", "47"},
      {"Emporium", "dbo", "Orders", "EmployeeID", "4", "int", "10", "4", "0", "10", "1", "NULL", "NULL", "4", "NULL", "NULL",
       "3", "YES", "38"},
      {"Emporium", "dbo", "Orders", "OrderDate", "11", "datetime", "23", "16", "3", "NULL", "0", "NULL", "(getdate())", "11",
       "NULL", "NULL", "4", "NO", "61"},
      {"Emporium", "dbo", "Orders", "ShippedDate", "11", "datetime", "23", "16", "3", "NULL", "1", "NULL", "NULL", "11",
       "NULL", "NULL", "5", "YES", "111"},
      {"Emporium", "dbo", "Orders", "Freight", "3", "money", "19", "21", "4", "10", "0", "NULL", "(0)", "3", "NULL", "NULL",
       "6", "NO", "60"},
  };
  EXPECT_EQ(r, expected);
  struct Case {
    const char *sql;
    const char *table, *column, *dataType, *precision, *length;
  } cases[] = {
      {"EXEC sp_columns 'Customers', @column_name = 'CompanyName'", "Customers", "CompanyName", "-9", "60", "120"},
      {"EXEC sp_columns 'Suppliers', NULL, 'Emporium', 'Phone'", "Suppliers", "Phone", "12", "24", "24"},
      {"EXEC sp_columns 'Products', @column_name = 'Discontinued'", "Products", "Discontinued", "-7", "1", "1"},
      {"EXEC sp_columns 'OrderLines', @column_name = 'Discount'", "OrderLines", "Discount", "7", "7", "4"},
      {"EXEC sp_columns 'Orders', @column_name = 'OrderDate', @ODBCVer = 3", "Orders", "OrderDate", "93", "23", "16"},
  };
  for (const auto &c : cases) {
    auto one = rows(*s, c.sql);
    ASSERT_EQ(one.size(), 1u) << c.sql;
    EXPECT_EQ(one[0][2], c.table);
    EXPECT_EQ(one[0][3], c.column);
    EXPECT_EQ(one[0][4], c.dataType) << c.sql;
    EXPECT_EQ(one[0][6], c.precision) << c.sql;
    EXPECT_EQ(one[0][7], c.length) << c.sql;
  }
  // patterns over tables and columns
  auto unit = rows(*s, "EXEC sp_columns @table_name = 'Prod%', @column_name = 'Unit%'");
  std::vector<std::string> seen;
  for (auto &u : unit)
    seen.push_back(u[2] + "." + u[3]);
  EXPECT_EQ(seen, (std::vector<std::string>{"ProductList.UnitPrice", "Products.UnitPrice", "Products.UnitsInStock"}));
}

TEST_F(CatalogProcs, TablesByPatternAndType) {
  auto s = connect("Emporium");
  struct Case {
    std::string sql;
    std::vector<std::string> names;
  } cases[] = {
      {"EXEC sp_tables 'Order%'", {"OrderLines", "Orders", "OrderTotals"}},
      {"EXEC sp_tables '_rders'", {"Orders"}},
      {"EXEC sp_tables @table_name = '%', @table_owner = 'dbo', @table_qualifier = 'Emporium', @table_type = '''VIEW'''",
       {"OrderTotals", "ProductList"}},
      {"EXEC sp_tables 'sys[o-p]%', NULL, NULL, '''SYSTEM TABLE'''", {"sysobjects", "sysprotects"}},
      {"EXEC sp_tables 'Order%', 'nobody'", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(column(run(*s, c.sql).sets.at(0), 2), c.names) << c.sql;
  auto t = rows(*s, "EXEC sp_tables 'Orders'");
  EXPECT_EQ(t, (std::vector<std::vector<std::string>>{{"Emporium", "dbo", "Orders", "TABLE", "NULL"}}));
  // the ODBC enumeration of databases
  auto dbs = column(run(*s, "EXEC sp_tables '', '', '%'").sets.at(0), 0);
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), "Emporium"), dbs.end());
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), "master"), dbs.end());
}

TEST_F(CatalogProcs, ProceduresAndTheirParameters) {
  auto s = connect("Emporium");
  EXPECT_EQ(rows(*s, "EXEC sp_stored_procedures"),
            (std::vector<std::vector<std::string>>{
                {"Emporium", "dbo", "CustomerOrderCount;1", "-1", "-1", "-1", "NULL", "2"},
                {"Emporium", "dbo", "ProductsInCategory;1", "-1", "-1", "-1", "NULL", "2"}}));
  EXPECT_EQ(rows(*s, "EXEC sp_stored_procedures 'Products%'").size(), 1u);

  auto p = rows(*s, "EXEC sp_sproc_columns @procedure_name = 'CustomerOrderCount'");
  ASSERT_EQ(p.size(), 4u);
  struct Case {
    size_t row;
    std::string name, columnType, dataType, typeName, ordinal;
  } cases[] = {
      {0, "@RETURN_VALUE", "5", "4", "int", "0"},
      {1, "@CustomerID", "1", "1", "char", "1"},
      {2, "@Orders", "2", "4", "int", "2"},
      {3, "@LastOrder", "2", "11", "datetime", "3"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(p[c.row][2], "CustomerOrderCount;1");
    EXPECT_EQ(p[c.row][3], c.name);
    EXPECT_EQ(p[c.row][4], c.columnType) << c.name;
    EXPECT_EQ(p[c.row][5], c.dataType) << c.name;
    EXPECT_EQ(p[c.row][6], c.typeName) << c.name;
    EXPECT_EQ(p[c.row][17], c.ordinal) << c.name;
  }
  EXPECT_EQ(p[0][18], "NO");
  EXPECT_EQ(p[1][18], "YES");
  auto one = rows(*s, "EXEC sp_sproc_columns 'ProductsInCategory', 'dbo', NULL, '@Category%'");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0][3], "@CategoryID");
}

TEST_F(CatalogProcs, DependenciesUpAndDown) {
  auto s = connect("Emporium");
  struct Case {
    std::string sql;
    std::vector<std::vector<std::string>> rows; // oType, oObjName, oOwner, oSequence
  } cases[] = {
      // what Orders needs: the tables its foreign keys name, then theirs
      {"EXEC sp_MSdependencies N'[dbo].[Orders]', NULL, 0x1fd",
       {{"8", "Customers", "dbo", "1"}, {"8", "Employees", "dbo", "1"}, {"8", "Regions", "dbo", "2"}}},
      // what needs Orders: its trigger, referencing tables, procedures and views over them
      {"EXEC sp_MSdependencies N'[dbo].[Orders]', NULL, 0x401fd",
       {{"8", "OrderLines", "dbo", "1"},
        {"16", "CustomerOrderCount", "dbo", "1"},
        {"256", "Orders_FreightLimit", "dbo", "1"},
        {"4", "OrderTotals", "dbo", "2"}}},
      {"EXEC sp_MSdependencies 'Orders', NULL, 0x140008", {{"8", "OrderLines", "dbo", "1"}}},
      {"EXEC sp_MSdependencies 'ProductList', NULL, 266749", {}},
      {"EXEC sp_MSdependencies 'ProductList', NULL, 0x1fd", {{"8", "Categories", "dbo", "1"}, {"8", "Products", "dbo", "1"},
                                                             {"8", "Suppliers", "dbo", "2"}, {"8", "Regions", "dbo", "3"}}},
      // every view as input, their direct parents only
      {"EXEC sp_MSdependencies NULL, 4, 0x1001fd",
       {{"8", "Categories", "dbo", "1"}, {"8", "OrderLines", "dbo", "1"}, {"8", "Products", "dbo", "1"}}},
      {"EXEC sp_MSdependencies 'PhoneNumber', 1, 0x80001", {{"1", "PhoneNumber", "dbo", "0"}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rows(*s, c.sql), c.rows) << c.sql;
  // rules and defaults bound to columns are parents of their tables
  auto lines = rows(*s, "EXEC sp_MSdependencies 'OrderLines', NULL, 0x1fd");
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::vector<std::string>{"128", "QuantityLimitRule", "dbo", "1"}),
            lines.end());
  // every object: nothing comes before what it uses
  auto all = rows(*s, "EXEC sp_MSdependencies");
  auto seq = [&](const std::string &name) {
    for (auto &r : all)
      if (r[1] == name)
        return std::stoi(r[3]);
    return -1;
  };
  EXPECT_LT(seq("Regions"), seq("Customers"));
  EXPECT_LT(seq("Customers"), seq("Orders"));
  EXPECT_LT(seq("Orders"), seq("OrderLines"));
  EXPECT_LT(seq("OrderLines"), seq("OrderTotals"));
  EXPECT_LT(seq("NoPhoneDefault"), seq("PhoneNumber"));
}

TEST_F(CatalogProcs, HelpRotectShowsGrantsAndDenials) {
  auto s = connect("Emporium");
  auto setup = run(*s, "EXEC sp_addrole 'auditors' "
                       "GRANT SELECT ON Categories TO auditors "
                       "GRANT UPDATE (CategoryName, Description) ON Categories TO auditors "
                       "DENY EXECUTE ON ProductsInCategory TO auditors "
                       "GRANT CREATE VIEW TO auditors");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  auto r = rows(*s, "EXEC sp_helprotect NULL, 'auditors'");
  const std::vector<std::vector<std::string>> expected = {
      {".", ".", "auditors", "dbo", "Grant     ", "Create View", "."},
      {"dbo", "Categories", "auditors", "dbo", "Grant     ", "Select", "(All+New)"},
      {"dbo", "Categories", "auditors", "dbo", "Grant     ", "Update", "CategoryName"},
      {"dbo", "Categories", "auditors", "dbo", "Grant     ", "Update", "Description"},
      {"dbo", "ProductsInCategory", "auditors", "dbo", "Deny      ", "Execute", "."},
  };
  EXPECT_EQ(r, expected);
  struct Case {
    std::string sql;
    size_t count;
  } cases[] = {
      {"EXEC sp_helprotect '[dbo].[Categories]', 'auditors'", 3},
      {"EXEC sp_helprotect @name = 'Create View'", 1},
      {"EXEC sp_helprotect NULL, 'auditors', NULL, 's'", 1},
      {"EXEC sp_helprotect NULL, 'auditors', 'dbo', 'o'", 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rows(*s, c.sql).size(), c.count) << c.sql;
  EXPECT_EQ(firstError(run(*s, "EXEC sp_helprotect 'Regions', 'auditors'")), 15330);
}

TEST_F(CatalogProcs, RefusalsAndBadNames) {
  auto s = connect("Emporium");
  struct Case {
    const char *sql;
    int error;
  } cases[] = {
      {"EXEC sp_help 'NoSuchTable'", 15009},
      {"EXEC sp_help 'nobody.Orders'", 15009},
      {"EXEC sp_helpindex 'master.dbo.Orders'", 15250},
      {"EXEC sp_helpconstraint 'ProductList'", 15218},
      {"EXEC sp_helpconstraint '[dbo].[Missing]'", 15009},
      {"EXEC sp_helpindex", 201},
      {"EXEC sp_help @object = 'Orders'", 8145},
      {"EXEC sp_help 'Orders', 'extra'", 8144},
      {"EXEC sp_fkeys", 15252},
      {"EXEC sp_pkeys 'Orders', 'dbo', 'master'", 15250},
      {"EXEC sp_columns 'Orders', NULL, 'msdb'", 15250},
      {"EXEC sp_MSdependencies 'NoSuchThing'", 15009},
      {"EXEC sp_statistics", 201},
      {"EXEC sp_statistics 'Orders', @is_unique = 'X'", 15251},
      {"EXEC sp_statistics 'Orders', @accuracy = 'Z'", 15251},
      {"EXEC sp_statistics 'Orders', NULL, 'master'", 15250},
      {"EXEC sp_procedure_params_rowset", 201},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount', @column_name = 'x'", 8145},
  };
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    EXPECT_EQ(firstError(r), c.error) << c.sql << "\n" << r.errorText();
    if (std::string(c.sql) == "EXEC sp_help 'NoSuchTable'")
      EXPECT_EQ(r.messages.at(0).text, "The object 'NoSuchTable' does not exist in database 'Emporium'.");
  }
}

TEST_F(CatalogProcs, NamesAreDataNotText) {
  auto s = connect("Emporium");
  auto made = run(*s, "CREATE TABLE [odd]]name'x] ([a]]b] int NOT NULL CONSTRAINT [PK odd] PRIMARY KEY, c int NULL)");
  ASSERT_TRUE(made.errors().empty()) << made.errorText();
  auto idx = rows(*s, "EXEC sp_helpindex '[dbo].[odd]]name''x]'");
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0][2], "a]b");
  EXPECT_EQ(rows(*s, "EXEC sp_pkeys 'odd]name''x'").at(0).at(3), "a]b");
  EXPECT_EQ(rows(*s, "EXEC sp_columns 'odd]name''x'").size(), 2u);
  // a name that looks like T-SQL is only ever a name
  EXPECT_EQ(firstError(run(*s, "EXEC sp_help 'x''; DROP TABLE Regions --'")), 15009);
  EXPECT_EQ(scalar(*s, "SELECT COUNT(*) FROM Regions"), "6");
}

// Procedures about one object read that object's rows: found however the
// name is cased or patterned, they answer as for its exact name.
TEST_F(CatalogProcs, OneObjectIsFoundByAnySpellingOfItsName) {
  auto s = connect("Emporium");
  struct Case {
    std::string spelled, exact;
  } cases[] = {
      {"EXEC sp_help 'PRODUCTS'", "EXEC sp_help 'Products'"},
      {"EXEC sp_help 'dbo.orders'", "EXEC sp_help 'Orders'"},
      {"EXEC sp_helpindex 'ORDERLINES'", "EXEC sp_helpindex 'OrderLines'"},
      {"EXEC sp_helpconstraint 'orders', 'nomsg'", "EXEC sp_helpconstraint 'Orders', 'nomsg'"},
      {"EXEC sp_pkeys 'oRDERS'", "EXEC sp_pkeys 'Orders'"},
      {"EXEC sp_fkeys 'customers'", "EXEC sp_fkeys 'Customers'"},
      {"EXEC sp_fkeys @fktable_name = 'ORDERS'", "EXEC sp_fkeys @fktable_name = 'Orders'"},
      {"EXEC sp_statistics 'products'", "EXEC sp_statistics 'Products'"},
      {"EXEC sp_columns 'prod_cts'", "EXEC sp_columns 'Products'"},
      {"EXEC sp_columns 'P[r]oducts'", "EXEC sp_columns 'Products'"},
      {"EXEC sp_columns 'CUSTOMERS', @column_name = 'company%'", "EXEC sp_columns 'Customers', @column_name = 'CompanyName'"},
      {"EXEC sp_tables 'suppl%'", "EXEC sp_tables 'Suppliers'"},
      {"EXEC sp_sproc_columns 'customerordercount'", "EXEC sp_sproc_columns 'CustomerOrderCount'"},
      {"EXEC sp_procedure_params_rowset 'CUSTOMERORDERCOUNT'", "EXEC sp_procedure_params_rowset 'CustomerOrderCount'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spelled);
    auto spelled = run(*s, c.spelled), exact = run(*s, c.exact);
    EXPECT_EQ(spelled.errorText(), exact.errorText());
    ASSERT_EQ(spelled.sets.size(), exact.sets.size());
    ASSERT_FALSE(exact.sets.empty() || exact.sets.back().rows.empty());
    for (size_t i = 0; i < exact.sets.size(); ++i)
      EXPECT_EQ(textRows(spelled.sets[i]), textRows(exact.sets[i]));
  }
}

TEST_F(CatalogProcs, AnOrdinaryUserReadsTheCatalog) {
  auto sa = connect("Emporium");
  auto setup = run(*sa, "EXEC sp_addlogin 'reader', 'Reader1', 'Emporium' EXEC sp_grantdbaccess 'reader'");
  ASSERT_TRUE(setup.errors().empty()) << setup.errorText();
  auto u = connect("Emporium", "reader", "Reader1");
  ASSERT_TRUE(u);
  auto h = run(*u, "EXEC sp_help 'Orders'");
  EXPECT_TRUE(h.errors().empty()) << h.errorText();
  EXPECT_EQ(h.sets.size(), 8u);
  EXPECT_EQ(rows(*u, "EXEC sp_pkeys 'Orders'").size(), 1u);
  // from another database the same call reads that database
  auto m = connect("master");
  EXPECT_EQ(firstError(run(*m, "EXEC sp_help 'Orders'")), 15009);
  EXPECT_FALSE(rows(*m, "EXEC sp_tables 'sysdatabases'").empty());
}

TEST_F(CatalogProcs, StatisticsListTheTableThenEachIndexKey) {
  auto s = connect("Emporium");
  const std::string orders = scalar(*s, "SELECT COUNT(*) FROM Orders");
  const std::string regions = scalar(*s, "SELECT COUNT(*) FROM Regions");
  const std::string lines = scalar(*s, "SELECT COUNT(*) FROM OrderLines");
  const std::string products = scalar(*s, "SELECT COUNT(*) FROM Products");
  // PAGES: the table's data pages, each unique index's pages, as sysindexes keeps them
  const auto pages = [&](const std::string &table) {
    return scalar(*s, "SELECT dpages FROM sysindexes WHERE id = OBJECT_ID('" + table + "') AND indid < 2");
  };
  const auto indexPages = [&](const std::string &index) {
    return scalar(*s, "SELECT CASE WHEN indid < 2 THEN dpages ELSE used END FROM sysindexes WHERE name = '" + index + "'");
  };
  using Rows = std::vector<std::vector<std::string>>;
  const std::vector<std::string> ordersTable = {"Emporium", "dbo", "Orders", "NULL", "NULL", "NULL", "0",
                                                "NULL",     "NULL", "NULL",  orders, pages("Orders"), "NULL"};
  const std::vector<std::string> ordersPk = {"Emporium", "dbo", "Orders", "0", "Orders", "PK_Orders", "1",
                                             "1",        "OrderID", "A",   orders, indexPages("PK_Orders"), "NULL"};
  struct Case {
    std::string sql;
    Rows rows; // TABLE_QUALIFIER .. FILTER_CONDITION
  } cases[] = {
      // unique before non-unique, clustered before other; only unique indexes count their rows
      {"EXEC sp_statistics 'Orders'",
       {ordersTable, ordersPk,
        {"Emporium", "dbo", "Orders", "1", "Orders", "IX_Orders_CustomerID", "3", "1", "CustomerID", "A", "NULL", "NULL",
         "NULL"}}},
      {"EXEC sp_statistics @table_name = N'Orders', @table_owner = 'dbo', @is_unique = 'Y'", {ordersTable, ordersPk}},
      {"EXEC sp_statistics 'Regions', NULL, 'Emporium'",
       {{"Emporium", "dbo", "Regions", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", regions, pages("Regions"), "NULL"},
        {"Emporium", "dbo", "Regions", "0", "Regions", "PK_Regions", "1", "1", "RegionID", "A", regions,
         indexPages("PK_Regions"), "NULL"},
        {"Emporium", "dbo", "Regions", "0", "Regions", "UQ_Regions_Name", "3", "1", "RegionName", "A", regions,
         indexPages("UQ_Regions_Name"), "NULL"}}},
      // a composite key gives one row per column, in key order
      {"EXEC sp_statistics 'OrderLines'",
       {{"Emporium", "dbo", "OrderLines", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", lines, pages("OrderLines"),
         "NULL"},
        {"Emporium", "dbo", "OrderLines", "0", "OrderLines", "PK_OrderLines", "1", "1", "OrderID", "A", lines,
         indexPages("PK_OrderLines"), "NULL"},
        {"Emporium", "dbo", "OrderLines", "0", "OrderLines", "PK_OrderLines", "1", "2", "LineNo", "A", lines,
         indexPages("PK_OrderLines"), "NULL"}}},
      {"EXEC sp_statistics 'Products', @index_name = 'ix%'",
       {{"Emporium", "dbo", "Products", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", products, pages("Products"),
         "NULL"},
        {"Emporium", "dbo", "Products", "1", "Products", "IX_Products_Name", "3", "1", "ProductName", "A", "NULL", "NULL",
         "NULL"}}},
      // no such table, a view, another owner, a pattern: nothing, as the server answers
      {"EXEC sp_statistics 'NoSuchTable'", {}},
      {"EXEC sp_statistics 'ProductList'", {}},
      {"EXEC sp_statistics 'Orders', 'nobody'", {}},
      {"EXEC sp_statistics 'Order%'", {}},
  };
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    EXPECT_TRUE(r.errors().empty()) << c.sql << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), 1u) << c.sql;
    EXPECT_EQ(r.sets[0].columns.size(), 13u) << c.sql; // the shape stays when nothing matches
    EXPECT_EQ(textRows(r.sets[0]), c.rows) << c.sql;
  }
  auto r = run(*s, "EXEC sp_statistics 'Orders'");
  ASSERT_EQ(r.sets.size(), 1u);
  const auto &cols = r.sets[0].columns;
  EXPECT_EQ(cols[3].type, SqlType::SmallInt); // NON_UNIQUE
  EXPECT_EQ(cols[6].type, SqlType::SmallInt); // TYPE
  EXPECT_EQ(cols[9].type, SqlType::Char);     // COLLATION
  EXPECT_EQ(cols[10].type, SqlType::Int);     // CARDINALITY
}

TEST_F(CatalogProcs, ParameterRowsetDescribesEachParameter) {
  auto s = connect("Emporium");
  using Rows = std::vector<std::vector<std::string>>;
  const std::vector<std::string> ret = {"Emporium", "dbo", "CustomerOrderCount;1", "@RETURN_VALUE", "0", "4", "0", "NULL",
                                        "0", "3", "NULL", "NULL", "10", "NULL", "NULL", "int", "int"};
  const std::vector<std::string> lastOrder = {"Emporium", "dbo", "CustomerOrderCount;1", "@LastOrder", "3", "2", "0",
                                              "NULL", "1", "135", "NULL", "NULL", "NULL", "NULL", "NULL", "datetime",
                                              "datetime"};
  struct Case {
    std::string sql;
    Rows rows; // PROCEDURE_CATALOG .. LOCAL_TYPE_NAME
  } cases[] = {
      // the return value first, then the parameters in order; OUTPUT ones are input/output
      {"EXEC sp_procedure_params_rowset N'CustomerOrderCount'",
       {ret,
        {"Emporium", "dbo", "CustomerOrderCount;1", "@CustomerID", "1", "1", "0", "NULL", "1", "129", "6", "6", "NULL",
         "NULL", "NULL", "char", "char"},
        {"Emporium", "dbo", "CustomerOrderCount;1", "@Orders", "2", "2", "0", "NULL", "1", "3", "NULL", "NULL", "10", "NULL",
         "NULL", "int", "int"},
        lastOrder}},
      {"EXEC sp_procedure_params_rowset 'ProductsInCategory', 1, 'dbo'",
       {{"Emporium", "dbo", "ProductsInCategory;1", "@RETURN_VALUE", "0", "4", "0", "NULL", "0", "3", "NULL", "NULL", "10",
         "NULL", "NULL", "int", "int"},
        {"Emporium", "dbo", "ProductsInCategory;1", "@CategoryID", "1", "1", "0", "NULL", "1", "3", "NULL", "NULL", "10",
         "NULL", "NULL", "int", "int"}}},
      {"EXEC sp_procedure_params_rowset @procedure_name = 'customerordercount', @parameter_name = '@LastOrder'",
       {lastOrder}},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount', @parameter_name = '@RETURN_VALUE'", {ret}},
      // nothing for an unknown procedure, group, owner or parameter; names are not patterns
      {"EXEC sp_procedure_params_rowset 'NoSuchProcedure'", {}},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount', 2", {}},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount', 1, 'nobody'", {}},
      {"EXEC sp_procedure_params_rowset 'CustomerOrderCount', @parameter_name = '@Nothing'", {}},
      {"EXEC sp_procedure_params_rowset 'Customer%'", {}},
      {"EXEC sp_procedure_params_rowset 'Orders'", {}},
  };
  for (const auto &c : cases) {
    auto r = run(*s, c.sql);
    EXPECT_TRUE(r.errors().empty()) << c.sql << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), 1u) << c.sql;
    EXPECT_EQ(r.sets[0].columns.size(), 17u) << c.sql;
    EXPECT_EQ(textRows(r.sets[0]), c.rows) << c.sql;
  }
  auto r = run(*s, "EXEC sp_procedure_params_rowset 'CustomerOrderCount'");
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.sets[0].columns[4].type, SqlType::SmallInt); // ORDINAL_POSITION
  EXPECT_EQ(r.sets[0].columns[8].type, SqlType::Bit);      // IS_NULLABLE
  EXPECT_EQ(r.sets[0].columns[9].type, SqlType::SmallInt); // DATA_TYPE
}

TEST_F(CatalogProcs, ParameterRowsetTypeCodes) {
  // a database of its own, so Emporium's procedure list stays as it is
  auto m = connect("master");
  auto made = run(*m, "CREATE DATABASE ParamTypes");
  ASSERT_TRUE(made.errors().empty()) << made.errorText();
  auto s = connect("ParamTypes");
  ASSERT_TRUE(s);
  auto proc = run(*s, "EXEC sp_addtype 'Code', 'varchar(12)', 'NULL'");
  ASSERT_TRUE(proc.errors().empty()) << proc.errorText();
  proc = run(*s, "CREATE PROCEDURE dbo.AllTypes @i int, @si smallint, @ti tinyint, @b bit, @r real, @f float, "
                 "@m money, @sm smallmoney, @d decimal(9,2), @n numeric(18,4), @dt datetime, @sdt smalldatetime, "
                 "@c char(10), @vc varchar(30), @nc nchar(5), @nvc nvarchar(40), @bin binary(4), @vb varbinary(20), "
                 "@g uniqueidentifier, @code Code OUTPUT AS RETURN 0");
  ASSERT_TRUE(proc.errors().empty()) << proc.errorText();
  auto r = rows(*s, "EXEC sp_procedure_params_rowset 'AllTypes'");
  ASSERT_EQ(r.size(), 21u);
  struct Case {
    std::string name, dataType, maxLength, octetLength, precision, scale, typeName, localTypeName;
  } cases[] = {
      {"@i", "3", "NULL", "NULL", "10", "NULL", "int", "int"},
      {"@si", "2", "NULL", "NULL", "5", "NULL", "smallint", "smallint"},
      {"@ti", "17", "NULL", "NULL", "3", "NULL", "tinyint", "tinyint"},
      {"@b", "11", "NULL", "NULL", "NULL", "NULL", "bit", "bit"},
      {"@r", "4", "NULL", "NULL", "7", "NULL", "real", "real"},
      {"@f", "5", "NULL", "NULL", "15", "NULL", "float", "float"},
      {"@m", "6", "NULL", "NULL", "19", "NULL", "money", "money"},
      {"@sm", "6", "NULL", "NULL", "10", "NULL", "smallmoney", "smallmoney"},
      {"@d", "131", "NULL", "NULL", "9", "2", "decimal", "decimal"},
      {"@n", "131", "NULL", "NULL", "18", "4", "numeric", "numeric"},
      {"@dt", "135", "NULL", "NULL", "NULL", "NULL", "datetime", "datetime"},
      {"@sdt", "135", "NULL", "NULL", "NULL", "NULL", "smalldatetime", "smalldatetime"},
      {"@c", "129", "10", "10", "NULL", "NULL", "char", "char"},
      {"@vc", "129", "30", "30", "NULL", "NULL", "varchar", "varchar"},
      {"@nc", "130", "5", "10", "NULL", "NULL", "nchar", "nchar"},
      {"@nvc", "130", "40", "80", "NULL", "NULL", "nvarchar", "nvarchar"},
      {"@bin", "128", "4", "4", "NULL", "NULL", "binary", "binary"},
      {"@vb", "128", "20", "20", "NULL", "NULL", "varbinary", "varbinary"},
      {"@g", "72", "NULL", "NULL", "NULL", "NULL", "uniqueidentifier", "uniqueidentifier"},
      // a user type is described by what it is stored as
      {"@code", "129", "12", "12", "NULL", "NULL", "varchar", "Code"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    const auto &row = r[i + 1];
    EXPECT_EQ(row[3], c.name);
    EXPECT_EQ(row[4], std::to_string(i + 1)) << c.name;
    EXPECT_EQ(row[5], c.name == "@code" ? "2" : "1") << c.name;
    EXPECT_EQ((std::vector<std::string>{row[9], row[10], row[11], row[12], row[13], row[15], row[16]}),
              (std::vector<std::string>{c.dataType, c.maxLength, c.octetLength, c.precision, c.scale, c.typeName,
                                        c.localTypeName}))
        << c.name;
  }
}

} // namespace
} // namespace septima::srv::test
