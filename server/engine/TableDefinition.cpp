#include "TableDefinition.h"

#include "BoundObjects.h"
#include "Catalog.h"
#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "Parser.h"
#include "PropertyFunctions.h"
#include "StatementGuard.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

int TableDefinition::colidOf(const std::vector<ColumnDef> &cols, const std::string &name, const std::string &table) {
  for (size_t i = 0; i < cols.size(); ++i)
    if (iequals(cols[i].name, name)) return int(i + 1);
  throw SqlError(1911, "Column name '" + name + "' does not exist in the target table.");
  (void)table;
}

void TableDefinition::addConstraint(const std::string &schema, int tableId, const std::string &table, const Constraint &c, const std::vector<std::string> &colNames, std::function<int(const std::string &)> colid, int columnLevelColid, bool &haveClustered, const std::string &dbName, int dbid) {
  int id = allocObjectId(s_, schema);
  std::string firstCol = columnLevelColid > 0 ? colNames[size_t(columnLevelColid - 1)]
                                              : (c.columns.empty() ? std::string() : c.columns[0]);
  switch (c.type) {
  case ConstraintType::PrimaryKey:
  case ConstraintType::Unique: {
    bool pk = c.type == ConstraintType::PrimaryKey;
    std::string name = c.name.empty() ? CatalogRows(x_).constraintName(pk ? "PK" : "UQ", table, "", id) : c.name;
    CatalogRows(x_).checkNewObjectName(schema, name);
    if (pk && s_.queryText("SELECT 1 FROM " + schema + ".sysindexes WHERE id = " + std::to_string(tableId) +
                           " AND (status & 2048) <> 0"))
      throw SqlError(1779, "Table '" + table + "' already has a primary key defined on it.");
    CatalogRows(x_).insertObject(schema, name, id, pk ? "PK" : "UQ", tableId);
    std::vector<int> cids;
    if (columnLevelColid > 0 && c.columns.empty()) cids.push_back(columnLevelColid);
    for (auto &n : c.columns) cids.push_back(colid(n));
    bool clustered = c.clustered || (pk && !c.nonclustered && !haveClustered);
    if (clustered && haveClustered)
      throw SqlError(1902, "Cannot create more than one clustered index on table '" + table + "'. Drop the existing clustered index before creating another.");
    if (clustered) haveClustered = true;
    int status = 2 | (pk ? 2048 : 4096) | (clustered ? 16 : 0);
    CatalogRows(x_).addIndexRows(schema, tableId, name, status, c.fillFactor, cids, clustered);
    for (int cid : cids)
      if (pk) x_.raw("UPDATE " + schema + ".syscolumns SET isnullable = 0, status = status & ~8 WHERE id = " + std::to_string(tableId) + " AND colid = " + std::to_string(cid));
    x_.raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
        std::to_string(id) + ", " + std::to_string(tableId) + ", 0, 0, " + std::to_string((pk ? 1 : 2) | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
    break;
  }
  case ConstraintType::ForeignKey: {
    std::vector<int> fcols;
    if (columnLevelColid > 0 && c.columns.empty()) fcols.push_back(columnLevelColid);
    for (auto &n : c.columns) fcols.push_back(colid(n));
    std::string name = c.name.empty() ? CatalogRows(x_).constraintName("FK", table, firstCol, id) : c.name;
    CatalogRows(x_).checkNewObjectName(schema, name);
    if (!c.refTable.database.empty()) {
      auto rdb = s_.engine().database(c.refTable.database);
      if (!rdb || rdb->dbid != dbid)
        throw SqlError(1763, "Cross-database foreign key references are not supported. Foreign key '" + c.refTable.text() + "'.");
    }
    if (c.refTable.name[0] == '#' || table[0] == '#') {
      x_.message(1750, 0, "Skipping FOREIGN KEY constraint '" + name + "' definition for temporary table.");
      return;
    }
    int rid = iequals(c.refTable.name, table) ? tableId
                                              : int(s_.queryInt("SELECT id FROM " + schema + ".sysobjects WHERE name = " +
                                                                    quoteLit(c.refTable.name) + " COLLATE TSQL AND xtype = 'U '", 0));
    if (!rid) throw SqlError(1767, "Foreign key '" + name + "' references invalid table '" + c.refTable.name + "'.");
    std::vector<int> rcols;
    int rindid = 0;
    if (c.refColumns.empty()) {
      auto pk = s_.queryText("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + std::to_string(rid) + " AND (status & 2048) <> 0");
      if (!pk) throw SqlError(1776, "There are no primary or candidate keys in the referenced table '" + c.refTable.name + "' that match the referencing column list in the foreign key '" + name + "'.");
      rindid = std::atoi(pk->c_str());
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(rid) +
                                   " AND indid = " + *pk + " ORDER BY keyno").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) rcols.push_back(sqlite3_column_int(st, 0));
      sqlite3_finalize(st);
    } else {
      for (auto &n : c.refColumns) {
        auto cid = s_.queryText("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + std::to_string(rid) +
                                " AND name = " + quoteLit(n) + " COLLATE TSQL");
        if (!cid) throw SqlError(1770, "Foreign key '" + name + "' references invalid column '" + n + "' in referenced table '" + c.refTable.name + "'.");
        rcols.push_back(std::atoi(cid->c_str()));
      }
      // the referenced columns must be a key
      sqlite3_stmt *st = nullptr;
      sqlite3_prepare_v2(s_.db(), ("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + std::to_string(rid) +
                                   " AND (status & 2) <> 0 AND indid BETWEEN 1 AND 254").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW && !rindid) {
        int ind = sqlite3_column_int(st, 0);
        std::vector<int> keys;
        sqlite3_stmt *k = nullptr;
        sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(rid) +
                                     " AND indid = " + std::to_string(ind) + " ORDER BY colid").c_str(), -1, &k, nullptr);
        while (sqlite3_step(k) == SQLITE_ROW) keys.push_back(sqlite3_column_int(k, 0));
        sqlite3_finalize(k);
        auto sorted = rcols;
        std::sort(sorted.begin(), sorted.end());
        if (keys == sorted) rindid = ind;
      }
      sqlite3_finalize(st);
      if (!rindid)
        throw SqlError(1776, "There are no primary or candidate keys in the referenced table '" + c.refTable.name +
                                 "' that match the referencing column list in the foreign key '" + name + "'.");
    }
    if (rcols.size() != fcols.size())
      throw SqlError(8139, "Number of referencing columns in foreign key differs from number of referenced columns, table '" + table + "'.");
    CatalogRows(x_).insertObject(schema, name, id, "F", tableId, c.notForReplication ? int(objstatus::kNotForRepl) : 0);
    std::string fk = "INSERT INTO " + schema + ".sysreferences (constid, fkeyid, rkeyid, rkeyindid, keycnt, fkeydbid, rkeydbid";
    std::string vals = std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(rid) + ", " +
                       std::to_string(rindid) + ", " + std::to_string(fcols.size()) + ", " + std::to_string(dbid) + ", " + std::to_string(dbid);
    for (int k = 0; k < 16; ++k) {
      fk += ", fkey" + std::to_string(k + 1) + ", rkey" + std::to_string(k + 1);
      vals += ", " + std::to_string(size_t(k) < fcols.size() ? fcols[size_t(k)] : 0) + ", " +
              std::to_string(size_t(k) < rcols.size() ? rcols[size_t(k)] : 0);
    }
    x_.raw(fk + ") VALUES (" + vals + ")");
    for (size_t k = 0; k < fcols.size(); ++k)
      x_.raw("INSERT INTO " + schema + ".sysforeignkeys (constid, fkeyid, rkeyid, fkey, rkey, keyno) VALUES (" +
          std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(rid) + ", " +
          std::to_string(fcols[k]) + ", " + std::to_string(rcols[k]) + ", " + std::to_string(k + 1) + ")");
    x_.raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
        std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(columnLevelColid) + ", 0, " +
        std::to_string(3 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
    (void)dbName;
    break;
  }
  case ConstraintType::Check: {
    std::string name = c.name.empty() ? CatalogRows(x_).constraintName("CK", table, firstCol, id) : c.name;
    CatalogRows(x_).checkNewObjectName(schema, name);
    CatalogRows(x_).insertObject(schema, name, id, "C", tableId,
                 int((c.notForReplication ? objstatus::kNotForRepl : 0) | (s_.options().quotedIdentifier ? objstatus::kQuotedIdent : 0)));
    CatalogRows(x_).insertComment(schema, id, 0, c.exprText);
    x_.raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
        std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(columnLevelColid) + ", 0, " +
        std::to_string(4 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
    break;
  }
  case ConstraintType::Default: {
    int cid = columnLevelColid > 0 ? columnLevelColid : (c.columns.empty() ? 0 : colid(c.columns[0]));
    if (!cid) throw SqlError(102, "Incorrect syntax near 'DEFAULT'.", 15);
    std::string col = colNames[size_t(cid - 1)];
    if (s_.queryInt("SELECT cdefault FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) +
                    " AND colid = " + std::to_string(cid), 0) != 0)
      throw SqlError(1781, "Column already has a DEFAULT bound to it.");
    std::string name = c.name.empty() ? CatalogRows(x_).constraintName("DF", table, col, id) : c.name;
    CatalogRows(x_).checkNewObjectName(schema, name);
    CatalogRows(x_).insertObject(schema, name, id, "D", tableId, s_.options().quotedIdentifier ? int(objstatus::kQuotedIdent) : 0);
    CatalogRows(x_).insertComment(schema, id, 0, c.exprText);
    x_.raw("UPDATE " + schema + ".syscolumns SET cdefault = " + std::to_string(id) + " WHERE id = " + std::to_string(tableId) +
        " AND colid = " + std::to_string(cid));
    x_.raw("INSERT INTO " + schema + ".sysconstraints (constid, id, colid, spare1, status, actions, error) VALUES (" +
        std::to_string(id) + ", " + std::to_string(tableId) + ", " + std::to_string(cid) + ", 0, " +
        std::to_string(5 | (columnLevelColid > 0 ? 16 : 32)) + ", 0, 0)");
    break;
  }
  default:
    break;
  }
}

void TableDefinition::addColumnRow(const std::string &schema, int tableId, const ColumnDef &c, int colid, bool &hasText) {
  TypeDesc t;
  std::optional<UserType> ut;
  if (c.hasType) {
    auto rt = resolveType(c.type.name, c.type.length, c.type.precision, c.type.scale);
    if (!rt && c.type.length < 0 && c.type.precision < 0) {
      ut = BoundObjects(x_).userType(schema, c.type.name);
      if (ut) rt = ut->type;
    }
    if (!rt) {
      if (auto m = oversizeText(c.type.name, c.type.length, "column '" + c.name + "'")) throw SqlError(131, *m, 15);
      throw SqlError(2715, "Column or parameter #" + std::to_string(colid) + ": Cannot find data type " + c.type.name + ".");
    }
    t = *rt;
  } else {
    t = *resolveType("int", -1, -1, -1);
  }
  if (c.identity && !(t.type == SqlType::Int || t.type == SqlType::SmallInt || t.type == SqlType::TinyInt ||
                      ((t.type == SqlType::Decimal || t.type == SqlType::Numeric) && t.scale == 0)))
    throw SqlError(2749, "Identity column '" + c.name + "' must be of data type int, smallint, tinyint, decimal or numeric with a scale of 0, and constrained to be nonnullable.");
  if (t.type == SqlType::Text || t.type == SqlType::NText || t.type == SqlType::Image) hasText = true;
  bool nullable;
  if (c.nullable >= 0) nullable = c.nullable == 1;
  else if (ut) nullable = ut->allowNulls;
  else if (c.identity || t.type == SqlType::Timestamp || t.type == SqlType::Bit) nullable = t.type == SqlType::Timestamp ? false : false;
  else nullable = s_.options().on("ANSI_NULL_DFLT_ON");
  if (c.identity && nullable) nullable = false;
  if (!c.hasType) nullable = true;
  int status = (nullable ? 8 : 0) | (c.identity ? 128 : 0);
  if (s_.options().ansiPadding && heedsAnsiPadding(t.type)) status |= int(colstatus::kAnsiPadded);
  const int64_t cstat = (c.identity ? 1 : 0) | (c.identity && c.notForReplication ? colstat::kIdNotForRepl : 0) |
                        (c.rowGuidCol ? colstat::kRowGuidCol : 0);
  if (c.rowGuidCol && s_.queryText("SELECT 1 FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) +
                                   " AND (colstat & " + std::to_string(colstat::kRowGuidCol) + ") <> 0"))
    throw SqlError(8196, "Column '" + c.name + "' cannot be marked ROWGUIDCOL: the table already has a ROWGUIDCOL column.");
  std::string autoval = c.identity ? quoteLit(std::to_string(c.seed) + "," + std::to_string(c.increment)) : "NULL";
  x_.raw("INSERT INTO " + schema + ".syscolumns (name, id, xtype, typestat, xusertype, length, xprec, xscale, colid, xoffset, "
      "bitpos, reserved, colstat, cdefault, domain, number, colorder, autoval, offset, status, type, usertype, prec, "
      "scale, iscomputed, isoutparam, isnullable) VALUES (" +
      quoteLit(c.name) + ", " + std::to_string(tableId) + ", " + std::to_string(t.xtype) + ", 0, " +
      std::to_string(t.xusertype) + ", " + std::to_string(t.length) + ", " + std::to_string(t.precision) + ", " +
      std::to_string(t.scale) + ", " + std::to_string(colid) + ", 0, 0, 0, " + std::to_string(cstat) + ", 0, 0, 0, " +
      std::to_string(colid) + ", " + autoval + ", 0, " + std::to_string(status) + ", " + std::to_string(t.xtype) + ", " +
      std::to_string(t.usertype) + ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ", " +
      (c.hasType ? "0" : "1") + ", 0, " + (nullable ? "1" : "0") + ")");
  if (!c.hasType) CatalogRows(x_).insertComment(schema, tableId, colid, c.computedText);
  if (ut)
    x_.raw("UPDATE " + schema + ".syscolumns SET xusertype = " + std::to_string(ut->xusertype) + ", usertype = " +
        std::to_string(ut->usertype) + ", cdefault = " + std::to_string(ut->tdefault) + ", domain = " + std::to_string(ut->domain) +
        " WHERE id = " + std::to_string(tableId) + " AND colid = " + std::to_string(colid));
}

// The stored form of a table as its catalog rows describe it: constraints
// turned off are left out, and so are the foreign keys when asked.
StorageTable TableDefinition::storedForm(const TableMeta &m, bool foreignKeys) {
  Translator tr(s_);
  StorageTable t;
  t.alias = m.schema;
  t.name = m.name;
  Scope own; // the table's columns typed, so that exact values compare exactly
  own.tables.emplace_back(m.name, &m);
  auto columnName = [&](int colid) {
    for (const auto &c : m.columns)
      if (c.colid == colid) return c.name;
    return std::string("?");
  };
  for (const auto &c : m.columns) {
    StorageColumn col{c.name, c.type.declaration(), !c.nullable, c.type.isText(), {}};
    if (!c.computedText.empty()) col.computed = tr.expr(*parseExpression(c.computedText), &own);
    t.columns.push_back(std::move(col));
  }
  for (const auto &k : m.keys) {
    if (!k.constraint) continue;
    StorageConstraint sc;
    sc.kind = k.primary ? StorageConstraint::PrimaryKey : StorageConstraint::Unique;
    sc.name = k.name;
    for (int colid : k.colids) sc.columns.push_back(columnName(colid));
    t.constraints.push_back(std::move(sc));
  }
  if (foreignKeys)
    for (const auto &f : m.foreignKeys) {
      StorageConstraint sc;
      sc.kind = StorageConstraint::ForeignKey;
      sc.name = f.name;
      for (int colid : f.fcols) sc.columns.push_back(columnName(colid));
      auto rname = s_.queryText("SELECT name FROM " + m.schema + ".sysobjects WHERE id = " + std::to_string(f.rkeyid));
      sc.refTable = rname ? *rname : "?";
      for (int colid : f.rcols) {
        auto cn = s_.queryText("SELECT name FROM " + m.schema + ".syscolumns WHERE id = " + std::to_string(f.rkeyid) +
                               " AND colid = " + std::to_string(colid));
        sc.refColumns.push_back(cn ? *cn : "?");
      }
      t.constraints.push_back(std::move(sc));
    }
  for (const auto &k : m.checks) {
    StorageConstraint sc;
    sc.kind = StorageConstraint::Check;
    sc.name = k.name;
    sc.check = tr.expr(*parseExpression(k.text, k.quoted), &own);
    t.constraints.push_back(std::move(sc));
  }
  return t;
}

std::shared_ptr<TableMeta> TableDefinition::catalogForm(const std::string &schema, const std::string &dbName,
                                                        const std::string &table) {
  auto m = loadTableMeta(s_, schema, dbName, table);
  if (!m) throw SqlError(208, "Invalid object name '" + table + "'.");
  leaveOutDisabledConstraints(*m, schema);
  return m;
}

// Builds (or rebuilds) the stored table from the catalog.
void TableDefinition::materialize(const std::string &schema, const std::string &dbName, const std::string &table, bool rebuild) {
  auto m = catalogForm(schema, dbName, table);
  Storage &storage = s_.storage();
  // Rows of other tables that point at this one would count as orphans when
  // the old stored table is dropped, and that count stays until the commit
  // fails on it: their tables' keys are off the stored tables meanwhile.
  std::vector<std::string> children;
  if (rebuild)
    for (const auto &row : CatalogRows(x_).queryRows("SELECT DISTINCT o.name FROM " + schema + ".sysreferences r JOIN " + schema +
                                                     ".sysobjects o ON o.id = r.fkeyid WHERE r.rkeyid = " +
                                                     std::to_string(m->id) + " AND r.fkeyid <> " + std::to_string(m->id)))
      if (!row.empty()) children.push_back(row[0]);
  auto restoreChildren = [&] {
    for (const auto &child : children) restateConstraints(schema, dbName, child);
  };
  try {
    for (const auto &child : children) storage.restateTable(storedForm(*catalogForm(schema, dbName, child), false));
  } catch (const StorageError &e) {
    try {
      restoreChildren();
    } catch (...) {
    }
    throw SqlError::fromStorage(e);
  }
  try {
    if (!rebuild) {
      storage.createTable(storedForm(*m, true));
    } else {
      // the rows are copied without foreign keys over them; finishRebuild puts those back
      Translator tr(s_);
      std::map<std::string, std::string> fill;
      for (const auto &c : m->columns)
        if (c.identity)
          // an identity column added to a table with rows numbers them in their order
          fill[c.name] = "(" + std::to_string(c.seed) + " + (row_number() OVER () - 1) * (" + std::to_string(c.increment) + "))";
        else if (c.computedText.empty() && !c.defaultText.empty())
          fill[c.name] = "tsql_assign(" + tr.expr(*parseExpression(c.defaultText, c.defaultQuoted), nullptr) + ", " + typeDeclLiteral(c.type) + ")";
      storage.rebuildTable(storedForm(*m, false), fill);
    }
  } catch (const StorageError &e) {
    try {
      restoreChildren();
    } catch (...) {
    }
    throw SqlError::fromStorage(e);
  }
  if (rebuild) {
    finishRebuild(schema, dbName, m->name);
    restoreChildren();
    // the next identity value follows the rows as they are now
    if (m->identityIndex() >= 0) s_.engine().forgetIdentity(x_.identityKey(*m));
  }
  // plain indexes
  for (const auto &k : m->keys) {
    if (k.constraint) continue;
    StorageIndex ix{schema, m->name, k.name, {}, k.unique};
    for (int colid : k.colids)
      for (const auto &c : m->columns)
        if (c.colid == colid) ix.columns.push_back({c.name, false});
    try {
      storage.createIndex(ix);
    } catch (const StorageError &e) {
      throw SqlError::fromStorage(e);
    }
  }
}

void TableDefinition::create(CreateTableStmt &ct) {
  Translator tr(s_);
  ResolvedTable r = tr.resolve(ct.table);
  if (r.live) throw SqlError(2714, "There is already an object named '" + ct.table.name + "' in the database.");
  if (r.temp) CatalogRows(x_).ensureTempCatalog();
  const std::string &schema = r.schema;
  CatalogRows(x_).checkNewObjectName(schema, ct.table.name);
  ObjectChecks(x_).ownerForCreate(schema, ct.table);
  if (ct.columns.empty()) throw SqlError(102, "Incorrect syntax near ')'.", 15);
  if (ct.columns.size() > 1024)
    throw SqlError(1702, "CREATE TABLE failed because column '" + ct.columns[1024].name + "' in table '" + ct.table.name + "' exceeds the maximum of 1024 columns.");
  for (size_t i = 0; i < ct.columns.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (iequals(ct.columns[i].name, ct.columns[j].name))
        throw SqlError(2705, "Column names in each table must be unique. Column name '" + ct.columns[i].name +
                                 "' in table '" + ct.table.name + "' is specified more than once.");
  int identities = 0;
  for (auto &c : ct.columns) identities += c.identity;
  if (identities > 1)
    throw SqlError(2744, "Multiple identity columns specified for table '" + ct.table.name + "'. Only one identity column per table is allowed.");
  if (!ct.fileGroup.empty() && !iequals(ct.fileGroup, "DEFAULT") &&
      !s_.queryText("SELECT 1 FROM " + schema + ".sysfilegroups WHERE groupname = " + quoteLit(ct.fileGroup) + " COLLATE TSQL"))
    throw SqlError(1921, "Invalid filegroup '" + ct.fileGroup + "' specified.");
  int id = allocObjectId(s_, schema);
  // a table that once had this id (rolled back, dropped) leaves no identity behind
  s_.engine().forgetIdentity(schema == "temp" ? "tmp" + std::to_string(s_.spid()) + ":" + std::to_string(id)
                                              : r.dbName + ":" + std::to_string(id));
  CatalogRows(x_).insertObject(schema, ct.table.name, id, "U", 0, s_.options().ansiNulls ? int(objstatus::kAnsiNulls) : 0);
  bool hasText = false;
  std::vector<std::string> colNames;
  for (size_t i = 0; i < ct.columns.size(); ++i) {
    addColumnRow(schema, id, ct.columns[i], int(i + 1), hasText);
    colNames.push_back(ct.columns[i].name);
  }
  x_.raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
      "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
      std::to_string(id) + ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit(ct.table.name) + ", 8000, 0)");
  if (hasText)
    x_.raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
        "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" +
        std::to_string(id) + ", 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit("t" + ct.table.name) + ", 8000, 0)");
  auto colid = [&](const std::string &n) { return colidOf(ct.columns, n, ct.table.name); };
  bool haveClustered = false;
  // primary keys first so that clustering defaults follow SQL Server's order
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < ct.columns.size(); ++i)
      for (auto &k : ct.columns[i].constraints)
        if ((k.type == ConstraintType::PrimaryKey) == (pass == 0))
          addConstraint(schema, id, ct.table.name, k, colNames, colid, int(i + 1), haveClustered, r.dbName, r.dbid);
    for (auto &k : ct.constraints)
      if ((k.type == ConstraintType::PrimaryKey) == (pass == 0))
        addConstraint(schema, id, ct.table.name, k, colNames, colid, 0, haveClustered, r.dbName, r.dbid);
  }
  materialize(schema, r.dbName, ct.table.name, false);
  StatementGuard(x_).tableCreated(ct.table.name, schema, id);
}

void TableDefinition::renumberColumns(const std::string &schema, int tableId) {
  sqlite3_stmt *st = nullptr;
  std::vector<int> ids;
  sqlite3_prepare_v2(s_.db(), ("SELECT colid FROM " + schema + ".syscolumns WHERE id = " + std::to_string(tableId) + " ORDER BY colid").c_str(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
  sqlite3_finalize(st);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == int(i + 1)) continue;
    const std::string a = std::to_string(ids[i]), b = std::to_string(i + 1), t = std::to_string(tableId);
    x_.raw("UPDATE " + schema + ".syscolumns SET colid = " + b + ", colorder = " + b + " WHERE id = " + t + " AND colid = " + a);
    x_.raw("UPDATE " + schema + ".sysindexkeys SET colid = " + b + " WHERE id = " + t + " AND colid = " + a);
    x_.raw("UPDATE " + schema + ".sysconstraints SET colid = " + b + " WHERE id = " + t + " AND colid = " + a);
    x_.raw("UPDATE " + schema + ".sysforeignkeys SET fkey = " + b + " WHERE fkeyid = " + t + " AND fkey = " + a);
    x_.raw("UPDATE " + schema + ".sysforeignkeys SET rkey = " + b + " WHERE rkeyid = " + t + " AND rkey = " + a);
    x_.raw("UPDATE " + schema + ".syscomments SET number = " + b + " WHERE id = " + t + " AND number = " + a);
  }
  space::describeKeys(s_, schema, tableId);
}

void TableDefinition::dropConstraintRows(const std::string &schema, int tableId, const std::string &idText, const std::string &name) {
  const std::string t = std::to_string(tableId);
  x_.raw("DELETE FROM " + schema + ".sysobjects WHERE id = " + idText);
  x_.raw("DELETE FROM " + schema + ".syscomments WHERE id = " + idText);
  x_.raw("DELETE FROM " + schema + ".sysconstraints WHERE constid = " + idText);
  x_.raw("DELETE FROM " + schema + ".sysreferences WHERE constid = " + idText);
  x_.raw("DELETE FROM " + schema + ".sysforeignkeys WHERE constid = " + idText);
  x_.raw("UPDATE " + schema + ".syscolumns SET cdefault = 0 WHERE id = " + t + " AND cdefault = " + idText);
  auto indid = s_.queryText("SELECT indid FROM " + schema + ".sysindexes WHERE id = " + t + " AND name = " + quoteLit(name) + " COLLATE TSQL");
  if (indid) {
    x_.raw("DELETE FROM " + schema + ".sysindexkeys WHERE id = " + t + " AND indid = " + *indid);
    x_.raw("DELETE FROM " + schema + ".sysindexes WHERE id = " + t + " AND indid = " + *indid);
    if (*indid == "1")
      x_.raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
          "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) SELECT " + t +
          ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, name, 8000, 0 FROM " + schema + ".sysobjects WHERE id = " + t);
  }
}

void TableDefinition::leaveOutDisabledConstraints(TableMeta &m, const std::string &schema) {
  auto disabled = [&](int id) {
    return s_.queryInt("SELECT status & 2048 FROM " + schema + ".sysobjects WHERE id = " + std::to_string(id), 0) != 0;
  };
  std::erase_if(m.checks, [&](const CheckMeta &k) { return disabled(k.id); });
  std::erase_if(m.foreignKeys, [&](const ForeignKeyMeta &f) { return disabled(f.id); });
}

void TableDefinition::restateConstraints(const std::string &schema, const std::string &dbName, const std::string &table) {
  auto m = catalogForm(schema, dbName, table);
  try {
    s_.storage().restateTable(storedForm(*m, true));
  } catch (const StorageError &e) {
    throw SqlError::fromStorage(e);
  }
}

void TableDefinition::rememberConstraints(const TableMeta &m, bool checkNew) {
  oldConstraintIds_.clear();
  for (auto &k : m.checks) oldConstraintIds_.insert(k.id);
  for (auto &f : m.foreignKeys) oldConstraintIds_.insert(f.id);
  checkNewConstraints_ = checkNew;
}

void TableDefinition::finishRebuild(const std::string &schema, const std::string &dbName, const std::string &table) {
  restateConstraints(schema, dbName, table);
  if (!checkNewConstraints_) return;
  auto m = loadTableMeta(s_, schema, dbName, table);
  if (!m) return;
  leaveOutDisabledConstraints(*m, schema);
  Translator tr(s_);
  const std::string t = schema + "." + quoteId(m->name);
  auto colName = [&](int id, int colid) {
    auto n = s_.queryText("SELECT name FROM " + schema + ".syscolumns WHERE id = " + std::to_string(id) +
                          " AND colid = " + std::to_string(colid));
    return quoteId(n ? *n : "?");
  };
  for (auto &k : m->checks) {
    if (oldConstraintIds_.count(k.id)) continue;
    auto e = parseExpression(k.text, k.quoted);
    if (s_.queryText("SELECT 1 FROM " + t + " WHERE (" + tr.expr(*e, nullptr) + ") IS 0 LIMIT 1"))
      throw SqlError(547, "ALTER TABLE statement conflicted with TABLE CHECK constraint '" + k.name +
                              "'. The conflict occurred in database '" + dbName + "', table '" + m->name + "'.");
  }
  for (auto &f : m->foreignKeys) {
    if (oldConstraintIds_.count(f.id)) continue;
    auto parent = s_.queryText("SELECT name FROM " + schema + ".sysobjects WHERE id = " + std::to_string(f.rkeyid));
    if (!parent) continue;
    std::string notNull, match;
    for (size_t i = 0; i < f.fcols.size() && i < f.rcols.size(); ++i) {
      const std::string fc = "c." + colName(m->id, f.fcols[i]);
      notNull += " AND " + fc + " IS NOT NULL";
      match += std::string(i ? " AND " : "") + "p." + colName(f.rkeyid, f.rcols[i]) + " = " + fc;
    }
    if (s_.queryText("SELECT 1 FROM " + t + " AS c WHERE 1 = 1" + notNull + " AND NOT EXISTS (SELECT 1 FROM " + schema + "." +
                     quoteId(*parent) + " AS p WHERE " + match + ") LIMIT 1"))
      throw SqlError(547, "ALTER TABLE statement conflicted with COLUMN FOREIGN KEY constraint '" + f.name +
                              "'. The conflict occurred in database '" + dbName + "', table '" + *parent + "'.");
  }
}

} // namespace septima::srv
