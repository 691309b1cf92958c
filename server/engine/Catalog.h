#pragma once
// System tables kept in every database file, and table metadata read back
// from them.

#include "SessionImpl.h"

namespace septima::srv {

struct SystemTableSpec {
  const char *name;
  int id;
  const char *columns; // "name sysname, id int, ..."
};
const std::vector<SystemTableSpec> &systemTableSpecs(bool master);

// Loads a user (or system) table's metadata; null when no such table.
std::shared_ptr<TableMeta> loadTableMeta(SessionImpl &s, const std::string &schema, const std::string &dbName,
                                         const std::string &table);
int allocObjectId(SessionImpl &s, const std::string &schema);
// Whether owner.name (owner may be empty) reaches the object of that name in
// schema. A named owner must be the object's owner; a bare name reaches the
// caller's own objects, dbo's, and those of the running procedure's, trigger's
// or view's owner (moduleOwner, -1 when none is known). True when there is no
// such object, so that the caller's own "not found" error follows.
bool ownerReaches(SessionImpl &s, const std::string &schema, const std::string &owner, const std::string &name,
                  int moduleOwner = -1);
// The first object of that name in schema's sysobjects, kept by the session's metadata cache.
std::optional<MetadataCache::NamedObject> namedObject(SessionImpl &s, const std::string &schema, const std::string &name);
std::string nowIsoText();

// The text of a view, procedure (group number) or trigger as the server runs
// it, sealed text opened, with the SET options it was made with.
struct ModuleSource {
  std::string text;
  bool ansiNulls = true, quotedIdentifier = true;
};
ModuleSource moduleSource(SessionImpl &s, const std::string &schema, int id, int number = 0);

// While alive, the session runs with a module's kept ANSI_NULLS and
// QUOTED_IDENTIFIER; the caller's come back afterwards.
class ModuleOptions {
public:
  ModuleOptions(SessionImpl &s, bool ansiNulls, bool quotedIdentifier);
  ~ModuleOptions();
  ModuleOptions(const ModuleOptions &) = delete;
  ModuleOptions &operator=(const ModuleOptions &) = delete;

private:
  SessionImpl &s_;
  bool ansiNulls_, quotedIdentifier_;
};

} // namespace septima::srv
