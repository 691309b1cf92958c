#pragma once
// Fills the explorer's command table with the windows and commands of every
// subsystem. Called once at start-up (and by tests that drive the dispatcher).

namespace console {

void RegisterCommands();

} // namespace console
