#pragma once
// The database documentation in the command table.

namespace transfer {

// (100, 18) Documentation: the documentation window of the database, modal
// over the window that asked.
void RegisterDocCommands();

} // namespace transfer
