#include "Procedures.h"

#include "BoundObjects.h"
#include "Catalog.h"
#include "CatalogRows.h"
#include "ObjectChecks.h"

namespace septima::srv {

using namespace sql;

std::optional<ProcRef> Procedures::procedureIn(int dbid, const std::string &dbName, const std::string &name) {
  return procedureIn(s_.schemaOf(dbid), dbid, dbName, name);
}

std::optional<ProcRef> Procedures::procedureIn(const std::string &schema, int dbid, const std::string &dbName, const std::string &name) {
  auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(name) +
                         " COLLATE TSQL AND xtype IN ('P', 'P ')");
  if (!id) return std::nullopt;
  ProcRef p;
  p.schema = schema;
  p.dbName = dbName;
  p.dbid = dbid;
  p.id = std::atoi(id->c_str());
  p.name = *s_.queryText("SELECT name FROM " + schema + ".sysobjects WHERE id = " + *id);
  return p;
}

std::string Procedures::temporarySchema(const std::string &name, bool create) {
  if (isGlobalTemporaryName(name)) return s_.schemaOf(2);
  if (create) CatalogRows(x_).ensureTempCatalog();
  return s_.hasTempCatalog() ? "temp" : std::string();
}

// sp_ names not found where asked are looked for in master; temporary
// procedures are tempdb's whatever database the name gives.
std::optional<ProcRef> Procedures::findProcedure(const ObjectName &n) {
  if (isTemporaryName(n.name)) {
    const std::string schema = temporarySchema(n.name, false);
    return schema.empty() ? std::nullopt : procedureIn(schema, 2, "tempdb", n.name);
  }
  auto [dbid, dbName] = x_.databaseOf(n);
  if (auto p = procedureIn(dbid, dbName, n.name)) return ObjectChecks(x_).reaches(p->schema, n) ? p : std::nullopt;
  if (lowerAscii(n.name).rfind("sp_", 0) == 0 && dbid != 1) return procedureIn(1, "master", n.name);
  return std::nullopt;
}

void Procedures::create(CreateProcStmt &cp) {
  const bool alter = cp.kind == StmtKind::AlterProc;
  const char *verb = alter ? "ALTER" : "CREATE";
  const bool temporary = isTemporaryName(cp.name.name);
  if (!cp.name.database.empty() && !iequals(cp.name.database, temporary ? "tempdb" : s_.currentDbName()))
    throw SqlError(166, std::string("'") + verb + " PROCEDURE' does not allow specifying the database name as a prefix to the object name.", 15);
  // a temporary procedure is kept with the session's temporary tables (##: in tempdb, for everyone)
  const std::string schema = temporary ? temporarySchema(cp.name.name, true) : s_.currentSchema();
  std::vector<TypeDesc> types;
  for (size_t i = 0; i < cp.params.size(); ++i) {
    auto t = BoundObjects(x_).paramType(schema, cp.params[i].type);
    if (!t)
      if (auto m = oversizeText(cp.params[i].type.name, cp.params[i].type.length, "parameter '" + cp.params[i].name + "'"))
        throw SqlError(131, *m, 15);
    if (!t) throw SqlError(2715, "Column or parameter #" + std::to_string(i + 1) + ": Cannot find data type " + cp.params[i].type.name + ".");
    for (size_t k = 0; k < i; ++k)
      if (iequals(cp.params[k].name, cp.params[i].name))
        throw SqlError(134, "The variable name '" + cp.params[i].name + "' has already been declared. Variable names must be unique within a query batch or stored procedure.", 15);
    types.push_back(*t);
  }
  auto existing = temporary ? procedureIn(schema, 2, "tempdb", cp.name.name)
                            : procedureIn(s_.currentDbId, s_.currentDbName(), cp.name.name);
  ExecContext::StmtTxn txn(x_);
  int id;
  if (alter) {
    if (!existing || !ObjectChecks(x_).reaches(schema, cp.name)) throw SqlError(208, "Invalid object name '" + cp.name.name + "'.");
    ObjectChecks(x_).requireOwnerRights(schema, existing->id, "procedure", existing->name);
    id = existing->id;
    const std::string ids = std::to_string(id);
    for (const char *t : {"syscomments", "syscolumns", "sysdepends"}) x_.raw("DELETE FROM " + schema + "." + t + " WHERE id = " + ids);
    CatalogRows(x_).restateModuleOptions(schema, id);
  } else if (existing && cp.number > 1) {
    id = existing->id;
    if (s_.queryText("SELECT 1 FROM " + schema + ".syscomments WHERE id = " + std::to_string(id) + " AND number = " +
                     std::to_string(cp.number)))
      throw SqlError(2729, "Procedure '" + cp.name.name + "' group number " + std::to_string(cp.number) + " already exists in the database. Choose another procedure number.");
  } else {
    CatalogRows(x_).checkNewObjectName(schema, cp.name.name);
    ObjectChecks(x_).ownerForCreate(schema, cp.name);
    id = allocObjectId(s_, schema);
    CatalogRows(x_).insertObject(schema, cp.name.name, id, "P", 0, CatalogRows(x_).moduleOptionBits());
    // a global one goes when the session that made it ends
    if (isGlobalTemporaryName(cp.name.name)) s_.engine().globalTemps.created(cp.name.name, s_.spid(), GlobalTempTables::Procedure);
  }
  CatalogRows(x_).insertComment(schema, id, cp.number, cp.text, cp.encryption);
  for (size_t i = 0; i < cp.params.size(); ++i) {
    const TypeDesc &t = types[i];
    const int colid = int(i + 1);
    x_.raw("INSERT INTO " + schema + ".syscolumns (name, id, xtype, typestat, xusertype, length, xprec, xscale, colid, xoffset, "
        "bitpos, reserved, colstat, cdefault, domain, number, colorder, offset, status, type, usertype, prec, "
        "scale, iscomputed, isoutparam, isnullable) VALUES (" +
        quoteLit(cp.params[i].name) + ", " + std::to_string(id) + ", " + std::to_string(t.xtype) + ", 0, " +
        std::to_string(t.xusertype) + ", " + std::to_string(t.length) + ", " + std::to_string(t.precision) + ", " +
        std::to_string(t.scale) + ", " + std::to_string(colid) + ", 0, 0, 0, 0, 0, 0, " + std::to_string(cp.number) + ", " +
        std::to_string(colid) + ", 0, " + std::to_string(8 | (cp.params[i].output ? 64 : 0)) + ", " +
        std::to_string(t.xtype) + ", " + std::to_string(t.usertype) + ", " + std::to_string(t.precision) + ", " +
        std::to_string(t.scale) + ", 0, " + (cp.params[i].output ? "1" : "0") + ", 1)");
  }
  CatalogRows(x_).recordDependencies(schema, id, cp.number, cp.body);
  txn.commit();
  x_.pushDone({});
}

void Procedures::drop(DropStmt &d) {
  for (auto &n : d.names) {
    auto p = findProcedure(n);
    if (p && !isTemporaryName(n.name) && x_.databaseOf(n).first != p->dbid) p.reset(); // not master's sp_ procedures
    if (!p || !ObjectChecks(x_).reaches(p->schema, n)) throw SqlError(3701, "Cannot drop the procedure '" + n.text() + "', because it does not exist in the system catalog.", 11);
    ObjectChecks(x_).requireOwnerRights(p->schema, p->id, "procedure", p->name);
    ExecContext::StmtTxn txn(x_);
    const std::string ids = std::to_string(p->id);
    for (const char *t : {"sysobjects", "syscomments", "syscolumns", "sysdepends", "sysprotects"})
      x_.raw("DELETE FROM " + p->schema + "." + t + " WHERE id = " + ids);
    txn.commit();
  }
  x_.pushDone({});
}

} // namespace septima::srv
