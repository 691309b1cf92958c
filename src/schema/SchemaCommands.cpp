#include "SchemaCommands.h"

#include "CommandTable.h"

namespace schema {

void RegisterCommands() {}

} // namespace schema
