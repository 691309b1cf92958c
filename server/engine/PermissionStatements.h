#pragma once
// GRANT, DENY and REVOKE.
// 
// sysprotects keeps one row per (id, uid, action, protecttype). `columns`
// is a bitmap over colids with bit 0 meaning "every column"; it is NULL for
// actions that have no columns.

#include "ExecContext.h"
#include "ObjectChecks.h"

namespace septima::srv {

class PermissionStatements : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  static std::string bitmapLiteral(const ColSet &cols);
  void run(sql::PermissionStmt &p);
};

} // namespace septima::srv
