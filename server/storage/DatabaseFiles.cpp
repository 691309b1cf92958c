#include "DatabaseFiles.h"

#include "Names.h"
#include "Storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace septima::srv::dbfiles {

namespace fs = std::filesystem;

namespace {

// A short-lived connection of its own to one file, which it never creates.
class File {
public:
  explicit File(const std::string &path, bool writable = false) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      error_ = "the file does not exist";
      return;
    }
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      error_ = db_ ? sqlite3_errmsg(db_) : "cannot open the file";
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 30000);
    registerCollation(db_);
  }
  ~File() {
    if (db_) sqlite3_close_v2(db_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string &error() const { return error_; }
  sqlite3 *db() { return db_; }

  std::optional<int64_t> integer(const char *sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      return std::nullopt;
    }
    std::optional<int64_t> r;
    if (sqlite3_step(st) == SQLITE_ROW) r = sqlite3_column_int64(st, 0);
    else error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return r;
  }

private:
  sqlite3 *db_ = nullptr;
  std::string error_;
};

void setError(std::string *out, const std::string &text) {
  if (out) *out = text;
}

bool sqliteFile(const std::string &path) {
  char head[16] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0;
}

} // namespace

std::optional<std::string> createFile(const std::string &hostPath, int64_t pages, bool primary) {
  std::error_code ec;
  if (fs::exists(hostPath, ec)) return std::string("the file already exists");
  if (primary) return std::nullopt; // SQLite makes it on first use
  std::ofstream(hostPath, std::ios::binary).close();
  fs::resize_file(hostPath, uintmax_t(std::max<int64_t>(pages, 1)) * kPageBytes, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::optional<std::string> resizeFile(const std::string &hostPath, int64_t pages) {
  std::error_code ec;
  fs::resize_file(hostPath, uintmax_t(std::max<int64_t>(pages, 1)) * kPageBytes, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

void removeFile(const std::string &hostPath) {
  std::error_code ec;
  fs::remove(hostPath, ec);
}

void removeDatabase(const std::string &hostPath) {
  for (const char *suffix : {"", "-wal", "-shm"}) removeFile(hostPath + suffix);
}

bool sameFile(const std::string &a, const std::string &b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::optional<PageInfo> pages(const std::string &hostPath, std::string *error) {
  File f(hostPath);
  if (!f.ok()) {
    setError(error, f.error());
    return std::nullopt;
  }
  auto size = f.integer("PRAGMA page_size");
  auto count = f.integer("PRAGMA page_count");
  auto free = f.integer("PRAGMA freelist_count");
  if (!size || !count || !free) {
    setError(error, f.error());
    return std::nullopt;
  }
  return PageInfo{*size, *count, *free};
}

std::optional<std::map<std::string, TableSpace>> tableSpace(const std::string &hostPath, std::string *error) {
  File f(hostPath);
  if (!f.ok()) {
    setError(error, f.error());
    return std::nullopt;
  }
  sqlite3_stmt *st = nullptr;
  const char *sql = "SELECT s.tbl_name, s.type, SUM(d.pgsize) FROM dbstat d JOIN sqlite_schema s ON s.name = d.name "
                    "GROUP BY s.tbl_name, s.type";
  if (sqlite3_prepare_v2(f.db(), sql, -1, &st, nullptr) != SQLITE_OK) {
    setError(error, sqlite3_errmsg(f.db()));
    return std::nullopt;
  }
  std::map<std::string, TableSpace> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
    auto &space = out[lowerAscii(t ? t : "")];
    (type && std::string_view(type) == "index" ? space.indexBytes : space.dataBytes) += sqlite3_column_int64(st, 2);
  }
  sqlite3_finalize(st);
  return out;
}

std::optional<uint32_t> headerApplicationId(const std::string &hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  unsigned char b[4];
  if (!in.seekg(68) || !in.read(reinterpret_cast<char *>(b), 4)) return std::nullopt;
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

int64_t activeLogBytes(const std::string &hostPath) {
  // The log index starts with its header (frames written at 16, page size at
  // 14); the checkpoint record at 96 says how many of them the file holds.
  std::ifstream in(hostPath + "-shm", std::ios::binary);
  unsigned char head[100] = {};
  if (!in.read(reinterpret_cast<char *>(head), sizeof head)) return 0;
  uint16_t pageSize = 0;
  uint32_t frames = 0, backfilled = 0;
  std::memcpy(&pageSize, head + 14, 2);
  std::memcpy(&frames, head + 16, 4);
  std::memcpy(&backfilled, head + 96, 4);
  const int64_t page = pageSize == 1 ? 65536 : pageSize;
  if (frames <= backfilled || page < 512) return 0;
  return int64_t(frames - backfilled) * (page + 24);
}

std::optional<std::vector<StoredFile>> storedFiles(const std::string &hostPath, bool masterToo) {
  if (!sqliteFile(hostPath)) return std::nullopt;
  std::unique_ptr<File> f = std::make_unique<File>(hostPath);
  if (!f->ok()) f = std::make_unique<File>(hostPath, true); // a log to recover first
  if (!f->ok()) return std::nullopt;
  // its own system tables, and not master's
  auto own = f->integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                        "('sysobjects', 'syscolumns', 'sysusers', 'sysfiles')");
  auto master = f->integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'sysdatabases'");
  if (!own || *own != 4 || !master || (*master != 0 && !masterToo)) return std::nullopt;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(f->db(),
                         "SELECT fileid, groupid, size, maxsize, growth, status, rtrim(name), rtrim(filename) "
                         "FROM sysfiles ORDER BY fileid",
                         -1, &st, nullptr) != SQLITE_OK)
    return std::nullopt;
  std::vector<StoredFile> files;
  while (sqlite3_step(st) == SQLITE_ROW) {
    StoredFile file;
    file.fileid = sqlite3_column_int64(st, 0);
    file.groupid = sqlite3_column_int64(st, 1);
    file.size = sqlite3_column_int64(st, 2);
    file.maxsize = sqlite3_column_int64(st, 3);
    file.growth = sqlite3_column_int64(st, 4);
    file.status = sqlite3_column_int64(st, 5);
    const auto *n = sqlite3_column_text(st, 6);
    const auto *p = sqlite3_column_text(st, 7);
    file.name = n ? reinterpret_cast<const char *>(n) : "";
    file.fileName = p ? reinterpret_cast<const char *>(p) : "";
    files.push_back(std::move(file));
  }
  sqlite3_finalize(st);
  if (files.empty() || files.front().fileid != 1) return std::nullopt;
  return files;
}

std::optional<std::string> copyDatabase(const std::string &hostPath, const std::string &copyPath) {
  File source(hostPath);
  if (!source.ok()) return source.error();
  // written beside the copy, which it replaces whole once complete
  const std::string partial = copyPath + ".partial";
  removeDatabase(partial);
  sqlite3 *target = nullptr;
  if (sqlite3_open_v2(partial.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string e = target ? sqlite3_errmsg(target) : "cannot make the copy";
    sqlite3_close_v2(target);
    return e;
  }
  std::optional<std::string> error;
  sqlite3_backup *b = sqlite3_backup_init(target, "main", source.db(), "main");
  if (!b) {
    error = sqlite3_errmsg(target);
  } else {
    // in one step: a single read transaction, so the copy is one committed state
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) error = sqlite3_errstr(rc);
  }
  if (!error && sqlite3_exec(target, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
    error = sqlite3_errmsg(target);
  sqlite3_close_v2(target);
  if (error) {
    removeDatabase(partial);
    return error;
  }
  std::error_code ec;
  fs::rename(partial, copyPath, ec);
  if (ec) {
    removeDatabase(partial);
    return ec.message();
  }
  return std::nullopt;
}

std::optional<std::string> replaceDatabase(const std::string &hostPath, const std::string &replacement) {
  std::error_code ec;
  if (!fs::is_regular_file(replacement, ec)) return std::string("the replacement file does not exist");
  // the old file's log belongs to the old file: it must not be read with the new one
  removeFile(hostPath + "-wal");
  removeFile(hostPath + "-shm");
  fs::rename(replacement, hostPath, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

} // namespace septima::srv::dbfiles
