#include "Types.h"

#include "Names.h"

#include "SqlConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace septima::srv {

const std::vector<SystemType> &systemTypes() {
  // name, xtype, usertype, xusertype, length, prec, scale, variable
  static const std::vector<SystemType> types = {
      {"image", 34, 20, 34, 16, 0, 0, false, SqlType::Image},
      {"text", 35, 19, 35, 16, 0, 0, false, SqlType::Text},
      {"uniqueidentifier", 36, 0, 36, 16, 0, 0, false, SqlType::UniqueIdentifier},
      {"tinyint", 48, 5, 48, 1, 3, 0, false, SqlType::TinyInt},
      {"smallint", 52, 6, 52, 2, 5, 0, false, SqlType::SmallInt},
      {"int", 56, 7, 56, 4, 10, 0, false, SqlType::Int},
      {"smalldatetime", 58, 22, 58, 4, 16, 0, false, SqlType::SmallDateTime},
      {"real", 59, 23, 59, 4, 7, 0, false, SqlType::Real},
      {"money", 60, 11, 60, 8, 19, 4, false, SqlType::Money},
      {"datetime", 61, 12, 61, 8, 23, 3, false, SqlType::DateTime},
      {"float", 62, 8, 62, 8, 15, 0, false, SqlType::Float},
      {"ntext", 99, 0, 99, 16, 0, 0, false, SqlType::NText},
      {"bit", 104, 16, 104, 1, 1, 0, false, SqlType::Bit},
      {"decimal", 106, 24, 106, 17, 38, 38, false, SqlType::Decimal},
      {"numeric", 108, 10, 108, 17, 38, 38, false, SqlType::Numeric},
      {"smallmoney", 122, 21, 122, 4, 10, 4, false, SqlType::SmallMoney},
      {"varbinary", 165, 4, 165, 8000, 0, 0, true, SqlType::VarBinary},
      {"varchar", 167, 2, 167, 8000, 0, 0, true, SqlType::VarChar},
      {"binary", 173, 3, 173, 8000, 0, 0, false, SqlType::Binary},
      {"char", 175, 1, 175, 8000, 0, 0, false, SqlType::Char},
      {"timestamp", 189, 80, 189, 8, 0, 0, false, SqlType::Timestamp},
      {"nvarchar", 231, 0, 231, 8000, 0, 0, true, SqlType::NVarChar},
      {"nchar", 239, 0, 239, 8000, 0, 0, false, SqlType::NChar},
      {"sysname", 231, 18, 256, 256, 0, 0, true, SqlType::NVarChar},
  };
  return types;
}

int TypeDesc::displayLength() const {
  if (type == SqlType::NChar || type == SqlType::NVarChar) return length / 2;
  return length;
}

bool TypeDesc::isText() const {
  switch (type) {
  case SqlType::Char: case SqlType::VarChar: case SqlType::NChar: case SqlType::NVarChar:
  case SqlType::Text: case SqlType::NText:
    return true;
  default:
    return false;
  }
}
bool TypeDesc::isBinary() const {
  return type == SqlType::Binary || type == SqlType::VarBinary || type == SqlType::Image || type == SqlType::Timestamp;
}
bool heedsAnsiPadding(SqlType t) {
  return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::Binary || t == SqlType::VarBinary;
}
bool trimsUnderPaddingOff(const TypeDesc &t, bool nullable) {
  return heedsAnsiPadding(t.type) && (t.variable || nullable);
}
bool TypeDesc::isNumericExact() const {
  return type == SqlType::Decimal || type == SqlType::Numeric || type == SqlType::Money || type == SqlType::SmallMoney;
}
bool TypeDesc::isDate() const { return type == SqlType::DateTime || type == SqlType::SmallDateTime; }

namespace {
int precedence(SqlType t) {
  static const SqlType order[] = {
      SqlType::DateTime, SqlType::SmallDateTime, SqlType::Float, SqlType::Real, SqlType::Decimal,
      SqlType::Numeric, SqlType::Money, SqlType::SmallMoney, SqlType::Int, SqlType::SmallInt,
      SqlType::TinyInt, SqlType::Bit, SqlType::NText, SqlType::Text, SqlType::Image,
      SqlType::Timestamp, SqlType::UniqueIdentifier, SqlType::NVarChar, SqlType::NChar, SqlType::VarChar,
      SqlType::Char, SqlType::VarBinary, SqlType::Binary};
  for (size_t i = 0; i < std::size(order); ++i)
    if (order[i] == t) return int(std::size(order) - i);
  return 0;
}
// Whole digits and scale of an exact or integer type.
std::pair<int, int> exactShape(const TypeDesc &t) {
  switch (t.type) {
  case SqlType::Bit: return {1, 0};
  case SqlType::TinyInt: return {3, 0};
  case SqlType::SmallInt: return {5, 0};
  case SqlType::Int: return {10, 0};
  case SqlType::SmallMoney: return {6, 4};
  case SqlType::Money: return {15, 4};
  default: return {t.precision - t.scale, t.scale};
  }
}
} // namespace

TypeDesc commonType(const TypeDesc &a, const TypeDesc &b) {
  const TypeDesc &hi = precedence(b.type) > precedence(a.type) ? b : a;
  const TypeDesc &lo = &hi == &a ? b : a;
  if (hi.type == SqlType::Decimal || hi.type == SqlType::Numeric) {
    auto [wa, sa] = exactShape(hi);
    auto [wb, sb] = exactShape(lo);
    if (!lo.isNumericExact() && lo.type != SqlType::Int && lo.type != SqlType::SmallInt &&
        lo.type != SqlType::TinyInt && lo.type != SqlType::Bit)
      wb = sb = 0;
    const int scale = std::max(sa, sb);
    const int prec = std::min(conv::kMaxPrecision, std::max(wa, wb) + scale);
    return *resolveType(hi.name == "decimal" ? "decimal" : "numeric", -1, prec, std::min(scale, prec));
  }
  const bool sized = hi.type == SqlType::Char || hi.type == SqlType::VarChar || hi.type == SqlType::NChar ||
                     hi.type == SqlType::NVarChar || hi.type == SqlType::Binary || hi.type == SqlType::VarBinary;
  if (!sized) return hi;
  // lengths in characters (or bytes for binary); a number shown as text takes up to 30
  const int la = hi.displayLength();
  const int lb = lo.isText() || lo.isBinary() ? lo.displayLength() : 30;
  const bool national = hi.type == SqlType::NChar || hi.type == SqlType::NVarChar;
  const int length = std::min(national ? 4000 : 8000, std::max(la, lb));
  // a fixed type stays fixed only when both sides are
  std::string name = hi.name == "sysname" ? "nvarchar" : hi.name;
  if (!hi.variable && lo.variable && lo.type != SqlType::Text && lo.type != SqlType::NText)
    name = name == "char" ? "varchar" : name == "nchar" ? "nvarchar" : name == "binary" ? "varbinary" : name;
  return *resolveType(name, length, -1, -1);
}

std::optional<std::string> oversizeText(std::string_view typeName, int length, const std::string &what) {
  const std::string n = lowerAscii(typeName);
  const int most = n == "nvarchar" || n == "nchar" ? 4000
                   : n == "varchar" || n == "char" || n == "varbinary" || n == "binary" ? 8000 : 0;
  if (!most || length <= most) return std::nullopt;
  return "The size (" + std::to_string(length) + ") given to the " + what +
         " exceeds the maximum. The largest size allowed is " + std::to_string(most) + ".";
}

std::string TypeDesc::declaration() const {
  const std::string base = name == "sysname" ? "nvarchar" : name;
  switch (type) {
  case SqlType::Char: case SqlType::VarChar: case SqlType::Binary: case SqlType::VarBinary:
  case SqlType::NChar: case SqlType::NVarChar:
    return base + "(" + std::to_string(displayLength()) + ")";
  case SqlType::Decimal: case SqlType::Numeric:
    return base + "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
  default:
    return base;
  }
}

ColumnInfo TypeDesc::columnInfo(const std::string &colName, bool nullable) const {
  ColumnInfo c;
  c.name = colName;
  c.type = type;
  c.length = displayLength();
  c.precision = uint8_t(isNumericExact() || type == SqlType::Float || type == SqlType::Real ? precision : 0);
  c.scale = uint8_t(scale);
  c.nullable = nullable;
  if (type == SqlType::Timestamp) c.userType = 80;
  else if (xusertype > 256) c.userType = uint16_t(usertype);
  return c;
}

std::optional<TypeDesc> resolveType(std::string_view nameIn, int length, int precision, int scale, int defaultLength) {
  std::string n = lowerAscii(nameIn);
  if (n == "integer") n = "int";
  else if (n == "dec") n = "decimal";
  else if (n == "character") n = "char";
  else if (n == "double") n = "float";
  else if (n == "rowversion") n = "timestamp";
  if (n == "float" && length > 0 && length <= 24) n = "real";
  for (const auto &t : systemTypes()) {
    if (n != t.name) continue;
    TypeDesc d;
    d.name = t.name;
    d.type = t.type;
    d.xtype = t.xtype;
    d.usertype = t.usertype;
    d.xusertype = t.xusertype;
    d.length = t.length;
    d.precision = t.prec;
    d.scale = t.scale;
    d.variable = t.variable;
    switch (t.type) {
    case SqlType::Char: case SqlType::VarChar: case SqlType::Binary: case SqlType::VarBinary: {
      if (n == "sysname") break;
      int len = length > 0 ? length : defaultLength;
      if (len < 1 || len > 8000) return std::nullopt;
      d.length = len;
      d.precision = 0;
      break;
    }
    case SqlType::NChar: case SqlType::NVarChar: {
      if (n == "sysname") {
        d.length = 256;
        break;
      }
      int len = length > 0 ? length : defaultLength;
      if (len < 1 || len > 4000) return std::nullopt;
      d.length = len * 2;
      d.precision = 0;
      break;
    }
    case SqlType::Decimal: case SqlType::Numeric: {
      int p = precision > 0 ? precision : 18;
      int s = scale >= 0 ? scale : 0;
      if (p < 1 || p > 38 || s > p) return std::nullopt;
      d.precision = p;
      d.scale = s;
      d.length = p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
      break;
    }
    default:
      break;
    }
    return d;
  }
  return std::nullopt;
}

std::optional<TypeDesc> typeFromDeclaration(std::string_view decl) {
  if (decl.ends_with(kTrimmedSuffix)) {
    auto t = typeFromDeclaration(decl.substr(0, decl.size() - kTrimmedSuffix.size()));
    if (t) t->trimsTrailing = true;
    return t;
  }
  auto open = decl.find('(');
  if (open == std::string_view::npos) return resolveType(decl, -1, -1, -1);
  std::string_view name = decl.substr(0, open);
  int a = std::atoi(std::string(decl.substr(open + 1)).c_str());
  int b = -1;
  auto comma = decl.find(',', open);
  if (comma != std::string_view::npos) b = std::atoi(std::string(decl.substr(comma + 1)).c_str());
  return resolveType(name, a, a, b);
}

namespace {
// Lowest and highest unscaled value of an exact type.
void exactLimits(const TypeDesc &t, __int128 &lo, __int128 &hi) {
  if (t.type == SqlType::Money) {
    lo = INT64_MIN;
    hi = INT64_MAX;
  } else if (t.type == SqlType::SmallMoney) {
    lo = INT32_MIN;
    hi = INT32_MAX;
  } else {
    hi = conv::pow10i(std::clamp(t.precision, 1, conv::kMaxPrecision)) - 1;
    lo = -hi;
  }
}

// |d| at the given scale, read from the shortest text (15 to 17 significant
// digits) that gives d back: the digits that were written, not the binary
// tail. 10^38 when it has more digits than any exact type holds.
__int128 magnitudeOfShortestDigits(double d, int scale) {
  char buf[64];
  int digits = 15;
  for (; digits < 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(d));
    if (std::strtod(buf, nullptr) == std::fabs(d)) break;
  }
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(d));
  __int128 m = 0;
  const char *p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') m = m * 10 + (*p - '0');
  const int shift = (*p == 'e' ? std::atoi(p + 1) : 0) - (digits - 1) + scale;
  if (m == 0) return 0;
  if (shift >= 0)
    return shift + digits > conv::kMaxPrecision ? conv::pow10i(conv::kMaxPrecision) : m * conv::pow10i(shift);
  if (shift < -digits) return 0;
  const __int128 div = conv::pow10i(-shift);
  return m / div + (m % div * 2 >= div ? 1 : 0);
}
} // namespace

bool exactFits(const DecimalValue &v, const TypeDesc &t) {
  __int128 lo = 0, hi = 0;
  exactLimits(t, lo, hi);
  return v.unscaled >= lo && v.unscaled <= hi;
}

DecimalValue exactFromStoredDouble(double d, const TypeDesc &t) {
  const int scale = std::clamp(t.scale, 0, conv::kMaxPrecision);
  __int128 lo = 0, hi = 0;
  exactLimits(t, lo, hi);
  if (std::isnan(d)) return DecimalValue{0, uint8_t(scale)};
  if (std::isinf(d)) return DecimalValue{d < 0 ? lo : hi, uint8_t(scale)};
  const __int128 m = magnitudeOfShortestDigits(d, scale);
  const __int128 v = d < 0 ? -m : m;
  if (v >= lo && v <= hi) return DecimalValue{v, uint8_t(scale)};
  // Past the edge only by the double's rounding: the edge. A computed value
  // that is really past it keeps its digits (decimal) or is held at the edge
  // (money: the wire cannot carry more).
  const __int128 edge = d < 0 ? lo : hi;
  const bool rounding = d == std::strtod(conv::formatDecimal(DecimalValue{edge, uint8_t(scale)}).c_str(), nullptr);
  const bool money = t.type == SqlType::Money || t.type == SqlType::SmallMoney;
  return DecimalValue{rounding || money ? edge : v, uint8_t(scale)};
}

std::optional<DecimalValue> exactFromDouble(double d, const TypeDesc &t) {
  const int scale = std::clamp(t.scale, 0, conv::kMaxPrecision);
  if (!std::isfinite(d)) return std::nullopt;
  __int128 lo = 0, hi = 0;
  exactLimits(t, lo, hi);
  // the digits a double really carries, rounded at the scale
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(scale + 2, 30), d);
  auto p = conv::parseDecimal(buf, "float");
  std::optional<DecimalValue> v;
  if (p) {
    auto r = conv::toDecimal(p->value, {conv::kMaxPrecision, scale}, "float");
    if (r) v = *r;
  }
  if (v && v->unscaled >= lo && v->unscaled <= hi) return v;
  const __int128 edge = d < 0 ? lo : hi;
  if (d == std::strtod(conv::formatDecimal(DecimalValue{edge, uint8_t(scale)}).c_str(), nullptr))
    return DecimalValue{edge, uint8_t(scale)};
  return std::nullopt;
}

namespace {
// |v| without its trailing zeros: what a double has to carry
__int128 significant(__int128 v) {
  if (v < 0) v = -v;
  while (v != 0 && v % 10 == 0) v /= 10;
  return v;
}
} // namespace

ExactStored exactStored(const DecimalValue &v) {
  ExactStored r;
  const __int128 unit = conv::pow10i(std::clamp(int(v.scale), 0, conv::kMaxPrecision));
  if (v.unscaled % unit == 0 && v.unscaled / unit >= INT64_MIN && v.unscaled / unit <= INT64_MAX) {
    r.kind = ExactStored::Integer;
    r.integer = int64_t(v.unscaled / unit);
  } else if (significant(v.unscaled) < conv::pow10i(15)) {
    r.kind = ExactStored::Real;
    r.real = std::strtod(conv::formatDecimal(v).c_str(), nullptr);
  } else {
    r.kind = ExactStored::Text;
    r.text = conv::formatDecimal(v);
  }
  return r;
}

std::optional<DecimalValue> exactRescale(const DecimalValue &v, int scale) {
  scale = std::clamp(scale, 0, conv::kMaxPrecision);
  if (scale >= v.scale) {
    if (v.unscaled != 0 && conv::decimalDigits(v.unscaled) + scale - v.scale > conv::kMaxPrecision) return std::nullopt;
    return DecimalValue{v.unscaled * conv::pow10i(scale - v.scale), uint8_t(scale)};
  }
  auto r = conv::toDecimal(v, {conv::kMaxPrecision, scale});
  if (!r) return std::nullopt;
  return *r;
}

std::optional<DecimalValue> exactFromText(std::string_view t, int scale) {
  scale = std::clamp(scale, 0, conv::kMaxPrecision);
  // a '$' after the sign, thousands commas; one digit past the scale decides the rounding
  std::string s;
  s.reserve(t.size());
  bool point = false, digits = false, dollar = false;
  int frac = 0;
  for (char c : t) {
    if (c == '$' && !digits && !point && !dollar) {
      dollar = true;
      continue;
    }
    if (c == ',' && digits && !point) continue;
    if (c == '.') point = true;
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point && frac++ > scale) continue;
    }
    s += c;
  }
  auto p = conv::parseDecimal(s);
  if (!p) return std::nullopt;
  return exactRescale(p->value, scale);
}

} // namespace septima::srv
