#include "TransferCommands.h"

#include "DocCommands.h"
#include "ScriptCommands.h"

namespace transfer {

void RegisterCommands() {
  RegisterScriptCommands();
  RegisterDocCommands();
}

} // namespace transfer
