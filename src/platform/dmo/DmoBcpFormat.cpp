/*
 * Writes and reads bulk copy format files and maps between SQL types and the host types named in
 * them. Writing goes from BcpRow through BcpHostType and BcpDataLength to one line of text per
 * row, and the file is saved once the whole text exists. Reading splits the file into lines, has
 * ParseBcpFormatLine take each apart, and rebuilds BcpRow objects from the parts. Failures come
 * back as false with a number and a description, not as exceptions. The terminator stays escaped
 * in the rows; BcpUnescape and BcpEscape convert it to bytes and back.
 */
#include "DmoBcpFormat.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

namespace SQLDMO {

namespace {

// The type a type name is judged by: the base type in braces, else the part in parentheses.
QString bcpBaseType(const QString &type, bool parentheses) {
  // Braces win over parentheses. "phone {varchar}" gives "varchar" either way, while "phone
  // (varchar)" gives "varchar" only with parentheses set and is otherwise kept whole. The result
  // is trimmed and in lower case, as the type map keys are.
  QString t = type;
  int i = t.indexOf(QLatin1Char('{'));
  if (i >= 0) {
    t = t.mid(i + 1);
    t.remove(QLatin1Char('}'));
  } else if (parentheses && (i = t.indexOf(QLatin1Char('('))) >= 0) {
    t = t.mid(i + 1);
    t.remove(QLatin1Char(')'));
  }
  return t.trimmed().toLower();
}

// The server's storage size of a decimal by precision: 18 digits take 9 bytes, 38 take 17.
int bcpDecimalBytes(int precision) {
  return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// The result has exactly width characters: "12" in a cell of 8 gets six blanks, and a longer text
// is cut.
QString bcpCell(const QString &text, int width) {
  const QString t = text.trimmed();
  return t.size() >= width ? t.left(width) : t + QString(width - t.size(), QLatin1Char(' '));
}

// The next blank-separated word of s from at (leading blanks skipped); at moves past it.
QString bcpWord(const QString &s, int &at, bool *hadBlank = nullptr) {
  // From 0 in "SQLCHAR 0" this returns "SQLCHAR" and leaves at on the blank, index 7. At the end
  // of the text the word is empty; hadBlank is false when the word runs to the end.
  while (at < s.size() && s[at].isSpace())
    ++at;
  const int start = at;
  while (at < s.size() && !s[at].isSpace())
    ++at;
  if (hadBlank)
    *hadBlank = at < s.size();
  return s.mid(start, at - start);
}

// The leading number of a word; -1 without one.
qint32 bcpLeadingNumber(const QString &w) {
  // "12ab" gives 12; an empty word, "ab" or "-5" gives -1, which the line parser uses to tell a
  // missing number from 0.
  int n = 0;
  while (n < w.size() && w[n].isDigit())
    ++n;
  return n ? w.left(n).toInt() : -1;
}

} // namespace

// Only braces are unwrapped here, so a base type in parentheses does not make the row a character
// one. IsString decides later whether oSize2 or oSize is the written length.
void BcpRow::setType(const QString &type) {
  type_ = type;
  const QString t = type.contains(QLatin1Char('{')) ? bcpBaseType(type, false) : type.trimmed().toLower();
  isString_ = t == QLatin1String("char") || t == QLatin1String("varchar") || t == QLatin1String("nchar") ||
              t == QLatin1String("nvarchar");
}

// Several SQL types share one host type, so the mapping cannot be undone exactly. An unlisted type
// such as sql_variant gives an empty string, which BcpFormatText reports as error 13.
QString BcpHostType(const QString &sqlType) {
  static const QHash<QString, QString> map = {
      {QStringLiteral("bigint"), QStringLiteral("SQLBIGINT")},
      {QStringLiteral("char"), QStringLiteral("SQLCHAR")},
      {QStringLiteral("varchar"), QStringLiteral("SQLCHAR")},
      {QStringLiteral("text"), QStringLiteral("SQLCHAR")},
      {QStringLiteral("sysname"), QStringLiteral("SQLCHAR")},
      {QStringLiteral("nchar"), QStringLiteral("SQLNCHAR")},
      {QStringLiteral("nvarchar"), QStringLiteral("SQLNCHAR")},
      {QStringLiteral("ntext"), QStringLiteral("SQLNCHAR")},
      {QStringLiteral("binary"), QStringLiteral("SQLBINARY")},
      {QStringLiteral("varbinary"), QStringLiteral("SQLBINARY")},
      {QStringLiteral("timestamp"), QStringLiteral("SQLBINARY")},
      {QStringLiteral("image"), QStringLiteral("SQLIMAGE")},
      {QStringLiteral("datetime"), QStringLiteral("SQLDATETIME")},
      {QStringLiteral("smalldatetime"), QStringLiteral("SQLDATETIM4")},
      {QStringLiteral("decimal"), QStringLiteral("SQLDECIMAL")},
      {QStringLiteral("numeric"), QStringLiteral("SQLNUMERIC")},
      {QStringLiteral("float"), QStringLiteral("SQLFLT8")},
      {QStringLiteral("real"), QStringLiteral("SQLFLT4")},
      {QStringLiteral("int"), QStringLiteral("SQLINT")},
      {QStringLiteral("smallint"), QStringLiteral("SQLSMALLINT")},
      {QStringLiteral("tinyint"), QStringLiteral("SQLTINYINT")},
      {QStringLiteral("money"), QStringLiteral("SQLMONEY")},
      {QStringLiteral("smallmoney"), QStringLiteral("SQLMONEY4")},
      {QStringLiteral("bit"), QStringLiteral("SQLBIT")},
      {QStringLiteral("uniqueidentifier"), QStringLiteral("SQLUNIQUEID")},
  };
  return map.value(bcpBaseType(sqlType, true));
}

// Each host type reads back as one SQL type: a varchar column written as SQLCHAR returns as char,
// and timestamp returns as binary.
QString SqlTypeOfHostType(const QString &hostType) {
  static const QHash<QString, QString> map = {
      {QStringLiteral("SQLCHAR"), QStringLiteral("char")},
      {QStringLiteral("SQLNCHAR"), QStringLiteral("nchar")},
      {QStringLiteral("SQLBINARY"), QStringLiteral("binary")},
      {QStringLiteral("SQLDATETIME"), QStringLiteral("datetime")},
      {QStringLiteral("SQLDATETIM4"), QStringLiteral("smalldatetime")},
      {QStringLiteral("SQLDECIMAL"), QStringLiteral("decimal")},
      {QStringLiteral("SQLNUMERIC"), QStringLiteral("numeric")},
      {QStringLiteral("SQLFLT8"), QStringLiteral("float")},
      {QStringLiteral("SQLFLT4"), QStringLiteral("real")},
      {QStringLiteral("SQLINT"), QStringLiteral("int")},
      {QStringLiteral("SQLSMALLINT"), QStringLiteral("smallint")},
      {QStringLiteral("SQLTINYINT"), QStringLiteral("tinyint")},
      {QStringLiteral("SQLMONEY"), QStringLiteral("money")},
      {QStringLiteral("SQLMONEY4"), QStringLiteral("smallmoney")},
      {QStringLiteral("SQLBIT"), QStringLiteral("bit")},
      {QStringLiteral("SQLUNIQUEID"), QStringLiteral("uniqueidentifier")},
      {QStringLiteral("SQLIMAGE"), QStringLiteral("image")},
      {QStringLiteral("SQLBIGINT"), QStringLiteral("bigint")},
  };
  return map.value(hostType.trimmed().toUpper());
}

// The order matters: character rows are settled first by oSize2, long types then get 0, and
// decimals are sized from their precision, or as 17 bytes when it is unknown. What remains uses
// oSize.
QString BcpDataLength(const BcpRow &row) {
  if (row.IsString())
    return QString::number(row.oSize2);
  const QString t = bcpBaseType(row.oType(), true);
  if (t == QLatin1String("sql_variant") || t == QLatin1String("image") || t == QLatin1String("text") ||
      t == QLatin1String("ntext"))
    return QStringLiteral("0");
  if (t == QLatin1String("decimal") || t == QLatin1String("numeric"))
    return QString::number(row.oNumericPrecision > 0 ? bcpDecimalBytes(row.oNumericPrecision) : 17);
  return QString::number(row.oSize);
}

bool BcpFormatText(const QList<BcpRow> &rows, bool sql6x, bool padNames, QString &text, qint32 &number,
                   QString &description) {
  // The output is built in a local and handed over at the end, so a row that fails leaves text
  // empty.
  text.clear();
  number = 0;
  const QString crlf = QStringLiteral("\r\n");
  QString out = (sql6x ? QStringLiteral("6.0") : QStringLiteral("7.0")) + crlf + QString::number(rows.size()) + crlf;
  for (int i = 0; i < rows.size(); ++i) {
    const BcpRow &r = rows[i];
    const QString host = BcpHostType(r.oType());
    if (host.isEmpty()) {
      number = 13;
      description = QStringLiteral("Type mismatch: column %1 is of type %2, which a format file cannot hold")
                        .arg(r.oName, r.oType());
      return false;
    }
    // The cells must keep this order, since the parser reads them by sequence. The name comes last
    // and is not cut unless padNames is set.
    out += bcpCell(QString::number(i + 1), 8) + bcpCell(host, 14) + bcpCell(QString::number(r.Prefix), 8) +
           bcpCell(BcpDataLength(r), 8) + bcpCell(QLatin1Char('"') + r.Separ + QLatin1Char('"'), 26) +
           bcpCell(QString::number(r.iPos), 6) + (padNames ? bcpCell(r.oName, 258) : r.oName) + crlf;
  }
  text = out;
  return true;
}

bool WriteBcpFormatFile(const QString &path, const QList<BcpRow> &rows, bool sql6x, qint32 &number,
                        QString &description) {
  QString text;
  // The text is made before the file is opened, so a type that cannot be written leaves the disk
  // untouched.
  if (!BcpFormatText(rows, sql6x, false, text, number, description))
    return false;
  // QSaveFile writes to a temporary file and replaces the target on commit. An earlier write error
  // makes commit fail too, so testing commit is enough.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    number = 75;
    description = f.errorString();
    return false;
  }
  f.write(text.toLocal8Bit());
  if (!f.commit()) {
    number = 75;
    description = f.errorString();
    return false;
  }
  return true;
}

// In a line such as 1 SQLCHAR 0 50 "\t" 2 city the parts are prefix 0, size 50, terminator \t
// still escaped, position 2 and name city.
bool ParseBcpFormatLine(const QString &line, BcpLine &out) {
  out = BcpLine();
  const QString s = line.trimmed();
  int at = 0;
  // Reading starts at the first "SQL", so the field number in front is not checked. Without it the
  // type stays empty and the line is refused.
  const int sql = s.indexOf(QLatin1String("SQL"), 0, Qt::CaseInsensitive);
  if (sql >= 0) {
    at = sql;
    out.hostType = bcpWord(s, at);
    out.type = SqlTypeOfHostType(out.hostType);
  }
  // A missing prefix counts as 0, whereas a size without digits stays -1 and fails the line.
  out.prefix = std::max(0, bcpLeadingNumber(bcpWord(s, at)));
  const QString size = bcpWord(s, at);
  if (!size.isEmpty())
    out.size = bcpLeadingNumber(size);
  const int q1 = s.indexOf(QLatin1Char('"'), at);
  if (q1 >= 0) {
    const int q2 = s.indexOf(QLatin1Char('"'), q1 + 1);
    if (q2 >= 0) {
      out.terminator = s.mid(q1 + 1, q2 - q1 - 1).trimmed();
      at = q2 + 1;
      bool blank = false;
      const QString pos = bcpWord(s, at, &blank);
      // The position must be followed by a blank, or there is no name to read and the position
      // stays -1.
      if (blank) {
        out.position = bcpLeadingNumber(pos);
        QString tail = s.mid(at).trimmed();
        // A quote ends the name before a blank does, so Order Date "" gives the name "Order Date"
        // and leaves the quotes in rest.
        int end = tail.indexOf(QLatin1Char('"'));
        if (end < 0)
          end = tail.indexOf(QLatin1Char(' '));
        if (end < 0) {
          out.name = tail;
        } else {
          out.name = tail.left(end).trimmed();
          out.rest = tail.mid(end);
        }
      }
    }
  }
  return !out.type.isEmpty() && out.size >= 0 && out.position >= 0 && !out.name.isEmpty();
}

bool ReadBcpFormatFile(const QString &path, bool sql6x, QList<BcpRow> &rows, qint32 &number, QString &description) {
  rows.clear();
  number = 0;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    number = 53;
    description = QStringLiteral("File not found: %1 (%2)").arg(path, f.errorString());
    return false;
  }
  // Splitting at the line feed leaves the carriage return on each line; the trimming further on
  // removes it.
  const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
  // Rows already read are cleared on failure, so the caller does not get part of a format.
  auto fail = [&](qint32 n, const QString &d) {
    rows.clear();
    number = n;
    description = d;
    return false;
  };
  if (lines.isEmpty() || lines[0].trimmed() != (sql6x ? QLatin1String("6.0") : QLatin1String("7.0")))
    return fail(321, QStringLiteral("Invalid file format: the first line is not the version %1")
                         .arg(sql6x ? QStringLiteral("6.0") : QStringLiteral("7.0")));
  const qint32 count = lines.size() > 1 ? std::max(0, bcpLeadingNumber(lines[1].trimmed())) : 0;
  if (count == 0)
    return fail(63, QStringLiteral("Bad record number: the format file has no field count"));
  for (int i = 2; i < lines.size(); ++i) {
    // Blank lines, such as the one after the last line break, are not counted as fields.
    if (lines[i].trimmed().isEmpty())
      continue;
    BcpLine p;
    if (!ParseBcpFormatLine(lines[i], p))
      return fail(13, QStringLiteral("Type mismatch: line %1 of the format file is not a field line").arg(i + 1));
    BcpRow r;
    r.setType(p.type);
    // The length goes to oSize for every type, and also to oSize2 for character types, where
    // BcpDataLength looks for it.
    r.oSize = p.size;
    if (r.IsString())
      r.oSize2 = p.size;
    r.Separ = p.terminator;
    r.iPos = p.position;
    r.oName = p.name;
    r.Prefix = p.prefix;
    rows.append(r);
  }
  if (rows.size() != count)
    return fail(63, QStringLiteral("Bad record number: the format file announces %1 fields and has %2")
                        .arg(QString::number(count), QString::number(rows.size())));
  return true;
}

// An unknown escape loses its backslash, so \| becomes |, while a lone backslash at the end is
// kept. Other characters become their UTF-8 bytes.
QByteArray BcpUnescape(const QString &separ) {
  QByteArray out;
  const QByteArray in = separ.toUtf8();
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 1 < in.size()) {
      const char c = in[++i];
      out.append(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c);
    } else {
      out.append(in[i]);
    }
  }
  return out;
}

// Works byte by byte: a byte from 0x80 up becomes the one Latin-1 character of that value, not
// part of a UTF-8 sequence.
QString BcpEscape(const QByteArray &bytes) {
  QString out;
  for (char c : bytes) {
    switch (c) {
    case '\t': out += QStringLiteral("\\t"); break;
    case '\n': out += QStringLiteral("\\n"); break;
    case '\r': out += QStringLiteral("\\r"); break;
    case '\0': out += QStringLiteral("\\0"); break;
    case '\\': out += QStringLiteral("\\\\"); break;
    default: out += QLatin1Char(c); break;
    }
  }
  return out;
}

} // namespace SQLDMO
