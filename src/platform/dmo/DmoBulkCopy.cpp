/*
 * Copies rows between a table or view and a data file, both ways. Either direction reads the
 * columns from an empty SELECT and turns the settings or the format file into a list of fields
 * that says how each value is framed and encoded. BcpImport cuts the file into values, checks
 * them, gathers rows and sends them in batches that are counted as committed one by one.
 * BcpExportSink frames each row as it arrives and buffers it for a file that replaces the old one
 * at the end. Rows in error go to BcpReport until the error limit stops the copy.
 */
#include "DmoBulkCopy.h"

#include "DmoCore.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "TdsBulk.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>

namespace SQLDMO {

namespace {

// How a column's values are read and written.
enum class BcpKind { Int, Real, Float, Exact, Char, NChar, LongChar, LongNChar, Binary, Image };

// A type not listed falls to Exact, whose values travel to the server as text. Adding a type
// therefore also means looking at the two functions that convert exact values from and to their
// native form.
BcpKind bcpKindOf(tds::SqlType t) {
  using T = tds::SqlType;
  switch (t) {
  case T::Bit: case T::TinyInt: case T::SmallInt: case T::Int: return BcpKind::Int;
  case T::Real: return BcpKind::Real;
  case T::Float: return BcpKind::Float;
  case T::Char: case T::VarChar: return BcpKind::Char;
  case T::NChar: case T::NVarChar: return BcpKind::NChar;
  case T::Text: return BcpKind::LongChar;
  case T::NText: return BcpKind::LongNChar;
  case T::Binary: case T::VarBinary: case T::Timestamp: return BcpKind::Binary;
  case T::Image: return BcpKind::Image;
  default: return BcpKind::Exact; // decimal, numeric, money, dates, uniqueidentifier, bigint
  }
}

// Exact, Char and NChar share the default: the server gets them as text and converts them to the
// column's type.
tds::BulkWire bcpWireOf(BcpKind k) {
  switch (k) {
  case BcpKind::Int: return tds::BulkWire::Int;
  case BcpKind::Real: case BcpKind::Float: return tds::BulkWire::Float;
  case BcpKind::LongChar: case BcpKind::LongNChar: return tds::BulkWire::LongText;
  case BcpKind::Binary: return tds::BulkWire::Binary;
  case BcpKind::Image: return tds::BulkWire::LongBinary;
  default: return tds::BulkWire::Text;
  }
}

// The size of a native whole number of that type.
int bcpIntSize(tds::SqlType t) {
  return t == tds::SqlType::SmallInt ? 2 : t == tds::SqlType::Int ? 4 : 1;
}

// bcpColumns fills this by position, so the order of the fields is part of the contract.
struct BcpColumn {
  QString name;
  tds::SqlType type = tds::SqlType::VarChar;
  BcpKind kind = BcpKind::Char;
  // In bytes, as addValue relies on: 100 for an nvarchar(50), which it halves to get the
  // characters allowed.
  int maxLength = 0;
  int precision = 0, scale = 0;
  bool nullable = true;
};

// One field of the data file.
struct BcpField {
  int column = -1;   // the table column; -1: skipped
  int prefix = 0;    // bytes of the length before the value (all ones: NULL)
  int length = 0;    // fixed length, when neither prefix nor terminator
  QByteArray term;   // the terminator after the value
  bool text = true;  // the value as text, else in its native form
  // How a text value's characters are held: UTF-8 in the delimited files of
  // the console (read as the code page when they are not UTF-8), the server's
  // code page for a format file's SQLCHAR field, UTF-16LE for its SQLNCHAR one.
  enum Encoding { Utf8, CodePage, Utf16 } encoding = Utf8;
};

// Points into the file's data, or into a short-lived buffer, and owns nothing. NULL is told by the
// flag, since a length of 0 can also be an empty value.
struct BcpValue {
  const char *p = nullptr;
  qsizetype n = 0;
  bool null = false;
};

// The bytes of a decimal's magnitude for its precision (sign byte included),
// as native files hold it: precision, scale, sign (1 negative), magnitude big-endian.
int bcpDecimalSize(int precision) {
  // Indexed by precision. For 5 digits it gives 4: the sign byte and three bytes of magnitude, as
  // 99999 needs 17 bits. The clamp keeps a precision outside 1 to 38 inside the table.
  static const int bytes[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9,
                              10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17};
  return bytes[std::clamp(precision, 1, 38)];
}

// Bytes of a native value when every value of the type has the same size; 0 otherwise.
int bcpNativeSize(const BcpColumn &c) {
  using T = tds::SqlType;
  // The decimal size adds the precision and scale bytes, so decimal(5,2) takes 2 + 4 = 6. A result
  // of 0 tells the callers that the length has to come from the file.
  switch (c.type) {
  case T::Bit: case T::TinyInt: return 1;
  case T::SmallInt: return 2;
  case T::Int: case T::Real: case T::SmallMoney: case T::SmallDateTime: return 4;
  case T::Float: case T::Money: case T::DateTime: case T::BigInt: return 8;
  case T::UniqueIdentifier: return 16;
  case T::Decimal: case T::Numeric: return 2 + bcpDecimalSize(c.precision);
  default: return 0;
  }
}

// The low byte goes first: 0x0102 in two bytes is 02 01. Negative numbers arrive cast to unsigned,
// so their low bytes are the two's complement form.
void bcpPutLe(QByteArray &out, quint64 v, int bytes) {
  for (int k = 0; k < bytes; ++k)
    out.append(char((v >> (8 * k)) & 0xFF));
}

// The inverse of bcpPutLe. The result is zero-extended, so a caller that expects a signed value
// must cast it to the signed type of that width first.
quint64 bcpGetLe(const char *p, int bytes) {
  quint64 v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = (v << 8) | uchar(p[k]);
  return v;
}

// An exact number's text scaled to a whole number of 10^-scale; false when it is no number or too large.
bool bcpScaled(const QString &text, int scale, bool &negative, unsigned __int128 &out) {
  // "12.5" with scale 4 collects 125 with one decimal, then is multiplied by 10 three times and
  // gives 125000. The sign is returned apart from the magnitude.
  const QByteArray s = text.trimmed().toLatin1();
  qsizetype i = 0;
  negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+'))
    negative = s[i++] == '-';
  unsigned __int128 v = 0;
  int decimals = -1, digits = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (s[i] < '0' || s[i] > '9')
      return false;
    if (decimals >= 0 && decimals == scale)
      continue; // the server gave no more decimals than the scale; anything past it is dropped
    // 38 digits is the limit of the type's precision, and a number that long still fits in 128
    // bits.
    if (++digits > 38)
      return false;
    v = v * 10 + unsigned(s[i] - '0');
    if (decimals >= 0)
      ++decimals;
  }
  for (int k = std::max(decimals, 0); k < scale; ++k)
    v *= 10;
  out = v;
  // A lone sign, a lone point or an empty text has no digits and is refused.
  return digits > 0;
}

QString bcpScaledText(bool negative, unsigned __int128 v, int scale) {
  std::string d;
  // A do loop, so that zero still gives one digit.
  do {
    d.insert(d.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v);
  if (scale > 0) {
    // Zeros are put in front until a digit stands before the point: 5 with scale 2 becomes "005"
    // and then "0.05".
    if (int(d.size()) <= scale)
      d.insert(0, size_t(scale + 1 - d.size()), '0');
    d.insert(d.size() - size_t(scale), 1, '.');
  }
  return QString::fromLatin1((negative ? "-" : "") + d);
}

// Native dates are held as a count of days from this one, which is why both conversions start
// here.
const QDate &bcpDayZero() {
  static const QDate d(1900, 1, 1);
  return d;
}

// The server's single-byte code page (1252): its bytes 0x80-0x9F differ from Latin-1.
const char16_t kBcp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                   0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                   0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Put together byte by byte, so neither the alignment of the data nor the machine's byte order
// matters. An odd last byte would be dropped; addValue refuses such lengths before calling.
QString bcpFromUtf16(const char *p, qsizetype n) {
  QString s(n / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i)
    s[i] = QChar(char16_t(uchar(p[2 * i]) | (uchar(p[2 * i + 1]) << 8)));
  return s;
}

// Only 0x80 to 0x9F need the table; the other bytes equal their Unicode value. Byte 0x80, for
// example, becomes U+20AC.
QString bcpFromCodePage(const char *p, qsizetype n) {
  QString s(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) {
    const uchar b = uchar(p[i]);
    s[i] = QChar(b >= 0x80 && b < 0xA0 ? kBcp1252High[b - 0x80] : char16_t(b));
  }
  return s;
}

// Characters the code page lacks become "?", as the server stores them in such a column.
QByteArray bcpToCodePage(const QString &s) {
  QByteArray out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    char b = '?';
    // Characters that equal their byte are settled first, and the rest are searched for in the
    // table. U+FFFD is left out of the search because it marks the bytes that have no character
    // there.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
      b = char(c);
    else
      for (int k = 0; k < 32; ++k)
        if (kBcp1252High[k] == c && c != 0xFFFD)
          b = char(0x80 + k);
    out[i] = b;
  }
  return out;
}

// A value of an exact type in its native form.
bool bcpExactToNative(const BcpColumn &c, const QVariant &v, QByteArray &out, QString &why) {
  using T = tds::SqlType;
  // Each branch appends the bytes in the layout that bcpExactFromNative reads, so a change here
  // needs its counterpart there. When the result is false, why holds the reason.
  switch (c.type) {
  case T::BigInt:
    bcpPutLe(out, quint64(v.toLongLong()), 8);
    return true;
  case T::Money: case T::SmallMoney: case T::Decimal: case T::Numeric: {
    const bool money = c.type == T::Money || c.type == T::SmallMoney;
    const int scale = money ? 4 : c.scale;
    bool negative = false;
    unsigned __int128 m = 0;
    if (!bcpScaled(v.toString(), scale, negative, m)) {
      why = QStringLiteral("The value %1 is not a number").arg(v.toString());
      return false;
    }
    if (money) {
      // Money is a signed count of ten-thousandths: 1.5 is 15000.
      const qint64 x = negative ? qint64(-(__int128)m) : qint64(m);
      if (c.type == T::SmallMoney)
        bcpPutLe(out, quint64(x), 4);
      else {
        // An eight-byte money value is two four-byte halves, each low byte first. For 1.0000 the
        // count is 10000, or 0x2710, and the bytes are 00 00 00 00 10 27 00 00.
        bcpPutLe(out, quint64(x) >> 32, 4); // high half first
        bcpPutLe(out, quint64(x) & 0xFFFFFFFFu, 4);
      }
      return true;
    }
    const int bytes = bcpDecimalSize(c.precision);
    out.append(char(c.precision));
    out.append(char(c.scale));
    // The sign is dropped for a zero magnitude, so there is no negative zero in the file.
    out.append(char(negative && m ? 1 : 0));
    // The size includes the sign byte already written, so the magnitude has bytes - 1 bytes, and
    // its highest index is bytes - 2.
    for (int k = bytes - 2; k >= 0; --k)
      out.append(char(k < 16 ? uchar(m >> (8 * k)) : 0));
    return true;
  }
  case T::DateTime: case T::SmallDateTime: {
    const QDateTime dt = v.toDateTime();
    qint64 days = bcpDayZero().daysTo(dt.date());
    const qint64 ms = dt.time().msecsSinceStartOfDay();
    if (c.type == T::SmallDateTime) {
      // Two bytes of days and two of whole minutes; seconds are dropped.
      bcpPutLe(out, quint64(days), 2);
      bcpPutLe(out, quint64(ms / 60000), 2);
      return true;
    }
    // Rounded to the nearest tick: 3 ms gives 14 / 10 = 1. The last millisecond of a day,
    // 86399999, rounds up to 25920000 ticks, a full day, so it becomes tick 0 of the next day.
    qint64 ticks = (ms * 3 + 5) / 10; // 1/300 seconds
    if (ticks >= 300LL * 86400)
      ticks -= 300LL * 86400, ++days;
    bcpPutLe(out, quint64(days), 4);
    bcpPutLe(out, quint64(ticks), 4);
    return true;
  }
  case T::UniqueIdentifier: {
    // fromHex skips characters that are not hexadecimal, so the length before decoding and the
    // length after it are both tested.
    const QByteArray hex = v.toString().toLatin1().replace("-", "").replace("{", "").replace("}", "");
    const QByteArray b = QByteArray::fromHex(hex);
    if (hex.size() != 32 || b.size() != 16) {
      why = QStringLiteral("The value %1 is not a uniqueidentifier").arg(v.toString());
      return false;
    }
    // The first three groups little-endian, as the server stores them.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // An identifier that begins 00112233-4455 is written as 33 22 11 00 55 44.
    for (int k : order)
      out.append(b[k]);
    return true;
  }
  default:
    out = v.toString().toLatin1();
    return true;
  }
}

// A native value of an exact type as the text the server reads back exactly.
bool bcpExactFromNative(const BcpColumn &c, const char *p, qsizetype n, QString &text, QString &why) {
  using T = tds::SqlType;
  const QString type = tds::sqlTypeName(c.type);
  // The length comes from the file, so each branch checks it before it reads the bytes.
  auto wrongSize = [&] {
    why = QStringLiteral("A native %1 value of %2 bytes").arg(type, QString::number(n));
    return false;
  };
  switch (c.type) {
  case T::BigInt:
    if (n != 8)
      return wrongSize();
    text = QString::number(qint64(bcpGetLe(p, 8)));
    return true;
  case T::Money: case T::SmallMoney: {
    qint64 x = 0;
    // Eight bytes are read as two halves, the high one first. Four bytes are taken as a smallmoney
    // value even when the column is money.
    if (c.type == T::Money && n == 8)
      x = qint64((bcpGetLe(p, 4) << 32) | bcpGetLe(p + 4, 4));
    else if (n == 4)
      x = qint32(quint32(bcpGetLe(p, 4)));
    else
      return wrongSize();
    // The negation is done in 128 bits, because the smallest 64-bit number has no positive
    // counterpart in 64 bits.
    const bool negative = x < 0;
    const unsigned __int128 m = negative ? (unsigned __int128)(-(__int128)x) : (unsigned __int128)x;
    text = bcpScaledText(negative, m, 4);
    return true;
  }
  case T::Decimal: case T::Numeric: {
    // Three header bytes and 1 to 16 bytes of magnitude make 4 to 19. The value's own precision
    // and scale are used here, not the column's, so the scale may not exceed the precision.
    if (n < 4 || n > 19 || uchar(p[0]) < 1 || uchar(p[0]) > 38 || uchar(p[1]) > uchar(p[0]) || uchar(p[2]) > 1) {
      why = QStringLiteral("A native %1 value that is not one").arg(type);
      return false;
    }
    unsigned __int128 m = 0;
    for (qsizetype k = 3; k < n; ++k)
      m = (m << 8) | uchar(p[k]);
    text = bcpScaledText(p[2] == 1 && m, m, uchar(p[1]));
    return true;
  }
  case T::DateTime: case T::SmallDateTime: {
    QDateTime dt;
    if (c.type == T::DateTime && n == 8) {
      // A tick count of a whole day or more is no time of day and is refused.
      const qint64 ticks = quint32(bcpGetLe(p + 4, 4));
      if (ticks >= 300LL * 86400)
        return wrongSize();
      // Ticks go back to the milliseconds the server shows: 1, 2 and 299 give 3, 7 and 997.
      // bcpExactToNative turns these into the same ticks again. The day count is read as signed,
      // which lets dates before 1900 through.
      dt = QDateTime(bcpDayZero().addDays(qint32(quint32(bcpGetLe(p, 4)))), QTime::fromMSecsSinceStartOfDay(int((ticks * 10 + 1) / 3)));
    } else if (c.type == T::SmallDateTime && n == 4) {
      // The second half counts minutes of the day, so 1439 is the highest valid value.
      const int minutes = int(bcpGetLe(p + 2, 2));
      if (minutes >= 1440)
        return wrongSize();
      dt = QDateTime(bcpDayZero().addDays(qint64(bcpGetLe(p, 2))), QTime(minutes / 60, minutes % 60));
    } else {
      return wrongSize();
    }
    const QDate d = dt.date();
    const QTime t = dt.time();
    char b[40];
    const int len = std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                  t.minute(), t.second(), t.msec());
    text = QString::fromLatin1(b, len);
    return true;
  }
  case T::UniqueIdentifier: {
    if (n != 16)
      return wrongSize();
    // The same order as in writing works here, since each reordering swaps bytes in pairs and
    // undoes itself.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QByteArray b;
    for (int k : order)
      b.append(p[k]);
    const QByteArray h = b.toHex().toUpper();
    text = QString::fromLatin1(h.left(8) + '-' + h.mid(8, 4) + '-' + h.mid(12, 4) + '-' + h.mid(16, 4) + '-' + h.mid(20));
    return true;
  }
  default:
    text = QString::fromLatin1(p, n);
    return true;
  }
}

QString bcpTypeText(const BcpColumn &c) {
  return tds::sqlTypeName(c.type);
}

// The columns of the table or view, read from an empty result.
QList<BcpColumn> bcpColumns(tds::Connection &conn, const tds::Sql &object) {
  // The condition is false for every row, so the server sends the column descriptions and no data.
  tds::BatchResult r = conn.execute("SELECT * FROM "_sql + object + " WHERE 1 = 0"_sql);
  if (r.hasError() || r.sets.isEmpty())
    throw Error(kErrNotFound, r.hasError() ? r.errorText() : QStringLiteral("The object has no columns"));
  QList<BcpColumn> out;
  for (const tds::Column &c : r.sets.first().columns)
    out.append(BcpColumn{c.name, c.type, bcpKindOf(c.type), c.maxLength, c.precision, c.scale, c.nullable});
  return out;
}

// Decides how each value is framed, for import and export alike. In a format file the fields stand
// in file order and may skip or reorder columns; otherwise there is one field per column in table
// order.
QList<BcpField> bcpFieldsFor(const BulkCopy &b, const QList<BcpColumn> &cols) {
  QList<BcpField> fields;
  if (b.DataFileType == BulkCopy::UseFormatFile) {
    QList<BcpRow> rows;
    qint32 number = 0;
    QString description;
    if (!ReadBcpFormatFile(b.FormatFilePath, b.Use6xCompatible, rows, number, description))
      throw Error(number, description);
    for (const BcpRow &r : rows) {
      // Both directions index the column list by this position, so it is checked here once.
      // Position 0 becomes column -1, a field that is skipped.
      if (r.iPos > cols.size())
        throw Error(kErrInvalidArgument, QStringLiteral("The format file names column %1; the table has %2 columns")
                                             .arg(QString::number(r.iPos), QString::number(cols.size())));
      BcpField f;
      f.column = r.iPos - 1;
      f.prefix = r.Prefix;
      f.term = BcpUnescape(r.Separ);
      f.length = r.oSize;
      const QString host = BcpHostType(r.oType());
      // A terminator makes any field text, so an SQLINT field with "," holds digits. Without one,
      // just the two character host types are text and the rest is native.
      f.text = !f.term.isEmpty() || host == QLatin1String("SQLCHAR") || host == QLatin1String("SQLNCHAR");
      f.encoding = host == QLatin1String("SQLNCHAR") ? BcpField::Utf16 : host == QLatin1String("SQLCHAR") ? BcpField::CodePage : BcpField::Utf8;
      // The table decides the size of a native value without a prefix: for a decimal(5,2) column
      // the length becomes 6, whatever the format file says.
      if (!f.text && f.prefix == 0 && f.column >= 0 && bcpNativeSize(cols[f.column]) > 0)
        f.length = bcpNativeSize(cols[f.column]);
      fields.append(f);
    }
    // Each pair is compared once. Skipped fields share column -1 and are left out of the test.
    for (int i = 0; i < fields.size(); ++i)
      for (int k = 0; k < i; ++k)
        if (fields[i].column >= 0 && fields[i].column == fields[k].column)
          throw Error(kErrInvalidArgument, QStringLiteral("The format file gives column %1 twice").arg(fields[i].column + 1));
    return fields;
  }
  // Comma and CRLF hold unless one of the two following cases replaces them.
  QByteArray colTerm = ",", rowTerm = "\r\n";
  if (b.DataFileType == BulkCopy::TabDelimitedChar)
    colTerm = "\t";
  if (b.DataFileType == BulkCopy::SpecialDelimitedChar) {
    colTerm = BcpUnescape(b.ColumnDelimiter);
    rowTerm = BcpUnescape(b.RowDelimiter);
    // An empty terminator would give fields without an end, and the search for it would match at
    // the spot where it starts.
    if (colTerm.isEmpty() || rowTerm.isEmpty())
      throw Error(kErrInvalidArgument, QStringLiteral("The column and row delimiters may not be empty"));
  }
  for (int i = 0; i < cols.size(); ++i) {
    BcpField f;
    f.column = i;
    if (b.DataFileType == BulkCopy::NativeFormat) {
      f.text = false;
      // A nullable int gets a one-byte length because it needs a way to say NULL. Types of varying
      // size get two bytes, and the long types four, as their values can pass 65534 bytes.
      const int fixed = bcpNativeSize(cols[i]);
      if (fixed > 0 && !cols[i].nullable)
        f.length = fixed; // a NOT NULL value of a fixed size goes without its length
      else if (fixed > 0)
        f.prefix = 1;
      else
        f.prefix = cols[i].kind == BcpKind::LongChar || cols[i].kind == BcpKind::LongNChar || cols[i].kind == BcpKind::Image ? 4 : 2;
    } else {
      // The last field ends with the row terminator instead, which is where readDelimited looks
      // for it.
      f.term = i + 1 < cols.size() ? colTerm : rowTerm;
    }
    fields.append(f);
  }
  return fields;
}

quint64 bcpAllOnes(int prefix) {
  // One byte gives 255 and two give 65535. Eight is handled apart, since shifting a 64-bit number
  // by 64 bits is undefined.
  return prefix >= 8 ? ~quint64(0) : (quint64(1) << (8 * prefix)) - 1;
}

bool bcpIsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int bcpHexValue(char c) {
  // Valid for characters that bcpIsHex accepts. Setting bit 0x20 turns capitals into small
  // letters, so 'F' gives 15 just as 'f' does.
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Light checks of the types the server converts from their text: a row with
// a wrong value is reported with its number instead of failing its batch.
bool bcpExactLooksRight(tds::SqlType t, const char *p, qsizetype n) {
  // Blanks around the value are ignored for the test; a value of nothing but blanks fails.
  while (n && *p == ' ')
    ++p, --n;
  while (n && p[n - 1] == ' ')
    --n;
  if (!n)
    return false;
  using T = tds::SqlType;
  if (t == T::UniqueIdentifier) {
    // Exactly 36 characters with hyphens at 8, 13, 18 and 23; a form in braces is refused.
    if (n != 36)
      return false;
    for (int i = 0; i < 36; ++i)
      if ((i == 8 || i == 13 || i == 18 || i == 23) ? p[i] != '-' : !bcpIsHex(p[i]))
        return false;
    return true;
  }
  if (t == T::DateTime || t == T::SmallDateTime) {
    // yyyy-mm-dd[ hh:mi[:ss[.mmm]]], or any form with digits and separators the server reads
    int digits = 0;
    for (qsizetype i = 0; i < n; ++i) {
      const char c = p[i];
      if (c >= '0' && c <= '9')
        ++digits;
      else if (!std::strchr("-/:. ", c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
        return false;
    }
    // Six digits are the least accepted, as in yymmdd. Letters pass because of month names and AM
    // or PM; whether the date exists is left to the server.
    return digits >= 6;
  }
  // The order is fixed: a dollar sign for money, then a sign, then digits with at most one point.
  // "$-5" passes, while "-$5" and "1e5" do not.
  qsizetype i = 0;
  if (t == T::Money || t == T::SmallMoney)
    if (p[i] == '$')
      ++i;
  if (i < n && (p[i] == '+' || p[i] == '-'))
    ++i;
  int digits = 0, dots = 0;
  for (; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9')
      ++digits;
    else if (p[i] == '.' && ++dots == 1)
      continue;
    else
      return false;
  }
  return digits > 0;
}

// The hexadecimal text of bytes.
void bcpAppendHex(QByteArray &out, const QByteArray &b) {
  static const char digits[] = "0123456789ABCDEF";
  const qsizetype at = out.size();
  out.resize(at + 2 * b.size());
  char *o = out.data() + at;
  for (qsizetype i = 0; i < b.size(); ++i) {
    o[2 * i] = digits[(uchar(b[i]) >> 4) & 0xF];
    o[2 * i + 1] = digits[uchar(b[i]) & 0xF];
  }
}

// Low byte first, whatever the machine's own order. Characters outside the basic plane go out as
// their two surrogates.
void bcpAppendUtf16(QByteArray &out, const QString &s) {
  const qsizetype at = out.size();
  out.resize(at + 2 * s.size());
  char *o = out.data() + at;
  for (qsizetype i = 0; i < s.size(); ++i) {
    o[2 * i] = char(s[i].unicode() & 0xFF);
    o[2 * i + 1] = char(s[i].unicode() >> 8);
  }
}

// Where the copy writes its log and its rows in error.
struct BcpReport {
  // Both files are optional. With an empty path the file stays closed and the writing methods skip
  // it, so callers need no test of their own.
  QFile error, log;
  bool errorOpen = false;

  void open(const BulkCopy &b) {
    if (!b.LogFilePath.isEmpty()) {
      log.setFileName(b.LogFilePath);
      if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(75, QStringLiteral("The log file %1 cannot be written: %2").arg(b.LogFilePath, log.errorString()));
    }
    if (!b.ErrorFilePath.isEmpty()) {
      error.setFileName(b.ErrorFilePath);
      if (!error.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(75, QStringLiteral("The error file %1 cannot be written: %2").arg(b.ErrorFilePath, error.errorString()));
      errorOpen = true;
    }
  }
  void note(const QString &line) {
    if (log.isOpen()) {
      log.write(line.toUtf8());
      log.write("\r\n");
    }
  }
  // A row in error: its number, the field, why, and the row's own bytes.
  void row(qint64 rowNo, int field, const QString &why, const char *raw, qsizetype n) {
    const QString head = field > 0 ? QStringLiteral("#@ Row %1, Column %2: %3 @#").arg(QString::number(rowNo), QString::number(field), why)
                                   : QStringLiteral("#@ Row %1: %2 @#").arg(QString::number(rowNo), why);
    note(head);
    if (errorOpen) {
      error.write(head.toUtf8());
      error.write("\r\n");
      if (raw && n) {
        error.write(raw, n);
        error.write("\r\n");
      }
      // Flushed for each row, so the report is already written out if the copy ends with an
      // exception.
      error.flush();
    }
  }
};

class BcpImport {
public:
  // The counters are references to the caller's, so the number of committed rows can still be read
  // after run has thrown.
  BcpImport(BulkCopy &b, tds::Connection &c, const tds::Sql &object, qint64 &committed, qint32 &errors)
      : b_(b), conn_(c), object_(object), committed_(committed), errors_(errors) {}

  qint32 run() {
    committed_ = 0;
    errors_ = 0;
    cols_ = bcpColumns(conn_, object_);
    fields_ = bcpFieldsFor(b_, cols_);
    // The bulk columns follow the order of the fields, without the skipped ones. addRow walks the
    // fields the same way, and the two must stay in step.
    QList<tds::BulkColumn> bulkCols;
    for (const BcpField &f : fields_)
      if (f.column >= 0)
        bulkCols.append(tds::BulkColumn{cols_[f.column].name, bcpWireOf(cols_[f.column].kind)});
    if (bulkCols.isEmpty())
      throw Error(kErrInvalidArgument, QStringLiteral("No field of the data file goes to a column"));
    rows_ = std::make_unique<tds::BulkRows>(bulkCols);
    if (b_.IncludeIdentityValues)
      hints_ << QStringLiteral("KEEP_IDENTITY");
    if (b_.KeepNulls)
      hints_ << QStringLiteral("KEEP_NULLS");
    if (b_.SetTableLock)
      hints_ << QStringLiteral("TABLOCK");
    // Opened before the data file, and both reports are emptied on opening, even if the data file
    // then cannot be read.
    report_.open(b_);
    QFile data(b_.DataFilePath);
    if (!data.open(QIODevice::ReadOnly))
      throw Error(53, QStringLiteral("The data file %1 cannot be read: %2").arg(b_.DataFilePath, data.errorString()));
    report_.note(QStringLiteral("Copying %1 into %2").arg(b_.DataFilePath, object_.text()));
    const qint64 size = data.size();
    // An empty file cannot be mapped. The mapping lives as long as the open file object, so data
    // must stay in scope until the last row is read.
    const uchar *map = size ? data.map(0, size) : nullptr;
    QByteArray whole;
    // When mapping fails the file is read into memory. The buffer is declared outside this block
    // because p_ keeps pointing into it.
    if (size && !map) {
      whole = data.readAll();
      map = reinterpret_cast<const uchar *>(whole.constData());
    }
    p_ = reinterpret_cast<const char *>(map);
    n_ = size;
    batchSize_ = b_.ImportRowsPerBatch > 0 ? b_.ImportRowsPerBatch : BulkCopy::kDefaultBatch;
    // A row can be found by its terminator when no field has a length prefix and each has a
    // terminator. A single prefixed or fixed field forces sequential reading, where a row's end is
    // known after its last field.
    const bool delimited = std::all_of(fields_.begin(), fields_.end(),
                                       [](const BcpField &f) { return f.prefix == 0 && !f.term.isEmpty(); });
    qint64 rowNo = 0;
    qsizetype at = 0;
    std::vector<BcpValue> values(fields_.size());
    while (at < n_) {
      ++rowNo;
      // A LastRow of 0 means that the copy runs to the end of the file.
      if (b_.LastRow > 0 && rowNo > b_.LastRow)
        break;
      const qsizetype start = at;
      int badField = 0;
      QString why;
      const bool read = delimited ? readDelimited(at, values, badField, why) : readSequential(at, values, badField, why);
      // Going on from the same offset would fail in the same way forever, so the rest of the file
      // is reported as one row.
      if (!read && at <= start) { // a native file cut short: nothing after it can be read
        rowError(rowNo, badField, why, start, n_);
        break;
      }
      // Earlier rows have to be read too, because that is how the next row's start is found. Their
      // errors are not counted.
      if (rowNo < b_.FirstRow)
        continue;
      if (!read) {
        rowError(rowNo, badField, why, start, at);
        continue;
      }
      if (!addRow(values, badField, why)) {
        rowError(rowNo, badField, why, start, at);
        continue;
      }
      // 0 means that the batch is still empty; sendBatch sets it back. Rows in error are not in
      // the range's count, though they may lie between its ends.
      if (!batchFirst_)
        batchFirst_ = rowNo;
      batchLast_ = rowNo;
      if (rows_->rowCount() >= batchSize_)
        sendBatch();
    }
    // The rows left over from the last full batch.
    if (rows_->rowCount())
      sendBatch();
    const QString done = QStringLiteral("%1 rows copied").arg(committed_);
    report_.note(done);
    if (b_.Events.RowsCopied)
      b_.Events.RowsCopied(done, qint32(committed_));
    return qint32(committed_);
  }

private:
  // Fields ended by terminators, the last by the row's: the row is found
  // first, so a row in error leaves the next one readable.
  bool readDelimited(qsizetype &at, std::vector<BcpValue> &values, int &badField, QString &why) {
    // The search knows no quoting, so a row terminator inside a value ends the row. A last row
    // without a terminator ends with the file.
    const QByteArray &rowTerm = fields_.last().term;
    const char *hit = static_cast<const char *>(memmem(p_ + at, size_t(n_ - at), rowTerm.constData(), size_t(rowTerm.size())));
    const qsizetype rowEnd = hit ? hit - p_ : n_;
    qsizetype pos = at;
    // Moved to the next row before the fields are looked at, so that each failure below leaves the
    // reading position right.
    at = hit ? rowEnd + rowTerm.size() : n_;
    for (int i = 0; i < fields_.size(); ++i) {
      const QByteArray &t = fields_[i].term;
      qsizetype end = rowEnd;
      if (i + 1 < fields_.size()) {
        const char *f = static_cast<const char *>(memmem(p_ + pos, size_t(rowEnd - pos), t.constData(), size_t(t.size())));
        // With three columns, "a,b" fails at the second field and is reported as having 2 fields.
        // The search stops at the end of the row, so a field cannot reach into the next one.
        if (!f) {
          badField = i + 1;
          why = QStringLiteral("The row has %1 fields; the format has %2").arg(QString::number(i + 1), QString::number(fields_.size()));
          return false;
        }
        end = f - p_;
      } else if (fields_.size() > 1) {
        // The last field ends at the row's end, so a surplus field would become part of its value.
        // Another column terminator inside it shows that the row is too long, as with "a,b,c" for
        // two columns.
        const QByteArray &prev = fields_[i - 1].term;
        if (memmem(p_ + pos, size_t(rowEnd - pos), prev.constData(), size_t(prev.size()))) {
          badField = i + 1;
          why = QStringLiteral("The row has more fields than the format's %1").arg(fields_.size());
          return false;
        }
      }
      values[i] = textValue(pos, end - pos);
      pos = end + t.size();
    }
    return true;
  }

  // Fields one after another: prefixed, terminated or of a fixed length.
  bool readSequential(qsizetype &at, std::vector<BcpValue> &values, int &badField, QString &why) {
    // Every branch checks that enough bytes remain before it reads them, and moves at behind the
    // field. The sequence depends on each field being read right, as nothing marks where a row
    // starts.
    for (int i = 0; i < fields_.size(); ++i) {
      const BcpField &f = fields_[i];
      BcpValue v;
      if (f.prefix > 0) {
        if (at + f.prefix > n_)
          return cut(i, badField, why);
        quint64 len = 0;
        for (int k = f.prefix - 1; k >= 0; --k)
          len = (len << 8) | uchar(p_[at + k]);
        at += f.prefix;
        // No value bytes follow a NULL length, so at stays right behind the prefix.
        if (len == bcpAllOnes(f.prefix)) {
          v.null = true;
        } else {
          if (qint64(len) > n_ - at)
            return cut(i, badField, why);
          v.p = p_ + at;
          v.n = qsizetype(len);
          at += v.n;
        }
        if (!f.term.isEmpty()) {
          // The length has already said where the value ends, so the terminator must stand exactly
          // there and is not searched for.
          if (n_ - at < f.term.size() || std::memcmp(p_ + at, f.term.constData(), size_t(f.term.size())) != 0)
            return cut(i, badField, why);
          at += f.term.size();
        }
      } else if (!f.term.isEmpty()) {
        const char *hit = static_cast<const char *>(memmem(p_ + at, size_t(n_ - at), f.term.constData(), size_t(f.term.size())));
        if (!hit)
          return cut(i, badField, why);
        v = textValue(at, (hit - p_) - at);
        at = (hit - p_) + f.term.size();
      } else {
        // A fixed field needs a positive length from the format file or the column's type; without
        // it the field would take no bytes and the position would not move.
        if (f.length <= 0 || at + f.length > n_)
          return cut(i, badField, why);
        v.p = p_ + at;
        v.n = f.length;
        at += f.length;
      }
      values[i] = v;
    }
    return true;
  }

  bool cut(int i, int &badField, QString &why) {
    badField = i + 1;
    why = QStringLiteral("The data file ends inside the row");
    return false;
  }

  // A text field: empty is NULL, a single NUL byte the empty value.
  BcpValue textValue(qsizetype at, qsizetype n) const {
    // For a lone NUL the pointer is still set with a length of 0, which keeps the empty string
    // apart from NULL in addValue.
    BcpValue v;
    if (n == 0) {
      v.null = true;
    } else if (n == 1 && p_[at] == '\0') {
      v.p = p_ + at;
      v.n = 0;
    } else {
      v.p = p_ + at;
      v.n = n;
    }
    return v;
  }

  bool addRow(const std::vector<BcpValue> &values, int &badField, QString &why) {
    for (int i = 0; i < fields_.size(); ++i) {
      const BcpField &f = fields_[i];
      // A skipped field has been read to reach the next one, but it has no column among those
      // sent.
      if (f.column < 0)
        continue;
      if (!addValue(f, cols_[f.column], values[i], why)) {
        // Values of this row may already have been added, so the row is dropped before the failure
        // is returned. endRow is reached once every field is accepted.
        rows_->dropRow();
        badField = i + 1;
        return false;
      }
    }
    rows_->endRow();
    return true;
  }

  bool addValue(const BcpField &f, const BcpColumn &c, const BcpValue &given, QString &why) {
    // A native value of no bytes is NULL too, as freebcp writes NULL (its empty
    // strings are a lone NUL); only binary data may be empty.
    if (given.null || (!f.text && given.n == 0 && c.kind != BcpKind::Binary && c.kind != BcpKind::Image)) {
      rows_->addNull();
      return true;
    }
    const bool charKind = c.kind == BcpKind::Char || c.kind == BcpKind::LongChar || c.kind == BcpKind::NChar ||
                          c.kind == BcpKind::LongNChar;
    BcpValue v = given;
    QByteArray narrow;
    if (f.text && f.encoding == BcpField::Utf16 && !charKind) {
      // Digits and hexadecimal in UTF-16: read as their one-byte text.
      if (v.n % 2) {
        why = QStringLiteral("A Unicode value of an odd number of bytes");
        return false;
      }
      // The value is pointed at this converted copy, which is why the buffer is declared at the
      // method's level.
      narrow = bcpFromUtf16(v.p, v.n).toLatin1();
      v.p = narrow.constData();
      v.n = narrow.size();
    }
    const QString type = bcpTypeText(c);
    switch (c.kind) {
    case BcpKind::Int: {
      qint64 x = 0;
      if (f.text) {
        const char *b = v.p, *e = v.p + v.n;
        while (b < e && *b == ' ')
          ++b;
        while (e > b && e[-1] == ' ')
          --e;
        // from_chars does not take a leading plus. Comparing its end with the end of the text
        // refuses "12x", and a number too large for 64 bits sets the error code.
        if (b < e && *b == '+')
          ++b;
        auto r = std::from_chars(b, e, x);
        if (r.ec != std::errc() || r.ptr != e || b == e) {
          why = QStringLiteral("Invalid character value for a %1 column").arg(type);
          return false;
        }
      } else {
        const int size = bcpIntSize(c.type);
        if (v.n != size) {
          why = QStringLiteral("A native %1 value takes %2 bytes, not %3").arg(type, QString::number(size), QString::number(v.n));
          return false;
        }
        // One-byte types are unsigned; the others are extended with their sign, so the bytes FE FF
        // of a smallint give -2.
        x = size == 1 ? qint64(uchar(v.p[0])) : size == 2 ? qint64(qint16(uchar(v.p[0]) | (uchar(v.p[1]) << 8)))
                                                          : qint64(qint32(quint32(uchar(v.p[0])) | (quint32(uchar(v.p[1])) << 8) |
                                                                          (quint32(uchar(v.p[2])) << 16) | (quint32(uchar(v.p[3])) << 24)));
      }
      using T = tds::SqlType;
      // Checked here, where a tinyint of 300 costs one row; refused by the server, it would take
      // the whole batch along.
      const bool fits = c.type == T::Bit     ? (x == 0 || x == 1)
                        : c.type == T::TinyInt ? (x >= 0 && x <= 255)
                        : c.type == T::SmallInt ? (x >= -32768 && x <= 32767)
                                                : (x >= INT32_MIN && x <= INT32_MAX);
      if (!fits) {
        why = QStringLiteral("Numeric value out of range (%1)").arg(type);
        return false;
      }
      rows_->addInt(qint32(x));
      return true;
    }
    case BcpKind::Real: case BcpKind::Float: {
      double d = 0;
      if (f.text) {
        // Copied because the C functions need a closing NUL, which the file's bytes do not have.
        const std::string s(v.p, size_t(v.n));
        char *end = nullptr;
        // A real is parsed as float directly, so it is rounded once and not first to double. The
        // finite test below refuses overflow as well as texts such as "inf" and "nan".
        d = c.kind == BcpKind::Real ? double(std::strtof(s.c_str(), &end)) : std::strtod(s.c_str(), &end);
        while (end && *end == ' ')
          ++end;
        if (s.empty() || !end || *end || !std::isfinite(d)) {
          why = QStringLiteral("Invalid character value for a %1 column").arg(type);
          return false;
        }
      } else if (c.kind == BcpKind::Real && v.n == 4) {
        float x;
        // memcpy, because the value may start at any offset in the file, not just at a multiple of
        // four.
        std::memcpy(&x, v.p, 4);
        d = x;
      } else if (c.kind == BcpKind::Float && v.n == 8) {
        std::memcpy(&d, v.p, 8);
      } else {
        why = QStringLiteral("A native %1 value of %2 bytes").arg(type, QString::number(v.n));
        return false;
      }
      rows_->addFloat(d);
      return true;
    }
    case BcpKind::Exact: {
      QString s;
      if (!f.text) {
        if (!bcpExactFromNative(c, v.p, v.n, s, why))
          return false;
        rows_->addText(s.constData(), s.size());
        return true;
      }
      if (!bcpExactLooksRight(c.type, v.p, v.n)) {
        why = QStringLiteral("Invalid character value for a %1 column").arg(type);
        return false;
      }
      s = QString::fromLatin1(v.p, v.n);
      rows_->addText(s.constData(), s.size());
      return true;
    }
    case BcpKind::Char: case BcpKind::LongChar: case BcpKind::NChar: case BcpKind::LongNChar: {
      // A text field is wide by its declared encoding, a native one by the type of its column.
      const bool wide = f.text ? f.encoding == BcpField::Utf16 : c.kind == BcpKind::NChar || c.kind == BcpKind::LongNChar;
      QString s;
      // One NUL byte, or two for a wide value, stands for the empty string; s is then left empty
      // and added as such, not as NULL.
      if ((v.n == 1 || (wide && v.n == 2)) && v.p[0] == '\0' && v.p[v.n - 1] == '\0' && (!f.text || wide)) {
        // the empty string (a text field's lone NUL is made empty as it is read)
      } else if (wide) {
        if (v.n % 2) {
          why = QStringLiteral("A Unicode value of an odd number of bytes");
          return false;
        }
        s = bcpFromUtf16(v.p, v.n);
      } else if (!f.text || f.encoding == BcpField::CodePage) {
        s = bcpFromCodePage(v.p, v.n);
      } else {
        // A character file another program wrote may hold the code page.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        s = dec.decode(QByteArrayView(v.p, v.n));
        if (dec.hasError())
          s = bcpFromCodePage(v.p, v.n);
      }
      // The limit is in characters: 50 for an nvarchar column of 100 bytes. The long types have -1
      // and skip the test.
      const qsizetype room = c.kind == BcpKind::Char ? c.maxLength : c.kind == BcpKind::NChar ? c.maxLength / 2 : -1;
      if (room >= 0 && s.size() > room) {
        why = QStringLiteral("String data, right truncation: %1 characters for %2(%3)").arg(QString::number(s.size()), type, QString::number(room));
        return false;
      }
      rows_->addText(s.constData(), s.size());
      return true;
    }
    case BcpKind::Binary: case BcpKind::Image: {
      QByteArray bytes;
      if (f.text) {
        const char *b = v.p;
        qsizetype n = v.n;
        // The prefix is optional, and "0x" by itself gives an empty value.
        if (n >= 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X'))
          b += 2, n -= 2;
        if (n % 2) {
          why = QStringLiteral("Invalid character value for a %1 column").arg(type);
          return false;
        }
        bytes.resize(n / 2);
        for (qsizetype i = 0; i < n; i += 2) {
          if (!bcpIsHex(b[i]) || !bcpIsHex(b[i + 1])) {
            why = QStringLiteral("Invalid character value for a %1 column").arg(type);
            return false;
          }
          // Two digits make a byte: "4F" is 4 << 4 | 15, or 79.
          bytes[i / 2] = char((bcpHexValue(b[i]) << 4) | bcpHexValue(b[i + 1]));
        }
      } else {
        bytes = QByteArray(v.p, v.n);
      }
      // Image values have no limit to check. The test is on the bytes decoded, not on the digits
      // in the file.
      if (c.kind == BcpKind::Binary && bytes.size() > c.maxLength) {
        why = QStringLiteral("Binary data, right truncation: %1 bytes for %2(%3)").arg(QString::number(bytes.size()), type, QString::number(c.maxLength));
        return false;
      }
      rows_->addBytes(bytes.constData(), bytes.size());
      return true;
    }
    }
    return false;
  }

  void rowError(qint64 rowNo, int field, const QString &why, qsizetype from, qsizetype to) {
    ++errors_;
    // The bytes copied to the error file are capped at 64 KB, since a file that is cut short may
    // pass its whole remainder.
    report_.row(rowNo, field, why, p_ + from, std::min<qsizetype>(to - from, 64 * 1024));
    // At least 1, so a setting of 0 stops at the first error just as 1 does. With 10, nine rows
    // may be skipped and the tenth stops the copy; rows gathered but not yet sent are then not
    // sent.
    const qint32 max = std::max(1, b_.MaximumErrorsBeforeAbort);
    if (errors_ >= max)
      throw Error(kErrInvalidArgument,
                  QStringLiteral("The copy stopped after %1 errors; %2 rows were committed.").arg(QString::number(errors_), QString::number(committed_)));
  }

  void sendBatch() {
    tds::BulkResult r;
    try {
      r = tds::BulkLoad(conn_).send(object_, hints_, *rows_);
    } catch (const tds::Error &e) {
      // The original number is kept, and the text gains the count of rows already committed, which
      // tells the user where to resume.
      throw Error(e.number(), QStringLiteral("%1; %2 rows were committed.").arg(e.description(), QString::number(committed_)));
    }
    if (r.failed) {
      QString text;
      for (const tds::Message &m : r.messages)
        if (m.isError())
          text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + m.text;
      // A refused batch ends the copy whatever the error limit is. It counts as one error, and its
      // range of row numbers is reported because the single row at fault is not known here.
      ++errors_;
      if (report_.errorOpen) {
        const QString head =
            QStringLiteral("#@ Rows %1 to %2: the server refused the batch: %3 @#").arg(QString::number(batchFirst_), QString::number(batchLast_), text);
        report_.error.write(head.toUtf8() + "\r\n");
        report_.error.flush();
      }
      report_.note(text);
      throw Error(r.messages.isEmpty() ? kErrInvalidArgument : r.messages.first().number,
                  QStringLiteral("The batch of rows %1 to %2 was refused: %3 %4 rows were committed.")
                      .arg(QString::number(batchFirst_), QString::number(batchLast_), text,
                           QString::number(committed_)));
    }
    // Added after the server has accepted the batch, so the count in later error texts covers
    // finished batches.
    committed_ += r.rows;
    const QString msg = QStringLiteral("Batch of %1 rows committed (rows %2 to %3 of the file)").arg(QString::number(r.rows), QString::number(batchFirst_), QString::number(batchLast_));
    report_.note(msg);
    if (b_.Events.BatchImported)
      b_.Events.BatchImported(msg);
    if (b_.Events.RowsCopied)
      b_.Events.RowsCopied(QStringLiteral("%1 rows copied").arg(committed_), qint32(committed_));
    // Cleared last, because the messages above still need the batch's row numbers.
    rows_->clear();
    batchFirst_ = batchLast_ = 0;
  }

  BulkCopy &b_;
  tds::Connection &conn_;
  tds::Sql object_;
  // Refers to the counter of the BulkCopy object, as does errors_ below.
  qint64 &committed_;
  qint32 &errors_;
  QList<BcpColumn> cols_;
  QList<BcpField> fields_;
  std::unique_ptr<tds::BulkRows> rows_;
  QStringList hints_;
  BcpReport report_;
  // Borrowed from the mapping or the buffer that run holds, and valid for as long as run is
  // working.
  const char *p_ = nullptr;
  qsizetype n_ = 0;
  qint64 batchSize_ = 0, batchFirst_ = 0, batchLast_ = 0;
};

// Writes the rows of a SELECT to the data file as they arrive.
class BcpExportSink : public tds::ResultSink {
public:
  // The columns, fields, file and report are kept as references, so they must outlive the sink;
  // ExportData holds them all as locals.
  BcpExportSink(BulkCopy &b, const QList<BcpColumn> &cols, const QList<BcpField> &fields, QSaveFile &out,
                BcpReport &report, qint32 &errors)
      : b_(b), cols_(cols), fields_(fields), out_(out), report_(report), errors_(errors) {
    for (const BcpField &f : fields_)
      if (!f.term.isEmpty() && !terms_.contains(f.term))
        terms_.append(f.term);
  }

  qint64 written = 0;
  // Once this is not empty, ExportData throws the output away, whichever step set it.
  QString failure;

  bool row(tds::Row &row) override {
    ++rowNo_;
    // The server sends every row of the SELECT, so the range is applied here. Past LastRow the
    // answer is false with failure left empty, which separates a reached limit from an error.
    if (rowNo_ < b_.FirstRow)
      return true;
    if (b_.LastRow > 0 && rowNo_ > b_.LastRow)
      return false;
    // The length before the row, so that a field that fails can take back the fields written
    // before it. This works because flush is not called in the middle of a row.
    const qsizetype mark = buf_.size();
    for (int i = 0; i < fields_.size(); ++i) {
      const BcpField &f = fields_[i];
      // A field that has no column gets an invalid variant, which put treats as NULL.
      const QVariant v = f.column >= 0 && f.column < row.size() ? row[f.column] : QVariant();
      QString why;
      if (!put(f, f.column >= 0 ? &cols_[f.column] : nullptr, v, why)) {
        buf_.truncate(mark);
        ++errors_;
        report_.row(rowNo_, i + 1, why, nullptr, 0);
        if (errors_ >= std::max(1, b_.MaximumErrorsBeforeAbort)) {
          failure = QStringLiteral("The copy stopped after %1 errors; no data file was written.").arg(errors_);
          return false;
        }
        return true;
      }
    }
    ++written;
    // Rows are gathered to about 4 MB so that the file is not written for every row.
    if (buf_.size() > (4 << 20))
      flush();
    if (written % BulkCopy::kDefaultBatch == 0 && b_.Events.RowsCopied)
      b_.Events.RowsCopied(QStringLiteral("%1 rows copied").arg(written), qint32(written));
    return true;
  }
  bool message(const tds::Message &m) override {
    if (m.isError())
      failure += (failure.isEmpty() ? QString() : QStringLiteral(" ")) + m.text;
    return true;
  }
  void flush() {
    // A short write sets failure and the buffer is emptied all the same, as the output will be
    // discarded.
    if (!buf_.isEmpty() && out_.write(buf_) != buf_.size())
      failure = out_.errorString();
    buf_.clear();
  }

private:
  // Makes the value's bytes first, then frames them by prefix, terminator or fixed length. When it
  // returns false it may be after earlier fields of the row were buffered, which the caller takes
  // back.
  bool put(const BcpField &f, const BcpColumn *c, const QVariant &v, QString &why) {
    QByteArray value;
    const bool null = !v.isValid() || v.isNull() || !c;
    if (!null) {
      switch (c->kind) {
      case BcpKind::Int: {
        const qint64 x = v.typeId() == QMetaType::Bool ? qint64(v.toBool()) : v.toLongLong();
        if (f.text) {
          value = QByteArray::number(x);
        } else {
          const int size = bcpIntSize(c->type);
          for (int k = 0; k < size; ++k)
            value.append(char((quint64(x) >> (8 * k)) & 0xFF));
        }
        break;
      }
      case BcpKind::Real: case BcpKind::Float: {
        const double d = v.toDouble();
        if (f.text) {
          char b[40];
          // to_chars gives the shortest text that reads back as the same number. Narrowing to
          // float first makes a real of 0.1 come out as "0.1" and not with the digits of its
          // double.
          auto r = c->kind == BcpKind::Real ? std::to_chars(b, b + sizeof b, float(d)) : std::to_chars(b, b + sizeof b, d);
          value = QByteArray(b, r.ptr - b);
        } else if (c->kind == BcpKind::Real) {
          const float x = float(d);
          value = QByteArray(reinterpret_cast<const char *>(&x), 4);
        } else {
          value = QByteArray(reinterpret_cast<const char *>(&d), 8);
        }
        break;
      }
      case BcpKind::Exact:
        if (!f.text) {
          if (!bcpExactToNative(*c, v, value, why))
            return false;
        } else if (v.typeId() == QMetaType::QDateTime) {
          // Written by hand: a format string is parsed again for every value.
          const QDateTime dt = v.toDateTime();
          const QDate d = dt.date();
          const QTime t = dt.time();
          char b[32];
          const int n = c->type == tds::SqlType::SmallDateTime
                            ? std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                                            t.hour(), t.minute(), t.second())
                            : std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(),
                                            d.day(), t.hour(), t.minute(), t.second(), t.msec());
          value = QByteArray(b, n);
        } else
          value = v.toString().toLatin1();
        break;
      case BcpKind::Char: case BcpKind::LongChar: case BcpKind::NChar: case BcpKind::LongNChar:
        // Text fields go out as UTF-8 here, and those of a format file are changed to their own
        // encoding further down.
        if (!f.text && (c->kind == BcpKind::NChar || c->kind == BcpKind::LongNChar))
          bcpAppendUtf16(value, v.toString());
        else if (!f.text)
          value = bcpToCodePage(v.toString());
        else
          value = v.toString().toUtf8();
        break;
      case BcpKind::Binary: case BcpKind::Image:
        if (f.text)
          bcpAppendHex(value, v.toByteArray());
        else
          value = v.toByteArray();
        break;
      }
      // A native empty string is a lone NUL: no bytes would read back as NULL.
      if (!f.text && f.prefix > 0 && value.isEmpty() && c->kind != BcpKind::Binary && c->kind != BcpKind::Image)
        value = QByteArray(c->kind == BcpKind::NChar || c->kind == BcpKind::LongNChar ? 2 : 1, '\0');
      // Applies to every kind of value, so digits and dates in an SQLNCHAR field become UTF-16 as
      // well.
      if (f.text && f.encoding != BcpField::Utf8) {
        const QString s = QString::fromUtf8(value);
        value.clear();
        if (f.encoding == BcpField::Utf16)
          bcpAppendUtf16(value, s);
        else
          value = bcpToCodePage(s);
      }
    }
    if (f.prefix > 0) {
      // NULL is all ones, but a one-byte length of 0 for a value of a fixed size, as freebcp writes and reads it.
      const quint64 len = !null ? quint64(value.size()) : !f.text && f.prefix == 1 && c && bcpNativeSize(*c) > 0 ? 0 : bcpAllOnes(f.prefix);
      // The highest length is taken by NULL, so a one-byte prefix holds values up to 254 bytes.
      if (!null && len >= bcpAllOnes(f.prefix)) {
        why = QStringLiteral("The value is longer than its field's %1-byte length holds").arg(f.prefix);
        return false;
      }
      for (int k = 0; k < f.prefix; ++k)
        buf_.append(char((len >> (8 * k)) & 0xFF));
      buf_.append(value);
    } else if (!f.term.isEmpty()) {
      // A value holding a terminator could not be read back: the row is reported instead.
      for (const QByteArray &t : terms_)
        if (value.contains(t)) {
          why = QStringLiteral("The value holds the terminator \"%1\"").arg(BcpEscape(t));
          return false;
        }
      // An empty field reads back as NULL, so an empty string is marked by a NUL; this is the pair
      // to textValue and addValue.
      if (!null && value.isEmpty())
        buf_.append(QByteArray(f.encoding == BcpField::Utf16 ? 2 : 1, '\0'));
      else
        buf_.append(value);
    } else {
      // With neither prefix nor terminator there is nothing to tell NULL or a different length by,
      // so both are refused.
      if (null || value.size() > f.length) {
        why = null ? QStringLiteral("A fixed-length field cannot hold NULL")
                   : QStringLiteral("The value is longer than its field (%1 bytes)").arg(f.length);
        return false;
      }
      buf_.append(value);
      // The condition leaves an odd last byte unfilled, so the padding does not pass the field's
      // length. In the other case "abc" in a text field of 10 gets seven blanks, and native values
      // are filled with NUL bytes.
      if (f.text && f.encoding == BcpField::Utf16)
        for (qsizetype k = value.size(); k + 1 < f.length; k += 2)
          buf_.append(" ", 2); // a blank and its high byte
      else
        buf_.append(QByteArray(f.length - value.size(), f.text ? ' ' : '\0'));
    }
    // Written after prefixed fields as well, where readSequential expects it; it is empty for
    // fields without one.
    buf_.append(f.term);
    return true;
  }

  BulkCopy &b_;
  const QList<BcpColumn> &cols_;
  const QList<BcpField> &fields_;
  QSaveFile &out_;
  BcpReport &report_;
  qint32 &errors_;
  QList<QByteArray> terms_; // the distinct terminators a value may not hold
  QByteArray buf_;
  qint64 rowNo_ = 0;
};

// With a database but no owner the result has the empty middle part, as in [db]..[name], which
// leaves the owner to the server. Without either it is the quoted name alone.
tds::Sql bcpObjectName(const QString &db, const QString &owner, const QString &name) {
  return (db.isEmpty() ? tds::Sql() : tds::quoteName(db) + "."_sql) +
         (owner.isEmpty() ? (db.isEmpty() ? tds::Sql() : "."_sql) + tds::quoteName(name) : tds::quoteOwnerName(owner, name));
}

} // namespace

qint32 BulkCopy::ImportData(SQLServer &server, const QString &db, const QString &owner, const QString &name) {
  // The lease is held in a local so that the connection stays taken until the copy has returned or
  // thrown.
  ConnectionLease lease = server.core()->lease();
  return ImportData(lease.connection(), db, owner, name);
}

qint32 BulkCopy::ImportData(tds::Connection &connection, const QString &db, const QString &owner, const QString &name) {
  BcpImport run(*this, connection, bcpObjectName(db, owner, name), committed_, errors_);
  return run.run();
}

qint32 BulkCopy::ExportData(SQLServer &server, const QString &db, const QString &owner, const QString &name) {
  ConnectionLease lease = server.core()->lease();
  return ExportData(lease.connection(), db, owner, name);
}

// Unlike the import there are no partial results: the rows go to a temporary file, and any failure
// before commit leaves an existing data file as it was.
qint32 BulkCopy::ExportData(tds::Connection &connection, const QString &db, const QString &owner, const QString &name) {
  committed_ = 0;
  errors_ = 0;
  const tds::Sql object = bcpObjectName(db, owner, name);
  const QList<BcpColumn> cols = bcpColumns(connection, object);
  const QList<BcpField> fields = bcpFieldsFor(*this, cols);
  BcpReport report;
  report.open(*this);
  QSaveFile out(DataFilePath);
  if (!out.open(QIODevice::WriteOnly))
    throw Error(75, QStringLiteral("The data file %1 cannot be written: %2").arg(DataFilePath, out.errorString()));
  // Money goes out as its exact decimal; every text and image value whole.
  QList<tds::Sql> select;
  // The select list follows the order of cols, which is what lets the sink use a field's column
  // number as the index into the row.
  for (const BcpColumn &c : cols)
    select.append(c.type == tds::SqlType::Money || c.type == tds::SqlType::SmallMoney
                      ? "CAST("_sql + tds::quoteName(c.name) + " AS decimal(19,4))"_sql
                      : tds::quoteName(c.name));
  // The limit belongs to the session, and the connection outlives this copy, so the old value is
  // remembered to be put back.
  const QVariant textSize = [&] {
    tds::BatchResult r = connection.execute("SELECT @@TEXTSIZE"_sql);
    return r.sets.isEmpty() || r.sets.first().rows.isEmpty() ? QVariant() : r.sets.first().rows.first().value(0);
  }();
  report.note(QStringLiteral("Copying %1 to %2").arg(object.text(), DataFilePath));
  BcpExportSink sink(*this, cols, fields, out, report, errors_);
  const tds::BatchStatus st = connection.execute(
      "SET TEXTSIZE 2147483647 SELECT "_sql + tds::Sql::join(select, ", "_sql) + " FROM "_sql + object, sink);
  // Restored before the outcome is looked at, so a SELECT that reports failure has its limit reset
  // too.
  if (textSize.isValid())
    connection.execute("SET TEXTSIZE "_sql + tds::Sql::number(textSize.toLongLong()));
  // Writes what is still buffered and may itself set failure, so it must come before the test.
  sink.flush();
  if (st.failed || !sink.failure.isEmpty()) {
    out.cancelWriting();
    report.note(sink.failure);
    throw Error(kErrInvalidArgument, sink.failure.isEmpty() ? QStringLiteral("The copy failed") : sink.failure);
  }
  if (!out.commit())
    throw Error(75, QStringLiteral("The data file %1 cannot be written: %2").arg(DataFilePath, out.errorString()));
  // Set after the file is in place, so the count stays 0 when the export fails.
  committed_ = sink.written;
  const QString done = QStringLiteral("%1 rows copied").arg(committed_);
  report.note(done);
  if (Events.RowsCopied)
    Events.RowsCopied(done, qint32(committed_));
  return qint32(committed_);
}

} // namespace SQLDMO
