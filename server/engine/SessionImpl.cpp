/*
 * Holds one session's SQLite connection and the state around it: attached databases, cached insert
 * plans, cancellation and cursor lookups. A database is attached on first use through schemaOf,
 * which hands back its alias for use in SQL text, and detachStale drops it once the engine's
 * database generation shows it changed. Cancelling only sets a flag, which the busy and progress
 * handlers read while SQLite runs. What other threads may ask for, such as the last batch text and
 * the disconnect callback, is guarded by sideMu_. Storage errors leave as SqlError.
 */
#include "SessionImpl.h"

#include "Catalog.h"
#include "Parser.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace septima::srv {

// Three of the options are kept twice, as flags and as ON/OFF text, and both must agree.
// ANSI_NULL_DFLT_ON and ANSI_WARNINGS are set here as text only.
void SessionImpl::startOptions(bool ansi) {
  const char *value = ansi ? "ON" : "OFF";
  options_.quotedIdentifier = options_.ansiNulls = options_.ansiPadding = ansi;
  for (const char *o : {"ANSI_NULLS", "ANSI_NULL_DFLT_ON", "ANSI_PADDING", "ANSI_WARNINGS", "QUOTED_IDENTIFIER"})
    options_.other[o] = value;
}

SessionImpl::SessionImpl(EngineImpl &engine, int spid, bool system)
    : engine_(engine), spid_(spid), system_(system), storage_(system ? nullptr : &engine.storagePool) {
  storage_.observe(&metadata_);
  // An alias means something only on this connection, so the committed tables are recorded under
  // the database id, which other sessions share.
  storage_.onTablesCommitted([this](const std::string &alias, std::vector<std::string> tables) {
    engine_.changedTables.add(storage_.dbidOf(alias), std::move(tables));
  });
  sqlite3_busy_handler(db(), &SessionImpl::busyWait, this);
  sqlite3_progress_handler(db(), 1000, &SessionImpl::progress, this);
  registerFunctions(db(), this);
  // a connection an ended session left may hold databases that went since
  detachStale();
  identity_.loginTime = nowIsoText();
  lastBatchTime = identity_.loginTime;
  seenDbGen_ = 0;
  if (!system_) engine_.registerSession(this);
}

sql::StatementShapes &SessionImpl::statementShapes() {
  if (!shapes_) shapes_ = std::make_unique<sql::StatementShapes>();
  return *shapes_;
}

// Moves a plan that is found to the front of the list, so the back holds the one unused for
// longest. Splicing keeps the node in place, so the map's iterators and key views stay valid. The
// returned pointer holds until keepInsertPlan evicts that plan.
const SessionImpl::InsertPlan *SessionImpl::findInsertPlan(const std::string &key) {
  auto it = planByKey_.find(key);
  if (it == planByKey_.end()) return nullptr;
  if (it->second != plans_.begin()) plans_.splice(plans_.begin(), plans_, it->second);
  return &*it->second;
}

void SessionImpl::keepInsertPlan(InsertPlan plan) {
  if (planByKey_.count(plan.key)) return;
  if (plans_.size() >= kInsertPlans) {
    // The map's key is a view into the plan's own string, so the map entry must go before the plan
    // does. For the same reason the new plan is put in the list first and its key taken from
    // there.
    planByKey_.erase(std::string_view(plans_.back().key));
    plans_.pop_back();
  }
  plans_.push_front(std::move(plan));
  planByKey_.emplace(std::string_view(plans_.front().key), plans_.begin());
}

SessionImpl::~SessionImpl() {
  if (!system_) {
    // global temporary tables and procedures this session made end with it;
    // a call under way in another session has its body already
    auto owned = engine_.globalTemps.takeOwnedBy(spid_);
    if (!owned.empty()) {
      // A cancel still set would make the progress and busy handlers stop the drops below.
      cancelled_ = false;
      if (tranCount > 0) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
      tranCount = 0;
      engine_.locks.endTran(spid_);
      for (auto &o : owned) {
        try {
          // Each drop is tried on its own: one that fails does not keep the others from running,
          // and no exception may leave a destructor.
          runInternal((o.kind == GlobalTempTables::Procedure ? "DROP PROCEDURE tempdb.." : "DROP TABLE tempdb..") + quoteName(o.name));
        } catch (...) {
        }
      }
    }
  }
  if (!system_) engine_.unregisterSession(this);
  if (tranCount > 0) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
  engine_.locks.forget(spid_);
  // the connection may go to the next session: databases gone since go first
  seenDbGen_ = 0;
  detachStale();
}

// Another connection holds the write lock: wait for it (up to 30 s), shown
// meanwhile as blocked by the session holding it.
int SessionImpl::busyWait(void *self, int count) {
  auto *s = static_cast<SessionImpl *>(self);
  if (s->cancelled_ || !s->busyWaits) return 0;
  if (count == 0) {
    s->waitStart_ = std::chrono::steady_clock::now();
    if (!s->system_) s->engine_.locks.waitStarted(s->spid_);
  }
  // Returning 0 makes SQLite give up with a busy error, and 1 makes it try again. The pauses grow
  // with count: the first 10 tries sleep 1 ms each, the next 40 sleep 5 ms, later ones 20 ms.
  if (std::chrono::steady_clock::now() - s->waitStart_ > std::chrono::milliseconds(30000)) {
    s->engine_.locks.waitEnded(s->spid_);
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : count < 50 ? 5 : 20));
  return 1;
}

// Stops a statement of a cancelled request. SQLite ends an interrupted
// statement that writes by rolling back the whole transaction, so inside a
// transaction a writing statement is left to the dialect's functions, which
// fail it alone (the transaction stays open, as after an attention).
int SessionImpl::progress(void *self) {
  auto *s = static_cast<SessionImpl *>(self);
  if (!s->cancelled_.load(std::memory_order_relaxed) || s->shielded.load() > 0) return 0;
  if (s->tranCount.load() > 0)
    for (sqlite3_stmt *st = sqlite3_next_stmt(s->db(), nullptr); st; st = sqlite3_next_stmt(s->db(), st))
      if (sqlite3_stmt_busy(st) && !sqlite3_stmt_readonly(st)) return 0;
  return 1;
}

void SessionImpl::cancel() { cancelled_ = true; }

void SessionImpl::setDisconnect(std::function<void()> disconnect) {
  std::lock_guard<std::mutex> l(sideMu_);
  disconnect_ = std::move(disconnect);
}

// The interrupt also stops a writing statement inside a transaction, which progress() would let
// run on. The callback runs with sideMu_ held, so it must not call back into a method that takes
// that mutex.
void SessionImpl::kill() {
  cancel();
  sqlite3_interrupt(db()); // the connection ends and its transaction with it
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
  // Keeps at most the first 255 bytes: a batch of 300 loses its last 45, a shorter one is kept
  // whole.
  lastBatch_.assign(text.substr(0, 255));
  lastRpcParams_ = rpcParams;
}

// A database is attached when the session first uses it: SQLite reads the
// whole schema of every attached file on the next statement, so a session
// attaching every database would pay for all of them.
void SessionImpl::detachStale() {
  const uint64_t g = engine_.databaseGeneration();
  if (g == seenDbGen_) return;
  // The generation is not recorded yet, so the first call after the transaction ends still does
  // the check.
  if (storage_.inTransaction()) return;
  seenDbGen_ = g;
  // Ids are collected first because detaching changes the container being walked.
  std::vector<int> stale;
  for (const auto &[dbid, a] : storage_.attached()) {
    auto d = engine_.database(dbid);
    // gone, its dbid now names another database's file, or its files were replaced
    if (!d || d->hostPath != a.hostPath || d->incarnation != a.incarnation || d->offline || d->loading) stale.push_back(dbid);
  }
  for (int dbid : stale) {
    storage_.detach(dbid);
    metadata_.forget();
  }
}

void SessionImpl::attachAll() {
  if (storage_.inTransaction()) return;
  detachStale();
  if (attachedAllGen_ == seenDbGen_) return;
  // Recorded before the loop, so a database that fails to open is not tried again on every call,
  // only after the generation changes.
  attachedAllGen_ = seenDbGen_;
  for (const auto &d : engine_.databases()) {
    // Stopping at the limit keeps schemaOf from detaching one database to make room for the next.
    if (storage_.attached().size() >= Storage::kMaxAttached) break;
    if (!storage_.aliasOf(d.dbid) && !d.offline && !d.loading) {
      try {
        schemaOf(d.dbid);
      } catch (const SqlError &) {
      }
    }
  }
}

void SessionImpl::releaseDatabase(int dbid) {
  if (!storage_.aliasOf(dbid)) return;
  storage_.detach(dbid);
  metadata_.forget();
}

// Returns the alias of a database, attaching it if needed. One already attached is answered at
// once, even inside a transaction; the checks below apply only to a new attach. Ask again instead
// of keeping the alias, since a later call may detach that database to make room.
std::string SessionImpl::schemaOf(int dbid) {
  if (auto alias = storage_.aliasOf(dbid)) return *alias;
  auto d = engine_.database(dbid);
  if (!d) throw SqlError(911, "Could not locate entry in sysdatabases for database id " + std::to_string(dbid) + ".");
  if (d->offline) throw SqlError(942, "Database '" + d->name + "' cannot be opened because it is offline.", 14);
  if (d->loading) throw SqlError(927, "Database '" + d->name + "' cannot be opened. It is in the middle of a restore.", 14);
  if (storage_.inTransaction())
    throw SqlError(3906, "Database '" + d->name + "' cannot be opened inside a transaction; use it before BEGIN TRANSACTION.");
  if (storage_.attached().size() >= Storage::kMaxAttached) {
    // make room: drop a database this session is not using
    for (const auto &[other, a] : storage_.attached()) {
      // The current database and dbid 1 are never the ones dropped. The loop ends right after the
      // detach, which changes the container it walks.
      if (other == currentDbId || other == 1) continue;
      storage_.detach(other);
      break;
    }
  }
  try {
    return storage_.attach(dbid, d->hostPath, d->incarnation);
  } catch (const StorageError &e) {
    throw SqlError(946, "Cannot open database '" + d->name + "': " + e.what() + ".");
  }
}

std::string SessionImpl::currentDbName() {
  auto d = engine_.database(currentDbId.load());
  return d ? d->name : std::string("master");
}

// Falls back to "guest" when the user id is negative, has no row in sysusers, or the lookup throws
// an SqlError.
std::string SessionImpl::userName() {
  try {
    const int uid = rights_.userId(currentDbId);
    if (uid >= 0)
      if (auto n = queryText("SELECT name FROM " + currentSchema() + ".sysusers WHERE uid = " + std::to_string(uid))) return *n;
  } catch (const SqlError &) {
  }
  return "guest";
}

int SessionImpl::dbidOfSchema(const std::string &schema) const { return storage_.dbidOf(schema); }

bool SessionImpl::useDatabase(const DbInfo &db) {
  // Attaching comes first: if it throws, the current database stays as it was.
  schemaOf(db.dbid);
  currentDbId = db.dbid;
  return true;
}

sqlite3_stmt *SessionImpl::prepare(const std::string &sql) {
  try {
    return storage_.prepare(sql);
  } catch (const StorageError &e) {
    throw SqlError::fromStorage(e);
  }
}

void SessionImpl::exec(const std::string &sql) {
  try {
    storage_.exec(sql);
  } catch (const StorageError &e) {
    throw SqlError::fromStorage(e);
  }
}

// The fallback serves only when the query yields no text. Text that does not start with a number
// counts as 0, and "12abc" as 12.
int64_t SessionImpl::queryInt(const std::string &sql, int64_t fallback) {
  auto t = queryText(sql);
  return t ? std::atoll(t->c_str()) : fallback;
}

std::optional<std::string> SessionImpl::queryText(const std::string &sql) {
  try {
    return storage_.queryText(sql);
  } catch (const StorageError &e) {
    throw SqlError::fromStorage(e);
  }
}

} // namespace septima::srv

namespace septima::srv {

// A local cursor hides a global one of the same name unless globalOnly is set. A local entry
// without a cursor falls through to the global ones.
std::shared_ptr<Cursor> SessionImpl::findCursor(const std::string &name, bool globalOnly) {
  if (!globalOnly) {
    auto it = vars_.find(localCursorKey(name));
    if (it != vars_.end() && it->second.cursor) return it->second.cursor;
  }
  auto g = cursors_.global.find(lowerAscii(name));
  return g == cursors_.global.end() ? nullptr : g->second;
}

// Gives -3 when the name is unknown, -2 for a variable with no cursor assigned, -1 for a closed
// cursor, 0 for an open one with no rows and 1 otherwise. A dynamic cursor that is open gives 1
// without its rows being looked at.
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
  // lastOpened does not keep its cursor alive, so one already freed counts as 0 rows, like a
  // closed one. An open dynamic cursor reports -1 in place of a count.
  auto c = cursors_.lastOpened.lock();
  if (!c || !c->open) return 0;
  if (c->dynamic) return -1;
  return int64_t(c->rows.size());
}

} // namespace septima::srv
