#pragma once
// TDS 7.0 codec: packets, LOGIN7, RPC, NTLM messages, token writer. Pure
// byte work with every length checked, so the packet reader can be fuzzed.

#include "SessionApi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace septima::srv::tds {

// Packet types
enum : uint8_t {
  PktBatch = 1, PktRpc = 3, PktReply = 4, PktAttention = 6, PktBulk = 7,
  PktLogin7 = 0x10, PktSspi = 0x11, PktPrelogin = 0x12,
};
constexpr size_t kHeader = 8;
constexpr uint8_t kStatusEom = 0x01;
constexpr uint32_t kMinPacket = 512, kMaxPacket = 32767, kDefaultPacket = 4096;
constexpr size_t kMaxMessage = 64u << 20; // one request, all its packets
constexpr size_t kMaxLoginMessage = 64u << 10; // prelogin, login record or SSPI reply before login
constexpr size_t kMaxBulkValues = 4u << 20; // values in one bulk-load message (use smaller batches)

// Bounds-checked little-endian reader; any overrun sets failed() and yields zeros.
class Reader {
public:
  Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
  bool need(size_t k) {
    if (bad_ || n_ - pos_ < k) {
      bad_ = true;
      return false;
    }
    return true;
  }
  uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
  uint16_t u16() {
    if (!need(2))
      return 0;
    const uint16_t v = uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4))
      return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | p_[pos_ + size_t(i)];
    pos_ += 4;
    return v;
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | (uint64_t(u32()) << 32);
  }
  const uint8_t *bytes(size_t k) {
    if (!need(k))
      return nullptr;
    const uint8_t *r = p_ + pos_;
    pos_ += k;
    return r;
  }
  size_t pos() const { return pos_; }
  size_t left() const { return n_ - pos_; }
  bool failed() const { return bad_; }
  bool atEnd() const { return pos_ >= n_; }

private:
  const uint8_t *p_;
  size_t n_;
  size_t pos_ = 0;
  bool bad_ = false;
};

class Writer {
public:
  std::vector<uint8_t> buf;
  void u8(uint8_t v) { buf.push_back(v); }
  void u16(uint16_t v) {
    buf.push_back(uint8_t(v));
    buf.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      buf.push_back(uint8_t(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  }
  void raw(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    buf.insert(buf.end(), b, b + n);
  }
  void raw(const std::string &s) { raw(s.data(), s.size()); }
  // UCS-2 strings with a length in characters of one or two bytes.
  void bvarchar(const std::string &utf8);
  void usvarchar(const std::string &utf8);
  size_t size() const { return buf.size(); }
  void patch16(size_t at, uint16_t v) {
    buf[at] = uint8_t(v);
    buf[at + 1] = uint8_t(v >> 8);
  }
};

// ---- requests --------------------------------------------------------------

struct Login7 {
  LoginRequest request;
  uint32_t tdsVersion = 0;
  bool integrated = false;
  std::vector<uint8_t> sspi;
};
// nullopt (with a reason) when the message is not a well-formed LOGIN7.
std::optional<Login7> parseLogin7(const uint8_t *p, size_t n, std::string &why);
// LOGIN7 password: each byte XOR 0xA5 then nibbles swapped (the client did the reverse).
std::string decodePassword(const uint8_t *p, size_t bytes);

std::string parseBatch(const uint8_t *p, size_t n);
// One or more RPC requests (separated by 0x80 or 0xFF).
bool parseRpc(const uint8_t *p, size_t n, std::vector<RpcRequest> &out, std::string &why);

// PRELOGIN answer: version, no encryption, no MARS.
std::vector<uint8_t> preloginReply(const std::string &reportedVersion);

// NTLM (integrated login): the CHALLENGE message answering a NEGOTIATE, and
// the names carried by an AUTHENTICATE message (not verified: the peer's OS
// account is what counts).
bool isNtlmNegotiate(const std::vector<uint8_t> &sspi);
std::vector<uint8_t> ntlmChallenge(const std::string &domain);
bool parseNtlmAuthenticate(const uint8_t *p, size_t n, std::string &domain, std::string &user);

// ---- values on the wire ----------------------------------------------------

// TYPE_INFO and value of a column or parameter.
void writeTypeInfo(Writer &w, const ColumnInfo &c, bool forParam = false);
void writeValue(Writer &w, const ColumnInfo &c, const Value &v, bool forParam = false);
// A column as the client describes it: the TDS type token, its declared size.
struct WireColumn {
  uint8_t token = 0;
  uint32_t maxLen = 0;
  ColumnInfo info;
};
bool readTypeInfo(Reader &r, WireColumn &c);
// rowFormat: text, ntext and image carry a text pointer (ROW tokens), not in parameters.
bool readWireValue(Reader &r, const WireColumn &c, Value &v, bool rowFormat);
// Reads TYPE_INFO then a value (RPC parameters).
bool readTypedValue(Reader &r, ColumnInfo &c, Value &v);
// A bulk-load message: COLMETADATA, ROW tokens, DONE.
bool parseBulkLoad(const uint8_t *p, size_t n, BulkLoad &out, std::string &why);
// "7.00.1063" -> 07 00 04 27
uint32_t versionBytes(const std::string &version);

// ---- responses -------------------------------------------------------------

// Splits a token stream into packets of the negotiated size and hands them on.
class PacketWriter {
public:
  using Send = std::function<bool(const uint8_t *, size_t)>;
  explicit PacketWriter(Send send) : send_(std::move(send)), buf_(kHeader) {}
  void setPacketSize(uint32_t n) {
    size_ = n;
    buf_.reserve((kHeldPackets + 1) * n);
  }
  void setSpid(uint16_t s) { spid_ = s; }
  void append(const std::vector<uint8_t> &b) { append(b.data(), b.size()); }
  void append(const uint8_t *p, size_t n);
  // Sends what is buffered as the last packet of the message.
  void endMessage(uint8_t type = PktReply);
  // Sends what is buffered now, as a packet that is not the last.
  void flush();
  bool broken() const { return broken_; }

private:
  // Full packets held before they go out together.
  static constexpr size_t kHeldPackets = 8;
  void closePacket(uint8_t type, bool last);
  void sendClosed();
  Send send_;
  std::vector<uint8_t> buf_;
  size_t cur_ = 0; // where the packet being made begins
  uint32_t size_ = kDefaultPacket;
  uint16_t spid_ = 0;
  uint8_t packetId_ = 1;
  bool broken_ = false;
};

// Turns what a Session reports into tokens. The last DONE of a request is
// held back so its "more" bit can be set right; cancel() drops everything
// that follows until finish().
class TokenWriter : public ResultSink {
public:
  TokenWriter(PacketWriter &out, std::string serverName) : out_(out), server_(std::move(serverName)) {}
  void columns(const std::vector<ColumnInfo> &cols) override;
  void row(const std::vector<Value> &values) override;
  void done(const DoneInfo &d) override;
  void message(const Message &m) override;
  void envChange(EnvKind kind, const std::string &newValue, const std::string &oldValue) override;
  void returnStatus(int32_t status) override;
  void returnValue(const OutputParam &p) override;

  void loginAck(const std::string &programName, const std::string &version);
  void sspiToken(const std::vector<uint8_t> &data);
  // Ends the request: the held DONE goes out as the final one (or a DONE is
  // made), or, after an attention, a DONE with the attention bit.
  void finish(bool attention = false);
  void setCancelled() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // Messages of requests go out as they are made (the login's reply stays
  // one packet).
  void sendMessagesAtOnce(bool on) { messagesAtOnce_ = on; }

private:
  void flushHeld(bool more);
  void emit(Writer &w);
  PacketWriter &out_;
  std::string server_;
  std::vector<ColumnInfo> cols_;
  Writer rowBuf_, doneBuf_; // kept from token to token
  std::optional<DoneInfo> held_;
  uint16_t outputOrdinal_ = 0;
  std::atomic<bool> cancelled_{false};
  bool messagesAtOnce_ = false;
};

void writeDone(Writer &w, const DoneInfo &d);

} // namespace septima::srv::tds
