// The management library and the data-access layer over the wire layer's
// stand-in server: login, the error contract, messages, Start on a running
// server, trusted login, recordsets and the Errors collection.

#include "AdoRecordset.h"
#include "FakeWireServer.h"
#include "SQLServer.h"
#include "TdsConnection.h"
#include "mainModServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QString serverName(int port) {
  return QStringLiteral("127.0.0.1,%1").arg(port);
}

TEST_F(Wire, ServerObjectConnectsAndKeepsTheErrorContract) {
  SQLDMO::SQLServer s;
  s.ApplicationName = QStringLiteral("septima-test");
  s.Connect(serverName(port), QStringLiteral("sa"), QStringLiteral("S3cret pwd"));
  EXPECT_TRUE(s.VerifyConnection(2));
  EXPECT_EQ(s.Login(), QStringLiteral("sa"));
  const auto qr = s.ExecuteWithResults("select types"_sql);
  ASSERT_EQ(qr->ResultSets(), 1);
  EXPECT_EQ(qr->Rows(), 3);
  EXPECT_EQ(qr->ColumnType(4), 4);
  EXPECT_EQ(qr->GetColumnLong(1, 4), 2147483647);
  EXPECT_EQ(qr->GetColumnString(1, 19), QStringLiteral("0xDEADBEEF"));
  EXPECT_TRUE(qr->GetColumnBool(1, 1));

  try {
    s.ExecuteImmediate("bogus statement"_sql);
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 156);
    EXPECT_TRUE(e.Description().startsWith(QLatin1String("Incorrect syntax near"))) << e.Description().toStdString();
  }
  QString messages;
  try {
    s.ExecuteWithResultsAndMessages("messages"_sql, messages);
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(e.Description(), QStringLiteral("Invalid object name 'nowhere'."));
  }
  EXPECT_TRUE(messages.contains(QLatin1String("Changed database context to 'pubs'.")));

  s.DisConnect();
  EXPECT_FALSE(s.VerifyConnection(2));
  EXPECT_THROW(s.ExecuteImmediate("update"_sql), SQLDMO::Error);
}

TEST_F(Wire, RefusedLoginAndRunningServer) {
  SQLDMO::SQLServer s;
  try {
    s.Connect(serverName(port), QStringLiteral("sa"), QStringLiteral("nope"));
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 18456);
  }
  try {
    s.Start(true, serverName(port), QStringLiteral("sa"), QStringLiteral("S3cret pwd"));
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), SQLDMO::kErrServiceRunning);
  }
}

TEST_F(Wire, TrustedLoginAsThisAccount) {
  SQLDMO::SQLServer s;
  s.LoginSecure = true;
  s.Connect(serverName(port));
  EXPECT_TRUE(s.VerifyConnection(2));
}

TEST_F(Wire, RecordsetsAndTheErrorsCollection) {
  auto conn = std::make_shared<ADODB::Connection>();
  conn->Open(QStringLiteral("Provider=SQLOLEDB;SERVER=") + ADODB::ConnectionString::quoteValue(serverName(port)) +
             QStringLiteral(";User Id= sa; Password=\"S3cret pwd\";Initial Catalog='master'"));
  EXPECT_EQ(conn->State(), ADODB::adStateOpen);

  ADODB::Recordset rs;
  rs.Open("select types"_sql, conn, ADODB::adOpenStatic, ADODB::adLockReadOnly);
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.Fields(QStringLiteral("c_int")).Type, 3);
  EXPECT_EQ(rs.Fields(QStringLiteral("c_int")).Value.toInt(), 2147483647);
  rs.MoveLast();
  EXPECT_FALSE(rs.Fields(0).Value.isValid());
  rs.MovePrevious();
  EXPECT_EQ(rs.Fields(QStringLiteral("c_int")).Value.toInt(), INT32_MIN);
  EXPECT_EQ(rs.AbsolutePosition(), 2);

  try {
    conn->Execute("messages"_sql);
    FAIL() << "no error";
  } catch (const ADODB::Error &e) {
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(e.NativeError(), 208);
  }
  // Informational messages are in the collection too, in order.
  ASSERT_EQ(conn->Errors().Count(), 2);
  EXPECT_EQ(conn->Errors().Item(0).NativeError(), 5701);
  EXPECT_EQ(conn->Errors().Item(1).NativeError(), 208);

  int affected = 0;
  EXPECT_EQ(conn->Execute("update"_sql, &affected)->State(), ADODB::adStateClosed);
  EXPECT_EQ(affected, 12345);
  EXPECT_EQ(conn->Errors().Count(), 0);

  auto refused = std::make_shared<ADODB::Connection>();
  try {
    refused->Open(QStringLiteral("SERVER=") + serverName(port) + QStringLiteral(";User Id=sa;Password=bad"));
    FAIL() << "no error";
  } catch (const ADODB::Error &e) {
    EXPECT_EQ(e.NativeError(), 18456);
  }
  EXPECT_EQ(refused->State(), ADODB::adStateClosed);
  ASSERT_EQ(refused->Errors().Count(), 1);
}

// Last: it ends the server of this suite.
TEST_F(Wire, ZZLostConnectionIsDetected) {
  SQLDMO::SQLServer s;
  s.LoginTimeout = 5;
  s.Connect(serverName(port), QStringLiteral("sa"), QStringLiteral("S3cret pwd"));
  ASSERT_FALSE(mainMod::IsConnectionLost(&s));
  server().kill();
  EXPECT_FALSE(s.VerifyConnection(2));
  EXPECT_TRUE(mainMod::IsConnectionLost(&s));
  try {
    s.ExecuteImmediate("update"_sql);
    FAIL() << "ran on a dead server";
  } catch (const SQLDMO::Error &e) {
    EXPECT_NE(e.Number(), 0);
    EXPECT_FALSE(e.Description().isEmpty());
  }
}

} // namespace
