#include "DbccFile.h"

#include "Names.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace septima::srv::procs::dbfile {

namespace {

class Conn {
public:
  explicit Conn(const std::string &path) {
    std::error_code ec;
    // Never create a file that is not there.
    if (!std::filesystem::is_regular_file(path, ec)) {
      error_ = "the file does not exist";
      return;
    }
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      error_ = db_ ? sqlite3_errmsg(db_) : "cannot open the file";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 30000);
  }
  ~Conn() {
    if (db_)
      sqlite3_close_v2(db_);
  }
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string &error() const { return error_; }

  std::optional<int64_t> integer(const char *sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      return std::nullopt;
    }
    std::optional<int64_t> r;
    if (sqlite3_step(st) == SQLITE_ROW)
      r = sqlite3_column_int64(st, 0);
    else
      error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return r;
  }

  sqlite3 *db() { return db_; }

private:
  sqlite3 *db_ = nullptr;
  std::string error_;
};

void setError(std::string *out, const std::string &text) {
  if (out)
    *out = text;
}

} // namespace

std::optional<PageInfo> pages(const std::string &hostPath, std::string *error) {
  Conn c(hostPath);
  if (!c.ok()) {
    setError(error, c.error());
    return std::nullopt;
  }
  PageInfo p;
  auto size = c.integer("PRAGMA page_size");
  auto count = c.integer("PRAGMA page_count");
  auto free = c.integer("PRAGMA freelist_count");
  if (!size || !count || !free) {
    setError(error, c.error());
    return std::nullopt;
  }
  p.pageSize = *size;
  p.pageCount = *count;
  p.freePages = *free;
  return p;
}

std::optional<std::map<std::string, TableSpace>> tableSpace(const std::string &hostPath, std::string *error) {
  Conn c(hostPath);
  if (!c.ok()) {
    setError(error, c.error());
    return std::nullopt;
  }
  sqlite3_stmt *st = nullptr;
  const char *sql = "SELECT s.tbl_name, s.type, SUM(d.pgsize) FROM dbstat d JOIN sqlite_schema s ON s.name = d.name "
                    "GROUP BY s.tbl_name, s.type";
  if (sqlite3_prepare_v2(c.db(), sql, -1, &st, nullptr) != SQLITE_OK) {
    setError(error, sqlite3_errmsg(c.db()));
    return std::nullopt;
  }
  std::map<std::string, TableSpace> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
    std::string name = lowerAscii(t ? t : "");
    auto &space = out[name];
    (type && std::string_view(type) == "index" ? space.indexBytes : space.dataBytes) += sqlite3_column_int64(st, 2);
  }
  sqlite3_finalize(st);
  return out;
}

int64_t activeLogBytes(const std::string &hostPath) {
  // The log index starts with its header (frames written at 16, page size at
  // 14); the checkpoint record at 96 says how many of them the file holds.
  std::ifstream in(hostPath + "-shm", std::ios::binary);
  unsigned char head[100] = {};
  if (!in.read(reinterpret_cast<char *>(head), sizeof head))
    return 0;
  uint16_t pageSize = 0;
  uint32_t frames = 0, backfilled = 0;
  std::memcpy(&pageSize, head + 14, 2);
  std::memcpy(&frames, head + 16, 4);
  std::memcpy(&backfilled, head + 96, 4);
  const int64_t page = pageSize == 1 ? 65536 : pageSize;
  if (frames <= backfilled || page < 512)
    return 0;
  return int64_t(frames - backfilled) * (page + 24);
}

std::optional<std::vector<StoredFile>> storedFiles(const std::string &hostPath) {
  {
    char head[16] = {};
    std::ifstream in(hostPath, std::ios::binary);
    if (!in.read(head, sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
      return std::nullopt;
  }
  Conn c(hostPath);
  if (!c.ok())
    return std::nullopt;
  // its own system tables, and not master's
  auto own = c.integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                       "('sysobjects', 'syscolumns', 'sysusers', 'sysfiles')");
  if (!own || *own != 4)
    return std::nullopt;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(c.db(),
                         "SELECT fileid, groupid, size, maxsize, growth, status, rtrim(name), rtrim(filename) "
                         "FROM sysfiles ORDER BY fileid",
                         -1, &st, nullptr) != SQLITE_OK)
    return std::nullopt;
  std::vector<StoredFile> files;
  while (sqlite3_step(st) == SQLITE_ROW) {
    StoredFile f;
    f.fileid = sqlite3_column_int64(st, 0);
    f.groupid = sqlite3_column_int64(st, 1);
    f.size = sqlite3_column_int64(st, 2);
    f.maxsize = sqlite3_column_int64(st, 3);
    f.growth = sqlite3_column_int64(st, 4);
    f.status = sqlite3_column_int64(st, 5);
    const auto *n = sqlite3_column_text(st, 6);
    const auto *p = sqlite3_column_text(st, 7);
    f.name = n ? reinterpret_cast<const char *>(n) : "";
    f.fileName = p ? reinterpret_cast<const char *>(p) : "";
    files.push_back(std::move(f));
  }
  sqlite3_finalize(st);
  if (files.empty() || files.front().fileid != 1)
    return std::nullopt;
  return files;
}

} // namespace septima::srv::procs::dbfile
