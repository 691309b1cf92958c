#include "DmoSecurity.h"
#include "SqlQuote.h"

namespace SQLDMO {

static QStringList names(const QList<QVariantMap> &rows) {
  QStringList out;
  for (const QVariantMap &r : rows)
    out << r.value(QStringLiteral("Name")).toString().trimmed();
  return out;
}

NameList User::ListMembers() const {
  return NameList(names(core_->rows(QStringLiteral("member_roles"), {{QStringLiteral("db"), db_}, {QStringLiteral("member"), Name()}})));
}

bool User::IsMember(const QString &role) const {
  if (role.compare(QLatin1String("public"), Qt::CaseInsensitive) == 0)
    return true;
  return ListMembers().contains(role);
}

PermissionList User::ListDatabasePermissions(qint32 mask) const {
  PermissionList out;
  for (const Permission &p : readPermissions(core_, db_, 0, mask))
    if (p.Grantee.compare(Name(), Qt::CaseInsensitive) == 0)
      out.append(p);
  return out;
}

QList<DBObject> User::ListOwnedObjects(qint32 typeMask, int sort) const {
  QList<DBObject> out;
  for (const QVariantMap &r : core_->rows(QStringLiteral("list_objects"), {{QStringLiteral("db"), db_}})) {
    DBObject o;
    o.Name = r.value(QStringLiteral("Name")).toString().trimmed();
    o.Owner = r.value(QStringLiteral("Owner")).toString().trimmed();
    o.Type = r.value(QStringLiteral("Type")).toInt();
    if ((o.Type & typeMask) && o.Owner.compare(Name(), Qt::CaseInsensitive) == 0)
      out.append(o);
  }
  if (sort == 1)
    std::stable_sort(out.begin(), out.end(), [](const DBObject &a, const DBObject &b) { return a.Type < b.Type; });
  return out;
}

NameList DatabaseRole::Members() const {
  return NameList(names(core_->rows(QStringLiteral("role_members"), {{QStringLiteral("db"), db_}, {QStringLiteral("role"), Name()}})));
}

QueryResultsPtr DatabaseRole::EnumDatabaseRoleMember() const {
  tds::ResultSet set;
  tds::Column c;
  c.name = QStringLiteral("name");
  c.type = tds::SqlType::NVarChar;
  set.columns = {c};
  for (const QString &n : Members())
    set.rows.append({n});
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

void DatabaseRole::AddMember(const QString &name) {
  core_->runIn(db_, "EXEC dbo.sp_addrolemember "_sql + tds::quoteLiteral(Name()) + ", "_sql + tds::quoteLiteral(name));
}

void DatabaseRole::DropMember(const QString &name) {
  core_->runIn(db_, "EXEC dbo.sp_droprolemember "_sql + tds::quoteLiteral(Name()) + ", "_sql + tds::quoteLiteral(name));
}

PermissionList DatabaseRole::ListDatabasePermissions(qint32 mask) const {
  PermissionList out;
  for (const Permission &p : readPermissions(core_, db_, 0, mask))
    if (p.Grantee.compare(Name(), Qt::CaseInsensitive) == 0)
      out.append(p);
  return out;
}

std::shared_ptr<User> User::New(const QString &login, const QString &name) {
  return std::make_shared<User>(nullptr, QVariantMap{{QStringLiteral("Login"), login}, {QStringLiteral("Name"), name}}, QString());
}

std::shared_ptr<DatabaseRole> DatabaseRole::New(const QString &name, bool appRole, const QString &password) {
  auto r = std::make_shared<DatabaseRole>(nullptr, QVariantMap{{QStringLiteral("Name"), name}, {QStringLiteral("AppRole"), appRole ? 1 : 0}},
                                          QString());
  r->password_ = password;
  return r;
}

std::shared_ptr<Login> Login::New(const QString &name, qint32 type, const QString &database, const QString &language) {
  return std::make_shared<Login>(nullptr, QVariantMap{{QStringLiteral("Name"), name},
                                                      {QStringLiteral("IsNTUser"), type == 0 ? 1 : 0},
                                                      {QStringLiteral("IsNTGroup"), type == 1 ? 1 : 0},
                                                      {QStringLiteral("Database"), database},
                                                      {QStringLiteral("Language"), language}});
}

void Login::SetDatabase(const QString &database) {
  core_->run("EXEC master.dbo.sp_defaultdb "_sql + tds::quoteLiteral(Name()) + ", "_sql + tds::quoteLiteral(database));
  row_.insert(QStringLiteral("Database"), database);
}

void Login::SetLanguage(const QString &language) {
  core_->run("EXEC master.dbo.sp_defaultlanguage "_sql + tds::quoteLiteral(Name()) + ", "_sql + tds::quoteLiteral(language));
  row_.insert(QStringLiteral("Language"), language);
}

void Login::SetDenyNTLogin(bool deny) {
  core_->run((deny ? "EXEC master.dbo.sp_denylogin "_sql : "EXEC master.dbo.sp_grantlogin "_sql) + tds::quoteLiteral(Name()));
  row_.insert(QStringLiteral("DenyNTLogin"), deny ? 1 : 0);
}

qint32 Login::Type() const {
  if (flag("IsNTGroup"))
    return 1;
  if (flag("IsNTUser") || flag("IsNTName"))
    return 0;
  return 2;
}

bool Login::IsMember(const QString &serverRole) const {
  const QString r = serverRole.trimmed().toLower();
  for (auto it = row_.begin(); it != row_.end(); ++it)
    if (it.key().toLower() == r)
      return it.value().toInt() != 0;
  return false;
}

QString Login::GetUserName(const QString &database) const {
  const SqlArgs args{{QStringLiteral("db"), database}, {QStringLiteral("login"), Name()}};
  auto rows = core_->rows(QStringLiteral("login_user"), args);
  // A login without a user of its own may be aliased to one (often dbo).
  if (rows.isEmpty())
    rows = core_->rows(QStringLiteral("login_alias"), args);
  return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("Name")).toString().trimmed();
}

QueryResultsPtr Login::EnumDatabaseMappings() const {
  QList<tds::ResultSet> sets;
  tds::ResultSet all;
  const auto dbs = core_->rows(QStringLiteral("databases"));
  for (const QVariantMap &d : dbs) {
    const QString db = d.value(QStringLiteral("Name")).toString().trimmed();
    tds::BatchResult r;
    try {
      r = core_->run(query(QStringLiteral("login_mappings"),
                           {{QStringLiteral("db"), db}, {QStringLiteral("dbname"), db}, {QStringLiteral("login"), Name()}}));
    } catch (const Error &) {
      continue; // an unreachable database has no mapping to show
    }
    if (r.sets.isEmpty())
      continue;
    if (all.columns.isEmpty())
      all.columns = r.sets.first().columns;
    all.rows += r.sets.first().rows;
  }
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{all});
}

void Login::SetPassword(const QString &oldPassword, const QString &newPassword) {
  core_->run("EXEC master.dbo.sp_password "_sql + (oldPassword.isEmpty() ? "NULL"_sql : tds::quoteLiteral(oldPassword)) +
             ", "_sql + tds::quoteLiteral(newPassword) + ", "_sql + tds::quoteLiteral(Name()));
}

void ServerRole::AddMember(const QString &login) {
  core_->run("EXEC master.dbo.sp_addsrvrolemember "_sql + tds::quoteLiteral(login) + ", "_sql + tds::quoteLiteral(name_));
}

void ServerRole::DropMember(const QString &login) {
  core_->run("EXEC master.dbo.sp_dropsrvrolemember "_sql + tds::quoteLiteral(login) + ", "_sql + tds::quoteLiteral(name_));
}

qint32 BackupDevice::Type() const {
  const int t = num("Type");
  return (t >= 2 && t <= 7) ? t : 100;
}

std::shared_ptr<QueryResults> BackupDevice::ReadBackupHeader() const {
  if (!core_)
    throw Error(kErrNotConnected, QStringLiteral("The device is not on a server"));
  return std::make_shared<QueryResults>(core_->run("RESTORE HEADERONLY FROM "_sql + tds::quoteName(Name())).sets);
}

std::shared_ptr<QueryResults> BackupDevice::ReadMediaHeader() const {
  if (!core_)
    throw Error(kErrNotConnected, QStringLiteral("The device is not on a server"));
  return std::make_shared<QueryResults>(core_->run("RESTORE LABELONLY FROM "_sql + tds::quoteName(Name())).sets);
}

} // namespace SQLDMO
