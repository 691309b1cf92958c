// RESTORE: the media statements (HEADERONLY, LABELONLY, FILELISTONLY,
// VERIFYONLY) and RESTORE DATABASE / LOG. A full restore is written beside
// its target and moved into place only when it is whole, so a failure leaves
// the old database (or, for a new name, nothing) behind.

#include "BackupStatements.h"

#include "Catalog.h"
#include "DatabaseFiles.h"
#include "Roles.h"
#include "Types.h"

#include <chrono>
#include <filesystem>
#include <set>

namespace septima::srv {

using namespace sql;
namespace fs = std::filesystem;

namespace {

ColumnInfo col(const char *name, const char *type, int length = -1, int precision = -1, int scale = -1) {
  return resolveType(type, length, precision, scale)->columnInfo(name, true);
}
Value num(uint64_t n) { return DecimalValue{__int128(n), 0}; }
Value optText(const std::string &t) { return t.empty() ? Value(Null{}) : Value(t); }

const char *statementName(RestoreStmt::What w) {
  switch (w) {
  case RestoreStmt::Database: return "RESTORE DATABASE";
  case RestoreStmt::Log: return "RESTORE LOG";
  case RestoreStmt::HeaderOnly: return "RESTORE HEADERONLY";
  case RestoreStmt::LabelOnly: return "RESTORE LABELONLY";
  case RestoreStmt::FileListOnly: return "RESTORE FILELISTONLY";
  case RestoreStmt::VerifyOnly: return "VERIFY DATABASE";
  }
  return "RESTORE";
}

void removeQuietly(const std::string &path) {
  std::error_code ec;
  fs::remove(path, ec);
}

} // namespace

void Backup::restore(RestoreStmt &r) {
  const std::string statement = statementName(r.what);
  static const std::vector<const char *> kKnown = {
      "FILE", "MOVE", "REPLACE", "RECOVERY", "NORECOVERY", "STATS", "RESTART", "UNLOAD", "NOUNLOAD",
      "REWIND", "NOREWIND", "MEDIANAME", "DBO_ONLY", "PASSWORD", "MEDIAPASSWORD"};
  Options o = options(r.options, kKnown, "RESTORE");
  if (o.has("RECOVERY") && o.has("NORECOVERY"))
    throw SqlError(3032, "One or more of the options (recovery, norecovery) are not supported for this statement.", 16);
  if (s_.tranCount > 0 || s_.storage().inTransaction())
    fail(statement, 3021, "Cannot perform a backup or restore operation within a transaction.");
  if (r.what == RestoreStmt::Database || r.what == RestoreStmt::Log) {
    restoreDatabase(r, o, text(r.database));
    return;
  }
  // reading media: the roles that back up or restore anything
  auto &rt = x_.rights();
  if (!rt.sysadmin() && !rt.serverRole(roles::kDbCreator) && !rt.serverRole(roles::kDiskAdmin) &&
      !rt.dbOwner(s_.currentDbId) && !rt.inRole(s_.currentDbId, roles::kDbBackupOperator))
    throw SqlError(262, statement + " permission denied in database '" + s_.currentDbName() + "'.", 14);
  int deviceType = 2;
  mediaStatement(r, o, media(r.devices, deviceType, statement));
}

void Backup::mediaStatement(RestoreStmt &r, const Options &o, const std::vector<backup::MediaPath> &m) {
  const std::string statement = statementName(r.what);
  const auto position = number(o, "FILE", "RESTORE");
  auto send = [&](const std::vector<ColumnInfo> &cols, const std::vector<std::vector<Value>> &rows) {
    x_.flushPending();
    x_.sink().columns(cols);
    for (const auto &row : rows) x_.sink().row(row);
    x_.doneCount(CmdSelect, int64_t(rows.size()));
  };
  try {
    switch (r.what) {
    case RestoreStmt::HeaderOnly: {
      std::vector<std::vector<Value>> rows;
      for (const auto &s : backup::readBackupSets(m)) {
        if (position && s.position != *position) continue;
        rows.push_back({optText(s.name), optText(s.description), int64_t(s.type),
                        s.expirationDate ? Value(*s.expirationDate) : Value(Null{}), int64_t(0), int64_t(s.position),
                        int64_t(s.deviceType), s.userName, s.serverName, s.databaseName, int64_t(s.databaseVersion),
                        s.databaseCreationDate, num(uint64_t(s.backupSize)), num(s.firstLsn), num(s.lastLsn),
                        num(s.checkpointLsn), num(s.databaseBackupLsn), s.backupStartDate, s.backupFinishDate,
                        int64_t(s.sortOrder), int64_t(s.codePage), int64_t(s.unicodeLocaleId),
                        int64_t(s.unicodeComparisonStyle), int64_t(s.compatibilityLevel), int64_t(s.softwareVendorId),
                        int64_t(s.softwareVersionMajor), int64_t(s.softwareVersionMinor),
                        int64_t(s.softwareVersionBuild), s.machineName});
      }
      send({col("BackupName", "nvarchar", 128), col("BackupDescription", "nvarchar", 255), col("BackupType", "smallint"),
            col("ExpirationDate", "datetime"), col("Compressed", "tinyint"), col("Position", "smallint"),
            col("DeviceType", "tinyint"), col("UserName", "nvarchar", 128), col("ServerName", "nvarchar", 128),
            col("DatabaseName", "nvarchar", 128), col("DatabaseVersion", "int"), col("DatabaseCreationDate", "datetime"),
            col("BackupSize", "numeric", -1, 20, 0), col("FirstLsn", "numeric", -1, 25, 0),
            col("LastLsn", "numeric", -1, 25, 0), col("CheckpointLsn", "numeric", -1, 25, 0),
            col("DatabaseBackupLsn", "numeric", -1, 25, 0), col("BackupStartDate", "datetime"),
            col("BackupFinishDate", "datetime"), col("SortOrder", "smallint"), col("CodePage", "smallint"),
            col("UnicodeLocaleId", "int"), col("UnicodeComparisonStyle", "int"), col("CompatibilityLevel", "tinyint"),
            col("SoftwareVendorId", "int"), col("SoftwareVersionMajor", "int"), col("SoftwareVersionMinor", "int"),
            col("SoftwareVersionBuild", "int"), col("MachineName", "nvarchar", 128)},
           rows);
      break;
    }
    case RestoreStmt::LabelOnly: {
      const auto l = backup::readMediaLabel(m);
      send({col("MediaName", "nvarchar", 128), col("MediaSetId", "uniqueidentifier"), col("FamilyCount", "int"),
            col("FamilySequenceNumber", "int"), col("MediaFamilyId", "uniqueidentifier"),
            col("MediaSequenceNumber", "int"), col("MediaLabelPresent", "tinyint"),
            col("MediaDescription", "nvarchar", 255), col("SoftwareName", "nvarchar", 128),
            col("SoftwareVendorId", "int"), col("MediaDate", "datetime")},
           {{optText(l.mediaName), l.mediaSetId, int64_t(l.familyCount), int64_t(l.familySequence), l.mediaFamilyId,
             int64_t(l.mediaSequence), int64_t(l.labelPresent ? 1 : 0), optText(l.mediaDescription), l.softwareName,
             int64_t(l.softwareVendorId), l.mediaDate}});
      break;
    }
    case RestoreStmt::FileListOnly: {
      std::vector<std::vector<Value>> rows;
      for (const auto &f : backup::readBackupSet(m, int(position.value_or(1))).files)
        rows.push_back({f.logicalName, f.physicalName, std::string(1, f.type), optText(f.fileGroup),
                        num(uint64_t(f.sizeBytes)),
                        f.maxSizeBytes < 0 ? Value(DecimalValue{-1, 0}) : num(uint64_t(f.maxSizeBytes))});
      send({col("LogicalName", "nvarchar", 128), col("PhysicalName", "nvarchar", 260), col("Type", "char", 1),
            col("FileGroupName", "nvarchar", 128), col("Size", "numeric", -1, 20, 0),
            col("MaxSize", "numeric", -1, 20, 0)},
           rows);
      break;
    }
    default: {
      x_.flushPending();
      backup::verifyMedia(m, position ? std::optional<int>(int(*position)) : std::nullopt, progress(o, "verified"));
      x_.info(3262, "The backup set is valid.");
      x_.pushDone({});
      break;
    }
    }
  } catch (const backup::Error &e) {
    fail(statement, e.number, e.what());
  }
}

void Backup::restoreDatabase(RestoreStmt &r, const Options &o, const std::string &name) {
  const bool logStatement = r.what == RestoreStmt::Log;
  const std::string statement = statementName(r.what);
  auto &e = s_.engine();
  const bool recovery = !o.has("NORECOVERY");
  if (iequals(name, "tempdb")) fail(statement, 3147, "Backup and restore operations are not allowed on database tempdb.");
  auto existing = e.database(name);
  auto &rt = x_.rights();
  const bool permitted = rt.sysadmin() || rt.serverRole(roles::kDbCreator) || (existing && rt.dbOwner(existing->dbid));
  if (!permitted) fail(statement, 3110, "User does not have permission to RESTORE database '" + name + "'.");
  const std::string master = s_.schemaOf(1);

  // brings a database left loading into use
  auto setLoading = [&](const DbInfo &d, bool loading) {
    s_.exec("UPDATE " + master + ".sysdatabases SET status = (status & ~32)" + (loading ? " | 32" : "") +
            " WHERE dbid = " + std::to_string(d.dbid));
    DbInfo changed = d;
    changed.loading = loading;
    e.removeDatabase(d.dbid);
    e.addDatabase(changed);
    s_.detachStale();
  };

  if (r.devices.empty()) {
    // RESTORE DATABASE x WITH RECOVERY: the end of a sequence left loading
    if (logStatement || !o.has("RECOVERY") || !existing) {
      if (!existing)
        throw SqlError(911, "Could not locate entry in sysdatabases for database '" + name +
                                "'. No entry found with that name. Make sure that the name is entered correctly.");
      throw SqlError(3013, statement + " needs FROM and the backup devices to restore from.");
    }
    if (!existing->loading) fail(statement, 3153, "The database is already fully recovered.");
    auto state = backupstate::loadRestore(existing->hostPath).value_or(backup::RestoreState{});
    state.recovered = true;
    backupstate::saveRestore(existing->hostPath, state);
    setLoading(*existing, false);
    x_.info(3014, "RESTORE DATABASE successfully processed 0 pages in 0.001 seconds (0.000 MB/sec).");
    x_.pushDone({});
    return;
  }

  int deviceType = 2;
  const std::vector<backup::MediaPath> m = media(r.devices, deviceType, statement);
  const int position = int(number(o, "FILE", "RESTORE").value_or(1));
  backup::BackupSet set;
  try {
    set = backup::readBackupSet(m, position);
  } catch (const backup::Error &err) {
    fail(statement, err.number, err.what());
  }
  if (logStatement != (set.type == backup::SetType::Log))
    fail(statement, 3135,
         "The backup set in file '" + m[0].shownAs + "' was created by " +
             (set.type == backup::SetType::Log ? "BACKUP LOG" : "BACKUP DATABASE") +
             " and cannot be used for this restore operation.");
  x_.flushPending();
  const auto started = std::chrono::steady_clock::now();
  backup::RestoreResult result;
  std::optional<backup::Error> failure;
  std::vector<std::string> placedFiles;
  std::string primaryHost;

  if (set.type != backup::SetType::Database) {
    // a differential or log set goes onto a database left loading
    backup::RestoreState state;
    const backup::RestoreState *at = nullptr;
    if (existing) {
      if (existing->loading) {
        if (auto saved = backupstate::loadRestore(existing->hostPath)) state = *saved;
      } else {
        state.recovered = true;
      }
      at = &state;
    }
    try {
      backup::checkRestoreOrder(set, at);
    } catch (const backup::Error &err) {
      fail(statement, err.number, err.what());
    }
    const bool ran = e.withDatabaseReleased(existing->dbid, s_, [&](const DbInfo &d) {
      try {
        backup::RestoreRequest req{m, position, d.hostPath, &state, progress(o, "restored")};
        result = backup::restoreSet(req);
      } catch (const backup::Error &err) {
        failure = err;
      }
      return true;
    });
    if (!ran) fail(statement, 3101, "Exclusive access could not be obtained because the database is in use.");
    if (failure) fail(statement, failure->number, failure->what());
    primaryHost = existing->hostPath;
    auto stateAfter = result.state;
    stateAfter.recovered = recovery;
    backupstate::saveRestore(primaryHost, stateAfter);
    if (recovery) setLoading(*e.database(existing->dbid), false);
    if (auto stored = dbfiles::storedFiles(primaryHost))
      for (const auto &f : *stored) placedFiles.push_back(f.fileName);
  } else {
    // where each file goes: MOVE, else where the set says
    std::vector<std::string> windows, host;
    std::set<std::string> moved;
    for (const auto &f : set.files) {
      std::string target = f.physicalName;
      for (const auto *mv : o.moves)
        if (iequals(text(mv->value), f.logicalName)) {
          target = text(mv->moveTo);
          moved.insert(lowerAscii(f.logicalName));
        }
      windows.push_back(target);
    }
    for (const auto *mv : o.moves)
      if (!moved.count(lowerAscii(text(mv->value))))
        fail(statement, 3234, "Logical file '" + text(mv->value) + "' is not part of database '" + set.databaseName +
                                  "'. Use RESTORE FILELISTONLY to list the logical file names.");
    std::set<std::string> seen;
    for (size_t i = 0; i < windows.size(); ++i) {
      const std::string h = e.hostPath(windows[i]);
      std::error_code ec;
      if (h.empty() || !fs::is_directory(fs::path(h).parent_path(), ec) || fs::is_directory(h, ec)) {
        x_.message(5105, 16, "Device activation error. The physical file name '" + windows[i] + "' may be incorrect.");
        fail(statement, 3156, "File '" + set.files[i].logicalName + "' cannot be restored to '" + windows[i] +
                                  "'. Use WITH MOVE to identify a valid location for the file.");
      }
      if (!seen.insert(lowerAscii(h)).second)
        fail(statement, 3156, "File '" + set.files[i].logicalName + "' cannot be restored to '" + windows[i] +
                                  "'. Use WITH MOVE to identify a valid location for the file.");
      host.push_back(h);
    }
    if (existing && !o.has("REPLACE") && !iequals(set.databaseName, existing->name))
      fail(statement, 3154,
           "The backup set holds a backup of a database other than the existing '" + existing->name + "' database.");
    // no file may be another database's; a stray file is overwritten only WITH REPLACE
    std::vector<std::string> ours;
    if (existing) {
      ours.push_back(existing->hostPath);
      if (auto fl = dbfiles::storedFiles(existing->hostPath))
        for (const auto &f : *fl) ours.push_back(e.hostPath(f.fileName));
    }
    for (const auto &d : e.databases()) {
      if (existing && d.dbid == existing->dbid) continue;
      std::vector<std::string> theirs{d.hostPath};
      if (auto fl = dbfiles::storedFiles(d.hostPath))
        for (const auto &f : *fl) theirs.push_back(e.hostPath(f.fileName));
      for (size_t i = 0; i < host.size(); ++i)
        for (const auto &t : theirs)
          if (!t.empty() && (t == host[i] || dbfiles::sameFile(t, host[i]))) {
            x_.message(1834, 16, "The file '" + windows[i] + "' cannot be overwritten. It is being used by database '" +
                                     d.name + "'.");
            fail(statement, 3156, "File '" + set.files[i].logicalName + "' cannot be restored to '" + windows[i] +
                                      "'. Use WITH MOVE to identify a valid location for the file.");
          }
    }
    if (!o.has("REPLACE"))
      for (size_t i = 0; i < host.size(); ++i) {
        std::error_code ec;
        bool mine = false;
        for (const auto &t : ours) mine = mine || (!t.empty() && dbfiles::sameFile(t, host[i]));
        if (!mine && fs::exists(host[i], ec))
          fail(statement, 5170, "Cannot create file '" + windows[i] + "' because it already exists.");
      }
    primaryHost = host[0];
    const std::string staging = primaryHost + ".restoring-" + std::to_string(s_.spid());
    removeQuietly(staging);
    // the image written beside its place, then moved there
    auto place = [&](const std::string *oldPrimary) {
      try {
        backup::RestoreRequest req{m, position, staging, nullptr, progress(o, "restored")};
        result = backup::restoreSet(req);
      } catch (const backup::Error &err) {
        failure = err;
        return;
      }
      std::optional<std::string> err;
      if (oldPrimary && dbfiles::sameFile(*oldPrimary, primaryHost)) {
        err = dbfiles::replaceDatabase(primaryHost, staging);
      } else {
        dbfiles::removeDatabase(primaryHost); // a stray file WITH REPLACE, with any log of it
        err = dbfiles::replaceDatabase(primaryHost, staging);
        if (!err && oldPrimary) dbfiles::removeDatabase(*oldPrimary);
      }
      if (err) {
        removeQuietly(staging);
        failure = backup::Error(backup::kIoErrorOnDatabase, "The restored file could not be put in place: " + *err);
      }
    };
    if (existing) {
      const bool ran = e.withDatabaseReleased(existing->dbid, s_, [&](const DbInfo &d) {
        place(&d.hostPath);
        return !failure;
      });
      if (!ran && !failure) fail(statement, 3101, "Exclusive access could not be obtained because the database is in use.");
    } else {
      place(nullptr);
    }
    if (failure) fail(statement, failure->number, failure->what());
    // the other files: made to their sizes; an old file no longer used goes
    for (size_t i = 1; i < host.size(); ++i) {
      std::error_code ec;
      const int64_t pages = (set.files[i].sizeBytes + dbfiles::kPageBytes - 1) / dbfiles::kPageBytes;
      if (fs::exists(host[i], ec)) dbfiles::resizeFile(host[i], pages);
      else dbfiles::createFile(host[i], pages, false);
    }
    for (size_t k = 1; k < ours.size(); ++k) {
      bool kept = false;
      for (const auto &h : host) kept = kept || (!ours[k].empty() && dbfiles::sameFile(ours[k], h));
      if (!kept && !ours[k].empty() && !dbfiles::sameFile(ours[k], ours[0])) dbfiles::removeFile(ours[k]);
    }
    backupstate::forget(primaryHost);
    if (existing && existing->hostPath != primaryHost) backupstate::forget(existing->hostPath);
    // the database listed with its files where they now are
    DbInfo dbi;
    if (existing) {
      dbi = *e.database(existing->dbid);
      e.removeDatabase(dbi.dbid);
    } else {
      dbi.dbid = e.newDbid(int(s_.queryInt("SELECT max(dbid) FROM " + master + ".sysdatabases", 4)));
      dbi.name = name;
    }
    dbi.fileName = windows[0];
    dbi.hostPath = primaryHost;
    dbi.loading = false;
    e.addDatabase(dbi);
    try {
      const std::string schema = s_.schemaOf(dbi.dbid);
      s_.exec("BEGIN");
      for (size_t i = 0; i < set.files.size(); ++i)
        s_.exec("UPDATE " + schema + ".sysfiles SET filename = " + quoteLit(windows[i]) +
                " WHERE rtrim(name) = " + quoteLit(set.files[i].logicalName) + " COLLATE TSQL");
      if (existing) {
        s_.exec("UPDATE " + master + ".sysdatabases SET filename = " + quoteLit(windows[0]) +
                ", status = status & ~32 WHERE dbid = " + std::to_string(dbi.dbid));
      } else {
        auto sid = s_.queryText("SELECT hex(sid) FROM " + master + ".sysxlogins WHERE name = " +
                                quoteLit(s_.identity().login) + " COLLATE TSQL AND srvid IS NULL");
        s_.exec("INSERT INTO " + master + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, "
                "category, cmptlevel, filename, version) VALUES (" + quoteLit(name) + ", " + std::to_string(dbi.dbid) +
                ", " + (sid ? "X'" + *sid + "'" : std::string("X'01'")) + ", 0, 16, 0, " + quoteLit(nowIsoText()) +
                ", " + quoteLit("1900-01-01 00:00:00.000") + ", 0, 70, " + quoteLit(windows[0]) + ", 515)");
      }
      s_.exec("COMMIT");
    } catch (const std::exception &err) {
      try {
        s_.exec("ROLLBACK");
      } catch (const SqlError &) {
      }
      if (!existing) {
        e.removeDatabase(dbi.dbid);
        s_.detachStale();
        dbfiles::removeDatabase(primaryHost);
        for (size_t i = 1; i < host.size(); ++i) dbfiles::removeFile(host[i]);
      }
      fail(statement, 3013, std::string("The restored database could not be listed: ") + err.what());
    }
    auto stateAfter = result.state;
    stateAfter.recovered = recovery;
    backupstate::saveRestore(primaryHost, stateAfter);
    if (!recovery) setLoading(dbi, true);
    placedFiles = windows;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  try {
    backuphistory::recordRestore(s_, set, m, name, o.has("REPLACE"), recovery, placedFiles);
  } catch (const std::exception &err) {
    x_.info(0, std::string("The restore history could not be written to msdb: ") + err.what());
  }
  backup::BackupSet shown = set;
  shown.storedPages = result.pagesWritten;
  if (!shown.pageSize) shown.pageSize = result.set.pageSize;
  shown.databaseName = name;
  completion(statement, shown, seconds);
  x_.pushDone({});
}

} // namespace septima::srv
