// OBJECTPROPERTY, COLUMNPROPERTY, INDEXPROPERTY, TYPEPROPERTY,
// DATABASEPROPERTY, PERMISSIONS and HAS_DBACCESS. Every one answers NULL for
// an unknown object, name or property and for input of the wrong kind, as the
// dialect does; ids are those of the session's current database.

#include "PropertyFunctions.h"

#include "Roles.h"
#include "SessionImpl.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

namespace {

using Result = std::optional<int64_t>;

SessionImpl *sess(sqlite3_context *c) { return static_cast<SessionImpl *>(sqlite3_user_data(c)); }

std::string_view textOf(sqlite3_value *v) {
  const unsigned char *t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char *>(t), size_t(sqlite3_value_bytes(v))) : std::string_view();
}

bool isNullArg(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// An id argument: numbers and numeric text; anything else is no id.
std::optional<int64_t> idArg(sqlite3_value *v) {
  int t = sqlite3_value_numeric_type(v);
  if (t == SQLITE_INTEGER) return sqlite3_value_int64(v);
  if (t == SQLITE_FLOAT) return int64_t(sqlite3_value_double(v));
  return std::nullopt;
}

// Property names compare without regard to case or surrounding blanks.
std::string propName(sqlite3_value *v) {
  std::string p = lowerAscii(textOf(v));
  while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back()))) p.pop_back();
  size_t i = 0;
  while (i < p.size() && std::isspace(static_cast<unsigned char>(p[i]))) ++i;
  return p.substr(i);
}

void setResult(sqlite3_context *c, const Result &r) {
  if (r) sqlite3_result_int64(c, *r);
  else sqlite3_result_null(c);
}

// The statement fails; the error itself goes to the executor through the session.
void fail(sqlite3_context *c, int number, int severity, const std::string &text) {
  static_cast<SessionImpl *>(sqlite3_user_data(c))->raiseInFunction(SqlError(number, text, severity));
  sqlite3_result_error(c, text.c_str(), int(text.size()));
}

// A catalog query with bound values; a query that cannot be prepared has no rows.
class Query {
public:
  Query(SessionImpl *s, const std::string &sql) {
    if (sqlite3_prepare_v2(s->db(), sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st_);
      st_ = nullptr;
    }
  }
  ~Query() { sqlite3_finalize(st_); }
  Query(const Query &) = delete;
  Query &operator=(const Query &) = delete;

  Query &bind(int64_t v) {
    if (st_) sqlite3_bind_int64(st_, ++n_, v);
    return *this;
  }
  Query &bind(std::string_view t) {
    if (st_) sqlite3_bind_text(st_, ++n_, t.data(), int(t.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool next() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }
  bool null(int k) const { return sqlite3_column_type(st_, k) == SQLITE_NULL; }
  int64_t num(int k) const { return sqlite3_column_int64(st_, k); }
  std::string text(int k) const {
    auto p = sqlite3_column_text(st_, k);
    return p ? reinterpret_cast<const char *>(p) : "";
  }

private:
  sqlite3_stmt *st_ = nullptr;
  int n_ = 0;
};

bool any(SessionImpl *s, const std::string &sql, int64_t id) { return Query(s, sql).bind(id).next(); }

// Runs a property function; catalog errors (a database that cannot be opened)
// become the function's error, anything else unexpected a NULL.
template <typename F>
void guarded(sqlite3_context *c, F &&f) {
  try {
    setResult(c, f());
  } catch (const SqlError &e) {
    if (e.number > 0) fail(c, e.number, e.severity, e.what());
    else sqlite3_result_null(c);
  } catch (...) {
    sqlite3_result_null(c);
  }
}

Result flag(bool b) { return b ? 1 : 0; }

// ---- type figures shared by COLUMNPROPERTY and TYPEPROPERTY (by base xtype)

Result typePrecision(int64_t xtype, int64_t length, int64_t xprec) {
  switch (xtype) {
  case 48: return 3;                   // tinyint
  case 52: return 5;                   // smallint
  case 56: return 10;                  // int
  case 104: return 1;                  // bit
  case 59: return 24;                  // real
  case 62: return 53;                  // float
  case 60: return 19;                  // money
  case 122: return 10;                 // smallmoney
  case 61: return 23;                  // datetime
  case 58: return 16;                  // smalldatetime
  case 106: case 108: return xprec;    // decimal, numeric
  case 167: case 175: case 165: case 173: return length;
  case 231: case 239: return length / 2;
  case 35: case 34: return 2147483647; // text, image
  case 99: return 1073741823;          // ntext
  case 36: return 36;                  // uniqueidentifier, as text
  case 189: return 8;                  // timestamp
  default: return std::nullopt;
  }
}

Result typeScale(int64_t xtype, int64_t xscale) {
  switch (xtype) {
  case 48: case 52: case 56: case 104: case 58: return 0;
  case 60: case 122: return 4;
  case 61: return 3;
  case 106: case 108: return xscale;
  default: return std::nullopt;
  }
}

// ---- OBJECTPROPERTY

struct Obj {
  int64_t id = 0, uid = 0, status = 0, parent = 0, category = 0;
  int64_t instrig = 0, updtrig = 0, deltrig = 0;
  std::string xtype, name;
};

std::optional<Obj> loadObject(SessionImpl *s, const std::string &schema, int64_t id) {
  Query q(s, "SELECT rtrim(xtype), uid, status, parent_obj, category, name, instrig, updtrig, deltrig FROM " + schema +
                 ".sysobjects WHERE id = ?1");
  q.bind(id);
  if (!q.next()) return std::nullopt;
  Obj o;
  o.id = id;
  o.xtype = q.text(0);
  o.uid = q.num(1);
  o.status = q.num(2);
  o.parent = q.num(3);
  o.category = q.num(4);
  o.name = q.text(5);
  o.instrig = q.num(6);
  o.updtrig = q.num(7);
  o.deltrig = q.num(8);
  return o;
}

// System tables that are views of the server's state rather than stored rows.
bool virtualSystemTable(const std::string &name, bool master) {
  static const char *everywhere[] = {"sysfiles"};
  static const char *inMaster[] = {"sysprocesses", "syslockinfo", "syscurconfigs", "sysperfinfo", "syscacheobjects"};
  for (const char *n : everywhere)
    if (iequals(name, n)) return true;
  if (master)
    for (const char *n : inMaster)
      if (iequals(name, n)) return true;
  return false;
}

Result objectProperty(SessionImpl *s, int64_t id, const std::string &p) {
  using namespace objstatus;
  const std::string schema = s->currentSchema();
  auto o = loadObject(s, schema, id);
  if (!o) return std::nullopt;
  const std::string &x = o->xtype;
  const bool table = x == "U" || x == "S";
  const bool defaultCnst = x == "D" && o->parent != 0;
  const bool constraint = x == "C" || x == "F" || x == "PK" || x == "UQ" || defaultCnst;
  const bool module = x == "P" || x == "TR" || x == "V";
  auto bit = [&](int64_t b) { return flag((o->status & b) != 0); };

  // any object
  if (p == "isusertable") return flag(x == "U");
  if (p == "issystemtable") return flag(x == "S");
  if (p == "istable") return flag(table);
  if (p == "isview") return flag(x == "V");
  if (p == "isprocedure") return flag(x == "P");
  if (p == "isextendedproc") return flag(x == "X");
  if (p == "isreplproc") return flag(x == "RF");
  if (p == "istrigger") return flag(x == "TR");
  if (p == "isrule") return flag(x == "R");
  if (p == "isdefault") return flag(x == "D" && o->parent == 0);
  if (p == "isdefaultcnst") return flag(defaultCnst);
  if (p == "ischeckcnst") return flag(x == "C");
  if (p == "isforeignkey") return flag(x == "F");
  if (p == "isprimarykey") return flag(x == "PK");
  if (p == "isuniquecnst") return flag(x == "UQ");
  if (p == "isconstraint") return flag(constraint);
  if (p == "isexecuted") return flag(module || x == "X" || x == "RF");
  if (p == "ismsshipped") return flag(x == "S" || (o->status & kShipped) != 0 || (o->category & 2) != 0);
  if (p == "ownerid") return o->uid;

  // settings kept from CREATE
  if (p == "isansinullson") return table || module ? bit(kAnsiNulls) : std::nullopt;
  if (p == "isquotedidenton") return module || x == "C" || defaultCnst ? bit(kQuotedIdent) : std::nullopt;
  if (p == "execisansinullson") return module ? bit(kAnsiNulls) : std::nullopt;
  if (p == "execisquotedidenton") return module ? bit(kQuotedIdent) : std::nullopt;
  if (p == "execisstartup") return x == "P" || x == "X" ? bit(kStartup) : std::nullopt;

  // triggers
  if (p == "execisinserttrigger") return x == "TR" ? flag(o->instrig != 0) : std::nullopt;
  if (p == "execisupdatetrigger") return x == "TR" ? flag(o->updtrig != 0) : std::nullopt;
  if (p == "execisdeletetrigger") return x == "TR" ? flag(o->deltrig != 0) : std::nullopt;
  if (p == "execistriggerdisabled") return x == "TR" ? bit(kDisabled) : std::nullopt;

  // constraints
  if (p.rfind("cnstis", 0) == 0) {
    if (!constraint) return std::nullopt;
    const bool checked = x == "C" || x == "F"; // the kinds NOCHECK applies to
    if (p == "cnstisdisabled") return flag(checked && (o->status & kDisabled) != 0);
    if (p == "cnstisnottrusted") return flag(checked && (o->status & (kDisabled | kNotTrusted)) != 0);
    if (p == "cnstisnotrepl") return flag(checked && (o->status & kNotForRepl) != 0);
    if (p == "cnstiscolumn") {
      Query q(s, "SELECT status FROM " + schema + ".sysconstraints WHERE constid = ?1");
      q.bind(id);
      return flag(q.next() && (q.num(0) & 16) != 0);
    }
    if (p == "cnstisclustkey" || p == "cnstisnonclustkey") {
      if (x != "PK" && x != "UQ") return 0;
      Query q(s, "SELECT indid, status FROM " + schema + ".sysindexes WHERE id = ?1 AND name = ?2 COLLATE TSQL");
      q.bind(o->parent).bind(o->name);
      if (!q.next()) return 0;
      const bool clustered = q.num(0) == 1 || (q.num(1) & 16) != 0;
      return flag(p == "cnstisclustkey" ? clustered : !clustered);
    }
    return std::nullopt;
  }

  // tables
  if (p == "isindexable") {
    if (x == "U") return 1;
    return table || x == "V" ? Result(0) : std::nullopt;
  }
  if (p.rfind("table", 0) != 0) return std::nullopt;
  if (!table) return std::nullopt;
  auto child = [&](const char *kind) {
    return flag(any(s, "SELECT 1 FROM " + schema + ".sysobjects WHERE parent_obj = ?1 AND rtrim(xtype) = '" + kind + "'", id));
  };
  auto column = [&](const std::string &cond) {
    return flag(any(s, "SELECT 1 FROM " + schema + ".syscolumns WHERE id = ?1 AND " + cond, id));
  };
  auto triggers = [&](const char *col, bool count) -> Result {
    Query q(s, "SELECT ifnull(min(id), 0), count(*) FROM " + schema + ".sysobjects WHERE parent_obj = ?1 AND rtrim(xtype) = 'TR' AND " +
                   col + " <> 0");
    q.bind(id);
    if (!q.next()) return 0;
    return count ? q.num(1) : q.num(0);
  };
  if (p == "tableisfake") return flag(x == "S" && virtualSystemTable(o->name, s->currentDbId.load() == 1));
  if (p == "tablehasidentity") return column("(status & 128) <> 0");
  if (p == "tablehasrowguidcol") return column("(colstat & " + std::to_string(colstat::kRowGuidCol) + ") <> 0");
  if (p == "tablehastimestamp") return column("xtype = 189");
  if (p == "tablehastextimage") return column("xtype IN (34, 35, 99)");
  if (p == "tablehasprimarykey") return child("PK");
  if (p == "tablehasuniquecnst") return child("UQ");
  if (p == "tablehasforeignkey") return child("F");
  if (p == "tablehascheckcnst") return child("C");
  if (p == "tablehasdefaultcnst") return child("D");
  if (p == "tablehasforeignref") return flag(any(s, "SELECT 1 FROM " + schema + ".sysreferences WHERE rkeyid = ?1", id));
  // statistics (64) and hypothetical indexes (32) are not indexes of the table
  if (p == "tablehasindex")
    return flag(any(s, "SELECT 1 FROM " + schema + ".sysindexes WHERE id = ?1 AND indid BETWEEN 1 AND 254 AND (status & 96) = 0", id));
  if (p == "tablehasclustindex")
    return flag(any(s, "SELECT 1 FROM " + schema + ".sysindexes WHERE id = ?1 AND indid = 1", id));
  if (p == "tablehasnonclustindex")
    return flag(any(s, "SELECT 1 FROM " + schema + ".sysindexes WHERE id = ?1 AND indid BETWEEN 2 AND 254 AND (status & 96) = 0", id));
  if (p == "tablehasinserttrigger") return flag(*triggers("instrig", true) > 0);
  if (p == "tablehasupdatetrigger") return flag(*triggers("updtrig", true) > 0);
  if (p == "tablehasdeletetrigger") return flag(*triggers("deltrig", true) > 0);
  if (p == "tableinserttrigger") return triggers("instrig", false);
  if (p == "tableupdatetrigger") return triggers("updtrig", false);
  if (p == "tabledeletetrigger") return triggers("deltrig", false);
  if (p == "tableinserttriggercount") return triggers("instrig", true);
  if (p == "tableupdatetriggercount") return triggers("updtrig", true);
  if (p == "tabledeletetriggercount") return triggers("deltrig", true);
  // no full-text indexing and no pinned tables in this server
  if (p == "tablefulltextcatalogid" || p == "tablefulltextkeycolumn" || p == "tablehasactivefulltextindex" ||
      p == "tablefulltextpopulatestatus" || p == "tablefulltextbackgroundupdateindexon" ||
      p == "tablefulltextchangetrackingon" || p == "tableispinned")
    return 0;
  return std::nullopt;
}

void fnObjectProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    if (isNullArg(argv[0]) || isNullArg(argv[1])) return std::nullopt;
    auto id = idArg(argv[0]);
    if (!id) return std::nullopt;
    return objectProperty(sess(c), *id, propName(argv[1]));
  });
}

// ---- COLUMNPROPERTY (table and view columns, procedure parameters)

Result columnProperty(SessionImpl *s, int64_t id, std::string_view column, const std::string &p) {
  const std::string schema = s->currentSchema();
  Query q(s, "SELECT colid, xtype, length, xprec, xscale, status, colstat, iscomputed, isoutparam, isnullable FROM " + schema +
                 ".syscolumns WHERE id = ?1 AND name = ?2 COLLATE TSQL ORDER BY number, colid LIMIT 1");
  q.bind(id).bind(column);
  if (!q.next()) return std::nullopt;
  const int64_t status = q.num(5), cstat = q.num(6);
  if (p == "allowsnull") return flag(q.num(9) != 0);
  if (p == "columnid") return q.num(0);
  if (p == "iscomputed") return flag(q.num(7) != 0);
  if (p == "isidentity") return flag((status & 128) != 0);
  if (p == "isidnotforrepl") return flag((status & 128) != 0 && (cstat & colstat::kIdNotForRepl) != 0);
  if (p == "isrowguidcol") return flag((cstat & colstat::kRowGuidCol) != 0);
  if (p == "isoutparam") return flag(q.num(8) != 0 || (status & 64) != 0);
  if (p == "isfulltextindexed") return 0;
  if (p == "precision") return typePrecision(q.num(1), q.num(2), q.num(3));
  if (p == "scale") return typeScale(q.num(1), q.num(4));
  // the ANSI_PADDING setting the column was made under (char and binary types only)
  if (p == "usesansitrim") {
    const int64_t x = q.num(1);
    for (const auto &t : systemTypes())
      if (t.xtype == x && t.xusertype == x) return heedsAnsiPadding(t.type) ? flag((status & colstatus::kAnsiPadded) != 0) : Result();
    return std::nullopt;
  }
  return std::nullopt;
}

void fnColumnProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    for (int i = 0; i < 3; ++i)
      if (isNullArg(argv[i])) return std::nullopt;
    auto id = idArg(argv[0]);
    if (!id) return std::nullopt;
    return columnProperty(sess(c), *id, textOf(argv[1]), propName(argv[2]));
  });
}

// ---- INDEXPROPERTY

// Levels of the index's B-tree, reckoned from the table's rows and the key's
// width on pages of 8 KB (the storage underneath keeps its own trees).
int64_t indexDepth(SessionImpl *s, const std::string &schema, int64_t id, int64_t indid) {
  Query r(s, "SELECT ifnull(max(rows), 0) FROM " + schema + ".sysindexes WHERE id = ?1 AND indid < 2");
  r.bind(id);
  const int64_t rows = r.next() ? r.num(0) : 0;
  if (rows <= 0) return 0;
  Query k(s, "SELECT ifnull(sum(c.length), 0) FROM " + schema + ".sysindexkeys k JOIN " + schema +
                 ".syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE k.id = ?1 AND k.indid = ?2");
  k.bind(id).bind(indid);
  const int64_t keyLen = std::max<int64_t>(1, k.next() ? k.num(0) : 4);
  int64_t leafEntry = keyLen + 8; // key and row locator
  if (indid == 1) {
    Query w(s, "SELECT ifnull(sum(length), 0) FROM " + schema + ".syscolumns WHERE id = ?1");
    w.bind(id);
    leafEntry = std::min<int64_t>(8060, (w.next() ? w.num(0) : 0) + 4);
  }
  const int64_t perLeaf = std::max<int64_t>(1, 8096 / (leafEntry + 2));
  const int64_t perNode = std::max<int64_t>(2, 8096 / (keyLen + 9));
  int64_t pages = (rows + perLeaf - 1) / perLeaf, depth = 1;
  while (pages > 1) {
    pages = (pages + perNode - 1) / perNode;
    ++depth;
  }
  return depth;
}

Result indexProperty(SessionImpl *s, int64_t id, std::string_view index, const std::string &p) {
  const std::string schema = s->currentSchema();
  Query q(s, "SELECT indid, status, OrigFillFactor, lockflags FROM " + schema +
                 ".sysindexes WHERE id = ?1 AND name = ?2 COLLATE TSQL AND indid BETWEEN 1 AND 254");
  q.bind(id).bind(index);
  if (!q.next()) return std::nullopt;
  const int64_t indid = q.num(0), status = q.num(1), lock = q.num(3);
  if (p == "isclustered") return flag(indid == 1 || (status & 16) != 0);
  if (p == "isunique") return flag((status & 2) != 0);
  if (p == "ispadindex") return flag((status & 256) != 0);
  if (p == "isstatistics") return flag((status & 64) != 0);
  if (p == "isautostatistics") return flag((status & 8388608) != 0);
  if (p == "isfulltextkey") return 0;
  if (p == "indexfillfactor") return q.num(2);
  if (p == "isrowlockdisallowed") return flag((lock & 1) != 0);
  if (p == "ispagelockdisallowed") return flag((lock & 2) != 0);
  if (p == "indexdepth") return indexDepth(s, schema, id, indid);
  return std::nullopt;
}

void fnIndexProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    for (int i = 0; i < 3; ++i)
      if (isNullArg(argv[i])) return std::nullopt;
    auto id = idArg(argv[0]);
    if (!id) return std::nullopt;
    return indexProperty(sess(c), *id, textOf(argv[1]), propName(argv[2]));
  });
}

// ---- TYPEPROPERTY (system and user types of the current database)

Result typeProperty(SessionImpl *s, std::string_view type, const std::string &p) {
  Query q(s, "SELECT xtype, length, xprec, xscale, allownulls, uid FROM " + s->currentSchema() +
                 ".systypes WHERE name = ?1 COLLATE TSQL");
  q.bind(type);
  if (!q.next()) return std::nullopt;
  if (p == "precision") return typePrecision(q.num(0), q.num(1), q.num(2));
  if (p == "scale") return typeScale(q.num(0), q.num(3));
  if (p == "allowsnull") return flag(q.num(4) != 0);
  if (p == "usesansitrim") return 1;
  if (p == "ownerid") return q.num(5);
  return std::nullopt;
}

void fnTypeProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    if (isNullArg(argv[0]) || isNullArg(argv[1])) return std::nullopt;
    return typeProperty(sess(c), textOf(argv[0]), propName(argv[1]));
  });
}

// ---- DATABASEPROPERTY (master..sysdatabases status and status2)

Result databaseProperty(SessionImpl *s, std::string_view dbName, const std::string &p) {
  auto d = s->engine().database(std::string(dbName));
  if (!d) return std::nullopt;
  Query q(s, "SELECT status, status2, version FROM " + s->schemaOf(1) + ".sysdatabases WHERE dbid = ?1");
  q.bind(int64_t(d->dbid));
  if (!q.next()) return std::nullopt;
  const int64_t status = q.num(0), status2 = q.num(1);
  struct Bit {
    const char *name;
    bool second;
    int64_t mask;
  };
  static const Bit bits[] = {
      {"isautoclose", false, 1},
      {"isbulkcopy", false, 4},
      {"istrunclog", false, 8},
      {"istornpagedetectionenabled", false, 16},
      {"isinload", false, 32},
      {"isinrecovery", false, 64 | 128},
      {"isnotrecovered", false, 256},
      {"issuspect", false, 256},
      {"isoffline", false, 512},
      {"isreadonly", false, 1024},
      {"isdboonly", false, 2048},
      {"issingleuser", false, 4096},
      {"isemergencymode", false, 32768},
      {"isinstandby", false, 2097152},
      {"isautoshrink", false, 4194304},
      {"isansinulldefault", true, 16384},
      {"isnullconcat", true, 65536},
      {"isrecursivetriggersenabled", true, 131072},
      {"islocalcursorsdefault", true, 1048576},
      {"isquotedidentifiersenabled", true, 8388608},
      {"isautocreatestatistics", true, 16777216},
      {"isclosecursorsoncommitenabled", true, 33554432},
      {"isansinullsenabled", true, 67108864},
      {"isansiwarningsenabled", true, 268435456},
      {"isfulltextenabled", true, 536870912},
      {"isautoupdatestatistics", true, 1073741824},
      {"ismergepublished", true, 0x4000000000LL},
      {"ispublished", true, 0x8000000000LL},
      {"issubscribed", true, 0x10000000000LL},
  };
  for (const auto &b : bits)
    if (p == b.name) return flag(((b.second ? status2 : status) & b.mask) != 0);
  if (p == "version") return q.null(2) ? Result() : Result(q.num(2));
  // a database listed here is attached and came up
  if (p == "isdetached" || p == "isshutdown") return 0;
  return std::nullopt;
}

void fnDatabaseProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    if (isNullArg(argv[0]) || isNullArg(argv[1])) return std::nullopt;
    return databaseProperty(sess(c), textOf(argv[0]), propName(argv[1]));
  });
}

// ---- PERMISSIONS and HAS_DBACCESS, answered by the session's rights

// Statement permissions: 1 CREATE DATABASE (master), 2 CREATE TABLE,
// 4 CREATE PROCEDURE, 8 CREATE VIEW, 16 CREATE RULE, 32 CREATE DEFAULT,
// 64 BACKUP DATABASE, 128 BACKUP LOG; the same bits << 16 when grantable.
Result statementPermissions(SessionImpl *s) {
  Rights &rights = s->rights();
  const int dbid = s->currentDbId.load();
  if (!rights.hasAccess(dbid)) return 0;
  static const std::pair<int, int> sts[] = {{2, roles::kCreateTable},      {4, roles::kCreateProcedure},
                                            {8, roles::kCreateView},       {16, roles::kCreateRule},
                                            {32, roles::kCreateDefault},   {64, roles::kBackupDatabase},
                                            {128, roles::kBackupLog}};
  int64_t bits = 0;
  for (const auto &[bit, action] : sts) {
    if (rights.statementPermitted(dbid, action)) bits |= bit;
    if (rights.securityAdmin(dbid)) bits |= int64_t(bit) << 16;
  }
  if (dbid == 1) {
    if (rights.statementPermitted(1, roles::kCreateDatabase)) bits |= 1;
    if (rights.sysadmin()) bits |= int64_t(1) << 16;
  }
  return bits;
}

// Object permissions: 1 SELECT ALL, 2 UPDATE ALL, 4 REFERENCES ALL, 8 INSERT,
// 16 DELETE, 32 EXECUTE, 4096 SELECT ANY, 8192 UPDATE ANY, 16384 REFERENCES
// ANY; for one column 1 SELECT, 2 UPDATE, 4 REFERENCES. Grantable ones again << 16.
Result objectPermissions(SessionImpl *s, int64_t id, const std::optional<std::string> &column) {
  const std::string schema = s->currentSchema();
  const int dbid = s->currentDbId.load();
  auto o = loadObject(s, schema, id);
  if (!o) return std::nullopt;
  PermTarget t;
  t.id = int(id);
  t.ownerUid = int(o->uid);
  t.xtype = o->xtype;
  const bool table = t.xtype == "U" || t.xtype == "S" || t.xtype == "V";
  const bool proc = t.xtype == "P" || t.xtype == "X";
  {
    Query q(s, "SELECT colid FROM " + schema + ".syscolumns WHERE id = ?1");
    q.bind(id);
    while (q.next()) t.columns.insert(int(q.num(0)));
  }
  int colid = 0;
  if (column) {
    if (!table) return std::nullopt;
    Query q(s, "SELECT colid FROM " + schema + ".syscolumns WHERE id = ?1 AND name = ?2 COLLATE TSQL");
    q.bind(id).bind(*column);
    if (!q.next()) return std::nullopt;
    colid = int(q.num(0));
  }
  if (!table && !proc) return 0;
  Rights &rights = s->rights();
  if (!rights.hasAccess(dbid)) return 0;
  // what every user may do without a grant
  const bool everyoneReads = table && (t.xtype == "S" || t.ownerUid == roles::kInformationSchema);
  const bool everyoneRuns = proc && dbid == 1 && t.ownerUid == roles::kDbo &&
                            (lowerAscii(o->name).rfind("sp_", 0) == 0 || lowerAscii(o->name).rfind("xp_", 0) == 0);
  int64_t bits = 0;
  auto put = [&](int bit, int action, const ColSet &need) {
    if ((action == roles::kSelect && everyoneReads) || (action == roles::kExecute && everyoneRuns) ||
        rights.objectPermitted(dbid, t, action, need))
      bits |= bit;
    if (rights.grantable(dbid, t, action, need)) bits |= int64_t(bit) << 16;
  };
  if (column) {
    put(1, roles::kSelect, {colid});
    put(2, roles::kUpdate, {colid});
    if (t.xtype != "V") put(4, roles::kReferences, {colid});
    return bits;
  }
  if (proc) {
    put(32, roles::kExecute, {0});
    return bits;
  }
  put(1, roles::kSelect, {0});
  put(2, roles::kUpdate, {0});
  if (t.xtype != "V") put(4, roles::kReferences, {0});
  put(8, roles::kInsert, {0});
  put(16, roles::kDelete, {0});
  // ANY: at least one column
  auto anyColumn = [&](int bit, int action) {
    for (int c : t.columns) {
      put(bit, action, {c});
      if ((bits & bit) && (bits & (int64_t(bit) << 16))) return;
    }
  };
  anyColumn(4096, roles::kSelect);
  anyColumn(8192, roles::kUpdate);
  if (t.xtype != "V") anyColumn(16384, roles::kReferences);
  return bits;
}

void fnPermissions(sqlite3_context *c, int argc, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    SessionImpl *s = sess(c);
    if (argc == 0) return statementPermissions(s);
    if (isNullArg(argv[0])) return std::nullopt;
    auto id = idArg(argv[0]);
    if (!id) return std::nullopt;
    std::optional<std::string> column;
    if (argc > 1) {
      if (isNullArg(argv[1])) return std::nullopt;
      column = std::string(textOf(argv[1]));
    }
    return objectPermissions(s, *id, column);
  });
}

// 1 when the session's login may use the database, 0 when not, NULL for no such database.
void fnHasDbAccess(sqlite3_context *c, int, sqlite3_value **argv) {
  guarded(c, [&]() -> Result {
    if (isNullArg(argv[0])) return std::nullopt;
    SessionImpl *s = sess(c);
    auto d = s->engine().database(std::string(textOf(argv[0])));
    if (!d) return std::nullopt;
    return flag(s->rights().hasAccess(d->dbid));
  });
}

} // namespace

void registerPropertyFunctions(sqlite3 *db, SessionImpl *s) {
  struct F {
    const char *name;
    int args;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
  };
  static const F fns[] = {
      {"tsql_objectproperty", 2, fnObjectProperty},     {"tsql_columnproperty", 3, fnColumnProperty},
      {"tsql_indexproperty", 3, fnIndexProperty},       {"tsql_typeproperty", 2, fnTypeProperty},
      {"tsql_databaseproperty", 2, fnDatabaseProperty}, {"tsql_permissions", 0, fnPermissions},
      {"tsql_permissions", 1, fnPermissions},           {"tsql_permissions", 2, fnPermissions},
      {"tsql_has_dbaccess", 1, fnHasDbAccess},
  };
  // catalog readers: never deterministic, the catalog changes under them
  for (const auto &f : fns) sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8, s, f.fn, nullptr, nullptr, nullptr);
}

} // namespace septima::srv
