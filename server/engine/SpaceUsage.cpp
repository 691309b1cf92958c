#include "SpaceUsage.h"

#include "MetadataCache.h"
#include "SessionImpl.h"

#include <sqlite3.h>

#include <algorithm>

namespace septima::srv {

void ChangedTables::add(int dbid, std::vector<std::string> tables) {
  std::lock_guard<std::mutex> l(mu_);
  auto &set = changed_[dbid];
  for (auto &t : tables) set.insert(std::move(t));
}

std::vector<std::string> ChangedTables::take(int dbid, bool large) {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> out;
  for (auto *from : {&changed_, large ? &large_ : nullptr}) {
    if (!from) continue;
    auto it = from->find(dbid);
    if (it == from->end()) continue;
    out.insert(out.end(), it->second.begin(), it->second.end());
    from->erase(it);
  }
  return out;
}

void ChangedTables::putBack(int dbid, std::vector<std::string> tables) {
  if (!tables.empty()) add(dbid, std::move(tables));
}

void ChangedTables::deferLarge(int dbid, const std::string &table) {
  std::lock_guard<std::mutex> l(mu_);
  large_[dbid].insert(table);
}

bool ChangedTables::any(int dbid) {
  std::lock_guard<std::mutex> l(mu_);
  return changed_.count(dbid) != 0;
}

void ChangedTables::forget(int dbid) {
  std::lock_guard<std::mutex> l(mu_);
  changed_.erase(dbid);
  large_.erase(dbid);
}

namespace space {

namespace {

constexpr int64_t kPageBytes = 8192;
// What a read of sysindexes may walk of one table's pages before the table
// waits for CHECKPOINT or DBCC UPDATEUSAGE instead.
constexpr int64_t kReadingLimit = 32 << 20;

int64_t pages(int64_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes; }

struct Query {
  sqlite3_stmt *st = nullptr;
  Query(SessionImpl &s, const std::string &sql) {
    if (sqlite3_prepare_v2(s.db(), sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
      throw StorageError(sqlite3_extended_errcode(s.db()), sqlite3_errmsg(s.db()));
  }
  ~Query() { sqlite3_finalize(st); }
  Query(const Query &) = delete;
  Query &operator=(const Query &) = delete;
  bool next() { return sqlite3_step(st) == SQLITE_ROW; }
  int64_t integer(int i) const { return sqlite3_column_int64(st, i); }
  std::string text(int i) const {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return t ? t : "";
  }
};

bool sameColumns(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const std::string &x, const std::string &y) {
           return iequals(x, y);
         });
}

// A statement of this connection stepping now: nothing may be written under it.
bool midStatement(sqlite3 *db) {
  for (sqlite3_stmt *st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
    if (sqlite3_stmt_busy(st)) return true;
  return false;
}

} // namespace

std::optional<std::vector<IndexUsage>> measure(SessionImpl &s, const std::string &schema, int64_t tableId,
                                               int64_t maxBytes, bool *tooLarge) {
  const std::string id = std::to_string(tableId);
  auto name = s.queryText("SELECT name FROM " + schema + ".sysobjects WHERE id = " + id);
  if (!name) return std::nullopt;
  auto tp = s.storage().tablePages(schema, *name, maxBytes);
  if (!tp) return std::nullopt;
  if (!tp->complete) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  struct Row {
    int indid;
    std::string name;
    std::vector<std::string> columns;
  };
  std::vector<Row> rows;
  {
    Query q(s, "SELECT i.indid, i.name, c.name FROM " + schema + ".sysindexes i LEFT JOIN " + schema +
                   ".sysindexkeys k ON k.id = i.id AND k.indid = i.indid LEFT JOIN " + schema +
                   ".syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE i.id = " + id +
                   " ORDER BY i.indid, k.keyno");
    while (q.next()) {
      const int indid = int(q.integer(0));
      if (rows.empty() || rows.back().indid != indid) rows.push_back({indid, q.text(1), {}});
      if (sqlite3_column_type(q.st, 2) != SQLITE_NULL) rows.back().columns.push_back(q.text(2));
    }
  }
  const bool hasText = std::any_of(rows.begin(), rows.end(), [](const Row &r) { return r.indid == 255; });
  // Text and image values live in the rows' overflow pages: theirs when the
  // table has a text row, else data like any long row.
  const int64_t textBytes = hasText ? tp->table.overflow : 0;
  const int64_t dataBytes = tp->table.leaf + tp->table.overflow - textBytes;
  int64_t allBytes = tp->table.bytes() - textBytes;
  for (const auto &ix : tp->indexes) allBytes += ix.pages.bytes();
  std::vector<IndexUsage> out;
  for (const auto &r : rows) {
    IndexUsage u{r.indid};
    if (r.indid < 2) {
      u.dpages = pages(dataBytes);
      u.reserved = u.used = pages(allBytes);
    } else if (r.indid == 255) {
      u.reserved = u.used = pages(textBytes);
    } else {
      // a plain index by its name, a key's by its columns
      const TablePages::Index *found = nullptr;
      for (const auto &ix : tp->indexes)
        if (!ix.name.empty() && iequals(ix.name, r.name)) found = &ix;
      if (!found)
        for (const auto &ix : tp->indexes)
          if (ix.name.empty() && !r.columns.empty() && sameColumns(ix.columns, r.columns)) found = &ix;
      if (found) {
        u.dpages = pages(found->pages.leaf);
        u.reserved = u.used = pages(found->pages.bytes());
      }
    }
    out.push_back(u);
  }
  return out;
}

void refresh(SessionImpl &s, int dbid, bool outright) {
  auto &changed = s.engine().changedTables;
  if (!outright && !changed.any(dbid)) return;
  if (s.tranCount > 0 || s.storage().inTransaction() || midStatement(s.db())) return;
  auto tables = changed.take(dbid, outright);
  if (tables.empty()) return;
  std::vector<std::string> left;
  const bool waits = s.busyWaits;
  s.busyWaits = outright;
  MetadataCache::CountsOnly counts(s.metadata());
  try {
    const std::string schema = s.schemaOf(dbid);
    s.exec("BEGIN IMMEDIATE");
    try {
      for (const auto &t : tables) {
        Query ids(s, "SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(t) +
                         " COLLATE TSQL AND xtype IN ('U', 'S')");
        while (ids.next()) {
          const int64_t id = ids.integer(0);
          bool tooLarge = false;
          auto figures = measure(s, schema, id, outright ? 0 : kReadingLimit, &tooLarge);
          if (tooLarge) changed.deferLarge(dbid, t);
          if (!figures) continue;
          for (const auto &u : *figures) {
            const std::string d = std::to_string(u.dpages), r = std::to_string(u.reserved), us = std::to_string(u.used);
            s.exec("UPDATE " + schema + ".sysindexes SET dpages = " + d + ", reserved = " + r + ", used = " + us +
                   " WHERE id = " + std::to_string(id) + " AND indid = " + std::to_string(u.indid) +
                   " AND (dpages IS NOT " + d + " OR reserved IS NOT " + r + " OR used IS NOT " + us + ")");
          }
        }
      }
      s.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(s.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const std::exception &) {
    // another session writes, or the database went: the tables wait for the next time
    left = std::move(tables);
  }
  s.busyWaits = waits;
  changed.putBack(dbid, std::move(left));
}

void describeKeys(SessionImpl &s, const std::string &schema, int64_t tableId) {
  const std::string id = std::to_string(tableId);
  std::map<int, std::string> keys; // indid: hex
  {
    Query q(s, "SELECT k.indid, k.colid, c.xtype, c.length FROM " + schema + ".sysindexkeys k JOIN " + schema +
                   ".syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE k.id = " + id + " ORDER BY k.indid, k.keyno");
    static const char digits[] = "0123456789ABCDEF";
    while (q.next()) {
      std::string &hex = keys[int(q.integer(0))];
      const int64_t colid = q.integer(1), xtype = q.integer(2), length = q.integer(3);
      for (int64_t byte : {colid & 0xFF, (colid >> 8) & 0xFF, xtype & 0xFF, length & 0xFF, (length >> 8) & 0xFF}) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
      }
    }
  }
  for (const auto &[indid, hex] : keys)
    s.exec("UPDATE " + schema + ".sysindexes SET keys = X'" + hex + "' WHERE id = " + id + " AND indid = " +
           std::to_string(indid));
}

} // namespace space
} // namespace septima::srv
