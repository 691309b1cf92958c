// The TDS codec on its own: LOGIN7, RPC parameters, tokens and packets.
#include "FakeEngine.h"
#include "LoginBuilder.h"
#include "TdsCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace septima::srv;
using namespace septima::srv::test;
using namespace septima::srv::tds;

namespace {

// The umlaut takes two bytes in UTF-8 and one UTF-16 unit on the wire, so the password comes back
// equal only if both the scramble and the conversion are undone.
TEST(Login7, FieldsAndScrambledPassword) {
  LoginFields f;
  f.password = "P\xC3\xA4ss w0rd!";
  f.database = "pubs";
  f.language = "us_english";
  const auto msg = buildLogin7(f);
  std::string why;
  const auto l = parseLogin7(msg.data(), msg.size(), why);
  ASSERT_TRUE(l) << why;
  EXPECT_EQ(l->tdsVersion, 0x70000000u);
  EXPECT_EQ(l->request.password, f.password);
  EXPECT_EQ(l->request.user, "sa");
  EXPECT_EQ(l->request.hostName, "WS1");
  EXPECT_EQ(l->request.appName, "app");
  EXPECT_EQ(l->request.serverName, "srv");
  EXPECT_EQ(l->request.database, "pubs");
  EXPECT_EQ(l->request.language, "us_english");
  EXPECT_EQ(l->request.clientPid, 1234);
  EXPECT_EQ(l->request.packetSize, 4096u);
  EXPECT_FALSE(l->integrated);
  EXPECT_EQ(l->request.odbc, std::optional<bool>(true));
  // With the bit cleared the parser must report false, not an empty optional: the client has said
  // that it is not ODBC.
  f.odbc = false;
  const auto dblib = buildLogin7(f);
  EXPECT_EQ(parseLogin7(dblib.data(), dblib.size(), why)->request.odbc, std::optional<bool>(false));
}

// Tries each proper prefix of a valid login. Language, database and SSPI are empty here, so the
// record ends with the bytes of lib, and even a cut of one byte takes part of a field.
TEST(Login7, EveryTruncationIsRefused) {
  const auto msg = buildLogin7({});
  std::string why;
  for (size_t n = 0; n < msg.size(); ++n) {
    std::vector<uint8_t> cut(msg.begin(), msg.begin() + long(n));
    // Prefixes below 4 bytes have no whole length field to patch and go in as they are.
    if (n >= 4) { // keep the declared length honest so the field offsets are what is tested
      for (int i = 0; i < 4; ++i)
        cut[size_t(i)] = uint8_t(n >> (8 * i));
    }
    const auto l = parseLogin7(cut.data(), cut.size(), why);
    EXPECT_FALSE(l) << n;
  }
}

// Parameters written with the writer's own encoding come back as they went.
TEST(Rpc, TypedParametersRoundTrip) {
  const auto cols = allTypeColumns();
  const auto rows = allTypeRows();
  // Each row is sent as one call with a parameter per column, so a failure names the column.
  for (const auto &row : {rows[0], rows[1], rows[2]}) {
    Writer w;
    const std::string name = conv::utf8ToUtf16le("sp_x");
    // The procedure name's length counts characters, 4 for "sp_x", although 8 bytes follow. The
    // zero word after the name holds the option flags.
    w.u16(4);
    w.raw(name);
    w.u16(0);
    for (size_t i = 0; i < cols.size(); ++i) {
      w.bvarchar("@" + cols[i].name);
      // Odd columns are marked as output parameters, which the check on p.output below relies on.
      w.u8(i % 2 ? 0x01 : 0x00);
      writeTypeInfo(w, cols[i], true);
      writeValue(w, cols[i], row[i], true);
    }
    std::vector<RpcRequest> out;
    std::string why;
    ASSERT_TRUE(parseRpc(w.buf.data(), w.buf.size(), out, why)) << why;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].procedure, "sp_x");
    ASSERT_EQ(out[0].params.size(), cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      const auto &p = out[0].params[i];
      EXPECT_EQ(p.name, "@" + cols[i].name);
      EXPECT_EQ(p.output, i % 2 == 1);
      SqlType expected = cols[i].type;
      // A timestamp parameter comes back as plain binary, so the expected type is changed while
      // the value must still match.
      if (expected == SqlType::Timestamp)
        expected = SqlType::Binary;
      EXPECT_EQ(int(p.type.type), int(expected)) << cols[i].name;
      Value want = row[i];
      // A real travels as 4 bytes, so the wanted double is narrowed the same way; a value like 0.1
      // would otherwise differ after the trip.
      if (auto d = std::get_if<double>(&want); d && cols[i].type == SqlType::Real)
        want = double(float(*d));
      // These types are compared by numeric value instead of by their fields, so a different scale
      // for the same number passes. If no decimal came back, both sides must be null.
      if (cols[i].type == SqlType::Decimal || cols[i].type == SqlType::Numeric || cols[i].type == SqlType::Money ||
          cols[i].type == SqlType::SmallMoney) {
        if (auto dv = std::get_if<DecimalValue>(&p.value))
          EXPECT_EQ(conv::compareDecimal(*dv, std::get<DecimalValue>(want)), 0) << cols[i].name;
        else
          EXPECT_TRUE(isNull(p.value) && isNull(want)) << cols[i].name;
        continue;
      }
      EXPECT_EQ(p.value, want) << cols[i].name;
    }
  }
}

// Each array breaks one thing, and the parser must return false instead of reading past the end.
TEST(Rpc, BrokenRequestsAreRefused) {
  std::vector<RpcRequest> out;
  std::string why;
  // The name claims 0x20, that is 32, characters, but only one follows.
  const uint8_t longName[] = {0x20, 0x00, 'a', 0};
  EXPECT_FALSE(parseRpc(longName, sizeof longName, out, why));
  // A one-character name, zero flags, an unnamed parameter with status 0, then a type byte the
  // parser does not know.
  const uint8_t badType[] = {1, 0, 'p', 0, 0, 0, 0, 0, 0x99};
  EXPECT_FALSE(parseRpc(badType, sizeof badType, out, why));
  // The varchar may hold 16 bytes and says it holds 8, but a single byte is there.
  const uint8_t shortValue[] = {1, 0, 'p', 0, 0, 0, 0, 0, 0xA7, 0x10, 0x00, 0x08, 0x00, 'a'};
  EXPECT_FALSE(parseRpc(shortValue, sizeof shortValue, out, why));
  // The decimal claims a precision of 60, beyond the 38 digits that its 17 bytes (a sign and 16
  // bytes of magnitude) can hold.
  const uint8_t badPrecision[] = {1, 0, 'p', 0, 0, 0, 0, 0, 0x6A, 17, 60, 2, 0};
  EXPECT_FALSE(parseRpc(badPrecision, sizeof badPrecision, out, why));
}

// Stands in for the socket: records the packets the writer sends and counts the send calls apart
// from them. The writer's callback holds this object's address, so a Capture must stay where it
// was made and not be copied or moved.
struct Capture {
  std::vector<std::vector<uint8_t>> packets;
  size_t sends = 0;
  // one send may carry several packets: split as the client reads them
  PacketWriter writer{[this](const uint8_t *p, size_t n) {
    ++sends;
    for (size_t at = 0; at < n;) {
      // The packet length is big-endian in header bytes 2 and 3, so 02 00 means 512. A length
      // below 8 is raised to 8, because a zero would keep the loop from moving on, and a tail
      // shorter than a header is taken as it is.
      const size_t len = n - at < 8 ? n - at : std::max<size_t>(size_t(p[at + 2]) << 8 | p[at + 3], 8);
      packets.emplace_back(p + at, p + std::min(n, at + len));
      at += len;
    }
    return true;
  }};
  // Joins the packets without their 8-byte headers, giving the token stream as the client sees it.
  std::vector<uint8_t> payload() const {
    std::vector<uint8_t> all;
    for (const auto &p : packets)
      all.insert(all.end(), p.begin() + 8, p.end());
    return all;
  }
};

TEST(Tokens, OnlyTheLastDoneEndsTheResponse) {
  Capture c;
  TokenWriter t(c.writer, "S");
  DoneInfo d;
  d.hasCount = true;
  // The first DONE cannot be finished when it is written, since its "more" bit depends on whether
  // another one follows; finish settles the last.
  d.rowCount = 3;
  t.done(d);
  d.rowCount = 4;
  t.done(d);
  t.finish();
  const auto p = c.payload();
  // Two DONE tokens of 9 bytes: the token byte, 2 of status, 2 of command and 4 of row count. So
  // the second starts at 9, with its status at 10 and its count at 14.
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[0], 0xFD);
  EXPECT_EQ(p[1], 0x11); // more + count
  EXPECT_EQ(p[5], 3);
  EXPECT_EQ(p[9], 0xFD);
  EXPECT_EQ(p[10], 0x10); // count, no more
  EXPECT_EQ(p[14], 4);
  EXPECT_EQ(c.packets.back()[1], kStatusEom);
}

TEST(Tokens, ResponseWithoutDoneGetsOneAndInProcIsNotTheEnd) {
  Capture c;
  TokenWriter t(c.writer, "S");
  DoneInfo d;
  d.kind = DoneKind::DoneInProc;
  t.done(d);
  t.finish();
  const auto p = c.payload();
  // The DONEINPROC keeps its "more" bit even though it is the last one the caller wrote, and
  // finish adds a plain DONE to end the response.
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1] & 1, 1);
  EXPECT_EQ(p[9], 0xFD);
  EXPECT_EQ(p[10] & 1, 0);
}

TEST(Tokens, AttentionDropsTheRestAndAcknowledges) {
  Capture c;
  TokenWriter t(c.writer, "S");
  ColumnInfo col;
  col.type = SqlType::Int;
  t.columns({col});
  // The columns are already written when the cancel arrives; the row and the DONE after it must be
  // dropped.
  t.setCancelled();
  t.row({int64_t(1)});
  t.done(DoneInfo{});
  t.finish();
  const auto p = c.payload();
  ASSERT_GE(p.size(), 9u);
  // Looks at the last 9 bytes, as the column token before them has a length this test does not
  // fix. Status 0x20 is the attention bit, without "more" or a count.
  EXPECT_EQ(p[p.size() - 9], 0xFD);
  EXPECT_EQ(p[p.size() - 8], 0x20);
  EXPECT_EQ(std::count(p.begin(), p.end(), 0xD1), 0); // no row after the cancel
}

TEST(Packets, SplitAtTheNegotiatedSize) {
  Capture c;
  c.writer.setPacketSize(512);
  c.writer.setSpid(77);
  TokenWriter t(c.writer, "S");
  ColumnInfo col;
  col.type = SqlType::VarChar;
  col.length = 8000;
  t.columns({col});
  // A 512-byte packet carries 504 bytes after its header, so 5000 characters need at least 10
  // packets: nine hold only 4536.
  t.row({std::string(5000, 'z')});
  t.finish();
  ASSERT_GE(c.packets.size(), 10u);
  for (size_t i = 0; i < c.packets.size(); ++i) {
    const auto &p = c.packets[i];
    EXPECT_LE(p.size(), 512u);
    EXPECT_EQ(size_t(p[2] << 8 | p[3]), p.size());
    // The spid is big-endian in header bytes 4 and 5, so a small one shows in the second.
    EXPECT_EQ(p[5], 77); // spid
    EXPECT_EQ(p[1], i + 1 == c.packets.size() ? kStatusEom : 0);
    // Packet numbers start at 1 and are a single byte, hence the cast.
    EXPECT_EQ(p[6], uint8_t(i + 1));
  }
}

// Text values in a row: cut to the column's length, in the code page for
// char types and UCS-2 for n-types, plain ASCII and other characters alike.
TEST(Tokens, TextIsCutToTheColumnInItsEncoding) {
  // The length counts bytes for char types and characters for n-types, as in the column's
  // declaration, while bytes holds the expected data without its length prefix.
  struct Case {
    SqlType type;
    int length;
    std::string value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {SqlType::VarChar, 5, "abcdefg", {'a', 'b', 'c', 'd', 'e'}},
      {SqlType::VarChar, 8, "ab", {'a', 'b'}},
      {SqlType::VarChar, 3, "\xC3\xA9\xE2\x82\xAC!x", {0xE9, 0x80, '!'}}, // é € in the code page
      {SqlType::NVarChar, 3, "abcdef", {'a', 0, 'b', 0, 'c', 0}},
      {SqlType::NVarChar, 2, "\xC3\xA9z", {0xE9, 0, 'z', 0}},
      {SqlType::NChar, 2, "", {}},
  };
  // The cut comes after the conversion: the third value is 7 bytes in UTF-8 but 4 in the code
  // page, of which the first 3 stay. The empty NChar gives a zero length without padding.
  for (const auto &c : cases) {
    ColumnInfo col;
    col.type = c.type;
    col.length = c.length;
    Writer w;
    writeValue(w, col, c.value);
    // The prefix is a little-endian byte count even for n-types, so three characters of NVarChar
    // give 6.
    std::vector<uint8_t> want{uint8_t(c.bytes.size()), 0};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(w.buf, want) << c.value;
  }
}

// Many small rows across packet boundaries: the packets carry the tokens
// whole and in order, every packet but the last full.
TEST(Packets, RowsFlowAcrossPacketsUnchanged) {
  Capture c;
  c.writer.setPacketSize(512);
  TokenWriter t(c.writer, "S");
  ColumnInfo col;
  col.type = SqlType::VarChar;
  col.length = 50;
  t.columns({col});
  // A second writer sends the same column with no rows, which measures the column token without
  // the test having to know its layout; the 9 bytes taken off are the closing DONE.
  Capture alone;
  alone.writer.setPacketSize(512);
  TokenWriter one(alone.writer, "S");
  one.columns({col});
  one.finish();
  const size_t head = alone.payload().size() - 9; // the column token
  std::vector<uint8_t> rows;
  for (int i = 0; i < 500; ++i) {
    // The rows take 4890 bytes in all: ten of 8 bytes, ninety of 9 and four hundred of 10. These
    // do not divide evenly into 504, so some rows are split between packets.
    const std::string v = "row " + std::to_string(i);
    t.row({v});
    rows.push_back(0xD1);
    rows.push_back(uint8_t(v.size()));
    rows.push_back(0);
    rows.insert(rows.end(), v.begin(), v.end());
  }
  t.finish();
  const auto p = c.payload();
  ASSERT_EQ(p.size(), head + rows.size() + 9);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), p.begin() + long(head)));
  // The last packet is left out, as it holds whatever remains.
  for (size_t i = 0; i + 1 < c.packets.size(); ++i) {
    EXPECT_EQ(c.packets[i].size(), 512u);
    EXPECT_EQ(c.packets[i][6], uint8_t(i + 1));
  }
  // Equal counts would mean one send call per packet.
  EXPECT_LT(c.sends, c.packets.size()); // full packets travel together
}

// A message goes out at once, with the rows before it (the client sees
// progress while the request runs); the message ends a packet early.
TEST(Packets, AMessageSendsWhatCameBefore) {
  Capture c;
  c.writer.setPacketSize(512);
  TokenWriter t(c.writer, "S");
  // With this set, message flushes the buffered rows too; the checks before finish depend on it.
  t.sendMessagesAtOnce(true);
  ColumnInfo col;
  col.type = SqlType::VarChar;
  col.length = 50;
  t.columns({col});
  // Each row takes 23 bytes, the token, a 2-byte length and 20 characters, so 300 rows make 6900
  // bytes and fill many packets before the message.
  for (int i = 0; i < 300; ++i) t.row({std::string(20, 'r')});
  t.message({0, 1, 0, "half way", "", "", 1});
  // every row and the whole message are out before the request ends
  const auto p = c.payload();
  EXPECT_EQ(std::count(p.begin(), p.end(), 0xD1), 300);
  const uint8_t text[] = {'h', 0, 'a', 0, 'l', 0, 'f', 0};
  EXPECT_NE(std::search(p.begin(), p.end(), std::begin(text), std::end(text)), p.end());
  // The packet sent early must not carry the end flag, or the client would take the response as
  // complete.
  EXPECT_NE(c.packets.back()[1], kStatusEom);
  t.finish();
  EXPECT_EQ(c.packets.back()[1], kStatusEom);
}

// A raw login against the listener: the acknowledgement carries the version setting.
TEST(LoginAck, ReportsTheConfiguredVersion) {
  TestServer server("8.00.194");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(server.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  LoginFields f;
  f.password = server.engine.password;
  // The record fits in one packet, so the header's last-packet flag is right.
  const auto pkt = packet(PktLogin7, buildLogin7(f));
  ASSERT_EQ(::send(fd, pkt.data(), pkt.size(), 0), ssize_t(pkt.size()));
  std::vector<uint8_t> reply;
  uint8_t buf[4096];
  // TCP may deliver the reply in pieces. The loop reads until it has the 8-byte header and then
  // the length given in it; one packet is enough, as the end flag is checked below.
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    reply.insert(reply.end(), buf, buf + n);
    if (reply.size() >= 8 && reply.size() >= size_t(reply[2] << 8 | reply[3]))
      break;
  }
  ::close(fd);
  EXPECT_EQ(reply[0], PktReply);
  EXPECT_EQ(reply[1], kStatusEom);
  EXPECT_EQ(reply[4] << 8 | reply[5], 51); // spid in the header
  const std::string name = conv::utf8ToUtf16le("Septima Local Server");
  const auto at = std::search(reply.begin(), reply.end(), name.begin(), name.end());
  ASSERT_NE(at, reply.end());
  // The four version bytes follow the name: major, minor, then the build with its high byte first,
  // so 8.00.194 gives 8, 0, 0, 194.
  const auto ver = at + long(name.size());
  EXPECT_EQ(std::vector<uint8_t>(ver, ver + 4), (std::vector<uint8_t>{8, 0, 0, 194}));
  // The byte just before the name is its length and is left out. The five before that are the
  // interface and the four bytes of the TDS version.
  EXPECT_EQ(std::vector<uint8_t>(at - 6, at - 1), (std::vector<uint8_t>{1, 7, 0, 0, 0})); // interface, TDS 7.0
  // the language change comes before the message that tells of it, the database change before its own
  const auto find = [&](const std::string &s) {
    return std::search(reply.begin(), reply.end(), s.begin(), s.end()) - reply.begin();
  };
  // Change type 2 is the language, and 0x0A is the length of "us_english" in characters.
  const std::string language = std::string("\x02\x0a") + conv::utf8ToUtf16le("us_english");
  const auto languageAt = find(language), languageInfo = find(conv::utf8ToUtf16le("Changed language"));
  const auto databaseInfo = find(conv::utf8ToUtf16le("Changed database"));
  // A text that is not found gives reply.size(), so these checks keep a missing one from passing
  // as merely late.
  ASSERT_LT(languageAt, ptrdiff_t(reply.size()));
  ASSERT_LT(languageInfo, ptrdiff_t(reply.size()));
  EXPECT_LT(databaseInfo, languageAt);
  EXPECT_LT(languageAt, languageInfo);
}

} // namespace
