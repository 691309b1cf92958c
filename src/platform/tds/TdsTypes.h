#pragma once
// Column types of SQL Server 7 as they come over TDS, and their codes in the
// two client libraries built on top (ODBC codes for SQLDMO, ADO type numbers).

#include <QList>
#include <QString>
#include <QVariant>

namespace tds {

enum class SqlType {
  Unknown,
  Bit, TinyInt, SmallInt, Int, BigInt,
  Real, Float,
  Money, SmallMoney, Decimal, Numeric,
  DateTime, SmallDateTime,
  Char, VarChar, Text, NChar, NVarChar, NText,
  Binary, VarBinary, Image, Timestamp,
  UniqueIdentifier,
};

struct Column {
  QString name;
  SqlType type = SqlType::Unknown;
  int serverType = 0;   // TDS type token
  int userType = 0;
  int maxLength = 0;    // bytes
  int precision = 0;
  int scale = 0;
  bool nullable = true;
};

// Values: NULL is an invalid QVariant; integers qlonglong/int, bit bool,
// real/float/money double, decimal/numeric the exact text, dates QDateTime,
// character data QString, binary data QByteArray, uniqueidentifier text.
using Row = QList<QVariant>;

struct ResultSet {
  QList<Column> columns;
  QList<Row> rows;
};

// Type from the TDS type token, its length and user type (80 = timestamp).
SqlType sqlTypeFromServer(int serverType, int length, int userType);
// SQL Server's own type name ("int", "nvarchar", ...).
QString sqlTypeName(SqlType t);
// ODBC SQL type code.
int odbcTypeCode(SqlType t);
// ADO DataTypeEnum value.
int adoTypeCode(SqlType t);

} // namespace tds
