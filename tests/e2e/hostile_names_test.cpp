// Names holding quotes, brackets, semicolons, points and QString::arg's
// placeholders never change the statements they go into.

#include "AdoRecordset.h"
#include "ServerFixture.h"
#include "adoBas.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainModServer.h"

#include <QThread>

namespace {

struct HostileTag {};

const QString kHostile = QStringLiteral("we'ird%1.]; DROP TABLE [dbo].[victim]; --");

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
    db->ExecuteImmediate("IF OBJECT_ID('dbo.victim') IS NULL CREATE TABLE dbo.victim (id int NOT NULL)"_sql);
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
  db->ExecuteImmediate("CREATE TABLE "_sql + tds::quoteOwnerName(QStringLiteral("dbo"), kHostile) +
                       " (id int NOT NULL)"_sql);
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
  // A disk backup on record for a database of that name: found only when the
  // name reaches the query as one literal.
  s->ExecuteImmediate("INSERT msdb.dbo.backupmediafamily (media_set_id, family_sequence_number, physical_device_name,"
                      " device_type) VALUES (4242, 1, N'C:\\hostile.bak', 2)\n"
                      "INSERT msdb.dbo.backupset (media_set_id, database_name, backup_finish_date, type) VALUES (4242, "_sql +
                      tds::quoteLiteral(kHostile) + ", '20240101', 'D')"_sql);
  bool disk = false;
  QString device, description;
  EXPECT_EQ(mainMod::GetLastBackupMedia(kHostile, disk, device), 0);
  EXPECT_TRUE(disk);
  EXPECT_EQ(device, QStringLiteral("C:\\hostile.bak"));
  const tds::Sql sql = "SELECT COUNT(*) FROM dbo.sysobjects WHERE name = "_sql + mainMod::QuoteText(mainMod::EscapeQuotes(kHostile));
  EXPECT_EQ(bObjDmo::ExecOnDatabase(db.get(), sql, description), 0) << description.toStdString();
  EXPECT_FALSE(bObjDmo2::GetTable(s.get(), demo, QStringLiteral("dbo.") + kHostile));
  EXPECT_TRUE(victimAlive());
}

TEST_F(HostileNames, PermissionsOnAHostileTable) {
  const tds::Sql quoted = tds::quoteOwnerName(QStringLiteral("dbo"), kHostile);
  db->ExecuteImmediate("CREATE TABLE "_sql + quoted + " (id int NOT NULL)"_sql);
  db->Tables().Refresh(true);
  auto t = db->Tables().Item(kHostile, QStringLiteral("dbo"));
  t->Grant(SQLDMO::kPrivSelect, QStringLiteral("public"));
  bool granted = false;
  for (const auto &p : t->ListPermissions(SQLDMO::kPrivSelect))
    granted = granted || (p.Grantee == QLatin1String("public") && p.Granted);
  EXPECT_TRUE(granted);
  db->ExecuteImmediate("DROP TABLE "_sql + quoted);
  EXPECT_TRUE(victimAlive());
}

TEST_F(HostileNames, DatabaseWithAHostileName) {
  s->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(kHostile));
  s->Databases().Refresh(true);
  auto odd = s->Databases().Item(kHostile);
  EXPECT_EQ(odd->ExecuteWithResults("SELECT DB_NAME()"_sql)->GetColumnString(1, 1), kHostile);
  EXPECT_EQ(s->ExecuteWithResults("SELECT DB_NAME()"_sql)->GetColumnString(1, 1), QStringLiteral("master"));
  EXPECT_TRUE(bObjDmo::IsDatabaseOnline(kHostile));
  EXPECT_TRUE(bObjDmo::IsDatabaseWritable(kHostile));
  // Maintenance statements name it as it is.
  EXPECT_NO_THROW(odd->Shrink(10, 0));
  EXPECT_NO_THROW(odd->CheckTables(0));
  QList<mainMod::DbUserEntry> users;
  QString description;
  EXPECT_EQ(mainMod::GetOrphanUsers(kHostile, users, description), 0) << description.toStdString();

  // Its name as a value of a connection string.
  ADODB::ConnectionPtr conn;
  cErrMgr errors;
  const QString part = QStringLiteral("Initial Catalog=") + adoBas::ConnectionValue(kHostile) + QStringLiteral(";User Id= sa;");
  if (!adoBas::OpenAdoConnection(conn, part, &errors, 3, 30)) {
    ADODB::Recordset rs;
    rs.Open("SELECT DB_NAME() AS db"_sql, conn, ADODB::adOpenStatic);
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

// A placeholder in a database's name is part of the name: "Shop%2" is
// shrunk, never "Shop10".
TEST_F(HostileNames, ShrinkNamesTheDatabaseItWasGiven) {
  const QString shop = QStringLiteral("Shop%2");
  s->ExecuteImmediate("CREATE DATABASE "_sql + tds::quoteName(shop));
  s->Databases().Refresh(true);
  ASSERT_FALSE(s->Databases().Contains(QStringLiteral("Shop10")));
  auto db = s->Databases().Item(shop);
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    try {
      db->Shrink(10, option);
    } catch (const SQLDMO::Error &e) {
      ADD_FAILURE() << e.Description().toStdString();
    }
  }
  s->Databases().Remove(shop);
}

} // namespace
