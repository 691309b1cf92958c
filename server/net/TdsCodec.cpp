#include "TdsCodec.h"

#include "SqlConvert.h"
#include "TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace septima::srv::tds {
using namespace conv;
namespace {

// Token types
enum : uint8_t {
  TokReturnStatus = 0x79, TokColMetadata = 0x81, TokError = 0xAA, TokInfo = 0xAB, TokReturnValue = 0xAC,
  TokLoginAck = 0xAD, TokRow = 0xD1, TokEnvChange = 0xE3, TokSspi = 0xED,
  TokDone = 0xFD, TokDoneProc = 0xFE, TokDoneInProc = 0xFF,
};
// Data types
enum : uint8_t {
  TImage = 0x22, TText = 0x23, TGuid = 0x24, TIntN = 0x26, TVarChar = 0x27, TVarBinary = 0x25,
  TBinary = 0x2D, TChar = 0x2F, TInt1 = 0x30, TBit = 0x32, TInt2 = 0x34, TDecimal = 0x37, TInt4 = 0x38,
  TDateTim4 = 0x3A, TFlt4 = 0x3B, TMoney = 0x3C, TDateTime = 0x3D, TFlt8 = 0x3E, TNumeric = 0x3F,
  TNText = 0x63, TBitN = 0x68, TDecimalN = 0x6A, TNumericN = 0x6C, TFltN = 0x6D, TMoneyN = 0x6E,
  TDateTimN = 0x6F, TMoney4 = 0x7A, TInt8 = 0x7F, TBigVarBin = 0xA5, TBigVarChar = 0xA7,
  TBigBinary = 0xAD, TBigChar = 0xAF, TNVarChar = 0xE7, TNChar = 0xEF,
};

std::string ucs2(const uint8_t *p, size_t chars) { return utf16leToUtf8(p, chars * 2); }

int decimalBytes(int precision) {
  if (precision <= 9)
    return 5;
  if (precision <= 19)
    return 9;
  if (precision <= 28)
    return 13;
  return 17;
}

// ---- coercions: the engine should hand the right alternative, but a wrong one
// must not break the stream.

int64_t asInt(const Value &v) {
  if (auto p = std::get_if<int64_t>(&v))
    return *p;
  if (auto p = std::get_if<double>(&v))
    return std::isfinite(*p) ? int64_t(*p) : 0;
  if (auto p = std::get_if<DecimalValue>(&v))
    return int64_t(p->unscaled / pow10i(p->scale));
  if (auto p = std::get_if<std::string>(&v)) {
    auto r = parseInteger(*p, SqlType::Int);
    return r ? *r : 0;
  }
  return 0;
}

double asDouble(const Value &v) {
  if (auto p = std::get_if<double>(&v))
    return *p;
  if (auto p = std::get_if<int64_t>(&v))
    return double(*p);
  if (auto p = std::get_if<DecimalValue>(&v))
    return decimalToDouble(*p);
  if (auto p = std::get_if<std::string>(&v)) {
    auto r = parseFloat(*p);
    return r ? *r : 0;
  }
  return 0;
}

// Unscaled at the given scale (rounded), clamped to what fits.
__int128 asScaled(const Value &v, int scale, int precision) {
  DecimalValue d;
  if (auto p = std::get_if<DecimalValue>(&v)) {
    d = *p;
  } else if (auto p = std::get_if<int64_t>(&v)) {
    d.unscaled = *p;
  } else if (auto p = std::get_if<double>(&v)) {
    auto r = doubleToDecimal(*p, {38, scale});
    return r ? r->unscaled : 0;
  } else if (auto p = std::get_if<std::string>(&v)) {
    auto r = parseDecimal(*p);
    if (!r)
      return 0;
    d = r->value;
  }
  auto r = toDecimal(d, {precision, scale});
  return r ? r->unscaled : 0;
}

DateTimeValue asDateTime(const Value &v) {
  if (auto p = std::get_if<DateTimeValue>(&v))
    return *p;
  if (auto p = std::get_if<std::string>(&v)) {
    auto r = parseDateTime(*p);
    return r ? *r : DateTimeValue{};
  }
  if (auto p = std::get_if<int64_t>(&v))
    return DateTimeValue{int32_t(*p), 0};
  return {};
}

std::string asText(const Value &v, SqlType t) {
  if (auto p = std::get_if<std::string>(&v))
    return *p;
  return valueToText(v, t);
}

Bytes asBytes(const Value &v) {
  if (auto p = std::get_if<Bytes>(&v))
    return *p;
  if (auto p = std::get_if<std::string>(&v))
    return Bytes(p->begin(), p->end());
  if (auto p = std::get_if<int64_t>(&v)) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i)
      b[size_t(i)] = uint8_t(uint64_t(*p) >> (8 * (3 - i)));
    return b;
  }
  return {};
}

bool isNType(SqlType t) { return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText; }
bool isBlob(SqlType t) { return t == SqlType::Text || t == SqlType::NText || t == SqlType::Image; }

// In RPC return values long types travel as their short forms.
ColumnInfo paramForm(ColumnInfo c) {
  if (c.type == SqlType::Text)
    c.type = SqlType::VarChar, c.length = 8000;
  else if (c.type == SqlType::NText)
    c.type = SqlType::NVarChar, c.length = 4000;
  else if (c.type == SqlType::Image)
    c.type = SqlType::VarBinary, c.length = 8000;
  return c;
}

// systypes.usertype of SQL Server 7's system types: clients tell char from
// varchar, binary from varbinary and text from ntext by it.
uint16_t systemUserType(SqlType t) {
  switch (t) {
  case SqlType::Char: return 1;
  case SqlType::VarChar: return 2;
  case SqlType::Binary: return 3;
  case SqlType::VarBinary: return 4;
  case SqlType::TinyInt: return 5;
  case SqlType::SmallInt: return 6;
  case SqlType::Int: return 7;
  case SqlType::Float: return 8;
  case SqlType::Numeric: return 10;
  case SqlType::Money: return 11;
  case SqlType::DateTime: return 12;
  case SqlType::Bit: return 16;
  case SqlType::Text: return 19;
  case SqlType::Image: return 20;
  case SqlType::SmallMoney: return 21;
  case SqlType::SmallDateTime: return 22;
  case SqlType::Real: return 23;
  case SqlType::Decimal: return 24;
  case SqlType::Timestamp: return 80;
  default: return 0; // nchar, nvarchar, ntext, uniqueidentifier
  }
}

uint16_t wireUserType(const ColumnInfo &c) {
  return c.userType != 0 ? c.userType : systemUserType(c.type);
}

int charMax(const ColumnInfo &c) {
  if (isNType(c.type))
    return std::clamp(c.length <= 0 ? 4000 : c.length, 1, 4000) * 2;
  if (c.type == SqlType::Timestamp)
    return 8;
  return std::clamp(c.length <= 0 ? 8000 : c.length, 1, 8000);
}

} // namespace

void Writer::bvarchar(const std::string &utf8) {
  std::string u = utf8ToUtf16le(utf8);
  if (u.size() > 510)
    u.resize(510);
  u8(uint8_t(u.size() / 2));
  raw(u);
}

void Writer::usvarchar(const std::string &utf8) {
  std::string u = utf8ToUtf16le(utf8);
  if (u.size() > 131070)
    u.resize(131070);
  u16(uint16_t(u.size() / 2));
  raw(u);
}

// ---- LOGIN7 ----------------------------------------------------------------

std::string decodePassword(const uint8_t *p, size_t bytes) {
  std::vector<uint8_t> plain(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t b = uint8_t(p[i] ^ 0xA5);
    plain[i] = uint8_t((b << 4) | (b >> 4));
  }
  return utf16leToUtf8(plain.data(), plain.size());
}

std::optional<Login7> parseLogin7(const uint8_t *p, size_t n, std::string &why) {
  Reader r(p, n);
  const uint32_t length = r.u32();
  if (n < 86 || length < 86 || length > n) {
    why = "LOGIN7 shorter than its fixed part";
    return std::nullopt;
  }
  Login7 l;
  l.tdsVersion = r.u32();
  l.request.packetSize = r.u32();
  r.u32(); // client program version
  l.request.clientPid = int(r.u32());
  r.u32(); // connection id
  r.u8();  // option flags 1
  const uint8_t flags2 = r.u8();
  r.u8(); // type flags
  r.u8(); // option flags 3
  r.u32(); // time zone
  r.u32(); // LCID
  struct Field {
    uint16_t off, len;
  };
  Field f[9];
  for (auto &x : f) {
    x.off = r.u16();
    x.len = r.u16();
  }
  r.bytes(6); // client MAC
  const uint16_t sspiOff = r.u16(), sspiLen = r.u16();
  if (r.failed()) {
    why = "LOGIN7 truncated";
    return std::nullopt;
  }
  const auto text = [&](const Field &x, std::string &out) {
    if (x.len == 0)
      return true;
    if (size_t(x.off) + size_t(x.len) * 2 > length)
      return false;
    out = ucs2(p + x.off, x.len);
    return true;
  };
  auto &q = l.request;
  std::string unused, clientLib;
  if (!text(f[0], q.hostName) || !text(f[1], q.user) || !text(f[3], q.appName) || !text(f[4], q.serverName) ||
      !text(f[5], unused) || !text(f[6], clientLib) || !text(f[7], q.language) || !text(f[8], q.database)) {
    why = "LOGIN7 field outside the packet";
    return std::nullopt;
  }
  if (f[2].len) {
    if (size_t(f[2].off) + size_t(f[2].len) * 2 > length) {
      why = "LOGIN7 field outside the packet";
      return std::nullopt;
    }
    q.password = decodePassword(p + f[2].off, size_t(f[2].len) * 2);
  }
  q.odbc = (flags2 & 0x02) != 0;
  l.integrated = (flags2 & 0x80) != 0;
  q.trusted = l.integrated;
  if (sspiLen) {
    if (size_t(sspiOff) + sspiLen > length) {
      why = "LOGIN7 SSPI data outside the packet";
      return std::nullopt;
    }
    l.sspi.assign(p + sspiOff, p + sspiOff + sspiLen);
  }
  return l;
}

std::string parseBatch(const uint8_t *p, size_t n) { return utf16leToUtf8(p, n & ~size_t(1)); }

// ---- typed values (RPC parameters) -----------------------------------------

bool readTypeInfo(Reader &r, WireColumn &w) {
  ColumnInfo &c = w.info;
  const uint8_t t = w.token = r.u8();
  c.nullable = true;
  c.precision = c.scale = 0;
  auto fixed = [&](SqlType st, uint32_t size) {
    c.type = st;
    c.length = int(size);
    w.maxLen = size;
    return !r.failed();
  };
  switch (t) {
  case TInt1: return fixed(SqlType::TinyInt, 1);
  case TBit: return fixed(SqlType::Bit, 1);
  case TInt2: return fixed(SqlType::SmallInt, 2);
  case TInt4: return fixed(SqlType::Int, 4);
  case TInt8: c.precision = 19; return fixed(SqlType::Decimal, 8);
  case TFlt4: return fixed(SqlType::Real, 4);
  case TFlt8: return fixed(SqlType::Float, 8);
  case TMoney: return fixed(SqlType::Money, 8);
  case TMoney4: return fixed(SqlType::SmallMoney, 4);
  case TDateTime: return fixed(SqlType::DateTime, 8);
  case TDateTim4: return fixed(SqlType::SmallDateTime, 4);
  case TIntN:
  case TBitN:
  case TFltN:
  case TMoneyN:
  case TDateTimN:
  case TGuid: {
    const uint8_t m = r.u8();
    w.maxLen = m;
    c.length = m;
    switch (t) {
    case TIntN:
      if (m != 1 && m != 2 && m != 4 && m != 8)
        return false;
      c.type = m == 1 ? SqlType::TinyInt : m == 2 ? SqlType::SmallInt : m == 8 ? SqlType::Decimal : SqlType::Int;
      if (m == 8)
        c.precision = 19;
      break;
    case TBitN:
      if (m != 1)
        return false;
      c.type = SqlType::Bit;
      break;
    case TFltN:
      if (m != 4 && m != 8)
        return false;
      c.type = m == 4 ? SqlType::Real : SqlType::Float;
      break;
    case TMoneyN:
      if (m != 4 && m != 8)
        return false;
      c.type = m == 4 ? SqlType::SmallMoney : SqlType::Money;
      break;
    case TDateTimN:
      if (m != 4 && m != 8)
        return false;
      c.type = m == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
      break;
    default:
      if (m != 16)
        return false;
      c.type = SqlType::UniqueIdentifier;
      break;
    }
    return !r.failed();
  }
  case TDecimal:
  case TNumeric:
  case TDecimalN:
  case TNumericN:
    w.maxLen = r.u8();
    c.precision = r.u8();
    c.scale = r.u8();
    c.type = (t == TDecimal || t == TDecimalN) ? SqlType::Decimal : SqlType::Numeric;
    c.length = int(w.maxLen);
    return !r.failed() && c.precision >= 1 && c.precision <= 38 && c.scale <= c.precision && w.maxLen <= 17;
  case TVarChar:
  case TChar:
  case TVarBinary:
  case TBinary:
    w.maxLen = r.u8();
    c.length = int(w.maxLen);
    c.type = t == TVarChar ? SqlType::VarChar : t == TChar ? SqlType::Char : t == TBinary ? SqlType::Binary : SqlType::VarBinary;
    return !r.failed();
  case TBigVarChar:
  case TBigChar:
  case TBigVarBin:
  case TBigBinary:
  case TNVarChar:
  case TNChar:
    w.maxLen = r.u16();
    switch (t) {
    case TBigVarChar: c.type = SqlType::VarChar; break;
    case TBigChar: c.type = SqlType::Char; break;
    case TBigVarBin: c.type = SqlType::VarBinary; break;
    case TBigBinary: c.type = SqlType::Binary; break;
    case TNVarChar: c.type = SqlType::NVarChar; break;
    default: c.type = SqlType::NChar; break;
    }
    c.length = int(isNType(c.type) ? w.maxLen / 2 : w.maxLen);
    return !r.failed();
  case TText:
  case TNText:
  case TImage:
    c.type = t == TText ? SqlType::Text : t == TNText ? SqlType::NText : SqlType::Image;
    w.maxLen = r.u32();
    c.length = int(std::min<uint32_t>(w.maxLen, 0x7FFFFFFF));
    return !r.failed();
  default: return false;
  }
}

bool readWireValue(Reader &r, const WireColumn &w, Value &v, bool rowFormat) {
  const ColumnInfo &c = w.info;
  const uint8_t t = w.token;
  v = Null{};
  auto text = [&](const uint8_t *b, size_t n) {
    if (isNType(c.type))
      v = utf16leToUtf8(b, n);
    else if (c.type == SqlType::Char || c.type == SqlType::VarChar || c.type == SqlType::Text)
      v = cp1252ToUtf8(std::string_view(reinterpret_cast<const char *>(b), n));
    else
      v = Bytes(b, b + n);
  };
  // Fixed-size data of len bytes, as the column's type reads it.
  auto scalar = [&](uint32_t len, SqlType type) -> bool {
    const uint8_t *b = r.bytes(len);
    if (!b)
      return false;
    uint64_t x = 0;
    for (int i = int(len) - 1; i >= 0; --i)
      x = (x << 8) | b[i];
    switch (type) {
    case SqlType::Bit: v = int64_t(x != 0); break;
    case SqlType::TinyInt: v = int64_t(uint8_t(x)); break;
    case SqlType::SmallInt: v = int64_t(int16_t(x)); break;
    case SqlType::Int: v = int64_t(int32_t(x)); break;
    case SqlType::Decimal: v = DecimalValue{int64_t(x), 0}; break; // 8-byte integers
    case SqlType::Real: {
      const uint32_t u = uint32_t(x);
      float f;
      std::memcpy(&f, &u, 4);
      v = double(f);
      break;
    }
    case SqlType::Float: {
      double d;
      std::memcpy(&d, &x, 8);
      v = d;
      break;
    }
    case SqlType::SmallMoney: v = DecimalValue{int32_t(x), 4}; break;
    case SqlType::Money: v = DecimalValue{int64_t((x << 32) | (x >> 32)), 4}; break; // high half first
    case SqlType::SmallDateTime: v = DateTimeValue{int32_t(x & 0xFFFF), uint32_t(x >> 16) * 300u * 60u}; break;
    case SqlType::DateTime: v = DateTimeValue{int32_t(uint32_t(x)), uint32_t(x >> 32)}; break;
    default: v = Bytes(b, b + len); break; // uniqueidentifier
    }
    return true;
  };
  switch (t) {
  case TInt1: case TBit: case TInt2: case TInt4: case TInt8: case TFlt4: case TFlt8:
  case TMoney: case TMoney4: case TDateTime: case TDateTim4:
    return scalar(w.maxLen, c.type);
  case TIntN: case TBitN: case TFltN: case TMoneyN: case TDateTimN: case TGuid: {
    const uint8_t len = r.u8();
    if (r.failed())
      return false;
    if (len == 0)
      return true;
    if (len != w.maxLen && !(t == TIntN && len <= w.maxLen && (len == 1 || len == 2 || len == 4)))
      return false;
    if (t == TIntN) // the value may be shorter than declared
      return scalar(len, len == 1 ? SqlType::TinyInt : len == 2 ? SqlType::SmallInt : len == 4 ? SqlType::Int : SqlType::Decimal);
    return scalar(len, c.type);
  }
  case TDecimal: case TNumeric: case TDecimalN: case TNumericN: {
    const uint8_t len = r.u8();
    if (r.failed() || len > 17)
      return false;
    if (len == 0)
      return true;
    const uint8_t sign = r.u8();
    const uint8_t *b = r.bytes(size_t(len - 1));
    if (!b)
      return false;
    unsigned __int128 m = 0;
    for (int i = len - 2; i >= 0; --i)
      m = (m << 8) | b[i];
    if (m >= (unsigned __int128)pow10i(38))
      return false;
    v = DecimalValue{sign ? __int128(m) : -__int128(m), c.scale};
    return true;
  }
  case TVarChar: case TChar: case TVarBinary: case TBinary: {
    const uint8_t len = r.u8();
    if (r.failed())
      return false;
    if (len == 0)
      return true; // the short types have no empty value
    const uint8_t *b = r.bytes(len);
    if (!b)
      return false;
    text(b, len);
    return true;
  }
  case TBigVarChar: case TBigChar: case TBigVarBin: case TBigBinary: case TNVarChar: case TNChar: {
    const uint16_t len = r.u16();
    if (r.failed())
      return false;
    if (len == 0xFFFF)
      return true;
    const uint8_t *b = r.bytes(len);
    if (!b)
      return false;
    text(b, len);
    return true;
  }
  case TText: case TNText: case TImage: {
    if (rowFormat) {
      const uint8_t ptrLen = r.u8();
      if (r.failed())
        return false;
      if (ptrLen == 0)
        return true;
      if (!r.bytes(size_t(ptrLen) + 8)) // text pointer and timestamp
        return false;
    }
    const uint32_t len = r.u32();
    if (r.failed())
      return false;
    if (len == 0xFFFFFFFF && !rowFormat)
      return true;
    const uint8_t *b = r.bytes(len);
    if (!b)
      return false;
    text(b, len);
    return true;
  }
  default: return false;
  }
}

bool readTypedValue(Reader &r, ColumnInfo &c, Value &v) {
  WireColumn w;
  w.info = c;
  if (!readTypeInfo(r, w) || !readWireValue(r, w, v, false))
    return false;
  c = w.info;
  return true;
}

bool parseBulkLoad(const uint8_t *p, size_t n, BulkLoad &out, std::string &why) {
  Reader r(p, n);
  std::vector<WireColumn> cols;
  bool haveColumns = false;
  while (!r.atEnd()) {
    const uint8_t token = r.u8();
    if (token == TokColMetadata) {
      const uint16_t count = r.u16();
      if (count == 0xFFFF || count > 4096) {
        why = "bad column count in bulk load";
        return false;
      }
      cols.clear();
      for (uint16_t i = 0; i < count; ++i) {
        WireColumn w;
        w.info.userType = r.u16();
        const uint16_t flags = r.u16();
        if (!readTypeInfo(r, w)) {
          why = "bad column type in bulk load";
          return false;
        }
        w.info.nullable = (flags & 0x01) != 0;
        w.info.identity = (flags & 0x10) != 0;
        if (w.token == TText || w.token == TNText || w.token == TImage) {
          const uint16_t tl = r.u16();
          r.bytes(size_t(tl) * 2);
        }
        const uint8_t nl = r.u8();
        const uint8_t *nb = r.bytes(size_t(nl) * 2);
        if (!nb) {
          why = "bulk load metadata truncated";
          return false;
        }
        w.info.name = ucs2(nb, nl);
        cols.push_back(std::move(w));
      }
      haveColumns = true;
      out.columns.clear();
      for (const auto &w : cols)
        out.columns.push_back(w.info);
    } else if (token == TokRow) {
      if (!haveColumns) {
        why = "bulk load row before its columns";
        return false;
      }
      // Decoded values take far more room than their bytes on the wire.
      if ((out.rows.size() + 1) * cols.size() > kMaxBulkValues) {
        why = "more than " + std::to_string(kMaxBulkValues) + " values in one bulk-load message";
        return false;
      }
      std::vector<Value> row(cols.size());
      for (size_t i = 0; i < cols.size(); ++i) {
        if (!readWireValue(r, cols[i], row[i], true)) {
          why = "bad value in bulk load row " + std::to_string(out.rows.size() + 1);
          return false;
        }
      }
      out.rows.push_back(std::move(row));
    } else if (token == TokDone) {
      r.bytes(8);
      break;
    } else {
      why = "unexpected token in bulk load";
      return false;
    }
  }
  if (r.failed()) {
    why = "bulk load truncated";
    return false;
  }
  return haveColumns;
}

bool parseRpc(const uint8_t *p, size_t n, std::vector<RpcRequest> &out, std::string &why) {
  Reader r(p, n);
  while (!r.atEnd()) {
    RpcRequest rpc;
    const uint16_t nameLen = r.u16();
    if (nameLen == 0xFFFF) {
      const uint16_t id = r.u16();
      static const char *const kIds[] = {"",           "sp_cursor",     "sp_cursoropen", "sp_cursorprepare",
                                         "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare",
                                         "sp_cursorfetch", "sp_cursoroption", "sp_cursorclose", "sp_executesql",
                                         "sp_prepare", "sp_execute", "sp_prepexec", "sp_prepexecrpc",
                                         "sp_unprepare"};
      if (id == 0 || id >= std::size(kIds)) {
        why = "unknown procedure id in RPC";
        return false;
      }
      rpc.procedure = kIds[id];
    } else {
      const uint8_t *b = r.bytes(size_t(nameLen) * 2);
      if (!b) {
        why = "RPC name outside the packet";
        return false;
      }
      rpc.procedure = ucs2(b, nameLen);
    }
    const uint16_t options = r.u16();
    rpc.recompile = (options & 0x01) != 0;
    while (!r.failed() && !r.atEnd()) {
      const uint8_t next = *(p + r.pos());
      if (next == 0x80 || next == 0xFF) { // another request follows
        r.u8();
        break;
      }
      RpcParam prm;
      const uint8_t nl = r.u8();
      const uint8_t *nb = r.bytes(size_t(nl) * 2);
      if (!nb) {
        why = "RPC parameter name outside the packet";
        return false;
      }
      prm.name = ucs2(nb, nl);
      const uint8_t status = r.u8();
      prm.output = (status & 0x01) != 0;
      if (!readTypedValue(r, prm.type, prm.value)) {
        why = "bad RPC parameter";
        return false;
      }
      prm.type.name = prm.name;
      rpc.params.push_back(std::move(prm));
      if (rpc.params.size() > 2100) {
        why = "too many RPC parameters";
        return false;
      }
    }
    if (r.failed()) {
      why = "RPC truncated";
      return false;
    }
    out.push_back(std::move(rpc));
  }
  return !out.empty() || (why = "empty RPC", false);
}

// ---- PRELOGIN and NTLM -----------------------------------------------------

uint32_t versionBytes(const std::string &version) {
  int major = 7, minor = 0, build = 1063;
  std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &build);
  return (uint32_t(major & 0xFF) << 24) | (uint32_t(minor & 0xFF) << 16) | uint32_t(build & 0xFFFF);
}

std::vector<uint8_t> preloginReply(const std::string &reportedVersion) {
  const uint32_t v = versionBytes(reportedVersion);
  // option, offset (BE), length (BE); five options + terminator = 26 bytes
  const uint8_t data[] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 0, // version
                          2,                                                                    // no encryption
                          0,                                                                    // instance
                          0, 0, 0, 0,                                                           // thread id
                          0};                                                                   // no MARS
  std::vector<uint8_t> out;
  const uint8_t opts[5][2] = {{0, 6}, {1, 1}, {2, 1}, {3, 4}, {4, 1}};
  uint16_t off = 5 * 5 + 1;
  for (auto &o : opts) {
    out.push_back(o[0]);
    out.push_back(uint8_t(off >> 8));
    out.push_back(uint8_t(off));
    out.push_back(0);
    out.push_back(o[1]);
    off = uint16_t(off + o[1]);
  }
  out.push_back(0xFF);
  out.insert(out.end(), data, data + sizeof data);
  return out;
}

bool isNtlmNegotiate(const std::vector<uint8_t> &s) {
  return s.size() >= 12 && std::memcmp(s.data(), "NTLMSSP\0", 8) == 0 && s[8] == 1;
}

std::vector<uint8_t> ntlmChallenge(const std::string &domain) {
  const std::string name = utf8ToUtf16le(domain);
  Writer info; // target info: NetBIOS domain name, end of list
  info.u16(2);
  info.u16(uint16_t(name.size()));
  info.raw(name);
  info.u16(0);
  info.u16(0);
  Writer w;
  w.raw("NTLMSSP\0", 8);
  w.u32(2);
  w.u16(uint16_t(name.size()));
  w.u16(uint16_t(name.size()));
  w.u32(48);
  w.u32(0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00800000);
  std::random_device rd;
  for (int i = 0; i < 8; ++i)
    w.u8(uint8_t(rd()));
  w.u64(0);
  w.u16(uint16_t(info.size()));
  w.u16(uint16_t(info.size()));
  w.u32(uint32_t(48 + name.size()));
  w.raw(name);
  w.raw(info.buf.data(), info.size());
  return w.buf;
}

bool parseNtlmAuthenticate(const uint8_t *p, size_t n, std::string &domain, std::string &user) {
  if (n < 52 || std::memcmp(p, "NTLMSSP\0", 8) != 0 || p[8] != 3)
    return false;
  Reader r(p, n);
  r.bytes(12);
  uint16_t len[5];
  uint32_t off[5];
  for (int i = 0; i < 5; ++i) {
    len[i] = r.u16();
    r.u16();
    off[i] = r.u32();
  }
  r.bytes(8); // session key buffer
  const uint32_t flags = r.u32();
  if (r.failed())
    return false;
  const auto field = [&](int i, std::string &out) {
    if (size_t(off[i]) + len[i] > n)
      return false;
    if (flags & 1)
      out = utf16leToUtf8(p + off[i], len[i]);
    else
      out = cp1252ToUtf8(std::string_view(reinterpret_cast<const char *>(p + off[i]), len[i]));
    return true;
  };
  return field(2, domain) && field(3, user);
}

// ---- values ----------------------------------------------------------------

void writeTypeInfo(Writer &w, const ColumnInfo &c, bool forParam) {
  const bool n = c.nullable || forParam;
  switch (c.type) {
  case SqlType::Bit:
    if (n)
      w.u8(TBitN), w.u8(1);
    else
      w.u8(TBit);
    break;
  case SqlType::TinyInt:
  case SqlType::SmallInt:
  case SqlType::Int: {
    const uint8_t size = c.type == SqlType::TinyInt ? 1 : c.type == SqlType::SmallInt ? 2 : 4;
    if (n)
      w.u8(TIntN), w.u8(size);
    else
      w.u8(size == 1 ? TInt1 : size == 2 ? TInt2 : TInt4);
    break;
  }
  case SqlType::Real:
  case SqlType::Float: {
    const uint8_t size = c.type == SqlType::Real ? 4 : 8;
    if (n)
      w.u8(TFltN), w.u8(size);
    else
      w.u8(size == 4 ? TFlt4 : TFlt8);
    break;
  }
  case SqlType::SmallMoney:
  case SqlType::Money: {
    const uint8_t size = c.type == SqlType::SmallMoney ? 4 : 8;
    if (n)
      w.u8(TMoneyN), w.u8(size);
    else
      w.u8(size == 4 ? TMoney4 : TMoney);
    break;
  }
  case SqlType::SmallDateTime:
  case SqlType::DateTime: {
    const uint8_t size = c.type == SqlType::SmallDateTime ? 4 : 8;
    if (n)
      w.u8(TDateTimN), w.u8(size);
    else
      w.u8(size == 4 ? TDateTim4 : TDateTime);
    break;
  }
  case SqlType::Decimal:
  case SqlType::Numeric: {
    const int p = std::clamp<int>(c.precision ? c.precision : 18, 1, 38);
    w.u8(c.type == SqlType::Decimal ? TDecimalN : TNumericN);
    w.u8(uint8_t(decimalBytes(p)));
    w.u8(uint8_t(p));
    w.u8(std::min<uint8_t>(c.scale, uint8_t(p)));
    break;
  }
  case SqlType::Char:
  case SqlType::VarChar:
  case SqlType::Binary:
  case SqlType::VarBinary:
  case SqlType::Timestamp:
  case SqlType::NChar:
  case SqlType::NVarChar: {
    uint8_t t = TBigVarChar;
    switch (c.type) {
    case SqlType::Char: t = TBigChar; break;
    case SqlType::Binary:
    case SqlType::Timestamp: t = TBigBinary; break;
    case SqlType::VarBinary: t = TBigVarBin; break;
    case SqlType::NChar: t = TNChar; break;
    case SqlType::NVarChar: t = TNVarChar; break;
    default: break;
    }
    w.u8(t);
    w.u16(uint16_t(charMax(c)));
    break;
  }
  case SqlType::Text:
  case SqlType::NText:
  case SqlType::Image:
    w.u8(c.type == SqlType::Text ? TText : c.type == SqlType::NText ? TNText : TImage);
    w.u32(c.type == SqlType::NText ? 0x3FFFFFFF * 2u : 0x7FFFFFFFu);
    if (!forParam)
      w.u16(0); // table name, unknown here
    break;
  case SqlType::UniqueIdentifier:
    w.u8(TGuid);
    w.u8(16);
    break;
  }
}

void writeValue(Writer &w, const ColumnInfo &c, const Value &v, bool forParam) {
  const bool null = isNull(v);
  const bool n = c.nullable || forParam;
  auto intBytes = [&](int64_t x, int size) {
    for (int i = 0; i < size; ++i)
      w.u8(uint8_t(uint64_t(x) >> (8 * i)));
  };
  switch (c.type) {
  case SqlType::Bit:
  case SqlType::TinyInt:
  case SqlType::SmallInt:
  case SqlType::Int: {
    const int size = c.type == SqlType::Int ? 4 : c.type == SqlType::SmallInt ? 2 : 1;
    if (n) {
      if (null) {
        w.u8(0);
        return;
      }
      w.u8(uint8_t(size));
    }
    int64_t x = null ? 0 : asInt(v);
    if (c.type == SqlType::Bit)
      x = x != 0;
    intBytes(x, size);
    return;
  }
  case SqlType::Real:
  case SqlType::Float: {
    const int size = c.type == SqlType::Real ? 4 : 8;
    if (n) {
      if (null) {
        w.u8(0);
        return;
      }
      w.u8(uint8_t(size));
    }
    const double d = null ? 0 : asDouble(v);
    if (size == 4) {
      const float f = float(d);
      w.raw(&f, 4);
    } else {
      w.raw(&d, 8);
    }
    return;
  }
  case SqlType::SmallMoney:
  case SqlType::Money: {
    const int size = c.type == SqlType::SmallMoney ? 4 : 8;
    if (n) {
      if (null) {
        w.u8(0);
        return;
      }
      w.u8(uint8_t(size));
    }
    const __int128 m = null ? 0 : asScaled(v, 4, 38);
    if (size == 4) {
      w.u32(uint32_t(int32_t(std::clamp<__int128>(m, INT32_MIN, INT32_MAX))));
    } else {
      const int64_t x = int64_t(std::clamp<__int128>(m, INT64_MIN, INT64_MAX));
      w.u32(uint32_t(uint64_t(x) >> 32));
      w.u32(uint32_t(x));
    }
    return;
  }
  case SqlType::SmallDateTime:
  case SqlType::DateTime: {
    const int size = c.type == SqlType::SmallDateTime ? 4 : 8;
    if (n) {
      if (null) {
        w.u8(0);
        return;
      }
      w.u8(uint8_t(size));
    }
    DateTimeValue d = null ? DateTimeValue{} : asDateTime(v);
    if (size == 4) {
      auto s = toSmallDateTime(d);
      if (s)
        d = *s;
      w.u16(uint16_t(std::clamp(d.days, 0, 65535)));
      w.u16(uint16_t(d.ticks / (300 * 60)));
    } else {
      w.u32(uint32_t(d.days));
      w.u32(d.ticks);
    }
    return;
  }
  case SqlType::Decimal:
  case SqlType::Numeric: {
    if (null) {
      w.u8(0);
      return;
    }
    const int p = std::clamp<int>(c.precision ? c.precision : 18, 1, 38);
    const int s = std::min<int>(c.scale, p);
    const __int128 x = asScaled(v, s, p);
    const int len = decimalBytes(p);
    w.u8(uint8_t(len));
    w.u8(x < 0 ? 0 : 1);
    unsigned __int128 m = x < 0 ? (unsigned __int128)0 - (unsigned __int128)x : (unsigned __int128)x;
    for (int i = 0; i < len - 1; ++i) {
      w.u8(uint8_t(m));
      m >>= 8;
    }
    return;
  }
  case SqlType::Char:
  case SqlType::VarChar:
  case SqlType::NChar:
  case SqlType::NVarChar:
  case SqlType::Binary:
  case SqlType::VarBinary:
  case SqlType::Timestamp: {
    if (null) {
      w.u16(0xFFFF);
      return;
    }
    // ASCII text is the same bytes in the code page, and one byte of every
    // pair in UCS-2: written straight from the value
    if (auto text = std::get_if<std::string>(&v);
        text && c.type != SqlType::Binary && c.type != SqlType::VarBinary && c.type != SqlType::Timestamp &&
        std::all_of(text->begin(), text->end(), [](char ch) { return uint8_t(ch) < 0x80; })) {
      const size_t max = size_t(charMax(c));
      if (isNType(c.type)) {
        const size_t chars = std::min(text->size(), max / 2);
        w.u16(uint16_t(chars * 2));
        for (size_t i = 0; i < chars; ++i) {
          w.buf.push_back(uint8_t((*text)[i]));
          w.buf.push_back(0);
        }
      } else {
        const size_t len = std::min(text->size(), max);
        w.u16(uint16_t(len));
        w.raw(text->data(), len);
      }
      return;
    }
    std::string data;
    if (c.type == SqlType::Binary || c.type == SqlType::VarBinary || c.type == SqlType::Timestamp) {
      const Bytes b = asBytes(v);
      data.assign(b.begin(), b.end());
    } else if (isNType(c.type)) {
      data = utf8ToUtf16le(asText(v, c.type));
    } else {
      data = utf8ToCp1252(asText(v, c.type));
    }
    const size_t max = size_t(charMax(c));
    if (data.size() > max)
      data.resize(isNType(c.type) ? max & ~size_t(1) : max);
    w.u16(uint16_t(data.size()));
    w.raw(data);
    return;
  }
  case SqlType::Text:
  case SqlType::NText:
  case SqlType::Image: {
    std::string data;
    if (!null) {
      if (c.type == SqlType::Image) {
        const Bytes b = asBytes(v);
        data.assign(b.begin(), b.end());
      } else if (c.type == SqlType::NText) {
        data = utf8ToUtf16le(asText(v, c.type));
      } else {
        data = utf8ToCp1252(asText(v, c.type));
      }
    }
    if (forParam) {
      w.u32(null ? 0xFFFFFFFFu : uint32_t(data.size()));
      w.raw(data);
      return;
    }
    if (null) {
      w.u8(0);
      return;
    }
    w.u8(16);
    static const uint8_t ptr[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    w.raw(ptr, 16);
    w.u64(0); // text timestamp
    w.u32(uint32_t(data.size()));
    w.raw(data);
    return;
  }
  case SqlType::UniqueIdentifier: {
    Bytes b;
    if (!null) {
      if (auto s = std::get_if<std::string>(&v)) {
        auto g = parseGuid(*s);
        if (g)
          b = *g;
      } else {
        b = asBytes(v);
      }
    }
    if (b.size() != 16) {
      w.u8(0);
      return;
    }
    w.u8(16);
    w.raw(b.data(), 16);
    return;
  }
  }
}

// ---- packets -----------------------------------------------------------------

// buf_ holds the full packets not sent yet and, from cur_, the packet being
// made, its header's room first: packets go out as they stand, a few full
// ones in one call (rows stream with fewer wake-ups of the client).
void PacketWriter::closePacket(uint8_t type, bool last) {
  uint8_t *pkt = buf_.data() + cur_;
  const size_t len = buf_.size() - cur_;
  pkt[0] = type;
  pkt[1] = last ? kStatusEom : 0;
  pkt[2] = uint8_t(len >> 8);
  pkt[3] = uint8_t(len);
  pkt[4] = uint8_t(spid_ >> 8);
  pkt[5] = uint8_t(spid_);
  pkt[6] = packetId_++;
  pkt[7] = 0;
  cur_ = buf_.size();
}

void PacketWriter::sendClosed() {
  if (!broken_ && cur_ && !send_(buf_.data(), cur_))
    broken_ = true;
  buf_.erase(buf_.begin(), buf_.begin() + long(cur_));
  cur_ = 0;
}

void PacketWriter::append(const uint8_t *p, size_t n) {
  if (broken_)
    return;
  const size_t room = size_ - kHeader;
  // Keep at least one byte back so the message always ends with a packet of its own data.
  while (buf_.size() - cur_ - kHeader + n > room) {
    const size_t take = room - (buf_.size() - cur_ - kHeader);
    buf_.insert(buf_.end(), p, p + take);
    p += take;
    n -= take;
    closePacket(PktReply, false);
    if (cur_ >= kHeldPackets * size_t(size_))
      sendClosed();
    buf_.resize(cur_ + kHeader);
    if (broken_)
      return;
  }
  buf_.insert(buf_.end(), p, p + n);
}

void PacketWriter::flush() {
  if (broken_)
    return;
  if (buf_.size() - cur_ > kHeader) {
    closePacket(PktReply, false);
    sendClosed();
    buf_.resize(kHeader);
  } else if (cur_) {
    // the packet begun stays, with no data yet
    sendClosed();
  }
}

void PacketWriter::endMessage(uint8_t type) {
  closePacket(type, true);
  sendClosed();
  buf_.resize(kHeader);
}

// ---- tokens --------------------------------------------------------------------

void writeDone(Writer &w, const DoneInfo &d) {
  w.u8(d.kind == DoneKind::Done ? TokDone : d.kind == DoneKind::DoneProc ? TokDoneProc : TokDoneInProc);
  uint16_t status = 0;
  if (d.more)
    status |= 0x01;
  if (d.error)
    status |= 0x02;
  if (d.inTransaction)
    status |= 0x04;
  if (d.hasCount)
    status |= 0x10;
  if (d.attention)
    status |= 0x20;
  w.u16(status);
  w.u16(d.curCmd);
  w.u32(uint32_t(std::clamp<int64_t>(d.rowCount, 0, INT32_MAX)));
}

void TokenWriter::emit(Writer &w) {
  if (!cancelled_)
    out_.append(w.buf);
}

void TokenWriter::flushHeld(bool more) {
  if (!held_)
    return;
  DoneInfo d = *held_;
  held_.reset();
  d.more = more;
  Writer &w = doneBuf_;
  w.buf.clear();
  writeDone(w, d);
  emit(w);
}

void TokenWriter::columns(const std::vector<ColumnInfo> &cols) {
  if (cancelled_)
    return;
  flushHeld(true);
  cols_.assign(cols.begin(), cols.begin() + long(std::min<size_t>(cols.size(), 4096)));
  Writer w;
  w.u8(TokColMetadata);
  w.u16(uint16_t(cols_.size()));
  for (const auto &c : cols_) {
    w.u16(wireUserType(c));
    uint16_t flags = 0;
    if (c.nullable)
      flags |= 0x01;
    if (c.updatable)
      flags |= 0x08;
    if (c.identity)
      flags |= 0x10;
    w.u16(flags);
    writeTypeInfo(w, c);
    w.bvarchar(c.name);
  }
  emit(w);
}

void TokenWriter::row(const std::vector<Value> &values) {
  if (cancelled_)
    return;
  Writer &w = rowBuf_;
  w.buf.clear();
  w.u8(TokRow);
  static const Value kNull = Null{};
  for (size_t i = 0; i < cols_.size(); ++i)
    writeValue(w, cols_[i], i < values.size() ? values[i] : kNull);
  emit(w);
}

void TokenWriter::done(const DoneInfo &d) {
  if (cancelled_)
    return;
  flushHeld(true);
  held_ = d;
}

void TokenWriter::message(const Message &m) {
  if (cancelled_)
    return;
  flushHeld(true);
  Writer w;
  w.u8(m.severity > 10 ? TokError : TokInfo);
  const size_t lenAt = w.size();
  w.u16(0);
  w.u32(uint32_t(m.number));
  w.u8(uint8_t(m.state));
  w.u8(uint8_t(m.severity));
  std::string text = m.text;
  if (text.size() > 8000)
    text.resize(8000);
  w.usvarchar(text);
  w.bvarchar(m.server.empty() ? server_ : m.server);
  w.bvarchar(m.procedure);
  w.u16(uint16_t(std::clamp(m.line, 0, 65535)));
  w.patch16(lenAt, uint16_t(w.size() - lenAt - 2));
  emit(w);
  // A message goes out as it is made, so the client sees progress ("10
  // percent", PRINT before a WAITFOR) while the statement still runs.
  if (messagesAtOnce_ && !cancelled_)
    out_.flush();
}

void TokenWriter::envChange(EnvKind kind, const std::string &newValue, const std::string &oldValue) {
  if (cancelled_)
    return;
  flushHeld(true);
  Writer w;
  w.u8(TokEnvChange);
  const size_t lenAt = w.size();
  w.u16(0);
  w.u8(uint8_t(kind));
  w.bvarchar(newValue);
  w.bvarchar(oldValue);
  w.patch16(lenAt, uint16_t(w.size() - lenAt - 2));
  emit(w);
}

void TokenWriter::returnStatus(int32_t status) {
  if (cancelled_)
    return;
  flushHeld(true);
  Writer w;
  w.u8(TokReturnStatus);
  w.u32(uint32_t(status));
  emit(w);
}

void TokenWriter::returnValue(const OutputParam &p) {
  if (cancelled_)
    return;
  flushHeld(true);
  const ColumnInfo c = paramForm(p.type);
  Writer w;
  w.u8(TokReturnValue);
  w.u16(outputOrdinal_++);
  w.bvarchar(p.name.empty() || p.name[0] == '@' ? p.name : "@" + p.name);
  w.u8(0x01); // output parameter
  w.u16(wireUserType(c));
  w.u16(0x01); // nullable
  writeTypeInfo(w, c, true);
  writeValue(w, c, p.value, true);
  emit(w);
}

void TokenWriter::loginAck(const std::string &programName, const std::string &version) {
  Writer w;
  w.u8(TokLoginAck);
  const size_t lenAt = w.size();
  w.u16(0);
  w.u8(1);           // interface: T-SQL
  w.u32(0x00000007); // TDS 7.0, bytes 07 00 00 00
  w.bvarchar(programName);
  const uint32_t v = versionBytes(version);
  w.u8(uint8_t(v >> 24));
  w.u8(uint8_t(v >> 16));
  w.u8(uint8_t(v >> 8));
  w.u8(uint8_t(v));
  w.patch16(lenAt, uint16_t(w.size() - lenAt - 2));
  out_.append(w.buf);
}

void TokenWriter::sspiToken(const std::vector<uint8_t> &data) {
  Writer w;
  w.u8(TokSspi);
  w.u16(uint16_t(data.size()));
  w.raw(data.data(), data.size());
  out_.append(w.buf);
}

void TokenWriter::finish(bool attention) {
  if (attention || cancelled_) {
    held_.reset();
    cols_.clear();
    // Whole tokens only were buffered: what was sent stays a valid stream.
    Writer w;
    DoneInfo d;
    d.attention = true;
    writeDone(w, d);
    out_.append(w.buf);
  } else {
    if (!held_ || held_->kind == DoneKind::DoneInProc) {
      flushHeld(true);
      held_ = DoneInfo{};
    }
    flushHeld(false);
  }
  out_.endMessage();
  cancelled_ = false;
  outputOrdinal_ = 0;
  cols_.clear();
}

} // namespace septima::srv::tds
