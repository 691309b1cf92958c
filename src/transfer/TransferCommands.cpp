#include "TransferCommands.h"

#include "ScriptCommands.h"

namespace transfer {

void RegisterCommands() {
  RegisterScriptCommands();
}

} // namespace transfer
