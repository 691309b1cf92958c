#include "DmoCore.h"
#include "SqlQuote.h"

#include <QPair>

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
    return n;
  }
  // A leading blank is part of a name: " t" must not find "t".
  n = name;
  while (!n.isEmpty() && n.back().isSpace())
    n.chop(1);
  return n;
}

tds::Sql cutToLength(const tds::Sql &text, int length) {
  return length > 0 && length < text.size() ? text.left(length) : text;
}

namespace {

// The leases the calling thread holds, by server object.
thread_local QList<QPair<const ServerCore *, tds::Connection *>> tlsLeases;

tds::Connection *leasedTo(const ServerCore *core) {
  for (const auto &l : tlsLeases)
    if (l.first == core)
      return l.second;
  return nullptr;
}

bool sameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True when the batch defines a procedure, view, trigger, default, rule or
// function: such a statement takes the whole batch, so nothing may be added
// in front of it or behind it. Comments, strings and quoted names are skipped.
bool definesModule(const QString &sql) {
  static const char *const kinds[] = {"PROC", "PROCEDURE", "VIEW", "TRIGGER", "DEFAULT", "RULE", "FUNCTION"};
  QString previous;
  const int n = int(sql.size());
  int i = 0;
  while (i < n) {
    const QChar ch = sql[i];
    if (ch == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n')
        ++i;
    } else if (ch == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      int depth = 0;
      while (i < n) {
        if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
          ++depth;
          i += 2;
        } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
          i += 2;
          if (--depth == 0)
            break;
        } else {
          ++i;
        }
      }
    } else if (ch == u'\'' || ch == u'"' || ch == u'[') {
      const QChar close = ch == u'[' ? QChar(u']') : ch;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          if (i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
      previous.clear();
    } else if (ch.isLetter() || ch == u'_' || ch == u'@' || ch == u'#') {
      const int start = i;
      while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'@' || sql[i] == u'#' || sql[i] == u'$'))
        ++i;
      const QString word = sql.mid(start, i - start).toUpper();
      if (previous == u"CREATE" || previous == u"ALTER")
        for (const char *k : kinds)
          if (word == QLatin1String(k))
            return true;
      previous = word;
    } else {
      if (!ch.isSpace())
        previous.clear();
      ++i;
    }
  }
  return false;
}

tds::Sql useStatement(const QString &db) {
  return "USE "_sql + tds::quoteName(db);
}

constexpr int kChangedDatabase = 5701; // "Changed database context to ..."

} // namespace

// ---- leases ----

ConnectionLease::ConnectionLease(ConnectionLease &&other) noexcept
    : core_(std::move(other.core_)), conn_(other.conn_), own_(std::move(other.own_)) {
  other.conn_ = nullptr;
}

ConnectionLease &ConnectionLease::operator=(ConnectionLease &&other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
    conn_ = other.conn_;
    own_ = std::move(other.own_);
    other.conn_ = nullptr;
  }
  return *this;
}

ConnectionLease::~ConnectionLease() {
  release();
}

void ConnectionLease::release() {
  if (!conn_)
    return;
  for (int i = 0; i < tlsLeases.size(); ++i)
    if (tlsLeases[i].first == core_.get() && tlsLeases[i].second == conn_) {
      tlsLeases.removeAt(i);
      break;
    }
  if (own_) {
    own_->close();
    own_.reset();
  } else {
    core_->giveBackShared();
  }
  conn_ = nullptr;
  core_.reset();
}

bool ServerCore::takeShared() {
  std::lock_guard<std::mutex> lock(sharedMutex_);
  if (sharedDepth_ > 0 && sharedUser_ != std::this_thread::get_id())
    return false;
  sharedUser_ = std::this_thread::get_id();
  ++sharedDepth_;
  return true;
}

void ServerCore::giveBackShared() {
  std::lock_guard<std::mutex> lock(sharedMutex_);
  if (sharedDepth_ > 0 && --sharedDepth_ == 0) {
    sharedUser_ = std::thread::id();
    sharedFree_.notify_all();
  }
}

// The connection a batch of the calling thread goes to, held for the batch:
// the thread's lease, else the shared connection when nobody else uses it,
// else the second connection of the same login.
class ConnectionInUse {
public:
  explicit ConnectionInUse(ServerCore &core) : core_(core) {
    if ((conn_ = leasedTo(&core)))
      return;
    if (core.takeShared()) {
      conn_ = &core.conn;
      shared_ = true;
      return;
    }
    overflowLock_ = std::unique_lock<std::mutex>(core.overflowMutex_);
    if (!core.overflow_)
      core.overflow_ = std::make_unique<tds::Connection>();
    if (!core.overflow_->isOpen() || core.overflow_->isDead()) {
      tds::LoginOptions o = core.login;
      o.database = core.conn.currentDatabase();
      try {
        core.overflow_->open(o);
      } catch (const tds::Error &e) {
        throw toError(e);
      }
    }
    conn_ = core.overflow_.get();
  }
  ~ConnectionInUse() {
    if (shared_)
      core_.giveBackShared();
  }
  tds::Connection &conn() const { return *conn_; }

private:
  ServerCore &core_;
  tds::Connection *conn_ = nullptr;
  bool shared_ = false;
  std::unique_lock<std::mutex> overflowLock_;
};

ConnectionLease ServerCore::lease() {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionLease l;
  l.core_ = shared_from_this();
  {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    if (transactionDepth_ == 0 && (sharedDepth_ == 0 || sharedUser_ == std::this_thread::get_id())) {
      sharedUser_ = std::this_thread::get_id();
      ++sharedDepth_;
      l.conn_ = &conn;
    }
  }
  if (!l.conn_) {
    l.own_ = std::make_unique<tds::Connection>();
    tds::LoginOptions o = login;
    o.database = conn.currentDatabase();
    try {
      l.own_->open(o);
    } catch (const tds::Error &e) {
      l.core_.reset();
      throw toError(e);
    }
    l.conn_ = l.own_.get();
  }
  tlsLeases.append({this, l.conn_});
  return l;
}

void ServerCore::openShared(const tds::LoginOptions &options) {
  closeShared();
  login = options;
  try {
    conn.open(options);
  } catch (const tds::Error &e) {
    throw toError(e);
  }
  connected = true;
}

void ServerCore::closeShared() {
  connected = false;
  // A worker's batch on the shared connection stops; its next one finds the
  // server object disconnected, so the worker gives the connection back.
  conn.cancel();
  {
    std::unique_lock<std::mutex> lock(sharedMutex_);
    sharedFree_.wait(lock, [this] { return sharedDepth_ == 0 || sharedUser_ == std::this_thread::get_id(); });
    conn.close();
    transactionDepth_ = 0;
  }
  std::lock_guard<std::mutex> lock(overflowMutex_);
  if (overflow_)
    overflow_->close();
}

void ServerCore::reconnect() {
  closeShared();
  openShared(login);
}

void ServerCore::transaction(const tds::Sql &statement, int delta) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionInUse use(*this);
  runOn(use.conn(), statement, nullptr);
  if (&use.conn() == &conn) {
    std::lock_guard<std::mutex> lock(sharedMutex_);
    transactionDepth_ = delta == 0 ? 0 : std::max(0, transactionDepth_ + delta);
  }
}

bool ServerCore::isAlive() {
  if (!connected)
    return false;
  try {
    ConnectionInUse use(*this);
    return use.conn().isAlive();
  } catch (const Error &) {
    return false;
  }
}

// ---- batches ----

tds::BatchResult ServerCore::runOn(tds::Connection &c, const tds::Sql &sql, QString *messages) {
  tds::BatchResult r = executeOn(c, sql);
  return finish(std::move(r), messages);
}

tds::BatchResult ServerCore::executeOn(tds::Connection &c, const tds::Sql &sql,
                                       const std::function<void(const tds::Message &)> &watch) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  // A connection known to be broken is made again before the batch goes out;
  // a batch that fails half way is never sent twice.
  if (c.isDead()) {
    if (!autoReconnect)
      throw Error(kErrNotConnected, QStringLiteral("The connection to the server is broken"));
    c.close();
    try {
      c.open(login);
    } catch (const tds::Error &e) {
      throw toError(e);
    }
  }
  try {
    if (!watch)
      return c.execute(sql);
    struct Watching : tds::CollectingSink {
      Watching(tds::BatchResult &out, const std::function<void(const tds::Message &)> &w) : CollectingSink(out), watch(w) {}
      bool message(const tds::Message &m) override {
        watch(m);
        return CollectingSink::message(m);
      }
      const std::function<void(const tds::Message &)> &watch;
    };
    tds::BatchResult out;
    Watching sink(out, watch);
    const tds::BatchStatus status = c.execute(sql, sink);
    out.failed = status.failed;
    out.cancelled = status.cancelled;
    return out;
  } catch (const tds::Error &e) {
    throw toError(e);
  }
}

tds::BatchResult ServerCore::finish(tds::BatchResult r, QString *messages) {
  if (messages)
    *messages = r.infoText();
  if (const tds::Message *m = r.firstError())
    throw Error(m->number, r.errorText());
  if (r.cancelled)
    throw Error(kErrCancelled, QStringLiteral("The command was cancelled"));
  if (r.failed)
    throw Error(kErrInvalidArgument, QStringLiteral("The command failed"));
  return r;
}

tds::BatchResult ServerCore::run(const tds::Sql &sql) {
  return run(sql, nullptr);
}

tds::BatchResult ServerCore::runWatched(const tds::Sql &sql, const std::function<void(const tds::Message &)> &watch) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionInUse use(*this);
  return finish(executeOn(use.conn(), sql, watch), nullptr);
}

tds::BatchResult ServerCore::run(const tds::Sql &sql, QString *messages) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionInUse use(*this);
  return runOn(use.conn(), sql, messages);
}

// One round trip: the batch goes out between a USE of the database and a USE
// back to the one the connection was in (known from the server's ENVCHANGE).
// A USE that fails ends the batch before the caller's statements run: the
// guard after it returns when the context did not change.
tds::BatchResult ServerCore::runIn(const QString &db, const tds::Sql &sql, QString *messages) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionInUse use(*this);
  tds::Connection &c = use.conn();
  QString previous = c.isDead() ? QString() : c.currentDatabase();
  if (previous.isEmpty()) {
    const tds::BatchResult r = runOn(c, "SELECT DB_NAME()"_sql, nullptr);
    if (!r.sets.isEmpty() && !r.sets.first().rows.isEmpty())
      previous = r.sets.first().rows.first().first().toString();
  }
  if (sameName(previous, db))
    return runOn(c, sql, messages);
  auto goBack = [&] {
    if (previous.isEmpty() || sameName(c.currentDatabase(), previous))
      return;
    try {
      runOn(c, useStatement(previous), nullptr);
    } catch (const Error &) {
    }
  };
  if (definesModule(sql.text())) {
    runOn(c, useStatement(db), nullptr);
    try {
      tds::BatchResult r = runOn(c, sql, messages);
      goBack();
      return r;
    } catch (...) {
      goBack();
      throw;
    }
  }
  tds::Sql batch = useStatement(db) + " IF DB_NAME() <> "_sql + tds::quoteLiteral(db) +
                   " BEGIN RETURN END "_sql + sql;
  if (!previous.isEmpty())
    batch += "\n"_sql + useStatement(previous);
  tds::BatchResult r;
  try {
    r = executeOn(c, batch);
  } catch (...) {
    goBack();
    throw;
  }
  // The two context messages are this function's, not the caller's.
  if (!r.messages.isEmpty() && r.messages.first().number == kChangedDatabase)
    r.messages.removeFirst();
  if (!previous.isEmpty() && sameName(c.currentDatabase(), previous) && !r.messages.isEmpty() &&
      r.messages.last().number == kChangedDatabase)
    r.messages.removeLast();
  goBack();
  return finish(std::move(r), messages);
}

tds::BatchResult ServerCore::runStatements(const tds::Sql &sql) {
  if (!connected)
    throw Error(kErrNotConnected, QStringLiteral("The server object is not connected"));
  ConnectionInUse use(*this);
  tds::Connection &c = use.conn();
  const QString previous = c.isDead() ? QString() : c.currentDatabase();
  tds::Sql batch = sql;
  if (!previous.isEmpty())
    batch += "\n"_sql + useStatement(previous);
  tds::BatchResult r = executeOn(c, batch);
  if (r.cancelled)
    throw Error(kErrCancelled, QStringLiteral("The command was cancelled"));
  if (r.failed && !r.hasError())
    throw Error(kErrInvalidArgument, QStringLiteral("The command failed"));
  return r;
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
