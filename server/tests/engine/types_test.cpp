#include "EngineFixture.h"
#include "SqlConvert.h"
#include "Types.h"

// Every type through a table and back. Exact numerics keep every digit (more
// in exactnumeric_test.cpp); a double read as one keeps its shortest digits
// and stays within the type.

using namespace septima::srv;
using namespace septima::srv::test;

class Types : public EngineTest {};

struct TypeCase {
  const char *decl;
  const char *literal;
  SqlType type;
  int length;
  const char *expect; // text() of what the wire receives
};

TEST_F(Types, EveryTypeRoundTripsWithBoundaryValues) {
  auto s = connect("tempdb");
  static const std::string k8000(8000, 'x');
  const TypeCase cases[] = {
      {"bit", "1", SqlType::Bit, 1, "1"},
      {"tinyint", "255", SqlType::TinyInt, 1, "255"},
      {"tinyint", "0", SqlType::TinyInt, 1, "0"},
      {"smallint", "-32768", SqlType::SmallInt, 2, "-32768"},
      {"int", "2147483647", SqlType::Int, 4, "2147483647"},
      {"int", "-2147483648", SqlType::Int, 4, "-2147483648"},
      {"real", "3.5", SqlType::Real, 4, "3.5"},
      {"float", "1.7976931348623157E308", SqlType::Float, 8, "1.79769e+308"},
      {"money", "92233720368.5477", SqlType::Money, 8, "92233720368.5477"},
      {"money", "-12.3456", SqlType::Money, 8, "-12.3456"},
      {"smallmoney", "214748.3647", SqlType::SmallMoney, 4, "214748.3647"},
      {"decimal(18,2)", "1234567890123.45", SqlType::Decimal, 9, "1234567890123.45"},
      {"numeric(38,0)", "-999999999999999", SqlType::Numeric, 17, "-999999999999999"},
      {"numeric(5,3)", "12.3456", SqlType::Numeric, 5, "12.346"},
      {"datetime", "'1753-01-01 00:00:00.000'", SqlType::DateTime, 8, "dt:-53690:0"},
      {"datetime", "'9999-12-31 23:59:59.997'", SqlType::DateTime, 8, "dt:2958463:25919999"},
      {"smalldatetime", "'2079-06-06 23:59'", SqlType::SmallDateTime, 4, "dt:65535:25902000"},
      // to the nearest minute: 29.998 s down, 29.999 s up, across midnight too
      {"smalldatetime", "'2000-01-01 10:30:29.998'", SqlType::SmallDateTime, 4, "dt:36524:11340000"},
      {"smalldatetime", "'2000-01-01 10:30:29.999'", SqlType::SmallDateTime, 4, "dt:36524:11358000"},
      {"smalldatetime", "'2000-01-01 10:30:30'", SqlType::SmallDateTime, 4, "dt:36524:11358000"},
      {"smalldatetime", "'2000-01-01 23:59:30'", SqlType::SmallDateTime, 4, "dt:36525:0"},
      // the lowest money values have no positive twin
      {"money", "-922337203685477.5808", SqlType::Money, 8, "-922337203685477.5808"},
      {"money", "'-922337203685477.5808'", SqlType::Money, 8, "-922337203685477.5808"},
      {"money", "922337203685477.5807", SqlType::Money, 8, "922337203685477.5807"},
      {"smallmoney", "-214748.3648", SqlType::SmallMoney, 4, "-214748.3648"},
      // past a double's 15 digits
      {"decimal(28,0)", "9999999999999999999999999999", SqlType::Decimal, 13, "9999999999999999999999999999"},
      {"decimal(28,0)", "'-9999999999999999999999999999'", SqlType::Decimal, 13, "-9999999999999999999999999999"},
      {"char(5)", "'ab'", SqlType::Char, 5, "ab   "},
      {"varchar(8000)", "REPLICATE('x', 8000)", SqlType::VarChar, 8000, k8000.c_str()},
      {"nchar(3)", "N'\xc3\xa8'", SqlType::NChar, 3, "\xc3\xa8  "},
      {"nvarchar(4000)", "N'caf\xc3\xa9'", SqlType::NVarChar, 4000, "caf\xc3\xa9"},
      {"text", "'long text'", SqlType::Text, 16, "long text"},
      {"ntext", "N'unicode text'", SqlType::NText, 16, "unicode text"},
      {"binary(4)", "0x0102", SqlType::Binary, 4, "0x01020000"},
      {"varbinary(10)", "0xCAFE", SqlType::VarBinary, 10, "0xCAFE"},
      {"image", "0x00FF", SqlType::Image, 16, "0x00FF"},
      {"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", SqlType::UniqueIdentifier, 16,
       "0xFF19966F868B11D0B42D00C04FC964FF"},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string t = "#rt" + std::to_string(n++);
    auto r = run(*s, "CREATE TABLE " + t + " (v " + c.decl + " NULL) INSERT " + t + " VALUES (" + c.literal + ") SELECT v FROM " + t);
    ASSERT_TRUE(r.errors().empty()) << c.decl << " " << c.literal << "\n" << r.errorText();
    ASSERT_EQ(r.sets.size(), 1u) << c.decl;
    EXPECT_EQ(r.sets[0].columns[0].type, c.type) << c.decl;
    EXPECT_EQ(r.sets[0].columns[0].length, c.length) << c.decl;
    EXPECT_EQ(text(r.sets[0].rows[0][0]), c.expect) << c.decl;
    // NULL goes through as NULL
    auto nr = run(*s, "INSERT " + t + " VALUES (NULL) SELECT v FROM " + t + " WHERE v IS NULL");
    ASSERT_EQ(nr.sets.size(), 1u) << c.decl << nr.errorText();
    EXPECT_TRUE(isNull(nr.sets[0].rows.at(0)[0])) << c.decl;
  }
}

TEST_F(Types, OutOfRangeValuesAreRefused) {
  auto s = connect("tempdb");
  const std::pair<const char *, int> cases[] = {
      {"DECLARE @v tinyint SET @v = 256", 220},
      {"DECLARE @v smallint SET @v = 40000", 220},
      {"DECLARE @v int SET @v = 2147483648", 8115},
      {"DECLARE @v numeric(3,1) SET @v = 100", 8115},
      {"DECLARE @v datetime SET @v = '1752-12-31'", 242},
      {"DECLARE @v datetime SET @v = 'not a date'", 241},
      {"DECLARE @v uniqueidentifier SET @v = 'xyz'", 8169},
      {"DECLARE @v money SET @v = 'abc'", 8114},
      {"DECLARE @v money SET @v = '-922337203685477.5809'", 8115},
      {"DECLARE @v money SET @v = 922337203685478", 8115},
      {"DECLARE @v smallmoney SET @v = -214748.3649", 8115},
      {"DECLARE @v smallmoney SET @v = 214748.3648", 8115},
      {"DECLARE @v decimal(28,0) SET @v = '10000000000000000000000000000'", 8115},
  };
  for (auto &[sql, num] : cases) EXPECT_EQ(run(*s, sql).errors(), std::vector<int>{num}) << sql;
}

// A uniqueidentifier read as binary is its 16 bytes with the first three groups
// little-endian, and those bytes read back as the same GUID.
TEST_F(Types, UniqueidentifierAsBinaryIsItsSixteenBytes) {
  auto s = connect("tempdb");
  const std::string g = "DECLARE @g uniqueidentifier SET @g = '6F9619FF-8B86-D011-B42D-00C04FC964FF' ";
  const std::string bytes = "0xFF19966F868B11D0B42D00C04FC964FF";
  const std::pair<std::string, std::string> cases[] = {
      {g + "SELECT CONVERT(binary(16), @g)", bytes},
      {g + "SELECT CAST(@g AS varbinary(16))", bytes},
      {g + "SELECT CONVERT(varbinary(40), @g)", bytes},
      {g + "SELECT CONVERT(binary(18), @g)", bytes + "0000"},
      {g + "SELECT CONVERT(binary(4), @g)", "0xFF19966F"},
      {g + "DECLARE @b varbinary(16) SET @b = @g SELECT @b", bytes},
      {g + "DECLARE @b binary(16) SELECT @b = @g SELECT @b", bytes},
      {g + "EXEC sp_executesql N'SELECT @b', N'@b varbinary(16)', @g", bytes},
      {"SELECT CONVERT(varchar(36), CONVERT(uniqueidentifier, " + bytes + "))", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {g + "SELECT CONVERT(char(36), CONVERT(uniqueidentifier, CONVERT(varbinary(16), @g)))",
       "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {g + "SELECT CASE WHEN @g = " + bytes + " THEN 'same' ELSE 'differs' END", "same"},
  };
  for (const auto &[sql, expected] : cases) EXPECT_EQ(scalar(*s, sql), expected) << sql;

  rows(*s, "CREATE TABLE GuidBytes (g uniqueidentifier NULL, b varbinary(16) NULL) "
           "INSERT GuidBytes (g) VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF') UPDATE GuidBytes SET b = g "
           "INSERT GuidBytes (b) SELECT g FROM GuidBytes");
  EXPECT_EQ(rows(*s, "SELECT b FROM GuidBytes"), (std::vector<std::vector<std::string>>{{bytes}, {bytes}}));
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM GuidBytes WHERE g = " + bytes), "1");

  // msdb's job ids as binary come back as the same jobs
  const std::string jobs = scalar(*s, "SELECT count(*) FROM msdb..sysjobs");
  ASSERT_NE(jobs, "0");
  EXPECT_EQ(scalar(*s, "SELECT count(*) FROM msdb..sysjobs j WHERE DATALENGTH(CONVERT(varbinary(16), job_id)) = 16 "
                       "AND EXISTS (SELECT * FROM msdb..sysjobs k WHERE k.job_id = CONVERT(binary(16), j.job_id))"),
            jobs);
  rows(*s, "CREATE PROC GuidJob @id varbinary(16) AS SELECT name FROM msdb..sysjobs WHERE job_id = CONVERT(uniqueidentifier, @id)");
  EXPECT_EQ(scalar(*s, "DECLARE @j uniqueidentifier SELECT TOP 1 @j = job_id FROM msdb..sysjobs ORDER BY name EXEC GuidJob @j"),
            scalar(*s, "SELECT TOP 1 name FROM msdb..sysjobs ORDER BY name"));
}

// The same query text run again after its table changed describes the table
// as it is now (its kept statement remembers its columns only until then).
TEST_F(Types, NullabilityFollowsTheTableWhenTheSameQueryRunsAgain) {
  auto s = connect("Emporium");
  ASSERT_TRUE(run(*s, "CREATE TABLE nz (a int NOT NULL, b int NULL) INSERT nz VALUES (1, 2)").errors().empty());
  const std::string query = "SELECT a, b FROM nz";
  for (int i = 0; i < 2; ++i) {
    auto r = run(*s, query);
    ASSERT_TRUE(r.errors().empty()) << r.errorText();
    EXPECT_FALSE(r.sets[0].columns[0].nullable) << i;
    EXPECT_TRUE(r.sets[0].columns[1].nullable) << i;
  }
  auto altered = run(*s, "ALTER TABLE nz ALTER COLUMN a int NULL");
  ASSERT_TRUE(altered.errors().empty()) << altered.errorText();
  auto r = run(*s, query);
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  EXPECT_TRUE(r.sets[0].columns[0].nullable);
}

TEST_F(Types, ColumnMetadataCarriesPrecisionScaleAndNullability) {
  auto s = connect("tempdb");
  auto r = run(*s, "CREATE TABLE #m (a decimal(10,3) NOT NULL, b nvarchar(20) NULL, c int IDENTITY(1,1) NOT NULL) "
                   "INSERT #m (a, b) VALUES (1.5, N'x') SELECT a, b, c, CONVERT(varchar(7), a), GETDATE(), COUNT(*) OVER_ FROM #m GROUP BY a, b, c");
  // "OVER_" is just an alias here
  ASSERT_TRUE(r.errors().empty()) << r.errorText();
  auto &cols = r.sets[0].columns;
  EXPECT_EQ(cols[0].type, SqlType::Decimal);
  EXPECT_EQ(cols[0].precision, 10);
  EXPECT_EQ(cols[0].scale, 3);
  EXPECT_FALSE(cols[0].nullable);
  EXPECT_EQ(cols[1].type, SqlType::NVarChar);
  EXPECT_EQ(cols[1].length, 20);
  EXPECT_TRUE(cols[1].nullable);
  EXPECT_EQ(cols[3].type, SqlType::VarChar);
  EXPECT_EQ(cols[3].length, 7);
  EXPECT_EQ(cols[4].type, SqlType::DateTime);
  EXPECT_EQ(cols[5].type, SqlType::Int);
  EXPECT_EQ(cols[5].name, "OVER_");
  EXPECT_EQ(text(r.sets[0].rows[0][0]), "1.500");
  EXPECT_EQ(text(r.sets[0].rows[0][3]), "1.500"); // a decimal shows every digit of its scale
}

TEST(ExactFromDouble, ReadsFifteenDigitsAndKeepsWithinTheType) {
  const auto money = *resolveType("money", -1, -1, -1);
  const auto smallMoney = *resolveType("smallmoney", -1, -1, -1);
  const auto dec28 = *resolveType("decimal", -1, 28, 0);
  const auto dec18 = *resolveType("decimal", -1, 18, 4);
  struct Case {
    double d;
    const TypeDesc *t;
    const char *expect;
  } cases[] = {
      {-922337203685477.5808, &money, "-922337203685477.5808"},
      {922337203685477.5807, &money, "922337203685477.5807"},
      {-214748.3648, &smallMoney, "-214748.3648"},
      {1e28, &dec28, "9999999999999999999999999999"},
      {-1e28, &dec28, "-9999999999999999999999999999"},
      // really past the type (a computed value): its own digits, not the edge
      {1e30, &dec28, "1000000000000000000000000000000"},
      {1e30, &money, "922337203685477.5807"},
      {123456.785, &dec18, "123456.7850"},
      {123456789012.3456, &dec18, "123456789012.3456"},
      {0.1 + 0.2, &dec18, "0.3000"},
      {-0.00004, &dec18, "0.0000"},
      {0.0, &dec18, "0.0000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(conv::formatDecimal(exactFromStoredDouble(c.d, *c.t)), c.expect) << c.d << " " << c.t->declaration();
}

TEST(ExactFromDouble, RefusesWhatIsPastTheTypeButTakesTheNearestDoubleToItsEdge) {
  const auto money = *resolveType("money", -1, -1, -1);
  const auto dec5 = *resolveType("decimal", -1, 5, 2);
  auto low = exactFromDouble(-922337203685477.5808, money);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->unscaled, __int128(INT64_MIN));
  EXPECT_FALSE(exactFromDouble(-922337203685478.0, money));
  EXPECT_FALSE(exactFromDouble(1e300, money));
  EXPECT_FALSE(exactFromDouble(1000.0, dec5));
  auto in = exactFromDouble(999.994, dec5);
  ASSERT_TRUE(in);
  EXPECT_EQ(conv::formatDecimal(*in), "999.99");
  EXPECT_FALSE(exactFromDouble(999.996, dec5));
  EXPECT_TRUE(exactFits(DecimalValue{INT64_MIN, 4}, money));
  EXPECT_FALSE(exactFits(DecimalValue{__int128(INT64_MIN) - 1, 4}, money));
}
