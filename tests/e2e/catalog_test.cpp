// The collections list what the catalogs hold, lookups by owner and name, and
// Refresh sees what changed behind the library's back.

#include "ServerFixture.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainModServer.h"

namespace {

struct CatalogTag {};
using Catalog = e2e::ServerSuite<CatalogTag>;

TEST_F(Catalog, DatabasesAndTheDemonstrationObjects) {
  auto s = server().connect();
  mainMod::gSQLServer = s;
  QStringList names;
  for (const auto &d : s->Databases())
    names << d->Name();
  for (const char *system : {"master", "model", "msdb", "tempdb"})
    EXPECT_TRUE(names.contains(QLatin1String(system))) << system;
  EXPECT_TRUE(s->Databases().Item(QStringLiteral("master"))->SystemObject());
  const QString demo = demoDatabase(*s);
  ASSERT_FALSE(demo.isEmpty()) << "no demonstration database";
  EXPECT_EQ(bObjDmo::DatabaseExactName(QStringLiteral("MASTER")), QStringLiteral("master"));
  EXPECT_TRUE(bObjDmo::IsDatabaseOnline(demo));
  EXPECT_TRUE(bObjDmo::IsDatabaseWritable(demo));
  EXPECT_FALSE(bObjDmo::IsDatabaseOnline(QStringLiteral("no_such_db_e2e")));

  auto db = s->Databases().Item(demo);
  EXPECT_EQ(db->Status(), 0);
  EXPECT_GT(db->Size(), 0.0);
  int userTables = 0;
  for (const auto &t : db->Tables()) {
    EXPECT_FALSE(t->Owner().isEmpty()) << t->Name().toStdString();
    if (!t->SystemObject())
      ++userTables;
  }
  EXPECT_GT(userTables, 0);
  EXPECT_GT(db->Views().Count(), 0);
  EXPECT_GT(db->StoredProcedures().Count(), 0);
  for (const auto &v : db->Views())
    EXPECT_TRUE(v->Text().contains(QLatin1String("SELECT"), Qt::CaseInsensitive)) << v->Name().toStdString();
  EXPECT_FALSE(db->Users().Count() == 0);
  EXPECT_EQ(mainMod::GetDboLogin(db.get()).toLower(), QStringLiteral("sa"));
  QStringList roles;
  for (const auto &r : db->DatabaseRoles())
    roles << r->Name();
  EXPECT_TRUE(roles.contains(QStringLiteral("db_owner")));

  int logins = 0;
  for (const auto &l : s->Logins())
    if (l->Name().compare(QLatin1String("sa"), Qt::CaseInsensitive) == 0)
      ++logins;
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(s->ServerRoles().Count(), 7);
  mainMod::gSQLServer.reset();
}

TEST_F(Catalog, LookupsByOwnerAndNameIgnoreBrackets) {
  auto s = server().connect();
  const QString demo = demoDatabase(*s);
  std::shared_ptr<SQLDMO::Table> first;
  for (const auto &t : s->Databases().Item(demo)->Tables())
    if (!t->SystemObject()) {
      first = t;
      break;
    }
  ASSERT_TRUE(first);
  const QString owner = first->Owner(), name = first->Name();
  for (const QString &spelled : {owner + QLatin1Char('.') + name, QStringLiteral("[%1].[%2]").arg(owner, name),
                                 QStringLiteral("[%1.%2]").arg(owner, name), name.toUpper()}) {
    auto t = bObjDmo2::GetTable(s.get(), demo, spelled, false);
    ASSERT_TRUE(t) << spelled.toStdString();
    EXPECT_EQ(t->Name(), name);
    EXPECT_EQ(t->Owner(), owner);
  }
  EXPECT_FALSE(bObjDmo2::GetTable(s.get(), demo, owner + QStringLiteral(".no_such_table"), true));
  EXPECT_FALSE(bObjDmo2::GetTable(s.get(), demo, owner + QLatin1Char('.')));
  // A refresh of a database that does not exist is the caller's error.
  EXPECT_THROW(bObjDmo2::GetTable(s.get(), QStringLiteral("no_such_db_e2e"), name, true), SQLDMO::Error);
}

TEST_F(Catalog, RefreshSeesObjectsMadeBehindItsBack) {
  auto s = server().connect();
  auto other = server().connect();
  const QString demo = demoDatabase(*s);
  auto db = s->Databases().Item(demo);
  const int before = db->Tables().Count();
  EXPECT_FALSE(db->Tables().Contains(QStringLiteral("made_elsewhere"), QStringLiteral("dbo")));
  other->Databases().Item(demo)->ExecuteImmediate("CREATE TABLE dbo.made_elsewhere (id int NOT NULL)"_sql);
  EXPECT_EQ(db->Tables().Count(), before); // the collection keeps what it read
  db->Tables().Refresh(true);
  EXPECT_EQ(db->Tables().Count(), before + 1);
  auto t = db->Tables().Item(QStringLiteral("made_elsewhere"), QStringLiteral("dbo"));
  EXPECT_EQ(t->Rows(), 0);
  db->Tables().Remove(QStringLiteral("made_elsewhere"), QStringLiteral("dbo"));
  other->Databases().Item(demo)->Tables().Refresh(true);
  EXPECT_FALSE(other->Databases().Item(demo)->Tables().Contains(QStringLiteral("made_elsewhere")));
}

TEST_F(Catalog, DatabaseContextIsGivenBack) {
  auto s = server().connect();
  mainMod::gSQLServer = s;
  const QString demo = demoDatabase(*s);
  const auto inDemo = s->Databases().Item(demo)->ExecuteWithResults("SELECT DB_NAME() AS db"_sql);
  EXPECT_EQ(inDemo->GetColumnString(1, 1), demo);
  EXPECT_EQ(s->ExecuteWithResults("SELECT DB_NAME()"_sql)->GetColumnString(1, 1), QStringLiteral("master"));
  // The last-backup query reads msdb without moving the connection there.
  bool disk = false;
  QString device;
  EXPECT_EQ(mainMod::GetLastBackupMedia(demo, disk, device), -1);
  EXPECT_EQ(s->ExecuteWithResults("SELECT DB_NAME()"_sql)->GetColumnString(1, 1), QStringLiteral("master"));
  QList<mainMod::DbUserEntry> users;
  QString description;
  EXPECT_EQ(mainMod::GetDatabaseUsers(demo, users, description), 0) << description.toStdString();
  bool dbo = false;
  for (const auto &u : users)
    dbo = dbo || u.Name == QLatin1String("dbo");
  EXPECT_TRUE(dbo);
  mainMod::gSQLServer.reset();
}

} // namespace
