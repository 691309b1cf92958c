// Databases, their files and options. Options live in master..sysdatabases
// status and status2 bits.

#include "Handlers.h"
#include "ProcSupport.h"

#include <algorithm>
#include <cstdio>

namespace septima::srv::procs {

namespace {

struct DbOption {
  const char *name;
  bool second; // a status2 bit
  int64_t bit;
};

const DbOption kOptions[] = {
    {"ANSI null default", true, 16384},
    {"ANSI nulls", true, 67108864},
    {"ANSI warnings", true, 268435456},
    {"auto create statistics", true, 16777216},
    {"auto update statistics", true, 1073741824},
    {"autoclose", false, 1},
    {"autoshrink", false, 4194304},
    {"concat null yields null", true, 65536},
    {"cursor close on commit", true, 33554432},
    {"dbo use only", false, 2048},
    {"default to local cursor", true, 1048576},
    {"merge publish", true, 0x4000000000LL},
    {"offline", false, 512},
    {"published", true, 0x8000000000LL},
    {"quoted identifier", true, 8388608},
    {"read only", false, 1024},
    {"recursive triggers", true, 131072},
    {"select into/bulkcopy", false, 4},
    {"single user", false, 4096},
    {"subscribed", true, 0x10000000000LL},
    {"torn page detection", false, 16},
    {"trunc. log on chkpt.", false, 8},
};

struct DbRow {
  std::string name;
  int64_t dbid = 0, status = 0, status2 = 0;
  Value owner, created;
};

std::optional<std::vector<DbRow>> databases(Call &c, const std::optional<std::string> &only) {
  auto r = c.run("SELECT d.name, d.dbid, d.status, d.status2, "
                 "(SELECT l.name FROM master..sysxlogins l WHERE l.sid = d.sid AND l.srvid IS NULL), "
                 "CONVERT(char(11), d.crdate) FROM master..sysdatabases d WHERE (@n IS NULL OR d.name = @n) ORDER BY d.name",
                 {{"@n", only ? Value(*only) : Value(Null{})}});
  if (!r)
    return std::nullopt;
  std::vector<DbRow> out;
  for (auto &row : r->rows)
    out.push_back({valueText(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), row[4], row[5]});
  return out;
}

std::string optionsText(const DbRow &d) {
  std::string out;
  for (const auto &o : kOptions) {
    if (o.bit > 0x7FFFFFFF)
      continue;
    if (((o.second ? d.status2 : d.status) & o.bit) != 0)
      out += (out.empty() ? "" : ", ") + std::string(o.name);
  }
  return out.empty() ? "no options set" : out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

struct FileRow {
  std::string name, fileName, group;
  int64_t fileid = 0, size = 0, maxsize = 0, growth = 0, status = 0;
};

std::optional<std::vector<FileRow>> files(Call &c, const std::string &db) {
  auto r = c.run("SELECT f.name, f.fileid, f.filename, g.groupname, f.size, f.maxsize, f.growth, f.status FROM " +
                 quoteName(db) + "..sysfiles f LEFT JOIN " + quoteName(db) +
                 "..sysfilegroups g ON g.groupid = f.groupid ORDER BY f.fileid");
  if (!r)
    return std::nullopt;
  std::vector<FileRow> out;
  for (auto &row : r->rows)
    out.push_back({trimmed(valueText(row[0])), trimmed(valueText(row[2])), valueText(row[3]), valueInt(row[1]),
                   valueInt(row[4]), valueInt(row[5]), valueInt(row[6]), valueInt(row[7])});
  return out;
}

std::vector<Value> fileValues(const FileRow &f) {
  const bool log = f.status & 0x40;
  return {f.name,
          f.fileid,
          f.fileName,
          log ? Value(Null{}) : Value(f.group),
          std::to_string(f.size * 8) + " KB",
          f.maxsize < 0 ? std::string("Unlimited") : std::to_string(f.maxsize * 8) + " KB",
          (f.status & 0x100000) ? std::to_string(f.growth) + "%" : std::to_string(f.growth * 8) + " KB",
          std::string(log ? "log only" : "data only")};
}

std::vector<ColumnInfo> fileColumns() {
  return {ncharColumn("name", 128, false), smallintColumn("fileid", false), ncharColumn("filename", 260, false),
          ncharColumn("filegroup", 128),   ncharColumn("size", 18),         ncharColumn("maxsize", 18),
          ncharColumn("growth", 18),       charColumn("usage", 9)};
}

int noDatabase(Call &c, const std::string &name) {
  return c.fail(15010, "The database '" + name + "' does not exist.");
}

} // namespace

int spHelpDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpdb"};
  auto only = argText(a, 0);
  auto dbs = databases(c, only);
  if (!dbs)
    return 1;
  if (only && dbs->empty())
    return noDatabase(c, *only);
  std::vector<std::vector<Value>> rows;
  std::vector<FileRow> lastFiles;
  for (const auto &d : *dbs) {
    auto q = ctx.query("SELECT SUM(size) FROM " + quoteName(d.name) + "..sysfiles");
    std::string size = "unknown";
    if (!q.error && !q.rows.empty() && !isNull(q.rows[0][0])) {
      size = fixed2(double(valueInt(q.rows[0][0])) * 8 / 1024) + " MB";
      size = std::string(size.size() < 13 ? 13 - size.size() : 0, ' ') + size;
    }
    rows.push_back({d.name, size, d.owner, d.dbid, d.created, optionsText(d)});
  }
  sendResult(sink,
             {ncharColumn("name", 128, false), ncharColumn("db_size", 13), ncharColumn("owner", 128),
              smallintColumn("dbid", false), ncharColumn("created", 11), charColumn("status", 340)},
             rows);
  if (only) {
    auto f = files(c, dbs->front().name);
    if (!f)
      return 1;
    std::vector<std::vector<Value>> fr;
    for (const auto &x : *f)
      fr.push_back(fileValues(x));
    sendResult(sink, fileColumns(), fr);
  }
  return 0;
}

int spHelpFile(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpfile"};
  auto only = argText(a, 0);
  auto f = files(c, ctx.currentDatabase());
  if (!f)
    return 1;
  std::vector<std::vector<Value>> rows;
  for (const auto &x : *f)
    if (!only || iequals(*only, x.name))
      rows.push_back(fileValues(x));
  if (only && rows.empty())
    return c.fail(15325, "The current database does not contain a file named '" + *only + "'.");
  sendResult(sink, fileColumns(), rows);
  return 0;
}

int spHelpFileGroup(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpfilegroup"};
  auto only = argText(a, 0);
  if (only && !c.number("SELECT 1 FROM sysfilegroups WHERE groupname = @g", {{"@g", *only}}))
    return c.fail(15322, "The filegroup '" + *only + "' does not exist in this database.");
  if (ctx.execute("SELECT g.groupname, g.groupid, (SELECT COUNT(*) FROM sysfiles f WHERE f.groupid = g.groupid) AS filecount "
                  "FROM sysfilegroups g WHERE (@g IS NULL OR g.groupname = @g) ORDER BY g.groupid",
                  {{"@g", only ? Value(*only) : Value(Null{})}}, sink))
    return 1;
  if (only) {
    auto f = files(c, ctx.currentDatabase());
    if (!f)
      return 1;
    std::vector<std::vector<Value>> rows;
    for (const auto &x : *f)
      if (!(x.status & 0x40) && iequals(x.group, *only)) {
        auto v = fileValues(x);
        rows.push_back({v[0], v[1], v[2], v[4], v[5], v[6]});
      }
    sendResult(sink,
               {ncharColumn("file_in_group", 128, false), smallintColumn("fileid", false), ncharColumn("filename", 260),
                ncharColumn("size", 18), ncharColumn("maxsize", 18), ncharColumn("growth", 18)},
               rows);
  }
  return 0;
}

int spSpaceUsed(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_spaceused"};
  auto object = argText(a, 0);
  std::optional<std::string> update;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i].name.empty() && i == 1) || lowerAscii(a[i].name) == "@updateusage")
      update = argText(a, i);
  if (update && lowerAscii(*update) != "true" && lowerAscii(*update) != "false")
    return c.fail(15143, "'" + *update + "' is not a valid option for the @updateusage parameter. Enter either 'true' or 'false'.");
  if (update && lowerAscii(*update) == "true") {
    // bring the page counts up to date first, quietly
    const int rc = object ? ctx.execute("DBCC UPDATEUSAGE(0, @o) WITH NO_INFOMSGS", {{"@o", *object}}, sink)
                          : ctx.execute("DBCC UPDATEUSAGE(0) WITH NO_INFOMSGS", {}, sink);
    if (rc != 0)
      return 1;
  }
  auto kb = [](int64_t pages) { return std::to_string(pages * 8) + " KB"; };
  if (object) {
    auto id = c.run("SELECT id, name FROM sysobjects WHERE id = OBJECT_ID(@o) AND xtype IN ('U', 'S')", {{"@o", *object}});
    if (!id)
      return 1;
    if (id->rows.empty())
      return c.fail(15009, "The object '" + *object + "' does not exist in database '" + ctx.currentDatabase() + "'.");
    auto s = c.run("SELECT ISNULL(SUM(CASE WHEN indid < 2 THEN rows ELSE 0 END), 0), ISNULL(SUM(reserved), 0), "
                   "ISNULL(SUM(CASE WHEN indid < 2 THEN dpages WHEN indid = 255 THEN used ELSE 0 END), 0), "
                   "ISNULL(SUM(used), 0) FROM sysindexes WHERE id = @id AND indid IN (0, 1, 255)",
                   {{"@id", id->rows[0][0]}});
    if (!s)
      return 1;
    const auto &r = s->rows[0];
    const int64_t reserved = valueInt(r[1]), data = valueInt(r[2]), used = valueInt(r[3]);
    sendResult(sink,
               {ncharColumn("name", 128, false), fixedCharColumn("rows", 11), charColumn("reserved", 18),
                charColumn("data", 18), charColumn("index_size", 18), charColumn("unused", 18)},
               {{id->rows[0][1], std::to_string(valueInt(r[0])), kb(reserved), kb(data),
                 kb(std::max<int64_t>(used - data, 0)), kb(std::max<int64_t>(reserved - used, 0))}});
    return 0;
  }
  auto f = files(c, ctx.currentDatabase());
  if (!f)
    return 1;
  int64_t dbPages = 0, logPages = 0;
  for (const auto &x : *f)
    ((x.status & 0x40) ? logPages : dbPages) += x.size;
  auto s = c.run("SELECT ISNULL(SUM(reserved), 0), ISNULL(SUM(CASE WHEN indid < 2 THEN dpages WHEN indid = 255 THEN used "
                 "ELSE 0 END), 0), ISNULL(SUM(used), 0) FROM sysindexes WHERE indid IN (0, 1, 255)");
  if (!s)
    return 1;
  const int64_t reserved = valueInt(s->rows[0][0]), data = valueInt(s->rows[0][1]), used = valueInt(s->rows[0][2]);
  auto mb = [](int64_t pages) { return fixed2(double(pages) * 8 / 1024) + " MB"; };
  sendResult(sink,
             {ncharColumn("database_name", 128, false), charColumn("database_size", 18),
              charColumn("unallocated space", 18)},
             {{ctx.currentDatabase(), mb(dbPages + logPages), mb(std::max<int64_t>(dbPages - reserved, 0))}});
  sendResult(sink,
             {charColumn("reserved", 18), charColumn("data", 18), charColumn("index_size", 18), charColumn("unused", 18)},
             {{kb(reserved), kb(data), kb(std::max<int64_t>(used - data, 0)), kb(std::max<int64_t>(reserved - used, 0))}});
  return 0;
}

int spDbOption(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_dboption"};
  auto dbName = argText(a, 0);
  auto optName = argText(a, 1);
  auto value = argText(a, 2);
  if (!dbName) {
    std::vector<std::vector<Value>> rows;
    for (const auto &o : kOptions)
      rows.push_back({std::string(o.name)});
    sendResult(sink, {ncharColumn("Settable database options:", 35, false)}, rows);
    return 0;
  }
  auto dbs = databases(c, dbName);
  if (!dbs)
    return 1;
  if (dbs->empty())
    return noDatabase(c, *dbName);
  const DbRow &d = dbs->front();
  if (!optName) {
    std::vector<std::vector<Value>> rows;
    for (const auto &o : kOptions)
      if (((o.second ? d.status2 : d.status) & o.bit) != 0)
        rows.push_back({std::string(o.name)});
    sendResult(sink, {ncharColumn("The following options are set:", 35, false)}, rows);
    return 0;
  }
  // An option may be given by any unambiguous start of its name.
  const DbOption *opt = nullptr;
  int matches = 0;
  for (const auto &o : kOptions) {
    const std::string n = o.name;
    if (iequals(n, *optName)) {
      opt = &o;
      matches = 1;
      break;
    }
    if (n.size() >= optName->size() && iequals(n.substr(0, optName->size()), *optName)) {
      opt = &o;
      ++matches;
    }
  }
  if (matches == 0)
    return c.fail(15011, "Database option '" + *optName + "' does not exist. Specify a valid database option.");
  if (matches > 1)
    return c.fail(15242, "Database option '" + *optName + "' is not unique.");
  const bool isSet = ((opt->second ? d.status2 : d.status) & opt->bit) != 0;
  if (!value) {
    sendResult(sink, {ncharColumn("OptionName", 35, false), charColumn("CurrentSetting", 3, false)},
               {{std::string(opt->name), std::string(isSet ? "ON" : "OFF")}});
    return 0;
  }
  bool on;
  if (iequals(*value, "true") || iequals(*value, "on"))
    on = true;
  else if (iequals(*value, "false") || iequals(*value, "off"))
    on = false;
  else
    return c.fail(15241, "Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]");
  // The owner of that database (or a sysadmin) sets its options.
  if (!ctx.ownsDatabase(d.name))
    return c.denied();
  if (d.dbid == 1 && !(opt->bit == 8 && !opt->second))
    return c.fail(15227, "The database 'master' cannot be modified.");
  if (opt->bit > 0x7FFFFFFF)
    return c.fail(15242, "Database option '" + std::string(opt->name) + "' cannot be set on this server.");
  // These states are taken only with nobody else in the database.
  if (on && !opt->second && (opt->bit == 4096 || opt->bit == 1024 || opt->bit == 512) &&
      c.number("SELECT 1 FROM master..sysprocesses WHERE dbid = @id AND spid <> @@SPID AND spid > 6", {{"@id", d.dbid}}))
    return c.fail(5070, "Database state cannot be changed while other users are using the database '" + d.name + "'");
  const std::string col = opt->second ? "status2" : "status";
  const std::string sql = on ? "UPDATE master..sysdatabases SET " + col + " = " + col + " | @b WHERE name = @d"
                             : "UPDATE master..sysdatabases SET " + col + " = " + col + " & ~@b WHERE name = @d";
  if (!c.run(sql, {{"@b", opt->bit}, {"@d", d.name}}))
    return 1;
  c.note("Checkpointing database that was changed.");
  return 0;
}

int spRenameDb(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_renamedb"};
  const std::string from = argText(a, 0).value_or("");
  const std::string to = argText(a, 1).value_or("");
  if (to.empty() || to.size() > 128 || to.find_first_of("\\/:*?\"<>|[]") != std::string::npos)
    return c.fail(15006, "'" + to + "' is not a valid name because it contains invalid characters.");
  auto dbs = databases(c, from);
  if (!dbs)
    return 1;
  if (dbs->empty())
    return noDatabase(c, from);
  if (dbs->front().dbid <= 4)
    return c.fail(15227, "The database '" + dbs->front().name + "' cannot be renamed.");
  if (!iequals(from, to) && c.number("SELECT 1 FROM master..sysdatabases WHERE name = @n", {{"@n", to}}))
    return c.fail(1801, "Database '" + to + "' already exists.");
  switch (ctx.renameDatabase(dbs->front().name, to)) {
  case 0:
    break;
  case 5030:
    return c.fail(5030, "The database could not be exclusively locked to perform the operation.");
  default:
    return noDatabase(c, from);
  }
  c.note("The database name '" + to + "' has been set.");
  return 0;
}

int spHelpSort(ProcContext &, const Args &, ResultSink &sink) {
  // The server's one character set and sort order (master..syscharsets).
  static const char *kLines[] = {
      "Unicode data sorting",
      "   Locale ID = 1033",
      "",
      "   case insensitive",
      "   kana type insensitive",
      "   width insensitive",
      "",
      "Sort Order Description",
      "",
      "   Character Set = 1, iso_1",
      "      ISO 8859-1 (Latin-1) - Western European 8-bit character set.",
      "   Sort Order = 52, nocase_iso",
      "      Case-insensitive dictionary sort order for use with several Western-European languages.",
  };
  std::vector<std::vector<Value>> rows;
  for (const char *l : kLines)
    rows.push_back({std::string(l)});
  sendResult(sink, {ncharColumn("Server default sortorder", 255, false)}, rows);
  return 0;
}

int spServerInfo(ProcContext &ctx, const Args &a, ResultSink &sink) {
  auto only = argInt(a, 0);
  const std::string ver = ctx.version();
  const std::vector<std::pair<int, std::string>> attrs = {
      {1, "DBMS_NAME|Septima Local Server"},
      {2, "DBMS_VER|Septima Local Server  7.00 - " + ver},
      {10, "OWNER_TERM|owner"},
      {11, "TABLE_TERM|table"},
      {12, "MAX_OWNER_NAME_LENGTH|128"},
      {13, "TABLE_LENGTH|128"},
      {14, "MAX_QUAL_LENGTH|128"},
      {15, "COLUMN_LENGTH|128"},
      {16, "IDENTIFIER_CASE|MIXED"},
      {17, "TX_ISOLATION|2"},
      {18, "COLLATION_SEQ|charset=iso_1 sort_order=nocase_iso charset_num=1 sort_order_num=52"},
      {19, "SAVEPOINT_SUPPORT|Y"},
      {20, "MULTI_RESULT_SETS|Y"},
      {22, "ACCESSIBLE_TABLES|Y"},
      {100, "USERID_LENGTH|128"},
      {101, "QUALIFIER_TERM|database"},
      {102, "NAMED_TRANSACTIONS|Y"},
      {103, "SPROC_AS_LANGUAGE|Y"},
      {104, "ACCESSIBLE_SPROC|Y"},
      {105, "MAX_INDEX_COLS|16"},
      {106, "RENAME_TABLE|Y"},
      {107, "RENAME_COLUMN|Y"},
      {108, "DROP_COLUMN|Y"},
      {109, "INCREASE_COLUMN_LENGTH|Y"},
      {110, "DDL_IN_TRANSACTION|Y"},
      {111, "DESCENDING_INDEXES|N"},
      {112, "SP_RENAME|Y"},
      {113, "REMOTE_SPROC|Y"},
      {500, "SYS_SPROC_VERSION|" + ver},
  };
  std::vector<std::vector<Value>> rows;
  for (const auto &[id, t] : attrs) {
    if (only && *only != id)
      continue;
    auto bar = t.find('|');
    rows.push_back({int64_t(id), t.substr(0, bar), t.substr(bar + 1)});
  }
  sendResult(sink,
             {intColumn("attribute_id", false), charColumn("attribute_name", 60, false), charColumn("attribute_value", 255)},
             rows);
  return 0;
}

} // namespace septima::srv::procs
