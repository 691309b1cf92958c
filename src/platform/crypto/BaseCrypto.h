#pragma once
// MD5 and RC4 as the base cryptographic provider uses them to protect data
// with a pass phrase: the key is the MD5 hash of the pass phrase, of which the
// provider keeps 40 bits (the first 5 hash bytes) followed by 11 zero bytes,
// and RC4 runs with that 16-byte key.

#include <QByteArray>

namespace BaseCrypto {

// MD5 digest (16 bytes).
QByteArray md5(const QByteArray &data);

// The 16-byte RC4 key the provider derives from an MD5 hash with its default
// (40-bit) key length: hash bytes 0..4, then 11 zero bytes.
QByteArray deriveRc4Key(const QByteArray &md5Hash);

// RC4 of data under key (1 to 256 bytes). RC4 is its own inverse. Returns an
// empty array when the key is empty or too long.
QByteArray rc4(const QByteArray &key, const QByteArray &data);

// Enciphers or deciphers data under a pass phrase the way the provider does.
QByteArray rc4WithPassPhrase(const QByteArray &passPhrase, const QByteArray &data);

} // namespace BaseCrypto
