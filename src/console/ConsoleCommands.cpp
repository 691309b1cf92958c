#include "ConsoleCommands.h"

#include "AdminCommands.h"
#include "AgentCommands.h"
#include "BackupCommands.h"
#include "CommandTable.h"
#include "ExplorerCommands.h"
#include "QueryCommands.h"
#include "SchemaCommands.h"
#include "SecurityCommands.h"
#include "ToolCommands.h"
#include "TransferCommands.h"

namespace console {

void RegisterCommands() {
  // Each subsystem adds its own entries; the list grows as windows land.
  admin::RegisterCommands();
  admin::RegisterToolCommands();
  admin::RegisterBackupCommands();
  security::RegisterCommands();
  query::RegisterCommands();
  schema::RegisterCommands();
  transfer::RegisterCommands();
  agent::RegisterCommands();
  // Last: some of the explorer's routines are offered only when the window
  // they hand over to was registered above.
  explorer::RegisterCommands();
}

} // namespace console
