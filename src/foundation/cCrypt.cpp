#include "cCrypt.h"

#include "BaseCrypto.h"
#include "mainMod.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Clear text comes back from bytes: UTF-8 when it is, else one character per byte.
QString textFromBytes(const QByteArray &bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError())
    return text;
  return QString::fromLatin1(bytes);
}

// Cipher text without the 6-bit encoding is carried one character per byte.
QByteArray bytesFromCharText(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() > 0xFF)
      return text.toUtf8();
  return text.toLatin1();
}

char sixBit(int v) { return v == 0 ? char(96) : char(v + 32); }

} // namespace

QString cCrypt::Encrypt(const QString &InputBuffer, const QString &EncryptionKey, bool UseUUEncoding) {
  if (InputBuffer.isEmpty() || EncryptionKey.isEmpty())
    return QString();
  const QByteArray clear = InputBuffer.toUtf8();
  const QByteArray cipher = BaseCrypto::rc4WithPassPhrase(EncryptionKey.toUtf8(), clear);
  if (cipher.size() != clear.size())
    return QString();
  if (UseUUEncoding)
    return QString::fromLatin1(UUEncodeBytes(cipher));
  return QString::fromLatin1(cipher);
}

QString cCrypt::Decrypt(const QString &InputBuffer, const QString &EncryptionKey, bool UUEncoded) {
  if (InputBuffer.isEmpty() || EncryptionKey.isEmpty())
    return QString();
  const QByteArray cipher = UUEncoded ? UUDecodeBytes(InputBuffer.toUtf8()) : bytesFromCharText(InputBuffer);
  if (cipher.isEmpty())
    return QString();
  const QByteArray clear = BaseCrypto::rc4WithPassPhrase(EncryptionKey.toUtf8(), cipher);
  if (clear.size() != cipher.size())
    return QString();
  return textFromBytes(clear);
}

QString cCrypt::UUEncode(const QString &InputBuffer) {
  return QString::fromLatin1(UUEncodeBytes(InputBuffer.toUtf8()));
}

QString cCrypt::UUDecode(const QString &InputBuffer) { return textFromBytes(UUDecodeBytes(InputBuffer.toUtf8())); }

QByteArray cCrypt::UUEncodeBytes(const QByteArray &bytes) {
  QByteArray out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (qsizetype i = 0; i < bytes.size(); i += 3) {
    const qsizetype n = qMin<qsizetype>(3, bytes.size() - i);
    const int b0 = static_cast<unsigned char>(bytes[i]);
    const int b1 = n > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const int b2 = n > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    out += sixBit(b0 >> 2);
    out += sixBit(((b0 & 3) << 4) | (b1 >> 4));
    if (n > 1)
      out += sixBit(((b1 & 15) << 2) | (b2 >> 6));
    if (n > 2)
      out += sixBit(b2 & 63);
  }
  return out;
}

QByteArray cCrypt::UUDecodeBytes(const QByteArray &text) {
  const qsizetype m = text.size() % 4;
  QByteArray in = text + QByteArray(m, char(96));
  // A short last group is filled with characters of code 0.
  while (in.size() % 4 != 0)
    in += '\0';
  QByteArray out;
  out.reserve(in.size() / 4 * 3);
  for (qsizetype i = 0; i < in.size(); i += 4) {
    int c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = (static_cast<unsigned char>(in[i + k]) - 32) & 63;
    out += char(((c[0] << 2) | (c[1] >> 4)) & 0xFF);
    out += char((((c[1] & 15) << 4) | (c[2] >> 2)) & 0xFF);
    out += char((((c[2] & 3) << 6) | c[3]) & 0xFF);
  }
  static constexpr int kDrop[4] = {0, 1, 2, 4};
  out.chop(qMin<qsizetype>(kDrop[m], out.size()));
  return out;
}

QString cCrypt::InstallationPassPhrase() {
  const QString path = mainMod::ProgramFolder() + QStringLiteral("/septima.key");
  QFile file(path);
  if (file.exists()) {
    if (file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
      file.setPermissions(kOwnerOnly);
    if (!file.open(QIODevice::ReadOnly))
      return QString();
    const QString phrase = QString::fromUtf8(file.readAll()).trimmed();
    if (!phrase.isEmpty())
      return phrase;
    file.close();
  }
  QByteArray secret(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), secret.size() / 4);
  const QByteArray phrase = secret.toHex();
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly) ||
      out.write(phrase + '\n') != phrase.size() + 1 || !out.commit())
    return QString();
  return QString::fromLatin1(phrase);
}
