#include "ExplorerCommands.h"

namespace explorer {

void RegisterCommands() {
  detail::RegisterDatabaseCommands();
  detail::RegisterObjectCommands();
  detail::RegisterScriptCommands();
}

} // namespace explorer
