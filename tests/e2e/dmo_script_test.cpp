// Scripts written by the management library run back on septima-server and
// make the same database again: scripting the copy gives the same text,
// apart from the dates in the headers.

#include "DmoCatalogLoader.h"
#include "DmoScriptGenerator.h"
#include "DmoScriptText.h"
#include "ServerFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using SQLDMO::ScriptRun;

struct ScriptTag {};
using DmoScript = e2e::ServerSuite<ScriptTag>;

const QString kFixture = QStringLiteral("Script Fixtüre");

QString fixtureScript() {
  QFile f(qEnvironmentVariable("SEPTIMA_SOURCE_DIR") + QStringLiteral("/tests/e2e/data/script_fixture.sql"));
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

// Runs a script file batch by batch, as an administrator runs one; the
// first failing batch is the error. Only for the scripts these tests replay
// (what the library wrote, and the fixture file): that text is run as it
// stands, so it takes the user's-batch door.
void runScript(SQLDMO::SQLServer &s, const QString &script) {
  for (const QString &batch : SQLDMO::splitBatches(script)) {
    try {
      s.ExecuteImmediate(tds::Sql::fromUserBatch(batch));
    } catch (const SQLDMO::Error &e) {
      throw SQLDMO::Error(e.Number(), e.Description() + QStringLiteral("\nin the batch:\n") + batch);
    }
  }
}

// The batches of a test's own set-up, one after another on the connection.
void runBatches(SQLDMO::SQLServer &s, std::initializer_list<tds::Sql> batches) {
  for (const tds::Sql &batch : batches)
    s.ExecuteImmediate(batch);
}

QString masked(QString script) {
  static const QRegularExpression date(QStringLiteral("Script Date: [0-9-]+ [0-9:]+"));
  return script.replace(date, QStringLiteral("Script Date: -"));
}

// A whole database as the script window writes it in one file: logins, the
// database, its users and roles with their members, the objects kind by
// kind, then the passes over the tables and the permissions.
QString scriptEverything(SQLDMO::SQLServer &s, const QString &dbName) {
  using namespace SQLDMO;
  const qint64 ansi = 2;
  ScriptRun run(s);
  auto db = s.Databases().Item(dbName);
  QString out;
  auto add = [&out](const QString &text) { out += text + QStringLiteral("\r\n"); };
  for (const auto &login : s.Logins())
    add(login->Script(0x104, QString(), ansi | kScript2LoginSID));
  const qint64 b1 = 0x40104 | 0x22 | 0x20000;
  add(db->Script(b1, QString(), ansi));
  add(QStringLiteral("USE %1\r\nGO\r\n").arg(tds::quoteName(dbName).text()));
  for (const auto &u : db->Users())
    add(u->Script(b1, QString(), ansi));
  for (const auto &r : db->DatabaseRoles()) {
    if (!r->IsFixedRole())
      add(r->Script(b1, QString(), ansi));
    QStringList members;
    const NameList names = r->Members();
    for (const QString &m : names)
      if (m.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0)
        members << QStringLiteral("EXEC sp_addrolemember %1, %2").arg(tds::quoteLiteral(r->Name()).text(), tds::quoteLiteral(m).text());
    if (!members.isEmpty())
      add(members.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nGO"));
  }
  const qint64 b2 = 0x40104 | 0x200 | 0x20000;
  for (const auto &o : db->Rules())
    add(o->Script(b2, QString(), ansi));
  for (const auto &o : db->Defaults())
    add(o->Script(b2, QString(), ansi));
  for (const auto &o : db->UserDefinedDatatypes())
    add(o->Script(b2, QString(), ansi));
  QList<std::shared_ptr<Table>> tables;
  for (const auto &t : db->Tables())
    if (!t->SystemObject())
      tables << t;
  for (const auto &t : tables)
    add(t->Script(b2, QString(), QString(), ansi));
  for (const auto &v : db->Views())
    add(v->Script(b2, QString(), ansi));
  for (const auto &p : db->StoredProcedures())
    add(p->Script(b2, QString(), ansi));
  for (const qint64 pass : {0x80040110LL, 0x14052108LL, 0x23000100LL, 0x08000100LL, 0x102LL})
    for (const auto &t : tables)
      add(t->Script(pass, QString(), QString(), ansi));
  for (const auto &v : db->Views())
    add(v->Script(0x102, QString(), ansi));
  for (const auto &p : db->StoredProcedures())
    add(p->Script(0x102, QString(), ansi));
  return out;
}

void expectReplay(SQLDMO::SQLServer &s, const QString &dbName) {
  const QString first = scriptEverything(s, dbName);
  ASSERT_FALSE(first.isEmpty());
  s.ExecuteImmediate("USE master"_sql);
  s.ExecuteImmediate("DROP DATABASE "_sql + tds::quoteName(dbName));
  s.Databases().Refresh();
  runScript(s, first);
  s.ExecuteImmediate("USE master"_sql);
  s.Databases().Refresh();
  const QString second = scriptEverything(s, dbName);
  EXPECT_EQ(masked(first).toStdString(), masked(second).toStdString());
}

TEST_F(DmoScript, TheDemonstrationDatabaseComesBackTheSame) {
  auto s = server().connect();
  const QString demo = demoDatabase(*s);
  ASSERT_FALSE(demo.isEmpty());
  expectReplay(*s, demo);
}

TEST_F(DmoScript, TheFixtureDatabaseComesBackTheSame) {
  auto s = server().connect();
  const QString fixture = fixtureScript();
  ASSERT_FALSE(fixture.isEmpty());
  runScript(*s, fixture);
  s->ExecuteImmediate("USE master"_sql);
  // The application role and its rights are part of what must come back.
  const QString script = scriptEverything(*s, kFixture);
  EXPECT_TRUE(script.contains(QLatin1String("EXEC sp_addapprole N'Caisse [pos]', @password")));
  EXPECT_TRUE(script.contains(QLatin1String("GRANT SELECT, UPDATE ON [Every Type] TO [Caisse [pos]]]")));
  expectReplay(*s, kFixture);
}

TEST_F(DmoScript, CatalogQueriesDoNotGrowWithTheObjects) {
  auto s = server().connect();
  runBatches(*s, {"CREATE DATABASE [Few]"_sql, "CREATE DATABASE [Many]"_sql,
                  "USE [Few]\nCREATE TABLE t0 (a int PRIMARY KEY)"_sql, "USE [Many]"_sql});
  for (int i = 0; i < 30; ++i) {
    auto named = [i](const char *prefix) { return tds::quoteName(QLatin1String(prefix) + QString::number(i)); };
    const tds::Sql t = named("t"), v = named("v");
    runBatches(*s, {"CREATE TABLE "_sql + t + " (a int CONSTRAINT "_sql + named("pk") +
                        " PRIMARY KEY, b int CHECK (b > 0))"_sql,
                    "CREATE VIEW "_sql + v + " AS SELECT a FROM "_sql + t,
                    "CREATE PROCEDURE "_sql + named("p") + " AS SELECT * FROM "_sql + v,
                    "GRANT SELECT ON "_sql + t + " TO public"_sql});
  }
  s->ExecuteImmediate("USE master"_sql);
  auto queriesFor = [&](const QString &name) {
    ScriptRun run(*s);
    auto db = s->Databases().Item(name);
    for (const auto &t : db->Tables())
      if (!t->SystemObject())
        t->Script(0x1FC3213F, QString(), QString(), 0x280000);
    for (const auto &v : db->Views())
      v->Script(0x1FC3213F, QString(), 0x280000);
    db->Script(0x40124);
    return run.queries();
  };
  const int few = queriesFor(QStringLiteral("Few"));
  EXPECT_GT(few, 0);
  EXPECT_EQ(queriesFor(QStringLiteral("Many")), few);
}

TEST_F(DmoScript, AnObjectGoneSinceTheListingFailsAlone) {
  auto s = server().connect();
  runBatches(*s, {"CREATE DATABASE [Gone]"_sql,
                  "USE [Gone]\nCREATE TABLE kept (a int)\nCREATE TABLE dropped (a int)"_sql, "USE master"_sql});
  auto db = s->Databases().Item(QStringLiteral("Gone"));
  const auto kept = db->Tables().Item(QStringLiteral("kept"));
  const auto dropped = db->Tables().Item(QStringLiteral("dropped"));
  db->ExecuteImmediate("DROP TABLE dropped"_sql);
  for (const bool inRun : {false, true}) {
    std::optional<ScriptRun> run;
    if (inRun)
      run.emplace(*s);
    try {
      dropped->Script(4);
      ADD_FAILURE() << "no error for a dropped table";
    } catch (const SQLDMO::Error &e) {
      EXPECT_EQ(e.Number(), SQLDMO::kErrNotFound);
      EXPECT_TRUE(e.Description().contains(QLatin1String("[dbo].[dropped]"))) << e.Description().toStdString();
    }
    EXPECT_TRUE(kept->Script(4).contains(QLatin1String("CREATE TABLE [kept]")));
  }

  // A transfer writes what still exists, then names what is gone.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("t.sql"));
  SQLDMO::Transfer t;
  t.ScriptType = 4;
  t.Script2Type = 2;
  t.AddObjectByName(QStringLiteral("dropped"), SQLDMO::kTypeUserTable, QStringLiteral("dbo"));
  t.AddObjectByName(QStringLiteral("kept"), SQLDMO::kTypeUserTable, QStringLiteral("dbo"));
  EXPECT_THROW(db->ScriptTransfer(t, 2, file), SQLDMO::Error);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("CREATE TABLE [kept]"));
}

TEST_F(DmoScript, EncryptedTextsAreNeverWritten) {
  auto s = server().connect();
  runBatches(*s, {"CREATE DATABASE [Hidden]"_sql, "USE [Hidden]"_sql,
                  "CREATE PROCEDURE secret WITH ENCRYPTION AS SELECT 'hush-hush'"_sql,
                  "CREATE VIEW sealed WITH ENCRYPTION AS SELECT 'hush-hush' AS x"_sql, "USE master"_sql});
  auto db = s->Databases().Item(QStringLiteral("Hidden"));
  const QString proc = db->StoredProcedures().Item(QStringLiteral("secret"))->Script(0x60005);
  const QString view = db->Views().Item(QStringLiteral("sealed"))->Script(0x60005);
  for (const QString &text : {proc, view}) {
    EXPECT_TRUE(text.contains(QLatin1String("/****** Encrypted object is not transferable, and script can not be generated. ******/")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("hush"))) << text.toStdString();
    // What cannot be made again is not dropped either.
    EXPECT_FALSE(text.contains(QLatin1String("DROP"))) << text.toStdString();
  }
  // The text shown in the editors says so too, instead of the sealed bytes.
  for (const QString &text : {db->StoredProcedures().Item(QStringLiteral("secret"))->Text(),
                              db->Views().Item(QStringLiteral("sealed"))->Text()})
    EXPECT_EQ(text, SQLDMO::ScriptGenerator::encryptedComment());
}

TEST_F(DmoScript, ATriggerTransferFileRunsBack) {
  auto s = server().connect();
  // The trigger's text ends with a line end, as a batch of a script file does.
  runBatches(*s, {"CREATE DATABASE [Designer]"_sql, "USE [Designer]\nCREATE TABLE t (a int)"_sql,
                  "SET QUOTED_IDENTIFIER OFF"_sql, "CREATE TRIGGER [t ins] ON t FOR INSERT AS\nSELECT \"quoted\" AS x\n"_sql,
                  "SET QUOTED_IDENTIFIER ON"_sql, "ALTER TABLE t DISABLE TRIGGER [t ins]"_sql, "USE master"_sql});
  auto db = s->Databases().Item(QStringLiteral("Designer"));
  auto table = db->Tables().Item(QStringLiteral("t"));
  const auto trigger = table->Triggers().Item(1);
  const QString before = trigger->Text();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("trig.sql"));
  SQLDMO::Transfer transfer;
  transfer.ScriptType = 310;
  transfer.Script2Type = 2;
  transfer.AddObjectByName(trigger->Name(), SQLDMO::kTypeTrigger, trigger->Owner());
  db->ScriptTransfer(transfer, 2, file);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString script = QString::fromUtf8(f.readAll());

  db->ExecuteImmediate("DROP TRIGGER [t ins]"_sql);
  s->ExecuteImmediate("USE [Designer]"_sql);
  runScript(*s, script);
  s->ExecuteImmediate("USE master"_sql);
  table->Triggers().Refresh();
  const auto again = table->Triggers().Item(1);
  EXPECT_EQ(again->Text().toStdString(), SQLDMO::crlf(before).toStdString());
  EXPECT_FALSE(again->QuotedIdentifierStatus());
  EXPECT_FALSE(again->Enabled());
}

} // namespace
