// Reading media: labels, set headers, verification and restore.

#include "Backup.h"

#include "Digest.h"
#include "Media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace septima::srv::backup {

namespace {

using media::fail;

constexpr uint64_t kChunk = 8u << 20;

// The database file a restore writes.
class Target {
public:
  Target(const std::string &path, bool create) : path_(path) {
    fd_ = create ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) failed();
    created_ = create;
  }
  ~Target() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) ::unlink(path_.c_str());
  }
  Target(const Target &) = delete;
  Target &operator=(const Target &) = delete;

  void write(const uint8_t *p, size_t n, uint64_t offset) {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) failed(put < 0 ? errno : EIO);
      p += put;
      n -= size_t(put);
      offset += uint64_t(put);
    }
  }
  void finish(uint64_t length, bool durable) {
    if (::ftruncate(fd_, off_t(length)) != 0) failed();
    if (durable && ::fsync(fd_) != 0) failed();
    kept_ = true;
  }

private:
  [[noreturn]] void failed(int err = errno) {
    fail(kIoErrorOnDatabase, "The restore cannot write the database file '" + path_ + "': " + std::strerror(err) + ".");
  }
  std::string path_;
  int fd_ = -1;
  bool created_ = false, kept_ = false;
};

struct Counter {
  const Progress &progress;
  int64_t done = 0, total = 0;
  void add(int64_t n) {
    done += n;
    if (progress.step) progress.step(done, total);
  }
  void check() const {
    if (progress.cancelled && progress.cancelled()) media::aborted();
  }
};

[[noreturn]] void damaged(const media::OpenMedia &m, const BackupSet &set) {
  fail(kSetDamaged, "The backup set at position " + std::to_string(set.position) + " on device " +
                        media::quoted(m.files.front().path()) + " is damaged: its checksum does not match its data.");
}

// Reads a set's pages in order, checking its checksum at the end (damage
// raises 3189 after every page was seen: the caller writes only into a file
// it removes on failure, or reads twice). Returns the page table of a
// differential or log set.
template <class OnPages>
std::vector<uint32_t> readSet(const media::OpenMedia &m, const media::LocatedSet &ls, Counter &counter,
                              OnPages onPages) {
  const media::Stream stream(ls.parts, ls.stream.stripeUnit);
  const uint64_t ps = ls.set.pageSize;
  const uint64_t slots = ls.stream.slots;
  const uint64_t pagesBytes = slots * ps;
  if (pagesBytes + (ls.stream.pageTable ? slots * 4 : 0) != ls.stream.length) media::badlyFormed(m.files.front().path());
  Sha256 sum;
  const uint64_t chunkPages = std::max<uint64_t>(1, kChunk / ps);
  std::vector<uint8_t> buf(size_t(std::min(slots, chunkPages) * ps));
  std::vector<uint8_t> digests;
  for (uint64_t first = 0; first < slots; first += chunkPages) {
    counter.check();
    const uint64_t n = std::min(chunkPages, slots - first);
    stream.read(first * ps, buf.data(), size_t(n * ps));
    digests.resize(size_t(n) * kDigestSize);
    for (uint64_t i = 0; i < n; ++i) pageDigest(buf.data() + i * ps, ps, digests.data() + i * kDigestSize);
    sum.add(digests.data(), digests.size());
    onPages(first, buf.data(), n);
    counter.add(int64_t(n));
  }
  std::vector<uint32_t> table;
  if (ls.stream.pageTable) {
    table.resize(size_t(slots));
    stream.read(pagesBytes, reinterpret_cast<uint8_t *>(table.data()), table.size() * 4);
    sum.add(table.data(), table.size() * 4);
    for (uint32_t pg : table)
      if (int64_t(pg) > ls.set.databasePages) media::badlyFormed(m.files.front().path());
  }
  if (sum.finish() != ls.stream.checksum) damaged(m, ls.set);
  return table;
}

RestoreState stateAfter(const BackupSet &set, const RestoreState *before) {
  RestoreState s;
  if (set.type == SetType::Database) {
    s.lineage = set.lineage;
    s.fullCheckpointLsn = set.checkpointLsn;
    s.pageSize = set.pageSize;
  } else {
    s = *before;
  }
  s.lastLsn = set.lastLsn;
  s.recovered = false;
  return s;
}

} // namespace

MediaLabel readMediaLabel(const std::vector<MediaPath> &media) {
  auto m = media::openForReading(media, false);
  if (m.empty) media::badlyFormed(media.front());
  return m.headers.front().label;
}

std::vector<BackupSet> readBackupSets(const std::vector<MediaPath> &media) {
  auto m = media::openForReading(media, false);
  std::vector<BackupSet> out;
  if (m.empty) return out;
  for (auto &d : media::readDescriptors(m.files.front(), m.headers.front().committed)) out.push_back(std::move(d.set));
  return out;
}

BackupSet readBackupSet(const std::vector<MediaPath> &media, int position) {
  auto sets = readBackupSets(media);
  if (position < 1 || size_t(position) > sets.size())
    fail(kFileIdNotFound,
         "Cannot find file ID " + std::to_string(position) + " on device " + media::quoted(media.front()) + ".");
  return std::move(sets[size_t(position - 1)]);
}

std::vector<BackupSet> verifyMedia(const std::vector<MediaPath> &media, std::optional<int> position,
                                   const Progress &progress) {
  auto m = media::openForReading(media, true);
  std::vector<media::LocatedSet> sets;
  if (position) {
    sets.push_back(media::locateSet(m, *position));
  } else {
    for (int p = 1; p <= media::commonSetCount(m); ++p) sets.push_back(media::locateSet(m, p));
  }
  Counter counter{progress};
  for (const auto &s : sets) counter.total += int64_t(s.stream.slots);
  std::vector<BackupSet> out;
  for (const auto &s : sets) {
    readSet(m, s, counter, [](uint64_t, const uint8_t *, uint64_t) {});
    out.push_back(s.set);
  }
  return out;
}

RestoreResult restoreSet(const RestoreRequest &req) {
  auto m = media::openForReading(req.media, true);
  const auto ls = media::locateSet(m, req.position);
  checkRestoreOrder(ls.set, req.state);
  const uint64_t ps = ls.set.pageSize;
  const uint64_t length = uint64_t(ls.set.databasePages) * ps;
  RestoreResult result;
  result.set = ls.set;
  Counter counter{req.progress};
  if (ls.set.type == SetType::Database) {
    if (ls.stream.pageTable || ls.stream.slots != uint64_t(ls.set.databasePages)) media::badlyFormed(req.media.front());
    counter.total = int64_t(ls.stream.slots);
    Target target(req.targetPath, true);
    readSet(m, ls, counter, [&](uint64_t first, const uint8_t *pages, uint64_t n) {
      target.write(pages, size_t(n * ps), first * ps);
    });
    target.finish(length, req.durable);
    result.pagesWritten = ls.set.databasePages;
  } else {
    // Check the whole set before the database's file is touched.
    counter.total = int64_t(ls.stream.slots) * 2;
    const auto table = readSet(m, ls, counter, [](uint64_t, const uint8_t *, uint64_t) {});
    Target target(req.targetPath, false);
    readSet(m, ls, counter, [&](uint64_t first, const uint8_t *pages, uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) {
        const uint32_t pg = table[size_t(first + i)];
        if (pg == 0) continue;
        target.write(pages + i * ps, size_t(ps), uint64_t(pg - 1) * ps);
        ++result.pagesWritten;
      }
    });
    target.finish(length, req.durable);
  }
  result.state = stateAfter(ls.set, req.state);
  return result;
}

RestoreResult restoreChain(const std::vector<RestoreStep> &steps, const std::string &targetPath,
                           const Progress &progress, bool durable) {
  RestoreResult last;
  std::optional<RestoreState> state;
  int64_t pages = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    RestoreRequest req;
    req.media = steps[i].media;
    req.position = steps[i].position;
    req.targetPath = targetPath;
    req.state = state ? &*state : nullptr;
    req.progress = progress;
    req.durable = durable;
    try {
      last = restoreSet(req);
    } catch (...) {
      // A chain that fails past its full set leaves no half-restored file behind.
      if (i > 0) ::unlink(targetPath.c_str());
      throw;
    }
    pages += last.pagesWritten;
    state = last.state;
  }
  last.pagesWritten = pages;
  return last;
}

} // namespace septima::srv::backup
