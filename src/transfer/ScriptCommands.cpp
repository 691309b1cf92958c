#include "ScriptCommands.h"

#include "ExplorerSeams.h"
#include "fScript.h"

namespace transfer {

void RegisterScriptCommands() {
  host::CommandWindows::get().scriptWindow = [](QWidget &main) -> std::unique_ptr<host::ScriptWindow> {
    Q_UNUSED(main);
    // Modal without an owner, as the seam asks.
    return std::make_unique<fScript>();
  };
}

} // namespace transfer
