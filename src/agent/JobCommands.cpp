#include "AgentCommands.h"

namespace agent {

void RegisterJobCommands() {}

} // namespace agent
