#include "AgentCommands.h"

namespace agent {

void RegisterAlertCommands() {}

} // namespace agent
