#include "Digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace septima::srv::backup {

namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kP3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ULL;

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t word(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t lane(uint64_t acc, uint64_t w) { return rotl(acc + w * kP2, 31) * kP1; }
inline uint64_t merge(uint64_t h, uint64_t acc) { return (h ^ lane(0, acc)) * kP1 + kP4; }
inline uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

} // namespace

// Four independent lanes over 32-byte stripes (fast on pages), folded into two
// differently mixed 64-bit halves.
void pageDigest(const uint8_t *data, size_t n, uint8_t out[kDigestSize]) {
  uint64_t a = kP1 + kP2, b = kP2, c = 0, d = 0 - kP1;
  const uint8_t *p = data;
  const uint8_t *end = data + n;
  for (; end - p >= 32; p += 32) {
    a = lane(a, word(p));
    b = lane(b, word(p + 8));
    c = lane(c, word(p + 16));
    d = lane(d, word(p + 24));
  }
  uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
  h = merge(merge(merge(merge(h, a), b), c), d);
  uint64_t g = (a ^ rotl(c, 29)) * kP5 + (b ^ rotl(d, 41)) * kP3;
  h += n;
  g ^= n * kP4;
  for (; end - p >= 8; p += 8) {
    h = rotl(h ^ lane(0, word(p)), 27) * kP1 + kP4;
    g = rotl(g + word(p) * kP5, 23) * kP2;
  }
  for (; p < end; ++p) {
    h = rotl(h ^ (*p * kP5), 11) * kP1;
    g = rotl(g ^ (*p * kP1), 13) * kP3;
  }
  const uint64_t lo = avalanche(h), hi = avalanche(g ^ rotl(h, 32));
  std::memcpy(out, &lo, 8);
  std::memcpy(out + 8, &hi, 8);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_)); }

void Sha256::add(const void *data, size_t n) { EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), data, n); }

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx_), out.data(), &len);
  return out;
}

std::array<uint8_t, 32> Sha256::of(std::string_view s) {
  Sha256 h;
  h.add(s);
  return h.finish();
}

} // namespace septima::srv::backup
