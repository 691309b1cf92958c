// The library's bulk copy against a local server: a table of every column
// type out and back in through each data file type with identical rows
// (NULLs, identity values, trailing blanks, long text and image); a format
// file written, read back and used; rows in error routed to the error file
// with their numbers, the copy stopping at the maximum errors and the
// committed batches counted exactly; freebcp in and out; SELECT INTO keeping
// the identity property.

#include "ServerFixture.h"

#include "DmoBcpFormat.h"
#include "DmoBulkCopy.h"
#include "DmoCore.h"
#include "SQLServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct BulkTag {};
class BulkCopyE2e : public e2e::ServerSuite<BulkTag> {
protected:
  void SetUp() override {
    ServerSuite::SetUp();
    srv = server().connect();
    ASSERT_TRUE(dir.isValid());
  }

  tds::BatchResult run(const QString &sql) { return srv->core()->run(tds::Sql::fromUserBatch(sql)); }
  QList<tds::Row> rows(const QString &sql) {
    tds::BatchResult r = run(QStringLiteral("SET TEXTSIZE 2147483647 ") + sql);
    return r.sets.isEmpty() ? QList<tds::Row>() : r.sets.first().rows;
  }
  QString path(const QString &name) const { return dir.filePath(name); }
  // Rows as text a failed comparison shows readably (long values by their size).
  static std::string showRows(const QList<tds::Row> &rs) {
    QStringList out;
    for (const tds::Row &r : rs) {
      QStringList cells;
      for (const QVariant &v : r) {
        QString t = !v.isValid() || v.isNull() ? QStringLiteral("NULL")
                    : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1("0x" + v.toByteArray().toHex())
                                                          : v.toString();
        cells << (t.size() > 60 ? QStringLiteral("<%1 chars %2>").arg(QString::number(t.size()), QString::number(qHash(t))) : t);
      }
      out << cells.join(QStringLiteral(" | "));
    }
    return out.join(QStringLiteral("\n")).toStdString();
  }
  static QByteArray slurp(const QString &p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void write(const QString &p, const QByteArray &data) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }

  // A database with a table of every column type and rows that test each one.
  void makeSource() {
    run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
    run(QStringLiteral("IF OBJECT_ID('BulkSrc.dbo.AllTypes') IS NOT NULL DROP TABLE BulkSrc.dbo.AllTypes"));
    run(QStringLiteral("USE BulkSrc ") + kTable.arg(QStringLiteral("AllTypes")));
    const QString longText = QString(QStringLiteral("lorem ipsum dolor ")).repeated(6000) + QStringLiteral("end   ");
    const QString longN = QString(QStringLiteral("Ωμέγα ŝ ")).repeated(3000) + QStringLiteral("  ");
    run(QStringLiteral("USE BulkSrc SET IDENTITY_INSERT AllTypes ON "
                       "INSERT AllTypes (id) VALUES (1) "
                       "INSERT AllTypes (id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, nc, nvc, nt, bin, vb, img, g) "
                       "VALUES (5, 1, 255, -32768, -2147483648, 3.14159, 0.1, -922337203685477.5808, 214748.3647, "
                       "12345678901234.5678, -1234567890123456789012345678.0123456789, '1753-01-01 00:00:00.003', "
                       "'2079-06-06 23:59', 'ab', 'trailing   ', '%1', N'Ω', N'nvar  ', N'%2', 0x0102, 0x00FF00, "
                       "0x%3, '6F9619FF-8B86-D011-B42D-00C04FC964FF') "
                       "INSERT AllTypes (id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, nc, nvc, nt, bin, vb, img, g) "
                       "VALUES (42, 0, 0, 32767, 2147483647, -1.5E-30, 1.7976931348623157E308, 922337203685477.5807, "
                       "-214748.3648, 0, 0.0000000001, '9999-12-31 23:59:59.997', '1900-01-01', '', '', '', N'', N'', N'', "
                       "0x, 0x, 0x, '00000000-0000-0000-0000-000000000000') "
                       "SET IDENTITY_INSERT AllTypes OFF")
            .arg(longText, longN, QString::fromLatin1(imageBytes().toHex())));
  }
  static QByteArray imageBytes() {
    QByteArray b(70000, '\0');
    for (int i = 0; i < b.size(); ++i)
      b[i] = char((i * 7919) >> 3);
    return b;
  }
  QString createCopy(const QString &name) {
    run(QStringLiteral("IF OBJECT_ID('BulkSrc.dbo.%1') IS NOT NULL DROP TABLE BulkSrc.dbo.%1").arg(name));
    run(QStringLiteral("USE BulkSrc ") + kTable.arg(name));
    return name;
  }
  // Every column but the timestamp, which a load always sets anew.
  QList<tds::Row> content(const QString &table) {
    return rows(QStringLiteral("SELECT %1, DATALENGTH(t), DATALENGTH(img), DATALENGTH(vc) FROM BulkSrc.dbo.%2 ORDER BY id")
                    .arg(kColumns, table));
  }

  static inline const QString kTable = QStringLiteral(
      "CREATE TABLE %1 (id int IDENTITY(1,1) NOT NULL, b bit NULL, ti tinyint NULL, si smallint NULL, i int NULL, "
      "r real NULL, f float NULL, m money NULL, sm smallmoney NULL, d decimal(18,4) NULL, n numeric(38,10) NULL, "
      "dt datetime NULL, sdt smalldatetime NULL, c char(10) NULL, vc varchar(8000) NULL, t text NULL, nc nchar(10) NULL, "
      "nvc nvarchar(100) NULL, nt ntext NULL, bin binary(8) NULL, vb varbinary(100) NULL, img image NULL, "
      "g uniqueidentifier NULL, ts timestamp)");
  static inline const QString kColumns =
      QStringLiteral("id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, nc, nvc, nt, bin, vb, img, g");

  std::shared_ptr<SQLDMO::SQLServer> srv;
  QTemporaryDir dir;
};

// Out and back in through every data file type: the same rows, value for
// value, identity values and NULLs kept, text and image whole.
TEST_F(BulkCopyE2e, EveryTypeRoundTripsInEveryDataFileType) {
  makeSource();
  const QList<tds::Row> source = content(QStringLiteral("AllTypes"));
  ASSERT_EQ(source.size(), 3);
  ASSERT_EQ(source[1][23].toInt(), 6000 * 18 + 6); // the long text is whole on the way out too
  const struct {
    SQLDMO::BulkCopy::DataFileTypes type;
    const char *name;
  } cases[] = {{SQLDMO::BulkCopy::NativeFormat, "native"},
               {SQLDMO::BulkCopy::TabDelimitedChar, "tab"},
               {SQLDMO::BulkCopy::CommaDelimitedChar, "comma"},
               {SQLDMO::BulkCopy::SpecialDelimitedChar, "special"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SQLDMO::BulkCopy out;
    out.DataFileType = c.type;
    out.ColumnDelimiter = QStringLiteral("|~|");
    out.RowDelimiter = QStringLiteral("<EOR>\\n");
    out.DataFilePath = path(QStringLiteral("all.") + QLatin1String(c.name));
    EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("AllTypes")), 3);
    const QString copy = createCopy(QStringLiteral("Copy_") + QLatin1String(c.name));
    SQLDMO::BulkCopy in;
    in.DataFileType = c.type;
    in.ColumnDelimiter = out.ColumnDelimiter;
    in.RowDelimiter = out.RowDelimiter;
    in.DataFilePath = out.DataFilePath;
    in.IncludeIdentityValues = true;
    in.KeepNulls = true;
    QStringList batches;
    in.Events.BatchImported = [&](const QString &m) { batches << m; };
    EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), copy), 3);
    EXPECT_EQ(batches.size(), 1);
    const QList<tds::Row> back = content(copy);
    const QList<tds::Row> now = content(QStringLiteral("AllTypes"));
    ASSERT_EQ(back.size(), now.size());
    for (int r = 0; r < now.size(); ++r)
      for (int k = 0; k < now[r].size(); ++k)
        EXPECT_EQ(back[r][k], now[r][k]) << "row " << r << " column " << k;
    // The identity counter goes on after the values kept.
    run(QStringLiteral("INSERT BulkSrc.dbo.%1 (b) VALUES (1)").arg(copy));
    EXPECT_EQ(rows(QStringLiteral("SELECT MAX(id) FROM BulkSrc.dbo.%1").arg(copy)).value(0).value(0).toInt(), 43);
  }
}

// The native data file holds every type as bcp's native files do: fixed-size
// values in their binary form after a one-byte length (none when the column
// is NOT NULL), character data in the server's code page, Unicode in UTF-16LE,
// NULL as an all-ones length (a one-byte length of 0), the empty string a lone NUL. Each value written is checked byte for byte,
// then the same bytes are read back into an empty table.
TEST_F(BulkCopyE2e, NativeFileHoldsEveryTypeInItsBinaryForm) {
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  const struct {
    const char *type, *value, *hex;
  } cases[] = {
      {"bit NULL", "1", "0101"},
      {"tinyint NULL", "255", "01ff"},
      {"smallint NULL", "-32768", "020080"},
      {"int NULL", "-2147483648", "0400000080"},
      {"int NOT NULL", "7", "07000000"},
      {"int NULL", "NULL", "00"},
      {"real NULL", "3.14159", "04d00f4940"},
      {"float NULL", "0.1", "089a9999999999b93f"},
      {"money NULL", "-922337203685477.5808", "080000008000000000"},
      {"money NULL", "1.5", "0800000000983a0000"},
      {"money NOT NULL", "-0.0001", "ffffffffffffffff"},
      {"smallmoney NULL", "214748.3647", "04ffffff7f"},
      {"smallmoney NULL", "NULL", "00"},
      {"decimal(18,4) NULL", "12345678901234.5678", "0b12040001b69b4ba630f34e"},
      {"numeric(38,10) NULL", "-1234567890123456789012345678.0123456789", "13260a010949b0f6f0023313c449904ecc674515"},
      {"decimal(5,2) NULL", "-1.5", "0605020100 0096"},
      {"decimal(9,0) NOT NULL", "0", "09000000000000"},
      {"datetime NULL", "'1753-01-01 00:00:00.003'", "08462effff01000000"},
      {"datetime NULL", "'9999-12-31 23:59:59.997'", "087f242d00ff818b01"},
      {"datetime NULL", "'2001-02-03 04:05:06.007'", "083b9000009a514300"},
      {"smalldatetime NULL", "'2079-06-06 23:59'", "04ffff9f05"},
      {"smalldatetime NULL", "'1900-01-01'", "0400000000"},
      {"uniqueidentifier NULL", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "10ff19966f868b11d0b42d00c04fc964ff"},
      {"char(4) NULL", "'ab'", "040061622020"},
      {"varchar(10) NULL", "'trail  '", "0700747261696c2020"},
      {"varchar(10) NULL", "'\xc3\xa9\xe2\x82\xac'", "0200e980"},
      {"varchar(10) NULL", "''", "010000"},
      {"varchar(10) NULL", "NULL", "ffff"},
      {"text NULL", "'t\xc3\xa9'", "0200000074e9"},
      {"text NULL", "NULL", "ffffffff"},
      {"nchar(2) NULL", "N'\xce\xa9'", "0400a9032000"},
      {"nvarchar(10) NULL", "N'\xce\xa9\xe2\x82\xac'", "0400a903ac20"},
      {"nvarchar(10) NULL", "N''", "02000000"},
      {"ntext NULL", "N'\xce\xa9'", "02000000a903"},
      {"binary(3) NULL", "0x01", "0300010000"},
      {"varbinary(10) NULL", "0x00FF", "020000ff"},
      {"varbinary(10) NULL", "0x", "0000"},
      {"image NULL", "0xABCD", "02000000abcd"},
  };
  for (const auto &c : cases) {
    const QString type = QString::fromUtf8(c.type), value = QString::fromUtf8(c.value);
    SCOPED_TRACE((type + QStringLiteral(" ") + value).toStdString());
    for (const char *t : {"Nat", "Nat2"})
      run(QStringLiteral("USE BulkSrc IF OBJECT_ID('%1') IS NOT NULL DROP TABLE %1 CREATE TABLE %1 (v %2)")
              .arg(QLatin1String(t), type));
    ASSERT_FALSE(run(QStringLiteral("INSERT BulkSrc.dbo.Nat VALUES (%1)").arg(value)).hasError());
    SQLDMO::BulkCopy out;
    out.DataFileType = SQLDMO::BulkCopy::NativeFormat;
    out.DataFilePath = path(QStringLiteral("nat.dat"));
    ASSERT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Nat")), 1);
    const QByteArray bytes = slurp(out.DataFilePath);
    EXPECT_EQ(bytes.toHex(), QByteArray::fromHex(QByteArray(c.hex).replace(" ", "")).toHex());
    SQLDMO::BulkCopy in = out;
    in.KeepNulls = true;
    EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Nat2")), 1);
    const QString both = QStringLiteral("SELECT v, DATALENGTH(v) FROM BulkSrc.dbo.%1");
    EXPECT_EQ(rows(both.arg(QStringLiteral("Nat2"))), rows(both.arg(QStringLiteral("Nat"))));
  }
}

// A format file written, read back line for line and used both ways, its
// fields in another order than the table's columns, one column skipped.
TEST_F(BulkCopyE2e, FormatFileWrittenReadBackAndUsed) {
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  run(QStringLiteral("IF OBJECT_ID('BulkSrc.dbo.Fmt') IS NOT NULL DROP TABLE BulkSrc.dbo.Fmt "
                     "IF OBJECT_ID('BulkSrc.dbo.Fmt2') IS NOT NULL DROP TABLE BulkSrc.dbo.Fmt2"));
  for (const char *t : {"Fmt", "Fmt2"})
    run(QStringLiteral("USE BulkSrc CREATE TABLE %1 (id int NOT NULL, name varchar(30) NULL, "
                       "price decimal(12,2) NULL, note text NULL, made datetime NULL DEFAULT '2000-01-01')")
            .arg(QLatin1String(t)));
  run(QStringLiteral("INSERT BulkSrc.dbo.Fmt VALUES (1, 'one  ', 1.5, 'first', '2001-02-03 04:05:06.007') "
                     "INSERT BulkSrc.dbo.Fmt VALUES (2, NULL, -2.25, NULL, NULL)"));
  QList<SQLDMO::BcpRow> fields;
  const struct {
    const char *type;
    int size, pos;
    const char *sep, *name;
    int precision;
  } spec[] = {{"varchar", 30, 2, "\\t", "name", 0},
              {"int", 4, 1, "\\t", "id", 0},
              {"decimal", 9, 3, "\\t", "price", 12},
              {"text", 0, 4, "\\r\\n", "note", 0}};
  for (const auto &s : spec) {
    SQLDMO::BcpRow r;
    r.setType(QLatin1String(s.type));
    r.oSize = s.size;
    r.oSize2 = s.size;
    r.iPos = s.pos;
    r.Separ = QLatin1String(s.sep);
    r.oName = QLatin1String(s.name);
    r.oNumericPrecision = s.precision;
    fields.append(r);
  }
  const QString fmt = path(QStringLiteral("fmt.fmt"));
  qint32 number = 0;
  QString description;
  ASSERT_TRUE(SQLDMO::WriteBcpFormatFile(fmt, fields, false, number, description)) << description.toStdString();
  const QList<QByteArray> lines = slurp(fmt).split('\n');
  EXPECT_EQ(lines[0], "7.0\r");
  EXPECT_EQ(lines[1], "4\r");
  EXPECT_EQ(lines[2], QByteArray("1").leftJustified(8) + QByteArray("SQLCHAR").leftJustified(14) +
                         QByteArray("0").leftJustified(8) + QByteArray("30").leftJustified(8) +
                         QByteArray("\"\\t\"").leftJustified(26) + QByteArray("2").leftJustified(6) + "name\r");
  EXPECT_EQ(lines[4].mid(30, 8), "9       ");
  QList<SQLDMO::BcpRow> back;
  ASSERT_TRUE(SQLDMO::ReadBcpFormatFile(fmt, false, back, number, description)) << description.toStdString();
  ASSERT_EQ(back.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back[i].iPos, fields[i].iPos);
    EXPECT_EQ(back[i].oName, fields[i].oName);
    EXPECT_EQ(back[i].Separ, fields[i].Separ);
  }
  EXPECT_EQ(back[0].oType(), "char");
  // The version must match the 6.x box; a wrong count is refused.
  EXPECT_FALSE(SQLDMO::ReadBcpFormatFile(fmt, true, back, number, description));
  EXPECT_EQ(number, 321);
  write(path(QStringLiteral("bad.fmt")), slurp(fmt).replace("\r\n4\r\n", "\r\n3\r\n"));
  EXPECT_FALSE(SQLDMO::ReadBcpFormatFile(path(QStringLiteral("bad.fmt")), false, back, number, description));
  EXPECT_EQ(number, 63);

  SQLDMO::BulkCopy out;
  out.DataFileType = SQLDMO::BulkCopy::UseFormatFile;
  out.FormatFilePath = fmt;
  out.DataFilePath = path(QStringLiteral("fmt.dat"));
  EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Fmt")), 2);
  EXPECT_EQ(slurp(out.DataFilePath), QByteArray("one  \t1\t1.50\tfirst\r\n\t2\t-2.25\t\r\n"));
  SQLDMO::BulkCopy in = out;
  EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Fmt2")), 2);
  // made is in no field: it takes its default.
  EXPECT_EQ(rows(QStringLiteral("SELECT id, name, price, note, CONVERT(varchar(10), made, 120) FROM BulkSrc.dbo.Fmt2 ORDER BY id")),
            (QList<tds::Row>{{1, QStringLiteral("one  "), QStringLiteral("1.50"), QStringLiteral("first"), QStringLiteral("2000-01-01")},
                             {2, QVariant(), QStringLiteral("-2.25"), QVariant(), QStringLiteral("2000-01-01")}}));
  // A type no format file can hold leaves no file behind, not even a cut one.
  QList<SQLDMO::BcpRow> odd = fields;
  odd[2].setType(QStringLiteral("sql_variant"));
  const QString oddPath = path(QStringLiteral("odd.fmt"));
  EXPECT_FALSE(SQLDMO::WriteBcpFormatFile(oddPath, odd, false, number, description));
  EXPECT_EQ(number, 13);
  EXPECT_FALSE(QFile::exists(oddPath));
}

// A format file's character fields: SQLCHAR in the server's code page,
// SQLNCHAR in UTF-16LE as bcp -w writes it, whatever the column's type; the
// file read back gives the same rows.
TEST_F(BulkCopyE2e, FormatFileCharacterFieldsInTheirEncodings) {
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  for (const char *t : {"Enc", "Enc2"})
    run(QStringLiteral("USE BulkSrc IF OBJECT_ID('%1') IS NOT NULL DROP TABLE %1 "
                       "CREATE TABLE %1 (id int NOT NULL, name varchar(30) NULL, uname nvarchar(30) NULL, note ntext NULL)")
            .arg(QLatin1String(t)));
  run(QStringLiteral("INSERT BulkSrc.dbo.Enc VALUES (1, 'caf\u00e9 \u20ac', N'\u03a9\u03bc\u03ad\u03b3\u03b1', N'') "
                     "INSERT BulkSrc.dbo.Enc VALUES (2, NULL, N'x', NULL)"));
  const struct {
    const char *host;
    const char *sep;
    int pos;
    const char *name;
  } spec[] = {{"nchar", "\\t\\0", 1, "id"}, {"char", "\\t", 2, "name"}, {"nchar", "\\t\\0", 3, "uname"},
              {"nchar", "\\r\\0\\n\\0", 4, "note"}};
  QList<SQLDMO::BcpRow> fields;
  for (const auto &f : spec) {
    SQLDMO::BcpRow r;
    r.setType(QLatin1String(f.host));
    r.oSize = r.oSize2 = 0;
    r.iPos = f.pos;
    r.Separ = QLatin1String(f.sep);
    r.oName = QLatin1String(f.name);
    fields.append(r);
  }
  const QString fmt = path(QStringLiteral("enc.fmt"));
  qint32 number = 0;
  QString description;
  ASSERT_TRUE(SQLDMO::WriteBcpFormatFile(fmt, fields, false, number, description)) << description.toStdString();
  SQLDMO::BulkCopy out;
  out.DataFileType = SQLDMO::BulkCopy::UseFormatFile;
  out.FormatFilePath = fmt;
  out.DataFilePath = path(QStringLiteral("enc.dat"));
  EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Enc")), 2);
  auto wide = [](const QString &s) {
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
  };
  const QByteArray expected = wide(QStringLiteral("1\t")) + QByteArray("caf\xe9 \x80\t") +
                              wide(QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1\t")) + QByteArray(2, '\0') +
                              wide(QStringLiteral("\r\n")) + wide(QStringLiteral("2\t")) + "\t" + wide(QStringLiteral("x\t\r\n"));
  EXPECT_EQ(slurp(out.DataFilePath).toHex(), expected.toHex());
  SQLDMO::BulkCopy in = out;
  in.KeepNulls = true;
  EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Enc2")), 2);
  const QString both = QStringLiteral("SELECT id, name, uname, note, DATALENGTH(note) FROM BulkSrc.dbo.%1 ORDER BY id");
  EXPECT_EQ(showRows(rows(both.arg(QStringLiteral("Enc2")))), showRows(rows(both.arg(QStringLiteral("Enc")))));
}

// Rows in error go to the error file with their numbers; the copy stops at
// the maximum errors; only committed batches are counted, and the table
// holds exactly them.
TEST_F(BulkCopyE2e, ErrorsGoToTheErrorFileAndCommittedBatchesAreExact) {
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  const QByteArray data = "1,aa,1\r\n2,bb,2\r\nx,cc,3\r\n4,dd,4\r\n5,eeeeeeee,5\r\n6,ff\r\n7,gg,7\r\n";
  write(path(QStringLiteral("errs.csv")), data);
  const struct {
    int maxErrors;
    bool stops;
    qint64 committed;
  } cases[] = {{3, true, 2}, {10, false, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxErrors);
    run(QStringLiteral("IF OBJECT_ID('BulkSrc.dbo.Errs') IS NOT NULL DROP TABLE BulkSrc.dbo.Errs "
                       "CREATE TABLE BulkSrc.dbo.Errs (id int NOT NULL, name varchar(5) NULL, qty int NOT NULL)"));
    SQLDMO::BulkCopy b;
    b.DataFileType = SQLDMO::BulkCopy::CommaDelimitedChar;
    b.DataFilePath = path(QStringLiteral("errs.csv"));
    b.ErrorFilePath = path(QStringLiteral("errs.err"));
    b.LogFilePath = path(QStringLiteral("errs.log"));
    b.ImportRowsPerBatch = 2;
    b.MaximumErrorsBeforeAbort = c.maxErrors;
    qint32 reported = 0;
    b.Events.RowsCopied = [&](const QString &, qint32 rows) { reported = rows; };
    if (c.stops) {
      try {
        b.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Errs"));
        ADD_FAILURE() << "the copy did not stop";
      } catch (const SQLDMO::Error &e) {
        EXPECT_TRUE(e.Description().contains(QStringLiteral("after 3 errors; 2 rows were committed"))) << e.Description().toStdString();
      }
    } else {
      EXPECT_EQ(b.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Errs")), 4);
    }
    EXPECT_EQ(b.RowsCommitted(), c.committed);
    EXPECT_EQ(reported, c.committed);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM BulkSrc.dbo.Errs")).value(0).value(0).toLongLong(), c.committed);
    const QByteArray err = slurp(b.ErrorFilePath);
    EXPECT_TRUE(err.contains("#@ Row 3, Column 1: Invalid character value")) << err.constData();
    EXPECT_TRUE(err.contains("#@ Row 5, Column 2: String data, right truncation")) << err.constData();
    EXPECT_TRUE(err.contains("#@ Row 6, Column 2: The row has 2 fields; the format has 3 @#\r\n6,ff\r\n")) << err.constData();
    EXPECT_EQ(b.ErrorCount(), 3);
    EXPECT_TRUE(slurp(b.LogFilePath).contains("Batch of 2 rows committed"));
  }
  // A batch the server refuses (NULL kept in a NOT NULL column) stores
  // nothing of its own; the batches before it stay and are counted.
  write(path(QStringLiteral("nulls.csv")), "1,aa,1\r\n2,bb,2\r\n3,cc,3\r\n4,dd,\r\n5,ee,5\r\n");
  run(QStringLiteral("TRUNCATE TABLE BulkSrc.dbo.Errs"));
  SQLDMO::BulkCopy b;
  b.DataFileType = SQLDMO::BulkCopy::CommaDelimitedChar;
  b.DataFilePath = path(QStringLiteral("nulls.csv"));
  b.ErrorFilePath = path(QStringLiteral("nulls.err"));
  b.ImportRowsPerBatch = 2;
  b.KeepNulls = true;
  EXPECT_THROW(b.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Errs")), SQLDMO::Error);
  EXPECT_EQ(b.RowsCommitted(), 2);
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM BulkSrc.dbo.Errs")).value(0).value(0).toLongLong(), 2);
  EXPECT_TRUE(slurp(b.ErrorFilePath).contains("#@ Rows 3 to 4: the server refused the batch"));
  // A value holding the field terminator is reported on the way out and its
  // row left out; the other rows are written.
  run(QStringLiteral("INSERT BulkSrc.dbo.Errs VALUES (9, 'a,b', 9)"));
  SQLDMO::BulkCopy out;
  out.DataFileType = SQLDMO::BulkCopy::CommaDelimitedChar;
  out.DataFilePath = path(QStringLiteral("out.csv"));
  out.ErrorFilePath = path(QStringLiteral("out.err"));
  EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Errs")), 2);
  EXPECT_EQ(out.ErrorCount(), 1);
  EXPECT_EQ(slurp(out.DataFilePath), QByteArray("1,aa,1\r\n2,bb,2\r\n"));
  EXPECT_TRUE(slurp(out.ErrorFilePath).contains("#@ Row 3, Column 2: The value holds the terminator \",\" @#"));
  // A missing data file is a clear error before anything is sent.
  b.DataFilePath = path(QStringLiteral("missing.csv"));
  try {
    b.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Errs"));
    ADD_FAILURE() << "a missing file was copied";
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), 53);
  }
}

// freebcp copies in and out of the server in character mode; what it writes
// the console reads and what the console writes freebcp reads.
TEST_F(BulkCopyE2e, FreebcpInAndOut) {
  const QString freebcp = QStandardPaths::findExecutable(QStringLiteral("freebcp"));
  if (freebcp.isEmpty())
    GTEST_SKIP() << "freebcp is not installed";
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  run(QStringLiteral("IF OBJECT_ID('BulkSrc.dbo.Fb') IS NOT NULL DROP TABLE BulkSrc.dbo.Fb "
                     "IF OBJECT_ID('BulkSrc.dbo.Fb2') IS NOT NULL DROP TABLE BulkSrc.dbo.Fb2 "
                     "CREATE TABLE BulkSrc.dbo.Fb (id int NOT NULL, name varchar(20) NULL, price decimal(9,2) NULL) "
                     "CREATE TABLE BulkSrc.dbo.Fb2 (id int NOT NULL, name varchar(20) NULL, price decimal(9,2) NULL) "
                     "INSERT BulkSrc.dbo.Fb VALUES (1, 'one', 1.25) INSERT BulkSrc.dbo.Fb VALUES (2, NULL, NULL)"));
  auto runFreebcp = [&](const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TDSVER"), QStringLiteral("7.0"));
    p.setProcessEnvironment(env);
    p.start(freebcp, args + QStringList{QStringLiteral("-S"), QString::fromStdString(server().dbLibName()),
                                        QStringLiteral("-U"), QStringLiteral("sa"), QStringLiteral("-P"), QString()});
    EXPECT_TRUE(p.waitForFinished(120000));
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAll());
  };
  // freebcp out, the console in.
  const QString fbOut = path(QStringLiteral("fb.txt"));
  EXPECT_EQ(runFreebcp({QStringLiteral("BulkSrc.dbo.Fb"), QStringLiteral("out"), fbOut, QStringLiteral("-c")}), QString());
  SQLDMO::BulkCopy in;
  in.DataFileType = SQLDMO::BulkCopy::SpecialDelimitedChar;
  in.ColumnDelimiter = QStringLiteral("\\t");
  in.RowDelimiter = QStringLiteral("\\n");
  in.DataFilePath = fbOut;
  EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Fb2")), 2);
  const QString both = QStringLiteral("SELECT id, name, price FROM BulkSrc.dbo.%1 ORDER BY id");
  EXPECT_EQ(rows(both.arg(QStringLiteral("Fb2"))), rows(both.arg(QStringLiteral("Fb"))));
  // The console out, freebcp in.
  SQLDMO::BulkCopy out = in;
  out.DataFilePath = path(QStringLiteral("console.txt"));
  EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("Fb")), 2);
  run(QStringLiteral("TRUNCATE TABLE BulkSrc.dbo.Fb2"));
  EXPECT_EQ(runFreebcp({QStringLiteral("BulkSrc.dbo.Fb2"), QStringLiteral("in"), out.DataFilePath, QStringLiteral("-c")}),
            QString());
  EXPECT_EQ(rows(both.arg(QStringLiteral("Fb2"))), rows(both.arg(QStringLiteral("Fb"))));
}

// freebcp -n and the console read each other's native files: a table of
// every type but the Unicode ones (freebcp writes those in its client
// character set, not UTF-16), with NULLs, identity values, long text and
// image, out through one and in through the other with the same rows.
TEST_F(BulkCopyE2e, FreebcpNativeInAndOut) {
  const QString freebcp = QStandardPaths::findExecutable(QStringLiteral("freebcp"));
  if (freebcp.isEmpty())
    GTEST_SKIP() << "freebcp is not installed";
  makeSource();
  const QString cols = QStringLiteral("id, b, ti, si, i, r, f, m, sm, d, n, dt, sdt, c, vc, t, bin, vb, img, g");
  for (const char *t : {"FbAll", "FbAll2", "FbAll3"})
    run(QStringLiteral("USE BulkSrc IF OBJECT_ID('%1') IS NOT NULL DROP TABLE %1").arg(QLatin1String(t)));
  run(QStringLiteral("USE BulkSrc SELECT %1 INTO FbAll FROM AllTypes "
                     "SELECT %1 INTO FbAll2 FROM AllTypes WHERE 1 = 0 SELECT %1 INTO FbAll3 FROM AllTypes WHERE 1 = 0")
          .arg(cols));
  // freebcp's file holds NULL and empty binary data alike (no bytes): the all-NULL row keeps some binary bytes.
  run(QStringLiteral("UPDATE BulkSrc.dbo.FbAll SET bin = 0x01, vb = 0x02, img = 0x03 WHERE id = 1"));
  const QString content = QStringLiteral("SELECT %1, DATALENGTH(t), DATALENGTH(img), DATALENGTH(vc) FROM BulkSrc.dbo.%2 ORDER BY id");
  const QList<tds::Row> source = rows(content.arg(cols, QStringLiteral("FbAll")));
  ASSERT_EQ(source.size(), 3);
  // The server's code page on the client side, and no limit on text.
  const QString conf = path(QStringLiteral("freetds.conf"));
  write(conf, "[global]\n\ttds version = 7.0\n\tclient charset = CP1252\n\ttext size = 2147483647\n");
  auto runFreebcp = [&](const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FREETDSCONF"), conf);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(freebcp, args + QStringList{QStringLiteral("-n"), QStringLiteral("-S"),
                                        QString::fromStdString(server().dbLibName()), QStringLiteral("-U"),
                                        QStringLiteral("sa"), QStringLiteral("-P"), QString()});
    EXPECT_TRUE(p.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(p.readAll());
    return p.exitCode() == 0 && said.contains(QStringLiteral(" rows copied")) ? QString() : said;
  };
  // freebcp out, the console in.
  const QString fbOut = path(QStringLiteral("fb.native"));
  ASSERT_EQ(runFreebcp({QStringLiteral("BulkSrc.dbo.FbAll"), QStringLiteral("out"), fbOut, QStringLiteral("-T"),
                        QStringLiteral("2147483647")}),
            QString());
  SQLDMO::BulkCopy in;
  in.DataFileType = SQLDMO::BulkCopy::NativeFormat;
  in.DataFilePath = fbOut;
  in.IncludeIdentityValues = true;
  in.KeepNulls = true;
  EXPECT_EQ(in.ImportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("FbAll2")), 3);
  EXPECT_EQ(in.ErrorCount(), 0);
  EXPECT_EQ(showRows(rows(content.arg(cols, QStringLiteral("FbAll2")))), showRows(source));
  // The console out, freebcp in, from the second row: freebcp reads a whole
  // value after the NULL of a fixed-size type, and so cannot read the first.
  SQLDMO::BulkCopy out;
  out.FirstRow = 2;
  out.DataFileType = SQLDMO::BulkCopy::NativeFormat;
  out.DataFilePath = path(QStringLiteral("console.native"));
  EXPECT_EQ(out.ExportData(*srv, QStringLiteral("BulkSrc"), QStringLiteral("dbo"), QStringLiteral("FbAll")), 2);
  EXPECT_EQ(runFreebcp({QStringLiteral("BulkSrc.dbo.FbAll3"), QStringLiteral("in"), out.DataFilePath, QStringLiteral("-E")}),
            QString());
  // The console's file is byte for byte the one freebcp writes of the same rows.
  const QString fbFrom2 = path(QStringLiteral("fb2.native"));
  ASSERT_EQ(runFreebcp({QStringLiteral("BulkSrc.dbo.FbAll"), QStringLiteral("out"), fbFrom2, QStringLiteral("-F"),
                        QStringLiteral("2"), QStringLiteral("-T"), QStringLiteral("2147483647")}),
            QString());
  EXPECT_TRUE(slurp(out.DataFilePath) == slurp(fbFrom2));
  // freebcp trims the trailing blanks of varchar and text values as it sends them.
  QList<tds::Row> trimmed = source.mid(1);
  for (tds::Row &r : trimmed) {
    for (int k : {14, 15}) {
      QString v = r[k].toString();
      while (v.endsWith(QLatin1Char(' ')))
        v.chop(1);
      r[k] = v;
    }
    r[20] = r[15].toString().size();
    r[22] = r[14].toString().size();
  }
  EXPECT_EQ(showRows(rows(content.arg(cols, QStringLiteral("FbAll3")))), showRows(trimmed));
}

// SELECT INTO keeps the IDENTITY property of a column copied as it stands;
// an expression or a join drops it.
TEST_F(BulkCopyE2e, SelectIntoKeepsIdentity) {
  run(QStringLiteral("IF DB_ID('BulkSrc') IS NULL CREATE DATABASE BulkSrc"));
  run(QStringLiteral("USE BulkSrc IF OBJECT_ID('IdSrc') IS NOT NULL DROP TABLE IdSrc "
                     "CREATE TABLE IdSrc (id int IDENTITY(10,5) NOT NULL, v varchar(5) NULL) "
                     "INSERT IdSrc (v) VALUES ('a') INSERT IdSrc (v) VALUES ('b')"));
  const struct {
    const char *select;
    bool identity;
  } cases[] = {{"SELECT * INTO IdCopy FROM IdSrc", true},
               {"SELECT id AS k, v INTO IdCopy FROM IdSrc", true},
               {"SELECT id + 0 AS id, v INTO IdCopy FROM IdSrc", false},
               {"SELECT a.id, a.v INTO IdCopy FROM IdSrc a JOIN IdSrc b ON a.id = b.id", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.select);
    run(QStringLiteral("USE BulkSrc IF OBJECT_ID('IdCopy') IS NOT NULL DROP TABLE IdCopy ") + QLatin1String(c.select));
    const auto r = rows(QStringLiteral("USE BulkSrc SELECT COLUMNPROPERTY(OBJECT_ID('IdCopy'), COL_NAME(OBJECT_ID('IdCopy'), 1), "
                                       "'IsIdentity')"));
    EXPECT_EQ(r.value(0).value(0).toInt(), c.identity ? 1 : 0);
    if (c.identity) {
      run(QStringLiteral("USE BulkSrc INSERT IdCopy (v) VALUES ('c')"));
      EXPECT_EQ(rows(QStringLiteral("USE BulkSrc SELECT MAX(%1) FROM IdCopy")
                         .arg(QLatin1String(QByteArray(c.select).contains("AS k") ? "k" : "id")))
                    .value(0)
                    .value(0)
                    .toInt(),
                20);
    }
  }
}

} // namespace
