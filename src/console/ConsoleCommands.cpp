#include "ConsoleCommands.h"

#include "CommandTable.h"
#include "ExplorerCommands.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  // The explorer's own commands come last: some of them need a window of
  // another subsystem (CommandWindows) and are added only when it is there.
  explorer::RegisterCommands();
}

} // namespace console
