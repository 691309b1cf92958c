#include "MediaWriter.h"

#include "SqlConvert.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace septima::srv::backup::media {

namespace {

constexpr size_t kMaxFamilies = 64;
constexpr size_t kMaxMediaName = 128, kMaxMediaDescription = 255;

} // namespace

MediaWriter::MediaWriter(const BackupRequest &request, DateTimeValue now) : durable_(request.durable) {
  const auto &media = request.media;
  if (media.empty()) fail(kCannotOpenDevice, "No backup device was given.");
  if (media.size() > kMaxFamilies) fail(kCannotOpenDevice, "A backup may use at most 64 backup devices.");
  if (request.mediaName && request.mediaName->size() > kMaxMediaName * 4)
    fail(kWriteFailed, "The media name is too long.");
  if (request.mediaDescription && request.mediaDescription->size() > kMaxMediaDescription * 4)
    fail(kWriteFailed, "The media description is too long.");

  std::vector<Family> given(media.size());
  std::vector<std::optional<Header>> headers(media.size());
  size_t existing = 0;
  for (size_t i = 0; i < media.size(); ++i) {
    Family &f = given[i];
    f.path = media[i];
    for (size_t j = 0; j < i; ++j)
      if (media[j].hostPath == media[i].hostPath)
        fail(kCannotOpenDevice, "The backup device " + quoted(media[i]) + " is named more than once.");
    struct stat st {};
    if (::stat(f.path.hostPath.c_str(), &st) != 0) continue; // a new file
    f.existing = FamilyFile::openAppend(f.path);
    f.originalSize = f.existing.size();
    if (f.originalSize == 0) continue; // an empty file is new media too
    headers[i] = readHeader(f.existing);
    if (!headers[i]) badlyFormed(f.path); // not ours: never overwritten
    ++existing;
  }

  fresh_ = request.init || existing == 0;
  if (existing > 0) {
    // The files given must be exactly the media set's families.
    size_t firstIndex = 0;
    while (!headers[firstIndex]) ++firstIndex;
    const Header *first = &*headers[firstIndex];
    for (size_t i = 0; i < given.size(); ++i) {
      if (!headers[i])
        fail(kFamilyCountMismatch, "The backup device " + quoted(given[i].path) + " is not a family of the media set on " +
                                       quoted(given[firstIndex].path) + ".");
      const MediaLabel &l = headers[i]->label;
      if (l.mediaSetId != first->label.mediaSetId)
        fail(kFamilyCountMismatch, "The media family on device " + quoted(given[i].path) +
                                       " belongs to another media set than " + quoted(given[firstIndex].path) + ".");
      if (size_t(l.familyCount) != given.size()) familyCountMismatch(given[i].path, l.familyCount, given.size());
      for (size_t j = 0; j < i; ++j)
        if (headers[j]->label.familySequence == l.familySequence)
          fail(kFamilyCountMismatch, "The media family on device " + quoted(given[i].path) +
                                         " is a duplicate of the one on " + quoted(given[j].path) + ".");
    }
    if (!request.skip) {
      if (request.mediaName && *request.mediaName != first->label.mediaName)
        fail(kMediaNameMismatch, "The media name on device " + quoted(given[firstIndex].path) + " is '" +
                                     first->label.mediaName + "', not the '" + *request.mediaName +
                                     "' given for this backup.");
      if (request.init) {
        for (const auto &d : readDescriptors(given[firstIndex].existing, first->committed)) {
          if (!d.set.expirationDate) continue;
          const auto &e = *d.set.expirationDate;
          if (e.days > now.days || (e.days == now.days && e.ticks > now.ticks)) {
            auto text = conv::formatDateTime(e, 0);
            fail(kMediaNotExpired, "The medium on device " + quoted(given[firstIndex].path) + " expires on " +
                                       (text ? *text : std::string("a later date")) + " and cannot be overwritten.");
          }
        }
      }
    }
    if (!fresh_) {
      for (size_t i = 0; i < given.size(); ++i) {
        if (headers[i]->committed.setCount != first->committed.setCount ||
            given[i].originalSize < headers[i]->committed.end)
          fail(kCannotAppend, "The backup data in " + quoted(given[i].path) +
                                  " is incorrectly formatted. Backups cannot be appended, but existing backup sets "
                                  "may still be usable.");
        readDescriptors(given[i].existing, headers[i]->committed); // sets that cannot be read take no more
      }
    }
  }

  // Families in the order of their sequence: the stripe order.
  const Bytes setId = existing ? headers[0]->label.mediaSetId : conv::newGuid();
  for (size_t i = 0; i < given.size(); ++i) {
    Family &f = given[i];
    if (headers[i]) {
      f.header = *headers[i];
    } else {
      MediaLabel &l = f.header.label;
      l.mediaName = request.mediaName.value_or("");
      l.mediaDescription = request.mediaDescription.value_or("");
      l.mediaSetId = setId;
      l.familyCount = int(given.size());
      l.familySequence = int(i + 1);
      l.mediaFamilyId = conv::newGuid();
      l.softwareName = request.software.name;
      l.softwareVendorId = request.software.vendorId;
      l.mediaDate = now;
    }
    if (fresh_) {
      f.fresh = FamilyFile::createBeside(f.path);
      f.base = kDataStart;
      f.header.committed = Committed{};
    } else {
      // Past everything already there, even bytes an interrupted append left.
      f.base = alignUp(std::max(f.originalSize, f.header.committed.end));
    }
  }
  std::sort(given.begin(), given.end(),
            [](const Family &a, const Family &b) { return a.header.label.familySequence < b.header.label.familySequence; });
  families_ = std::move(given);
  position_ = fresh_ ? 1 : int(families_.front().header.committed.setCount) + 1;

  std::vector<Stream::Part> parts;
  for (auto &f : families_) parts.push_back({fresh_ ? &f.fresh : &f.existing, f.base});
  stream_ = std::make_unique<Stream>(std::move(parts), kStripeUnit);
}

MediaWriter::~MediaWriter() {
  if (!committed_) rollback();
}

void MediaWriter::commit(BackupSet &set, const StreamInfo &info) {
  set.position = position_;
  std::vector<Descriptor> descriptors(families_.size());
  int64_t total = 0;
  for (size_t i = 0; i < families_.size(); ++i) {
    Family &f = families_[i];
    Descriptor &d = descriptors[i];
    d.stream = info;
    d.familySequence = uint32_t(i + 1);
    d.dataOffset = f.base;
    d.dataLength = Stream::familyLength(info.length, info.stripeUnit, families_.size(), i);
    d.prev = f.header.committed.lastDescriptor;
    d.offset = f.base + d.dataLength;
    d.set = set;
    total += int64_t(d.dataLength + encodeDescriptor(d).size());
  }
  set.backupSize = total;
  for (size_t i = 0; i < families_.size(); ++i) {
    Family &f = families_[i];
    Descriptor &d = descriptors[i];
    d.set = set;
    const std::string raw = encodeDescriptor(d);
    FamilyFile &file = fresh_ ? f.fresh : f.existing;
    file.write(raw.data(), raw.size(), d.offset);
    d.end = d.offset + raw.size();
  }
  if (durable_)
    for (auto &f : families_) (fresh_ ? f.fresh : f.existing).sync();
  for (size_t i = 0; i < families_.size(); ++i) {
    Family &f = families_[i];
    Committed &c = f.header.committed;
    c.setCount = fresh_ ? 1 : c.setCount + 1;
    c.lastDescriptor = descriptors[i].offset;
    c.end = descriptors[i].end;
    c.generation = fresh_ ? 0 : c.generation + 1;
    FamilyFile &file = fresh_ ? f.fresh : f.existing;
    f.headerWritten = true;
    writeHeader(file, f.header);
    if (durable_) file.sync();
  }
  if (fresh_)
    for (auto &f : families_) f.fresh.commitReplace();
  committed_ = true;
}

void MediaWriter::rollback() noexcept {
  for (auto &f : families_) {
    try {
      if (fresh_) {
        f.fresh.discard();
      } else if (f.existing.isOpen()) {
        if (f.headerWritten) clearSlot(f.existing, f.header.committed.generation);
        f.existing.truncate(f.originalSize);
        if (durable_) f.existing.sync();
      }
    } catch (...) {
      // Nothing committed points past the old end; what is left there is never read.
    }
  }
}

} // namespace septima::srv::backup::media
