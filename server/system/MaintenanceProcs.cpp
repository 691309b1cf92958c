// Renaming objects, changing their owners, refreshing views, marking
// recompiles and running a command for each table; the table of every
// maintenance procedure.

#include "MaintenanceProcs.h"

#include "Storage.h"


#include <cctype>
#include <functional>

namespace septima::srv::procs {

// ---- shared helpers

Params::Params(const Args &args, std::initializer_list<const char *> names) : args_(args), at_(names.size()) {
  const std::vector<const char *> list(names);
  size_t next = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].name.empty()) {
      if (next < at_.size())
        at_[next++] = i;
      continue;
    }
    bool found = false;
    for (size_t k = 0; k < list.size(); ++k)
      if (iequals(args[i].name, list[k])) {
        at_[k] = i;
        found = true;
      }
    if (!found && unknown_.empty())
      unknown_ = args[i].name;
  }
}

bool Params::check(Call &c) const {
  if (unknown_.empty())
    return true;
  c.fail(8145, "Procedure " + c.proc + " has no parameter " + unknown_ + ".");
  return false;
}

std::optional<std::string> Params::text(size_t param) const {
  if (param >= at_.size() || !at_[param])
    return std::nullopt;
  return argText(args_, *at_[param]);
}

std::optional<int64_t> Params::number(size_t param) const {
  if (param >= at_.size() || !at_[param])
    return std::nullopt;
  return argInt(args_, *at_[param]);
}

std::optional<size_t> Params::position(size_t param) const {
  return param < at_.size() ? at_[param] : std::nullopt;
}

namespace {

const char *kCaution = "Caution: Changing any part of an object name could break scripts and stored procedures.";

// The owner of the object, db_owner, db_ddladmin and sysadmin may change it.
bool mayAlter(Call &c, int64_t ownerUid) {
  return c.isDbMember("db_owner") || c.isDbMember("db_ddladmin") || c.ctx.userId() == ownerUid;
}

struct Object {
  int64_t id = 0, uid = 0, parent = 0;
  std::string name, xtype, owner;
};

// An object of the current database by [owner.]name; nullopt (nothing sent)
// when there is none, or when the call failed (sent).
std::optional<Object> findObject(Call &c, const std::string &owner, const std::string &name, bool &failed) {
  failed = false;
  auto r = c.run("SELECT o.id, o.uid, o.parent_obj, o.name, RTRIM(o.xtype), u.name FROM sysobjects o "
                 "LEFT JOIN sysusers u ON u.uid = o.uid WHERE o.name = @n AND (@o IS NULL OR u.name = @o) "
                 "AND (@o IS NOT NULL OR o.uid IN (USER_ID(), 1)) "
                 "ORDER BY CASE WHEN o.uid = USER_ID() THEN 0 WHEN o.uid = 1 THEN 1 ELSE 2 END, o.id",
                 {{"@n", name}, {"@o", owner.empty() ? Value(Null{}) : Value(owner)}});
  if (!r) {
    failed = true;
    return std::nullopt;
  }
  if (r->rows.empty())
    return std::nullopt;
  const auto &row = r->rows[0];
  return Object{valueInt(row[0]), valueInt(row[1]), valueInt(row[2]), valueText(row[3]), valueText(row[4]),
                valueText(row[5])};
}

// The name parts of @objname with the database part checked against the
// current database; nullopt (sent) when it names another one.
std::optional<std::vector<std::string>> localParts(Call &c, const std::string &objname, size_t maxParts) {
  auto parts = splitObjectName(objname);
  if (parts.size() > maxParts || parts.back().empty()) {
    c.fail(15253, "The name '" + objname + "' cannot be read as an object name.");
    return std::nullopt;
  }
  if (parts.size() == maxParts) {
    if (!parts.front().empty() && !iequals(parts.front(), c.ctx.currentDatabase())) {
      c.fail(15250, "An object name given here may only name the current database.");
      return std::nullopt;
    }
    parts.erase(parts.begin());
  }
  return parts;
}

// Storage changes and catalog rows of one rename, all or nothing.
class RenameWork {
public:
  explicit RenameWork(Call &c) : c_(c) {}
  bool begin() {
    storage_ = c_.ctx.storage();
    alias_ = c_.ctx.storageAlias(c_.ctx.currentDatabase());
    if (!storage_ || alias_.empty()) {
      c_.fail(8180, "The current database cannot be changed on this connection.");
      return false;
    }
    try {
      storage_->savepoint("sp_rename");
    } catch (const StorageError &e) {
      c_.fail(8180, std::string("The rename could not start: ") + e.what() + ".");
      return false;
    }
    open_ = true;
    return true;
  }
  // A change of the storage; a failure is sent.
  bool storage(const std::function<void(Storage &, const std::string &alias)> &work) {
    try {
      work(*storage_, alias_);
    } catch (const StorageError &e) {
      c_.fail(15335, std::string("The rename could not be done: ") + e.what() + ".");
      return false;
    }
    return true;
  }
  bool catalog(const std::string &sql, const QueryParams &params) { return bool(c_.run(sql, params)); }
  void commit() {
    storage_->release("sp_rename");
    open_ = false;
  }
  ~RenameWork() {
    if (open_) {
      storage_->rollbackTo("sp_rename");
      try {
        storage_->release("sp_rename");
      } catch (const StorageError &) {
      }
    }
  }

private:
  Call &c_;
  Storage *storage_ = nullptr;
  std::string alias_;
  bool open_ = false;
};

// The plain (non-constraint) indexes of a table and their key columns.
std::optional<std::vector<StorageIndex>> plainIndexes(Call &c, int64_t table, const std::string &tableName) {
  auto r = c.run("SELECT name, indid, status FROM sysindexes WHERE id = @id AND indid BETWEEN 1 AND 254 "
                 "AND (status & 6144) = 0 AND (status & 96) = 0 ORDER BY indid",
                 {{"@id", table}});
  if (!r)
    return std::nullopt;
  std::vector<StorageIndex> out;
  for (const auto &row : r->rows) {
    StorageIndex ix;
    ix.table = tableName;
    ix.name = valueText(row[0]);
    ix.unique = (valueInt(row[2]) & 2) != 0;
    auto cols = c.run("SELECT c.name FROM sysindexkeys k JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid "
                      "WHERE k.id = @id AND k.indid = @ix ORDER BY k.keyno",
                      {{"@id", table}, {"@ix", row[1]}});
    if (!cols)
      return std::nullopt;
    for (const auto &cr : cols->rows)
      ix.columns.push_back({valueText(cr[0]), false});
    out.push_back(std::move(ix));
  }
  return out;
}

int inUse(Call &c, const std::string &newName, const char *what) {
  return c.fail(15335, "The name '" + newName + "' is already used by another " + what +
                           "; the rename would make a duplicate.");
}

int renameTable(Call &c, const Object &o, const std::string &newName) {
  auto other = c.run("SELECT 1 FROM sysobjects WHERE name = @n AND id <> @id", {{"@n", newName}, {"@id", o.id}});
  if (!other)
    return 1;
  if (!other->rows.empty())
    return inUse(c, newName, "object");
  auto indexes = plainIndexes(c, o.id, o.name);
  if (!indexes)
    return 1;
  RenameWork w(c);
  if (!w.begin())
    return 1;
  if (!w.storage([&](Storage &storage, const std::string &alias) {
        for (auto &ix : *indexes)
          ix.alias = alias;
        storage.renameTable(alias, o.name, newName, *indexes);
      }))
    return 1;
  if (!w.catalog("UPDATE sysobjects SET name = @n WHERE id = @id", {{"@n", newName}, {"@id", o.id}}) ||
      !w.catalog("UPDATE sysindexes SET name = @n WHERE id = @id AND indid = 0", {{"@n", newName}, {"@id", o.id}}))
    return 1;
  w.commit();
  return 0;
}

int renameOther(Call &c, const Object &o, const std::string &newName) {
  auto other = c.run("SELECT 1 FROM sysobjects WHERE name = @n AND id <> @id AND (uid = @u OR xtype = 'U')",
                     {{"@n", newName}, {"@id", o.id}, {"@u", o.uid}});
  if (!other)
    return 1;
  if (!other->rows.empty())
    return inUse(c, newName, "object");
  RenameWork w(c);
  if (!w.begin())
    return 1;
  if (!w.catalog("UPDATE sysobjects SET name = @n WHERE id = @id", {{"@n", newName}, {"@id", o.id}}))
    return 1;
  // key constraints share their name with their index
  if ((o.xtype == "PK" || o.xtype == "UQ") &&
      !w.catalog("UPDATE sysindexes SET name = @n WHERE id = @t AND name = @o AND indid BETWEEN 1 AND 254",
                 {{"@n", newName}, {"@t", o.parent}, {"@o", o.name}}))
    return 1;
  w.commit();
  return 0;
}

int renameColumn(Call &c, const Object &table, const std::string &column,
                 const std::string &newName) {
  auto col = c.run("SELECT colid, name FROM syscolumns WHERE id = @id AND name = @c AND number = 0",
                   {{"@id", table.id}, {"@c", column}});
  if (!col)
    return 1;
  if (col->rows.empty())
    return -1;
  const int64_t colid = valueInt(col->rows[0][0]);
  const std::string oldName = valueText(col->rows[0][1]);
  auto other = c.run("SELECT 1 FROM syscolumns WHERE id = @id AND name = @n AND colid <> @c",
                     {{"@id", table.id}, {"@n", newName}, {"@c", colid}});
  if (!other)
    return 1;
  if (!other->rows.empty())
    return inUse(c, newName, "column");
  RenameWork w(c);
  if (!w.begin() || !w.storage([&](Storage &storage, const std::string &alias) {
        storage.renameColumn(alias, table.name, oldName, newName);
      }))
    return 1;
  if (!w.catalog("UPDATE syscolumns SET name = @n WHERE id = @id AND colid = @c",
                 {{"@n", newName}, {"@id", table.id}, {"@c", colid}}))
    return 1;
  w.commit();
  return 0;
}

int renameIndex(Call &c, const Object &table, const std::string &index,
                const std::string &newName) {
  auto ix = c.run("SELECT indid, status, name FROM sysindexes WHERE id = @id AND name = @i AND indid BETWEEN 1 AND 254",
                  {{"@id", table.id}, {"@i", index}});
  if (!ix)
    return 1;
  if (ix->rows.empty())
    return -1;
  const int64_t status = valueInt(ix->rows[0][1]);
  const std::string oldName = valueText(ix->rows[0][2]);
  auto other = c.run("SELECT 1 FROM sysindexes WHERE id = @id AND name = @n AND indid <> @x",
                     {{"@id", table.id}, {"@n", newName}, {"@x", ix->rows[0][0]}});
  if (!other)
    return 1;
  if (!other->rows.empty())
    return inUse(c, newName, "index");
  if (status & 6144) {
    // the index of a key constraint: the constraint takes the name too
    auto k = c.run("SELECT id FROM sysobjects WHERE parent_obj = @t AND name = @o AND RTRIM(xtype) IN ('PK', 'UQ')",
                   {{"@t", table.id}, {"@o", oldName}});
    if (!k)
      return 1;
    RenameWork w(c);
    if (!w.begin())
      return 1;
    if (!k->rows.empty() &&
        !w.catalog("UPDATE sysobjects SET name = @n WHERE id = @id", {{"@n", newName}, {"@id", k->rows[0][0]}}))
      return 1;
    if (!w.catalog("UPDATE sysindexes SET name = @n WHERE id = @t AND indid = @x",
                   {{"@n", newName}, {"@t", table.id}, {"@x", ix->rows[0][0]}}))
      return 1;
    w.commit();
    return 0;
  }
  auto indexes = plainIndexes(c, table.id, table.name);
  if (!indexes)
    return 1;
  RenameWork w(c);
  if (!w.begin())
    return 1;
  for (auto &p : *indexes)
    if (p.name == oldName && !w.storage([&](Storage &storage, const std::string &alias) {
          p.alias = alias;
          storage.renameIndex(p, newName);
        }))
      return 1;
  if (!w.catalog("UPDATE sysindexes SET name = @n WHERE id = @t AND indid = @x",
                 {{"@n", newName}, {"@t", table.id}, {"@x", ix->rows[0][0]}}))
    return 1;
  w.commit();
  return 0;
}

int renameType(Call &c, const std::string &name, const std::string &newName) {
  auto t = c.run("SELECT xusertype, uid, name FROM systypes WHERE name = @n AND xusertype > 256", {{"@n", name}});
  if (!t)
    return 1;
  if (t->rows.empty())
    return -1;
  if (!mayAlter(c, valueInt(t->rows[0][1])))
    return c.denied();
  auto other = c.run("SELECT 1 FROM systypes WHERE name = @n AND xusertype <> @x", {{"@n", newName}, {"@x", t->rows[0][0]}});
  if (!other)
    return 1;
  if (!other->rows.empty())
    return inUse(c, newName, "user data type");
  RenameWork w(c);
  if (!w.begin())
    return 1;
  if (!w.catalog("UPDATE systypes SET name = @n WHERE xusertype = @x", {{"@n", newName}, {"@x", t->rows[0][0]}}))
    return 1;
  w.commit();
  return 0;
}

int notFound(Call &c, const std::string &type) {
  return c.fail(15248, "Nothing of the type (" + type + ") answers to @objname, or @objname is ambiguous.", 11);
}

} // namespace

int spRename(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_rename"};
  Params p(a, {"@objname", "@newname", "@objtype"});
  if (!p.check(c))
    return 1;
  auto objname = p.text(0);
  auto newName = p.text(1);
  if (!objname || objname->empty())
    return c.fail(15223, "The parameter '@objname' must not be NULL.");
  if (!newName)
    return c.fail(15223, "The parameter '@newname' must not be NULL.");
  if (newName->empty() || newName->size() > 128)
    return c.fail(15006, "'" + *newName + "' is not a valid name.");
  std::string type = upperAscii(p.text(2).value_or(""));
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  if (type == "DATABASE") {
    Args forward;
    ProcArg from, to;
    from.value = *objname;
    to.value = *newName;
    forward.push_back(from);
    forward.push_back(to);
    // as sp_renamedb itself is run: its own right checked
    return runProcedure(ctx, *findServerProcedure("sp_renamedb"), forward, sink);
  }
  if (!type.empty() && type != "OBJECT" && type != "COLUMN" && type != "INDEX" && type != "USERDATATYPE")
    return c.fail(15249, "The @objtype '" + type + "' is not one sp_rename knows.");

  if (type == "USERDATATYPE") {
    int rc = renameType(c, *objname, *newName);
    if (rc < 0)
      return notFound(c, type);
    if (rc == 0) {
      c.note(kCaution);
      c.note("The user data type was renamed to '" + *newName + "'.");
    }
    return rc;
  }

  bool failed = false;
  const auto raw = splitObjectName(*objname);
  // db.owner.name names an object; owner.table.column does not
  const bool asObject = type == "OBJECT" || (type.empty() && (raw.size() <= 2 || (raw.size() == 3 && (raw[0].empty() ||
                                                     iequals(raw[0], ctx.currentDatabase())))));
  if (asObject) {
    auto parts = localParts(c, *objname, 3);
    if (!parts)
      return 1;
    const std::string owner = parts->size() == 2 ? (*parts)[0] : std::string();
    auto o = findObject(c, owner, parts->back(), failed);
    if (failed)
      return 1;
    if (o) {
      if (o->xtype == "S" || o->xtype == "X")
        return c.fail(15001, "Object '" + *objname + "' does not exist or cannot be changed this way.");
      if (!mayAlter(c, o->uid))
        return c.denied();
      const int rc = o->xtype == "U" ? renameTable(c, *o, *newName) : renameOther(c, *o, *newName);
      if (rc == 0) {
        c.note(kCaution);
        c.note("The object was renamed to '" + *newName + "'.");
      }
      return rc;
    }
    if (type == "OBJECT" || parts->size() < 2)
      return notFound(c, type.empty() ? "OBJECT" : type);
  }

  // table.column or table.index
  auto parts = localParts(c, *objname, 4);
  if (!parts)
    return 1;
  if (parts->size() < 2)
    return notFound(c, type);
  const std::string member = parts->back();
  const std::string tableName = (*parts)[parts->size() - 2];
  const std::string owner = parts->size() == 3 ? (*parts)[0] : std::string();
  auto t = findObject(c, owner, tableName, failed);
  if (failed)
    return 1;
  if (!t || t->xtype != "U")
    return notFound(c, type.empty() ? "COLUMN" : type);
  if (!mayAlter(c, t->uid))
    return c.denied();
  if (type.empty() || type == "COLUMN") {
    int rc = renameColumn(c, *t, member, *newName);
    if (rc == 0) {
      c.note(kCaution);
      c.note("The column was renamed to '" + *newName + "'.");
    }
    if (rc >= 0)
      return rc;
    if (type == "COLUMN")
      return notFound(c, type);
  }
  int rc = renameIndex(c, *t, member, *newName);
  if (rc < 0)
    return notFound(c, type.empty() ? "INDEX" : type);
  if (rc == 0) {
    c.note(kCaution);
    c.note("The index was renamed to '" + *newName + "'.");
  }
  return rc;
}

int spChangeObjectOwner(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_changeobjectowner"};
  Params p(a, {"@objname", "@newowner"});
  if (!p.check(c))
    return 1;
  const std::string objname = p.text(0).value_or("");
  const std::string newOwner = p.text(1).value_or("");
  auto parts = localParts(c, objname, 3);
  if (!parts)
    return 1;
  bool failed = false;
  auto o = findObject(c, parts->size() == 2 ? (*parts)[0] : std::string(), parts->back(), failed);
  if (failed)
    return 1;
  if (!o || o->parent != 0 || !(o->xtype == "U" || o->xtype == "V" || o->xtype == "P" || o->xtype == "D" || o->xtype == "R"))
    return c.fail(15001, "Object '" + objname + "' does not exist or cannot be changed this way.");
  if (!mayAlter(c, o->uid))
    return c.denied();
  auto u = c.run("SELECT uid FROM sysusers WHERE name = @u AND ISNULL(isapprole, 0) = 0", {{"@u", newOwner}});
  if (!u)
    return 1;
  if (u->rows.empty())
    return c.fail(15410, "There is no user or role '" + newOwner + "' in this database.");
  const int64_t uid = valueInt(u->rows[0][0]);
  if (uid == o->uid)
    return 0;
  auto clash = c.run("SELECT 1 FROM sysobjects WHERE name = @n AND uid = @u AND id <> @id",
                     {{"@n", o->name}, {"@u", uid}, {"@id", o->id}});
  if (!clash)
    return 1;
  if (!clash->rows.empty())
    return c.fail(15505, "The owner of '" + objname + "' cannot become '" + newOwner +
                             "': that user already owns an object of the same name.");
  if (!c.run("UPDATE sysobjects SET uid = @u WHERE id = @id OR parent_obj = @id", {{"@u", uid}, {"@id", o->id}}))
    return 1;
  c.note(kCaution);
  return 0;
}

int spRecompile(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_recompile"};
  Params p(a, {"@objname"});
  if (!p.check(c))
    return 1;
  const std::string objname = p.text(0).value_or("");
  auto r = c.run("SELECT RTRIM(xtype) FROM sysobjects WHERE id = OBJECT_ID(@o)", {{"@o", objname}});
  if (!r)
    return 1;
  const std::string xtype = r->rows.empty() ? std::string() : valueText(r->rows[0][0]);
  if (xtype != "U" && xtype != "P" && xtype != "TR" && xtype != "V")
    return c.fail(15165, "Object '" + objname + "' was not found, or you may not use it.");
  // cached plans and definitions are dropped; the next use compiles anew
  ctx.recompileAll();
  c.note("Object '" + objname + "' was successfully marked for recompilation.");
  return 0;
}

int spMsForEachTable(ProcContext &ctx, const Args &a, ResultSink &sink) {
  Call c{ctx, sink, "sp_MSforeachtable"};
  Params p(a, {"@command1", "@replacechar", "@command2", "@command3", "@whereand", "@precommand", "@postcommand"});
  if (!p.check(c))
    return 1;
  auto command1 = p.text(0);
  if (!command1)
    return c.fail(201, "Procedure 'sp_MSforeachtable' needs the parameter '@command1'.");
  const std::string replace = p.text(1).value_or("?");
  if (replace.empty())
    return c.fail(15600, "Procedure 'sp_MSforeachtable' needs a replacement character.");
  // The commands are the caller's own text: they run with the caller's rights.
  auto runText = [&](const std::string &sql) -> int {
    if (auto rc = ctx.executeAsCaller(sql, {}, sink))
      return *rc;
    if (!ctx.isSysadmin())
      return c.fail(8180, "sp_MSforeachtable is not available on this connection.");
    return ctx.execute(sql, {}, sink);
  };
  const std::string list = "SELECT u.name, o.name FROM sysobjects o JOIN sysusers u ON u.uid = o.uid "
                           "WHERE RTRIM(o.xtype) = 'U' " + p.text(4).value_or("");
  std::optional<QueryResult> tables = ctx.queryAsCaller(list, {});
  if (!tables) {
    if (!ctx.isSysadmin())
      return c.fail(8180, "sp_MSforeachtable is not available on this connection.");
    tables = ctx.query(list);
  }
  if (tables->error) {
    Message m = *tables->error;
    m.procedure = c.proc;
    sink.message(m);
    return 1;
  }
  int failed = 0;
  if (auto pre = p.text(5); pre && !pre->empty())
    failed |= runText(*pre) != 0;
  std::vector<std::string> commands{*command1};
  for (size_t k : {2u, 3u})
    if (auto more = p.text(k); more && !more->empty())
      commands.push_back(*more);
  for (const auto &row : tables->rows) {
    if (ctx.cancelled())
      break;
    const std::string name = quoteName(valueText(row[0])) + "." + quoteName(valueText(row[1]));
    for (const auto &cmd : commands) {
      std::string sql;
      for (size_t i = 0; i < cmd.size();) {
        if (cmd.compare(i, replace.size(), replace) == 0) {
          sql += name;
          i += replace.size();
        } else {
          sql += cmd[i++];
        }
      }
      failed |= runText(sql) != 0;
    }
  }
  if (auto post = p.text(6); post && !post->empty())
    failed |= runText(*post) != 0;
  return failed ? 1 : 0;
}

const std::vector<NamedProc> &maintenanceProcedures() {
  static const std::vector<NamedProc> table = {
      {"sp_addumpdevice", spAddUmpDevice, serverRole("diskadmin")},
      {"sp_attach_db", spAttachDb, serverRole("dbcreator")},
      {"sp_attach_single_file_db", spAttachSingleFileDb, serverRole("dbcreator")},
      {"sp_changeobjectowner", spChangeObjectOwner, kChecksInside},
      {"sp_delete_backuphistory", spDeleteBackupHistory, sysadminOnly()},
      {"sp_detach_db", spDetachDb, sysadminOnly()},
      {"sp_dropdevice", spDropDevice, serverRole("diskadmin")},
      {"sp_MSforeachtable", spMsForEachTable, kForAnyone},
      {"sp_MSget_current_activity", spMsGetCurrentActivity, kForAnyone},
      {"sp_MSset_current_activity", spMsSetCurrentActivity, kForAnyone},
      {"sp_recompile", spRecompile, kForAnyone},
      {"sp_rename", spRename, kChecksInside},
  };
  return table;
}

} // namespace septima::srv::procs
