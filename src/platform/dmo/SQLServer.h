#pragma once
// The connection to one server and the root of the object tree.

#include "DmoDatabase.h"
#include "DmoJobServer.h"

namespace SQLDMO {

class Registry {
public:
  explicit Registry(CorePtr core) : core_(std::move(core)) {}
  QString SQLDataRoot() const;
  QString SQLRootPath() const;
  QString MasterDBPath() const;
  QString ErrorLogPath() const;
  qint32 PhysicalMemory() const;  // MB
  // A value under HKEY_LOCAL_MACHINE; "" when it has none.
  QString read(const QString &key, const QString &value) const;
private:
  CorePtr core_;
};

class ConfigValue {
public:
  ConfigValue(CorePtr core, QVariantMap row) : core_(std::move(core)), row_(std::move(row)) {}
  QString Name() const;
  qint32 MinimumValue() const;
  qint32 MaximumValue() const;
  qint32 CurrentValue() const;   // the configured value
  qint32 RunningValue() const;
  void SetCurrentValue(qint32 value);
private:
  qint32 col(int i) const;
  CorePtr core_;
  QVariantMap row_;
};

class Configuration {
public:
  explicit Configuration(CorePtr core) : core_(std::move(core)) {}
  std::shared_ptr<ConfigValue> ConfigValues(const QString &name) const;
  void SetShowAdvancedOptions(bool on);
  void ReconfigureWithOverride();
private:
  CorePtr core_;
};

class SQLServer {
public:
  SQLServer();
  ~SQLServer();

  // Login options, set before Connect.
  bool AutoReConnect = true;
  QString ApplicationName;
  qint32 LoginTimeout = 30;
  bool LoginSecure = false;
  bool EnableBcp = false;
  qint32 QueryTimeout = 0;

  // An empty password is allowed (the null password).
  void Connect(const QString &server, const QString &login = QString(), const QString &password = QString());
  // Starts a local server that does not run yet, then connects. Fails with
  // kErrServiceRunning when it already answers.
  void Start(bool startMode, const QString &server, const QString &login = QString(),
             const QString &password = QString());
  void DisConnect();
  void Close();
  void ReConnect();
  // 2 = ask the server: true while the connection lives.
  bool VerifyConnection(int how = 2);
  bool IsConnected() const;

  QString Name() const;
  QString TrueName() const;
  QString NetName() const;
  QString Login() const;
  QString Password() const;
  QString TrueLogin() const;
  bool SaLogin() const { return Issysadmin(); }
  bool Issysadmin() const { return info("Issysadmin").toInt() == 1; }
  bool Isdbcreator() const { return info("Isdbcreator").toInt() == 1; }
  bool Issetupadmin() const { return info("Issetupadmin").toInt() == 1; }
  bool Isdiskadmin() const { return info("Isdiskadmin").toInt() == 1; }
  bool Issecurityadmin() const { return info("Issecurityadmin").toInt() == 1; }
  bool Isserveradmin() const { return info("Isserveradmin").toInt() == 1; }
  bool Isprocessadmin() const { return info("Isprocessadmin").toInt() == 1; }
  qint32 VersionMajor() const;
  qint32 VersionMinor() const;
  QString VersionString() const;
  // 1 Office 2000, 2 Standard, 3 Enterprise, 4 desktop engine.
  qint32 IsPackage() const;
  QString Language() const;
  // 2 asks for Windows NT: the server host answers as one (integrated
  // logins are mapped to this computer's accounts).
  bool IsOS(int type) const { return type == 2; }
  qint32 CodePage() const { return 1252; }

  void ExecuteImmediate(const tds::Sql &text, int type = 0, int length = 0);
  QueryResultsPtr ExecuteWithResults(const tds::Sql &text, int length = 0);
  QueryResultsPtr ExecuteWithResultsAndMessages(const tds::Sql &text, QString &messages, int length = 0);
  void BeginTransaction();
  void CommitTransaction();
  void RollbackTransaction();

  void KillProcess(int spid);
  QString ProcessInputBuffer(int spid);
  QueryResultsPtr EnumErrorLogs();
  QueryResultsPtr ReadErrorLog(int logNumber = 0);
  // 1-based: spid, mode, table, index, database, status (1 granted, 2 converting, 3 waiting).
  QueryResultsPtr EnumLocks(int spid = -1);
  QueryResultsPtr EnumAvailableMedia(int mediaTypes = 15);
  QueryResultsPtr EnumDirectories(const QString &path);
  QueryResultsPtr EnumVersionInfo();

  Collection<Database> &Databases() { return databases_; }
  Collection<SQLDMO::Login> &Logins() { return logins_; }
  Collection<BackupDevice> &BackupDevices() { return devices_; }
  Collection<ServerRole> &ServerRoles() { return serverRoles_; }
  // The server's languages in the order of their ids.
  QList<SQLDMO::Language> Languages() const;
  SQLDMO::Registry &Registry() { return registry_; }
  SQLDMO::Configuration &Configuration() { return configuration_; }
  SQLDMO::JobServer &JobServer() { return *jobServer_; }

  // For the layers above: the shared connection state.
  const CorePtr &core() const { return core_; }

  // Where SQLServer.Start looks for the local server and its data folder.
  static QString localServerExecutable();
  static QString localServerDataFolder();

private:
  QVariant info(const char *key) const;
  void bindCollections();
  CorePtr core_;
  mutable QVariantMap info_;
  Collection<Database> databases_;
  Collection<SQLDMO::Login> logins_;
  Collection<BackupDevice> devices_;
  Collection<ServerRole> serverRoles_;
  SQLDMO::Registry registry_;
  SQLDMO::Configuration configuration_;
  std::shared_ptr<SQLDMO::JobServer> jobServer_;
};

using SQLServerPtr = std::shared_ptr<SQLServer>;

// The servers to offer: the local one and the freetds.conf entries that
// answer (DmoServerList.h).
NameList ListAvailableSQLServers();

} // namespace SQLDMO
