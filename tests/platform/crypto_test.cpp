#include "BaseCrypto.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// A straightforward RC4, written from the algorithm's description, to check
// the library's cipher and the key derivation against.
QByteArray referenceRc4(const QByteArray &key, const QByteArray &data) {
  std::array<int, 256> s{};
  for (int i = 0; i < 256; ++i)
    s[i] = i;
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) % 256;
    std::swap(s[i], s[j]);
  }
  QByteArray out;
  for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) % 256;
    j = (j + s[i]) % 256;
    std::swap(s[i], s[j]);
    out += char(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) % 256]);
  }
  return out;
}

TEST(Md5, PublishedVectors) {
  const struct {
    const char *input, *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BaseCrypto::md5(c.input).toHex(), QByteArray(c.digest)) << c.input;
}

TEST(Rc4, PublishedKeystreams) {
  // Keystream bytes 0..31 (encrypting zeros) for two keys of the RC4 test vectors.
  const struct {
    const char *key, *stream;
  } cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const auto &c : cases) {
    const QByteArray key = QByteArray::fromHex(c.key);
    EXPECT_EQ(BaseCrypto::rc4(key, QByteArray(32, '\0')).toHex(), QByteArray(c.stream)) << c.key;
    EXPECT_EQ(referenceRc4(key, QByteArray(32, '\0')).toHex(), QByteArray(c.stream)) << c.key;
  }
  EXPECT_TRUE(BaseCrypto::rc4(QByteArray(), "x").isEmpty());
}

TEST(Rc4, ProviderKeyIsFortyBitsPaddedWithZeros) {
  const QByteArray hash = BaseCrypto::md5("Septima");
  EXPECT_EQ(hash.toHex(), QByteArray("f9024924b09df31750fe39fc2376f9ab"));
  const QByteArray key = BaseCrypto::deriveRc4Key(hash);
  EXPECT_EQ(key.toHex(), QByteArray("f9024924b00000000000000000000000"));
  // The zero padding matters: RC4 with the 5 bytes alone gives another stream.
  EXPECT_NE(BaseCrypto::rc4(hash.left(5), QByteArray(8, '\0')), BaseCrypto::rc4(key, QByteArray(8, '\0')));

  const struct {
    const char *phrase, *clear;
  } cases[] = {{"Septima", "secret"}, {"", "x"}, {"a much longer pass phrase \xC3\xA9", "p@ss w0rd!"}};
  for (const auto &c : cases) {
    const QByteArray expected =
        referenceRc4(BaseCrypto::md5(c.phrase).left(5) + QByteArray(11, '\0'), QByteArray(c.clear));
    EXPECT_EQ(BaseCrypto::rc4WithPassPhrase(c.phrase, c.clear), expected) << c.phrase;
    EXPECT_EQ(BaseCrypto::rc4WithPassPhrase(c.phrase, expected), QByteArray(c.clear)) << c.phrase;
  }
  // Fixed value computed independently of this code.
  EXPECT_EQ(BaseCrypto::rc4WithPassPhrase("Septima", "secret").toHex(), QByteArray("60a69a9a2e7f"));
}

} // namespace
