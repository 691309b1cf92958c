#pragma once
// The shared state behind one SQLServer object: its connection and login.
// Every object read from that server keeps it alive.

#include "DmoError.h"
#include "DmoSqlTemplate.h"
#include "TdsConnection.h"

#include <QVariantMap>
#include <memory>

namespace SQLDMO {

struct ScriptCache;  // catalogs kept by an open script run (DmoCatalogLoader.h)

struct ServerCore {
  tds::Connection conn;
  tds::LoginOptions login;
  QString name;            // the name given to Connect
  bool autoReconnect = false;
  bool connected = false;  // Connect succeeded and no DisConnect since
  std::shared_ptr<ScriptCache> scriptCache;

  // Runs a batch on the connection; a server error becomes an Error with the
  // first error's number and every error's text.
  tds::BatchResult run(const tds::Sql &sql);
  // The same, with the batch's messages handed out also on failure.
  tds::BatchResult run(const tds::Sql &sql, QString *messages);
  // Runs in the context of database `db` and goes back to the database the
  // connection was in, so that no caller finds its context changed.
  tds::BatchResult runIn(const QString &db, const tds::Sql &sql, QString *messages = nullptr);
  // The rows of the first result set of a catalog query, keyed by column name.
  QList<QVariantMap> rows(const QString &queryName, const SqlArgs &args = {});
  QList<QVariantMap> rowsIn(const QString &db, const QString &queryName, const SqlArgs &args = {});
  QVariant scalar(const tds::Sql &sql);

  void reconnect();
};

using CorePtr = std::shared_ptr<ServerCore>;

QList<QVariantMap> toMaps(const tds::ResultSet &set);
Error toError(const tds::Error &e);

// Base of every object read from a catalog: its row, readable by column name.
class DmoObject {
public:
  DmoObject(CorePtr core, QVariantMap row) : core_(std::move(core)), row_(std::move(row)) {}
  virtual ~DmoObject() = default;
  // A property by name ("Name", "Text", ...).
  virtual QVariant Property(const QString &name) const { return row_.value(name); }
  QString Name() const { return row_.value(QStringLiteral("Name")).toString().trimmed(); }
  QString Owner() const { return row_.value(QStringLiteral("Owner")).toString().trimmed(); }
protected:
  QString str(const char *key) const { return row_.value(QLatin1String(key)).toString().trimmed(); }
  qint32 num(const char *key) const { return row_.value(QLatin1String(key)).toInt(); }
  double dbl(const char *key) const { return row_.value(QLatin1String(key)).toDouble(); }
  bool flag(const char *key) const { return row_.value(QLatin1String(key)).toInt() != 0; }
  CorePtr core_;
  QVariantMap row_;
};

// The first `length` characters of an Execute member's text; 0 or less: all.
tds::Sql cutToLength(const tds::Sql &text, int length);

// Removes one level of enclosing brackets: "[a]]b]" -> "a]b".
QString unbracket(const QString &name);

} // namespace SQLDMO
