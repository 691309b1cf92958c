#pragma once
// The client library's own errors (refused, timed out, host unknown, lost)
// turned into texts an administrator can act on. db-lib speaks of another
// product and appends the operating system's "(Success)" to most of them.

#include <QList>
#include <QString>

namespace tds {

// One error as db-lib's error handler reported it.
struct ClientError {
  int number = 0;   // db-lib's number (20003 ...)
  int severity = 0;
  int osError = 0;  // the errno behind it, 0 when none
  QString text;     // db-lib's own text
};

// The description of the errors of one login (loggingIn) or one batch, for
// the server as the user named it. The number shown beside it stays the
// first error's.
QString describeClientErrors(const QList<ClientError> &errors, const QString &server, int timeoutSeconds,
                             bool loggingIn);

} // namespace tds
