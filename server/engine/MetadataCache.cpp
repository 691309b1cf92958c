#include "MetadataCache.h"

#include "Catalog.h"

#include <cstring>
#include <set>

namespace septima::srv {

bool MetadataCache::isCatalogTable(const char *name) {
  // every catalog table's name starts "sys"; most rows written are a user table's
  if (std::strncmp(name, "sys", 3) != 0) return false;
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> n;
    for (bool master : {false, true})
      for (const auto &t : systemTableSpecs(master)) n.insert(t.name);
    return n;
  }();
  return names.count(std::string_view(name)) != 0;
}

void MetadataCache::refresh() {
  const uint64_t g = engine_.catalogGeneration();
  if (g == generation_ && !stale_) return;
  tables_.clear();
  objects_.clear();
  dbStatus_.clear();
  generation_ = g;
  stale_ = false;
}

std::optional<std::shared_ptr<TableMeta>> MetadataCache::find(const std::string &key) {
  if (!pinned_.empty()) {
    auto p = pinned_.find(key);
    if (p != pinned_.end()) return p->second;
  }
  refresh();
  auto it = tables_.find(key);
  if (it == tables_.end()) return std::nullopt;
  return it->second;
}

void MetadataCache::keep(const std::string &key, std::shared_ptr<TableMeta> m) { tables_[key] = std::move(m); }

std::string MetadataCache::objectKey(const std::string &schema, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string key = schema;
  key += '.';
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return key;
}

std::optional<std::optional<MetadataCache::NamedObject>> MetadataCache::findObject(const std::string &key) {
  refresh();
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

void MetadataCache::keepObject(const std::string &key, std::optional<NamedObject> o) { objects_[key] = std::move(o); }

std::optional<int64_t> MetadataCache::findDatabaseStatus(int dbid) {
  refresh();
  auto it = dbStatus_.find(dbid);
  if (it == dbStatus_.end()) return std::nullopt;
  return it->second;
}

void MetadataCache::rowWritten(const char *alias, const char *table) {
  if (countsOnly_ > 0 || !isCatalogTable(table)) return;
  stale_ = true;
  uncommitted_ = true;
  if (std::strcmp(alias, "temp") != 0) unpublished_ = true;
}

void MetadataCache::committed() {
  uncommitted_ = false;
  if (!unpublished_) return;
  unpublished_ = false;
  engine_.catalogCommitted();
}

void MetadataCache::rolledBack() {
  if (uncommitted_) stale_ = true;
}

} // namespace septima::srv
