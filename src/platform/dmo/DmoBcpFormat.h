#pragma once
// The bulk copy format file: a version line, the field count and one
// fixed-width line per field (host field order, host type, prefix length,
// data length, quoted terminator, server column order, column name). One
// writer and one reader for the whole program, with the two host-type maps.

#include <QList>
#include <QString>

namespace SQLDMO {

// One field of a format file.
class BcpRow {
public:
  BcpRow() { setType(QStringLiteral("varchar")); }
  bool IsString() const { return isString_; }
  const QString &oType() const { return type_; }
  // The type as written; a user type followed by its base type in braces is
  // judged by the base type.
  void setType(const QString &type);

  QString Separ;              // the terminator as written between the quotes (escapes kept)
  qint32 iPos = 0;            // the server column order, 1-based; 0: the field is skipped
  qint32 oSize2 = 0;          // the data length of a character field
  qint32 oSize = 10;          // the column's length in bytes
  QString oName;
  qint32 oNumericPrecision = 0;
  qint32 Prefix = 0;          // the prefix length of the field's length

private:
  QString type_;
  bool isString_ = true;
};

// The host type of a SQL type ("SQLCHAR", ...); empty when it has none.
QString BcpHostType(const QString &sqlType);
// The SQL type a host type reads back as; empty when it is none.
QString SqlTypeOfHostType(const QString &hostType);
// The data length written for the row.
QString BcpDataLength(const BcpRow &row);

// The text of a format file. Every row is checked first: a row whose type has
// no host type gives false with error 13 and no text. padNames pads each name
// to 258 characters, as the format file of a table is shown.
bool BcpFormatText(const QList<BcpRow> &rows, bool sql6x, bool padNames, QString &text, qint32 &number,
                   QString &description);
// Writes the format file; the file is replaced only when every row is sound.
bool WriteBcpFormatFile(const QString &path, const QList<BcpRow> &rows, bool sql6x, qint32 &number,
                        QString &description);

// The parts of one field line; false when the line gives no type, size,
// position or name.
struct BcpLine {
  QString hostType, type, terminator, name, rest;
  qint32 prefix = 0, size = -1, position = -1;
};
bool ParseBcpFormatLine(const QString &line, BcpLine &out);
// Reads a format file: version line ("6.0" when sql6x, else "7.0"), count,
// field lines. Errors: 321 wrong version, 63 count 0 or different from the
// lines, 13 a line that does not parse, 53 a file that cannot be read.
bool ReadBcpFormatFile(const QString &path, bool sql6x, QList<BcpRow> &rows, qint32 &number, QString &description);

// A terminator as typed (\t, \n, \r, \0, \\) made into its bytes, and back.
QByteArray BcpUnescape(const QString &separ);
QString BcpEscape(const QByteArray &bytes);

} // namespace SQLDMO
