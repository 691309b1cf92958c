#pragma once
// The Agent's windows in the command table and the explorer's seams.

namespace agent {

void RegisterCommands();

// Each group of windows registers its own pairs.
void RegisterJobCommands();
void RegisterAlertCommands();

} // namespace agent
