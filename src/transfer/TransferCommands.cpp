#include "TransferCommands.h"

namespace transfer {

void RegisterCommands() {}

} // namespace transfer
