#include "Media.h"

#include "Codec.h"
#include "Digest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace septima::srv::backup::media {

namespace {

constexpr char kHeaderMagic[8] = {'S', 'P', 'T', 'M', 'E', 'D', 'I', 'A'};
constexpr char kSetMagic[8] = {'S', 'P', 'T', 'M', 'S', 'E', 'T', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr uint32_t kMaxDescriptor = 64u << 20;

std::string reason(int err) { return std::strerror(err); }

void putDate(codec::Writer &w, const DateTimeValue &d) {
  w.i32(d.days);
  w.u32(d.ticks);
}

DateTimeValue getDate(codec::Reader &r) {
  DateTimeValue d;
  d.days = r.i32();
  d.ticks = r.u32();
  return d;
}

void putGuid(codec::Writer &w, const Bytes &g) {
  uint8_t raw[16] = {};
  std::memcpy(raw, g.data(), std::min<size_t>(g.size(), 16));
  w.bytes(raw, 16);
}

Bytes getGuid(codec::Reader &r) {
  auto s = r.take(16);
  return Bytes(s.begin(), s.end());
}

void putLabel(codec::Writer &w, const MediaLabel &l) {
  w.str(l.mediaName);
  putGuid(w, l.mediaSetId);
  w.i32(l.familyCount);
  w.i32(l.familySequence);
  putGuid(w, l.mediaFamilyId);
  w.i32(l.mediaSequence);
  w.u8(l.labelPresent ? 1 : 0);
  w.str(l.mediaDescription);
  w.str(l.softwareName);
  w.i32(l.softwareVendorId);
  putDate(w, l.mediaDate);
}

MediaLabel getLabel(codec::Reader &r) {
  MediaLabel l;
  l.mediaName = r.str();
  l.mediaSetId = getGuid(r);
  l.familyCount = r.i32();
  l.familySequence = r.i32();
  l.mediaFamilyId = getGuid(r);
  l.mediaSequence = r.i32();
  l.labelPresent = r.u8() != 0;
  l.mediaDescription = r.str();
  l.softwareName = r.str();
  l.softwareVendorId = r.i32();
  l.mediaDate = getDate(r);
  return l;
}

void putSet(codec::Writer &w, const BackupSet &s) {
  w.str(s.name);
  w.str(s.description);
  w.u8(uint8_t(s.type));
  w.u8(s.expirationDate ? 1 : 0);
  putDate(w, s.expirationDate.value_or(DateTimeValue{}));
  w.i32(s.position);
  w.i32(s.deviceType);
  w.str(s.userName);
  w.str(s.serverName);
  w.str(s.machineName);
  w.str(s.databaseName);
  w.i32(s.databaseVersion);
  putDate(w, s.databaseCreationDate);
  w.i64(s.backupSize);
  w.u64(s.firstLsn);
  w.u64(s.lastLsn);
  w.u64(s.checkpointLsn);
  w.u64(s.databaseBackupLsn);
  putDate(w, s.backupStartDate);
  putDate(w, s.backupFinishDate);
  for (int v : {s.sortOrder, s.codePage, s.unicodeLocaleId, s.unicodeComparisonStyle, s.compatibilityLevel,
                s.softwareVendorId, s.softwareVersionMajor, s.softwareVersionMinor, s.softwareVersionBuild})
    w.i32(v);
  w.u32(uint32_t(s.files.size()));
  for (const auto &f : s.files) {
    w.str(f.logicalName);
    w.str(f.physicalName);
    w.u8(uint8_t(f.type));
    w.str(f.fileGroup);
    w.i64(f.sizeBytes);
    w.i64(f.maxSizeBytes);
  }
  putGuid(w, s.backupSetId);
  putGuid(w, s.lineage);
  w.u32(s.pageSize);
  w.i64(s.databasePages);
  w.i64(s.storedPages);
}

BackupSet getSet(codec::Reader &r) {
  BackupSet s;
  s.name = r.str();
  s.description = r.str();
  const uint8_t type = r.u8();
  if (type != 1 && type != 2 && type != 5) throw codec::Short{};
  s.type = SetType(type);
  const bool hasExpiry = r.u8() != 0;
  const DateTimeValue expiry = getDate(r);
  if (hasExpiry) s.expirationDate = expiry;
  s.position = r.i32();
  s.deviceType = r.i32();
  s.userName = r.str();
  s.serverName = r.str();
  s.machineName = r.str();
  s.databaseName = r.str();
  s.databaseVersion = r.i32();
  s.databaseCreationDate = getDate(r);
  s.backupSize = r.i64();
  s.firstLsn = r.u64();
  s.lastLsn = r.u64();
  s.checkpointLsn = r.u64();
  s.databaseBackupLsn = r.u64();
  s.backupStartDate = getDate(r);
  s.backupFinishDate = getDate(r);
  for (int *v : {&s.sortOrder, &s.codePage, &s.unicodeLocaleId, &s.unicodeComparisonStyle, &s.compatibilityLevel,
                 &s.softwareVendorId, &s.softwareVersionMajor, &s.softwareVersionMinor, &s.softwareVersionBuild})
    *v = r.i32();
  const uint32_t files = r.u32();
  for (uint32_t i = 0; i < files; ++i) {
    DatabaseFile f;
    f.logicalName = r.str();
    f.physicalName = r.str();
    f.type = char(r.u8());
    f.fileGroup = r.str();
    f.sizeBytes = r.i64();
    f.maxSizeBytes = r.i64();
    s.files.push_back(std::move(f));
  }
  s.backupSetId = getGuid(r);
  s.lineage = getGuid(r);
  s.pageSize = r.u32();
  s.databasePages = r.i64();
  s.storedPages = r.i64();
  return s;
}

// magic, version, generation or length, body, SHA-256 of all before it
std::string seal(const char magic[8], const std::string &body, std::optional<uint64_t> generation) {
  codec::Writer w;
  w.bytes(magic, 8);
  w.u32(kFormatVersion);
  if (generation) w.u64(*generation);
  w.u32(uint32_t(body.size()));
  w.bytes(body.data(), body.size());
  const auto sum = Sha256::of(w.data());
  w.bytes(sum.data(), sum.size());
  return std::move(w.data());
}

bool sealIntact(std::string_view all, size_t bodyEnd) {
  if (all.size() < bodyEnd + 32) return false;
  const auto sum = Sha256::of(all.substr(0, bodyEnd));
  return std::memcmp(sum.data(), all.data() + bodyEnd, 32) == 0;
}

} // namespace

void fail(int number, const std::string &text) { throw Error(number, text); }

void aborted() { fail(kAborted, "The backup or restore was aborted."); }

void familyCountMismatch(const MediaPath &m, int formatted, size_t given) {
  fail(kFamilyCountMismatch, "The media loaded on " + quoted(m) + " is formatted for " + std::to_string(formatted) +
                                 " media families, but the statement names " + std::to_string(given) + ".");
}

std::string quoted(const MediaPath &m) { return "'" + (m.shownAs.empty() ? m.hostPath : m.shownAs) + "'"; }

void badlyFormed(const MediaPath &m) {
  fail(kMediaIncorrectlyFormed,
       "The media family on device " + quoted(m) + " is incorrectly formed; it cannot be read as a backup medium.");
}

// ---- FamilyFile ------------------------------------------------------------

FamilyFile::~FamilyFile() {
  if (fd_ >= 0) ::close(fd_);
}

FamilyFile::FamilyFile(FamilyFile &&o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), tempPath_(std::move(o.tempPath_)) {}

FamilyFile &FamilyFile::operator=(FamilyFile &&o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    tempPath_ = std::move(o.tempPath_);
  }
  return *this;
}

namespace {

[[noreturn]] void cannotOpen(const MediaPath &m, const std::string &why) {
  fail(kCannotOpenDevice, "Cannot open backup device " + quoted(m) + ": " + why + ".");
}

int openFile(const MediaPath &m, int flags) {
  const int fd = ::open(m.hostPath.c_str(), flags | O_CLOEXEC);
  if (fd < 0) cannotOpen(m, reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    cannotOpen(m, "it is not a file");
  }
  return fd;
}

} // namespace

FamilyFile FamilyFile::openRead(const MediaPath &m) {
  FamilyFile f;
  f.path_ = m;
  f.fd_ = openFile(m, O_RDONLY);
  return f;
}

FamilyFile FamilyFile::openAppend(const MediaPath &m) {
  FamilyFile f;
  f.path_ = m;
  f.fd_ = openFile(m, O_RDWR);
  if (::flock(f.fd_, LOCK_EX | LOCK_NB) != 0) cannotOpen(m, "it is in use by another backup");
  // INIT renames a new file over the path: make sure this is still the file there.
  struct stat mine {}, there {};
  if (::fstat(f.fd_, &mine) != 0 || ::stat(m.hostPath.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
      mine.st_dev != there.st_dev)
    cannotOpen(m, "it was replaced while being opened");
  return f;
}

FamilyFile FamilyFile::createBeside(const MediaPath &m) {
  namespace fs = std::filesystem;
  const fs::path target(m.hostPath);
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  FamilyFile f;
  f.path_ = m;
  f.fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (f.fd_ < 0) cannotOpen(m, reason(errno));
  f.tempPath_ = tmpl;
  struct stat old {};
  const mode_t mode = ::stat(m.hostPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  ::fchmod(f.fd_, mode);
  return f;
}

uint64_t FamilyFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(kReadFailed, "Read on " + quoted(path_) + " failed: " + reason(errno) + ".");
  return uint64_t(st.st_size);
}

void FamilyFile::read(void *buf, size_t n, uint64_t offset) const {
  auto *p = static_cast<uint8_t *>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(kReadFailed, "Read on " + quoted(path_) + " failed: " + reason(errno) + ".");
    if (got == 0)
      fail(kReadFailed, "Read on " + quoted(path_) + " failed: the file ends before its backup data does.");
    p += got;
    n -= size_t(got);
    offset += uint64_t(got);
  }
}

void FamilyFile::write(const void *buf, size_t n, uint64_t offset) {
  auto *p = static_cast<const uint8_t *>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail(kWriteFailed, "Write on " + quoted(path_) + " failed: " + reason(put < 0 ? errno : EIO) + ".");
    p += put;
    n -= size_t(put);
    offset += uint64_t(put);
  }
}

void FamilyFile::sync() {
  if (::fsync(fd_) != 0) fail(kWriteFailed, "Write on " + quoted(path_) + " failed: " + reason(errno) + ".");
}

void FamilyFile::truncate(uint64_t length) {
  if (::ftruncate(fd_, off_t(length)) != 0)
    fail(kWriteFailed, "Write on " + quoted(path_) + " failed: " + reason(errno) + ".");
}

void FamilyFile::commitReplace() {
  if (::rename(tempPath_.c_str(), path_.hostPath.c_str()) != 0)
    fail(kWriteFailed, "Write on " + quoted(path_) + " failed: " + reason(errno) + ".");
  tempPath_.clear();
  const std::string dir = std::filesystem::path(path_.hostPath).parent_path().string();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void FamilyFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

// ---- header slots ----------------------------------------------------------

std::optional<Header> readHeader(const FamilyFile &f) {
  const uint64_t size = f.size();
  std::optional<Header> best;
  for (uint64_t slot = 0; slot < 2; ++slot) {
    if (size < (slot + 1) * kSlotSize) break;
    std::string raw(kSlotSize, '\0');
    f.read(raw.data(), raw.size(), slot * kSlotSize);
    if (std::memcmp(raw.data(), kHeaderMagic, 8) != 0) continue;
    try {
      codec::Reader r(raw);
      r.take(8);
      if (r.u32() != kFormatVersion) continue;
      const uint64_t generation = r.u64();
      const uint32_t bodyLen = r.u32();
      const size_t bodyEnd = 24 + size_t(bodyLen);
      if (bodyEnd + 32 > kSlotSize || generation % 2 != slot || !sealIntact(raw, bodyEnd)) continue;
      codec::Reader body(std::string_view(raw).substr(24, bodyLen));
      Header h;
      h.label = getLabel(body);
      h.committed.setCount = body.u32();
      h.committed.lastDescriptor = body.u64();
      h.committed.end = body.u64();
      h.committed.generation = generation;
      if (!best || generation > best->committed.generation) best = std::move(h);
    } catch (const codec::Short &) {
    }
  }
  return best;
}

void writeHeader(FamilyFile &f, const Header &h) {
  codec::Writer body;
  putLabel(body, h.label);
  body.u32(h.committed.setCount);
  body.u64(h.committed.lastDescriptor);
  body.u64(h.committed.end);
  std::string raw = seal(kHeaderMagic, body.data(), h.committed.generation);
  if (raw.size() > kSlotSize)
    fail(kWriteFailed, "Write on " + quoted(f.path()) + " failed: the media name and description are too long.");
  raw.resize(kSlotSize, '\0');
  f.write(raw.data(), raw.size(), (h.committed.generation % 2) * kSlotSize);
}

void clearSlot(FamilyFile &f, uint64_t generation) {
  const std::string zeros(kSlotSize, '\0');
  f.write(zeros.data(), zeros.size(), (generation % 2) * kSlotSize);
}

// ---- descriptors -----------------------------------------------------------

std::string encodeDescriptor(const Descriptor &d) {
  codec::Writer w;
  putSet(w, d.set);
  w.u64(d.stream.length);
  w.u32(d.stream.stripeUnit);
  w.u32(d.stream.families);
  w.u64(d.stream.slots);
  w.u8(d.stream.pageTable ? 1 : 0);
  w.bytes(d.stream.checksum.data(), d.stream.checksum.size());
  w.u32(d.familySequence);
  w.u64(d.dataOffset);
  w.u64(d.dataLength);
  w.u64(d.prev);
  return seal(kSetMagic, w.data(), std::nullopt);
}

namespace {

Descriptor readDescriptor(const FamilyFile &f, uint64_t offset, uint64_t end) {
  char head[16];
  if (offset < kDataStart || offset + sizeof head > end) badlyFormed(f.path());
  f.read(head, sizeof head, offset);
  if (std::memcmp(head, kSetMagic, 8) != 0) badlyFormed(f.path());
  uint32_t version = 0, bodyLen = 0;
  std::memcpy(&version, head + 8, 4);
  std::memcpy(&bodyLen, head + 12, 4);
  if (version != kFormatVersion || bodyLen > kMaxDescriptor || offset + 16 + bodyLen + 32 > end)
    badlyFormed(f.path());
  std::string raw(16 + size_t(bodyLen) + 32, '\0');
  f.read(raw.data(), raw.size(), offset);
  if (!sealIntact(raw, 16 + bodyLen)) badlyFormed(f.path());
  try {
    codec::Reader r(std::string_view(raw).substr(16, bodyLen));
    Descriptor d;
    d.set = getSet(r);
    d.stream.length = r.u64();
    d.stream.stripeUnit = r.u32();
    d.stream.families = r.u32();
    d.stream.slots = r.u64();
    d.stream.pageTable = r.u8() != 0;
    auto sum = r.take(32);
    std::memcpy(d.stream.checksum.data(), sum.data(), 32);
    d.familySequence = r.u32();
    d.dataOffset = r.u64();
    d.dataLength = r.u64();
    d.prev = r.u64();
    d.offset = offset;
    d.end = offset + raw.size();
    if (d.stream.stripeUnit == 0 || d.stream.families == 0 || d.dataOffset < kDataStart ||
        d.dataOffset + d.dataLength > offset || d.set.pageSize < 512 || d.set.pageSize > 65536 ||
        (d.set.pageSize & (d.set.pageSize - 1)) != 0)
      badlyFormed(f.path());
    return d;
  } catch (const codec::Short &) {
    badlyFormed(f.path());
  }
}

} // namespace

std::vector<Descriptor> readDescriptors(const FamilyFile &f, const Committed &c) {
  std::vector<Descriptor> out;
  uint64_t at = c.lastDescriptor;
  for (uint32_t i = 0; i < c.setCount; ++i) {
    Descriptor d = readDescriptor(f, at, c.end);
    if (d.set.position != int(c.setCount - i) || (i + 1 < c.setCount ? d.prev == 0 || d.prev >= at : d.prev != 0))
      badlyFormed(f.path());
    at = d.prev;
    out.push_back(std::move(d));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- stream ----------------------------------------------------------------

template <class Fn> void Stream::pieces(uint64_t offset, size_t n, Fn fn) const {
  const size_t count = parts_.size();
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    if (count == 1) {
      fn(parts_[0], parts_[0].base + at, done, n - done);
      return;
    }
    const uint64_t unitIndex = at / unit_, within = at % unit_;
    const Part &p = parts_[unitIndex % count];
    const size_t len = size_t(std::min<uint64_t>(n - done, unit_ - within));
    fn(p, p.base + (unitIndex / count) * unit_ + within, done, len);
    done += len;
  }
}

void Stream::write(uint64_t offset, const uint8_t *data, size_t n) {
  pieces(offset, n, [&](const Part &p, uint64_t local, size_t from, size_t len) { p.file->write(data + from, len, local); });
}

void Stream::read(uint64_t offset, uint8_t *data, size_t n) const {
  pieces(offset, n, [&](const Part &p, uint64_t local, size_t from, size_t len) { p.file->read(data + from, len, local); });
}

uint64_t Stream::familyLength(uint64_t length, uint32_t unit, size_t families, size_t f) {
  if (families == 1) return length;
  const uint64_t full = length / unit, rest = length % unit;
  uint64_t units = full / families + (f < full % families ? 1 : 0);
  return units * unit + (rest && full % families == f ? rest : 0);
}

// ---- opening for reading ---------------------------------------------------

OpenMedia openForReading(const std::vector<MediaPath> &media, bool needAll) {
  OpenMedia out;
  if (media.empty()) fail(kCannotOpenDevice, "No backup device was given.");
  for (const auto &m : media) {
    FamilyFile f = FamilyFile::openRead(m);
    if (f.size() == 0 && media.size() == 1 && !needAll) {
      out.empty = true;
      out.files.push_back(std::move(f));
      return out;
    }
    auto h = readHeader(f);
    if (!h) badlyFormed(m);
    if (f.size() < h->committed.end)
      fail(kReadFailed, "Read on " + quoted(m) + " failed: the file ends before its last backup set does.");
    if (!out.headers.empty() && h->label.mediaSetId != out.headers.front().label.mediaSetId)
      fail(kFamilyCountMismatch, "The media family on device " + quoted(m) + " belongs to another media set than " +
                                     quoted(media.front()) + ".");
    for (size_t i = 0; i < out.headers.size(); ++i)
      if (out.headers[i].label.familySequence == h->label.familySequence)
        fail(kFamilyCountMismatch, "The media family on device " + quoted(m) + " is a duplicate of the one on " +
                                       quoted(media[i]) + ".");
    out.headers.push_back(std::move(*h));
    out.files.push_back(std::move(f));
  }
  if (needAll) {
    const int expected = out.headers.front().label.familyCount;
    const int given = int(media.size());
    if (given < expected)
      fail(kMissingFamilies, "The media set has " + std::to_string(expected) + " media families but only " +
                                 std::to_string(given) + " are provided. All members must be provided.");
    if (given > expected) familyCountMismatch(media.front(), expected, media.size());
    std::vector<size_t> order(media.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return out.headers[a].label.familySequence < out.headers[b].label.familySequence;
    });
    OpenMedia sorted;
    for (size_t i : order) {
      if (out.headers[i].label.familySequence < 1 || out.headers[i].label.familySequence > expected)
        badlyFormed(out.files[i].path());
      sorted.files.push_back(std::move(out.files[i]));
      sorted.headers.push_back(std::move(out.headers[i]));
    }
    return sorted;
  }
  return out;
}

int commonSetCount(const OpenMedia &m) {
  uint32_t n = m.headers.empty() ? 0 : m.headers.front().committed.setCount;
  for (const auto &h : m.headers) n = std::min(n, h.committed.setCount);
  return int(n);
}

LocatedSet locateSet(OpenMedia &m, int position) {
  if (position < 1 || position > commonSetCount(m))
    fail(kFileIdNotFound,
         "Cannot find file ID " + std::to_string(position) + " on device " + quoted(m.files.front().path()) + ".");
  LocatedSet out;
  for (size_t i = 0; i < m.files.size(); ++i) {
    auto all = readDescriptors(m.files[i], m.headers[i].committed);
    Descriptor &d = all[size_t(position - 1)];
    if (i == 0) {
      out.set = d.set;
      out.stream = d.stream;
    } else if (d.set.backupSetId != out.set.backupSetId || d.stream.length != out.stream.length ||
               d.stream.checksum != out.stream.checksum) {
      badlyFormed(m.files[i].path());
    }
    if (d.familySequence != i + 1 || d.stream.families != m.files.size() ||
        d.dataLength != Stream::familyLength(d.stream.length, d.stream.stripeUnit, m.files.size(), i))
      badlyFormed(m.files[i].path());
    out.parts.push_back({&m.files[i], d.dataOffset});
  }
  return out;
}

} // namespace septima::srv::backup::media
