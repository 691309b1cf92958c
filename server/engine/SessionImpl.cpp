#include "SessionImpl.h"

#include "Catalog.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace septima::srv {

std::string quoteId(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string quoteLit(std::string_view text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

SessionImpl::SessionImpl(EngineImpl &engine, int spid, bool system) : engine_(engine), spid_(spid), system_(system) {
  if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                            SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open a database connection");
  sqlite3_busy_handler(conn_, &SessionImpl::busyWait, this);
  // an unknown "name" must be an error, never a string
  sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_extended_result_codes(conn_, 1);
  registerFunctions(conn_, this);
  sqlite3_exec(conn_, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF", nullptr, nullptr, nullptr);
  identity_.loginTime = nowIsoText();
  lastBatchTime = identity_.loginTime;
  seenDbGen_ = 0;
  if (!system_) engine_.registerSession(this);
}

SessionImpl::~SessionImpl() {
  if (!system_) {
    // global temporary tables this session made end with it
    auto owned = engine_.globalTemps.takeOwnedBy(spid_);
    if (!owned.empty()) {
      cancelled_ = false;
      if (tranCount > 0) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
      tranCount = 0;
      engine_.locks.endTran(spid_);
      for (auto &name : owned) {
        try {
          runInternal("DROP TABLE tempdb.." + quoteName(name));
        } catch (...) {
        }
      }
    }
  }
  if (!system_) engine_.unregisterSession(this);
  if (tranCount > 0) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  engine_.locks.forget(spid_);
  for (auto &[k, st] : stmtCache_) sqlite3_finalize(st);
  stmtCache_.clear();
  sqlite3_close_v2(conn_);
}

// Another connection holds the write lock: wait for it (up to 30 s), shown
// meanwhile as blocked by the session holding it.
int SessionImpl::busyWait(void *self, int count) {
  auto *s = static_cast<SessionImpl *>(self);
  if (s->cancelled_) return 0;
  if (count == 0) {
    s->waitStart_ = std::chrono::steady_clock::now();
    if (!s->system_) s->engine_.locks.waitStarted(s->spid_);
  }
  if (std::chrono::steady_clock::now() - s->waitStart_ > std::chrono::milliseconds(30000)) {
    s->engine_.locks.waitEnded(s->spid_);
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : count < 50 ? 5 : 20));
  return 1;
}

void SessionImpl::cancel() {
  cancelled_ = true;
  sqlite3_interrupt(conn_);
}

void SessionImpl::setDisconnect(std::function<void()> disconnect) {
  std::lock_guard<std::mutex> l(sideMu_);
  disconnect_ = std::move(disconnect);
}

void SessionImpl::kill() {
  cancel();
  std::lock_guard<std::mutex> l(sideMu_);
  if (disconnect_) disconnect_();
}

std::string SessionImpl::lastBatchText() {
  std::lock_guard<std::mutex> l(sideMu_);
  return lastBatch_;
}

int SessionImpl::lastRpcParams() {
  std::lock_guard<std::mutex> l(sideMu_);
  return lastRpcParams_;
}

void SessionImpl::setLastBatch(std::string_view text, int rpcParams) {
  std::lock_guard<std::mutex> l(sideMu_);
  lastBatch_.assign(text.substr(0, 255));
  lastRpcParams_ = rpcParams;
}

void SessionImpl::detachStale() {
  const uint64_t g = engine_.databaseGeneration();
  if (g == seenDbGen_) return;
  if (sqlite3_get_autocommit(conn_) == 0) return;
  seenDbGen_ = g;
  // databases cannot be attached inside a transaction: attach what fits now
  for (const auto &d : engine_.databases()) {
    if (attached_.size() >= 9) break;
    if (!attached_.count(d.dbid)) {
      try {
        schemaOf(d.dbid);
      } catch (const SqlError &) {
      }
    }
  }
  for (auto it = attached_.begin(); it != attached_.end();) {
    auto d = engine_.database(it->first);
    // gone, or its dbid now names another database's file
    if (!d || d->hostPath != attachedPath_[it->first]) {
      for (auto &[k, st] : stmtCache_) sqlite3_finalize(st);
      stmtCache_.clear();
      sqlite3_exec(conn_, ("DETACH DATABASE " + it->second).c_str(), nullptr, nullptr, nullptr);
      attachedPath_.erase(it->first);
      metaCache.clear();
      it = attached_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string SessionImpl::schemaOf(int dbid) {
  auto it = attached_.find(dbid);
  if (it != attached_.end()) return it->second;
  auto d = engine_.database(dbid);
  if (!d) throw SqlError(911, "Could not locate entry in sysdatabases for database id " + std::to_string(dbid) + ".");
  if (sqlite3_get_autocommit(conn_) == 0)
    throw SqlError(3906, "Database '" + d->name + "' cannot be opened inside a transaction; use it before BEGIN TRANSACTION.");
  if (attached_.size() >= 9) {
    // make room: drop a database this session is not using
    for (auto a = attached_.begin(); a != attached_.end(); ++a) {
      if (a->first == currentDbId || a->first == 1) continue;
      for (auto &[k, st] : stmtCache_) sqlite3_finalize(st);
      stmtCache_.clear();
      sqlite3_exec(conn_, ("DETACH DATABASE " + a->second).c_str(), nullptr, nullptr, nullptr);
      attachedPath_.erase(a->first);
      attached_.erase(a);
      break;
    }
  }
  const std::string schema = "d" + std::to_string(dbid);
  std::string sql = "ATTACH DATABASE " + quoteLit(d->hostPath) + " AS " + schema;
  char *err = nullptr;
  if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "";
    sqlite3_free(err);
    throw SqlError(946, "Cannot open database '" + d->name + "': " + m + ".");
  }
  sqlite3_exec(conn_, ("PRAGMA " + schema + ".journal_mode = WAL; PRAGMA " + schema + ".synchronous = NORMAL").c_str(),
               nullptr, nullptr, nullptr);
  attached_[dbid] = schema;
  attachedPath_[dbid] = d->hostPath;
  return schema;
}

std::string SessionImpl::currentDbName() {
  auto d = engine_.database(currentDbId.load());
  return d ? d->name : std::string("master");
}

std::string SessionImpl::userName() {
  try {
    const int uid = rights_.userId(currentDbId);
    if (uid >= 0)
      if (auto n = queryText("SELECT name FROM " + currentSchema() + ".sysusers WHERE uid = " + std::to_string(uid))) return *n;
  } catch (const SqlError &) {
  }
  return "guest";
}

int SessionImpl::dbidOfSchema(const std::string &schema) const {
  for (const auto &[dbid, alias] : attached_)
    if (alias == schema) return dbid;
  return 2; // the session's own temporary tables live in tempdb
}

bool SessionImpl::useDatabase(const DbInfo &db) {
  schemaOf(db.dbid);
  currentDbId = db.dbid;
  return true;
}

sqlite3_stmt *SessionImpl::prepare(const std::string &sql) {
  auto it = stmtCache_.find(sql);
  if (it != stmtCache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(conn_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    std::string m = sqlite3_errmsg(conn_);
    throw SqlError(-1, m);
  }
  if (stmtCache_.size() > 200) {
    for (auto &[k, s] : stmtCache_) sqlite3_finalize(s);
    stmtCache_.clear();
  }
  stmtCache_[sql] = st;
  return st;
}

void SessionImpl::exec(const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "";
    sqlite3_free(err);
    throw SqlError(-1, m);
  }
}

int64_t SessionImpl::queryInt(const std::string &sql, int64_t fallback) {
  auto t = queryText(sql);
  return t ? std::atoll(t->c_str()) : fallback;
}

std::optional<std::string> SessionImpl::queryText(const std::string &sql) {
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string m = sqlite3_errmsg(conn_);
    throw SqlError(-1, m);
  }
  std::optional<std::string> r;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    r = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return r;
}

} // namespace septima::srv

namespace septima::srv {

std::shared_ptr<Cursor> SessionImpl::findCursor(const std::string &name, bool globalOnly) {
  if (!globalOnly) {
    auto it = vars_.find(localCursorKey(name));
    if (it != vars_.end() && it->second.cursor) return it->second.cursor;
  }
  auto g = cursors_.global.find(lowerAscii(name));
  return g == cursors_.global.end() ? nullptr : g->second;
}

int SessionImpl::cursorStatus(const std::string &scope, const std::string &name) {
  const std::string sc = lowerAscii(scope);
  std::shared_ptr<Cursor> c;
  if (sc == "local") {
    auto it = vars_.find(localCursorKey(name));
    if (it == vars_.end()) return -3;
    c = it->second.cursor;
  } else if (sc == "global") {
    auto it = cursors_.global.find(lowerAscii(name));
    if (it == cursors_.global.end()) return -3;
    c = it->second;
  } else if (sc == "variable") {
    auto it = vars_.find(lowerAscii(name));
    if (it == vars_.end()) return -3;
    if (!it->second.cursor) return -2;
    c = it->second.cursor;
  } else {
    throw SqlError(16902, "CURSOR_STATUS: the scope must be 'local', 'global' or 'variable', not '" + scope + "'.", 16, true);
  }
  if (!c) return -3;
  if (!c->open) return -1;
  if (c->dynamic) return 1;
  return c->rows.empty() ? 0 : 1;
}

int64_t SessionImpl::cursorRows() {
  auto c = cursors_.lastOpened.lock();
  if (!c || !c->open) return 0;
  if (c->dynamic) return -1;
  return int64_t(c->rows.size());
}

} // namespace septima::srv
