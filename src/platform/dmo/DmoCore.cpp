#include "DmoCore.h"
#include "SqlQuote.h"

namespace SQLDMO {

Error toError(const tds::Error &e) {
  return Error(e.number(), e.description());
}

QList<QVariantMap> toMaps(const tds::ResultSet &set) {
  QList<QVariantMap> out;
  out.reserve(set.rows.size());
  for (const tds::Row &r : set.rows) {
    QVariantMap m;
    for (int c = 0; c < set.columns.size(); ++c)
      m.insert(set.columns[c].name, r[c]);
    out.append(m);
  }
  return out;
}

QString unbracket(const QString &name) {
  QString n = name.trimmed();
  if (n.size() >= 2 && n.startsWith(QLatin1Char('[')) && n.endsWith(QLatin1Char(']'))) {
    n = n.mid(1, n.size() - 2);
    n.replace(QStringLiteral("]]"), QStringLiteral("]"));
  }
  return n;
}

tds::Sql cutToLength(const tds::Sql &text, int length) {
  return length > 0 && length < text.size() ? text.left(length) : text;
}

void ServerCore::reconnect() {
  conn.close();
  try {
    conn.open(login);
  } catch (const tds::Error &e) {
    throw toError(e);
  }
}

tds::BatchResult ServerCore::run(const tds::Sql &sql) {
  return run(sql, nullptr);
}

tds::BatchResult ServerCore::run(const tds::Sql &sql, QString *messages) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  // A connection known to be broken is made again before the batch goes out;
  // a batch that fails half way is never sent twice.
  if (conn.isDead()) {
    if (!autoReconnect)
      throw Error(kErrNotConnected, QStringLiteral("The connection to the server is broken"));
    reconnect();
  }
  tds::BatchResult r;
  try {
    r = conn.execute(sql.text());
  } catch (const tds::Error &e) {
    throw toError(e);
  }
  if (messages)
    *messages = r.infoText();
  if (const tds::Message *m = r.firstError())
    throw Error(m->number, r.errorText());
  if (r.failed)
    throw Error(kErrInvalidArgument, QStringLiteral("The command failed"));
  return r;
}

tds::BatchResult ServerCore::runIn(const QString &db, const tds::Sql &sql, QString *messages) {
  const QString previous = scalar("SELECT DB_NAME()"_sql).toString();
  run("USE "_sql + tds::quoteName(db));
  try {
    tds::BatchResult r = run(sql, messages);
    if (!previous.isEmpty())
      run("USE "_sql + tds::quoteName(previous));
    return r;
  } catch (...) {
    if (!previous.isEmpty()) {
      try {
        run("USE "_sql + tds::quoteName(previous));
      } catch (const Error &) {
      }
    }
    throw;
  }
}

QList<QVariantMap> ServerCore::rows(const QString &queryName, const SqlArgs &args) {
  const tds::BatchResult r = run(query(queryName, args));
  return r.sets.isEmpty() ? QList<QVariantMap>() : toMaps(r.sets.first());
}

QList<QVariantMap> ServerCore::rowsIn(const QString &db, const QString &queryName, const SqlArgs &args) {
  const tds::BatchResult r = runIn(db, query(queryName, args));
  return r.sets.isEmpty() ? QList<QVariantMap>() : toMaps(r.sets.first());
}

QVariant ServerCore::scalar(const tds::Sql &sql) {
  const tds::BatchResult r = run(sql);
  for (const auto &s : r.sets)
    if (!s.rows.isEmpty() && !s.rows.first().isEmpty())
      return s.rows.first().first();
  return QVariant();
}

} // namespace SQLDMO
