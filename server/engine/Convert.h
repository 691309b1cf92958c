#pragma once
// Conversions between the text forms the engine stores (dates as
// "YYYY-MM-DD hh:mm:ss.mmm", GUIDs as upper-case text) and the forms the
// dialect reads and writes (CONVERT styles, date literals, wire values).

#include "SqlConvert.h"
#include "Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace septima::srv {

struct DateParts {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millis = 0;
};

// Days since 1900-01-01 (negative before).
using conv::civilFromDays;
using conv::daysFromCivil;

// Parses the date forms the dialect accepts: ISO "2000-01-31 13:45:00.000",
// "20000131", "01/31/2000" (per dateformat: "mdy", "dmy", "ymd", ...),
// "Jan 31 2000 1:45PM", "31 Jan 2000". An empty string is 1900-01-01.
std::optional<DateParts> parseDateTime(std::string_view text, std::string_view dateFormat = "mdy");
// Rounds to the datetime precision (1/300 s) or, for smalldatetime, the minute.
DateParts roundDateTime(const DateParts &d, bool small);
bool dateInRange(const DateParts &d, bool small);
std::string formatIso(const DateParts &d);
// CONVERT(varchar, datetime, style); style 0/100 is the default text form.
std::string formatDateStyle(const DateParts &d, int style);
DateParts datePartsFromDouble(double days);
double dateToDouble(const DateParts &d);
DateTimeValue toDateTimeValue(const DateParts &d);
bool isIsoDateText(std::string_view s);

// Float text as CONVERT(varchar, float) writes it by default (6 significant digits).
std::string formatFloat(double v, int digits = 6);

} // namespace septima::srv
