#include "BaseCrypto.h"
#include "cCrypt.h"

#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TEST(Crypt, SixBitEncoding) {
  const struct {
    QString clear;
    const char *encoded;
  } cases[] = {
      {"abc", "86)C"}, {"ab", "86("}, {"a", "80"}, {QString(3, QChar(0)), "````"}, {"", ""}, {"abcd", "86)C9`"},
  };
  cCrypt c;
  for (const auto &k : cases) {
    EXPECT_EQ(c.UUEncode(k.clear), QString::fromLatin1(k.encoded)) << k.encoded;
    EXPECT_EQ(c.UUDecode(QString::fromLatin1(k.encoded)), k.clear) << k.encoded;
  }
  EXPECT_FALSE(c.UUEncode(QString::fromLatin1("\x7F\xFF zZ~")).contains(QLatin1Char(' ')));
}

TEST(Crypt, SixBitEncodingReversesEveryLength) {
  QByteArray bytes;
  for (int n = 0; n < 40; ++n) {
    const QByteArray encoded = cCrypt::UUEncodeBytes(bytes);
    EXPECT_EQ(encoded.size(), n / 3 * 4 + (n % 3 ? n % 3 + 1 : 0)) << n;
    for (char ch : encoded)
      EXPECT_TRUE((ch >= '!' && ch <= '_') || ch == '`') << n;
    EXPECT_EQ(cCrypt::UUDecodeBytes(encoded), bytes) << n;
    bytes += char((n * 97 + 13) & 0xFF);
  }
}

TEST(Crypt, PasswordsRoundTrip) {
  const QString phrase = "f00dfeed";
  const struct {
    const char *clear;
    int encodedLength;
  } cases[] = {{"x", 2}, {"pw", 3}, {"sa!", 4}, {"abcd", 6}, {"a longer password 123", 28}};
  cCrypt c;
  for (const auto &k : cases) {
    const QString clear = QString::fromUtf8(k.clear);
    const QString protectedText = c.Encrypt(clear, phrase, true);
    EXPECT_EQ(protectedText.size(), k.encodedLength) << k.clear;
    EXPECT_NE(protectedText, c.UUEncode(clear)) << k.clear;
    EXPECT_EQ(c.Decrypt(protectedText, phrase, true), clear) << k.clear;
    // Without the 6-bit encoding the cipher bytes come back one per character.
    const QString raw = c.Encrypt(clear, phrase);
    EXPECT_EQ(raw.size(), clear.size()) << k.clear;
    EXPECT_EQ(c.Decrypt(raw, phrase), clear) << k.clear;
  }
  EXPECT_EQ(c.Encrypt("", phrase, true), QString());
  EXPECT_EQ(c.Decrypt("", phrase, true), QString());
  EXPECT_EQ(c.Encrypt("pw", "", true), QString()); // never a key everybody knows
}

TEST(Crypt, AnotherPassPhraseGivesAnotherTextOfTheSameLength) {
  cCrypt c;
  for (const char *clear : {"pw", "secret", "S3cret!"}) {
    const QString protectedText = c.Encrypt(clear, "right phrase", true);
    const QString wrong = c.Decrypt(protectedText, "wrong phrase", true);
    EXPECT_EQ(wrong.size(), QString(clear).size()) << clear;
    EXPECT_NE(wrong, QString(clear)) << clear;
  }
}

TEST(Crypt, CipherIsTheProvidersRc4) {
  // RC4 under MD5("Septima") cut to 40 bits and padded with zeros, computed apart.
  cCrypt c;
  EXPECT_EQ(c.Encrypt("secret", "Septima").toLatin1().toHex(), QByteArray("60a69a9a2e7f"));
  EXPECT_EQ(c.Encrypt("secret", "Septima", true),
            QString::fromLatin1(cCrypt::UUEncodeBytes(QByteArray::fromHex("60a69a9a2e7f"))));
  EXPECT_EQ(c.Decrypt(c.Encrypt("secret", "Septima", true), "Septima", true), "secret");
}

} // namespace
