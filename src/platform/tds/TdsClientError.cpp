#include "TdsClientError.h"

#include <cerrno>

namespace tds {

namespace {

// db-lib's numbers (sybdb.h), kept here so that this file needs no db-lib header.
constexpr int kConnectionFailed = 20002; // SYBEFCON
constexpr int kTimedOut = 20003;         // SYBETIME
constexpr int kReadFailed = 20004;       // SYBEREAD
constexpr int kWriteFailed = 20006;      // SYBEWRIT
constexpr int kCannotConnect = 20009;    // SYBECONN
constexpr int kNameNotFound = 20012;     // SYBEINTF
constexpr int kUnknownHost = 20013;      // SYBEUHST
constexpr int kUnexpectedEof = 20017;    // SYBESEOF

const ClientError *find(const QList<ClientError> &errors, std::initializer_list<int> numbers) {
  for (const ClientError &e : errors)
    for (int n : numbers)
      if (e.number == n)
        return &e;
  return nullptr;
}

// db-lib's text without the operating system's "(Success)" it appends to
// errors that had no system cause.
QString plainText(const ClientError &e) {
  QString t = e.text.trimmed();
  if (t.endsWith(QLatin1String(" (Success)")))
    t.chop(10);
  return t;
}

} // namespace

QString describeClientErrors(const QList<ClientError> &errors, const QString &server, int timeoutSeconds,
                             bool loggingIn) {
  if (errors.isEmpty())
    return QString();
  const QString name = QLatin1Char('"') + server.trimmed() + QLatin1Char('"');
  const QString seconds = QString::number(timeoutSeconds);
  if (find(errors, {kNameNotFound, kUnknownHost}))
    return QStringLiteral("The server name %1 names no known computer and no configured server: check the name.")
        .arg(name);
  if (find(errors, {kTimedOut})) {
    if (loggingIn)
      return QStringLiteral("The server %1 did not answer within the login time-out (%2 s).").arg(name, seconds);
    return QStringLiteral("The server did not answer within the query time-out (%1 s); the command was cancelled.")
        .arg(seconds);
  }
  if (const ClientError *e = find(errors, {kCannotConnect})) {
    switch (e->osError) {
    case ECONNREFUSED:
      return QStringLiteral("The server %1 refused the connection: no server is listening there.").arg(name);
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
      return QStringLiteral("The computer of the server %1 cannot be reached over the network.").arg(name);
    default:
      return QStringLiteral("The server %1 is unavailable or does not exist.").arg(name);
    }
  }
  if (find(errors, {kConnectionFailed, kUnexpectedEof, kReadFailed, kWriteFailed})) {
    if (loggingIn)
      return QStringLiteral("The server %1 closed the connection before the login ended.").arg(name);
    return QStringLiteral("The connection to the server was lost.");
  }
  return plainText(errors.first());
}

} // namespace tds
