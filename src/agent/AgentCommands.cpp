/*
 * Registers the Agent's job windows first, then its alert windows.
 */
#include "AgentCommands.h"

namespace agent {

void RegisterCommands() {
  RegisterJobCommands();
  RegisterAlertCommands();
}

} // namespace agent
