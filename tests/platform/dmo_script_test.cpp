// The script generator without a server: small hand-made catalog models,
// masks as the windows form them, the text pinned by one golden file per
// case (tests/platform/golden/script). SEPTIMA_UPDATE_GOLDEN=1 rewrites them.

#include "DmoError.h"
#include "DmoScriptGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace SQLDMO;
namespace cat = SQLDMO::catalog;

const QDateTime kDate(QDate(2024, 5, 6), QTime(7, 8, 9));

cat::Column column(const char *name, const char *type, int length = 0, bool nullable = true) {
  cat::Column c;
  c.name = QString::fromUtf8(name);
  c.type = c.baseType = QString::fromUtf8(type);
  c.length = length;
  c.nullable = nullable;
  return c;
}

cat::Permission permission(const char *grantee, qint32 privileges, int kind, QStringList columns = {}) {
  cat::Permission p;
  p.grantee = QString::fromUtf8(grantee);
  p.privileges = privileges;
  p.kind = kind;
  p.columns = std::move(columns);
  return p;
}

// One table with something of every kind a table script writes.
cat::DatabaseModel fixture() {
  cat::DatabaseModel db;
  db.name = QStringLiteral("Ventes");

  cat::UserType qty;
  qty.name = QStringLiteral("Quantité");
  qty.owner = QStringLiteral("dbo");
  qty.baseType = QStringLiteral("decimal");
  qty.precision = 9;
  qty.scale = 3;
  qty.nullable = false;
  qty.boundRule = {QStringLiteral("dbo"), QStringLiteral("Positive")};
  qty.boundDefault = {QStringLiteral("dbo"), QStringLiteral("Zéro")};
  db.userTypes << qty;

  cat::Table t;
  t.name = QStringLiteral("Ördér [1] 'x'");
  t.owner = QStringLiteral("dbo");
  t.fileGroup = QStringLiteral("PRIMARY");
  cat::Column id = column("Id", "int", 4, false);
  id.id = 1;
  id.identity = true;
  id.seed = QStringLiteral("100");
  id.increment = QStringLiteral("5");
  cat::Column parent = column("Parent Id", "int", 4);
  parent.id = 2;
  cat::Column q = column("Qty", "Quantité", 9, false);
  q.id = 3;
  q.baseType = QStringLiteral("decimal");
  q.boundRule = qty.boundRule;  // the type's rule; its default was unbound
  cat::Column name = column("Nom", "nvarchar", 80);
  name.id = 4;
  name.boundRule = {QStringLiteral("dbo"), QStringLiteral("Short")};
  cat::Column twice = column("Twice", "int", 4);
  twice.id = 5;
  twice.computed = true;
  twice.computedText = QStringLiteral("(([Qty] * 2))");
  t.columns << id << parent << q << name << twice;

  cat::Key pk;
  pk.name = QStringLiteral("PK Ördér");
  pk.type = cat::Key::PrimaryKey;
  pk.clustered = true;
  pk.fileGroup = QStringLiteral("PRIMARY");
  pk.columns << QStringLiteral("Id");
  cat::Key uq;
  uq.name = QStringLiteral("UQ_Nom");
  uq.type = cat::Key::Unique;
  uq.fillFactor = 80;
  uq.columns << QStringLiteral("Nom") << QStringLiteral("Parent Id");
  cat::Key fk;
  fk.name = QStringLiteral("FK_Self");
  fk.type = cat::Key::Foreign;
  fk.columns << QStringLiteral("Parent Id");
  fk.referenced = {QStringLiteral("dbo"), t.name};
  fk.referencedColumns << QStringLiteral("Id");
  fk.notTrusted = true;
  fk.notForReplication = true;
  t.keys << pk << uq << fk;

  cat::Check ck;
  ck.name = QStringLiteral("CK Qty");
  ck.text = QStringLiteral("([Qty] < 1000)");
  ck.disabled = ck.notTrusted = true;
  t.checks << ck;
  cat::DefaultConstraint df;
  df.name = QStringLiteral("DF_Parent");
  df.column = QStringLiteral("Parent Id");
  df.text = QStringLiteral("(0)");
  t.defaults << df;

  cat::Index ix;
  ix.name = QStringLiteral("IX Nom");
  ix.status = 256 | 16777216;
  ix.fillFactor = 60;
  ix.fileGroup = QStringLiteral("PRIMARY");
  ix.columns << QStringLiteral("Nom");
  t.indexes << ix;

  cat::Trigger tr;
  tr.name = QStringLiteral("Ördér Check");
  tr.owner = QStringLiteral("dbo");
  tr.texts << QStringLiteral("CREATE TRIGGER [Ördér Check] ON [Ördér [1]] 'x'] FOR DELETE\nAS\nRAISERROR (\"no\", 16, 1)\n");
  tr.type = 4;
  tr.disabled = true;
  t.triggers << tr;

  t.permissions << permission("public", 1, cat::Permission::Grant)
                << permission("Ana 'Qu]ote'", 8, cat::Permission::Deny)
                << permission("clerk", 1 | 4, cat::Permission::GrantWithGrantOption, {QStringLiteral("Nom"), QStringLiteral("Qty")});
  db.tables << t;

  cat::Procedure p;
  p.name = QStringLiteral("Lignes de l'ördér");
  p.owner = QStringLiteral("dbo");
  p.quotedIdentifier = false;
  p.ansiNulls = true;
  p.texts << QStringLiteral("CREATE PROCEDURE [Lignes de l'ördér];1 @n int\r\nAS\r\nSELECT 'it''s' AS x, @n\r\n")
          << QStringLiteral("CREATE PROCEDURE [Lignes de l'ördér];2\r\nAS\r\nSELECT 2\r\n");
  p.permissions << permission("clerk", 16, cat::Permission::Grant) << permission("public", 16, cat::Permission::Deny);
  db.procedures << p;

  db.index();
  return db;
}

QString goldenPath(const QString &name) {
  return qEnvironmentVariable("SEPTIMA_SOURCE_DIR") + QStringLiteral("/tests/platform/golden/script/") + name + QStringLiteral(".sql");
}

// The generated text against its golden file, byte for byte.
void expectGolden(const QString &name, const QString &text) {
  const QString path = goldenPath(name);
  if (qEnvironmentVariableIsSet("SEPTIMA_UPDATE_GOLDEN")) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(text.toUtf8());
    return;
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "missing golden file " << path.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), text.toStdString()) << name.toStdString();
}

TEST(ScriptGenerator, MaskCasesForATableAndAProcedure) {
  const cat::DatabaseModel db = fixture();
  const cat::Table &t = db.tables.first();
  const cat::Procedure &p = db.procedures.first();
  const struct {
    const char *name;
    qint64 type;
    bool table;
  } cases[] = {
      {"table_create", 0x4, true},
      {"table_browser_create", 0x60004, true},
      {"table_browser_drop", 0x60001, true},
      {"table_objects_pass", 0x40104 | 0x200 | 0x1 | 0x20000, true},
      {"table_triggers_pass", 0x80040110, true},
      {"table_indexes_pass", 0x14052108, true},
      {"table_constraints_pass", 0x23000100, true},
      {"table_foreign_keys_pass", 0x08000100, true},
      {"table_permissions_pass", 0x102, true},
      {"table_documentation", 0x1FC3213F, true},
      {"table_insert_export", 0x45004 | 0x12008 | 0x10 | 0x17C10000, true},
      {"table_keys_as_indexes", 0x4 | 0x200 | 0x10000, true},
      {"procedure_browser_create", 0x60004, false},
      {"procedure_browser_alter", 0x80060004, false},
      {"procedure_replace_if_missing", 0x61005, false},
      {"procedure_permissions_pass", 0x102, false},
      {"procedure_documentation", 0x1FC3213F, false},
  };
  for (const auto &c : cases) {
    const ScriptGenerator g(c.type, 0x280000, kDate);
    expectGolden(QLatin1String(c.name), c.table ? g.table(db, t) : g.procedure(p));
  }
}

TEST(ScriptGenerator, OtherKinds) {
  const cat::DatabaseModel db = fixture();

  cat::DatabaseModel storage;
  storage.name = QStringLiteral("Ventes été");
  storage.fileGroups << cat::FileGroup{QStringLiteral("PRIMARY"), false, false}
                     << cat::FileGroup{QStringLiteral("Archive [old]"), true, true};
  cat::DatabaseFile data{1, QStringLiteral("Ventes_Data"), QStringLiteral("C:\\MSSQL7\\DATA\\Ventes été.MDF"),
                         QStringLiteral("PRIMARY"), 256, -1, 10, true, false};
  cat::DatabaseFile archive{3, QStringLiteral("Ventes_Old"), QStringLiteral("C:\\MSSQL7\\DATA\\Ventes_Old.NDF"),
                            QStringLiteral("Archive [old]"), 192, 1280, 64, false, false};
  cat::DatabaseFile log{2, QStringLiteral("Ventes_Log"), QStringLiteral("C:\\MSSQL7\\DATA\\Ventes_Log.LDF"), QString(),
                        128, 2560, 128, false, true};
  storage.files << data << log << archive;
  storage.options << qMakePair(QStringLiteral("autoclose"), false) << qMakePair(QStringLiteral("read only"), true)
                  << qMakePair(QStringLiteral("single user"), false);
  storage.publicPermissions << permission("public", 128, cat::Permission::Grant);

  cat::Login standard;
  standard.name = QStringLiteral("Ana 'Qu]ote'");
  standard.sid = QByteArray::fromHex("5c0a3f2e9b8d4e1f");
  standard.database = QStringLiteral("Ventes");
  standard.language = QStringLiteral("Français");
  standard.serverRoles << QStringLiteral("dbcreator");
  cat::Login group;
  group.name = QStringLiteral("HOST\\ventes");
  group.type = cat::Login::NTGroup;
  group.denied = true;

  cat::User user;
  user.uid = 5;
  user.name = QStringLiteral("clerk");
  user.login = QStringLiteral("script clerk");
  user.databasePermissions << permission("clerk", 128 | 512, cat::Permission::Grant)
                           << permission("clerk", 1024, cat::Permission::Deny);
  cat::User guest;
  guest.uid = 2;
  guest.name = QStringLiteral("guest");
  cat::Role role;
  role.name = QStringLiteral("Lecteurs [ro]");
  cat::Role app;
  app.name = QStringLiteral("Caisse");
  app.appRole = true;

  cat::View sealed;
  sealed.name = QStringLiteral("Scellée");
  sealed.owner = QStringLiteral("dbo");
  sealed.encrypted = true;
  cat::Module rule;
  rule.name = QStringLiteral("Positive");
  rule.owner = QStringLiteral("dbo");
  rule.texts << QStringLiteral("CREATE RULE [Positive] AS @v > 0");

  const qint64 all = 0x1 | 0x4 | 0x20 | 0x20000 | 0x40000;
  const ScriptGenerator g(all, 0x100000, kDate);
  const struct {
    const char *name;
    std::function<QString()> script;
  } cases[] = {
      {"database", [&] { return g.database(storage); }},
      {"login_standard", [&] { return g.login(standard); }},
      {"login_group", [&] { return g.login(group); }},
      {"user", [&] { return g.user(user); }},
      {"user_guest", [&] { return g.user(guest); }},
      {"role", [&] { return g.role(role); }},
      {"role_application", [&] { return g.role(app); }},
      {"user_type", [&] { return g.userType(db.userTypes.first()); }},
      {"rule", [&] { return g.rule(rule); }},
      {"view_encrypted", [&] { return g.view(sealed); }},
  };
  for (const auto &c : cases)
    expectGolden(QLatin1String(c.name), c.script());
}

TEST(ScriptGenerator, LoginSidOnlyWhenAsked) {
  cat::Login l;
  l.name = QStringLiteral("a");
  l.sid = QByteArray::fromHex("0102");
  EXPECT_TRUE(ScriptGenerator(4, 0x100000).login(l).contains(QLatin1String(", 0x0102")));
  EXPECT_FALSE(ScriptGenerator(4, 0).login(l).contains(QLatin1String("0x0102")));
}

TEST(ScriptGenerator, BuiltInPrincipalsAreNotScripted) {
  cat::User dbo;
  dbo.uid = 1;
  dbo.name = QStringLiteral("dbo");
  cat::Role fixed;
  fixed.name = QStringLiteral("db_owner");
  fixed.fixed = true;
  EXPECT_TRUE(ScriptGenerator(0x20025).user(dbo).isEmpty());
  EXPECT_TRUE(ScriptGenerator(0x20025).role(fixed).isEmpty());
}

// The same name in the three file encodings, with CR LF line ends.
TEST(ScriptText, FileEncodingsByteForByte) {
  const QString text = QStringLiteral("GRANT SELECT ON [Crème brûlée] TO [Zoë]\r\nGO\r\n");
  const struct {
    qint64 type2;
    QByteArray bytes;
  } cases[] = {
      {0, QByteArray("GRANT SELECT ON [Cr\x8Ame br\x96l\x82\x65] TO [Zo\x89]\r\nGO\r\n")},
      {2, QByteArray("GRANT SELECT ON [Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65] TO [Zo\xC3\xAB]\r\nGO\r\n")},
      {4, [&] {
         QByteArray b;
         for (const QChar ch : text)
           b.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
         return b;
       }()},
  };
  QTemporaryDir dir;
  for (const auto &c : cases) {
    const QString path = dir.filePath(QStringLiteral("out%1.sql").arg(c.type2));
    writeScriptFile(path, QStringLiteral("replaced"), 0, c.type2);
    writeScriptFile(path, text, 0, c.type2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toHex().toStdString(), c.bytes.toHex().toStdString()) << c.type2;
    f.close();
    // AppendToFile keeps what is there.
    writeScriptFile(path, text, kScriptAppendToFile, c.type2);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toHex().toStdString(), (c.bytes + c.bytes).toHex().toStdString()) << c.type2;
  }
  EXPECT_EQ(encodeScript(QStringLiteral("\u4e2d"), ScriptEncoding::Oem), QByteArray("?"));
}

TEST(ScriptText, AFileThatCannotBeWrittenIsAnError) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("no/such/folder/x.sql"));
  EXPECT_THROW(writeScriptFile(path, QStringLiteral("x"), 0, 2), Error);
  EXPECT_THROW(writeScriptFile(path, QStringLiteral("x"), kScriptAppendToFile, 2), Error);
}

TEST(ScriptText, BatchesSplitAtGoLines) {
  const struct {
    const char *script;
    QStringList batches;
  } cases[] = {
      {"A\r\nGO\r\nB\r\nGO\r\n", {QStringLiteral("A\r\n"), QStringLiteral("B\r\n")}},
      {"A\ngo\nB", {QStringLiteral("A\n"), QStringLiteral("B")}},
      {"  GO  \r\nA\r\n GO\r\n", {QStringLiteral("A\r\n")}},
      {"GOTO x\r\nSELECT 'GO'\r\nGO", {QStringLiteral("GOTO x\r\nSELECT 'GO'\r\n")}},
      {"\r\nGO\r\n\r\n", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(splitBatches(QString::fromUtf8(c.script)), c.batches) << c.script;
}

} // namespace
