#include "QueryCommands.h"

namespace query {

void RegisterDesignerCommands() {}

} // namespace query
