#pragma once
// BACKUP and RESTORE statements on the media core (server/backup): the
// devices and options read, rights, progress and completion messages sent
// as the work goes on, the database's backup chain and restore state kept
// beside its file, and the msdb history written.

#include "ExecContext.h"

#include "Backup.h" // server/backup

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv {

class Backup : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void backup(sql::BackupStmt &b);
  void restore(sql::RestoreStmt &r);

private:
  struct Options {
    std::map<std::string, const sql::DumpOption *> given; // by upper-case name
    std::vector<const sql::DumpOption *> moves;
    bool has(const char *name) const { return given.count(name) != 0; }
  };
  std::string text(const sql::DumpValue &v);
  std::optional<int64_t> number(const Options &o, const char *name, const std::string &statement);
  std::optional<std::string> textOption(const Options &o, const char *name);
  Options options(const std::vector<sql::DumpOption> &list, const std::vector<const char *> &known,
                  const std::string &statement);
  // Host paths of the devices; device type 2 for files, 102 for dump devices.
  // A device that cannot be used ends the statement (its error, then 3013).
  std::vector<backup::MediaPath> media(const std::vector<sql::DumpDevice> &devices, int &deviceType,
                                       const std::string &statement);
  std::vector<backup::MediaPath> mediaOf(const std::vector<sql::DumpDevice> &devices, int &deviceType);
  // The cause, then 3013 (ends the statement).
  [[noreturn]] void fail(const std::string &statement, int number, const std::string &text);
  // Messages of STATS = n while pages go by.
  backup::Progress progress(const Options &o, const char *verb);
  std::vector<backup::DatabaseFile> files(const DbInfo &db);
  void completion(const std::string &statement, const backup::BackupSet &set, double seconds);

  void mediaStatement(sql::RestoreStmt &r, const Options &o, const std::vector<backup::MediaPath> &m);
  void restoreDatabase(sql::RestoreStmt &r, const Options &o, const std::string &name);
};

// What a database keeps beside its primary file: its backup chain (for
// differential and log backups) and, while it is being restored, where the
// restore sequence stands.
namespace backupstate {
// owner: what names the database (its dbid and creation date)
std::optional<backup::ChainState> loadChain(const std::string &hostPath, const std::string &owner);
void saveChain(const std::string &hostPath, const std::string &owner, const backup::ChainState &chain);
std::optional<backup::RestoreState> loadRestore(const std::string &hostPath);
void saveRestore(const std::string &hostPath, const backup::RestoreState &state);
void forget(const std::string &hostPath);
} // namespace backupstate

// The msdb history of backups and restores.
namespace backuphistory {
void recordBackup(SessionImpl &s, const backup::BackupSet &set, const std::vector<backup::MediaPath> &media,
                  const backup::MediaLabel &label);
void recordRestore(SessionImpl &s, const backup::BackupSet &set, const std::vector<backup::MediaPath> &media,
                   const std::string &database, bool replace, bool recovery, const std::vector<std::string> &files);
} // namespace backuphistory

} // namespace septima::srv
