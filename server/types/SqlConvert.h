#pragma once
// Conversions between values as the SQL Server 7 dialect does them. Pure
// functions: no session state except what the caller passes (DATEFORMAT).
//
// Errors: every fallible function returns Conv<T>; on failure it carries the
// server's message number and text (the caller raises it):
//   241 bad datetime text, 242/296 datetime out of range, 298 smalldatetime
//   overflow, 281 bad style, 245/248/244 text to integer, 220/8115 overflow,
//   8114 text to float/numeric, 8134 divide by zero, 8169 bad uniqueidentifier.
//
// What is here:
//   names       typeName
//   datetime    makeDateTime, splitDateTime, parseDateTime (ISO yyyymmdd,
//               yyyy-mm-dd[Thh:mi:ss.mmm], numeric dates in the DATEFORMAT order
//               with / - . separators, month names, times with AM/PM, ':' or '.'
//               fractions), toSmallDateTime (rounds to the minute), formatDateTime
//               (CONVERT styles 0-14, 20, 21, 100-114, 120, 121, 126),
//               addDays/ticks helpers
//   integers    intRange, checkIntRange, parseInteger, checkedAdd/Sub/Mul/Div
//   decimal     pow10i, decimalDigits, parseDecimal, toDecimal (round to p,s),
//               decimalResultType, decimalArith (+ - * / with result type),
//               compareDecimal, formatDecimal, decimalToDouble, doubleToDecimal
//   money       toMoney, formatMoney (styles 0, 1, 2)
//   float       formatFloat (styles 0, 1, 2), strFunction (STR), parseFloat
//   guid        formatGuid, parseGuid, newGuid
//   binary      formatBinary ("0x.."), parseBinaryLiteral
//   any         valueToText: the default CONVERT(varchar, x) text of a value

#include "Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace septima::srv::conv {

struct SqlError {
  int number = 0;
  int severity = 16;
  std::string text;
};

template <class T> class Conv {
public:
  Conv(T v) : value_(std::move(v)) {}
  Conv(SqlError e) : error_(std::move(e)) {}
  static Conv fail(int number, std::string text, int severity = 16) {
    return Conv(SqlError{number, severity, std::move(text)});
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T &operator*() const { return *value_; }
  const T *operator->() const { return &*value_; }
  const T &value() const { return *value_; }
  const SqlError &error() const { return error_; }

private:
  std::optional<T> value_;
  SqlError error_;
};

const char *typeName(SqlType t); // "int", "varchar", ...

// ---- datetime --------------------------------------------------------------

enum class DateOrder : uint8_t { mdy, dmy, ymd, ydm, myd, dym };

struct DateParts {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0; // 0..999 (already rounded from the ticks)
};

constexpr uint32_t kTicksPerDay = 300u * 86400u;

// Milliseconds are rounded to the 1/300 s tick (.000, .003, .007). No range check.
DateTimeValue makeDateTime(const DateParts &p);
DateParts splitDateTime(DateTimeValue v);
// Days since 1900-01-01 of a calendar date (negative before 1900) and back.
int32_t daysFromCivil(int year, int month, int day);
void civilFromDays(int32_t days, int &year, int &month, int &day);
bool isValidDate(int year, int month, int day);
// 0 = Sunday .. 6 = Saturday
int dayOfWeek(DateTimeValue v);
// Within datetime's range (1753-01-01 .. 9999-12-31)?
bool inDateTimeRange(DateTimeValue v);

// Text -> datetime. smallDateTime: the target is smalldatetime (range and
// rounding to the minute, error 296 out of range).
Conv<DateTimeValue> parseDateTime(std::string_view text, DateOrder order = DateOrder::mdy,
                                  bool smallDateTime = false);
// Rounds to the minute (29.998 s down, 29.999 s up) and checks the range (298).
Conv<DateTimeValue> toSmallDateTime(DateTimeValue v);
// CONVERT(varchar, datetime, style). Style 0 is the default 'Mon dd yyyy hh:miAM'.
Conv<std::string> formatDateTime(DateTimeValue v, int style = 0);

// ---- integers --------------------------------------------------------------

// Ranges of bit, tinyint, smallint, int (false for other types).
bool intRange(SqlType t, int64_t &min, int64_t &max);
// Converting v to t: 220 for tinyint/smallint, 8115 for int.
Conv<int64_t> checkIntRange(int64_t v, SqlType t);
// Text -> integer type: blanks around and a sign allowed.
Conv<int64_t> parseInteger(std::string_view text, SqlType t, std::string_view fromType = "varchar");
// Arithmetic in the result type t (int, smallint, tinyint): 8115 on overflow, 8134 on /0.
Conv<int64_t> checkedAdd(int64_t a, int64_t b, SqlType t = SqlType::Int);
Conv<int64_t> checkedSub(int64_t a, int64_t b, SqlType t = SqlType::Int);
Conv<int64_t> checkedMul(int64_t a, int64_t b, SqlType t = SqlType::Int);
Conv<int64_t> checkedDiv(int64_t a, int64_t b, SqlType t = SqlType::Int); // truncates toward 0
Conv<int64_t> checkedMod(int64_t a, int64_t b, SqlType t = SqlType::Int);

// ---- decimal and numeric ---------------------------------------------------

constexpr int kMaxPrecision = 38;

struct DecimalType {
  int precision = 18;
  int scale = 0;
  bool operator==(const DecimalType &) const = default;
};

__int128 pow10i(int n); // 0 <= n <= 38
int decimalDigits(__int128 unscaled); // digits of |unscaled| (0 -> 1)

struct ParsedDecimal {
  DecimalValue value;
  DecimalType type; // precision and scale the literal needs
};
// '  -12.50 ' -> -1250 scale 2 (precision 4). 8114 on bad text, 8115 past 38 digits.
Conv<ParsedDecimal> parseDecimal(std::string_view text, std::string_view fromType = "varchar");
// Rounds (half away from zero) or extends to t.scale; 8115 if it needs more than t.precision.
Conv<DecimalValue> toDecimal(DecimalValue v, DecimalType t, std::string_view fromType = "numeric");
// Precision and scale of a op b for op in + - * / (capped at 38 digits).
DecimalType decimalResultType(char op, DecimalType a, DecimalType b);
// Exact a op b rounded to the result type; 8115 on overflow, 8134 on /0.
Conv<DecimalValue> decimalArith(char op, DecimalValue a, DecimalType ta, DecimalValue b, DecimalType tb,
                                DecimalType *resultType = nullptr);
int compareDecimal(const DecimalValue &a, const DecimalValue &b); // -1, 0, 1
std::string formatDecimal(const DecimalValue &v);                 // "-12.50", "0.5"
double decimalToDouble(const DecimalValue &v);
Conv<DecimalValue> doubleToDecimal(double d, DecimalType t);

// ---- money -----------------------------------------------------------------

// Rounds to scale 4 and checks the range of money or smallmoney (8115).
Conv<DecimalValue> toMoney(DecimalValue v, bool small = false);
// Style 0: two decimals; 1: two decimals and thousands commas; 2: four decimals.
std::string formatMoney(const DecimalValue &v, int style = 0);

// ---- float -----------------------------------------------------------------

// Style 0: up to 6 significant digits, scientific when needed ('1.23457e+008');
// 1: 8 digits, always scientific; 2: 16 digits, always scientific.
std::string formatFloat(double d, int style = 0);
// STR(d, length, decimals): right-justified; '*' * length when it does not fit;
// nullopt (NULL) for a length outside 1..8000 or negative decimals.
std::optional<std::string> strFunction(double d, int length = 10, int decimals = 0);
Conv<double> parseFloat(std::string_view text, std::string_view fromType = "varchar");

// ---- uniqueidentifier and binary ------------------------------------------

// 16 bytes in storage order -> 'XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX'.
std::string formatGuid(const Bytes &b);
Conv<Bytes> parseGuid(std::string_view text); // braces allowed
Bytes newGuid();
std::string formatBinary(const Bytes &b); // "0x0A1B"; empty -> "0x"
Conv<Bytes> parseBinaryLiteral(std::string_view text); // "0x0A1B" (odd digits: a leading 0)

// ---- any -------------------------------------------------------------------

// The text CONVERT(varchar, v) gives with the default style, for a value of type t.
// Null gives an empty string.
std::string valueToText(const Value &v, SqlType t);

} // namespace septima::srv::conv
