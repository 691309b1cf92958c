#pragma once
// The registered-servers file (<program folder>/septima.Svr): one section per
// server, named by the entry's public name, with the keys of ServerSettingId.

#include <QString>

enum class ServerSettingId : int {
  PublicName = 0,
  SqlName = 1,
  UserName = 2,
  Password = 3,
  SavePassword = 4,
  AutoStart = 5,
  TimeOut = 6,
  Trusted = 7,
  DefServer = 8,
  DefDir = 9,
  UserData = 10,
  UserLog = 11,
  UserBck = 12,
  MruSetLastDb = 13,
  MruLastDb = 14,
};

namespace bSvrIni {

// Path of the registered-servers file.
QString ServersFilePath();
// Key name of a server setting; empty for an id outside the table.
QString ServerSettingKey(ServerSettingId id);

QString ReadServerSetting(const QString &section, ServerSettingId id);
QString ReadServerSetting(const QString &section, int id);
// Returns non-zero on success; 0 (nothing written) for an empty section name
// or an id outside the table.
int WriteServerSetting(const QString &section, ServerSettingId id, const QString &value);
int WriteServerSetting(const QString &section, int id, const QString &value);

// Every section name, each followed by "§", in file order.
QString ListServerSections();
void DeleteServerSection(const QString &section);

// Writes the default entry "(Local)".
void WriteDefaultServer();

// Memory of the last database of the current server (mainMod::gCurServer).
void RememberLastDatabase(const QString &name);
QString GetLastDatabase();
void ClearLastDatabase();

} // namespace bSvrIni
