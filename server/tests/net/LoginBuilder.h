/*
 * Packs a set of login fields into the bytes of a LOGIN7 record and frames a message as a single
 * TDS packet. The record comes from buildLogin7 without a packet header; packet then adds one, so
 * a raw socket test calls both in that order.
 */
#pragma once
// Builds TDS 7.0 LOGIN7 messages for tests and the fuzzer's seeds.
#include "TdsCodec.h"
#include "TextCodec.h"

#include <string>
#include <vector>

namespace septima::srv::test {

struct LoginFields {
  std::string host = "WS1", user = "sa", password = "pw", app = "app", server = "srv", lib = "lib",
              language = "", database = "";
  uint32_t packetSize = 4096;
  bool integrated = false;
  bool odbc = true; // the ODBC bit (db-lib clears it)
  std::vector<uint8_t> sspi;
};

inline std::vector<uint8_t> buildLogin7(const LoginFields &f) {
  using conv::utf8ToUtf16le;
  std::vector<std::string> fields = {utf8ToUtf16le(f.host), utf8ToUtf16le(f.user), utf8ToUtf16le(f.password),
                                     utf8ToUtf16le(f.app),  utf8ToUtf16le(f.server), "",
                                     utf8ToUtf16le(f.lib),  utf8ToUtf16le(f.language), utf8ToUtf16le(f.database)};
  // Works on the UTF-16LE bytes, not on characters: 'p' is 70 00, 0x70 swaps to 0x07 and becomes
  // 0xA2, and the zero byte becomes 0xA5.
  for (auto &c : fields[2]) { // scramble: nibble swap then XOR 0xA5
    const auto b = uint8_t(c);
    c = char(uint8_t((b << 4) | (b >> 4)) ^ 0xA5);
  }
  tds::Writer w;
  w.u32(0); // length, patched
  w.u32(0x70000000);
  w.u32(f.packetSize);
  w.u32(7);
  w.u32(1234);
  w.u32(0);
  w.u8(0xE0);
  w.u8(uint8_t((f.integrated ? 0x80 : 0) | (f.odbc ? 0x02 : 0) | 0x01));
  w.u8(0);
  w.u8(0);
  w.u32(0);
  w.u32(0x409);
  // The fixed part is 86 bytes: 36 before the table, nine 4-byte entries, 6 zero bytes and 8 for
  // the last two pairs. Adding to it means moving this start.
  uint16_t off = 86;
  for (auto &s : fields) {
    w.u16(off);
    // Lengths count UTF-16 units while offsets count bytes, so "WS1" has length 3 and moves the
    // offset by 6.
    w.u16(uint16_t(s.size() / 2));
    off = uint16_t(off + s.size());
  }
  for (int i = 0; i < 6; ++i)
    w.u8(0);
  w.u16(off);
  w.u16(uint16_t(f.sspi.size()));
  w.u16(0);
  w.u16(0);
  for (auto &s : fields)
    w.raw(s);
  w.raw(f.sspi.data(), f.sspi.size());
  const uint32_t n = uint32_t(w.size());
  for (int i = 0; i < 4; ++i)
    w.buf[size_t(i)] = uint8_t(n >> (8 * i));
  return w.buf;
}

// Wraps a message in one packet.
inline std::vector<uint8_t> packet(uint8_t type, const std::vector<uint8_t> &body) {
  // The length is big-endian and includes the 8-byte header; being 16 bits, it limits the body to
  // 65527 bytes.
  std::vector<uint8_t> p = {type, 1, uint8_t((body.size() + 8) >> 8), uint8_t(body.size() + 8), 0, 0, 1, 0};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

} // namespace septima::srv::test
