#pragma once
// The table metadata a session keeps (TableMeta by "schema.name"), good
// until a catalog table changes. No statement says when: every row written
// to a catalog table reaches this cache through the storage's observer as
// it happens. The writing session forgets what it kept at once (and again
// when the write is undone); once the write is committed, every session
// does, since the engine's catalog generation moves on. Writes to the
// session's own temporary catalog (tempdb's objects in the temp schema)
// concern that session alone.
//
// Row counts kept in sysindexes are not metadata: the statements keeping
// them run inside a CountsOnly scope, which the cache does not see.

#include "Internal.h"

#include "../storage/Storage.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace septima::srv {

class MetadataCache : public StorageObserver {
public:
  explicit MetadataCache(EngineImpl &engine) : engine_(engine) {}

  // What is kept under that key (null: known to be no table); nullopt when nothing is.
  std::optional<std::shared_ptr<TableMeta>> find(const std::string &key);
  void keep(const std::string &key, std::shared_ptr<TableMeta> m);
  // Kept whatever the catalog does, until unpinned (a trigger's inserted and deleted).
  void pin(const std::string &key, std::shared_ptr<TableMeta> m) { pinned_[key] = std::move(m); }
  void unpin(const std::string &key) { pinned_.erase(key); }
  // Everything kept, now (a database let go of, or attached anew).
  void forget() { stale_ = true; }

  // While one lives, the session's writes to catalog tables change only row counts.
  class CountsOnly {
  public:
    explicit CountsOnly(MetadataCache &c) : c_(c) { ++c_.countsOnly_; }
    ~CountsOnly() { --c_.countsOnly_; }
    CountsOnly(const CountsOnly &) = delete;
    CountsOnly &operator=(const CountsOnly &) = delete;

  private:
    MetadataCache &c_;
  };

  // A table that holds catalog rows, by its name.
  static bool isCatalogTable(const char *name);

  void rowWritten(const char *alias, const char *table) override;
  void committed() override;
  void rolledBack() override;

private:
  EngineImpl &engine_;
  std::map<std::string, std::shared_ptr<TableMeta>> tables_, pinned_;
  uint64_t generation_ = 0;  // the engine's catalog generation tables_ was read under
  bool stale_ = false;       // the session changed the catalog since
  bool unpublished_ = false; // ... in a database other sessions share, not yet committed
  bool uncommitted_ = false; // catalog rows written since the last commit: a rollback undoes them
  int countsOnly_ = 0;
};

} // namespace septima::srv
