#include "BulkCommands.h"

namespace transfer {

void RegisterBulkCommands() {}

} // namespace transfer
