#pragma once
// The data-access connection text for one database of the connected server
// with the login of the server object (the server itself is added when the
// connection opens).

#include <QString>

namespace query {

QString DatabaseConnectionString(const QString &database);
// The same from its parts, for a trusted registration or a login and password.
QString DatabaseConnectionString(const QString &database, bool trusted, const QString &login, const QString &password);

} // namespace query
