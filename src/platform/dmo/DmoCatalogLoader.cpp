#include "DmoCatalogLoader.h"
#include "DmoSchemaObjects.h"
#include "SQLServer.h"

#include <QMap>

namespace SQLDMO {

namespace {

QString text(const QVariantMap &r, const char *key) {
  return r.value(QLatin1String(key)).toString().trimmed();
}

qint64 number(const QVariantMap &r, const char *key) {
  return r.value(QLatin1String(key)).toLongLong();
}

bool flag(const QVariantMap &r, const char *key) {
  return r.value(QLatin1String(key)).toInt() != 0;
}

catalog::OwnedName owned(const QVariantMap &r, const char *owner, const char *name) {
  return catalog::OwnedName{text(r, owner), text(r, name)};
}

// Column ids of a permission bitmap: byte i, bit k is column 8 i + k; bit 0
// (or no bitmap) means the whole object.
QList<int> bitmapColumns(const QByteArray &bits) {
  QList<int> out;
  for (int i = 0; i < bits.size(); ++i)
    for (int k = 0; k < 8; ++k)
      if (quint8(bits[i]) & (1u << k))
        out.append(i * 8 + k);
  return out;
}

// Permission rows grouped into statements: one per grantee, kind and column
// set, its privileges or-ed together; whole-object ones first.
QList<catalog::Permission> groupPermissions(const QList<QVariantMap> &rows, const QList<catalog::Column> &columns) {
  QList<catalog::Permission> whole, partial;
  for (const QVariantMap &r : rows) {
    const qint32 bit = privilegeOfAction(int(number(r, "Action")));
    if (!bit)
      continue;
    catalog::Permission p;
    p.grantee = text(r, "Grantee");
    p.kind = int(number(r, "ProtectType"));
    const QList<int> ids = bitmapColumns(r.value(QStringLiteral("Columns")).toByteArray());
    if (!ids.isEmpty() && !ids.contains(0))
      for (int id : ids)
        for (const catalog::Column &c : columns)
          if (c.id == id)
            p.columns << c.name;
    QList<catalog::Permission> &into = p.columns.isEmpty() ? whole : partial;
    bool merged = false;
    for (catalog::Permission &q : into)
      if (q.grantee == p.grantee && q.kind == p.kind && q.columns == p.columns) {
        q.privileges |= bit;
        merged = true;
        break;
      }
    if (!merged) {
      p.privileges = bit;
      into.append(p);
    }
  }
  return whole + partial;
}

// A module's text per procedure number.
struct Texts {
  QMap<int, QString> byNumber;
  bool encrypted = false;
};

} // namespace

CatalogLoader::CatalogLoader(CorePtr core, QString database, qint64 objectId)
    : core_(std::move(core)), objectId_(objectId) {
  model_.name = std::move(database);
}

QList<QVariantMap> CatalogLoader::read(const QString &queryName, const SqlArgs &args) {
  ++queries_;
  return core_->rows(queryName, args);
}

QList<QVariantMap> CatalogLoader::readIn(const QString &queryName, bool all, qint64 id) {
  ++queries_;
  return core_->rowsIn(model_.name, queryName, {{QStringLiteral("all"), all ? 1 : 0}, {QStringLiteral("id"), id}});
}

QList<QVariantMap> CatalogLoader::permissionRows(qint64 id) {
  if (objectId_ != 0 && id >= 0)
    return readIn(QStringLiteral("script_permissions"), false, id);
  // A whole database: every row in one query, shared by objects and principals.
  if (!allPermissions_)
    allPermissions_ = readIn(QStringLiteral("script_permissions"), true, 0);
  if (id < 0)
    return *allPermissions_;
  QList<QVariantMap> out;
  for (const QVariantMap &r : *allPermissions_)
    if (number(r, "ObjectID") == id)
      out.append(r);
  return out;
}

const catalog::DatabaseModel &CatalogLoader::model(int sections) {
  const int missing = sections & ~model_.sections;
  if (missing & catalog::kObjects)
    readObjects();
  if (missing & catalog::kTypes)
    readTypes();
  if (missing & catalog::kPrincipals)
    readPrincipals();
  if (missing & catalog::kStorage)
    readStorage();
  model_.sections |= missing;
  model_.index();
  return model_;
}

void CatalogLoader::readObjects() {
  const bool all = objectId_ == 0;
  const qint64 id = objectId_;

  QHash<qint64, Texts> texts;
  for (const QVariantMap &r : readIn(QStringLiteral("script_texts"), all, id)) {
    Texts &t = texts[number(r, "ID")];
    t.encrypted = t.encrypted || flag(r, "Encrypted");
    t.byNumber[int(number(r, "Number"))] += r.value(QStringLiteral("Text")).toString();
  }
  auto fillModule = [&texts](catalog::Module &m, const QVariantMap &r) {
    m.id = number(r, "ID");
    m.name = text(r, "Name");
    m.owner = text(r, "Owner");
    m.created = r.value(QStringLiteral("CreateDate")).toDateTime();
    m.system = flag(r, "SystemObject");
    m.quotedIdentifier = flag(r, "QuotedIdentifier");
    m.ansiNulls = flag(r, "AnsiNulls");
    const Texts t = texts.value(m.id);
    m.encrypted = t.encrypted;
    if (!m.encrypted)
      m.texts = t.byNumber.values();
  };

  // Objects first, then what belongs to them.
  QHash<qint64, int> tableAt, viewAt, procAt;
  QList<QVariantMap> children;
  for (const QVariantMap &r : readIn(QStringLiteral("script_objects"), all, id)) {
    const QString x = text(r, "XType");
    if (x == QLatin1String("U")) {
      catalog::Table t;
      t.id = number(r, "ID");
      t.name = text(r, "Name");
      t.owner = text(r, "Owner");
      t.created = r.value(QStringLiteral("CreateDate")).toDateTime();
      t.system = flag(r, "SystemObject");
      tableAt.insert(t.id, int(model_.tables.size()));
      model_.tables.append(t);
    } else if (x == QLatin1String("V")) {
      catalog::View v;
      fillModule(v, r);
      viewAt.insert(v.id, int(model_.views.size()));
      model_.views.append(v);
    } else if (x == QLatin1String("P") || x == QLatin1String("X")) {
      catalog::Procedure p;
      fillModule(p, r);
      p.extended = x == QLatin1String("X");
      p.startup = flag(r, "Startup");
      procAt.insert(p.id, int(model_.procedures.size()));
      model_.procedures.append(p);
    } else if (x == QLatin1String("R")) {
      catalog::Module m;
      fillModule(m, r);
      model_.rules.append(m);
    } else if (x == QLatin1String("D") && number(r, "ParentID") == 0) {
      catalog::Module m;
      fillModule(m, r);
      model_.defaults.append(m);
    } else {
      children.append(r);
    }
  }
  auto tableOf = [&](qint64 tableId) -> catalog::Table * {
    const auto it = tableAt.constFind(tableId);
    return it == tableAt.cend() ? nullptr : &model_.tables[it.value()];
  };

  QHash<qint64, catalog::Key *> foreignKeys;
  for (const QVariantMap &r : children) {
    catalog::Table *t = tableOf(number(r, "ParentID"));
    if (!t)
      continue;
    const QString x = text(r, "XType");
    const qint64 oid = number(r, "ID");
    if (x == QLatin1String("TR")) {
      catalog::Trigger tr;
      fillModule(tr, r);
      tr.type = (flag(r, "IsInsert") ? 1 : 0) | (flag(r, "IsUpdate") ? 2 : 0) | (flag(r, "IsDelete") ? 4 : 0);
      tr.disabled = flag(r, "Disabled");
      t->triggers.append(tr);
    } else if (x == QLatin1String("C")) {
      catalog::Check c;
      c.id = oid;
      c.name = text(r, "Name");
      c.text = texts.value(oid).byNumber.values().join(QString());
      c.disabled = flag(r, "Disabled");
      c.notTrusted = flag(r, "NotTrusted");
      c.notForReplication = flag(r, "NotForReplication");
      t->checks.append(c);
    } else if (x == QLatin1String("D")) {
      catalog::DefaultConstraint d;
      d.id = oid;
      d.name = text(r, "Name");
      d.text = texts.value(oid).byNumber.values().join(QString());
      t->defaults.append(d);
    } else {
      catalog::Key k;
      k.id = oid;
      k.name = text(r, "Name");
      k.type = x == QLatin1String("PK") ? catalog::Key::PrimaryKey : x == QLatin1String("UQ") ? catalog::Key::Unique : catalog::Key::Foreign;
      k.disabled = flag(r, "Disabled");
      k.notTrusted = flag(r, "NotTrusted");
      k.notForReplication = flag(r, "NotForReplication");
      t->keys.append(k);
    }
  }
  // Primary key and unique keys before foreign keys; each group by name.
  for (catalog::Table &t : model_.tables) {
    std::stable_sort(t.keys.begin(), t.keys.end(), [](const catalog::Key &a, const catalog::Key &b) {
      return (a.type == catalog::Key::Foreign) < (b.type == catalog::Key::Foreign);
    });
    for (catalog::Key &k : t.keys)
      if (k.type == catalog::Key::Foreign)
        foreignKeys.insert(k.id, &k);
  }

  for (const QVariantMap &r : readIn(QStringLiteral("script_columns"), all, id)) {
    catalog::Column c;
    c.id = int(number(r, "ID"));
    c.name = text(r, "Name");
    c.type = text(r, "Datatype");
    c.baseType = text(r, "PhysicalDatatype");
    c.length = int(number(r, "Length"));
    c.precision = int(number(r, "NumericPrecision"));
    c.scale = int(number(r, "NumericScale"));
    c.nullable = flag(r, "AllowNulls");
    c.identity = flag(r, "Identity");
    if (c.identity) {
      c.seed = text(r, "IdentitySeed");
      c.increment = text(r, "IdentityIncrement");
      c.identityNotForReplication = flag(r, "NotForRepl");
    }
    c.rowGuidCol = flag(r, "IsRowGuidCol");
    c.computed = flag(r, "IsComputed");
    c.output = flag(r, "IsOutput");
    c.boundRule = owned(r, "RuleOwner", "Rule");
    const qint64 objectId = number(r, "ObjectID");
    if (catalog::Table *t = tableOf(objectId)) {
      if (c.computed)
        c.computedText = texts.value(objectId).byNumber.value(c.id);
      if (number(r, "DefaultParent") != 0) {
        // A DEFAULT constraint: it belongs to the table, on this column.
        for (catalog::DefaultConstraint &d : t->defaults)
          if (d.name.compare(text(r, "Default"), Qt::CaseInsensitive) == 0)
            d.column = c.name;
      } else {
        c.boundDefault = owned(r, "DefaultOwner", "Default");
      }
      t->columns.append(c);
    } else if (viewAt.contains(objectId)) {
      model_.views[viewAt.value(objectId)].columns.append(c);
    } else if (procAt.contains(objectId)) {
      model_.procedures[procAt.value(objectId)].parameters.append(c);
    }
  }

  catalog::Index *current = nullptr;
  qint64 currentTable = -1;
  int currentIndid = -1;
  for (const QVariantMap &r : readIn(QStringLiteral("script_indexes"), all, id)) {
    catalog::Table *t = tableOf(number(r, "TableID"));
    if (!t)
      continue;
    const int indid = int(number(r, "IndId"));
    const QString group = text(r, "FileGroup");
    if (indid == 0 || indid == 1)
      t->fileGroup = group;
    if (indid == 255)
      t->textFileGroup = group;
    if (indid < 1 || indid > 254)
      continue;
    if (t->id != currentTable || indid != currentIndid) {
      catalog::Index i;
      i.indid = indid;
      i.name = text(r, "Name");
      i.status = qint32(number(r, "Status"));
      i.fillFactor = int(number(r, "FillFactor"));
      i.fileGroup = group;
      t->indexes.append(i);
      current = &t->indexes.last();
      currentTable = t->id;
      currentIndid = indid;
    }
    const QString column = text(r, "ColumnName");
    if (!column.isEmpty())
      current->columns << column;
  }
  for (catalog::Table &t : model_.tables)
    for (catalog::Key &k : t.keys) {
      if (k.type == catalog::Key::Foreign)
        continue;
      for (const catalog::Index &i : t.indexes)
        if (i.name.compare(k.name, Qt::CaseInsensitive) == 0) {
          k.clustered = i.clustered();
          k.fillFactor = i.fillFactor;
          k.fileGroup = i.fileGroup;
          k.columns = i.columns;
        }
    }

  for (const QVariantMap &r : readIn(QStringLiteral("script_foreign_keys"), all, id)) {
    catalog::Key *k = foreignKeys.value(number(r, "KeyID"));
    if (!k)
      continue;
    k->columns << text(r, "ColumnName");
    k->referencedColumns << text(r, "RefColumnName");
    k->referenced = owned(r, "RefOwner", "RefName");
  }

  // Permissions of each object, with the columns named.
  QHash<qint64, QList<QVariantMap>> permissionsByObject;
  for (const QVariantMap &r : permissionRows(all ? -1 : id))
    permissionsByObject[number(r, "ObjectID")].append(r);
  for (catalog::Table &t : model_.tables)
    t.permissions = groupPermissions(permissionsByObject.value(t.id), t.columns);
  for (catalog::View &v : model_.views)
    v.permissions = groupPermissions(permissionsByObject.value(v.id), v.columns);
  for (catalog::Procedure &p : model_.procedures)
    p.permissions = groupPermissions(permissionsByObject.value(p.id), {});
}

void CatalogLoader::readTypes() {
  for (const QVariantMap &r : read(QStringLiteral("user_types"), {{QStringLiteral("db"), model_.name}})) {
    catalog::UserType u;
    u.name = text(r, "Name");
    u.owner = text(r, "Owner");
    u.baseType = text(r, "BaseType");
    u.length = int(number(r, "Length"));
    u.precision = int(number(r, "NumericPrecision"));
    u.scale = int(number(r, "NumericScale"));
    u.nullable = flag(r, "AllowNulls");
    u.boundDefault = owned(r, "DefaultOwner", "Default");
    u.boundRule = owned(r, "RuleOwner", "Rule");
    model_.userTypes.append(u);
  }
}

void CatalogLoader::readPrincipals() {
  QList<catalog::User> users;
  QList<catalog::Role> roles;
  QHash<QString, int> userAt, roleAt;
  QList<QPair<QString, QString>> memberships;  // member, role
  for (const QVariantMap &r : readIn(QStringLiteral("script_principals"), true, 0)) {
    const QString name = text(r, "Name");
    const QString key = name.toLower();
    const bool isRole = flag(r, "IsRole") || flag(r, "AppRole");
    if (!userAt.contains(key) && !roleAt.contains(key)) {
      const qint32 uid = qint32(number(r, "ID"));
      if (isRole) {
        catalog::Role role;
        role.uid = uid;
        role.name = name;
        role.appRole = flag(r, "AppRole");
        role.fixed = uid == 0 || (uid >= 16384 && uid <= 16399);
        roleAt.insert(key, int(roles.size()));
        roles.append(role);
      } else if (flag(r, "HasDbAccess") && !flag(r, "IsAliased")) {
        catalog::User u;
        u.uid = uid;
        u.name = name;
        u.login = text(r, "Login");
        userAt.insert(key, int(users.size()));
        users.append(u);
      }
    }
    const QString role = text(r, "RoleName");
    if (!role.isEmpty())
      memberships.append({name, role});
  }
  for (const auto &m : memberships) {
    const auto r = roleAt.constFind(m.second.toLower());
    if (r == roleAt.cend())
      continue;
    roles[r.value()].members << m.first;
    const auto u = userAt.constFind(m.first.toLower());
    if (u != userAt.cend())
      users[u.value()].roles << m.second;
  }
  for (const catalog::Permission &p : groupPermissions(permissionRows(0), {})) {
    const QString key = p.grantee.toLower();
    if (key == QLatin1String("public"))
      model_.publicPermissions.append(p);
    else if (userAt.contains(key))
      users[userAt.value(key)].databasePermissions.append(p);
    else if (roleAt.contains(key))
      roles[roleAt.value(key)].databasePermissions.append(p);
  }
  model_.users = users;
  model_.roles = roles;
}

void CatalogLoader::readStorage() {
  const SqlArgs args{{QStringLiteral("db"), model_.name}};
  for (const QVariantMap &r : read(QStringLiteral("filegroups"), args)) {
    const int status = int(number(r, "Status"));
    model_.fileGroups.append(catalog::FileGroup{text(r, "Name"), (status & 0x8) != 0, (status & 0x10) != 0});
  }
  for (const QVariantMap &r : read(QStringLiteral("files"), args)) {
    catalog::DatabaseFile f;
    const int status = int(number(r, "Status"));
    f.fileId = int(number(r, "ID"));
    f.name = text(r, "Name");
    f.physicalName = text(r, "PhysicalName");
    f.log = (status & 0x40) != 0;
    f.fileGroup = f.log ? QString() : text(r, "FileGroup");
    f.pages = number(r, "Pages");
    f.maxPages = number(r, "MaxPages");
    f.growth = number(r, "Growth");
    f.percentGrowth = (status & 0x100000) != 0;
    model_.files.append(f);
  }
  const auto options = read(QStringLiteral("db_options"), args);
  if (options.isEmpty())
    return;
  static const char *const names[][2] = {
      {"AutoClose", "autoclose"},
      {"AutoCreateStat", "auto create statistics"},
      {"AutoUpdateStat", "auto update statistics"},
      {"AutoShrink", "autoshrink"},
      {"SelectIntoBulkCopy", "select into/bulkcopy"},
      {"TornPageDetection", "torn page detection"},
      {"TruncateLogOnCheckpoint", "trunc. log on chkpt."},
      {"DBOUseOnly", "dbo use only"},
      {"ReadOnly", "read only"},
      {"SingleUser", "single user"},
      {"Offline", "offline"},
  };
  for (const auto &n : names)
    model_.options.append({QLatin1String(n[1]), options.first().value(QLatin1String(n[0])).toInt() == 1});
}

QList<catalog::Login> readLogins(const CorePtr &core, int *queries) {
  static const char *const roles[] = {"sysadmin", "securityadmin", "serveradmin", "setupadmin",
                                      "processadmin", "diskadmin", "dbcreator"};
  QList<catalog::Login> out;
  for (const QVariantMap &r : core->rows(QStringLiteral("script_logins"))) {
    catalog::Login l;
    l.name = text(r, "Name");
    l.type = flag(r, "IsNTGroup") ? catalog::Login::NTGroup : flag(r, "IsNTName") ? catalog::Login::NTUser : catalog::Login::Standard;
    l.sid = r.value(QStringLiteral("SID")).toByteArray();
    l.database = text(r, "Database");
    l.language = text(r, "Language");
    l.denied = flag(r, "DenyNTLogin");
    for (const char *role : roles)
      if (flag(r, role))
        l.serverRoles << QLatin1String(role);
    out.append(l);
  }
  if (queries)
    ++*queries;
  return out;
}

ScriptRun::ScriptRun(const CorePtr &core) : core_(core) {
  if (!core_->scriptCache)
    core_->scriptCache = std::make_shared<ScriptCache>();
  ++core_->scriptCache->runs;
}

ScriptRun::ScriptRun(SQLServer &server) : ScriptRun(server.core()) {}

ScriptRun::~ScriptRun() {
  if (--core_->scriptCache->runs == 0)
    core_->scriptCache.reset();
}

const catalog::DatabaseModel &ScriptRun::database(const QString &name, int sections) {
  return catalogFor(core_, name, 0)->model(sections);
}

const QList<catalog::Login> &ScriptRun::logins() {
  loginsFor(core_);
  return *core_->scriptCache->logins;
}

int ScriptRun::queries() const {
  const ScriptCache &c = *core_->scriptCache;
  int n = c.loginQueries;
  for (const auto &l : c.loaders)
    n += l->queries();
  return n;
}

std::shared_ptr<CatalogLoader> catalogFor(const CorePtr &core, const QString &database, qint64 objectId) {
  if (!core->scriptCache)
    return std::make_shared<CatalogLoader>(core, database, objectId);
  auto &loader = core->scriptCache->loaders[database.toLower()];
  if (!loader)
    loader = std::make_shared<CatalogLoader>(core, database, 0);
  return loader;
}

QList<catalog::Login> loginsFor(const CorePtr &core) {
  if (!core->scriptCache)
    return readLogins(core);
  ScriptCache &c = *core->scriptCache;
  if (!c.logins)
    c.logins = readLogins(core, &c.loginQueries);
  return *c.logins;
}

} // namespace SQLDMO
