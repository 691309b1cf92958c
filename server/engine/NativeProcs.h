#pragma once
// The procedures the engine runs itself, on the statement's execution
// context (they need its parser, variables or catalog writes): a registry of
// the same shape as the procedures layer's (name, handler, declared right),
// looked up by EXEC before T-SQL procedures.

#include "StatementTable.h"
#include "SystemProcs.h"

#include <string_view>

namespace septima::srv {

struct NativeProc {
  const char *name;
  StatementHandler run; // called with the EXEC statement
  ProcRight right;
};

// Null when the name (any case; owner and database left out) is none of them.
const NativeProc *findNativeProcedure(std::string_view name);

} // namespace septima::srv
