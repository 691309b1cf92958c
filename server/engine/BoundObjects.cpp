/*
 * Creates, drops, binds and unbinds standalone rules and defaults, and keeps the user data types
 * they can be bound to. A rule or default is a sysobjects row with its source text in syscomments;
 * binding writes its id into syscolumns or systypes, where 0 means nothing bound. The native
 * procedures read their arguments through nativeArgs, look the names up, check the owner and then
 * change the rows. When a default is bound its stored text is parsed again, to see that its value
 * suits the type.
 */
#include "BoundObjects.h"

#include "Catalog.h"
#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "Parser.h"
#include "Roles.h"

namespace septima::srv {

using namespace sql;

// Name and owner are checked before the transaction opens; the object's row and its text are then
// written together, so that neither is left without the other. The source text is stored because
// defaultFits parses it again when the default is bound.
void BoundObjects::create(CreateBoundStmt &cb) {
  const bool rule = cb.kind == StmtKind::CreateRule;
  if (!cb.name.database.empty() && !iequals(cb.name.database, s_.currentDbName()))
    throw SqlError(166, std::string("'CREATE ") + (rule ? "RULE" : "DEFAULT") + "' does not allow specifying the database name as a prefix to the object name.", 15);
  const std::string schema = s_.currentSchema();
  CatalogRows(x_).checkNewObjectName(schema, cb.name.name);
  ObjectChecks(x_).ownerForCreate(schema, cb.name);
  ExecContext::StmtTxn txn(x_);
  const int id = allocObjectId(s_, schema);
  CatalogRows(x_).insertObject(schema, cb.name.name, id, rule ? "R" : "D", 0, 0);
  CatalogRows(x_).insertComment(schema, id, 0, cb.text);
  txn.commit();
  x_.pushDone({});
}

// Names are handled one at a time, each in its own StmtTxn: when the second name of a list fails,
// the first one's delete has already been committed there.
void BoundObjects::drop(DropStmt &d) {
  const bool rule = d.kind == StmtKind::DropRule;
  for (auto &n : d.names) {
    const std::string schema = s_.currentSchema();
    auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n.name) + " COLLATE TSQL AND rtrim(xtype) = " +
                           (rule ? "'R'" : "'D'") + " AND parent_obj = 0");
    if (!id || !ObjectChecks(x_).reaches(schema, n))
      throw SqlError(3701, std::string("Cannot drop the ") + (rule ? "rule" : "default") + " '" + n.text() +
                               "', because it does not exist in the system catalog.", 11);
    ObjectChecks(x_).requireOwnerRights(schema, std::atoi(id->c_str()), rule ? "rule" : "default", n.name);
    // A rule's id is kept in domain in both tables, a default's in cdefault for columns and
    // tdefault for types. Both are searched before the delete, since a row still holding the id
    // would point at an object that is gone.
    const char *col = rule ? "domain" : "cdefault";
    if (s_.queryText("SELECT 1 FROM " + schema + ".syscolumns WHERE " + col + " = " + *id) ||
        s_.queryText("SELECT 1 FROM " + schema + ".systypes WHERE " + (rule ? "domain" : "tdefault") + " = " + *id))
      throw SqlError(3716, std::string("The ") + (rule ? "rule" : "default") + " '" + n.name +
                               "' cannot be dropped because it is bound to one or more column.");
    ExecContext::StmtTxn txn(x_);
    for (const char *t : {"sysobjects", "syscomments"}) x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + *id);
    txn.commit();
  }
  x_.pushDone({});
}

// Argument values of a native procedure by position or @name.
std::vector<std::optional<std::string>> BoundObjects::nativeArgs(ExecStmt &e, const std::vector<const char *> &names, const char *proc, size_t required) {
  // Only positional arguments advance pos; a named one finds its slot by name. For sp_bindrule,
  // 'r', 't.c', @futureonly = 'futureonly' fills slots 0, 1 and 2.
  std::vector<std::optional<std::string>> out(names.size());
  size_t pos = 0;
  for (auto &a : e.args) {
    size_t k = pos;
    if (!a.name.empty()) {
      k = 0;
      while (k < names.size() && !iequals(names[k], a.name)) ++k;
      if (k == names.size()) throw SqlError(8145, a.name + " is not a parameter for procedure " + proc + ".");
    } else {
      ++pos;
    }
    if (k >= names.size()) throw SqlError(8144, std::string("Procedure ") + proc + " has too many arguments specified.");
    // An argument without a value, like one that is NULL, leaves its slot unset, so a required one
    // is reported as not supplied.
    if (!a.value) continue;
    Value v = x_.scalar(*a.value, std::nullopt);
    if (auto t = std::get_if<std::string>(&v)) out[k] = *t;
    else if (auto i = std::get_if<int64_t>(&v)) out[k] = std::to_string(*i);
  }
  for (size_t k = 0; k < required; ++k)
    if (!out[k]) throw SqlError(201, std::string("Procedure '") + proc + "' expects parameter '" + names[k] + "', which was not supplied.");
  return out;
}

// sp_bindefault / sp_bindrule / sp_unbindefault / sp_unbindrule
void BoundObjects::bind(ExecStmt &e, bool rule, bool bind) {
  const char *proc = bind ? (rule ? "sp_bindrule" : "sp_bindefault") : (rule ? "sp_unbindrule" : "sp_unbindefault");
  auto a = bind ? nativeArgs(e, {rule ? "@rulename" : "@defname", "@objname", "@futureonly"}, proc, 2)
                : nativeArgs(e, {"@objname", "@futureonly"}, proc, 1);
  const std::string objname = bind ? *a[1] : *a[0];
  const auto &future = bind ? a[2] : a[1];
  const bool futureOnly = future && iequals(*future, "futureonly");
  const std::string schema = s_.currentSchema();
  const char *colField = rule ? "domain" : "cdefault";
  const char *typeField = rule ? "domain" : "tdefault";
  // Unbinding is the same update with id 0, so no object is looked up for it.
  std::string objId = "0";
  if (bind) {
    // Only the last part of the name is used. parent_obj = 0 leaves out defaults that belong to a
    // column's own definition.
    auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(splitObjectName(*a[0]).back()) +
                           " COLLATE TSQL AND rtrim(xtype) = " + (rule ? "'R'" : "'D'") + " AND parent_obj = 0");
    if (!id) throw SqlError(rule ? 15017 : 15016, std::string("The ") + (rule ? "rule" : "default") + " '" + *a[0] + "' does not exist.");
    objId = *id;
  }
  auto parts = splitObjectName(objname);
  x_.flushPending();
  // Two parts or more name a column, and only the last two count: 'dbo.orders.qty' is column qty
  // of table orders. A single part is taken as a user data type, so a column has to be given with
  // its table.
  if (parts.size() >= 2) {
    const std::string table = parts[parts.size() - 2], column = parts.back();
    auto tid = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(table) + " COLLATE TSQL AND rtrim(xtype) = 'U'");
    auto col = tid ? s_.queryText("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + *tid + " AND name = " + quoteLit(column) + " COLLATE TSQL")
                   : std::nullopt;
    if (!col) throw SqlError(15148, "The column or user data type '" + objname + "' does not exist.");
    requireOwner(int(s_.queryInt("SELECT uid FROM " + schema + ".sysobjects WHERE id = " + *tid, -1)));
    if (!rule && bind) {
      // identity and timestamp columns make their own values
      const int64_t kind = s_.queryInt("SELECT CASE WHEN status & 128 THEN 1 WHEN xtype = 189 THEN 2 ELSE 0 END FROM " + schema +
                                       ".syscolumns WHERE id = " + *tid + " AND colid = " + *col, 0);
      if (kind == 1) throw SqlError(15102, "Cannot bind a default to an identity column.");
      if (kind == 2) throw SqlError(15101, "Cannot bind a default to a timestamp column.");
    }
    if (!rule && bind)
      if (auto m = loadTableMeta(s_, schema, s_.currentDbName(), table))
        for (const auto &c : m->columns)
          if (c.colid == std::atoi(col->c_str())) defaultFits(schema, std::atoi(objId.c_str()), c.type);
    // A default whose parent_obj is not 0 came with the column's definition. The test covers both
    // directions: a bind may not overwrite it and an unbind may not zero it.
    if (!rule) {
      auto cur = s_.queryText("SELECT o.parent_obj FROM " + schema + ".syscolumns c JOIN " + schema +
                              ".sysobjects o ON o.id = c.cdefault WHERE c.id = " + *tid + " AND c.colid = " + *col);
      if (cur && *cur != "0")
        throw SqlError(15103, "Cannot bind a default to a column created with or altered to have a default value.");
    }
    x_.raw("UPDATE " + schema + ".syscolumns SET " + colField + " = " + objId + " WHERE id = " + *tid + " AND colid = " + *col);
    x_.info(0, bind ? (rule ? "Rule bound to table column." : "Default bound to column.")
                 : (rule ? "Rule unbound from table column." : "Default unbound from table column."));
  } else {
    // Three fields come back in one text and are cut at the bars: '257|0|1' has bars at 3 and 5,
    // giving type 257, old binding 0 and owner 1. The old binding has to be read before the update
    // below replaces it.
    auto ut = s_.queryText("SELECT xusertype || '|' || " + std::string(typeField) + " || '|' || uid FROM " + schema +
                           ".systypes WHERE name = " + quoteLit(parts.back()) + " COLLATE TSQL AND xusertype > 256");
    if (!ut) throw SqlError(15148, "The column or user data type '" + objname + "' does not exist.");
    const auto bar = ut->find('|'), bar2 = ut->find('|', bar + 1);
    const std::string xut = ut->substr(0, bar), old = ut->substr(bar + 1, bar2 - bar - 1);
    requireOwner(std::atoi(ut->c_str() + bar2 + 1));
    if (!rule && bind)
      if (auto t = userType(schema, parts.back())) defaultFits(schema, std::atoi(objId.c_str()), t->type);
    x_.raw("UPDATE " + schema + ".systypes SET " + typeField + " = " + objId + " WHERE xusertype = " + xut);
    x_.info(0, bind ? (rule ? "Rule bound to data type." : "Default bound to data type.")
                 : (rule ? "Rule unbound from data type." : "Default unbound from data type."));
    if (!futureOnly) {
      // Existing columns follow the type if they have no binding or still have the type's old one.
      // With old 500 and new 600, columns holding 0 or 500 become 600 and one holding 700 keeps
      // its own.
      x_.raw("UPDATE " + schema + ".syscolumns SET " + colField + " = " + objId + " WHERE xusertype = " + xut + " AND (" +
          colField + " = 0 OR " + colField + " = " + old + ") AND id IN (SELECT id FROM " + schema +
          ".sysobjects WHERE rtrim(xtype) = 'U')");
      x_.info(0, bind ? (rule ? "The new rule has been bound to column(s) of the specified user data type."
                           : "The new default has been bound to columns(s) of the specified user data type.")
                   : (rule ? "Columns of the specified user data type had their rules unbound."
                           : "Columns of the specified user data type had their defaults unbound."));
    }
  }
  x_.endNativeProc();
}

// A default bound to a column or type must give a value of its type: one
// that does not convert is refused now rather than at every INSERT.
void BoundObjects::defaultFits(const std::string &schema, int defaultId, const TypeDesc &type) {
  // The text saved by create is parsed and its expression evaluated with type as the target. The
  // result is dropped, as only the error of a failed conversion matters.
  Batch b;
  try {
    b = parseBatch(CatalogRows(x_).objectText(schema, defaultId, 0));
  } catch (const SyntaxError &) {
    // Text that does not parse cannot be tried, so the binding goes ahead without this check.
    return;
  }
  if (b.statements.empty() || b.statements[0]->kind != StmtKind::CreateDefault) return;
  auto &cb = static_cast<CreateBoundStmt &>(*b.statements[0]);
  if (cb.expr) x_.scalar(*cb.expr, type);
}

// Binding to a table's column or changing a user type: its owner, db_owner
// and db_ddladmin may.
void BoundObjects::requireOwner(int ownerUid) {
  // Any one of the three is enough, judged in the session's current database. addType passes the
  // uid of the owner named in the call, so an ordinary user can name themselves but not another.
  Rights &rights = x_.rights();
  const int dbid = s_.currentDbId;
  if (rights.dbOwner(dbid) || rights.inRole(dbid, roles::kDbDdlAdmin) || rights.userId(dbid) == ownerUid) return;
  throw SqlError(15247, "User does not have permission to perform this action.");
}

// "varchar(20)" or "decimal(9, 2)" -> type
std::optional<TypeDesc> BoundObjects::typeFromText(const std::string &text) {
  std::string name;
  size_t i = 0;
  while (i < text.size() && text[i] != '(') name += text[i++];
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
  // -1 stands for not given. The first number goes in as both length and precision, since the text
  // does not say which is meant: 'varchar(20)' passes 20, 20, -1 and 'decimal(9, 2)' passes 9, 9,
  // 2.
  int a = -1, b = -1;
  if (i < text.size()) {
    a = std::atoi(text.c_str() + i + 1);
    auto comma = text.find(',', i);
    if (comma != std::string::npos) b = std::atoi(text.c_str() + comma + 1);
  }
  return resolveType(lowerAscii(name), a, a, b);
}

void BoundObjects::addType(ExecStmt &e) {
  auto a = nativeArgs(e, {"@typename", "@phystype", "@nulltype", "@owner"}, "sp_addtype", 2);
  const std::string schema = s_.currentSchema();
  const std::string name = *a[0];
  // The type's owner: a user of the database (dbo when not given); another
  // user's type is made by those who may own objects for others.
  int64_t ownerUid = 1;
  if (a[3] && !a[3]->empty()) {
    auto uid = s_.queryText("SELECT uid FROM " + schema + ".sysusers WHERE name = " + quoteLit(*a[3]) +
                            " COLLATE TSQL AND issqlrole = 0 AND isapprole = 0");
    if (!uid) throw SqlError(15008, "User '" + *a[3] + "' does not exist in the current database.");
    ownerUid = std::atoll(uid->c_str());
    requireOwner(int(ownerUid));
  }
  // The search has no xusertype limit, so the name of a system type is refused as well.
  if (s_.queryText("SELECT 1 FROM " + schema + ".systypes WHERE name = " + quoteLit(name) + " COLLATE TSQL"))
    throw SqlError(15029, "The type '" + name + "' already exists in the database.");
  auto t = typeFromText(*a[1]);
  if (!t || t->type == SqlType::Timestamp) throw SqlError(15036, "The data type '" + *a[1] + "' does not exist.");
  std::string nt = a[2] ? upperAscii(*a[2]) : "NULL";
  bool allowNulls;
  if (nt == "NULL") allowNulls = true;
  else if (nt == "NOT NULL" || nt == "NONULL") allowNulls = false;
  else throw SqlError(15040, "User-defined data types must be NULL or NOT NULL.");
  // Numbers continue from the highest in use, with floors that make the first user type 257 and
  // its usertype 100. Staying above 256 is what lets the other lookups tell user types from system
  // ones. Once the highest type is dropped, its number is given out again.
  const int64_t xut = std::max<int64_t>(256, s_.queryInt("SELECT max(xusertype) FROM " + schema + ".systypes", 256)) + 1;
  const int64_t ut = std::max<int64_t>(99, s_.queryInt("SELECT max(usertype) FROM " + schema + ".systypes WHERE xusertype > 256", 99)) + 1;
  x_.raw("INSERT INTO " + schema + ".systypes (name, xtype, status, xusertype, length, xprec, xscale, tdefault, domain, uid, reserved, "
      "usertype, variable, allownulls, type, printfmt, prec, scale) VALUES (" +
      quoteLit(name) + ", " + std::to_string(t->xtype) + ", " + (allowNulls ? "1" : "0") + ", " + std::to_string(xut) + ", " +
      std::to_string(t->length) + ", " + std::to_string(t->precision) + ", " + std::to_string(t->scale) + ", 0, 0, " +
      std::to_string(ownerUid) + ", 0, " +
      std::to_string(ut) + ", " + (t->variable ? "1" : "0") + ", " + (allowNulls ? "1" : "0") + ", " + std::to_string(t->xtype) +
      ", NULL, " + std::to_string(t->precision) + ", " + std::to_string(t->scale) + ")");
  x_.flushPending();
  x_.info(0, "Type added.");
  x_.endNativeProc();
}

void BoundObjects::dropType(ExecStmt &e) {
  auto a = nativeArgs(e, {"@typename"}, "sp_droptype", 1);
  const std::string schema = s_.currentSchema();
  auto xut = s_.queryText("SELECT xusertype FROM " + schema + ".systypes WHERE name = " + quoteLit(*a[0]) + " COLLATE TSQL AND xusertype > 256");
  if (!xut) throw SqlError(15012, "The data type '" + *a[0] + "' does not exist.");
  requireOwner(int(s_.queryInt("SELECT uid FROM " + schema + ".systypes WHERE xusertype = " + *xut, -1)));
  // Columns refer to their type by xusertype. Deleting a type in use would leave them pointing at
  // nothing, or later at a different type that was given the same number.
  if (s_.queryText("SELECT 1 FROM " + schema + ".syscolumns WHERE xusertype = " + *xut))
    throw SqlError(15180, "Cannot drop. The data type is being used.");
  x_.raw("DELETE FROM " + schema + ".systypes WHERE xusertype = " + *xut);
  x_.flushPending();
  x_.info(0, "Type has been dropped.");
  x_.endNativeProc();
}

// Rebuilds a full type from its systypes row by finding the system type it is based on and
// resolving that by name with the row's sizes. nullopt stands both for a name that is no user type
// and for a base that cannot be resolved.
std::optional<UserType> BoundObjects::userType(const std::string &schema, const std::string &name) {
  auto rows = CatalogRows(x_).queryRows("SELECT xtype, length, prec, scale, xusertype, usertype, allownulls, tdefault, domain FROM " + schema +
                        ".systypes WHERE name = " + quoteLit(name) + " COLLATE TSQL AND xusertype > 256");
  if (rows.empty()) return std::nullopt;
  auto &r = rows[0];
  const int xtype = std::atoi(r[0].c_str());
  const SystemType *base = nullptr;
  for (const auto &t : systemTypes())
    if (t.xtype == xtype && t.xusertype == xtype) base = &t;
  if (!base) return std::nullopt;
  UserType u;
  const int len = std::atoi(r[1].c_str());
  // Stored lengths are in bytes, while resolveType takes characters for these types: an nvarchar
  // row of length 40 is resolved as 20.
  const bool nType = base->type == SqlType::NChar || base->type == SqlType::NVarChar;
  auto t = resolveType(base->name, nType ? len / 2 : len, std::atoi(r[2].c_str()), std::atoi(r[3].c_str()));
  if (!t) return std::nullopt;
  u.type = *t;
  u.xusertype = std::atoi(r[4].c_str());
  u.usertype = std::atoi(r[5].c_str());
  u.allowNulls = r[6] != "0";
  u.tdefault = std::atoi(r[7].c_str());
  u.domain = std::atoi(r[8].c_str());
  // resolveType was given the base type's name, so the user type's own numbers are put over the
  // result.
  u.type.xusertype = u.xusertype;
  u.type.usertype = u.usertype;
  return u;
}

// Replaces a rule's @variable by the column.
void BoundObjects::bindRuleVariable(Expr &e, const std::string &column) {
  // The tree is changed in place: '@v > 0 AND @v < 10' for column qty becomes 'qty > 0 AND qty <
  // 10'. Variables are replaced whatever their name. A tree already bound to one column has none
  // left, so another column needs a fresh tree.
  if (e.kind == ExprKind::Variable) {
    e.kind = ExprKind::Column;
    e.parts = {column};
    e.text.clear();
  }
  for (auto &a : e.args)
    if (a) bindRuleVariable(*a, column);
}

// A parameter's type: a system type, else a type of the database (sp_addtype).
std::optional<TypeDesc> BoundObjects::paramType(const std::string &schema, const TypeName &t) {
  // System types are tried first, so a user type cannot hide one of the same name.
  if (auto r = resolveType(t.name, t.length, t.precision, t.scale)) return r;
  // A user type brings its own sizes, so a name written with a length or precision is not looked
  // up as one.
  if (t.length < 0 && t.precision < 0)
    if (auto ut = userType(schema, t.name)) return ut->type;
  return std::nullopt;
}

} // namespace septima::srv
