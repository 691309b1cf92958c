#include "MaintenanceEngine.h"

#include <atomic>

namespace septima::srv {

namespace {
std::atomic<MaintenanceAccess *> gAccess{nullptr};
} // namespace

void installMaintenanceAccess(MaintenanceAccess *access) { gAccess.store(access); }

MaintenanceAccess *maintenanceAccess() { return gAccess.load(); }

} // namespace septima::srv
