// sp_help, sp_helpindex, sp_helpconstraint and sp_helprotect.

#include "CatalogProcs.h"
#include "Roles.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace septima::srv::procs::catalog {

namespace {

constexpr int64_t kDisabled = 0x800;      // sysobjects.status: constraint under NOCHECK
constexpr int64_t kNotForRepl = 0x200000; // sysobjects.status: NOT FOR REPLICATION
constexpr int64_t kRowGuidCol = 0x2;      // syscolumns.colstat
constexpr int64_t kIdNotForRepl = 0x8;    // syscolumns.colstat
constexpr int64_t kAnsiPadded = 0x10;     // syscolumns.status: made under ANSI_PADDING ON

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
int helpIndex(Call &c, CatalogReader &cat, const Obj &o) {
  auto list = cat.indexesOf(o.id);
  cat.columnsOf(o.id);
  if (!cat.ok())
    return 1;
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
std::string onlyColumn(CatalogReader &cat, int64_t table, const std::string &text) {
  std::set<std::string> named;
  auto note = [&](const std::string &word) {
    for (const auto &k : cat.columnsOf(table))
      if (k.number == 0 && iequals(k.name, word))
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
int helpConstraint(Call &c, CatalogReader &cat, const Obj &o, const std::string &given, bool withName) {
  const auto children = cat.childrenOf(o.id);
  const auto references = cat.referencesOf(o.id);
  cat.indexesOf(o.id);
  cat.columnsOf(o.id);
  if (!cat.ok())
    return 1;
  if (withName)
    sendResult(c.sink, {ncharColumn("Object Name", 776)}, {{given}});
  struct Row {
    std::string sortName;
    std::vector<Value> values;
  };
  std::vector<Row> rows;
  for (const Obj *child : children) {
    const Obj &k = *child;
    const bool fk = k.xtype == "F", check = k.xtype == "C";
    if (!(fk || check || k.xtype == "PK" || k.xtype == "UQ" || k.xtype == "D"))
      continue;
    const Cns *cns = cat.constraintOf(o.id, k.id);
    const int64_t colid = cns ? cns->colid : 0;
    std::string type, keys;
    if (k.xtype == "PK" || k.xtype == "UQ") {
      const Index *ix = nullptr;
      for (const auto &i : cat.indexesOf(o.id))
        if (iequals(i.name, k.name))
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
      for (const Ref *f : references)
        if (f->constid == k.id)
          ref = f;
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
  for (const Ref *ref : references) {
    const Ref &f = *ref;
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

} // namespace

int spHelp(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_help"};
  auto a = bindArgs(c, in, {"@objname"});
  if (!a)
    return 1;
  CatalogReader cat(c);
  if (cat.types(), !cat.ok())
    return 1;
  auto typeRows = [&](std::optional<std::string> only) {
    std::vector<std::vector<Value>> rows;
    std::vector<const Type *> list;
    for (const auto &t : cat.types())
      if (t.xusertype > 256 && (!only || iequals(t.name, *only)))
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
    for (const auto &[id, o] : cat.allObjects())
      list.push_back(&o);
    if (!cat.ok())
      return 1;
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
  const auto &cols = cat.columnsOf(o->id);
  if (!cat.ok())
    return 1;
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
                    yesNo(k.nullable), std::string(!charBin ? "(n/a)" : (k.status & kAnsiPadded) ? "no" : "yes"),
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
  int64_t group = 1;
  const auto &indexes = cat.indexesOf(o->id);
  if (!cat.ok())
    return 1;
  for (const auto &i : indexes)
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
  CatalogReader cat(c);
  const std::string given = *argText(*a, 0);
  const Obj *o = cat.required(given);
  if (!o)
    return 1;
  return helpIndex(c, cat, *o);
}

int spHelpConstraint(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_helpconstraint"};
  auto a = bindArgs(c, in, {"@objname", "@nomsg"});
  if (!a || missing(c, *a, 0, "@objname"))
    return 1;
  CatalogReader cat(c);
  const std::string given = *argText(*a, 0);
  const Obj *o = cat.required(given);
  if (!o)
    return 1;
  if (!isTable(*o))
    return c.fail(15218, "Object '" + given + "' is not a table.");
  return helpConstraint(c, cat, *o, given, !iequals(argText(*a, 1).value_or("msg"), "nomsg"));
}

// ---- sp_helprotect ----------------------------------------------------------------------------

int spHelpProtect(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_helprotect"};
  auto a = bindArgs(c, in, {"@name", "@username", "@grantorname", "@permissionarea"});
  if (!a)
    return 1;
  CatalogReader cat(c);
  const auto name = argText(*a, 0), grantee = argText(*a, 1), grantor = argText(*a, 2);
  const std::string area = lowerAscii(argText(*a, 3).value_or("o s"));
  const bool objectsWanted = area.find('o') != std::string::npos, statementsWanted = area.find('s') != std::string::npos;
  if (area.find_first_not_of("os ,") != std::string::npos || (!objectsWanted && !statementsWanted))
    return c.fail(15300, "The permission area must be 'o' for object permissions, 's' for statement permissions, or both.");
  auto users = cat.userNames();
  if (!users)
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
        if (iequals(roles::actionName(int(act)), *name))
          onlyAction = act;
      if (!onlyAction)
        return c.fail(15330, "There are no matching rows on which to report.");
    }
  }
  if (grantee && !std::any_of(users->begin(), users->end(), [&](auto &u) { return iequals(u.second, *grantee); }))
    return c.fail(15008, "User '" + *grantee + "' does not exist in the current database.");
  // one object's permissions, the statement permissions (id 0), or every one
  auto rows = cat.protects(only ? std::optional<int64_t>(only->id) : onlyAction ? std::optional<int64_t>(0) : std::nullopt);
  if (!only && !onlyAction)
    cat.allObjects();
  if (!rows || !cat.ok())
    return 1;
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
    if ((grantee && !iequals(who, *grantee)) || (grantor && !iequals(by, *grantor)))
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

} // namespace septima::srv::procs::catalog
