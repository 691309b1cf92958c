#include "ProcContextImpl.h"

#include "Catalog.h"
#include "ErrorLog.h"
#include "ServerSettings.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace septima::srv {

namespace {

// Keeps the last result set and the first error of a nested batch.
class QuerySink : public DiscardingSink {
public:
  QueryResult result;
  void columns(const std::vector<ColumnInfo> &cols) override {
    result.columns.clear();
    for (const auto &c : cols) result.columns.push_back(c.name);
    result.rows.clear();
  }
  void row(const std::vector<Value> &values) override { result.rows.push_back(values); }
  void message(const Message &m) override {
    if (m.severity > 10 && !result.error) result.error = m;
  }
};

// Passes result sets and messages on, each result set closed as a
// procedure's is; the nested batch's own closing DONE stays here.
class ForwardSink : public ForwardingSink {
public:
  using ForwardingSink::ForwardingSink;
  int firstError = 0;
  void columns(const std::vector<ColumnInfo> &cols) override {
    closeSet();
    inner_.columns(cols);
    open_ = true;
    rows_ = 0;
  }
  void row(const std::vector<Value> &values) override {
    inner_.row(values);
    ++rows_;
  }
  void done(const DoneInfo &d) override { closeSet(d.hasCount ? d.rowCount : rows_); }
  void message(const Message &m) override {
    if (m.severity > 10 && !firstError) firstError = m.number ? m.number : 50000;
    inner_.message(m);
  }
  void envChange(EnvKind, const std::string &, const std::string &) override {}
  void returnStatus(int32_t) override {}
  void returnValue(const OutputParam &) override {}
  void closeSet(int64_t count = -1) {
    if (!open_) return;
    if (count < 0) count = rows_;
    open_ = false;
    DoneInfo d;
    d.kind = DoneKind::DoneInProc;
    d.more = true;
    d.hasCount = true;
    d.curCmd = 0xC1;
    d.rowCount = count;
    inner_.done(d);
  }

private:
  bool open_ = false;
  int64_t rows_ = 0;
};

} // namespace

int CatalogConfigStore::read(const char *table, const ConfigOption &o) {
  return int(s_.queryInt("SELECT value FROM " + s_.schemaOf(1) + "." + table + " WHERE config = " + std::to_string(o.number),
                         o.defaultValue));
}

void CatalogConfigStore::write(const char *table, const ConfigOption &o, int v) {
  const std::string t = s_.schemaOf(1) + "." + table;
  if (s_.queryText("SELECT 1 FROM " + t + " WHERE config = " + std::to_string(o.number)))
    s_.exec("UPDATE " + t + " SET value = " + std::to_string(v) + " WHERE config = " + std::to_string(o.number));
  else
    s_.exec("INSERT INTO " + t + " (value, config, comment, status) VALUES (" + std::to_string(v) + ", " +
            std::to_string(o.number) + ", " + quoteLit(o.description) + ", " + std::to_string(o.status()) + ")");
}

int SessionProcContext::execute(std::string_view sql, const QueryParams &params, ResultSink &sink) {
  ForwardSink fwd(sink);
  runNestedBatch(s_, sql, params, fwd);
  fwd.closeSet();
  return fwd.firstError;
}

SessionProcContext::SessionProcContext(SessionImpl &s)
    : s_(s), store_(s), host_(s.engine().options().dataDir), settings_(s.engine().options().settings) {
  for (const auto &[k, v] : s.engine().writtenSettings()) {
    if (v) settings_[k] = *v;
    else settings_.erase(k);
  }
}

bool SessionProcContext::isDbRoleMember(std::string_view role) {
  return s_.rights().inRole(s_.currentDbId, role).value_or(false);
}

bool SessionProcContext::ownsDatabase(std::string_view database) {
  auto d = s_.engine().database(database);
  return d && s_.rights().ownsDatabase(d->dbid);
}

std::string SessionProcContext::netName() const {
  const auto &o = s_.engine().options();
  return o.hostName.empty() ? o.serverName : o.hostName;
}

bool SessionProcContext::writeSetting(std::string_view key, std::optional<std::string> value) {
  const auto &o = s_.engine().options();
  auto named = o.settings.find("settings_file");
  const std::string file = named != o.settings.end() && !named->second.empty()
                               ? named->second
                               : (std::filesystem::path(o.dataDir) / "septima-server.ini").string();
  std::lock_guard<std::mutex> lock(s_.engine().settingsMutex());
  std::string error;
  if (!updateSettingsFile(file, key, value, error)) {
    if (auto *log = o.errorLog.get())
      log->write("spid" + std::to_string(s_.spid()), "Error: setting " + std::string(key) + " not saved: " + error);
    return false;
  }
  s_.engine().recordSetting(key, value);
  if (value) settings_[std::string(key)] = std::move(*value);
  else settings_.erase(std::string(key));
  return true;
}

QueryResult SessionProcContext::query(std::string_view sql, const QueryParams &params) {
  QuerySink sink;
  runNestedBatch(s_, sql, params, sink);
  return std::move(sink.result);
}


std::string SessionProcContext::hashPassword(std::string_view password) const {
  return septima::srv::hashPassword(std::string(password));
}

bool SessionProcContext::checkPassword(std::string_view password, std::string_view stored) const {
  return verifyPassword(std::string(password), std::string(stored));
}

int SessionProcContext::renameDatabase(std::string_view oldName, std::string_view newName) {
  auto &e = s_.engine();
  auto d = e.database(oldName);
  if (!d) return 911;
  if (e.databaseInUse(d->dbid, &s_)) return 5030;
  s_.exec("UPDATE " + s_.schemaOf(1) + ".sysdatabases SET name = " + quoteLit(newName) + " WHERE dbid = " +
          std::to_string(d->dbid));
  DbInfo renamed = *d;
  renamed.name = std::string(newName);
  e.removeDatabase(d->dbid);
  e.addDatabase(renamed);
  return 0;
}

namespace {

namespace fs = std::filesystem;

// The highest dbid this process has handed out: a detached database's id is
// not reused at once, since other sessions may still hold its file attached
// under that id until their next batch.
std::atomic<int> gHighestDbid{4};

void noteDbid(int dbid) {
  int cur = gHighestDbid.load();
  while (dbid > cur && !gHighestDbid.compare_exchange_weak(cur, dbid)) {
  }
}

int tsqlCollation(void *, int n1, const void *p1, int n2, const void *p2) {
  const int n = std::min(n1, n2);
  for (int i = 0; i < n; ++i) {
    int a = static_cast<const unsigned char *>(p1)[i], b = static_cast<const unsigned char *>(p2)[i];
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return a - b;
  }
  return n1 - n2;
}

struct StoredFile {
  int fileid = 0;
  int status = 0;
  int64_t pages = 0;
  std::string name, fileName;
};

// The file list a database file keeps of itself; nullopt when the file is
// not a database file of this server.
std::optional<std::vector<StoredFile>> readStoredFiles(const std::string &hostPath) {
  {
    char head[16] = {};
    std::ifstream in(hostPath, std::ios::binary);
    if (!in.read(head, sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0) return std::nullopt;
  }
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return std::nullopt;
  }
  sqlite3_create_collation(db, "TSQL", SQLITE_UTF8, nullptr, tsqlCollation);
  std::optional<std::vector<StoredFile>> out;
  sqlite3_stmt *st = nullptr;
  // its own system tables, and not master's
  const char *probe = "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                      "('sysobjects', 'syscolumns', 'sysusers', 'sysfiles')), "
                      "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sysdatabases')";
  if (sqlite3_prepare_v2(db, probe, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_int(st, 0) == 4 && sqlite3_column_int(st, 1) == 0) {
    sqlite3_finalize(st);
    st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fileid, status, size, rtrim(name), rtrim(filename) FROM sysfiles ORDER BY fileid", -1,
                           &st, nullptr) == SQLITE_OK) {
      std::vector<StoredFile> files;
      while (sqlite3_step(st) == SQLITE_ROW) {
        StoredFile f;
        f.fileid = sqlite3_column_int(st, 0);
        f.status = sqlite3_column_int(st, 1);
        f.pages = sqlite3_column_int64(st, 2);
        auto n = sqlite3_column_text(st, 3);
        auto p = sqlite3_column_text(st, 4);
        f.name = n ? reinterpret_cast<const char *>(n) : "";
        f.fileName = p ? reinterpret_cast<const char *>(p) : "";
        files.push_back(std::move(f));
      }
      if (!files.empty() && files.front().fileid == 1) out = std::move(files);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return out;
}

std::string leafName(std::string_view windowsPath) {
  auto slash = windowsPath.find_last_of("\\/");
  return lowerAscii(slash == std::string_view::npos ? windowsPath : windowsPath.substr(slash + 1));
}

bool sameFile(const std::string &a, const std::string &b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

} // namespace

int SessionProcContext::attachDatabase(std::string_view name, const std::vector<std::string> &windowsFiles) {
  auto &e = s_.engine();
  if (s_.tranCount > 0 || sqlite3_get_autocommit(s_.db()) == 0) return 226;
  if (e.database(name)) return 1801;
  if (windowsFiles.empty()) return 5105;
  std::vector<std::string> given; // host paths, primary first
  for (const auto &w : windowsFiles) {
    std::string h = e.hostPath(w);
    if (h.empty()) return 5105;
    given.push_back(h);
  }
  std::error_code ec;
  if (!fs::is_regular_file(given[0], ec)) return 5105;
  auto stored = readStoredFiles(given[0]);
  if (!stored) return 5172;
  // Where each file of the database is now: the primary where it was given,
  // another given file by its file name, the rest where the primary says.
  struct Placed {
    StoredFile file;
    std::string windows, host;
  };
  std::vector<Placed> placed;
  std::vector<bool> used(windowsFiles.size(), false);
  used[0] = true;
  for (const auto &f : *stored) {
    Placed p{f, f.fileName, {}};
    if (f.fileid == 1) {
      p.windows = windowsFiles[0];
    } else {
      for (size_t i = 1; i < windowsFiles.size(); ++i)
        if (!used[i] && leafName(windowsFiles[i]) == leafName(f.fileName)) {
          p.windows = windowsFiles[i];
          used[i] = true;
          break;
        }
    }
    p.host = e.hostPath(p.windows);
    placed.push_back(std::move(p));
  }
  if (std::find(used.begin(), used.end(), false) != used.end()) return 5173;
  const bool onlyPrimary = windowsFiles.size() == 1;
  for (auto &p : placed) {
    if (!p.host.empty() && fs::exists(p.host, ec)) continue;
    // a lost log is made anew when only the data file was given
    if (!onlyPrimary || !(p.file.status & 0x40)) return 5105;
    if (p.host.empty() || !fs::is_directory(fs::path(p.host).parent_path(), ec)) {
      p.windows = HostPaths::windowsFolder(windowsFiles[0]) + "\\" + p.windows.substr(p.windows.find_last_of('\\') + 1);
      p.host = e.hostPath(p.windows);
      if (p.host.empty() || fs::exists(p.host, ec)) return 5105;
    }
  }
  // no file may belong to a database the server has
  for (const auto &d : e.databases()) {
    std::vector<std::string> theirs{d.hostPath};
    if (auto files = readStoredFiles(d.hostPath))
      for (const auto &f : *files) theirs.push_back(e.hostPath(f.fileName));
    for (const auto &p : placed)
      for (const auto &t : theirs)
        if (!t.empty() && fs::exists(p.host, ec) && sameFile(p.host, t)) return 5120;
  }
  for (const auto &p : placed)
    if (!fs::exists(p.host, ec)) {
      std::ofstream(p.host, std::ios::binary).close();
      fs::resize_file(p.host, uintmax_t(std::max<int64_t>(p.file.pages, 1)) * 8192, ec);
    }
  const std::string master = s_.schemaOf(1);
  int dbid = int(std::max<int64_t>(s_.queryInt("SELECT max(dbid) FROM " + master + ".sysdatabases", 4), gHighestDbid.load()) + 1);
  if (dbid < 5) dbid = 5;
  noteDbid(dbid);
  DbInfo dbi;
  dbi.dbid = dbid;
  dbi.name = std::string(name);
  dbi.fileName = windowsFiles[0];
  dbi.hostPath = given[0];
  e.addDatabase(dbi);
  try {
    const std::string schema = s_.schemaOf(dbid);
    s_.exec("BEGIN");
    for (const auto &p : placed)
      if (p.windows != p.file.fileName)
        s_.exec("UPDATE " + schema + ".sysfiles SET filename = " + quoteLit(p.windows) + " WHERE fileid = " +
                std::to_string(p.file.fileid));
    auto sid = s_.queryText("SELECT hex(sid) FROM " + master + ".sysxlogins WHERE name = " + quoteLit(s_.identity().login) +
                            " COLLATE TSQL AND srvid IS NULL");
    s_.exec("INSERT INTO " + master + ".sysdatabases (name, dbid, sid, mode, status, status2, crdate, reserved, category, "
            "cmptlevel, filename, version) VALUES (" + quoteLit(name) + ", " + std::to_string(dbid) + ", " +
            (sid ? "X'" + *sid + "'" : std::string("X'01'")) + ", 0, 16, 0, " + quoteLit(nowIsoText()) + ", " +
            quoteLit("1900-01-01 00:00:00.000") + ", 0, 70, " + quoteLit(windowsFiles[0]) + ", 515)");
    s_.exec("COMMIT");
  } catch (const std::exception &) {
    sqlite3_exec(s_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    e.removeDatabase(dbid);
    s_.detachStale();
    return 5172;
  }
  ++gCatalogGeneration;
  return 0;
}

int SessionProcContext::detachDatabase(std::string_view name) {
  auto &e = s_.engine();
  auto d = e.database(name);
  if (!d) return 15010;
  if (d->dbid <= 4) return 7940;
  if (s_.tranCount > 0 || sqlite3_get_autocommit(s_.db()) == 0) return 226;
  if (s_.currentDbId == d->dbid || e.databaseInUse(d->dbid, &s_)) return 3703;
  noteDbid(d->dbid);
  try {
    // the committed pages go into the file itself, which then stands alone
    sqlite3_exec(s_.db(), ("PRAGMA " + s_.schemaOf(d->dbid) + ".wal_checkpoint(TRUNCATE)").c_str(), nullptr, nullptr, nullptr);
    s_.exec("DELETE FROM " + s_.schemaOf(1) + ".sysdatabases WHERE dbid = " + std::to_string(d->dbid));
  } catch (const std::exception &) {
    return 3703;
  }
  e.removeDatabase(d->dbid);
  e.forgetIdentity(d->name + ":", true);
  s_.detachStale();
  ++gCatalogGeneration;
  return 0;
}

namespace {

// Puts the session's native-procedure trust aside, so that a nested batch
// is checked with the caller's own rights.
struct Untrusted {
  SessionImpl &s;
  int saved;
  explicit Untrusted(SessionImpl &x) : s(x), saved(x.calls().trustedBatch) { s.calls().trustedBatch = -1; }
  ~Untrusted() { s.calls().trustedBatch = saved; }
};

} // namespace

std::string SessionProcContext::storageSchema(std::string_view database) {
  auto d = s_.engine().database(database);
  if (!d) return {};
  try {
    return s_.schemaOf(d->dbid);
  } catch (const SqlError &) {
    return {};
  }
}

std::optional<std::string> SessionProcContext::storageExec(const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(s_.db(), sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return std::nullopt;
  std::string m = err ? err : "storage error";
  sqlite3_free(err);
  return m;
}

void SessionProcContext::catalogChanged() { ++gCatalogGeneration; }

std::optional<int> SessionProcContext::executeAsCaller(std::string_view sql, const QueryParams &params, ResultSink &sink) {
  ForwardSink fwd(sink);
  {
    Untrusted u(s_);
    runNestedBatch(s_, sql, params, fwd);
  }
  fwd.closeSet();
  return fwd.firstError;
}

std::optional<QueryResult> SessionProcContext::queryAsCaller(std::string_view sql, const QueryParams &params) {
  QuerySink sink;
  {
    Untrusted u(s_);
    runNestedBatch(s_, sql, params, sink);
  }
  return std::move(sink.result);
}

} // namespace septima::srv
