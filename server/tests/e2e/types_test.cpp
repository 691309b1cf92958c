// Every data type through the wire and the real engine: a value written as a
// T-SQL literal comes back through db-lib exactly. Also the same through the
// tsql program.
#include "E2eServer.h"

#include <cfloat>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

using namespace e2e;

namespace {

template <class T> std::string bytesOf(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

std::string money(int64_t tenThousandths) {
  DBMONEY m;
  m.mnyhigh = DBINT(tenThousandths >> 32);
  m.mnylow = DBUINT(uint64_t(tenThousandths) & 0xFFFFFFFFu);
  return bytesOf(m);
}

int daysFrom1900(int y, int m, int d) {
  // Days between 1900-01-01 and the civil date.
  auto civil = [](int yy, int mm, int dd) {
    yy -= mm <= 2;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  return civil(y, m, d) - civil(1900, 1, 1);
}

std::string datetime(int y, int mo, int d, int h, int mi, int s, int ticks) {
  DBDATETIME v;
  v.dtdays = daysFrom1900(y, mo, d);
  v.dttime = ((h * 60 + mi) * 60 + s) * 300 + ticks;
  return bytesOf(v);
}

std::string smalldatetime(int y, int mo, int d, int h, int mi) {
  DBDATETIME4 v;
  v.days = DBUSMALLINT(daysFrom1900(y, mo, d));
  v.minutes = DBUSMALLINT(h * 60 + mi);
  return bytesOf(v);
}

std::string hex(const std::string &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

enum class Check { Raw, Text };

struct Case {
  const char *family;
  std::string type;
  std::string literal;
  Check check;
  std::string expected; // raw bytes, or db-lib's text of the value
};

std::string show(const std::string &s) {
  if (s.size() > 80)
    return std::to_string(s.size()) + " bytes: " + hex(s.substr(0, 32)) + "...";
  return "\"" + s + "\" (" + hex(s) + ")";
}

const std::string kLongVarchar(8000, 'x');
const std::string kLongText(100000, 't');
const std::string kLongBinary(8000, char(0xAB));
const std::string kLongImage(70000, char(0x5A));
const std::string kNvarcharMax = std::string("\xD0\x96") + std::string(3999, 'n');
const std::string kNtext = std::string("n\xC3\xBC") + std::string(50000, 'u');

std::vector<Case> intactCases() {
  return {
      {"ints", "tinyint", "0", Check::Raw, bytesOf<uint8_t>(0)},
      {"ints", "tinyint", "255", Check::Raw, bytesOf<uint8_t>(255)},
      {"ints", "smallint", "-32768", Check::Raw, bytesOf<int16_t>(-32768)},
      {"ints", "smallint", "32767", Check::Raw, bytesOf<int16_t>(32767)},
      {"ints", "int", "-2147483648", Check::Raw, bytesOf<int32_t>(INT32_MIN)},
      {"ints", "int", "2147483647", Check::Raw, bytesOf<int32_t>(INT32_MAX)},
      {"ints", "int", "0", Check::Raw, bytesOf<int32_t>(0)},

      {"bits", "bit", "1", Check::Raw, bytesOf<uint8_t>(1)},
      {"bits", "bit", "0", Check::Raw, bytesOf<uint8_t>(0)},
      {"bits", "bit", "5", Check::Raw, bytesOf<uint8_t>(1)},

      {"floats", "real", "3.40282347E+38", Check::Raw, bytesOf<float>(FLT_MAX)},
      {"floats", "real", "-3.40282347E+38", Check::Raw, bytesOf<float>(-FLT_MAX)},
      {"floats", "real", "1.17549435E-38", Check::Raw, bytesOf<float>(FLT_MIN)},
      {"floats", "real", "-1.5", Check::Raw, bytesOf<float>(-1.5f)},
      {"floats", "float", "1.7976931348623157E+308", Check::Raw, bytesOf<double>(DBL_MAX)},
      {"floats", "float", "-1.7976931348623157E+308", Check::Raw, bytesOf<double>(-DBL_MAX)},
      {"floats", "float", "2.2250738585072014E-308", Check::Raw, bytesOf<double>(DBL_MIN)},
      {"floats", "float", "0.1", Check::Raw, bytesOf<double>(0.1)},
      {"floats", "float(24)", "0.1", Check::Raw, bytesOf<float>(0.1f)},

      {"decimals", "decimal(5,2)", "123.45", Check::Text, "123.45"},
      {"decimals", "decimal(5,2)", "-999.99", Check::Text, "-999.99"},
      {"decimals", "decimal(5,2)", "1.005", Check::Text, "1.01"},
      {"decimals", "numeric(1,0)", "9", Check::Text, "9"},
      {"decimals", "numeric(10,5)", "12345.67891", Check::Text, "12345.67891"},
      {"decimals", "decimal(9,2)", "1234567.89", Check::Text, "1234567.89"},
      {"decimals", "decimal(15,2)", "9999999999999.99", Check::Text, "9999999999999.99"},
      {"decimals", "decimal(18,0)", "0", Check::Text, "0"},
      {"decimals", "decimal(28,10)", "0.0000000001", Check::Text, "0.0000000001"},
      {"decimals", "decimal(28,0)", "9999999999999999999999999999", Check::Text, "9999999999999999999999999999"},
      {"decimals", "decimal(28,0)", "-9999999999999999999999999999", Check::Text,
       "-9999999999999999999999999999"},

      {"moneys", "money", "922337203685477.5807", Check::Raw, money(INT64_MAX)},
      {"moneys", "money", "12.3456", Check::Raw, money(123456)},
      {"moneys", "money", "0.0001", Check::Raw, money(1)},
      {"moneys", "money", "-12345678901.2345", Check::Raw, money(-123456789012345)},
      {"moneys", "money", "123456789012.3456", Check::Raw, money(1234567890123456)},
      {"moneys", "money", "$12.5", Check::Raw, money(125000)},
      {"moneys", "money", "-$1.5", Check::Raw, money(-15000)},
      {"moneys", "smallmoney", "-214748.3647", Check::Raw, bytesOf<DBINT>(INT32_MIN + 1)},
      {"moneys", "money", "-922337203685477.5808", Check::Raw, money(INT64_MIN)},
      {"moneys", "money", "'-922337203685477.5808'", Check::Raw, money(INT64_MIN)},
      {"moneys", "smallmoney", "-214748.3648", Check::Raw, bytesOf<DBINT>(INT32_MIN)},
      {"moneys", "smallmoney", "214748.3647", Check::Raw, bytesOf<DBINT>(INT32_MAX)},

      {"dates", "datetime", "'1753-01-01 00:00:00.000'", Check::Raw, datetime(1753, 1, 1, 0, 0, 0, 0)},
      {"dates", "datetime", "'9999-12-31 23:59:59.997'", Check::Raw, datetime(9999, 12, 31, 23, 59, 59, 299)},
      {"dates", "datetime", "'2000-02-29 12:34:56.000'", Check::Raw, datetime(2000, 2, 29, 12, 34, 56, 0)},
      // Stored in 1/300 s: .001 goes down to .000, .002 up to .003, .005 up to .007.
      {"dates", "datetime", "'2000-01-01 00:00:00.001'", Check::Raw, datetime(2000, 1, 1, 0, 0, 0, 0)},
      {"dates", "datetime", "'2000-01-01 00:00:00.002'", Check::Raw, datetime(2000, 1, 1, 0, 0, 0, 1)},
      {"dates", "datetime", "'2000-01-01 00:00:00.005'", Check::Raw, datetime(2000, 1, 1, 0, 0, 0, 2)},
      {"dates", "datetime", "'2000-01-01 00:00:00.010'", Check::Raw, datetime(2000, 1, 1, 0, 0, 0, 3)},
      {"dates", "datetime", "'2000-01-01 23:59:59.999'", Check::Raw, datetime(2000, 1, 2, 0, 0, 0, 0)},
      {"dates", "smalldatetime", "'1900-01-01 00:00'", Check::Raw, smalldatetime(1900, 1, 1, 0, 0)},
      {"dates", "smalldatetime", "'2079-06-06 23:59'", Check::Raw, smalldatetime(2079, 6, 6, 23, 59)},
      {"dates", "smalldatetime", "'2000-01-01 10:30:29'", Check::Raw, smalldatetime(2000, 1, 1, 10, 30)},
      {"dates", "smalldatetime", "'2000-01-01 10:30:29.998'", Check::Raw, smalldatetime(2000, 1, 1, 10, 30)},
      {"dates", "smalldatetime", "'2000-01-01 10:30:29.999'", Check::Raw, smalldatetime(2000, 1, 1, 10, 31)},
      {"dates", "smalldatetime", "'2000-01-01 10:30:30'", Check::Raw, smalldatetime(2000, 1, 1, 10, 31)},
      {"dates", "smalldatetime", "'2000-01-01 23:59:30'", Check::Raw, smalldatetime(2000, 1, 2, 0, 0)},

      {"strings", "char(10)", "'abc'", Check::Raw, "abc       "},
      {"strings", "varchar(20)", "'O''Brien caf\xC3\xA9'", Check::Raw, "O'Brien caf\xC3\xA9"},
      {"strings", "varchar(8000)", "'" + kLongVarchar + "'", Check::Raw, kLongVarchar},
      {"strings", "char(8000)", "'y'", Check::Raw, "y" + std::string(7999, ' ')},
      {"strings", "nchar(4)", "N'\xCE\xA9'", Check::Raw, "\xCE\xA9   "},
      {"strings", "nvarchar(20)", "N'\xCE\xA9\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x82\xAC!'", Check::Raw,
       "\xCE\xA9\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x82\xAC!"},
      {"strings", "nvarchar(4000)", "N'" + kNvarcharMax + "'", Check::Raw, kNvarcharMax},
      {"strings", "nchar(4000)", "N'\xD0\x96'", Check::Raw, "\xD0\x96" + std::string(3999, ' ')},
      {"strings", "text", "'" + kLongText + "'", Check::Raw, kLongText},
      {"strings", "ntext", "N'" + kNtext + "'", Check::Raw, kNtext},

      {"binaries", "binary(4)", "0xDEAD", Check::Raw, std::string("\xDE\xAD\0\0", 4)},
      {"binaries", "varbinary(10)", "0x00FF00", Check::Raw, std::string("\0\xFF\0", 3)},
      {"binaries", "binary(8000)", "0x" + hex(kLongBinary), Check::Raw, kLongBinary},
      {"binaries", "varbinary(8000)", "0x" + hex(kLongBinary), Check::Raw, kLongBinary},
      {"binaries", "image", "0x" + hex(kLongImage), Check::Raw, kLongImage},

      {"guids", "uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", Check::Raw,
       std::string("\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\xFF", 16)},
      {"guids", "uniqueidentifier", "'00000000-0000-0000-0000-000000000000'", Check::Raw, std::string(16, '\0')},
  };
}

// Exact values with more digits than a double carries: every digit comes back.
std::vector<Case> longExactCases() {
  return {
      {"gapmoneys", "money", "-922337203685477.5807", Check::Raw, money(INT64_MIN + 1)},
      {"bigdecimals", "decimal(18,4)", "12345678901234.5678", Check::Text, "12345678901234.5678"},
      {"bigdecimals", "decimal(28,0)", "'1234567890123456789012345678'", Check::Text,
       "1234567890123456789012345678"},
      {"bigdecimals", "decimal(28,10)", "123456789012345678.0123456789", Check::Text,
       "123456789012345678.0123456789"},
      {"bigdecimals", "numeric(19,4)", "922337203685477.5807", Check::Text, "922337203685477.5807"},
  };
}

// The type db-lib reports for a column declared as `type`.
int dbLibType(const std::string &type) {
  const std::string base = type.substr(0, type.find('('));
  static const std::map<std::string, int> types = {
      {"tinyint", SYBINT1},      {"smallint", SYBINT2},      {"int", SYBINT4},
      {"bit", SYBBIT},           {"real", SYBREAL},          {"float", SYBFLT8},
      {"decimal", SYBDECIMAL},   {"numeric", SYBNUMERIC},    {"money", SYBMONEY},
      {"smallmoney", SYBMONEY4}, {"datetime", SYBDATETIME},  {"smalldatetime", SYBDATETIME4},
      {"char", SYBCHAR},         {"varchar", SYBCHAR},       {"nchar", SYBCHAR},
      {"nvarchar", SYBCHAR},     {"text", SYBTEXT},          {"ntext", SYBTEXT},
      {"binary", SYBBINARY},     {"varbinary", SYBBINARY},   {"image", SYBIMAGE},
      {"uniqueidentifier", 36 /* no name in sybdb.h */}};
  if (type == "float(24)")
    return SYBREAL;
  const auto it = types.find(base);
  return it == types.end() ? -1 : it->second;
}

class Types : public SuiteServer {
protected:
  // One table per family, a column per case; each case's value goes in by
  // its own INSERT so that one refused literal does not hide the others.
  void roundTrip(const std::vector<Case> &cases) {
    Db db(server->port());
    ASSERT_TRUE(db);
    std::vector<std::string> families;
    for (const auto &c : cases)
      if (std::find(families.begin(), families.end(), c.family) == families.end())
        families.push_back(c.family);
    for (const auto &f : families) {
      std::vector<const Case *> fc;
      for (const auto &c : cases)
        if (c.family == f)
          fc.push_back(&c);
      // made under ANSI_PADDING ON (db-lib starts with it off), so that
      // values keep their trailing blanks and zeros and char(n) is padded
      std::string create = "set ansi_padding on create table t_" + f + " (k int primary key";
      for (size_t i = 0; i < fc.size(); ++i)
        create += ", v" + std::to_string(i) + " " + fc[i]->type + " null";
      create += ")";
      ASSERT_TRUE(db.run(create)) << create;
      for (size_t i = 0; i < fc.size(); ++i) {
        const std::string ins = "insert t_" + f + " (k, v" + std::to_string(i) + ") values (" +
                                std::to_string(i) + ", " + fc[i]->literal + ")";
        Db::takeMessages();
        const bool ok = db.run(ins);
        std::string msgs;
        for (const auto &m : Db::takeMessages())
          msgs += " Msg " + std::to_string(m.number) + ": " + m.text;
        EXPECT_TRUE(ok && msgs.empty()) << fc[i]->type << " " << fc[i]->literal.substr(0, 60) << ":" << msgs;
      }
      const std::string sel = "select * from t_" + f + " order by k";
      ASSERT_EQ(dbcmd(db.p, sel.c_str()), SUCCEED);
      ASSERT_EQ(dbsqlexec(db.p), SUCCEED);
      ASSERT_EQ(dbresults(db.p), SUCCEED);
      for (size_t i = 0; i < fc.size(); ++i)
        EXPECT_EQ(dbcoltype(db.p, int(i) + 2), dbLibType(fc[i]->type)) << fc[i]->type;
      std::vector<bool> seen(fc.size());
      while (dbnextrow(db.p) == REG_ROW) {
        const Row r = db.currentRow();
        ASSERT_TRUE(r[0].has_value());
        int32_t k;
        std::memcpy(&k, r[0]->data(), 4);
        ASSERT_LT(size_t(k), fc.size());
        seen[size_t(k)] = true;
        const Case &c = *fc[size_t(k)];
        const int col = k + 2;
        for (int other = 2; other <= int(r.size()); ++other)
          if (other != col)
            EXPECT_FALSE(r[size_t(other - 1)].has_value()) << c.type << " row " << k << " column " << other;
        if (!r[size_t(col - 1)]) {
          ADD_FAILURE() << c.type << " " << c.literal.substr(0, 60) << ": came back NULL";
          continue;
        }
        const std::string got = c.check == Check::Raw ? *r[size_t(col - 1)] : db.text(col);
        EXPECT_TRUE(got == c.expected) << c.type << " " << c.literal.substr(0, 60) << "\n  expected "
                                       << show(c.expected) << "\n  got      " << show(got);
      }
      while (dbresults(db.p) != NO_MORE_RESULTS) {
      }
      for (size_t i = 0; i < fc.size(); ++i)
        EXPECT_TRUE(seen[i]) << fc[i]->type << " " << fc[i]->literal.substr(0, 60) << ": row missing";
    }
  }
};

TEST_F(Types, EveryTypeComesBackIntact) { roundTrip(intactCases()); }

TEST_F(Types, LongExactValuesComeBackIntact) { roundTrip(longExactCases()); }

class Timestamps : public Types {
protected:
  std::vector<std::string> stamps(Db &db, const std::string &table) {
    std::vector<std::string> s;
    for (const auto &r : db.rows("select ts from " + table + " order by k")) {
      EXPECT_TRUE(r[0].has_value());
      s.push_back(r[0].value_or(""));
    }
    return s;
  }
};

TEST_F(Timestamps, EveryRowGetsItsOwnGrowingValue) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table t_ts1 (k int primary key, v int, ts timestamp)"));
  ASSERT_TRUE(db.run("insert t_ts1 (k, v) values (1, 10) insert t_ts1 (k, v) values (2, 20)"));
  const auto s = stamps(db, "t_ts1");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].size(), 8u);
  EXPECT_NE(s[0], std::string(8, '\0'));
  EXPECT_LT(s[0], s[1]) << "row versions grow (big-endian bytes)";
  // The value read finds its row again.
  const auto found = db.rows("select k from t_ts1 where ts = 0x" + hex(s[1]));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0][0], bytesOf<int32_t>(2));
}

// Run with --gtest_also_run_disabled_tests: an UPDATE leaves the row version as it was.
TEST_F(Timestamps, DISABLED_KnownGapUpdateChangesTheRowVersion) {
  Db db(server->port());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db.run("create table t_ts2 (k int primary key, v int, ts timestamp)"));
  ASSERT_TRUE(db.run("insert t_ts2 (k, v) values (1, 10) insert t_ts2 (k, v) values (2, 20)"));
  const auto before = stamps(db, "t_ts2");
  ASSERT_TRUE(db.run("update t_ts2 set v = 11 where k = 1"));
  const auto after = stamps(db, "t_ts2");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_GT(after[0], before[1]) << "the updated row gets the newest version";
  EXPECT_EQ(after[1], before[1]);
}

TEST_F(Types, NullOfEveryTypeComesBackNull) {
  Db db(server->port());
  ASSERT_TRUE(db);
  const char *types[] = {"tinyint", "smallint", "int", "bit", "real", "float", "decimal(10,2)", "money",
                         "smallmoney", "datetime", "smalldatetime", "char(5)", "varchar(5)", "nchar(5)",
                         "nvarchar(5)", "text", "ntext", "binary(5)", "varbinary(5)", "image",
                         "uniqueidentifier"};
  std::string create = "create table t_nulls (k int";
  for (size_t i = 0; i < std::size(types); ++i)
    create += ", v" + std::to_string(i) + " " + types[i] + " null";
  ASSERT_TRUE(db.run(create + ")"));
  ASSERT_TRUE(db.run("insert t_nulls (k) values (1)"));
  const auto rows = db.rows("select * from t_nulls");
  ASSERT_EQ(rows.size(), 1u);
  for (size_t i = 0; i < std::size(types); ++i)
    EXPECT_FALSE(rows[0][i + 1].has_value()) << types[i];
}

std::string runTsql(int port, const fs::path &work, const std::string &input) {
  const std::string in = (work / "tsql.in").string(), out = (work / "tsql.out").string();
  std::ofstream(in) << input;
  const std::string cmd = "env TDSVER=7.0 LANG=C.UTF-8 tsql -H 127.0.0.1 -p " + std::to_string(port) +
                          " -U sa -P '" + kSaPassword + "' < " + in + " > " + out + " 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), -1);
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(Types, TsqlShowsValuesAndErrors) {
  const std::string out =
      runTsql(server->port(), dir->path,
              "create table t_tsql (i int, d decimal(10,3), m money, s nvarchar(20), b varbinary(4), g "
              "uniqueidentifier)\ngo\n"
              "insert t_tsql values (-2147483648, -1234567.125, 922337203685477.5807, N'caf\xC3\xA9 "
              "\xE2\x82\xAC', 0xCAFE01, '6F9619FF-8B86-D011-B42D-00C04FC964FF')\ngo\n"
              "select i, d, m, s, b, g from t_tsql\ngo\n"
              "select * from no_such_table\ngo\nexit\n");
  for (const char *want : {"-2147483648", "-1234567.125", "922337203685477.5807", "caf\xC3\xA9 \xE2\x82\xAC",
                           "cafe01", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "Msg 208 (severity 16",
                           "Invalid object name 'no_such_table'."}) {
    const bool found = out.find(want) != std::string::npos ||
                       (std::string(want) == "cafe01" && out.find("CAFE01") != std::string::npos);
    EXPECT_TRUE(found) << want << "\n" << out;
  }
}

} // namespace
