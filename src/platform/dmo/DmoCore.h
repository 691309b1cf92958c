#pragma once
// The shared state behind one SQLServer object: its connection and login.
// Every object read from that server keeps it alive.

#include "DmoError.h"
#include "DmoSqlTemplate.h"
#include "TdsConnection.h"

#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace SQLDMO {

struct ScriptCache;  // catalogs kept by an open script run (DmoCatalogLoader.h)
struct ServerCore;

// A connection lent to one thread for a stretch of work: while the lease
// lives, that thread's batches of the server object go to it and no other
// thread's do. Given back when it goes out of scope, on the thread that took it.
class ConnectionLease {
public:
  ConnectionLease() = default;
  ConnectionLease(ConnectionLease &&other) noexcept;
  ConnectionLease &operator=(ConnectionLease &&other) noexcept;
  ConnectionLease(const ConnectionLease &) = delete;
  ConnectionLease &operator=(const ConnectionLease &) = delete;
  ~ConnectionLease();

  bool isValid() const { return conn_ != nullptr; }
  tds::Connection &connection() const { return *conn_; }
  // The server object's own connection (else one of the same login made for the lease).
  bool isShared() const { return own_ == nullptr && conn_ != nullptr; }
  void release();

private:
  friend struct ServerCore;
  std::shared_ptr<ServerCore> core_;
  tds::Connection *conn_ = nullptr;
  std::unique_ptr<tds::Connection> own_;
};

struct ServerCore : std::enable_shared_from_this<ServerCore> {
  tds::Connection conn;    // the shared connection
  tds::LoginOptions login;
  QString name;            // the name given to Connect
  bool autoReconnect = false;
  std::atomic<bool> connected{false}; // Connect succeeded and no DisConnect since
  std::shared_ptr<ScriptCache> scriptCache;

  // Runs a batch on the connection; a server error becomes an Error with the
  // first error's number and every error's text.
  tds::BatchResult run(const tds::Sql &sql);
  // The same, with the batch's messages handed out also on failure.
  tds::BatchResult run(const tds::Sql &sql, QString *messages);
  // The same, with every message handed to `watch` as it arrives (progress).
  tds::BatchResult runWatched(const tds::Sql &sql, const std::function<void(const tds::Message &)> &watch);
  // Runs in the context of database `db` and goes back to the database the
  // connection was in, so that no caller finds its context changed.
  tds::BatchResult runIn(const QString &db, const tds::Sql &sql, QString *messages = nullptr);
  // The rows of the first result set of a catalog query, keyed by column name.
  QList<QVariantMap> rows(const QString &queryName, const SqlArgs &args = {});
  QList<QVariantMap> rowsIn(const QString &db, const QString &queryName, const SqlArgs &args = {});
  QVariant scalar(const tds::Sql &sql);
  // A batch of statements that may fail one by one (a USE of a database
  // that cannot be used): the server's errors stay in the result's
  // messages. The connection goes back to its database afterwards.
  tds::BatchResult runStatements(const tds::Sql &sql);

  void reconnect();

  // Lends a connection to the calling thread (a worker): the shared one when
  // no other thread uses it and no transaction is open on it, else a new
  // connection of the same login in the same database. Meanwhile the other
  // threads' batches go to a second connection of the same login, so two
  // commands never interleave on one connection. Throws Error when a new
  // connection cannot be opened.
  ConnectionLease lease();
  // Opens the shared connection (Connect) or closes it (DisConnect): a worker
  // that holds it is cancelled and given up first.
  void openShared(const tds::LoginOptions &options);
  void closeShared();
  // BEGIN (delta 1), COMMIT (-1) or ROLLBACK (0) TRANSACTION on the calling
  // thread's connection; a transaction open on the shared connection keeps it
  // from being lent.
  void transaction(const tds::Sql &statement, int delta);
  // The calling thread's connection answers (a round trip).
  bool isAlive();

private:
  friend class ConnectionLease;
  friend class ConnectionInUse;
  tds::BatchResult runOn(tds::Connection &c, const tds::Sql &sql, QString *messages);
  tds::BatchResult executeOn(tds::Connection &c, const tds::Sql &sql,
                             const std::function<void(const tds::Message &)> &watch = {});
  static tds::BatchResult finish(tds::BatchResult r, QString *messages);
  bool takeShared();          // the shared connection for this thread, when free
  void giveBackShared();
  std::mutex sharedMutex_;
  std::condition_variable sharedFree_;
  std::thread::id sharedUser_;
  int sharedDepth_ = 0;
  int transactionDepth_ = 0;  // on the shared connection
  std::mutex overflowMutex_;
  std::unique_ptr<tds::Connection> overflow_;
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
  // A leading blank belongs to the name ([ t] is not [t]); trailing ones
  // never count.
  QString Name() const { return chopTrailing(row_.value(QStringLiteral("Name")).toString()); }
  QString Owner() const { return chopTrailing(row_.value(QStringLiteral("Owner")).toString()); }
  // The catalog row it was read from: a second object of the same state is
  // made from it (one that a worker may use on its own).
  const QVariantMap &row() const { return row_; }
  const CorePtr &core() const { return core_; }
protected:
  static QString chopTrailing(QString s) {
    while (!s.isEmpty() && s.back().isSpace())
      s.chop(1);
    return s;
  }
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
