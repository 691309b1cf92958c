#pragma once
// BACKUP LOG ... WITH TRUNCATE_ONLY (the log of a database is its file's
// write-ahead log: truncating it is a checkpoint).

#include "ExecContext.h"

namespace septima::srv {

class Backup : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void backup(sql::BackupStmt &b);
};

} // namespace septima::srv
