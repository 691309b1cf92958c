// Names holding quotes, brackets and semicolons never change the statements
// they go into.

#include "AdoRecordset.h"
#include "ServerFixture.h"
#include "adoBas.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainModServer.h"

namespace {

struct HostileTag {};

const QString kHostile = QStringLiteral("we'ird]; DROP TABLE [dbo].[victim]; --");

class HostileNames : public e2e::ServerSuite<HostileTag> {
protected:
  void SetUp() override {
    e2e::ServerSuite<HostileTag>::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    s = server().connect();
    mainMod::gSQLServer = s;
    demo = demoDatabase(*s);
    db = s->Databases().Item(demo);
    db->ExecuteImmediate(QStringLiteral("IF OBJECT_ID('dbo.victim') IS NULL CREATE TABLE dbo.victim (id int NOT NULL)"));
  }
  void TearDown() override { mainMod::gSQLServer.reset(); }
  bool victimAlive() {
    db->Tables().Refresh(true);
    return db->Tables().Contains(QStringLiteral("victim"), QStringLiteral("dbo"));
  }
  std::shared_ptr<SQLDMO::SQLServer> s;
  QString demo;
  std::shared_ptr<SQLDMO::Database> db;
};

TEST_F(HostileNames, TableIsFoundAndDroppedAlone) {
  db->ExecuteImmediate(QStringLiteral("CREATE TABLE ") + tds::quoteOwnerName(QStringLiteral("dbo"), kHostile) +
                       QStringLiteral(" (id int NOT NULL)"));
  db->Tables().Refresh(true);
  auto t = db->Tables().Item(kHostile, QStringLiteral("dbo"));
  EXPECT_EQ(t->Name(), kHostile);
  EXPECT_EQ(t->Rows(), 0);
  EXPECT_EQ(t->Columns().Count(), 1);
  db->Tables().Remove(kHostile, QStringLiteral("dbo"));
  db->Tables().Refresh(true);
  EXPECT_FALSE(db->Tables().Contains(kHostile, QStringLiteral("dbo")));
  EXPECT_TRUE(victimAlive());
}

TEST_F(HostileNames, TextValuesStayLiterals) {
  bool disk = false;
  QString device, description;
  EXPECT_EQ(mainMod::GetLastBackupMedia(kHostile, disk, device), -1);
  const QString sql = QStringLiteral("SELECT COUNT(*) FROM dbo.sysobjects WHERE name = ") +
                      mainMod::QuoteText(mainMod::EscapeQuotes(kHostile));
  EXPECT_EQ(bObjDmo::ExecOnDatabase(db.get(), sql, description), 0) << description.toStdString();
  EXPECT_FALSE(bObjDmo::IsDatabaseOnline(kHostile));
  EXPECT_FALSE(bObjDmo2::GetTable(s.get(), demo, QStringLiteral("dbo.") + kHostile));
  EXPECT_TRUE(victimAlive());
}

TEST_F(HostileNames, PermissionsOnAHostileTable) {
  const QString quoted = tds::quoteOwnerName(QStringLiteral("dbo"), kHostile);
  db->ExecuteImmediate(QStringLiteral("CREATE TABLE ") + quoted + QStringLiteral(" (id int NOT NULL)"));
  db->Tables().Refresh(true);
  auto t = db->Tables().Item(kHostile, QStringLiteral("dbo"));
  t->Grant(SQLDMO::kPrivSelect, QStringLiteral("public"));
  bool granted = false;
  for (const auto &p : t->ListPermissions(SQLDMO::kPrivSelect))
    granted = granted || (p.Grantee == QLatin1String("public") && p.Granted);
  EXPECT_TRUE(granted);
  db->ExecuteImmediate(QStringLiteral("DROP TABLE ") + quoted);
  EXPECT_TRUE(victimAlive());
}

TEST_F(HostileNames, DatabaseWithAHostileName) {
  s->ExecuteImmediate(QStringLiteral("CREATE DATABASE ") + tds::quoteName(kHostile));
  s->Databases().Refresh(true);
  auto odd = s->Databases().Item(kHostile);
  EXPECT_EQ(odd->ExecuteWithResults(QStringLiteral("SELECT DB_NAME()"))->GetColumnString(1, 1), kHostile);
  EXPECT_EQ(s->ExecuteWithResults(QStringLiteral("SELECT DB_NAME()"))->GetColumnString(1, 1), QStringLiteral("master"));
  EXPECT_TRUE(bObjDmo::IsDatabaseWritable(kHostile));
  QList<mainMod::DbUserEntry> users;
  QString description;
  EXPECT_EQ(mainMod::GetOrphanUsers(kHostile, users, description), 0) << description.toStdString();

  // Its name as a value of a connection string.
  ADODB::ConnectionPtr conn;
  cErrMgr errors;
  const QString part = QStringLiteral("Initial Catalog=") + adoBas::ConnectionValue(kHostile) + QStringLiteral(";User Id= sa;");
  if (!adoBas::OpenAdoConnection(conn, part, &errors, 3, 30)) {
    ADODB::Recordset rs;
    rs.Open(QStringLiteral("SELECT DB_NAME() AS db"), conn, ADODB::adOpenStatic);
    EXPECT_EQ(rs.Fields(0).Value.toString(), kHostile);
    conn->Close();
  } else {
    ADD_FAILURE() << adoBas::FormatErrorStack(errors).toStdString();
  }

  // The server ends the closed session on its own thread: give it a moment.
  for (int attempt = 0;; ++attempt) {
    try {
      s->Databases().Remove(kHostile);
      break;
    } catch (const SQLDMO::Error &) {
      if (attempt == 50)
        throw;
      QThread::msleep(100);
    }
  }
  s->Databases().Refresh(true);
  EXPECT_FALSE(s->Databases().Contains(kHostile));
  EXPECT_TRUE(s->Databases().Contains(demo));
}

} // namespace
