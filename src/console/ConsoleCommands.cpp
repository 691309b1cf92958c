#include "ConsoleCommands.h"

#include "CommandTable.h"
#include "QueryCommands.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  query::RegisterCommands();
}

} // namespace console
