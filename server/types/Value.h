#pragma once
// Values and column descriptions as the engine hands them to the wire.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace septima::srv {

enum class SqlType : uint8_t {
  Bit, TinyInt, SmallInt, Int, Real, Float, SmallMoney, Money,
  SmallDateTime, DateTime, Decimal, Numeric,
  Char, VarChar, NChar, NVarChar, Text, NText,
  Binary, VarBinary, Image, UniqueIdentifier, Timestamp,
};

struct ColumnInfo {
  std::string name;
  SqlType type = SqlType::Int;
  int length = 4;        // bytes for char/binary types, characters for n-types
  uint8_t precision = 0; // decimal/numeric
  uint8_t scale = 0;
  bool nullable = true;
  bool identity = false;
  bool updatable = false;
  uint16_t userType = 0; // systypes.usertype when a user type stands behind the column
};

struct Null {
  bool operator==(const Null &) const = default;
};
// SQL Server datetime: days since 1900-01-01 and 1/300 seconds since midnight.
struct DateTimeValue {
  int32_t days = 0;
  uint32_t ticks = 0;
  bool operator==(const DateTimeValue &) const = default;
};
// Exact numeric (decimal, numeric, money): unscaled * 10^-scale.
struct DecimalValue {
  __int128 unscaled = 0;
  uint8_t scale = 0;
  bool operator==(const DecimalValue &) const = default;
};
using Bytes = std::vector<uint8_t>;

// Text is UTF-8; binary, image, timestamp and uniqueidentifier are Bytes.
using Value = std::variant<Null, int64_t, double, std::string, Bytes, DateTimeValue, DecimalValue>;

inline bool isNull(const Value &v) { return std::holds_alternative<Null>(v); }

} // namespace septima::srv
