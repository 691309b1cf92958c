// Connection strings: the grammar, quoting that reads back unchanged, and the
// error stack of data-access connections.

#include "AdoConnection.h"
#include "AdoConnectionString.h"
#include "adoBas.h"
#include "gServer.h"

#include <gtest/gtest.h>

namespace {

using ADODB::ConnectionString;

TEST(ConnectionStrings, ParsesTheGrammar) {
  const auto cs = ConnectionString::parse(
      QStringLiteral("SERVER=host,1500;Initial Catalog='O''Brien; db';User Id= sa ; Password=\"p;w\"\"d\";;"
                     "Integrated Security = SSPI; Key==With=eq"));
  EXPECT_EQ(cs.value(QStringLiteral("server")), QStringLiteral("host,1500"));
  EXPECT_EQ(cs.value(QStringLiteral("initial catalog")), QStringLiteral("O'Brien; db"));
  EXPECT_EQ(cs.value(QStringLiteral("USER ID")), QStringLiteral("sa"));
  EXPECT_EQ(cs.value(QStringLiteral("Password")), QStringLiteral("p;w\"d"));
  EXPECT_EQ(cs.value(QStringLiteral("Integrated Security")), QStringLiteral("SSPI"));
  EXPECT_EQ(cs.value(QStringLiteral("Key=With")), QStringLiteral("eq"));
  EXPECT_EQ(ConnectionString::parse(QStringLiteral("a=1;A=2")).value(QStringLiteral("a")), QStringLiteral("2"));
}

TEST(ConnectionStrings, RefusesMalformedText) {
  for (const char *bad : {"Server='open", "Server='x' y;", "JustAKey;", "=value"}) {
    try {
      ConnectionString::parse(QString::fromUtf8(bad));
      ADD_FAILURE() << bad;
    } catch (const ADODB::Error &e) {
      EXPECT_EQ(e.Number(), qint32(0x80004005)) << bad;
    }
  }
}

TEST(ConnectionStrings, QuotedValuesReadBackUnchanged) {
  for (const char *v : {"plain", "with;semicolon", "it's", "say \"hi\"", "both ' and \" ;", " padded ", "a=b", ""}) {
    const QString value = QString::fromUtf8(v);
    const auto cs = ConnectionString::parse(QStringLiteral("SERVER=") + ConnectionString::quoteValue(value) +
                                            QStringLiteral(";Initial Catalog='x'"));
    EXPECT_EQ(cs.value(QStringLiteral("SERVER")), value) << v;
    EXPECT_EQ(cs.value(QStringLiteral("Initial Catalog")), QStringLiteral("x")) << v;
  }
}

TEST(ErrorStack, FormatsOneLinePerErrorAndStopsAtARepeat) {
  cErrMgr m;
  EXPECT_EQ(m.Count(), 0);
  m.PushError(17, QStringLiteral("Server does not exist"), QStringLiteral("src"));
  m.PushError(4060, QStringLiteral("Cannot open database"), QStringLiteral("src"), 4060);
  EXPECT_EQ(adoBas::FormatErrorStack(m),
            QStringLiteral("Num. 17 - Server does not exist\r\nNum. 4060 - Native 4060 - Cannot open database"));
  m.PushError(4060, QStringLiteral("again"), QStringLiteral("src"), 4060);
  m.PushError(99, QStringLiteral("after"), QStringLiteral("src"));
  EXPECT_EQ(adoBas::FormatErrorStack(m).count(QStringLiteral("Num.")), 2);
  const QVariantList none = m.PopError(5);
  ASSERT_EQ(none.size(), 4);
  EXPECT_FALSE(none[0].isValid());

  auto stack = std::make_unique<cErrMgr>(m);
  QString text;
  EXPECT_EQ(adoBas::ShowErrorStack(stack, text, false, false), 0);
  EXPECT_FALSE(text.isEmpty());
  EXPECT_EQ(stack->Count(), 0);
}

// A connection whose open says nothing and stays closed.
class SilentConnection : public ADODB::Connection {
public:
  void Open(const QString &, const QString &, const QString &, int) override {}
  int State() const override { return ADODB::adStateClosed; }
};

TEST(OpenAdoConnection, ClosedWithoutAnErrorIsAFailure) {
  mainMod::gSQLServer = std::make_shared<SQLDMO::SQLServer>();
  ADODB::ConnectionPtr conn = std::make_shared<SilentConnection>();
  cErrMgr errors;
  EXPECT_TRUE(adoBas::OpenAdoConnection(conn, QStringLiteral("Initial Catalog='x';"), &errors, 3, 30));
  EXPECT_GE(errors.Count(), 1);
  EXPECT_NE(errors.PopError(1)[0].toInt(), 0);
  // The default time-out of an entry without one is 30 seconds.
  EXPECT_EQ(conn->ConnectionTimeout, 30);
  mainMod::gSQLServer.reset();
}

TEST(OpenAdoConnection, NoServerObjectIsAFailureOnTheStack) {
  ADODB::ConnectionPtr conn;
  cErrMgr errors;
  EXPECT_TRUE(adoBas::OpenAdoConnection(conn, QString(), &errors, 3, 30));
  ASSERT_TRUE(conn);
  EXPECT_EQ(errors.Count(), 1);
}

} // namespace
