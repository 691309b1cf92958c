#include "Indexes.h"

#include "CatalogRows.h"
#include "ObjectChecks.h"
#include "Translator.h"

#include <sqlite3.h>

namespace septima::srv {

using namespace sql;

// The index's catalog rows and its stored form; a table losing its clustered
// index is a heap again (indid 0).
void Indexes::removeIndex(const std::string &schema, const TableMeta &m, const KeyMeta &k) {
  const std::string t = std::to_string(m.id), ind = std::to_string(k.indid);
  x_.raw("DELETE FROM " + schema + ".sysindexkeys WHERE id = " + t + " AND indid = " + ind);
  if (k.indid == 1)
    x_.raw("INSERT INTO " + schema + ".sysindexes (id, status, indid, minlen, keycnt, groupid, dpages, reserved, used, rowcnt, "
        "rowmodctr, OrigFillFactor, StatVersion, impid, lockflags, pgmodctr, name, maxlen, rows) VALUES (" + t +
        ", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " + quoteLit(m.name) + ", 8000, (SELECT ifnull(max(rows), 0) FROM " + schema +
        ".sysindexes WHERE id = " + t + " AND indid = 1))");
  x_.raw("DELETE FROM " + schema + ".sysindexes WHERE id = " + t + " AND indid = " + ind);
  s_.storage().dropIndex(schema, m.name, k.name);
}

void Indexes::create(CreateIndexStmt &ci) {
  Translator tr(s_);
  ResolvedTable r;
  auto m = x_.targetTable(tr, ci.table, r);
  ObjectChecks(x_).requireOwnerRights(r.schema, m->id, "table", m->name);
  // WITH DROP_EXISTING replaces a plain index of that name, and needs one
  const KeyMeta *replaced = nullptr;
  for (auto &k : m->keys)
    if (iequals(k.name, ci.name)) {
      if (!ci.dropExisting)
        throw SqlError(1913, "There is already an index on table '" + m->name + "' named '" + ci.name + "'.");
      replaced = &k;
    }
  if (ci.dropExisting && !replaced)
    throw SqlError(7999, "Could not find any index named '" + ci.name + "' for table '" + m->name + "'.");
  std::vector<int> cids;
  for (auto &c : ci.columns) {
    auto cm = m->column(c.name);
    if (!cm) throw SqlError(1911, "Column name '" + c.name + "' does not exist in the target table.");
    if (cm->type.type == SqlType::Text || cm->type.type == SqlType::NText || cm->type.type == SqlType::Image)
      throw SqlError(1919, "Column '" + cm->name + "'. Cannot create index on a column of text, ntext, or image data type.");
    cids.push_back(cm->colid);
  }
  bool haveClustered = false;
  std::string clusteredName;
  for (auto &k : m->keys)
    if (k.clustered && &k != replaced) {
      haveClustered = true;
      clusteredName = k.name;
    }
  if (ci.clustered && haveClustered)
    throw SqlError(1902, "Cannot create more than one clustered index on table '" + m->name +
                             "'. Drop the existing clustered index '" + clusteredName + "' before creating another.");
  if (replaced && replaced->constraint) {
    // a key's index is built again only as it was: what may change are its options
    if (!ci.unique || ci.clustered != replaced->clustered || cids != replaced->colids)
      throw SqlError(1907, "Cannot re-create index '" + ci.name + "'. The new index definition does not match the constraint being enforced by the existing index.");
    ExecContext::StmtTxn txn(x_);
    const int options = (ci.padIndex ? 256 : 0) | (ci.noRecompute ? 16777216 : 0);
    x_.raw("UPDATE " + r.schema + ".sysindexes SET OrigFillFactor = " + std::to_string(ci.fillFactor) + ", status = (status & ~" +
           std::to_string(256 | 16777216) + ") | " + std::to_string(options) + " WHERE id = " + std::to_string(m->id) +
           " AND indid = " + std::to_string(replaced->indid));
    txn.commit();
    x_.pushDone({});
    return;
  }
  int groupid = 1; // ON [DEFAULT] and no ON at all: the default filegroup
  if (!ci.fileGroup.empty() && !iequals(ci.fileGroup, "DEFAULT")) {
    auto g = s_.queryText("SELECT groupid FROM " + r.schema + ".sysfilegroups WHERE groupname = " + quoteLit(ci.fileGroup) + " COLLATE TSQL");
    if (!g) throw SqlError(1921, "Invalid filegroup '" + ci.fileGroup + "' specified.");
    groupid = std::atoi(g->c_str());
  }
  ExecContext::StmtTxn txn(x_);
  if (replaced) removeIndex(r.schema, *m, *replaced);
  int status = (ci.unique ? 2 : 0) | (ci.clustered ? 16 : 0) | (ci.ignoreDupKey ? 1 : 0) | (ci.padIndex ? 256 : 0) |
               (ci.noRecompute ? 16777216 : 0);
  CatalogRows(x_).addIndexRows(r.schema, m->id, ci.name, status, ci.fillFactor, cids, ci.clustered, groupid);
  StorageIndex ix{r.schema, m->name, ci.name, {}, ci.unique};
  for (const auto &c : ci.columns) ix.columns.push_back({c.name, c.desc});
  try {
    s_.storage().createIndex(ix);
  } catch (const StorageError &e) {
    if (e.duplicateKey()) {
      // the message names the first repeated value, as the server's does
      std::string cols;
      for (const auto &c : ci.columns) cols += (cols.empty() ? "" : ", ") + quoteId(c.name);
      const auto dup = s_.queryText("SELECT ifnull(CAST(" + quoteId(ci.columns[0].name) + " AS TEXT), 'NULL') FROM " + r.schema + "." +
                                    quoteId(m->name) + " GROUP BY " + cols + " HAVING count(*) > 1 LIMIT 1");
      throw SqlError(1505, "CREATE UNIQUE INDEX terminated because a duplicate key was found. Most significant primary key is '" +
                               dup.value_or(ci.columns[0].name) + "'.", 14);
    }
    throw x_.mapError(e.what(), e.code, m.get(), CmdOther);
  }
  txn.commit();
  x_.pushDone({});
}

void Indexes::drop(DropStmt &d) {
  for (auto &n : d.names) {
    if (n.owner.empty())
      throw SqlError(159, "Must specify the table name and index name for the DROP INDEX statement.", 15);
    ObjectName tn;
    tn.name = n.owner;
    tn.owner = n.database;
    tn.parts = n.parts - 1;
    Translator tr(s_);
    ResolvedTable r = tr.resolve(tn);
    auto m = tr.meta(r);
    const KeyMeta *k = nullptr;
    if (m)
      for (auto &x : m->keys)
        if (iequals(x.name, n.name)) k = &x;
    if (!k) throw SqlError(3703, "Cannot drop the index '" + n.owner + "." + n.name + "', because it does not exist in the system catalog.", 11);
    ObjectChecks(x_).requireOwnerRights(r.schema, m->id, "table", m->name);
    if (k->constraint)
      throw SqlError(3723, "An explicit DROP INDEX is not allowed on index '" + m->name + "." + k->name + "'. It is being used for " +
                               (k->primary ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint enforcement.");
    ExecContext::StmtTxn txn(x_);
    removeIndex(r.schema, *m, *k);
    txn.commit();
  }
  x_.pushDone({});
}

} // namespace septima::srv
