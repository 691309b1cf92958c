#include "ConsoleCommands.h"

#include "BackupCommands.h"
#include "CommandTable.h"
#include "QueryCommands.h"
#include "SecurityCommands.h"
#include "ToolCommands.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  explorer::RegisterToolCommands();
  admin::RegisterBackupCommands();
  security::RegisterCommands();
  query::RegisterCommands();
}

} // namespace console
