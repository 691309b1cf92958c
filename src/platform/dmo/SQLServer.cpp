#include "SQLServer.h"
#include "TdsServerName.h"
#include "SqlQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SQLDMO {

namespace {

// True when something accepts connections on 127.0.0.1:port.
bool portAnswers(const QString &host, int port, int timeoutMs = 500) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(quint16(port));
  if (::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1) {
    ::close(fd);
    return false;
  }
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      ok = err == 0;
    }
  }
  ::close(fd);
  return ok;
}

// Waits, without sleeping, until the started server accepts connections: the
// wait wakes when the server writes to its output file (its "listening" line)
// and checks again every quarter of a second; a server that exits on the way
// ends the wait with its own last words.
void waitUntilListening(const QString &host, int port, qint64 pid, const QString &outFile, qint64 limitMs) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0)
    ::inotify_add_watch(watch, QFile::encodeName(outFile).constData(), IN_MODIFY | IN_CLOSE_WRITE);
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0)
        ::close(fd);
    }
  } closeWatch{watch};
  QElapsedTimer t;
  t.start();
  for (;;) {
    if (portAnswers(host, port, 200))
      return;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      QFile f(outFile);
      QString said;
      if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        said = QString::fromLocal8Bit(f.readAll()).trimmed().section(QLatin1Char('\n'), -1).trimmed();
      throw Error(kErrCannotStart, said.isEmpty() ? QStringLiteral("The local server stopped while starting.")
                                                  : QStringLiteral("The local server stopped while starting: %1").arg(said));
    }
    if (t.elapsed() > limitMs)
      throw Error(kErrStartTimeout, QStringLiteral("The local server did not answer in time."));
    pollfd p{watch, POLLIN, 0};
    if (watch >= 0 && ::poll(&p, 1, 250) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    } else if (watch < 0) {
      ::poll(nullptr, 0, 250);
    }
  }
}

tds::Column textColumn(const char *name) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = tds::SqlType::NVarChar;
  return c;
}

tds::Column intColumn(const char *name) {
  tds::Column c;
  c.name = QLatin1String(name);
  c.type = tds::SqlType::Int;
  return c;
}

QString lockModeName(int mode) {
  static const char *const names[] = {"NULL", "Sch-S", "Sch-M", "S", "U", "X", "IS", "IU", "IX", "SIU", "SIX",
                                      "UIX", "BU", "RangeS-S", "RangeS-U", "RangeI-N", "RangeI-S", "RangeI-U",
                                      "RangeI-X", "RangeX-S", "RangeX-U", "RangeX-X"};
  if (mode >= 0 && mode < int(sizeof names / sizeof *names))
    return QLatin1String(names[mode]);
  return QString::number(mode);
}

} // namespace

// ---- Registry ----

QString Registry::read(const QString &key, const QString &value) const {
  const auto rows = core_->rows(QStringLiteral("reg_read"), {{QStringLiteral("root"), QStringLiteral("HKEY_LOCAL_MACHINE")},
                                                              {QStringLiteral("key"), key},
                                                              {QStringLiteral("value"), value}});
  if (rows.isEmpty())
    return QString();
  // xp_regread answers (Value, Data).
  const QVariantMap &r = rows.first();
  return r.value(QStringLiteral("Data"), r.last()).toString().trimmed();
}

QString Registry::SQLDataRoot() const {
  return read(QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\Setup"), QStringLiteral("SQLDataRoot"));
}

QString Registry::SQLRootPath() const {
  return read(QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\Setup"), QStringLiteral("SQLPath"));
}

QString Registry::MasterDBPath() const {
  const auto rows = core_->rows(QStringLiteral("master_path"));
  return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("PhysicalName")).toString().trimmed();
}

QString Registry::ErrorLogPath() const {
  // The -e start-up argument names the error log.
  for (int i = 0; i < 16; ++i) {
    const QString arg = read(QStringLiteral("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\Parameters"),
                             QStringLiteral("SQLArg%1").arg(i));
    if (arg.isEmpty())
      break;
    if (arg.startsWith(QLatin1String("-e"), Qt::CaseInsensitive))
      return arg.mid(2);
  }
  const QString root = SQLDataRoot();
  return root.isEmpty() ? QString() : root + QStringLiteral("\\LOG\\ERRORLOG");
}

qint32 Registry::PhysicalMemory() const {
  const tds::BatchResult r = core_->run("EXEC master.dbo.xp_msver 'PhysicalMemory'"_sql);
  if (r.sets.isEmpty() || r.sets.first().rows.isEmpty())
    return 0;
  const tds::Row &row = r.sets.first().rows.first();
  return row.size() > 2 ? row[2].toInt() : 0;
}

// ---- Configuration ----

qint32 ConfigValue::col(int i) const {
  // sp_configure: name, minimum, maximum, config_value, run_value.
  static const char *const keys[] = {"name", "minimum", "maximum", "config_value", "run_value"};
  return row_.value(QLatin1String(keys[i])).toInt();
}

QString ConfigValue::Name() const { return row_.value(QStringLiteral("name")).toString().trimmed(); }
qint32 ConfigValue::MinimumValue() const { return col(1); }
qint32 ConfigValue::MaximumValue() const { return col(2); }
qint32 ConfigValue::CurrentValue() const { return col(3); }
qint32 ConfigValue::RunningValue() const { return col(4); }

void ConfigValue::SetCurrentValue(qint32 value) {
  core_->run(query(QStringLiteral("config_set"), {{QStringLiteral("name"), Name()}, {QStringLiteral("value"), value}}));
  row_.insert(QStringLiteral("config_value"), value);
}

std::shared_ptr<ConfigValue> Configuration::ConfigValues(const QString &name) const {
  const auto rows = core_->rows(QStringLiteral("config_value"), {{QStringLiteral("name"), name}});
  if (rows.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("Configuration option '%1' was not found").arg(name));
  return std::make_shared<ConfigValue>(core_, rows.first());
}

void Configuration::SetShowAdvancedOptions(bool on) {
  core_->run(query(QStringLiteral("config_set"), {{QStringLiteral("name"), QStringLiteral("show advanced options")},
                                                  {QStringLiteral("value"), on ? 1 : 0}}));
  core_->run("RECONFIGURE WITH OVERRIDE"_sql);
}

void Configuration::ReconfigureWithOverride() {
  core_->run("RECONFIGURE WITH OVERRIDE"_sql);
}

// ---- SQLServer ----

SQLServer::SQLServer()
    : core_(std::make_shared<ServerCore>()), registry_(core_), configuration_(core_) {
  bindCollections();
}

SQLServer::~SQLServer() = default;

void SQLServer::bindCollections() {
  CorePtr c = core_;
  jobServer_ = std::make_shared<SQLDMO::JobServer>(c);
  databases_ = Collection<Database>(
      [c]() {
        QList<std::shared_ptr<Database>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("databases")))
          out.append(std::make_shared<Database>(c, r));
        return out;
      },
      [c](const std::shared_ptr<Database> &d) { c->run("DROP DATABASE "_sql + tds::quoteName(d->Name())); });
  logins_ = Collection<SQLDMO::Login>(
      [c]() {
        QList<std::shared_ptr<SQLDMO::Login>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("logins")))
          out.append(std::make_shared<SQLDMO::Login>(c, r));
        return out;
      },
      [c](const std::shared_ptr<SQLDMO::Login> &l) {
        const tds::Sql proc = l->Type() == 2 ? "sp_droplogin"_sql : "sp_revokelogin"_sql;
        c->run("EXEC master.dbo."_sql + proc + " "_sql + tds::quoteLiteral(l->Name()));
      },
      [c](const std::shared_ptr<SQLDMO::Login> &l) {
        auto orNull = [](const QString &v) { return v.isEmpty() ? "NULL"_sql : tds::quoteLiteral(v); };
        if (l->Type() == 2) {
          // the password is set afterwards with SetPassword
          c->run("EXEC master.dbo.sp_addlogin "_sql + tds::quoteLiteral(l->Name()) + ", NULL, "_sql + orNull(l->Database()) +
                 ", "_sql + orNull(l->Language()));
          return;
        }
        c->run("EXEC master.dbo.sp_grantlogin "_sql + tds::quoteLiteral(l->Name()));
        if (!l->Database().isEmpty())
          c->run("EXEC master.dbo.sp_defaultdb "_sql + tds::quoteLiteral(l->Name()) + ", "_sql + tds::quoteLiteral(l->Database()));
        if (!l->Language().isEmpty())
          c->run("EXEC master.dbo.sp_defaultlanguage "_sql + tds::quoteLiteral(l->Name()) + ", "_sql + tds::quoteLiteral(l->Language()));
      });
  devices_ = Collection<BackupDevice>(
      [c]() {
        QList<std::shared_ptr<BackupDevice>> out;
        for (const QVariantMap &r : c->rows(QStringLiteral("backup_devices")))
          out.append(std::make_shared<BackupDevice>(c, r));
        return out;
      },
      [c](const std::shared_ptr<BackupDevice> &d) {
        c->run("EXEC master.dbo.sp_dropdevice "_sql + tds::quoteLiteral(d->Name()));
      },
      [c](const std::shared_ptr<BackupDevice> &d) {
        // disk devices only (type 2, the only kind this console makes)
        if (d->Type() != 2 && d->Property(QStringLiteral("Type")).isValid())
          throw Error(kErrInvalidArgument, QStringLiteral("Only disk backup devices can be added"));
        c->run("EXEC master.dbo.sp_addumpdevice 'disk', "_sql + tds::quoteLiteral(d->Name()) + ", "_sql +
               tds::quoteLiteral(d->PhysicalLocation()));
      });
  serverRoles_ = Collection<ServerRole>([c]() {
    // The fixed server roles of SQL Server 7.
    static const char *const roles[][2] = {
        {"sysadmin", "System Administrators"},          {"securityadmin", "Security Administrators"},
        {"serveradmin", "Server Administrators"},       {"setupadmin", "Setup Administrators"},
        {"processadmin", "Process Administrators"},     {"diskadmin", "Disk Administrators"},
        {"dbcreator", "Database Creators"}};
    QList<std::shared_ptr<ServerRole>> out;
    for (const auto &r : roles)
      out.append(std::make_shared<ServerRole>(c, QLatin1String(r[0]), QLatin1String(r[1])));
    return out;
  });
}

QList<SQLDMO::Language> SQLServer::Languages() const {
  QList<SQLDMO::Language> out;
  for (const QVariantMap &r : core_->rows(QStringLiteral("languages"))) {
    SQLDMO::Language l;
    l.ID = r.value(QStringLiteral("ID")).toInt();
    l.Name = r.value(QStringLiteral("Name")).toString().trimmed();
    l.Alias = r.value(QStringLiteral("Alias")).toString().trimmed();
    out.append(l);
  }
  return out;
}

void SQLServer::Connect(const QString &server, const QString &login, const QString &password) {
  DisConnect();
  tds::LoginOptions o;
  o.server = server;
  o.user = login;
  o.password = password;
  o.trusted = LoginSecure;
  o.appName = ApplicationName;
  o.loginTimeout = LoginTimeout > 0 ? LoginTimeout : 30;
  o.queryTimeout = QueryTimeout;
  o.bulkCopy = EnableBcp;
  core_->name = server;
  core_->autoReconnect = AutoReConnect;
  core_->openShared(o);
  info_.clear();
  bindCollections();
}

QString SQLServer::localServerExecutable() {
  QStringList candidates;
  if (QCoreApplication::instance()) {
    const QString dir = QCoreApplication::applicationDirPath();
    candidates << dir + QStringLiteral("/septima-server") << dir + QStringLiteral("/../../server/septima-server")
               << dir + QStringLiteral("/../server/septima-server");
  }
  for (const QString &c : candidates) {
    const QFileInfo fi(c);
    if (fi.isFile() && fi.isExecutable())
      return fi.canonicalFilePath();
  }
  return QStandardPaths::findExecutable(QStringLiteral("septima-server"));
}

QString SQLServer::localServerDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/septima/server");
}

void SQLServer::Start(bool /*startMode*/, const QString &server, const QString &login, const QString &password) {
  const tds::ServerAddress a = tds::resolveServerName(server);
  const QString host = a.host.isEmpty() ? a.configName : a.host;
  if (!a.host.isEmpty() && portAnswers(a.host, a.port))
    throw Error(kErrServiceRunning, QStringLiteral("An instance of the service is already running."));
  if (!a.local) {
    if (a.host.isEmpty())
      throw Error(kErrServiceRunning, QStringLiteral("An instance of the service is already running."));
    throw Error(kErrCannotStart, QStringLiteral("The server on %1 cannot be started from this computer.").arg(host));
  }
  const QString exe = localServerExecutable();
  if (exe.isEmpty())
    throw Error(kErrCannotStart, QStringLiteral("The local server program septima-server was not found."));
  const QString data = localServerDataFolder();
  QDir().mkpath(data);
  // The server's own words land here: its "listening" line wakes the wait
  // below, and an early exit is reported with what it said.
  const QString out = data + QStringLiteral("/septima-server.out");
  QFile::remove(out);
  QFile(out).open(QIODevice::WriteOnly);
  QProcess process;
  process.setProgram(exe);
  process.setArguments({QStringLiteral("--data"), data, QStringLiteral("--port"), QString::number(a.port)});
  process.setStandardOutputFile(out, QIODevice::Append);
  process.setStandardErrorFile(out, QIODevice::Append);
  qint64 pid = 0;
  if (!process.startDetached(&pid))
    throw Error(kErrCannotStart, QStringLiteral("The local server could not be started."));
  waitUntilListening(a.host, a.port, pid, out, qint64(LoginTimeout > 0 ? LoginTimeout : 30) * 1000);
  Connect(server, login, password);
}

void SQLServer::DisConnect() {
  core_->closeShared();
  info_.clear();
}

void SQLServer::Close() {
  DisConnect();
}

void SQLServer::ReConnect() {
  if (core_->login.server.isEmpty())
    throw Error(kErrNotConnected, QStringLiteral("The server object was never connected"));
  core_->reconnect();
  info_.clear();
}

bool SQLServer::VerifyConnection(int /*how*/) {
  return core_->connected && core_->isAlive();
}

bool SQLServer::IsConnected() const {
  return core_->connected && core_->conn.isOpen();
}

QVariant SQLServer::info(const char *key) const {
  if (info_.isEmpty()) {
    const auto rows = core_->rows(QStringLiteral("server_info"));
    if (rows.isEmpty())
      throw Error(kErrNotConnected, QStringLiteral("The server did not describe itself"));
    info_ = rows.first();
  }
  return info_.value(QLatin1String(key));
}

QString SQLServer::Name() const {
  return core_->name;
}

QString SQLServer::TrueName() const {
  const QString n = info("Name").toString().trimmed();
  return n.isEmpty() ? core_->name : n;
}

QString SQLServer::NetName() const {
  if (!info_.contains(QStringLiteral("NetName"))) {
    info("Name");
    QString n;
    try {
      n = core_->scalar("EXEC master.dbo.xp_getnetname"_sql).toString().trimmed();
    } catch (const Error &) {
    }
    if (n.isEmpty())
      n = TrueName().section(QLatin1Char('\\'), 0, 0);
    info_.insert(QStringLiteral("NetName"), n);
  }
  return info_.value(QStringLiteral("NetName")).toString();
}

QString SQLServer::Login() const {
  return core_->login.user;
}

QString SQLServer::Password() const {
  return core_->login.password;
}

QString SQLServer::TrueLogin() const {
  return info("TrueLogin").toString().trimmed();
}

QString SQLServer::VersionString() const {
  return info("VersionString").toString();
}

static QList<int> versionParts(const QString &s) {
  static const QRegularExpression re(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)"));
  const auto m = re.match(s);
  if (!m.hasMatch())
    return {0, 0, 0};
  return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

qint32 SQLServer::VersionMajor() const {
  return versionParts(VersionString())[0];
}

qint32 SQLServer::VersionMinor() const {
  return versionParts(VersionString())[1];
}

qint32 SQLServer::IsPackage() const {
  const QString v = VersionString();
  if (v.contains(QLatin1String("Desktop Engine"), Qt::CaseInsensitive) || v.contains(QLatin1String("MSDE"), Qt::CaseInsensitive))
    return 4;
  if (v.contains(QLatin1String("Enterprise"), Qt::CaseInsensitive))
    return 3;
  if (v.contains(QLatin1String("Standard"), Qt::CaseInsensitive))
    return 2;
  if (v.contains(QLatin1String("Office"), Qt::CaseInsensitive))
    return 1;
  return 0;
}

QString SQLServer::Language() const {
  return info("Language").toString().trimmed();
}

void SQLServer::ExecuteImmediate(const tds::Sql &text, int type, int length) {
  if (type & 8) {
    core_->run("SET PARSEONLY ON"_sql);
    try {
      core_->run(cutToLength(text, length));
    } catch (...) {
      core_->run("SET PARSEONLY OFF"_sql);
      throw;
    }
    core_->run("SET PARSEONLY OFF"_sql);
    return;
  }
  core_->run(cutToLength(text, length));
}

QueryResultsPtr SQLServer::ExecuteWithResults(const tds::Sql &text, int length) {
  return std::make_shared<QueryResults>(core_->run(cutToLength(text, length)).sets);
}

QueryResultsPtr SQLServer::ExecuteWithResultsAndMessages(const tds::Sql &text, QString &messages, int length) {
  return std::make_shared<QueryResults>(core_->run(cutToLength(text, length), &messages).sets);
}

void SQLServer::BeginTransaction() { core_->transaction("BEGIN TRANSACTION"_sql, 1); }
void SQLServer::CommitTransaction() { core_->transaction("COMMIT TRANSACTION"_sql, -1); }
void SQLServer::RollbackTransaction() { core_->transaction("ROLLBACK TRANSACTION"_sql, 0); }

void SQLServer::KillProcess(int spid) {
  core_->run("KILL "_sql + tds::Sql::number(spid));
}

QString SQLServer::ProcessInputBuffer(int spid) {
  const tds::BatchResult r = core_->run("DBCC INPUTBUFFER ("_sql + tds::Sql::number(spid) + ")"_sql);
  if (r.sets.isEmpty() || r.sets.first().rows.isEmpty())
    return QString();
  const tds::ResultSet &s = r.sets.first();
  for (int c = 0; c < s.columns.size(); ++c)
    if (s.columns[c].name.compare(QLatin1String("EventInfo"), Qt::CaseInsensitive) == 0)
      return s.rows.first()[c].toString();
  return s.rows.first().last().toString();
}

QueryResultsPtr SQLServer::EnumErrorLogs() {
  return ExecuteWithResults("EXEC master.dbo.xp_enumerrorlogs"_sql);
}

QueryResultsPtr SQLServer::ReadErrorLog(int logNumber) {
  if (logNumber <= 0)
    return ExecuteWithResults("EXEC master.dbo.xp_readerrorlog"_sql);
  return ExecuteWithResults("EXEC master.dbo.xp_readerrorlog "_sql + tds::Sql::number(logNumber));
}

QueryResultsPtr SQLServer::EnumLocks(int spid) {
  const auto locks = core_->rows(QStringLiteral("locks"));
  QHash<int, QString> dbNames;
  for (const QVariantMap &d : core_->rows(QStringLiteral("databases")))
    dbNames.insert(d.value(QStringLiteral("ID")).toInt(), d.value(QStringLiteral("Name")).toString().trimmed());
  // Table and index names, read once per database that holds a lock.
  QHash<int, QHash<qint64, QString>> tables;
  QHash<int, QHash<QString, QString>> indexes;
  tds::ResultSet set;
  set.columns = {intColumn("spid"), textColumn("mode"), textColumn("table"), textColumn("index"),
                 textColumn("database"), intColumn("status")};
  for (const QVariantMap &l : locks) {
    const int s = l.value(QStringLiteral("spid")).toInt();
    if (spid > 0 && s != spid)
      continue;
    const int dbid = l.value(QStringLiteral("dbid")).toInt();
    const qint64 objid = l.value(QStringLiteral("objid")).toLongLong();
    const int indid = l.value(QStringLiteral("indid")).toInt();
    const QString db = dbNames.value(dbid);
    if (!db.isEmpty() && objid != 0 && !tables.contains(dbid)) {
      QHash<qint64, QString> t;
      QHash<QString, QString> ix;
      try {
        for (const QVariantMap &r : core_->rows(QStringLiteral("object_names"), {{QStringLiteral("db"), db}})) {
          const qint64 id = r.value(QStringLiteral("ObjectId")).toLongLong();
          t.insert(id, r.value(QStringLiteral("ObjectName")).toString().trimmed());
          ix.insert(QString::number(id) + QLatin1Char('/') + r.value(QStringLiteral("IndexId")).toString(),
                    r.value(QStringLiteral("IndexName")).toString().trimmed());
        }
      } catch (const Error &) {
      }
      tables.insert(dbid, t);
      indexes.insert(dbid, ix);
    }
    const QString table = objid ? tables.value(dbid).value(objid) : QString();
    const QString index = objid ? indexes.value(dbid).value(QString::number(objid) + QLatin1Char('/') + QString::number(indid)) : QString();
    set.rows.append({s, lockModeName(l.value(QStringLiteral("mode")).toInt()), table, index, db,
                     l.value(QStringLiteral("status")).toInt()});
  }
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

QueryResultsPtr SQLServer::EnumAvailableMedia(int /*mediaTypes*/) {
  return ExecuteWithResults("EXEC master.dbo.xp_availablemedia"_sql);
}

QueryResultsPtr SQLServer::EnumDirectories(const QString &path) {
  return ExecuteWithResults("EXEC master.dbo.xp_subdirs "_sql + tds::quoteLiteral(path));
}

QueryResultsPtr SQLServer::EnumVersionInfo() {
  return ExecuteWithResults("EXEC master.dbo.xp_msver"_sql);
}

} // namespace SQLDMO
