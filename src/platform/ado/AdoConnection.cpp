#include "AdoConnection.h"
#include "AdoRecordset.h"

namespace ADODB {

Connection::Connection() = default;
Connection::~Connection() = default;

int Connection::State() const {
  return conn_.isOpen() ? adStateOpen : adStateClosed;
}

void Connection::Close() {
  conn_.close();
}

void Connection::Open(const QString &connectionString, const QString &userId, const QString &password, int /*options*/) {
  errors_.Clear();
  if (!connectionString.isEmpty())
    ConnectionString = connectionString;
  const ADODB::ConnectionString cs = ADODB::ConnectionString::parse(ConnectionString);
  const QString provider = cs.value(QStringLiteral("Provider"), Provider);
  if (!provider.isEmpty() && !provider.startsWith(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive)) {
    Error e(qint32(0x800A0E7A), QStringLiteral("Provider cannot be found. It may not be properly installed."),
            QStringLiteral("ADODB.Connection"));
    errors_.Append(e);
    throw e;
  }
  tds::LoginOptions o;
  o.server = cs.valueOf({"Server", "Data Source", "Address", "Addr", "Network Address"});
  o.database = cs.valueOf({"Initial Catalog", "Database"});
  o.user = userId.isEmpty() ? cs.valueOf({"User Id", "UID", "User"}) : userId;
  o.password = password.isEmpty() ? cs.valueOf({"Password", "PWD"}) : password;
  const QString integrated = cs.valueOf({"Integrated Security", "Trusted_Connection"});
  o.trusted = integrated.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0 ||
              integrated.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
              integrated.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  o.appName = cs.valueOf({"Application Name", "App"});
  bool ok = false;
  const int timeout = cs.valueOf({"Connect Timeout", "Timeout"}).toInt(&ok);
  o.loginTimeout = ok && timeout > 0 ? timeout : (ConnectionTimeout > 0 ? ConnectionTimeout : 15);
  o.queryTimeout = CommandTimeout;
  if (o.server.isEmpty())
    o.server = QStringLiteral("(local)");
  try {
    conn_.open(o);
  } catch (const tds::Error &e) {
    Error err(e.number(), e.description(), QLatin1String(kProviderSource), e.number());
    errors_.Append(err);
    throw err;
  }
}

void Connection::pushMessages(const tds::BatchResult &r) {
  for (const tds::Message &m : r.messages)
    errors_.Append(Error(m.number, m.text, QLatin1String(kProviderSource), m.number));
}

tds::BatchResult Connection::run(const tds::Sql &sql) {
  return call([&] { return conn_.execute(sql); });
}

tds::BatchResult Connection::runRpc(const QString &procedure, const QList<tds::RpcParam> &params) {
  return call([&] { return conn_.rpc(procedure, params); });
}

tds::BatchResult Connection::call(const std::function<tds::BatchResult()> &work) {
  errors_.Clear();
  if (!conn_.isOpen()) {
    Error e(qint32(0x800A0E78), QStringLiteral("Operation is not allowed when the object is closed."),
            QStringLiteral("ADODB.Connection"));
    errors_.Append(e);
    throw e;
  }
  tds::BatchResult r;
  try {
    r = work();
  } catch (const tds::Error &e) {
    Error err(e.number(), e.description(), QLatin1String(kProviderSource), e.number());
    errors_.Append(err);
    throw err;
  }
  pushMessages(r);
  if (const tds::Message *m = r.firstError())
    throw Error(m->number, m->text, QLatin1String(kProviderSource), m->number);
  return r;
}

RecordsetPtr Connection::Execute(const tds::Sql &commandText, int *recordsAffected, int /*options*/) {
  auto rs = std::make_shared<Recordset>();
  const tds::BatchResult r = run(commandText);
  if (recordsAffected) {
    int n = 0;
    for (int c : r.rowCounts)
      n += c;
    *recordsAffected = n;
  }
  rs->attach(shared_from_this(), commandText, r.sets, adOpenForwardOnly, adLockReadOnly);
  return rs;
}

} // namespace ADODB
