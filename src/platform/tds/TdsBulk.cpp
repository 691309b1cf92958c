#include "TdsBulk.h"

#define MSDBLIB 1 // the same db-lib flavour as TdsConnection.cpp
#include <sybdb.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tds {

namespace {

// TDS 7.0 tokens and types used by a bulk-load message.
enum : unsigned char {
  kTokColMetadata = 0x81, kTokRow = 0xD1, kTokDone = 0xFD, kTokDoneProc = 0xFE, kTokDoneInProc = 0xFF,
  kTokError = 0xAA, kTokInfo = 0xAB, kTokEnvChange = 0xE3, kTokReturnStatus = 0x79,
  kTIntN = 0x26, kTBitN = 0x68, kTFltN = 0x6D, kTMoneyN = 0x6E, kTDateTimN = 0x6F, kTDecimalN = 0x6A,
  kTNumericN = 0x6C, kTGuid = 0x24, kTBigVarChar = 0xA7, kTBigVarBin = 0xA5, kTNVarChar = 0xE7,
  kTText = 0x23, kTNText = 0x63, kTImage = 0x22,
  kPktBulk = 7, kPktReply = 4,
};

void put16(QByteArray &b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v) {
  for (int i = 0; i < 4; ++i)
    b.append(char((v >> (8 * i)) & 0xFF));
}
void putUcs2(QByteArray &b, const QString &s) {
  for (QChar c : s)
    put16(b, c.unicode());
}

void putColumn(QByteArray &b, const BulkColumn &c) {
  put16(b, 0);      // user type
  put16(b, 0x0009); // nullable, updatable
  switch (c.wire) {
  case BulkWire::Int: b.append(char(kTIntN)); b.append(char(4)); break;
  case BulkWire::Float: b.append(char(kTFltN)); b.append(char(8)); break;
  // A varchar(8000) value takes 16000 bytes as UTF-16: the length field holds it.
  case BulkWire::Text: b.append(char(kTNVarChar)); put16(b, 8000); break;
  case BulkWire::Binary: b.append(char(kTBigVarBin)); put16(b, 8000); break;
  case BulkWire::LongText: case BulkWire::LongBinary:
    b.append(char(c.wire == BulkWire::LongText ? kTNText : kTImage));
    put32(b, 0x7FFFFFFF);
    put16(b, 0); // no table name
    break;
  }
  b.append(char(c.name.size()));
  putUcs2(b, c.name);
}

bool isLongWire(BulkWire w) {
  return w == BulkWire::LongText || w == BulkWire::LongBinary;
}

// The socket of the connection, ready for a raw exchange.
struct BulkSocket {
  int fd = -1;
  int packetSize = 4096;

  void waitFor(short events) {
    pollfd p{fd, events, 0};
    for (;;) {
      const int r = ::poll(&p, 1, -1);
      if (r > 0)
        return;
      if (r < 0 && errno != EINTR)
        throw Error(SYBESOCK, QStringLiteral("Bulk load: the connection failed (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    }
  }
  void writeAll(const char *p, size_t n) {
    while (n) {
      const ssize_t w = ::write(fd, p, n);
      if (w > 0) {
        p += w;
        n -= size_t(w);
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        waitFor(POLLOUT);
      } else {
        throw Error(SYBEWRIT, QStringLiteral("Bulk load: the server went away while the rows were sent"));
      }
    }
  }
  void readExact(char *p, size_t n) {
    while (n) {
      const ssize_t r = ::read(fd, p, n);
      if (r > 0) {
        p += r;
        n -= size_t(r);
      } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        waitFor(POLLIN);
      } else {
        throw Error(SYBEREAD, QStringLiteral("Bulk load: the server went away before it answered"));
      }
    }
  }
  // The message split into packets of the connection's size.
  void sendMessage(const QByteArray &payload) {
    const int room = packetSize - 8;
    qsizetype at = 0;
    quint8 id = 1;
    QByteArray pkt;
    do {
      const qsizetype n = std::min<qsizetype>(room, payload.size() - at);
      const bool last = at + n >= payload.size();
      pkt.resize(8);
      pkt[0] = char(kPktBulk);
      pkt[1] = char(last ? 1 : 0);
      const quint16 len = quint16(n + 8);
      pkt[2] = char(len >> 8);
      pkt[3] = char(len & 0xFF);
      pkt[4] = pkt[5] = 0;
      pkt[6] = char(id++);
      pkt[7] = 0;
      pkt.append(payload.constData() + at, n);
      writeAll(pkt.constData(), size_t(pkt.size()));
      at += n;
    } while (at < payload.size());
    flushCorked();
  }
  // FreeTDS keeps its socket corked and uncorks it at the end of each of its
  // own messages; ours must leave the same way, or the message's tail waits
  // for the kernel's 200 ms cork limit.
  void flushCorked() {
    int corked = 0;
    socklen_t size = sizeof corked;
    if (getsockopt(fd, IPPROTO_TCP, TCP_CORK, &corked, &size) != 0 || corked == 0)
      return;
    int off = 0;
    setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    setsockopt(fd, IPPROTO_TCP, TCP_CORK, &corked, sizeof corked);
  }
  QByteArray readMessage() {
    QByteArray out;
    for (;;) {
      unsigned char h[8];
      readExact(reinterpret_cast<char *>(h), 8);
      const int len = (h[2] << 8) | h[3];
      if (h[0] != kPktReply || len < 8)
        throw Error(SYBEREAD, QStringLiteral("Bulk load: the server's answer could not be read"));
      const qsizetype at = out.size();
      out.resize(at + len - 8);
      readExact(out.data() + at, size_t(len - 8));
      if (h[1] & 1)
        return out;
    }
  }
};

// Reads the reply tokens: messages and the count of the DONE.
void readReply(const QByteArray &r, BulkResult &out) {
  const auto *p = reinterpret_cast<const unsigned char *>(r.constData());
  const qsizetype n = r.size();
  qsizetype i = 0;
  auto u16 = [&](qsizetype at) { return at + 2 <= n ? quint16(p[at] | (p[at + 1] << 8)) : quint16(0); };
  auto u32 = [&](qsizetype at) {
    return at + 4 <= n ? quint32(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (quint32(p[at + 3]) << 24)) : 0u;
  };
  auto ucs2 = [&](qsizetype at, int chars) {
    QString s;
    for (int k = 0; k < chars && at + 2 * k + 1 < n; ++k)
      s.append(QChar(u16(at + 2 * k)));
    return s;
  };
  while (i < n) {
    const unsigned char tok = p[i++];
    if (tok == kTokError || tok == kTokInfo) {
      const quint16 len = u16(i);
      qsizetype at = i + 2;
      Message m;
      m.number = int(u32(at));
      at += 4;
      m.state = at < n ? p[at] : 0;
      m.severity = at + 1 < n ? p[at + 1] : 0;
      at += 2;
      const int ml = u16(at);
      at += 2;
      m.text = ucs2(at, ml);
      at += 2 * ml;
      const int sl = at < n ? p[at] : 0;
      m.server = ucs2(at + 1, sl);
      at += 1 + 2 * sl;
      const int pl = at < n ? p[at] : 0;
      m.procedure = ucs2(at + 1, pl);
      at += 1 + 2 * pl;
      m.line = u16(at);
      out.messages.append(m);
      if (m.isError())
        out.failed = true;
      i += 2 + len;
    } else if (tok == kTokDone || tok == kTokDoneProc || tok == kTokDoneInProc) {
      const quint16 status = u16(i);
      if (status & 0x02)
        out.failed = true;
      if ((status & 0x10) && !out.failed)
        out.rows += u32(i + 4);
      i += 8;
    } else if (tok == kTokEnvChange) {
      i += 2 + u16(i);
    } else if (tok == kTokReturnStatus) {
      i += 4;
    } else {
      throw Error(SYBEREAD, QStringLiteral("Bulk load: unexpected token in the server's answer"));
    }
  }
  if (out.failed)
    out.rows = 0;
}

} // namespace

BulkRows::BulkRows(const QList<BulkColumn> &columns) : columns_(columns) {}

void BulkRows::clear() {
  data_.clear();
  col_ = 0;
  rows_ = 0;
}

void BulkRows::addNull() {
  if (col_ == 0) {
    rowStart_ = data_.size();
    data_.append(char(kTokRow));
  }
  const BulkWire w = columns_[col_++].wire;
  if (w == BulkWire::Int || w == BulkWire::Float || isLongWire(w))
    data_.append(char(0));
  else
    put16(data_, 0xFFFF);
}

void BulkRows::addInt(qint32 v) {
  if (col_ == 0) {
    rowStart_ = data_.size();
    data_.append(char(kTokRow));
  }
  ++col_;
  data_.append(char(4));
  put32(data_, quint32(v));
}

void BulkRows::addFloat(double v) {
  if (col_ == 0) {
    rowStart_ = data_.size();
    data_.append(char(kTokRow));
  }
  ++col_;
  quint64 u;
  std::memcpy(&u, &v, 8);
  data_.append(char(8));
  put32(data_, quint32(u));
  put32(data_, quint32(u >> 32));
}

void BulkRows::addText(const QChar *text, qsizetype size) {
  if (col_ == 0) {
    rowStart_ = data_.size();
    data_.append(char(kTokRow));
  }
  if (isLongWire(columns_[col_++].wire)) {
    data_.append(char(16));
    data_.append(QByteArray(24, '\0')); // text pointer and timestamp: none yet
    put32(data_, quint32(size * 2));
  } else {
    put16(data_, quint16(size * 2));
  }
  const qsizetype at = data_.size();
  data_.resize(at + size * 2);
  char *o = data_.data() + at;
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t u = text[i].unicode();
    o[2 * i] = char(u & 0xFF);
    o[2 * i + 1] = char(u >> 8);
  }
}

void BulkRows::addBytes(const char *data, qsizetype size) {
  if (col_ == 0) {
    rowStart_ = data_.size();
    data_.append(char(kTokRow));
  }
  if (isLongWire(columns_[col_++].wire)) {
    data_.append(char(16));
    data_.append(QByteArray(24, '\0'));
    put32(data_, quint32(size));
  } else {
    put16(data_, quint16(size));
  }
  data_.append(data, size);
}

void BulkRows::dropRow() {
  if (col_ != 0)
    data_.truncate(rowStart_);
  col_ = 0;
}

void BulkRows::endRow() {
  col_ = 0;
  ++rows_;
}

BulkLoad::BulkLoad(Connection &connection) : c_(connection) {}

BulkResult BulkLoad::send(const Sql &table, const QStringList &hints, const BulkRows &rows) {
  BulkResult out;
  const QList<BulkColumn> &cols = rows.columns();
  // The column list only names the columns: the message's metadata types them.
  Sql stmt = "insert bulk "_sql + table + " ("_sql;
  for (int i = 0; i < cols.size(); ++i)
    stmt += (i ? ", "_sql : Sql()) + quoteName(cols[i].name) + " int"_sql;
  stmt += ")"_sql;
  QList<Sql> with;
  for (const QString &h : hints)
    if (auto w = plainWord(h))
      with.append(*w);
  if (!with.isEmpty())
    stmt += " WITH ("_sql + Sql::join(with, ", "_sql) + ")"_sql;
  BatchResult started = c_.execute(stmt);
  if (started.hasError() || started.failed) {
    out.failed = true;
    out.messages = started.messages;
    return out;
  }
  auto *proc = static_cast<DBPROCESS *>(c_.handle());
  if (!proc)
    throw Error(SYBEDDNE, QStringLiteral("The connection is not open"));
  BulkSocket sock;
  sock.fd = dbiowdesc(proc);
  sock.packetSize = std::max(512, dbgetpacket(proc));
  QByteArray msg;
  msg.reserve(rows.byteSize() + 64 * cols.size() + 16);
  msg.append(char(kTokColMetadata));
  put16(msg, quint16(cols.size()));
  for (const BulkColumn &c : cols)
    putColumn(msg, c);
  msg.append(rows.data());
  msg.append(char(kTokDone));
  put16(msg, 0);
  put16(msg, 0);
  put32(msg, quint32(rows.rowCount()));
  sock.sendMessage(msg);
  readReply(sock.readMessage(), out);
  return out;
}

} // namespace tds
