#include "DmoAdmin.h"

#include "SqlQuote.h"

#include <algorithm>
#include <cmath>

namespace SQLDMO {

namespace {

const QString kParametersKey = QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\Parameters");
const QString kServerKey = QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer");

tds::Sql sizeSql(qint32 mb) { return tds::Sql::number(mb) + "MB"_sql; }

tds::Sql growthSql(const FileSpec &f) {
  if (f.FileGrowth <= 0)
    return "0"_sql;
  return tds::Sql::number(f.FileGrowth) + (f.FileGrowthType == 1 ? "%"_sql : "MB"_sql);
}

tds::Sql maxSql(const FileSpec &f) { return f.MaximumSize < 0 ? "UNLIMITED"_sql : sizeSql(f.MaximumSize); }

qint32 wholeMB(double mb) { return qint32(std::llround(mb)); }

void regWriteNumber(ServerCore &core, const QString &key, const QString &value, qint32 number) {
  core.run("EXEC master.dbo.xp_regwrite N'HKEY_LOCAL_MACHINE', "_sql + tds::quoteLiteral(key) + ", "_sql +
           tds::quoteLiteral(value) + ", N'REG_DWORD', "_sql + tds::Sql::number(number));
}

} // namespace

tds::Sql FileSpecSql(const FileSpec &f) {
  tds::Sql s = "(NAME = "_sql + tds::quoteLiteral(f.Name) + ", FILENAME = "_sql + tds::quoteLiteral(f.PhysicalName) +
               ", SIZE = "_sql + sizeSql(f.Size);
  if (f.FileGrowth > 0)
    s += ", MAXSIZE = "_sql + maxSql(f);
  s += ", FILEGROWTH = "_sql + growthSql(f) + ")"_sql;
  return s;
}

tds::Sql CreateDatabaseSql(const QString &name, const QList<FileSpec> &data, const QList<FileSpec> &log) {
  // PRIMARY first, then each further filegroup in the order it first appears.
  QStringList groups;
  for (const FileSpec &f : data) {
    const QString g = f.FileGroup.trimmed().isEmpty() ? QStringLiteral("PRIMARY") : f.FileGroup.trimmed();
    const bool primary = g.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0;
    if (!primary && !groups.contains(g, Qt::CaseInsensitive))
      groups.append(g);
  }
  auto inGroup = [](const FileSpec &f, const QString &g) {
    const QString own = f.FileGroup.trimmed().isEmpty() ? QStringLiteral("PRIMARY") : f.FileGroup.trimmed();
    return own.compare(g, Qt::CaseInsensitive) == 0;
  };
  QList<tds::Sql> parts;
  QList<tds::Sql> primaryFiles;
  for (const FileSpec &f : data)
    if (inGroup(f, QStringLiteral("PRIMARY")))
      primaryFiles.append(FileSpecSql(f));
  tds::Sql s = "CREATE DATABASE "_sql + tds::quoteName(name);
  if (!primaryFiles.isEmpty()) {
    s += " ON PRIMARY "_sql + tds::Sql::join(primaryFiles, ", "_sql);
    for (const QString &g : groups) {
      QList<tds::Sql> files;
      for (const FileSpec &f : data)
        if (inGroup(f, g))
          files.append(FileSpecSql(f));
      s += ", FILEGROUP "_sql + tds::quoteName(g) + " "_sql + tds::Sql::join(files, ", "_sql);
    }
  }
  if (!log.isEmpty()) {
    QList<tds::Sql> files;
    for (const FileSpec &f : log)
      files.append(FileSpecSql(f));
    s += " LOG ON "_sql + tds::Sql::join(files, ", "_sql);
  }
  return s;
}

tds::Sql ModifyFileSql(const QString &db, const DBFile &current, const FileSpec &wanted) {
  QList<tds::Sql> changes;
  if (wholeMB(current.Size()) != wanted.Size)
    changes.append("SIZE = "_sql + sizeSql(wanted.Size));
  const bool grows = current.FileGrowth() > 0;
  const bool wantGrows = wanted.FileGrowth > 0;
  const qint32 growth = current.FileGrowthType() == 1 ? qint32(current.FileGrowth()) : wholeMB(current.FileGrowth());
  if (grows != wantGrows || (wantGrows && (growth != wanted.FileGrowth || current.FileGrowthType() != wanted.FileGrowthType)))
    changes.append("FILEGROWTH = "_sql + growthSql(wanted));
  if (wantGrows) {
    const qint32 max = current.MaximumSize() < 0 ? -1 : wholeMB(current.MaximumSize());
    if (max != wanted.MaximumSize)
      changes.append("MAXSIZE = "_sql + maxSql(wanted));
  }
  // A new place (tempdb's files, from the next start of the server).
  const QString place = wanted.PhysicalName.trimmed();
  if (!place.isEmpty() && place.compare(current.PhysicalName(), Qt::CaseInsensitive) != 0)
    changes.append("FILENAME = "_sql + tds::quoteLiteral(place));
  if (changes.isEmpty())
    return tds::Sql();
  // One property a statement: each is then refused or applied on its own.
  tds::Sql s;
  for (const tds::Sql &c : changes) {
    if (!s.isEmpty())
      s += "\n"_sql;
    s += "ALTER DATABASE "_sql + tds::quoteName(db) + " MODIFY FILE (NAME = "_sql + tds::quoteLiteral(current.Name()) +
         ", "_sql + c + ")"_sql;
  }
  return s;
}

void DatabaseFiles::AddFileGroup(const QString &name) {
  core_->run("ALTER DATABASE "_sql + tds::quoteName(db_) + " ADD FILEGROUP "_sql + tds::quoteName(name));
}

void DatabaseFiles::RemoveFileGroup(const QString &name) {
  core_->run("ALTER DATABASE "_sql + tds::quoteName(db_) + " REMOVE FILEGROUP "_sql + tds::quoteName(name));
}

void DatabaseFiles::AddFile(const FileSpec &file) {
  tds::Sql s = "ALTER DATABASE "_sql + tds::quoteName(db_) + " ADD FILE "_sql + FileSpecSql(file);
  if (!file.FileGroup.trimmed().isEmpty())
    s += " TO FILEGROUP "_sql + tds::quoteName(file.FileGroup.trimmed());
  core_->run(s);
}

void DatabaseFiles::AddLogFile(const FileSpec &file) {
  core_->run("ALTER DATABASE "_sql + tds::quoteName(db_) + " ADD LOG FILE "_sql + FileSpecSql(file));
}

void DatabaseFiles::RemoveFile(const QString &logicalName) {
  core_->run("ALTER DATABASE "_sql + tds::quoteName(db_) + " REMOVE FILE "_sql + tds::quoteName(logicalName));
}

void DatabaseFiles::ModifyFile(const DBFile &current, const FileSpec &wanted) {
  const tds::Sql s = ModifyFileSql(db_, current, wanted);
  if (!s.isEmpty())
    core_->run(s);
}

void CreateDatabase(SQLServer &server, const QString &name, const QList<FileSpec> &data, const QList<FileSpec> &log) {
  server.core()->run(CreateDatabaseSql(name, data, log));
}

QStringList SplitFileList(const QString &files) {
  // ";" separates paths, except inside brackets ("]]" stands for "]").
  QStringList out;
  QString cur;
  bool inside = false;
  auto flush = [&] {
    const QString p = cur.trimmed();
    if (!p.isEmpty())
      out.append(p);
    cur.clear();
  };
  for (int i = 0; i < files.size(); ++i) {
    const QChar c = files[i];
    if (!inside && c == QLatin1Char('[') && cur.trimmed().isEmpty()) {
      inside = true;
      cur.clear();
    } else if (inside && c == QLatin1Char(']')) {
      if (i + 1 < files.size() && files[i + 1] == QLatin1Char(']')) {
        cur += c;
        ++i;
      } else {
        inside = false;
      }
    } else if (!inside && c == QLatin1Char(';')) {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

QString AttachDB(SQLServer &server, const QString &name, const QString &files) {
  const QStringList paths = SplitFileList(files);
  if (paths.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("No file was given to attach database '%1' from").arg(name));
  if (paths.size() > 16)
    throw Error(kErrInvalidArgument, QStringLiteral("A database is attached from at most 16 files"));
  tds::Sql s;
  if (paths.size() == 1) {
    // the primary file alone: the server makes a new log
    s = "EXEC master.dbo.sp_attach_single_file_db @dbname = "_sql + tds::quoteLiteral(name) + ", @physname = "_sql +
        tds::quoteLiteral(paths.first());
  } else {
    s = "EXEC master.dbo.sp_attach_db @dbname = "_sql + tds::quoteLiteral(name);
    for (int i = 0; i < paths.size(); ++i)
      s += ", @filename"_sql + tds::Sql::number(i + 1) + " = "_sql + tds::quoteLiteral(paths[i]);
  }
  QString messages;
  server.core()->run(s, &messages);
  return messages;
}

void SetDatabaseOwner(SQLServer &server, const QString &db, const QString &login, bool overrideIfAlreadyUser) {
  const CorePtr &core = server.core();
  if (overrideIfAlreadyUser) {
    const auto rows = core->rows(QStringLiteral("login_user"), {{QStringLiteral("db"), db}, {QStringLiteral("login"), login}});
    if (!rows.isEmpty()) {
      const QString user = rows.first().value(QStringLiteral("Name")).toString().trimmed();
      if (!user.isEmpty() && user.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0)
        core->runIn(db, "EXEC sp_revokedbaccess "_sql + tds::quoteLiteral(user));
    }
  }
  core->runIn(db, "EXEC sp_changedbowner "_sql + tds::quoteLiteral(login));
}

void SetObjectOwner(SQLServer &server, const QString &db, const QString &ownerDotName, const QString &newOwner) {
  server.core()->runIn(db, "EXEC sp_changeobjectowner "_sql + tds::quoteLiteral(ownerDotName) + ", "_sql +
                               tds::quoteLiteral(newOwner));
}

qint32 IntegratedSecurity::SecurityMode() const {
  bool ok = false;
  const qint32 v = Registry(core_).read(kServerKey, QStringLiteral("LoginMode")).toInt(&ok);
  return ok ? v : 2;
}

void IntegratedSecurity::SetSecurityMode(qint32 mode) {
  regWriteNumber(*core_, kServerKey, QStringLiteral("LoginMode"), mode);
}

qint32 IntegratedSecurity::AuditLevel() const {
  bool ok = false;
  const qint32 v = Registry(core_).read(kServerKey, QStringLiteral("AuditLevel")).toInt(&ok);
  return ok ? v : 0;
}

void IntegratedSecurity::SetAuditLevel(qint32 level) {
  regWriteNumber(*core_, kServerKey, QStringLiteral("AuditLevel"), level);
}

void StartupParameters::Refresh() {
  const tds::BatchResult r = core_->run("EXEC master.dbo.xp_regenumvalues N'HKEY_LOCAL_MACHINE', "_sql +
                                        tds::quoteLiteral(kParametersKey));
  QList<QPair<int, QString>> found;
  if (!r.sets.isEmpty())
    for (const tds::Row &row : r.sets.first().rows) {
      if (row.size() < 2)
        continue;
      const QString name = row[0].toString().trimmed();
      if (!name.startsWith(QLatin1String("SQLArg"), Qt::CaseInsensitive))
        continue;
      bool ok = false;
      const int n = name.mid(6).toInt(&ok);
      if (ok)
        found.append({n, row[1].toString()});
    }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  names_.clear();
  for (const auto &f : found)
    names_.append(f.second);
}

void StartupParameters::write(const QStringList &names, int oldCount) {
  // SQLArg0.. in order; values beyond the new list go.
  for (int i = 0; i < names.size(); ++i)
    if (i >= names_.size() || names_[i] != names[i])
      core_->run("EXEC master.dbo.xp_regwrite N'HKEY_LOCAL_MACHINE', "_sql + tds::quoteLiteral(kParametersKey) +
                 ", "_sql + tds::quoteLiteral(QStringLiteral("SQLArg%1").arg(i)) + ", N'REG_SZ', "_sql +
                 tds::quoteLiteral(names[i]));
  for (int i = names.size(); i < oldCount; ++i)
    core_->run("EXEC master.dbo.xp_regdeletevalue N'HKEY_LOCAL_MACHINE', "_sql + tds::quoteLiteral(kParametersKey) +
               ", "_sql + tds::quoteLiteral(QStringLiteral("SQLArg%1").arg(i)));
  names_ = names;
}

void StartupParameters::Add(const QString &parameter) {
  QStringList next = names_;
  next.append(parameter);
  write(next, int(names_.size()));
}

void StartupParameters::Remove(qint32 index) {
  if (index < 1 || index > names_.size())
    throw Error(kErrNotFound, QStringLiteral("There is no start-up parameter %1").arg(index));
  QStringList next = names_;
  next.removeAt(index - 1);
  write(next, int(names_.size()));
}

QList<LanguageEntry> ServerLanguages(SQLServer &server) {
  QList<LanguageEntry> out;
  const tds::BatchResult r =
      server.core()->run("SELECT langid, name, alias FROM master.dbo.syslanguages ORDER BY langid"_sql);
  if (!r.sets.isEmpty())
    for (const tds::Row &row : r.sets.first().rows)
      out.append({row[0].toInt(), row[1].toString().trimmed(), row[2].toString().trimmed()});
  return out;
}

} // namespace SQLDMO
