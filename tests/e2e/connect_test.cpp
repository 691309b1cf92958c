// Connecting, the server's identity and version, and the error contract.

#include "ServerFixture.h"
#include "bObjDmo.h"
#include "gServer.h"
#include "mainModServer.h"

#include <QFile>
#include <QThread>
#include <csignal>

namespace {

struct ConnectTag {};
using Connect = e2e::ServerSuite<ConnectTag>;

TEST_F(Connect, ConnectsAsSaToAVersion7Server) {
  auto s = server().connect();
  EXPECT_TRUE(s->VerifyConnection(2));
  EXPECT_EQ(s->VersionMajor(), 7);
  EXPECT_TRUE(s->VersionString().contains(QLatin1String("7.00"))) << s->VersionString().toStdString();
  EXPECT_EQ(s->TrueLogin().toLower(), QStringLiteral("sa"));
  EXPECT_EQ(s->Login(), QStringLiteral("sa"));
  EXPECT_TRUE(s->SaLogin());
  EXPECT_TRUE(s->Isdbcreator());
  EXPECT_EQ(s->Name(), server().name());

  mainMod::gSQLServer = s;
  const QString text = mainMod::GetServerVersionText();
  EXPECT_TRUE(text.startsWith(QLatin1String("Microsoft SQL Server 7.0 # "))) << text.toStdString();
  EXPECT_FALSE(mainMod::IsConnectionLost(s.get()));
  mainMod::gSQLServer.reset();

  s->DisConnect();
  EXPECT_FALSE(s->VerifyConnection(2));
  try {
    s->ExecuteImmediate("SELECT 1"_sql);
    FAIL() << "ran on a disconnected server object";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), SQLDMO::kErrNotConnected);
  }
  s->ReConnect();
  EXPECT_TRUE(s->VerifyConnection(2));
}

TEST_F(Connect, WrongPasswordIsALoginError) {
  try {
    server().connect(QStringLiteral("sa"), QStringLiteral("not the password"));
    FAIL() << "logged in with a wrong password";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 18456);
    EXPECT_TRUE(e.Description().contains(QLatin1String("Login failed"), Qt::CaseInsensitive)) << e.Description().toStdString();
  }
}

TEST_F(Connect, StartOnARunningServerSaysItRuns) {
  SQLDMO::SQLServer s;
  try {
    s.Start(true, server().name(), QStringLiteral("sa"), QString());
    FAIL() << "Start did not notice the running server";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), qint32(0x80070420));
  }
}

TEST_F(Connect, FailingStatementsGiveTheServersNumberAndText) {
  auto s = server().connect();
  mainMod::gSQLServer = s;
  try {
    s->ExecuteImmediate("SELECT * FROM no_such_table_e2e"_sql);
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 208);
    EXPECT_TRUE(e.Description().contains(QLatin1String("no_such_table_e2e"))) << e.Description().toStdString();
  }
  QString description;
  EXPECT_EQ(mainMod::TryExecImmediate("SELECT * FROM no_such_table_e2e"_sql, description), 208);
  EXPECT_TRUE(description.contains(QLatin1String("no_such_table_e2e")));
  EXPECT_EQ(bObjDmo::ExecOnServer("SELECT 1"_sql, description), 0);
  EXPECT_TRUE(description.isEmpty());

  // Messages of a failing batch still come back.
  QString messages;
  try {
    s->ExecuteWithResultsAndMessages("PRINT 'before the error' SELECT * FROM no_such_table_e2e"_sql, messages);
    FAIL() << "no error";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 208);
  }
  EXPECT_TRUE(messages.contains(QLatin1String("before the error"))) << messages.toStdString();

  // A failed statement leaves the connection usable.
  const auto qr = s->ExecuteWithResults("SELECT 1 AS one"_sql);
  EXPECT_EQ(qr->GetColumnLong(1, 1), 1);
  mainMod::gSQLServer.reset();
}

TEST_F(Connect, StartLaunchesTheLocalServerOnce) {
  const int port = septima::test::unusedLoopbackPort();
  const QString name = QStringLiteral("(local),%1").arg(port);
  SQLDMO::SQLServer s;
  s.LoginTimeout = 60;
  s.Start(true, name, QStringLiteral("sa"), QString());
  EXPECT_TRUE(s.VerifyConnection(2));
  EXPECT_EQ(s.VersionMajor(), 7);
  SQLDMO::SQLServer again;
  try {
    again.Start(true, name, QStringLiteral("sa"), QString());
    ADD_FAILURE() << "started twice";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), qint32(0x80070420));
  }
  // A second server on another port finds the data folder taken and stops:
  // Start says so with the server's own words, without waiting out its time.
  SQLDMO::SQLServer other;
  other.LoginTimeout = 120;
  try {
    other.Start(true, QStringLiteral("(local),%1").arg(septima::test::unusedLoopbackPort()), QStringLiteral("sa"), QString());
    ADD_FAILURE() << "a second server started on the same data folder";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), SQLDMO::kErrCannotStart) << e.Description().toStdString();
    EXPECT_TRUE(e.Description().contains(QLatin1String("another septima-server is running"))) << e.Description().toStdString();
  }
  s.DisConnect();
  // The started server writes its process id into its data folder's lock file.
  QFile lock(SQLDMO::SQLServer::localServerDataFolder() + QStringLiteral("/septima-server.lock"));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  const qint64 pid = lock.readAll().trimmed().toLongLong();
  ASSERT_GT(pid, 0);
  ::kill(pid_t(pid), SIGTERM);
  // Let it finish before the test's folders go away.
  for (int i = 0; i < 100 && ::kill(pid_t(pid), 0) == 0; ++i)
    QThread::msleep(100);
}

} // namespace
