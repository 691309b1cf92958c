#pragma once
// The script window in the explorer's seam: its script commands open it.

namespace transfer {

void RegisterScriptCommands();

} // namespace transfer
