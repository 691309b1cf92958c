#pragma once
// Writing one set to a media set: checks the media (label, family count,
// media name, expiry) and locks them, lends the set's stream to the capture,
// then commits the set, or rolls every family back to what it was.

#include "Media.h"

#include <memory>
#include <vector>

namespace septima::srv::backup::media {

class MediaWriter {
public:
  // Opens and checks the media; writes nothing yet.
  MediaWriter(const BackupRequest &request, DateTimeValue now);
  ~MediaWriter(); // rolls back unless committed
  MediaWriter(const MediaWriter &) = delete;
  MediaWriter &operator=(const MediaWriter &) = delete;

  Stream &stream() { return *stream_; }
  int position() const { return position_; }
  // Writes the descriptors, syncs, and commits the headers; fills the set's
  // position and size.
  void commit(BackupSet &set, const StreamInfo &info);

private:
  struct Family {
    MediaPath path;
    FamilyFile existing; // locked; closed when the path had no file
    FamilyFile fresh;    // the new file of INIT or new media
    Header header;       // the header to be written
    uint64_t originalSize = 0;
    uint64_t base = 0;
    bool headerWritten = false;
  };
  void rollback() noexcept;

  std::vector<Family> families_; // by family sequence
  bool fresh_ = false;
  bool durable_ = true;
  bool committed_ = false;
  int position_ = 1;
  std::unique_ptr<Stream> stream_;
};

} // namespace septima::srv::backup::media
