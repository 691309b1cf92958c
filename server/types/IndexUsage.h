#pragma once
// The page figures one sysindexes row should hold (dpages, reserved, used, in
// 8 KB pages), as the engine measures them from a table's pages and DBCC
// UPDATEUSAGE compares them with the row.

#include <cstdint>

namespace septima::srv::space {

struct IndexUsage {
  int indid = 0;
  int64_t dpages = 0, reserved = 0, used = 0;
};

} // namespace septima::srv::space
