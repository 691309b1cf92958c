#include "CatalogReader.h"

#include <algorithm>

namespace septima::srv::procs {

namespace {
char fold(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

const char *const kObjectColumns = "SELECT o.id, o.name, o.xtype, o.uid, u.name, o.parent_obj, o.status, o.crdate "
                                   "FROM sysobjects o LEFT JOIN sysusers u ON u.uid = o.uid";
const char *const kColumnColumns = "SELECT id, colid, name, xtype, xusertype, length, xprec, xscale, isnullable, status, "
                                   "colstat, cdefault, domain, iscomputed, isoutparam, number, autoval FROM syscolumns";
} // namespace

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

std::optional<QueryResult> CatalogReader::run(std::string_view sql, const QueryParams &params) {
  auto r = c_.run(sql, params);
  if (!r)
    ok_ = false;
  return r;
}

const std::string &CatalogReader::database() {
  if (db_.empty())
    db_ = c_.ctx.currentDatabase();
  return db_;
}

const std::string &CatalogReader::userName() {
  if (!user_)
    user_ = c_.text("SELECT USER_NAME()").value_or("dbo");
  return *user_;
}

// ---- objects

std::vector<const Obj *> CatalogReader::readObjects(const std::string &where, const QueryParams &params) {
  std::vector<const Obj *> out;
  // Sorted here, not by the query: an ORDER BY on id would make SQLite walk
  // the id index through every object instead of using the filter's index.
  auto r = run(std::string(kObjectColumns) + (where.empty() ? "" : " WHERE " + where), params);
  if (!r)
    return out;
  for (const auto &row : r->rows) {
    Obj o;
    o.id = valueInt(row[0]);
    o.name = valueText(row[1]);
    o.xtype = trimmed(valueText(row[2]));
    o.uid = valueInt(row[3]);
    o.owner = isNull(row[4]) ? "dbo" : valueText(row[4]);
    o.parent = valueInt(row[5]);
    o.status = valueInt(row[6]);
    o.crdate = row[7];
    const int64_t id = o.id;
    out.push_back(&objects_.emplace(id, std::move(o)).first->second);
  }
  std::sort(out.begin(), out.end(), [](const Obj *a, const Obj *b) { return a->id < b->id; });
  return out;
}

const std::map<int64_t, Obj> &CatalogReader::allObjects() {
  if (!allObjects_) {
    readObjects("", {});
    allObjects_ = ok_;
  }
  return objects_;
}

const Obj *CatalogReader::object(int64_t id) {
  auto it = objects_.find(id);
  if (it != objects_.end())
    return &it->second;
  if (allObjects_ || missing_.count(id))
    return nullptr;
  auto found = readObjects("o.id = @id", {{"@id", id}});
  if (found.empty()) {
    missing_.insert(id);
    return nullptr;
  }
  return found.front();
}

std::string CatalogReader::objectName(int64_t id) {
  auto o = object(id);
  return o ? o->name : std::string();
}

const Obj *CatalogReader::resolve(std::string_view text, bool *foreignDb) {
  auto parts = splitObjectName(text);
  if (parts.size() > 3 || parts.back().empty())
    return nullptr;
  if (parts.size() == 3 && !parts[0].empty() && !iequals(parts[0], database())) {
    if (foreignDb)
      *foreignDb = true;
    c_.fail(15250, "The database name component of the object qualifier must be the name of the current database.");
    return nullptr;
  }
  const std::string owner = parts.size() >= 2 ? parts[parts.size() - 2] : "";
  return find(parts.back(), owner);
}

std::vector<const Obj *> CatalogReader::named(std::string_view name) {
  if (!allObjects_ && namesRead_.insert(lowerAscii(name)).second)
    readObjects("o.name = @n", {{"@n", std::string(name)}});
  std::vector<const Obj *> out;
  for (const auto &[id, o] : objects_)
    if (iequals(o.name, name))
      out.push_back(&o);
  return out;
}

const Obj *CatalogReader::required(std::string_view text) {
  bool foreign = false;
  const Obj *o = resolve(text, &foreign);
  if (!o && !foreign)
    notFound(text);
  return o;
}

const Obj *CatalogReader::find(std::string_view name, std::string_view owner) {
  const Obj *own = nullptr, *dbo = nullptr;
  for (const Obj *o : named(name)) {
    if (!owner.empty()) {
      if (iequals(o->owner, owner))
        return o;
      continue;
    }
    if (!own && iequals(o->owner, userName()))
      own = o;
    if (!dbo && o->uid == 1)
      dbo = o;
  }
  return own ? own : dbo;
}

std::vector<const Obj *> CatalogReader::matching(const std::optional<std::string> &pattern) {
  std::vector<const Obj *> out;
  if (!pattern || allObjects_) {
    for (const auto &[id, o] : allObjects())
      if (!pattern || likeMatch(o.name, *pattern))
        out.push_back(&o);
    return out;
  }
  // the server's LIKE narrows the read; the pattern decides
  for (const Obj *o : readObjects("o.name LIKE @p", {{"@p", *pattern}}))
    if (likeMatch(o->name, *pattern))
      out.push_back(o);
  return out;
}

std::vector<const Obj *> CatalogReader::childrenOf(int64_t id) {
  if (!allObjects_)
    return readObjects("o.parent_obj = @id", {{"@id", id}});
  std::vector<const Obj *> out;
  for (const auto &[oid, o] : objects_)
    if (o.parent == id)
      out.push_back(&o);
  return out;
}

int CatalogReader::notFound(std::string_view text) {
  return c_.fail(15009, "The object '" + std::string(text) + "' does not exist in database '" + database() + "'.");
}

// ---- an object's rows

void CatalogReader::keepColumns(const QueryResult &r) {
  for (const auto &row : r.rows) {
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
    columns_[k.id].push_back(std::move(k));
  }
}

const std::vector<Col> &CatalogReader::columnsOf(int64_t id) {
  static const std::vector<Col> none;
  auto it = columns_.find(id);
  if (it != columns_.end())
    return it->second;
  if (allColumns_)
    return none;
  auto &kept = columns_[id];
  if (auto r = run(std::string(kColumnColumns) + " WHERE id = @id ORDER BY number, colid", {{"@id", id}}))
    keepColumns(*r);
  return kept;
}

void CatalogReader::readColumns(const std::vector<const Obj *> &objects) {
  constexpr size_t kOneByOne = 64; // more than this: one read of the whole table
  size_t unread = 0;
  for (const Obj *o : objects)
    unread += !allColumns_ && !columns_.count(o->id);
  if (unread > kOneByOne) {
    readAllColumns();
    return;
  }
  for (const Obj *o : objects)
    columnsOf(o->id);
}

const std::map<int64_t, std::vector<Col>> &CatalogReader::readAllColumns() {
  if (!allColumns_) {
    columns_.clear();
    if (auto r = run(std::string(kColumnColumns) + " ORDER BY id, number, colid")) {
      keepColumns(*r);
      allColumns_ = true;
    }
  }
  return columns_;
}

std::string CatalogReader::columnName(int64_t id, int64_t colid) {
  for (const auto &k : columnsOf(id))
    if (k.colid == colid && k.number == 0)
      return k.name;
  return {};
}

std::string CatalogReader::keyList(int64_t id, const std::vector<int64_t> &colids) {
  std::string out;
  for (auto colid : colids)
    out += (out.empty() ? "" : ", ") + columnName(id, colid);
  return out;
}

const std::vector<Index> &CatalogReader::indexesOf(int64_t id) {
  auto it = indexes_.find(id);
  if (it != indexes_.end())
    return it->second;
  auto &kept = indexes_[id];
  auto r = run("SELECT indid, status, name, groupid FROM sysindexes WHERE id = @id AND indid > 0 AND indid < 255 ORDER BY indid",
               {{"@id", id}});
  auto k = r ? run("SELECT indid, colid FROM sysindexkeys WHERE id = @id ORDER BY indid, keyno", {{"@id", id}}) : std::nullopt;
  if (!r || !k)
    return kept;
  for (const auto &row : r->rows) {
    Index i;
    i.id = id;
    i.indid = valueInt(row[0]);
    i.status = valueInt(row[1]);
    i.name = valueText(row[2]);
    i.groupid = isNull(row[3]) ? 1 : valueInt(row[3]);
    kept.push_back(std::move(i));
  }
  for (const auto &row : k->rows)
    for (auto &i : kept)
      if (i.indid == valueInt(row[0]))
        i.keys.push_back(valueInt(row[1]));
  return kept;
}

const Index *CatalogReader::indexOf(int64_t id, int64_t indid) {
  for (const auto &i : indexesOf(id))
    if (i.indid == indid)
      return &i;
  return nullptr;
}

const Cns *CatalogReader::constraintOf(int64_t table, int64_t constid) {
  auto it = constraints_.find(table);
  if (it == constraints_.end()) {
    it = constraints_.emplace(table, std::map<int64_t, Cns>{}).first;
    if (auto r = run("SELECT constid, id, colid, status FROM sysconstraints WHERE id = @id", {{"@id", table}}))
      for (const auto &row : r->rows)
        it->second[valueInt(row[0])] = Cns{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3])};
  }
  auto c = it->second.find(constid);
  return c == it->second.end() ? nullptr : &c->second;
}

void CatalogReader::keepReferences(const QueryResult &refs, const QueryResult &keys) {
  std::set<int64_t> fresh;
  for (const auto &row : refs.rows) {
    const int64_t constid = valueInt(row[0]);
    if (references_.count(constid))
      continue;
    references_[constid] = Ref{constid, valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), {}};
    fresh.insert(constid);
  }
  for (const auto &row : keys.rows)
    if (fresh.count(valueInt(row[0])))
      references_[valueInt(row[0])].keys.emplace_back(valueInt(row[1]), valueInt(row[2]));
}

std::vector<const Ref *> CatalogReader::referencesOf(int64_t table) {
  if (!allReferences_ && referencesRead_.insert(table).second) {
    const QueryParams id{{"@id", table}};
    auto r = run("SELECT constid, fkeyid, rkeyid, rkeyindid FROM sysreferences WHERE fkeyid = @id OR rkeyid = @id", id);
    auto k = r ? run("SELECT constid, fkey, rkey FROM sysforeignkeys WHERE constid IN "
                     "(SELECT constid FROM sysreferences WHERE fkeyid = @id OR rkeyid = @id) ORDER BY constid, keyno",
                     id)
               : std::nullopt;
    if (r && k)
      keepReferences(*r, *k);
  }
  std::vector<const Ref *> out;
  for (const auto &[constid, f] : references_)
    if (f.fkeyid == table || f.rkeyid == table)
      out.push_back(&f);
  return out;
}

const std::map<int64_t, Ref> &CatalogReader::allReferences() {
  if (!allReferences_) {
    auto r = run("SELECT constid, fkeyid, rkeyid, rkeyindid FROM sysreferences");
    auto k = r ? run("SELECT constid, fkey, rkey FROM sysforeignkeys ORDER BY constid, keyno") : std::nullopt;
    if (r && k) {
      references_.clear();
      keepReferences(*r, *k);
      allReferences_ = true;
    }
  }
  return references_;
}

std::string CatalogReader::objectText(int64_t id) {
  auto r = run("SELECT text FROM syscomments WHERE id = @id ORDER BY number, colid", {{"@id", id}});
  std::string out;
  if (r)
    for (const auto &row : r->rows)
      out += valueText(row[0]);
  return out;
}

std::string CatalogReader::defaultText(int64_t id) {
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

std::string CatalogReader::fileGroup(int64_t groupid) {
  return c_.text("SELECT groupname FROM sysfilegroups WHERE groupid = @g", {{"@g", groupid}}).value_or("PRIMARY");
}

// ---- types

const std::vector<Type> &CatalogReader::types() {
  if (types_)
    return *types_;
  types_.emplace();
  auto r = run("SELECT t.name, t.xtype, t.xusertype, t.length, t.xprec, t.xscale, t.allownulls, t.tdefault, "
               "t.domain, u.name FROM systypes t LEFT JOIN sysusers u ON u.uid = t.uid ORDER BY t.xusertype");
  if (r)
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
      types_->push_back(std::move(t));
    }
  return *types_;
}

const Type *CatalogReader::typeByUser(int64_t xusertype) {
  for (const auto &t : types())
    if (t.xusertype == xusertype)
      return &t;
  return nullptr;
}

std::string CatalogReader::baseTypeName(int64_t xtype) {
  auto t = typeByUser(xtype);
  return t ? t->name : std::string();
}

std::string CatalogReader::typeName(const Col &k) {
  auto t = typeByUser(k.xusertype);
  return t ? t->name : baseTypeName(k.xtype);
}

// ---- whole tables

std::optional<std::vector<std::pair<int64_t, int64_t>>> CatalogReader::dependsRows() {
  auto r = run("SELECT DISTINCT id, depid FROM sysdepends");
  if (!r)
    return std::nullopt;
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto &row : r->rows)
    out.emplace_back(valueInt(row[0]), valueInt(row[1]));
  return out;
}

std::optional<std::vector<Protect>> CatalogReader::protects(std::optional<int64_t> id) {
  auto r = id ? run("SELECT id, uid, action, protecttype, grantor, columns FROM sysprotects WHERE id = @id "
                    "ORDER BY id, uid, action",
                    {{"@id", *id}})
              : run("SELECT id, uid, action, protecttype, grantor, columns FROM sysprotects ORDER BY id, uid, action");
  if (!r)
    return std::nullopt;
  std::vector<Protect> out;
  for (const auto &row : r->rows)
    out.push_back(Protect{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueInt(row[3]), valueInt(row[4]), row[5]});
  return out;
}

std::optional<std::map<int64_t, std::string>> CatalogReader::userNames() {
  auto r = run("SELECT uid, name FROM sysusers");
  if (!r)
    return std::nullopt;
  std::map<int64_t, std::string> out;
  for (const auto &row : r->rows)
    out[valueInt(row[0])] = valueText(row[1]);
  return out;
}

} // namespace septima::srv::procs
