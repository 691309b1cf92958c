#include "DmoDatabase.h"
#include "SqlQuote.h"

namespace SQLDMO {

bool DBOption::get(const char *key) const {
  if (values_.isEmpty()) {
    const auto rows = core_->rows(QStringLiteral("db_options"), {{QStringLiteral("db"), db_}});
    if (rows.isEmpty())
      throw Error(kErrNotFound, QStringLiteral("Database '%1' was not found").arg(db_));
    values_ = rows.first();
  }
  const QVariant v = values_.value(QLatin1String(key));
  if (!v.isValid())
    throw Error(kErrNotFound, QStringLiteral("The option cannot be read for database '%1'").arg(db_));
  return v.toInt() == 1;
}

void DBOption::set(const char *option, bool value) {
  core_->run(query(QStringLiteral("db_option_set"), {{QStringLiteral("db"), db_},
                                                     {QStringLiteral("option"), QLatin1String(option)},
                                                     {QStringLiteral("value"), value ? QStringLiteral("true") : QStringLiteral("false")}}));
  values_.clear();
}

double DBFile::FileGrowth() const {
  if (FileGrowthType() == 1)
    return num("Growth");
  return dbl("Growth") * 8.0 / 1024.0;
}

double DBFile::MaximumSize() const {
  const int pages = num("MaxPages");
  return pages < 0 ? -1 : pages * 8.0 / 1024.0;
}

double FileGroup::Size() const {
  double mb = 0;
  for (const auto &f : files_)
    mb += f->Size();
  return mb;
}

QList<std::shared_ptr<LogFile>> TransactionLog::LogFiles() const {
  QList<std::shared_ptr<LogFile>> out;
  for (const QVariantMap &r : core_->rows(QStringLiteral("files"), {{QStringLiteral("db"), db_}}))
    if (r.value(QStringLiteral("Status")).toInt() & 0x40)
      out.append(std::make_shared<LogFile>(core_, r));
  return out;
}

QDateTime TransactionLog::LastBackup() const {
  const auto rows = core_->rows(QStringLiteral("last_log_backup"), {{QStringLiteral("db"), db_}});
  return rows.isEmpty() ? QDateTime() : rows.first().value(QStringLiteral("LastBackup")).toDateTime();
}

double TransactionLog::Size() const {
  double mb = 0;
  for (const auto &f : LogFiles())
    mb += f->Size();
  return mb;
}

void TransactionLog::Truncate() {
  core_->run("BACKUP LOG "_sql + tds::quoteName(db_) + " WITH TRUNCATE_ONLY"_sql);
}

template <class T>
static typename Collection<T>::Loader objectLoader(CorePtr core, QString db, QString kinds) {
  return [core, db, kinds]() {
    QList<std::shared_ptr<T>> out;
    for (const QVariantMap &r : core->rows(QStringLiteral("objects"), {{QStringLiteral("db"), db}, {QStringLiteral("kinds"), kinds}}))
      out.append(std::make_shared<T>(core, r, db));
    return out;
  };
}

template <class T>
static typename Collection<T>::Remover dropper(CorePtr core, QString db, tds::Sql what) {
  return [core, db, what](const std::shared_ptr<T> &o) {
    core->runIn(db, "DROP "_sql + what + " "_sql + tds::quoteOwnerName(o->Owner(), o->Name()));
  };
}

Database::Database(CorePtr core, QVariantMap row)
    : DmoObject(std::move(core), std::move(row)), option_(core_, Name()), log_(core_, Name()) {
  const QString d = Name();
  CorePtr c = core_;
  // The tables come with their storage, so a list of thousands is one query.
  tables_ = Collection<Table>(
      [c, d]() {
        QList<std::shared_ptr<Table>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("tables"), {{QStringLiteral("db"), d}}))
          out.append(std::make_shared<Table>(c, r, d));
        return out;
      },
      dropper<Table>(c, d, "TABLE"_sql));
  views_ = Collection<View>(objectLoader<View>(c, d, QStringLiteral(",V,")), dropper<View>(c, d, "VIEW"_sql));
  procedures_ = Collection<StoredProcedure>(objectLoader<StoredProcedure>(c, d, QStringLiteral(",P,X,")),
                                            dropper<StoredProcedure>(c, d, "PROCEDURE"_sql));
  rules_ = Collection<Rule>(objectLoader<Rule>(c, d, QStringLiteral(",R,")), dropper<Rule>(c, d, "RULE"_sql));
  defaults_ = Collection<Default>(objectLoader<Default>(c, d, QStringLiteral(",D,")), dropper<Default>(c, d, "DEFAULT"_sql));
  udts_ = Collection<UserDefinedDatatype>(
      [c, d]() {
        QList<std::shared_ptr<UserDefinedDatatype>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("user_types"), {{QStringLiteral("db"), d}}))
          out.append(std::make_shared<UserDefinedDatatype>(c, r, d));
        return out;
      },
      [c, d](const std::shared_ptr<UserDefinedDatatype> &t) {
        c->runIn(d, "EXEC dbo.sp_droptype "_sql + tds::quoteLiteral(t->Name()));
      });
  systemTypes_ = Collection<SystemDatatype>([]() { return systemDatatypes(); });
  users_ = Collection<User>(
      [c, d]() {
        QList<std::shared_ptr<User>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("users"), {{QStringLiteral("db"), d}}))
          out.append(std::make_shared<User>(c, r, d));
        return out;
      },
      [c, d](const std::shared_ptr<User> &u) {
        c->runIn(d, "EXEC dbo.sp_revokedbaccess "_sql + tds::quoteLiteral(u->Name()));
      },
      [c, d](const std::shared_ptr<User> &u) {
        // a user without a login (guest) is given by its name alone
        if (u->Login().isEmpty()) {
          c->runIn(d, "EXEC dbo.sp_grantdbaccess "_sql + tds::quoteLiteral(u->Name()));
          return;
        }
        tds::Sql sql = "EXEC dbo.sp_grantdbaccess "_sql + tds::quoteLiteral(u->Login());
        if (!u->Name().isEmpty())
          sql = sql + ", "_sql + tds::quoteLiteral(u->Name());
        c->runIn(d, sql);
      });
  roles_ = Collection<DatabaseRole>(
      [c, d]() {
        QList<std::shared_ptr<DatabaseRole>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("roles"), {{QStringLiteral("db"), d}}))
          out.append(std::make_shared<DatabaseRole>(c, r, d));
        return out;
      },
      [c, d](const std::shared_ptr<DatabaseRole> &r) {
        const tds::Sql proc = r->AppRole() ? "sp_dropapprole"_sql : "sp_droprole"_sql;
        c->runIn(d, "EXEC dbo."_sql + proc + " "_sql + tds::quoteLiteral(r->Name()));
      },
      [c, d](const std::shared_ptr<DatabaseRole> &r) {
        if (r->AppRole())
          c->runIn(d, "EXEC dbo.sp_addapprole "_sql + tds::quoteLiteral(r->Name()) + ", "_sql +
                          (r->Password().isEmpty() ? "NULL"_sql : tds::quoteLiteral(r->Password())));
        else
          c->runIn(d, "EXEC dbo.sp_addrole "_sql + tds::quoteLiteral(r->Name()));
      });
}

QString Database::PrimaryFilePath() const {
  const QString f = str("PrimaryFile");
  const int cut = f.lastIndexOf(QLatin1Char('\\'));
  return cut < 0 ? f : f.left(cut);
}

qint32 Database::Status() const {
  const int bits = num("StatusBits");
  if (bits & 512) return 512;
  if (bits & 256) return 256;
  if (bits & 32) return 32;
  if (bits & (64 | 128)) return 192;
  return 0;
}

void Database::RefreshStatus() {
  const QVariant bits =
      core_->scalar("SELECT status FROM master.dbo.sysdatabases WHERE name = "_sql + tds::quoteLiteral(Name()));
  if (bits.isNull())
    throw Error(kErrNotFound, QStringLiteral("Database '%1' was not found").arg(Name()));
  row_.insert(QStringLiteral("StatusBits"), bits);
}

double DatabaseSpace::pages(const char *key) const {
  return pages_.value(QLatin1String(key)).toDouble();
}

double DatabaseSpace::Size() const {
  return (pages("DataPages") + pages("LogPages")) * 8.0 / 1024.0;
}

float DatabaseSpace::SpaceAvailableInMB() const {
  return float(qMax(0.0, pages("DataPages") - pages("ReservedPages")) * 8.0 / 1024.0);
}

double DatabaseSpace::DataSpaceUsage() const {
  return (pages("DataUsedPages") + pages("TextUsedPages")) * 8.0;
}

double DatabaseSpace::IndexSpaceUsage() const {
  return qMax(0.0, pages("UsedPages") - pages("DataUsedPages") - pages("TextUsedPages")) * 8.0;
}

DatabaseSpace Database::Space() const {
  const auto rows = core_->rowsIn(Name(), QStringLiteral("database_space"), {{QStringLiteral("name"), Name()}});
  if (rows.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("The space of database '%1' cannot be read").arg(Name()));
  return DatabaseSpace(rows.first());
}

double Database::Size() const { return Space().Size(); }
float Database::SpaceAvailableInMB() const { return Space().SpaceAvailableInMB(); }
double Database::DataSpaceUsage() const { return Space().DataSpaceUsage(); }
double Database::IndexSpaceUsage() const { return Space().IndexSpaceUsage(); }

QHash<QString, DatabaseSpace> readDatabaseSpaces(const CorePtr &core, const QStringList &databases) {
  QHash<QString, DatabaseSpace> out;
  if (databases.isEmpty())
    return out;
  // USE and the reading, database after database, in one batch. A USE that
  // fails ends the batch: the batch goes again from the database after it,
  // so one database that cannot be used does not stop the others.
  QStringList pending = databases;
  while (!pending.isEmpty()) {
    QList<tds::Sql> batch;
    for (const QString &db : pending)
      batch << "USE "_sql + tds::quoteName(db) + "\n"_sql +
                   query(QStringLiteral("database_space"), {{QStringLiteral("name"), db}});
    const tds::BatchResult r = core->runStatements(tds::Sql::join(batch, "\n"_sql));
    for (const tds::ResultSet &set : r.sets)
      for (const QVariantMap &row : toMaps(set))
        out.insert(row.value(QStringLiteral("Name")).toString().trimmed(), DatabaseSpace(row));
    qsizetype next = 0;
    while (next < pending.size() && out.contains(pending[next]))
      ++next;
    pending = pending.mid(next + 1);
  }
  return out;
}

bool Database::role(const char *key) const {
  if (roles_cache_.isEmpty()) {
    const auto rows = core_->rowsIn(Name(), QStringLiteral("db_roles_of_login"));
    roles_cache_ = rows.isEmpty() ? QVariantMap{{QStringLiteral("none"), 0}} : rows.first();
  }
  return roles_cache_.value(QLatin1String(key)).toInt() == 1;
}

QList<std::shared_ptr<FileGroup>> Database::FileGroups() const {
  const auto files = core_->rows(QStringLiteral("files"), {{QStringLiteral("db"), Name()}});
  QList<std::shared_ptr<FileGroup>> out;
  for (const QVariantMap &g : core_->rows(QStringLiteral("filegroups"), {{QStringLiteral("db"), Name()}})) {
    QList<std::shared_ptr<DBFile>> mine;
    for (const QVariantMap &f : files)
      if (f.value(QStringLiteral("GroupID")).toInt() == g.value(QStringLiteral("ID")).toInt() && !(f.value(QStringLiteral("Status")).toInt() & 0x40))
        mine.append(std::make_shared<DBFile>(core_, f));
    out.append(std::make_shared<FileGroup>(core_, g, mine));
  }
  return out;
}

void Database::ExecuteImmediate(const tds::Sql &text, int type, int length) {
  if (type & 8) {
    // Parse only: the server checks the text and runs nothing.
    core_->runIn(Name(), "SET PARSEONLY ON"_sql);
    try {
      core_->runIn(Name(), cutToLength(text, length));
    } catch (...) {
      core_->run("SET PARSEONLY OFF"_sql);
      throw;
    }
    core_->run("SET PARSEONLY OFF"_sql);
    return;
  }
  core_->runIn(Name(), cutToLength(text, length));
}

QueryResultsPtr Database::ExecuteWithResults(const tds::Sql &text, int length) {
  return std::make_shared<QueryResults>(core_->runIn(Name(), cutToLength(text, length)).sets);
}

QueryResultsPtr Database::ExecuteWithResultsAndMessages(const tds::Sql &text, QString &messages, int length) {
  return std::make_shared<QueryResults>(core_->runIn(Name(), cutToLength(text, length), &messages).sets);
}

QueryResultsPtr Database::ConnectionNetworkLibrary(const QString &masterName) {
  return ExecuteWithResults(query(QStringLiteral("connection_net_library"), {{QStringLiteral("master"), masterName}}));
}

void Database::Checkpoint() {
  core_->runIn(Name(), "CHECKPOINT"_sql);
}

QString Database::Shrink(int freePercent, int option) {
  QString messages;
  tds::Sql sql = "DBCC SHRINKDATABASE ("_sql + tds::quoteName(Name()) + ", "_sql + tds::Sql::number(freePercent);
  if (option == 2)
    sql += ", TRUNCATEONLY"_sql;
  else if (option == 1)
    sql += ", NOTRUNCATE"_sql;
  core_->run(sql + ")"_sql, &messages);
  return messages;
}

QString Database::CheckTables(int repairType) {
  QString messages;
  static const tds::Sql repair[] = {""_sql, ", REPAIR_FAST"_sql, ", REPAIR_REBUILD"_sql, ", REPAIR_ALLOW_DATA_LOSS"_sql};
  const int r = (repairType >= 0 && repairType <= 3) ? repairType : 0;
  core_->run("DBCC CHECKDB ("_sql + tds::quoteName(Name()) + repair[r] + ")"_sql, &messages);
  return messages;
}

QList<DBObject> Database::ListObjects(qint32 typeMask, int sort) const {
  QList<DBObject> out;
  for (const QVariantMap &r : core_->rows(QStringLiteral("list_objects"), {{QStringLiteral("db"), Name()}})) {
    DBObject o;
    o.Name = r.value(QStringLiteral("Name")).toString().trimmed();
    o.Owner = r.value(QStringLiteral("Owner")).toString().trimmed();
    o.Type = r.value(QStringLiteral("Type")).toInt();
    if (o.Type & typeMask)
      out.append(o);
  }
  if (sort == 1)
    std::stable_sort(out.begin(), out.end(), [](const DBObject &a, const DBObject &b) { return a.Type < b.Type; });
  return out;
}

PermissionList Database::ListDatabasePermissions(qint32 mask) const {
  return readPermissions(core_, Name(), 0, mask);
}

PermissionList Database::ListObjectPermissions(qint32 mask) const {
  // One query for the whole database: a row per permission and column of
  // the object; the bitmap says which columns the permission holds (bit 0 or
  // no bitmap: the whole object).
  struct Entry {
    Permission p;
    bool whole = false;
  };
  QList<Entry> entries;
  QHash<QString, qsizetype> byKey;
  for (const QVariantMap &r : core_->rows(QStringLiteral("object_permissions"), {{QStringLiteral("db"), Name()}})) {
    const qint32 bit = privilegeOfAction(r.value(QStringLiteral("Action")).toInt());
    if (!(bit & mask))
      continue;
    const QString key = r.value(QStringLiteral("ObjectID")).toString() + QLatin1Char('/') + r.value(QStringLiteral("Grantee")).toString() +
                        QLatin1Char('/') + QString::number(bit) + QLatin1Char('/') + r.value(QStringLiteral("ProtectType")).toString();
    auto it = byKey.constFind(key);
    if (it == byKey.constEnd()) {
      Entry e;
      e.p.Grantee = r.value(QStringLiteral("Grantee")).toString().trimmed();
      e.p.Granted = r.value(QStringLiteral("ProtectType")).toInt() != 206;
      e.p.PrivilegeType = bit;
      e.p.PrivilegeTypeName = privilegeName(bit);
      e.p.ObjectName = r.value(QStringLiteral("ObjectName")).toString().trimmed();
      e.p.ObjectOwner = r.value(QStringLiteral("ObjectOwner")).toString().trimmed();
      e.p.ObjectType = typeOfXType(r.value(QStringLiteral("XType")).toString().trimmed());
      const QByteArray bits = r.value(QStringLiteral("Columns")).toByteArray();
      e.whole = bits.isEmpty() || (bits.at(0) & 1);
      it = byKey.insert(key, entries.size());
      entries.append(e);
    }
    Entry &e = entries[*it];
    if (e.whole)
      continue;
    const QByteArray bits = r.value(QStringLiteral("Columns")).toByteArray();
    const int colid = r.value(QStringLiteral("ColId")).toInt();
    if (colid > 0 && colid / 8 < bits.size() && (bits.at(colid / 8) & (1 << (colid % 8))))
      e.p.PrivilegeColumns << r.value(QStringLiteral("ColumnName")).toString().trimmed();
  }
  PermissionList out;
  for (const Entry &e : entries)
    if (e.whole)
      out.append(e.p);
  for (const Entry &e : entries)
    if (!e.whole && !e.p.PrivilegeColumns.isEmpty())
      out.append(e.p);
  return out;
}

static tds::Sql statementList(qint32 privileges) { return privilegeList(privileges, kPrivCreateTable, kPrivCreateRule); }

void Database::Grant(qint32 privileges, const QString &grantee) {
  core_->runIn(Name(), "GRANT "_sql + statementList(privileges) + " TO "_sql + tds::quoteName(grantee));
}

void Database::Deny(qint32 privileges, const QString &grantee) {
  core_->runIn(Name(), "DENY "_sql + statementList(privileges) + " TO "_sql + tds::quoteName(grantee));
}

void Database::Revoke(qint32 privileges, const QString &grantee) {
  core_->runIn(Name(), "REVOKE "_sql + statementList(privileges) + " FROM "_sql + tds::quoteName(grantee));
}

QueryResultsPtr Database::EnumUsers() const {
  tds::ResultSet set;
  auto col = [](const char *n) {
    tds::Column c;
    c.name = QLatin1String(n);
    c.type = tds::SqlType::NVarChar;
    return c;
  };
  set.columns = {col("UserName"), col("GroupName"), col("LoginName")};
  for (const QVariantMap &u : core_->rows(QStringLiteral("users"), {{QStringLiteral("db"), Name()}})) {
    const QString name = u.value(QStringLiteral("Name")).toString().trimmed();
    const auto roles = core_->rows(QStringLiteral("member_roles"), {{QStringLiteral("db"), Name()}, {QStringLiteral("member"), name}});
    const QString role = roles.isEmpty() ? QStringLiteral("public") : roles.first().value(QStringLiteral("Name")).toString().trimmed();
    set.rows.append({name, role, u.value(QStringLiteral("Login"))});
  }
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

} // namespace SQLDMO
