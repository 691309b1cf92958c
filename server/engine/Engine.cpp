#include "AgentService.h"
#include "Catalog.h"
#include "Convert.h"
#include "DatabaseAccess.h"
#include "DatabaseFiles.h"
#include "ErrorLog.h"
#include "Host.h"
#include "PropertyFunctions.h"
#include "HostAccounts.h"
#include "LoginStatus.h"
#include "Roles.h"
#include "ServerMessages.h"
#include "SystemProcs.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace septima::srv {

namespace fs = std::filesystem;

// ---- passwords: pbkdf2-sha256$iterations$salt$hash (hex)
namespace {
constexpr int kIterations = 20000;

std::string hex(const unsigned char *p, size_t n) { return conv::formatBinary(Bytes(p, p + n)).substr(2); }

std::vector<unsigned char> unhex(const std::string &h) {
  std::vector<unsigned char> r;
  for (size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return r;
}

std::vector<unsigned char> derive(const std::string &password, const std::vector<unsigned char> &salt, int iterations) {
  std::vector<unsigned char> out(32);
  PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations, EVP_sha256(),
                    int(out.size()), out.data());
  return out;
}
} // namespace

std::string hashPassword(const std::string &password) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes for a password salt");
  auto h = derive(password, std::vector<unsigned char>(salt, salt + 16), kIterations);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + hex(salt, 16) + "$" + hex(h.data(), h.size());
}

bool verifyPassword(const std::string &password, const std::string &stored) {
  auto a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  int it = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
  if (it <= 0) return false;
  auto want = unhex(stored.substr(c + 1));
  auto got = derive(password, unhex(stored.substr(b + 1, c - b - 1)), it);
  if (want.size() != got.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < got.size(); ++i) diff |= static_cast<unsigned char>(want[i] ^ got[i]);
  return diff == 0;
}

// ---- engine
namespace {
// Runs once each procedure of master marked by sp_procoption, as sa; what
// fails is written to the error log and does not stop the server.
void runStartupProcedures(SessionImpl &sys, const EngineOptions &o) {
  std::vector<std::string> names;
  sqlite3_stmt *st = nullptr;
  const std::string sql = "SELECT name FROM " + sys.schemaOf(1) + ".sysobjects WHERE rtrim(xtype) = 'P' AND uid = 1 AND (status & " +
                          std::to_string(objstatus::kStartup) + ") <> 0 ORDER BY id";
  if (sqlite3_prepare_v2(sys.db(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      if (auto t = sqlite3_column_text(st, 0)) names.emplace_back(reinterpret_cast<const char *>(t));
  sqlite3_finalize(st);
  for (const auto &name : names) {
    if (o.errorLog) o.errorLog->write("spid1", "Running startup procedure '" + name + "'.");
    try {
      sys.currentDbId = 1;
      sys.runInternal("EXEC master.dbo." + quoteName(name));
    } catch (const std::exception &e) {
      if (o.errorLog) o.errorLog->write("spid1", "Startup procedure '" + name + "' failed: " + e.what());
    }
  }
  sys.currentDbId = 1;
}
} // namespace

EngineImpl::EngineImpl(const EngineOptions &o) : opt_(o) {
  if (opt_.serverName.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    opt_.serverName = upperAscii(host);
  }
  std::error_code ec;
  fs::create_directories(opt_.dataDir, ec);
  if (!HostPaths(opt_.dataDir).createLayout()) throw std::runtime_error("cannot create the data folders in " + opt_.dataDir);
  const std::string master = hostPath("C:\\MSSQL7\\DATA\\master.mdf");
  if (!fs::exists(master)) {
    bootstrap();
  } else {
    loadDatabases();
    SessionImpl sys(*this, 1, true);
    sys.identity().login = "sa";
    sys.identity().sysadmin = true;
    syncMasterContent(sys);
    for (const DbInfo &d : dbs_) {
      // the header answers for most files without loading their schema
      if (d.dbid == 2 || d.loading || dbfiles::headerApplicationId(d.hostPath) == uint32_t(kPaddingKeptMark)) continue;
      try {
        keepPaddingOfOlderFile(sys, d.dbid);
      } catch (const std::exception &) {
        // an unreadable database is reported when it is used
      }
    }
    ensureMsdbContent(sys);
    ensureAgentTables(sys);
    runStartupProcedures(sys, opt_);
  }
  agent_ = std::make_unique<EngineAgent>(*this);
  agent_->startWithServer();
}

EngineImpl::~EngineImpl() { agent_.reset(); }

std::string EngineImpl::version() const {
  return "Septima Local Server  7.00 - " + opt_.reportedVersion + " (Intel X86) \n\tCopyright (c) Septima contributors\n\t" +
         opt_.edition + " on Linux\n";
}

std::string EngineImpl::hostPath(std::string_view win) const {
  // refused paths (outside a drive, UNC, relative) come back empty
  auto real = HostPaths(opt_.dataDir).toReal(win);
  return real ? *real : std::string();
}

std::vector<DbInfo> EngineImpl::databases() {
  std::lock_guard<std::mutex> l(mu_);
  return dbs_;
}
std::optional<DbInfo> EngineImpl::database(std::string_view name) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto &d : dbs_)
    if (iequals(d.name, name)) return d;
  return std::nullopt;
}
std::optional<DbInfo> EngineImpl::database(int dbid) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto &d : dbs_)
    if (d.dbid == dbid) return d;
  return std::nullopt;
}
void EngineImpl::addDatabase(const DbInfo &d) {
  std::lock_guard<std::mutex> l(mu_);
  dbs_.push_back(d);
  ++dbGen_;
}
void EngineImpl::removeDatabase(int dbid) {
  {
    std::lock_guard<std::mutex> l(mu_);
    std::erase_if(dbs_, [&](const DbInfo &d) { return d.dbid == dbid; });
    ++dbGen_;
    changedTables.forget(dbid);
  }
  storagePool.clear(); // its files go: no kept connection may hold them
}

int EngineImpl::newDbid(int highestInMaster) {
  std::lock_guard<std::mutex> l(mu_);
  highestDbid_ = std::max({highestDbid_, highestInMaster, 4}) + 1;
  return highestDbid_;
}

void EngineImpl::noteDbid(int dbid) {
  std::lock_guard<std::mutex> l(mu_);
  highestDbid_ = std::max(highestDbid_, dbid);
}

bool EngineImpl::withDatabaseReleased(int dbid, SessionImpl &caller, const std::function<bool(const DbInfo &)> &work) {
  DbInfo db;
  std::vector<std::unique_lock<std::mutex>> held;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = std::find_if(dbs_.begin(), dbs_.end(), [&](const DbInfo &d) { return d.dbid == dbid; });
    if (it == dbs_.end() || it->offline || caller.currentDbId == dbid || caller.storage().inTransaction()) return false;
    // a session busy with a request cannot let go now; nor one that uses it
    // or keeps a transaction open (its files cannot be let go inside one)
    for (auto *s : sessions_) {
      if (s == &caller) continue;
      std::unique_lock<std::mutex> lock(s->connMu_, std::try_to_lock);
      if (!lock.owns_lock() || s->currentDbId == dbid || s->storage().inTransaction()) return false;
      held.push_back(std::move(lock));
    }
    it->offline = true;
    ++dbGen_;
    for (auto *s : sessions_)
      if (s != &caller) s->releaseDatabase(dbid);
    db = *it;
  }
  held.clear();
  storagePool.clear(); // no kept connection may hold the files work() replaces
  caller.releaseDatabase(dbid);
  const bool done = work(db);
  std::lock_guard<std::mutex> l(mu_);
  for (auto &d : dbs_)
    if (d.dbid == dbid) {
      d.offline = false;
      if (done) ++d.incarnation;
    }
  ++dbGen_;
  return done;
}

int EngineImpl::allocSpid() { return nextSpid_++; }
void EngineImpl::registerSession(SessionImpl *s) {
  std::lock_guard<std::mutex> l(mu_);
  sessions_.insert(s);
}
void EngineImpl::unregisterSession(SessionImpl *s) {
  std::lock_guard<std::mutex> l(mu_);
  sessions_.erase(s);
}
void EngineImpl::recordSetting(std::string_view key, std::optional<std::string> value) {
  written_[std::string(key)] = std::move(value);
}

std::map<std::string, std::optional<std::string>> EngineImpl::writtenSettings() {
  std::lock_guard<std::mutex> l(settingsMu_);
  return written_;
}

bool EngineImpl::killSession(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto *s : sessions_)
    if (s->spid() == spid) {
      s->kill();
      return true;
    }
  return false;
}

std::optional<InputBuffer> EngineImpl::inputBuffer(int spid) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto *s : sessions_)
    if (s->spid() == spid) {
      InputBuffer b;
      b.eventInfo = s->lastBatchText();
      if (int n = s->lastRpcParams(); n >= 0) {
        b.eventType = "RPC Event";
        b.parameters = n;
      }
      return b;
    }
  return std::nullopt;
}

namespace {

// sysprocesses.cmd of a statement kind.
const char *commandName(int kind) {
  using sql::StmtKind;
  switch (StmtKind(kind)) {
  case StmtKind::Select: return "SELECT";
  case StmtKind::Insert: return "INSERT";
  case StmtKind::Update: return "UPDATE";
  case StmtKind::Delete: return "DELETE";
  case StmtKind::Truncate: return "TRUNCATE TABLE";
  case StmtKind::CreateTable: return "CREATE TABLE";
  case StmtKind::CreateIndex: return "CREATE INDEX";
  case StmtKind::CreateDatabase: return "CREATE DATABASE";
  case StmtKind::Waitfor: return "WAITFOR";
  case StmtKind::Exec: return "EXECUTE";
  case StmtKind::Declare: return "DECLARE";
  case StmtKind::SetVariable: return "SELECT";
  case StmtKind::If:
  case StmtKind::While: return "COND";
  case StmtKind::Dbcc: return "DBCC";
  case StmtKind::Backup: return "BACKUP DATABASE";
  case StmtKind::Restore: return "RESTORE DATABASE";
  case StmtKind::Kill: return "KILL";
  default: return "EXECUTE";
  }
}

} // namespace

std::vector<SessionSnapshot> EngineImpl::snapshot() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<SessionSnapshot> r;
  for (auto *s : sessions_) {
    SessionSnapshot x;
    x.spid = s->spid();
    x.dbid = s->currentDbId;
    x.login = s->identity().login;
    x.host = s->identity().host;
    x.program = s->identity().program;
    x.ntUser = s->identity().ntUser;
    x.netLibrary = "dbmssocn";
    x.netAddress = s->identity().netAddress;
    // A session in a request runs, unless it waits (WAITFOR, a lock).
    const bool inRequest = s->requests.load() > 0;
    x.blocked = locks.blockedBy(x.spid);
    x.status = inRequest && s->waits.load() == 0 && x.blocked == 0 ? "runnable" : "sleeping";
    x.cmd = inRequest ? commandName(s->runningKind.load()) : "AWAITING COMMAND";
    x.loginTime = s->identity().loginTime;
    x.lastBatch = s->lastBatchTime;
    x.openTran = s->tranCount;
    x.clientPid = s->identity().clientPid;
    r.push_back(x);
  }
  std::sort(r.begin(), r.end(), [](auto &a, auto &b) { return a.spid < b.spid; });
  return r;
}
bool EngineImpl::databaseInUse(int dbid, const SessionImpl *except) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto *s : sessions_)
    if (s != except && s->currentDbId == dbid) return true;
  return false;
}

int64_t EngineImpl::nextIdentity(const std::string &key, int64_t seedMinusInc, int64_t increment, int64_t currentMax) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = identity_.find(key);
  if (it == identity_.end()) {
    if (currentMax == INT64_MIN) return INT64_MIN;
    int64_t start = seedMinusInc;
    if (increment > 0 ? currentMax > start : currentMax < start) start = currentMax;
    it = identity_.emplace(key, start).first;
  }
  it->second += increment;
  return it->second;
}
void EngineImpl::setIdentity(const std::string &key, int64_t value) {
  std::lock_guard<std::mutex> l(mu_);
  identity_[key] = value;
}
void EngineImpl::forgetIdentity(const std::string &key, bool prefix) {
  std::lock_guard<std::mutex> l(mu_);
  if (!prefix) {
    identity_.erase(key);
    return;
  }
  std::erase_if(identity_, [&](const auto &kv) { return kv.first.rfind(key, 0) == 0; });
}
int64_t EngineImpl::nextTimestamp() {
  std::lock_guard<std::mutex> l(mu_);
  if (dbts_ == 0) dbts_ = int64_t(std::chrono::system_clock::now().time_since_epoch().count() / 1000);
  return ++dbts_;
}

namespace {
struct SysDb {
  int dbid;
  const char *name;
  const char *data;
  const char *log;
};
const SysDb kSystemDbs[] = {
    {1, "master", "master.mdf", "mastlog.ldf"},
    {2, "tempdb", "tempdb.mdf", "templog.ldf"},
    {3, "model", "model.mdf", "modellog.ldf"},
    {4, "msdb", "msdbdata.mdf", "msdblog.ldf"},
};
} // namespace

void EngineImpl::bootstrap() {
  for (auto &d : kSystemDbs) {
    DbInfo i;
    i.dbid = d.dbid;
    i.name = d.name;
    i.fileName = dataFolderWindows() + "\\" + d.data;
    i.hostPath = hostPath(i.fileName);
    dbs_.push_back(i);
  }
  SessionImpl sys(*this, 1, true);
  sys.identity().login = "sa";
  sys.identity().sysadmin = true;
  for (auto &d : kSystemDbs) {
    std::string schema = sys.schemaOf(d.dbid);
    sys.exec("BEGIN");
    createCatalogTables(sys, schema, d.dbid == 1);
    // every login may use tempdb and msdb, through guest
    if (d.dbid == 2 || d.dbid == 4) sys.exec("UPDATE " + schema + ".sysusers SET hasdbaccess = 1 WHERE uid = 2");
    const std::string data = dataFolderWindows() + "\\" + d.data, log = dataFolderWindows() + "\\" + d.log;
    sys.exec("INSERT INTO " + schema + ".sysfiles (fileid, groupid, size, maxsize, growth, status, perf, name, filename) VALUES "
             "(1, 1, 128, -1, 10, 1048578, 0, " + quoteLit(std::string(d.dbid == 1 ? "master" : d.dbid == 2 ? "tempdev" : d.dbid == 3 ? "modeldev" : "MSDBData")) +
             ", " + quoteLit(data) + "), (2, 0, 64, -1, 10, 1048642, 0, " +
             quoteLit(std::string(d.dbid == 1 ? "mastlog" : d.dbid == 2 ? "templog" : d.dbid == 3 ? "modellog" : "MSDBLog")) + ", " +
             quoteLit(log) + ")");
    sys.exec("COMMIT");
    dbfiles::createFile(hostPath(log), 64, false);
  }
  createMasterContent(sys, opt_);
  syncMasterContent(sys);
  sys.currentDbId = 1;
  ensureMsdbContent(sys);
  ensureAgentTables(sys);
  sys.currentDbId = 1;
  // the demonstration database
  sys.runInternal("CREATE DATABASE Emporium");
  sys.runInternal("USE Emporium\n" + demoDatabaseScript());
  for (const auto &batch : demoObjectBatches()) sys.runInternal(batch);
  sys.currentDbId = 1;
  createDemoJob(sys);
}

void EngineImpl::loadDatabases() {
  // master first, from its known place
  DbInfo m;
  m.dbid = 1;
  m.name = "master";
  m.fileName = dataFolderWindows() + "\\master.mdf";
  m.hostPath = hostPath(m.fileName);
  dbs_.push_back(m);
  SessionImpl sys(*this, 1, true);
  sqlite3_stmt *st = nullptr;
  std::string schema = sys.schemaOf(1);
  if (sqlite3_prepare_v2(sys.db(), ("SELECT dbid, name, filename, status FROM " + schema + ".sysdatabases WHERE dbid <> 1 ORDER BY dbid").c_str(),
                         -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error("master database is unreadable: " + std::string(sqlite3_errmsg(sys.db())));
  while (sqlite3_step(st) == SQLITE_ROW) {
    DbInfo d;
    d.dbid = sqlite3_column_int(st, 0);
    d.name = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
    d.fileName = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
    d.hostPath = hostPath(d.fileName);
    d.loading = (sqlite3_column_int64(st, 3) & 32) != 0;
    dbs_.push_back(d);
  }
  sqlite3_finalize(st);
  // tempdb starts empty on every start
  auto t = std::find_if(dbs_.begin(), dbs_.end(), [](auto &d) { return d.dbid == 2; });
  if (t != dbs_.end()) {
    dbfiles::removeDatabase(t->hostPath);
    // a log moved with ALTER DATABASE is made at its new place
    const auto moved = opt_.settings.find(std::string(kTempdbLogSetting));
    const std::string log = moved != opt_.settings.end() && !moved->second.empty() ? moved->second
                                                                                   : dataFolderWindows() + "\\templog.ldf";
    if (!std::filesystem::exists(hostPath(log))) dbfiles::createFile(hostPath(log), 64, false);
    std::string ts = sys.schemaOf(2);
    sys.exec("BEGIN");
    createCatalogTables(sys, ts, false);
    sys.exec("UPDATE " + ts + ".sysusers SET hasdbaccess = 1 WHERE uid = 2");
    sys.exec("INSERT INTO " + ts + ".sysfiles (fileid, groupid, size, maxsize, growth, status, perf, name, filename) VALUES "
             "(1, 1, 128, -1, 10, 1048578, 0, 'tempdev', " + quoteLit(t->fileName) + "), (2, 0, 64, -1, 10, 1048642, 0, 'templog', " +
             quoteLit(log) + ")");
    sys.exec("COMMIT");
  }
}

LoginResult EngineImpl::login(const LoginRequest &req) {
  LoginResult r;
  auto refuse = [&](int number, const std::string &text, int severity = 14) {
    Message m;
    m.number = number;
    m.severity = severity;
    m.text = text;
    m.server = opt_.serverName;
    noteMessageSent(number);
    if (messageLogged(number))
      if (auto *agent = agentService()) agent->errorLogged(number, severity, "master", text);
    r.error = m;
    r.session.reset();
    return std::move(r);
  };
  auto s = std::make_unique<SessionImpl>(*this, allocSpid());
  std::string loginName = req.user;
  if (req.trusted) {
    loginName = req.osAccount;
    if (loginName.empty()) return refuse(18452, "Login failed for user '(null)'. Reason: the connection is not a trusted connection.");
  }
  std::optional<LoginStatus> login = loginStatus(*s, loginName);
  if (req.trusted) {
    // A denial of the account or of any of its host groups shuts it out; a
    // granted group lets a member in as that group's login.
    bool denied = login && !login->mayConnect();
    if (!denied) {
      for (const std::string &g : hostaccounts::groupsOf(loginName)) {
        auto group = loginStatus(*s, g);
        if (!group || !group->ntName()) continue;
        if (!group->mayConnect()) {
          denied = true;
          break;
        }
        if (!login) login = std::move(group);
      }
    }
    if (denied) return refuse(18456, "Login failed for user '" + loginName + "'.");
    // the server's own OS account administers it, as local administrators do
    if (!login) {
      std::string own;
      if (auto *pw = getpwuid(geteuid())) own = pw->pw_name;
      auto slash = loginName.find('\\');
      std::string user = slash == std::string::npos ? loginName : loginName.substr(slash + 1);
      if (!own.empty() && user == own) login = loginStatus(*s, "BUILTIN\\Administrators");
      if (login) login->name = loginName;
    }
    if (!login || !login->ntName() || !login->mayConnect())
      return refuse(18456, "Login failed for user '" + loginName + "'.");
  } else {
    if (!login || login->ntName() || !login->mayConnect() || !verifyPassword(req.password, login->password))
      return refuse(18456, "Login failed for user '" + req.user + "'.");
  }
  const int dbid = login->dbid;
  s->identity().login = login->name;
  s->identity().sysadmin = login->sysadmin();
  s->identity().host = req.hostName;
  s->identity().program = req.appName;
  s->identity().netAddress = req.netAddress;
  s->identity().netLibrary = req.netLibrary;
  s->identity().clientPid = req.clientPid;
  if (req.trusted) s->identity().ntUser = loginName.substr(loginName.find('\\') == std::string::npos ? 0 : loginName.find('\\') + 1);
  std::optional<DbInfo> db;
  if (!req.database.empty()) {
    db = database(req.database);
    if (!db) return refuse(4060, "Cannot open database requested in login '" + req.database + "'. Login fails.", 11);
  } else {
    db = database(dbid);
    if (!db) db = database(1);
  }
  if (auto no = databaseUseRefusal(*s, db->dbid)) {
    if (no->number == 916 && !req.database.empty())
      return refuse(4060, "Cannot open database requested in login '" + req.database + "'. Login fails.", 11);
    if (!req.database.empty()) return refuse(no->number, no->what(), 14);
    db = database(1);
  }
  if (req.odbc) s->startOptions(*req.odbc);
  s->useDatabase(*db);
  r.database = db->name;
  r.language = "us_english";
  Message m1;
  m1.number = 5701;
  m1.text = "Changed database context to '" + db->name + "'.";
  m1.server = opt_.serverName;
  Message m2;
  m2.number = 5703;
  m2.text = "Changed language setting to us_english.";
  m2.server = opt_.serverName;
  r.infos = {m1, m2};
  r.session = std::move(s);
  return r;
}

std::unique_ptr<Engine> openEngine(const EngineOptions &options) {
  if (options.dataDir.empty()) throw std::runtime_error("no data folder given");
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  // nothing reads SQLite's memory statistics; kept, they take a process-wide
  // lock on every allocation
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return std::make_unique<EngineImpl>(options);
}

} // namespace septima::srv
