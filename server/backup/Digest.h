#pragma once
// Page digests (128 bits, fast, not cryptographic: they tell changed pages
// apart and catch damage) and SHA-256 for the checksums over them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace septima::srv::backup {

constexpr size_t kDigestSize = 16;
void pageDigest(const uint8_t *data, size_t n, uint8_t out[kDigestSize]);

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void add(const void *data, size_t n);
  void add(std::string_view s) { add(s.data(), s.size()); }
  std::array<uint8_t, 32> finish();
  static std::array<uint8_t, 32> of(std::string_view s);

private:
  void *ctx_;
};

} // namespace septima::srv::backup
