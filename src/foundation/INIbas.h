/*
 * Gives the settings fixed numeric ids and declares functions that read and write them by id, next
 * to routines that take a section, a key and a file path directly. The ids are positions in the
 * table in INIbas.cpp, so the two must change together. The getters add defaults, and some of them
 * write to the file.
 */
#pragma once
// The application's settings file (<program folder>/septima.INI) and the
// generic private-profile routines used for it, the language files and the
// external tools.

#include <QFont>
#include <QString>

// The values index the table directly, so they must stay contiguous from 0 and in its order.
enum class AppSettingId : int {
  ConnectSysObj = 0,
  ConnectLcid = 1,
  ConnectWelcome = 2,
  ConnectAutoReconnect = 3,
  ConnectLastServerName = 4,
  PositionMaximized = 5,
  PositionLeft = 6,
  PositionTop = 7,
  PositionWidth = 8,
  PositionHeight = 9,
  PositionQbMaximized = 10,
  PositionQbLeft = 11,
  PositionQbTop = 12,
  PositionQbWidth = 13,
  PositionQbHeight = 14,
  DefaultDetachMode = 15,
  DefaultQryMaxRows = 16,
  DefaultSleep = 17,
  DefaultBol = 18,
  DefaultShowAll = 19,
  DefaultQryMaxRowsTbl = 20,
  DefaultQryMaxRowsView = 21,
  DefaultTblOpenAll = 22,
  DefaultViewOpenAll = 23,
  DefaultShowUserInfo = 24,
  DefaultShowUserDbMembership = 25,
  DefaultAutoSearchAttach = 26,
  DefaultObrVisible = 27,
  DefaultObrPrefilled = 28,
  DefaultFontTSql = 29,
  DefaultQryDefaultUserDb = 30,
  DefaultTextWindow = 31,
  DefaultKillSpid = 32,
  DefaultNotifyKillSpid = 33,
  DefaultRelViewRecursion = 34,
  DefaultChmComp = 35,
  DblClickDbDatabases = 36,
  DblClickDbUsers = 37,
  DblClickDbTables = 38,
  DblClickDbViews = 39,
  DblClickDbSp = 40,
  DblClickDbUdf = 41,
  DblClickDbRoles = 42,
  DblClickDbRule = 43,
  DblClickDbDefault = 44,
  DblClickDbUdt = 45,
  DblClickSvrLogin = 46,
  DblClickSvrBckDevices = 47,
  DblClickAgentAlerts = 48,
  DblClickAgentOperators = 49,
  DblClickAgentJobs = 50,
  ExternalSeparator = 51,
  ExternalSrv = 52,
  ExternalDbn = 53,
  ExternalUserId = 54,
  QueryFontGrd = 55,
  QueryFontRes = 56,
  QueryTerm = 57,
  QueryGrd = 58,
  ObjDefaultUseDb = 59,
  ObjDefaultUseDbScript = 60,
  ObjDefaultMdfExt = 61,
  DataUserSql = 62,
  BcpDb = 63,
  BcpObj = 64,
  BcpFile = 65,
  BcpErrFile = 66,
  BcpFmtFile = 67,
};

enum class FontSettingId : int { TSql = 0, Grid = 1, Results = 2 };

namespace INIbas {

// Path of the settings file.
QString SettingsFilePath();

QString ReadSetting(AppSettingId id);
// A number without a setting reads as a null string; the matching write stores nothing and returns
// 0.
QString ReadSetting(int id);
int WriteSetting(AppSettingId id, const QString &value);
int WriteSetting(int id, const QString &value);

QString ReadIniValue(const QString &section, const QString &key, const QString &filePath);
int WriteIniValue(const QString &section, const QString &key, const QString &value, const QString &filePath);
// Takes no path because it reads the application's own settings file.
QString ListSectionKeys(const QString &section);

QString GetFontSetting(FontSettingId id);
QFont GetTSqlFont();
QString GetBatchTerminator();
QString GetMdfExtension();
QString GetUserSqlFolder();
// Not a pure read: it can reset the stored value to "0".
int GetNotifyKillSpid();

} // namespace INIbas
