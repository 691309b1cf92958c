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
#include <string_view>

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

  // The object a name finds in a database's sysobjects, whatever its kind:
  // what resolving a name asks on every statement. Keyed by objectKey().
  struct NamedObject {
    int id = 0;
    int uid = 0;
    std::string ownerName;
  };
  // What is kept (nullopt inside: known to be no such object); nullopt when nothing is.
  std::optional<std::optional<NamedObject>> findObject(const std::string &key);
  void keepObject(const std::string &key, std::optional<NamedObject> o);
  // The key of a name in a schema, as the catalog compares names (case and trailing blanks do not count).
  static std::string objectKey(const std::string &schema, std::string_view name);
  // A database's status bits (sysdatabases), asked before every write.
  std::optional<int64_t> findDatabaseStatus(int dbid);
  void keepDatabaseStatus(int dbid, int64_t status) { dbStatus_[dbid] = status; }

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
  // Drops what was kept when the catalog changed since.
  void refresh();
  EngineImpl &engine_;
  std::map<std::string, std::shared_ptr<TableMeta>> tables_, pinned_;
  std::map<std::string, std::optional<NamedObject>, std::less<>> objects_;
  std::map<int, int64_t> dbStatus_;
  uint64_t generation_ = 0;  // the engine's catalog generation tables_ was read under
  bool stale_ = false;       // the session changed the catalog since
  bool unpublished_ = false; // ... in a database other sessions share, not yet committed
  bool uncommitted_ = false; // catalog rows written since the last commit: a rollback undoes them
  int countsOnly_ = 0;
};

} // namespace septima::srv
