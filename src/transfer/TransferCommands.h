#pragma once
// The scripting, documentation and data transfer windows in the command
// table and the explorer's seams.

namespace transfer {

void RegisterCommands();

} // namespace transfer
