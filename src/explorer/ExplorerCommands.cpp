#include "ExplorerCommands.h"

namespace explorer {

CommandWindows &CommandWindows::get() {
  static CommandWindows windows;
  return windows;
}

void RegisterCommands() {
  detail::RegisterDatabaseCommands();
  detail::RegisterObjectCommands();
  detail::RegisterScriptCommands();
}

} // namespace explorer
