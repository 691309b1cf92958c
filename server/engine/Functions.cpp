// The dialect's built-in functions, operators with its own semantics ("+" on
// strings, integer division, divide-by-zero errors), LIKE with bracket
// classes and the case-insensitive collation, registered per connection.

#include "Catalog.h"
#include "Convert.h"
#include "SqlConvert.h"
#include "Lexer.h"
#include "PropertyFunctions.h"
#include "Roles.h"
#include "SessionImpl.h"
#include "TextCodec.h"

#include <sqlite3.h>

#include <unordered_map>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

namespace septima::srv {

namespace {

// Supplies SQLite with the scalar and aggregate functions of a T-SQL dialect, each a callback that
// reads its SQLite arguments, works on them in C++ and sets one result. registerFunctions gives
// SQLite the session pointer as user data and sess reads it back, so options, catalog queries,
// rights and identity counters are reached through the session. Numbered errors leave through
// fail. tsql_convert and tsql_assign meet in coerceValue, while exact numbers come in through
// exactOf and go out through resultExact. Character positions are counted on UTF-8 with utf8Length
// and utf8Offset. Callbacks test for NULL by type before reading text, because textOf returns an
// empty view for NULL too.
SessionImpl *sess(sqlite3_context *c) { return static_cast<SessionImpl *>(sqlite3_user_data(c)); }

// The statement fails; the error itself goes to the executor through the session.
void fail(sqlite3_context *c, int number, const std::string &text, bool abort = false, int severity = 16) {
  // The session gets the number, severity and abort flag, which SQLite's own error result has no
  // room for. The call below then makes the running statement fail. Callers leave right after fail
  // without setting another result.
  sess(c)->raiseInFunction(SqlError(number, text, severity, abort));
  sqlite3_result_error(c, text.c_str(), int(text.size()));
}

// The text pointer is fetched before the byte count because sqlite3_value_text may convert the
// value, and the count must describe the converted text. The view points into SQLite's memory, so
// it must not outlive the callback. NULL gives an empty view, the same as an empty string.
std::string_view textOf(sqlite3_value *v) {
  const unsigned char *t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char *>(t), size_t(sqlite3_value_bytes(v))) : std::string_view();
}

void resultText(sqlite3_context *c, const std::string &s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so callers may pass a temporary
  // or a local string.
  sqlite3_result_text(c, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// Binary bytes; a zero-length value stays a value (SQLite takes a null pointer for NULL).
void resultBytes(sqlite3_context *c, const void *p, size_t n) {
  if (n == 0) sqlite3_result_zeroblob(c, 0);
  else sqlite3_result_blob(c, p, int(n), SQLITE_TRANSIENT);
}

// Folds a to z to upper case and leaves other byte values as they are, so bytes of multi-byte
// UTF-8 characters pass through unchanged. Taking an unsigned char keeps bytes of 0x80 and above
// from turning negative.
int foldc(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// T-SQL LIKE: % _ [set] [^set] [a-z], optional escape character; case-insensitive.
bool likeMatch(const unsigned char *p, const unsigned char *pe, const unsigned char *s, const unsigned char *se, int esc) {
  // Pattern and text are walked together, and each branch consumes one pattern element and the
  // text it covers. Recursion happens at a % alone, since every other element has a single way to
  // match.
  while (p < pe) {
    int pc = *p;
    // An escaped pattern byte must equal the text byte, so with escape ! the pattern 10!% matches
    // the text 10%. An escape character at the very end of the pattern has nothing to escape and
    // falls to the branches below.
    if (esc >= 0 && pc == esc && p + 1 < pe) {
      if (s >= se || foldc(*s) != foldc(p[1])) return false;
      p += 2;
      ++s;
      continue;
    }
    if (pc == '%') {
      while (p < pe && *p == '%') ++p;
      // A trailing % accepts whatever text is left, including none, without trying positions.
      if (p == pe) return true;
      // The rest of the pattern is tried at each later text position. For %bc on abbc it fails at
      // a, fails at the first b because b follows instead of c, and matches at the second b. Each
      // further % adds a recursion level, so patterns with many of them cost the most.
      for (const unsigned char *k = s; k <= se; ++k)
        if (likeMatch(p, pe, k, se, esc)) return true;
      return false;
    }
    // Elements below need at least one text byte. This check is what allows them to read *s
    // without testing the end again.
    if (s >= se) return false;
    if (pc == '_') {
      // one character (UTF-8 aware)
      ++s;
      while (s < se && (*s & 0xC0) == 0x80) ++s;
      ++p;
      continue;
    }
    if (pc == '[') {
      const unsigned char *q = p + 1;
      bool neg = false;
      if (q < pe && *q == '^') {
        neg = true;
        ++q;
      }
      bool matched = false;
      // The first position of the set is remembered because a ] standing there is a member and
      // does not close the set: []x] matches ] or x.
      const unsigned char *start = q;
      while (q < pe && (*q != ']' || q == start)) {
        int lo = foldc(*q);
        // A dash makes a range when a member other than ] follows it, so in [a-] both a and the
        // dash stand for themselves. Both ends are folded like the text byte, which lets [a-f]
        // match D.
        if (q + 2 < pe && q[1] == '-' && q[2] != ']') {
          int hi = foldc(q[2]);
          if (foldc(*s) >= lo && foldc(*s) <= hi) matched = true;
          q += 3;
        } else {
          if (foldc(*s) == lo) matched = true;
          ++q;
        }
      }
      if (q >= pe) {
        // no closing bracket: literal '['
        if (*s != '[') return false;
        ++p;
        ++s;
        continue;
      }
      // One comparison serves both forms: a plain set fails when nothing matched (false == false),
      // a negated set fails when something did (true == true).
      if (matched == neg) return false;
      p = q + 1;
      ++s;
      continue;
    }
    if (foldc(*s) != foldc(pc)) return false;
    ++p;
    ++s;
  }
  // The pattern is used up here, so the match holds only if the text is used up too: ab does not
  // match abc.
  return s == se;
}

// SQLite rewrites X LIKE Y as like(Y, X), so the pattern is the first argument and the tested text
// the second. A third argument appears when the statement has an ESCAPE clause.
void fnLike(sqlite3_context *c, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  auto pat = textOf(argv[0]);
  auto str = textOf(argv[1]);
  // -1 means no escape character. likeMatch tests for esc >= 0, so the value cannot collide with a
  // byte from 0 to 255. A NULL escape argument leaves it at -1.
  int esc = -1;
  if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    auto e = textOf(argv[2]);
    if (!e.empty()) esc = static_cast<unsigned char>(e[0]);
  }
  auto p = reinterpret_cast<const unsigned char *>(pat.data());
  auto s = reinterpret_cast<const unsigned char *>(str.data());
  sqlite3_result_int(c, likeMatch(p, p + pat.size(), s, s + str.size(), esc) ? 1 : 0);
}

// Reads a whole number with an optional sign and surrounding white space, and returns false on any
// other character, a decimal point included. Callers use that false to try parseFloatText or to
// report the text.
bool parseIntText(std::string_view t, int64_t &out) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  // Empty or blank text counts as zero, so adding '' and 5 gives 5. A lone sign is still refused
  // below.
  if (t.empty()) {
    out = 0;
    return true;
  }
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  __int128 v = 0;
  for (char ch : t) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    v = v * 10 + (ch - '0');
    // Checked after each digit, so a long run of digits is refused well before the 128-bit
    // accumulator itself could overflow.
    if (v > (__int128(1) << 63)) return false;
  }
  out = int64_t(neg ? -v : v);
  return true;
}

bool parseFloatText(std::string_view t, double &out) {
  // strtod needs a terminating zero byte, which a string_view does not promise, so the text is
  // copied. Trailing white space is removed from the copy because the test at the end demands that
  // strtod stops exactly at the terminator.
  std::string s(t);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // Blank text reads as zero, in step with parseIntText.
  if (i == s.size()) {
    out = 0;
    return true;
  }
  char *end = nullptr;
  out = std::strtod(s.c_str() + i, &end);
  // Stopping short of the terminator means leftover characters, so 12abc is refused even though
  // strtod could read 12.
  return end && *end == 0;
}

// Counts the bytes that start a character: UTF-8 continuation bytes have 10 as their top two bits
// and are skipped. An é stored in two bytes therefore counts once.
size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}
// Turns a zero-based character index into a byte offset. In aéb index 2 gives offset 3, because é
// takes bytes 1 and 2. An index at or past the end gives the size of the string, and callers rely
// on that to clamp lengths and start positions.
size_t utf8Offset(std::string_view s, size_t chars) {
  size_t i = 0, n = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return i;
      ++n;
    }
    ++i;
  }
  return s.size();
}

// Names a value's storage class the way error messages word it. What has no case of its own, text
// included, is called varchar.
const char *sourceTypeName(sqlite3_value *v) {
  switch (sqlite3_value_type(v)) {
  case SQLITE_INTEGER: return "int";
  case SQLITE_FLOAT: return "float";
  case SQLITE_BLOB: return "varbinary";
  default: return "varchar";
  }
}

// An exact value in the form SQLite keeps it (see ExactStored).
void resultExact(sqlite3_context *c, const DecimalValue &v) {
  // Depending on what exactStored chooses, the value leaves as an integer, a REAL or its decimal
  // text stored as a BLOB. coerceValue and exactOf read all three forms back, so a new form would
  // have to be added there too.
  const ExactStored st = exactStored(v);
  if (st.kind == ExactStored::Integer) sqlite3_result_int64(c, st.integer);
  else if (st.kind == ExactStored::Real) sqlite3_result_double(c, st.real);
  else resultBytes(c, st.text.data(), st.text.size());
}

// The BLOB twin of textOf, with the same limits: the view borrows SQLite's memory, and a NULL or
// zero-length value gives an empty view.
std::string_view bytesOf(sqlite3_value *v) {
  const void *p = sqlite3_value_blob(v);
  return p ? std::string_view(static_cast<const char *>(p), size_t(sqlite3_value_bytes(v))) : std::string_view();
}

// A value read exactly. Whole numbers and decimal text keep their own scale;
// a REAL is exact only as a stored exact value of a known scale (scale >= 0).
std::optional<DecimalValue> exactOf(sqlite3_value *v, int scale) {
  switch (sqlite3_value_type(v)) {
  case SQLITE_INTEGER:
    return DecimalValue{__int128(sqlite3_value_int64(v)), 0};
  case SQLITE_FLOAT: {
    // A REAL without a known scale has no single exact reading, so nothing is returned and callers
    // such as fnDecCmp fall back to double arithmetic.
    if (scale < 0) return std::nullopt;
    TypeDesc t;
    t.type = SqlType::Decimal;
    // The precision is set to the maximum so that the scale alone decides how the double is read
    // back.
    t.precision = conv::kMaxPrecision;
    t.scale = scale;
    return exactFromStoredDouble(sqlite3_value_double(v), t);
  }
  case SQLITE_TEXT:
  case SQLITE_BLOB: {
    const std::string_view tx = sqlite3_value_type(v) == SQLITE_BLOB ? bytesOf(v) : textOf(v);
    // The text is first read with its own scale, so 1.250 keeps three decimals whatever scale the
    // caller named. If that fails, exactFromText has a go at the caller's scale, with a negative
    // scale taken as 0.
    auto p = conv::parseDecimal(tx);
    if (p) return p->value;
    return exactFromText(tx, std::max(scale, 0));
  }
  default:
    return std::nullopt;
  }
}

} // namespace

// Converts a value to a type: CONVERT/CAST (assign = false) or assignment to
// a column or variable (assign = true: strings that do not fit are an error).
void coerceValue(sqlite3_context *c, sqlite3_value *v, const TypeDesc &t, int style, bool assign, SessionImpl *s) {
  // The storage class is read once, before any accessor runs, because sqlite3_value_text and
  // similar calls may convert the value and leave its type undefined.
  const int vt = sqlite3_value_type(v);
  if (vt == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  // The session's date order decides how ambiguous date strings are read. Without a session,
  // month-day-year applies.
  const std::string dateFormat = s ? s->options().dateFormat : "mdy";
  switch (t.type) {
  case SqlType::Bit: case SqlType::TinyInt: case SqlType::SmallInt: case SqlType::Int: {
    int64_t iv = 0;
    if (vt == SQLITE_INTEGER) iv = sqlite3_value_int64(v);
    else if (vt == SQLITE_FLOAT) {
      double d = sqlite3_value_double(v);
      // Casting a double beyond the 64-bit range to an integer is undefined in C++, so such values
      // are refused first. The bound lies a little under 2^63, which is about 9.223e18. The type's
      // own range is checked further down.
      if (std::fabs(d) > 9.2e18) {
        fail(c, 8115, "Arithmetic overflow error converting expression to data type " + t.name + ".", true);
        return;
      }
      iv = int64_t(d);
    } else if (vt == SQLITE_TEXT) {
      auto tx = textOf(v);
      // Dates are kept as ISO text, so such text is taken as a date and becomes its day number,
      // rounded to the nearest whole day: a value of 1.75 becomes 2.
      if (isIsoDateText(tx)) {
        auto d = parseDateTime(tx);
        iv = int64_t(std::floor(dateToDouble(*d) + 0.5));
      } else if (!parseIntText(tx, iv)) {
        double d;
        // A bit also accepts text with a fraction, and anything but zero becomes 1, so '0.5' gives
        // 1. The other integer types report the same text as a syntax error.
        if (t.type == SqlType::Bit && parseFloatText(tx, d)) iv = d != 0;
        else {
          fail(c, 245, "Syntax error converting the varchar value '" + std::string(tx) +
                           "' to a column of data type " + t.name + ".", true);
          return;
        }
      }
    } else {
      const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(v));
      int n = sqlite3_value_bytes(v);
      // The rightmost bytes are taken, big-endian, as many as the type holds. The bytes 01 02 03
      // 04 05 give an int from 02 03 04 05 and a smallint from 04 05. Shorter input uses what
      // there is, and no bytes give 0.
      int take = std::min(n, t.type == SqlType::Int ? 4 : t.type == SqlType::SmallInt ? 2 : 1);
      uint64_t u = 0;
      for (int i = n - take; i < n; ++i) u = (u << 8) | b[i];
      // The casts through the 32-bit and 16-bit types restore the sign, so FF FF FF FF as an int
      // is -1. One-byte types stay unsigned.
      if (t.type == SqlType::Int) iv = int32_t(uint32_t(u));
      else if (t.type == SqlType::SmallInt) iv = int16_t(uint16_t(u));
      else iv = int64_t(u);
    }
    if (t.type == SqlType::Bit) iv = iv != 0;
    else {
      // Integers, floats, text and binary all pass through this one range check. Smaller types
      // report the offending value in their message, while int has its own error number and
      // wording.
      int64_t lo = t.type == SqlType::TinyInt ? 0 : t.type == SqlType::SmallInt ? -32768 : INT32_MIN;
      int64_t hi = t.type == SqlType::TinyInt ? 255 : t.type == SqlType::SmallInt ? 32767 : INT32_MAX;
      if (iv < lo || iv > hi) {
        if (t.type == SqlType::Int)
          fail(c, 8115, "Arithmetic overflow error converting expression to data type int.", true);
        else
          fail(c, 220, "Arithmetic overflow error for data type " + t.name + ", value = " + std::to_string(iv) + ".", true);
        return;
      }
    }
    sqlite3_result_int64(c, iv);
    return;
  }
  case SqlType::Real: case SqlType::Float: {
    double d = 0;
    if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) d = sqlite3_value_double(v);
    else if (vt == SQLITE_TEXT) {
      auto tx = textOf(v);
      if (isIsoDateText(tx)) d = dateToDouble(*parseDateTime(tx));
      else if (!parseFloatText(tx, d)) {
        fail(c, 8114, "Error converting data type varchar to " + t.name + ".", true);
        return;
      }
    } else {
      fail(c, 529, "Explicit conversion from data type varbinary to " + t.name + " is not allowed.", true);
      return;
    }
    // Going through float drops the value to single precision, so what is stored is what a real
    // can hold.
    if (t.type == SqlType::Real) d = double(float(d));
    sqlite3_result_double(c, d);
    return;
  }
  case SqlType::Decimal: case SqlType::Numeric: case SqlType::Money: case SqlType::SmallMoney: {
    std::optional<DecimalValue> dv;
    if (vt == SQLITE_INTEGER) {
      // A whole number enters with scale 0 and is moved to the target scale, so 12 for
      // decimal(10,2) becomes 1200 at scale 2. No result means the rescaled number did not fit.
      dv = exactRescale(DecimalValue{__int128(sqlite3_value_int64(v)), 0}, t.scale);
      if (!dv) {
        fail(c, 8115, "Arithmetic overflow error converting int to data type " + t.name + ".", true);
        return;
      }
    } else if (vt == SQLITE_FLOAT) {
      dv = exactFromDouble(sqlite3_value_double(v), t);
      if (!dv) {
        fail(c, 8115, "Arithmetic overflow error converting float to data type " + t.name + ".", true);
        return;
      }
    } else {
      // a BLOB is a long exact value as it is kept (its decimal text)
      dv = exactFromText(vt == SQLITE_TEXT ? textOf(v) : bytesOf(v), t.scale);
      if (!dv) {
        fail(c, 8114, "Error converting data type " + std::string(sourceTypeName(v)) + " to " + t.name + ".", true);
        return;
      }
    }
    // The values above already have the target scale. This step checks them against the type's
    // limits, whichever kind of source they came from.
    if (!exactFits(*dv, t)) {
      fail(c, 8115, "Arithmetic overflow error converting " + std::string(sourceTypeName(v)) + " to data type " +
                        t.name + ".", true);
      return;
    }
    resultExact(c, *dv);
    return;
  }
  case SqlType::DateTime: case SqlType::SmallDateTime: {
    std::optional<DateParts> d;
    const bool small = t.type == SqlType::SmallDateTime;
    if (vt == SQLITE_TEXT) {
      // Strings are the one source here that needs the session's date order, since numbers and
      // binary already carry a day count.
      d = parseDateTime(textOf(v), dateFormat);
      if (!d) {
        fail(c, 241, "Syntax error converting datetime from character string.", true);
        return;
      }
    } else if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
      // A number is a count of days with the time as its fraction, so .5 is noon.
      d = datePartsFromDouble(sqlite3_value_double(v));
    } else {
      const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(v));
      // Binary must be exactly eight bytes, because the code below reads b[0] to b[7] without
      // further checks.
      if (sqlite3_value_bytes(v) != 8) {
        fail(c, 8114, "Error converting data type varbinary to datetime.", true);
        return;
      }
      // The first four bytes are a signed day count and the last four count 1/300 seconds since
      // midnight, both big-endian. A tick count of 12960000 is 43200 seconds, which adds half a
      // day.
      int32_t days = int32_t((uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
      uint32_t ticks = (uint32_t(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
      d = datePartsFromDouble(days + ticks / 300.0 / 86400.0);
    }
    if (!dateInRange(*d, small)) {
      fail(c, 242, "The conversion of a char data type to a " + t.name +
                       " data type resulted in an out-of-range " + t.name + " value.", true);
      return;
    }
    // Datetimes are stored as ISO text rounded to what the type can hold. Other functions here
    // recognise that form with isIsoDateText.
    resultText(c, formatIso(roundDateTime(*d, small)));
    return;
  }
  case SqlType::UniqueIdentifier: {
    // Sixteen raw bytes are taken as the identifier itself. Everything else is read as text and
    // written back through formatGuid, so stored identifiers share one spelling.
    if (vt == SQLITE_BLOB && sqlite3_value_bytes(v) == 16) {
      const auto *p = static_cast<const uint8_t *>(sqlite3_value_blob(v));
      resultText(c, conv::formatGuid(Bytes(p, p + 16)));
      return;
    }
    auto g = conv::parseGuid(textOf(v));
    if (!g) {
      fail(c, 8169, "Syntax error converting from a character string to uniqueidentifier.", true);
      return;
    }
    resultText(c, conv::formatGuid(*g));
    return;
  }
  case SqlType::Binary: case SqlType::VarBinary: case SqlType::Image: case SqlType::Timestamp: {
    std::vector<uint8_t> b;
    bool numeric = false;
    if (vt == SQLITE_TEXT) {
      // characters as the code page has them (n-types come as UCS-2 bytes already)
      const std::string cp = conv::utf8ToCp1252(textOf(v));
      b.assign(cp.begin(), cp.end());
    } else if (vt == SQLITE_BLOB) {
      const auto *p = static_cast<const uint8_t *>(sqlite3_value_blob(v));
      b.assign(p, p + sqlite3_value_bytes(v));
    } else {
      numeric = true;
      int64_t iv = sqlite3_value_int64(v);
      // Numbers become four big-endian bytes, so 258 gives 00 00 01 02. The numeric flag makes the
      // cutting and padding below work on the left, where the high-order bytes are.
      for (int i = 3; i >= 0; --i) b.push_back(uint8_t(iv >> (i * 8)));
    }
    const int n = t.type == SqlType::Timestamp ? 8 : t.length;
    const bool trims = assign && t.trimsTrailing;
    // Trailing zeros are dropped before the length is tested, so an assigned value that is too
    // long just because of them is not refused. The same flag turns off the padding further down.
    if (trims)
      while (!b.empty() && b.back() == 0) b.pop_back();
    if (t.type != SqlType::Image && int(b.size()) > n) {
      if (assign) {
        fail(c, 8152, "String or binary data would be truncated.");
        return;
      }
      // Numbers lose bytes on the left and keep their low-order part: 258 as binary(2) is 01 02.
      // Text and binary keep their beginning instead.
      if (numeric) b.erase(b.begin(), b.end() - n);
      else b.resize(size_t(n));
    }
    if ((t.type == SqlType::Binary || t.type == SqlType::Timestamp) && !trims && int(b.size()) < n) {
      // Fixed-length types are filled with zeros, on the left for numbers so that the value stays
      // the same: 258 as binary(8) ends in 01 02. Text and binary are filled on the right.
      if (numeric) b.insert(b.begin(), size_t(n) - b.size(), 0);
      else b.resize(size_t(n), 0);
    }
    resultBytes(c, b.data(), b.size());
    return;
  }
  // The remaining types are handled as character types: the value is first turned into text, then
  // trimmed, cut or padded to the declared length.
  default: {
    std::string out;
    if (vt == SQLITE_INTEGER) out = std::to_string(sqlite3_value_int64(v));
    else if (vt == SQLITE_FLOAT) {
      // six digits at most (style 0), or always scientific with 8 (1) or 16 (2)
      out = conv::formatFloat(sqlite3_value_double(v), style == 1 || style == 2 ? style : 0);
    } else if (vt == SQLITE_TEXT) {
      auto tx = textOf(v);
      // An explicit conversion shows stored ISO dates in the requested style, with 0 when none was
      // given. An assignment keeps the text exactly, so a string that happens to look like a date
      // is not rewritten.
      if (!assign && isIsoDateText(tx)) out = formatDateStyle(*parseDateTime(tx), style < 0 ? 0 : style);
      else out = std::string(tx);
    } else {
      const auto *p = static_cast<const char *>(sqlite3_value_blob(v));
      // BLOB bytes are taken over as characters without decoding.
      out.assign(p, p + sqlite3_value_bytes(v));
    }
    const bool trims = assign && t.trimsTrailing;
    if (trims)
      while (!out.empty() && out.back() == ' ') out.pop_back();
    // Text and NText have no declared length to enforce. For the others the length is measured in
    // characters, not in bytes.
    if (t.type != SqlType::Text && t.type != SqlType::NText) {
      const size_t n = size_t(t.displayLength());
      size_t len = utf8Length(out);
      if (len > n) {
        if (assign) {
          // An assignment may lose trailing spaces silently but nothing else. 'ab  ' fits
          // varchar(2), because without its spaces it has two characters, while 'abc' is an error.
          // A conversion cuts without complaint.
          std::string trimmed = out;
          while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
          if (utf8Length(trimmed) > n) {
            fail(c, 8152, "String or binary data would be truncated.");
            return;
          }
        }
        // The cut is placed at a character boundary found by utf8Offset, so a multi-byte character
        // is not split.
        out.resize(utf8Offset(out, n));
        len = n;
      }
      // Fixed-length types are padded by the number of missing characters. len was measured before
      // and reset after a cut, so a value that was cut gets no padding.
      if ((t.type == SqlType::Char || t.type == SqlType::NChar) && !trims && len < n) out.append(n - len, ' ');
    }
    resultText(c, out);
    return;
  }
  }
}

namespace {

// Finds the parsed form of the declaration in argument idx by asking SQLite's auxiliary data
// first, then a map kept per thread, and by parsing as the last resort. Null means the declaration
// names no known type. The caller does not own the pointer.
const TypeDesc *auxType(sqlite3_context *c, sqlite3_value **argv, int idx) {
  auto *t = static_cast<const TypeDesc *>(sqlite3_get_auxdata(c, idx));
  if (t) return t;
  // SQLite keeps auxiliary data for one run of a statement only; a statement
  // run once per row of a batch would parse its declaration every time. The
  // declarations met are kept for good (they are few: the types of columns).
  thread_local std::unordered_map<std::string, std::optional<TypeDesc>> known;
  const std::string_view text = textOf(argv[idx]);
  auto it = known.find(std::string(text));
  if (it == known.end()) {
    auto d = typeFromDeclaration(text);
    if (known.size() >= 4096) {
      // past that many a declaration is parsed for the statement alone
      if (!d) return nullptr;
      auto *p = new TypeDesc(*d);
      sqlite3_set_auxdata(c, idx, p, [](void *x) { delete static_cast<TypeDesc *>(x); });
      auto *kept = static_cast<const TypeDesc *>(sqlite3_get_auxdata(c, idx));
      return kept ? kept : p;
    }
    // Failed parses are stored as empty entries too, so an unknown type name is parsed once per
    // thread. Adding entries to an unordered_map does not move existing ones, and nothing is
    // erased here, so pointers handed out earlier stay valid.
    it = known.emplace(std::string(text), std::move(d)).first;
  }
  if (!it->second) return nullptr;
  const TypeDesc *p = &*it->second;
  // No destructor is passed because the map owns this object. Giving SQLite one would free it
  // while the map still refers to it.
  sqlite3_set_auxdata(c, idx, const_cast<TypeDesc *>(p), nullptr);
  return p;
}

// tsql_convert(value, 'decl', style) and tsql_assign(value, 'decl')
void fnConvert(sqlite3_context *c, int argc, sqlite3_value **argv) {
  const TypeDesc *t = auxType(c, argv, 1);
  if (!t) {
    fail(c, 243, "Type " + std::string(textOf(argv[1])) + " is not a defined system type.", true);
    return;
  }
  // -1 stands for no style given, whether the argument is absent or NULL. coerceValue turns it
  // into style 0 for floats and dates.
  int style = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL ? sqlite3_value_int(argv[2]) : -1;
  coerceValue(c, argv[0], *t, style, false, sess(c));
}
// tsql_moneytext(value, style): money as CONVERT shows it, two decimals
// (style 0), with commas (1) or four decimals (2).
void fnMoneyText(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  // Money has four decimals, so a stored REAL is read back at scale 4.
  auto d = exactOf(argv[0], 4);
  if (!d) {
    fail(c, 8114, "Error converting data type " + std::string(sourceTypeName(argv[0])) + " to money.", true);
    return;
  }
  const int style = sqlite3_value_type(argv[1]) == SQLITE_NULL ? 0 : sqlite3_value_int(argv[1]);
  resultText(c, conv::formatMoney(*d, style));
}
// tsql_dectext(value, scale): an exact value as text at its scale.
void fnDecText(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  const int scale = sqlite3_value_int(argv[1]);
  auto d = exactOf(argv[0], scale);
  // exactOf may return a number with a scale of its own, so it is brought to the requested one: 5
  // at scale 2 prints as 5.00. A value that cannot be read or rescaled is passed through
  // unchanged.
  if (d) d = exactRescale(*d, scale);
  if (!d) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  resultText(c, conv::formatDecimal(*d));
}
// A cancel fails a writing statement in a function it calls for each row:
// SQLite would end an interrupted one by rolling back the whole transaction.
bool failIfCancelled(sqlite3_context *c) {
  SessionImpl *s = sess(c);
  // While the session's shielded counter is above zero a cancel is ignored here, so the work under
  // it can finish.
  if (!s || !s->cancelled() || s->shielded.load() > 0) return false;
  sqlite3_result_error(c, "Query cancelled.", -1);
  return true;
}

// tsql_live(): 1 for each row an UPDATE or DELETE inside a transaction looks at, until a cancel.
void fnLive(sqlite3_context *c, int, sqlite3_value **) {
  if (!failIfCancelled(c)) sqlite3_result_int(c, 1);
}

void fnAssign(sqlite3_context *c, int, sqlite3_value **argv) {
  // The cancel test comes first, so a writing statement that assigns through this function stops
  // at its next value.
  if (failIfCancelled(c)) return;
  const TypeDesc *t = auxType(c, argv, 1);
  if (!t) {
    // An unknown declaration leaves the value as it is, unlike fnConvert, which reports an error.
    sqlite3_result_value(c, argv[0]);
    return;
  }
  coerceValue(c, argv[0], *t, -1, true, sess(c));
}

void fnAdd(sqlite3_context *c, int, sqlite3_value **argv) {
  int a = sqlite3_value_type(argv[0]), b = sqlite3_value_type(argv[1]);
  if (a == SQLITE_NULL || b == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  // Two strings, or a string and a binary, are joined. Two binaries are joined as bytes and stay
  // binary. With a number on either side the code below does date or numeric addition, so '1' +
  // '2' is 12 but '1' + 2 is 3.
  if ((a == SQLITE_TEXT || a == SQLITE_BLOB) && (b == SQLITE_TEXT || b == SQLITE_BLOB)) {
    if (a == SQLITE_BLOB && b == SQLITE_BLOB) {
      std::vector<uint8_t> r(static_cast<const uint8_t *>(sqlite3_value_blob(argv[0])),
                             static_cast<const uint8_t *>(sqlite3_value_blob(argv[0])) + sqlite3_value_bytes(argv[0]));
      auto p = static_cast<const uint8_t *>(sqlite3_value_blob(argv[1]));
      r.insert(r.end(), p, p + sqlite3_value_bytes(argv[1]));
      resultBytes(c, r.data(), r.size());
      return;
    }
    std::string r(textOf(argv[0]));
    r += textOf(argv[1]);
    resultText(c, r);
    return;
  }
  // date + number adds days
  if (a == SQLITE_TEXT && isIsoDateText(textOf(argv[0])) && (b == SQLITE_INTEGER || b == SQLITE_FLOAT)) {
    double d = dateToDouble(*parseDateTime(textOf(argv[0]))) + sqlite3_value_double(argv[1]);
    resultText(c, formatIso(roundDateTime(datePartsFromDouble(d), false)));
    return;
  }
  // Reads one operand and tells whether it is a whole number. Text is tried as an integer before a
  // float, so '5' keeps the sum in integers and '5.5' turns it into a double. On failure the error
  // has already been set and the caller just returns.
  auto num = [&](sqlite3_value *v, int type, bool &isInt, int64_t &iv, double &dv) -> bool {
    if (type == SQLITE_INTEGER) {
      isInt = true;
      iv = sqlite3_value_int64(v);
      dv = double(iv);
      return true;
    }
    if (type == SQLITE_FLOAT) {
      isInt = false;
      dv = sqlite3_value_double(v);
      return true;
    }
    auto tx = textOf(v);
    if (parseIntText(tx, iv)) {
      isInt = true;
      dv = double(iv);
      return true;
    }
    if (parseFloatText(tx, dv)) {
      isInt = false;
      return true;
    }
    fail(c, 245, "Syntax error converting the varchar value '" + std::string(tx) + "' to a column of data type int.", true);
    return false;
  };
  bool ia, ib;
  int64_t xa = 0, xb = 0;
  double da = 0, db = 0;
  if (!num(argv[0], a, ia, xa, da) || !num(argv[1], b, ib, xb, db)) return;
  // Whole numbers are added in 64 bits with an overflow check. One fractional side is enough to
  // move the sum to doubles.
  if (ia && ib) {
    int64_t r;
    if (__builtin_add_overflow(xa, xb, &r)) {
      fail(c, 8115, "Arithmetic overflow error converting expression to data type int.", true);
      return;
    }
    sqlite3_result_int64(c, r);
  } else {
    sqlite3_result_double(c, da + db);
  }
}

void fnDiv(sqlite3_context *c, int, sqlite3_value **argv) {
  int a = sqlite3_value_type(argv[0]), b = sqlite3_value_type(argv[1]);
  if (a == SQLITE_NULL || b == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  sqlite3_value *nb = argv[1];
  // The divisor is tested in the form it will be used in, so text such as '0' counts as zero.
  // SQLite's own operator would return NULL here.
  if (sqlite3_value_numeric_type(nb) == SQLITE_INTEGER ? sqlite3_value_int64(nb) == 0 : sqlite3_value_double(nb) == 0.0) {
    fail(c, 8134, "Divide by zero error encountered.", true);
    return;
  }
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_numeric_type(nb) == SQLITE_INTEGER) {
    int64_t x = sqlite3_value_int64(argv[0]), y = sqlite3_value_int64(nb);
    // The smallest 64-bit integer divided by -1 has no 64-bit result, and the division would be
    // undefined in C++. It is the one pair of integers besides a zero divisor that must be caught.
    if (x == INT64_MIN && y == -1) {
      fail(c, 8115, "Arithmetic overflow error converting expression to data type int.", true);
      return;
    }
    // Integer division drops the fraction toward zero: 7 / 2 is 3 and -7 / 2 is -3.
    sqlite3_result_int64(c, x / y);
  } else {
    sqlite3_result_double(c, sqlite3_value_double(argv[0]) / sqlite3_value_double(nb));
  }
}

void fnMod(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  int64_t y = sqlite3_value_int64(argv[1]);
  if (y == 0) {
    fail(c, 8134, "Divide by zero error encountered.", true);
    return;
  }
  // Any integer modulo -1 is 0. Answering directly avoids INT64_MIN % -1, which is undefined in
  // C++ and traps on common processors.
  sqlite3_result_int64(c, y == -1 ? 0 : sqlite3_value_int64(argv[0]) % y);
}

void fnXor(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  sqlite3_result_int64(c, sqlite3_value_int64(argv[0]) ^ sqlite3_value_int64(argv[1]));
}

// Sets a NULL result and returns from the enclosing callback when one of the first n arguments is
// NULL. It relies on the names c and argv being in scope. The count covers leading arguments, so a
// function can leave its later optional ones out and treat their NULL itself.
#define NULL_IF_ANY_NULL(n)                                                                                            \
  for (int i_ = 0; i_ < (n); ++i_)                                                                                     \
    if (sqlite3_value_type(argv[i_]) == SQLITE_NULL) {                                                                 \
      sqlite3_result_null(c);                                                                                          \
      return;                                                                                                          \
    }

void fnLen(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  // Trailing spaces do not count toward the length, leading ones do: ' ab  ' has length 3.
  std::string_view t = textOf(argv[0]);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  sqlite3_result_int64(c, int64_t(utf8Length(t)));
}
void fnDataLength(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  int t = sqlite3_value_type(argv[0]);
  // Whole numbers report four bytes whatever their size, because the SQLite value does not carry
  // its declared type.
  if (t == SQLITE_INTEGER) sqlite3_result_int(c, 4);
  else if (t == SQLITE_FLOAT) sqlite3_result_int(c, 8);
  else if (t == SQLITE_TEXT) sqlite3_result_int64(c, int64_t(utf8Length(textOf(argv[0])))); // a byte a character in the code page
  else sqlite3_result_int(c, sqlite3_value_bytes(argv[0]));
}
// tsql_ucs2(text): the UCS-2 bytes of a Unicode value.
void fnUcs2(sqlite3_context *c, int, sqlite3_value **argv) {
  // Anything but text goes through untouched, so applying the function to a value that is already
  // UCS-2 bytes does no harm.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  const std::string b = conv::utf8ToUtf16le(textOf(argv[0]));
  resultBytes(c, b.data(), b.size());
}
// tsql_bytestext(bytes, national): binary read as characters, code page
// bytes or UCS-2.
void fnBytesText(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  const std::string_view b = bytesOf(argv[0]);
  // The second argument picks the decoding: non-zero reads the bytes as UTF-16 little-endian, zero
  // as code page 1252. Both give UTF-8 text.
  if (sqlite3_value_int(argv[1])) resultText(c, conv::utf16leToUtf8(reinterpret_cast<const uint8_t *>(b.data()), b.size()));
  else resultText(c, conv::cp1252ToUtf8(b));
}
// QUOTENAME(name [, quote]): a name in brackets, or in the quote character
// given, its closing character doubled; NULL past 128 characters.
void fnQuoteName(sqlite3_context *c, int argc, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(argc);
  const std::string_view name = textOf(argv[0]);
  const std::string_view q = argc > 1 ? textOf(argv[1]) : std::string_view("[");
  char open = q.empty() ? 0 : q[0], close = open;
  // Either bracket may be given to ask for brackets. Quote characters serve as both opening and
  // closing mark, and any other character leads to NULL.
  if (open == '[' || open == ']') open = '[', close = ']';
  else if (open != '\'' && open != '"') open = 0;
  if (!open || q.size() > 1 || utf8Length(name) > 128) {
    sqlite3_result_null(c);
    return;
  }
  std::string r(1, open);
  for (char ch : name) {
    r += ch;
    // Doubling the closing character keeps it from ending the quoted name early: a]b becomes
    // [a]]b]. An opening bracket inside the name needs no doubling.
    if (ch == close) r += ch;
  }
  resultText(c, r + close);
}
void fnNDataLength(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  // Two bytes for each UTF-16 unit, so a character outside the basic plane, which takes two units,
  // counts as four bytes.
  sqlite3_result_int64(c, int64_t(2 * conv::utf16Length(textOf(argv[0]))));
}
void fnRight(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  std::string_view t = textOf(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) {
    fail(c, 536, "Invalid length parameter passed to the right function.");
    return;
  }
  size_t len = utf8Length(t);
  // The result starts len - n characters in: for 'hello' and 2 that is character 3, giving 'lo'. A
  // count at or above the length starts at 0 and returns everything.
  size_t from = size_t(n) >= len ? 0 : len - size_t(n);
  resultText(c, std::string(t.substr(utf8Offset(t, from))));
}
void fnLeft(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  std::string_view t = textOf(argv[0]);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) {
    fail(c, 536, "Invalid length parameter passed to the left function.");
    return;
  }
  // utf8Offset stops at the end of the string, so a count beyond the length returns the whole
  // text.
  resultText(c, std::string(t.substr(0, utf8Offset(t, size_t(n)))));
}
void fnSubstring(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(3);
  int64_t start = sqlite3_value_int64(argv[1]), len = sqlite3_value_int64(argv[2]);
  if (len < 0) {
    fail(c, 536, "Invalid length parameter passed to the substring function.");
    return;
  }
  // The end is worked out from the start as given, before the start is raised to 1, so positions
  // before the string use up length. Start 0 with length 3 gives end 3 and returns the characters
  // at 1 and 2.
  int64_t end = start + len; // exclusive, 1-based
  if (start < 1) start = 1;
  if (end <= start) {
    resultText(c, "");
    return;
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
    auto p = static_cast<const uint8_t *>(sqlite3_value_blob(argv[0]));
    int64_t n = sqlite3_value_bytes(argv[0]);
    // Both ends are limited to the size of the binary, so a range that lies partly or wholly
    // beyond it gives a shorter or zero-length result.
    int64_t a = std::min(start - 1, n), b = std::min(end - 1, n);
    resultBytes(c, p + a, size_t(b - a));
    return;
  }
  std::string_view t = textOf(argv[0]);
  size_t a = utf8Offset(t, size_t(start - 1)), b = utf8Offset(t, size_t(end - 1));
  resultText(c, std::string(t.substr(a, b - a)));
}
// Finds needle in hay from a byte offset, ignoring the case of a to z, and returns a byte offset.
// Callers turn that into a character position themselves. An empty needle is reported as not
// found, which keeps loops such as the one in fnReplace from standing still.
size_t ifind(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool eq = true;
    for (size_t k = 0; k < needle.size() && eq; ++k)
      eq = foldc(static_cast<unsigned char>(hay[i + k])) == foldc(static_cast<unsigned char>(needle[k]));
    if (eq) return i;
  }
  return std::string_view::npos;
}
void fnCharIndex(sqlite3_context *c, int argc, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  std::string_view needle = textOf(argv[0]), hay = textOf(argv[1]);
  int64_t start = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) start = 1;
  // The start is a character position and is turned into a byte offset. A start past the end
  // leaves nothing to search and gives 0.
  size_t pos = ifind(hay, needle, utf8Offset(hay, size_t(start - 1)));
  // The position is counted from the beginning of the text even when the search started later:
  // finding b in 'abcb' from 3 gives 4.
  sqlite3_result_int64(c, pos == std::string_view::npos ? 0 : int64_t(utf8Length(hay.substr(0, pos))) + 1);
}
void fnPatIndex(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  std::string_view pat = textOf(argv[0]), s = textOf(argv[1]);
  auto p = reinterpret_cast<const unsigned char *>(pat.data());
  auto sp = reinterpret_cast<const unsigned char *>(s.data());
  // the pattern must match from some position to the end: "%x%" form
  for (size_t i = 0; i <= s.size(); ++i) {
    std::string sub = std::string(pat);
    // The leading % is dropped because the outer loop already tries each start. For '%b%' on 'abc'
    // the rest, 'b%', fails at offset 0 and matches at offset 1, so the answer is 2.
    if (!sub.empty() && sub.front() == '%') sub.erase(0, 1);
    auto q = reinterpret_cast<const unsigned char *>(sub.data());
    for (size_t j = i; j <= s.size(); ++j) {
      if (likeMatch(q, q + sub.size(), sp + i, sp + j, -1) ||
          (!sub.empty() && sub.back() == '%' && likeMatch(q, q + sub.size(), sp + i, sp + s.size(), -1))) {
        sqlite3_result_int64(c, int64_t(utf8Length(s.substr(0, i))) + 1);
        return;
      }
    }
  }
  (void)p;
  sqlite3_result_int(c, 0);
}
void fnReplace(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(3);
  std::string_view s = textOf(argv[0]), a = textOf(argv[1]), b = textOf(argv[2]);
  // An empty search string replaces nothing and the text comes back as it was.
  if (a.empty()) {
    resultText(c, std::string(s));
    return;
  }
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t p = ifind(s, a, i);
    if (p == std::string_view::npos) break;
    out.append(s.substr(i, p - i));
    out.append(b);
    // The search goes on after the match in the source text, so inserted text is not searched
    // again. Replacing a with aa in 'aba' gives 'aabaa' and ends.
    i = p + a.size();
  }
  out.append(s.substr(i));
  resultText(c, out);
}
void fnReplicate(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) {
    sqlite3_result_null(c);
    return;
  }
  std::string_view s = textOf(argv[0]);
  std::string out;
  for (int64_t i = 0; i < n && out.size() < 8000; ++i) out += s;
  if (out.size() > 8000) out.resize(8000);
  resultText(c, out);
}
void fnSpace(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  int64_t n = sqlite3_value_int64(argv[0]);
  if (n < 0) {
    sqlite3_result_null(c);
    return;
  }
  // The count is capped at 8000 before the string is built, so a huge argument does not allocate a
  // huge buffer.
  resultText(c, std::string(size_t(std::min<int64_t>(n, 8000)), ' '));
}
void fnReverse(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  std::string s(textOf(argv[0]));
  std::reverse(s.begin(), s.end());
  resultText(c, s);
}
void fnStuff(sqlite3_context *c, int, sqlite3_value **argv) {
  // Three of the four arguments are tested, since a NULL replacement just means that nothing is
  // inserted in place of the removed characters.
  NULL_IF_ANY_NULL(3);
  std::string_view s = textOf(argv[0]);
  int64_t start = sqlite3_value_int64(argv[1]), len = sqlite3_value_int64(argv[2]);
  int64_t n = int64_t(utf8Length(s));
  // The start must lie inside the string, so an empty string gives NULL for any start.
  if (start < 1 || start > n || len < 0) {
    sqlite3_result_null(c);
    return;
  }
  // a and b are the byte offsets where the removed part begins and ends. With 'abcdef', start 2,
  // length 3 and 'X' they are 1 and 4, which gives 'aXef'. Limiting the end to n lets a long
  // length remove everything to the end.
  size_t a = utf8Offset(s, size_t(start - 1)), b = utf8Offset(s, size_t(std::min(n, start - 1 + len)));
  std::string out(s.substr(0, a));
  if (sqlite3_value_type(argv[3]) != SQLITE_NULL) out += textOf(argv[3]);
  out += s.substr(b);
  resultText(c, out);
}
void fnStr(sqlite3_context *c, int argc, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  double v = sqlite3_value_double(argv[0]);
  int len = argc > 1 ? sqlite3_value_int(argv[1]) : 10;
  int dec = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
  if (dec > 16) dec = 16;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.*f", len, dec, v);
  std::string r = buf;
  // The width passed to snprintf is a minimum, so longer numbers overrun it and decimals are given
  // up one at a time. 123.456 with width 5 and two decimals is first 123.46, then 123.5, which
  // fits. 12345 with width 3 cannot fit and becomes ***.
  if (int(r.size()) > len) {
    // fewer decimals, else stars
    for (int d = dec - 1; d >= 0 && int(r.size()) > len; --d) {
      std::snprintf(buf, sizeof buf, "%*.*f", len, d, v);
      r = buf;
    }
    if (int(r.size()) > len) r = std::string(size_t(len), '*');
  }
  resultText(c, r);
}
void fnRound(sqlite3_context *c, int argc, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  int n = sqlite3_value_int(argv[1]);
  bool trunc = argc > 2 && sqlite3_value_int(argv[2]) != 0;
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
    int64_t v = sqlite3_value_int64(argv[0]);
    // Whole numbers have no decimals to round, so a zero or positive digit count returns them
    // unchanged.
    if (n >= 0) {
      sqlite3_result_int64(c, v);
      return;
    }
    int64_t p = 1;
    for (int i = 0; i < -n && p < INT64_MAX / 10; ++i) p *= 10;
    int64_t q = v / p * p;
    // q is the number cut toward zero to a multiple of p. When the part cut off is at least half
    // of p, it moves one step away from zero: for -1 digits 15 becomes 20, 14 becomes 10 and -15
    // becomes -20.
    if (!trunc && std::llabs(v - q) * 2 >= p) q += v < 0 ? -p : p;
    sqlite3_result_int64(c, q);
    return;
  }
  double v = sqlite3_value_double(argv[0]);
  double p = std::pow(10.0, n);
  // std::round takes halves away from zero, matching the integer branch, and a non-zero third
  // argument cuts instead.
  double r = trunc ? std::trunc(v * p) / p : std::round(v * p) / p;
  sqlite3_result_double(c, r);
}
void fnSign(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  // The result keeps the kind of the input: an integer gives an integer, and a float gives a
  // float.
  if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
    int64_t v = sqlite3_value_int64(argv[0]);
    sqlite3_result_int64(c, v > 0 ? 1 : v < 0 ? -1 : 0);
  } else {
    double v = sqlite3_value_double(argv[0]);
    sqlite3_result_double(c, v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0);
  }
}
void fnRand(sqlite3_context *c, int argc, sqlite3_value **argv) {
  // The generator belongs to the thread and is seeded once from the system. An explicit seed
  // restarts it, so the same seed gives the same number, and later calls on that thread without a
  // seed go on from there.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  if (argc > 0 && sqlite3_value_type(argv[0]) != SQLITE_NULL) rng.seed(uint64_t(sqlite3_value_int64(argv[0])));
  sqlite3_result_double(c, std::uniform_real_distribution<double>(0, 1)(rng));
}

std::string nowIso() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  // The result is local time of the server. localtime_r fills a caller's structure, whereas plain
  // localtime shares one buffer between threads.
  localtime_r(&secs, &tm);
  DateParts d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.millis = int(ms % 1000);
  return formatIso(roundDateTime(d, false));
}

void fnGetDate(sqlite3_context *c, int, sqlite3_value **) { resultText(c, nowIso()); }

// Reads a date argument for the date functions: a number is a day count with a fraction, anything
// else is parsed as text in the session's date order. When nothing comes back the error is already
// set, so callers just return. NULL must be handled before the call.
std::optional<DateParts> dateArg(sqlite3_context *c, sqlite3_value *v) {
  int t = sqlite3_value_type(v);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return datePartsFromDouble(sqlite3_value_double(v));
  auto d = parseDateTime(textOf(v), sess(c) ? sess(c)->options().dateFormat : "mdy");
  if (!d) fail(c, 241, "Syntax error converting datetime from character string.", true);
  return d;
}

// Maps the accepted spellings of a date part to one name, ignoring case, so the functions below
// compare with a single word. An unknown spelling gives an empty string.
std::string canonicalPart(std::string_view p) {
  std::string s = lowerAscii(p);
  if (s == "yy" || s == "yyyy" || s == "year") return "year";
  if (s == "qq" || s == "q" || s == "quarter") return "quarter";
  if (s == "mm" || s == "m" || s == "month") return "month";
  if (s == "dy" || s == "y" || s == "dayofyear") return "dayofyear";
  if (s == "dd" || s == "d" || s == "day") return "day";
  if (s == "wk" || s == "ww" || s == "week") return "week";
  if (s == "dw" || s == "weekday") return "weekday";
  if (s == "hh" || s == "hour") return "hour";
  if (s == "mi" || s == "n" || s == "minute") return "minute";
  if (s == "ss" || s == "s" || s == "second") return "second";
  if (s == "ms" || s == "millisecond") return "millisecond";
  return {};
}

int64_t datePartValue(const DateParts &d, const std::string &part, int dateFirst) {
  int64_t days = daysFromCivil(d.year, d.month, d.day);
  if (part == "year") return d.year;
  // Integer division puts three months in each quarter: May is (5 - 1) / 3 + 1 = 2.
  if (part == "quarter") return (d.month - 1) / 3 + 1;
  if (part == "month") return d.month;
  if (part == "dayofyear") return days - daysFromCivil(d.year, 1, 1) + 1;
  if (part == "day") return d.day;
  if (part == "weekday") {
    // 1900-01-01 was a Monday; with DATEFIRST 7 Sunday is 1
    int64_t dow = ((days % 7) + 7) % 7; // 0 = Monday
    int64_t sundayBased = (dow + 1) % 7 + 1;  // Sunday 1 .. Saturday 7
    // Shifts the Sunday-based number so that the configured first day becomes 1. With a first day
    // of 1, Monday, a Sunday gives (1 - 1 - 1) = -1, which wraps to 6 and becomes 7. The extra + 7
    // is needed because % keeps the sign of a negative number.
    return ((sundayBased - 1 - (dateFirst % 7)) % 7 + 7) % 7 + 1;
  }
  if (part == "week") {
    int64_t jan1 = daysFromCivil(d.year, 1, 1);
    int64_t jan1dow = (((jan1 % 7) + 7) % 7 + 1) % 7; // 0 = Sunday
    // January 1 is in week 1 and a new week starts on each Sunday. If January 1 is a Saturday,
    // jan1dow is 6, so that day gives 6 / 7 + 1 = 1 and January 2 gives 7 / 7 + 1 = 2.
    return (days - jan1 + jan1dow) / 7 + 1;
  }
  if (part == "hour") return d.hour;
  if (part == "minute") return d.minute;
  if (part == "second") return d.second;
  if (part == "millisecond") return d.millis;
  return 0;
}

void fnDatePart(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  std::string part = canonicalPart(textOf(argv[0]));
  if (part.empty()) {
    fail(c, 155, "'" + std::string(textOf(argv[0])) + "' is not a recognized datepart option.", true);
    return;
  }
  auto d = dateArg(c, argv[1]);
  if (!d) return;
  sqlite3_result_int64(c, datePartValue(*d, part, sess(c) ? sess(c)->options().dateFirst : 7));
}

void fnDateName(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  static const char *months[] = {"January", "February", "March", "April", "May", "June", "July", "August",
                                 "September", "October", "November", "December"};
  static const char *days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string part = canonicalPart(textOf(argv[0]));
  auto d = dateArg(c, argv[1]);
  if (!d) return;
  if (part == "month") resultText(c, months[d->month - 1]);
  else if (part == "weekday") {
    int64_t dn = daysFromCivil(d->year, d->month, d->day);
    // The name comes straight from the day number, so the session's first day of the week has no
    // influence on it. The + 1 moves from a Monday-based to a Sunday-based index.
    resultText(c, days[(((dn % 7) + 7) % 7 + 1) % 7]);
  } else {
    resultText(c, std::to_string(datePartValue(*d, part, 7)));
  }
}

void fnDateAdd(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(3);
  std::string part = canonicalPart(textOf(argv[0]));
  int64_t n = sqlite3_value_int64(argv[1]);
  auto d = dateArg(c, argv[2]);
  if (!d) return;
  DateParts r = *d;
  if (part == "year" || part == "quarter" || part == "month") {
    int64_t months = part == "year" ? n * 12 : part == "quarter" ? n * 3 : n;
    // Year and month are joined into one month count so that carrying over a year needs no special
    // case. 2023-11-30 plus 3 months is 24276 + 10 + 3 = 24289, which splits into year 2024 and
    // remainder 1, February.
    int64_t total = int64_t(r.year) * 12 + (r.month - 1) + months;
    r.year = int(total / 12);
    r.month = int(total % 12) + 1;
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int lim = dim[r.month - 1];
    if (r.month == 2 && ((r.year % 4 == 0 && r.year % 100 != 0) || r.year % 400 == 0)) lim = 29;
    // A day the new month does not have becomes its last day, so the example above ends at
    // 2024-02-29. The time of day is untouched in this branch.
    if (r.day > lim) r.day = lim;
  } else {
    double ms = part == "day" || part == "dayofyear" || part == "weekday" ? 86400000.0 * n
                : part == "week"                                          ? 86400000.0 * 7 * n
                : part == "hour"                                          ? 3600000.0 * n
                : part == "minute"                                        ? 60000.0 * n
                : part == "second"                                        ? 1000.0 * n
                                                                          : double(n);
    // Units of fixed length are added as a fraction of a day on the day number, so 36 hours add
    // 1.5.
    r = datePartsFromDouble(dateToDouble(r) + ms / 86400000.0);
  }
  // Both branches are checked before formatting, so a result outside the datetime range is an
  // error and not a stored date.
  if (!dateInRange(r, false)) {
    fail(c, 517, "Adding a value to a 'datetime' column caused overflow.", true);
    return;
  }
  resultText(c, formatIso(roundDateTime(r, false)));
}

void fnDateDiff(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(3);
  std::string part = canonicalPart(textOf(argv[0]));
  auto a = dateArg(c, argv[1]);
  if (!a) return;
  auto b = dateArg(c, argv[2]);
  if (!b) return;
  int64_t r = 0;
  int64_t da = daysFromCivil(a->year, a->month, a->day), db = daysFromCivil(b->year, b->month, b->day);
  // Counts the boundaries crossed, not the time elapsed: from 2023-12-31 to 2024-01-01 is one
  // year, one quarter and one month. Quarters and months are numbered through from year 0, so the
  // plain difference is enough.
  if (part == "year") r = b->year - a->year;
  else if (part == "quarter") r = (b->year * 4 + (b->month - 1) / 3) - (a->year * 4 + (a->month - 1) / 3);
  else if (part == "month") r = (b->year * 12 + b->month) - (a->year * 12 + a->month);
  else if (part == "day" || part == "dayofyear" || part == "weekday") r = db - da;
  else if (part == "week") r = (db + 1) / 7 - (da + 1) / 7; // weeks start on Sunday
  else {
    int64_t ta = da * 86400000LL + ((a->hour * 60LL + a->minute) * 60 + a->second) * 1000 + a->millis;
    int64_t tb = db * 86400000LL + ((b->hour * 60LL + b->minute) * 60 + b->second) * 1000 + b->millis;
    // Each time is cut to its whole unit before subtracting, which counts unit changes: 10:59 to
    // 11:01 is one hour, although two minutes passed.
    if (part == "hour") r = (tb / 3600000) - (ta / 3600000);
    else if (part == "minute") r = (tb / 60000) - (ta / 60000);
    else if (part == "second") r = (tb / 1000) - (ta / 1000);
    else r = tb - ta;
  }
  sqlite3_result_int64(c, r);
}

void fnIsDate(sqlite3_context *c, int, sqlite3_value **argv) {
  // Text is the one kind of value that can qualify; numbers, binary and NULL all answer 0. A bad
  // date is an answer here and not an error, so dateArg is not used.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_int(c, 0);
    return;
  }
  auto d = parseDateTime(textOf(argv[0]), sess(c) ? sess(c)->options().dateFormat : "mdy");
  sqlite3_result_int(c, d && dateInRange(*d, false) && !textOf(argv[0]).empty() ? 1 : 0);
}
void fnIsNumeric(sqlite3_context *c, int, sqlite3_value **argv) {
  int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
    sqlite3_result_int(c, 1);
    return;
  }
  double d;
  auto tx = textOf(argv[0]);
  // Text counts as numeric when all of it can be read as a number. Empty text is refused
  // separately, because parseFloatText would read it as zero.
  sqlite3_result_int(c, t == SQLITE_TEXT && !tx.empty() && parseFloatText(tx, d) ? 1 : 0);
}

void fnNewId(sqlite3_context *c, int, sqlite3_value **) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  uint8_t b[16];
  uint64_t x = rng(), y = rng();
  std::memcpy(b, &x, 8);
  std::memcpy(b + 8, &y, 8);
  // Marks the value as a random (version 4) identifier. The version belongs in the high half of
  // the third group, which is byte 7 because that group is stored little-endian. The next line
  // sets the variant bits in byte 8.
  b[7] = uint8_t((b[7] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  resultText(c, conv::formatGuid(Bytes(b, b + 16)));
}

// A uniqueidentifier (kept as its text) as the 16 bytes binary reads of it:
// the first three groups little-endian.
void fnGuidBytes(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
    if (auto g = conv::parseGuid(textOf(argv[0]))) {
      resultBytes(c, g->data(), g->size());
      return;
    }
  // Text that is no identifier, and values that are not text, go through unchanged.
  sqlite3_result_value(c, argv[0]);
}

// tsql_identity(key, seed, increment, schema, table, column)
void fnIdentity(sqlite3_context *c, int, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  std::string key(textOf(argv[0]));
  int64_t seed = sqlite3_value_int64(argv[1]), inc = sqlite3_value_int64(argv[2]);
  // With a positive increment the furthest value used is the largest in the column, with a
  // negative one the smallest. The names go through quoteId because they are placed in the SQL
  // text.
  std::string sql = "SELECT " + std::string(inc >= 0 ? "max(" : "min(") + quoteId(textOf(argv[5])) + ") FROM " +
                    quoteId(textOf(argv[3])) + "." + quoteId(textOf(argv[4]));
  // only read when the engine has no value yet
  int64_t v = s->engine().nextIdentity(key, seed - inc, inc, INT64_MIN);
  // INT64_MIN is the marker for no known value: the first call passes it and gets it back when the
  // engine has no counter for this key. The column is then read once and the second call supplies
  // the starting point. An empty table starts from seed minus increment, one step before the seed.
  if (v == INT64_MIN) {
    auto cur = s->queryText(sql);
    int64_t curMax = cur ? std::stoll(*cur) : seed - inc;
    v = s->engine().nextIdentity(key, seed - inc, inc, curMax);
  }
  // The session's outcome records the new value so that it can be asked for after the insert.
  s->outcome().lastIdentity = v;
  s->outcome().hasIdentity = true;
  sqlite3_result_int64(c, v);
}

void fnDbts(sqlite3_context *c, int, sqlite3_value **) {
  int64_t v = sess(c)->engine().nextTimestamp();
  uint8_t b[8];
  // The most significant byte goes first, so comparing the bytes orders the values as the numbers
  // do, for non-negative counters.
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(v) >> ((7 - i) * 8));
  sqlite3_result_blob(c, b, 8, SQLITE_TRANSIENT);
}

// --- catalog functions
struct ParsedName {
  std::string db, owner, name;
};
// Splits a name of up to three parts, database.owner.name, into its pieces, and quoted parts lose
// their quotes in the tokenizer. db..name gives an empty owner. More than three parts, a missing
// last part or any other token gives no result.
std::optional<ParsedName> parseName(std::string_view text) {
  auto toks = sql::tokenize(text, true);
  // The list starts with one empty part so that a word can be stored at once. Each dot opens the
  // next part, which stays empty when another dot follows.
  std::vector<std::string> parts{""};
  for (auto &t : toks) {
    if (t.type == sql::TokType::End) break;
    if (t.type == sql::TokType::Op && t.text == ".") parts.emplace_back();
    else if (t.type == sql::TokType::Word || t.type == sql::TokType::QuotedName) parts.back() = t.text;
    else return std::nullopt;
  }
  if (parts.size() > 3 || parts.back().empty()) return std::nullopt;
  ParsedName n;
  n.name = parts.back();
  if (parts.size() >= 2) n.owner = parts[parts.size() - 2];
  if (parts.size() == 3) n.db = parts[0];
  return n;
}

} // namespace

// Opens the database a name given to OBJECT_ID points into, before the
// statement runs: a database cannot be attached while SQLite is stepping.
void openDatabaseNamedBy(SessionImpl &s, std::string_view text) {
  auto n = parseName(text);
  if (!n) return;
  // Names with ## point to tempdb, database 2, whatever database part was written. A single #
  // needs nothing opened here. parseName refuses an empty name, so name[0] can be read.
  if (n->name.size() > 1 && n->name[0] == '#' && n->name[1] == '#') {
    s.schemaOf(2);
  } else if (!n->db.empty() && n->name[0] != '#') {
    if (auto db = s.engine().database(n->db)) s.schemaOf(db->dbid);
  }
}

namespace {

void fnObjectId(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  SessionImpl *s = sess(c);
  // Only databases this session has open: attaching one now would pull the
  // schema from under the running statement.
  const auto openSchema = [&](int dbid, const std::string &dbName) -> std::optional<std::string> {
    if (auto alias = s->storage().aliasOf(dbid)) return alias;
    sqlite3_result_error(c, ("Database '" + dbName + "' is not open in this session; name it in a USE or a query first.").c_str(), -1);
    return std::nullopt;
  };
  auto n = parseName(textOf(argv[0]));
  if (!n) {
    sqlite3_result_null(c);
    return;
  }
  // The schema is chosen by the form of the name: ## means tempdb, # the session's temporary
  // catalog, a database part that database, and otherwise the current one. The order matters,
  // since a # name wins over a written database.
  std::string schema;
  if (n->name.size() > 1 && n->name[0] == '#' && n->name[1] == '#') {
    auto open = openSchema(2, "tempdb"); // global temporary tables live in tempdb
    if (!open) return;
    schema = *open;
  } else if (!n->name.empty() && n->name[0] == '#') {
    // A session without a temporary catalog has no # tables yet, so the answer is NULL and the
    // catalog is not queried.
    if (!s->hasTempCatalog()) {
      sqlite3_result_null(c);
      return;
    }
    schema = "temp";
  } else if (!n->db.empty()) {
    auto db = s->engine().database(n->db);
    if (!db) {
      sqlite3_result_null(c);
      return;
    }
    auto open = openSchema(db->dbid, db->name);
    if (!open) return;
    schema = *open;
  } else {
    schema = s->currentSchema();
  }
  // Finds a top-level object by name, or a constraint or trigger, which may have a parent object.
  // AND binds tighter than OR in SQL, so the name test is repeated in the second half. The name is
  // quoted as a literal and compared with the dialect's collation.
  auto id = s->queryText("SELECT id FROM " + schema + ".sysobjects WHERE name = " + quoteLit(n->name) +
                         " COLLATE TSQL AND parent_obj = 0 OR (name = " + quoteLit(n->name) + " COLLATE TSQL AND xtype IN ('PK','UQ','F','C','D','TR')) LIMIT 1");
  // The owner part is checked after the lookup. When ownerReaches refuses it, the object counts as
  // not found.
  if (id && !ownerReaches(*s, schema, n->owner, n->name)) id.reset();
  if (id) sqlite3_result_int64(c, std::stoll(*id));
  else sqlite3_result_null(c);
}

void fnObjectName(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  SessionImpl *s = sess(c);
  auto n = s->queryText("SELECT name FROM " + s->currentSchema() + ".sysobjects WHERE id = " +
                        std::to_string(sqlite3_value_int64(argv[0])));
  if (n) resultText(c, *n);
  else sqlite3_result_null(c);
}

void fnDbId(sqlite3_context *c, int argc, sqlite3_value **argv) {
  // Without an argument the current database answers. With one, an unknown name gives NULL.
  SessionImpl *s = sess(c);
  if (argc == 0) {
    sqlite3_result_int(c, s->currentDbId);
    return;
  }
  NULL_IF_ANY_NULL(1);
  auto d = s->engine().database(std::string(textOf(argv[0])));
  if (d) sqlite3_result_int(c, d->dbid);
  else sqlite3_result_null(c);
}
void fnDbName(sqlite3_context *c, int argc, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  // Both a missing argument and NULL mean the current database.
  int id = argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL ? s->currentDbId.load() : sqlite3_value_int(argv[0]);
  auto d = s->engine().database(id);
  if (d) resultText(c, d->name);
  else sqlite3_result_null(c);
}
void fnUserName(sqlite3_context *c, int argc, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  if (argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    resultText(c, s->userName());
    return;
  }
  auto n = s->queryText("SELECT name FROM " + s->currentSchema() + ".sysusers WHERE uid = " +
                        std::to_string(sqlite3_value_int64(argv[0])));
  if (n) resultText(c, *n);
  else sqlite3_result_null(c);
}
void fnUserId(sqlite3_context *c, int argc, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  std::string name = argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL ? s->userName() : std::string(textOf(argv[0]));
  auto n = s->queryText("SELECT uid FROM " + s->currentSchema() + ".sysusers WHERE name = " + quoteLit(name) +
                        " COLLATE TSQL");
  if (n) sqlite3_result_int64(c, std::stoll(*n));
  else sqlite3_result_null(c);
}
void fnSuserSname(sqlite3_context *c, int argc, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  if (argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    resultText(c, s->identity().login);
    return;
  }
  std::string master = s->schemaOf(1);
  std::optional<std::string> n;
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
    auto p = static_cast<const uint8_t *>(sqlite3_value_blob(argv[0]));
    // formatBinary writes a two-character prefix before the hex digits. substr(2) removes it so
    // that the digits fit SQLite's X'...' literal.
    n = s->queryText("SELECT name FROM " + master + ".sysxlogins WHERE sid = X'" +
                     conv::formatBinary(Bytes(p, p + sqlite3_value_bytes(argv[0]))).substr(2) + "'");
  } else {
    n = s->queryText("SELECT name FROM " + master + ".sysxlogins WHERE suid = " + std::to_string(sqlite3_value_int64(argv[0])));
  }
  if (n) resultText(c, *n);
  else sqlite3_result_null(c);
}
void fnSuserSid(sqlite3_context *c, int argc, sqlite3_value **argv) {
  SessionImpl *s = sess(c);
  std::string name = argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL ? s->identity().login : std::string(textOf(argv[0]));
  sqlite3_stmt *st = nullptr;
  std::string q = "SELECT sid FROM " + s->schemaOf(1) + ".sysxlogins WHERE name = ? COLLATE TSQL";
  if (sqlite3_prepare_v2(s->db(), q.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    // The login name is bound as a parameter, so it needs no quoting in the query text.
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // The result must be set before the statement is finalized, because the column value belongs
    // to the statement. sqlite3_result_value makes its own copy.
    if (sqlite3_step(st) == SQLITE_ROW) sqlite3_result_value(c, sqlite3_column_value(st, 0));
    else sqlite3_result_null(c);
    sqlite3_finalize(st);
  } else {
    sqlite3_result_null(c);
  }
}
void fnHostName(sqlite3_context *c, int, sqlite3_value **) { resultText(c, sess(c)->identity().host); }
void fnAppName(sqlite3_context *c, int, sqlite3_value **) { resultText(c, sess(c)->identity().program); }

// 1 when the login (the session's own, or the one named) is in the server role, 0 when not, NULL for no such role or login.
void fnIsSrvRoleMember(sqlite3_context *c, int argc, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  Rights &rights = sess(c)->rights();
  const int bit = roles::serverRoleBit(textOf(argv[0]));
  // A zero bit means that the role name is unknown, which is answered with NULL. The tests below
  // pick out this one bit from a set of roles.
  if (!bit) {
    sqlite3_result_null(c);
    return;
  }
  if (argc == 1 || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_int(c, rights.serverRole(bit) ? 1 : 0);
    return;
  }
  auto bits = rights.serverRolesOf(textOf(argv[1]));
  if (!bits) sqlite3_result_null(c);
  else sqlite3_result_int(c, (*bits & bit) ? 1 : 0);
}

// 1 when the user belongs to the role (through other roles too), 0 when not,
// NULL when the current database has no such role.
void fnIsMember(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  SessionImpl *s = sess(c);
  const std::string role(textOf(argv[0]));
  // The result has three states: no value when the role does not exist, otherwise whether the user
  // is in it.
  auto member = s->rights().inRole(s->currentDbId.load(), role);
  if (member) sqlite3_result_int(c, *member ? 1 : 0);
  // a Windows group: sessions here carry no Windows token to look in
  else if (role.find('\\') != std::string::npos) sqlite3_result_int(c, 0);
  else sqlite3_result_null(c);
}

void fnColName(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(2);
  SessionImpl *s = sess(c);
  auto n = s->queryText("SELECT name FROM " + s->currentSchema() + ".syscolumns WHERE id = " +
                        std::to_string(sqlite3_value_int64(argv[0])) + " AND colid = " +
                        std::to_string(sqlite3_value_int64(argv[1])));
  if (n) resultText(c, *n);
  else sqlite3_result_null(c);
}

void fnServerProperty(sqlite3_context *c, int, sqlite3_value **argv) {
  NULL_IF_ANY_NULL(1);
  SessionImpl *s = sess(c);
  // Property names are compared in lower case, and a name not listed below gives NULL.
  std::string p = lowerAscii(textOf(argv[0]));
  const auto &o = s->engine().options();
  if (p == "productversion") resultText(c, o.reportedVersion);
  else if (p == "productlevel") resultText(c, "RTM");
  else if (p == "edition") resultText(c, o.edition);
  else if (p == "servername" || p == "machinename") resultText(c, o.serverName);
  else if (p == "engineedition") sqlite3_result_int(c, 4);
  else if (p == "collation") resultText(c, "SQL_Latin1_General_CP1_CI_AS");
  else sqlite3_result_null(c);
}

void fnZero(sqlite3_context *c, int, sqlite3_value **) { sqlite3_result_int(c, 0); }

// tsql_num(x): an exact value as a plain number for arithmetic (a long value
// kept as text would otherwise be joined as a string by "+").
void fnNum(sqlite3_context *c, int, sqlite3_value **argv) {
  const int vt = sqlite3_value_type(argv[0]);
  if (vt != SQLITE_TEXT && vt != SQLITE_BLOB) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  auto d = exactOf(argv[0], -1);
  if (!d) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  const __int128 unit = conv::pow10i(d->scale);
  // A value without a fraction that fits 64 bits becomes an integer: 12.00 is 1200 at scale 2, and
  // 1200 / 100 leaves no remainder, so the result is 12. Others, such as 12.5, become doubles.
  if (d->unscaled % unit == 0 && d->unscaled / unit >= INT64_MIN && d->unscaled / unit <= INT64_MAX)
    sqlite3_result_int64(c, int64_t(d->unscaled / unit));
  else
    sqlite3_result_double(c, conv::decimalToDouble(*d));
}

// tsql_decarith('op', a, scaleA, b, scaleB): + - * / of exact values done
// exactly; each side's precision is the digits it holds, so that as much
// scale as possible survives the 38-digit limit.
void fnDecArith(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  const std::string_view op = textOf(argv[0]);
  auto a = exactOf(argv[1], sqlite3_value_int(argv[2]));
  auto b = exactOf(argv[3], sqlite3_value_int(argv[4]));
  // When a side has no exact reading, for instance a float passed with scale -1, the operation is
  // done in doubles. Division by zero is tested separately here, while in the exact path
  // decimalArith reports its errors.
  if (op.size() != 1 || !a || !b) {
    const double x = sqlite3_value_double(argv[1]), y = sqlite3_value_double(argv[3]);
    if (op == "/" && y == 0) {
      fail(c, 8134, "Divide by zero error encountered.", true);
      return;
    }
    sqlite3_result_double(c, op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y);
    return;
  }
  auto typeOfValue = [](const DecimalValue &v) {
    // The precision is at least the scale, because a small fraction has fewer digits than
    // decimals: 0.05 is 5 at scale 2, one digit, and gets precision 2. The clamp keeps zero and
    // long values inside the permitted range.
    return conv::DecimalType{std::clamp(std::max(conv::decimalDigits(v.unscaled), int(v.scale)), 1, conv::kMaxPrecision),
                             int(v.scale)};
  };
  auto r = conv::decimalArith(op[0], *a, typeOfValue(*a), *b, typeOfValue(*b));
  if (!r) {
    fail(c, r.error().number, r.error().text, true);
    return;
  }
  resultExact(c, *r);
}

// tsql_decround(x, scale, digits[, truncate]): ROUND of an exact value, done
// on its digits (half away from zero); the scale stays.
void fnDecRound(sqlite3_context *c, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  auto v = exactOf(argv[0], sqlite3_value_int(argv[1]));
  if (!v) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  const int n = sqlite3_value_int(argv[2]);
  const bool trunc = argc > 3 && sqlite3_value_int(argv[3]) != 0;
  // Asking for as many decimals as there are, or more, changes nothing.
  if (n >= int(v->scale)) {
    resultExact(c, *v);
    return;
  }
  const int drop = int(v->scale) - n;
  // Rounding further left than the longest number reaches leaves zero. Returning early also keeps
  // pow10i from being asked for a power that 128 bits cannot hold.
  if (drop > conv::kMaxPrecision) {
    resultExact(c, DecimalValue{0, v->scale});
    return;
  }
  const __int128 unit = conv::pow10i(drop);
  __int128 q = v->unscaled / unit * unit;
  const __int128 r = v->unscaled - q;
  // Compares the part cut off with half a unit without doubling it, which could overflow for large
  // values. 2.345 to 2 digits has unit 10, q 2340 and r 5, so it moves to 2350, shown as 2.350. A
  // negative number moves down in the same way.
  if (!trunc && (r < 0 ? -r : r) >= unit - (unit / 2)) q += v->unscaled < 0 ? -unit : unit;
  // Rounding up can add a digit, as 99 to 100 does, so the length is checked again after the step.
  if (conv::decimalDigits(q) > conv::kMaxPrecision) {
    fail(c, 8115, "Arithmetic overflow error converting expression to data type numeric.", true);
    return;
  }
  resultExact(c, DecimalValue{q, v->scale});
}

// tsql_decfloor(x, scale, up): FLOOR (up = 0) or CEILING (up = 1) of an exact value.
void fnDecFloor(sqlite3_context *c, int, sqlite3_value **argv) {
  auto v = exactOf(argv[0], sqlite3_value_int(argv[1]));
  if (!v) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  const __int128 unit = conv::pow10i(v->scale);
  __int128 q = v->unscaled / unit * unit;
  const bool up = sqlite3_value_int(argv[2]) != 0;
  // Division cuts toward zero, which is already the floor of a positive number and the ceiling of
  // a negative one. The other two cases need one more unit when a fraction was cut: the floor of
  // -1.5 goes from -10 to -20 at scale 1, which is -2.0.
  if (q != v->unscaled && (up ? v->unscaled > 0 : v->unscaled < 0)) q += up ? unit : -unit;
  resultExact(c, DecimalValue{q, v->scale});
}

// tsql_decabs(x, scale)
void fnDecAbs(sqlite3_context *c, int, sqlite3_value **argv) {
  // NULL has no exact reading either, so it takes the branch below and is returned as NULL.
  auto v = exactOf(argv[0], sqlite3_value_int(argv[1]));
  if (!v) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  if (v->unscaled < 0) v->unscaled = -v->unscaled;
  resultExact(c, *v);
}

// tsql_deccmp(a, scaleA, b, scaleB): -1, 0 or 1 comparing exactly where both
// sides read exactly (scale: the side's exact scale, -1 when it has none).
void fnDecCmp(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  auto a = exactOf(argv[0], sqlite3_value_int(argv[1]));
  auto b = exactOf(argv[2], sqlite3_value_int(argv[3]));
  // Exact comparison needs both sides. If one is a float, both are compared as doubles, so an
  // exact value is then subject to the rounding of a double.
  if (a && b) {
    sqlite3_result_int(c, conv::compareDecimal(*a, *b));
    return;
  }
  const double x = sqlite3_value_double(argv[0]), y = sqlite3_value_double(argv[2]);
  sqlite3_result_int(c, x < y ? -1 : x > y ? 1 : 0);
}

// tsql_deckey(x, scale): bytes that sort as the exact values do (the value at
// scale as 128-bit big-endian with the sign bit flipped).
void fnDecKey(sqlite3_context *c, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(c);
    return;
  }
  const int scale = std::max(0, sqlite3_value_int(argv[1]));
  auto d = exactOf(argv[0], scale);
  // The keys can be compared with each other only at one common scale, since 1.5 as 15 and 1.50 as
  // 150 would otherwise give different bytes.
  if (d) d = exactRescale(*d, scale);
  if (!d) {
    sqlite3_result_value(c, argv[0]);
    return;
  }
  // Flipping the top bit puts negative numbers before positive ones in plain byte order: -1
  // becomes 7F FF ... FF, 0 becomes 80 00 ... 00 and 1 becomes 80 00 ... 01.
  unsigned __int128 u = static_cast<unsigned __int128>(d->unscaled) ^ (static_cast<unsigned __int128>(1) << 127);
  uint8_t key[16];
  for (int i = 15; i >= 0; --i) {
    key[i] = uint8_t(u);
    u >>= 8;
  }
  sqlite3_result_blob(c, key, 16, SQLITE_TRANSIENT);
}

// MIN, MAX, SUM and AVG of exact values: tsql_decmin(x, scale), ... The
// context is zeroed by SQLite on first use.
struct ExactAggregate {
  // Tells a group that has a value from one that has none, because a zeroed value field could also
  // be a real 0. An empty group, or one with only NULLs, ends as NULL.
  bool any;
  // Once set it stays set, and decFinal then reports an error for the group. Steps do not raise
  // errors themselves.
  bool overflow;
  int scale;
  // Rows added by decSumStep, which is the divisor for the average. The minimum and maximum leave
  // it at 0.
  int64_t count;
  __int128 value; // at scale
};

// Shared start of the step functions: skips NULL rows, fetches the group's state and reads the
// row's value at the group's scale. When it returns false the caller must leave the state alone,
// and agg may still be null.
bool exactStepValue(sqlite3_context *c, sqlite3_value **argv, ExactAggregate *&agg, __int128 &v) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return false;
  agg = static_cast<ExactAggregate *>(sqlite3_aggregate_context(c, sizeof(ExactAggregate)));
  if (!agg) return false;
  const int scale = std::max(0, sqlite3_value_int(argv[1]));
  agg->scale = scale;
  auto d = exactOf(argv[0], scale);
  if (d) d = exactRescale(*d, scale);
  if (!d) {
    agg->overflow = true;
    return false;
  }
  v = d->unscaled;
  return true;
}

void decMinStep(sqlite3_context *c, int, sqlite3_value **argv) {
  ExactAggregate *a = nullptr;
  __int128 v = 0;
  if (!exactStepValue(c, argv, a, v)) return;
  // The first value is taken without comparing, since the zeroed field would otherwise win over
  // positive numbers.
  if (!a->any || v < a->value) a->value = v;
  a->any = true;
}
void decMaxStep(sqlite3_context *c, int, sqlite3_value **argv) {
  ExactAggregate *a = nullptr;
  __int128 v = 0;
  if (!exactStepValue(c, argv, a, v)) return;
  if (!a->any || v > a->value) a->value = v;
  a->any = true;
}
void decSumStep(sqlite3_context *c, int, sqlite3_value **argv) {
  ExactAggregate *a = nullptr;
  __int128 v = 0;
  if (!exactStepValue(c, argv, a, v)) return;
  // The sum is limited to 38 digits, which is tighter than 128 bits. The built-in check catches
  // the wrap of the addition itself, and the two comparisons catch sums that fit the integer but
  // not the type.
  if (__builtin_add_overflow(a->value, v, &a->value) || a->value >= conv::pow10i(conv::kMaxPrecision) ||
      a->value <= -conv::pow10i(conv::kMaxPrecision))
    a->overflow = true;
  a->any = true;
  ++a->count;
}

void decFinal(sqlite3_context *c, bool average) {
  // A size of 0 asks for the existing state without creating one, so a group in which no step
  // allocated it gives null here.
  auto *a = static_cast<ExactAggregate *>(sqlite3_aggregate_context(c, 0));
  if (!a || !a->any) {
    sqlite3_result_null(c);
    return;
  }
  if (a->overflow) {
    fail(c, 8115, "Arithmetic overflow error converting expression to data type numeric.", true);
    return;
  }
  __int128 v = a->value;
  if (average && a->count > 0) {
    const __int128 q = v / a->count, r = v % a->count;
    // The average keeps the scale of its input and rounds halves away from zero. 0.02 and 0.03 sum
    // to 5 with a count of 2, so q is 2, r is 1, and 1 * 2 >= 2 lifts the result to 3, which is
    // 0.03.
    v = q + ((r < 0 ? -r : r) * 2 >= a->count ? (v < 0 ? -1 : 1) : 0);
  }
  resultExact(c, DecimalValue{v, uint8_t(a->scale)});
}
void decFinalPlain(sqlite3_context *c) { decFinal(c, false); }
void decFinalAverage(sqlite3_context *c) { decFinal(c, true); }

} // namespace

// Registers the functions on one connection with the session as their user data. No destructor is
// passed, so SQLite does not own the session, and it must exist for as long as these functions can
// be called.
void registerFunctions(sqlite3 *db, SessionImpl *s) {
  // The deterministic flag lets SQLite evaluate a call with constant arguments once and reuse the
  // result. Functions whose answer may change between rows must not carry it: tsql_live has no
  // arguments, so it could otherwise run once and miss a later cancel.
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  const int nondet = SQLITE_UTF8;
  struct F {
    const char *name;
    int args;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    bool deterministic;
  };
  // A function that takes optional arguments has one entry for each argument count, because SQLite
  // looks functions up by name and count. The like entries replace SQLite's built-in function,
  // which is what the LIKE operator calls.
  static const F fns[] = {
      {"like", 2, fnLike, true},           {"like", 3, fnLike, true},
      {"tsql_convert", 2, fnConvert, true}, {"tsql_convert", 3, fnConvert, true},
      {"tsql_moneytext", 2, fnMoneyText, true}, {"tsql_dectext", 2, fnDecText, true},
      {"tsql_assign", 2, fnAssign, true},  {"tsql_add", 2, fnAdd, true},
      {"tsql_div", 2, fnDiv, true},        {"tsql_mod", 2, fnMod, true},
      {"tsql_xor", 2, fnXor, true},        {"tsql_len", 1, fnLen, true},
      {"tsql_datalength", 1, fnDataLength, true}, {"tsql_ndatalength", 1, fnNDataLength, true},
      {"tsql_ucs2", 1, fnUcs2, true}, {"tsql_bytestext", 2, fnBytesText, true}, {"tsql_left", 2, fnLeft, true},
      {"tsql_right", 2, fnRight, true},    {"tsql_substring", 3, fnSubstring, true},
      {"tsql_charindex", 2, fnCharIndex, true}, {"tsql_charindex", 3, fnCharIndex, true},
      {"tsql_patindex", 2, fnPatIndex, true}, {"tsql_replace", 3, fnReplace, true},
      {"tsql_replicate", 2, fnReplicate, true}, {"tsql_space", 1, fnSpace, true},
      {"tsql_quotename", 1, fnQuoteName, true}, {"tsql_quotename", 2, fnQuoteName, true},
      {"tsql_reverse", 1, fnReverse, true}, {"tsql_stuff", 4, fnStuff, true},
      {"tsql_str", 1, fnStr, true},        {"tsql_str", 2, fnStr, true},
      {"tsql_str", 3, fnStr, true},        {"tsql_round", 2, fnRound, true},
      {"tsql_round", 3, fnRound, true},    {"tsql_sign", 1, fnSign, true},
      {"tsql_rand", 0, fnRand, false},     {"tsql_rand", 1, fnRand, false},
      {"tsql_getdate", 0, fnGetDate, false}, {"tsql_datepart", 2, fnDatePart, true},
      {"tsql_datename", 2, fnDateName, true}, {"tsql_dateadd", 3, fnDateAdd, true},
      {"tsql_datediff", 3, fnDateDiff, true}, {"tsql_isdate", 1, fnIsDate, true},
      {"tsql_isnumeric", 1, fnIsNumeric, true}, {"tsql_newid", 0, fnNewId, false},
      {"tsql_guidbytes", 1, fnGuidBytes, true}, {"tsql_live", 0, fnLive, false},
      {"tsql_identity", 6, fnIdentity, false}, {"tsql_dbts", 0, fnDbts, false},
      {"tsql_object_id", 1, fnObjectId, false}, {"tsql_object_name", 1, fnObjectName, false},
      {"tsql_db_id", 0, fnDbId, false},    {"tsql_db_id", 1, fnDbId, false},
      {"tsql_db_name", 0, fnDbName, false}, {"tsql_db_name", 1, fnDbName, false},
      {"tsql_user_name", 0, fnUserName, false}, {"tsql_user_name", 1, fnUserName, false},
      {"tsql_user_id", 0, fnUserId, false}, {"tsql_user_id", 1, fnUserId, false},
      {"tsql_suser_sname", 0, fnSuserSname, false}, {"tsql_suser_sname", 1, fnSuserSname, false},
      {"tsql_suser_sid", 0, fnSuserSid, false}, {"tsql_suser_sid", 1, fnSuserSid, false},
      {"tsql_host_name", 0, fnHostName, false}, {"tsql_app_name", 0, fnAppName, false},
      {"tsql_is_srvrolemember", 1, fnIsSrvRoleMember, false}, {"tsql_is_srvrolemember", 2, fnIsSrvRoleMember, false},
      {"tsql_is_member", 1, fnIsMember, false}, {"tsql_col_name", 2, fnColName, false},
      {"tsql_serverproperty", 1, fnServerProperty, false},
      {"tsql_fulltextserviceproperty", 1, fnZero, false},
  };
  for (const auto &f : fns)
    sqlite3_create_function_v2(db, f.name, f.args, f.deterministic ? det : nondet, s, f.fn, nullptr, nullptr, nullptr);
  registerPropertyFunctions(db, s);
  sqlite3_create_function_v2(db, "tsql_num", 1, det, s, fnNum, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_decarith", 5, det, s, fnDecArith, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_decround", 3, det, s, fnDecRound, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_decround", 4, det, s, fnDecRound, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_decfloor", 3, det, s, fnDecFloor, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_decabs", 2, det, s, fnDecAbs, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_deccmp", 4, det, s, fnDecCmp, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_deckey", 2, det, s, fnDecKey, nullptr, nullptr, nullptr);
  // Aggregates pass a step and a final function in place of the scalar callback. Minimum, maximum
  // and sum share decFinalPlain, and the average reuses the step of the sum with a final function
  // that divides.
  sqlite3_create_function_v2(db, "tsql_decmin", 2, det, s, nullptr, decMinStep, decFinalPlain, nullptr);
  sqlite3_create_function_v2(db, "tsql_decmax", 2, det, s, nullptr, decMaxStep, decFinalPlain, nullptr);
  sqlite3_create_function_v2(db, "tsql_decsum", 2, det, s, nullptr, decSumStep, decFinalPlain, nullptr);
  sqlite3_create_function_v2(db, "tsql_decavg", 2, det, s, nullptr, decSumStep, decFinalAverage, nullptr);
}

} // namespace septima::srv
