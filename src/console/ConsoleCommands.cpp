#include "ConsoleCommands.h"

#include "BackupCommands.h"
#include "CommandTable.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  admin::RegisterBackupCommands();
}

} // namespace console
