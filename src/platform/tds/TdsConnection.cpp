#include "TdsConnection.h"
#include "TdsClientError.h"
#include "TdsServerName.h"

#define MSDBLIB 1
#include <sybdb.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unordered_map>
#include <unistd.h>
#include <pwd.h>

namespace tds {

Error::Error(int number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

bool BatchResult::hasError() const {
  return failed || firstError() != nullptr;
}

const Message *BatchResult::firstError() const {
  for (const Message &m : messages)
    if (m.isError())
      return &m;
  return nullptr;
}

QString BatchResult::errorText() const {
  QStringList out;
  for (const Message &m : messages)
    if (m.isError())
      out << m.text;
  return out.join(QStringLiteral("\r\n"));
}

QString BatchResult::infoText() const {
  QStringList out;
  for (const Message &m : messages)
    if (!m.isError())
      out << m.text;
  return out.join(QStringLiteral("\r\n"));
}

ResultSink::~ResultSink() = default;
bool ResultSink::columns(const QList<Column> &) { return true; }
bool ResultSink::row(Row &) { return true; }
bool ResultSink::message(const Message &) { return true; }
bool ResultSink::done(const StatementDone &) { return true; }

struct Connection::Impl {
  DBPROCESS *proc = nullptr;
  LoginOptions options;
  QList<Message> messages;         // while logging in
  QList<ClientError> clientErrors; // of the login or the running batch
  QList<Message> loginMessages;

  // The running batch: its sink, the thread that runs it, whether that
  // thread is parked inside a blocking db-lib call, and a cancel request.
  std::mutex callMutex;
  bool running = false;
  bool inCall = false;
  pthread_t thread{};
  ResultSink *sink = nullptr;
  bool sinkStopped = false;
  std::atomic<bool> cancelRequested{false};

  mutable std::mutex databaseMutex;
  QString database;

  void setDatabase(const QString &name) {
    std::lock_guard<std::mutex> lock(databaseMutex);
    database = name;
  }
};

// db-lib's message and error handlers are process-wide: each message goes to
// the connection that owns the DBPROCESS, or to the one being opened on this
// thread when the DBPROCESS is not known yet.
struct Router {
  static std::mutex &mutex() {
    static std::mutex m;
    return m;
  }
  static std::unordered_map<DBPROCESS *, Connection::Impl *> &map() {
    static std::unordered_map<DBPROCESS *, Connection::Impl *> m;
    return m;
  }
  static thread_local Connection::Impl *opening;

  static Connection::Impl *owner(DBPROCESS *p) {
    if (p) {
      if (auto *d = reinterpret_cast<Connection::Impl *>(dbgetuserdata(p)))
        return d;
      std::lock_guard<std::mutex> lock(mutex());
      auto it = map().find(p);
      if (it != map().end())
        return it->second;
    }
    return opening;
  }

  static int onMessage(DBPROCESS *p, DBINT msgno, int msgstate, int severity, char *msgtext,
                       char *srvname, char *proc, int line) {
    Connection::Impl *d = owner(p);
    if (!d)
      return 0;
    Message m;
    m.number = msgno;
    m.state = msgstate;
    m.severity = severity;
    m.line = line;
    m.text = QString::fromUtf8(msgtext ? msgtext : "");
    m.server = QString::fromUtf8(srvname ? srvname : "");
    m.procedure = QString::fromUtf8(proc ? proc : "");
    // A running batch hands the message on at once, on its own thread.
    if (d->sink && p && pthread_equal(d->thread, pthread_self())) {
      if (!d->sink->message(m) && !d->sinkStopped) {
        d->sinkStopped = true;
        dbcancel(p);
      }
      return 0;
    }
    d->messages.append(m);
    return 0;
  }

  static int onError(DBPROCESS *p, int severity, int dberr, int oserr, char *dberrstr, char *oserrstr) {
    if (Connection::Impl *d = owner(p)) {
      ClientError e;
      e.number = dberr;
      e.severity = severity;
      e.osError = oserr > 0 ? oserr : 0;
      e.text = QString::fromUtf8(dberrstr ? dberrstr : "");
      if (oserrstr && *oserrstr && dberr != SYBESMSG)
        e.text += QStringLiteral(" (") + QString::fromUtf8(oserrstr) + QLatin1Char(')');
      // SYBESMSG only says "see the server's messages", which we already have.
      if (dberr != SYBESMSG)
        d->clientErrors.append(e);
    }
    // Never let db-lib end the process; a time-out cancels the command.
    return INT_CANCEL;
  }

  // db-lib asks these while a call waits for the server (every second, and
  // at once when the cancel signal interrupts its wait): a requested cancel
  // is sent from the waiting thread itself.
  static int interruptPending(void *p) {
    Connection::Impl *d = owner(static_cast<DBPROCESS *>(p));
    return d && d->cancelRequested.load() ? 1 : 0;
  }
  static int onInterrupt(void *p) {
    dbcancel(static_cast<DBPROCESS *>(p));
    return INT_CONTINUE;
  }

  // Interrupts the poll() of a thread parked in db-lib; the handler itself
  // does nothing (restartable calls go on, poll() returns and db-lib asks
  // interruptPending).
  static int cancelSignal() { return SIGRTMIN + 5; }
  static void onCancelSignal(int) {}

  static void init() {
    static std::once_flag once;
    std::call_once(once, [] {
      dbinit();
      dbmsghandle(&Router::onMessage);
      dberrhandle(&Router::onError);
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = &Router::onCancelSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(cancelSignal(), &sa, nullptr);
    });
  }
};

thread_local Connection::Impl *Router::opening = nullptr;

namespace {

// Global db-lib settings (login and query time-outs) are changed under this.
std::mutex &settingsMutex() {
  static std::mutex m;
  return m;
}

int dbLoginTimeout(const LoginOptions &o) {
  return o.loginTimeout > 0 ? o.loginTimeout : 30;
}

QString osUserName() {
  if (const passwd *pw = getpwuid(geteuid()))
    return QString::fromLocal8Bit(pw->pw_name);
  return QString::fromLocal8Bit(qgetenv("USER"));
}

// A server datetime has no time zone: it keeps its fields as they are (UTC
// is the zone that changes none), so a time that does not exist in the
// client's zone (a daylight-saving gap) stays valid and unmoved, and no zone
// look-up is paid per value.
QDateTime crackDate(DBPROCESS *p, int type, const BYTE *data) {
  DBDATEREC2 r;
  std::memset(&r, 0, sizeof r);
  if (dbanydatecrack(p, &r, type, data) != SUCCEED)
    return QDateTime();
  return QDateTime(QDate(r.year, r.month, r.day), QTime(r.hour, r.minute, r.second, r.nanosecond / 1000000),
                   Qt::UTC);
}

QString convertToText(DBPROCESS *p, int type, const BYTE *data, int len) {
  QByteArray buf(128, '\0');
  const DBINT n = dbconvert(p, type, data, len, SYBCHAR, reinterpret_cast<BYTE *>(buf.data()),
                            buf.size());
  if (n < 0)
    return QString();
  return QString::fromUtf8(buf.constData(), qMin<int>(n, buf.size())).trimmed();
}

// One value of db-lib type `type` (as dbcoltype/dbrettype report it).
QVariant readValue(DBPROCESS *p, int type, const BYTE *data, int len) {
  if (!data && len == 0 && type != SYBCHAR && type != SYBVARCHAR && type != SYBTEXT)
    return QVariant();
  if (!data)
    return QVariant();
  switch (type) {
  case SYBINT1: return QVariant(int(*reinterpret_cast<const DBTINYINT *>(data)));
  case SYBINT2: return QVariant(int(*reinterpret_cast<const DBSMALLINT *>(data)));
  case SYBINT4: return QVariant(int(*reinterpret_cast<const DBINT *>(data)));
  case SYBINT8: return QVariant(qlonglong(*reinterpret_cast<const DBBIGINT *>(data)));
  case SYBBIT: case SYBBITN: return QVariant(*data != 0);
  case SYBREAL: return QVariant(double(*reinterpret_cast<const DBREAL *>(data)));
  case SYBFLT8: return QVariant(double(*reinterpret_cast<const DBFLT8 *>(data)));
  case SYBMONEY: case SYBMONEY4: case SYBMONEYN: {
    DBFLT8 v = 0;
    if (dbconvert(p, type, data, len, SYBFLT8, reinterpret_cast<BYTE *>(&v), sizeof v) < 0)
      return QVariant();
    return QVariant(double(v));
  }
  case SYBDATETIME: case SYBDATETIME4: case SYBDATETIMN:
    return QVariant(crackDate(p, type, data));
  case SYBDECIMAL: case SYBNUMERIC: case 0x24 /* uniqueidentifier */:
    return QVariant(convertToText(p, type, data, len));
  case SYBCHAR: case SYBVARCHAR: case SYBTEXT: case SYBNTEXT: case SYBNVARCHAR:
  case 0xAF: case 0xA7: case 0xEF: case 0xE7: // the long character types
    return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(data), len));
  case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: case 0xAD: case 0xA5:
    return QVariant(QByteArray(reinterpret_cast<const char *>(data), len));
  default:
    return QVariant(convertToText(p, type, data, len));
  }
}

} // namespace

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection() {
  close();
}

void *Connection::handle() const {
  return d->proc;
}

const LoginOptions &Connection::options() const {
  return d->options;
}

QList<Message> Connection::loginMessages() const {
  return d->loginMessages;
}

bool Connection::isOpen() const {
  return d->proc != nullptr;
}

void Connection::open(const LoginOptions &options) {
  Router::init();
  close();
  d->options = options;
  d->messages.clear();
  d->clientErrors.clear();

  LOGINREC *login = dblogin();
  if (!login)
    throw Error(SYBEMEM, QStringLiteral("Unable to allocate a login record"));
  const QString osUser = osUserName();
  if (options.trusted) {
    // Integrated login: the account of this process, named like a Windows one.
    const QString host = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper();
    DBSETLUSER(login, (host + QLatin1Char('\\') + osUser).toUtf8().constData());
    DBSETLPWD(login, "");
  } else {
    DBSETLUSER(login, options.user.toUtf8().constData());
    DBSETLPWD(login, options.password.toUtf8().constData());
  }
  if (!options.appName.isEmpty())
    DBSETLAPP(login, options.appName.toUtf8().constData());
  DBSETLHOST(login, QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUtf8().constData());
  DBSETLCHARSET(login, "UTF-8");
  if (!options.database.isEmpty())
    DBSETLDBNAME(login, options.database.toUtf8().constData());
  if (options.bulkCopy)
    BCP_SETL(login, TRUE);
  dbsetlversion(login, DBVERSION_70);

  const ServerAddress address = resolveServerName(options.server);
  const QByteArray target = address.openName().toUtf8();

  DBPROCESS *p = nullptr;
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    dbsetlogintime(dbLoginTimeout(options));
    Router::opening = d.get();
    p = dbopen(login, target.constData());
    Router::opening = nullptr;
  }
  dbloginfree(login);
  if (!p) {
    // Prefer what the server said (login failed, database missing) over the
    // client library's generic text.
    for (const Message &m : d->messages)
      if (m.isError())
        throw Error(m.number, m.text);
    if (!d->clientErrors.isEmpty())
      throw Error(d->clientErrors.first().number,
                  describeClientErrors(d->clientErrors, options.server, dbLoginTimeout(options), true));
    throw Error(SYBECONN, QStringLiteral("The server \"%1\" is unavailable or does not exist.").arg(options.server));
  }
  {
    std::lock_guard<std::mutex> lock(Router::mutex());
    Router::map()[p] = d.get();
  }
  dbsetuserdata(p, reinterpret_cast<BYTE *>(d.get()));
  dbsetinterrupt(p, &Router::interruptPending, &Router::onInterrupt);
  {
    std::lock_guard<std::mutex> lock(d->callMutex);
    d->proc = p;
  }
  d->loginMessages = d->messages;
  d->messages.clear();
  d->clientErrors.clear();
  d->setDatabase(QString::fromUtf8(dbname(p)));
  // Long text columns come back whole; the ANSI options are on, as the
  // drivers of the administration objects set them (db-lib starts with them off).
  try {
    execute("SET TEXTSIZE 2147483647 SET QUOTED_IDENTIFIER ON SET ANSI_NULLS ON SET ANSI_PADDING ON "
            "SET ANSI_WARNINGS ON SET ANSI_NULL_DFLT_ON ON SET CONCAT_NULL_YIELDS_NULL ON"_sql);
  } catch (const Error &) {
  }
}

void Connection::close() {
  DBPROCESS *p = nullptr;
  {
    std::lock_guard<std::mutex> lock(d->callMutex);
    p = d->proc;
    d->proc = nullptr;
  }
  if (!p)
    return;
  dbclose(p);
  d->setDatabase(QString());
  std::lock_guard<std::mutex> lock(Router::mutex());
  Router::map().erase(p);
}

QString Connection::currentDatabase() const {
  std::lock_guard<std::mutex> lock(d->databaseMutex);
  return d->database;
}

bool Connection::isDead() const {
  return !d->proc || dbdead(d->proc);
}

bool Connection::isAlive() {
  if (!d->proc || dbdead(d->proc))
    return false;
  try {
    // Any answer counts, even an error: the server is there.
    execute("SELECT 1"_sql);
    return d->proc && !dbdead(d->proc);
  } catch (const Error &) {
    return false;
  }
}

void Connection::cancel() {
  std::lock_guard<std::mutex> lock(d->callMutex);
  if (!d->proc)
    return;
  if (!d->running) {
    // Nothing runs: throw away what an earlier command left pending.
    dbcancel(d->proc);
    return;
  }
  d->cancelRequested = true;
  // A thread parked in db-lib's poll() is woken to send the cancel itself;
  // db-lib is never driven from two threads at once.
  if (d->inCall && !pthread_equal(d->thread, pthread_self()))
    pthread_kill(d->thread, Router::cancelSignal());
}

namespace {

// This db-lib folds every character type into one client type, text and
// ntext into another, binary and varbinary into a third; the column's
// systypes.usertype (1 char, 2 varchar, 3 binary, 4 varbinary, 19 text,
// 80 timestamp; 0 for the Unicode types) tells them apart again. nchar and
// nvarchar share usertype 0: only a NOT NULL column shows whether it varies,
// so a nullable one reads as nvarchar.
SqlType sqlTypeFromClient(int type, int length, int userType, bool varying) {
  switch (type) {
  case SYBCHAR: case SYBVARCHAR:
    switch (userType) {
    case 1: return SqlType::Char;
    case 2: return SqlType::VarChar;
    case 0: return varying ? SqlType::NVarChar : SqlType::NChar;
    case 18: return SqlType::NVarChar; // sysname
    default: return type == SYBCHAR && !varying ? SqlType::Char : SqlType::VarChar;
    }
  case SYBTEXT:
    return userType == 0 ? SqlType::NText : SqlType::Text;
  case SYBBINARY: case SYBVARBINARY:
    switch (userType) {
    case 80: return SqlType::Timestamp;
    case 3: return SqlType::Binary;
    case 4: return SqlType::VarBinary;
    default: return varying ? SqlType::VarBinary : SqlType::Binary;
    }
  default: return sqlTypeFromServer(type, length, userType);
  }
}

// Connections read characters as UTF-8, and db-lib sizes character columns
// for that (4 bytes a character); the column keeps the server's size in
// bytes, two a character for the Unicode types.
int declaredLength(SqlType type, int clientLength) {
  const bool unicode = type == SqlType::NChar || type == SqlType::NVarChar;
  if (clientLength <= 0 || !(unicode || type == SqlType::Char || type == SqlType::VarChar))
    return clientLength;
  const int chars = std::max(1, clientLength / 4);
  return unicode ? chars * 2 : chars;
}

Column describeColumn(DBPROCESS *p, int c) {
  DBCOL2 info;
  std::memset(&info, 0, sizeof info);
  info.SizeOfStruct = sizeof info;
  Column col;
  if (dbcolinfo(p, CI_REGULAR, c, 0, reinterpret_cast<DBCOL *>(&info)) == SUCCEED) {
    col.name = QString::fromUtf8(info.Name);
    col.serverType = info.ServerType;
    col.userType = info.UserType;
    col.maxLength = info.ServerMaxLength;
    col.precision = info.Precision;
    col.scale = info.Scale;
    col.nullable = info.Null != 0;
  } else {
    col.name = QString::fromUtf8(dbcolname(p, c));
  }
  if (col.serverType != 0) {
    col.type = sqlTypeFromServer(col.serverType, col.maxLength, col.userType);
  } else {
    col.serverType = dbcoltype(p, c);
    col.maxLength = dbcollen(p, c);
    col.userType = dbcolutype(p, c);
    col.type = sqlTypeFromClient(col.serverType, col.maxLength, col.userType, dbvarylen(p, c) != 0);
    col.maxLength = declaredLength(col.type, col.maxLength);
  }
  if (col.type == SqlType::Decimal || col.type == SqlType::Numeric) {
    if (DBTYPEINFO *ti = dbcoltypeinfo(p, c)) {
      col.precision = ti->precision;
      col.scale = ti->scale;
    }
  }
  return col;
}

} // namespace

// One batch or procedure call on its way: marks the connection busy for
// cancel(), hands the sink to the message handler and reads the results.
struct BatchRun {
  Connection::Impl &d;
  DBPROCESS *p;
  ResultSink &sink;
  BatchStatus status;
  bool sawServerError = false;

  BatchRun(Connection::Impl &impl, DBPROCESS *proc, ResultSink &s) : d(impl), p(proc), sink(s) {
    std::lock_guard<std::mutex> lock(d.callMutex);
    d.running = true;
    d.inCall = false;
    d.thread = pthread_self();
    d.sink = &errorWatch;
    errorWatch.run = this;
    d.sinkStopped = false;
    d.cancelRequested = false;
    d.clientErrors.clear();
  }
  ~BatchRun() {
    {
      std::lock_guard<std::mutex> lock(d.callMutex);
      d.running = false;
      d.inCall = false;
      d.sink = nullptr;
      d.cancelRequested = false;
    }
    // The server's ENVCHANGE (a USE in the batch) moved db-lib's name.
    d.setDatabase(QString::fromUtf8(dbname(p)));
  }

  // A call that may wait for the server: cancel() may wake it meanwhile.
  template <class F> auto wait(F call) {
    {
      std::lock_guard<std::mutex> lock(d.callMutex);
      d.inCall = true;
    }
    const auto rc = call();
    std::lock_guard<std::mutex> lock(d.callMutex);
    d.inCall = false;
    return rc;
  }

  bool stopRequested() const { return d.sinkStopped || d.cancelRequested.load(); }

  // Throws the rest of the batch away (on the server too).
  void stop() {
    if (status.cancelled)
      return;
    status.cancelled = true;
    if (!dbdead(p))
      dbcancel(p);
  }

  bool deliver(bool accepted) {
    if (!accepted) {
      d.sinkStopped = true;
      stop();
    }
    return accepted;
  }

  void results() {
    int consecutiveFailures = 0;
    for (;;) {
      if (stopRequested())
        return stop();
      const RETCODE rc = wait([this] { return dbresults(p); });
      if (rc == NO_MORE_RESULTS) {
        if (!returnsDelivered && !dbdead(p)) {
          StatementDone done;
          readReturns(done);
          if (done.returnStatus || !done.outputs.isEmpty())
            deliver(sink.done(done));
        }
        return;
      }
      if (stopRequested())
        return stop();
      if (rc == FAIL) {
        status.failed = true;
        // A failing statement does not end the batch: read on to the next one.
        if (dbdead(p) || ++consecutiveFailures > 2) {
          if (!dbdead(p))
            dbcancel(p);
          return;
        }
        continue;
      }
      consecutiveFailures = 0;
      const int ncols = dbnumcols(p);
      if (ncols > 0 && !readRows(ncols))
        return;
      if (stopRequested())
        return stop();
      StatementDone done;
      if (dbiscount(p))
        done.rowCount = int(dbcount(p));
      // dbnumrets reads ahead through the DONE tokens of the statements that
      // follow, losing their row counts: outputs are asked for only where a
      // procedure's return status says they may have come.
      if (dbhasretstat(p))
        readReturns(done);
      if (!deliver(sink.done(done)))
        return;
    }
  }

  // The return status and output parameters of a procedure, when they came.
  // db-lib may read them only while it finds no more results, after the last
  // statement: the batch's end hands them over then.
  bool returnsDelivered = false;
  void readReturns(StatementDone &done) {
    if (dbhasretstat(p))
      done.returnStatus = dbretstatus(p);
    const int nrets = dbnumrets(p);
    for (int i = 1; i <= nrets; ++i) {
      OutputParam o;
      o.name = QString::fromUtf8(dbretname(p, i));
      const int type = dbrettype(p, i);
      o.type = sqlTypeFromServer(type, dbretlen(p, i), 0);
      const BYTE *data = dbretdata(p, i);
      const int len = dbretlen(p, i);
      o.value = (len < 0 || !data) ? QVariant() : readValue(p, type, data, len);
      done.outputs.append(o);
    }
    if (done.returnStatus || !done.outputs.isEmpty())
      returnsDelivered = true;
  }

  // False when the batch was stopped.
  bool readRows(int ncols) {
    QList<Column> columns;
    QList<int> clientTypes;
    columns.reserve(ncols);
    for (int c = 1; c <= ncols; ++c) {
      columns.append(describeColumn(p, c));
      clientTypes.append(dbcoltype(p, c));
    }
    if (!deliver(sink.columns(columns)))
      return false;
    for (;;) {
      const STATUS st = wait([this] { return dbnextrow(p); });
      if (stopRequested()) {
        stop();
        return false;
      }
      if (st == NO_MORE_ROWS || st == FAIL || st == BUF_FULL)
        return true;
      if (st != REG_ROW)
        continue; // compute rows are not used
      Row row;
      row.reserve(ncols);
      for (int c = 1; c <= ncols; ++c) {
        const BYTE *data = dbdata(p, c);
        const int len = dbdatlen(p, c);
        if (!data && len == 0)
          row.append(QVariant());
        else
          row.append(readValue(p, clientTypes[c - 1], data, len));
      }
      if (!deliver(sink.row(row)))
        return false;
    }
  }

  // A client-side failure (time-out, conversion) with no server error to
  // explain it reaches the sink as an error message.
  void reportClientFailure() {
    if (!status.failed || status.cancelled || sawServerError || d.clientErrors.isEmpty())
      return;
    Message m;
    m.number = d.clientErrors.first().number;
    m.severity = 16;
    m.text = describeClientErrors(d.clientErrors, d.options.server, d.options.queryTimeout, false);
    sink.message(m);
  }

  // Sees the server's messages on their way to the sink.
  struct ErrorWatch : ResultSink {
    BatchRun *run = nullptr;
    bool message(const Message &m) override {
      if (m.isError())
        run->sawServerError = true;
      return run->sink.message(m);
    }
  } errorWatch;
};

static void throwIfDead(DBPROCESS *p, const Connection::Impl &d) {
  if (p && !dbdead(p))
    return;
  if (!d.clientErrors.isEmpty())
    throw Error(d.clientErrors.last().number,
                describeClientErrors(d.clientErrors, d.options.server, d.options.queryTimeout, false));
  throw Error(SYBEWRIT, QStringLiteral("The connection to the server is broken"));
}

void *Connection::readyProcess() const {
  if (!d->proc)
    throw Error(SYBEDDNE, QStringLiteral("The connection is not open"));
  if (dbdead(d->proc))
    throw Error(SYBEWRIT, QStringLiteral("The connection to the server is broken"));
  return d->proc;
}

BatchStatus Connection::execute(const Sql &sql, ResultSink &sink) {
  DBPROCESS *p = static_cast<DBPROCESS *>(readyProcess());
  BatchRun run(*d, p, sink);
  const QByteArray text = sql.text().toUtf8();
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    dbsettime(d->options.queryTimeout > 0 ? d->options.queryTimeout : 0);
  }
  dbfreebuf(p);
  if (dbcmd(p, text.constData()) == FAIL) {
    throwIfDead(p, *d);
    throw Error(d->clientErrors.isEmpty() ? SYBESMSG : d->clientErrors.first().number,
                QStringLiteral("The command could not be sent"));
  }
  if (run.wait([p] { return dbsqlexec(p); }) == FAIL)
    run.status.failed = true;
  if (!dbdead(p))
    run.results();
  throwIfDead(p, *d);
  run.reportClientFailure();
  return run.status;
}

CollectingSink::CollectingSink(BatchResult &out) : out_(out) {}

bool CollectingSink::columns(const QList<Column> &columns) {
  ResultSet set;
  set.columns = columns;
  out_.sets.append(set);
  return true;
}

bool CollectingSink::row(Row &row) {
  out_.sets.last().rows.append(std::move(row));
  return true;
}

bool CollectingSink::message(const Message &message) {
  out_.messages.append(message);
  return true;
}

bool CollectingSink::done(const StatementDone &done) {
  if (done.rowCount)
    out_.rowCounts.append(*done.rowCount);
  if (done.returnStatus)
    out_.returnStatus = done.returnStatus;
  for (const OutputParam &o : done.outputs) {
    bool seen = false;
    for (OutputParam &prev : out_.outputs)
      if (prev.name == o.name) {
        prev = o;
        seen = true;
      }
    if (!seen)
      out_.outputs.append(o);
  }
  return true;
}

BatchResult Connection::execute(const Sql &sql) {
  BatchResult out;
  CollectingSink collector(out);
  const BatchStatus status = execute(sql, collector);
  out.failed = status.failed;
  out.cancelled = status.cancelled;
  return out;
}

namespace {

struct ParamBuffer {
  QByteArray name;
  QByteArray data;
  int type = SYBVARCHAR;
  DBINT maxLen = -1;
  DBINT dataLen = 0;
  BYTE status = 0;
  bool null = false;
};

ParamBuffer encodeParam(DBPROCESS *p, const RpcParam &rp) {
  ParamBuffer b;
  b.name = rp.name.toUtf8();
  b.status = rp.output ? DBRPCRETURN : 0;
  b.null = !rp.value.isValid() || rp.value.isNull();
  auto fixed = [&](int type, const void *v, int size) {
    b.type = type;
    b.data = QByteArray(static_cast<const char *>(v), size);
    b.maxLen = rp.output ? size : -1;
    b.dataLen = b.null ? 0 : size;
  };
  switch (rp.type) {
  case SqlType::Bit: { DBBIT v = rp.value.toBool(); fixed(SYBBITN, &v, 1); b.type = SYBBIT; break; }
  case SqlType::TinyInt: { DBTINYINT v = rp.value.toInt(); fixed(SYBINT1, &v, 1); break; }
  case SqlType::SmallInt: { DBSMALLINT v = rp.value.toInt(); fixed(SYBINT2, &v, 2); break; }
  case SqlType::Int: { DBINT v = rp.value.toInt(); fixed(SYBINT4, &v, 4); break; }
  case SqlType::BigInt: { DBBIGINT v = rp.value.toLongLong(); fixed(SYBINT8, &v, 8); break; }
  case SqlType::Real: { DBREAL v = rp.value.toFloat(); fixed(SYBREAL, &v, 4); break; }
  case SqlType::Decimal: case SqlType::Numeric:
    if (rp.precision > 0 && !b.null) {
      // Exact: the value's text converted at the parameter's precision and scale.
      DBDECIMAL v{};
      DBTYPEINFO info{rp.precision, rp.scale};
      v.precision = BYTE(rp.precision);
      v.scale = BYTE(rp.scale);
      {
        const QByteArray s = rp.value.toString().trimmed().toUtf8();
        if (dbconvert_ps(p, SYBCHAR, reinterpret_cast<const BYTE *>(s.constData()), s.size(), SYBDECIMAL,
                         reinterpret_cast<BYTE *>(&v), sizeof v, &info) < 0)
          throw Error(SYBECSYN, QStringLiteral("The value %1 is not a number of precision %2 and scale %3")
                                    .arg(QString::fromUtf8(s), QString::number(rp.precision), QString::number(rp.scale)));
      }
      fixed(SYBDECIMAL, &v, sizeof v);
      break;
    }
    if (rp.precision > 0) {
      // A NULL carries no precision on the wire: it goes as text, which the
      // server converts to the parameter's own type, and so does its output.
      b.type = SYBVARCHAR;
      b.data = QByteArray(1, '\0');
      b.dataLen = 0;
      b.maxLen = rp.output ? qMax(rp.maxLength, rp.precision + 2) : -1;
      break;
    }
    [[fallthrough]];
  case SqlType::Float: case SqlType::Money: case SqlType::SmallMoney: {
    DBFLT8 v = rp.value.toDouble();
    fixed(SYBFLT8, &v, 8);
    break;
  }
  case SqlType::DateTime: case SqlType::SmallDateTime: {
    DBDATETIME v{};
    if (!b.null) {
      const QByteArray s = rp.value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
      dbconvert(p, SYBCHAR, reinterpret_cast<const BYTE *>(s.constData()), s.size(), SYBDATETIME,
                reinterpret_cast<BYTE *>(&v), sizeof v);
    }
    fixed(SYBDATETIME, &v, sizeof v);
    break;
  }
  case SqlType::Binary: case SqlType::VarBinary: case SqlType::Image: case SqlType::Timestamp:
    b.type = SYBVARBINARY;
    b.data = rp.value.toByteArray();
    b.dataLen = b.null ? 0 : b.data.size();
    b.maxLen = rp.output ? qMax(rp.maxLength, 1) : -1;
    if (!rp.output && b.dataLen == 0 && !b.null)
      b.maxLen = 1;
    break;
  default:
    b.type = SYBVARCHAR;
    b.data = rp.value.toString().toUtf8();
    b.dataLen = b.null ? 0 : b.data.size();
    b.maxLen = rp.output ? qMax(rp.maxLength, 1) : -1;
    break;
  }
  if (b.data.isEmpty())
    b.data = QByteArray(1, '\0');
  return b;
}

} // namespace

BatchStatus Connection::rpc(const QString &procedure, const QList<RpcParam> &params, ResultSink &sink) {
  DBPROCESS *p = static_cast<DBPROCESS *>(readyProcess());
  BatchRun run(*d, p, sink);
  const QByteArray name = procedure.toUtf8();
  if (dbrpcinit(p, name.constData(), 0) == FAIL) {
    throwIfDead(p, *d);
    throw Error(SYBERPCS, QStringLiteral("The procedure call could not be started"));
  }
  QList<ParamBuffer> buffers;
  buffers.reserve(params.size());
  for (const RpcParam &rp : params)
    buffers.append(encodeParam(p, rp));
  for (ParamBuffer &b : buffers) {
    if (dbrpcparam(p, b.name.isEmpty() ? nullptr : b.name.constData(), b.status, b.type, b.maxLen,
                   b.dataLen, reinterpret_cast<BYTE *>(b.data.data())) == FAIL) {
      dbrpcinit(p, "", DBRPCRESET);
      throw Error(d->clientErrors.isEmpty() ? SYBERPCS : d->clientErrors.first().number,
                  QStringLiteral("Parameter %1 could not be passed").arg(QString::fromUtf8(b.name)));
    }
  }
  if (run.wait([p] { return dbrpcsend(p) == FAIL || dbsqlok(p) == FAIL; }))
    run.status.failed = true;
  if (!dbdead(p))
    run.results();
  throwIfDead(p, *d);
  run.reportClientFailure();
  return run.status;
}

BatchResult Connection::rpc(const QString &procedure, const QList<RpcParam> &params) {
  BatchResult out;
  CollectingSink collector(out);
  const BatchStatus status = rpc(procedure, params, collector);
  out.failed = status.failed;
  out.cancelled = status.cancelled;
  return out;
}

// ---- bulk copy ----

BulkCopy::BulkCopy(Connection &connection) : c_(connection) {}

static DBPROCESS *procOf(Connection &c) {
  auto *p = static_cast<DBPROCESS *>(c.handle());
  if (!p)
    throw Error(SYBEDDNE, QStringLiteral("The connection is not open"));
  return p;
}

static void check(RETCODE rc, Connection &c, const char *what) {
  if (rc != FAIL)
    return;
  throw Error(SYBEBCPI, QStringLiteral("Bulk copy failed: %1").arg(QLatin1String(what)));
  (void)c;
}

void BulkCopy::init(const QString &table, const QString &dataFile, const QString &errorFile, Direction dir) {
  const QByteArray t = table.toUtf8(), f = dataFile.toLocal8Bit(), e = errorFile.toLocal8Bit();
  check(bcp_init(procOf(c_), t.constData(), dataFile.isEmpty() ? nullptr : f.constData(),
                 errorFile.isEmpty() ? nullptr : e.constData(), dir == In ? DB_IN : DB_OUT),
        c_, "bcp_init");
}

void BulkCopy::setColumns(int count) {
  check(bcp_columns(procOf(c_), count), c_, "bcp_columns");
}

void BulkCopy::setColumnFormat(int hostColumn, int hostType, int prefixLength, int hostLength,
                               const QByteArray &terminator, int tableColumn) {
  check(bcp_colfmt(procOf(c_), hostColumn, hostType, prefixLength, hostLength,
                   terminator.isEmpty() ? nullptr : reinterpret_cast<const BYTE *>(terminator.constData()),
                   terminator.size(), tableColumn),
        c_, "bcp_colfmt");
}

void BulkCopy::control(int field, int value) {
  int f = field == kFirst ? BCPFIRST : field == kLast ? BCPLAST : field == kMaxErrors ? BCPMAXERRS : BCPBATCH;
  check(bcp_control(procOf(c_), f, value), c_, "bcp_control");
}

int BulkCopy::exec() {
  DBINT rows = 0;
  check(bcp_exec(procOf(c_), &rows), c_, "bcp_exec");
  return rows;
}

void BulkCopy::bind(int tableColumn, const QByteArray &data, int hostType) {
  bound_.append(data);
  QByteArray &b = bound_.last();
  check(bcp_bind(procOf(c_), reinterpret_cast<BYTE *>(b.data()), 0, b.size(), nullptr, 0,
                 hostType ? hostType : SYBCHAR, tableColumn),
        c_, "bcp_bind");
}

void BulkCopy::sendRow() {
  check(bcp_sendrow(procOf(c_)), c_, "bcp_sendrow");
}

int BulkCopy::batch() {
  return bcp_batch(procOf(c_));
}

int BulkCopy::done() {
  return bcp_done(procOf(c_));
}

} // namespace tds
