#include "QueryCommands.h"

namespace query {

void RegisterGridCommands() {}

} // namespace query
