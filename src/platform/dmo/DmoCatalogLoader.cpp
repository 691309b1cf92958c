#include "DmoCatalogLoader.h"
#include "DmoSchemaObjects.h"
#include "SQLServer.h"

#include <QMap>

namespace SQLDMO {

namespace {

// One result set read by column name; each name is looked up once.
class Rows {
public:
  explicit Rows(const tds::ResultSet &set) : set_(set) {}
  qsizetype size() const { return set_.rows.size(); }
  QVariant value(qsizetype row, const char *column) const {
    auto it = at_.find(column);
    if (it == at_.end()) {
      int found = -1;
      for (int c = 0; c < set_.columns.size() && found < 0; ++c)
        if (set_.columns[c].name.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
          found = c;
      it = at_.insert(column, found);
    }
    return it.value() < 0 ? QVariant() : set_.rows[row][it.value()];
  }
  QString text(qsizetype row, const char *column) const { return value(row, column).toString().trimmed(); }
  qint64 number(qsizetype row, const char *column) const { return value(row, column).toLongLong(); }
  bool flag(qsizetype row, const char *column) const { return value(row, column).toInt() != 0; }
  catalog::OwnedName owned(qsizetype row, const char *owner, const char *name) const {
    return catalog::OwnedName{text(row, owner), text(row, name)};
  }

private:
  const tds::ResultSet &set_;
  mutable QHash<const char *, int> at_;
};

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
QList<catalog::Permission> groupPermissions(const Rows &rows, const QList<qsizetype> &which,
                                            const QList<catalog::Column> &columns) {
  QList<catalog::Permission> whole, partial;
  for (const qsizetype r : which) {
    const qint32 bit = privilegeOfAction(int(rows.number(r, "Action")));
    if (!bit)
      continue;
    catalog::Permission p;
    p.grantee = rows.text(r, "Grantee");
    p.kind = int(rows.number(r, "ProtectType"));
    const QList<int> ids = bitmapColumns(rows.value(r, "Columns").toByteArray());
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

// Rows of a permission result set by object id.
QHash<qint64, QList<qsizetype>> permissionsByObject(const Rows &rows) {
  QHash<qint64, QList<qsizetype>> out;
  for (qsizetype r = 0; r < rows.size(); ++r)
    out[rows.number(r, "ObjectID")].append(r);
  return out;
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

QList<tds::ResultSet> CatalogLoader::read(const QStringList &queryNames, const SqlArgs &args, bool inDatabase) {
  // The queries of a section go out together: one result set each.
  tds::Sql batch;
  for (const QString &name : queryNames)
    batch += query(name, args) + "\n"_sql;
  queries_ += int(queryNames.size());
  const tds::BatchResult r = inDatabase ? core_->runIn(model_.name, batch) : core_->run(batch);
  if (r.sets.size() != queryNames.size())
    throw Error(kErrInvalidArgument, QStringLiteral("The catalog of database %1 gave %2 answers to %3 queries")
                                         .arg(model_.name, QString::number(r.sets.size()), QString::number(queryNames.size())));
  return r.sets;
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
  if (missing) {
    model_.sections |= missing;
    model_.index();
  }
  return model_;
}

void CatalogLoader::readObjects() {
  const bool all = objectId_ == 0;
  // The permissions of a whole database may have come with its principals.
  QStringList queries{QStringLiteral("script_texts"), QStringLiteral("script_objects"), QStringLiteral("script_columns"),
                      QStringLiteral("script_indexes"), QStringLiteral("script_foreign_keys")};
  const bool havePermissions = all && allPermissions_;
  if (!havePermissions)
    queries << QStringLiteral("script_permissions");
  const QList<tds::ResultSet> sets =
      read(queries, {{QStringLiteral("all"), all ? 1 : 0}, {QStringLiteral("id"), objectId_}}, true);
  if (all && !havePermissions)
    allPermissions_ = sets[5];

  QHash<qint64, Texts> texts;
  const Rows textRows(sets[0]);
  for (qsizetype r = 0; r < textRows.size(); ++r) {
    Texts &t = texts[textRows.number(r, "ID")];
    t.encrypted = t.encrypted || textRows.flag(r, "Encrypted");
    t.byNumber[int(textRows.number(r, "Number"))] += textRows.value(r, "Text").toString();
  }

  // Objects first, then what belongs to them.
  const Rows objects(sets[1]);
  auto fillModule = [&texts, &objects](catalog::Module &m, qsizetype r) {
    m.id = objects.number(r, "ID");
    m.name = objects.text(r, "Name");
    m.owner = objects.text(r, "Owner");
    m.created = objects.value(r, "CreateDate").toDateTime();
    m.system = objects.flag(r, "SystemObject");
    m.quotedIdentifier = objects.flag(r, "QuotedIdentifier");
    m.ansiNulls = objects.flag(r, "AnsiNulls");
    const Texts t = texts.value(m.id);
    m.encrypted = t.encrypted;
    if (!m.encrypted)
      m.texts = t.byNumber.values();
  };
  QHash<qint64, int> tableAt, viewAt, procAt;
  QList<qsizetype> children;
  for (qsizetype r = 0; r < objects.size(); ++r) {
    const QString x = objects.text(r, "XType");
    if (x == QLatin1String("U")) {
      catalog::Table t;
      t.id = objects.number(r, "ID");
      t.name = objects.text(r, "Name");
      t.owner = objects.text(r, "Owner");
      t.created = objects.value(r, "CreateDate").toDateTime();
      t.system = objects.flag(r, "SystemObject");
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
      p.startup = objects.flag(r, "Startup");
      procAt.insert(p.id, int(model_.procedures.size()));
      model_.procedures.append(p);
    } else if (x == QLatin1String("R") || (x == QLatin1String("D") && objects.number(r, "ParentID") == 0)) {
      catalog::Module m;
      fillModule(m, r);
      (x == QLatin1String("R") ? model_.rules : model_.defaults).append(m);
    } else {
      children.append(r);
    }
  }
  auto tableOf = [&](qint64 tableId) -> catalog::Table * {
    const auto it = tableAt.constFind(tableId);
    return it == tableAt.cend() ? nullptr : &model_.tables[it.value()];
  };
  auto joined = [&texts](qint64 id) { return texts.value(id).byNumber.values().join(QString()); };

  for (const qsizetype r : children) {
    catalog::Table *t = tableOf(objects.number(r, "ParentID"));
    if (!t)
      continue;
    const QString x = objects.text(r, "XType");
    const qint64 oid = objects.number(r, "ID");
    if (x == QLatin1String("TR")) {
      catalog::Trigger tr;
      fillModule(tr, r);
      tr.type = (objects.flag(r, "IsInsert") ? 1 : 0) | (objects.flag(r, "IsUpdate") ? 2 : 0) |
                (objects.flag(r, "IsDelete") ? 4 : 0);
      tr.disabled = objects.flag(r, "Disabled");
      t->triggers.append(tr);
    } else if (x == QLatin1String("C")) {
      catalog::Check c;
      c.id = oid;
      c.name = objects.text(r, "Name");
      c.text = joined(oid);
      c.disabled = objects.flag(r, "Disabled");
      c.notTrusted = objects.flag(r, "NotTrusted");
      c.notForReplication = objects.flag(r, "NotForReplication");
      t->checks.append(c);
    } else if (x == QLatin1String("D")) {
      catalog::DefaultConstraint d;
      d.id = oid;
      d.name = objects.text(r, "Name");
      d.text = joined(oid);
      t->defaults.append(d);
    } else {
      catalog::Key k;
      k.id = oid;
      k.name = objects.text(r, "Name");
      k.type = x == QLatin1String("PK")   ? catalog::Key::PrimaryKey
               : x == QLatin1String("UQ") ? catalog::Key::Unique
                                          : catalog::Key::Foreign;
      k.disabled = objects.flag(r, "Disabled");
      k.notTrusted = objects.flag(r, "NotTrusted");
      k.notForReplication = objects.flag(r, "NotForReplication");
      t->keys.append(k);
    }
  }
  // Primary key and unique keys before foreign keys; each group by name.
  QHash<qint64, catalog::Key *> foreignKeys;
  for (catalog::Table &t : model_.tables) {
    std::stable_sort(t.keys.begin(), t.keys.end(), [](const catalog::Key &a, const catalog::Key &b) {
      return (a.type == catalog::Key::Foreign) < (b.type == catalog::Key::Foreign);
    });
    for (catalog::Key &k : t.keys)
      if (k.type == catalog::Key::Foreign)
        foreignKeys.insert(k.id, &k);
  }

  const Rows columns(sets[2]);
  for (qsizetype r = 0; r < columns.size(); ++r) {
    catalog::Column c;
    c.id = int(columns.number(r, "ID"));
    c.name = columns.text(r, "Name");
    c.type = columns.text(r, "Datatype");
    c.baseType = columns.text(r, "PhysicalDatatype");
    c.length = int(columns.number(r, "Length"));
    c.precision = int(columns.number(r, "NumericPrecision"));
    c.scale = int(columns.number(r, "NumericScale"));
    c.nullable = columns.flag(r, "AllowNulls");
    c.identity = columns.flag(r, "Identity");
    if (c.identity) {
      c.seed = columns.text(r, "IdentitySeed");
      c.increment = columns.text(r, "IdentityIncrement");
      c.identityNotForReplication = columns.flag(r, "NotForRepl");
    }
    c.rowGuidCol = columns.flag(r, "IsRowGuidCol");
    c.computed = columns.flag(r, "IsComputed");
    c.output = columns.flag(r, "IsOutput");
    c.boundRule = columns.owned(r, "RuleOwner", "Rule");
    const qint64 objectId = columns.number(r, "ObjectID");
    if (catalog::Table *t = tableOf(objectId)) {
      if (c.computed)
        c.computedText = texts.value(objectId).byNumber.value(c.id);
      if (columns.number(r, "DefaultParent") != 0) {
        // A DEFAULT constraint: it belongs to the table, on this column.
        const QString name = columns.text(r, "Default");
        for (catalog::DefaultConstraint &d : t->defaults)
          if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            d.column = c.name;
      } else {
        c.boundDefault = columns.owned(r, "DefaultOwner", "Default");
      }
      t->columns.append(c);
    } else if (viewAt.contains(objectId)) {
      model_.views[viewAt.value(objectId)].columns.append(c);
    } else if (procAt.contains(objectId)) {
      model_.procedures[procAt.value(objectId)].parameters.append(c);
    }
  }

  // One row per index key column, in order.
  const Rows indexes(sets[3]);
  catalog::Index *current = nullptr;
  qint64 currentTable = -1;
  int currentIndid = -1;
  for (qsizetype r = 0; r < indexes.size(); ++r) {
    catalog::Table *t = tableOf(indexes.number(r, "TableID"));
    if (!t)
      continue;
    const int indid = int(indexes.number(r, "IndId"));
    const QString group = indexes.text(r, "FileGroup");
    if (indid == 0 || indid == 1)
      t->fileGroup = group;
    if (indid == 255)
      t->textFileGroup = group;
    if (indid < 1 || indid > 254)
      continue;
    if (t->id != currentTable || indid != currentIndid) {
      catalog::Index i;
      i.indid = indid;
      i.name = indexes.text(r, "Name");
      i.status = qint32(indexes.number(r, "Status"));
      i.fillFactor = int(indexes.number(r, "FillFactor"));
      i.fileGroup = group;
      t->indexes.append(i);
      current = &t->indexes.last();
      currentTable = t->id;
      currentIndid = indid;
    }
    const QString column = indexes.text(r, "ColumnName");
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

  const Rows keyColumns(sets[4]);
  for (qsizetype r = 0; r < keyColumns.size(); ++r) {
    catalog::Key *k = foreignKeys.value(keyColumns.number(r, "KeyID"));
    if (!k)
      continue;
    k->columns << keyColumns.text(r, "ColumnName");
    k->referencedColumns << keyColumns.text(r, "RefColumnName");
    k->referenced = keyColumns.owned(r, "RefOwner", "RefName");
  }

  // Permissions of each object, with the columns named.
  const Rows permissions(havePermissions ? *allPermissions_ : sets[5]);
  const auto byObject = permissionsByObject(permissions);
  for (catalog::Table &t : model_.tables)
    t.permissions = groupPermissions(permissions, byObject.value(t.id), t.columns);
  for (catalog::View &v : model_.views)
    v.permissions = groupPermissions(permissions, byObject.value(v.id), v.columns);
  for (catalog::Procedure &p : model_.procedures)
    p.permissions = groupPermissions(permissions, byObject.value(p.id), {});
}

void CatalogLoader::readTypes() {
  const QList<tds::ResultSet> sets = read({QStringLiteral("user_types")}, {{QStringLiteral("db"), model_.name}}, false);
  const Rows types(sets[0]);
  for (qsizetype r = 0; r < types.size(); ++r) {
    catalog::UserType u;
    u.name = types.text(r, "Name");
    u.owner = types.text(r, "Owner");
    u.baseType = types.text(r, "BaseType");
    u.length = int(types.number(r, "Length"));
    u.precision = int(types.number(r, "NumericPrecision"));
    u.scale = int(types.number(r, "NumericScale"));
    u.nullable = types.flag(r, "AllowNulls");
    u.boundDefault = types.owned(r, "DefaultOwner", "Default");
    u.boundRule = types.owned(r, "RuleOwner", "Rule");
    model_.userTypes.append(u);
  }
}

void CatalogLoader::readPrincipals() {
  // The statement permissions come with the object permissions of a whole
  // database when those are read already.
  QStringList queries{QStringLiteral("script_principals")};
  if (!allPermissions_)
    queries << QStringLiteral("script_permissions");
  const QList<tds::ResultSet> sets =
      read(queries, {{QStringLiteral("all"), objectId_ == 0 ? 1 : 0}, {QStringLiteral("id"), 0}}, true);
  if (!allPermissions_ && objectId_ == 0)
    allPermissions_ = sets[1];
  const tds::ResultSet &permissionSet = allPermissions_ ? *allPermissions_ : sets[1];

  QList<catalog::User> users;
  QList<catalog::Role> roles;
  QHash<QString, int> userAt, roleAt;
  QList<QPair<QString, QString>> memberships;  // member, role
  const Rows principals(sets[0]);
  for (qsizetype r = 0; r < principals.size(); ++r) {
    const QString name = principals.text(r, "Name");
    const QString key = name.toLower();
    if (!userAt.contains(key) && !roleAt.contains(key)) {
      const qint32 uid = qint32(principals.number(r, "ID"));
      if (principals.flag(r, "IsRole") || principals.flag(r, "AppRole")) {
        catalog::Role role;
        role.uid = uid;
        role.name = name;
        role.appRole = principals.flag(r, "AppRole");
        role.fixed = uid == 0 || (uid >= 16384 && uid <= 16399);
        roleAt.insert(key, int(roles.size()));
        roles.append(role);
      } else if (principals.flag(r, "HasDbAccess") && !principals.flag(r, "IsAliased")) {
        catalog::User u;
        u.uid = uid;
        u.name = name;
        u.login = principals.text(r, "Login");
        userAt.insert(key, int(users.size()));
        users.append(u);
      }
    }
    const QString role = principals.text(r, "RoleName");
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
  const Rows permissions(permissionSet);
  for (const catalog::Permission &p : groupPermissions(permissions, permissionsByObject(permissions).value(0), {})) {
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
  const QList<tds::ResultSet> sets = read({QStringLiteral("filegroups"), QStringLiteral("files"), QStringLiteral("db_options")},
                                          {{QStringLiteral("db"), model_.name}}, false);
  const Rows groups(sets[0]);
  for (qsizetype r = 0; r < groups.size(); ++r) {
    const qint64 status = groups.number(r, "Status");
    model_.fileGroups.append(catalog::FileGroup{groups.text(r, "Name"), (status & 0x8) != 0, (status & 0x10) != 0});
  }
  const Rows files(sets[1]);
  for (qsizetype r = 0; r < files.size(); ++r) {
    catalog::DatabaseFile f;
    const qint64 status = files.number(r, "Status");
    f.fileId = int(files.number(r, "ID"));
    f.name = files.text(r, "Name");
    f.physicalName = files.text(r, "PhysicalName");
    f.log = (status & 0x40) != 0;
    f.fileGroup = f.log ? QString() : files.text(r, "FileGroup");
    f.pages = files.number(r, "Pages");
    f.maxPages = files.number(r, "MaxPages");
    f.growth = files.number(r, "Growth");
    f.percentGrowth = (status & 0x100000) != 0;
    model_.files.append(f);
  }
  const Rows options(sets[2]);
  if (options.size() == 0)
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
    model_.options.append({QLatin1String(n[1]), options.number(0, n[0]) == 1});
}

QList<catalog::Login> readLogins(const CorePtr &core, int *queries) {
  static const char *const roles[] = {"sysadmin", "securityadmin", "serveradmin", "setupadmin",
                                      "processadmin", "diskadmin", "dbcreator"};
  const tds::BatchResult result = core->run(query(QStringLiteral("logins")));
  if (queries)
    ++*queries;
  QList<catalog::Login> out;
  if (result.sets.isEmpty())
    return out;
  const Rows logins(result.sets.first());
  for (qsizetype r = 0; r < logins.size(); ++r) {
    catalog::Login l;
    l.name = logins.text(r, "Name");
    l.type = logins.flag(r, "IsNTGroup")  ? catalog::Login::NTGroup
             : logins.flag(r, "IsNTName") ? catalog::Login::NTUser
                                          : catalog::Login::Standard;
    l.sid = logins.value(r, "SID").toByteArray();
    l.database = logins.text(r, "Database");
    l.language = logins.text(r, "Language");
    l.denied = logins.flag(r, "DenyNTLogin");
    for (const char *role : roles)
      if (logins.flag(r, role))
        l.serverRoles << QLatin1String(role);
    out.append(l);
  }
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
