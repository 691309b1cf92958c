#pragma once
// Protection of the passwords kept in the registered-servers file: RC4 under
// a key derived from a pass phrase as the base cryptographic provider derives
// it, written as printable text in a 6-bit encoding.

#include <QByteArray>
#include <QString>

class cCrypt {
public:
  // The protected form of InputBuffer under the pass phrase EncryptionKey.
  // Without UseUUEncoding the cipher bytes come back one character per byte.
  // Empty input, an empty pass phrase or a failure of the cipher give "".
  QString Encrypt(const QString &InputBuffer, const QString &EncryptionKey, bool UseUUEncoding = false);
  // The clear text; with UUEncoded the input is first decoded from the 6-bit
  // encoding. Another pass phrase gives a wrong text of the same length.
  QString Decrypt(const QString &InputBuffer, const QString &EncryptionKey, bool UUEncoded = false);
  // The 6-bit encoding of the text's bytes.
  QString UUEncode(const QString &InputBuffer);
  // The bytes the 6-bit text stands for, read back as text.
  QString UUDecode(const QString &InputBuffer);

  static QByteArray UUEncodeBytes(const QByteArray &bytes);
  static QByteArray UUDecodeBytes(const QByteArray &text);

  // This installation's pass phrase: a random secret kept in septima.key in
  // the program folder (owner-only), made on first use. Empty when it can be
  // neither read nor made.
  static QString InstallationPassPhrase();
};
