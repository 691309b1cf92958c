// The options of INSERT BULK as the rows that follow it take them.
#include "EngineFixture.h"

using namespace septima::srv;
using namespace septima::srv::test;

class BulkOptions : public EngineTest {
protected:
  // Sends the rows as the bulk load that follows an INSERT BULK, its columns named.
  static CaptureSink load(Session &s, const std::vector<std::string> &names, std::vector<std::vector<Value>> rows) {
    BulkLoad load;
    for (const auto &n : names) {
      load.columns.emplace_back();
      load.columns.back().name = n;
    }
    load.rows = std::move(rows);
    CaptureSink sink;
    s.executeBulk(load, sink);
    return sink;
  }
};

// KEEP_IDENTITY keeps the identity values sent and the table's counter goes
// on after them; without it the server numbers the rows. Options with values
// (hints only) are taken with them.
TEST_F(BulkOptions, IdentityKeptOnlyWhenAsked) {
  auto s = connect("Emporium");
  struct Case {
    const char *options;
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      {"WITH (ROWS_PER_BATCH = 10, KEEP_IDENTITY, ORDER (id ASC), KILOBYTES_PER_BATCH=64)",
       {{"1", "zero"}, {"77", "one"}, {"78", "two"}, {"79", "three"}}},
      {"WITH (TABLOCK)", {{"1", "zero"}, {"2", "one"}, {"3", "two"}, {"4", "three"}}},
      {"", {{"1", "zero"}, {"2", "one"}, {"3", "two"}, {"4", "three"}}},
  };
  for (const auto &c : cases) {
    rows(*s, "IF OBJECT_ID('BulkIds') IS NOT NULL DROP TABLE BulkIds "
             "CREATE TABLE BulkIds (id int IDENTITY(1,1) NOT NULL, name varchar(10) NOT NULL) "
             "INSERT BulkIds (name) VALUES ('zero')");
    auto ins = run(*s, std::string("insert bulk BulkIds ([id] int, [name] varchar(10)) ") + c.options);
    ASSERT_TRUE(ins.errors().empty()) << c.options << ": " << ins.errorText();
    const CaptureSink sink = load(*s, {"id", "name"}, {{int64_t(77), std::string("one")}, {int64_t(78), std::string("two")}});
    ASSERT_TRUE(sink.errors().empty()) << c.options << ": " << sink.errorText();
    rows(*s, "INSERT BulkIds (name) VALUES ('three')");
    EXPECT_EQ(rows(*s, "SELECT id, name FROM BulkIds ORDER BY id"), c.expected) << c.options;
  }
}

// Columns the load leaves out get what an INSERT gives them: their default,
// the next identity value, a new timestamp.
TEST_F(BulkOptions, ColumnsLeftOutTakeTheirDefaults) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE BulkPart (id int IDENTITY(5,5) NOT NULL, name varchar(10) NOT NULL, "
           "qty int NOT NULL DEFAULT 3, note varchar(10) NULL DEFAULT 'n/a', ts timestamp)");
  auto ins = run(*s, "insert bulk BulkPart ([name] varchar(10))");
  ASSERT_TRUE(ins.errors().empty()) << ins.errorText();
  const CaptureSink sink = load(*s, {"name"}, {{std::string("one")}, {std::string("two")}});
  ASSERT_TRUE(sink.errors().empty()) << sink.errorText();
  EXPECT_EQ(rows(*s, "SELECT id, name, qty, note, CASE WHEN ts IS NULL THEN 'none' ELSE 'set' END FROM BulkPart ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"5", "one", "3", "n/a", "set"}, {"10", "two", "3", "n/a", "set"}}));
}

// SELECT INTO keeps the IDENTITY property of a column copied as it stands
// from one table, so the copy goes on numbering after the values it took;
// an expression, a join or a second copy of the column drops it.
TEST_F(BulkOptions, SelectIntoKeepsIdentity) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE IntoSrc (id int IDENTITY(10,5) NOT NULL, name varchar(10) NULL) "
           "INSERT IntoSrc (name) VALUES ('a') INSERT IntoSrc (name) VALUES ('b')");
  const struct {
    const char *select;
    const char *expected; // the identity column's name, or "" for none
  } cases[] = {
      {"SELECT * INTO IntoCopy FROM IntoSrc", "id"},
      {"SELECT name, id AS k INTO IntoCopy FROM IntoSrc WHERE id > 0", "k"},
      {"SELECT id + 1 AS id, name INTO IntoCopy FROM IntoSrc", ""},
      {"SELECT id, id AS again INTO IntoCopy FROM IntoSrc", ""},
      {"SELECT a.id INTO IntoCopy FROM IntoSrc a JOIN IntoSrc b ON a.id = b.id", ""},
      {"SELECT DISTINCT id INTO IntoCopy FROM IntoSrc", ""},
  };
  for (const auto &c : cases) {
    rows(*s, "IF OBJECT_ID('IntoCopy') IS NOT NULL DROP TABLE IntoCopy");
    auto r = run(*s, c.select);
    ASSERT_TRUE(r.errors().empty()) << c.select << ": " << r.errorText();
    EXPECT_EQ(rows(*s, "SELECT ISNULL((SELECT name FROM syscolumns WHERE id = OBJECT_ID('IntoCopy') "
                       "AND COLUMNPROPERTY(id, name, 'IsIdentity') = 1), '')"),
              (std::vector<std::vector<std::string>>{{c.expected}}))
        << c.select;
  }
  rows(*s, "IF OBJECT_ID('IntoCopy') IS NOT NULL DROP TABLE IntoCopy SELECT * INTO IntoCopy FROM IntoSrc "
           "INSERT IntoCopy (name) VALUES ('c')");
  EXPECT_EQ(rows(*s, "SELECT id, name FROM IntoCopy ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"10", "a"}, {"15", "b"}, {"20", "c"}}));
}

// A bulk load fires no trigger and leaves CHECK constraints unchecked, as
// SQL Server 7's does; keys and NOT NULL still hold, and a batch that breaks
// one stores none of its rows.
TEST_F(BulkOptions, TriggersAndChecksAsBulkLoadTreatsThem) {
  auto s = connect("Emporium");
  rows(*s, "CREATE TABLE BulkRules (id int NOT NULL PRIMARY KEY, qty int NOT NULL CHECK (qty > 0)) "
           "CREATE TABLE BulkAudit (n int NOT NULL)");
  rows(*s, "CREATE TRIGGER BulkRulesIns ON BulkRules FOR INSERT AS INSERT BulkAudit SELECT id FROM inserted");
  auto ins = run(*s, "insert bulk BulkRules ([id] int, [qty] int)");
  ASSERT_TRUE(ins.errors().empty()) << ins.errorText();
  CaptureSink sink = load(*s, {"id", "qty"}, {{int64_t(1), int64_t(5)}, {int64_t(2), int64_t(-1)}});
  EXPECT_TRUE(sink.errors().empty()) << sink.errorText();
  EXPECT_EQ(rows(*s, "SELECT COUNT(*) FROM BulkRules"), (std::vector<std::vector<std::string>>{{"2"}}));
  EXPECT_EQ(rows(*s, "SELECT COUNT(*) FROM BulkAudit"), (std::vector<std::vector<std::string>>{{"0"}}));
  ins = run(*s, "insert bulk BulkRules ([id] int, [qty] int)");
  ASSERT_TRUE(ins.errors().empty()) << ins.errorText();
  sink = load(*s, {"id", "qty"}, {{int64_t(3), int64_t(5)}, {int64_t(1), int64_t(5)}});
  EXPECT_FALSE(sink.errors().empty()) << "a duplicate key";
  EXPECT_EQ(rows(*s, "SELECT COUNT(*) FROM BulkRules"), (std::vector<std::vector<std::string>>{{"2"}}));
}

// The server converts the values of the common types itself and leaves the
// others to tsql_assign; a row it cannot convert whole (here: its key sent
// as text) goes through tsql_assign entirely. Either way a value is stored
// alike, and one that does not fit fails with the same error.
TEST_F(BulkOptions, ValuesConvertAlikeOnEitherPath) {
  auto s = connect("Emporium");
  const Value null = Null{};
  const struct {
    const char *type;
    Value value;
  } cases[] = {
      {"char(5)", std::string("ab")},          {"char(5)", std::string("abcdefg")},
      {"char(5)", std::string("abc  ")},       {"varchar(5)", std::string("ab   ")},
      {"varchar(5)", std::string("abcde   ")}, {"varchar(5)", std::string("h\xc3\xa9llo")},
      {"varchar(5)", std::string("")},         {"nchar(3)", std::string("\xc3\xa9")},
      {"nvarchar(3)", std::string("abcd")},    {"varchar(5)", null},
      {"int", int64_t(2147483647)},            {"int", int64_t(2147483648)},
      {"tinyint", int64_t(-1)},                {"smallint", int64_t(-32768)},
      {"bit", int64_t(5)},                     {"int", null},
      {"float", 0.1},                          {"float", int64_t(3)},
      {"real", 0.1},                           {"decimal(12,2)", DecimalValue{12345, 2}},
      {"decimal(12,2)", DecimalValue{-12345, 3}}, {"decimal(12,2)", DecimalValue{500, 2}},
      {"decimal(12,2)", DecimalValue{__int128(1) << 60, 2}}, {"decimal(12,2)", std::string("89993.25")},
      {"decimal(12,2)", std::string("1.005")}, {"decimal(12,2)", std::string("abc")},
      {"decimal(12,2)", int64_t(7)},           {"numeric(38,0)", DecimalValue{__int128(1) << 100, 0}},
      {"numeric(20,4)", DecimalValue{1234567890123456789, 4}}, {"money", DecimalValue{123456, 4}},
      {"money", std::string("$1,234.5")},      {"smallmoney", int64_t(300000)},
      {"datetime", DateTimeValue{36524, 150}}, {"datetime", std::string("2024-01-12 10:11:12.123")},
      {"datetime", std::string("20000102")},   {"datetime", std::string("bad")},
      {"smalldatetime", std::string("2079-06-07")}, {"smalldatetime", DateTimeValue{36524, 150}},
      {"datetime", null},                      {"decimal(20,10)", std::string("-0.1234567891")},
      {"decimal(30,20)", std::string("0.5")},  {"numeric(18,6)", DecimalValue{-999999999999999, 6}},
      {"datetime", std::string("1753-01-01")}, {"datetime", std::string("9999-12-31 23:59:59.998")},
      {"datetime", DateTimeValue{-53690, 0}},  {"smalldatetime", std::string("1900-01-01 00:00:29.999")},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string what = std::string(c.type) + " case " + std::to_string(++n);
    rows(*s, std::string("IF OBJECT_ID('BulkConv') IS NOT NULL DROP TABLE BulkConv "
                         "CREATE TABLE BulkConv (k int NOT NULL, v ") + c.type + " NULL)");
    int failed[2] = {0, 0};
    for (int slow = 0; slow < 2; ++slow) {
      auto ins = run(*s, std::string("insert bulk BulkConv ([k] int, [v] ") + c.type + ")");
      ASSERT_TRUE(ins.errors().empty()) << what << ": " << ins.errorText();
      const Value key = slow ? Value(std::string("2")) : Value(int64_t(1));
      const CaptureSink sink = load(*s, {"k", "v"}, {{key, c.value}});
      failed[slow] = sink.errors().empty() ? 0 : sink.errors().front();
    }
    EXPECT_EQ(failed[0], failed[1]) << what;
    if (failed[0] || failed[1]) continue;
    // text and length as stored (a comparison would ignore trailing blanks), and equality (floats to the last bit)
    const auto got = rows(*s, "SELECT '[' + CONVERT(varchar(60), a.v) + ']', '[' + CONVERT(varchar(60), b.v) + ']', "
                              "DATALENGTH(a.v), DATALENGTH(b.v), "
                              "CASE WHEN a.v = b.v OR (a.v IS NULL AND b.v IS NULL) THEN 'same' ELSE 'differ' END "
                              "FROM BulkConv a, BulkConv b WHERE a.k = 1 AND b.k = 2");
    ASSERT_EQ(got.size(), 1u) << what;
    EXPECT_EQ(got[0][0], got[0][1]) << what;
    EXPECT_EQ(got[0][2], got[0][3]) << what;
    EXPECT_EQ(got[0][4], "same") << what << ": " << got[0][0] << " against " << got[0][1];
  }
}
