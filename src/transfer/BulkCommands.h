#pragma once
// The INSERT script export and the bulk copy wizard in the command table.

namespace transfer {

void RegisterBulkCommands();

} // namespace transfer
