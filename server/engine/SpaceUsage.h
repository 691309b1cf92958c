#pragma once
// The page figures of sysindexes (dpages, reserved, used, in 8 KB pages) and
// the description of index keys (keys).
//
// Nothing is counted while rows are written: each commit tells the engine
// which tables it changed (Storage::onTablesCommitted), and their figures are
// measured from the storage's pages when something next reads that
// database's sysindexes (outside a transaction; a table too large to measure
// then waits), at CHECKPOINT, before a detach, and for every table by DBCC
// UPDATEUSAGE.

#include "IndexUsage.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace septima::srv {

class SessionImpl;

// The tables changed since their figures were measured, by dbid; one for the
// whole server.
class ChangedTables {
public:
  void add(int dbid, std::vector<std::string> tables);
  // Taken; the ones found too large to measure on reading only when `large`.
  std::vector<std::string> take(int dbid, bool large);
  void putBack(int dbid, std::vector<std::string> tables);
  void deferLarge(int dbid, const std::string &table);
  bool any(int dbid);
  void forget(int dbid);

private:
  std::mutex mu_;
  std::map<int, std::set<std::string>> changed_, large_;
};

namespace space {

// The figures every sysindexes row of a table should hold, from its pages
// now. nullopt when the database's file holds no such table, or (maxBytes)
// when it takes more than that (tooLarge set).
std::optional<std::vector<IndexUsage>> measure(SessionImpl &s, const std::string &schema, int64_t tableId,
                                               int64_t maxBytes = 0, bool *tooLarge = nullptr);
// The figures of a database's changed tables measured and written. On
// reading (outright false) only outside a transaction, without waiting for
// another session's write lock, and within a bound; outright: every changed
// table. Never fails: what cannot be done now waits.
void refresh(SessionImpl &s, int dbid, bool outright);
// keys of each index of a table written anew from its key columns: for each
// key column its colid (2 bytes), xtype (1 byte) and length (2 bytes), low
// byte first.
void describeKeys(SessionImpl &s, const std::string &schema, int64_t tableId);

} // namespace space
} // namespace septima::srv
