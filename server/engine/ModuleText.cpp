#include "ModuleText.h"

#include "ServerSettings.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace septima::srv {

namespace {

constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string base64(const std::string &bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::string> unbase64(const std::string &text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  size_t len = size_t(n);
  // EVP_DecodeBlock counts the bytes '=' padding stands for
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --len;
  out.resize(len);
  return out;
}

} // namespace

bool ModuleKey::haveKey(bool create) {
  if (key_.size() == kKeySize) return true;
  const std::filesystem::path file = dir_.empty() ? std::filesystem::path() : std::filesystem::path(dir_) / "module-text.key";
  std::error_code ec;
  if (!dir_.empty() && std::filesystem::exists(file, ec)) {
    // a key file that cannot be read is left as it is: replacing it would
    // lose every object sealed with it
    std::ifstream in(file, std::ios::binary);
    std::string k;
    if (in) k.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || k.size() != kKeySize) throw std::runtime_error("the key file " + file.string() + " cannot be read");
    key_ = std::move(k);
    return true;
  }
  if (!create) return false;
  std::string k(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(k.data()), int(k.size())) != 1)
    throw std::runtime_error("no random bytes for a key");
  std::string error;
  // written under a name of its own (mode 0600) and moved in place
  if (!dir_.empty() && !replaceFileAtomically(file.string(), k, error)) throw std::runtime_error(error);
  key_ = std::move(k);
  return true;
}

std::string ModuleKey::seal(const std::string &text) {
  std::lock_guard<std::mutex> l(mu_);
  haveKey(true);
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), int(nonce.size())) != 1)
    throw std::runtime_error("no random bytes for a nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out = nonce;
  out.resize(kNonceSize + text.size() + kTagSize);
  auto *o = reinterpret_cast<unsigned char *>(out.data()) + kNonceSize;
  int n = 0, m = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key_.data()),
                         reinterpret_cast<const unsigned char *>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(text.data()), int(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), o + n + m) != 1)
    throw std::runtime_error("the text could not be encrypted");
  return base64(out);
}

std::optional<std::string> ModuleKey::open(const std::string &sealed) {
  std::lock_guard<std::mutex> l(mu_);
  try {
    if (!haveKey(false)) return std::nullopt;
  } catch (const std::runtime_error &) {
    return std::nullopt;
  }
  auto bytes = unbase64(sealed);
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  const auto *b = reinterpret_cast<const unsigned char *>(bytes->data());
  const int len = int(bytes->size() - kNonceSize - kTagSize);
  std::string out(size_t(len), '\0');
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int n = 0, m = 0;
  std::string tag(bytes->end() - kTagSize, bytes->end());
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key_.data()), b) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n, b + kNonceSize, len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n, &m) != 1)
    return std::nullopt;
  return out;
}

} // namespace septima::srv
