#include "Backup.h"

#include "Dbcc.h"
#include "Roles.h"
#include "StatementGuard.h"

namespace septima::srv {

using namespace sql;

void Backup::backup(BackupStmt &b) {
  std::string name = b.database;
  if (!name.empty() && name[0] == '@') {
    auto it = s_.variables().find(lowerAscii(name));
    if (it == s_.variables().end()) throw SqlError(137, "Must declare the variable '" + name + "'.", 15, true);
    auto t = std::get_if<std::string>(&it->second.value);
    if (!t) throw SqlError(3013, "BACKUP needs a database name.");
    name = *t;
  }
  auto db = s_.engine().database(name);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + name +
                            "'. No entry found with that name. Make sure that the name is entered correctly.");
  bool truncate = false;
  for (auto &o : b.options)
    if (o == "TRUNCATE_ONLY" || o == "NO_LOG") truncate = true;
  if (!b.log || !truncate || !b.devices.empty()) {
    x_.message(3013, 16, std::string(b.log ? "BACKUP LOG" : "BACKUP DATABASE") + " is terminating abnormally.");
    throw SqlError(3013, "Backups to devices and files are not available on this server; only BACKUP LOG ... WITH TRUNCATE_ONLY is.");
  }
  if (!x_.rights().statementPermitted(db->dbid, roles::kBackupLog))
    throw SqlError(262, "BACKUP LOG permission denied in database '" + db->name + "'.", 14);
  // the log lives in the file's write-ahead log: truncating it is a checkpoint
  Dbcc(x_).checkpointDatabase(db->name);
  x_.pushDone({});
}

} // namespace septima::srv
