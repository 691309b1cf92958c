#include "Catalog.h"
#include "Parser.h"
#include "PropertyFunctions.h"
#include "Roles.h"

#include <cctype>

#include "Convert.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

namespace septima::srv {

namespace {
// True when a default's text is a whole CREATE DEFAULT statement rather than an expression.
bool boundDefault(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    else if (text.compare(i, 2, "--") == 0) {
      auto e = text.find('\n', i);
      i = e == std::string::npos ? text.size() : e + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      auto e = text.find("*/", i + 2);
      i = e == std::string::npos ? text.size() : e + 2;
    } else break;
  }
  return text.size() >= i + 6 && lowerAscii(text.substr(i, 6)) == "create";
}
} // namespace

const std::vector<SystemTableSpec> &systemTableSpecs(bool master) {
  static const std::vector<SystemTableSpec> common = {
      {"sysobjects", 1,
       "name sysname, id int, xtype char(2), uid smallint, info smallint, status int, base_schema_ver int, "
       "replinfo int, parent_obj int, crdate datetime, ftcatid smallint, schema_ver int, stats_schema_ver int, "
       "type char(2), userstat smallint, sysstat smallint, indexdel smallint, refdate datetime, version int, "
       "deltrig int, instrig int, updtrig int, seltrig int, category int, cache smallint"},
      {"sysindexes", 2,
       "id int, status int, first binary(6), indid smallint, root binary(6), minlen smallint, keycnt smallint, "
       "groupid smallint, dpages int, reserved int, used int, rowcnt int, rowmodctr int, xmaxlen smallint, "
       "maxirow smallint, OrigFillFactor tinyint, StatVersion tinyint, FirstIAM binary(6), impid smallint, "
       "lockflags smallint, pgmodctr int, keys varbinary(816), name sysname, statblob image, maxlen int, rows int"},
      {"syscolumns", 3,
       "name sysname, id int, xtype tinyint, typestat tinyint, xusertype smallint, length smallint, xprec tinyint, "
       "xscale tinyint, colid smallint, xoffset smallint, bitpos tinyint, reserved tinyint, colstat smallint, "
       "cdefault int, domain int, number smallint, colorder smallint, autoval varbinary(255), offset smallint, "
       "status tinyint, type tinyint, usertype smallint, printfmt varchar(255), prec smallint, scale int, "
       "iscomputed int, isoutparam int, isnullable int"},
      {"systypes", 4,
       "name sysname, xtype tinyint, status tinyint, xusertype smallint, length smallint, xprec tinyint, "
       "xscale tinyint, tdefault int, domain int, uid smallint, reserved smallint, usertype smallint, "
       "variable bit, allownulls bit, type tinyint, printfmt varchar(255), prec smallint, scale tinyint"},
      {"syscomments", 6,
       "id int, number smallint, colid smallint, status smallint, ctext varbinary(8000), texttype smallint, "
       "language smallint, encrypted bit, compressed bit, text nvarchar(4000)"},
      {"sysusers", 10,
       "uid smallint, status smallint, name sysname, sid varbinary(85), roles varbinary(2048), createdate datetime, "
       "updatedate datetime, altuid smallint, password varbinary(256), gid smallint, environ varchar(255), "
       "hasdbaccess int, islogin int, isntname int, isntgroup int, isntuser int, issqluser int, isaliased int, "
       "issqlrole int, isapprole int, suid smallint"},
      {"sysprotects", 11,
       "id int, uid smallint, action tinyint, protecttype tinyint, columns varbinary(4000), grantor smallint"},
      {"sysdepends", 12,
       "id int, depid int, number smallint, depnumber smallint, status smallint, deptype tinyint, depdbid smallint, "
       "depsiteid smallint, selall bit, resultobj bit, readobj bit"},
      {"sysreferences", 19,
       "constid int, fkeyid int, rkeyid int, rkeyindid smallint, keycnt smallint, forkeys varbinary(32), "
       "refkeys varbinary(32), fkeydbid smallint, rkeydbid smallint, fkey1 smallint, fkey2 smallint, "
       "fkey3 smallint, fkey4 smallint, fkey5 smallint, fkey6 smallint, fkey7 smallint, fkey8 smallint, "
       "fkey9 smallint, fkey10 smallint, fkey11 smallint, fkey12 smallint, fkey13 smallint, fkey14 smallint, "
       "fkey15 smallint, fkey16 smallint, rkey1 smallint, rkey2 smallint, rkey3 smallint, rkey4 smallint, "
       "rkey5 smallint, rkey6 smallint, rkey7 smallint, rkey8 smallint, rkey9 smallint, rkey10 smallint, "
       "rkey11 smallint, rkey12 smallint, rkey13 smallint, rkey14 smallint, rkey15 smallint, rkey16 smallint"},
      {"sysfulltextcatalogs", 24, "ftcatid smallint, name sysname, status smallint, path nvarchar(260)"},
      {"sysindexkeys", 25, "id int, indid smallint, colid smallint, keyno smallint"},
      {"sysforeignkeys", 26, "constid int, fkeyid int, rkeyid int, fkey smallint, rkey smallint, keyno smallint"},
      {"sysmembers", 27, "memberuid smallint, groupuid smallint"},
      {"sysalternates", 28, "suid smallint, altsuid smallint"},
      {"sysconstraints", 29, "constid int, id int, colid smallint, spare1 tinyint, status int, actions int, error int"},
      {"sysfilegroups", 96, "groupid smallint, allocpolicy smallint, status int, groupname sysname"},
      {"sysfiles", 97,
       "fileid smallint, groupid smallint, size int, maxsize int, growth int, status int, perf int, "
       "name nchar(128), filename nchar(260)"},
  };
  static const std::vector<SystemTableSpec> masterOnly = {
      {"sysdatabases", 30,
       "name sysname, dbid smallint, sid varbinary(85), mode smallint, status int, status2 int, crdate datetime, "
       "reserved datetime, category int, cmptlevel tinyint, filename nvarchar(260), version smallint"},
      {"sysxlogins", 31,
       "srvid smallint, sid varbinary(85), xstatus smallint, xdate1 datetime, xdate2 datetime, name sysname, "
       "password varbinary(256), dbid smallint, language sysname, suid smallint"},
      {"sysdevices", 32,
       "name sysname, size int, low int, high int, status smallint, cntrltype smallint, phyname nvarchar(260)"},
      {"sysconfigures", 33, "value int, config smallint, comment nvarchar(255), status smallint"},
      {"syscurconfigs", 34, "value int, config smallint, comment nvarchar(255), status smallint"},
      {"syslanguages", 35,
       "langid smallint, dateformat nchar(3), datefirst tinyint, upgrade int, name sysname, alias sysname, "
       "months nvarchar(372), shortmonths nvarchar(132), days nvarchar(217), lcid int, msglangid smallint"},
      {"sysmessages", 36, "error int, severity tinyint, dlevel smallint, description nvarchar(255), msglangid smallint"},
      {"spt_values", 37, "name nvarchar(35), number int, type nchar(3), low int, high int, status int"},
      {"sysservers", 38,
       "srvid smallint, srvstatus smallint, srvname sysname, srvproduct sysname, providername nvarchar(128), "
       "datasource nvarchar(4000), location nvarchar(4000), providerstring nvarchar(4000), schemadate datetime, "
       "catalog sysname, srvnetname varchar(30), isremote bit, rpc bit, pub bit, sub bit, dist bit, dpub bit, "
       "rpcout bit, dataaccess bit"},
      {"syscharsets", 39, "type smallint, id tinyint, csid tinyint, status smallint, name sysname, description nvarchar(255)"},
      {"sysremotelogins", 40, "remoteserverid smallint, remoteusername sysname, status smallint, sid varbinary(85), changedate datetime"},
  };
  static const std::vector<SystemTableSpec> all = [] {
    auto v = common;
    v.insert(v.end(), masterOnly.begin(), masterOnly.end());
    return v;
  }();
  return master ? all : common;
}

std::string nowIsoText() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  DateParts d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000)};
  return formatIso(roundDateTime(d, false));
}

namespace {

struct ColSpec {
  std::string name;
  TypeDesc type;
};

std::vector<ColSpec> parseColumns(const char *spec) {
  std::vector<ColSpec> out;
  std::string s(spec);
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(',', i);
    // a comma inside "decimal(18,2)" does not occur in the specs
    if (j == std::string::npos) j = s.size();
    std::string item = s.substr(i, j - i);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    size_t sp = item.find(' ');
    ColSpec c;
    c.name = item.substr(0, sp);
    auto t = typeFromDeclaration(item.substr(sp + 1));
    c.type = t ? *t : TypeDesc{};
    out.push_back(c);
    i = j + 1;
  }
  return out;
}

void run(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "?";
    sqlite3_free(err);
    throw SqlError(8180, "catalog: " + m + " in " + sql.substr(0, 200));
  }
}

} // namespace

void keepPaddingOfOlderFile(SessionImpl &s, int dbid) {
  const std::string schema = s.schemaOf(dbid);
  if (s.queryInt("PRAGMA " + schema + ".application_id", 0) == kPaddingKeptMark) return;
  // their char and binary columns kept values as sent, as under ANSI_PADDING ON
  s.exec("BEGIN");
  try {
    s.exec("UPDATE " + schema + ".syscolumns SET status = status | " + std::to_string(colstatus::kAnsiPadded) +
           " WHERE xtype IN (165, 167, 173, 175) AND (status & " + std::to_string(colstatus::kAnsiPadded) +
           ") = 0 AND id IN (SELECT id FROM " + schema + ".sysobjects WHERE rtrim(xtype) IN ('U', 'S', 'V'))");
    s.exec("PRAGMA " + schema + ".application_id = " + std::to_string(kPaddingKeptMark));
    s.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(s.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void createCatalogTables(SessionImpl &s, const std::string &schema, bool master) {
  sqlite3 *db = s.db();
  const std::string now = nowIsoText();
  std::vector<StorageTable> tables;
  for (const auto &t : systemTableSpecs(master)) {
    StorageTable table;
    table.alias = schema;
    table.name = t.name;
    for (const auto &c : parseColumns(t.columns)) table.columns.push_back({c.name, c.type.declaration(), false, c.type.isText(), {}});
    tables.push_back(std::move(table));
  }
  try {
    s.storage().createCatalog(tables);
  } catch (const StorageError &e) {
    throw SqlError(8180, std::string("catalog: ") + e.what());
  }
  // the system tables describe themselves; in master so do the three that are
  // filled from the server's state when read (no stored table behind them)
  std::vector<SystemTableSpec> described = systemTableSpecs(master);
  if (master) {
    described.push_back({"sysprocesses", 41,
                         "spid smallint, kpid smallint, blocked smallint, waittype binary(2), waittime int, "
                         "lastwaittype nchar(32), waitresource nchar(256), dbid smallint, uid smallint, cpu int, "
                         "physical_io int, memusage int, login_time datetime, last_batch datetime, ecid smallint, "
                         "open_tran smallint, status nchar(30), sid binary(85), hostname nchar(128), "
                         "program_name nchar(128), hostprocess nchar(8), cmd nchar(16), nt_domain nchar(128), "
                         "nt_username nchar(128), net_address nchar(12), net_library nchar(12), loginame nchar(128)"});
    described.push_back({"syslockinfo", 42,
                         "rsc_text nchar(32), rsc_bin binary(16), rsc_valblk binary(16), rsc_dbid smallint, "
                         "rsc_indid smallint, rsc_objid int, rsc_type tinyint, rsc_flag tinyint, req_mode tinyint, "
                         "req_status tinyint, req_refcnt smallint, req_cryrefcnt smallint, req_lifetime int, "
                         "req_spid int, req_ecid int, req_ownertype smallint, req_transactionID decimal(19)"});
    described.push_back({"sysperfinfo", 43,
                         "object_name nchar(128), counter_name nchar(128), instance_name nchar(128), cntr_value int, "
                         "cntr_type int"});
  }
  for (const auto &t : described) {
    run(db, "INSERT INTO " + schema + ".sysobjects (name, id, xtype, uid, info, status, base_schema_ver, replinfo, "
            "parent_obj, crdate, ftcatid, schema_ver, stats_schema_ver, type, userstat, sysstat, indexdel, refdate, "
            "version, deltrig, instrig, updtrig, seltrig, category, cache) VALUES (" +
                quoteLit(t.name) + ", " + std::to_string(t.id) + ", 'S ', 1, 0, 0, 0, 0, 0, " + quoteLit(now) +
                ", 0, 0, 0, 'S ', 1, 113, 0, " + quoteLit(now) + ", 0, 0, 0, 0, 0, 2, 0)");
    auto cols = parseColumns(t.columns);
    for (size_t i = 0; i < cols.size(); ++i) {
      const auto &c = cols[i];
      // nullable; char and binary columns keep values as sent
      const long long status = 8 | (heedsAnsiPadding(c.type.type) ? colstatus::kAnsiPadded : 0);
      run(db, "INSERT INTO " + schema + ".syscolumns (name, id, xtype, typestat, xusertype, length, xprec, xscale, "
              "colid, xoffset, bitpos, reserved, colstat, cdefault, domain, number, colorder, offset, status, type, "
              "usertype, prec, scale, iscomputed, isoutparam, isnullable) VALUES (" +
                  quoteLit(c.name) + ", " + std::to_string(t.id) + ", " + std::to_string(c.type.xtype) + ", 0, " +
                  std::to_string(c.type.xusertype) + ", " + std::to_string(c.type.length) + ", " +
                  std::to_string(c.type.precision) + ", " + std::to_string(c.type.scale) + ", " + std::to_string(i + 1) +
                  ", 0, 0, 0, 0, 0, 0, 0, " + std::to_string(i + 1) + ", 0, " + std::to_string(status) + ", " +
                  std::to_string(c.type.xtype) + ", " +
                  std::to_string(c.type.usertype) + ", " + std::to_string(c.type.precision) + ", " +
                  std::to_string(c.type.scale) + ", 0, 0, 1)");
    }
  }
  for (const auto &st : systemTypes()) {
    TypeDesc d = *resolveType(st.name, -1, -1, -1);
    if (std::string(st.name) != "sysname") {
      d.length = st.length;
      d.precision = st.prec;
      d.scale = st.scale;
    }
    run(db, "INSERT INTO " + schema + ".systypes (name, xtype, status, xusertype, length, xprec, xscale, tdefault, "
            "domain, uid, reserved, usertype, variable, allownulls, type, prec, scale) VALUES (" +
                quoteLit(st.name) + ", " + std::to_string(st.xtype) + ", 0, " + std::to_string(st.xusertype) + ", " +
                std::to_string(st.length) + ", " + std::to_string(st.prec) + ", " + std::to_string(st.scale) +
                ", 0, 0, 1, 0, " + std::to_string(st.usertype) + ", " + (st.variable ? "1" : "0") + ", " +
                (std::string(st.name) == "bit" || std::string(st.name) == "timestamp" ? "0" : "1") + ", " +
                std::to_string(st.xtype) + ", " + std::to_string(st.prec) + ", " + std::to_string(st.scale) + ")");
  }
  if (schema != "temp") run(db, "PRAGMA " + schema + ".application_id = " + std::to_string(kPaddingKeptMark));
  // fixed users and roles
  struct U {
    int uid, status;
    const char *name;
    int issqlrole, hasdbaccess, issqluser;
  };
  std::vector<U> users = {{roles::kPublic, 0, "public", 1, 0, 0},
                           {roles::kDbo, 2, "dbo", 0, 1, 1},
                           {roles::kGuest, 0, "guest", 0, 0, 1},
                           {roles::kInformationSchema, 0, "INFORMATION_SCHEMA", 0, 0, 1}};
  for (const auto &r : roles::fixedDatabaseRoles()) users.push_back({r.uid, 0, r.name, 1, 0, 0});
  for (const auto &u : users) {
    std::string sid = u.uid == 1 ? "X'01'" : u.issqlrole ? "X'" + conv::formatBinary(Bytes(reinterpret_cast<const uint8_t *>(&u.uid), reinterpret_cast<const uint8_t *>(&u.uid) + 2)).substr(2) + "'" : "NULL";
    run(db, "INSERT INTO " + schema + ".sysusers (uid, status, name, sid, createdate, updatedate, altuid, gid, "
            "hasdbaccess, islogin, isntname, isntgroup, isntuser, issqluser, isaliased, issqlrole, isapprole) VALUES (" +
                std::to_string(u.uid) + ", " + std::to_string(u.status) + ", " + quoteLit(u.name) + ", " + sid + ", " +
                quoteLit(now) + ", " + quoteLit(now) + ", " + (u.issqlrole ? "1" : "NULL") + ", " +
                std::to_string(u.issqlrole ? u.uid : 0) + ", " + std::to_string(u.hasdbaccess) + ", " +
                std::to_string(u.issqlrole ? 0 : 1) + ", 0, 0, 0, " + std::to_string(u.issqluser) + ", 0, " +
                std::to_string(u.issqlrole) + ", 0)");
  }
  // suid: the login's number, kept for clients that still join on it
  run(db, "UPDATE " + schema + ".sysusers SET suid = 1 WHERE uid = 1");
  // every login may use master, through guest
  if (master) run(db, "UPDATE " + schema + ".sysusers SET hasdbaccess = 1 WHERE uid = 2");
  run(db, "INSERT INTO " + schema + ".sysmembers (memberuid, groupuid) VALUES (" + std::to_string(roles::kDbo) + ", " +
              std::to_string(roles::kDbOwner) + ")");
  run(db, "INSERT INTO " + schema + ".sysfilegroups (groupid, allocpolicy, status, groupname) VALUES (1, 0, 16, 'PRIMARY')");
  if (master) {
    run(db, "CREATE VIEW " + schema + ".syslogins AS SELECT suid, sid, xstatus AS status, xdate1 AS createdate, "
            "xdate2 AS updatedate, xdate2 AS accdate, 0 AS totcpu, 0 AS totio, 0 AS spacelimit, 0 AS timelimit, "
            "0 AS resultlimit, name, (SELECT d.name FROM sysdatabases d WHERE d.dbid = x.dbid) AS dbname, password, "
            "language, (xstatus & 1) AS denylogin, (xstatus & 2) / 2 AS hasaccess, (xstatus & 4) / 4 AS isntname, "
            "(xstatus & 8) / 8 AS isntgroup, CASE WHEN (xstatus & 12) = 4 THEN 1 ELSE 0 END AS isntuser, "
            "(xstatus & 16) / 16 AS sysadmin, (xstatus & 32) / 32 AS securityadmin, (xstatus & 64) / 64 AS serveradmin, "
            "(xstatus & 128) / 128 AS setupadmin, (xstatus & 256) / 256 AS processadmin, (xstatus & 512) / 512 AS diskadmin, "
            "(xstatus & 1024) / 1024 AS dbcreator, name AS loginname FROM sysxlogins x WHERE srvid IS NULL");
  }
}

int allocObjectId(SessionImpl &s, const std::string &schema) {
  int64_t m = s.queryInt("SELECT max(id) FROM " + schema + ".sysobjects", 0);
  // the session's temporary objects show beside tempdb's own (tempdb..sysobjects): their ids stay apart
  const int64_t first = schema == "temp" ? 1000000000 : 117575456;
  if (m < first) m = first;
  return int(m + 1);
}

std::optional<MetadataCache::NamedObject> namedObject(SessionImpl &s, const std::string &schema, const std::string &name) {
  const std::string key = MetadataCache::objectKey(schema, name);
  if (auto kept = s.metadata().findObject(key)) return *kept;
  // prepared afresh: this may run while statements the session keeps are being stepped
  const std::string sql = "SELECT o.id, o.uid, ifnull(u.name, '') FROM " + schema + ".sysobjects o LEFT JOIN " + schema +
                          ".sysusers u ON u.uid = o.uid WHERE o.name = ?1 COLLATE TSQL LIMIT 1";
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(s.db(), sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
    throw SqlError::fromStorage(StorageError(sqlite3_extended_errcode(s.db()), sqlite3_errmsg(s.db())));
  sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
  std::optional<MetadataCache::NamedObject> found;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto *owner = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
    found = MetadataCache::NamedObject{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), owner ? owner : ""};
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    StorageError e(sqlite3_extended_errcode(s.db()), sqlite3_errmsg(s.db()));
    sqlite3_finalize(st);
    throw SqlError::fromStorage(e);
  }
  sqlite3_finalize(st);
  s.metadata().keepObject(key, found);
  return found;
}

bool ownerReaches(SessionImpl &s, const std::string &schema, const std::string &owner, const std::string &name,
                  int moduleOwner) {
  // native procedures find their objects themselves and pass bare names on
  if (s.calls().trustedBatch > 0 || schema == "temp" || name.empty() || name[0] == '#') return true;
  const auto object = namedObject(s, schema, name);
  if (!object) return true;
  const int uid = object->uid;
  if (!owner.empty()) return iequals(object->ownerName, owner);
  // dbo's objects, and the INFORMATION_SCHEMA views
  if (uid == 1 || uid == 3 || uid == moduleOwner) return true;
  if (uid == s.rights().userId(s.dbidOfSchema(schema))) return true;
  // inside a procedure or trigger, its owner's objects too
  const int module = !s.calls().triggers.empty() ? s.calls().triggers.back().triggerId : s.calls().procId;
  if (module != 0) {
    auto m = s.queryText("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + std::to_string(module));
    if (m && std::atoi(m->c_str()) == uid) return true;
  }
  return false;
}

const ColumnMeta *TableMeta::column(std::string_view n) const {
  for (const auto &c : columns)
    if (iequals(c.name, n)) return &c;
  return nullptr;
}
int TableMeta::identityIndex() const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].identity) return int(i);
  return -1;
}

std::shared_ptr<TableMeta> loadTableMeta(SessionImpl &s, const std::string &schema, const std::string &dbName,
                                         const std::string &table) {
  sqlite3 *db = s.db();
  sqlite3_stmt *st = nullptr;
  auto prep = [&](const std::string &sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw SqlError(8180, sqlite3_errmsg(db));
  };
  auto text = [&](int i) {
    auto p = sqlite3_column_text(st, i);
    return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
  };
  prep("SELECT o.id, o.name, u.name FROM " + schema + ".sysobjects o LEFT JOIN " + schema +
       ".sysusers u ON u.uid = o.uid WHERE o.name = ?1 COLLATE TSQL AND o.xtype IN ('U ', 'S ', 'U', 'S')");
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_ROW) {
    sqlite3_finalize(st);
    return nullptr;
  }
  auto m = std::make_shared<TableMeta>();
  m->id = sqlite3_column_int(st, 0);
  m->name = text(1);
  m->owner = text(2).empty() ? "dbo" : text(2);
  m->schema = schema;
  m->dbName = dbName;
  sqlite3_finalize(st);
  const std::string id = std::to_string(m->id);
  prep("SELECT c.name, c.colid, c.xusertype, c.length, c.xprec, c.xscale, c.isnullable, c.status, c.autoval, "
       "c.cdefault, c.iscomputed, (SELECT text FROM " + schema + ".syscomments k WHERE k.id = c.cdefault), "
       "(SELECT name FROM " + schema + ".sysobjects k WHERE k.id = c.cdefault), "
       "(SELECT text FROM " + schema + ".syscomments k WHERE k.id = c.id AND k.number = c.colid), c.xtype, "
       "(SELECT status FROM " + schema + ".sysobjects k WHERE k.id = c.cdefault) "
       "FROM " + schema + ".syscolumns c WHERE c.id = " + id + " ORDER BY c.colid");
  while (sqlite3_step(st) == SQLITE_ROW) {
    ColumnMeta c;
    c.name = text(0);
    c.colid = sqlite3_column_int(st, 1);
    int xut = sqlite3_column_int(st, 2);
    int xtype = sqlite3_column_int(st, 14);
    const SystemType *base = nullptr;
    for (const auto &t : systemTypes())
      if (t.xusertype == xut) base = &t;
    if (!base)
      for (const auto &t : systemTypes())
        if (t.xtype == xtype && t.xusertype == xtype) base = &t;
    if (base) {
      int len = sqlite3_column_int(st, 3);
      TypeDesc d = *resolveType(base->name, -1, -1, -1);
      if (base->type == SqlType::NChar || base->type == SqlType::NVarChar) d.length = len;
      else if (d.variable || base->type == SqlType::Char || base->type == SqlType::Binary) d.length = len;
      if (d.isNumericExact() && base->type != SqlType::Money && base->type != SqlType::SmallMoney) {
        d.precision = sqlite3_column_int(st, 4);
        d.scale = sqlite3_column_int(st, 5);
        d.length = len;
      }
      if (xut > 256) {
        d.xusertype = xut;
      }
      c.type = d;
    }
    c.nullable = sqlite3_column_int(st, 6) != 0;
    int status = sqlite3_column_int(st, 7);
    c.identity = (status & 128) != 0;
    c.type.trimsTrailing = !(status & colstatus::kAnsiPadded) && trimsUnderPaddingOff(c.type, c.nullable);
    if (c.identity) {
      std::string av = text(8);
      auto comma = av.find(',');
      if (comma != std::string::npos) {
        c.seed = std::atoll(av.substr(0, comma).c_str());
        c.increment = std::atoll(av.substr(comma + 1).c_str());
      }
    }
    c.defaultText = text(11);
    c.defaultQuoted = sqlite3_column_type(st, 15) == SQLITE_NULL || (sqlite3_column_int64(st, 15) & objstatus::kQuotedIdent);
    if (boundDefault(c.defaultText)) {
      // a default made by CREATE DEFAULT and bound to the column: its expression
      try {
        auto b = sql::parseBatch(c.defaultText, {c.defaultQuoted});
        if (!b.statements.empty() && b.statements[0]->kind == sql::StmtKind::CreateDefault)
          c.defaultText = "(" + static_cast<sql::CreateBoundStmt &>(*b.statements[0]).exprText + ")";
      } catch (const std::exception &) {
        c.defaultText.clear();
      }
    }
    c.defaultName = text(12);
    if (sqlite3_column_int(st, 10)) c.computedText = text(13);
    m->columns.push_back(std::move(c));
  }
  sqlite3_finalize(st);
  prep("SELECT indid, status, name, (SELECT id FROM " + schema + ".sysobjects o WHERE o.name = i.name AND o.parent_obj = i.id) "
       "FROM " + schema + ".sysindexes i WHERE id = " + id + " AND indid BETWEEN 1 AND 254 ORDER BY indid");
  while (sqlite3_step(st) == SQLITE_ROW) {
    KeyMeta k;
    k.indid = sqlite3_column_int(st, 0);
    int status = sqlite3_column_int(st, 1);
    k.name = text(2);
    k.id = sqlite3_column_int(st, 3);
    k.primary = (status & 2048) != 0;
    k.constraint = (status & (2048 | 4096)) != 0;
    k.unique = (status & 2) != 0;
    k.clustered = (status & 16) != 0;
    k.ignoreDupKey = (status & 1) != 0;
    m->keys.push_back(std::move(k));
  }
  sqlite3_finalize(st);
  for (auto &k : m->keys) {
    prep("SELECT colid FROM " + schema + ".sysindexkeys WHERE id = " + id + " AND indid = " + std::to_string(k.indid) +
         " ORDER BY keyno");
    while (sqlite3_step(st) == SQLITE_ROW) k.colids.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
  }
  prep("SELECT r.constid, o.name, r.rkeyid FROM " + schema + ".sysreferences r JOIN " + schema +
       ".sysobjects o ON o.id = r.constid WHERE r.fkeyid = " + id + " ORDER BY r.constid");
  while (sqlite3_step(st) == SQLITE_ROW) {
    ForeignKeyMeta f;
    f.id = sqlite3_column_int(st, 0);
    f.name = text(1);
    f.fkeyid = m->id;
    f.rkeyid = sqlite3_column_int(st, 2);
    m->foreignKeys.push_back(std::move(f));
  }
  sqlite3_finalize(st);
  for (auto &f : m->foreignKeys) {
    prep("SELECT fkey, rkey FROM " + schema + ".sysforeignkeys WHERE constid = " + std::to_string(f.id) + " ORDER BY keyno");
    while (sqlite3_step(st) == SQLITE_ROW) {
      f.fcols.push_back(sqlite3_column_int(st, 0));
      f.rcols.push_back(sqlite3_column_int(st, 1));
    }
    sqlite3_finalize(st);
  }
  prep("SELECT o.id, o.name, (SELECT text FROM " + schema + ".syscomments k WHERE k.id = o.id), "
       "(SELECT colid FROM " + schema + ".sysconstraints k WHERE k.constid = o.id), o.status FROM " + schema +
       ".sysobjects o WHERE o.parent_obj = " + id + " AND o.xtype = 'C ' ORDER BY o.id");
  while (sqlite3_step(st) == SQLITE_ROW) {
    CheckMeta k;
    k.id = sqlite3_column_int(st, 0);
    k.name = text(1);
    k.text = text(2);
    k.colid = sqlite3_column_int(st, 3);
    k.quoted = (sqlite3_column_int64(st, 4) & objstatus::kQuotedIdent) != 0;
    m->checks.push_back(std::move(k));
  }
  sqlite3_finalize(st);
  // triggers and bound rules: statements on the table look for them only when present
  prep("SELECT max(instrig <> 0), max(updtrig <> 0), max(deltrig <> 0) FROM " + schema + ".sysobjects WHERE parent_obj = " + id +
       " AND xtype IN ('TR', 'TR ')");
  if (sqlite3_step(st) == SQLITE_ROW)
    m->triggerKinds = (sqlite3_column_int(st, 0) ? 1 : 0) | (sqlite3_column_int(st, 1) ? 2 : 0) | (sqlite3_column_int(st, 2) ? 4 : 0);
  sqlite3_finalize(st);
  prep("SELECT 1 FROM " + schema + ".syscolumns c JOIN " + schema + ".sysobjects o ON o.id = c.domain AND o.xtype IN ('R', 'R ') "
       "WHERE c.id = " + id + " LIMIT 1");
  m->hasRules = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return m;
}

ModuleSource moduleSource(SessionImpl &s, const std::string &schema, int id, int number) {
  ModuleSource m;
  const std::string ids = std::to_string(id);
  auto t = s.queryText("SELECT group_concat(text, '') FROM (SELECT text FROM " + schema + ".syscomments WHERE id = " + ids +
                       " AND number = " + std::to_string(number) + " ORDER BY colid)");
  if (t) m.text = std::move(*t);
  if (s.queryInt("SELECT count(*) FROM " + schema + ".syscomments WHERE id = " + ids + " AND number = " +
                     std::to_string(number) + " AND encrypted <> 0", 0) > 0) {
    auto name = s.queryText("SELECT name FROM " + schema + ".sysobjects WHERE id = " + ids);
    auto plain = s.engine().moduleKey().open(m.text);
    if (!plain)
      throw SqlError(15471, "The text of encrypted object '" + (name ? *name : ids) +
                                "' cannot be read: it was encrypted by another server.");
    m.text = std::move(*plain);
  }
  const int64_t status = s.queryInt("SELECT status FROM " + schema + ".sysobjects WHERE id = " + ids, 0);
  m.ansiNulls = (status & objstatus::kAnsiNulls) != 0;
  m.quotedIdentifier = (status & objstatus::kQuotedIdent) != 0;
  return m;
}

ModuleOptions::ModuleOptions(SessionImpl &s, bool ansiNulls, bool quotedIdentifier)
    : s_(s), ansiNulls_(s.options().ansiNulls), quotedIdentifier_(s.options().quotedIdentifier) {
  s.options().ansiNulls = ansiNulls;
  s.options().quotedIdentifier = quotedIdentifier;
}

ModuleOptions::~ModuleOptions() {
  s_.options().ansiNulls = ansiNulls_;
  s_.options().quotedIdentifier = quotedIdentifier_;
}

} // namespace septima::srv
