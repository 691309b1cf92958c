// Result sets: typed readers, the text table, and their conversion to arrays.

#include "DmoError.h"
#include "DmoQueryResults.h"
#include "mainMod.h"
#include "mainModServer.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using tds::SqlType;

tds::Column col(const char *name, SqlType t, int precision = 0, int scale = 0) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = t;
  c.precision = precision;
  c.scale = scale;
  return c;
}

// One row of every kind of column.
SQLDMO::QueryResults everyType() {
  tds::ResultSet s;
  s.columns = {col("vc", SqlType::VarChar), col("nv", SqlType::NVarChar), col("i", SqlType::Int),
               col("si", SqlType::SmallInt), col("ti", SqlType::TinyInt), col("num0", SqlType::Numeric, 10, 0),
               col("num2", SqlType::Numeric, 10, 2), col("dec", SqlType::Decimal, 18, 4), col("dec6", SqlType::Decimal, 18, 6),
               col("mon", SqlType::Money), col("r", SqlType::Real), col("f", SqlType::Float),
               col("dt", SqlType::DateTime), col("sdt", SqlType::SmallDateTime), col("bin", SqlType::Binary),
               col("ts", SqlType::Timestamp), col("b", SqlType::Bit), col("g", SqlType::UniqueIdentifier),
               col("txt", SqlType::Text), col("nul", SqlType::Int)};
  const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 10, 250));
  s.rows.append({QStringLiteral("abc"), QStringLiteral("èé"), 42, 7, 255, QStringLiteral("12"), QStringLiteral("12.34"),
                 QStringLiteral("1.2346"), QStringLiteral("0.123456"), 19.99, 1.5, 2.25, when, when,
                 QByteArray::fromHex("00ff10"), QByteArray::fromHex("0000000000000fa1"), true,
                 QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), QStringLiteral("long text"), QVariant()});
  return SQLDMO::QueryResults({s});
}

TEST(ResultsToArray, EveryColumnTypeKeepsItsValue) {
  const SQLDMO::QueryResults qr = everyType();
  const mainMod::ResultArray a = mainMod::ResultsToArray(&qr, true);
  ASSERT_TRUE(a.isArray());
  ASSERT_EQ(a.columns(), 20);
  ASSERT_EQ(a.rows(), 2);
  EXPECT_EQ(a.at(0, 0).toString(), QStringLiteral("vc"));
  const struct {
    int col;
    QVariant want;
  } cases[] = {
      {0, QStringLiteral("abc")},
      {1, QStringLiteral("èé")},
      {2, 42},
      {3, 7},
      {4, 255},
      {5, 12},
      {6, 12.34},            // numeric with a scale keeps its decimals
      {7, 1.2346},
      {8, 0.123456},         // more decimals than currency holds: a real number
      {9, 19.99},
      {10, 1.5},
      {11, 2.25},
      {12, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 250))},
      {14, QStringLiteral("00FF10")},           // binary: its hexadecimal text, not a date
      {15, QStringLiteral("0000000000000FA1")},
      {16, true},
      {17, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
      {18, QStringLiteral("long text")},
  };
  for (const auto &c : cases) {
    const QVariant v = a.at(c.col, 1);
    EXPECT_EQ(v.typeId(), c.want.typeId()) << "column " << c.col;
    if (c.want.typeId() == QMetaType::Double)
      EXPECT_DOUBLE_EQ(v.toDouble(), c.want.toDouble()) << "column " << c.col;
    else
      EXPECT_EQ(v, c.want) << "column " << c.col;
  }
  EXPECT_FALSE(a.at(19, 1).isValid()); // NULL stays empty
}

TEST(ResultsToArray, EmptySetsAndNoResults) {
  tds::ResultSet s;
  s.columns = {col("a", SqlType::Int), col("b", SqlType::Int), col("c", SqlType::Int)};
  const SQLDMO::QueryResults qr({s});
  const auto header = mainMod::ResultsToArray(&qr, true);
  EXPECT_TRUE(header.isArray());
  EXPECT_EQ(header.columns(), 3);
  EXPECT_EQ(header.rows(), 1);
  EXPECT_EQ(mainMod::ResultsToArray(&qr, false).state(), mainMod::ResultArray::State::Empty);
  EXPECT_EQ(mainMod::ResultsToArray(nullptr, true).state(), mainMod::ResultArray::State::NoResults);
  EXPECT_EQ(mainMod::ResultSetToArray(&qr, 2).state(), mainMod::ResultArray::State::Empty);
}

TEST(ResultsToArray, AllResultsMergeUnderTheFirstSetsColumns) {
  tds::ResultSet a, b;
  a.columns = {col("x", SqlType::Int), col("y", SqlType::Int), col("z", SqlType::Int)};
  a.rows = {{1, 2, 3}, {4, 5, 6}};
  b.columns = {col("p", SqlType::Int), col("q", SqlType::Int), col("r", SqlType::Int), col("s", SqlType::Int)};
  b.rows = {{7, 8, 9, 10}, {11, 12, 13, 14}, {15, 16, 17, 18}};
  const SQLDMO::QueryResults qr({a, b});
  const auto all = mainMod::AllResultsToArray(&qr, true);
  EXPECT_EQ(all.columns(), 3);
  EXPECT_EQ(all.rows(), 6);
  EXPECT_EQ(all.at(0, 0).toString(), QStringLiteral("x"));
  EXPECT_EQ(all.at(2, 5).toInt(), 17);
  EXPECT_EQ(mainMod::AllResultsToArray(nullptr, false).rows(), 0);
}

TEST(ResultsToArray, AppendRowsPadsTheNarrowerArray) {
  mainMod::ResultArray first(2, 1), second(3, 2);
  first.set(0, 0, 1);
  second.set(2, 1, 9);
  const auto both = mainMod::AppendRows(first, second);
  EXPECT_EQ(both.columns(), 3);
  EXPECT_EQ(both.rows(), 3);
  EXPECT_EQ(both.at(2, 0), QVariant(QString()));
  EXPECT_EQ(both.at(2, 2).toInt(), 9);
}

TEST(QueryResults, ReadersRefuseWhatTheColumnIsNot) {
  const SQLDMO::QueryResults qr = everyType();
  EXPECT_EQ(qr.ColumnType(1), 12);
  EXPECT_EQ(qr.ColumnType(15), -2);
  EXPECT_EQ(qr.GetColumnLong(1, 3), 42);
  EXPECT_DOUBLE_EQ(qr.GetColumnDouble(1, 7), 12.34);
  EXPECT_THROW(qr.GetColumnDate(1, 15), SQLDMO::Error);
  EXPECT_THROW(qr.GetColumnLong(1, 1), SQLDMO::Error);
  EXPECT_THROW(qr.GetColumnString(2, 1), SQLDMO::Error);
  EXPECT_EQ(qr.GetColumnString(1, 15), QStringLiteral("0x00FF10"));
  EXPECT_TRUE(qr.GetColumnBool(1, 17));
}

TEST(QueryResults, RangeStringLinesUpAcrossRanges) {
  tds::ResultSet s;
  s.columns = {col("id", SqlType::Int), col("name", SqlType::VarChar)};
  s.rows = {{1, QStringLiteral("a")}, {22, QStringLiteral("bbbbbb")}, {333, QVariant()}};
  const SQLDMO::QueryResults qr({s});
  EXPECT_EQ(qr.GetRangeString(0, 1), QStringLiteral("id  name  \r\n--- ------\r\n1   a     "));
  EXPECT_EQ(qr.GetRangeString(2, 3, QStringLiteral("\n"), QStringLiteral("\t")), QStringLiteral("22 \tbbbbbb\n333\t      "));
}

TEST(Quoting, TextValues) {
  EXPECT_EQ(mainMod::EscapeQuotes(QStringLiteral("O'Brien")).text(), QStringLiteral("O''Brien"));
  EXPECT_EQ(mainMod::QuoteText(mainMod::EscapeQuotes(QStringLiteral("O'Brien"))).text(), QStringLiteral("'O''Brien'"));
  EXPECT_EQ(mainMod::QuoteText(mainMod::EscapeQuotes(QString())).text(), QString());
}

TEST(BcpHostType, BaseTypesAndUserTypes) {
  EXPECT_EQ(mainMod::BcpHostType(QStringLiteral("nvarchar")), QStringLiteral("SQLNCHAR"));
  EXPECT_EQ(mainMod::BcpHostType(QStringLiteral("MyType {int}")), QStringLiteral("SQLINT"));
  EXPECT_EQ(mainMod::BcpHostType(QStringLiteral("Money (smallmoney)")), QStringLiteral("SQLMONEY4"));
  EXPECT_EQ(mainMod::BcpHostType(QStringLiteral("sql_variant")), QString());
}

TEST(BuildName, FirstMatchingKeyAndEmptyKey) {
  QFile f(mainMod::ProgramFolder() + QStringLiteral("/SQLBuild.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("\n  623=RTM=ignored  \n1063=SP4\n");
  f.close();
  EXPECT_EQ(mainMod::GetBuildName(QStringLiteral("Microsoft SQL Server  7.00 - 7.00.623")), QStringLiteral("RTM"));
  EXPECT_EQ(mainMod::GetBuildName(QStringLiteral("7.00.1063")), QStringLiteral("SP4"));
  EXPECT_EQ(mainMod::GetBuildName(QStringLiteral("8.00.194")), QString());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("=Any build\n623=RTM\n");
  f.close();
  EXPECT_EQ(mainMod::GetBuildName(QStringLiteral("7.00.623")), QStringLiteral("Any build"));
  f.remove();
  EXPECT_EQ(mainMod::GetBuildName(QStringLiteral("7.00.623")), QString());
}

} // namespace
