/*
 * Runs a BACKUP statement from its parsed form to its closing messages. Values and options are
 * turned into a backup request, the media core does the copying, and the chain it returns is
 * stored beside the database file before the log is emptied and the msdb history written. Refusals
 * because of the state of the session or database go through fail, which sends the cause and ends
 * the statement with 3013. The chain is loaded before the backup and saved after it, since the
 * request carries the chain as it stood and the result brings the one to keep.
 */
#include "BackupStatements.h"

#include "Catalog.h"
#include "Dbcc.h"
#include "Roles.h"
#include "SqlConvert.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <utility>

namespace septima::srv {

using namespace sql;

// ---- what the statements share

std::string Backup::text(const DumpValue &v) {
  // A variable that holds NULL comes back as an empty string, not as a missing value: NAME = @n
  // with @n NULL gives an empty name, and number refuses it.
  if (v.kind != DumpValue::Variable) return v.text;
  const Variable &var = x_.variable(v.text);
  if (std::holds_alternative<Null>(var.value)) return {};
  if (auto n = std::get_if<int64_t>(&var.value)) return std::to_string(*n);
  if (auto t = std::get_if<std::string>(&var.value)) return *t;
  throw SqlError(3013, "The value of " + v.text + " cannot be used here.");
}

Backup::Options Backup::options(const std::vector<DumpOption> &list, const std::vector<const char *> &known,
                                const std::string &statement) {
  // The result points into list, so the parsed statement has to outlive it. Names are compared
  // exactly, case included. A name given twice keeps its last value, while repeated MOVE options
  // are all kept in order.
  Options o;
  for (const auto &opt : list) {
    bool ok = false;
    for (auto k : known) ok = ok || opt.name == k;
    if (!ok) throw SqlError(155, "'" + opt.name + "' is not a recognized " + statement + " option.", 15);
    if (opt.name == "MOVE") o.moves.push_back(&opt);
    else o.given[opt.name] = &opt;
  }
  return o;
}

std::optional<std::string> Backup::textOption(const Options &o, const char *name) {
  auto it = o.given.find(name);
  if (it == o.given.end() || it->second->value.kind == DumpValue::None) return std::nullopt;
  return text(it->second->value);
}

std::optional<int64_t> Backup::number(const Options &o, const char *name, const std::string &statement) {
  auto t = textOption(o, name);
  if (!t) return std::nullopt;
  char *end = nullptr;
  long long n = std::strtoll(t->c_str(), &end, 10);
  // *end catches '10x', and the test for empty text catches a NULL variable, which would otherwise
  // pass as 0. The upper limit lets callers narrow the result to int; a number too long for
  // strtoll comes back as its largest value and is refused too.
  if (t->empty() || *end || n < 0 || n > 2147483647)
    throw SqlError(3013, "The " + std::string(name) + " option of " + statement + " takes a whole number, not '" + *t + "'.");
  return n;
}

std::vector<backup::MediaPath> Backup::media(const std::vector<DumpDevice> &devices, int &deviceType,
                                             const std::string &statement) {
  try {
    return mediaOf(devices, deviceType);
  } catch (const SqlError &e) {
    fail(statement, e.number, e.what());
  }
}

std::vector<backup::MediaPath> Backup::mediaOf(const std::vector<DumpDevice> &devices, int &deviceType) {
  std::vector<backup::MediaPath> out;
  // One type stands for the whole list: a single dump device among plain files turns it to 102.
  deviceType = 2;
  for (const auto &d : devices) {
    const std::string given = text(d.value);
    std::string windows = given;
    if (d.type.empty()) {
      // a dump device: its file
      sqlite3_stmt *st = s_.prepare("SELECT rtrim(phyname) FROM " + s_.schemaOf(1) + ".sysdevices WHERE name = ?1 COLLATE TSQL");
      // SQLITE_TRANSIENT makes SQLite keep its own copy of the name. The path found is copied into
      // windows before the reset, because the column's memory is not valid after it.
      sqlite3_bind_text(st, 1, given.c_str(), int(given.size()), SQLITE_TRANSIENT);
      const bool found = sqlite3_step(st) == SQLITE_ROW;
      if (found) windows = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
      sqlite3_reset(st);
      if (!found)
        throw SqlError(3206, "No entry in sysdevices for backup device '" + given +
                                 "'. Update sysdevices and rerun statement.");
      deviceType = 102;
    } else if (d.type != "DISK") {
      throw SqlError(3201, "Cannot open backup device '" + given + "'. Only disk files and disk dump devices are available on this server.");
    }
    std::string host = s_.engine().hostPath(windows);
    if (host.empty())
      throw SqlError(3201, "Cannot open backup device '" + windows +
                               "'. Device error or device off-line. See the SQL Server error log for more details.");
    out.push_back({host, d.type.empty() ? given : windows});
  }
  return out;
}

void Backup::fail(const std::string &statement, int number, const std::string &text) {
  x_.message(number, 16, text);
  throw SqlError(3013, statement + " is terminating abnormally.");
}

backup::Progress Backup::progress(const Options &o, const char *verb) {
  backup::Progress p;
  SessionImpl *s = &s_;
  // The callbacks hold raw pointers to the session and the context, so the Progress must not
  // outlive them. Cancelling is wired up even when STATS is not given.
  p.cancelled = [s] { return s->cancelled(); };
  if (!o.has("STATS")) return p;
  int stepPercent = int(number(o, "STATS", "BACKUP").value_or(10));
  // STATS = 0 and values above 100 fall back to 10 rather than being refused; a step of 0 would
  // keep the loop below from ending.
  if (stepPercent <= 0 || stepPercent > 100) stepPercent = 10;
  auto last = std::make_shared<int>(0);
  ExecContext *x = &x_;
  std::string v = verb;
  p.step = [x, last, stepPercent, v](int64_t done, int64_t total) {
    if (total <= 0) return;
    const int percent = int(done * 100 / total);
    // Steps passed over in one call are told one by one: with a step of 10, going from 0 to 25
    // percent sends 10 and 20 and leaves last at 20, so the next message waits for 30.
    while (*last + stepPercent <= percent) {
      *last += stepPercent;
      x->info(3211, std::to_string(*last) + " percent " + v + ".");
    }
  };
  return p;
}

std::vector<backup::DatabaseFile> Backup::files(const DbInfo &db) {
  std::vector<backup::DatabaseFile> out;
  sqlite3_stmt *st = s_.prepare("SELECT rtrim(name), rtrim(filename), status, size, maxsize FROM " + s_.schemaOf(db.dbid) +
                                ".sysfiles ORDER BY fileid");
  while (sqlite3_step(st) == SQLITE_ROW) {
    backup::DatabaseFile f;
    f.logicalName = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    f.physicalName = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
    const bool log = (sqlite3_column_int64(st, 2) & 0x40) != 0;
    f.type = log ? 'L' : 'D';
    f.fileGroup = log ? "" : "PRIMARY";
    // sysfiles counts in pages of 8192 bytes, so a size of 128 becomes 1048576. A negative maxsize
    // is no page count and is passed on as -1 without scaling.
    f.sizeBytes = sqlite3_column_int64(st, 3) * 8192;
    const int64_t max = sqlite3_column_int64(st, 4);
    f.maxSizeBytes = max < 0 ? -1 : max * 8192;
    out.push_back(std::move(f));
  }
  sqlite3_reset(st);
  return out;
}

// "Processed n pages ..." for each file, then the statement's summary.
void Backup::completion(const std::string &statement, const backup::BackupSet &set, double seconds) {
  // The set counts pages of its own size, the messages pages of 8192 bytes, rounded up: 5 stored
  // pages of 4096 are 20480 bytes and are told as 3.
  const int64_t bytes = set.storedPages * int64_t(set.pageSize);
  const int64_t pages = (bytes + 8191) / 8192;
  const bool log = set.type == backup::SetType::Log;
  bool primary = true;
  for (const auto &f : set.files) {
    // a log set holds log pages; a database set the primary file's pages and a page of the log
    int64_t n = 0;
    if (f.type == 'L') n = log ? pages : 1;
    else if (!log && std::exchange(primary, false)) n = pages;
    else continue;
    x_.info(4035, "Processed " + std::to_string(n) + " pages for database '" + set.databaseName + "', file '" +
                      f.logicalName + "' on file " + std::to_string(set.position) + ".");
  }
  // A backup too quick to measure counts as one millisecond, which keeps the division finite.
  const double secs = std::max(seconds, 0.001);
  const double mbs = double(bytes) / 1048576.0 / secs;
  char tail[96];
  std::snprintf(tail, sizeof tail, " pages in %.3f seconds (%.3f MB/sec).", secs, mbs);
  x_.info(3014, statement + " successfully processed " + std::to_string(pages + (log ? 0 : 1)) + tail);
}

// ---- BACKUP

void Backup::backup(BackupStmt &b) {
  const std::string statement = b.log ? "BACKUP LOG" : "BACKUP DATABASE";
  const std::string name = text(b.database);
  auto db = s_.engine().database(name);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + name +
                            "'. No entry found with that name. Make sure that the name is entered correctly.");
  if (!x_.rights().statementPermitted(db->dbid, b.log ? roles::kBackupLog : roles::kBackupDatabase))
    throw SqlError(262, statement + " permission denied in database '" + db->name + "'.", 14);
  static const std::vector<const char *> kKnown = {
      "INIT", "NOINIT", "SKIP", "NOSKIP", "NAME", "DESCRIPTION", "MEDIANAME", "MEDIADESCRIPTION", "RETAINDAYS",
      "EXPIREDATE", "STATS", "DIFFERENTIAL", "NO_TRUNCATE", "NO_LOG", "TRUNCATE_ONLY", "FORMAT", "NOFORMAT",
      "UNLOAD", "NOUNLOAD", "REWIND", "NOREWIND", "RESTART", "BLOCKSIZE"};
  Options o = options(b.options, kKnown, statement);
  if (s_.tranCount > 0 || s_.storage().inTransaction())
    fail(statement, 3021, "Cannot perform a backup or restore operation within a transaction.");
  if (db->dbid == 2) fail(statement, 3147, "Backup and restore operations are not allowed on database tempdb.");
  if (db->loading)
    fail(statement, 927, "Database '" + db->name + "' cannot be opened. It is in the middle of a restore.");
  if (o.has("DIFFERENTIAL") && b.log) fail(statement, 3032, "One or more of the options (differential) are not supported for this statement.");

  const std::string created =
      s_.queryText("SELECT crdate FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(db->dbid)).value_or("");
  // Loading and saving must use the same text, since loadChain compares the file's first line with
  // it exactly and returns nothing when they differ.
  const std::string owner = std::to_string(db->dbid) + " " + created;
  if (b.log && (o.has("TRUNCATE_ONLY") || o.has("NO_LOG"))) {
    // the log is the file's write-ahead log: truncating it is a checkpoint,
    // and log backups wait for the next full or differential backup
    Dbcc(x_).checkpointDatabase(db->name);
    auto chain = backupstate::loadChain(db->hostPath, owner);
    // No chain file, or one made for another owner, means there is no log chain to break, and none
    // is made.
    if (chain) {
      chain->breakLogChain();
      backupstate::saveChain(db->hostPath, owner, *chain);
    }
    x_.pushDone({});
    return;
  }
  if (b.devices.empty()) throw SqlError(156, "Incorrect syntax near the keyword 'WITH'.", 15);
  // Status bit 8 is the trunc. log on chkpt. option. The test stands after the truncating branch,
  // so TRUNCATE_ONLY and NO_LOG still work with the option on.
  const int64_t status = s_.queryInt("SELECT status FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(db->dbid));
  if (b.log && (status & 8))
    fail(statement, 4208,
         "BACKUP LOG is not allowed while the trunc. log on chkpt. option is enabled. Use BACKUP DATABASE or disable "
         "the option using sp_dboption.");

  backup::BackupRequest req;
  req.media = media(b.devices, req.deviceType, statement);
  req.type = b.log ? backup::SetType::Log : o.has("DIFFERENTIAL") ? backup::SetType::Differential : backup::SetType::Database;
  req.sourcePath = db->hostPath;
  // FORMAT stands for INIT and SKIP together; the request learns of it through these two flags.
  req.init = o.has("INIT") || o.has("FORMAT");
  req.skip = o.has("SKIP") || o.has("FORMAT");
  req.mediaName = textOption(o, "MEDIANAME");
  req.mediaDescription = textOption(o, "MEDIADESCRIPTION");
  req.name = textOption(o, "NAME").value_or("");
  req.description = textOption(o, "DESCRIPTION").value_or("");
  if (auto d = textOption(o, "EXPIREDATE")) {
    // The user's date is read month first, so 03/04/2001 is March 4, while the catalog's crdate
    // below is read year first.
    auto parsed = conv::parseDateTime(*d, conv::DateOrder::mdy);
    if (!parsed) fail(statement, 3013, "The expiration date '" + *d + "' is not a date.");
    req.expirationDate = parsed.value();
  }
  req.retainDays = int(number(o, "RETAINDAYS", statement).value_or(0));
  req.databaseName = db->name;
  req.userName = s_.identity().login;
  req.serverName = s_.engine().serverName();
  req.machineName = s_.engine().options().hostName.empty() ? req.serverName : s_.engine().options().hostName;
  if (auto parsed = conv::parseDateTime(created, conv::DateOrder::ymd)) req.databaseCreationDate = parsed.value();
  req.files = files(*db);
  if (auto chain = backupstate::loadChain(db->hostPath, owner)) req.chain = *chain;
  req.progress = progress(o, "backed up");
  x_.flushPending();

  const auto started = std::chrono::steady_clock::now();
  backup::BackupResult result;
  try {
    result = backup::backupDatabase(req);
  } catch (const backup::Error &e) {
    fail(statement, e.number, e.what());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Reached only when the backup succeeded, as fail throws. The chain is saved before the log is
  // emptied: if its file cannot be written, saveChain throws and the checkpoint is not run.
  backupstate::saveChain(db->hostPath, owner, result.chain);
  // a log backup empties the log (NO_TRUNCATE leaves it)
  if (b.log && !o.has("NO_TRUNCATE")) Dbcc(x_).checkpointDatabase(db->name);
  // By now the backup is made and the chain saved, so trouble with the history is told as a
  // message and the statement still completes.
  try {
    backuphistory::recordBackup(s_, result.set, req.media, backup::readMediaLabel(req.media));
  } catch (const std::exception &e) {
    x_.info(0, std::string("The backup history could not be written to msdb: ") + e.what());
  }
  completion(statement, result.set, seconds);
  x_.pushDone({});
}

} // namespace septima::srv
