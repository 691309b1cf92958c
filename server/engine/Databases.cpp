#include "Databases.h"

#include "DatabaseFiles.h"

#include "BackupStatements.h"
#include "Catalog.h"
#include "DatabaseCatalog.h"
#include "ProcContextImpl.h"
#include "Roles.h"
#include "StatementGuard.h"

#include <filesystem>
#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

FileRow Databases::fileRow(const FileSpec &f, int fileid, int groupid, bool log, const std::string &dbName) {
  FileRow r;
  r.fileid = fileid;
  r.groupid = log ? 0 : groupid;
  r.name = f.name.empty() ? dbName + (log ? "_Log" : fileid == 1 ? "_Data" : "_Data" + std::to_string(fileid)) : f.name;
  r.fileName = f.fileName.empty() ? s_.engine().dataFolderWindows() + "\\" + dbName + (log ? "_Log.LDF" : fileid == 1 ? "_Data.MDF" : "_Data" + std::to_string(fileid) + ".NDF")
                                  : f.fileName;
  r.sizePages = f.hasSize ? std::max<int64_t>(1, f.sizeKB / 8) : (log ? 128 : 128);
  r.maxPages = f.hasMax ? (f.maxKB < 0 ? -1 : f.maxKB / 8) : -1;
  r.growth = f.hasGrowth ? (f.growthPercent ? f.growth : f.growth / 8) : 10;
  r.status = 2 | (log ? 0x40 : 0) | ((f.hasGrowth ? f.growthPercent : true) ? 0x100000 : 0);
  return r;
}

void Databases::makeFile(const std::string &winPath, int64_t pages, bool sqliteFile) {
  std::string host = s_.engine().hostPath(winPath);
  if (host.empty()) throw SqlError(5105, "Device activation error. The physical file name '" + winPath + "' may be incorrect.");
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(host).parent_path(), ec))
    throw SqlError(5123, "CREATE FILE encountered operating system error 3(The system cannot find the path specified.) while attempting to open or create the physical file '" + winPath + "'.");
  if (dbfiles::createFile(host, pages, sqliteFile))
    throw SqlError(5170, "Cannot create file '" + winPath + "' because it already exists.");
}

void Databases::insertFileRow(const std::string &schema, const FileRow &f) {
  x_.raw("INSERT INTO " + schema + ".sysfiles (fileid, groupid, size, maxsize, growth, status, perf, name, filename) VALUES (" +
      std::to_string(f.fileid) + ", " + std::to_string(f.groupid) + ", " + std::to_string(f.sizePages) + ", " +
      std::to_string(f.maxPages) + ", " + std::to_string(f.growth) + ", " + std::to_string(f.status) + ", 0, " +
      quoteLit(f.name) + ", " + quoteLit(f.fileName) + ")");
}

void Databases::create(CreateDatabaseStmt &cd) {
  if (s_.tranCount > 0)
    throw SqlError(226, "CREATE DATABASE statement not allowed within multi-statement transaction.");
  if (!x_.rights().statementPermitted(1, roles::kCreateDatabase))
    throw SqlError(262, "CREATE DATABASE permission denied in database 'master'.", 14);
  if (s_.engine().database(cd.name)) throw SqlError(1801, "Database '" + cd.name + "' already exists.");
  if (cd.name.size() > 123) throw SqlError(103, "The identifier that starts with '" + cd.name.substr(0, 123) + "' is too long.", 15);
  if (cd.forAttach) {
    std::vector<std::string> files; // primary first
    for (const auto &g : cd.groups)
      for (const auto &f : g.files) files.push_back(f.fileName);
    for (const auto &f : cd.logFiles) files.push_back(f.fileName);
    for (const auto &f : files)
      if (f.empty())
        throw SqlError(1813, "Could not open new database '" + cd.name + "'. Each file to attach needs its FILENAME.");
    databases::attach(s_, cd.name, files);
    x_.pushDone({});
    return;
  }
  std::vector<FileRow> rows;
  int fileid = 1;
  if (cd.groups.empty()) cd.groups.push_back(FileGroupSpec{});
  if (cd.groups[0].files.empty()) cd.groups[0].files.push_back(FileSpec{});
  for (size_t g = 0; g < cd.groups.size(); ++g)
    for (auto &f : cd.groups[g].files) rows.push_back(fileRow(f, fileid++, int(g + 1), false, cd.name));
  if (cd.logFiles.empty()) cd.logFiles.push_back(FileSpec{});
  for (auto &f : cd.logFiles) rows.push_back(fileRow(f, fileid++, 0, true, cd.name));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (iequals(rows[i].name, rows[j].name)) throw SqlError(1828, "The file named '" + rows[i].name + "' is already in use. Choose another name.");
  for (size_t i = 0; i < rows.size(); ++i) makeFile(rows[i].fileName, rows[i].sizePages, i == 0);
  int dbid = int(s_.queryInt("SELECT max(dbid) FROM " + s_.schemaOf(1) + ".sysdatabases", 4) + 1);
  if (dbid < 5) dbid = 5;
  DbInfo dbi;
  dbi.dbid = dbid;
  dbi.name = cd.name;
  dbi.fileName = rows[0].fileName;
  dbi.hostPath = s_.engine().hostPath(rows[0].fileName);
  s_.engine().addDatabase(dbi);
  std::string schema;
  try {
    schema = s_.schemaOf(dbid);
    x_.raw("BEGIN");
    createCatalogTables(s_, schema, false);
    for (auto &r : rows) insertFileRow(schema, r);
    for (size_t g = 1; g < cd.groups.size(); ++g)
      x_.raw("INSERT INTO " + schema + ".sysfilegroups (groupid, allocpolicy, status, groupname) VALUES (" + std::to_string(g + 1) +
          ", 0, 0, " + quoteLit(cd.groups[g].name) + ")");
    auto sid = s_.queryText("SELECT hex(sid) FROM " + s_.schemaOf(1) + ".sysxlogins WHERE name = " + quoteLit(s_.identity().login) + " COLLATE TSQL");
    if (sid) {
      x_.raw("UPDATE " + schema + ".sysusers SET sid = X'" + *sid + "' WHERE uid = 1");
      // dbo's suid follows the creating login, as the users query reads it.
      x_.raw("UPDATE " + schema + ".sysusers SET suid = (SELECT suid FROM " + s_.schemaOf(1) + ".sysxlogins WHERE sid = X'" +
          *sid + "' AND suid IS NOT NULL) WHERE uid = 1 AND EXISTS (SELECT 1 FROM " + s_.schemaOf(1) +
          ".sysxlogins WHERE sid = X'" + *sid + "' AND suid IS NOT NULL)");
    }
    // a new database takes model's options (its state bits stay behind)
    const int64_t optionBits = 1 | 4 | 8 | 16 | 1024 | 2048 | 4096 | 4194304;
    const int64_t status = s_.queryInt("SELECT status FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = 3", 16) & optionBits;
    const int64_t status2 = s_.queryInt("SELECT status2 FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = 3", 0);
    x_.raw("INSERT INTO " + s_.schemaOf(1) + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, category, "
        "cmptlevel, filename, version) VALUES (" + quoteLit(cd.name) + ", " + std::to_string(dbid) + ", " +
        (sid ? "X'" + *sid + "'" : "X'01'") + ", 0, " + std::to_string(status) + ", " + std::to_string(status2) + ", " + quoteLit(nowIsoText()) + ", " +
        quoteLit("1900-01-01 00:00:00.000") + ", 0, 70, " + quoteLit(rows[0].fileName) + ", 515)");
    x_.raw("COMMIT");
  } catch (...) {
    sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    s_.engine().removeDatabase(dbid);
    s_.detachStale();
    for (auto &r : rows) dbfiles::removeFile(s_.engine().hostPath(r.fileName));
    throw;
  }
  for (auto &r : rows) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "The CREATE DATABASE process is allocating %.2f MB on disk '%s'.",
                  double(r.sizePages) * 8 / 1024, r.name.c_str());
    x_.info(0, buf);
  }
  x_.pushDone({});
}

// Only tempdb's two files move, and only when the server starts again and
// makes tempdb anew at the new place (the old file stays, to be deleted). The
// data file's new place is tempdb's row of sysdatabases; the log's a setting.
void Databases::moveTempdbFile(const DbInfo &db, const std::string &schema, const FileSpec &f) {
  const int64_t fileid =
      s_.queryInt("SELECT fileid FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(f.name) + " COLLATE TSQL", 0);
  if (db.dbid != 2 || (fileid != 1 && fileid != 2))
    throw SqlError(5037, "MODIFY FILE failed. Do not specify physical name.");
  const std::string host = s_.engine().hostPath(f.fileName);
  std::error_code ec;
  if (host.empty() || !std::filesystem::is_directory(std::filesystem::path(host).parent_path(), ec))
    throw SqlError(5105, "Device activation error. The physical file name '" + f.fileName + "' may be incorrect.");
  if (fileid == 1) {
    x_.raw("UPDATE " + s_.schemaOf(1) + ".sysdatabases SET filename = " + quoteLit(f.fileName) + " WHERE dbid = 2");
  } else {
    SessionProcContext ctx(s_);
    if (!ctx.writeSetting(kTempdbLogSetting, f.fileName))
      throw SqlError(5105, "Device activation error. The physical file name '" + f.fileName + "' may be incorrect.");
  }
}

void Databases::alter(AlterDatabaseStmt &ad) {
  auto db = s_.engine().database(ad.name);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + ad.name + "'. No entry found with that name. Make sure that the name is entered correctly.");
  std::string schema = s_.schemaOf(db->dbid);
  ExecContext::StmtTxn txn(x_);
  switch (ad.action) {
  case AlterDatabaseStmt::AddFileGroup:
    if (s_.queryText("SELECT 1 FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL"))
      throw SqlError(1828, "The filegroup name '" + ad.target + "' already exists in this database.");
    x_.raw("INSERT INTO " + schema + ".sysfilegroups (groupid, allocpolicy, status, groupname) VALUES ((SELECT max(groupid) + 1 FROM " +
        schema + ".sysfilegroups), 0, 0, " + quoteLit(ad.target) + ")");
    break;
  case AlterDatabaseStmt::RemoveFileGroup: {
    auto g = s_.queryText("SELECT groupid FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
    if (!g || *g == "1") throw SqlError(5042, "The filegroup '" + ad.target + "' cannot be removed.");
    if (s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE groupid = " + *g))
      throw SqlError(5042, "The filegroup '" + ad.target + "' cannot be removed because it is not empty.");
    x_.raw("DELETE FROM " + schema + ".sysfilegroups WHERE groupid = " + *g);
    break;
  }
  case AlterDatabaseStmt::AddFile:
  case AlterDatabaseStmt::AddLogFile: {
    bool log = ad.action == AlterDatabaseStmt::AddLogFile;
    int group = 1;
    if (!ad.target.empty()) {
      auto g = s_.queryText("SELECT groupid FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
      if (!g) throw SqlError(1921, "Invalid filegroup '" + ad.target + "' specified.");
      group = std::atoi(g->c_str());
    }
    for (auto &f : ad.files) {
      int fileid = int(s_.queryInt("SELECT max(fileid) FROM " + schema + ".sysfiles", 1) + 1);
      FileRow r = fileRow(f, fileid, group, log, db->name);
      if (s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(r.name) + " COLLATE TSQL"))
        throw SqlError(1828, "The file named '" + r.name + "' is already in use. Choose another name.");
      makeFile(r.fileName, r.sizePages, false);
      insertFileRow(schema, r);
    }
    break;
  }
  case AlterDatabaseStmt::RemoveFile: {
    auto f = s_.queryText("SELECT fileid || '|' || rtrim(filename) FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(ad.target) + " COLLATE TSQL");
    if (!f) throw SqlError(5009, "One or more files listed in the statement could not be found or could not be initialized.");
    std::string id = f->substr(0, f->find('|'));
    if (id == "1" || (s_.queryInt("SELECT count(*) FROM " + schema + ".sysfiles WHERE (status & 64) <> 0", 0) == 1 &&
                      s_.queryText("SELECT 1 FROM " + schema + ".sysfiles WHERE fileid = " + id + " AND (status & 64) <> 0")))
      throw SqlError(5020, "The primary data or log file cannot be removed from a database.");
    x_.raw("DELETE FROM " + schema + ".sysfiles WHERE fileid = " + id);
    dbfiles::removeFile(s_.engine().hostPath(f->substr(f->find('|') + 1)));
    x_.info(0, "The file '" + ad.target + "' has been removed.");
    break;
  }
  case AlterDatabaseStmt::ModifyFile: {
    auto &f = ad.files[0];
    auto cur = s_.queryText("SELECT size FROM " + schema + ".sysfiles WHERE rtrim(name) = " + quoteLit(f.name) + " COLLATE TSQL");
    if (!cur) throw SqlError(5041, "MODIFY FILE failed. File '" + f.name + "' does not exist.");
    if (!f.fileName.empty()) moveTempdbFile(*db, schema, f);
    std::string set;
    if (f.hasSize) {
      if (f.sizeKB / 8 <= std::atoll(cur->c_str())) throw SqlError(5039, "MODIFY FILE failed. Specified size is less than current size.");
      set += "size = " + std::to_string(f.sizeKB / 8);
    }
    if (f.hasMax) set += std::string(set.empty() ? "" : ", ") + "maxsize = " + std::to_string(f.maxKB < 0 ? -1 : f.maxKB / 8);
    if (f.hasGrowth)
      set += std::string(set.empty() ? "" : ", ") + "growth = " + std::to_string(f.growthPercent ? f.growth : f.growth / 8) +
             ", status = " + (f.growthPercent ? "status | 1048576" : "status & ~1048576");
    if (!f.newName.empty()) set += std::string(set.empty() ? "" : ", ") + "name = " + quoteLit(f.newName);
    if (!set.empty()) x_.raw("UPDATE " + schema + ".sysfiles SET " + set + " WHERE rtrim(name) = " + quoteLit(f.name) + " COLLATE TSQL");
    break;
  }
  case AlterDatabaseStmt::ModifyFileGroup: {
    std::string p = ad.property;
    if (p == "READONLY" || p == "READWRITE")
      x_.raw("UPDATE " + schema + ".sysfilegroups SET status = " + (p == "READONLY" ? "status | 8" : "status & ~8") +
          " WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
    else if (p == "DEFAULT") {
      x_.raw("UPDATE " + schema + ".sysfilegroups SET status = status & ~16");
      x_.raw("UPDATE " + schema + ".sysfilegroups SET status = status | 16 WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
    } else if (p.rfind("NAME=", 0) == 0) {
      x_.raw("UPDATE " + schema + ".sysfilegroups SET groupname = " + quoteLit(p.substr(5)) + " WHERE groupname = " + quoteLit(ad.target) + " COLLATE TSQL");
    }
    break;
  }
  case AlterDatabaseStmt::ModifyName:
    throw SqlError(8180, "Renaming a database is not supported by this server yet.");
  }
  txn.commit();
  x_.pushDone({});
}

void Databases::drop(DropStmt &d) {
  for (auto &n : d.names) {
    auto db = s_.engine().database(n.name);
    if (!db) throw SqlError(3701, "Cannot drop the database '" + n.name + "', because it does not exist in the system catalog.", 11);
    if (db->dbid <= 4) throw SqlError(3708, "Cannot drop the database '" + db->name + "' because it is a system database.");
    if (s_.tranCount > 0) throw SqlError(226, "DROP DATABASE statement not allowed within multi-statement transaction.");
    if (s_.currentDbId == db->dbid || s_.engine().databaseInUse(db->dbid, &s_))
      throw SqlError(3702, "Cannot drop the database '" + db->name + "' because it is currently in use.");
    std::vector<std::string> files;
    if (db->loading) {
      // left loading by a restore: never opened, its file list is read from the file
      if (auto stored = dbfiles::storedFiles(db->hostPath))
        for (const auto &f : *stored) files.push_back(f.fileName);
    } else {
      std::string schema = s_.schemaOf(db->dbid);
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(s_.db(), ("SELECT rtrim(filename), rtrim(name) FROM " + schema + ".sysfiles").c_str(), -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW) files.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    x_.raw("DELETE FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(db->dbid));
    s_.engine().removeDatabase(db->dbid);
    s_.engine().forgetIdentity(db->name + ":", true);
    s_.detachStale();
    backupstate::forget(db->hostPath);
    for (auto &f : files) {
      dbfiles::removeDatabase(s_.engine().hostPath(f));
      x_.info(0, "Deleting database file '" + f + "'.");
    }
  }
  x_.pushDone({});
}

} // namespace septima::srv
