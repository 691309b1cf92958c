#include "ConsoleCommands.h"

#include "AdminCommands.h"
#include "CommandTable.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  admin::RegisterCommands();
}

} // namespace console
