#pragma once
// Little-endian encoding of the media's records. A Reader that runs past its
// bytes throws Codec::Short, which the media code reports as badly formed.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::backup::codec {

static_assert(std::endian::native == std::endian::little, "the media are written little-endian");

struct Short {};

class Writer {
public:
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void i64(int64_t v) { raw(&v, 8); }
  void i32(int32_t v) { raw(&v, 4); }
  void str(std::string_view s) {
    u32(uint32_t(s.size()));
    out_.append(s);
  }
  void bytes(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
  void blob(const std::vector<uint8_t> &b) {
    u64(b.size());
    bytes(b.data(), b.size());
  }
  std::string &data() { return out_; }

private:
  void raw(const void *p, size_t n) { out_.append(static_cast<const char *>(p), n); }
  std::string out_;
};

class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}
  uint8_t u8() { return uint8_t(take(1)[0]); }
  uint32_t u32() { return get<uint32_t>(); }
  uint64_t u64() { return get<uint64_t>(); }
  int64_t i64() { return get<int64_t>(); }
  int32_t i32() { return get<int32_t>(); }
  std::string str() {
    const uint32_t n = u32();
    return std::string(take(n));
  }
  std::vector<uint8_t> blob() {
    const uint64_t n = u64();
    if (n > in_.size()) throw Short{};
    auto s = take(size_t(n));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  std::string_view take(size_t n) {
    if (n > in_.size()) throw Short{};
    auto s = in_.substr(0, n);
    in_.remove_prefix(n);
    return s;
  }
  bool atEnd() const { return in_.empty(); }

private:
  template <class T> T get() {
    T v;
    std::memcpy(&v, take(sizeof v).data(), sizeof v);
    return v;
  }
  std::string_view in_;
};

} // namespace septima::srv::backup::codec
