#pragma once
// sp_helptext and sp_depends: an object's text and what it depends on.

#include "ExecContext.h"

namespace septima::srv {

class ObjectInfo : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  std::pair<int, std::string> namedObject(sql::ExecStmt &e, const char *proc);
  void helpText(sql::ExecStmt &e);
  void depends(sql::ExecStmt &e);
};

} // namespace septima::srv
