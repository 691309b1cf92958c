// The catalog helper procedures: sp_help, sp_helpindex, sp_helpconstraint,
// sp_helprotect, the ODBC catalog procedures (sp_tables, sp_columns, sp_pkeys,
// sp_fkeys, sp_statistics, sp_stored_procedures, sp_sproc_columns), the OLE DB
// parameter rowset (sp_procedure_params_rowset) and sp_MSdependencies.
// Each reads the system tables of the caller's current database through the
// caller's session and shapes the answer here; no name the caller gives ever
// becomes part of the T-SQL text.

#include "Handlers.h"
#include "ProcSupport.h"
#include "Roles.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace septima::srv::procs {

namespace {

// ---- arguments ---------------------------------------------------------------

// Orders the arguments by the procedure's parameter list: positional ones
// first, then by @name. nullopt (with the error sent) on an unknown name or
// too many arguments.
std::optional<Args> bindArgs(Call &c, const Args &a, std::initializer_list<const char *> names) {
  std::vector<std::string> params(names.begin(), names.end());
  Args out(params.size());
  for (auto &p : out)
    p.isDefault = true;
  size_t pos = 0;
  for (const auto &arg : a) {
    size_t at = params.size();
    if (arg.name.empty()) {
      at = pos++;
      if (at >= params.size()) {
        c.fail(8144, "Procedure or function " + c.proc + " has too many arguments specified.");
        return std::nullopt;
      }
    } else {
      for (size_t i = 0; i < params.size(); ++i)
        if (iequals(params[i], arg.name))
          at = i;
      if (at == params.size()) {
        c.fail(8145, "'" + arg.name + "' is not a parameter for procedure '" + c.proc + "'.");
        return std::nullopt;
      }
    }
    out[at] = arg;
  }
  return out;
}

// An integer argument; a binary constant (0x40000) counts as its big-endian value.
std::optional<int64_t> argNumber(const Args &a, size_t i) {
  if (i < a.size() && !a[i].isDefault)
    if (auto b = std::get_if<Bytes>(&a[i].value)) {
      int64_t v = 0;
      for (auto byte : *b)
        v = (v << 8) | byte;
      return v;
    }
  return argInt(a, i);
}

bool missing(Call &c, const Args &a, size_t i, const char *param) {
  if (argText(a, i))
    return false;
  c.fail(201, "Procedure '" + c.proc + "' expects parameter '" + param + "', which was not supplied.");
  return true;
}

// ---- names and patterns --------------------------------------------------------

bool same(std::string_view a, std::string_view b) { return iequals(a, b); }

char fold(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; }

// LIKE with %, _ and [sets], ignoring case as the server's collation does.
bool likeMatch(std::string_view s, std::string_view p) {
  size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
  auto one = [&](size_t &pp, char ch) -> bool {
    if (p[pp] == '_') {
      ++pp;
      return true;
    }
    if (p[pp] == '[') {
      size_t close = p.find(']', pp + 2);
      if (close != std::string_view::npos) {
        size_t k = pp + 1;
        bool negate = p[k] == '^';
        if (negate)
          ++k;
        bool hit = false;
        for (; k < close; ++k) {
          if (k + 2 < close && p[k + 1] == '-') {
            hit |= fold(ch) >= fold(p[k]) && fold(ch) <= fold(p[k + 2]);
            k += 2;
          } else {
            hit |= fold(ch) == fold(p[k]);
          }
        }
        pp = close + 1;
        return hit != negate;
      }
    }
    return fold(p[pp++]) == fold(ch);
  };
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '%') {
      starP = ++pi;
      starS = si;
      continue;
    }
    size_t pp = pi;
    if (pi < p.size() && one(pp, s[si])) {
      pi = pp;
      ++si;
      continue;
    }
    if (starP == std::string_view::npos)
      return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == '%')
    ++pi;
  return pi == p.size();
}

// An optional pattern: absent matches everything.
bool matches(const std::optional<std::string> &pattern, std::string_view s) {
  return !pattern || likeMatch(s, *pattern);
}

std::string join(const std::vector<std::string> &items, std::string_view sep = ", ") {
  std::string out;
  for (const auto &i : items)
    out += (out.empty() ? "" : std::string(sep)) + i;
  return out;
}

// ---- result columns ------------------------------------------------------------

ColumnInfo column(std::string name, SqlType t, int length, bool nullable = true) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = t;
  c.length = length;
  c.nullable = nullable;
  return c;
}
ColumnInfo sysnameColumn(std::string name, bool nullable = true) { return ncharColumn(std::move(name), 128, nullable); }
ColumnInfo tinyintColumn(std::string name) { return column(std::move(name), SqlType::TinyInt, 1); }
ColumnInfo bitColumn(std::string name) { return column(std::move(name), SqlType::Bit, 1); }
ColumnInfo datetimeColumn(std::string name) { return column(std::move(name), SqlType::DateTime, 8); }
ColumnInfo numericColumn(std::string name) {
  ColumnInfo c = column(std::move(name), SqlType::Numeric, 17);
  c.precision = 38;
  return c;
}

Value orNull(const std::optional<int64_t> &v) { return v ? Value(*v) : Value(Null{}); }
Value yesNo(bool b) { return std::string(b ? "yes" : "no"); }

// ---- the catalog of the current database ------------------------------------------

struct Obj {
  int64_t id = 0, uid = 0, parent = 0, status = 0;
  std::string name, xtype, owner;
  Value crdate;
};
struct Col {
  int64_t id = 0, colid = 0, xtype = 0, xusertype = 0, length = 0, prec = 0, scale = 0, status = 0, colstat = 0,
          cdefault = 0, domain = 0, number = 0;
  std::string name, autoval;
  bool nullable = false, computed = false, output = false;
  bool identity() const { return status & 128; }
};
struct Type {
  std::string name, owner;
  int64_t xtype = 0, xusertype = 0, length = 0, prec = 0, scale = 0, tdefault = 0, domain = 0;
  bool allowNulls = true;
};
struct Index {
  int64_t id = 0, indid = 0, status = 0, groupid = 1;
  std::string name;
  std::vector<int64_t> keys; // colids by keyno
};
struct Cns {
  int64_t constid = 0, id = 0, colid = 0, status = 0;
};
struct Ref {
  int64_t constid = 0, fkeyid = 0, rkeyid = 0, rkeyindid = 0;
  std::vector<std::pair<int64_t, int64_t>> keys; // (fkey colid, rkey colid) by keyno
};
struct Protect {
  int64_t id = 0, uid = 0, action = 0, type = 0, grantor = 0;
  Value columns;
};

constexpr int64_t kDisabled = 0x800;      // sysobjects.status: constraint under NOCHECK
constexpr int64_t kNotForRepl = 0x200000; // sysobjects.status: NOT FOR REPLICATION
constexpr int64_t kRowGuidCol = 0x2;      // syscolumns.colstat
constexpr int64_t kIdNotForRepl = 0x8;    // syscolumns.colstat

class Catalog {
public:
  explicit Catalog(Call &c) : c_(c) {}

  const std::string &database() {
    if (db_.empty())
      db_ = c_.ctx.currentDatabase();
    return db_;
  }
  const std::string &userName() {
    if (!user_) {
      auto u = c_.text("SELECT USER_NAME()");
      user_ = u.value_or("dbo");
    }
    return *user_;
  }

  bool loadObjects() {
    if (objectsLoaded_)
      return true;
    auto r = c_.run("SELECT o.id, o.name, o.xtype, o.uid, u.name, o.parent_obj, o.status, o.crdate "
                    "FROM sysobjects o LEFT JOIN sysusers u ON u.uid = o.uid ORDER BY o.id");
    if (!r)
      return false;
    for (const auto &row : r->rows) {
      Obj o;
      o.id = valueInt(row[0]);
      o.name = valueText(row[1]);
      o.xtype = trim(valueText(row[2]));
      o.uid = valueInt(row[3]);
      o.owner = isNull(row[4]) ? "dbo" : valueText(row[4]);
      o.parent = valueInt(row[5]);
      o.status = valueInt(row[6]);
      o.crdate = row[7];
      objById_[o.id] = objects.size();
      objects.push_back(std::move(o));
    }
    objectsLoaded_ = true;
    return true;
  }

  bool loadColumns() {
    if (columnsLoaded_)
      return true;
    auto r = c_.run("SELECT id, colid, name, xtype, xusertype, length, xprec, xscale, isnullable, status, colstat, "
                    "cdefault, domain, iscomputed, isoutparam, number, autoval FROM syscolumns ORDER BY id, number, colid");
    if (!r)
      return false;
    for (const auto &row : r->rows) {
      Col k;
      k.id = valueInt(row[0]);
      k.colid = valueInt(row[1]);
      k.name = valueText(row[2]);
      k.xtype = valueInt(row[3]);
      k.xusertype = valueInt(row[4]);
      k.length = valueInt(row[5]);
      k.prec = valueInt(row[6]);
      k.scale = valueInt(row[7]);
      k.nullable = valueInt(row[8]) != 0;
      k.status = valueInt(row[9]);
      k.colstat = valueInt(row[10]);
      k.cdefault = valueInt(row[11]);
      k.domain = valueInt(row[12]);
      k.computed = valueInt(row[13]) != 0;
      k.output = valueInt(row[14]) != 0;
      k.number = valueInt(row[15]);
      k.autoval = valueText(row[16]);
      columns[k.id].push_back(std::move(k));
    }
    columnsLoaded_ = true;
    return true;
  }

  bool loadTypes() {
    if (typesLoaded_)
      return true;
    auto r = c_.run("SELECT t.name, t.xtype, t.xusertype, t.length, t.xprec, t.xscale, t.allownulls, t.tdefault, "
                    "t.domain, u.name FROM systypes t LEFT JOIN sysusers u ON u.uid = t.uid ORDER BY t.xusertype");
    if (!r)
      return false;
    for (const auto &row : r->rows) {
      Type t;
      t.name = valueText(row[0]);
      t.xtype = valueInt(row[1]);
      t.xusertype = valueInt(row[2]);
      t.length = valueInt(row[3]);
      t.prec = valueInt(row[4]);
      t.scale = valueInt(row[5]);
      t.allowNulls = valueInt(row[6]) != 0;
      t.tdefault = valueInt(row[7]);
      t.domain = valueInt(row[8]);
      t.owner = isNull(row[9]) ? "dbo" : valueText(row[9]);
      types.push_back(std::move(t));
    }
    typesLoaded_ = true;
    return true;
  }

  bool loadIndexes() {
    if (indexesLoaded_)
      return true;
    auto r = c_.run("SELECT id, indid, status, name, groupid FROM sysindexes WHERE indid > 0 AND indid < 255 "
                    "ORDER BY id, indid");
    auto k = r ? c_.run("SELECT id, indid, colid FROM sysindexkeys ORDER BY id, indid, keyno") : std::nullopt;
    if (!r || !k)
      return false;
    for (const auto &row : r->rows) {
      Index i;
      i.id = valueInt(row[0]);
      i.indid = valueInt(row[1]);
      i.status = valueInt(row[2]);
      i.name = valueText(row[3]);
      i.groupid = isNull(row[4]) ? 1 : valueInt(row[4]);
      indexes[i.id].push_back(std::move(i));
    }
    for (const auto &row : k->rows)
      for (auto &i : indexes[valueInt(row[0])])
        if (i.indid == valueInt(row[1]))
          i.keys.push_back(valueInt(row[2]));
    indexesLoaded_ = true;
    return true;
  }

  bool loadConstraints() {
    if (constraintsLoaded_)
      return true;
    auto r = c_.run("SELECT constid, id, colid, status FROM sysconstraints ORDER BY constid");
    if (!r)
      return false;
    for (const auto &row : r->rows)
      constraints[valueInt(row[0])] = Cns{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3])};
    constraintsLoaded_ = true;
    return true;
  }

  bool loadReferences() {
    if (referencesLoaded_)
      return true;
    auto r = c_.run("SELECT constid, fkeyid, rkeyid, rkeyindid FROM sysreferences ORDER BY constid");
    auto k = r ? c_.run("SELECT constid, fkey, rkey FROM sysforeignkeys ORDER BY constid, keyno") : std::nullopt;
    if (!r || !k)
      return false;
    for (const auto &row : r->rows)
      references.push_back(Ref{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), {}});
    for (const auto &row : k->rows)
      for (auto &f : references)
        if (f.constid == valueInt(row[0]))
          f.keys.emplace_back(valueInt(row[1]), valueInt(row[2]));
    referencesLoaded_ = true;
    return true;
  }

  std::optional<std::vector<std::pair<int64_t, int64_t>>> dependsRows() {
    auto r = c_.run("SELECT DISTINCT id, depid FROM sysdepends");
    if (!r)
      return std::nullopt;
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto &row : r->rows)
      out.emplace_back(valueInt(row[0]), valueInt(row[1]));
    return out;
  }

  std::optional<std::vector<Protect>> protects() {
    auto r = c_.run("SELECT id, uid, action, protecttype, grantor, columns FROM sysprotects ORDER BY id, uid, action");
    if (!r)
      return std::nullopt;
    std::vector<Protect> out;
    for (const auto &row : r->rows)
      out.push_back(Protect{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), valueInt(row[4]), row[5]});
    return out;
  }

  std::optional<std::map<int64_t, std::string>> userNames() {
    auto r = c_.run("SELECT uid, name FROM sysusers");
    if (!r)
      return std::nullopt;
    std::map<int64_t, std::string> out;
    for (const auto &row : r->rows)
      out[valueInt(row[0])] = valueText(row[1]);
    return out;
  }

  std::string fileGroup(int64_t groupid) {
    auto g = c_.text("SELECT groupname FROM sysfilegroups WHERE groupid = @g", {{"@g", groupid}});
    return g.value_or("PRIMARY");
  }

  // The text kept for an object (a default's or a check's expression).
  std::string objectText(int64_t id) {
    auto r = c_.run("SELECT text FROM syscomments WHERE id = @id ORDER BY number, colid", {{"@id", id}});
    std::string out;
    if (r)
      for (const auto &row : r->rows)
        out += valueText(row[0]);
    return out;
  }
  // A default's expression: bound defaults keep their whole CREATE DEFAULT text.
  std::string defaultText(int64_t id) {
    std::string t = objectText(id);
    std::string low = lowerAscii(t);
    size_t i = low.find_first_not_of(" \t\r\n");
    if (i != std::string::npos && low.compare(i, 6, "create") == 0) {
      size_t as = low.find(" as ", i);
      if (as == std::string::npos)
        as = low.find("\nas", i);
      if (as != std::string::npos) {
        t = t.substr(as + 3);
        size_t b = t.find_first_not_of(" \t\r\n");
        t = b == std::string::npos ? "" : t.substr(b);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n' || t.back() == ';'))
          t.pop_back();
        t = "(" + t + ")";
      }
    }
    return t;
  }

  const Obj *object(int64_t id) const {
    auto it = objById_.find(id);
    return it == objById_.end() ? nullptr : &objects[it->second];
  }
  std::string objectName(int64_t id) const {
    auto o = object(id);
    return o ? o->name : std::string();
  }
  const std::vector<Col> &columnsOf(int64_t id) {
    static const std::vector<Col> none;
    auto it = columns.find(id);
    return it == columns.end() ? none : it->second;
  }
  std::string columnName(int64_t id, int64_t colid) {
    for (const auto &k : columnsOf(id))
      if (k.colid == colid && k.number == 0)
        return k.name;
    return {};
  }
  const Type *typeByUser(int64_t xusertype) const {
    for (const auto &t : types)
      if (t.xusertype == xusertype)
        return &t;
    return nullptr;
  }
  // The system type a column or type is stored as.
  std::string baseTypeName(int64_t xtype) const {
    for (const auto &t : types)
      if (t.xusertype == xtype)
        return t.name;
    return {};
  }
  std::string typeName(const Col &k) const {
    auto t = typeByUser(k.xusertype);
    return t ? t->name : baseTypeName(k.xtype);
  }
  const Index *indexOf(int64_t id, int64_t indid) {
    for (const auto &i : indexes[id])
      if (i.indid == indid)
        return &i;
    return nullptr;
  }
  std::string keyList(int64_t id, const std::vector<int64_t> &colids) {
    std::vector<std::string> names;
    for (auto colid : colids)
      names.push_back(columnName(id, colid));
    return join(names);
  }

  // The object a name given to a procedure stands for: [db.][owner.]name in
  // this database; an unqualified name is the caller's own object, else dbo's.
  // nullptr when there is none; the error for a foreign database is sent here.
  const Obj *resolve(std::string_view text, bool *foreignDb = nullptr) {
    auto parts = splitObjectName(text);
    if (parts.size() > 3 || parts.back().empty())
      return nullptr;
    if (parts.size() == 3 && !parts[0].empty() && !same(parts[0], database())) {
      if (foreignDb)
        *foreignDb = true;
      c_.fail(15250, "The database name component of the object qualifier must be the name of the current database.");
      return nullptr;
    }
    const std::string owner = parts.size() >= 2 ? parts[parts.size() - 2] : "";
    return find(parts.back(), owner);
  }
  // Top-level objects (constraints and triggers too) by name and owner ("" = own, else dbo).
  const Obj *find(std::string_view name, std::string_view owner) {
    const Obj *own = nullptr, *dbo = nullptr;
    for (const auto &o : objects) {
      if (!same(o.name, name))
        continue;
      if (!owner.empty()) {
        if (same(o.owner, owner))
          return &o;
        continue;
      }
      if (!own && same(o.owner, userName()))
        own = &o;
      if (!dbo && o.uid == 1)
        dbo = &o;
    }
    return own ? own : dbo;
  }

  int notFound(std::string_view text) {
    return c_.fail(15009, "The object '" + std::string(text) + "' does not exist in database '" + database() + "'.");
  }

  static std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  }

  std::vector<Obj> objects;
  std::map<int64_t, std::vector<Col>> columns;
  std::vector<Type> types;
  std::map<int64_t, std::vector<Index>> indexes;
  std::map<int64_t, Cns> constraints;
  std::vector<Ref> references;

private:
  Call &c_;
  std::string db_;
  std::optional<std::string> user_;
  std::map<int64_t, size_t> objById_;
  bool objectsLoaded_ = false, columnsLoaded_ = false, typesLoaded_ = false, indexesLoaded_ = false,
       constraintsLoaded_ = false, referencesLoaded_ = false;
};

bool isTable(const Obj &o) { return o.xtype == "U" || o.xtype == "S"; }

// ---- ODBC descriptions of the types ---------------------------------------------------

struct OdbcType {
  int64_t dataType = 0;              // ODBC 2 code
  std::optional<int64_t> precision;  // nullopt: from the column
  int64_t length = 0;                // 0: from the column
  std::optional<int64_t> scale, radix;
  int64_t ssType = 0, ssNullType = 0;
  bool charLike = false; // CHAR_OCTET_LENGTH applies
};

OdbcType odbcType(const Col &k) {
  const int64_t big = 2147483647;
  switch (k.xtype) {
  case 34: return {-4, big, big, {}, {}, 34, 34, true};
  case 35: return {-1, big, big, {}, {}, 35, 35, true};
  case 99: return {-10, 1073741823, 2147483646, {}, {}, 35, 35, true};
  case 36: return {-11, 36, 16, {}, {}, 39, 39, false};
  case 48: return {-6, 3, 1, 0, 10, 48, 38, false};
  case 52: return {5, 5, 2, 0, 10, 52, 38, false};
  case 56: return {4, 10, 4, 0, 10, 56, 38, false};
  case 58: return {11, 16, 16, 0, {}, 58, 111, false};
  case 59: return {7, 7, 4, {}, 10, 59, 109, false};
  case 60: return {3, 19, 21, 4, 10, 60, 110, false};
  case 61: return {11, 23, 16, 3, {}, 61, 111, false};
  case 62: return {6, 15, 8, {}, 10, 62, 109, false};
  case 104: return {-7, 1, 1, 0, {}, 50, 50, false};
  case 106: return {3, k.prec, k.prec + 2, k.scale, 10, 55, 106, false};
  case 108: return {2, k.prec, k.prec + 2, k.scale, 10, 63, 108, false};
  case 122: return {3, 10, 12, 4, 10, 122, 110, false};
  case 165: return {-3, k.length, k.length, {}, {}, 37, 37, true};
  case 167: return {12, k.length, k.length, {}, {}, 39, 39, true};
  case 173: return {-2, k.length, k.length, {}, {}, 45, 37, true};
  case 175: return {1, k.length, k.length, {}, {}, 47, 39, true};
  case 189: return {-2, 8, 8, {}, {}, 45, 45, true};
  case 231: return {-9, k.length / 2, k.length, {}, {}, 39, 39, true};
  case 239: return {-8, k.length / 2, k.length, {}, {}, 47, 39, true};
  default: return {0, k.length, k.length, {}, {}, k.xtype, k.xtype, false};
  }
}

// DATA_TYPE .. IS_NULLABLE of sp_columns and sp_sproc_columns for one column.
struct OdbcRow {
  Value dataType, typeName, precision, length, scale, radix, nullable, sqlDataType, datetimeSub, octetLength, isNullable,
      ssType;
};

OdbcRow odbcRow(Catalog &cat, const Col &k, bool nullable, int odbcVer) {
  const OdbcType t = odbcType(k);
  const bool dateType = k.xtype == 58 || k.xtype == 61;
  OdbcRow r;
  r.dataType = (odbcVer >= 3 && dateType) ? int64_t(93) : t.dataType;
  std::string name = cat.typeName(k);
  if (k.identity())
    name += " identity";
  r.typeName = name;
  r.precision = *t.precision;
  r.length = t.length;
  r.scale = orNull(t.scale);
  r.radix = orNull(t.radix);
  r.nullable = int64_t(nullable ? 1 : 0);
  r.sqlDataType = (odbcVer >= 3 && dateType) ? int64_t(9) : t.dataType;
  r.datetimeSub = (odbcVer >= 3 && dateType) ? Value(int64_t(3)) : Value(Null{});
  r.octetLength = t.charLike ? Value(t.length) : Value(Null{});
  r.isNullable = std::string(nullable ? "YES" : "NO");
  r.ssType = nullable ? t.ssNullType : t.ssType;
  return r;
}

// ---- sp_help pieces ---------------------------------------------------------------------

const char *objectTypeName(std::string_view xtype) {
  static const std::pair<const char *, const char *> names[] = {
      {"C", "check cns"},        {"D", "default (maybe cns)"}, {"F", "foreign key cns"}, {"L", "log"},
      {"P", "stored procedure"}, {"PK", "primary key cns"},    {"RF", "replication filter stored procedure"},
      {"R", "rule"},             {"S", "system table"},        {"TR", "trigger"},
      {"U", "user table"},       {"UQ", "unique key cns"},     {"V", "view"},
      {"X", "extended stored proc"}};
  for (const auto &[x, n] : names)
    if (xtype == x)
      return n;
  return "object";
}

std::string padded5(const Value &v) {
  std::string s = isNull(v) ? "" : valueText(v);
  s.resize(5, ' ');
  return s;
}

bool precScaleType(int64_t xtype) {
  switch (xtype) {
  case 48: case 52: case 56: case 59: case 60: case 62: case 106: case 108: case 122: return true;
  default: return false;
  }
}

// sp_helpindex's answer for a table (0, or 1 after an error).
int helpIndex(Call &c, Catalog &cat, const Obj &o) {
  if (!cat.loadIndexes() || !cat.loadColumns())
    return 1;
  auto list = cat.indexes[o.id];
  if (list.empty()) {
    sendMessage(c.ctx, c.sink, c.proc, 15472, 10, "The object does not have any indexes.");
    return 0;
  }
  std::sort(list.begin(), list.end(), [](const Index &a, const Index &b) { return lowerAscii(a.name) < lowerAscii(b.name); });
  std::vector<std::vector<Value>> rows;
  for (const auto &i : list) {
    std::string d = (i.status & 16) ? "clustered" : "nonclustered";
    static const std::pair<int64_t, const char *> bits[] = {
        {1, "ignore duplicate keys"}, {2, "unique"},       {4, "ignore duplicate rows"}, {32, "hypothetical"},
        {64, "statistics"},           {2048, "primary key"}, {4096, "unique key"},       {8388608, "auto create"},
        {16777216, "stats no recompute"}};
    for (const auto &[bit, text] : bits)
      if (i.status & bit)
        d += std::string(", ") + text;
    d += " located on " + cat.fileGroup(i.groupid);
    rows.push_back({i.name, d, cat.keyList(o.id, i.keys)});
  }
  sendResult(c.sink, {sysnameColumn("index_name", false), charColumn("index_description", 210), ncharColumn("index_keys", 2126)},
             rows);
  return 0;
}

// The one column of the table a check's text names; "" when it names none or several.
std::string onlyColumn(Catalog &cat, int64_t table, const std::string &text) {
  std::set<std::string> named;
  auto note = [&](const std::string &word) {
    for (const auto &k : cat.columnsOf(table))
      if (k.number == 0 && same(k.name, word))
        named.insert(k.name);
  };
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '\'') {
      for (++i; i < text.size(); ++i)
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'')
            ++i;
          else
            break;
        }
      ++i;
    } else if (ch == '[' || ch == '"') {
      const char close = ch == '[' ? ']' : '"';
      std::string word;
      for (++i; i < text.size(); ++i) {
        if (text[i] == close) {
          if (i + 1 < text.size() && text[i + 1] == close) {
            word += close;
            ++i;
            continue;
          }
          break;
        }
        word += text[i];
      }
      ++i;
      note(word);
    } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || (ch & 0x80)) {
      std::string word;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '@' ||
                                 text[i] == '#' || text[i] == '$' || (text[i] & 0x80)))
        word += text[i++];
      note(word);
    } else {
      ++i;
    }
  }
  return named.size() == 1 ? *named.begin() : std::string();
}

// sp_helpconstraint's answer for a table.
int helpConstraint(Call &c, Catalog &cat, const Obj &o, const std::string &given, bool withName) {
  if (!cat.loadIndexes() || !cat.loadColumns() || !cat.loadConstraints() || !cat.loadReferences())
    return 1;
  if (withName)
    sendResult(c.sink, {ncharColumn("Object Name", 776)}, {{given}});
  struct Row {
    std::string sortName;
    std::vector<Value> values;
  };
  std::vector<Row> rows;
  for (const auto &k : cat.objects) {
    if (k.parent != o.id)
      continue;
    const bool fk = k.xtype == "F", check = k.xtype == "C";
    if (!(fk || check || k.xtype == "PK" || k.xtype == "UQ" || k.xtype == "D"))
      continue;
    auto cns = cat.constraints.find(k.id);
    const int64_t colid = cns == cat.constraints.end() ? 0 : cns->second.colid;
    std::string type, keys;
    if (k.xtype == "PK" || k.xtype == "UQ") {
      const Index *ix = nullptr;
      for (const auto &i : cat.indexes[o.id])
        if (same(i.name, k.name))
          ix = &i;
      type = std::string(k.xtype == "PK" ? "PRIMARY KEY" : "UNIQUE") +
             (ix && (ix->status & 16) ? " (clustered)" : " (non-clustered)");
      keys = ix ? cat.keyList(o.id, ix->keys) : "";
    } else if (fk) {
      type = "FOREIGN KEY";
    } else if (check) {
      keys = cat.objectText(k.id);
      std::string col = colid > 0 ? cat.columnName(o.id, colid) : onlyColumn(cat, o.id, keys);
      type = col.empty() ? "CHECK Table Level " : "CHECK on column " + col;
    } else {
      type = "DEFAULT on column " + cat.columnName(o.id, colid);
      keys = cat.objectText(k.id);
    }
    const bool stated = fk || check;
    Value enabled = std::string(stated ? ((k.status & kDisabled) ? "Disabled" : "Enabled") : "(n/a)");
    Value repl = std::string(stated ? ((k.status & kNotForRepl) ? "Not_For_Replication" : "Is_For_Replication") : "(n/a)");
    if (fk) {
      const Ref *ref = nullptr;
      for (const auto &f : cat.references)
        if (f.constid == k.id)
          ref = &f;
      std::vector<int64_t> fcols, rcols;
      if (ref)
        for (auto [f, r] : ref->keys) {
          fcols.push_back(f);
          rcols.push_back(r);
        }
      rows.push_back({lowerAscii(k.name), {type, k.name, enabled, repl, cat.keyList(o.id, fcols)}});
      if (ref) {
        const Obj *target = cat.object(ref->rkeyid);
        std::string to = cat.database() + "." + (target ? target->owner + "." + target->name : std::string("?"));
        rows.push_back({lowerAscii(k.name),
                        {std::string(" "), std::string(" "), std::string(" "), std::string(" "),
                         "REFERENCES " + to + " (" + cat.keyList(ref->rkeyid, rcols) + ")"}});
      }
    } else {
      rows.push_back({lowerAscii(k.name), {type, k.name, enabled, repl, keys}});
    }
  }
  // by name; a foreign key's REFERENCES line right after it
  std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.sortName < b.sortName; });
  if (rows.empty()) {
    sendMessage(c.ctx, c.sink, c.proc, 15469, 10, "No constraints are defined on this object.");
  } else {
    std::vector<std::vector<Value>> out;
    for (auto &r : rows)
      out.push_back(std::move(r.values));
    sendResult(c.sink,
               {ncharColumn("constraint_type", 146), sysnameColumn("constraint_name"), charColumn("status_enabled", 8),
                charColumn("status_for_replication", 19), ncharColumn("constraint_keys", 2126)},
               out);
  }
  std::vector<std::vector<Value>> referenced;
  for (const auto &f : cat.references) {
    if (f.rkeyid != o.id)
      continue;
    const Obj *from = cat.object(f.fkeyid);
    if (from)
      referenced.push_back({cat.database() + "." + from->owner + "." + from->name + ": " + cat.objectName(f.constid)});
  }
  if (referenced.empty()) {
    sendMessage(c.ctx, c.sink, c.proc, 15470, 10, "No foreign keys reference this table.");
  } else {
    std::sort(referenced.begin(), referenced.end(),
              [](const auto &a, const auto &b) { return lowerAscii(valueText(a[0])) < lowerAscii(valueText(b[0])); });
    sendResult(c.sink, {ncharColumn("Table is referenced by foreign key", 1024)}, referenced);
  }
  return 0;
}

// ---- the procedures ----------------------------------------------------------------------------

int spHelp(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_help"};
  auto a = bindArgs(c, in, {"@objname"});
  if (!a)
    return 1;
  Catalog cat(c);
  if (!cat.loadObjects() || !cat.loadTypes())
    return 1;
  auto typeRows = [&](std::optional<std::string> only) {
    std::vector<std::vector<Value>> rows;
    std::vector<const Type *> list;
    for (const auto &t : cat.types)
      if (t.xusertype > 256 && (!only || same(t.name, *only)))
        list.push_back(&t);
    std::sort(list.begin(), list.end(), [](auto *x, auto *y) { return lowerAscii(x->name) < lowerAscii(y->name); });
    for (const auto *t : list) {
      const bool numeric = precScaleType(t->xtype) || t->xtype == 106 || t->xtype == 108;
      Col probe;
      probe.xtype = t->xtype;
      probe.length = t->length;
      probe.prec = t->prec;
      probe.scale = t->scale;
      const OdbcType o = odbcType(probe);
      rows.push_back({t->name, cat.baseTypeName(t->xtype), t->length, *o.precision,
                      numeric ? orNull(o.scale) : Value(Null{}), yesNo(t->allowNulls),
                      t->tdefault ? cat.objectName(t->tdefault) : std::string("none"),
                      t->domain ? cat.objectName(t->domain) : std::string("none")});
    }
    return rows;
  };
  auto given = argText(*a, 0);
  if (!given) {
    std::vector<const Obj *> list;
    for (const auto &o : cat.objects)
      list.push_back(&o);
    std::sort(list.begin(), list.end(), [](const Obj *x, const Obj *y) {
      std::string tx = objectTypeName(x->xtype), ty = objectTypeName(y->xtype);
      if (tx != ty)
        return tx > ty;
      return lowerAscii(x->name) < lowerAscii(y->name);
    });
    std::vector<std::vector<Value>> rows;
    for (const auto *o : list)
      rows.push_back({o->name, o->owner, std::string(objectTypeName(o->xtype))});
    sendResult(sink, {sysnameColumn("Name"), sysnameColumn("Owner"), ncharColumn("Object_type", 31)}, rows);
    sendResult(sink,
               {sysnameColumn("User_type"), sysnameColumn("Storage_type"), smallintColumn("Length"), intColumn("Prec"),
                intColumn("Scale"), charColumn("Nullable", 35), sysnameColumn("Default_name"), sysnameColumn("Rule_name")},
               typeRows(std::nullopt));
    return 0;
  }
  bool foreign = false;
  const Obj *o = cat.resolve(*given, &foreign);
  if (foreign)
    return 1;
  if (!o) {
    auto parts = splitObjectName(*given);
    auto rows = typeRows(parts.back());
    if (parts.size() == 1 && !rows.empty()) {
      sendResult(sink,
                 {sysnameColumn("Type_name"), sysnameColumn("Storage_type"), smallintColumn("Length"), intColumn("Prec"),
                  intColumn("Scale"), charColumn("Nullable", 35), sysnameColumn("Default_name"), sysnameColumn("Rule_name")},
                 rows);
      return 0;
    }
    return cat.notFound(*given);
  }
  sendResult(sink, {sysnameColumn("Name"), sysnameColumn("Owner"), ncharColumn("Type", 31), datetimeColumn("Created_datetime")},
             {{o->name, o->owner, std::string(objectTypeName(o->xtype)), o->crdate}});
  if (!cat.loadColumns())
    return 1;
  const auto &cols = cat.columnsOf(o->id);
  if (o->xtype == "P" || o->xtype == "X" || o->xtype == "RF") {
    std::vector<std::vector<Value>> rows;
    for (const auto &k : cols) {
      const OdbcType t = odbcType(k);
      rows.push_back({k.name, cat.typeName(k), k.length, *t.precision, orNull(t.scale), k.colid});
    }
    if (!rows.empty())
      sendResult(sink,
                 {sysnameColumn("Parameter_name"), sysnameColumn("Type"), smallintColumn("Length"), intColumn("Prec"),
                  intColumn("Scale"), smallintColumn("Param_order")},
                 rows);
    return 0;
  }
  if (!(isTable(*o) || o->xtype == "V"))
    return 0;
  std::vector<std::vector<Value>> rows;
  const Col *identity = nullptr, *rowguid = nullptr;
  for (const auto &k : cols) {
    if (k.number != 0)
      continue;
    if (k.identity() && !identity)
      identity = &k;
    if ((k.colstat & kRowGuidCol) && !rowguid)
      rowguid = &k;
    const OdbcType t = odbcType(k);
    const bool ps = precScaleType(k.xtype);
    const bool charBin = k.xtype == 167 || k.xtype == 175 || k.xtype == 165 || k.xtype == 173;
    rows.push_back({k.name, cat.typeName(k), yesNo(k.computed), k.length,
                    padded5(ps ? Value(*t.precision) : Value(Null{})), padded5(ps ? orNull(t.scale) : Value(Null{})),
                    yesNo(k.nullable), std::string(charBin ? "no" : "(n/a)"),
                    std::string(charBin ? (k.nullable ? "yes" : "no") : "(n/a)")});
  }
  sendResult(sink,
             {sysnameColumn("Column_name"), sysnameColumn("Type"), charColumn("Computed", 35), intColumn("Length"),
              fixedCharColumn("Prec", 5), fixedCharColumn("Scale", 5), charColumn("Nullable", 35),
              charColumn("TrimTrailingBlanks", 35), charColumn("FixedLenNullInSource", 35)},
             rows);
  if (identity) {
    int64_t seed = 1, incr = 1;
    auto comma = identity->autoval.find(',');
    if (comma != std::string::npos) {
      seed = std::atoll(identity->autoval.substr(0, comma).c_str());
      incr = std::atoll(identity->autoval.substr(comma + 1).c_str());
    }
    sendResult(sink,
               {sysnameColumn("Identity"), numericColumn("Seed"), numericColumn("Increment"), intColumn("Not For Replication")},
               {{identity->name, DecimalValue{seed, 0}, DecimalValue{incr, 0},
                 int64_t((identity->colstat & kIdNotForRepl) ? 1 : 0)}});
  } else {
    sendResult(sink,
               {sysnameColumn("Identity"), numericColumn("Seed"), numericColumn("Increment"), intColumn("Not For Replication")},
               {{std::string("No identity column defined."), Null{}, Null{}, Null{}}});
  }
  sendResult(sink, {sysnameColumn("RowGuidCol")},
             {{rowguid ? rowguid->name : std::string("No rowguidcol column defined.")}});
  if (!isTable(*o))
    return 0;
  if (!cat.loadIndexes())
    return 1;
  int64_t group = 1;
  for (const auto &i : cat.indexes[o->id])
    if (i.indid == 1)
      group = i.groupid;
  sendResult(sink, {sysnameColumn("Data_located_on_filegroup")}, {{cat.fileGroup(group)}});
  if (helpIndex(c, cat, *o))
    return 1;
  return helpConstraint(c, cat, *o, *given, false);
}

int spHelpIndex(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpindex"};
  auto a = bindArgs(c, in, {"@objname"});
  if (!a || missing(c, *a, 0, "@objname"))
    return 1;
  Catalog cat(c);
  if (!cat.loadObjects())
    return 1;
  const std::string given = *argText(*a, 0);
  bool foreign = false;
  const Obj *o = cat.resolve(given, &foreign);
  if (foreign)
    return 1;
  if (!o)
    return cat.notFound(given);
  return helpIndex(c, cat, *o);
}

int spHelpConstraint(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpconstraint"};
  auto a = bindArgs(c, in, {"@objname", "@nomsg"});
  if (!a || missing(c, *a, 0, "@objname"))
    return 1;
  Catalog cat(c);
  if (!cat.loadObjects())
    return 1;
  const std::string given = *argText(*a, 0);
  bool foreign = false;
  const Obj *o = cat.resolve(given, &foreign);
  if (foreign)
    return 1;
  if (!o)
    return cat.notFound(given);
  if (!isTable(*o))
    return c.fail(15218, "Object '" + given + "' is not a table.");
  return helpConstraint(c, cat, *o, given, !same(argText(*a, 1).value_or("msg"), "nomsg"));
}

// ---- sp_helprotect ----------------------------------------------------------------------------

int spHelpProtect(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_helprotect"};
  auto a = bindArgs(c, in, {"@name", "@username", "@grantorname", "@permissionarea"});
  if (!a)
    return 1;
  Catalog cat(c);
  if (!cat.loadObjects() || !cat.loadColumns())
    return 1;
  const auto name = argText(*a, 0), grantee = argText(*a, 1), grantor = argText(*a, 2);
  const std::string area = lowerAscii(argText(*a, 3).value_or("o s"));
  const bool objectsWanted = area.find('o') != std::string::npos, statementsWanted = area.find('s') != std::string::npos;
  if (area.find_first_not_of("os ,") != std::string::npos || (!objectsWanted && !statementsWanted))
    return c.fail(15300, "The permission area must be 'o' for object permissions, 's' for statement permissions, or both.");
  auto users = cat.userNames();
  auto rows = users ? cat.protects() : std::nullopt;
  if (!rows)
    return 1;
  auto userOf = [&](int64_t uid) {
    auto it = users->find(uid);
    return it == users->end() ? std::string() : it->second;
  };
  // @name: an object of this database, or the name of a statement permission
  const Obj *only = nullptr;
  int64_t onlyAction = 0;
  if (name) {
    bool foreign = false;
    only = cat.resolve(*name, &foreign);
    if (foreign)
      return 1;
    if (!only) {
      for (int64_t act : {198, 203, 207, 222, 228, 233, 235, 236})
        if (same(roles::actionName(int(act)), *name))
          onlyAction = act;
      if (!onlyAction)
        return c.fail(15330, "There are no matching rows on which to report.");
    }
  }
  if (grantee && !std::any_of(users->begin(), users->end(), [&](auto &u) { return same(u.second, *grantee); }))
    return c.fail(15008, "User '" + *grantee + "' does not exist in the current database.");
  struct Out {
    std::vector<std::string> key;
    std::vector<Value> values;
  };
  std::vector<Out> out;
  for (const auto &p : *rows) {
    const bool statement = p.id == 0;
    if (statement ? !statementsWanted : !objectsWanted)
      continue;
    if (only && p.id != only->id)
      continue;
    if (onlyAction && (!statement || p.action != onlyAction))
      continue;
    const std::string who = userOf(p.uid), by = userOf(p.grantor);
    if ((grantee && !same(who, *grantee)) || (grantor && !same(by, *grantor)))
      continue;
    std::string owner = ".", object = ".";
    if (!statement) {
      const Obj *o = cat.object(p.id);
      if (!o)
        continue;
      owner = o->owner;
      object = o->name;
    }
    std::string type = p.type == roles::kDeny ? "Deny" : p.type == roles::kGrantWithGrant ? "Grant_WGO" : "Grant";
    type.resize(10, ' ');
    std::vector<std::string> cols;
    const Bytes *bits = std::get_if<Bytes>(&p.columns);
    const bool columnAction = p.action == 193 || p.action == 197 || p.action == 26;
    if (statement || !columnAction || !bits) {
      cols.push_back(statement || !columnAction ? "." : "(All+New)");
    } else if (!bits->empty() && ((*bits)[0] & 1)) {
      cols.push_back("(All+New)");
    } else {
      for (const auto &k : cat.columnsOf(p.id)) {
        const auto byte = size_t(k.colid / 8);
        if (k.number == 0 && byte < bits->size() && ((*bits)[byte] >> (k.colid % 8) & 1))
          cols.push_back(k.name);
      }
    }
    for (const auto &col : cols)
      out.push_back({{lowerAscii(owner), lowerAscii(object), lowerAscii(who), lowerAscii(by), type, roles::actionName(int(p.action)), lowerAscii(col)},
                     {owner, object, who, by, type, std::string(roles::actionName(int(p.action))), col}});
  }
  if (out.empty())
    return c.fail(15330, "There are no matching rows on which to report.", 11);
  std::sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
  std::vector<std::vector<Value>> values;
  for (auto &o : out)
    values.push_back(std::move(o.values));
  sendResult(sink,
             {sysnameColumn("Owner"), sysnameColumn("Object"), sysnameColumn("Grantee"), sysnameColumn("Grantor"),
              fixedCharColumn("ProtectType", 10), charColumn("Action", 20), sysnameColumn("Column")},
             values);
  return 0;
}

// ---- ODBC catalog procedures ----------------------------------------------------------------

// A qualifier must name the current database (15250 otherwise).
bool qualifierOk(Call &c, Catalog &cat, const std::optional<std::string> &q) {
  if (!q || q->empty() || same(*q, cat.database()))
    return true;
  c.fail(15250, "The database name component of the object qualifier must be the name of the current database.");
  return false;
}

// Tables named exactly (sp_pkeys, sp_fkeys): owner given, else the caller's own, else dbo's.
const Obj *exactTable(Catalog &cat, const std::string &name, const std::optional<std::string> &owner) {
  const Obj *o = cat.find(name, owner.value_or(""));
  return o && (isTable(*o) || o->xtype == "V") ? o : nullptr;
}

int spPkeys(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_pkeys"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !cat.loadObjects() || !cat.loadColumns() || !cat.loadIndexes())
    return 1;
  std::vector<std::vector<Value>> rows;
  if (const Obj *o = exactTable(cat, *argText(*a, 0), argText(*a, 1)))
    for (const auto &i : cat.indexes[o->id]) {
      if (!(i.status & 2048))
        continue;
      for (size_t k = 0; k < i.keys.size(); ++k)
        rows.push_back({cat.database(), o->owner, o->name, cat.columnName(o->id, i.keys[k]), int64_t(k + 1), i.name});
    }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              sysnameColumn("COLUMN_NAME"), smallintColumn("KEY_SEQ"), sysnameColumn("PK_NAME")},
             rows);
  return 0;
}

int spFkeys(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_fkeys"};
  auto a = bindArgs(c, in, {"@pktable_name", "@pktable_owner", "@pktable_qualifier", "@fktable_name", "@fktable_owner",
                            "@fktable_qualifier"});
  if (!a)
    return 1;
  const auto pkName = argText(*a, 0), fkName = argText(*a, 3);
  if (!pkName && !fkName)
    return c.fail(15252, "Either the primary key table name or the foreign key table name must be given.");
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !qualifierOk(c, cat, argText(*a, 5)) || !cat.loadObjects() ||
      !cat.loadColumns() || !cat.loadIndexes() || !cat.loadReferences())
    return 1;
  const Obj *pk = pkName ? exactTable(cat, *pkName, argText(*a, 1)) : nullptr;
  const Obj *fk = fkName ? exactTable(cat, *fkName, argText(*a, 4)) : nullptr;
  struct Out {
    std::tuple<std::string, std::string, int64_t> key;
    std::vector<Value> values;
  };
  std::vector<Out> out;
  if ((!pkName || pk) && (!fkName || fk))
    for (const auto &f : cat.references) {
      if ((pk && f.rkeyid != pk->id) || (fk && f.fkeyid != fk->id))
        continue;
      const Obj *p = cat.object(f.rkeyid), *r = cat.object(f.fkeyid);
      if (!p || !r)
        continue;
      const Index *ix = cat.indexOf(f.rkeyid, f.rkeyindid);
      for (size_t k = 0; k < f.keys.size(); ++k) {
        // by the other table when one is fixed: foreign keys of a primary key table, or the reverse
        const Obj *by = pkName ? r : p;
        out.push_back({{lowerAscii(by->owner), lowerAscii(by->name), int64_t(k + 1)},
                       {cat.database(), p->owner, p->name, cat.columnName(p->id, f.keys[k].second), cat.database(),
                        r->owner, r->name, cat.columnName(r->id, f.keys[k].first), int64_t(k + 1), int64_t(1), int64_t(1),
                        cat.objectName(f.constid), ix ? Value(ix->name) : Value(Null{})}});
      }
    }
  std::stable_sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
  std::vector<std::vector<Value>> rows;
  for (auto &o : out)
    rows.push_back(std::move(o.values));
  sendResult(sink,
             {sysnameColumn("PKTABLE_QUALIFIER"), sysnameColumn("PKTABLE_OWNER"), sysnameColumn("PKTABLE_NAME"),
              sysnameColumn("PKCOLUMN_NAME"), sysnameColumn("FKTABLE_QUALIFIER"), sysnameColumn("FKTABLE_OWNER"),
              sysnameColumn("FKTABLE_NAME"), sysnameColumn("FKCOLUMN_NAME"), smallintColumn("KEY_SEQ"),
              smallintColumn("UPDATE_RULE"), smallintColumn("DELETE_RULE"), sysnameColumn("FK_NAME"),
              sysnameColumn("PK_NAME")},
             rows);
  return 0;
}

const char *tableType(std::string_view xtype) {
  return xtype == "U" ? "TABLE" : xtype == "S" ? "SYSTEM TABLE" : xtype == "V" ? "VIEW" : nullptr;
}

// "'TABLE','VIEW'" (quotes optional) as upper-case words.
std::set<std::string> tableTypes(const std::string &list) {
  std::set<std::string> out;
  std::string cur;
  auto flush = [&] {
    while (!cur.empty() && cur.back() == ' ')
      cur.pop_back();
    size_t b = cur.find_first_not_of(' ');
    if (b != std::string::npos) {
      out.insert(upperAscii(cur.substr(b)));
    }
    cur.clear();
  };
  for (char ch : list) {
    if (ch == ',')
      flush();
    else if (ch != '\'' && ch != '"')
      cur += ch;
  }
  flush();
  return out;
}

int spTables(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_tables"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@table_type"});
  if (!a)
    return 1;
  const std::vector<ColumnInfo> cols{sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"),
                                     sysnameColumn("TABLE_NAME"), charColumn("TABLE_TYPE", 32), charColumn("REMARKS", 254)};
  const auto name = argText(*a, 0), owner = argText(*a, 1), qualifier = argText(*a, 2), types = argText(*a, 3);
  Catalog cat(c);
  std::vector<std::vector<Value>> rows;
  // the enumerations of ODBC: databases, owners, table types
  if (qualifier && *qualifier == "%" && owner && owner->empty() && name && name->empty()) {
    auto r = c.run("SELECT name FROM master.dbo.sysdatabases ORDER BY name");
    if (!r)
      return 1;
    for (const auto &row : r->rows)
      rows.push_back({row[0], Null{}, Null{}, Null{}, Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  if (owner && *owner == "%" && qualifier && qualifier->empty() && name && name->empty()) {
    if (!cat.loadObjects())
      return 1;
    std::set<std::string> owners;
    for (const auto &o : cat.objects)
      if (tableType(o.xtype))
        owners.insert(o.owner);
    for (const auto &o : owners)
      rows.push_back({Null{}, o, Null{}, Null{}, Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  if (types && *types == "%" && qualifier && qualifier->empty() && owner && owner->empty() && name && name->empty()) {
    for (const char *t : {"SYSTEM TABLE", "TABLE", "VIEW"})
      rows.push_back({Null{}, Null{}, Null{}, std::string(t), Null{}});
    sendResult(sink, cols, rows);
    return 0;
  }
  if (!qualifierOk(c, cat, qualifier) || !cat.loadObjects())
    return 1;
  const std::set<std::string> wanted = types ? tableTypes(*types) : std::set<std::string>{"TABLE", "SYSTEM TABLE", "VIEW"};
  std::vector<const Obj *> list;
  for (const auto &o : cat.objects) {
    const char *t = tableType(o.xtype);
    if (t && wanted.count(t) && matches(name, o.name) && matches(owner, o.owner))
      list.push_back(&o);
  }
  std::sort(list.begin(), list.end(), [](const Obj *x, const Obj *y) {
    return std::make_tuple(std::string(tableType(x->xtype)), lowerAscii(x->owner), lowerAscii(x->name)) <
           std::make_tuple(std::string(tableType(y->xtype)), lowerAscii(y->owner), lowerAscii(y->name));
  });
  for (const auto *o : list)
    rows.push_back({cat.database(), o->owner, o->name, std::string(tableType(o->xtype)), Null{}});
  sendResult(sink, cols, rows);
  return 0;
}

int spColumns(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_columns"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@column_name", "@ODBCVer"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !cat.loadObjects() || !cat.loadColumns() || !cat.loadTypes())
    return 1;
  const auto name = argText(*a, 0), owner = argText(*a, 1), column = argText(*a, 3);
  const int odbcVer = int(argInt(*a, 4).value_or(2));
  std::vector<const Obj *> list;
  for (const auto &o : cat.objects)
    if ((isTable(o) || o.xtype == "V") && matches(name, o.name) && matches(owner, o.owner))
      list.push_back(&o);
  std::sort(list.begin(), list.end(), [](const Obj *x, const Obj *y) {
    return std::make_pair(lowerAscii(x->owner), lowerAscii(x->name)) < std::make_pair(lowerAscii(y->owner), lowerAscii(y->name));
  });
  std::vector<std::vector<Value>> rows;
  for (const auto *o : list)
    for (const auto &k : cat.columnsOf(o->id)) {
      if (k.number != 0 || !matches(column, k.name))
        continue;
      const OdbcRow r = odbcRow(cat, k, k.nullable, odbcVer);
      Value def = k.cdefault ? Value(cat.defaultText(k.cdefault)) : Value(Null{});
      rows.push_back({cat.database(), o->owner, o->name, k.name, r.dataType, r.typeName, r.precision, r.length, r.scale,
                      r.radix, r.nullable, Null{}, def, r.sqlDataType, r.datetimeSub, r.octetLength, k.colid, r.isNullable,
                      r.ssType});
    }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              sysnameColumn("COLUMN_NAME"), smallintColumn("DATA_TYPE"), sysnameColumn("TYPE_NAME"),
              intColumn("PRECISION"), intColumn("LENGTH"), smallintColumn("SCALE"), smallintColumn("RADIX"),
              smallintColumn("NULLABLE"), charColumn("REMARKS", 254), ncharColumn("COLUMN_DEF", 4000),
              smallintColumn("SQL_DATA_TYPE"), smallintColumn("SQL_DATETIME_SUB"), intColumn("CHAR_OCTET_LENGTH"),
              intColumn("ORDINAL_POSITION"), charColumn("IS_NULLABLE", 254), tinyintColumn("SS_DATA_TYPE")},
             rows);
  return 0;
}

// Procedures of the current database with their group numbers, filtered by name and owner patterns.
std::vector<std::pair<const Obj *, int64_t>> procedures(Catalog &cat, const std::optional<std::string> &name,
                                                       const std::optional<std::string> &owner) {
  std::vector<std::pair<const Obj *, int64_t>> out;
  for (const auto &o : cat.objects) {
    if (!(o.xtype == "P" || o.xtype == "X") || !matches(name, o.name) || !matches(owner, o.owner))
      continue;
    std::set<int64_t> numbers;
    for (const auto &k : cat.columnsOf(o.id))
      if (k.number > 0)
        numbers.insert(k.number);
    if (numbers.empty())
      numbers.insert(1);
    for (auto n : numbers)
      out.emplace_back(&o, n);
  }
  std::sort(out.begin(), out.end(), [](const auto &x, const auto &y) {
    return std::make_tuple(lowerAscii(x.first->owner), lowerAscii(x.first->name), x.second) <
           std::make_tuple(lowerAscii(y.first->owner), lowerAscii(y.first->name), y.second);
  });
  return out;
}

int spStoredProcedures(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_stored_procedures"};
  auto a = bindArgs(c, in, {"@sp_name", "@sp_owner", "@sp_qualifier"});
  if (!a)
    return 1;
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !cat.loadObjects() || !cat.loadColumns())
    return 1;
  std::vector<std::vector<Value>> rows;
  for (auto [o, n] : procedures(cat, argText(*a, 0), argText(*a, 1)))
    rows.push_back({cat.database(), o->owner, o->name + ";" + std::to_string(n), int64_t(-1), int64_t(-1), int64_t(-1),
                    Null{}, int64_t(2)});
  sendResult(sink,
             {sysnameColumn("PROCEDURE_QUALIFIER"), sysnameColumn("PROCEDURE_OWNER"), ncharColumn("PROCEDURE_NAME", 134),
              intColumn("NUM_INPUT_PARAMS"), intColumn("NUM_OUTPUT_PARAMS"), intColumn("NUM_RESULT_SETS"),
              charColumn("REMARKS", 254), smallintColumn("PROCEDURE_TYPE")},
             rows);
  return 0;
}

int spSprocColumns(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_sproc_columns"};
  auto a = bindArgs(c, in, {"@procedure_name", "@procedure_owner", "@procedure_qualifier", "@column_name", "@ODBCVer"});
  if (!a)
    return 1;
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !cat.loadObjects() || !cat.loadColumns() || !cat.loadTypes())
    return 1;
  const auto column = argText(*a, 3);
  const int odbcVer = int(argInt(*a, 4).value_or(2));
  std::vector<std::vector<Value>> rows;
  for (auto [o, n] : procedures(cat, argText(*a, 0), argText(*a, 1))) {
    const std::string procName = o->name + ";" + std::to_string(n);
    if (o->xtype == "P" && matches(column, "@RETURN_VALUE"))
      rows.push_back({cat.database(), o->owner, procName, std::string("@RETURN_VALUE"), int64_t(5), int64_t(4),
                      std::string("int"), int64_t(10), int64_t(4), int64_t(0), int64_t(10), int64_t(0), Null{}, Null{},
                      int64_t(4), Null{}, Null{}, int64_t(0), std::string("NO"), int64_t(56)});
    for (const auto &k : cat.columnsOf(o->id)) {
      if ((k.number != n && !(k.number == 0 && n == 1)) || !matches(column, k.name))
        continue;
      const OdbcRow r = odbcRow(cat, k, true, odbcVer);
      rows.push_back({cat.database(), o->owner, procName, k.name, int64_t(k.output ? 2 : 1), r.dataType, r.typeName,
                      r.precision, r.length, r.scale, r.radix, r.nullable, Null{}, Null{}, r.sqlDataType, r.datetimeSub,
                      r.octetLength, k.colid, r.isNullable, r.ssType});
    }
  }
  sendResult(sink,
             {sysnameColumn("PROCEDURE_QUALIFIER"), sysnameColumn("PROCEDURE_OWNER"), ncharColumn("PROCEDURE_NAME", 134),
              sysnameColumn("COLUMN_NAME"), smallintColumn("COLUMN_TYPE"), smallintColumn("DATA_TYPE"),
              sysnameColumn("TYPE_NAME"), intColumn("PRECISION"), intColumn("LENGTH"), smallintColumn("SCALE"),
              smallintColumn("RADIX"), smallintColumn("NULLABLE"), charColumn("REMARKS", 254),
              ncharColumn("COLUMN_DEF", 4000), smallintColumn("SQL_DATA_TYPE"), smallintColumn("SQL_DATETIME_SUB"),
              intColumn("CHAR_OCTET_LENGTH"), intColumn("ORDINAL_POSITION"), charColumn("IS_NULLABLE", 254),
              tinyintColumn("SS_DATA_TYPE")},
             rows);
  return 0;
}

// ---- sp_statistics -------------------------------------------------------------------------

constexpr int64_t kIndexUnique = 2, kIndexClustered = 16, kIndexStatsOnly = 32 | 64; // sysindexes.status

// 'Y'/'N' style switches: the given value upper-cased, or the fallback when absent.
std::optional<std::string> oneOf(Call &c, const Args &a, size_t i, const char *param, std::string fallback,
                                 std::initializer_list<const char *> allowed) {
  std::string v = upperAscii(argText(a, i).value_or(fallback));
  for (const char *ok : allowed)
    if (v == ok)
      return v;
  std::vector<std::string> quoted;
  for (const char *ok : allowed)
    quoted.push_back("'" + std::string(ok) + "'");
  c.fail(15251, "The value given for " + std::string(param) + " is not valid; it must be " + join(quoted, " or ") + ".");
  return std::nullopt;
}

int spStatistics(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_statistics"};
  auto a = bindArgs(c, in, {"@table_name", "@table_owner", "@table_qualifier", "@index_name", "@is_unique", "@accuracy"});
  if (!a || missing(c, *a, 0, "@table_name"))
    return 1;
  const auto unique = oneOf(c, *a, 4, "@is_unique", "N", {"Y", "N"});
  if (!unique || !oneOf(c, *a, 5, "@accuracy", "Q", {"Q", "E"}))
    return 1;
  Catalog cat(c);
  if (!qualifierOk(c, cat, argText(*a, 2)) || !cat.loadObjects() || !cat.loadColumns() || !cat.loadIndexes())
    return 1;
  const auto indexName = argText(*a, 3);
  std::vector<std::vector<Value>> rows;
  const Obj *o = exactTable(cat, *argText(*a, 0), argText(*a, 1));
  if (o && isTable(*o)) {
    // sizes are kept on the table's own row (indid 0 or 1) and on each index's
    auto sizes = c.run("SELECT indid, rows, dpages, used FROM sysindexes WHERE id = @id", {{"@id", o->id}});
    if (!sizes)
      return 1;
    Value tableRows = int64_t(0), tablePages = int64_t(0);
    std::map<int64_t, Value> indexPages;
    for (const auto &r : sizes->rows) {
      const int64_t indid = valueInt(r[0]);
      if (indid < 2) {
        tableRows = valueInt(r[1]);
        tablePages = valueInt(r[2]);
      }
      indexPages[indid] = indid < 2 ? valueInt(r[2]) : valueInt(r[3]);
    }
    rows.push_back({cat.database(), o->owner, o->name, Null{}, Null{}, Null{}, int64_t(0), Null{}, Null{}, Null{},
                    tableRows, tablePages, Null{}});
    struct Out {
      std::tuple<int64_t, int64_t, std::string, int64_t> key;
      std::vector<Value> values;
    };
    std::vector<Out> out;
    for (const auto &i : cat.indexes[o->id]) {
      const bool isUnique = i.status & kIndexUnique;
      if ((i.status & kIndexStatsOnly) || (*unique == "Y" && !isUnique) || !matches(indexName, i.name))
        continue;
      const int64_t type = (i.status & kIndexClustered) ? 1 : 3;
      for (size_t k = 0; k < i.keys.size(); ++k)
        out.push_back({{isUnique ? 0 : 1, type, lowerAscii(i.name), int64_t(k + 1)},
                       {cat.database(), o->owner, o->name, int64_t(isUnique ? 0 : 1), o->name, i.name, type,
                        int64_t(k + 1), cat.columnName(o->id, i.keys[k]), std::string("A"),
                        isUnique ? tableRows : Value(Null{}), isUnique ? indexPages[i.indid] : Value(Null{}), Null{}}});
    }
    std::sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
    for (auto &r : out)
      rows.push_back(std::move(r.values));
  }
  sendResult(sink,
             {sysnameColumn("TABLE_QUALIFIER"), sysnameColumn("TABLE_OWNER"), sysnameColumn("TABLE_NAME"),
              smallintColumn("NON_UNIQUE"), sysnameColumn("INDEX_QUALIFIER"), sysnameColumn("INDEX_NAME"),
              smallintColumn("TYPE"), smallintColumn("SEQ_IN_INDEX"), sysnameColumn("COLUMN_NAME"),
              fixedCharColumn("COLLATION", 1), intColumn("CARDINALITY"), intColumn("PAGES"),
              charColumn("FILTER_CONDITION", 128)},
             rows);
  return 0;
}

// ---- sp_procedure_params_rowset ---------------------------------------------------------------

// A parameter as the OLE DB provider describes it.
struct OleDbParam {
  int64_t dataType = 0;
  Value maxLength = Null{}, octetLength = Null{}, precision = Null{}, scale = Null{};
};

OleDbParam oleDbParam(const Col &k) {
  const int64_t big = 2147483647;
  auto sized = [](int64_t type, int64_t chars, int64_t octets) {
    return OleDbParam{type, chars, octets, Null{}, Null{}};
  };
  auto numeric = [](int64_t type, int64_t prec) { return OleDbParam{type, Null{}, Null{}, prec, Null{}}; };
  switch (k.xtype) {
  case 48: return numeric(17, 3);
  case 52: return numeric(2, 5);
  case 56: return numeric(3, 10);
  case 59: return numeric(4, 7);
  case 62: return numeric(5, 15);
  case 60: return numeric(6, 19);
  case 122: return numeric(6, 10);
  case 104: return {11};
  case 106:
  case 108: return {131, Null{}, Null{}, k.prec, k.scale};
  case 58:
  case 61: return {135};
  case 36: return {72};
  case 175:
  case 167: return sized(129, k.length, k.length);
  case 239:
  case 231: return sized(130, k.length / 2, k.length);
  case 173:
  case 165: return sized(128, k.length, k.length);
  case 189: return sized(128, 8, 8);
  case 35: return sized(129, big, big);
  case 99: return sized(130, big / 2, big - 1);
  case 34: return sized(128, big, big);
  default: return {0};
  }
}

int spProcedureParamsRowset(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_procedure_params_rowset"};
  auto a = bindArgs(c, in, {"@procedure_name", "@group_number", "@procedure_schema", "@parameter_name"});
  if (!a || missing(c, *a, 0, "@procedure_name"))
    return 1;
  Catalog cat(c);
  if (!cat.loadObjects() || !cat.loadColumns() || !cat.loadTypes())
    return 1;
  const std::string name = *argText(*a, 0);
  const auto schema = argText(*a, 2), param = argText(*a, 3);
  const int64_t group = argInt(*a, 1).value_or(1);
  std::vector<std::vector<Value>> rows;
  for (auto [o, n] : procedures(cat, std::nullopt, std::nullopt)) {
    if (o->xtype != "P" || !same(o->name, name) || (schema && !same(o->owner, *schema)) || n != group)
      continue;
    const std::string procName = o->name + ";" + std::to_string(n);
    if (!param || same(*param, "@RETURN_VALUE"))
      rows.push_back({cat.database(), o->owner, procName, std::string("@RETURN_VALUE"), int64_t(0), int64_t(4),
                      int64_t(0), Null{}, int64_t(0), int64_t(3), Null{}, Null{}, int64_t(10), Null{}, Null{},
                      std::string("int"), std::string("int")});
    for (const auto &k : cat.columnsOf(o->id)) {
      if ((k.number != n && !(k.number == 0 && n == 1)) || (param && !same(*param, k.name)))
        continue;
      const OleDbParam p = oleDbParam(k);
      const std::string base = cat.baseTypeName(k.xtype);
      rows.push_back({cat.database(), o->owner, procName, k.name, k.colid, int64_t(k.output ? 2 : 1), int64_t(0),
                      Null{}, int64_t(1), p.dataType, p.maxLength, p.octetLength, p.precision, p.scale, Null{}, base,
                      cat.typeName(k)});
    }
  }
  sendResult(sink,
             {sysnameColumn("PROCEDURE_CATALOG"), sysnameColumn("PROCEDURE_SCHEMA"), ncharColumn("PROCEDURE_NAME", 134),
              sysnameColumn("PARAMETER_NAME"), smallintColumn("ORDINAL_POSITION"), smallintColumn("PARAMETER_TYPE"),
              tinyintColumn("PARAMETER_HASDEFAULT"), ncharColumn("PARAMETER_DEFAULT", 255), bitColumn("IS_NULLABLE"),
              smallintColumn("DATA_TYPE"), intColumn("CHARACTER_MAXIMUM_LENGTH"), intColumn("CHARACTER_OCTET_LENGTH"),
              smallintColumn("NUMERIC_PRECISION"), smallintColumn("NUMERIC_SCALE"), ncharColumn("DESCRIPTION", 1),
              sysnameColumn("TYPE_NAME"), sysnameColumn("LOCAL_TYPE_NAME")},
             rows);
  return 0;
}

// ---- sp_MSdependencies ------------------------------------------------------------------------

// Object types as the management objects number them.
constexpr int64_t kTypeUddt = 1, kTypeSystemTable = 2, kTypeView = 4, kTypeUserTable = 8, kTypeProcedure = 16,
                  kTypeDefault = 64, kTypeRule = 128, kTypeTrigger = 256;

int64_t dmoType(std::string_view xtype) {
  if (xtype == "U") return kTypeUserTable;
  if (xtype == "S") return kTypeSystemTable;
  if (xtype == "V") return kTypeView;
  if (xtype == "P") return kTypeProcedure;
  if (xtype == "D") return kTypeDefault;
  if (xtype == "R") return kTypeRule;
  if (xtype == "TR") return kTypeTrigger;
  return 0;
}

constexpr int64_t kFlagChildren = 0x40000, kFlagWithInput = 0x80000, kFlagFirstLevel = 0x100000, kFlagDriOnly = 0x200000,
                  kFlagEveryPath = 0x10000;

int spMsDependencies(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_MSdependencies"};
  auto a = bindArgs(c, in, {"@objname", "@objtype", "@flags", "@objlist"});
  if (!a)
    return 1;
  const int64_t flags = argNumber(*a, 2).value_or(0x01fd);
  const int64_t mask = (flags & 0xffff) ? (flags & 0xffff) : 0x01fd;
  const auto objtype = argNumber(*a, 1);
  Catalog cat(c);
  if (!cat.loadObjects() || !cat.loadColumns() || !cat.loadTypes() || !cat.loadReferences())
    return 1;
  auto deps = (flags & kFlagDriOnly) ? std::optional<std::vector<std::pair<int64_t, int64_t>>>(std::in_place)
                                     : cat.dependsRows();
  if (!deps)
    return 1;
  // Nodes: objects by id; user types by -xusertype.
  auto typeNode = [](int64_t xusertype) { return -xusertype; };
  std::map<int64_t, std::set<int64_t>> parents, children;
  auto edge = [&](int64_t child, int64_t parent) {
    if (child == parent)
      return;
    parents[child].insert(parent);
    children[parent].insert(child);
  };
  for (const auto &f : cat.references)
    edge(f.fkeyid, f.rkeyid);
  if (!(flags & kFlagDriOnly)) {
    for (auto [id, depid] : *deps)
      edge(id, depid);
    for (const auto &o : cat.objects)
      if (o.xtype == "TR" && o.parent)
        edge(o.id, o.parent);
    for (const auto &[id, cols] : cat.columns) {
      const Obj *o = cat.object(id);
      if (!o || !(isTable(*o) || o->xtype == "V" || o->xtype == "P"))
        continue;
      for (const auto &k : cols) {
        if (k.xusertype > 256)
          edge(id, typeNode(k.xusertype));
        // defaults and rules bound to the column itself (not a constraint's default)
        if (k.domain && cat.object(k.domain))
          edge(id, k.domain);
        if (k.cdefault) {
          const Obj *d = cat.object(k.cdefault);
          if (d && d->parent == 0)
            edge(id, k.cdefault);
        }
      }
    }
    for (const auto &t : cat.types)
      if (t.xusertype > 256) {
        if (t.tdefault)
          edge(typeNode(t.xusertype), t.tdefault);
        if (t.domain)
          edge(typeNode(t.xusertype), t.domain);
      }
  }
  auto nodeType = [&](int64_t node) -> int64_t {
    if (node < 0)
      return kTypeUddt;
    const Obj *o = cat.object(node);
    return o ? dmoType(o->xtype) : 0;
  };
  auto nodeName = [&](int64_t node) -> std::pair<std::string, std::string> {
    if (node < 0) {
      auto t = cat.typeByUser(-node);
      return t ? std::make_pair(t->name, t->owner) : std::make_pair(std::string(), std::string());
    }
    const Obj *o = cat.object(node);
    return o ? std::make_pair(o->name, o->owner) : std::make_pair(std::string(), std::string());
  };
  const auto &links = (flags & kFlagChildren) ? children : parents;
  std::vector<std::pair<int64_t, int64_t>> found; // (node, level)
  auto given = argText(*a, 0);
  std::vector<int64_t> starts;
  if (given) {
    int64_t start = 0;
    auto typeNamed = [&](const std::string &text) {
      auto parts = splitObjectName(text);
      for (const auto &t : cat.types)
        if (t.xusertype > 256 && same(t.name, parts.back()))
          return typeNode(t.xusertype);
      return int64_t(0);
    };
    if (objtype && *objtype == kTypeUddt) {
      start = typeNamed(*given);
    } else {
      bool foreign = false;
      const Obj *o = cat.resolve(*given, &foreign);
      if (foreign)
        return 1;
      start = o ? o->id : objtype ? 0 : typeNamed(*given);
    }
    if (!start)
      return cat.notFound(*given);
    starts.push_back(start);
  } else if (objtype) {
    // every object of that type is an input
    for (const auto &o : cat.objects)
      if (dmoType(o.xtype) & *objtype)
        starts.push_back(o.id);
    if (*objtype & kTypeUddt)
      for (const auto &t : cat.types)
        if (t.xusertype > 256)
          starts.push_back(typeNode(t.xusertype));
  }
  if (given || objtype) {
    std::map<int64_t, int64_t> level;
    for (auto st : starts)
      level[st] = 0;
    std::vector<int64_t> frontier = starts;
    for (int64_t depth = 1; !frontier.empty(); ++depth) {
      std::vector<int64_t> next;
      for (auto n : frontier) {
        auto it = links.find(n);
        if (it == links.end())
          continue;
        for (auto m : it->second) {
          if (level.count(m)) {
            if ((flags & kFlagEveryPath) && level[m] != 0)
              found.emplace_back(m, depth);
            continue;
          }
          level[m] = depth;
          next.push_back(m);
          found.emplace_back(m, depth);
        }
      }
      if (flags & kFlagFirstLevel)
        break;
      frontier = std::move(next);
    }
    if (flags & kFlagWithInput)
      for (auto st : starts)
        found.emplace_back(st, 0);
  } else {
    // every object, in an order that creates what others use first
    std::set<int64_t> nodes;
    for (const auto &o : cat.objects)
      if (nodeType(o.id) && o.xtype != "S")
        nodes.insert(o.id);
    for (const auto &t : cat.types)
      if (t.xusertype > 256)
        nodes.insert(typeNode(t.xusertype));
    std::map<int64_t, int64_t> depthOf;
    std::function<int64_t(int64_t, std::set<int64_t> &)> depth = [&](int64_t n, std::set<int64_t> &path) -> int64_t {
      if (auto it = depthOf.find(n); it != depthOf.end())
        return it->second;
      int64_t d = 1;
      path.insert(n);
      if (auto it = parents.find(n); it != parents.end())
        for (auto p : it->second)
          if (!path.count(p) && nodes.count(p))
            d = std::max(d, depth(p, path) + 1);
      path.erase(n);
      return depthOf[n] = d;
    };
    for (auto n : nodes) {
      std::set<int64_t> path;
      found.emplace_back(n, depth(n, path));
    }
  }
  struct Out {
    std::tuple<int64_t, int64_t, std::string, std::string> key;
    std::vector<Value> values;
  };
  std::vector<Out> out;
  for (auto [node, lvl] : found) {
    const int64_t t = nodeType(node);
    if (!t || !(t & mask))
      continue;
    auto [name, owner] = nodeName(node);
    out.push_back({{lvl, t, lowerAscii(owner), lowerAscii(name)}, {t, name, owner, lvl}});
  }
  std::sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
  std::vector<std::vector<Value>> rows;
  for (auto &o : out)
    rows.push_back(std::move(o.values));
  sendResult(sink,
             {smallintColumn("oType"), sysnameColumn("oObjName"), sysnameColumn("oOwner"), smallintColumn("oSequence")},
             rows);
  return 0;
}

} // namespace

const std::vector<NamedProc> &catalogProcedures() {
  static const std::vector<NamedProc> table = {
      {"sp_columns", spColumns, kForAnyone},
      {"sp_fkeys", spFkeys, kForAnyone},
      {"sp_help", spHelp, kForAnyone},
      {"sp_helpconstraint", spHelpConstraint, kForAnyone},
      {"sp_helpindex", spHelpIndex, kForAnyone},
      {"sp_helprotect", spHelpProtect, kForAnyone},
      {"sp_MSdependencies", spMsDependencies, kForAnyone},
      {"sp_pkeys", spPkeys, kForAnyone},
      {"sp_procedure_params_rowset", spProcedureParamsRowset, kForAnyone},
      {"sp_sproc_columns", spSprocColumns, kForAnyone},
      {"sp_statistics", spStatistics, kForAnyone},
      {"sp_stored_procedures", spStoredProcedures, kForAnyone},
      {"sp_tables", spTables, kForAnyone},
  };
  return table;
}

} // namespace septima::srv::procs
