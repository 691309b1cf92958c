#pragma once
// What the maintenance procedures need of the engine beyond ProcContext:
// storage statements on the caller's own connection (so that a rename joins
// the caller's transaction and rolls back with it), the signal that the
// catalog changed, and T-SQL run with the caller's own rights. The engine
// installs it; without it those procedures say they are not available.

#include "SystemProcs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv {

class MaintenanceAccess {
public:
  virtual ~MaintenanceAccess() = default;
  // The storage schema of a database on the caller's connection ("d7"),
  // attached when needed; empty when unknown or when ctx runs no session.
  virtual std::string storageSchema(ProcContext &ctx, std::string_view database) = 0;
  // Runs storage statements on the caller's connection: the error text, or
  // nullopt on success.
  virtual std::optional<std::string> storageExec(ProcContext &ctx, const std::string &sql) = 0;
  // Sessions drop the table and procedure definitions they keep.
  virtual void catalogChanged() = 0;
  // Runs a batch on the caller's session like ProcContext::execute, but with
  // the caller's own permissions checked; nullopt when ctx runs no session.
  virtual std::optional<int> executeAsCaller(ProcContext &ctx, std::string_view sql, const QueryParams &params,
                                             ResultSink &sink) = 0;
  // Like executeAsCaller, keeping the last result set and the first error.
  virtual std::optional<QueryResult> queryAsCaller(ProcContext &ctx, std::string_view sql,
                                                   const QueryParams &params) = 0;
};

void installMaintenanceAccess(MaintenanceAccess *access);
MaintenanceAccess *maintenanceAccess(); // null until the engine installs it

} // namespace septima::srv
