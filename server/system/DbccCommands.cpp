#include "Handlers.h"
#include "ProcSupport.h"

namespace septima::srv::procs {

const std::vector<NamedProc> &dbccCommands() {
  static const std::vector<NamedProc> table = {};
  return table;
}

} // namespace septima::srv::procs
