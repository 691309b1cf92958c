// Taking a set: SQLite's online backup API copies the database into a
// destination database whose file is the set's stream on the media (a VFS of
// our own), page by page, digesting each page as it is written.

#include "Backup.h"

#include "Digest.h"
#include "Media.h"
#include "MediaWriter.h"
#include "SqlConvert.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace septima::srv::backup {

namespace {

using media::fail;

DateTimeValue systemNow() {
  const auto now = std::chrono::system_clock::now();
  const time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  conv::DateParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = std::min(tm.tm_sec, 59);
  p.millisecond = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return conv::makeDateTime(p);
}

uint64_t nextLsn(uint64_t previous) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return std::max(previous + 1, uint64_t(micros));
}

// ---- the sink: the destination database's file ---------------------------

// Writes gathered runs to the stream on a thread of its own, one run behind
// the copy and in order, so that reading the database and writing the media
// overlap.
class BackgroundWriter {
public:
  explicit BackgroundWriter(media::Stream &stream) : stream_(stream), thread_([this] { run(); }) {}
  ~BackgroundWriter() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  BackgroundWriter(const BackgroundWriter &) = delete;
  BackgroundWriter &operator=(const BackgroundWriter &) = delete;

  // Takes `run` (which comes back empty, holding the buffer of the run before).
  void submit(std::vector<uint8_t> &run, uint64_t at) {
    std::unique_lock<std::mutex> l(mu_);
    idle_.wait(l, [&] { return !busy_; });
    if (error_) throw *error_;
    std::swap(run, work_);
    run.clear();
    workAt_ = at;
    busy_ = true;
    wake_.notify_all();
  }
  // Waits until everything submitted is written.
  void drain() {
    std::unique_lock<std::mutex> l(mu_);
    idle_.wait(l, [&] { return !busy_; });
    if (error_) throw *error_;
  }

private:
  void run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      wake_.wait(l, [&] { return busy_ || stop_; });
      if (!busy_) return;
      l.unlock();
      std::optional<Error> failed;
      try {
        stream_.write(workAt_, work_.data(), work_.size());
      } catch (const Error &e) {
        failed = e;
      }
      l.lock();
      if (failed && !error_) error_ = failed;
      busy_ = false;
      idle_.notify_all();
    }
  }

  media::Stream &stream_;
  std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::vector<uint8_t> work_;
  uint64_t workAt_ = 0;
  bool busy_ = false, stop_ = false;
  std::optional<Error> error_;
  std::thread thread_; // last: starts once the rest is ready
};

// Where the pages the backup API writes go. Full sets keep the image layout;
// differential and log sets keep only pages that differ from the base, in the
// order they come, and remember each one's page number.
class Sink {
public:
  Sink(media::Stream &stream, uint32_t pageSize, const std::vector<uint8_t> *base)
      : stream_(stream), writer_(stream), pageSize_(pageSize), base_(base) {
    std::vector<uint8_t> zeros(pageSize, 0);
    pageDigest(zeros.data(), zeros.size(), zeroDigest_);
    pending_.reserve(kPendingCap);
  }

  int write(const uint8_t *data, int amt, int64_t offset) {
    try {
      const uint64_t ps = pageSize_;
      const bool wholePage = uint64_t(amt) == ps && uint64_t(offset) % ps == 0;
      size_ = std::max<uint64_t>(size_, uint64_t(offset) + uint64_t(amt));
      if (!base_) {
        if (wholePage) {
          uint8_t d[kDigestSize];
          pageDigest(data, ps, d);
          setDigest(uint64_t(offset) / ps, d);
        } else {
          for (uint64_t p = uint64_t(offset) / ps; p * ps < uint64_t(offset) + uint64_t(amt); ++p) rehash_.push_back(p);
        }
        put(uint64_t(offset), data, size_t(amt));
        return SQLITE_OK;
      }
      if (!wholePage) {
        error_ = Error(kIoErrorOnDatabase, "The backup received a partial page and cannot keep it in a page set.");
        return SQLITE_IOERR_WRITE;
      }
      const uint64_t index = uint64_t(offset) / ps; // page number - 1
      uint8_t d[kDigestSize];
      pageDigest(data, ps, d);
      setDigest(index, d);
      if (slotOf_.size() <= index) slotOf_.resize(index + 1, kNotWritten);
      uint32_t &slot = slotOf_[index];
      if (slot == kNotWritten || slot == kLeftOut) {
        const bool same = index != 0 && (index + 1) * kDigestSize <= base_->size() &&
                          std::memcmp(base_->data() + index * kDigestSize, d, kDigestSize) == 0;
        if (same) {
          slot = kLeftOut;
          return SQLITE_OK;
        }
        slot = uint32_t(slotPage_.size());
        slotPage_.push_back(uint32_t(index + 1));
        slotDigests_.insert(slotDigests_.end(), d, d + kDigestSize);
      } else {
        std::memcpy(slotDigests_.data() + size_t(slot) * kDigestSize, d, kDigestSize);
      }
      put(uint64_t(slot) * ps, data, ps);
      return SQLITE_OK;
    } catch (const Error &e) {
      error_ = e;
    } catch (const std::exception &e) {
      error_ = Error(kWriteFailed, std::string("The backup could not keep a page: ") + e.what() + ".");
    }
    return SQLITE_IOERR_WRITE;
  }

  int read(uint8_t *out, int amt, int64_t offset) {
    try {
      flush();
      writer_.drain();
      const uint64_t ps = pageSize_;
      uint64_t at = uint64_t(offset);
      const uint64_t end = at + uint64_t(amt);
      bool shortRead = false;
      while (at < end) {
        const uint64_t index = at / ps, within = at % ps;
        const size_t len = size_t(std::min<uint64_t>(end - at, ps - within));
        uint8_t *dst = out + (at - uint64_t(offset));
        if (at >= size_) {
          std::memset(dst, 0, len);
          shortRead = true;
        } else if (!base_) {
          const size_t have = size_t(std::min<uint64_t>(len, size_ - at));
          stream_.read(at, dst, have);
          std::memset(dst + have, 0, len - have);
          shortRead = shortRead || have < len;
        } else {
          const uint32_t slot = index < slotOf_.size() ? slotOf_[index] : kNotWritten;
          if (slot == kLeftOut) {
            error_ = Error(kIoErrorOnDatabase, "The backup read back a page it had left out of the set.");
            return SQLITE_IOERR_READ;
          }
          if (slot == kNotWritten)
            std::memset(dst, 0, len);
          else
            stream_.read(uint64_t(slot) * ps + within, dst, len);
        }
        at += len;
      }
      return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
    } catch (const Error &e) {
      error_ = e;
    } catch (const std::exception &e) {
      error_ = Error(kReadFailed, std::string("The backup could not read back a page: ") + e.what() + ".");
    }
    return SQLITE_IOERR_READ;
  }

  int64_t fileSize() const { return int64_t(size_); }
  int truncate(int64_t size) {
    size_ = std::min<uint64_t>(size_, uint64_t(size));
    return SQLITE_OK;
  }

  const std::optional<Error> &error() const { return error_; }

  struct Outcome {
    media::StreamInfo info;
    int64_t pages = 0, storedPages = 0;
    std::vector<uint8_t> digests; // of every page of the image
  };

  // After the backup API is done: the stream's tail, its checksum, the digests.
  Outcome finish() {
    flush();
    writer_.drain();
    const uint64_t ps = pageSize_;
    Outcome out;
    out.pages = int64_t((size_ + ps - 1) / ps);
    digests_.resize(size_t(out.pages) * kDigestSize);
    for (size_t i = 0; i < size_t(out.pages); ++i)
      if (i >= written_.size() || !written_[i]) std::memcpy(digests_.data() + i * kDigestSize, zeroDigest_, kDigestSize);
    Sha256 sum;
    if (!base_) {
      std::vector<uint8_t> page(ps);
      for (uint64_t p : rehash_) {
        if (p >= uint64_t(out.pages)) continue;
        stream_.read(p * ps, page.data(), ps);
        pageDigest(page.data(), ps, digests_.data() + p * kDigestSize);
      }
      out.info.length = uint64_t(out.pages) * ps;
      out.info.slots = uint64_t(out.pages);
      out.storedPages = out.pages;
      sum.add(digests_.data(), digests_.size());
    } else {
      // Pages past the final size (the file shrank) stay in the stream, with page number 0.
      std::vector<uint32_t> table(slotPage_.size());
      for (size_t i = 0; i < table.size(); ++i) {
        table[i] = slotPage_[i] <= uint64_t(out.pages) ? slotPage_[i] : 0;
        out.storedPages += table[i] != 0;
      }
      const uint64_t pagesBytes = uint64_t(table.size()) * ps;
      stream_.write(pagesBytes, reinterpret_cast<const uint8_t *>(table.data()), table.size() * 4);
      out.info.length = pagesBytes + table.size() * 4;
      out.info.slots = table.size();
      out.info.pageTable = true;
      sum.add(slotDigests_.data(), slotDigests_.size());
      sum.add(table.data(), table.size() * 4);
    }
    out.info.families = uint32_t(stream_.families());
    out.info.checksum = sum.finish();
    out.digests = std::move(digests_);
    return out;
  }

private:
  static constexpr size_t kPendingCap = 8u << 20;
  static constexpr uint32_t kNotWritten = 0xFFFFFFFFu, kLeftOut = 0xFFFFFFFEu;

  void setDigest(uint64_t index, const uint8_t *d) {
    if (digests_.size() < (index + 1) * kDigestSize) digests_.resize((index + 1) * kDigestSize);
    if (written_.size() <= index) written_.resize(index + 1, false);
    std::memcpy(digests_.data() + index * kDigestSize, d, kDigestSize);
    written_[index] = true;
  }

  // Writes come mostly in order: gather runs into large writes.
  void put(uint64_t at, const uint8_t *data, size_t n) {
    const uint64_t pendingEnd = pendingAt_ + pending_.size();
    if (!pending_.empty() && at >= pendingAt_ && at + n <= pendingEnd) {
      std::memcpy(pending_.data() + (at - pendingAt_), data, n);
      return;
    }
    if (!pending_.empty() && at == pendingEnd && pending_.size() + n <= kPendingCap) {
      pending_.insert(pending_.end(), data, data + n);
      return;
    }
    flush();
    if (n >= kPendingCap) {
      writer_.drain();
      stream_.write(at, data, n);
      return;
    }
    pendingAt_ = at;
    pending_.assign(data, data + n);
  }

  void flush() {
    if (pending_.empty()) return;
    writer_.submit(pending_, pendingAt_);
    pending_.reserve(kPendingCap);
  }

  media::Stream &stream_;
  BackgroundWriter writer_;
  const uint64_t pageSize_;
  const std::vector<uint8_t> *base_; // null for a full set
  uint8_t zeroDigest_[kDigestSize];
  uint64_t size_ = 0;
  std::vector<uint8_t> digests_;
  std::vector<bool> written_;
  std::vector<uint64_t> rehash_;
  std::vector<uint32_t> slotOf_;  // by page index: slot, kNotWritten or kLeftOut
  std::vector<uint32_t> slotPage_;
  std::vector<uint8_t> slotDigests_;
  std::vector<uint8_t> pending_;
  uint64_t pendingAt_ = 0;
  std::optional<Error> error_;
};

// ---- the VFS: sinks for the destination, read-ahead for the source -------

// The source reads its pages one call each; within one read transaction the
// part of the file it reads does not change (pages newer than the snapshot are
// read from the write-ahead log, and no checkpoint writes past a reader), so
// reading ahead in large pieces is safe while the transaction lasts.
struct ReadAhead {
  static constexpr size_t kSize = 2u << 20;
  bool enabled = false;
  std::vector<uint8_t> buf;
  uint64_t at = 0, len = 0;
};

constexpr char kVfsName[] = "septima-backup";
constexpr std::string_view kSinkPrefix = "septima-backup-sink:";

std::mutex gSinksMu;
std::map<std::string, Sink *, std::less<>> gSinks;

struct SinkFile {
  sqlite3_file base;
  Sink *sink;
};

// Any other file: the real one follows this header.
struct ShimFile {
  sqlite3_file base;
  ReadAhead *readAhead;
  sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

Sink &sinkOf(sqlite3_file *f) { return *reinterpret_cast<SinkFile *>(f)->sink; }
sqlite3_file *realOf(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real(); }

const sqlite3_io_methods kSinkMethods = {
    1,
    [](sqlite3_file *) { return SQLITE_OK; },
    [](sqlite3_file *f, void *buf, int amt, sqlite3_int64 off) {
      return sinkOf(f).read(static_cast<uint8_t *>(buf), amt, off);
    },
    [](sqlite3_file *f, const void *buf, int amt, sqlite3_int64 off) {
      return sinkOf(f).write(static_cast<const uint8_t *>(buf), amt, off);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return sinkOf(f).truncate(size); },
    [](sqlite3_file *, int) { return SQLITE_OK; },
    [](sqlite3_file *f, sqlite3_int64 *size) {
      *size = sinkOf(f).fileSize();
      return SQLITE_OK;
    },
    [](sqlite3_file *, int) { return SQLITE_OK; },
    [](sqlite3_file *, int) { return SQLITE_OK; },
    [](sqlite3_file *, int *out) {
      *out = 0;
      return SQLITE_OK;
    },
    [](sqlite3_file *, int, void *) { return SQLITE_NOTFOUND; },
    [](sqlite3_file *) { return 4096; },
    [](sqlite3_file *) { return 0; },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int shimRead(sqlite3_file *f, void *out, int amt, sqlite3_int64 off) {
  ReadAhead *ra = reinterpret_cast<ShimFile *>(f)->readAhead;
  sqlite3_file *real = realOf(f);
  if (ra && ra->enabled && size_t(amt) <= ReadAhead::kSize / 4) {
    const uint64_t from = uint64_t(off), to = from + uint64_t(amt);
    if (from >= ra->at && to <= ra->at + ra->len) {
      std::memcpy(out, ra->buf.data() + (from - ra->at), size_t(amt));
      return SQLITE_OK;
    }
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) == SQLITE_OK && to <= uint64_t(size)) {
      const uint64_t n = std::min<uint64_t>(ReadAhead::kSize, uint64_t(size) - from);
      ra->buf.resize(ReadAhead::kSize);
      ra->len = 0;
      if (real->pMethods->xRead(real, ra->buf.data(), int(n), off) == SQLITE_OK) {
        ra->at = from;
        ra->len = n;
        std::memcpy(out, ra->buf.data(), size_t(amt));
        return SQLITE_OK;
      }
    }
  }
  return real->pMethods->xRead(real, out, amt, off);
}

const sqlite3_io_methods kShimMethods = {
    3,
    [](sqlite3_file *f) { return realOf(f)->pMethods->xClose(realOf(f)); },
    shimRead,
    [](sqlite3_file *f, const void *buf, int amt, sqlite3_int64 off) {
      return realOf(f)->pMethods->xWrite(realOf(f), buf, amt, off);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); },
    [](sqlite3_file *f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); },
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); },
    [](sqlite3_file *f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); },
    [](sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
    [](sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **p) {
      return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, p);
    },
    [](sqlite3_file *f, int offset, int n, int flags) {
      return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
    },
    [](sqlite3_file *f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); },
    [](sqlite3_file *f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); },
    [](sqlite3_file *f, sqlite3_int64 off, int amt, void **p) {
      return realOf(f)->pMethods->xFetch(realOf(f), off, amt, p);
    },
    [](sqlite3_file *f, sqlite3_int64 off, void *p) { return realOf(f)->pMethods->xUnfetch(realOf(f), off, p); },
};

bool isSinkName(const char *name) { return name && std::string_view(name).starts_with(kSinkPrefix); }
sqlite3_vfs *realVfs(sqlite3_vfs *v) { return static_cast<sqlite3_vfs *>(v->pAppData); }

sqlite3_vfs *backupVfs() {
  static sqlite3_vfs vfs;
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs *real = sqlite3_vfs_find(nullptr);
    vfs.iVersion = 2;
    vfs.szOsFile = std::max<int>(int(sizeof(ShimFile)) + real->szOsFile, int(sizeof(SinkFile)));
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = [](sqlite3_vfs *v, const char *name, sqlite3_file *file, int flags, int *outFlags) {
      if (isSinkName(name)) {
        if (!(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_CANTOPEN; // no journal for a sink
        std::lock_guard<std::mutex> l(gSinksMu);
        auto it = gSinks.find(std::string_view(name));
        if (it == gSinks.end()) return SQLITE_CANTOPEN;
        auto *sf = reinterpret_cast<SinkFile *>(file);
        sf->base.pMethods = &kSinkMethods;
        sf->sink = it->second;
        if (outFlags) *outFlags = flags;
        return SQLITE_OK;
      }
      auto *shim = reinterpret_cast<ShimFile *>(file);
      shim->base.pMethods = nullptr;
      shim->readAhead = nullptr;
      const int rc = realVfs(v)->xOpen(realVfs(v), name, shim->real(), flags, outFlags);
      if (shim->real()->pMethods) shim->base.pMethods = &kShimMethods;
      return rc;
    };
    vfs.xDelete = [](sqlite3_vfs *v, const char *name, int syncDir) {
      return isSinkName(name) ? SQLITE_OK : realVfs(v)->xDelete(realVfs(v), name, syncDir);
    };
    vfs.xAccess = [](sqlite3_vfs *v, const char *name, int flags, int *out) {
      if (!isSinkName(name)) return realVfs(v)->xAccess(realVfs(v), name, flags, out);
      *out = 0;
      return SQLITE_OK;
    };
    vfs.xFullPathname = [](sqlite3_vfs *v, const char *name, int n, char *out) {
      if (!isSinkName(name)) return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
      sqlite3_snprintf(n, out, "%s", name);
      return SQLITE_OK;
    };
    vfs.xDlOpen = [](sqlite3_vfs *v, const char *name) { return realVfs(v)->xDlOpen(realVfs(v), name); };
    vfs.xDlError = [](sqlite3_vfs *v, int n, char *msg) { realVfs(v)->xDlError(realVfs(v), n, msg); };
    vfs.xDlSym = [](sqlite3_vfs *v, void *h, const char *sym) { return realVfs(v)->xDlSym(realVfs(v), h, sym); };
    vfs.xDlClose = [](sqlite3_vfs *v, void *h) { realVfs(v)->xDlClose(realVfs(v), h); };
    vfs.xRandomness = [](sqlite3_vfs *v, int n, char *out) { return realVfs(v)->xRandomness(realVfs(v), n, out); };
    vfs.xSleep = [](sqlite3_vfs *v, int us) { return realVfs(v)->xSleep(realVfs(v), us); };
    vfs.xCurrentTime = [](sqlite3_vfs *v, double *t) { return realVfs(v)->xCurrentTime(realVfs(v), t); };
    vfs.xGetLastError = [](sqlite3_vfs *v, int n, char *msg) { return realVfs(v)->xGetLastError(realVfs(v), n, msg); };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs *v, sqlite3_int64 *t) {
      sqlite3_vfs *r = realVfs(v);
      if (r->iVersion >= 2 && r->xCurrentTimeInt64) return r->xCurrentTimeInt64(r, t);
      double d = 0;
      const int rc = r->xCurrentTime(r, &d);
      *t = sqlite3_int64(d * 86400000.0);
      return rc;
    };
    sqlite3_vfs_register(&vfs, 0);
  });
  return &vfs;
}

// A sink known to the VFS under a name for as long as this lives.
class SinkName {
public:
  explicit SinkName(Sink &sink) {
    static std::atomic<uint64_t> next{1};
    name_ = std::string(kSinkPrefix) + std::to_string(next++);
    std::lock_guard<std::mutex> l(gSinksMu);
    gSinks.emplace(name_, &sink);
  }
  ~SinkName() {
    std::lock_guard<std::mutex> l(gSinksMu);
    gSinks.erase(name_);
  }
  const std::string &name() const { return name_; }

private:
  std::string name_;
};

// ---- the source ------------------------------------------------------------

[[noreturn]] void databaseError(const std::string &path, const std::string &why) {
  fail(kIoErrorOnDatabase, "The database file '" + path + "' cannot be read: " + why + ".");
}

// A connection of our own holding one read transaction: the snapshot.
class Source {
public:
  explicit Source(const std::string &path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) databaseError(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) databaseError(path, "it is not a file");
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, backupVfs()->zName) !=
        SQLITE_OK)
      databaseError(path, db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_busy_timeout(db, 30000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    exec("BEGIN");
    integer("PRAGMA schema_version"); // starts the read transaction: the snapshot
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_READ) databaseError(path, "no snapshot of it could be taken");
    pageSize = uint32_t(integer("PRAGMA page_size"));
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods == &kShimMethods) {
      reinterpret_cast<ShimFile *>(file)->readAhead = &readAhead_;
      readAhead_.enabled = true;
    }
  }
  ~Source() {
    end();
    sqlite3_close_v2(db);
  }
  // Ends the snapshot (checkpoints may pass it again).
  void end() {
    readAhead_.enabled = false; // what was read ahead may change from now on
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;

  sqlite3 *db = nullptr;
  uint32_t pageSize = 0;
  uint64_t device = 0, inode = 0;

private:
  void exec(const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) databaseError(path_, sqlite3_errmsg(db));
  }
  int64_t integer(const char *sql) {
    sqlite3_stmt *st = nullptr;
    int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) databaseError(path_, sqlite3_errmsg(db));
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) databaseError(path_, sqlite3_errmsg(db));
    return v;
  }
  std::string path_;
  ReadAhead readAhead_;
};

// The destination connection and the backup object, closed in order.
struct Copy {
  sqlite3 *dest = nullptr;
  sqlite3_backup *backup = nullptr;
  int finish() {
    const int rc = backup ? sqlite3_backup_finish(backup) : SQLITE_OK;
    backup = nullptr;
    return rc;
  }
  ~Copy() {
    finish();
    if (dest) sqlite3_close_v2(dest);
  }
};

// Copies the snapshot into the sink in steps.
void copyPages(Source &src, Sink &sink, const BackupRequest &req) {
  SinkName name(sink);
  Copy copy;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(name.name().c_str(), &copy.dest, flags, backupVfs()->zName) != SQLITE_OK)
    fail(kWriteFailed, "The backup cannot start: " + std::string(sqlite3_errmsg(copy.dest)) + ".");
  // A small cache: pages leave it for the sink as they come, and the sink gathers them.
  sqlite3_exec(copy.dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1024", nullptr,
               nullptr, nullptr);
  copy.backup = sqlite3_backup_init(copy.dest, "main", src.db, "main");
  if (!copy.backup) fail(kWriteFailed, "The backup cannot start: " + std::string(sqlite3_errmsg(copy.dest)) + ".");
  const int perStep = req.pagesPerStep > 0 ? req.pagesPerStep : std::max(1, int((4u << 20) / src.pageSize));
  for (;;) {
    if (req.progress.cancelled && req.progress.cancelled()) media::aborted();
    const int rc = sqlite3_backup_step(copy.backup, perStep);
    if (sink.error()) throw *sink.error();
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      const std::string why = sqlite3_errstr(rc);
      databaseError(req.sourcePath, why);
    }
    if (req.progress.step) {
      const int total = sqlite3_backup_pagecount(copy.backup);
      req.progress.step(total - sqlite3_backup_remaining(copy.backup), total);
    }
    if (rc == SQLITE_DONE) break;
  }
  const int rc = copy.finish();
  if (sink.error()) throw *sink.error();
  if (rc != SQLITE_OK && rc != SQLITE_DONE) databaseError(req.sourcePath, sqlite3_errstr(rc));
  if (sqlite3_close_v2(copy.dest) != SQLITE_OK) fail(kWriteFailed, "The backup could not complete its copy.");
  copy.dest = nullptr;
  if (sink.error()) throw *sink.error();
}

} // namespace

BackupResult backupDatabase(const BackupRequest &req) {
  const auto clock = req.clock ? req.clock : systemNow;
  const ChainState &chain = req.chain;
  const std::string &db = req.databaseName;

  Source src(req.sourcePath); // the snapshot starts here
  const bool sameFile = chain.fileDevice == src.device && chain.fileInode == src.inode && chain.pageSize == src.pageSize;
  if (req.type == SetType::Differential && (!chain.hasFull() || !sameFile))
    fail(kNoCurrentFullForDiff, "Cannot perform a differential backup for database '" + db +
                                    "', because a current database backup does not exist. Back up the whole "
                                    "database first.");
  if (req.type == SetType::Log && (!chain.hasFull() || !sameFile || chain.logChainBroken))
    fail(kNoCurrentFullForLog, "BACKUP LOG cannot be performed because there is no current database backup of '" + db +
                                   "'.");

  const uint64_t lsn = nextLsn(chain.lastLsn);
  BackupSet set;
  set.backupStartDate = clock();
  media::MediaWriter writer(req, set.backupStartDate);

  const std::vector<uint8_t> *base = req.type == SetType::Differential ? &chain.fullDigests
                                     : req.type == SetType::Log        ? &chain.lastDigests
                                                                       : nullptr;
  Sink sink(writer.stream(), src.pageSize, base);
  copyPages(src, sink, req);
  src.end();
  Sink::Outcome outcome = sink.finish();

  set.name = req.name;
  set.description = req.description;
  set.type = req.type;
  if (req.retainDays > 0) {
    DateTimeValue e = set.backupStartDate;
    e.days += req.retainDays;
    set.expirationDate = e;
  } else {
    set.expirationDate = req.expirationDate;
  }
  set.deviceType = req.deviceType;
  set.userName = req.userName;
  set.serverName = req.serverName;
  set.machineName = req.machineName;
  set.databaseName = req.databaseName;
  set.databaseVersion = req.databaseVersion;
  set.databaseCreationDate = req.databaseCreationDate;
  set.firstLsn = req.type == SetType::Log ? chain.lastLsn : lsn;
  set.lastLsn = lsn;
  set.checkpointLsn = lsn;
  set.databaseBackupLsn = chain.fullCheckpointLsn;
  set.softwareVendorId = req.software.vendorId;
  set.softwareVersionMajor = req.software.versionMajor;
  set.softwareVersionMinor = req.software.versionMinor;
  set.softwareVersionBuild = req.software.versionBuild;
  set.files = req.files;
  set.backupSetId = conv::newGuid();
  set.lineage = req.type == SetType::Database && chain.lineage.size() != 16 ? conv::newGuid() : chain.lineage;
  set.pageSize = src.pageSize;
  set.databasePages = outcome.pages;
  set.storedPages = outcome.storedPages;
  set.backupFinishDate = clock();

  if (req.progress.cancelled && req.progress.cancelled()) media::aborted();
  writer.commit(set, outcome.info);

  BackupResult result;
  result.set = set;
  ChainState &next = result.chain;
  next = chain;
  next.lineage = set.lineage;
  next.lastLsn = lsn;
  next.pageSize = src.pageSize;
  next.fileDevice = src.device;
  next.fileInode = src.inode;
  if (req.type == SetType::Database) {
    next.fullCheckpointLsn = lsn;
    next.fullDigests = outcome.digests;
    next.logChainBroken = false;
  } else if (req.type == SetType::Differential) {
    next.logChainBroken = false;
  }
  next.lastDigests = std::move(outcome.digests);
  return result;
}

} // namespace septima::srv::backup
