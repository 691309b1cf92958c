#include "Tables.h"

#include "Lexer.h"

#include "ObjectChecks.h"
#include "PropertyFunctions.h"
#include "TableDefinition.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

void Tables::create(CreateTableStmt &ct) {
  ExecContext::StmtTxn txn(x_);
  TableDefinition(x_).create(ct);
  txn.commit();
  x_.pushDone({});
}

namespace {
// The catalogs are the server's own: DDL never takes them apart.
void refuseSystemTable(SessionImpl &s, const std::string &schema, const TableMeta &m, const char *verb) {
  if (s.queryText("SELECT 1 FROM " + schema + ".sysobjects WHERE id = " + std::to_string(m.id) + " AND rtrim(xtype) = 'S'"))
    throw SqlError(3708, std::string("Cannot ") + verb + " the table '" + m.name + "' because it is a system table.");
}

// The CHECK whose text names the column (a table CHECK is tied to no column of its own).
const CheckMeta *checkNaming(const TableMeta &m, const std::string &col) {
  for (const auto &k : m.checks)
    for (const auto &t : tokenize(k.text, k.quoted))
      if (((t.type == TokType::Word && !t.keyword) || t.type == TokType::QuotedName) && iequals(t.text, col)) return &k;
  return nullptr;
}
} // namespace

// A key added to columns already there: a primary key takes no nullable
// column, and neither key takes rows that repeat a value.
void Tables::refuseKeyOverRows(const std::string &schema, const TableMeta &m, const Constraint &k) {
  if (k.type == ConstraintType::PrimaryKey)
    for (const auto &key : m.keys)
      if (key.primary) return; // the second primary key is refused for that first
  std::string cols, first;
  for (const auto &n : k.columns) {
    const ColumnMeta *c = m.column(n);
    if (!c) continue; // named by a column the statement adds, or unknown: the constraint's own checks say so
    if (k.type == ConstraintType::PrimaryKey &&
        s_.queryInt("SELECT isnullable FROM " + schema + ".syscolumns WHERE id = " + std::to_string(m.id) + " AND colid = " + std::to_string(c->colid), 0)) {
      x_.message(8111, 16, "Cannot define PRIMARY KEY constraint on nullable column in table '" + m.name + "'.");
      throw SqlError(1750, "Could not create constraint. See previous errors.");
    }
    if (first.empty()) first = quoteId(c->name);
    cols += (cols.empty() ? "" : ", ") + quoteId(c->name);
  }
  if (cols.empty()) return;
  if (auto dup = s_.queryText("SELECT ifnull(CAST(" + first + " AS TEXT), 'NULL') FROM " + schema + "." + quoteId(m.name) + " GROUP BY " + cols +
                              " HAVING count(*) > 1 LIMIT 1")) {
    x_.message(1505, 14, "CREATE UNIQUE INDEX terminated because a duplicate key was found. Most significant primary key is '" + *dup + "'.");
    throw SqlError(1750, "Could not create constraint. See previous errors.");
  }
}

void Tables::alter(AlterTableStmt &at) {
  Translator tr(s_);
  ResolvedTable r = tr.resolve(at.table);
  if (!r.live && !tr.meta(r))
    throw SqlError(4902, "Cannot alter table '" + at.table.name + "' because this table does not exist in database '" + r.dbName + "'.");
  auto m = x_.targetTable(tr, at.table, r);
  const std::string &schema = r.schema;
  refuseSystemTable(s_, schema, *m, "alter");
  ObjectChecks(x_).requireOwnerRights(schema, m->id, "table", m->name);
  ExecContext::StmtTxn txn(x_);
  TableDefinition def(x_);
  std::vector<std::string> colNames;
  for (auto &c : m->columns) colNames.push_back(c.name);
  bool haveClustered = false;
  for (auto &k : m->keys) haveClustered |= k.clustered;
  auto colid = [&](const std::string &n) -> int {
    for (size_t i = 0; i < colNames.size(); ++i)
      if (iequals(colNames[i], n)) return int(i + 1);
    throw SqlError(1911, "Column name '" + n + "' does not exist in the target table.");
  };
  switch (at.action) {
  case AlterTableStmt::AddColumns: {
    int next = int(m->columns.size());
    bool hasText = false;
    int identities = m->identityIndex() >= 0 ? 1 : 0;
    for (auto &c : at.columns) {
      if (c.identity && ++identities > 1)
        throw SqlError(2744, "Multiple identity columns specified for table '" + m->name + "'. Only one identity column per table is allowed.");
      if (m->column(c.name))
        throw SqlError(2705, "Column names in each table must be unique. Column name '" + c.name + "' in table '" + m->name + "' is specified more than once.");
      if (c.nullable == 0 && !c.identity) {
        bool hasDefault = false;
        for (auto &k : c.constraints) hasDefault |= k.type == ConstraintType::Default;
        if (!hasDefault && s_.queryInt("SELECT count(*) FROM " + schema + "." + quoteId(m->name), 0) > 0)
          throw SqlError(4901, "ALTER TABLE only allows columns to be added which can contain nulls or have a DEFAULT definition specified. Column '" + c.name + "' cannot be added to table '" + m->name + "' because it does not allow nulls and does not specify a DEFAULT definition.");
      }
      ColumnDef copy;
      copy.name = c.name;
      copy.type = c.type;
      copy.hasType = c.hasType;
      copy.computedText = c.computedText;
      copy.identity = c.identity;
      copy.seed = c.seed;
      copy.increment = c.increment;
      copy.notForReplication = c.notForReplication;
      copy.rowGuidCol = c.rowGuidCol;
      copy.nullable = c.nullable < 0 ? 1 : c.nullable;
      ++next;
      def.addColumnRow(schema, m->id, copy, next, hasText);
      colNames.push_back(c.name);
      for (auto &k : c.constraints) def.addConstraint(schema, m->id, m->name, k, colNames, colid, next, haveClustered, r.dbName, r.dbid);
    }
    for (auto &k : at.constraints) {
      if (k.type == ConstraintType::PrimaryKey || k.type == ConstraintType::Unique) refuseKeyOverRows(schema, *m, k);
      def.addConstraint(schema, m->id, m->name, k, colNames, colid, 0, haveClustered, r.dbName, r.dbid);
    }
    break;
  }
  case AlterTableStmt::DropConstraint:
    for (auto &n : at.names) {
      auto id = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) +
                             " COLLATE TSQL AND parent_obj = " + std::to_string(m->id) + " AND xtype IN ('PK','UQ','F ','C ','D ')");
      if (!id) throw SqlError(3728, "'" + n + "' is not a constraint.");
      if (s_.queryText("SELECT 1 FROM " + schema + ".sysreferences r JOIN " + schema + ".sysindexes i ON i.id = r.rkeyid AND i.indid = r.rkeyindid WHERE r.rkeyid = " +
                       std::to_string(m->id) + " AND i.name = " + quoteLit(n) + " COLLATE TSQL AND r.fkeyid <> " + std::to_string(m->id)))
        throw SqlError(3725, "The constraint '" + n + "' is being referenced by table. Could not drop constraint.");
      def.dropConstraintRows(schema, m->id, *id, n);
    }
    break;
  case AlterTableStmt::DropColumns:
    for (auto &n : at.names) {
      auto c = m->column(n);
      if (!c) throw SqlError(4924, "ALTER TABLE DROP COLUMN failed because column '" + n + "' does not exist in table '" + m->name + "'.");
      if (s_.queryText("SELECT 1 FROM " + schema + ".sysconstraints WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid)) ||
          s_.queryText("SELECT 1 FROM " + schema + ".sysindexkeys WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid)) ||
          checkNaming(*m, c->name))
        throw SqlError(5074, "The object is dependent on column '" + n + "'. ALTER TABLE DROP COLUMN " + n + " failed because one or more objects access this column.");
      x_.raw("DELETE FROM " + schema + ".syscolumns WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(c->colid));
      x_.raw("DELETE FROM " + schema + ".syscomments WHERE id = " + std::to_string(m->id) + " AND number = " + std::to_string(c->colid));
    }
    def.renumberColumns(schema, m->id);
    break;
  case AlterTableStmt::CheckConstraint:
  case AlterTableStmt::NocheckConstraint: {
    // rows written while a constraint is off were never checked: it stays
    // untrusted until WITH CHECK CHECK CONSTRAINT has checked them
    const std::string change = at.action == AlterTableStmt::NocheckConstraint
                                   ? "status | " + std::to_string(objstatus::kDisabled | objstatus::kNotTrusted)
                                   : "status & ~" + std::to_string(objstatus::kDisabled);
    std::set<int> checked; // the constraints WITH CHECK validates
    for (auto &n : at.names) {
      if (iequals(n, "ALL")) {
        x_.raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE parent_obj = " + std::to_string(m->id) +
            " AND xtype IN ('C ', 'F ')");
        for (auto &k : m->checks) checked.insert(k.id);
        for (auto &f : m->foreignKeys) checked.insert(f.id);
        continue;
      }
      auto cid = s_.queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n) + " COLLATE TSQL AND parent_obj = " +
                              std::to_string(m->id));
      if (!cid) throw SqlError(4917, "Constraint '" + n + "' does not exist.");
      x_.raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE name = " + quoteLit(n) + " COLLATE TSQL AND parent_obj = " +
          std::to_string(m->id));
      checked.insert(std::atoi(cid->c_str()));
    }
    if (at.action == AlterTableStmt::CheckConstraint && at.withCheck) {
      // every row is checked against the constraints turned on; then they are trusted again
      def.rememberConstraints(*m, true);
      for (int id : checked) def.forgetOldConstraint(id);
      def.finishRebuild(schema, r.dbName, m->name);
      std::string ids;
      for (int id : checked) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      if (!ids.empty())
        x_.raw("UPDATE " + schema + ".sysobjects SET status = status & ~" + std::to_string(objstatus::kNotTrusted) + " WHERE id IN (" +
            ids + ") AND xtype IN ('C ', 'F ')");
    } else {
      def.restateConstraints(schema, r.dbName, m->name);
    }
    txn.commit();
    x_.pushDone({});
    return;
  }
  case AlterTableStmt::EnableTrigger:
  case AlterTableStmt::DisableTrigger: {
    const std::string change = at.action == AlterTableStmt::DisableTrigger ? "status | " + std::to_string(objstatus::kDisabled)
                                                                           : "status & ~" + std::to_string(objstatus::kDisabled);
    for (auto &n : at.names) {
      std::string which = "parent_obj = " + std::to_string(m->id) + " AND rtrim(xtype) = 'TR'";
      if (!iequals(n, "ALL")) {
        which += " AND name = " + quoteLit(n) + " COLLATE TSQL";
        if (!s_.queryText("SELECT 1 FROM " + schema + ".sysobjects WHERE " + which))
          throw SqlError(4920, "ALTER TABLE failed: table '" + m->name + "' has no trigger named '" + n + "'.");
      }
      x_.raw("UPDATE " + schema + ".sysobjects SET status = " + change + " WHERE " + which);
    }
    txn.commit();
    x_.pushDone({});
    return;
  }
  case AlterTableStmt::AlterColumn: {
    auto &c = at.columns[0];
    auto old = m->column(c.name);
    if (!old) throw SqlError(4924, "ALTER TABLE ALTER COLUMN failed because column '" + c.name + "' does not exist in table '" + m->name + "'.");
    auto t = resolveType(c.type.name, c.type.length, c.type.precision, c.type.scale);
    if (!t)
      if (auto m = oversizeText(c.type.name, c.type.length, "column '" + c.name + "'")) throw SqlError(131, *m, 15);
    if (!t) throw SqlError(2715, "Column or parameter #1: Cannot find data type " + c.type.name + ".");
    bool nullable = c.nullable < 0 ? true : c.nullable == 1;
    // the column is defined anew: it takes the ANSI_PADDING setting in force
    const long long status = (nullable ? 8 : 0) |
                             (s_.options().ansiPadding && heedsAnsiPadding(t->type) ? colstatus::kAnsiPadded : 0);
    {
      // what is built on the column holds it as it is: an index, a key, a foreign key; a
      // UNIQUE or CHECK constraint lets a variable-length column change only its length,
      // a default lets only the length, precision or scale change
      const std::string t0 = std::to_string(m->id), c0 = std::to_string(old->colid);
      const int64_t oldType = s_.queryInt("SELECT xtype FROM " + schema + ".syscolumns WHERE id = " + t0 + " AND colid = " + c0, 0);
      const bool sameType = oldType == t->xtype;
      const bool lengthOnly = sameType && (oldType == 167 || oldType == 231 || oldType == 165);
      std::string q = "SELECT i.name FROM " + schema + ".sysindexkeys k JOIN " + schema + ".sysindexes i ON i.id = k.id AND i.indid = k.indid "
                      "WHERE k.id = " + t0 + " AND k.colid = " + c0 +
                      (lengthOnly ? " AND NOT EXISTS (SELECT 1 FROM " + schema + ".sysobjects u WHERE u.name = i.name AND u.parent_obj = " + t0 +
                                        " AND rtrim(u.xtype) = 'UQ')"
                                  : std::string()) +
                      " UNION ALL SELECT o.name FROM " + schema + ".sysforeignkeys f JOIN " + schema + ".sysobjects o ON o.id = f.constid "
                      "WHERE (f.fkeyid = " + t0 + " AND f.fkey = " + c0 + ") OR (f.rkeyid = " + t0 + " AND f.rkey = " + c0 + ")";
      if (!lengthOnly)
        q += " UNION ALL SELECT o.name FROM " + schema + ".sysconstraints c JOIN " + schema + ".sysobjects o ON o.id = c.constid WHERE c.id = " +
             t0 + " AND c.colid = " + c0 + " AND rtrim(o.xtype) = 'C'";
      if (!sameType)
        q += " UNION ALL SELECT o.name FROM " + schema + ".sysconstraints c JOIN " + schema + ".sysobjects o ON o.id = c.constid WHERE c.id = " +
             t0 + " AND c.colid = " + c0 + " AND rtrim(o.xtype) = 'D'";
      std::optional<std::string> dep = s_.queryText(q);
      if (!dep && !lengthOnly)
        if (const CheckMeta *k = checkNaming(*m, old->name)) dep = k->name;
      if (dep) {
        x_.message(5074, 16, "The object '" + *dep + "' is dependent on column '" + old->name + "'.");
        throw SqlError(4922, "ALTER TABLE ALTER COLUMN " + old->name + " failed because one or more objects access this column.");
      }
    }
    // every row must fit the new type: a value cut short or not converting refuses the change
    x_.raw("SELECT count(tsql_assign(" + quoteId(old->name) + ", " + typeDeclLiteral(*t) + ")) FROM " + schema + "." + quoteId(m->name));
    x_.raw("UPDATE " + schema + ".syscolumns SET xtype = " + std::to_string(t->xtype) + ", xusertype = " + std::to_string(t->xusertype) +
        ", length = " + std::to_string(t->length) + ", xprec = " + std::to_string(t->precision) + ", xscale = " + std::to_string(t->scale) +
        ", prec = " + std::to_string(t->precision) + ", scale = " + std::to_string(t->scale) + ", type = " + std::to_string(t->xtype) +
        ", usertype = " + std::to_string(t->usertype) + ", isnullable = " + (nullable ? "1" : "0") +
        ", status = (status & ~" + std::to_string(8 | colstatus::kAnsiPadded) + ") | " + std::to_string(status) +
        " WHERE id = " + std::to_string(m->id) + " AND colid = " + std::to_string(old->colid));
    break;
  }
  }
  if (at.withNocheck && at.action == AlterTableStmt::AddColumns) {
    // what WITH NOCHECK adds is not checked against the rows already there
    std::string old;
    for (auto &k : m->checks) old += ", " + std::to_string(k.id);
    for (auto &f : m->foreignKeys) old += ", " + std::to_string(f.id);
    x_.raw("UPDATE " + schema + ".sysobjects SET status = status | " + std::to_string(objstatus::kNotTrusted) + " WHERE parent_obj = " +
        std::to_string(m->id) + " AND xtype IN ('C ', 'F ') AND id NOT IN (0" + old + ")");
  }
  def.rememberConstraints(*m, !at.withNocheck);
  def.materialize(schema, r.dbName, m->name, true);
  txn.commit();
  x_.pushDone({});
}

void Tables::drop(DropStmt &d) {
  for (auto &n : d.names) {
    Translator tr(s_);
    ResolvedTable r = tr.resolve(n);
    auto m = tr.meta(r);
    if (!m || r.live) throw SqlError(3701, "Cannot drop the table '" + n.text() + "', because it does not exist in the system catalog.", 11);
    refuseSystemTable(s_, r.schema, *m, "drop");
    ObjectChecks(x_).requireOwnerRights(r.schema, m->id, "table", m->name);
    auto ref = s_.queryText("SELECT 1 FROM " + r.schema + ".sysreferences WHERE rkeyid = " + std::to_string(m->id) +
                            " AND fkeyid <> " + std::to_string(m->id));
    if (ref) throw SqlError(3726, "Could not drop object '" + m->name + "' because it is referenced by a FOREIGN KEY constraint.");
    ExecContext::StmtTxn txn(x_);
    const std::string s = r.schema, id = std::to_string(m->id);
    x_.raw("DELETE FROM " + s + ".syscomments WHERE id IN (SELECT id FROM " + s + ".sysobjects WHERE parent_obj = " + id + ") OR id = " + id);
    x_.raw("DELETE FROM " + s + ".sysobjects WHERE id = " + id + " OR parent_obj = " + id);
    for (const char *t : {"syscolumns", "sysindexes", "sysindexkeys", "sysprotects", "sysdepends"})
      x_.raw("DELETE FROM " + s + "." + t + " WHERE id = " + id);
    x_.raw("DELETE FROM " + s + ".sysconstraints WHERE id = " + id);
    x_.raw("DELETE FROM " + s + ".sysreferences WHERE fkeyid = " + id);
    x_.raw("DELETE FROM " + s + ".sysforeignkeys WHERE fkeyid = " + id);
    try {
      s_.storage().dropTable(s, m->name);
    } catch (const StorageError &e) {
      throw SqlError::fromStorage(e);
    }
    txn.commit();
    s_.engine().forgetIdentity(x_.identityKey(*m));
  }
  x_.pushDone({});
}

} // namespace septima::srv
