#include "TdsTypes.h"

namespace tds {

// TDS type tokens (TDS 7.0).
enum : int {
  kImage = 0x22, kText = 0x23, kGuid = 0x24, kVarBinary = 0x25, kIntN = 0x26, kVarChar = 0x27,
  kBinary = 0x2D, kChar = 0x2F, kInt1 = 0x30, kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38,
  kDateTime4 = 0x3A, kReal = 0x3B, kMoney = 0x3C, kDateTime = 0x3D, kFloat = 0x3E,
  kNText = 0x63, kNVarCharOld = 0x67, kBitN = 0x68, kDecimal = 0x6A, kNumeric = 0x6C,
  kFloatN = 0x6D, kMoneyN = 0x6E, kDateTimeN = 0x6F, kMoney4 = 0x7A, kInt8 = 0x7F,
  kBigVarBinary = 0xA5, kBigVarChar = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF,
  kNVarChar = 0xE7, kNChar = 0xEF,
};

SqlType sqlTypeFromServer(int serverType, int length, int userType) {
  switch (serverType) {
  case kBit: case kBitN: return SqlType::Bit;
  case kInt1: return SqlType::TinyInt;
  case kInt2: return SqlType::SmallInt;
  case kInt4: return SqlType::Int;
  case kInt8: return SqlType::BigInt;
  case kIntN:
    return length == 1 ? SqlType::TinyInt : length == 2 ? SqlType::SmallInt
         : length == 8 ? SqlType::BigInt : SqlType::Int;
  case kReal: return SqlType::Real;
  case kFloat: return SqlType::Float;
  case kFloatN: return length == 4 ? SqlType::Real : SqlType::Float;
  case kMoney: return SqlType::Money;
  case kMoney4: return SqlType::SmallMoney;
  case kMoneyN: return length == 4 ? SqlType::SmallMoney : SqlType::Money;
  case kDecimal: return SqlType::Decimal;
  case kNumeric: return SqlType::Numeric;
  case kDateTime: return SqlType::DateTime;
  case kDateTime4: return SqlType::SmallDateTime;
  case kDateTimeN: return length == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
  case kChar: case kBigChar: return SqlType::Char;
  case kVarChar: case kBigVarChar: return SqlType::VarChar;
  case kText: return SqlType::Text;
  case kNChar: return SqlType::NChar;
  case kNVarChar: case kNVarCharOld: return SqlType::NVarChar;
  case kNText: return SqlType::NText;
  case kBinary: case kBigBinary:
    return userType == 80 ? SqlType::Timestamp : SqlType::Binary;
  case kVarBinary: case kBigVarBinary:
    return userType == 80 ? SqlType::Timestamp : SqlType::VarBinary;
  case kImage: return SqlType::Image;
  case kGuid: return SqlType::UniqueIdentifier;
  default: return SqlType::Unknown;
  }
}

QString sqlTypeName(SqlType t) {
  switch (t) {
  case SqlType::Bit: return QStringLiteral("bit");
  case SqlType::TinyInt: return QStringLiteral("tinyint");
  case SqlType::SmallInt: return QStringLiteral("smallint");
  case SqlType::Int: return QStringLiteral("int");
  case SqlType::BigInt: return QStringLiteral("bigint");
  case SqlType::Real: return QStringLiteral("real");
  case SqlType::Float: return QStringLiteral("float");
  case SqlType::Money: return QStringLiteral("money");
  case SqlType::SmallMoney: return QStringLiteral("smallmoney");
  case SqlType::Decimal: return QStringLiteral("decimal");
  case SqlType::Numeric: return QStringLiteral("numeric");
  case SqlType::DateTime: return QStringLiteral("datetime");
  case SqlType::SmallDateTime: return QStringLiteral("smalldatetime");
  case SqlType::Char: return QStringLiteral("char");
  case SqlType::VarChar: return QStringLiteral("varchar");
  case SqlType::Text: return QStringLiteral("text");
  case SqlType::NChar: return QStringLiteral("nchar");
  case SqlType::NVarChar: return QStringLiteral("nvarchar");
  case SqlType::NText: return QStringLiteral("ntext");
  case SqlType::Binary: return QStringLiteral("binary");
  case SqlType::VarBinary: return QStringLiteral("varbinary");
  case SqlType::Image: return QStringLiteral("image");
  case SqlType::Timestamp: return QStringLiteral("timestamp");
  case SqlType::UniqueIdentifier: return QStringLiteral("uniqueidentifier");
  case SqlType::Unknown: break;
  }
  return QString();
}

int odbcTypeCode(SqlType t) {
  switch (t) {
  case SqlType::Char: return 1;
  case SqlType::Numeric: return 2;
  case SqlType::Decimal: case SqlType::Money: case SqlType::SmallMoney: return 3;
  case SqlType::Int: return 4;
  case SqlType::SmallInt: return 5;
  case SqlType::Real: return 7;
  case SqlType::Float: return 8;
  case SqlType::VarChar: return 12;
  case SqlType::DateTime: case SqlType::SmallDateTime: return 93;
  case SqlType::Text: return -1;
  case SqlType::Binary: case SqlType::Timestamp: return -2;
  case SqlType::VarBinary: return -3;
  case SqlType::Image: return -4;
  case SqlType::BigInt: return -5;
  case SqlType::TinyInt: return -6;
  case SqlType::Bit: return -7;
  case SqlType::NChar: return -8;
  case SqlType::NVarChar: return -9;
  case SqlType::NText: return -10;
  case SqlType::UniqueIdentifier: return -11;
  case SqlType::Unknown: break;
  }
  return 0;
}

int adoTypeCode(SqlType t) {
  switch (t) {
  case SqlType::Bit: return 11;
  case SqlType::TinyInt: return 17;
  case SqlType::SmallInt: return 2;
  case SqlType::Int: return 3;
  case SqlType::BigInt: return 20;
  case SqlType::Real: return 4;
  case SqlType::Float: return 5;
  case SqlType::Money: case SqlType::SmallMoney: return 6;
  case SqlType::Decimal: case SqlType::Numeric: return 131;
  case SqlType::DateTime: case SqlType::SmallDateTime: return 135;
  case SqlType::Char: return 129;
  case SqlType::VarChar: return 200;
  case SqlType::Text: return 201;
  case SqlType::NChar: return 130;
  case SqlType::NVarChar: return 202;
  case SqlType::NText: return 203;
  case SqlType::Binary: case SqlType::Timestamp: return 128;
  case SqlType::VarBinary: return 204;
  case SqlType::Image: return 205;
  case SqlType::UniqueIdentifier: return 72;
  case SqlType::Unknown: break;
  }
  return 12;
}

} // namespace tds
