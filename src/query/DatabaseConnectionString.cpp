#include "DatabaseConnectionString.h"

#include "SQLServer.h"
#include "bMask.h"
#include "bSvrIni.h"
#include "gServer.h"
#include "mainMod.h"

namespace query {

namespace {

QString quoted(const QString &value) {
  if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('\'')) && !value.contains(QLatin1Char('"')) &&
      value.trimmed() == value)
    return value;
  // The quote that is not in the value when possible; else doubled inside.
  const QChar q = value.contains(QLatin1Char('\'')) && !value.contains(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char('\'');
  QString v = value;
  v.replace(q, QString(2, q));
  return q + v + q;
}

} // namespace

QString DatabaseConnectionString(const QString &database, bool trusted, const QString &login, const QString &password) {
  QString db = database;
  db.replace(QLatin1Char('\''), QStringLiteral("''"));
  if (trusted)
    return QStringLiteral("Initial Catalog='") + db + QStringLiteral("'; Integrated Security = SSPI;");
  QString text = QStringLiteral("Initial Catalog='") + db + QStringLiteral("';User Id= ") + quoted(login) + QLatin1Char(';');
  if (!password.isEmpty())
    text += QStringLiteral(" Password= ") + quoted(password) + QLatin1Char(';');
  return text;
}

QString DatabaseConnectionString(const QString &database) {
  const bool trusted = bMask::TextToLong(bSvrIni::ReadServerSetting(mainMod::gCurServer, ServerSettingId::Trusted)) != 0;
  QString login, password;
  if (mainMod::gSQLServer) {
    login = mainMod::gSQLServer->Login();
    password = mainMod::gSQLServer->Password();
  }
  return DatabaseConnectionString(database, trusted, login, password);
}

} // namespace query
