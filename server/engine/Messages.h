#pragma once
// PRINT and RAISERROR.

#include "ExecContext.h"

namespace septima::srv {

class Messages : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  static std::string formatRaiserror(const std::string &fmt, const std::vector<Value> &args);
  void print(sql::PrintStmt &p);
  void raiserror(sql::RaiserrorStmt &r);

private:
  void raise(sql::RaiserrorStmt &r);

public:
};

} // namespace septima::srv
