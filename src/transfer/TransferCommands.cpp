/*
 * Runs the registration functions of the transfer windows, the script window first.
 */
#include "TransferCommands.h"

#include "BulkCommands.h"
#include "DocCommands.h"
#include "ScriptCommands.h"

namespace transfer {

void RegisterCommands() {
  RegisterScriptCommands();
  RegisterDocCommands();
  RegisterBulkCommands();
}

} // namespace transfer
