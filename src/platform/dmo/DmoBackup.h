#pragma once
// Backup and Restore: the settings of one backup or restore, the T-SQL they
// make of them, and running it with the progress and completion events
// raised from the server's messages as they arrive.

#include "DmoCore.h"
#include "DmoQueryResults.h"

#include <functional>

namespace SQLDMO {

class SQLServer;

// The events both raise, called on the thread that runs the command.
struct BackupEvents {
  // "10 percent backed up." and its percentage, as each arrives.
  std::function<void(const QString &message, qint32 percent)> PercentComplete;
  // The closing message of a command that succeeded.
  std::function<void(const QString &message)> Complete;
  // Asked for another medium; never raised (disk files only).
  std::function<void(const QString &message)> NextMedia;
};

class Backup {
public:
  enum Actions { ActionDatabase = 0, ActionIncremental = 1, ActionFiles = 2, ActionLog = 3 };
  enum TruncateLogs { TruncateLogTruncate = 0, TruncateLogNoTruncate = 1, TruncateLogNoLog = 2, TruncateLogTruncateOnly = 3 };

  qint32 Action = ActionDatabase;
  QString Database;
  // "[path]" or "[path1],[path2]" (brackets with "]" doubled), or one path without brackets.
  QString Files;
  // "[device]" or several, bracketed alike.
  QString Devices;
  QString BackupSetName, BackupSetDescription, MediaName, MediaDescription;
  bool Initialize = false;
  bool SkipTapeHeader = false;
  qint32 RetainDays = 0;
  QString ExpirationDate; // "yyyy/mm/dd"; empty: none
  qint32 TruncateLog = TruncateLogTruncate;
  qint32 PercentCompleteNotification = 10;
  BackupEvents Events;

  tds::Sql GenerateSQL() const;
  void SQLBackup(SQLServer &server);
};

class Restore {
public:
  enum Actions { ActionDatabase = 0, ActionFiles = 1, ActionLog = 2 };

  qint32 Action = ActionDatabase;
  QString Database;
  QString Files;
  QString Devices;
  qint32 FileNumber = 0; // 0: the first set (FILELISTONLY) or every set (VERIFYONLY)
  bool LastRestore = true;
  bool ReplaceDatabase = false;
  // "[logical],[physical]" pairs, joined by ",".
  QString RelocateFiles;
  qint32 PercentCompleteNotification = 10;
  BackupEvents Events;

  tds::Sql GenerateSQL() const;
  void SQLRestore(SQLServer &server);
  void SQLVerify(SQLServer &server);
  QueryResultsPtr ReadBackupHeader(SQLServer &server) const;
  QueryResultsPtr ReadFileList(SQLServer &server) const;
  QueryResultsPtr ReadMediaHeader(SQLServer &server) const;
};

// The items of a bracketed list ("[a]]b],[c]" -> "a]b", "c"); a text
// without a leading bracket is one item as it stands.
QStringList bracketedItems(const QString &list);

} // namespace SQLDMO
