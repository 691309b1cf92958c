// The db-lib wrapper against the wire layer's stand-in server: login, every
// type, messages kept per connection, row counts, RPC, a dead server.

#include "TdsConnection.h"
#include "FakeWireServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST_F(Wire, LoginAndRefusedLogin) {
  tds::Connection c;
  c.open(login());
  EXPECT_TRUE(c.isOpen());
  EXPECT_TRUE(c.isAlive());
  bool sawContext = false;
  for (const auto &m : c.loginMessages())
    sawContext = sawContext || m.number == 5701;
  EXPECT_TRUE(sawContext);
  c.close();
  EXPECT_FALSE(c.isOpen());

  tds::Connection bad;
  try {
    bad.open(login(QStringLiteral("wrong")));
    FAIL() << "logged in with a wrong password";
  } catch (const tds::Error &e) {
    EXPECT_EQ(e.number(), 18456);
    EXPECT_TRUE(e.description().contains(QLatin1String("Login failed")));
  }
}

TEST_F(Wire, EveryTypeArrivesTyped) {
  tds::Connection c;
  c.open(login());
  const tds::BatchResult r = c.execute("select types"_sql);
  ASSERT_EQ(r.sets.size(), 1);
  const tds::ResultSet &s = r.sets.first();
  using T = tds::SqlType;
  // The column's user type separates what db-lib folds together; a nullable
  // nchar column cannot be told from nvarchar.
  const T want[] = {T::Bit, T::TinyInt, T::SmallInt, T::Int, T::Real, T::Float, T::SmallMoney, T::Money,
                    T::SmallDateTime, T::DateTime, T::Decimal, T::Numeric, T::Char, T::VarChar, T::NVarChar,
                    T::NVarChar, T::Text, T::NText, T::Binary, T::VarBinary, T::Image, T::UniqueIdentifier, T::Timestamp};
  ASSERT_EQ(s.columns.size(), qsizetype(std::size(want)));
  for (int i = 0; i < s.columns.size(); ++i)
    EXPECT_EQ(int(s.columns[i].type), int(want[i])) << s.columns[i].name.toStdString();
  ASSERT_EQ(s.rows.size(), 3);
  const tds::Row &high = s.rows[0];
  EXPECT_EQ(high[0], QVariant(true));
  EXPECT_EQ(high[1].toInt(), 255);
  EXPECT_EQ(high[3].toInt(), 2147483647);
  EXPECT_DOUBLE_EQ(high[6].toDouble(), 214748.3647);
  EXPECT_EQ(high[9].toDateTime(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 997), Qt::UTC));
  EXPECT_EQ(high[11].toString(), QStringLiteral("999.99"));
  EXPECT_EQ(s.columns[11].scale, 2);
  EXPECT_EQ(s.columns[11].precision, 5);
  EXPECT_EQ(s.columns[12].maxLength, 10);
  EXPECT_EQ(s.columns[15].maxLength, 8000); // nvarchar(4000) in bytes
  EXPECT_EQ(high[12].toString().trimmed(), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_EQ(high[14].toString(), QString::fromUtf8("\xCE\xA9\xE6\xBC\xA2\xE5\xAD\x97!"));
  EXPECT_EQ(high[16].toString().size(), 100000); // long text whole
  EXPECT_EQ(high[18].toByteArray(), QByteArray::fromHex("DEADBEEF"));
  EXPECT_EQ(high[20].toByteArray().size(), 70000);
  EXPECT_EQ(high[21].toString().toUpper(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  for (const QVariant &v : s.rows[2])
    EXPECT_FALSE(v.isValid());
  EXPECT_EQ(r.rowCounts, QList<int>{3});
}

TEST_F(Wire, MessagesStayWithTheirConnection) {
  tds::Connection a, b;
  a.open(login());
  b.open(login());
  const tds::BatchResult ra = a.execute("messages"_sql);
  const tds::BatchResult rb = b.execute("update"_sql);
  ASSERT_TRUE(ra.firstError());
  EXPECT_EQ(ra.firstError()->number, 208);
  EXPECT_EQ(ra.firstError()->procedure, QStringLiteral("p_fail"));
  EXPECT_TRUE(ra.infoText().contains(QLatin1String("pubs")));
  // The statement after the failing one still ran.
  ASSERT_EQ(ra.sets.size(), 1);
  EXPECT_EQ(ra.sets.first().rows.first().first().toInt(), 7);
  EXPECT_FALSE(rb.hasError());
  EXPECT_TRUE(rb.messages.isEmpty());
  EXPECT_EQ(rb.rowCounts, QList<int>{12345});
  const tds::BatchResult syntax = b.execute("bogus"_sql);
  ASSERT_TRUE(syntax.firstError());
  EXPECT_EQ(syntax.firstError()->number, 156);
}

TEST_F(Wire, RpcWithOutputsAndReturnStatus) {
  tds::Connection c;
  c.open(login());
  tds::RpcParam in{QStringLiteral("@name"), tds::SqlType::NVarChar, QStringLiteral("O'Brien")};
  tds::RpcParam out{QStringLiteral("@n"), tds::SqlType::Int, 21, true};
  const tds::BatchResult r = c.rpc(QStringLiteral("sp_echo"), {in, out});
  EXPECT_FALSE(r.hasError());
  ASSERT_EQ(r.sets.size(), 1);
  EXPECT_EQ(r.sets.first().rows.first()[1].toString(), QStringLiteral("O'Brien"));
  ASSERT_TRUE(r.returnStatus.has_value());
  EXPECT_EQ(*r.returnStatus, 42);
  ASSERT_EQ(r.outputs.size(), 1);
  EXPECT_EQ(r.outputs.first().value.toInt(), 42);
  const tds::BatchResult missing = c.rpc(QStringLiteral("sp_nowhere"), {});
  ASSERT_TRUE(missing.firstError());
  EXPECT_EQ(missing.firstError()->number, 2812);
}

// Last: it ends the server of this suite.
TEST_F(Wire, ZZDeadServerIsNoticed) {
  tds::Connection c;
  c.open(login());
  ASSERT_TRUE(c.isAlive());
  server().kill();
  EXPECT_FALSE(c.isAlive());
  EXPECT_THROW(c.execute("update"_sql), tds::Error);
}

} // namespace
