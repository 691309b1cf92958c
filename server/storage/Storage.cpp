#include "Storage.h"

#include "Names.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace septima::srv {

namespace {
std::string quoted(std::string_view text, char mark) {
  std::string r(1, mark);
  for (char c : text) {
    if (c == mark) r += mark;
    r += c;
  }
  return r + mark;
}
} // namespace

std::string quoteId(std::string_view name) { return quoted(name, '"'); }
std::string quoteLit(std::string_view text) { return quoted(text, '\''); }

int compareCaseless(void *, int la, const void *a, int lb, const void *b) {
  auto pa = static_cast<const unsigned char *>(a), pb = static_cast<const unsigned char *>(b);
  auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : int(c); };
  while (la > 0 && pa[la - 1] == ' ') --la;
  while (lb > 0 && pb[lb - 1] == ' ') --lb;
  const int n = std::min(la, lb);
  for (int i = 0; i < n; ++i) {
    const int x = fold(pa[i]), y = fold(pb[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

bool StorageError::duplicateKey() const { return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY; }

void registerCollation(sqlite3 *db) { sqlite3_create_collation(db, "TSQL", SQLITE_UTF8, nullptr, compareCaseless); }

namespace {

std::string columnList(const std::vector<std::string> &names) {
  std::string out;
  for (const auto &n : names) out += (out.empty() ? "" : ", ") + quoteId(n);
  return out;
}

std::string indexName(const std::string &table, const std::string &index) { return quoteId(table + "." + index); }

std::string indexDefinition(const StorageIndex &ix, const std::string &table, const std::string &name) {
  std::string cols;
  for (const auto &c : ix.columns) cols += (cols.empty() ? "" : ", ") + quoteId(c.name) + (c.descending ? " DESC" : "");
  return "CREATE " + std::string(ix.unique ? "UNIQUE " : "") + "INDEX " + ix.alias + "." + indexName(table, name) + " ON " +
         quoteId(table) + " (" + cols + ")";
}

// The catalog tables' own indexes: how the engine finds its rows.
struct CatalogIndex {
  const char *table, *name, *columns;
  bool unique;
};
const CatalogIndex kCatalogIndexes[] = {
    {"sysobjects", "sysobjects$name", "name COLLATE TSQL", false},
    {"sysobjects", "sysobjects$id", "id", true},
    {"sysobjects", "sysobjects$parent", "parent_obj", false},
    {"syscolumns", "syscolumns$id", "id, colid", false},
    {"sysindexes", "sysindexes$id", "id, indid", false},
    {"syscomments", "syscomments$id", "id", false},
    {"sysindexkeys", "sysindexkeys$id", "id, indid", false},
    {"sysconstraints", "sysconstraints$id", "id", false},
    {"sysreferences", "sysreferences$fkeyid", "fkeyid", false},
    {"sysreferences", "sysreferences$rkeyid", "rkeyid", false},
    {"sysforeignkeys", "sysforeignkeys$constid", "constid", false},
    {"sysdepends", "sysdepends$id", "id", false},
    {"sysprotects", "sysprotects$id", "id", false},
};

} // namespace

std::string StorageTable::definition(const std::string &as) const {
  std::string ddl = "CREATE TABLE " + alias + "." + quoteId(as) + " (";
  bool first = true;
  for (const auto &c : columns) {
    if (!first) ddl += ", ";
    first = false;
    ddl += quoteId(c.name);
    if (!c.computed.empty()) {
      ddl += " AS (" + c.computed + ") VIRTUAL";
      continue;
    }
    ddl += " " + c.declaration;
    if (c.notNull) ddl += " NOT NULL";
    if (c.caseless) ddl += " COLLATE TSQL";
  }
  for (const auto &k : constraints) {
    ddl += ", CONSTRAINT " + quoteId(k.name);
    switch (k.kind) {
    case StorageConstraint::PrimaryKey: ddl += " PRIMARY KEY (" + columnList(k.columns) + ")"; break;
    case StorageConstraint::Unique: ddl += " UNIQUE (" + columnList(k.columns) + ")"; break;
    case StorageConstraint::ForeignKey:
      ddl += " FOREIGN KEY (" + columnList(k.columns) + ") REFERENCES " + quoteId(k.refTable) + " (" +
             columnList(k.refColumns) + ")";
      break;
    case StorageConstraint::Check: ddl += " CHECK (" + k.check + ")"; break;
    }
  }
  return ddl + ")";
}

namespace {
constexpr int kCheckpointFrames = 1000; // SQLite's own default, which a WAL hook replaces
} // namespace

Storage::Storage(StoragePool *pool) : pool_(pool) {
  if (pool_)
    if (auto k = pool_->take()) {
      conn_ = k->conn;
      attached_ = std::move(k->attached);
    }
  if (!conn_) {
    if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open a database connection");
    // an unknown "name" must be an error, never a string
    sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_extended_result_codes(conn_, 1);
    registerCollation(conn_);
  }
  sqlite3_exec(conn_, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF", nullptr, nullptr, nullptr);
  sqlite3_rollback_hook(conn_, &Storage::rolledBackWhole, this);
}

// What the session left on the connection goes; false when something cannot
// (a transaction, a statement still open, anything in main).
bool Storage::cleanForReuse() {
  // nothing may call back into the Storage or the session ending now
  sqlite3_update_hook(conn_, nullptr, nullptr);
  sqlite3_rollback_hook(conn_, nullptr, nullptr);
  sqlite3_commit_hook(conn_, nullptr, nullptr);
  sqlite3_wal_autocheckpoint(conn_, kCheckpointFrames);
  sqlite3_busy_handler(conn_, nullptr, nullptr);
  sqlite3_progress_handler(conn_, 0, nullptr, nullptr);
  if (!sqlite3_get_autocommit(conn_) || sqlite3_next_stmt(conn_, nullptr)) return false;
  try {
    if (queryText("SELECT 1 FROM main.sqlite_master LIMIT 1")) return false;
    // the session's temporary tables, views and triggers (the live system tables, captures) go
    std::vector<std::pair<std::string, std::string>> objects;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(conn_,
                           "SELECT type, name FROM temp.sqlite_master WHERE type IN ('trigger', 'view', 'table') "
                           "ORDER BY type = 'table'",
                           -1, &st, nullptr) != SQLITE_OK)
      return false;
    while (sqlite3_step(st) == SQLITE_ROW)
      objects.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                           reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    for (const auto &[type, name] : objects) {
      std::string kind = type;
      for (char &c : kind) c = char(c - 32 * (c >= 'a' && c <= 'z'));
      exec("DROP " + kind + " IF EXISTS temp." + quoteId(name));
    }
    exec("PRAGMA ignore_check_constraints = OFF; PRAGMA defer_foreign_keys = OFF; PRAGMA writable_schema = OFF");
  } catch (const StorageError &) {
    return false;
  }
  return sqlite3_get_autocommit(conn_) && !sqlite3_next_stmt(conn_, nullptr);
}

void StoragePool::clear() {
  std::vector<Kept> closing;
  {
    std::lock_guard<std::mutex> l(mu_);
    closing.swap(kept_);
  }
  for (auto &k : closing) sqlite3_close_v2(k.conn);
}

std::optional<StoragePool::Kept> StoragePool::take() {
  std::lock_guard<std::mutex> l(mu_);
  if (kept_.empty()) return std::nullopt;
  Kept k = std::move(kept_.back());
  kept_.pop_back();
  return k;
}

bool StoragePool::giveBack(Kept k) {
  std::lock_guard<std::mutex> l(mu_);
  if (kept_.size() >= capacity_) return false;
  kept_.push_back(std::move(k));
  return true;
}

// SQLite calls this for a whole transaction undone, never for ROLLBACK TO.
void Storage::rolledBackWhole(void *self) {
  auto *s = static_cast<Storage *>(self);
  ++s->wholeRollbacks_;
  if (s->observer_) s->observer_->rolledBack();
}

Storage::~Storage() {
  dropStatements();
  if (pool_ && cleanForReuse() && pool_->giveBack({conn_, std::move(attached_)})) return;
  sqlite3_close_v2(conn_);
}

bool Storage::inTransaction() const { return sqlite3_get_autocommit(conn_) == 0; }

void Storage::rowWritten(void *self, int, const char *alias, const char *table, long long) {
  auto *s = static_cast<Storage *>(self);
  // most rows are the last one's table
  if (std::strcmp(table, s->lastTable_.c_str()) != 0 || std::strcmp(alias, s->lastAlias_.c_str()) != 0) {
    s->noteChanged(alias, table);
    s->lastAlias_ = alias;
    s->lastTable_ = table;
  }
  if (s->observer_) s->observer_->rowWritten(alias, table);
}

void Storage::noteChanged(const std::string &alias, const std::string &table) {
  if (alias == "temp" || alias == "main") return;
  auto &tables = written_[alias];
  if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
}

// While readers hold older snapshots the log cannot start again and stays
// long: a checkpoint is tried once it has grown by kCheckpointFrames again,
// not after every commit.
int Storage::walCommitted(void *self, sqlite3 *db, const char *alias, int frames) {
  auto *s = static_cast<Storage *>(self);
  if (s->observer_) s->observer_->committed();
  if (auto w = s->written_.find(alias); w != s->written_.end()) {
    std::vector<std::string> tables = std::move(w->second);
    s->written_.erase(w);
    s->lastAlias_.clear();
    s->lastTable_.clear();
    if (s->tablesCommitted_) s->tablesCommitted_(alias, std::move(tables));
  }
  int &next = s->checkpointAt_[alias];
  if (frames < kCheckpointFrames || next == 0) next = kCheckpointFrames;
  if (frames >= next) {
    sqlite3_wal_checkpoint(db, alias);
    next = frames + kCheckpointFrames;
  }
  return SQLITE_OK;
}

void Storage::observe(StorageObserver *o) {
  observer_ = o;
  if (!o) {
    sqlite3_update_hook(conn_, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(conn_, kCheckpointFrames);
    return;
  }
  sqlite3_update_hook(conn_, &Storage::rowWritten, this);
  sqlite3_wal_hook(conn_, &Storage::walCommitted, this);
}

void Storage::dropStatements() {
  for (auto &p : recent_) sqlite3_finalize(p.st);
  statements_.clear();
  recent_.clear();
  notNull_.clear();
}

const std::vector<signed char> *Storage::columnsNotNull(sqlite3_stmt *st) const {
  auto it = notNull_.find(st);
  if (it == notNull_.end() || it->second.prepared != sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0))
    return nullptr;
  return &it->second.notNull;
}

void Storage::rememberColumnsNotNull(sqlite3_stmt *st, std::vector<signed char> notNull) {
  notNull_[st] = {sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0), std::move(notNull)};
}

sqlite3_stmt *Storage::prepare(const std::string &sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    if (it->second != recent_.begin()) recent_.splice(recent_.begin(), recent_, it->second);
    sqlite3_stmt *st = it->second->st;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return st;
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(conn_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    throw StorageError(sqlite3_extended_errcode(conn_), sqlite3_errmsg(conn_));
  if (recent_.size() >= kStatementsKept) {
    // one still stepping (a cursor's, an outer query's) stays
    for (auto old = std::prev(recent_.end());; --old) {
      if (!sqlite3_stmt_busy(old->st)) {
        notNull_.erase(old->st);
        sqlite3_finalize(old->st);
        statements_.erase(std::string_view(old->sql));
        recent_.erase(old);
        break;
      }
      if (old == recent_.begin()) break;
    }
  }
  recent_.push_front({sql, st});
  statements_.emplace(std::string_view(recent_.front().sql), recent_.begin());
  return st;
}

void Storage::forgetStatement(const std::string &sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) return;
  auto entry = it->second;
  statements_.erase(it);
  notNull_.erase(entry->st);
  sqlite3_finalize(entry->st);
  recent_.erase(entry);
}

void Storage::exec(const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "";
    sqlite3_free(err);
    throw StorageError(sqlite3_extended_errcode(conn_), m);
  }
}

std::optional<std::string> Storage::queryText(const std::string &sql) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw StorageError(sqlite3_extended_errcode(conn_), sqlite3_errmsg(conn_));
  std::optional<std::string> r;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    r = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return r;
}

// ---- databases on this connection

std::string Storage::attach(int dbid, const std::string &hostPath, uint64_t incarnation) {
  if (inTransaction()) throw StorageError(SQLITE_LOCKED, "a database cannot be attached inside a transaction");
  const std::string alias = "d" + std::to_string(dbid);
  exec("ATTACH DATABASE " + quoteLit(hostPath) + " AS " + alias);
  sqlite3_exec(conn_, ("PRAGMA " + alias + ".journal_mode = WAL; PRAGMA " + alias + ".synchronous = NORMAL").c_str(), nullptr,
               nullptr, nullptr);
  attached_[dbid] = AttachedDatabase{dbid, alias, hostPath, incarnation};
  return alias;
}

void Storage::detach(int dbid) {
  auto it = attached_.find(dbid);
  if (it == attached_.end()) return;
  // statements prepared on it would hold it open
  dropStatements();
  sqlite3_exec(conn_, ("DETACH DATABASE " + it->second.alias).c_str(), nullptr, nullptr, nullptr);
  attached_.erase(it);
}

std::optional<std::string> Storage::aliasOf(int dbid) const {
  auto it = attached_.find(dbid);
  if (it == attached_.end()) return std::nullopt;
  return it->second.alias;
}

int Storage::dbidOf(const std::string &alias) const {
  for (const auto &[dbid, d] : attached_)
    if (d.alias == alias) return dbid;
  return 2;
}

// ---- whole databases

void Storage::createCatalog(const std::vector<StorageTable> &tables) {
  for (const auto &t : tables) exec(t.definition(t.name));
  if (tables.empty()) return;
  const std::string &alias = tables.front().alias;
  for (const auto &ix : kCatalogIndexes)
    if (std::any_of(tables.begin(), tables.end(), [&](const StorageTable &t) { return t.name == ix.table; }))
      exec(std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + alias + "." + quoteId(ix.name) + " ON " +
           ix.table + "(" + ix.columns + ")");
}

std::vector<std::string> Storage::check(const std::string &alias) {
  const std::string sql = "PRAGMA " + alias + ".integrity_check";
  std::vector<std::string> faults;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    faults.emplace_back(sqlite3_errmsg(conn_));
    return faults;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    std::string line = t ? t : "";
    if (line != "ok") faults.push_back(std::move(line));
  }
  if (rc != SQLITE_DONE) faults.emplace_back(sqlite3_errmsg(conn_));
  sqlite3_finalize(st);
  return faults;
}

void Storage::checkpoint(const std::string &alias, bool truncate) {
  sqlite3_exec(conn_, ("PRAGMA " + alias + ".wal_checkpoint(" + (truncate ? "TRUNCATE" : "PASSIVE") + ")").c_str(), nullptr,
               nullptr, nullptr);
}

void Storage::vacuum(const std::string &alias) { exec("VACUUM " + alias); }

void Storage::reindex(const std::string &alias, const std::string &table) {
  exec("REINDEX " + alias + (table.empty() ? std::string() : "." + quoteId(table)));
}

int64_t Storage::dataVersion(const std::string &alias) {
  auto v = queryText("PRAGMA " + alias + ".data_version");
  return v ? std::atoll(v->c_str()) : -1;
}

namespace {

struct Stmt {
  sqlite3_stmt *st = nullptr;
  Stmt(sqlite3 *db, const std::string &sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
      throw StorageError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  std::string text(int i) const {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return t ? t : "";
  }
};

} // namespace

std::optional<TablePages> Storage::tablePages(const std::string &alias, const std::string &table, int64_t maxBytes) {
  struct Tree {
    std::string name;
    bool isTable;
  };
  std::vector<Tree> trees;
  {
    Stmt list(conn_, "SELECT name, type FROM " + alias + ".sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND "
                     "type IN ('table', 'index') AND rootpage > 0 ORDER BY type DESC");
    sqlite3_bind_text(list.st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(list.st) == SQLITE_ROW) trees.push_back({list.text(0), list.text(1) == "table"});
  }
  if (trees.empty() || !trees.front().isTable) return std::nullopt;
  TablePages out;
  int64_t counted = 0;
  // page by page, so that a limit stops the walk early; the name constraint
  // makes the page map walk that b-tree alone
  Stmt pages(conn_, "SELECT pagetype, pgsize, ncell FROM dbstat(" + quoteLit(alias) + ") WHERE name = ?1");
  const std::string plainPrefix = lowerAscii(trees.front().name) + ".";
  for (const auto &t : trees) {
    TreePages tp;
    int64_t count = 0, cells = 0;
    sqlite3_reset(pages.st);
    sqlite3_bind_text(pages.st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(pages.st) == SQLITE_ROW) {
      const std::string type = pages.text(0);
      const int64_t size = sqlite3_column_int64(pages.st, 1);
      (type == "leaf" ? tp.leaf : type == "overflow" ? tp.overflow : tp.interior) += size;
      cells += sqlite3_column_int64(pages.st, 2);
      ++count;
      counted += size;
      if (maxBytes > 0 && counted > maxBytes) {
        out.complete = false;
        return out;
      }
    }
    if (count == 1 && cells == 0) tp = TreePages{};
    if (t.isTable) {
      out.table = tp;
      continue;
    }
    TablePages::Index ix;
    ix.pages = tp;
    const std::string lower = lowerAscii(t.name);
    if (lower.rfind(plainPrefix, 0) == 0) {
      ix.name = t.name.substr(plainPrefix.size());
    } else if (lower.rfind("sqlite_autoindex_", 0) == 0) {
      Stmt info(conn_, "PRAGMA " + alias + ".index_info(" + quoteId(t.name) + ")");
      while (sqlite3_step(info.st) == SQLITE_ROW) ix.columns.push_back(info.text(2));
    } else {
      ix.name = t.name; // the catalogs' own
    }
    out.indexes.push_back(std::move(ix));
  }
  return out;
}

// ---- tables

void Storage::createTable(const StorageTable &t) { exec(t.definition(t.name)); }

void Storage::rebuildTable(const StorageTable &t, const std::map<std::string, std::string> &fill) {
  const std::string tmp = t.name + "$rebuild";
  exec(t.definition(tmp));
  const auto old = columnNames(t.alias, t.name);
  std::string names, values;
  for (const auto &c : t.columns) {
    if (!c.computed.empty()) continue;
    const bool had = std::any_of(old.begin(), old.end(), [&](const std::string &o) { return iequals(o, c.name); });
    std::string v;
    if (had) {
      v = quoteId(c.name);
    } else {
      auto f = fill.find(c.name);
      if (f == fill.end()) continue;
      v = f->second;
    }
    names += (names.empty() ? "" : ", ") + quoteId(c.name);
    values += (values.empty() ? "" : ", ") + v;
  }
  if (!names.empty()) {
    exec("PRAGMA ignore_check_constraints = ON");
    try {
      exec("INSERT INTO " + t.alias + "." + quoteId(tmp) + " (" + names + ") SELECT " + values + " FROM " + t.alias + "." +
           quoteId(t.name));
    } catch (...) {
      sqlite3_exec(conn_, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
      throw;
    }
    exec("PRAGMA ignore_check_constraints = OFF");
  }
  // the old table goes before foreign keys that point at it are checked
  exec("PRAGMA defer_foreign_keys = ON");
  exec("DROP TABLE " + t.alias + "." + quoteId(t.name));
  exec("ALTER TABLE " + t.alias + "." + quoteId(tmp) + " RENAME TO " + quoteId(t.name));
  noteChanged(t.alias, t.name);
}

void Storage::restateTable(const StorageTable &t) {
  std::string ddl = t.definition(t.name);
  // the schema table keeps the definition without the schema's name
  const std::string prefix = "CREATE TABLE " + t.alias + ".";
  if (ddl.rfind(prefix, 0) == 0) ddl = "CREATE TABLE " + ddl.substr(prefix.size());
  auto version = queryText("PRAGMA " + t.alias + ".schema_version");
  exec("PRAGMA writable_schema = ON");
  try {
    exec("UPDATE " + t.alias + ".sqlite_master SET sql = " + quoteLit(ddl) + " WHERE type = 'table' AND name = " +
         quoteLit(t.name) + " COLLATE NOCASE");
    exec("PRAGMA " + t.alias + ".schema_version = " + std::to_string((version ? std::atoll(version->c_str()) : 0) + 1));
  } catch (...) {
    sqlite3_exec(conn_, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
    throw;
  }
  exec("PRAGMA writable_schema = OFF");
}

void Storage::dropTable(const std::string &alias, const std::string &name) {
  exec("DROP TABLE " + alias + "." + quoteId(name));
}

void Storage::renameTable(const std::string &alias, const std::string &from, const std::string &to,
                          const std::vector<StorageIndex> &indexes) {
  const std::string t = alias + "." + quoteId(from);
  // a change of case alone goes through a passing name
  if (iequals(from, to) && from != to) {
    exec("ALTER TABLE " + t + " RENAME TO " + quoteId(from + "$rename"));
    exec("ALTER TABLE " + alias + "." + quoteId(from + "$rename") + " RENAME TO " + quoteId(to));
  } else {
    exec("ALTER TABLE " + t + " RENAME TO " + quoteId(to));
  }
  for (const auto &ix : indexes) {
    exec("DROP INDEX IF EXISTS " + alias + "." + indexName(from, ix.name));
    exec(indexDefinition(ix, to, ix.name));
  }
  noteChanged(alias, to);
}

void Storage::renameColumn(const std::string &alias, const std::string &table, const std::string &from,
                           const std::string &to) {
  const std::string t = alias + "." + quoteId(table);
  if (iequals(from, to) && from != to) {
    exec("ALTER TABLE " + t + " RENAME COLUMN " + quoteId(from) + " TO " + quoteId(from + "$rename"));
    exec("ALTER TABLE " + t + " RENAME COLUMN " + quoteId(from + "$rename") + " TO " + quoteId(to));
  } else {
    exec("ALTER TABLE " + t + " RENAME COLUMN " + quoteId(from) + " TO " + quoteId(to));
  }
}

bool Storage::hasTable(const std::string &alias, const std::string &name) {
  return queryText("SELECT 1 FROM " + alias + ".sqlite_master WHERE type = 'table' AND name = " + quoteLit(name)).has_value();
}

std::vector<std::string> Storage::columnNames(const std::string &alias, const std::string &table) {
  std::vector<std::string> out;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(conn_, ("PRAGMA " + alias + ".table_info(" + quoteId(table) + ")").c_str(), -1, &st, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  return out;
}

// ---- indexes

void Storage::createIndex(const StorageIndex &ix) {
  // The build sorts every row: with the default page cache the sort spills
  // to temporary files and merges them several times over.
  const std::string cache = "PRAGMA " + ix.alias + ".cache_size";
  const auto before = queryText(cache);
  exec(cache + " = -65536");
  sqlite3_exec(conn_, "PRAGMA threads = 4", nullptr, nullptr, nullptr);
  try {
    exec(indexDefinition(ix, ix.table, ix.name));
  } catch (...) {
    sqlite3_exec(conn_, (cache + " = " + before.value_or("-2000")).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  sqlite3_exec(conn_, (cache + " = " + before.value_or("-2000")).c_str(), nullptr, nullptr, nullptr);
  noteChanged(ix.alias, ix.table);
}

void Storage::dropIndex(const std::string &alias, const std::string &table, const std::string &name) {
  exec("DROP INDEX IF EXISTS " + alias + "." + indexName(table, name));
  noteChanged(alias, table);
}

void Storage::renameIndex(const StorageIndex &ix, const std::string &newName) {
  dropIndex(ix.alias, ix.table, ix.name);
  exec(indexDefinition(ix, ix.table, newName));
}

// ---- the session's own temporary tables

void Storage::resetTempTable(const std::string &name, const std::string &columns) {
  exec("CREATE TEMP TABLE IF NOT EXISTS " + quoteId(name) + " (" + columns + ")");
  exec("DELETE FROM temp." + quoteId(name));
}

void Storage::dropTempTable(const std::string &name) {
  sqlite3_exec(conn_, ("DROP TABLE IF EXISTS temp." + quoteId(name)).c_str(), nullptr, nullptr, nullptr);
}

void Storage::captureChanges(const std::string &alias, const std::string &table, const std::vector<StorageColumn> &columns,
                             const char *event, const std::string &newRows, const std::string &oldRows,
                             const std::string &trigger) {
  std::string decl, newCols, oldCols;
  for (const auto &c : columns) {
    decl += (decl.empty() ? "" : ", ") + quoteId(c.name) + " " + c.declaration;
    newCols += (newCols.empty() ? "" : ", ") + std::string("NEW.") + quoteId(c.name);
    oldCols += (oldCols.empty() ? "" : ", ") + std::string("OLD.") + quoteId(c.name);
  }
  exec("CREATE TEMP TABLE " + quoteId(newRows) + " (" + decl + ")");
  exec("CREATE TEMP TABLE " + quoteId(oldRows) + " (" + decl + ")");
  const std::string ev = event;
  std::string body;
  if (ev != "DELETE") body += "INSERT INTO " + quoteId(newRows) + " VALUES (" + newCols + "); ";
  if (ev != "INSERT") body += "INSERT INTO " + quoteId(oldRows) + " VALUES (" + oldCols + "); ";
  exec("CREATE TEMP TRIGGER " + quoteId(trigger) + " AFTER " + ev + " ON " + alias + "." + quoteId(table) +
       " FOR EACH ROW BEGIN " + body + "END");
}

void Storage::stopCapture(const std::string &trigger) {
  sqlite3_exec(conn_, ("DROP TRIGGER IF EXISTS temp." + quoteId(trigger)).c_str(), nullptr, nullptr, nullptr);
}

// ---- savepoints

void Storage::savepoint(const std::string &name) { exec("SAVEPOINT " + quoteId(name)); }
void Storage::release(const std::string &name) { exec("RELEASE " + quoteId(name)); }
void Storage::rollbackTo(const std::string &name) {
  sqlite3_exec(conn_, ("ROLLBACK TO " + quoteId(name)).c_str(), nullptr, nullptr, nullptr);
  if (observer_) observer_->rolledBack();
}

} // namespace septima::srv
