/*
 * Enciphers or deciphers bytes with RC4 under a key made from a pass phrase. rc4WithPassPhrase
 * chains the steps: hash, cut the hash down to a key, run the cipher. rc4 tries OpenSSL first and
 * turns to a plain loop when that fails; both give the same bytes. The one shared state is the
 * cipher object, built on first use.
 */
#include "BaseCrypto.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>

namespace BaseCrypto {
namespace {

// RC4 lives in OpenSSL's legacy provider. It is loaded into a private library
// context so that the process-wide defaults stay as the system configures them.
class LegacyCipher {
public:
  LegacyCipher() {
    m_ctx = OSSL_LIB_CTX_new();
    if (!m_ctx)
      return;
    m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
    // Loading a provider by name stops OpenSSL from loading the default one by itself, so it is
    // loaded here as well.
    m_default = OSSL_PROVIDER_load(m_ctx, "default");
    if (m_legacy && m_default)
      m_rc4 = EVP_CIPHER_fetch(m_ctx, "RC4", nullptr);
  }
  ~LegacyCipher() {
    // The cipher goes first, then the providers, and last the context they live in.
    EVP_CIPHER_free(m_rc4);
    if (m_legacy)
      OSSL_PROVIDER_unload(m_legacy);
    if (m_default)
      OSSL_PROVIDER_unload(m_default);
    OSSL_LIB_CTX_free(m_ctx);
  }
  const EVP_CIPHER *rc4() const { return m_rc4; }

private:
  OSSL_LIB_CTX *m_ctx = nullptr;
  OSSL_PROVIDER *m_legacy = nullptr;
  OSSL_PROVIDER *m_default = nullptr;
  EVP_CIPHER *m_rc4 = nullptr;
};

const LegacyCipher &legacy() {
  // Built on the first call; C++ runs this once even when several threads arrive together.
  static const LegacyCipher instance;
  return instance;
}

bool opensslRc4(const QByteArray &key, const QByteArray &data, QByteArray *out) {
  const EVP_CIPHER *cipher = legacy().rc4();
  if (!cipher)
    return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The length has to be set between the two init calls: the first picks the cipher, the second
  // reads as many key bytes as the length says.
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, 1, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(ctx.get(), int(key.size())) != 1 ||
      EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr, 1,
                         nullptr) != 1)
    return false;
  out->resize(data.size());
  int len = 0;
  if (!data.isEmpty() &&
      EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out->data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) != 1)
    return false;
  // Empty data skips the update and succeeds with 0 == 0.
  return len == data.size();
}

// Used when the legacy provider module is not installed.
QByteArray plainRc4(const QByteArray &key, const QByteArray &data) {
  std::array<unsigned char, 256> s{};
  for (int i = 0; i < 256; ++i)
    s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    // The key repeats over the 256 steps: with 5 bytes, step 7 uses byte 2. An empty key would
    // divide by zero, which rc4 rules out beforehand.
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  QByteArray out(data.size(), Qt::Uninitialized);
  for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

} // namespace

QByteArray md5(const QByteArray &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.constData(), size_t(data.size()), digest, &len, EVP_md5(), nullptr) != 1)
    return QByteArray();
  return QByteArray(reinterpret_cast<const char *>(digest), int(len));
}

QByteArray deriveRc4Key(const QByteArray &md5Hash) {
  QByteArray key(16, '\0');
  for (int i = 0; i < 5 && i < md5Hash.size(); ++i)
    key[i] = md5Hash[i];
  return key;
}

QByteArray rc4(const QByteArray &key, const QByteArray &data) {
  if (key.isEmpty() || key.size() > 256)
    return QByteArray();
  QByteArray out;
  // A failed try may have resized out, so the fallback builds its own array.
  if (opensslRc4(key, data, &out))
    return out;
  return plainRc4(key, data);
}

QByteArray rc4WithPassPhrase(const QByteArray &passPhrase, const QByteArray &data) {
  return rc4(deriveRc4Key(md5(passPhrase)), data);
}

} // namespace BaseCrypto
