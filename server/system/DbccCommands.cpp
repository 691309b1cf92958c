// The DBCC commands. Each one answers with the server's result sets and
// messages and ends with the "DBCC execution completed" message, which
// WITH NO_INFOMSGS leaves out together with the other informational ones.

#include "DatabaseFiles.h"
#include "Storage.h"
#include "Handlers.h"
#include "ProcSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

namespace septima::srv::procs {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPage = dbfiles::kPageBytes; // the pages DBCC counts in
constexpr int64_t kExtent = 65536;    // eight of them
constexpr int64_t kMinFilePages = 64; // a file holding no data is not shrunk below this
constexpr int64_t kSingleUser = 4096; // sysdatabases.status

ColumnInfo realColumn(std::string name) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = SqlType::Real;
  c.length = 4;
  return c;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

int64_t ceilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// One DBCC call: its positional arguments, its WITH options, and the
// messages every command sends.
struct Dbcc {
  Call c;
  std::string command; // "CHECKDB"
  std::vector<ProcArg> args;
  std::set<std::string> with;

  Dbcc(ProcContext &ctx, const Args &all, ResultSink &sink, std::string name)
      : c{ctx, sink, ""}, command(std::move(name)) {
    for (const auto &a : all) {
      if (a.name == "WITH")
        with.insert(upperAscii(valueText(a.value)));
      else
        args.push_back(a);
    }
  }

  bool noInfo() const { return with.count("NO_INFOMSGS") > 0; }
  void info(int number, std::string text) {
    if (!noInfo())
      sendMessage(c.ctx, c.sink, "", number, 10, std::move(text));
  }
  // The closing message; the status the handler returns.
  int finish(int status = 0) {
    if (!noInfo())
      sendMessage(c.ctx, c.sink, "", 2528, 0,
                  "DBCC execution completed. If DBCC printed error messages, contact your system administrator.");
    return status;
  }
  int fail(int number, std::string text, int severity = 16) {
    c.fail(number, std::move(text), severity);
    return finish(1);
  }
  int denied() {
    return fail(2571, "User '" + c.ctx.loginName() + "' does not have permission to run DBCC " + command + ".", 14);
  }
  int badParameter(size_t index) {
    return fail(2560, "Parameter " + std::to_string(index + 1) + " is not valid for this DBCC statement.");
  }

  std::optional<std::string> text(size_t i) const { return argText(args, i); }
  std::optional<int64_t> number(size_t i) const { return argInt(args, i); }
  bool has(size_t i) const { return i < args.size() && !args[i].isDefault && !isNull(args[i].value); }
  bool isNumber(size_t i) const {
    return has(i) && (std::holds_alternative<int64_t>(args[i].value) || std::holds_alternative<double>(args[i].value));
  }
};

struct DbRef {
  std::string name;
  int64_t dbid = 0, status = 0;
  std::string primaryFile; // Windows path
};

std::optional<DbRef> findDatabase(Call &c, const QueryParams &by, const std::string &where) {
  auto r = c.run("SELECT name, dbid, status, rtrim(filename) FROM master..sysdatabases WHERE " + where, by);
  if (!r || r->rows.empty())
    return std::nullopt;
  const auto &row = r->rows[0];
  return DbRef{valueText(row[0]), valueInt(row[1]), valueInt(row[2]), valueText(row[3])};
}

// The database an argument names: a name, a dbid, or 0 / nothing for the
// current one. Sends the error when there is none.
std::optional<DbRef> databaseArg(Dbcc &d, size_t i) {
  std::optional<DbRef> db;
  std::string shown;
  if (!d.has(i) || (d.isNumber(i) && d.number(i).value_or(0) == 0)) {
    shown = d.c.ctx.currentDatabase();
    db = findDatabase(d.c, {{"@n", shown}}, "name = @n");
  } else if (d.isNumber(i)) {
    shown = std::to_string(*d.number(i));
    db = findDatabase(d.c, {{"@id", *d.number(i)}}, "dbid = @id");
  } else {
    shown = d.text(i).value_or("");
    db = findDatabase(d.c, {{"@n", shown}}, "name = @n");
  }
  if (!db)
    d.fail(2520, "Could not find database '" + shown +
                     "'. Check that the name is spelled correctly and that the "
                     "database is listed in sysdatabases.");
  return db;
}

std::optional<std::string> hostFile(ProcContext &ctx, const std::string &windowsPath) {
  if (windowsPath.empty())
    return std::nullopt;
  return ctx.host().toReal(windowsPath);
}

int64_t fileBytes(const std::optional<std::string> &host) {
  std::error_code ec;
  if (!host)
    return -1;
  auto n = fs::file_size(*host, ec);
  return ec ? -1 : int64_t(n);
}

struct DbFile {
  int64_t fileid = 0, groupid = 0, size = 0, status = 0;
  std::string name, fileName;
  bool log() const { return (status & 0x40) != 0; }
};

std::optional<std::vector<DbFile>> databaseFiles(Call &c, const std::string &db) {
  auto r = c.run("SELECT fileid, groupid, size, status, rtrim(name), rtrim(filename) FROM " + quoteName(db) +
                 "..sysfiles ORDER BY fileid");
  if (!r)
    return std::nullopt;
  std::vector<DbFile> out;
  for (const auto &row : r->rows)
    out.push_back({valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), rtrim(valueText(row[4])),
                   rtrim(valueText(row[5]))});
  return out;
}

struct TableRef {
  std::string name;
  int64_t id = 0;
};

// The tables a database's file holds, in object id order.
std::optional<std::vector<TableRef>> storedTables(Call &c, const std::string &db,
                                                  const std::map<std::string, dbfiles::TableSpace> &space) {
  auto r = c.run("SELECT name, id FROM " + quoteName(db) + "..sysobjects WHERE xtype IN ('U', 'S') ORDER BY id");
  if (!r)
    return std::nullopt;
  std::vector<TableRef> out;
  for (const auto &row : r->rows) {
    TableRef t{rtrim(valueText(row[0])), valueInt(row[1])};
    if (space.count(lowerAscii(t.name)))
      out.push_back(std::move(t));
  }
  return out;
}

int64_t rowCount(Call &c, const std::string &db, const std::string &table) {
  auto q = c.ctx.query("SELECT COUNT(*) FROM " + quoteName(db) + ".." + quoteName(table));
  return q.error || q.rows.empty() ? 0 : valueInt(q.rows[0][0]);
}

int64_t tablePages(const std::map<std::string, dbfiles::TableSpace> &space, const std::string &table) {
  auto it = space.find(lowerAscii(table));
  return it == space.end() ? 0 : ceilDiv(it->second.dataBytes, kPage);
}

bool inTransaction(Call &c) {
  auto q = c.ctx.query("SELECT @@TRANCOUNT");
  return !q.error && !q.rows.empty() && valueInt(q.rows[0][0]) > 0;
}

// Storage work on the caller's connection for one database: the error
// text, or nullopt when done.
using StorageWork = std::function<void(Storage &, const std::string &alias)>;
std::optional<std::string> storageWork(ProcContext &ctx, const std::string &db, const StorageWork &work) {
  Storage *storage = ctx.storage();
  const std::string alias = ctx.storageAlias(db);
  if (!storage || alias.empty())
    return std::string("the database cannot be opened");
  try {
    work(*storage, alias);
  } catch (const StorageError &e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// ---- file space

int showFileStats(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "SHOWFILESTATS");
  const std::string db = ctx.currentDatabase();
  auto files = databaseFiles(d.c, db);
  if (!files)
    return d.finish(1);
  std::vector<std::vector<Value>> rows;
  for (const auto &f : *files) {
    if (f.log())
      continue;
    const auto host = hostFile(ctx, f.fileName);
    int64_t total = fileBytes(host), used = 0;
    if (f.fileid == 1 && host) {
      // The primary file holds the data; the log may hold its newest pages.
      if (auto p = dbfiles::pages(*host)) {
        total = std::max(total, p->totalBytes());
        used = p->usedBytes();
      }
    }
    if (total < 0)
      total = f.size * kPage;
    const int64_t totalExtents = std::max<int64_t>(1, ceilDiv(total, kExtent));
    rows.push_back(
        {f.fileid, f.groupid, totalExtents, std::min(totalExtents, ceilDiv(used, kExtent)), f.name, f.fileName});
  }
  sendResult(sink,
             {intColumn("Fileid", false), intColumn("FileGroup", false), intColumn("TotalExtents", false),
              intColumn("UsedExtents", false), ncharColumn("Name", 128, false), ncharColumn("FileName", 260, false)},
             rows);
  return d.finish();
}

int sqlPerf(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "SQLPERF");
  if (!d.text(0) || upperAscii(*d.text(0)) != "LOGSPACE")
    return d.badParameter(0);
  auto space = logSpace(ctx);
  if (!space)
    return d.finish(1);
  std::vector<std::vector<Value>> rows;
  for (const auto &s : *space)
    rows.push_back({s.database, double(s.sizeBytes) / (1024.0 * 1024.0),
                    double(s.usedBytes) * 100.0 / double(s.sizeBytes), int64_t(0)});
  sendResult(sink,
             {ncharColumn("Database Name", 128, false), realColumn("Log Size (MB)"), realColumn("Log Space Used (%)"),
              intColumn("Status", false)},
             rows);
  return d.finish();
}

// One row of the shrink result set, after the file was shrunk.
std::vector<Value> shrinkRow(int64_t dbid, int64_t fileid, int64_t current, int64_t minimum, int64_t used) {
  return {dbid, fileid, current, minimum, used, used};
}

std::vector<ColumnInfo> shrinkColumns() {
  return {smallintColumn("DbId", false),   smallintColumn("FileId", false), intColumn("CurrentSize", false),
          intColumn("MinimumSize", false), intColumn("UsedPages", false),   intColumn("EstimatedPages", false)};
}

enum class ShrinkMode { Default, NoTruncate, TruncateOnly, EmptyFile };

struct Shrunk {
  int64_t size = 0, minimum = 0, used = 0;
};

// Shrinks one file: the primary by rewriting the database without its free
// pages, the others (which hold no data here) by cutting them down.
// targetPages 0: as small as it goes. Sends its own errors.
std::optional<Shrunk> shrinkOne(Dbcc &d, const DbRef &db, const DbFile &f, int64_t targetPages, ShrinkMode mode,
                                int freePercent) {
  ProcContext &ctx = d.c.ctx;
  const auto host = hostFile(ctx, f.fileName);
  Shrunk out;
  if (f.fileid == 1) {
    const bool rewrite = mode == ShrinkMode::Default;
    auto work = [rewrite](Storage &storage, const std::string &alias) {
      if (rewrite)
        storage.vacuum(alias);
      storage.checkpoint(alias, true);
    };
    if (auto e = storageWork(ctx, db.name, work)) {
      d.c.fail(8909, "The file '" + f.name + "' could not be shrunk: " + *e + ".");
      return std::nullopt;
    }
    std::optional<dbfiles::PageInfo> p = host ? dbfiles::pages(*host) : std::nullopt;
    const int64_t used = p ? ceilDiv(p->usedBytes(), kPage) : f.size;
    int64_t size = p ? ceilDiv(p->totalBytes(), kPage) : f.size;
    if (freePercent > 0 && freePercent < 100)
      size = std::max(size, ceilDiv(used * 100, 100 - freePercent));
    size = std::max(size, targetPages);
    if (mode == ShrinkMode::NoTruncate)
      size = std::max(size, f.size);
    out = {std::max<int64_t>(size, 1), std::max<int64_t>(used, 1), used};
  } else {
    int64_t current = fileBytes(host);
    current = current < 0 ? f.size : ceilDiv(current, kPage);
    int64_t size = current;
    if (mode != ShrinkMode::NoTruncate)
      size = std::min(current, std::max(targetPages, kMinFilePages));
    if (size != current && host) {
      if (auto e = dbfiles::resizeFile(*host, size)) {
        d.c.fail(8909, "The file '" + f.name + "' could not be shrunk: " + *e + ".");
        return std::nullopt;
      }
    }
    int64_t used = 0;
    if (f.log() && host && !f.fileName.empty()) {
      // the log's content lives in the primary file's write-ahead log
      if (auto primary = hostFile(ctx, db.primaryFile))
        used = std::min(size, ceilDiv(dbfiles::activeLogBytes(*primary), kPage));
    }
    out = {size, std::min(size, kMinFilePages), used};
  }
  if (out.size != f.size)
    d.c.run("UPDATE " + quoteName(db.name) + "..sysfiles SET size = @s WHERE fileid = @f",
            {{"@s", out.size}, {"@f", f.fileid}});
  return out;
}

std::optional<ShrinkMode> shrinkMode(Dbcc &d, size_t i, bool fileLevel) {
  if (!d.has(i))
    return ShrinkMode::Default;
  const std::string o = upperAscii(d.text(i).value_or(""));
  if (o == "NOTRUNCATE")
    return ShrinkMode::NoTruncate;
  if (o == "TRUNCATEONLY")
    return ShrinkMode::TruncateOnly;
  if (fileLevel && o == "EMPTYFILE")
    return ShrinkMode::EmptyFile;
  d.badParameter(i);
  return std::nullopt;
}

int shrinkDatabase(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "SHRINKDATABASE");
  if (!d.has(0))
    return d.badParameter(0);
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  int percent = 0;
  size_t optionAt = 1;
  if (d.isNumber(1)) {
    const int64_t p = *d.number(1);
    if (p < 0 || p > 99)
      return d.badParameter(1);
    percent = int(p);
    optionAt = 2;
  }
  auto mode = shrinkMode(d, optionAt, false);
  if (!mode)
    return 1;
  if (inTransaction(d.c))
    return d.fail(8920, "A shrink of database '" + db->name +
                            "' cannot run inside a user transaction. End the "
                            "transaction and run the statement again.");
  auto files = databaseFiles(d.c, db->name);
  if (!files)
    return d.finish(1);
  std::vector<std::vector<Value>> rows;
  for (const auto &f : *files) {
    auto s = shrinkOne(d, *db, f, 0, *mode, percent);
    if (!s)
      return d.finish(1);
    rows.push_back(shrinkRow(db->dbid, f.fileid, s->size, s->minimum, s->used));
  }
  sendResult(sink, shrinkColumns(), rows);
  return d.finish();
}

int shrinkFile(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "SHRINKFILE");
  if (!d.has(0))
    return d.badParameter(0);
  auto db = databaseArg(d, 99);
  if (!db)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  int64_t targetPages = 0;
  size_t optionAt = 1;
  if (d.isNumber(1)) {
    const int64_t mb = *d.number(1);
    if (mb < 0)
      return d.badParameter(1);
    targetPages = mb * (1024 * 1024 / kPage);
    optionAt = 2;
  }
  auto mode = shrinkMode(d, optionAt, true);
  if (!mode)
    return 1;
  auto files = databaseFiles(d.c, db->name);
  if (!files)
    return d.finish(1);
  const DbFile *file = nullptr;
  for (const auto &f : *files)
    if (d.isNumber(0) ? f.fileid == *d.number(0) : iequals(f.name, d.text(0).value_or("")))
      file = &f;
  if (!file)
    return d.fail(8985, "There is no file '" + d.text(0).value_or("") + "' in sysfiles of the current database.");
  if (*mode == ShrinkMode::EmptyFile && file->fileid == 1)
    return d.fail(5020, "The primary data file cannot be emptied: it holds the system tables.");
  if (inTransaction(d.c))
    return d.fail(8920, "A shrink of file '" + file->name +
                            "' cannot run inside a user transaction. End the "
                            "transaction and run the statement again.");
  // An emptied file holds nothing here already: only its size is left to give back.
  auto s = shrinkOne(d, *db, *file, targetPages, *mode == ShrinkMode::EmptyFile ? ShrinkMode::Default : *mode, 0);
  if (!s)
    return d.finish(1);
  sendResult(sink, shrinkColumns(), {shrinkRow(db->dbid, file->fileid, s->size, s->minimum, s->used)});
  return d.finish();
}

// ---- checks

struct CheckOutcome {
  std::vector<std::string> faults;
  bool known = true;
};

CheckOutcome checkFile(ProcContext &ctx, const std::string &db) {
  auto faults = ctx.checkDatabase(db);
  if (!faults)
    return {{}, false};
  return {std::move(*faults), true};
}

// Sends the faults as errors: 200 at most unless ALL_ERRORMSGS.
void sendFaults(Dbcc &d, const std::vector<std::string> &faults) {
  const size_t limit = d.with.count("ALL_ERRORMSGS") ? faults.size() : std::min<size_t>(faults.size(), 200);
  for (size_t i = 0; i < limit; ++i)
    d.c.fail(8928, "Consistency error: " + faults[i]);
}

enum class Repair { None, Fast, Rebuild, AllowDataLoss };

std::optional<Repair> repairOption(Dbcc &d, size_t i, bool *noIndex) {
  if (!d.has(i))
    return Repair::None;
  const std::string o = upperAscii(d.text(i).value_or(""));
  if (o == "NOINDEX") {
    if (noIndex)
      *noIndex = true;
    return Repair::None;
  }
  if (o == "REPAIR_FAST")
    return Repair::Fast;
  if (o == "REPAIR_REBUILD")
    return Repair::Rebuild;
  if (o == "REPAIR_ALLOW_DATA_LOSS")
    return Repair::AllowDataLoss;
  d.badParameter(i);
  return std::nullopt;
}

// Rebuilds the indexes (and, when data may be lost, the whole file); the
// faults that are left.
std::vector<std::string> repair(Dbcc &d, const DbRef &db, Repair how, const std::vector<TableRef> &tables) {
  auto work = [&](Storage &storage, const std::string &alias) {
    if (how == Repair::AllowDataLoss)
      storage.vacuum(alias);
    for (const auto &t : tables)
      storage.reindex(alias, t.name);
  };
  if (auto e = storageWork(d.c.ctx, db.name, work))
    return {"the repair failed: " + *e};
  return checkFile(d.c.ctx, db.name).faults;
}

int checkDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "CHECKDB");
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  auto how = repairOption(d, 1, nullptr);
  if (!how)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  if (*how != Repair::None && !(db->status & kSingleUser))
    return d.fail(7919, "Repair statement not processed: the database '" + db->name +
                            "' must be in single-user mode for a repair.");
  if (*how != Repair::None && inTransaction(d.c))
    return d.fail(8920, "A repair of database '" + db->name +
                            "' cannot run inside a user transaction. End the "
                            "transaction and run the statement again.");
  d.info(2536, "DBCC results for '" + db->name + "'.");
  auto check = checkFile(ctx, db->name);
  if (!check.known)
    return d.fail(2520, "Could not find database '" + db->name + "'.");
  const auto host = hostFile(ctx, db->primaryFile);
  std::string spaceError;
  auto space = host ? dbfiles::tableSpace(*host, &spaceError) : std::nullopt;
  std::vector<TableRef> tables;
  if (space) {
    auto t = storedTables(d.c, db->name, *space);
    if (!t)
      return d.finish(1);
    tables = std::move(*t);
    if (!d.noInfo())
      for (const auto &t : tables)
        d.info(2593, "There are " + std::to_string(rowCount(d.c, db->name, t.name)) + " rows in " +
                         std::to_string(tablePages(*space, t.name)) + " pages for object '" + t.name + "'.");
  } else {
    check.faults.push_back("the pages of the database could not be read (" + spaceError + ")");
  }
  sendFaults(d, check.faults);
  const size_t found = check.faults.size();
  if (found > 0 && *how != Repair::None) {
    auto left = repair(d, *db, *how, tables);
    const size_t fixed = left.size() < found ? found - left.size() : 0;
    d.info(8989, "CHECKDB fixed 0 allocation errors and " + std::to_string(fixed) +
                     " consistency errors in database '" + db->name + "'.");
    check.faults = std::move(left);
  }
  const std::string summary = "CHECKDB found 0 allocation errors and " + std::to_string(check.faults.size()) +
                              " consistency errors in database '" + db->name + "'.";
  if (check.faults.empty()) {
    d.info(8989, summary);
    return d.finish();
  }
  // the summary of a damaged database is shown whatever the options
  sendMessage(ctx, sink, "", 8989, 10, summary);
  if (*how == Repair::None)
    sendMessage(ctx, sink, "", 8958, 10,
                "REPAIR_REBUILD is the least repair level for the errors DBCC CHECKDB (" + db->name + ") found.");
  return d.finish(1);
}

struct TableArg {
  DbRef db;
  std::string name;
  int64_t id = 0;
};

// A table of the current database, or of the one "db.owner.table" names.
// Sends the error when there is none.
std::optional<TableArg> tableArg(Dbcc &d, size_t i) {
  const std::string given = d.text(i).value_or("");
  const auto parts = splitObjectName(given);
  if (parts.size() > 3 || parts.back().empty()) {
    d.fail(2501, "There is no table named '" + given + "'. Check sysobjects.");
    return std::nullopt;
  }
  std::optional<DbRef> db;
  std::optional<QueryResult> r;
  if (parts.size() == 3 && !parts[0].empty()) {
    db = findDatabase(d.c, {{"@n", parts[0]}}, "name = @n");
    if (!db) {
      d.fail(2520, "Could not find database '" + parts[0] +
                       "'. Check that the name is spelled correctly and that "
                       "the database is listed in sysdatabases.");
      return std::nullopt;
    }
    r = d.c.run("SELECT name, id FROM " + quoteName(db->name) + "..sysobjects WHERE name = @t AND xtype IN ('U', 'S')",
                {{"@t", parts[2]}});
  } else {
    db = databaseArg(d, 99);
    if (!db)
      return std::nullopt;
    r = d.c.run("SELECT name, id FROM sysobjects WHERE id = OBJECT_ID(@t) AND xtype IN ('U', 'S')", {{"@t", given}});
  }
  if (!r)
    return std::nullopt;
  if (r->rows.empty()) {
    d.fail(2501, "There is no table named '" + given + "'. Check sysobjects.");
    return std::nullopt;
  }
  return TableArg{*db, rtrim(valueText(r->rows[0][0])), valueInt(r->rows[0][1])};
}

// Whether a fault of the file concerns this table (faults naming no table
// concern every table).
bool concerns(const std::string &fault, const std::string &table, const std::vector<TableRef> &all) {
  const std::string f = lowerAscii(fault);
  if (f.find(lowerAscii(table)) != std::string::npos)
    return true;
  for (const auto &t : all)
    if (f.find(lowerAscii(t.name)) != std::string::npos)
      return false;
  return true;
}

int checkTable(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "CHECKTABLE");
  if (!d.has(0))
    return d.badParameter(0);
  auto t = tableArg(d, 0);
  if (!t)
    return 1;
  bool noIndex = false;
  std::optional<Repair> how = Repair::None;
  if (!d.isNumber(1))
    how = repairOption(d, 1, &noIndex);
  if (!how)
    return 1;
  if (!d.c.ctx.ownsDatabase(t->db.name))
    return d.denied();
  if (*how != Repair::None && !(t->db.status & kSingleUser))
    return d.fail(7919, "Repair statement not processed: the database '" + t->db.name +
                            "' must be in single-user mode for a repair.");
  d.info(2536, "DBCC results for '" + t->name + "'.");
  auto check = checkFile(ctx, t->db.name);
  const auto host = hostFile(ctx, t->db.primaryFile);
  auto space = host ? dbfiles::tableSpace(*host) : std::nullopt;
  std::vector<TableRef> tables;
  if (space)
    if (auto all = storedTables(d.c, t->db.name, *space))
      tables = std::move(*all);
  std::vector<std::string> mine;
  for (const auto &f : check.faults)
    if (concerns(f, t->name, tables))
      mine.push_back(f);
  d.info(2593, "There are " + std::to_string(rowCount(d.c, t->db.name, t->name)) + " rows in " +
                   std::to_string(space ? tablePages(*space, t->name) : 0) + " pages for object '" + t->name + "'.");
  sendFaults(d, mine);
  if (!mine.empty() && *how != Repair::None) {
    std::vector<TableRef> only{{t->name, t->id}};
    auto left = repair(d, t->db, *how == Repair::AllowDataLoss ? Repair::Rebuild : *how, only);
    mine.clear();
    for (const auto &f : left)
      if (concerns(f, t->name, tables))
        mine.push_back(f);
  }
  const std::string summary = "CHECKTABLE found 0 allocation errors and " + std::to_string(mine.size()) +
                              " consistency errors in table '" + t->name + "' (object ID " + std::to_string(t->id) +
                              ").";
  if (mine.empty())
    d.info(8990, summary);
  else
    sendMessage(ctx, sink, "", 8990, 10, summary);
  return d.finish(mine.empty() ? 0 : 1);
}

bool isAllocationFault(const std::string &fault) {
  const std::string f = lowerAscii(fault);
  return f.find("page") != std::string::npos || f.find("freelist") != std::string::npos;
}

int checkAlloc(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "CHECKALLOC");
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  d.info(2536, "DBCC results for '" + db->name + "'.");
  auto check = checkFile(ctx, db->name);
  auto files = databaseFiles(d.c, db->name);
  if (!files)
    return d.finish(1);
  for (const auto &f : *files) {
    if (f.log())
      continue;
    const auto host = hostFile(ctx, f.fileName);
    int64_t total = std::max<int64_t>(fileBytes(host), 0), used = 0;
    if (f.fileid == 1 && host)
      if (auto p = dbfiles::pages(*host)) {
        total = std::max(total, p->totalBytes());
        used = p->usedBytes();
      }
    d.info(2581, "File " + std::to_string(f.fileid) +
                     ". Number of extents = " + std::to_string(std::max<int64_t>(1, ceilDiv(total, kExtent))) +
                     ", used pages = " + std::to_string(ceilDiv(used, kPage)) +
                     ", reserved pages = " + std::to_string(ceilDiv(used, kExtent) * (kExtent / kPage)) + ".");
  }
  std::vector<std::string> alloc;
  for (const auto &f : check.faults)
    if (isAllocationFault(f))
      alloc.push_back(f);
  sendFaults(d, alloc);
  const std::string summary = "CHECKALLOC found " + std::to_string(alloc.size()) +
                              " allocation errors and 0 consistency errors in database '" + db->name + "'.";
  if (alloc.empty())
    d.info(8989, summary);
  else
    sendMessage(ctx, sink, "", 8989, 10, summary);
  return d.finish(alloc.empty() ? 0 : 1);
}

int checkCatalog(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "CHECKCATALOG");
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  d.info(2536, "DBCC results for '" + db->name + "'.");
  const std::string q = quoteName(db->name);
  struct Probe {
    const char *what;
    std::string sql;
  } probes[] = {
      {"syscolumns", "SELECT c.id, c.name FROM " + q + "..syscolumns c WHERE NOT EXISTS (SELECT 1 FROM " + q +
                         "..sysobjects o WHERE o.id = c.id)"},
      {"sysindexes", "SELECT i.id, i.name FROM " + q + "..sysindexes i WHERE NOT EXISTS (SELECT 1 FROM " + q +
                         "..sysobjects o WHERE o.id = i.id)"},
      {"syscomments", "SELECT m.id, '' FROM " + q + "..syscomments m WHERE NOT EXISTS (SELECT 1 FROM " + q +
                          "..sysobjects o WHERE o.id = m.id)"},
      {"sysobjects", "SELECT o.id, o.name FROM " + q +
                         "..sysobjects o WHERE o.xtype = 'U' AND NOT EXISTS (SELECT 1 FROM " + q +
                         "..syscolumns c WHERE c.id = o.id)"},
  };
  int errors = 0;
  for (const auto &p : probes) {
    auto r = d.c.run(p.sql);
    if (!r)
      return d.finish(1);
    for (const auto &row : r->rows) {
      ++errors;
      const std::string what = std::string(p.what) == "sysobjects"
                                   ? "Table '" + rtrim(valueText(row[1])) + "' (id " +
                                         std::to_string(valueInt(row[0])) + ") has no rows in syscolumns."
                                   : "A row of " + std::string(p.what) + " (id " + std::to_string(valueInt(row[0])) +
                                         ") has no matching row in sysobjects.";
      d.c.fail(3853, "Catalog error: " + what);
    }
  }
  return d.finish(errors ? 1 : 0);
}

// ---- space accounting

int updateUsage(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "UPDATEUSAGE");
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  if (!d.c.ctx.ownsDatabase(db->name))
    return d.denied();
  const std::string q = quoteName(db->name);
  std::optional<std::string> only;
  if (d.has(1)) {
    const std::string given = d.text(1).value_or("");
    auto id = d.c.run("SELECT name FROM " + q + "..sysobjects WHERE name = @t AND xtype IN ('U', 'S')",
                      {{"@t", splitObjectName(given).back()}});
    if (!id)
      return d.finish(1);
    if (id->rows.empty())
      return d.fail(2501, "There is no table named '" + given + "'. Check sysobjects.");
    only = rtrim(valueText(id->rows[0][0]));
  }
  auto tables = d.c.run("SELECT name, id FROM " + q + "..sysobjects WHERE xtype IN ('U', 'S') ORDER BY id");
  if (!tables)
    return d.finish(1);
  const bool countRows = d.with.count("COUNT_ROWS") > 0;
  for (const auto &t : tables->rows) {
    const std::string name = rtrim(valueText(t[0]));
    const int64_t id = valueInt(t[1]);
    if (only && !iequals(*only, name))
      continue;
    auto measured = ctx.measureTable(db->name, id);
    if (!measured)
      continue; // not a table of the file (the live system tables)
    auto cur = d.c.run("SELECT indid, dpages, reserved, used, rows FROM " + q +
                           "..sysindexes WHERE id = @id ORDER BY indid",
                       {{"@id", id}});
    if (!cur)
      return d.finish(1);
    for (const auto &row : cur->rows) {
      const int64_t indid = valueInt(row[0]);
      auto u = std::find_if(measured->begin(), measured->end(), [&](const space::IndexUsage &m) { return m.indid == indid; });
      if (u == measured->end())
        continue;
      const auto said = [&](const std::string &what) {
        d.info(2534, "DBCC UPDATEUSAGE: sysindexes row corrected for table '" + name + "' (index ID " +
                         std::to_string(indid) + "): " + what);
      };
      const int64_t was[3] = {valueInt(row[1]), valueInt(row[2]), valueInt(row[3])};
      const int64_t now[3] = {u->dpages, u->reserved, u->used};
      const char *label[3] = {"DATA", "RSVD", "USED"};
      bool changed = false;
      for (int k = 0; k < 3; ++k)
        if (was[k] != now[k]) {
          changed = true;
          said(std::string(label[k]) + " pages changed from (" + std::to_string(was[k]) + ") to (" +
               std::to_string(now[k]) + ") pages.");
        }
      int64_t rows = valueInt(row[4]);
      if (countRows && indid < 2) {
        const int64_t counted = rowCount(d.c, db->name, name);
        if (counted != rows) {
          changed = true;
          said("ROWS count changed from (" + std::to_string(rows) + ") to (" + std::to_string(counted) + ") rows.");
          rows = counted;
        }
      }
      if (changed && !d.c.run("UPDATE " + q +
                                  "..sysindexes SET dpages = @d, reserved = @r, used = @u, rows = @n, "
                                  "rowcnt = @n WHERE id = @id AND indid = @ind",
                              {{"@d", now[0]}, {"@r", now[1]}, {"@u", now[2]}, {"@n", rows}, {"@id", id}, {"@ind", indid}}))
        return d.finish(1);
    }
  }
  return d.finish();
}

// ---- sessions

int inputBuffer(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "INPUTBUFFER");
  auto spid = d.number(0);
  if (!spid)
    return d.badParameter(0);
  if (*spid != ctx.spid() && !ctx.isSysadmin())
    return d.denied();
  auto buffer = *spid >= 1 && *spid <= 32767 ? ctx.inputBuffer(int(*spid)) : std::nullopt;
  if (!buffer)
    return d.fail(7940, "There is no process with SPID " + std::to_string(*spid) + ".");
  sendResult(sink, {ncharColumn("EventType", 30, false), intColumn("Parameters", false), ncharColumn("EventInfo", 255)},
             {{buffer->eventType, int64_t(buffer->parameters), buffer->eventInfo}});
  return d.finish();
}

int openTran(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "OPENTRAN");
  auto db = databaseArg(d, 0);
  if (!db)
    return 1;
  auto r = d.c.run("SELECT TOP 1 p.spid, CONVERT(varchar(30), p.last_batch, 109) FROM master..sysprocesses p "
                   "WHERE p.dbid = @id AND p.open_tran > 0 ORDER BY p.last_batch, p.spid",
                   {{"@id", db->dbid}});
  if (!r)
    return d.finish(1);
  const bool table = d.with.count("TABLERESULTS") > 0;
  if (r->rows.empty()) {
    if (table)
      sendResult(sink, {charColumn("ResultLabel", 30), charColumn("ResultValue", 46)}, {});
    d.info(7969, "No active open transactions.");
    return d.finish();
  }
  const std::string spid = std::to_string(valueInt(r->rows[0][0]));
  const std::string start = valueText(r->rows[0][1]);
  if (table) {
    sendResult(sink, {charColumn("ResultLabel", 30), charColumn("ResultValue", 46)},
               {{std::string("OLDACT_SPID"), spid},
                {std::string("OLDACT_NAME"), std::string("user_transaction")},
                {std::string("OLDACT_STARTTIME"), start}});
    return d.finish();
  }
  d.info(0, "Transaction information for database '" + db->name + "'.");
  d.info(0, "Oldest active transaction:\n    SPID (server process ID) : " + spid +
                "\n    Name : user_transaction\n    Start time : " + start);
  return d.finish();
}

int userOptions(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "USEROPTIONS");
  auto r = d.c.run("SELECT @@TEXTSIZE, @@LANGUAGE, @@DATEFIRST, @@OPTIONS");
  if (!r || r->rows.empty())
    return d.finish(1);
  const auto &v = r->rows[0];
  std::vector<std::vector<Value>> rows = {{std::string("textsize"), std::to_string(valueInt(v[0]))},
                                          {std::string("language"), valueText(v[1])},
                                          {std::string("datefirst"), std::to_string(valueInt(v[2]))}};
  // The ON/OFF options, as @@OPTIONS holds them.
  static const std::pair<int64_t, const char *> kBits[] = {
      {2, "implicit_transactions"},
      {4, "cursor_close_on_commit"},
      {8, "ansi_warnings"},
      {16, "ansi_padding"},
      {32, "ansi_nulls"},
      {64, "arithabort"},
      {128, "arithignore"},
      {256, "quoted_identifier"},
      {512, "nocount"},
      {1024, "ansi_null_dflt_on"},
      {2048, "ansi_null_dflt_off"},
      {4096, "concat_null_yields_null"},
      {8192, "numeric_roundabort"},
      {16384, "xact_abort"},
  };
  const int64_t options = valueInt(v[3]);
  for (const auto &[bit, name] : kBits)
    if (options & bit)
      rows.push_back({std::string(name), std::string("SET")});
  sendResult(sink, {ncharColumn("Set Option", 128, false), ncharColumn("Value", 128, false)}, rows);
  return d.finish();
}

// Trace flags are the server's: set by a sysadmin, seen by everyone.
std::mutex gTraceMu;
std::set<int64_t> gTraceFlags;

std::optional<std::vector<int64_t>> traceFlagArgs(Dbcc &d) {
  std::vector<int64_t> flags;
  for (size_t i = 0; i < d.args.size(); ++i) {
    auto n = d.number(i);
    if (!n || *n < -1 || *n > 32767) {
      d.badParameter(i);
      return std::nullopt;
    }
    if (*n >= 0)
      flags.push_back(*n);
  }
  return flags;
}

int traceOnOff(ProcContext &ctx, const Args &a, ResultSink &sink, bool on) {
  Dbcc d(ctx, a, sink, on ? "TRACEON" : "TRACEOFF");
  auto flags = traceFlagArgs(d);
  if (!flags)
    return 1;
  std::lock_guard<std::mutex> l(gTraceMu);
  for (auto f : *flags)
    if (on)
      gTraceFlags.insert(f);
    else
      gTraceFlags.erase(f);
  return d.finish();
}

int traceOn(ProcContext &ctx, const Args &a, ResultSink &sink) { return traceOnOff(ctx, a, sink, true); }
int traceOff(ProcContext &ctx, const Args &a, ResultSink &sink) { return traceOnOff(ctx, a, sink, false); }

int traceStatus(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "TRACESTATUS");
  auto flags = traceFlagArgs(d);
  if (!flags)
    return 1;
  std::vector<std::vector<Value>> rows;
  {
    std::lock_guard<std::mutex> l(gTraceMu);
    if (flags->empty())
      for (auto f : gTraceFlags)
        rows.push_back({f, int64_t(1)});
    else
      for (auto f : *flags)
        rows.push_back({f, int64_t(gTraceFlags.count(f) ? 1 : 0)});
  }
  sendResult(sink, {intColumn("TraceFlag", false), intColumn("Status", false)}, rows);
  return d.finish();
}

// ---- indexes

int dbReindex(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "DBREINDEX");
  if (!d.has(0))
    return d.badParameter(0);
  auto t = tableArg(d, 0);
  if (!t)
    return 1;
  if (!d.c.ctx.ownsDatabase(t->db.name))
    return d.denied();
  if (d.has(1) && !d.text(1)->empty()) {
    auto ix = d.c.run("SELECT 1 FROM " + quoteName(t->db.name) +
                          "..sysindexes WHERE id = @id AND name = @n AND indid BETWEEN 1 AND 254",
                      {{"@id", t->id}, {"@n", *d.text(1)}});
    if (!ix)
      return d.finish(1);
    if (ix->rows.empty())
      return d.fail(2591, "There is no index '" + *d.text(1) + "' on table '" + t->name + "'.");
  }
  if (d.has(2) && (!d.isNumber(2) || *d.number(2) < 0 || *d.number(2) > 100))
    return d.badParameter(2);
  // Every index of the table is rebuilt: they share its storage.
  auto work = [&](Storage &storage, const std::string &alias) { storage.reindex(alias, t->name); };
  if (auto e = storageWork(ctx, t->db.name, work))
    return d.fail(8909, "The indexes of table '" + t->name + "' could not be rebuilt: " + *e + ".");
  return d.finish();
}

int showStatistics(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "SHOW_STATISTICS");
  if (!d.has(0) || !d.has(1))
    return d.badParameter(d.has(0) ? 1 : 0);
  auto t = tableArg(d, 0);
  if (!t)
    return 1;
  const std::string index = d.text(1).value_or("");
  const std::string q = quoteName(t->db.name);
  auto ix =
      d.c.run("SELECT indid FROM " + q + "..sysindexes WHERE id = @id AND name = @n", {{"@id", t->id}, {"@n", index}});
  if (!ix)
    return d.finish(1);
  if (ix->rows.empty())
    return d.fail(2767, "There are no statistics '" + index + "' on table '" + t->name + "'.");
  const int64_t indid = valueInt(ix->rows[0][0]);
  auto cols = d.c.run("SELECT c.name FROM " + q + "..sysindexkeys k JOIN " + q +
                          "..syscolumns c ON c.id = k.id AND c.colid = k.colid "
                          "WHERE k.id = @id AND k.indid = @ind ORDER BY k.keyno",
                      {{"@id", t->id}, {"@ind", indid}});
  if (!cols)
    return d.finish(1);
  std::vector<std::string> keys;
  for (const auto &r : cols->rows)
    keys.push_back(rtrim(valueText(r[0])));
  if (keys.empty())
    return d.fail(2767, "There are no statistics '" + index + "' on table '" + t->name + "'.");
  const std::string from = q + ".." + quoteName(t->name);
  const std::string first = quoteName(keys[0]);
  auto totals = d.c.run("SELECT COUNT(*), COUNT(DISTINCT " + first + "), AVG(CONVERT(float, ISNULL(DATALENGTH(" +
                        first + "), 0))) FROM " + from);
  if (!totals)
    return d.finish(1);
  const int64_t rows = valueInt(totals->rows[0][0]), distinct = valueInt(totals->rows[0][1]);
  double keyLength = 0;
  if (auto f = std::get_if<double>(&totals->rows[0][2]))
    keyLength = *f;
  const double density = distinct > 0 ? 1.0 / double(distinct) : 0.0;
  auto steps = d.c.run("SELECT DISTINCT TOP 200 " + first + " FROM " + from + " WHERE " + first +
                       " IS NOT NULL ORDER BY " + first);
  if (!steps)
    return d.finish(1);
  auto now = d.c.run("SELECT CONVERT(varchar(20), GETDATE(), 100)");
  const std::string updated = now && !now->rows.empty() ? valueText(now->rows[0][0]) : std::string();
  sendResult(sink,
             {charColumn("Updated", 20), intColumn("Rows"), intColumn("Rows Sampled"), smallintColumn("Steps"),
              realColumn("Density"), realColumn("Average key length")},
             {{updated, rows, rows, int64_t(steps->rows.size()), density, keyLength}});
  std::string columns;
  std::vector<std::vector<Value>> densities;
  for (size_t k = 0; k < keys.size(); ++k) {
    columns += (k ? ", " : "") + keys[k];
    std::string list;
    for (size_t j = 0; j <= k; ++j)
      list += (j ? " + '|' + " : "") + std::string("ISNULL(CONVERT(varchar(900), ") + quoteName(keys[j]) + "), '')";
    auto n = d.c.run("SELECT COUNT(DISTINCT " + list + ") FROM " + from);
    const int64_t dk = n && !n->rows.empty() ? valueInt(n->rows[0][0]) : 0;
    densities.push_back({dk > 0 ? 1.0 / double(dk) : 0.0, columns});
  }
  sendResult(sink, {realColumn("All density"), ncharColumn("Columns", 4000)}, densities);
  std::vector<std::vector<Value>> histogram;
  for (const auto &r : steps->rows)
    histogram.push_back({r[0]});
  ColumnInfo stepColumn = ncharColumn("Steps", 900);
  if (!steps->rows.empty() && std::holds_alternative<int64_t>(steps->rows[0][0]))
    stepColumn = intColumn("Steps");
  for (auto &h : histogram)
    if (stepColumn.type != SqlType::Int)
      h[0] = valueText(h[0]);
  sendResult(sink, {stepColumn}, histogram);
  return d.finish();
}

// ---- files of a database that is not attached

int checkPrimaryFile(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Dbcc d(ctx, a, sink, "CHECKPRIMARYFILE");
  const std::string path = d.text(0).value_or("");
  const int64_t option = d.number(1).value_or(0);
  if (path.empty())
    return d.badParameter(0);
  if (option < 0 || option > 3)
    return d.badParameter(1);
  const auto host = hostFile(ctx, path);
  std::error_code ec;
  if (!host || !fs::is_regular_file(*host, ec))
    return d.fail(5120, "Unable to open the physical file '" + path + "'.");
  auto files = dbfiles::storedFiles(*host, true);
  if (option == 0) {
    sendResult(sink, {intColumn("IsMDF", false)}, {{int64_t(files ? 1 : 0)}});
    return d.finish();
  }
  if (!files)
    return d.fail(5172, "The file '" + path + "' is not a primary database file.");
  if (option == 2) {
    std::string name = fs::path(*host).stem().string();
    for (const auto &f : *files)
      if (f.fileid == 1) {
        name = f.name;
        for (const char *suffix : {"_Data", "_data", "dev", "data"})
          if (name.size() > std::string(suffix).size() && name.ends_with(suffix)) {
            name.resize(name.size() - std::string(suffix).size());
            break;
          }
      }
    sendResult(sink, {ncharColumn("property", 128, false), ncharColumn("value", 128)},
               {{std::string("Database name"), name}, {std::string("Database version"), std::string("515")}});
    return d.finish();
  }
  std::vector<std::vector<Value>> rows;
  for (const auto &f : *files)
    rows.push_back({f.status, f.fileid, f.name, f.fileName});
  sendResult(sink,
             {intColumn("status", false), smallintColumn("fileid", false), ncharColumn("name", 128, false),
              ncharColumn("filename", 260, false)},
             rows);
  return d.finish();
}

} // namespace

std::optional<std::vector<LogSpace>> logSpace(ProcContext &ctx) {
  auto dbs = ctx.query("SELECT name, rtrim(filename) FROM master..sysdatabases ORDER BY dbid");
  if (dbs.error)
    return std::nullopt;
  std::vector<LogSpace> out;
  for (const auto &row : dbs.rows) {
    const std::string name = valueText(row[0]);
    // The declared log files, and the write-ahead log that really holds the changes.
    auto q = ctx.query("SELECT SUM(size) FROM " + quoteName(name) + "..sysfiles WHERE (status & 64) <> 0");
    const int64_t declared = q.error || q.rows.empty() ? 0 : valueInt(q.rows[0][0]) * kPage;
    const auto host = hostFile(ctx, valueText(row[1]));
    int64_t walFile = host ? fileBytes(*host + "-wal") : -1;
    if (walFile < 0)
      walFile = 0;
    const int64_t size = std::max({declared, walFile, kMinFilePages * kPage});
    const int64_t active = host ? std::min(dbfiles::activeLogBytes(*host), size) : 0;
    out.push_back({name, size, active});
  }
  return out;
}

const std::vector<NamedProc> &dbccCommands() {
  static const std::vector<NamedProc> table = {
      {"SHOWFILESTATS", showFileStats, kForAnyone},
      {"SQLPERF", sqlPerf, kForAnyone},
      {"CHECKDB", checkDb, kChecksInside},
      {"SHRINKDATABASE", shrinkDatabase, kChecksInside},
      {"SHRINKFILE", shrinkFile, kChecksInside},
      {"INPUTBUFFER", inputBuffer, kChecksInside},
      {"UPDATEUSAGE", updateUsage, kChecksInside},
      {"CHECKTABLE", checkTable, kChecksInside},
      {"CHECKALLOC", checkAlloc, kChecksInside},
      {"CHECKCATALOG", checkCatalog, kChecksInside},
      {"OPENTRAN", openTran, kForAnyone},
      {"USEROPTIONS", userOptions, kForAnyone},
      {"TRACEON", traceOn, sysadminOnly(2571)},
      {"TRACEOFF", traceOff, sysadminOnly(2571)},
      {"TRACESTATUS", traceStatus, kForAnyone},
      {"DBREINDEX", dbReindex, kChecksInside},
      {"SHOW_STATISTICS", showStatistics, kForAnyone},
      {"CHECKPRIMARYFILE", checkPrimaryFile, sysadminOnly(2571)},
  };
  return table;
}

} // namespace septima::srv::procs
