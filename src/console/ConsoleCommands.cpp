#include "ConsoleCommands.h"

#include "CommandTable.h"
#include "SecurityCommands.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  security::RegisterCommands();
}

} // namespace console
