#pragma once
// The media files themselves (see the design note in Backup.h): family files,
// their two header slots, set descriptors and the striped stream of a set.

#include "Backup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv::backup::media {

constexpr uint64_t kSlotSize = 4096;
constexpr uint64_t kDataStart = 2 * kSlotSize;
constexpr uint64_t kAlign = 4096;
constexpr uint32_t kStripeUnit = 1u << 20;

inline uint64_t alignUp(uint64_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

[[noreturn]] void fail(int number, const std::string &text);
[[noreturn]] void badlyFormed(const MediaPath &m);
[[noreturn]] void aborted(); // cancelled
[[noreturn]] void familyCountMismatch(const MediaPath &m, int formatted, size_t given);
std::string quoted(const MediaPath &m); // 'C:\...\x.bak'

// One open family file.
class FamilyFile {
public:
  FamilyFile() = default;
  ~FamilyFile();
  FamilyFile(FamilyFile &&o) noexcept;
  FamilyFile &operator=(FamilyFile &&o) noexcept;
  FamilyFile(const FamilyFile &) = delete;
  FamilyFile &operator=(const FamilyFile &) = delete;

  // 3201 when it cannot be opened.
  static FamilyFile openRead(const MediaPath &m);
  // Opened for appending, locked against other writers (3201 when busy).
  static FamilyFile openAppend(const MediaPath &m);
  // A new file beside m (renamed over it by commitReplace).
  static FamilyFile createBeside(const MediaPath &m);

  const MediaPath &path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }
  uint64_t size() const;
  void read(void *buf, size_t n, uint64_t offset) const; // 3203, also past the end
  void write(const void *buf, size_t n, uint64_t offset); // 3202
  void sync();                                            // 3202
  void truncate(uint64_t length);                         // 3202
  // Renames the file made by createBeside over its media path and syncs the folder.
  void commitReplace();
  // Removes the file made by createBeside.
  void discard();

private:
  int fd_ = -1;
  MediaPath path_;
  std::string tempPath_; // createBeside only
};

struct Committed {
  uint32_t setCount = 0;
  uint64_t lastDescriptor = 0; // 0: none
  uint64_t end = kDataStart;
  uint64_t generation = 0;
};

struct Header {
  MediaLabel label;
  Committed committed;
};

// nullopt when neither slot holds a valid header (not our media).
std::optional<Header> readHeader(const FamilyFile &f);
// Writes the slot of committed.generation (the other one keeps the old state).
void writeHeader(FamilyFile &f, const Header &h);
// Makes the slot of a generation invalid again (rolling a commit back).
void clearSlot(FamilyFile &f, uint64_t generation);

struct StreamInfo {
  uint64_t length = 0;     // logical bytes of the set's data
  uint32_t stripeUnit = kStripeUnit;
  uint32_t families = 1;
  uint64_t slots = 0;      // stored pages
  bool pageTable = false;  // page numbers follow the pages (differential and log sets)
  std::array<uint8_t, 32> checksum{};
};

struct Descriptor {
  BackupSet set;
  StreamInfo stream;
  uint32_t familySequence = 1;
  uint64_t dataOffset = 0, dataLength = 0; // this family's share of the stream
  uint64_t prev = 0;                       // previous descriptor, 0 for the first set
  uint64_t offset = 0, end = 0;            // where it lies (not stored)
};

std::string encodeDescriptor(const Descriptor &d);
// The committed sets of one family, by position (3241, 3203).
std::vector<Descriptor> readDescriptors(const FamilyFile &f, const Committed &c);

// The logical stream of a set over its families' shares.
class Stream {
public:
  struct Part {
    FamilyFile *file;
    uint64_t base;
  };
  Stream(std::vector<Part> parts, uint32_t unit) : parts_(std::move(parts)), unit_(unit) {}
  void write(uint64_t offset, const uint8_t *data, size_t n);
  void read(uint64_t offset, uint8_t *data, size_t n) const;
  size_t families() const { return parts_.size(); }
  // Bytes family f holds of a stream of `length` bytes.
  static uint64_t familyLength(uint64_t length, uint32_t unit, size_t families, size_t f);

private:
  template <class Fn> void pieces(uint64_t offset, size_t n, Fn fn) const;
  std::vector<Part> parts_;
  uint32_t unit_;
};

// A media set opened for reading: families in the order given, or by family
// sequence when every family is required.
struct OpenMedia {
  std::vector<FamilyFile> files;
  std::vector<Header> headers;
  bool empty = false; // a single empty file: no label, no sets
};
OpenMedia openForReading(const std::vector<MediaPath> &media, bool needAll);

// One set across every family of an open media set (opened with needAll).
struct LocatedSet {
  BackupSet set;
  StreamInfo stream;
  std::vector<Stream::Part> parts;
};
// The sets every family holds.
int commonSetCount(const OpenMedia &m);
// 3246 when there is no set at that position; 3241 when the families disagree.
LocatedSet locateSet(OpenMedia &m, int position);

} // namespace septima::srv::backup::media
