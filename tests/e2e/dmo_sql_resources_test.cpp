// Every catalog query of the management library (sql/*.sql) run on the local
// server, its placeholders filled with objects of the demonstration database:
// each must run, and its result must carry the columns the library reads from
// it, by name or, where it reads by position, enough of them.

#include "ServerFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

using SQLDMO::SqlArgs;

struct ResourcesTag {};
using SqlResources = e2e::ServerSuite<ResourcesTag>;

const QString kDemo = QStringLiteral("Emporium");

// Objects of the demonstration database the placeholders name.
struct Demo {
  qint64 orders = 0;       // a table with keys, a check, a trigger, an index and defaults
  qint64 productList = 0;  // a view
  qint64 orderCount = 0;   // a procedure with parameters
  qint64 quantityRule = 0; // bound to OrderLines.Quantity
  qint64 noPhone = 0;      // a default bound to the type PhoneNumber
};

struct Case {
  const char *query;
  SqlArgs args;
  QString runIn;        // the database it runs in; empty: the connection's own (master)
  QStringList columns;  // read by name, in this case
  int byPosition = 0;   // read by position: at least this many columns
  int minRows = 0;      // rows the demonstration database certainly gives
};

QStringList names(std::initializer_list<const char *> list) {
  QStringList out;
  for (const char *n : list)
    out << QLatin1String(n);
  return out;
}

QList<Case> cases(const Demo &d) {
  const QString db = QStringLiteral("db"), id = QStringLiteral("id"), all = QStringLiteral("all");
  const SqlArgs inDemo{{db, kDemo}};
  const SqlArgs wholeDemo{{all, 1}, {id, 0}};
  auto withId = [&](qint64 object) { return SqlArgs{{db, kDemo}, {id, object}}; };
  return {
      {"backup_devices", {}, {}, names({"Name", "PhysicalLocation", "Type"})},
      {"bound_columns",
       {{db, kDemo}, {QStringLiteral("kind"), QStringLiteral("R")}, {id, d.quantityRule}},
       {},
       names({"Name", "ID", "ParentName", "ParentOwner"}),
       0,
       1},
      {"bound_types",
       {{db, kDemo}, {QStringLiteral("kind"), QStringLiteral("D")}, {id, d.noPhone}},
       {},
       names({"Name", "Owner"}),
       0,
       1},
      {"config_set", {{QStringLiteral("name"), QStringLiteral("show advanced options")}, {QStringLiteral("value"), 1}}},
      {"config_value",
       {{QStringLiteral("name"), QStringLiteral("show advanced options")}},
       {},
       names({"name", "minimum", "maximum", "config_value", "run_value"}),
       0,
       1},
      // Run from the database itself, so that this connection is one of them.
      {"connected_users",
       inDemo,
       kDemo,
       names({"spid", "loginame", "hostname", "program_name", "login_time", "last_batch", "cmd"}),
       0,
       1},
      {"connection_net_library", {{QStringLiteral("master"), QStringLiteral("master")}}, kDemo, {}, 1, 1},
      {"database_space",
       {{QStringLiteral("name"), kDemo}},
       kDemo,
       names({"Name", "DataPages", "LogPages", "ReservedPages", "DataUsedPages", "TextUsedPages", "UsedPages"}),
       0,
       1},
      // A server of version 7 joins on suid.
      {"database_users",
       {{QStringLiteral("master"), QStringLiteral("master")}, {db, kDemo}, {QStringLiteral("join"), QStringLiteral("suid")}},
       kDemo,
       {},
       3},
      {"databases",
       {},
       {},
       names({"Name", "ID", "Owner", "CreateDate", "SystemObject", "CompatibilityLevel", "StatusBits", "PrimaryFile"}),
       0,
       5},
      {"db_option_set",
       {{db, kDemo}, {QStringLiteral("option"), QStringLiteral("autoshrink")}, {QStringLiteral("value"), QStringLiteral("false")}}},
      {"db_options",
       inDemo,
       {},
       names({"AutoClose", "AutoCreateStat", "AutoUpdateStat", "AutoShrink", "DBOUseOnly", "Offline", "ReadOnly",
              "SelectIntoBulkCopy", "SingleUser", "TornPageDetection", "TruncateLogOnCheckpoint"}),
       0,
       1},
      {"db_roles_of_login",
       {},
       kDemo,
       names({"Isdb_owner", "Isdb_securityadmin", "Isdb_backupoperator", "Isdb_ddladmin", "Isdb_accessadmin",
              "Isdb_datareader", "Isdb_datawriter"}),
       0,
       1},
      // OrderLines refers to Orders.
      {"dependencies",
       {{db, kDemo}, {id, d.orders}, {QStringLiteral("children"), 1}},
       {},
       names({"XType", "Name", "Owner"}),
       0,
       1},
      {"filegroups", inDemo, {}, names({"ID", "Name", "Status"}), 0, 1},
      {"files",
       inDemo,
       {},
       names({"ID", "GroupID", "FileGroup", "Name", "PhysicalName", "Pages", "MaxPages", "Growth", "Status"}),
       0,
       2},
      {"foreign_key_columns", withId(d.orders), {}, names({"KeyName", "Name", "RefName"}), 0, 2},
      // xp_dirtree: subdirectory, depth, file; xp_fileexist: file exists, is a directory.
      {"host_dir_tree", {{QStringLiteral("path"), QStringLiteral("C:\\")}}, {}, {}, 3, 1},
      {"host_file_exists", {{QStringLiteral("path"), QStringLiteral("C:\\MSSQL7")}}, {}, {}, 2, 1},
      {"index_columns", withId(d.orders), {}, names({"IndId", "Name"}), 0, 2},
      {"languages", {}, {}, names({"ID", "Name", "Alias"}), 0, 1},
      // device type, physical name, logical name, database
      {"last_backup_media", inDemo, {}, {}, 4},
      {"last_log_backup", inDemo, {}, names({"LastBackup"}), 0, 1},
      {"list_objects", inDemo, {}, names({"Name", "Owner", "Type"}), 0, 10},
      {"locks", {}, kDemo, names({"spid", "mode", "dbid", "objid", "indid", "status"})},
      {"login_alias", {{db, kDemo}, {QStringLiteral("login"), QStringLiteral("sa")}}, {}, names({"Name"})},
      // login, database, user
      {"login_mappings",
       {{db, kDemo}, {QStringLiteral("dbname"), kDemo}, {QStringLiteral("login"), QStringLiteral("sa")}},
       {},
       {},
       3},
      {"login_user", {{db, kDemo}, {QStringLiteral("login"), QStringLiteral("sa")}}, {}, names({"Name"})},
      {"logins",
       {},
       {},
       names({"Name", "SID", "Database", "Language", "IsNTName", "IsNTGroup", "IsNTUser", "DenyNTLogin", "sysadmin",
              "securityadmin", "serveradmin", "setupadmin", "processadmin", "diskadmin", "dbcreator"}),
       0,
       1},
      {"master_path", {}, {}, names({"PhysicalName"}), 0, 1},
      {"member_roles", {{db, kDemo}, {QStringLiteral("member"), QStringLiteral("dbo")}}, {}, names({"Name"})},
      {"object_columns",
       withId(d.orders),
       kDemo,
       names({"Name", "ID", "Datatype", "PhysicalDatatype", "Length", "NumericPrecision", "NumericScale", "AllowNulls",
              "Identity", "IsOutput", "IsComputed", "IsRowGuidCol", "InPrimaryKey", "DRIDefaultName", "DRIDefaultText"}),
       0,
       6},
      {"object_flags",
       {{id, d.orderCount}},
       kDemo,
       names({"QuotedIdentifierStatus", "AnsiNullsStatus", "Startup"}),
       0,
       1},
      {"object_names", inDemo, {}, names({"ObjectId", "ObjectName", "IndexId", "IndexName"}), 0, 10},
      {"object_permissions",
       inDemo,
       {},
       names({"ObjectID", "Grantee", "Action", "ProtectType", "Columns", "ObjectName", "ObjectOwner", "XType", "ColId",
              "ColumnName"})},
      {"object_text", withId(d.productList), {}, names({"Encrypted", "Text"}), 0, 1},
      {"objects",
       {{db, kDemo}, {QStringLiteral("kinds"), QStringLiteral(",V,P,X,")}},
       {},
       names({"Name", "Owner", "ID", "XType", "CreateDate", "SystemObject"}),
       0,
       4},
      // login, user
      {"orphan_users", {{QStringLiteral("master"), QStringLiteral("master")}, {db, kDemo}}, kDemo, {}, 2},
      {"permissions", withId(0), {}, names({"Grantee", "Action", "ProtectType", "ObjectName", "ObjectOwner", "XType"})},
      {"reg_read",
       {{QStringLiteral("root"), QStringLiteral("HKEY_LOCAL_MACHINE")},
        {QStringLiteral("key"), QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\Setup")},
        {QStringLiteral("value"), QStringLiteral("SQLPath")}},
       {},
       names({"Data"}),
       0,
       1},
      {"role_members", {{db, kDemo}, {QStringLiteral("role"), QStringLiteral("db_owner")}}, {}, names({"Name"})},
      {"roles", inDemo, {}, names({"Name", "ID", "IsFixedRole", "AppRole"}), 0, 10},
      {"script_columns",
       wholeDemo,
       kDemo,
       names({"ObjectID", "ID", "Name", "Datatype", "PhysicalDatatype", "Length", "NumericPrecision", "NumericScale",
              "AllowNulls", "Identity", "IdentitySeed", "IdentityIncrement", "NotForRepl", "IsRowGuidCol", "IsComputed",
              "IsOutput", "Default", "DefaultOwner", "DefaultParent", "Rule", "RuleOwner"}),
       0,
       40},
      {"script_foreign_keys", wholeDemo, kDemo, names({"KeyID", "ColumnName", "RefColumnName", "RefName", "RefOwner"}), 0, 8},
      {"script_indexes",
       wholeDemo,
       kDemo,
       names({"TableID", "IndId", "Name", "Status", "FillFactor", "FileGroup", "ColumnName"}),
       0,
       8},
      {"script_object_id", {{QStringLiteral("name"), QStringLiteral("[dbo].[Orders]")}}, kDemo, names({"ID"}), 0, 1},
      {"script_objects",
       wholeDemo,
       kDemo,
       names({"ID", "Name", "Owner", "XType", "ParentID", "CreateDate", "SystemObject", "QuotedIdentifier", "AnsiNulls",
              "Startup", "IsInsert", "IsUpdate", "IsDelete", "Disabled", "NotTrusted", "NotForReplication"}),
       0,
       20},
      {"script_permissions", wholeDemo, kDemo, names({"ObjectID", "Grantee", "Action", "ProtectType", "Columns"})},
      {"script_principals",
       {},
       kDemo,
       names({"ID", "Name", "Login", "IsRole", "AppRole", "HasDbAccess", "IsAliased", "RoleName"}),
       0,
       10},
      {"script_texts", wholeDemo, kDemo, names({"ID", "Number", "Encrypted", "Text"}), 0, 5},
      {"server_info",
       {},
       {},
       names({"Name", "TrueLogin", "VersionString", "Language", "Issysadmin", "Isdbcreator", "Issetupadmin",
              "Isdiskadmin", "Issecurityadmin", "Isserveradmin", "Isprocessadmin"}),
       0,
       1},
      {"table_checks", {{id, d.orders}}, kDemo, names({"Name", "ID", "Disabled", "NotForReplication"}), 0, 1},
      {"table_indexes", withId(d.orders), {}, names({"Name", "IndId", "Status", "FillFactor", "Used", "FileGroup"}), 0, 2},
      {"table_keys",
       {{id, d.orders}},
       kDemo,
       names({"Name", "ID", "Type", "IndId", "Clustered", "FillFactor", "FileGroup", "RefName", "RefOwner", "Disabled",
              "NotForReplication"}),
       0,
       3},
      {"table_storage", withId(d.orders), {}, names({"Rows", "FileGroup"}), 0, 1},
      {"table_triggers",
       {{id, d.orders}},
       kDemo,
       names({"Name", "Owner", "ID", "XType", "CreateDate", "SystemObject", "IsInsert", "IsUpdate", "IsDelete", "Disabled"}),
       0,
       1},
      {"tables",
       inDemo,
       {},
       names({"Name", "Owner", "ID", "XType", "CreateDate", "SystemObject", "HasStorage", "Rows", "FileGroup"}),
       0,
       8},
      {"user_types",
       inDemo,
       {},
       names({"Name", "Owner", "ID", "BaseType", "Length", "MaxSize", "NumericPrecision", "NumericScale", "AllowNulls",
              "IsVariableLength", "Default", "DefaultOwner", "Rule", "RuleOwner"}),
       0,
       1},
      {"users", inDemo, {}, names({"Name", "ID", "Login"}), 0, 1},
  };
}

qint64 number(SQLDMO::ServerCore &core, const tds::Sql &sql) {
  return core.scalar(sql).toLongLong();
}

TEST_F(SqlResources, EveryQueryRunsOnTheDemonstrationDatabaseAndGivesTheColumnsItsReadersUse) {
  auto s = server().connect();
  SQLDMO::ServerCore &core = *s->core();
  ASSERT_TRUE(s->Databases().Contains(kDemo));
  Demo d;
  d.orders = number(core, "SELECT OBJECT_ID('Emporium.dbo.Orders')"_sql);
  d.productList = number(core, "SELECT OBJECT_ID('Emporium.dbo.ProductList')"_sql);
  d.orderCount = number(core, "SELECT OBJECT_ID('Emporium.dbo.CustomerOrderCount')"_sql);
  d.quantityRule = number(core, "SELECT OBJECT_ID('Emporium.dbo.QuantityLimitRule')"_sql);
  d.noPhone = number(core, "SELECT OBJECT_ID('Emporium.dbo.NoPhoneDefault')"_sql);
  for (qint64 object : {d.orders, d.productList, d.orderCount, d.quantityRule, d.noPhone})
    ASSERT_GT(object, 0);

  QSet<QString> tried;
  for (const Case &c : cases(d)) {
    const QString name = QLatin1String(c.query);
    SCOPED_TRACE(c.query);
    tried << name;
    tds::BatchResult r;
    try {
      const tds::Sql sql = SQLDMO::query(name, c.args);
      r = c.runIn.isEmpty() ? core.run(sql) : core.runIn(c.runIn, sql);
    } catch (const SQLDMO::Error &e) {
      ADD_FAILURE() << e.Description().toStdString();
      continue;
    }
    if (c.columns.isEmpty() && c.byPosition == 0)
      continue;
    // The catalog loader takes one result set per query.
    ASSERT_EQ(r.sets.size(), 1);
    const tds::ResultSet &set = r.sets.first();
    QStringList given, missing;
    for (const tds::Column &col : set.columns)
      given << col.name;
    for (const QString &want : c.columns)
      if (!given.contains(want))
        missing << want;
    EXPECT_TRUE(missing.isEmpty()) << "missing " << missing.join(u',').toStdString() << "; given "
                                   << given.join(u',').toStdString();
    EXPECT_GE(given.size(), c.byPosition) << given.join(u',').toStdString();
    EXPECT_GE(set.rows.size(), c.minRows);
  }
  // The connection is back in its own database after the ones run elsewhere.
  EXPECT_EQ(core.scalar("SELECT DB_NAME()"_sql).toString(), QStringLiteral("master"));

  // Every query of the library has its case.
  const QStringList resources = QDir(QStringLiteral(":/septima/dmo/sql")).entryList({QStringLiteral("*.sql")}, QDir::Files);
  ASSERT_FALSE(resources.isEmpty());
  for (const QString &file : resources)
    EXPECT_TRUE(tried.contains(QFileInfo(file).completeBaseName())) << file.toStdString() << " has no case";
}

} // namespace
